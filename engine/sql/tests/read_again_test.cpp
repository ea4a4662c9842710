// A statement text read again (its tokens kept by the thread from the
// reading before) gives the same records, errors and results as its first
// reading from the characters.
#include <thread>
#include <vector>

#include "sqlrows.h"

namespace korund::sqltest {
namespace {

class ReadAgainTest : public SqlRowsTest {
protected:
    // Texts no reading of this process has seen yet, each read twice, enough
    // of them to push every kept and every seen text out: the next reading
    // of any earlier text starts from its characters.
    void ForgetKeptTexts() {
        static int fresh = 0;
        for (int i = 0; i < 16; ++i) {
            const std::string sql = "select a from forget" + std::to_string(++fresh);
            ParseDump(sql);
            ParseDump(sql);
        }
    }
    // The dumps (or errors) of the first reading, of the second (its
    // tokens recorded) and of the third (from the kept tokens).
    std::vector<std::string> Readings(const std::string& sql) {
        ForgetKeptTexts();
        std::vector<std::string> dumps;
        for (int i = 0; i < 3; ++i) dumps.push_back(ParseDump(sql));
        return dumps;
    }
};

TEST_F(ReadAgainTest, ReadingAgainMakesTheSameRecords) {
    const std::string many = [] {
        // More tokens than a kept text holds: the rest is read from the text.
        std::string in;
        for (int i = 0; i < 200; ++i) in += (i ? ", " : "") + std::to_string(i);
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
        const std::vector<std::string> dumps = Readings(sql);
        EXPECT_EQ(dumps[1], dumps[0]) << sql;
        EXPECT_EQ(dumps[2], dumps[0]) << sql;
        EXPECT_EQ(dumps[0].rfind("error", 0), std::string::npos) << sql << ": " << dumps[0];
    }
}

TEST_F(ReadAgainTest, TextsThatDifferInOnePlaceKeepTheirOwnTokens) {
    // Each text is the first with one letter made a blank: of the same
    // length, mostly alike, each read into other tokens.
    const std::string first = "select alpha, beta, gamma from epsilon where zeta = eta and theta = iota";
    std::vector<std::string> texts;
    for (size_t i = 7; i < first.size(); ++i) {
        if (first[i] == ' ' || first[i] == ',' || first[i] == '=') continue;
        texts.push_back(first);
        texts.back()[i] = ' ';
    }
    // Each read from its characters alone first.
    std::vector<std::string> alone;
    for (const std::string& sql : texts) {
        ForgetKeptTexts();
        alone.push_back(ParseDump(sql));
    }
    // Then each three times in a row after the one before it.
    for (size_t i = 0; i < texts.size(); ++i)
        for (int reading = 0; reading < 3; ++reading) EXPECT_EQ(ParseDump(texts[i]), alone[i]) << texts[i];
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
        std::string Shows;  // text the first reading's list holds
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
        const std::vector<std::string> dumps = Readings(sql);
        EXPECT_EQ(dumps[1], dumps[0]) << sql;
        EXPECT_EQ(dumps[2], dumps[0]) << sql;
        EXPECT_EQ(dumps[0].rfind("error: ", 0), 0u) << sql << ": " << dumps[0];
    }
}

TEST_F(ReadAgainTest, AScriptRunAgainRunsEveryStatement) {
    ASSERT_EQ(Run("create table N (a integer, b char(10))"), "");
    const std::string script = "insert into N values (1, 'a;b'); insert into N values (2, 'c') ; /* end */ "
                               "update N set a = a + 10 where b = 'c'";
    ForgetKeptTexts();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Run(script), "");
    // Each run's update meets every row of 'c'.
    EXPECT_EQ(Rows("N"), "1|a;b\n32|c\n1|a;b\n22|c\n1|a;b\n12|c\n");
}

TEST_F(ReadAgainTest, AStatementReadsOnInTheTextTheThreadNoLongerKeeps) {
    ASSERT_EQ(Run("create table K (a integer, b char(8))"), "");
    const std::string script = "insert into K values (1, 'one'); insert into K values (2, 'two''s')";
    ForgetKeptTexts();
    ASSERT_EQ(Run(script), "");
    ASSERT_EQ(Run(script), "");
    // The statement that recorded the tokens hands them to the thread.
    statement.reset();
    TQueryStatement kept(database);
    kept.Prepare(script);
    // Other texts take the thread's room; the statement reads its second
    // statement on all the same.
    ForgetKeptTexts();
    TDataCursor* result = nullptr;
    kept.Execute(result, 0, {}, {}, false);
    EXPECT_EQ(Rows("K"), "1|one\n2|two's\n1|one\n2|two's\n1|one\n2|two's\n");
}

TEST_F(ReadAgainTest, StatementsOfOneTextAtOnceAndOnOtherThreads) {
    ASSERT_EQ(Run("create table M (a integer)"), "");
    const std::string script = "insert into M values (1); insert into M values (2)";
    ForgetKeptTexts();
    ASSERT_EQ(Run(script), "");
    // Both prepared before either runs: each records the text's tokens, and
    // the one done first keeps them.
    auto one = std::make_unique<TQueryStatement>(database);
    auto two = std::make_unique<TQueryStatement>(database);
    one->Prepare(script);
    two->Prepare(script);
    TDataCursor* result = nullptr;
    two->Execute(result, 0, {}, {}, false);
    two.reset();
    // Prepared here from the kept tokens; the rest of its script, and that
    // of the first, runs on another thread.
    auto three = std::make_unique<TQueryStatement>(database);
    three->Prepare(script);
    std::thread([&] {
        TDataCursor* r = nullptr;
        one->Execute(r, 0, {}, {}, false);
        three->Execute(r, 0, {}, {}, false);
        one.reset();
    }).join();
    three.reset();
    EXPECT_EQ(Rows("M"), "1\n2\n1\n2\n1\n2\n1\n2\n");
}

}  // namespace
}  // namespace korund::sqltest
