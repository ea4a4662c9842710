// The index file against golden bytes from the fixture writer: the header
// with its descriptor slots, a leaf page in each of the four compressions, a
// root node with counts over two linked leaves, and the text-index parameter
// pages at the page boundary.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/indexfile.h"
#include "fixtures.h"
#include "indexfile_fixture.h"
#include "storage_test_util.h"

using namespace korund;
namespace fx = korund::fixtures;

namespace {

// Order-preserving 32-bit form: big-endian with the top bit flipped.
fx::Bytes IntKey(int32_t v) {
    // Flipping the top bit moves negative values below positive ones, so comparing the bytes gives
    // numeric order: -1 becomes 7F FF FF FF, 0 becomes 80 00 00 00 and 1 becomes 80 00 00 01.
    uint32_t u = static_cast<uint32_t>(v) ^ 0x80000000u;
    return {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 8),
            static_cast<uint8_t>(u)};
}

// NAME string[10] key: not-null byte, 11 bytes of zero-terminated text, then
// the record-id tail: 16 bytes.
fx::Bytes NameKey(const char* name, int32_t id) {
    // The vector starts zeroed, so the text needs no explicit terminator or padding. A name may
    // have at most 10 characters: the copy has no length check, and an eleventh would take the
    // place of the terminator.
    fx::Bytes k(12, 0);
    k[0] = 1;
    std::memcpy(k.data() + 1, name, std::strlen(name));
    fx::Bytes tail = IntKey(id);
    k.insert(k.end(), tail.begin(), tail.end());
    return k;
}

// Primary key of 5 bytes: the not-null byte and the 4-byte integer. It has no record-id tail,
// unlike NameKey.
fx::Bytes IdKey(int32_t id) {
    fx::Bytes k{1};
    fx::Bytes v = IntKey(id);
    k.insert(k.end(), v.begin(), v.end());
    return k;
}

// In key order, as the leaves need them, and chosen for their shared prefixes: ALPHAB shares 6 key
// bytes with ALPHA (the not-null byte and five letters), while BETA shares just the not-null byte
// with ALPHAB.
const char* const kNames[3] = {"ALPHA", "ALPHAB", "BETA"};

// The record id goes in twice, as the key's tail and as the entry's reference, so ALPHA is record
// 1 in both places.
std::vector<fx::LeafEntry> NameEntries() {
    std::vector<fx::LeafEntry> e;
    for (int i = 0; i < 3; ++i) e.push_back({NameKey(kNames[i], i + 1), i + 1});
    return e;
}

