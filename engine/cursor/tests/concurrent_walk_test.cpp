// Walks in index order while another user writes the table: a change seen
// in the middle of a step over records a filter hides still ends the step
// on the next record the filter shows, and a current record the other user
// deleted is followed by the record after it.
#include <gtest/gtest.h>

#include <functional>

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

}  // namespace
}  // namespace korund::cursortest
