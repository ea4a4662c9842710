// The record lock an append takes and gives up: inside a transaction the
// table keeps the appended record marked held and covered until the
// transaction ends, with its unlock deferred; a record held through another
// cursor of the process refuses the append before anything changes; outside
// a transaction, and for a slot taken back from the free chain, the record
// lock is taken and given up at once.
#include <string>

#include "engine/cursor/tests/cursorfixture.h"

using namespace korund;
using namespace korund::cursortest;

namespace {

class AppendLocksTest : public TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        Create("T", CodedMemoTable());
    }
    // Empties table T through an exclusive cursor of its own.
    void EmptyT() {
        TDataCursor e(database);
        e.SetTableName("T");
        e.SetExclusive(true);
        e.Open();
        e.EmptyTable();
        e.Close();
    }
    // Appends a row with code `code`; the error code (0 when it went in).
    static int Append(TDataCursor& c, const std::string& code) {
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        c.InitRecord(rec.data());
        c.PutFieldString(2, rec.data(), code);
        PutMemo(c, 3, rec.data(), "memo of " + code);
        return ErrorCodeOf([&] { c.AppendRecord(rec.data(), /*reposition=*/false); });
    }
    // The table's marks for record n: held, covered, unlock deferred, held
    // through a cursor.
    static std::string Marks(const TDataTable& t, int32_t n) {
        std::string m;
        m += t.IsRecordLocked(n) ? 'H' : '-';
        m += t.IsRecordLockCovered(n) ? 'C' : '-';
        m += t.IsUnlockDeferred(n) ? 'D' : '-';
        m += t.IsRecordLockedByTable(n) ? 'T' : '-';
        return m;
    }
};

TEST_F(AppendLocksTest, AppendsInATransactionStayMarkedUntilItsEnd) {
    struct Case {
        const char* name;
        bool commit;
    };
    for (const Case& k : {Case{"commit", true}, Case{"rollback", false}}) {
        SCOPED_TRACE(k.name);
        TDataCursor& c = NewCursor("T");
        c.Open();
        TDataTable& t = *c.Table();
        ASSERT_FALSE(t.IsNoLock());
        ASSERT_EQ(Append(c, "A0"), 0);
        const int32_t first = static_cast<int32_t>(t.SlotCount()) + 1;
        database->StartTransaction();
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(Append(c, std::string(k.name) + std::to_string(i)), 0);
            EXPECT_EQ(Marks(t, first + i), "HCD-") << "record " << first + i;
            EXPECT_EQ(c.LockedRecord(), 0);
        }
        EXPECT_EQ(t.HeldRecordLockCount(), 5);
        if (k.commit) database->Commit(/*end=*/true, /*forceOSFlush=*/false);
        else database->Rollback();
        for (int i = 0; i < 5; ++i) EXPECT_EQ(Marks(t, first + i), "----");
        EXPECT_EQ(t.HeldRecordLockCount(), 0);
        EXPECT_EQ(c.GetRecordCount(), k.commit ? 6 : 1);
        c.Close();
        cursors.clear();
        // The next case starts from an empty table again.
        EmptyT();
    }
}

TEST_F(AppendLocksTest, ARecordHeldThroughAnotherCursorRefusesTheAppend) {
    for (bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "outside");
        TDataCursor& c = NewCursor("T");
        TDataCursor& other = NewCursor("T");
        c.Open();
        other.Open();
        TDataTable& t = *c.Table();
        if (inTransaction) database->StartTransaction();
        const int32_t next = t.GetFreeRecordSlot();
        other.LockCurrentRecord(next);
        EXPECT_EQ(Append(c, "X"), KORUND_RECLOCKFAILED);
        EXPECT_EQ(c.GetRecordCount(), 0);
        EXPECT_EQ(Marks(t, next).substr(0, 1), "H");
        EXPECT_EQ(other.LockedRecord(), next);
        other.UnlockCurrentRecord(next);
        EXPECT_EQ(Append(c, "X"), 0);
        EXPECT_EQ(Marks(t, next), inTransaction ? "HCD-" : "----");
        if (inTransaction) database->Commit(/*end=*/true, /*forceOSFlush=*/false);
        EXPECT_EQ(Marks(t, next), "----");
        EXPECT_EQ(c.GetRecordCount(), 1);
        c.Close();
        other.Close();
        cursors.clear();
        EmptyT();
    }
}

TEST_F(AppendLocksTest, ASlotFromTheFreeChainIsLockedAndGivenUpAsAnEdit) {
    TDataCursor& c = NewCursor("T");
    c.Open();
    TDataTable& t = *c.Table();
    for (const char* code : {"A", "B", "C"}) ASSERT_EQ(Append(c, code), 0);
    // Record 2 goes to the free chain; the next append takes it back.
    std::vector<uint8_t> rec = c.NewRecordBuffer();
    c.SetToBegin();
    ASSERT_EQ(c.GetNextRecord(rec.data()), 0);
    ASSERT_EQ(c.GetNextRecord(rec.data()), 0);
    ASSERT_EQ(c.GetFieldString(2, rec.data()), "B");
    const int32_t freed = c.GetRecordNumber();
    c.DeleteRecord(rec.data());
    ASSERT_EQ(t.GetFreeRecordSlot(), freed);
    database->StartTransaction();
    ASSERT_EQ(Append(c, "D"), 0);
    // Not behind the slots: the record took its own lock, which waits for
    // the transaction's end.
    EXPECT_EQ(Marks(t, freed), "H-D-");
    database->Commit(/*end=*/true, /*forceOSFlush=*/false);
    EXPECT_EQ(Marks(t, freed), "----");
    EXPECT_EQ(c.GetRecordCount(), 3);
}

}  // namespace
