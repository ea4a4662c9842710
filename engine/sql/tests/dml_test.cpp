// INSERT, UPDATE and DELETE: target binding and value checks, values
// written into records, and the statements carried out.
#include "engine/cursor/datacursor.h"
#include "engine/storage/fieldtypes.h"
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

}  // namespace
}  // namespace korund::sqltest