// Builds the whole expected file: the header, pages 1 to 4 with one root leaf per compression,
// page 5 with the primary root node, and its leaves 6 and 7. A page's number is its place in the
// file, so the order of the add calls must match the roots and links written here and the
// allocation order in WritesTheGoldenBytes.
fx::Bytes Golden(bool encrypted) {
    fx::IdxHeaderSpec h;
    h.changeCounter = 1;
    // Pages 1 to 7 are in use, so the next one to hand out is 8.
    h.nextPage = 8;
    h.secondaryCount = 4;
    h.recordCount = 3;
    h.headerChanged = 1;
    h.slots[0].keySize = 5;
    // CreateWithPrimary does not set Unique itself, so this expects the flag to be on in the
    // written slot all the same.
    h.slots[0].unique = true;
    h.slots[0].fields = {1};
    h.slots[0].root = 5;
    for (int c = 0; c < 4; ++c) {
        auto& s = h.slots[1 + c];
        s.name = "ByName" + std::to_string(c);
        s.keySize = 16;
        s.compression = static_cast<uint8_t>(c);
        s.fields = {2};
        s.root = c + 1;
    }
    fx::Bytes file = fx::IdxHeader(h);
    // The header is scrambled before any page is appended, and add scrambles each page on its own,
    // so every block is encrypted separately.
    if (encrypted) fx::ScrambleIndexBlock(file);
    auto add = [&](fx::Bytes page) {
        if (encrypted) fx::ScrambleIndexBlock(page);
        fx::Append(file, page);
    };
    for (int c = 0; c < 4; ++c) {
        fx::Bytes entries = fx::PackLeaf(NameEntries(), 16, c, true);
        fx::PageHeaderSpec ph;
        // Page kinds are plain numbers here and not the engine's constants, so a changed value of
        // pkRootLeaf shows up as a difference in the bytes.
        ph.kind = 3;
        ph.count = 3;
        // An uncompressed leaf records a packed size of 0; the other three record the length of
        // their packed entries.
        ph.packedSize = c == 0 ? 0 : static_cast<uint16_t>(entries.size());
        add(fx::Page(ph, entries));
    }
    // Primary: a root node over leaves 6 (ids 1, 2) and 7 (id 3).
    fx::PageHeaderSpec node;
    node.kind = 0;
    node.count = 2;
    // Each node entry holds the first key of its child, the child's page number and the number of
    // records below it: key 1 leads to page 6 with 2 records, key 3 to page 7 with 1.
    add(fx::Page(node, fx::PackNode({{IdKey(1), 6, 2}, {IdKey(3), 7, 1}}, true)));
    // The two leaves link to each other: page 6 has no previous page and 7 as its next, page 7 has
    // 6 as its previous and no next. 0 means no neighbour.
    fx::PageHeaderSpec leaf6{2, 2, 0, 7, 0};
    add(fx::Page(leaf6, fx::PackLeaf({{IdKey(1), 1}, {IdKey(2), 2}}, 5, 0, false)));
    fx::PageHeaderSpec leaf7{2, 1, 6, 0, 0};
    add(fx::Page(leaf7, fx::PackLeaf({{IdKey(3), 3}}, 5, 0, false)));
    return file;
}

// The physical sizes explain the key sizes used in these tests: ID takes 1 + 4 = 5 bytes, NAME
// takes 1 + 11 + 4 = 16 with the record-id tail, where 11 is 10 characters and the terminator.
std::vector<TFieldDesc> Fields() {
    std::vector<TFieldDesc> f(2);
    f[0].FieldNo = 1;
    f[0].Name = "ID";
    f[0].FieldType = ftInteger;
    f[0].PhysicalSize = 4;
    f[1].FieldNo = 2;
    f[1].Name = "NAME";
    f[1].FieldType = ftString;
    f[1].Size = 10;
    f[1].PhysicalSize = 11;
    return f;
}

class IndexFileFormat : public ::testing::TestWithParam<bool> {
protected:
    // The owner carries the encryption setting, so it is filled in here before a test constructs
    // its TIndexFile over it.
    void SetUp() override {
        owner.Encrypted = GetParam();
        owner.Settings.PrivateDirectory = dir.Path() + "/";
    }
    testutil::ScratchDir dir;
    TStandaloneTableOwner owner;
};

// Allocates a page for the slot and fills it with entries that must come in key order. It also
// builds the root node, where the reference is a child page instead of a record. The page is
// returned still held, and the caller has to release it.
TPage* Leaf(TIndexFile& file, int slot, uint8_t kind, const std::vector<std::pair<fx::Bytes, int32_t>>& entries) {
    TPage* p = nullptr;
    EXPECT_TRUE(file.AllocPage(nullptr, slot, p));
    p->SetPageLevel(kind);
    int pos = 0;
    for (const auto& [key, ref] : entries) {
        // The loop does not advance pos itself: it relies on InsertKeyAt moving pos on to the new
        // entry, counted from 1. The reference then lands on the key just inserted, and the next
        // key goes in after it.
        p->InsertKeyAt(key.data(), pos);
        p->SetEntryReference(pos, ref);
    }
    p->ComputeCompression();
    return p;
}

