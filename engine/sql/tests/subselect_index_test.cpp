// Conditions answered through a case-insensitive index that compare texts
// case-sensitively (=, IN lists, LIKE 'prefix%', IN (SELECT ...)): the index
// names the candidates, each is tested, and the rows are those of the same
// tables without indexes.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/cursor/datacursor.h"
#include "sqlrows.h"

namespace korund::sqltest {
namespace {

class CandidateIndexTest : public SqlRowsTest {
protected:
    // G<s> (ID, OZ) and R<s> (ID, PID) with the same rows for s = I (with
    // case-insensitive indexes on OZ and PID) and s = N (no index).
    void SetUp() override {
        SqlRowsTest::SetUp();
        for (const std::string s : {"I", "N"}) {
            ASSERT_EQ(Run("create table G" + s + " (ID char(8), OZ char(10))"), "");
            ASSERT_EQ(Run("create table R" + s + " (ID char(8), PID char(8))"), "");
            const char* g[][2] = {{"'g1'", "'01a'"}, {"'G1'", "'01b'"}, {"'g2'", "'01A'"},
                                  {"'g3'", "'02a'"}, {"'g4'", "NULL"},  {"NULL", "'01c'"}};
            for (const auto& row : g)
                ASSERT_EQ(Run("insert into G" + s + " values (" + row[0] + ", " + row[1] + ")"), "");
            const char* r[][2] = {{"'r1'", "'g1'"}, {"'r2'", "'G1'"}, {"'r3'", "'g2'"}, {"'r4'", "'G2'"},
                                  {"'r5'", "'g3'"}, {"'r6'", "NULL"},  {"'r7'", "'g9'"}, {"'r8'", "'g1'"}};
            for (const auto& row : r)
                ASSERT_EQ(Run("insert into R" + s + " values (" + row[0] + ", " + row[1] + ")"), "");
        }
        ASSERT_EQ(Run("create nocase index GOZ on GI (OZ)"), "");
        ASSERT_EQ(Run("create nocase index RPID on RI (PID)"), "");
    }

    // The statement with {G}, {R} and {W} replaced by the tables of s.
    static std::string On(std::string sql, const std::string& s) {
        for (const std::string name : {"{G}", "{R}", "{W}"})
            for (size_t at; (at = sql.find(name)) != std::string::npos;)
                sql.replace(at, name.size(), name.substr(1, 1) + s);
        return sql;
    }

