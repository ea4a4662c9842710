// A SELECT of one table whose WHERE bounds the table's current index walks
// only that stretch of the index and tests its conditions row by row: it
// answers as the same statement does through filters over the whole table
// (the condition OR'ed with a false one gives no stretch).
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
        std::vector<uint8_t> descriptors(ParamDescriptorSize, 0);
        TFieldDesc d;
        d.FieldNo = 1;
        d.Name = "p";
        d.FieldType = ftInteger;
        d.PhysicalSize = 4;
        d.NullOffset = 0;
        d.ToBytes(descriptors.data());
        std::vector<uint8_t> values(5, 0);
        values[0] = 1;
        std::memcpy(values.data() + 1, &key, 4);
        TDataCursor* result = nullptr;
        statement->Execute(result, 1, descriptors, values, false);
        ASSERT_NE(result, nullptr);
        const std::string expected = key == 2 ? "1|b 2|B 3|b" : key == 1 ? "1|a" : key == 7 ? "1|g" : "";
        EXPECT_EQ(RowsOf(*result), expected) << key;
    }
}

}  // namespace
}  // namespace korund::sqltest
