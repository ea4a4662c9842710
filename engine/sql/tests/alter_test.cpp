// ALTER TABLE: columns added, redefined and dropped at their positions, the
// primary key and text index, and the table options kept or changed.
#include "engine/cursor/datacursor.h"
#include "engine/storage/fieldtypes.h"
#include "sqlrows.h"
#include "sqltables.h"

namespace korund::sqltest {
namespace {

// Fixture for ALTER TABLE. SetUp gives each test a table T with two records and no primary key.
// The tests send statements through Run, which hands back the error text or "", and then read the
// table again with Fields, Rows and Keys, so a change is judged by what a later opening finds.
class AlterTest : public SqlRowsTest {
protected:
    void SetUp() override {
        SqlRowsTest::SetUp();
        ASSERT_EQ(Run("create table T (a integer, b char(8), c char(4))"), "");
        ASSERT_EQ(Run("insert into T values (1, 'eins', 'x')"), "");
        ASSERT_EQ(Run("insert into T values (2, 'zwei', 'y')"), "");
    }
    // The primary key's field names, "none" without one.
    std::string Keys(const std::string& table) {
        TDataCursor c(database);
        c.SetTableName(table);
        c.Open();
        // A table without a primary key still answers for index 0, so the default index is asked
        // for explicitly. "none" comes out unadorned only if that index lists no fields, since the
        // loop appends whatever it finds.
        std::string out = c.HasDefaultPrimaryIndex() ? "none" : "";
        const TIndexDesc primary = c.Table()->GetIndexDefinition(0);
        for (int i = 0; i < primary.FieldCount; ++i)
            out += (i ? "," : "") + c.FieldDescriptor(primary.FieldNumbers[i]).Name;
        c.Close();
        return out;
    }
};

// The cases are one chain: each statement works on the table the previous one left, so their order
// matters. In the last, "c aa b z" becomes "c n aa b z", then "c n aa b", then "c nn aa b".
TEST_F(AlterTest, ColumnsTakeTheirPlacesAndKeepTheirData) {
    const struct {
        const char* Sql;
        const char* Fields;
        // One line per record, fields parted by "|", with "-" for NULL, as an added column has in
        // old records.
        const char* Rows;
    } cases[] = {
        // A new column first: the old columns keep their values.
        {"alter table T add z integer at 1", "z a b c", "-|1|eins|x\n-|2|zwei|y\n"},
        // A position beyond the end appends.
        {"alter table T add y char(2) at 99", "z a b c y", "-|1|eins|x|-\n-|2|zwei|y|-\n"},
        {"alter table T add w integer", "z a b c y w", "-|1|eins|x|-|-\n-|2|zwei|y|-|-\n"},
        // Renamed and retyped, the data converted.
        {"alter table T redefine a aa char(20)", "z aa b c y w", "-|1|eins|x|-|-\n-|2|zwei|y|-|-\n"},
        // Moved to a place, to the end for a place beyond it.
        {"alter table T redefine c at 1", "c z aa b y w", "x|-|1|eins|-|-\ny|-|2|zwei|-|-\n"},
        {"alter table T redefine z at 40", "c aa b y w z", "x|1|eins|-|-|-\ny|2|zwei|-|-|-\n"},
        {"alter table T drop y, drop column w", "c aa b z", "x|1|eins|-\ny|2|zwei|-\n"},
        // Several items apply in written order.
        {"alter table T add n integer at 2, drop z, redefine n nn smallint", "c nn aa b", "x|-|1|eins\ny|-|2|zwei\n"},
    };
    for (const auto& c : cases) {
        // Stops at the first failure, as the later cases expect the columns this one makes.
        ASSERT_EQ(Run(c.Sql), "") << c.Sql;
        EXPECT_EQ(Fields("T"), c.Fields) << c.Sql;
        EXPECT_EQ(Rows("T"), c.Rows) << c.Sql;
    }
}

// A statement applies as a whole or not at all: in the last case b is dropped before the error,
// yet T still has it afterwards. One check after the loop therefore covers all the cases.
TEST_F(AlterTest, ErrorsLeaveTheTableAsItWas) {
    const struct {
        const char* Sql;
        const char* Error;
    } cases[] = {
        {"alter table T redefine zz integer", "Column zz not found"},
        {"alter table T drop zz", "Column zz not found"},
        {"alter table T add primary key (zz)", "Invalid field name 'zz' specified for index ''"},
        {"alter table T add q integer text index (zz)", "Invalid field name 'zz' specified for text index"},
        // The dropped column is gone for the items after it.
        {"alter table T drop b, redefine b char(2)", "Column b not found"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.Sql), c.Error) << c.Sql;
    EXPECT_EQ(Fields("T"), "a b c");
    EXPECT_EQ(Rows("T"), "1|eins|x\n2|zwei|y\n");
}

TEST_F(AlterTest, ThePrimaryKeyIsAddedOnceAndReplacedAfterADrop) {
    EXPECT_EQ(Keys("T"), "none");
    EXPECT_EQ(Run("alter table T add primary key (b)"), "");
    EXPECT_EQ(Keys("T"), "b");
    EXPECT_EQ(Run("alter table T add primary key (a)"), "Cannot REDEFINE the primary key using the ADD keyword");
    EXPECT_EQ(Keys("T"), "b");
    // The drop comes first in the same statement, so the ADD that was refused above now finds no
    // key. REDEFINE below replaces a key without a drop.
    EXPECT_EQ(Run("alter table T drop primary key, add primary key (a, c)"), "");
    EXPECT_EQ(Keys("T"), "a,c");
    EXPECT_EQ(Run("alter table T redefine primary key (c)"), "");
    EXPECT_EQ(Keys("T"), "c");
    EXPECT_EQ(Run("alter table T drop primary key"), "");
    EXPECT_EQ(Keys("T"), "none");
    EXPECT_EQ(Rows("T"), "1|eins|x\n2|zwei|y\n");
}

TEST_F(AlterTest, APrimaryKeyOverDuplicatesIsRefusedAndLosesNoRecord) {
    // Gives b the value 'eins' twice (a = 1 and 3), while a stays unique for the key that is
    // accepted at the end.
    ASSERT_EQ(Run("insert into T values (3, 'eins', 'z')"), "");
    const std::string before = Rows("T");
    const std::string refused = "code " + std::to_string(KORUND_KEYVIOL);
    // Only the indexes are rebuilt; with a new column the records are copied.
    for (const char* sql : {"alter table T add primary key (b)", "alter table T add n integer, add primary key (b)"}) {
        EXPECT_EQ(Run(sql), refused) << sql;
        EXPECT_EQ(statement->RowsAffected(), 0) << sql;
        EXPECT_EQ(Keys("T"), "none") << sql;
        EXPECT_EQ(Fields("T"), "a b c") << sql;
        EXPECT_EQ(Rows("T"), before) << sql;
    }
    EXPECT_EQ(Run("alter table T add primary key (a)"), "");
    EXPECT_EQ(Keys("T"), "a");
    EXPECT_EQ(Rows("T"), before);
}

TEST_F(AlterTest, OptionsNotWrittenKeepTheTablesValues) {
    ASSERT_EQ(Run("create table E (a integer, primary key (a) description 'Alt' encrypted with 'geheim' user major version 3)"), "");
    session->AddPassword("geheim");
    ASSERT_EQ(Run("insert into E values (5)"), "");
    // Opens the table anew on each call and gives description, encryption and version as one
    // string, such as "Alt ... 3.0".
    auto options = [&] {
        TDataCursor c(database);
        c.SetTableName("E");
        c.Open();
        const TDataTable& t = *c.Table();
        std::string out = t.GetDescription() + " " + (t.IsEncrypted() ? "encrypted:" + t.GetPassword() : "plain") +
                          " " + std::to_string(t.UserMajorVersion()) + "." + std::to_string(t.UserMinorVersion());
        c.Close();
        return out;
    };
    EXPECT_EQ(options(), "Alt encrypted:geheim 3.0");
    ASSERT_EQ(Run("alter table E add b char(3)"), "");
    EXPECT_EQ(options(), "Alt encrypted:geheim 3.0");
    // Only the description and the minor version are written: 3.0 becomes 3.2, and the major
    // version and encryption stay.
    ASSERT_EQ(Run("alter table E add c char(3), drop b description 'Neu' user minor version 2"), "");
    EXPECT_EQ(options(), "Neu encrypted:geheim 3.2");
    ASSERT_EQ(Run("alter table E drop c encrypted with ''"), "");
    EXPECT_EQ(options(), "Neu plain 3.2");
    // Without the password in the session, the record must be readable from the table as now
    // stored.
    session->RemovePassword("geheim");
    EXPECT_EQ(Rows("E"), "5\n");
}

TEST_F(AlterTest, TheTextIndexIsRebuiltFromTheNewColumns) {
    // The index names bb, which exists only once the rename in the same statement has been
    // applied.
    ASSERT_EQ(Run("alter table T redefine b bb char(8) text index (bb, c)"), "");
    TDataCursor c(database);
    c.SetTableName("T");
    c.Open();
    EXPECT_TRUE(c.IsTextIndexField(c.FieldNumber("bb")));
    EXPECT_TRUE(c.IsTextIndexField(c.FieldNumber("c")));
    EXPECT_FALSE(c.IsTextIndexField(c.FieldNumber("a")));
    c.Close();
}

}  // namespace
}  // namespace korund::sqltest
