// A statement text read again (its tokens kept by the thread from the
// reading before) gives the same records, errors and results as its first
// reading from the characters.
#include <thread>

#include "sqlrows.h"

namespace korund::sqltest {
namespace {

class ReadAgainTest : public SqlRowsTest {
protected:
    // Texts no reading of this process has seen yet, enough of them to push
    // every kept text out: the next reading of any earlier text starts from
    // its characters.
    void ForgetKeptTexts() {
        static int fresh = 0;
        for (int i = 0; i < 8; ++i) ParseDump("select a from forget" + std::to_string(++fresh));
    }
    // The dump (or error) of the first reading and of the reading again.
    std::pair<std::string, std::string> ReadTwice(const std::string& sql) {
        ForgetKeptTexts();
        std::string first = ParseDump(sql);
        std::string again = ParseDump(sql);
        return {first, again};
    }
};

TEST_F(ReadAgainTest, ReadingAgainMakesTheSameRecords) {
    const std::string many = [] {
        // More tokens than a kept text holds: the rest is read from the text.
        std::string in;
        for (int i = 0; i < 400; ++i) in += (i ? ", " : "") + std::to_string(i);
        return "select a from t where a in (" + in + ") and b = 'x''y'";
    }();
    const std::string cases[] = {
        "select * from \"BE900001\" union all select * from \"BE900002\" top 5",
        "select *, a from t",
        "select * + 1 from t",
        "select a*b, t.* from t",
        "select a x, b as \"y\", c + 1 as t.z, count(*), sum(x.q), avg(q * 2) from t x",
        "select [a b], 'it''s', \"q\"\"r\", #65, 1.5e+3, .25 from [my table] m /* note */ where m.a <> 'z'",
        "select a,\r\n  b + 1\r\n from t\n where a between 1 and 2 order by 1 desc nocase",
        "select a from t inner join u on t.a = u.a left outer join v x on x.b = u.b",
        "select a from t where a in (select b from u where c = ?) and d = ?",
        "insert into t (a, b) values (1, 'two'); delete from t",
        "update t set a = a + 1, b = 'q' where c like 'x%'",
        "create table \"dir\\n\" (a integer, b char(20) not null, primary key (a))",
        many,
    };
    for (const std::string& sql : cases) {
        const auto [first, again] = ReadTwice(sql);
        EXPECT_EQ(again, first) << sql;
        EXPECT_EQ(first.rfind("error", 0), std::string::npos) << sql << ": " << first;
    }
}

TEST_F(ReadAgainTest, ReadingAgainGivesTheSameTokens) {
    // Every token's kind, text and positions as the statement's parser
    // reads it, with a look ahead given back after each "*"; the error ends
    // the list.
    auto tokens = [&](const std::string& sql) {
        TQueryStatement s(database);
        TExpressionParser& p = s.Parser();
        std::string out;
        p.SetText(sql);
        try {
            while (p.NextToken() != tkEnd) {
                if (p.IsToken('*') && !p.TakeLoneStar(pfAllColumns)) out += "(given back) ";
                out += std::to_string(p.TokenKind()) + " '" + p.GetTokenText() + "' " +
                       std::to_string(p.GetTokenStart()) + "-" + std::to_string(p.GetPosition()) + " end " +
                       std::to_string(p.GetTokenEnd()) + " after " + std::to_string(p.GetPreviousEnd()) + "\n";
            }
        } catch (const EKorundEngineError& e) {
            out += "error: " + e.ErrorExtraText;
        }
        return out;
    };
    struct Case {
        std::string Sql;
        std::string Shows;  // a part of the first reading's list
    };
    const Case cases[] = {
        {"select [a b], 'it''s' x, \"q\"\"r\", #65, 1.5e+3, .25 ,a.b from t /* c */ ; select * + 2, * from u",
         "(given back) 42 '*'"},
        {"  'one' \"two\" three [four] 'five", "error: Missing single quote after 'five'"},
        {"select a from t /* open", "error: Missing ending comment"},
    };
    for (const Case& c : cases) {
        ForgetKeptTexts();
        const std::string first = tokens(c.Sql);
        EXPECT_EQ(tokens(c.Sql), first) << c.Sql;
        EXPECT_NE(first.find(c.Shows), std::string::npos) << c.Sql << ":\n" << first;
    }
}

TEST_F(ReadAgainTest, ReadingAgainRaisesTheSameErrors) {
    const std::string cases[] = {
        "select a, 'open from t",
        "select [a from t",
        "select a from t /* open",
        "select a from t where (b = 'x'",
        "select a from t where b ! c",
        "select * from t x full",
        "select a from",
        "select a*, b from t",
    };
    for (const std::string& sql : cases) {
        const auto [first, again] = ReadTwice(sql);
        EXPECT_EQ(again, first) << sql;
        EXPECT_EQ(first.rfind("error: ", 0), 0u) << sql << ": " << first;
    }
}

TEST_F(ReadAgainTest, AScriptRunAgainRunsEveryStatement) {
    ASSERT_EQ(Run("create table N (a integer, b char(10))"), "");
    const std::string script = "insert into N values (1, 'a;b'); insert into N values (2, 'c') ; /* end */ "
                               "update N set a = a + 10 where b = 'c'";
    ForgetKeptTexts();
    ASSERT_EQ(Run(script), "");
    ASSERT_EQ(Run(script), "");
    // The second run's update meets both rows of 'c'.
    EXPECT_EQ(Rows("N"), "1|a;b\n22|c\n1|a;b\n12|c\n");
}

TEST_F(ReadAgainTest, StatementsOfOneTextAtOnceAndOnOtherThreads) {
    ASSERT_EQ(Run("create table M (a integer)"), "");
    const std::string script = "insert into M values (1); insert into M values (2)";
    ForgetKeptTexts();
    // Both prepared before either runs: the second reads the first's tokens
    // only once the first is done with the text.
    TQueryStatement one(database), two(database);
    one.Prepare(script);
    two.Prepare(script);
    TDataCursor* result = nullptr;
    two.Execute(result, 0, {}, {}, false);
    // The rest of a script prepared here runs on another thread.
    TQueryStatement three(database);
    three.Prepare(script);
    std::thread([&] {
        TDataCursor* r = nullptr;
        one.Execute(r, 0, {}, {}, false);
        three.Execute(r, 0, {}, {}, false);
    }).join();
    EXPECT_EQ(RecordCount("M"), 6);
    EXPECT_EQ(Rows("M"), "1\n2\n1\n2\n1\n2\n");
}

}  // namespace
}  // namespace korund::sqltest
