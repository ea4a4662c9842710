// Joins that find the joined table's rows by a search in one of its indexes
// give the rows, and in the order, that the same joins give without the
// index; UNION ALL chains under a limit copy no more rows than they keep.
#include <cstdio>
#include <string>
#include <vector>

#include "selectfixture.h"

namespace korund::sqltest {
namespace {

class JoinSeek : public SelectTest {
protected:
    void SetUp() override {
        SelectTest::SetUp();
        ASSERT_EQ(Run("create table G (ID char(4), OZ varchar(8), primary key (ID))"), "");
        ASSERT_EQ(Run("create table B (ID char(4), PID char(4), BES varchar(8), TXT memo, primary key (ID))"), "");
        // A table in natural order (no primary index).
        ASSERT_EQ(Run("create table N (K integer, V varchar(8))"), "");
        ASSERT_EQ(Run("create table M (K integer, W varchar(8))"), "");
        Fill("G", {{"G1", "a1"}, {"G2", "a2"}, {"G3", "b3"}, {"G4", ""}, {"g1", "a9"}});
        // Appended out of key order: rows of one PID come in B's primary
        // order, not in the order they were added.
        Fill("B", {{"B9", "G1", "x", "memo of B9"},
                   {"B2", "G1", "y", ""},
                   {"B5", "G2", "a2", "memo of B5"},
                   {"B1", "G1", "a1", "memo of B1"},
                   {"B7", "", "n", "memo of B7"},
                   {"B3", "g1", "z", ""},
                   {"B4", "G3", "b3", "memo of B4"},
                   {"B8", "G9", "o", ""}});
        Fill("N", {{"3", "n3a"}, {"1", "n1a"}, {"3", "n3b"}, {"", "n0"}, {"2", "n2"}, {"1", "n1b"}});
        Fill("M", {{"1", "m1"}, {"3", "m3"}, {"", "m0"}, {"5", "m5"}, {"1", "m1b"}});
        // Enough rows of N that the few rows of M search it rather than
        // read it whole (B is searched for its memo).
        std::vector<std::vector<std::string>> more;
        for (int i = 0; i < 200; ++i) more.push_back({std::to_string(100 + i % 50), "n"});
        Fill("N", more);
    }
};

TEST_F(JoinSeek, TheRowsAndTheirOrderAreThoseOfTheJoinWithoutTheIndex) {
    const char* const statements[] = {
        "select B.BES, G.OZ from B, G where G.ID = B.PID",
        "select G.ID, B.ID, B.TXT from G, B where B.PID = G.ID",
        "select G.ID, B.ID from G left join B on B.PID = G.ID",
        "select G.ID, B.ID, B.TXT from G, B where G.OZ like 'a%' and B.PID = G.ID",
        "select G.ID, B.ID from G, B where B.PID = G.ID and B.BES <> 'y'",
        // Two equalities: the search takes one, the other is tested.
        "select G.ID, B.ID from G, B where B.PID = G.ID and B.BES = G.OZ",
        // A joined table in natural order, NULL keys on both sides.
        "select M.W, N.V from M, N where N.K = M.K",
        "select M.W, N.V from M left join N on N.K = M.K",
    };
    std::vector<std::string> without;
    for (const char* sql : statements) without.push_back(Rows(sql));
    ASSERT_EQ(Run("create index BByPID on B (PID)"), "");
    ASSERT_EQ(Run("create index NByK on N (K)"), "");
    for (size_t i = 0; i < std::size(statements); ++i) EXPECT_EQ(Rows(statements[i]), without[i]) << statements[i];
    // A case-insensitive index is searched as well; the comparison keeps
    // its case.
    ASSERT_EQ(Run("drop index B.BByPID"), "");
    ASSERT_EQ(Run("create nocase index BByPIDNoCase on B (PID)"), "");
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(Rows(statements[i]), without[i]) << statements[i];
    // What the rows are.
    EXPECT_EQ(without[1],
              "G1|B1|memo of B1 G1|B2|- G1|B9|memo of B9 G2|B5|memo of B5 G3|B4|memo of B4 g1|B3|-");
    EXPECT_EQ(without[2], "G1|B1 G1|B2 G1|B9 G2|B5 G3|B4 G4|- g1|B3");
}

TEST_F(JoinSeek, TheJoinedTablesPrimaryIndexServesTheSearch) {
    // The smaller G drives an inner join; the outer join keeps B first and
    // every row of B searches G by its primary key.
    EXPECT_EQ(Rows("select B.ID, G.OZ from B, G where G.ID = B.PID"), "B1|a1 B2|a1 B9|a1 B5|a2 B4|b3 B3|a9");
    EXPECT_EQ(Rows("select B.ID, G.OZ from B left join G on G.ID = B.PID"),
              "B1|a1 B2|a1 B3|a9 B4|b3 B5|a2 B7|- B8|- B9|a1");
}

TEST_F(JoinSeek, AUnionAllUnderALimitKeepsItsFirstRows) {
    ASSERT_EQ(Run("create table W (K integer, V varchar(8))"), "");
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 300; ++i) {
        char v[16];
        std::snprintf(v, sizeof v, "w%d", i);
        rows.push_back({std::to_string(i), v});
    }
    Fill("W", rows);
    auto first = [](int from, int count) {
        std::string out;
        for (int i = from; i < from + count; ++i) out += (out.empty() ? "" : " ") + std::to_string(i);
        return out;
    };
    const struct {
        const char* Sql;
        int32_t MaxRows;
        std::string Rows;
    } cases[] = {
        {"select K from W union all select K from W top 5", -1, first(0, 5)},
        {"select K from W union all select K from W", 7, first(0, 7)},
        {"select K from W union all select K from W top 9", 4, first(0, 4)},
        // The limit reaches into the second member, and past a long cut.
        {"select K from W union all select K from W top 310", -1, first(0, 300) + " " + first(0, 10)},
        {"select K from W where K < 3 union all select K from W top 5", -1, "0 1 2 0 1"},
        {"select K from W union all select K from W", 200, first(0, 200)},
        // A member's own DISTINCT and the united ORDER BY still see all rows.
        {"select K from W where K > 297 union all select distinct K from W top 4", -1, "298 299 0 1"},
        {"select K from W union all select K from W order by 1 desc top 3", -1, "299 299 298"},
        {"select K from W union select K from W top 3", -1, "0 1 2"},
        {"select K from W union all select K from W top 0", -1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Rows(c.Sql, c.MaxRows), c.Rows) << c.Sql << " / " << c.MaxRows;
}

TEST_F(JoinSeek, ALongCutOfRowsWithMemosKeepsTheirMemos) {
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 100; ++i) {
        char id[8];
        std::snprintf(id, sizeof id, "C%03d", i);
        rows.push_back({id, "G1", "c", "memo " + std::to_string(i)});
    }
    Fill("B", rows);
    EXPECT_EQ(Rows("select ID, TXT from B where ID like 'C%' order by ID top 2"), "C000|memo 0 C001|memo 1");
    EXPECT_EQ(Rows("select ID, TXT from B where ID like 'C%' union all select ID, TXT from B", 3),
              "C000|memo 0 C001|memo 1 C002|memo 2");
    EXPECT_EQ(Rows("select distinct BES from B", 1), "a1");
}

// A few rows joined to a large table search it; a unique index of the one
// joined column holds each key once, and the search takes its row without
// reading on to the next key; a key met again takes the rows found before
// (their memos too). The rows are those of the same table without an index.
TEST_F(JoinSeek, AUniqueIndexGivesEachKeysOneRow) {
    ASSERT_EQ(Run("create table P (ID integer, V varchar(8), M memo, primary key (ID))"), "");
    ASSERT_EQ(Run("create table PN (ID integer, V varchar(8), M memo)"), "");
    ASSERT_EQ(Run("create table S (ID char(6), V varchar(8))"), "");
    ASSERT_EQ(Run("create unique index SByID on S (ID)"), "");
    ASSERT_EQ(Run("create table SN (ID char(6), V varchar(8))"), "");
    std::vector<std::vector<std::string>> rows, texts;
    for (int i = 0; i < 400; ++i) {
        const int id = (i * 37) % 400;
        rows.push_back({std::to_string(id), "v" + std::to_string(id), "memo " + std::to_string(id)});
        texts.push_back({"s" + std::to_string(id), "t" + std::to_string(id)});
    }
    for (const char* table : {"P", "PN"}) Fill(table, rows);
    for (const char* table : {"S", "SN"}) Fill(table, texts);
    // Keys twice, a key of no row, NULL, the first and the last key.
    ASSERT_EQ(Run("create table Q (K integer, T char(6), W varchar(8))"), "");
    Fill("Q", {{"7", "s7", "q1"}, {"399", "s399", "q2"}, {"", "", "q3"}, {"7", "s7", "q4"}, {"500", "s500", "q5"},
               {"0", "s0", "q6"}});
    const char* const statements[] = {
        "select Q.W, X.V, X.M from Q, %s X where X.ID = Q.K",
        "select Q.W, X.V, X.M from Q left join %s X on X.ID = Q.K",
        "select Q.W, X.V from Q, %s X where X.ID = Q.T",
        "select Q.W, X.V from Q left join %s X on X.ID = Q.T",
    };
    for (const char* form : statements) {
        const bool text = std::string(form).find("Q.T") != std::string::npos;
        char indexed[160], plain[160];
        std::snprintf(indexed, sizeof indexed, form, text ? "S" : "P");
        std::snprintf(plain, sizeof plain, form, text ? "SN" : "PN");
        EXPECT_EQ(Rows(indexed), Rows(plain)) << indexed;
    }
    EXPECT_EQ(Rows("select Q.W, X.V, X.M from Q left join P X on X.ID = Q.K"),
              "q1|v7|memo 7 q2|v399|memo 399 q3|-|- q4|v7|memo 7 q5|-|- q6|v0|memo 0");
}

// A joined table read into memory by its text key, in a locale that calls
// texts of other bytes equal (accents, not case): the equal texts' rows
// come in the table's order, the empty text meets the empty one, the memos
// come from the rows kept, a shorter text read after a longer one is itself.
TEST_F(JoinSeek, TextKeysInMemoryMeetTheRowsTheCollationCallsEqual) {
    ASSERT_EQ(Run("create table L (ID char(6), T varchar(8), M memo language 'German (Standard)')"), "");
    ASSERT_EQ(Run("create table R (K char(6), W varchar(8) language 'German (Standard)')"), "");
    Fill("L", {{"\xe4" "b", "l1", "memo 1"},
               {"abcdef", "l2", ""},
               {"ab", "l3", ""},
               {"", "l4", "memo 4"},
               {"Ab", "l5", "memo 5"},
               {"ab", "l6", "memo 6"},
               {"a", "l7", "memo 7"},
               {"\xc4" "B", "l8", ""}});
    std::vector<std::vector<std::string>> drivers = {{"ab", "r1"}, {"AB", "r2"}, {"", "r3"}, {"a", "r4"},
                                                     {"abcdef", "r5"}, {"x", "r6"}, {"\xe4" "b", "r7"},
                                                     {"ab", "r8"}};
    // Enough rows that R is read whole.
    for (int i = 0; i < 200; ++i) drivers.push_back({std::to_string(i).insert(0, 1, 'z'), "rz"});
    Fill("R", drivers);
    EXPECT_EQ(Rows("select R.W, L.T, L.M from R, L where L.ID = R.K"),
              "r1|l1|memo 1 r7|l1|memo 1 r8|l1|memo 1 r5|l2|- r1|l3|- r7|l3|- r8|l3|- r3|l4|memo 4 "
              "r1|l6|memo 6 r7|l6|memo 6 r8|l6|memo 6 r4|l7|memo 7 r2|l8|-");
    EXPECT_EQ(Rows("select R.W, L.T from R, L where L.ID = R.K and R.W < 'r4'"), "r1|l1 r1|l3 r3|l4 r1|l6 r2|l8");
}

// A joined table read into memory in several blocks by its text key: each
// driving row meets the rows of its key in the table's order, NULL meets
// NULL, a longer text meets no shorter one, and further equalities are
// tested; the rows are those of the same join through a filter (an OR the
// key read does not take). A smaller table read into memory afterwards
// shows only its own rows.
TEST_F(JoinSeek, TextKeysReadIntoMemoryInBlocksGiveTheRowsOfTheFilter) {
    ASSERT_EQ(Run("create table TK (ID char(6), V varchar(8), M memo, N integer)"), "");
    ASSERT_EQ(Run("create table TD (K char(8), W varchar(8), N integer)"), "");
    std::vector<std::vector<std::string>> keyed;
    for (int i = 0; i < 300; ++i) {
        const int k = (i * 37) % 90;
        char id[8], v[8], memo[16], n[8];
        std::snprintf(id, sizeof id, "k%d", k);
        std::snprintf(v, sizeof v, "v%d", i % 7);
        std::snprintf(memo, sizeof memo, "memo %d", i);
        std::snprintf(n, sizeof n, "%d", k);
        keyed.push_back({k % 29 == 0 ? "" : id, v, i % 3 ? memo : "", k % 31 == 0 ? "" : n});
    }
    Fill("TK", keyed);
    Fill("TD", {{"k5", "v1", "5"}, {"k89", "d2", "89"}, {"", "d3", ""}, {"k5", "v5", "5"}, {"k5x", "d5", "62"},
                {"kk", "d6", "95"}, {"k1", "v3", "1"}, {"k12345", "d8", "31"}, {"k1", "d9", "1"}});
    const char* const statements[][2] = {
        {"select TD.W, TK.V, TK.M from TD, TK where TK.ID = TD.K",
         "select TD.W, TK.V, TK.M from TD, TK where (TK.ID = TD.K or 1 = 0)"},
        {"select TD.W, TK.V from TD left join TK on TK.ID = TD.K",
         "select TD.W, TK.V from TD left join TK on (TK.ID = TD.K or 1 = 0)"},
        {"select TD.W, TK.V from TD, TK where TK.ID = TD.K and TK.V = TD.W",
         "select TD.W, TK.V from TD, TK where (TK.ID = TD.K or 1 = 0) and (TK.V = TD.W or 1 = 0)"},
        {"select TD.W, TK.V from TD, TK where TK.ID = upper(TD.K)",
         "select TD.W, TK.V from TD, TK where (TK.ID = upper(TD.K) or 1 = 0)"},
        // An integer key.
        {"select TD.W, TK.V, TK.N from TD, TK where TK.N = TD.N",
         "select TD.W, TK.V, TK.N from TD, TK where (TK.N = TD.N or 1 = 0)"},
    };
    for (const auto& s : statements) {
        const std::string rows = Rows(s[0]);
        EXPECT_EQ(rows, Rows(s[1])) << s[0];
        EXPECT_NE(rows, "") << s[0];
    }
    // 4 + 4 rows of k5, 4 of k89, 14 of NULL, 3 + 3 of k1.
    EXPECT_EQ(Rows("select count(*) from TD, TK where TK.ID = TD.K"), "32");
    ASSERT_EQ(Run("create table TS (ID char(6), V varchar(8))"), "");
    Fill("TS", {{"k5", "s1"}, {"k1", "s2"}, {"k5", "s3"}});
    // TS drives, TD is read into memory.
    EXPECT_EQ(Rows("select TD.W, TS.V from TD, TS where TS.ID = TD.K"), "v1|s1 v5|s1 v3|s2 d9|s2 v1|s3 v5|s3");
}

TEST_F(JoinSeek, ManyCorrelationNamesAreFoundAndADuplicateIsRefused) {
    // G joined with itself under 120 names, each on the name before it.
    std::string from = "G t1", where;
    for (int i = 2; i <= 120; ++i) {
        from += ", G t" + std::to_string(i);
        where += (i > 2 ? " and t" : "t") + std::to_string(i) + ".ID = T" + std::to_string(i - 1) + ".id";
    }
    EXPECT_EQ(Rows("select t1.ID, t120.OZ from " + from + " where " + where), "G1|a1 G2|a2 G3|b3 G4|- g1|a9");
    EXPECT_EQ(Rows("select t1.ID from " + from + ", B T77 where " + where),
              "error: Duplicate table correlation name 'T77' found in source tables");
}

}  // namespace
}  // namespace korund::sqltest
