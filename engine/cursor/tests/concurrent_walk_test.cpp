// Walks in index order while another user writes the table: a change seen
// in the middle of a step over records a filter hides still ends the step
// on the next record the filter shows, and a current record the other user
// deleted is followed by the record after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "engine/cursor/tests/cursorfixture.h"

namespace korund::cursortest {
namespace {

using tabletest::Field;
using tabletest::Index;

constexpr int32_t kRecords = 3000;

class ConcurrentWalkTest : public TableTest {
protected:
    // ITEMS (ID, RID): kRecords records with the even IDs 2, 4, ..., RID 5
    // for the first and the last, 0 for the others, so that the index order
    // (ID) has more than a leaf of hidden entries between the two.
    void SetUp() override {
        TableTest::SetUp();
        TTableDefinition def;
        def.Fields = {Field("ID", ftInteger), Field("RID", ftInteger)};
        def.Primary = Index("", {1}, true);
        def.Secondaries = {Index("ByRid", {2})};
        Create("ITEMS", def);
        TDataCursor& w = NewCursor("ITEMS");
        w.Open();
        for (int32_t i = 1; i <= kRecords; ++i) Put(w, 2 * i, i == 1 || i == kRecords ? 5 : 0);
        w.Close();
    }
    // A change on ITEMS through a session of its own, as another program's.
    void AsAnotherUser(const std::function<void(TDataCursor&)>& change) {
        TDataSession other;
        other.SetPrivateDir(privateDir);
        TDataDirectory* otherDb = OpenDirectory(other, "DB2", path);
        {
            TDataCursor w(otherDb);
            w.SetTableName("ITEMS");
            w.Open();
            change(w);
            w.Close();
        }
        CloseDirectory(other, otherDb);
    }
    void AddAsAnotherUser(int32_t id) {
        AsAnotherUser([&](TDataCursor& w) { Put(w, id, 0); });
    }
    void DeleteAsAnotherUser(int32_t id) {
        AsAnotherUser([&](TDataCursor& w) {
            std::vector<uint8_t> rec = w.NewRecordBuffer();
            w.InitRecord(rec.data());
            w.PutFieldInt(1, rec.data(), id);
            if (w.FindKey(rec.data(), 0, false) && w.GetCurrentRecord(rec.data()) == 0) w.DeleteRecord(rec.data());
        });
    }
    // Walks forward over many leaves while another user (or another cursor
    // of this program) changes the table.
    void WalkUnderAnotherUsersChanges(bool strict, bool ownCursor = false);
    static void Put(TDataCursor& c, int32_t id, int32_t rid) {
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        c.InitRecord(rec.data());
        c.PutFieldInt(1, rec.data(), id);
        c.PutFieldInt(2, rec.data(), rid);
        c.AppendRecord(rec.data());
    }
};

TEST_F(ConcurrentWalkTest, AStepOverHiddenEntriesEndsOnTheNextShownRecordAfterAnotherUsersChange) {
    // The other user's record goes behind all, or among the hidden ones.
    for (const int32_t otherId : {2 * kRecords + 1, kRecords + 1, 3}) {
        TDataCursor& reader = NewCursor("ITEMS");
        reader.Open();
        TFilter* f = reader.AddFilter(nullptr, std::string_view("RID = 5"), false, false, false, false, false);
        reader.ActivateFilter(f);
        ASSERT_EQ(f->OptimizeLevel, olIndexed);
        std::vector<uint8_t> rec = reader.NewRecordBuffer();
        reader.SetToBegin();
        ASSERT_EQ(reader.GetNextRecord(rec.data()), 0);
        EXPECT_EQ(reader.GetFieldInt(1, rec.data()), 2);
        // Another user adds a record the filter hides.
        AddAsAnotherUser(otherId);
        ASSERT_EQ(reader.GetNextRecord(rec.data()), 0) << "record " << otherId << " added";
        EXPECT_EQ(reader.GetFieldInt(1, rec.data()), 2 * kRecords);
        EXPECT_NE(reader.GetNextRecord(rec.data()), 0);
        // And back again, with another change in the step.
        ASSERT_EQ(reader.GetPriorRecord(rec.data()), 0);
        EXPECT_EQ(reader.GetFieldInt(1, rec.data()), 2 * kRecords);
        AddAsAnotherUser(otherId + 2 * kRecords + 2);
        ASSERT_EQ(reader.GetPriorRecord(rec.data()), 0);
        EXPECT_EQ(reader.GetFieldInt(1, rec.data()), 2);
        reader.Close();
    }
}

TEST_F(ConcurrentWalkTest, TheNextRecordAfterOneAnotherUserDeletedIsNotSkipped) {
    session->SetStrictChangeDetection(true);
    TDataCursor& reader = NewCursor("ITEMS");
    reader.Open();
    std::vector<uint8_t> rec = reader.NewRecordBuffer();
    reader.SetToBegin();
    for (int i = 1; i <= 10; ++i) ASSERT_EQ(reader.GetNextRecord(rec.data()), 0);
    ASSERT_EQ(reader.GetFieldInt(1, rec.data()), 20);
    DeleteAsAnotherUser(20);
    ASSERT_EQ(reader.GetNextRecord(rec.data()), 0);
    EXPECT_EQ(reader.GetFieldInt(1, rec.data()), 22);
    reader.Close();
}

// A long walk forward reads the leaves ahead of it under one change check.
// Another user's changes under the walk: the walk stays in key order and
// ends at the end; with the check at every step (strict) it shows every
// change at once, as it did without leaves read ahead, and so it does the
// changes of another cursor of the same program; the next walk shows the
// table as the change left it.
TEST_F(ConcurrentWalkTest, AWalkOverLeavesReadAheadShowsAnotherUsersChangesAtOnceWhenStrict) {
    WalkUnderAnotherUsersChanges(true);
}

TEST_F(ConcurrentWalkTest, AWalkOverLeavesReadAheadStaysInOrderUnderAnotherUsersChanges) {
    WalkUnderAnotherUsersChanges(false);
}

TEST_F(ConcurrentWalkTest, AWalkOverLeavesReadAheadShowsAnotherCursorsChangesAtOnce) {
    WalkUnderAnotherUsersChanges(false, /*ownCursor=*/true);
}

void ConcurrentWalkTest::WalkUnderAnotherUsersChanges(bool strict, bool ownCursor) {
    const std::vector<int32_t> deleted = {2002, 2100, 5000, 5800};
    const std::vector<int32_t> added = {2001, 5001, 2 * kRecords + 1};
    std::vector<int32_t> expected;
    for (int32_t i = 1; i <= kRecords; ++i)
        if (std::find(deleted.begin(), deleted.end(), 2 * i) == deleted.end()) expected.push_back(2 * i);
    expected.insert(expected.end(), added.begin(), added.end());
    std::sort(expected.begin(), expected.end());
    {
        session->SetStrictChangeDetection(strict);
        TDataCursor& reader = NewCursor("ITEMS");
        reader.Open();
        std::vector<uint8_t> rec = reader.NewRecordBuffer();
        reader.SetToBegin();
        for (int i = 1; i <= 1000; ++i) ASSERT_EQ(reader.GetNextRecord(rec.data()), 0);
        ASSERT_EQ(reader.GetFieldInt(1, rec.data()), 2000);
        const auto change = [&](TDataCursor& w) {
            std::vector<uint8_t> r = w.NewRecordBuffer();
            for (const int32_t id : deleted) {
                w.InitRecord(r.data());
                w.PutFieldInt(1, r.data(), id);
                ASSERT_TRUE(w.FindKey(r.data(), 0, false));
                ASSERT_EQ(w.GetCurrentRecord(r.data()), 0);
                w.DeleteRecord(r.data());
            }
            for (const int32_t id : added) Put(w, id, 7);
        };
        if (ownCursor) {
            TDataCursor& w = NewCursor("ITEMS");
            w.Open();
            change(w);
            w.Close();
        } else {
            AsAnotherUser(change);
        }
        std::vector<int32_t> seen = {2000};
        while (reader.GetNextRecord(rec.data()) == 0) {
            ASSERT_GT(reader.GetFieldInt(1, rec.data()), seen.back());
            seen.push_back(reader.GetFieldInt(1, rec.data()));
        }
        EXPECT_GE(seen.back(), 2 * kRecords) << "the walk ends at the end";
        if (strict || ownCursor) {
            EXPECT_EQ(seen, std::vector<int32_t>(std::find(expected.begin(), expected.end(), 2000), expected.end()));
        }
        std::vector<int32_t> all;
        reader.SetToBegin();
        while (reader.GetNextRecord(rec.data()) == 0) all.push_back(reader.GetFieldInt(1, rec.data()));
        EXPECT_EQ(all, expected);
        reader.Close();
    }
}

}  // namespace
}  // namespace korund::cursortest
