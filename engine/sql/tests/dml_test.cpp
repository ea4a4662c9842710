// INSERT, UPDATE and DELETE: target binding and value checks, values
// written into records, and the statements carried out.
#include <cstdio>
#include <set>

#include "engine/cursor/datacursor.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/fieldtypes.h"
#include "engine/storage/locales.h"
#include "sqlrows.h"

namespace korund::sqltest {
namespace {

class DmlTest : public SqlRowsTest {
protected:
    void SetUp() override {
        SqlRowsTest::SetUp();
        ASSERT_EQ(Run("create table T (a integer, b char(8), d date, f float, m memo, n autoinc)"), "");
    }
};

struct TErrorCase {
    const char* Sql;
    const char* Error;
};

TEST_F(DmlTest, TargetsAndValuesAreCheckedWithTheirTexts) {
    const TErrorCase cases[] = {
        {"insert into T values (1, 'x')", "The number of values must match the number of table columns"},
        {"insert into T (a, b) values (1)", "The number of values must match the number of table columns"},
        {"insert into T (zz) values (1)",
         "Invalid column name 'zz' or table correlation name '' specified in table columns"},
        {"insert into T (q.a) values (1)",
         "Invalid column name 'a' or table correlation name 'q' specified in table columns"},
        {"update T set zz = 1", "Invalid column name 'zz' or table correlation name '' specified in table columns"},
        {"insert into T (a) values ('x')", "Type mismatch between column 'a' and constant 'x' in update values"},
        {"update T set f = 'x'", "Type mismatch between column 'f' and constant 'x' in update values"},
        {"insert into T (d) values ('kein Datum')",
         "Date, time, or timestamp expression expected, instead found 'kein Datum' in update values"},
        {"update T set d = '31.02.2024x'",
         "Date, time, or timestamp expression expected, instead found '31.02.2024x' in update values"},
        // A value that turns out not to convert when it is written.
        {"insert into T (a) values (upper('abc'))",
         "Type mismatch between column a and constant value upper('abc') in INSERT statement"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.Sql), c.Error) << c.Sql;
    EXPECT_EQ(Rows("T"), "") << "no failing statement wrote a record";
}

TEST_F(DmlTest, ATextHoldingANulByteIsRefusedWhole) {
    ASSERT_EQ(Run("insert into T (a) values (1); insert into T (a) values (2)"), "");
    using namespace std::string_literals;
    for (const std::string& sql : {"delete from T\0 where a = 1"s, "delete from T where a = 1\0"s,
                                  "update T set a = 5 where a = 1;\0delete from T"s}) {
        EXPECT_EQ(Run(sql), "Invalid character #0 found in SQL statement");
        EXPECT_EQ(ParseError(sql), "Invalid character #0 found in SQL statement");
    }
    EXPECT_EQ(Rows("T"), "1|-|-|-|-|1\n2|-|-|-|-|2\n");
}

TEST_F(DmlTest, InsertValuesWritesEveryColumnAndCountsOneRow) {
    const struct {
        const char* Sql;
        const char* Row;
    } cases[] = {
        {"insert into T values (1, 'eins', '2024-03-01', 2.5, 'Notiz', 7)", "1|eins|738946|2.5|[Notiz]|1"},
        // Columns not named keep their defaults (NULL); NULL and '' are NULL.
        {"insert into T (b, a) values ('zwei', 2)", "2|zwei|-|-|-|2"},
        {"insert into T (a, b, m) values (NULL, '', NULL)", "-|-|-|-|-|3"},
        // An integer into a float column, a text longer than the column.
        {"insert into T (f, b) values (3, 'abcdefghijkl')", "-|abcdefgh|-|3|-|4"},
        {"insert into T (b) values (upper('klein') + 'x')", "-|KLEINx|-|-|-|5"},
    };
    std::string expected;
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.Sql), "") << c.Sql;
        EXPECT_EQ(statement->RowsAffected(), 1) << c.Sql;
        expected += std::string(c.Row) + "\n";
    }
    EXPECT_EQ(Rows("T"), expected);
}

TEST_F(DmlTest, NoAutoIncKeepsTheGivenAutoIncrementValue) {
    EXPECT_EQ(Run("insert into T (a, n) values (1, 50) noautoinc"), "");
    EXPECT_EQ(Run("insert into T (a, n) values (2, 50)"), "");
    EXPECT_EQ(Run("insert into T (a) values (3)"), "");
    EXPECT_EQ(Rows("T"), "1|-|-|-|-|50\n2|-|-|-|-|51\n3|-|-|-|-|52\n");
}