TEST_P(IndexFileFormat, WritesTheGoldenBytes) {
    const std::string path = dir.File("GOLDEN.IDX");
    TIndexFile file(&owner);
    testutil::CreateWithPrimary(file, path, Fields());
    for (int c = 0; c < 4; ++c) {
        TIndexDesc d;
        d.Name = "ByName" + std::to_string(c);
        d.KeySize = 16;
        d.Compression = static_cast<uint8_t>(c);
        d.FieldCount = 1;
        d.FieldNumbers[0] = 2;
        // Slot 0 is the primary index, so the secondary indexes get slots 1 to 4 in the order they
        // are added.
        EXPECT_EQ(file.AddSecondaryIndex(d, Fields()), c + 1);
    }
    file.SetRecordCount(3);
    for (int c = 0; c < 4; ++c) {
        std::vector<std::pair<fx::Bytes, int32_t>> e;
        for (int i = 0; i < 3; ++i) e.push_back({NameKey(kNames[i], i + 1), i + 1});
        TPage* p = Leaf(file, c + 1, pkRootLeaf, e);
        // Golden has page c + 1 as the root of slot c + 1, which holds only while these leaves are
        // the first pages allocated, one per slot.
        EXPECT_EQ(p->PageNumber, static_cast<uint32_t>(c + 1));
        file.SetRootPage(c + 1, static_cast<int32_t>(p->PageNumber));
        file.ReleasePage(p);
    }
    // The root refers to pages 6 and 7 before they exist. It must therefore be allocated first, as
    // page 5, with the left leaf next and the right leaf last.
    TPage* root = Leaf(file, 0, pkRootNode, {{IdKey(1), 6}, {IdKey(3), 7}});
    // Leaf sets only keys and references, so the record counts of the children are added here;
    // their sum is the total of 3 checked below.
    root->SetEntryCount(1, 2);
    root->SetEntryCount(2, 1);
    file.SetRootPage(0, static_cast<int32_t>(root->PageNumber));
    TPage* left = Leaf(file, 0, pkLeaf, {{IdKey(1), 1}, {IdKey(2), 2}});
    TPage* right = Leaf(file, 0, pkLeaf, {{IdKey(3), 3}});
    left->SetNextPage(static_cast<int32_t>(right->PageNumber));
    right->SetPrevPage(static_cast<int32_t>(left->PageNumber));
    EXPECT_EQ(root->GetTotalCount(), 3);
    for (TPage* p : {root, left, right}) file.ReleasePage(p);
    // The header is not counted: four secondary leaves, one root node and two primary leaves make
    // 7.
    EXPECT_EQ(file.PageCount(), 7);

    EXPECT_TRUE(file.WriteDirtyPages(false));
    EXPECT_TRUE(file.WriteHeader(false));
    file.Close();
    // A result of -1 means that the two byte sequences do not differ.
    EXPECT_EQ(testutil::FirstDifference(testutil::ReadAll(path), Golden(GetParam())), -1);
}

