// The index trees at their edges: the first page and the first split, a
// root node that splits (the tree grows to three levels, at its left edge),
// a split that cannot get its page (the file is full), keys that are not
// there, and a tree emptied again.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/btree.h"
#include "engine/storage/errors.h"
#include "engine/storage/indexfile.h"
#include "engine/storage/keys.h"
#include "storage_test_util.h"

using namespace korund;

namespace {

constexpr int KeySize = 10;  // 291 entries on an uncompressed leaf

class TreeEdges : public ::testing::Test {
protected:
    explicit TreeEdges(int size = KeySize) : keySize(size) {}
    void SetUp() override {
        owner.Settings.PrivateDirectory = dir.Path() + "/";
        file.SetFileName(dir.File("T.IDX"));
        file.CreateFile();
        std::vector<TFieldDesc> fields(1);
        fields[0].FieldNo = 1;
        fields[0].Name = "ID";
        fields[0].FieldType = ftInteger;
        TIndexDesc d;
        d.Name = "ById";
        d.KeySize = static_cast<uint16_t>(keySize);
        d.Unique = 1;
        d.FieldCount = 1;
        d.FieldNumbers[0] = 1;
        ASSERT_EQ(file.AddSecondaryIndex(d, fields), 1);
        Flush();
    }
    void TearDown() override { file.DiscardPages(false); }
    void Flush() {
        file.WriteDirtyPages(false);
        file.WriteHeader(false);
    }
    std::vector<uint8_t> Key(int32_t n) const {
        std::vector<uint8_t> key(static_cast<size_t>(keySize), 0);
        key[0] = 1;
        IntegerToKey(n, &key[1]);
        return key;
    }
    TPage Root() {
        TPage* p = nullptr;
        EXPECT_TRUE(file.ReadIndexPage(nullptr, 1, file.RootPage(1), false, p));
        TPage copy;
        if (p) copy.Assign(*p);
        file.ReleasePage(p);
        return copy;
    }

