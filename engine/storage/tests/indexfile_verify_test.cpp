// Verifying index file headers: each corrupt descriptor field is refused
// with its code.
#include <gtest/gtest.h>

#include <functional>

#include "engine/storage/indexfile.h"
#include "fixtures.h"
#include "storage_test_util.h"

using namespace korund;
namespace fx = korund::fixtures;

namespace {

// ID integer, NAME string[10], NOTES memo, DATA binary blob, LONG string[250].
std::vector<TFieldDesc> Fields() {
    // The order of the specs sets the field numbers, which the key lists in Good and kCases use,
    // so moving an entry changes what those lists mean. A string's physical size is one byte more
    // than its declared size: 10 gives 11, 250 gives 251.
    std::vector<TFieldDesc> f(5);
    const struct {
        const char* name;
        uint8_t type, subtype, size, phys;
    } spec[5] = {{"ID", ftInteger, 0, 0, 4},
                 {"NAME", ftString, 0, 10, 11},
                 {"NOTES", ftBlob, fstMemo, 0, 8},
                 {"DATA", ftBlob, fstBinary, 0, 8},
                 {"LONG", ftString, 0, 250, 251}};
    for (int i = 0; i < 5; ++i) {
        // Field numbers count from 1, so {2, 1} in a slot means NAME, then ID.
        f[i].FieldNo = static_cast<uint16_t>(i + 1);
        f[i].Name = spec[i].name;
        f[i].FieldType = spec[i].type;
        f[i].SubType = spec[i].subtype;
        f[i].Size = spec[i].size;
        f[i].PhysicalSize = spec[i].phys;
    }
    return f;
}

// The baseline that each case damages. It has to pass VerifyHeader as it stands, otherwise a
// refusal would prove nothing about the damage. Slot 0 is the primary index, slots 1 and 2 are the
// secondaries and slot 32 is the text index.
fx::IdxHeaderSpec Good() {
    fx::IdxHeaderSpec h;
    // One past the highest page in use: roots 1 and 2 are accepted, while root 3 is refused in
    // kCases.
    h.nextPage = 3;
    h.secondaryCount = 2;
    // Each key field takes its physical size plus one byte, so ID gives 4 + 1 = 5.
    h.slots[0].keySize = 5;
    h.slots[0].unique = true;
    h.slots[0].fields = {1};
    h.slots[0].root = 1;
    h.slots[1].name = "ByName";
    // NAME gives 11 + 1 = 12, and an index that is not unique adds 4 more bytes: 16.
    h.slots[1].keySize = 16;
    h.slots[1].fields = {2};
    h.slots[1].root = 2;
    h.slots[2].name = "ByNameId";
    h.slots[2].keySize = 17;  // 12 + 5, unique
    h.slots[2].unique = true;
    h.slots[2].fields = {2, 1};
    // NAME and NOTES: a text index takes strings and memos, but neither integers nor binary blobs.
    h.slots[32].fields = {2, 3};
    return h;
}

struct Corruption {
    const char* what;
    // Changes the description before it is turned into bytes, so a case can set several values
    // that belong together.
    std::function<void(fx::IdxHeaderSpec&)> damage;
    int code;
};

const Corruption kCases[] = {
    {"version 4", [](fx::IdxHeaderSpec& h) { h.version = 4; }, 12035},
    {"31 secondary indexes", [](fx::IdxHeaderSpec& h) { h.secondaryCount = 31; }, 8961},
    {"secondary name starts with a digit", [](fx::IdxHeaderSpec& h) { h.slots[1].name = "9Name"; }, 8961},
    {"secondary name empty", [](fx::IdxHeaderSpec& h) { h.slots[1].name = "   "; }, 8961},
    {"secondary names equal", [](fx::IdxHeaderSpec& h) { h.slots[2].name = " BYNAME"; }, 8961},
    {"primary has a name", [](fx::IdxHeaderSpec& h) { h.slots[0].name = "P"; }, 8961},
    {"primary not unique", [](fx::IdxHeaderSpec& h) { h.slots[0].unique = false; }, 8961},
    {"field count above the listed fields", [](fx::IdxHeaderSpec& h) { h.slots[1].fields = {2, 0, 1}; }, 8961},
    {"a field number beyond the table", [](fx::IdxHeaderSpec& h) { h.slots[1].fields = {9}; }, 8961},
    {"a blob field in a key", [](fx::IdxHeaderSpec& h) { h.slots[1].fields = {3}; }, 8961},
    {"no field at all", [](fx::IdxHeaderSpec& h) { h.slots[1].fields = {}; h.slots[1].keySize = 4; }, 8961},
    {"key fields over 522 bytes",
     [](fx::IdxHeaderSpec& h) {
         h.slots[1].fields = {5, 5, 5};
         // LONG takes 251 + 1 = 252 bytes, so three make 756, over the limit. The key size is set
         // to match the fields, which leaves the limit as the rule broken here.
         h.slots[1].keySize = 3 * 252 + 4;
     },
     8961},
    {"key size not the fields' size", [](fx::IdxHeaderSpec& h) { h.slots[1].keySize = 15; }, 8961},
    {"root beyond the pages", [](fx::IdxHeaderSpec& h) { h.slots[1].root = 3; }, 8961},
    {"free head negative", [](fx::IdxHeaderSpec& h) { h.slots[0].freeHead = -1; }, 8961},
    {"data page beyond the pages", [](fx::IdxHeaderSpec& h) { h.slots[32].dataPage = 7; }, 8961},
    {"text index on an integer", [](fx::IdxHeaderSpec& h) { h.slots[32].fields = {1}; }, 8961},
    {"text index on a binary blob", [](fx::IdxHeaderSpec& h) { h.slots[32].fields = {4}; }, 8961},
    {"text index key size", [](fx::IdxHeaderSpec& h) { h.slots[32].keySize = 60; }, 8961},
    {"deleted-records key size", [](fx::IdxHeaderSpec& h) { h.slots[31].keySize = 9; }, 8961},
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Corruption;
// failures then show the case's text.
void PrintTo(const Corruption& c, std::ostream* os) { *os << c.what; }

class IndexFileVerify : public ::testing::TestWithParam<Corruption> {};

TEST_P(IndexFileVerify, RefusesTheCorruptField) {
    // Declared before the file object, the directory and the owner outlive it.
    testutil::ScratchDir dir;
    TStandaloneTableOwner owner;
    fx::IdxHeaderSpec h = Good();
    GetParam().damage(h);
    fx::Bytes bytes = fx::IdxHeader(h);
    // Zeros fill the file to three blocks of 4096 bytes, in keeping with nextPage = 3.
    bytes.resize(4096 * 3, 0);
    testutil::WriteAll(dir.File("BAD.IDX"), bytes);
    TIndexFile file(&owner);
    file.SetFileName(dir.File("BAD.IDX"));
    // Both calls are inside the lambda, so the code counts whichever of them raises it.
    int code = testutil::ErrorCodeOf([&] {
        file.Open();
        file.VerifyHeader(Fields());
    });
    EXPECT_EQ(code, GetParam().code) << GetParam().what;
}

// gtest numbers the instances by their place in kCases, so a case put in the middle shifts the
// later numbers in test filters.
INSTANTIATE_TEST_SUITE_P(Descriptors, IndexFileVerify, ::testing::ValuesIn(kCases));

TEST(IndexFileVerifyGood, TheUndamagedHeaderPasses) {
    testutil::ScratchDir dir;
    TStandaloneTableOwner owner;
    fx::Bytes bytes = fx::IdxHeader(Good());
    bytes.resize(4096 * 3, 0);
    testutil::WriteAll(dir.File("GOOD.IDX"), bytes);
    TIndexFile file(&owner);
    file.SetFileName(dir.File("GOOD.IDX"));
    EXPECT_EQ(testutil::ErrorCodeOf([&] {
                  file.Open();
                  file.VerifyHeader(Fields());
              }),
              0);
    // A table without primary key: all-zero slot 0 with the flag.
    fx::IdxHeaderSpec h = Good();
    // The other slots stay as they were, so the secondaries and the text index must pass without a
    // primary key too.
    h.slots[0] = {};
    h.noPrimaryKey = true;
    fx::Bytes nopk = fx::IdxHeader(h);
    nopk.resize(4096 * 3, 0);
    testutil::WriteAll(dir.File("NOPK.IDX"), nopk);
    TIndexFile other(&owner);
    other.SetFileName(dir.File("NOPK.IDX"));
    EXPECT_EQ(testutil::ErrorCodeOf([&] {
                  other.Open();
                  other.VerifyHeader(Fields());
              }),
              0);
}

}  // namespace