// ---- UPDATE, DELETE, INSERT ... SELECT ----

// A table of n records of 100 bytes: k = 1..n, v NULL; v may not exceed
// the maximum.
class CommitTest : public SqlRowsTest {
protected:
    void Fill(int n, const std::string& maximum = {}) {
        ASSERT_EQ(Run("create table P (k integer, v integer" + (maximum.empty() ? "" : " maximum " + maximum) +
                      ", s char(79))"),
                  "");
        TDataCursor c(database);
        c.SetTableName("P");
        c.Open();
        ASSERT_EQ(c.RecordSize(), 100);
        std::vector<uint8_t> record = c.NewRecordBuffer();
        for (int k = 1; k <= n; ++k) {
            c.InitRecord(record.data());
            c.PutFieldInt(1, record.data(), k);
            c.AppendRecord(record.data());
        }
        c.Close();
    }
    // Runs one statement and gives the commits it made: the row count of
    // each, "end" for the end of its own transaction.
    std::string Commits(const std::string& sql, std::string* error = nullptr) {
        std::string commits;
        statement = std::make_unique<TQueryStatement>(database);
        try {
            statement->Prepare(sql);
            statement->MainQuery()->OnCommit = [&](int32_t rows, bool end) {
                commits += std::string(commits.empty() ? "" : " ") + (end ? "end " : "") + std::to_string(rows);
            };
            TDataCursor* result = nullptr;
            statement->Execute(result, 0, {}, {}, false);
        } catch (const EKorundEngineError& e) {
            if (error) *error = e.ErrorCode == KORUND_SQLPARSE ? e.ErrorExtraText : "code " + std::to_string(e.ErrorCode);
        }
        return commits;
    }
    // The records whose v is set, as "first..last" of their k.
    std::string Changed() {
        TDataCursor c(database);
        c.SetTableName("P");
        c.Open();
        std::vector<uint8_t> record = c.NewRecordBuffer();
        int first = 0, last = 0, count = 0;
        while (c.GetNextRecord(record.data()) == 0) {
            uint8_t value[4];
            if (!c.GetField(2, record.data(), value)) continue;
            const int k = c.GetFieldInt(1, record.data());
            if (count == 0) first = k;
            last = k;
            ++count;
        }
        c.Close();
        return count == 0 ? "none" : std::to_string(first) + ".." + std::to_string(last) + " (" +
                                         std::to_string(count) + ")";
    }
    // Every multiple of step up to n, separated by blanks.
    static std::string Multiples(int step, int n) {
        std::string out;
        for (int r = step; r <= n; r += step) out += (out.empty() ? "" : " ") + std::to_string(r);
        return out;
    }
};

