// Accepted statements and the query records the parser makes of them.
#include "sqlfixture.h"

namespace korund::sqltest {
namespace {

// Pins the textual dump of parsed SQL to exact expected strings, one statement at a time. A table
// of pairs goes from the test body into Check, which runs each statement through ParseDump and
// compares the result with the text stored beside it. The pairs share no state, so their order is
// free and a new one can go anywhere in the list. Because whole strings are compared, a change to
// the dump's wording, spacing or attribute order shows up in every pair that contains it, even
// when parsing itself is unchanged.
struct DumpCase {
    // The statement as a C++ literal, so its escapes are undone before the parser sees it:
    // dir\\res reaches it as dir\res, and \"b\" as a quoted name. Both members are plain pointers
    // that own nothing, which is enough for string literals because they live as long as the
    // program. This member must stay first. The pairs are filled by position and both members have
    // the same type, so swapping them would still compile and would feed the expected dump to the
    // parser.
    const char* Sql;
    // Adjacent literals are joined into one string by the compiler, so each line of the dump needs
    // its own \n, the last one included; leaving one out glues two lines together and the
    // comparison fails. A record starts with its number and statement kind at the left margin, and
    // its details follow, indented by two spaces. Numbers link the records: in the three-way
    // union, record 1 says next=2, record 2 says previous=1 and next=3, and record 3 says
    // previous=2 with no next.
    const char* Dump;
};

// Adds one helper to the shared fixture and no data members, so nothing is carried from one pair
// to the next at this level. Protected access is enough for the helper, since TEST_F generates a
// class derived from this one and the test body runs as its member. Another TEST_F on this fixture
// could call Check with its own list, and GoogleTest would build a fresh fixture object for it.
class GrammarDumps : public SqlTest {
protected:
    // Takes the pairs straight from a braced list, each inner brace pair becoming one DumpCase by
    // aggregate initialisation. The array behind the list exists only until the call's full
    // expression ends, so the pairs may be read here but the list must not be stored for later
    // use. An empty list would pass without checking anything.
    void Check(std::initializer_list<DumpCase> cases) {
        // EXPECT_EQ records a mismatch and carries on, so one run reports every differing pair;
        // ASSERT_EQ would return at the first one and hide the rest. The statement is streamed
        // into the message because all pairs fail on this same source line, and without it the
        // report would not directly say which input was being parsed. An exception that escapes
        // ParseDump is different: it leaves the loop, and the remaining pairs are not checked.
        for (const auto& c : cases) EXPECT_EQ(ParseDump(c.Sql), c.Dump) << c.Sql;
    }
};

// Expressions are dumped operator first with column references in brackets, so c + 1 becomes (+
// [c] 1) and avg(q * 2) becomes (AVG (* [q] 2)). A sub-select appears in its parent's tree just as
// (SELECT), while its contents follow as a record of their own. ORDER BY and TOP written after a
// union belong to record 1, not to the last member. In an INSERT or UPDATE, all set lines come
// before all value lines and are matched by position; an INSERT without a column list gets the
// single set name *.
TEST_F(GrammarDumps, AcceptedStatements) {
    // Some pairs fix details that are easy to break. One .dat ending is removed whatever its case,
    // so w.Dat.DAT gives w.Dat, while x.DATA stays whole. A table without an alias repeats its
    // name as correlation. UPDATE t x ... FROM T X lists that table once, as t with correlation x,
    // though the join condition keeps the spelling X.a. Character sizes are dumped one larger than
    // declared: char(12) gives 13 and char(5) gives 6. COMMIT FLUSH without an interval prints
    // just flush, whereas COMMIT INTERVAL 0 prints commit-interval=0, which keeps an explicit zero
    // distinct from no interval.
    Check({
        {"select * from \"BE900001\" union all select * from \"BE900002\" union all select * from BECUSTOM",
         "1 SELECT star live union all next=2\n"
         "  column name=\"*\" text=\"*\" expr=[*]\n"
         "  table 1 name=\"BE900001\" correlation=\"BE900001\"\n"
         "2 SELECT union-member previous=1 star live union all next=3\n"
         "  column name=\"*\" text=\"*\" expr=[*]\n"
         "  table 1 name=\"BE900002\" correlation=\"BE900002\"\n"
         "3 SELECT union-member previous=2 star live\n"
         "  column name=\"*\" text=\"*\" expr=[*]\n"
         "  table 1 name=\"BECUSTOM\" correlation=\"BECUSTOM\"\n"},
        {"select all distinct a, b from t",
         "1 SELECT distinct\n"
         "  column name=\"a\" result=\"a\" text=\"a\" expr=[a]\n"
         "  column name=\"b\" result=\"b\" text=\"b\" expr=[b]\n"
         "  table 1 name=\"t\" correlation=\"t\"\n"},
        {"select a x, b as \"y\", c + 1 as t.z, count(*), sum(x.q), avg(q * 2) from t x",
         "1 SELECT avg calculated\n"
         "  column name=\"a\" result=\"x\" alias text=\"a\" expr=[a]\n"
         "  column name=\"b\" result=\"y\" alias text=\"b\" expr=[b]\n"
         "  column result=\"z\" alias calculated text=\"c + 1\" expr=(+ [c] 1)\n"
         "  column name=\"*\" aggregate=\"COUNT\" expr=(COUNT [*])\n"
         "  column table=\"x\" name=\"q\" aggregate=\"SUM\" expr=(SUM [x.q])\n"
         "  column aggregate=\"AVG\" calculated text=\"avg(q * 2)\" expr=(AVG (* [q] 2))\n"
         "  table 1 name=\"t\" correlation=\"x\"\n"},
        {"select a into memory r from t",
         "1 SELECT memory target=\"r\"\n"
         "  column name=\"a\" result=\"a\" text=\"a\" expr=[a]\n"
         "  table 1 name=\"t\" correlation=\"t\"\n"},
        {"select a into dir\\res from t",
         "1 SELECT target=\"dir\\res\"\n"
         "  column name=\"a\" result=\"a\" text=\"a\" expr=[a]\n"
         "  table 1 name=\"t\" correlation=\"t\"\n"},
        {"select a from \"dir/sub/t.dat\", \"c:\\x\\u.DAT\"",
         "1 SELECT joins\n"
         "  column name=\"a\" result=\"a\" text=\"a\" expr=[a]\n"
         "  table 1 name=\"t\" database=\"dir\\sub\" correlation=\"t\"\n"
         "  table 2 name=\"u\" database=\"c:\\x\" correlation=\"u\"\n"},
        {"select a from \"t.dat\", \"u.v\", \"w.Dat.DAT\", \"x.DATA\"",
         "1 SELECT joins\n"
         "  column name=\"a\" result=\"a\" text=\"a\" expr=[a]\n"
         "  table 1 name=\"t\" correlation=\"t\"\n"
         "  table 2 name=\"u.v\" correlation=\"u.v\"\n"
         "  table 3 name=\"w.Dat\" correlation=\"w.Dat\"\n"
         "  table 4 name=\"x.DATA\" correlation=\"x.DATA\"\n"},
        {"select a from memory t",
         "1 SELECT\n"
         "  column name=\"a\" result=\"a\" text=\"a\" expr=[a]\n"
         "  table 1 name=\"t\" database=\"Memory\" correlation=\"t\" memory\n"},
        {"select a from t, u v where t.a = v.b",
         "1 SELECT joins where\n"
         "  column name=\"a\" result=\"a\" text=\"a\" expr=[a]\n"
         "  table 1 name=\"t\" correlation=\"t\"\n"
         "  table 2 name=\"u\" correlation=\"v\"\n"
         "  where expr=(= [t.a] [v.b])\n"},
        {"select a from t inner join u on t.a = u.a left outer join v x on x.b = u.b right join w on w.c = t.c",
         "1 SELECT joins\n"
         "  column name=\"a\" result=\"a\" text=\"a\" expr=[a]\n"
         "  table 1 name=\"t\" correlation=\"t\"\n"
         "  table 2 name=\"u\" correlation=\"u\"\n"
         "  table 3 name=\"v\" correlation=\"x\"\n"
         "  table 4 name=\"w\" correlation=\"w\"\n"
         "  join INNER table 2 on=(= [t.a] [u.a])\n"
         "  join LEFT table 3 on=(= [x.b] [u.b])\n"
         "  join RIGHT table 4 on=(= [w.c] [t.c])\n"},
        {"select a from (t join u on t.a = u.a)",
         "1 SELECT joins\n"
         "  column name=\"a\" result=\"a\" text=\"a\" expr=[a]\n"
         "  table 1 name=\"t\" correlation=\"t\"\n"
         "  table 2 name=\"u\" correlation=\"u\"\n"
         "  join INNER table 2 on=(= [t.a] [u.a])\n"},
        {"select a from t order by a desc, 2 asc, x.b nocase top 10 with locks language 'German (Standard)' sort 'German Phone Book Order' encrypted with 'pw' nojoinoptimize",
         "1 SELECT order-by nocase top=10 with-locks nojoinoptimize language=1031 sort=1 encrypted password=\"pw\"\n"
         "  column name=\"a\" result=\"a\" text=\"a\" expr=[a]\n"
         "  table 1 name=\"t\" correlation=\"t\"\n"
         "  order name=\"a\" desc\n"
         "  order number=2\n"
         "  order table=\"x\" name=\"b\"\n"},
        {"select a from t encrypted with ''",
         "1 SELECT encrypted-with\n"
         "  column name=\"a\" result=\"a\" text=\"a\" expr=[a]\n"
         "  table 1 name=\"t\" correlation=\"t\"\n"},
        {"select a, count(*) from t where a in (select b from u union select c from v) group by a, t.b, 1 having sum(b) > 1",
         "1 SELECT where group-by having\n"
         "  column name=\"a\" result=\"a\" text=\"a\" expr=[a]\n"
         "  column name=\"*\" aggregate=\"COUNT\" expr=(COUNT [*])\n"
         "  table 1 name=\"t\" correlation=\"t\"\n"
         "  where expr=(IN-SELECT [a] (SELECT))\n"
         "  group name=\"a\"\n"
         "  group table=\"t\" name=\"b\"\n"
         "  group number=1\n"
         "  having expr=(> (SUM [b]) 1)\n"
         "2 SELECT sub-select live union next=3\n"
         "  column name=\"b\" result=\"b\" text=\"b\" expr=[b]\n"
         "  table 1 name=\"u\" correlation=\"u\"\n"
         "3 SELECT union-member previous=2 live\n"
         "  column name=\"c\" result=\"c\" text=\"c\" expr=[c]\n"
         "  table 1 name=\"v\" correlation=\"v\"\n"},
        {"select a from t top 3",
         "1 SELECT top=3\n"
         "  column name=\"a\" result=\"a\" text=\"a\" expr=[a]\n"
         "  table 1 name=\"t\" correlation=\"t\"\n"},
        {"(select a from t) union (select b from u) order by 1 top 2",
         "1 SELECT parenthesised order-by live top=2 union next=2\n"
         "  column name=\"a\" result=\"a\" text=\"a\" expr=[a]\n"
         "  table 1 name=\"t\" correlation=\"t\"\n"
         "  order number=1\n"
         "2 SELECT union-member previous=1 parenthesised live\n"
         "  column name=\"b\" result=\"b\" text=\"b\" expr=[b]\n"
         "  table 1 name=\"u\" correlation=\"u\"\n"},
        {"select a from t union select b from u order by a",
         "1 SELECT order-by live union next=2\n"
         "  column name=\"a\" result=\"a\" text=\"a\" expr=[a]\n"
         "  table 1 name=\"t\" correlation=\"t\"\n"
         "  order name=\"a\"\n"
         "2 SELECT union-member previous=1 live\n"
         "  column name=\"b\" result=\"b\" text=\"b\" expr=[b]\n"
         "  table 1 name=\"u\" correlation=\"u\"\n"},
        {"delete from \"RGCUSTOM\" RGW where RGW.PID in (select GK.ID from \"GKCUSTOM\" GK where GK.OZ like \"01%\")",
         "1 DELETE where live\n"
         "  table 1 name=\"RGCUSTOM\" correlation=\"RGW\"\n"
         "  where expr=(IN-SELECT [RGW.PID] (SELECT))\n"
         "2 SELECT sub-select where\n"
         "  column table=\"GK\" name=\"ID\" result=\"ID\" text=\"GK.ID\" expr=[GK.ID]\n"
         "  table 1 name=\"GKCUSTOM\" correlation=\"GK\"\n"
         "  where expr=(LIKE [GK.OZ] '01%')\n"},
        {"delete from t x join u on x.a = u.a, v where v.c = x.c commit interval 0 flush nojoinoptimize",
         "1 DELETE joins where live nojoinoptimize commit-interval=0 flush\n"
         "  table 1 name=\"t\" correlation=\"x\"\n"
         "  table 2 name=\"u\" correlation=\"u\"\n"
         "  table 3 name=\"v\" correlation=\"v\"\n"
         "  join INNER table 2 on=(= [x.a] [u.a])\n"
         "  where expr=(= [v.c] [x.c])\n"},
        {"insert into t values (1, 'x', ?)",
         "1 INSERT live\n"
         "  table 1 name=\"t\" correlation=\"t\"\n"
         "  set name=\"*\" text=\"*\"\n"
         "  value text=\"1\" expr=1\n"
         "  value text=\"'x'\" expr='x'\n"
         "  value text=\"?\" expr=?\n"},
        {"insert into memory t x (\"a\", b) values (?, ? + 1) noautoinc commit interval 100 flush",
         "1 INSERT live noautoinc commit-interval=100 flush\n"
         "  table 1 name=\"t\" database=\"Memory\" correlation=\"x\" memory\n"
         "  set name=\"a\" text=\"\"a\"\"\n"
         "  set name=\"b\" text=\"b\"\n"
         "  value text=\"?\" expr=?\n"
         "  value text=\"? + 1\" expr=(+ ? 1)\n"},
        {"insert into t select a, b from u noautoinc commit flush",
         "1 INSERT live insert-select source=2 noautoinc flush\n"
         "  table 1 name=\"t\" correlation=\"t\"\n"
         "  set name=\"*\" text=\"*\"\n"
         "2 SELECT sub-select live\n"
         "  column name=\"a\" result=\"a\" text=\"a\" expr=[a]\n"
         "  column name=\"b\" result=\"b\" text=\"b\" expr=[b]\n"
         "  table 1 name=\"u\" correlation=\"u\"\n"},
        {"insert into t (select a from u) commit interval 0",
         "1 INSERT live insert-select source=2 commit-interval=0\n"
         "  table 1 name=\"t\" correlation=\"t\"\n"
         "  set name=\"*\" text=\"*\"\n"
         "2 SELECT sub-select live\n"
         "  column name=\"a\" result=\"a\" text=\"a\" expr=[a]\n"
         "  table 1 name=\"u\" correlation=\"u\"\n"},
        {"update t set a = 1, \"b\" = ? where c = 2",
         "1 UPDATE where live\n"
         "  table 1 name=\"t\" correlation=\"t\"\n"
         "  where expr=(= [c] 2)\n"
         "  set name=\"a\" text=\"a\"\n"
         "  set name=\"b\" text=\"\"b\"\"\n"
         "  value text=\"1\" expr=1\n"
         "  value text=\"?\" expr=?\n"},
        {"update t x set a = x.b from T X join u on X.a = u.a, v where v.c = x.c noautoinc commit flush nojoinoptimize",
         "1 UPDATE joins where live nojoinoptimize noautoinc flush\n"
         "  table 1 name=\"t\" correlation=\"x\"\n"
         "  table 2 name=\"u\" correlation=\"u\"\n"
         "  table 3 name=\"v\" correlation=\"v\"\n"
         "  join INNER table 2 on=(= [X.a] [u.a])\n"
         "  where expr=(= [v.c] [x.c])\n"
         "  set name=\"a\" text=\"a\"\n"
         "  value text=\"x.b\" expr=[x.b]\n"},
        {"update memory t set a = 1 from memory t",
         "1 UPDATE live\n"
         "  table 1 name=\"t\" database=\"Memory\" correlation=\"t\" memory\n"
         "  set name=\"a\" text=\"a\"\n"
         "  value text=\"1\" expr=1\n"},
        {"create table if not exists \"GKCUSTOM\" (ID char(12), PID char(12), N autoinc, B blob(0,1), X boolean, primary key (ID))",
         "1 CREATE TABLE target=\"GKCUSTOM\" if-not-exists\n"
         "  define name=\"ID\" type=1(13) text=\"ID char(12)\"\n"
         "  define name=\"PID\" type=1(13) text=\"PID char(12)\"\n"
         "  define name=\"N\" type=6.29(4) text=\"N autoinc\"\n"
         "  define name=\"B\" type=3.22 text=\"B blob(0,1)\"\n"
         "  define name=\"X\" type=4(2) text=\"X boolean\"\n"
         "  index columns=\"ID\"\n"},
        {"create table t (a integer description 'the a' not null default 5 min 1 max 9, b char(10) default CURRENT_DATE charcase upper, c decimal(10,2), constraint pk unique desc nocase primary key (a, b) compress full text index (b) stop words 'der die das' space chars ' -' include chars '_' + '#' description 'table' blob block size 1024 language 'German (Standard)' encrypted with 'secret' user minor version 2 user major version 3 last autoinc -5)",
         "1 CREATE TABLE target=\"t\" language=1031 encrypted password=\"secret\" description=\"table\" blob-block-size=1024 major=3 minor=2 last-autoinc=-5\n"
         "  define name=\"a\" type=6(4) text=\"a integer\" description=\"the a\" required default=\"5\" min=\"1\" max=\"9\"\n"
         "  define name=\"b\" type=1(11) text=\"b char(10)\" default=\"CURRENT_DATE\" charcase=2\n"
         "  define name=\"c\" type=8(34,2) text=\"c decimal(10,2)\"\n"
         "  index columns=\"a,b\" unique desc nocase compress=3\n"
         "  text-index columns=\"b\"\n"
         "  text-options stop-words words=\"der die das\" space=\"#32-\" include=\"#_\"\n"},
        {"alter table t add column a int at 2 description 'x' not null default 1 min 0 max 5 charcase lower, redefine b c char(5), drop d, drop constraint pk primary key, add primary key (a), redefine unique primary key (b) description 'new' nobackup",
         "1 ALTER TABLE target=\"t\" nobackup description=\"new\"\n"
         "  define name=\"a\" type=6(4) text=\"a int\" add at=2 description=\"x\" required default=\"1\" min=\"0\" max=\"5\" charcase=1\n"
         "  define name=\"c\" old=\"b\" type=1(6) text=\"c char(5)\" redefine\n"
         "  define name=\"d\" text=\"d\" drop\n"
         "  index drop\n"
         "  index columns=\"a\" add\n"
         "  index columns=\"b\" unique redefine\n"},
        {"alter table t description 'x'",
         "1 ALTER TABLE target=\"t\" description=\"x\"\n"},
        {"alter table t redefine b at 3",
         "1 ALTER TABLE target=\"t\"\n"
         "  define name=\"b\" text=\"b\" redefine at=3\n"},
        {"drop table if exists memory t",
         "1 DROP TABLE memory target=\"t\" if-exists\n"},
        {"drop table d\\t",
         "1 DROP TABLE target=\"d\\t\"\n"},
        {"create unique nocase index i on t (a, b) compress full",
         "1 CREATE INDEX target=\"t\"\n"
         "  index name=\"i\" columns=\"a,b\" unique nocase compress=3\n"},
        {"create desc index if not exists \"I2\" on memory t (\"a\")",
         "1 CREATE INDEX memory target=\"t\" if-not-exists\n"
         "  index name=\"I2\" columns=\"a\" desc\n"},
        {"drop index if exists t.i",
         "1 DROP INDEX target=\"t\" index=\"i\" if-exists\n"},
        {"drop index memory t.i",
         "1 DROP INDEX memory target=\"t\" index=\"i\"\n"},
        {"drop index d\\t.i",
         "1 DROP INDEX target=\"d\\t\" index=\"i\"\n"},
        {"start transaction",
         "1 START TRANSACTION\n"},
        {"rollback work;",
         "1 ROLLBACK\n"},
        {"commit work flush;",
         "1 COMMIT flush\n"},
        {"commit",
         "1 COMMIT\n"},
    });
}

}  // namespace
}  // namespace korund::sqltest