// The file comes from the fixture writer and not from the engine, so an error that the engine's
// writing and reading share cannot cancel itself out.
TEST_P(IndexFileFormat, ReadsTheGoldenFile) {
    const std::string path = dir.File("GOLDEN.IDX");
    testutil::WriteAll(path, Golden(GetParam()));
    TIndexFile file(&owner);
    file.SetFileName(path);
    file.Open();
    file.VerifyHeader(Fields());
    EXPECT_EQ(file.SecondaryCount(), 4);
    EXPECT_EQ(file.RecordCount(), 3);
    EXPECT_EQ(file.PageCount(), 7);
    // The index was stored as "ByName2", so this also checks that the lookup ignores case.
    EXPECT_TRUE(file.IndexExists("byname2"));
    // The two internal slots have their names in the file but are not part of the secondary count
    // of 4.
    EXPECT_EQ(file.GetIndexDefinition(31).Name, "Sys Deleted");
    EXPECT_EQ(file.GetIndexDefinition(32).Name, "Sys Text");
    for (int c = 0; c < 4; ++c) {
        TPage* p = nullptr;
        bool restart = false;
        ASSERT_TRUE(file.ReadRootPage(nullptr, c + 1, p, restart));
        EXPECT_EQ(p->PageKind, pkRootLeaf);
        ASSERT_EQ(p->KeyCount(), 3) << "compression " << c;
        for (int i = 0; i < 3; ++i) {
            fx::Bytes key = NameKey(kNames[i], i + 1);
            // All 16 bytes are compared, so a compressed leaf must give back the shared prefix,
            // the zero padding and the record-id tail exactly. Entries count from 1, kNames from
            // 0.
            EXPECT_EQ(std::memcmp(p->EntryKey(i + 1), key.data(), key.size()), 0) << "compression " << c;
            EXPECT_EQ(p->GetEntryReference(i + 1), i + 1);
        }
        file.ReleasePage(p);
    }
    TPage* root = nullptr;
    bool restart = false;
    ASSERT_TRUE(file.ReadRootPage(nullptr, 0, root, restart));
    EXPECT_TRUE(root->IsNode());
    EXPECT_EQ(root->GetEntryReference(2), 7);
    EXPECT_EQ(root->GetEntryCount(1), 2);
    EXPECT_EQ(root->GetTotalCount(), 3);
    // The computed count of an entry covers the records before it: entry 2 has the 2 records of
    // page 6 ahead of it. Were its own record included, the result would be 3.
    EXPECT_EQ(root->GetComputedCount(2), 2);
    file.ReleasePage(root);
}

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, IndexFileFormat, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Encrypted" : "Plain"; });

// A new file: 4096 bytes, version 5, next page 1, no secondary index, the
// two internal slots named.
TEST(IndexFileNew, IsJustTheHeader) {
    testutil::ScratchDir dir;
    TStandaloneTableOwner owner;
    TIndexFile file(&owner);
    file.SetFileName(dir.File("NEW.IDX"));
    file.CreateFile();
    file.WriteHeader(false);
    file.Close();
    // A spec left at its defaults describes the header of a new file, so nothing is set on it
    // here.
    fx::IdxHeaderSpec h;
    EXPECT_EQ(testutil::FirstDifference(testutil::ReadAll(dir.File("NEW.IDX")), fx::IdxHeader(h)), -1);
}