TEST_F(CommitTest, AnUpdateCommitsAfterEveryIntervalOfRecordsAndAtTheEnd) {
    Fill(10000);
    const struct {
        const char* Suffix;
        std::string Commits;
    } cases[] = {
        // 32768 div 100 records.
        {"", Multiples(327, 10000) + " end 10000"},
        {" commit interval 1000", Multiples(1000, 10000) + " end 10000"},
        {" commit interval 4000 flush", Multiples(4000, 10000) + " end 10000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Commits(std::string("update P set v = k") + c.Suffix), c.Commits) << c.Suffix;
        EXPECT_EQ(statement->RowsAffected(), 10000);
    }
    EXPECT_EQ(Changed(), "1..10000 (10000)");
    EXPECT_FALSE(database->InTransaction());
}

TEST_F(CommitTest, AnIntervalOfZeroCommitsEveryRecord) {
    Fill(4);
    EXPECT_EQ(Commits("update P set v = k commit interval 0"), "1 2 3 4 end 4");
    EXPECT_EQ(Commits("delete from P where k > 2 commit interval 0"), "1 2 end 2");
    EXPECT_EQ(Changed(), "1..2 (2)");
}

TEST_F(CommitTest, AnErrorRollsBackWhatTheLastCommitPointDidNotKeep) {
    const struct {
        const char* Maximum;
        const char* Changed;
        const char* Commits;
    } cases[] = {
        // The 200th record fails before the first commit point.
        {"199", "none", ""},
        // The 500th record fails after the first commit point at 327.
        {"499", "1..327 (327)", "327"},
    };
    for (const auto& c : cases) {
        Run("drop table if exists P");
        Fill(10000, c.Maximum);
        std::string error;
        EXPECT_EQ(Commits("update P set v = k", &error), c.Commits) << c.Maximum;
        EXPECT_EQ(error, "code " + std::to_string(KORUND_MAXVALERR)) << c.Maximum;
        EXPECT_EQ(Changed(), c.Changed) << c.Maximum;
        EXPECT_FALSE(database->InTransaction());
    }
}

TEST_F(CommitTest, InsideTheCallersTransactionOnlyAWrittenIntervalCommits) {
    Fill(25);
    ASSERT_EQ(Run("start transaction"), "");
    EXPECT_TRUE(database->InTransaction());
    EXPECT_EQ(Commits("update P set v = k commit interval 10"), "10 20");
    EXPECT_TRUE(database->InTransaction());
    EXPECT_EQ(Commits("update P set v = 0 where k > 20"), "");
    ASSERT_EQ(Run("rollback"), "");
    EXPECT_EQ(Changed(), "1..20 (20)");
}

TEST_F(CommitTest, AnErrorInsideTheCallersTransactionKeepsTheRecordsWrittenSoFar) {
    Fill(10, "5");
    ASSERT_EQ(Run("start transaction"), "");
    std::string error;
    EXPECT_EQ(Commits("update P set v = k", &error), "");
    EXPECT_EQ(error, "code " + std::to_string(KORUND_MAXVALERR));
    EXPECT_TRUE(database->InTransaction());
    ASSERT_EQ(Run("commit"), "");
    EXPECT_EQ(Changed(), "1..5 (5)");
}

TEST_F(CommitTest, AProgressAbortIsAnErrorAndRollsTheStatementBack) {
    // Fewer records than the commit interval: no commit point comes first.
    Fill(300);
    for (const char* sql : {"update P set v = k", "delete from P", "insert into P (k) select k from P"}) {
        statement = std::make_unique<TQueryStatement>(database);
        int reports = 0;
        statement->SetProgressCallback(&reports, [](void* owner, TQueryStatement&, int percent, bool& abort) {
            int& n = *static_cast<int*>(owner);
            ++n;
            abort = percent >= 50;
        });
        std::string error;
        try {
            statement->Prepare(sql);
            TDataCursor* result = nullptr;
            statement->Execute(result, 0, {}, {}, true);
        } catch (const EKorundEngineError& e) {
            error = e.ErrorExtraText;
        }
        EXPECT_EQ(error, "Execution of the statement was aborted by the progress call-back") << sql;
        EXPECT_GT(reports, 1) << sql;
        EXPECT_EQ(Changed(), "none") << sql;
        EXPECT_EQ(RecordCount("P"), 300) << sql;
        EXPECT_FALSE(database->InTransaction());
    }
}

class ChangeTest : public SqlRowsTest {
protected:
    void SetUp() override {
        SqlRowsTest::SetUp();
        ASSERT_EQ(Run("create table A (id integer, total integer, note memo, primary key (id))"), "");
        ASSERT_EQ(Run("create table B (aid integer, amount integer)"), "");
        for (const char* sql : {"insert into A values (1, 10, 'eins')", "insert into A values (2, 20, 'zwei')",
                                "insert into A values (3, 30, NULL)", "insert into B values (1, 5)",
                                "insert into B values (1, 6)", "insert into B values (3, 7)"})
            ASSERT_EQ(Run(sql), "") << sql;
    }
};

TEST_F(ChangeTest, UpdateChangesEveryQualifyingRecordOnce) {
    const struct {
        const char* Sql;
        int Rows;
        const char* Table;
    } cases[] = {
        {"update A set total = total + 1 where id <> 2", 2, "1|11|[eins]\n2|20|[zwei]\n3|31|-\n"},
        // Met twice through the join: changed and counted once.
        {"update A set total = total + 100 from A inner join B on A.id = B.aid", 2,
         "1|111|[eins]\n2|20|[zwei]\n3|131|-\n"},
        // The same join written in WHERE.
        {"update A set note = 'B' from A, B where A.id = B.aid", 2, "1|111|[B]\n2|20|[zwei]\n3|131|[B]\n"},
        // The last of the joined rows gives the values that stay.
        {"update A set total = total + B.amount from A inner join B on A.id = B.aid", 2,
         "1|117|[B]\n2|20|[zwei]\n3|138|[B]\n"},
        {"update A set total = total - B.amount from A, B where A.id = B.aid", 2,
         "1|111|[B]\n2|20|[zwei]\n3|131|[B]\n"},
        // A key that moves the record on in key order.
        {"update A set id = id + 10", 3, "11|111|[B]\n12|20|[zwei]\n13|131|[B]\n"},
        // Assignments see the row as it was.
        {"update A set total = id, id = total where id = 12", 1, "11|111|[B]\n13|131|[B]\n20|12|[zwei]\n"},
        {"update A set note = NULL where id = 11", 1, "11|111|-\n13|131|[B]\n20|12|[zwei]\n"},
        {"update A set note = 'neu' + 'er'", 3, "11|111|[neuer]\n13|131|[neuer]\n20|12|[neuer]\n"},
        {"update A set total = 0 where id > 100", 0, "11|111|[neuer]\n13|131|[neuer]\n20|12|[neuer]\n"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Run(c.Sql), "") << c.Sql;
        EXPECT_EQ(statement->RowsAffected(), c.Rows) << c.Sql;
        EXPECT_EQ(Rows("A"), c.Table) << c.Sql;
    }
}

TEST_F(ChangeTest, DeleteRemovesExactlyTheQualifyingRecords) {
    const struct {
        const char* Sql;
        int Rows;
        const char* Table;
    } cases[] = {
        {"delete from A where id in (select aid from B)", 2, "2|20|[zwei]\n"},
        {"delete from A where id = 99", 0, "2|20|[zwei]\n"},
        // A2 meets two rows of B: deleted and counted once.
        {"insert into B values (2, 8)", 1, "2|20|[zwei]\n"},
        {"insert into B values (2, 9)", 1, "2|20|[zwei]\n"},
        {"delete from A, B where A.id = B.aid", 1, ""},
        {"delete from A", 0, ""},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Run(c.Sql), "") << c.Sql;
        EXPECT_EQ(statement->RowsAffected(), c.Rows) << c.Sql;
        EXPECT_EQ(Rows("A"), c.Table) << c.Sql;
    }
}