    // The first column of the SELECT's rows, sorted, separated by blanks
    // ("-" for NULL), or the error.
    std::string Column(const std::string& sql) {
        statement = std::make_unique<TQueryStatement>(database);
        std::vector<std::string> values;
        try {
            statement->Prepare(sql);
            TDataCursor* result = nullptr;
            statement->Execute(result, 0, {}, {}, false);
            std::vector<uint8_t> record = result->NewRecordBuffer();
            result->SetToBegin();
            uint8_t value[256];
            while (result->GetNextRecord(record.data()) == 0)
                values.push_back(result->GetField(1, record.data(), value) ? result->GetFieldString(1, record.data())
                                                                           : "-");
        } catch (const EKorundEngineError& e) {
            return "error " + std::to_string(e.ErrorCode);
        }
        std::sort(values.begin(), values.end());
        std::string out;
        for (const std::string& v : values) out += (out.empty() ? "" : " ") + v;
        return out;
    }
};

TEST_F(CandidateIndexTest, SelectsAnswerAsWithoutTheIndex) {
    const struct {
        const char* Sql;
        const char* Rows;
    } cases[] = {
        // The case-sensitive LIKE: '01A' is no match of '01a%'; NULL meets NULL.
        {"select ID from {R} where PID in (select ID from {G} where OZ like '01%')", "r1 r2 r3 r6 r8"},
        {"select ID from {R} where PID in (select ID from {G} where OZ like '01a%')", "r1 r8"},
        {"select ID from {R} where PID in (select ID from {G} where OZ like 'zz%')", ""},
        {"select ID from {R} where PID in (select ID from {G} where OZ like '01%') and ID <> 'r1'", "r2 r3 r6 r8"},
        {"select ID from {R} where PID in (select ID from {G} where OZ = '01a') or ID = 'r7'", "r1 r7 r8"},
        {"select ID from {R} where PID not in (select ID from {G} where OZ like '01%')", "r4 r5 r7"},
        {"select ID from {R} where PID in (select ID from {G} where ID is not null)", "r1 r2 r3 r5 r8"},
        {"select ID from {R} where PID = 'G1'", "r2"},
        {"select ID from {R} where PID = 'g1'", "r1 r8"},
        {"select ID from {R} where PID in ('g1', 'G2', 'x')", "r1 r4 r8"},
        {"select ID from {R} where PID <> 'g1'", "r2 r3 r4 r5 r6 r7"},
        {"select ID from {G} where OZ like '01A%'", "g2"},
        {"select ID from {G} where OZ = '01a'", "g1"},
        {"select ID from {G} where OZ like '0%'", "- G1 g1 g2 g3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Column(On(c.Sql, "I")), c.Rows) << c.Sql;
        EXPECT_EQ(Column(On(c.Sql, "N")), c.Rows) << c.Sql;
    }
}

// The data module's statements, one after the other in one transaction,
// with and without the indexes.
TEST_F(CandidateIndexTest, TheSubtreeDeleteTakesTheSameRows) {
    const struct {
        const char* Sql;
        int Rows;
    } steps[] = {
        {"delete from {R} RGW where RGW.PID in (select GK.ID from {G} GK where GK.OZ like \"01%\")", 5},
        {"delete from {G} GK where GK.OZ like \"01%\"", 4},
    };
    for (const std::string s : {"I", "N"}) {
        database->StartTransaction();
        for (const auto& step : steps) {
            ASSERT_EQ(Run(On(step.Sql, s)), "") << step.Sql;
            EXPECT_EQ(statement->RowsAffected(), step.Rows) << step.Sql << " on " << s;
        }
        database->Commit(/*end=*/true, /*forceOSFlush=*/false);
        EXPECT_EQ(Rows("R" + s), "r4|G2\nr5|g3\nr7|g9\n") << s;
        EXPECT_EQ(Rows("G" + s), "g3|02a\ng4|-\n") << s;
    }
}

// A plain sub-select of one column puts its rows straight into the value
// set; the forms that keep their result table (DISTINCT, ORDER BY, GROUP
// BY, a join) take the same rows, and a statement run again sees the
// sub-select's table as it is then.
TEST_F(CandidateIndexTest, APlainSubSelectTakesTheRowsOfItsResultTable) {
    const struct {
        const char* Sub;
        const char* Rows;
        const char* NotRows;
    } cases[] = {
        {"select ID from {G} where OZ like '01%'", "r1 r2 r3 r6 r8", "r4 r5 r7"},
        {"select ID from {G}", "r1 r2 r3 r5 r6 r8", "r4 r7"},
        {"select ID from {G} where OZ like 'zz%'", "", "r1 r2 r3 r4 r5 r6 r7 r8"},
        {"select OZ from {G} where ID = 'g1'", "", "r1 r2 r3 r4 r5 r6 r7 r8"},
    };
    const char* forms[][2] = {{"", ""}, {"distinct ", ""}, {"", " order by 1"}};
    for (const std::string s : {"I", "N"})
        for (const auto& c : cases)
            for (const auto& form : forms) {
                std::string sub = c.Sub;
                sub.insert(7, form[0]);
                sub += form[1];
                EXPECT_EQ(Column(On("select ID from {R} where PID in (" + sub + ")", s)), c.Rows) << sub << " " << s;
                EXPECT_EQ(Column(On("select ID from {R} where PID not in (" + sub + ")", s)), c.NotRows)
                    << sub << " " << s;
            }
    for (const std::string s : {"I", "N"}) {
        EXPECT_EQ(Column(On("select ID from {R} where PID in (select G.ID from {G} G, {R} R where G.ID = R.PID)", s)),
                  "r1 r2 r3 r5 r6 r8")
            << s;
        EXPECT_EQ(Column(On("select ID from {R} where PID in (select ID from {G} group by ID)", s)),
                  "r1 r2 r3 r5 r6 r8")
            << s;
        TQueryStatement again(database);
        again.Prepare(On("delete from {R} where PID in (select ID from {G} where OZ like '01%')", s));
        TDataCursor* none = nullptr;
        again.Execute(none, 0, {}, {}, false);
        EXPECT_EQ(again.RowsAffected(), 5) << s;
        ASSERT_EQ(Run(On("insert into {G} values ('g9', '01z')", s)), "");
        again.Execute(none, 0, {}, {}, false);
        EXPECT_EQ(again.RowsAffected(), 1) << s;
        EXPECT_EQ(Column(On("select ID from {R}", s)), "r4 r5") << s;
    }
}

// A sub-select over the table the statement deletes from answers with the
// rows as they were when the statement began, also through the index.
TEST_F(CandidateIndexTest, ASubSelectOverTheChangedTableKeepsItsRows) {
    for (const std::string s : {"I", "N"}) {
        // x2 hangs below x1, which goes first.
        ASSERT_EQ(Run(On("insert into {R} values ('x1', 'r7')", s)), "");
        ASSERT_EQ(Run(On("insert into {R} values ('x2', 'x1')", s)), "");
        ASSERT_EQ(Run(On("delete from {R} where PID in (select ID from {R} where PID is not null)", s)), "");
        EXPECT_EQ(statement->RowsAffected(), 2) << s;
        EXPECT_EQ(Column(On("select ID from {R}", s)), "r1 r2 r3 r4 r5 r6 r7 r8") << s;
    }
}

// Long IN lists over an index of many leaves, the values out of order,
// repeated, absent and in the other case: the searches that go on from
// where the one before ended find what a scan finds.
TEST_F(CandidateIndexTest, LongInListsOverManyLeavesFindWhatAScanFinds) {
    for (const std::string s : {"I", "N"}) {
        ASSERT_EQ(Run("create table L" + s + " (ID integer, PID char(40))"), "");
        database->StartTransaction();
        for (int i = 0; i < 2000; ++i) {
            const std::string pid = "p" + std::to_string(1000 + i % 700) + std::string(30, 'x');
            ASSERT_EQ(Run("insert into L" + s + " values (" + std::to_string(i) + ", '" + pid + "')"), "");
        }
        database->Commit(/*end=*/true, /*forceOSFlush=*/false);
    }
    ASSERT_EQ(Run("create nocase index LPID on LI (PID)"), "");
    std::vector<int> picks;
    for (int k = 0; k < 400; ++k) picks.push_back((k * 7919) % 900);
    std::string list;
    for (size_t k = 0; k < picks.size(); ++k) {
        const std::string v = std::string(k % 11 == 0 ? "P" : "p") + std::to_string(1000 + picks[k]) + std::string(30, 'x');
        list += (list.empty() ? "'" : ", '") + v + "'";
    }
    const std::string queries[] = {
        "select ID from {L} where PID in (" + list + ")",
        "select ID from {L} where PID not in (" + list + ")",
        "select ID from {L} where PID in (select PID from {L} where ID < 300 or ID > 1900)",
    };
    for (const std::string& q : queries) {
        std::string sqlI = q, sqlN = q;
        for (size_t at; (at = sqlI.find("{L}")) != std::string::npos;) sqlI.replace(at, 3, "LI");
        for (size_t at; (at = sqlN.find("{L}")) != std::string::npos;) sqlN.replace(at, 3, "LN");
        const std::string rows = Column(sqlN);
        EXPECT_FALSE(rows.empty());
        EXPECT_EQ(Column(sqlI), rows) << q.substr(0, 60);
    }
}

// A table read through its record set, in its primary key's order (whole
// rows in blocks, and row by row with a computed column): every row it
// shows comes, when they lie at the start of the index, spread over it, or
// fill more than one block, and no other.
TEST_F(CandidateIndexTest, RowsReadThroughARecordSetAreAllThereAndNoMore) {
    for (const std::string s : {"I", "N"}) {
        ASSERT_EQ(Run("create table W" + s + " (ID char(8), PID char(8), N integer" +
                      (s == "I" ? ", primary key (ID))" : ")")),
                  "");
        database->StartTransaction();
        for (int i = 0; i < 500; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "w%04d", i);
            const std::string pid = i < 150 ? "pa" : i % 5 == 0 ? "pb" : "pc";
            ASSERT_EQ(Run("insert into W" + s + " values ('" + id + "', '" + pid + "', " + std::to_string(i) + ")"),
                      "");
        }
        database->Commit(/*end=*/true, /*forceOSFlush=*/false);
    }
    ASSERT_EQ(Run("create nocase index WPID on WI (PID)"), "");
    const struct {
        const char* Sql;
        size_t Rows;
    } cases[] = {
        {"select * from {W} where PID in ('pa')", 150},
        {"select ID, N + 1 from {W} where PID in ('pa')", 150},
        {"select * from {W} where PID like 'pb%'", 70},
        {"select ID from {W} where PID in (select PID from {W} where N < 3 or N = 499)", 430},
        {"select ID, N * 2 from {W} where PID = 'pa' and N >= 140", 10},
    };
    for (const auto& c : cases) {
        const std::string rows = Column(On(c.Sql, "N"));
        EXPECT_EQ(static_cast<size_t>(std::count(rows.begin(), rows.end(), ' ')) + 1, c.Rows) << c.Sql;
        EXPECT_EQ(Column(On(c.Sql, "I")), rows) << c.Sql;
    }
}

}  // namespace
}  // namespace korund::sqltest
