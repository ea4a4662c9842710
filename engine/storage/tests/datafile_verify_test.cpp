// Opening and verifying corrupt or hostile data files: each damaged field
// gives the engine's error, never a crash.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/storage/datafile.h"
#include "fixtures.h"
#include "storage_test_util.h"

using namespace korund;
namespace fx = korund::fixtures;

namespace {

// ID auto-increment, NAME string[10], AMOUNT float, two active slots.
fx::Bytes Good() {
    fx::DatBuilder b;
    b.AddField(fx::Field("ID", 6, 29));
    b.AddField(fx::Field("NAME", 1, 0, 10));
    b.AddField(fx::Field("AMOUNT", 7));
    b.AddSlot(b.Slot(0, 1, 1));
    b.AddSlot(b.Slot(0, 2, 2));
    fx::DatHeaderSpec h;
    h.lastAutoInc = 2;
    return b.Build(h);
}

constexpr size_t Desc(int i) { return 127 + 768 * static_cast<size_t>(i - 1); }

struct Corruption {
    const char* what;
    std::function<void(fx::Bytes&)> damage;
    int code;
};

const Corruption kCases[] = {
    {"version 4", [](fx::Bytes& b) { b[8] = 4; }, 12035},
    {"locale not installed", [](fx::Bytes& b) { fx::PutU16(b, 103, 0x7FF); }, 15878},
    {"field count 0", [](fx::Bytes& b) { fx::PutU16(b, 23, 0); }, 8961},
    {"field count above 1024", [](fx::Bytes& b) { fx::PutU16(b, 23, 1025); }, 8961},
    {"record size 0", [](fx::Bytes& b) { fx::PutU16(b, 21, 0); }, 8961},
    {"record size 8", [](fx::Bytes& b) { fx::PutU16(b, 21, 8); }, 8961},
    {"record size off by one", [](fx::Bytes& b) { fx::PutU16(b, 21, 31); }, 8961},
    {"next record number 0", [](fx::Bytes& b) { fx::PutI32(b, 13, 0); }, 8961},
    {"next record number negative", [](fx::Bytes& b) { fx::PutI32(b, 13, -5); }, 8961},
    {"next record number beyond file", [](fx::Bytes& b) { fx::PutI32(b, 13, 4); }, 8961},
    {"free head beyond slots", [](fx::Bytes& b) { fx::PutI32(b, 9, 3); }, 8961},
    {"free head negative", [](fx::Bytes& b) { fx::PutI32(b, 9, -1); }, 8961},
    {"blob count without blob fields", [](fx::Bytes& b) { fx::PutU16(b, 25, 1); }, 8961},
    {"file length not whole slots", [](fx::Bytes& b) { b.push_back(0); }, 8961},
    {"empty field name", [](fx::Bytes& b) { b[Desc(2) + 2] = 0; }, 8961},
    {"name starts with a digit", [](fx::Bytes& b) { b[Desc(2) + 3] = '1'; }, 8961},
    {"duplicate name ignoring case",
     [](fx::Bytes& b) {
         fx::PutShortString(b, Desc(3) + 2, "name", 30);
     },
     8961},
    {"duplicate field number", [](fx::Bytes& b) { fx::PutU16(b, Desc(3), 2); }, 8961},
    {"field number not its position", [](fx::Bytes& b) { fx::PutU16(b, Desc(3), 7); }, 8961},
    {"type 0", [](fx::Bytes& b) { b[Desc(3) + 84] = 0; }, 8961},
    {"string size above 250", [](fx::Bytes& b) { b[Desc(2) + 86] = 251; }, 8961},
    {"float with a size", [](fx::Bytes& b) { b[Desc(3) + 86] = 4; }, 8961},
    {"scale on a float", [](fx::Bytes& b) { b[Desc(3) + 87] = 2; }, 8961},
    {"default not a float", [](fx::Bytes& b) { fx::PutShortString(b, Desc(3) + 196, "abc", 50); }, 8961},
    {"maximum not a float", [](fx::Bytes& b) { fx::PutShortString(b, Desc(3) + 145, "1,5", 50); }, 8961},
    {"auto-increment offset not 5", [](fx::Bytes& b) { fx::PutU16(b, Desc(1) + 90, 9); }, 8961},
    {"field offset wrong", [](fx::Bytes& b) { fx::PutU16(b, Desc(3) + 90, 22); }, 8961},
    {"descriptors cut off", [](fx::Bytes& b) { b.resize(127 + 768); }, 9217},
};

void PrintTo(const Corruption& c, std::ostream* os) { *os << c.what; }

class DataFileVerify : public ::testing::TestWithParam<Corruption> {};

TEST_P(DataFileVerify, RefusesTheCorruptField) {
    testutil::ScratchDir dir;
    TStandaloneTableOwner owner;
    fx::Bytes bytes = Good();
    GetParam().damage(bytes);
    const std::string path = dir.File("BAD.DAT");
    testutil::WriteAll(path, bytes);
    TDataFile file(&owner);
    file.SetFileName(path);
    int code = testutil::ErrorCodeOf([&] {
        file.Open();
        file.VerifyHeader();
    });
    EXPECT_EQ(code, GetParam().code) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Fields, DataFileVerify, ::testing::ValuesIn(kCases));

TEST(DataFileVerifyGood, TheUndamagedFilePasses) {
    testutil::ScratchDir dir;
    TStandaloneTableOwner owner;
    const std::string path = dir.File("GOOD.DAT");
    testutil::WriteAll(path, Good());
    TDataFile file(&owner);
    file.SetFileName(path);
    EXPECT_EQ(testutil::ErrorCodeOf([&] {
                  file.Open();
                  file.VerifyHeader();
              }),
              0);
    // A failed open leaves the file closed.
    fx::Bytes bad = Good();
    bad[8] = 7;
    testutil::WriteAll(dir.File("BAD.DAT"), bad);
    TDataFile other(&owner);
    other.SetFileName(dir.File("BAD.DAT"));
    EXPECT_EQ(testutil::ErrorCodeOf([&] { other.Open(); }), 12035);
    EXPECT_FALSE(other.IsOpen());
}

TEST(DataFileVerifyGood, ErrorsNameTableAndDatabase) {
    testutil::ScratchDir dir;
    TStandaloneTableOwner owner;
    owner.Table = "KUNDEN";
    owner.Database = "C:\\DATEN\\";
    fx::Bytes bad = Good();
    fx::PutU16(bad, 21, 0);
    testutil::WriteAll(dir.File("BAD.DAT"), bad);
    TDataFile file(&owner);
    file.SetFileName(dir.File("BAD.DAT"));
    try {
        file.Open();
        FAIL() << "no error";
    } catch (const EKorundEngineError& e) {
        EXPECT_EQ(e.ErrorCode, 8961);
        EXPECT_EQ(e.ErrorTableName, "KUNDEN");
        EXPECT_EQ(e.ErrorDatabaseName, "C:\\DATEN\\");
    }
}

}  // namespace