// A sub-select over the table a statement changes answers for the rows as
// they were when the statement began: deleting a row does not take its key
// out of the sub-select's values for the rows after it.
TEST_F(ChangeTest, ASubSelectOverTheChangedTableSeesItsRowsAsTheyWere) {
    ASSERT_EQ(Run("create table G (id integer, pid integer)"), "");
    for (const char* sql : {"insert into G values (1, NULL)", "insert into G values (2, 1)",
                            "insert into G values (3, 2)", "insert into G values (4, 3)",
                            "insert into G values (5, 9)"})
        ASSERT_EQ(Run(sql), "") << sql;
    ASSERT_EQ(Run("delete from G where pid in (select id from G)"), "");
    EXPECT_EQ(statement->RowsAffected(), 3);
    EXPECT_EQ(Rows("G"), "1|-\n5|9\n");
}

TEST_F(ChangeTest, InsertSelectAppendsEverySourceRow) {
    ASSERT_EQ(Run("create table C (x integer, y integer, t memo)"), "");
    const struct {
        const char* Sql;
        int Rows;
        const char* Table;
    } cases[] = {
        {"insert into C select id, total, note from A where id > 1", 2, "2|20|[zwei]\n3|30|-\n"},
        {"insert into C (y, x) select amount * 2, aid from B", 3, "2|20|[zwei]\n3|30|-\n1|10|-\n1|12|-\n3|14|-\n"},
        // A table copied into itself takes the rows it had.
        {"insert into C select * from C where x < 3", 3,
         "2|20|[zwei]\n3|30|-\n1|10|-\n1|12|-\n3|14|-\n2|20|[zwei]\n1|10|-\n1|12|-\n"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Run(c.Sql), "") << c.Sql;
        EXPECT_EQ(statement->RowsAffected(), c.Rows) << c.Sql;
        EXPECT_EQ(Rows("C"), c.Table) << c.Sql;
    }
}

