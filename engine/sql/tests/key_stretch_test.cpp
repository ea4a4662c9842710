// A SELECT of one table whose WHERE bounds the table's current index walks
// only that stretch of the index and tests its conditions row by row: it
// answers as the same statement does through filters over the whole table
// (the condition OR'ed with a false one gives no stretch).
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "selectfixture.h"

namespace korund::sqltest {
namespace {

using tabletest::Index;

class KeyStretch : public SelectTest {
protected:
    void SetUp() override {
        SelectTest::SetUp();
        // K: k (primary, two fields k, n), n, s with an index on s; k NULL in two rows.
        TDataCursor c(database);
        c.SetTableName("K");
        c.SetExclusive(true);
        TTableDefinition d;
        d.Fields = {Field("k", ftInteger), Field("n", ftInteger), Field("s", ftString, 10)};
        d.Primary = Index("", {1, 2}, true);
        d.Secondaries = {Index("ByS", {3})};
        c.CreateTable(d);
        c.Close();
        Fill("K", {{"3", "1", "c"},
                   {"1", "1", "a"},
                   {"2", "1", "b"},
                   {"2", "2", "B"},
                   {"", "5", "n"},
                   {"5", "1", ""},
                   {"4", "7", "d"},
                   {"2", "3", "b"},
                   {"", "6", ""},
                   {"7", "1", "g"}});
    }
};

TEST_F(KeyStretch, AnswersAsTheFiltersOverTheWholeTable) {
    const char* conditions[] = {
        "k = 2",
        "k = 2 and n > 1",
        "k = 2 and s = 'b'",
        "n = 1 and k = 3",
        "k = 6",
        "k = 0",
        "k = 8",
        "k in (4)",
        "k in (2, 2)",
        "k in (null, 2)",
        "k in (4, 2)",
        "k in (null)",
        "n = 1 and k in (3, null)",
        "k < 3",
        "k <= 3",
        "k > 4",
        "k >= 4 and s <> 'g'",
        "k between 2 and 4",
        "k is not null",
        "k is not null and n < 2",
        "k = null",
        "k <> 2",
        "k is null",
        "not (k = 2)",
        "k = 2 or n = 5",
        "k = 1 + 1",
        "k = n",
        "k = 2 and k = 3",
        "k > 1 and k < 4 and upper(s) = 'B'",
    };
    const char* shapes[] = {
        "select * from K where %s",
        "select s, k from K where %s",
        "select distinct k from K where %s",
        "select * from K where %s order by n desc",
        "select * from K where %s top 1",
        "select k, count(*) from K where %s group by k",
    };
    auto format = [](const char* shape, const std::string& condition) {
        std::string sql = shape;
        sql.replace(sql.find("%s"), 2, condition);
        return sql;
    };
    for (const char* shape : shapes)
        for (const char* condition : conditions) {
            const std::string bounded = format(shape, condition);
            const std::string whole = format(shape, "(" + std::string(condition) + ") or 1 = 0");
            EXPECT_EQ(Rows(bounded), Rows(whole)) << bounded;
        }
    // The rows themselves, in the index order.
    EXPECT_EQ(Rows("select k, n, s from K where k = 2"), "2|1|b 2|2|B 2|3|b");
    EXPECT_EQ(Rows("select k, n from K where k >= 4"), "4|7 5|1 7|1");
    EXPECT_EQ(Rows("select k from K where k = 6"), "");
}

TEST_F(KeyStretch, APreparedStatementRunAgainWithAnotherParameterFindsItsRows) {
    statement = std::make_unique<TQueryStatement>(database);
    statement->Prepare("select n, s from K where k = ?");
    for (int key : {2, 6, 1, 2, 7}) {
        TDataCursor* result = ExecuteWithParameter(*statement, ftInteger, 4, &key);
        ASSERT_NE(result, nullptr);
        const std::string expected = key == 2 ? "1|b 2|B 3|b" : key == 1 ? "1|a" : key == 7 ? "1|g" : "";
        EXPECT_EQ(RowsOf(*result), expected) << key;
    }
}

// A parameter of a prepared statement, as the query component gives it: an
// integer, a text (size with its terminator), or NULL.
struct TParamValue {
    uint8_t Type = ftInteger;
    bool Null = false;
    int32_t Number = 0;
    std::string Text;
    // The value written into a statement's text.
    std::string Literal() const {
        if (Null) return "null";
        return Type == ftString ? "'" + Text + "'" : std::to_string(Number);
    }
};

// Runs the prepared statement with one parameter.
TDataCursor* ExecuteWith(TQueryStatement& statement, const TParamValue& p) {
    uint8_t value[11] = {};
    const uint8_t size = p.Type == ftString ? 11 : p.Type == ftSmallInt ? 2 : 4;
    if (p.Type == ftString) {
        std::memcpy(value, p.Text.data(), std::min<size_t>(p.Text.size(), 10));
    } else if (p.Type == ftSmallInt) {
        const auto v = static_cast<int16_t>(p.Number);
        std::memcpy(value, &v, 2);
    } else {
        std::memcpy(value, &p.Number, 4);
    }
    return ExecuteWithParameter(statement, p.Type, size, p.Null ? nullptr : value);
}

// The rows of K another process changes between the runs.
class KeyStretchProcesses : public KeyStretch {
protected:
    // The engine starts in the test, after the other process is forked.
    void SetUp() override {}
    void TearDown() override {
        if (database) KeyStretch::TearDown();
    }
};

// Prepared statements run again and again, with other parameter values,
// types and NULL, while another process inserts, deletes and changes rows
// between the runs: every run shows exactly the rows the same statement with
// the value in its text shows through filters over the whole table.
TEST_F(KeyStretchProcesses, APreparedStatementRunAgainShowsTheRowsAsTheyAreNow) {
    const std::vector<std::string> changes = {
        "insert into K (k, n, s) values (2, 9, 'b')",
        "delete from K where k = 2 and n = 1",
        "update K set k = 6 where k = 7",
        "insert into K (k, n, s) values (null, 8, 'x')",
        "update K set n = 4, s = 'bb' where k = 3",
        "delete from K where k >= 4",
    };
    int go[2], done[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    const std::string path = folder.Path();
    const pid_t child = fork();
    if (child == 0) {
        close(go[1]);
        close(done[0]);
        int code = 0;
        try {
            ::mkdir((path + "/other").c_str(), 0700);
            char step = 0;
            while (code == 0 && read(go[0], &step, 1) == 1) {
                InitializeEngine();
                TDataSession& other = *GetEngineSession();
                other.SetPrivateDir(path + "/other/");
                TDataDirectory* db = OpenDirectory(other, "DB", path);
                {
                    TQueryStatement change(db);
                    change.Prepare(changes.at(static_cast<size_t>(step)));
                    TDataCursor* none = nullptr;
                    change.Execute(none, 0, {}, {}, false);
                    if (change.RowsAffected() < 1) code = 10 + step;
                }
                CloseDirectory(other, db);
                ShutdownEngine();
                const char reply = static_cast<char>(code);
                if (write(done[1], &reply, 1) != 1) code = 99;
            }
        } catch (...) {
            code = 98;
        }
        _exit(code);
    }
    close(go[0]);
    close(done[1]);
    KeyStretch::SetUp();
    auto integer = [](int32_t n) { return TParamValue{ftInteger, false, n, {}}; };
    auto small = [](int32_t n) { return TParamValue{ftSmallInt, false, n, {}}; };
    auto text = [](const std::string& t) { return TParamValue{ftString, false, 0, t}; };
    const TParamValue null{ftInteger, true, 0, {}};
    struct TPrepared {
        std::string Condition;  // with ? for the parameter
        std::vector<TParamValue> Values;
        std::unique_ptr<TQueryStatement> Statement;
    };
    std::vector<TPrepared> prepared;
    prepared.push_back({"k = ?", {integer(2), integer(6), null, small(3), integer(0), integer(7)}, nullptr});
    prepared.push_back({"k >= ?", {integer(4), small(2), integer(8), integer(-1)}, nullptr});
    prepared.push_back({"k < ?", {integer(3), small(6), integer(1)}, nullptr});
    prepared.push_back({"k = ? and n > 1", {integer(2), integer(3), null}, nullptr});
    // n has no index: its condition is tested on every row.
    prepared.push_back({"n < ?", {integer(3), small(6), integer(0)}, nullptr});
    prepared.push_back({"n >= ?", {integer(5), small(2)}, nullptr});
    prepared.push_back({"n = ?", {integer(1), null, small(7)}, nullptr});
    prepared.push_back({"s = ?", {text("b"), text("b*"), text("bb"), text("x")}, nullptr});
    for (TPrepared& p : prepared) {
        p.Statement = std::make_unique<TQueryStatement>(database);
        p.Statement->Prepare("select k, n, s from K where " + p.Condition);
    }
    auto check = [&](const std::string& round) {
        for (TPrepared& p : prepared)
            for (const TParamValue& v : p.Values) {
                TDataCursor* result = ExecuteWith(*p.Statement, v);
                ASSERT_NE(result, nullptr);
                const std::string got = RowsOf(*result);
                std::string condition = p.Condition;
                condition.replace(condition.find('?'), 1, v.Literal());
                EXPECT_EQ(got, Rows("select k, n, s from K where (" + condition + ") or 1 = 0"))
                    << round << ": " << condition;
            }
    };
    check("before");
    EXPECT_EQ(RowsOf(*ExecuteWith(*prepared[0].Statement, integer(2))), "2|1|b 2|2|B 2|3|b");
    for (size_t step = 0; step < changes.size(); ++step) {
        const char command = static_cast<char>(step);
        ASSERT_EQ(write(go[1], &command, 1), 1);
        char reply = 1;
        ASSERT_EQ(read(done[0], &reply, 1), 1);
        ASSERT_EQ(reply, 0) << changes[step];
        check(changes[step]);
    }
    // The rows as the changes left them.
    EXPECT_EQ(RowsOf(*ExecuteWith(*prepared[0].Statement, integer(2))), "2|2|B 2|3|b 2|9|b");
    EXPECT_EQ(RowsOf(*ExecuteWith(*prepared[1].Statement, integer(3))), "3|4|bb");
    EXPECT_EQ(RowsOf(*ExecuteWith(*prepared[0].Statement, null)), "-|5|n -|6|- -|8|x");
    close(go[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (TPrepared& p : prepared) p.Statement.reset();
}

// A text parameter compared with a date column is taken as a date anew on
// every run: each run finds the rows of its own date.
TEST_F(KeyStretch, ATextParameterComparedWithADateIsReadAgainOnEveryRun) {
    ASSERT_EQ(Run("create table D (d date, n integer)"), "");
    for (const char* row : {"('2024-03-01', 1)", "('2024-03-02', 2)", "('2024-03-01', 3)", "(null, 4)"})
        ASSERT_EQ(Run(std::string("insert into D (d, n) values ") + row), "");
    auto text = [](const std::string& t) { return TParamValue{ftString, false, 0, t}; };
    TQueryStatement equal(database), from(database);
    equal.Prepare("select n from D where d = ?");
    from.Prepare("select n from D where d >= ?");
    const std::vector<std::pair<std::string, std::string>> runs = {
        {"2024-03-01", "1 3"}, {"2024-03-02", "2"}, {"2024-02-28", ""}, {"2024-03-01", "1 3"}};
    for (const auto& [date, rows] : runs) {
        EXPECT_EQ(RowsOf(*ExecuteWith(equal, text(date))), rows) << date;
        EXPECT_EQ(RowsOf(*ExecuteWith(from, text(date))), Rows("select n from D where d >= '" + date + "'")) << date;
    }
    EXPECT_EQ(RowsOf(*ExecuteWith(from, text("2024-03-02"))), "2");
}

}  // namespace
}  // namespace korund::sqltest
