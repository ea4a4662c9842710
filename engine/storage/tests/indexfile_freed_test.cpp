// Deleting an index: its freed tree is written as free pages (0 entries, the
// next link to the chain), and the next index added in the slot takes them
// from the free chain. Checked with the file reader of the tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/storage/indexfile.h"
#include "filereader.h"
#include "table_fixture.h"

using namespace korund;
using namespace korund::tabletest;
namespace fx = korund::fixtures;

namespace {

constexpr int kRecords = 300;
constexpr int kPerLeaf = 70;

TIndexDesc KeyIndex(const std::string& name) {
    TIndexDesc d;
    d.Name = name;
    d.KeySize = 5;
    d.Unique = 1;
    d.FieldCount = 1;
    d.FieldNumbers[0] = 1;
    return d;
}

void KeyOf(int32_t record, uint8_t key[5], bool reversed) {
    const uint32_t v = reversed ? static_cast<uint32_t>(kRecords + 1 - record) : static_cast<uint32_t>(record);
    key[0] = 1;
    for (int i = 0; i < 4; ++i) key[1 + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A two-level tree over the records (leaves of kPerLeaf entries under a root
// node), as the B-tree would leave it; the pages come from AllocPage.
std::vector<int32_t> BuildTree(TIndexFile& file, int slot, bool reversed) {
    std::vector<int32_t> order;
    for (int32_t r = 1; r <= kRecords; ++r) order.push_back(reversed ? kRecords + 1 - r : r);
    std::vector<int32_t> pages;
    TPage* root = nullptr;
    EXPECT_TRUE(file.AllocPage(nullptr, slot, root));
    if (!root) return pages;
    pages.push_back(static_cast<int32_t>(root->PageNumber));
    root->SetPageLevel(pkRootNode);
    TPage* prevLeaf = nullptr;
    for (size_t first = 0; first < order.size(); first += kPerLeaf) {
        TPage* leaf = nullptr;
        EXPECT_TRUE(file.AllocPage(nullptr, slot, leaf));
        if (!leaf) break;
        pages.push_back(static_cast<int32_t>(leaf->PageNumber));
        leaf->SetPageLevel(pkLeaf);
        uint8_t key[5];
        int pos = 0;
        const size_t end = std::min(order.size(), first + kPerLeaf);
        for (size_t i = first; i < end; ++i) {
            KeyOf(order[i], key, reversed);
            pos = leaf->KeyCount();
            leaf->InsertKeyAt(key, pos);
            leaf->SetEntryReference(pos, order[i]);
        }
        if (prevLeaf) {
            prevLeaf->SetNextPage(static_cast<int32_t>(leaf->PageNumber));
            leaf->SetPrevPage(static_cast<int32_t>(prevLeaf->PageNumber));
            file.ReleasePage(prevLeaf);
        }
        leaf->MarkDirty();
        int at = root->KeyCount();
        root->InsertKeyAt(key, at);
        root->SetEntryReference(at, static_cast<int32_t>(leaf->PageNumber));
        root->SetEntryCount(at, static_cast<int32_t>(end - first));
        prevLeaf = leaf;
    }
    file.ReleasePage(prevLeaf);
    root->MarkDirty();
    file.SetRootPage(slot, static_cast<int32_t>(root->PageNumber));
    file.ReleasePage(root);
    return pages;
}

// Frees the whole tree: children before their node, every page into the
// index's free chain.
void FreeTree(TIndexFile& file, int slot) {
    TPage* root = nullptr;
    bool restart = false;
    ASSERT_TRUE(file.ReadRootPage(nullptr, slot, root, restart));
    ASSERT_NE(root, nullptr);
    for (int i = 1; i <= root->KeyCount(); ++i) {
        TPage* child = nullptr;
        ASSERT_TRUE(file.ReadIndexPage(nullptr, slot, root->GetEntryReference(i), false, child));
        file.FreePage(nullptr, child);
        file.ReleasePage(child);
    }
    file.FreePage(nullptr, root);
    file.ReleasePage(root);
    file.SetRootPage(slot, 0);
}

std::vector<int32_t> Sorted(std::vector<int32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<int32_t> Records(bool reversed) {
    std::vector<int32_t> r;
    for (int32_t i = 1; i <= kRecords; ++i) r.push_back(reversed ? kRecords + 1 - i : i);
    return r;
}

class FreedIndexTest : public ::testing::TestWithParam<bool> {
protected:
    testutil::ScratchDir dir;
};

// Exclusive: the changes stay cached until the table is closed; shared: the
// caches are written after the deletion as the cursor layer does.
TEST_P(FreedIndexTest, TheNextIndexInTheSlotTakesTheFreedPages) {
    const bool shared = GetParam();
    Database db(dir.Path());
    TTableDefinition def = Definition();
    def.Secondaries = {KeyIndex("A"), KeyIndex("B")};
    TDataTable* t = nullptr;
    ASSERT_EQ(db.dir->CreateTable("T", t, false, false, def), 0);
    for (int i = 1; i <= kRecords; ++i) Append(*t, i, Label('n', i));
    const std::vector<int32_t> pagesA = BuildTree(t->IndexFile(), 1, false);
    const std::vector<int32_t> pagesB = BuildTree(t->IndexFile(), 2, true);
    t->FlushBuffers(/*trim=*/false, /*forceDataHeader=*/false, /*forceIndexHeader=*/false,
                    /*forceBlobHeader=*/false, /*forceOSFlush=*/false);
    if (shared) {
        db.Close(t);
        t = db.Open("T");
        t->LockWrite();
    }

    FreeTree(t->IndexFile(), 1);
    t->IndexFile().DeleteIndexDefinition(1, /*move=*/true);
    if (shared) {
        t->FlushBuffers(/*trim=*/false, /*forceDataHeader=*/false, /*forceIndexHeader=*/false,
                        /*forceBlobHeader=*/false, /*forceOSFlush=*/false);
        // What is cached of the freed pages may go; the file has them.
        t->IndexFile().TrimPageCache();
    }
    EXPECT_EQ(t->IndexFile().SecondaryCount(), 1);
    const int slot = t->IndexFile().AddSecondaryIndex(KeyIndex("C"), t->DataFile().FieldDescriptors());
    EXPECT_EQ(slot, 2);
    std::vector<int32_t> pagesC;
    EXPECT_EQ(testutil::ErrorCodeOf([&] { pagesC = BuildTree(t->IndexFile(), slot, false); }), 0);
    // The new index took the freed pages; the file did not grow.
    EXPECT_EQ(Sorted(pagesC), Sorted(pagesA));
    if (shared) {
        t->FlushBuffers(/*trim=*/false, /*forceDataHeader=*/false, /*forceIndexHeader=*/false,
                        /*forceBlobHeader=*/false, /*forceOSFlush=*/false);
        t->UnlockWrite();
    }
    db.Close(t);

    fx::IdxReader idx(testutil::ReadAll(dir.File("T.IDX")));
    ASSERT_TRUE(idx.WholePages());
    EXPECT_EQ(idx.SecondaryCount(), 2);
    EXPECT_EQ(idx.Slot(1).name, "B");
    EXPECT_EQ(idx.Slot(2).name, "C");
    std::vector<int32_t> records;
    EXPECT_EQ(Sorted(idx.Tree(1, &records)), Sorted(pagesB));
    EXPECT_EQ(records, Records(true));
    records.clear();
    EXPECT_EQ(Sorted(idx.Tree(2, &records)), Sorted(pagesA));
    EXPECT_EQ(records, Records(false));
    idx.ExpectEveryPageAccountedFor({0, 1, 2, 31, 32});
    EXPECT_EQ(idx.PageCount(), static_cast<int32_t>(pagesA.size() + pagesB.size()));

    // The engine opens and verifies it as well.
    TDataTable* again = db.Open("T");
    EXPECT_EQ(testutil::ErrorCodeOf([&] { again->VerifyHeaders(); }), 0);
    EXPECT_EQ(again->RecordCount(), kRecords);
    db.Close(again);
}

INSTANTIATE_TEST_SUITE_P(Tables, FreedIndexTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Shared" : "Exclusive"; });

// The primary index: its freed tree is written as free pages and joins the
// free chain of "Sys Deleted" when the descriptor is cleared, which leaves
// slot 0 all zero.
TEST(FreedIndexFile, ThePrimaryIndexWritesItsFreedTree) {
    testutil::ScratchDir dir;
    TStandaloneTableOwner owner;
    owner.Settings.PrivateDirectory = dir.Path() + "/";
    TIndexFile file(&owner);
    file.SetFileName(dir.File("T.IDX"));
    file.CreateFile();
    std::vector<TFieldDesc> fields(2);
    fields[0].FieldNo = 1;
    fields[0].Name = "KEY";
    fields[0].FieldType = ftInteger;
    fields[1].FieldNo = 2;
    fields[1].Name = "NAME";
    fields[1].FieldType = ftString;
    fields[1].Size = 20;
    file.AddPrimaryIndex(KeyIndex(""), fields);
    const std::vector<int32_t> pages = BuildTree(file, 0, false);
    file.WriteDirtyPages(false);
    file.WriteHeader(false);
    FreeTree(file, 0);
    file.DeleteIndexDefinition(0, /*move=*/true);
    EXPECT_TRUE(file.NoPrimaryKey());
    file.WriteDirtyPages(false);
    file.WriteHeader(false);
    file.Close();

    fx::IdxReader idx(testutil::ReadAll(dir.File("T.IDX")));
    EXPECT_TRUE(idx.NoPrimaryKey());
    EXPECT_EQ(idx.Slot(0).root, 0);
    EXPECT_TRUE(idx.FreeChain(0).empty());
    EXPECT_EQ(Sorted(idx.FreeChain(SysDeletedSlot)), Sorted(pages));
    const std::vector<uint8_t> bytes = testutil::ReadAll(dir.File("T.IDX"));
    EXPECT_TRUE(std::all_of(bytes.begin() + 14, bytes.begin() + 14 + 120, [](uint8_t b) { return b == 0; }));
    idx.ExpectEveryPageAccountedFor({0, 31, 32});
}

}  // namespace