// A DELETE of many records takes their keys out of every index a leaf at a
// time: each index walks exactly the records that stay, in its order, the
// freed slots take new records, and a rollback gives every key back. So it
// goes with a condition an index answers and with one tested on every row.
TEST_F(ChangeTest, ADeleteOfManyRowsLeavesEveryIndexWithTheRowsThatStay) {
    for (const char* sql : {"delete from T where T.id in (select S.id from S)",
                            "delete from T where upper(T.id) in (select S.id from S)"}) {
        SCOPED_TRACE(sql);
        ASSERT_EQ(Run("create table T (id char(12), pid char(12), n integer, t memo, primary key (id))"), "");
        ASSERT_EQ(Run("create nocase index TPID on T (pid)"), "");
        ASSERT_EQ(Run("create index TN on T (n)"), "");
        ASSERT_EQ(Run("create table S (id char(12))"), "");
        constexpr int Count = 3000;
        auto id = [](int i) {
            char text[16];
            std::snprintf(text, sizeof text, "T%05d", i);
            return std::string(text);
        };
        std::set<std::string> staying;
        {
            TDataCursor t(database), sel(database);
            t.SetTableName("T");
            t.Open();
            sel.SetTableName("S");
            sel.Open();
            std::vector<uint8_t> r = t.NewRecordBuffer(), q = sel.NewRecordBuffer();
            for (int i = 0; i < Count; ++i) {
                t.InitRecord(r.data());
                t.PutFieldString(1, r.data(), id(i));
                // Parents in two cases, numbers in another order than the ids.
                t.PutFieldString(2, r.data(), (i % 2 ? "p" : "P") + std::to_string(i / 3));
                t.PutFieldInt(3, r.data(), (i * 7919) % Count);
                if (i % 2 == 0) {
                    int32_t none = 0;
                    const std::string memo = "Regel " + std::to_string(i);
                    t.OpenBlob(4, r.data(), none);
                    t.WriteBlob(4, r.data(), static_cast<int32_t>(memo.size()),
                                reinterpret_cast<const uint8_t*>(memo.data()), 0);
                }
                t.AppendRecord(r.data(), /*reposition=*/false);
                // Out go the first 200 and four of every five from 500 to 2500.
                if (i < 200 || (i >= 500 && i < 2500 && i % 5 != 0)) {
                    sel.InitRecord(q.data());
                    sel.PutFieldString(1, q.data(), id(i));
                    sel.AppendRecord(q.data(), /*reposition=*/false);
                } else {
                    staying.insert(id(i));
                }
            }
        }
        // Each index walks the records of `ids` once, its key field never
        // going down.
        auto check = [&](const std::set<std::string>& ids, const std::string& when) {
            TDataCursor c(database);
            c.SetTableName("T");
            c.Open();
            EXPECT_EQ(c.GetRecordCount(), static_cast<int32_t>(ids.size())) << when;
            std::vector<uint8_t> record = c.NewRecordBuffer();
            for (uint8_t index : {0, 1, 2}) {
                c.SelectIndex(index);
                c.SetToBegin();
                std::set<std::string> seen;
                std::string lastText;
                int32_t lastNumber = -1;
                while (c.GetNextRecord(record.data()) == 0) {
                    EXPECT_TRUE(seen.insert(c.GetFieldString(1, record.data())).second)
                        << when << ", index " << int(index);
                    if (index == 1) {
                        std::string pid = c.GetFieldString(2, record.data());
                        UpperCaseLocale(0, 0, pid);
                        EXPECT_LE(lastText, pid) << when;
                        lastText = pid;
                    } else if (index == 2) {
                        const int32_t n = c.GetFieldInt(3, record.data());
                        EXPECT_LE(lastNumber, n) << when;
                        lastNumber = n;
                    }
                }
                EXPECT_EQ(seen, ids) << when << ", index " << int(index);
            }
            c.Close();
        };
        std::set<std::string> all;
        for (int i = 0; i < Count; ++i) all.insert(id(i));
        database->StartTransaction();
        ASSERT_EQ(Run(sql), "");
        EXPECT_EQ(statement->RowsAffected(), Count - static_cast<int>(staying.size()));
        check(staying, "inside the transaction");
        database->Rollback();
        check(all, "after the rollback");
        ASSERT_EQ(Run(sql), "");
        EXPECT_EQ(statement->RowsAffected(), Count - static_cast<int>(staying.size()));
        check(staying, "after the delete");
        EXPECT_EQ(Rows("T").find("T00000"), std::string::npos);
        for (int i = Count; i < Count + 300; ++i) {
            ASSERT_EQ(Run("insert into T values ('" + id(i) + "', 'q', " + std::to_string(i) + ", 'neu')"), "");
            staying.insert(id(i));
        }
        check(staying, "after new records");
        ASSERT_EQ(Run("drop table T"), "");
        ASSERT_EQ(Run("drop table S"), "");
    }
}