// A header made new again is a new header, whatever was written into it
// since it was made new, and whatever it was assigned before.
TEST(IndexHeaderNew, AgainAfterWritesIsAsNew) {
    // The reference for every case: a header made new once and not written to afterwards.
    TIndexHeader fresh;
    fresh.InitNew();
    TIndexDesc named;
    named.Name = "BYNAME";
    named.KeySize = 12;
    named.FieldCount = 1;
    named.FieldNumbers[0] = 2;
    // One way of changing a header before it is made new again. The cases go through the setters,
    // through a raw slot pointer and through whole assignments, so InitNew has to restore the
    // bytes however they were changed.
    struct TCase {
        const char* Name;
        std::function<void(TIndexHeader&)> Write;
    };
    const std::vector<TCase> cases = {
        {"nothing", [](TIndexHeader&) {}},
        {"the fields outside the slots",
         [](TIndexHeader& h) {
             h.SetChangeCounter(7);
             h.SetNextPage(40);
             h.SetSecondaryCount(3);
             h.SetRecordCount(1234);
             h.SetNoPrimaryKey(true);
             h.SetHeaderChanged(true);
         }},
        {"the primary slot", [&](TIndexHeader& h) { h.SetDescriptor(PrimaryIndexSlot, named); }},
        {"pages of secondary slots",
         [](TIndexHeader& h) {
             // Touches the first secondary slot, one in the middle and the last, each in a
             // different page field.
             h.SetRootPage(1, 5);
             h.SetFreePageHead(17, 6);
             h.SetFirstDataPage(MaxSecondaryIndexes, 7);
         }},
        {"the internal slots cleared",
         [](TIndexHeader& h) {
             // Clearing these slots removes their names, which InitNew has to put back.
             h.ClearSlot(SysDeletedSlot);
             h.ClearSlot(SysTextSlot);
         }},
        {"bytes of a slot in place", [](TIndexHeader& h) { std::memset(h.Slot(9), 0xAB, IndexDescSize); }},
        {"all bytes through an assignment",
         [](TIndexHeader& h) {
             // This header is not made new, and the assignment replaces all bytes of h at once
             // without using any of its setters.
             TIndexHeader other;
             other.Bytes.fill(0x5A);
             h = other;
         }},
        {"all bytes of a copy",
         [](TIndexHeader& h) {
             TIndexHeader other;
             other.Bytes.fill(0x33);
             TIndexHeader copy(other);
             h = copy;
         }},
    };
    // Each case runs on a header that was made new and on one filled with 0x77. In the second run
    // even the case that writes nothing shows whether InitNew sets every byte.
    for (const bool madeNewBefore : {true, false}) {
        for (const TCase& tc : cases) {
            SCOPED_TRACE(std::string(tc.Name) + (madeNewBefore ? "" : ", never made new before"));
            TIndexHeader h;
            if (madeNewBefore)
                h.InitNew();
            else
                h.Bytes.fill(0x77);
            tc.Write(h);
            h.InitNew();
            EXPECT_EQ(testutil::FirstDifference(fx::Bytes(h.Bytes.begin(), h.Bytes.end()),
                                                fx::Bytes(fresh.Bytes.begin(), fresh.Bytes.end())),
                      -1);
            // And again after writes to it once more.
            h.SetDescriptor(4, named);
            h.SetRecordCount(9);
            h.InitNew();
            EXPECT_EQ(h.Bytes, fresh.Bytes);
        }
    }
}

// A file object made anew after a file with indexes writes a new file's
// header.
TEST(IndexFileNew, MadeAgainByTheSameObjectIsJustTheHeader) {
    testutil::ScratchDir dir;
    TStandaloneTableOwner owner;
    TIndexFile file(&owner);
    file.SetFileName(dir.File("FIRST.IDX"));
    file.CreateFile();
    std::vector<TFieldDesc> fields(2);
    fields[0].FieldNo = 1;
    fields[0].Name = "ID";
    fields[0].FieldType = ftInteger;
    fields[0].PhysicalSize = 4;
    fields[1].FieldNo = 2;
    fields[1].Name = "CODE";
    fields[1].FieldType = ftInteger;
    fields[1].PhysicalSize = 4;
    TIndexDesc primary;
    primary.FieldCount = 1;
    primary.FieldNumbers[0] = 1;
    primary.KeySize = 5;
    primary.Unique = 1;
    file.AddPrimaryIndex(primary, fields);
    TIndexDesc byCode;
    byCode.Name = "BYCODE";
    byCode.FieldCount = 1;
    byCode.FieldNumbers[0] = 2;
    // 5 bytes for the not-null byte and the integer, plus the 4-byte record-id tail.
    byCode.KeySize = 9;
    file.AddSecondaryIndex(byCode, fields);
    file.WriteHeader(false);
    file.Close();
    // The same object goes on to a second file, so the slots, names and counts of the first must
    // not reach the new header.
    file.SetFileName(dir.File("NEW.IDX"));
    file.CreateFile();
    file.WriteHeader(false);
    file.Close();
    fx::IdxHeaderSpec h;
    EXPECT_EQ(testutil::FirstDifference(testutil::ReadAll(dir.File("NEW.IDX")), fx::IdxHeader(h)), -1);
}

// Keys that differ only in their record-id tail share all but the last bytes
// with the entry before them: in FULL compression such a remainder (fewer than
// 5 bytes after the prefix) is stored whole with t = 0; DUPBYTE stores it
// after its prefix length.
class ShortRemainders : public ::testing::TestWithParam<int> {};

