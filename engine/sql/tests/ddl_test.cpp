// CREATE TABLE, DROP TABLE, CREATE INDEX and DROP INDEX carried out.
#include "engine/cursor/datacursor.h"
#include "engine/storage/fieldtypes.h"
#include "sqlfixture.h"

namespace korund::sqltest {
namespace {

// Checks DDL by effect: statements go through Run, which gives an empty string on success and the
// error otherwise, and Shape then opens the table with a cursor to show the structure it really
// has. The steps of a test build on each other, so their order matters.
class DdlTest : public SqlTest {
protected:
    // Field names and types of a table, its secondary index count and its
    // primary key.
    std::string Shape(const std::string& table) {
        TDataCursor c(database);
        c.SetTableName(table);
        c.Open();
        std::string out;
        for (int n = 1; n <= c.FieldCount(); ++n) {
            const TFieldDesc& f = c.FieldDescriptor(n);
            // A required int column a gives "a:6.0(0)! ", a char(5) column b gives "b:1.0(5) ".
            out += f.Name + ":" + std::to_string(f.FieldType) + "." + std::to_string(f.SubType) + "(" +
                   std::to_string(f.Size) + ")" + (f.Required ? "!" : "") + " ";
        }
        // The primary key is not in the count: a table with only a declared key ends in "indexes=0
        // key".
        out += "indexes=" + std::to_string(c.GetIndexCount()) + (c.HasDefaultPrimaryIndex() ? " default" : " key");
        c.Close();
        return out;
    }
};

TEST_F(DdlTest, TheDataModulesCreateTableIfNotExists) {
    const std::string sql =
        "create table if not exists \"GKCUSTOM\" (ID char(12), PID char(12), N autoinc, B blob(0,1), X boolean, "
        "primary key (ID))";
    EXPECT_EQ(Run(sql), "");
    // An autoinc column has the type number 6 of an int; only subtype 29 tells them apart.
    EXPECT_EQ(Shape("GKCUSTOM"), "ID:1.0(12) PID:1.0(12) N:6.29(0) B:3.22(0) X:4.0(0) indexes=0 key");
    // A second run leaves the table as it is; without IF NOT EXISTS it fails.
    EXPECT_EQ(Run(sql), "");
    EXPECT_EQ(Run("create table GKCUSTOM (a int)"), "code " + std::to_string(KORUND_TABLEEXISTS));
    // The primary key is reported as an index without a name, hence the empty quotes.
    EXPECT_EQ(Run("create table T (a int not null, b char(5), primary key (c))"),
              "Invalid field name 'c' specified for index ''");
    EXPECT_EQ(Run("create table T (a int, b char(5) text index (z))"), "Invalid field name 'z' specified for text index");
}

TEST_F(DdlTest, IndexesAndDropping) {
    EXPECT_EQ(Run("create table T (a int not null, b char(5))"), "");
    EXPECT_EQ(Shape("T"), "a:6.0(0)! b:1.0(5) indexes=0 default");
    EXPECT_EQ(Run("create unique nocase index ByB on T (b)"), "");
    EXPECT_EQ(Shape("T"), "a:6.0(0)! b:1.0(5) indexes=1 default");
    // The name alone decides: ByB exists on b, so asking for it on a succeeds and changes nothing.
    EXPECT_EQ(Run("create index if not exists ByB on T (a)"), "");
    EXPECT_EQ(Run("create index ByZ on T (z)"), "Invalid field name 'z' specified for index 'ByZ'");
    EXPECT_EQ(Run("drop index T.ByB"), "");
    // Zero also shows that neither the repeated ByB nor the failed ByZ left an index.
    EXPECT_EQ(Shape("T"), "a:6.0(0)! b:1.0(5) indexes=0 default");
    EXPECT_EQ(Run("drop index if exists T.ByB; drop index if exists T.PRIMARY"), "");
    EXPECT_EQ(Run("drop table T"), "");
    EXPECT_FALSE(database->TableExists("T", false));
    EXPECT_EQ(Run("drop table if exists T"), "");
    EXPECT_NE(Run("drop table T"), "");
}

TEST_F(DdlTest, MemoryTablesAndScripts) {
    EXPECT_EQ(Run("create table memory M (a int); create index I on memory M (a); drop table memory M"), "");
    // After a script, Kind tells the last statement, here the third.
    EXPECT_EQ(statement->Kind(), skDropTable);
}

}  // namespace
}  // namespace korund::sqltest