// A DELETE in the order of the records whose IN (SELECT ...) turns most of
// them away passes over those where they lie: exactly the rows whose value
// the sub-select holds go, past free slots, NULLs and long runs of rows
// that stay, inside a transaction (rolled back) and on its own.
TEST_F(ChangeTest, ADeleteInTheRecordsOrderTakesExactlyTheRowsTheSubSelectHolds) {
    ASSERT_EQ(Run("create table N (pid char(12), v integer)"), "");
    ASSERT_EQ(Run("create table S (id char(12))"), "");
    constexpr int Count = 12000;
    auto pid = [](int i) {
        char text[16];
        std::snprintf(text, sizeof text, "P%05d", i);
        return std::string(text);
    };
    // Held: every third up to 3000, none for a run of 6000, then all from
    // 11990 on (the last rows); every seventh row has no parent.
    auto held = [](int i) { return (i < 3000 && i % 3 == 0) || i >= 11990; };
    {
        TDataCursor n(database), sel(database);
        n.SetTableName("N");
        n.Open();
        sel.SetTableName("S");
        sel.Open();
        std::vector<uint8_t> r = n.NewRecordBuffer(), q = sel.NewRecordBuffer();
        for (int i = 0; i < Count; ++i) {
            n.InitRecord(r.data());
            if (i % 7 != 0) n.PutFieldString(1, r.data(), pid(i));
            n.PutFieldInt(2, r.data(), i);
            n.AppendRecord(r.data(), /*reposition=*/false);
            if (held(i) || i == 5000) {
                sel.InitRecord(q.data());
                sel.PutFieldString(1, q.data(), pid(i));
                sel.AppendRecord(q.data(), /*reposition=*/false);
            }
        }
    }
    // Free slots among the records: the rows from 100 to 400 and 6000 to
    // 6500 are gone before.
    ASSERT_EQ(Run("delete from N where (v >= 100 and v < 400) or (v >= 6000 and v < 6500)"), "");
    std::set<int> staying;
    int going = 0;
    for (int i = 0; i < Count; ++i) {
        if ((i >= 100 && i < 400) || (i >= 6000 && i < 6500)) continue;
        if (i % 7 != 0 && (held(i) || i == 5000)) ++going;
        else staying.insert(i);
    }
    auto rows = [&] {
        TDataCursor c(database);
        c.SetTableName("N");
        c.Open();
        std::vector<uint8_t> record = c.NewRecordBuffer();
        std::set<int> seen;
        while (c.GetNextRecord(record.data()) == 0) seen.insert(c.GetFieldInt(2, record.data()));
        return seen;
    };
    const std::set<int> before = rows();
    const char* const sql = "delete from N where pid in (select id from S)";
    database->StartTransaction();
    ASSERT_EQ(Run(sql), "");
    EXPECT_EQ(statement->RowsAffected(), going);
    EXPECT_EQ(rows(), staying);
    database->Rollback();
    EXPECT_EQ(rows(), before);
    ASSERT_EQ(Run(sql), "");
    EXPECT_EQ(statement->RowsAffected(), going);
    EXPECT_EQ(rows(), staying);
    ASSERT_EQ(Run(sql), "");
    EXPECT_EQ(statement->RowsAffected(), 0);
}

// The data module's statement on its tables: every descendant entry of the
// catalogue entries below a number prefix goes.
TEST_F(ChangeTest, TheDataModulesDeleteOfDescendants) {
    ASSERT_EQ(Run("create table \"GKCUSTOM\" (ID char(12), PID char(12), OZ char(15), primary key (ID))"), "");
    ASSERT_EQ(Run("create table \"RGCUSTOM\" (ID char(12), PID char(12), TXT char(10))"), "");
    for (const char* sql : {"insert into GKCUSTOM values ('G1', '0', '010000000000000')",
                            "insert into GKCUSTOM values ('G2', 'G1', '010010000000000')",
                            "insert into GKCUSTOM values ('G3', '0', '020000000000000')",
                            "insert into RGCUSTOM values ('R1', 'G1', 'a')", "insert into RGCUSTOM values ('R2', 'G3', 'b')",
                            "insert into RGCUSTOM values ('R3', 'G2', 'c')", "insert into RGCUSTOM values ('R4', 'G9', 'd')"})
        ASSERT_EQ(Run(sql), "") << sql;
    ASSERT_EQ(Run("delete from \"RGCUSTOM\" RGW where RGW.PID in (select GK.ID from \"GKCUSTOM\" GK where GK.OZ like "
                  "\"01%\")"),
              "");
    EXPECT_EQ(statement->RowsAffected(), 2);
    EXPECT_EQ(Rows("RGCUSTOM"), "R2|G3|b\nR4|G9|d\n");
}

}  // namespace
}  // namespace korund::sqltest
