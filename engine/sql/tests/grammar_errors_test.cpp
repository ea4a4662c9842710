// Every error text of the statement grammar, from a statement that raises it.
#include "sqlfixture.h"

namespace korund::sqltest {
namespace {

// Feeds faulty SQL texts to the parser and compares the complete error message with the expected
// one. Most tests are tables of statement and message pairs, grouped by statement kind and run
// through one shared check, so a new message needs just a new row. The last test builds its texts
// in loops instead: it shows that excessive nesting ends in an ordinary error, while long but flat
// lists still parse. Parsing goes through ParseError of the base fixture, which gives an empty
// string for a text that parses and leaves the parsed statement in the fixture for further checks.
struct ErrorCase {
    // Most texts are cut off or go wrong at one chosen token, with everything before it valid;
    // otherwise an earlier error would be reported and the intended one never reached.
    const char* Sql;
    // The complete message, including the offending token in the letter case of the statement. An
    // empty pair of quotes after "found" means that the text ended where more was expected.
    const char* Error;
};

// Adds only the table check to SqlTest; ParseError and the statement member come from that base.
class GrammarErrors : public SqlTest {
protected:
    // The braced list lives only until the call returns, which is enough because the cases are
    // used up inside it.
    void Check(std::initializer_list<ErrorCase> cases) {
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
        // SQL tells which row failed. The comparison is exact, so rewording a message or changing
        // its spacing or capitals in the parser means changing its row here too.
        for (const auto& c : cases) EXPECT_EQ(ParseError(c.Sql), c.Error) << c.Sql;
    }
};

// Covers the two ends of a statement: the word that selects its kind, and the leftover token once
// the statement is complete. A new statement kind changes the keyword list in the first three rows
// and needs its own "End of" row.
TEST_F(GrammarErrors, StatementDispatchAndEnd) {
    // An opening parenthesis narrows the choice to SELECT, hence the shorter message for
    // "(insert". After CREATE the list also has the words that may stand before INDEX, such as
    // UNIQUE or DESC. In the end-of-statement rows the optional parts are consumed first: "commit
    // work flush x" complains about x, not about work or flush. RANGE and FULL are not taken as
    // correlation names, so "from t range" fails at range itself.
    Check({
        {"", "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, or DROP keyword expected, instead found ''"},
        {"foo bar", "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, or DROP keyword expected, instead found 'foo'"},
        {";", "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, or DROP keyword expected, instead found ';'"},
        {"(insert into t values (1))", "SELECT keyword expected, instead found 'insert'"},
        {"create view v",
         "TABLE, INDEX, UNIQUE, ASC, ASCENDING, DESC, DESCENDING, or NOCASE keyword expected, instead found 'view'"},
        {"alter index i", "TABLE keyword expected, instead found 'index'"},
        {"drop view v", "TABLE or INDEX keyword expected, instead found 'view'"},
        {"start work", "TRANSACTION keyword expected, instead found 'work'"},
        {"select * from t range", "End of SELECT statement expected, instead found 'range'"},
        {"select * from t x full", "End of SELECT statement expected, instead found 'full'"},
        {"insert into t values (1) x", "End of INSERT statement expected, instead found 'x'"},
        {"update t set a = 1 range", "End of UPDATE statement expected, instead found 'range'"},
        {"delete from t x where a = 1 flush", "End of DELETE statement expected, instead found 'flush'"},
        {"create table t (a int) x", "End of CREATE TABLE statement expected, instead found 'x'"},
        {"alter table t add a integer, b char(5)", "End of ALTER TABLE statement expected, instead found 'b'"},
        {"drop table t x", "End of DROP TABLE statement expected, instead found 'x'"},
        {"create index i on t (a) x", "End of CREATE INDEX statement expected, instead found 'x'"},
        {"drop index t.i x", "End of DROP INDEX statement expected, instead found 'x'"},
        {"start transaction x", "End of START TRANSACTION statement expected, instead found 'x'"},
        {"rollback work x", "End of ROLLBACK statement expected, instead found 'x'"},
        {"commit work flush x", "End of COMMIT statement expected, instead found 'x'"},
    });
}

// Follows SELECT through its clauses, from the column list to ENCRYPTED, then parentheses and
// UNION. INTO is refused outside the master query in three places: a UNION member, a sub-select
// and the SELECT of an INSERT.
TEST_F(GrammarErrors, Select) {
    // Some messages name a later token than expected because a keyword was read as a name. In
    // "select top 5 a" top becomes a column, so 5 is where FROM should be; in "into memory from t"
    // from becomes the table name and t is reported; in "join u where a = 1" where becomes the
    // correlation name of u. TOP belongs after the tables, as the "from t top x" rows show.
    // Duplicate names are compared without regard to case, and the message shows the later
    // spelling: "t x, u X" reports X. The C++ text d\\, is d\, in SQL, a database prefix with no
    // table name after it.
    Check({
        {"select top 5 a from t", "FROM keyword expected, instead found '5'"},
        {"select a into memory from t", "FROM keyword expected, instead found 't'"},
        {"select sum(sum(a)) from t", "Aggregate functions cannot be nested"},
        {"select sum(a) + 1 from t", "Aggregate functions cannot be used within expressions"},
        {"select upper(max(a)) from t", "Aggregate functions cannot be used within expressions"},
        {"select a as , b from t", "Symbol or string expected after AS keyword, instead found ','"},
        {"select a x., b from t", "Symbol or string expected after table correlation name, instead found ','"},
        {"select a x.from t", "FROM keyword expected, instead found 't'"},
        {"select a from t union select b into x from u", "The INTO clause can only be used with the master query"},
        {"select a from t where a in (select b into x from u)",
         "The INTO clause can only be used with the master query"},
        {"insert into t select b into x from u", "The INTO clause can only be used with the master query"},
        {"select a into , from t", "Result table name expected in INTO clause, instead found ','"},
        {"select a into d\\, from t", "Result table name expected in INTO clause, instead found ','"},
        {"select a from ,", "Table name expected after FROM keyword, instead found ','"},
        {"select a from d\\, t", "Table name expected after FROM keyword, instead found ','"},
        {"select a from memory", "Table name expected after FROM keyword, instead found ''"},
        {"select a from t as ,", "Symbol or string expected after AS keyword, instead found ','"},
        {"select a from t x, u X", "Duplicate table correlation name 'X' found in source tables"},
        {"select a from t, T", "Duplicate table correlation name 'T' found in source tables"},
        {"select a from t inner u", "JOIN keyword expected after INNER keyword, instead found 'u'"},
        {"select a from t left outer u", "JOIN keyword expected after LEFT or OUTER keyword, instead found 'u'"},
        {"select a from t right x", "JOIN keyword expected after RIGHT or OUTER keyword, instead found 'x'"},
        {"select a from t join ,", "Table name expected after JOIN keyword, instead found ','"},
        {"select a from t join u as , on", "Symbol or string expected after AS keyword, instead found ','"},
        {"select a from t join u where a = 1", "ON keyword expected in JOIN clause, instead found 'a'"},
        {"select a from t join u", "ON keyword expected in JOIN clause, instead found ''"},
        {"select a from t x join u x on a = b", "Duplicate table correlation name 'x' found in source tables"},
        {"select a from t join u on t.a = u.a full join v on 1 = 1",
         "Full outer joins are currently not supported in SQL SELECT statements"},
        {"select a from ((t join u on t.a = u.a)", "Mismatched join parentheses"},
        {"select a from t group a", "BY keyword expected after GROUP keyword, instead found 'a'"},
        {"select a from t group by ,", "Column name or column number expected in GROUP BY clause, instead found ','"},
        {"select a from t order a", "BY keyword expected after ORDER keyword, instead found 'a'"},
        {"select a from t order by -1", "Column name or column number expected in ORDER BY clause, instead found '-'"},
        {"select a from t top x", "Integer value expected after TOP keyword, instead found 'x'"},
        {"select a from t top 1.5", "Integer value expected after TOP keyword, instead found '1.5'"},
        {"select a from t with lock", "LOCKS keyword expected after WITH keyword, instead found 'lock'"},
        {"select a from t language 'Klingon'", "Invalid language constant 'Klingon' specified after LANGUAGE keyword"},
        {"select a from t language 'German (Standard)' sort 'Phone'",
         "Invalid sort constant 'Phone' specified after SORT keyword"},
        {"select a from t encrypted 'x'", "WITH keyword expected after ENCRYPTED keyword, instead found 'x'"},
        {"(select a from t", "Right parentheses expected after SELECT statement, instead found ''"},
        {"(select a from t union select b from u)",
         "Right parentheses expected after SELECT statement, instead found 'union'"},
        {"select a from t order by a union select b from u",
         "You cannot use an ORDER BY clause within a UNIONed query"},
        {"select a from t union select b from u order by 1 range", "End of SELECT statement expected, instead found 'range'"},
    });
}

// Each clause decides what its expressions may contain, and the end of the message names that
// clause. The same construct can therefore be fine in one place and refused in another, as with
// IN, which WHERE accepts and HAVING does not.
TEST_F(GrammarErrors, ExpressionsKeepTheirClauseAllowances) {
    // In the JOIN row the IN operator itself passes and only the sub-select inside it is refused.
    // The unclosed quote swallows the closing parenthesis, so the message shows x) as the string's
    // content. "in table column" appears both for the target of a SET and for a column definition,
    // whose data type errors carry the same ending.
    Check({
        {"select ? from t", "Parameters are not allowed in source column expression"},
        {"select a from t where sum(a) > 1", "Aggregate functions are not allowed in WHERE clause"},
        {"select a from t join u on a in (select b from v)", "Sub-select queries are not allowed in JOIN clause"},
        {"select a from t join u on sum(a) = 1", "Aggregate functions are not allowed in JOIN clause"},
        {"select a from t group by a having a in (1, 2)",
         "Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed in HAVING clause"},
        {"select a from t group by a having a = ?", "Parameters are not allowed in HAVING clause"},
        {"select a from t where (a = 1", "Right parentheses expected, instead found '' in WHERE clause"},
        {"select a from t where a in (select b from u", "Expected right parentheses for IN operator, instead found '' in SQL statement"},
        {"select a from t where a in (select b from u where c = 'x)",
         "Missing single quote after 'x)' in WHERE clause"},
        {"insert into t values (sum(a))", "Aggregate functions are not allowed in value expression"},
        {"update t set ? = 1", "Parameters are not allowed in table column"},
        {"create table t (a foo)", "SQL data type keyword expected, instead found 'foo' in table column"},
        {"create table t (a char)", "Left parentheses expected after CHAR data type, instead found ')' in table column"},
    });
}

// Besides keywords and names, this checks that the first table of an UPDATE's FROM clause is the
// updated table itself.
TEST_F(GrammarErrors, InsertUpdateDelete) {
    // A missing name directly after INTO gives the "INTO clause" text, while one after memory or a
    // database prefix gives "INTO keyword"; keep the two apart. For UPDATE with FROM, the table
    // name, the correlation name and the memory prefix must all agree: "update t x" with "from t
    // y" fails although both mean t. In "update t where a = 1" where is read as the correlation
    // name, so a is reported. In "insert into t (" the word after the parenthesis decides between
    // a sub-select and a column list.
    Check({
        {"insert t values (1)", "INTO keyword expected, instead found 't'"},
        {"insert into , values (1)", "Table name expected after INTO clause, instead found ','"},
        {"insert into memory , values (1)", "Table name expected after INTO keyword, instead found ','"},
        {"insert into d\\ , values (1)", "Table name expected after INTO keyword, instead found ','"},
        {"insert into t (select a from u", "Right parentheses expected after SELECT statement, instead found ''"},
        {"insert into t (a, b values (1)", "Right parentheses expected after list of table columns, instead found 'values'"},
        {"insert into t values 1", "Left parentheses expected after VALUES keyword, instead found '1'"},
        {"insert into t values (1 2)", "Right parentheses expected after list of values, instead found '2'"},
        {"insert into t as x values (1)", "VALUES or SELECT  keyword expected, instead found 'x'"},
        {"insert into t (a) (1)", "VALUES or SELECT  keyword expected, instead found '('"},
        {"insert into t values (1) commit", "INTERVAL and/or FLUSH keywords expected after COMMIT keyword, instead found ''"},
        {"insert into t values (1) commit interval x", "Integer value expected after INTERVAL keyword, instead found 'x'"},
        {"insert into t values (1) commit interval -1", "Integer value expected after INTERVAL keyword, instead found '-'"},
        {"update , set a = 1", "Table name expected, instead found ','"},
        {"update memory , set a = 1", "Table name expected, instead found ','"},
        {"update t as , set a = 1", "Symbol or string expected after AS keyword, instead found ','"},
        {"update t where a = 1", "SET keyword expected, instead found 'a'"},
        {"update t x y", "SET keyword expected, instead found 'y'"},
        {"update t set a 1", "Assignment (=) operator expected after column name, instead found '1'"},
        {"update t set a = 1 from u",
         "The first source table specified in FROM clause must match the table being updated in the UPDATE statement"},
        {"update t x set a = 1 from t y",
         "The first source table specified in FROM clause must match the table being updated in the UPDATE statement"},
        {"update t set a = 1 from memory t",
         "The first source table specified in FROM clause must match the table being updated in the UPDATE statement"},
        {"update t set a = 1 from ,", "Table name expected after FROM keyword, instead found ','"},
        {"update t set a = 1 from t, ,", "Table name expected after FROM keyword, instead found ','"},
        {"update t x set a = 1 from t x, u X", "Duplicate table correlation name 'X' found in source tables"},
        {"delete t", "FROM keyword expected, instead found 't'"},
        {"delete from ,", "Table name expected after FROM keyword, instead found ','"},
        {"delete from t where a = 1 commit interval 5 flush x", "End of DELETE statement expected, instead found 'x'"},
    });
}

// Table options such as TEXT INDEX, BLOB BLOCK SIZE or USER MAJOR VERSION follow the last column
// inside the parentheses without a comma, so each of their errors is raised from a minimal
// one-column table.
TEST_F(GrammarErrors, TablesIndexesTransactions) {
    // A word that starts no known option ends the column list, so "a int null" is reported as a
    // missing right parenthesis. The same happens on repetition: minor version 2 and major version
    // 3 are taken, and the second major version is refused at user. Minus is a token of its own,
    // so DEFAULT -1 fails at the sign. IF needs NOT EXISTS for CREATE but plain EXISTS for DROP.
    // Indexed columns must be unqualified, even when the prefix is the table itself, as in t.a.
    Check({
        {"create table if exists t (a int)", "NOT keyword expected after IF keyword, instead found 'exists'"},
        {"create table if not t (a int)", "EXISTS keyword expected after NOT keyword, instead found 't'"},
        {"create table , (a int)", "Table name expected after CREATE TABLE keywords, instead found ','"},
        {"create table memory , (a int)", "Table name expected after CREATE TABLE keywords, instead found ','"},
        {"create table t a int", "Left parentheses expected before list of table columns, instead found 'a'"},
        {"create table t (a int not x)", "NULL keyword expected after NOT keyword, instead found 'x'"},
        {"create table t (a int default -1)", "Default expression expected after DEFAULT keyword, instead found '-'"},
        {"create table t (a int min x)", "Minimum expression expected after MIN or MINIMUM keyword, instead found 'x'"},
        {"create table t (a int maximum x)", "Maximum expression expected after MAX or MAXIMUM keyword, instead found 'x'"},
        {"create table t (a char(2) charcase x)",
         "UPPER, LOWER, or NOCHANGE keyword expected after CHARCASE keyword, instead found 'x'"},
        {"create table t (a int, unique key (a))", "PRIMARY keyword expected, instead found 'key'"},
        {"create table t (a int, primary (a))", "KEY keyword expected after PRIMARY keyword, instead found '('"},
        {"create table t (a int null)", "Right parentheses expected after CREATE TABLE statement, instead found 'null'"},
        {"create table t (a int user minor version 2 user major version 3 user major version 4)",
         "Right parentheses expected after CREATE TABLE statement, instead found 'user'"},
        {"create table t (a int text x)", "INDEX keyword expected after TEXT keyword, instead found 'x'"},
        {"create table t (a int text index a)", "Left parentheses expected after TEXTINDEX keyword, instead found 'a'"},
        {"create table t (a int text index (a b))", "Right parentheses expected after TEXT INDEX clause, instead found 'b'"},
        {"create table t (a int text index (a) stop x)", "WORDS keyword expected after STOP keyword, instead found 'x'"},
        {"create table t (a int text index (a) space x)", "CHARS keyword expected after SPACE keyword, instead found 'x'"},
        {"create table t (a int text index (a) include x)",
         "CHARS keyword expected after INCLUDE keyword, instead found 'x'"},
        {"create table t (a int text index (t.a))", "Invalid use of table correlation name 't' specified in indexed columns"},
        {"create table t (a int blob x)", "BLOCK keyword expected after BLOB keyword, instead found 'x'"},
        {"create table t (a int blob block x)", "SIZE keyword expected after BLOCK keyword, instead found 'x'"},
        {"create table t (a int blob block size x)", "Integer value expected after SIZE keyword, instead found 'x'"},
        {"create table t (a int user x)", "MAJOR or MINOR keyword expected after USER keyword, instead found 'x'"},
        {"create table t (a int user major x)", "VERSION keyword expected after MAJOR keyword, instead found 'x'"},
        {"create table t (a int user minor x)", "VERSION keyword expected after MINOR keyword, instead found 'x'"},
        {"create table t (a int user major version x)", "Integer value expected after VERSION keyword, instead found 'x'"},
        {"create table t (a int last x)", "AUTOINC keyword expected after LAST keyword, instead found 'x'"},
        {"create table t (a int last autoinc 'x')", "Integer constant expected after AUTOINC keyword, instead found 'x'"},
        {"create table t (a int last autoinc 1.5)", "Integer constant expected after AUTOINC keyword, instead found '1.5'"},
        {"create table t (a int language 'x')", "Invalid language constant 'x' specified after LANGUAGE keyword"},
        {"create table t (a int encrypted 'x')", "WITH keyword expected after ENCRYPTED keyword, instead found 'x'"},
        {"alter table , add a int", "Table name expected after ALTER TABLE keywords, instead found ','"},
        {"alter table t add a int at x", "Integer value expected after AT keyword, instead found 'x'"},
        {"alter table t redefine a int not x", "NULL keyword expected after NOT keyword, instead found 'x'"},
        {"alter table t drop constraint c key", "PRIMARY keyword expected, instead found 'key'"},
        {"alter table t drop primary x", "KEY keyword expected after PRIMARY keyword, instead found 'x'"},
        {"alter table t add primary x", "KEY keyword expected after PRIMARY keyword, instead found 'x'"},
        {"drop table if x", "EXISTS keyword expected after IF keyword, instead found 'x'"},
        {"drop table ,", "Table name expected after DROP TABLE keywords, instead found ','"},
        {"create unique i on t (a)", "INDEX keyword expected, instead found 'i'"},
        {"create index if exists i on t (a)", "NOT keyword expected after IF keyword, instead found 'exists'"},
        {"create index , on t (a)", "Index name expected after INDEX keyword, instead found ','"},
        {"create index i t (a)", "ON keyword expected after index name, instead found 't'"},
        {"create index i on , (a)", "Table name expected after ON keyword, instead found ','"},
        {"create index i on t a", "Left parentheses expected, instead found 'a'"},
        {"create index i on t (a b)", "Right parentheses expected, instead found 'b'"},
        {"create index i on t (a, x.b)", "Invalid use of table correlation name 'x' specified in indexed columns"},
        {"create index i on t (a) compress x",
         "FULL, DUPBYTE, TRAILBYTE, or NONE keyword expected after COMPRESS keyword, instead found 'x'"},
        {"drop index ,", "Table name expected after DROP INDEX keywords, instead found ','"},
        {"drop index memory ,", "Table name expected after DROP INDEX keywords, instead found ','"},
        {"drop index if x", "EXISTS keyword expected after IF keyword, instead found 'x'"},
        {"drop index d\\,", "Table name expected after DROP INDEX keywords, instead found ','"},
    });
}

// The parser must stop at a depth limit of its own before recursion exhausts the stack; a crash
// here would end the whole test run instead of failing one case.
TEST_F(GrammarErrors, DeepTextsAreRefusedNotOverflowed) {
    // The parentheses balance, so nesting depth is the only thing that can be refused.
    const std::string deep = "select a from t where " + std::string(5000, '(') + "a = 1" + std::string(5000, ')');
    EXPECT_EQ(ParseError(deep), "Expression nesting too deep in WHERE clause");
    std::string chain = "select a from t where a = 0";
    // Without a single parenthesis, 5000 OR operators join 5001 comparisons; a chain of operators
    // counts towards the depth as well.
    for (int i = 0; i < 5000; ++i) chain += " or a = 1";
    EXPECT_EQ(ParseError(chain), "Expression nesting too deep in WHERE clause");
    std::string subSelects = "select a from t where a in (";
    // Gives 401 nested sub-selects, none of them closed. The depth error must come first, before
    // the missing parentheses can be noticed. Depth carries over from an outer query into the
    // inner one, which is why the limit can strike in the column list of a nested SELECT and the
    // message names the source column expression.
    for (int i = 0; i < 400; ++i) subSelects += "select a from t where a in (";
    EXPECT_EQ(ParseError(subSelects), "Expression nesting too deep in source column expression");
    // Long but shallow texts parse: a long IN list, many UNION members, many
    // index columns.
    std::string list = "select a from t where a in (0";
    // Together with the leading 0 this makes 3000 values, 0 to 2999, all on one level.
    for (int i = 1; i < 3000; ++i) list += ", " + std::to_string(i);
    // The empty string means that the text parsed; the closing parenthesis is added only here.
    EXPECT_EQ(ParseError(list + ")"), "");
    std::string unions = "select * from t0";
    // Tables t0 to t2999 give 3000 SELECTs, one master query and 2999 UNION members.
    for (int i = 1; i < 3000; ++i) unions += " union all select * from t" + std::to_string(i);
    EXPECT_EQ(ParseError(unions), "");
    // Reads the statement left by the ParseError call just above, so no other parse may come
    // between them.
    EXPECT_EQ(statement->Queries().size(), 3000u);
    // UNION members are linked backwards: the last query, index 2999, must point to index 2998.
    // Comparing addresses proves that it is the very same object and not an equal copy.
    EXPECT_EQ(statement->Queries().back()->PreviousQuery, statement->Queries()[2998].get());
    std::string columns = "create index i on t (c0";
    // Columns c0 to c19999; a parser that recursed once per column would go 20000 levels deep
    // here.
    for (int i = 1; i < 20000; ++i) columns += ", c" + std::to_string(i);
    EXPECT_EQ(ParseError(columns + ")"), "");
}

}  // namespace
}  // namespace korund::sqltest