TEST_P(ShortRemainders, AreStoredWhole) {
    const int compression = GetParam();
    testutil::ScratchDir dir;
    TStandaloneTableOwner owner;
    const std::string path = dir.File("TAIL.IDX");
    // Each key shares a different length with the one before: id 4 shares 15 of 16 bytes with id
    // 3, id 300 (80 00 01 2C) shares 14 with id 4, and BETB shares 4 with BETA. The third entry
    // has tail 300 but record 5, which shows that the reference is stored apart from the key.
    const std::vector<fx::LeafEntry> entries = {{NameKey("BETA", 3), 3},
                                                {NameKey("BETA", 4), 4},
                                                {NameKey("BETA", 300), 5},
                                                {NameKey("BETB", 1), 1}};
    {
        TIndexFile file(&owner);
        file.SetFileName(path);
        file.CreateFile();
        // Left at its defaults, because this test compares only the leaf page and not the header.
        TIndexDesc primary;
        file.AddPrimaryIndex(primary, Fields());
        TIndexDesc d;
        d.Name = "ByName";
        d.KeySize = 16;
        d.Compression = static_cast<uint8_t>(compression);
        d.FieldCount = 1;
        d.FieldNumbers[0] = 2;
        ASSERT_EQ(file.AddSecondaryIndex(d, Fields()), 1);
        std::vector<std::pair<fx::Bytes, int32_t>> e;
        for (const auto& x : entries) e.push_back({x.key, x.record});
        TPage* p = Leaf(file, 1, pkRootLeaf, e);
        file.SetRootPage(1, static_cast<int32_t>(p->PageNumber));
        file.ReleasePage(p);
        EXPECT_TRUE(file.WriteDirtyPages(false));
        EXPECT_TRUE(file.WriteHeader(false));
        file.Close();
    }
    const fx::Bytes packed = fx::PackLeaf(entries, 16, compression, true);
    fx::PageHeaderSpec ph;
    ph.kind = 3;
    ph.count = 4;
    ph.packedSize = static_cast<uint16_t>(packed.size());
    const std::vector<uint8_t> bytes = testutil::ReadAll(path);
    ASSERT_EQ(bytes.size(), 2u * 4096);
    // Skips the header block and compares page 1 alone.
    EXPECT_EQ(testutil::FirstDifference(std::vector<uint8_t>(bytes.begin() + 4096, bytes.end()), fx::Page(ph, packed)),
              -1);
    // The fixture writer's own layout of the second entry: p = 15 (all but the
    // tail's last byte); in FULL form t = 0 and the one byte left follows.
    const size_t second = compression == 3 ? 2 + 5 + 4 + 4 : 1 + 16 + 4;
    EXPECT_EQ(packed[second], 15);
    if (compression == 3) {
        EXPECT_EQ(packed[second + 1], 0);
    }
    // FULL: 15 + (2 + 1 + 4) + (2 + 2 + 4) + (2 + 1 + 4 + 4); DUPBYTE: 21 + 6 + 7 + 17.
    EXPECT_EQ(packed.size(), compression == 3 ? 41u : 51u);

    // A second object opens the file, so the keys checked below are unpacked from disk and do not
    // come from the pages built above.
    TIndexFile again(&owner);
    again.SetFileName(path);
    again.Open();
    TPage* p = nullptr;
    bool restart = false;
    ASSERT_TRUE(again.ReadRootPage(nullptr, 1, p, restart));
    ASSERT_EQ(p->KeyCount(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::memcmp(p->EntryKey(i + 1), entries[i].key.data(), 16), 0) << "entry " << i + 1;
        EXPECT_EQ(p->GetEntryReference(i + 1), entries[i].record);
    }
    EXPECT_EQ(p->GetEntryPrefix(2), 15);
    if (compression == 3) {
        EXPECT_EQ(p->GetEntryTrail(2), 0);
    }
    again.ReleasePage(p);
}