    const int keySize;
    testutil::ScratchDir dir;
    TStandaloneTableOwner owner;
    TIndexFile file{&owner};
    TByteKeyCompare compare;
    TIndexPath path;
    TBTree tree{file, 1, nullptr, compare, path, [this] {
                    file.DiscardPages(false);
                    file.ReadHeader();
                }};
};

TEST_F(TreeEdges, TheFirstKeyMakesARootLeafAndTheFirstOverflowARootNodeOfTwo) {
    EXPECT_TRUE(tree.IsEmpty());
    EXPECT_FALSE(tree.KeyExists(Key(1).data()));
    tree.InsertKey(Key(1).data(), 1);
    EXPECT_EQ(Root().PageKind, pkRootLeaf);
    EXPECT_EQ(Root().KeyCount(), 1);
    for (int i = 2; i <= 291; ++i) tree.InsertKey(Key(i).data(), i);
    EXPECT_EQ(Root().PageKind, pkRootLeaf);
    tree.InsertKey(Key(292).data(), 292);
    const TPage root = Root();
    EXPECT_EQ(root.PageKind, pkRootNode);
    ASSERT_EQ(root.KeyCount(), 2);
    // 292 entries: 146 stay, 146 move.
    EXPECT_EQ(root.GetEntryCount(1), 146);
    EXPECT_EQ(root.GetEntryCount(2), 146);
    EXPECT_EQ(std::memcmp(root.EntryKey(2), Key(147).data(), KeySize), 0);
    EXPECT_EQ(tree.KeyCount(), 292);
    // A key below every key changes the separators on the left edge.
    tree.InsertKey(Key(-5).data(), 500);
    EXPECT_EQ(std::memcmp(Root().EntryKey(1), Key(-5).data(), KeySize), 0);
    TTreePosition at;
    ASSERT_TRUE(tree.SeekFirst(Key(147).data(), KeySize, at));
    EXPECT_EQ(at.Sequence, 148);
}

TEST_F(TreeEdges, ARootNodeSplitsWhereverTheInsertStarted) {
    // Keys below every key: each insert changes the separators up to the
    // root; 226 node entries fit a page, so the root node splits at about
    // 226 leaves of 146 and the tree gets a third level.
    const int n = 40000;
    for (int i = n; i >= 1; --i) ASSERT_NO_THROW(tree.InsertKey(Key(i).data(), i)) << i;
    const TPage root = Root();
    ASSERT_EQ(root.PageKind, pkRootNode);
    TPage* child = nullptr;
    ASSERT_TRUE(file.ReadIndexPage(nullptr, 1, root.GetEntryReference(1), false, child));
    EXPECT_EQ(child->PageKind, pkNode);
    file.ReleasePage(child);
    EXPECT_EQ(tree.KeyCount(), n);
    EXPECT_EQ(std::memcmp(root.EntryKey(1), Key(1).data(), KeySize), 0);
    TTreePosition at;
    ASSERT_TRUE(tree.First(at));
    for (int i = 1; i <= n; ++i) {
        ASSERT_EQ(at.RecordNumber(), i);
        ASSERT_EQ(at.Sequence, i);
        if (i < n) {
            ASSERT_EQ(tree.Next(at), TTreeStep::Moved);
        }
    }
    // And once more at the right edge, past the third level's first split.
    for (int i = n + 1; i <= 3 * n; ++i) ASSERT_NO_THROW(tree.InsertKey(Key(i).data(), i)) << i;
    EXPECT_EQ(tree.KeyCount(), 3 * n);
    ASSERT_TRUE(tree.GotoSequence(2 * n, at));
    EXPECT_EQ(at.RecordNumber(), 2 * n);
}

TEST_F(TreeEdges, ASplitThatCannotGetAPageLeavesTheTreeAsItWas) {
    for (int i = 1; i <= 291; ++i) tree.InsertKey(Key(i).data(), i);
    // The next page number stands at the file's limit.
    file.SetNextPageNumber(1, 976562);
    Flush();
    const std::vector<uint8_t> before = testutil::ReadAll(dir.File("T.IDX"));
    EXPECT_EQ(testutil::ErrorCodeOf([&] { tree.InsertKey(Key(292).data(), 292); }), KORUND_TABLEFULL);
    // Nothing of the half-done insert stays in the cache to be written.
    Flush();
    EXPECT_EQ(testutil::ReadAll(dir.File("T.IDX")), before);
    EXPECT_FALSE(tree.KeyExists(Key(292).data()));
    EXPECT_TRUE(tree.KeyExists(Key(291).data()));
    EXPECT_EQ(tree.KeyCount(), 291);
    EXPECT_EQ(Root().PageKind, pkRootLeaf);
}

TEST_F(TreeEdges, KeysThatAreNotThereAreRefusedAndChangeNothing) {
    EXPECT_EQ(testutil::ErrorCodeOf([&] { tree.DeleteKey(Key(1).data()); }), KORUND_INDEXCORRUPT);
    for (int i = 1; i <= 600; i += 2) tree.InsertKey(Key(i).data(), i);
    Flush();
    const std::vector<uint8_t> before = testutil::ReadAll(dir.File("T.IDX"));
    EXPECT_EQ(testutil::ErrorCodeOf([&] { tree.DeleteKey(Key(2).data()); }), KORUND_INDEXCORRUPT);
    EXPECT_EQ(testutil::ErrorCodeOf([&] { tree.RemoveKey(Key(4).data(), "ById"); }), KORUND_INDEXCORRUPT);
    EXPECT_EQ(testutil::ErrorCodeOf([&] { tree.ReplaceKey(Key(6).data(), Key(7).data(), 7, "ById"); }),
              KORUND_INDEXCORRUPT);
    EXPECT_FALSE(tree.DeleteExistingKey(Key(8).data()));
    EXPECT_FALSE(tree.DeleteExistingKey(Key(601).data()));
    EXPECT_FALSE(tree.DeleteExistingKey(Key(0).data()));
    Flush();
    EXPECT_EQ(testutil::ReadAll(dir.File("T.IDX")), before);
    EXPECT_EQ(tree.KeyCount(), 300);
    // A key that is there moves.
    tree.ReplaceKey(Key(5).data(), Key(6).data(), 5, "ById");
    EXPECT_FALSE(tree.KeyExists(Key(5).data()));
    EXPECT_TRUE(tree.KeyExists(Key(6).data()));
}

TEST_F(TreeEdges, AKeyInsertedOnlyWhenNewIsRefusedWhereverItStandsAndChangesNothing) {
    // Odd keys over three levels; equal keys at the first, last and inner
    // entries of leaves are refused, the even ones between go in.
    const int n = 40000;
    for (int i = 1; i <= n; i += 2) tree.InsertKey(Key(i).data(), i);
    Flush();
    const std::vector<uint8_t> before = testutil::ReadAll(dir.File("T.IDX"));
    for (int i = 1; i <= n; i += 2) ASSERT_FALSE(tree.InsertNewKey(Key(i).data(), n + i)) << i;
    Flush();
    EXPECT_EQ(testutil::ReadAll(dir.File("T.IDX")), before);
    EXPECT_EQ(tree.KeyCount(), n / 2);
    for (int i = 0; i <= n; i += 2) ASSERT_TRUE(tree.InsertNewKey(Key(i).data(), i)) << i;
    EXPECT_EQ(tree.KeyCount(), n + 1);
    TTreePosition at;
    ASSERT_TRUE(tree.First(at));
    for (int i = 0; i <= n; ++i) {
        ASSERT_EQ(at.RecordNumber(), i);
        ASSERT_EQ(at.Sequence, i + 1);
        if (i < n) {
            ASSERT_EQ(tree.Next(at), TTreeStep::Moved);
        }
    }
    ASSERT_TRUE(tree.GotoSequence(n / 2, at));
    EXPECT_EQ(at.RecordNumber(), n / 2 - 1);
}

TEST_F(TreeEdges, KeysRemovedFromAThreeLevelTreeKeepTheCountsOnTheWayDown) {
    const int n = 40000;
    for (int i = 1; i <= n; ++i) tree.InsertKey(Key(i).data(), i);
    // Every third key goes, the others keep their sequence numbers.
    for (int i = 3; i <= n; i += 3) ASSERT_TRUE(tree.DeleteExistingKey(Key(i).data())) << i;
    for (int i = 1; i <= n; i += 3) tree.RemoveKey(Key(i).data(), "ById");
    EXPECT_EQ(tree.KeyCount(), n / 3);
    TTreePosition at;
    ASSERT_TRUE(tree.First(at));
    for (int k = 1, i = 2; i <= n; i += 3, ++k) {
        ASSERT_EQ(at.RecordNumber(), i);
        ASSERT_EQ(at.Sequence, k);
        if (i + 3 <= n) {
            ASSERT_EQ(tree.Next(at), TTreeStep::Moved);
        }
    }
    ASSERT_TRUE(tree.GotoSequence(n / 6, at));
    EXPECT_EQ(at.RecordNumber(), 3 * (n / 6) - 1);
}

TEST_F(TreeEdges, DeletingEveryKeyEmptiesTheTreeAndFreesItsPages) {
    for (int i = 1; i <= 2000; ++i) tree.InsertKey(Key(i).data(), i);
    const int32_t pages = file.NextPageNumber(1) - 1;
    EXPECT_GT(pages, 7);
    for (int i = 2000; i >= 1; --i) tree.DeleteKey(Key(i).data());
    EXPECT_TRUE(tree.IsEmpty());
    int32_t free = 0;
    for (int32_t f = file.FreePageHead(1); f != 0; ++free) {
        TPage* p = nullptr;
        ASSERT_TRUE(file.ReadIndexPage(nullptr, 1, f, false, p));
        f = p->NextPage;
        file.ReleasePage(p);
    }
    EXPECT_EQ(free, pages);
    // The freed pages are used again before the file grows.
    for (int i = 1; i <= 2000; ++i) tree.InsertKey(Key(i).data(), i);
    EXPECT_EQ(file.NextPageNumber(1) - 1, pages);
    tree.FreeTree();
    EXPECT_TRUE(tree.IsEmpty());
}

// Keys of five bytes (the marker and the number), compared four bytes and
// one at a time.
class FiveByteTree : public TreeEdges {
protected:
    FiveByteTree() : TreeEdges(5) {}
};

TEST_F(FiveByteTree, SortedKeysGoOutAcrossLeavesAndAMissingOneIsRefused) {
    const int n = 20000;
    struct Batch {
        const char* what;
        int from, to, step;  // the keys taken out: from, from + step, ... up to to
    };
    // Each batch on the keys the ones before it left: neighbours across many
    // leaves, one in three (leaves run short and merge), whole leaves
    // emptied, then every key that is left.
    const Batch batches[] = {
        {"a stretch of neighbours", 2001, 6000, 1},
        {"one in three", 6001, 18000, 3},
        {"whole leaves", 18001, n, 1},
        {"the rest", 1, n, 1},
    };
    for (int i = 1; i <= n; ++i) tree.InsertKey(Key(i).data(), i);
    std::vector<bool> in(n + 1, true);
    in[0] = false;
    for (const Batch& b : batches) {
        std::vector<uint8_t> keys;
        size_t count = 0;
        for (int i = b.from; i <= b.to; i += b.step) {
            if (!in[i]) continue;
            const auto key = Key(i);
            keys.insert(keys.end(), key.begin(), key.end());
            in[i] = false;
            ++count;
        }
        tree.RemoveSortedKeys(keys.data(), count, "ById");
        int32_t left = 0;
        for (int i = 1; i <= n; ++i) {
            if (in[i]) ++left;
            ASSERT_EQ(tree.KeyExists(Key(i).data()), in[i]) << b.what << ": " << i;
        }
        ASSERT_EQ(tree.KeyCount(), left) << b.what;
        if (left == 0) continue;
        TTreePosition at;
        ASSERT_TRUE(tree.First(at)) << b.what;
        for (int i = 1, k = 1; i <= n; ++i) {
            if (!in[i]) continue;
            ASSERT_EQ(at.RecordNumber(), i) << b.what;
            ASSERT_EQ(at.Sequence, k) << b.what;
            if (k++ < left) {
                ASSERT_EQ(tree.Next(at), TTreeStep::Moved) << b.what;
            }
        }
    }
    EXPECT_TRUE(tree.IsEmpty());

    // A key that is not there, in the middle of a batch, after keys of the
    // same leaf or of earlier leaves: the keys before it go out, it is
    // refused, the keys after it stay.
    for (int i = 1; i <= 4000; i += 2) tree.InsertKey(Key(i).data(), i);
    const auto there = [](int i) { return i % 2 == 1 && i < 4000; };
    for (const std::vector<int>& batch : {std::vector<int>{1, 3, 5, 6, 7}, std::vector<int>{1, 1001, 3001, 3002, 3003},
                                          std::vector<int>{3997, 3999, 4001}, std::vector<int>{0, 1}}) {
        std::vector<uint8_t> keys;
        for (int i : batch) {
            const auto key = Key(i);
            keys.insert(keys.end(), key.begin(), key.end());
        }
        const std::string what = std::to_string(batch.size()) + " keys from " + std::to_string(batch.front());
        EXPECT_EQ(testutil::ErrorCodeOf([&] { tree.RemoveSortedKeys(keys.data(), batch.size(), "ById"); }),
                  KORUND_INDEXCORRUPT)
            << what;
        size_t k = 0;
        for (; k < batch.size() && there(batch[k]); ++k) EXPECT_FALSE(tree.KeyExists(Key(batch[k]).data())) << what;
        ++k;
        for (; k < batch.size(); ++k) EXPECT_TRUE(tree.KeyExists(Key(batch[k]).data())) << what << ": " << batch[k];
        for (int i : batch)
            if (there(i) && !tree.KeyExists(Key(i).data())) tree.InsertKey(Key(i).data(), i);
        EXPECT_EQ(tree.KeyCount(), 2000) << what;
    }
}

}  // namespace