INSTANTIATE_TEST_SUITE_P(Compressions, ShortRemainders, ::testing::Values(1, 3),
                         [](const auto& info) { return info.param == 1 ? "DupByte" : "Full"; });

// Text-index parameters: an item that ends exactly at byte 4083 stays on its
// page, one that would end at 4084 starts the next page.
struct BoundaryCase {
    // Length of the first stop word, which decides where the items after it fall; the second word
    // is the short "AB".
    size_t firstWordLength;
    size_t pages;
};

class TextParamPages : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(TextParamPages, ItemsNeverStraddleAPage) {
    TTextIndexParams params;
    const std::vector<std::string> words = {std::string(GetParam().firstWordLength, 'W'), "AB"};
    for (const auto& w : words) params.StopWords.Add(w);
    // An unsigned loop variable keeps the character codes from becoming negative where char is
    // signed.
    for (unsigned char c : {' ', ',', '.'}) params.SpaceChars.Include(c);
    for (unsigned char c = 'A'; c <= 'Z'; ++c) params.IncludeChars.Include(c);
    std::vector<TDataPageArea> areas = WriteTextIndexParams(params);
    std::vector<fx::Bytes> golden = fx::TextParamPages(words, params.SpaceChars.Bits, params.IncludeChars.Bits);
    ASSERT_EQ(areas.size(), GetParam().pages);
    // Must hold before the loop, which uses the index of areas for golden as well.
    ASSERT_EQ(golden.size(), areas.size());
    for (size_t i = 0; i < areas.size(); ++i)
        EXPECT_EQ(fx::Bytes(areas[i].begin(), areas[i].end()), golden[i]) << "page " << i;

    // Through the index file's data-page chain and back.
    testutil::ScratchDir dir;
    TStandaloneTableOwner owner;
    TIndexFile file(&owner);
    file.SetFileName(dir.File("TEXT.IDX"));
    file.CreateFile();
    file.WriteTextIndexParams(nullptr, params);
    file.WriteDirtyPages(false);
    file.WriteHeader(false);
    file.Close();
    std::vector<uint8_t> bytes = testutil::ReadAll(dir.File("TEXT.IDX"));
    // One header block and one block for each data page.
    ASSERT_EQ(bytes.size(), 4096 * (1 + golden.size()));
    for (size_t i = 0; i < golden.size(); ++i) {
        EXPECT_EQ(bytes[4096 * (i + 1)], 4) << "a data page";
        // Each page has a 13-byte header, which leaves 4096 - 13 = 4083 bytes for the parameters.
        // The areas must lie in the file in the order they were made, starting at page 1.
        EXPECT_EQ(fx::Bytes(bytes.begin() + 4096 * (i + 1) + 13, bytes.begin() + 4096 * (i + 2)), golden[i]);
    }
    TIndexFile again(&owner);
    again.SetFileName(dir.File("TEXT.IDX"));
    again.Open();
    TTextIndexParams read;
    ASSERT_TRUE(again.ReadTextIndexParams(nullptr, read));
    ASSERT_EQ(read.StopWords.Count(), 2);
    // The words must come back in the order they were added, including the one that fills almost a
    // whole page.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(read.StopWords[i], words[i]);
    EXPECT_EQ(read.SpaceChars, params.SpaceChars);
    EXPECT_EQ(read.IncludeChars, params.IncludeChars);
}

// The 4075-letter word ends at 4083 and fills page 1, so the rest goes to page 2. One letter more
// would end at 4084: the word moves to page 2 and the rest to page 3. With 10 letters everything
// fits on one page.
INSTANTIATE_TEST_SUITE_P(Boundary, TextParamPages,
                         ::testing::Values(BoundaryCase{4075, 2}, BoundaryCase{4076, 3}, BoundaryCase{10, 1}));

}  // namespace
