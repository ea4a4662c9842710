// Filling one table with many small records through an exclusive cursor, in
// transactions of a fixed number of rows: every append arrives, and a walk in
// record order reads them back in the order they were appended.
#include <gtest/gtest.h>

#include <vector>

#include "engine/cursor/tests/cursorfixture.h"

namespace korund::cursortest {
namespace {

class BigTableTest : public TableTest {};

// Enough records that the record-number index is more than two levels deep.
constexpr int kRows = 300000;
constexpr int kChunk = 20000;

TEST_F(BigTableTest, AppendsInTransactionsAllArriveInOrder) {
    TTableDefinition def;
    def.Fields = {Field("K", ftInteger), Field("V", ftInteger), Field("A", ftFloat)};
    Create("T", def);
    TDataCursor& c = NewCursor("T", /*exclusive=*/true);
    c.Open();
    std::vector<uint8_t> record = c.NewRecordBuffer();
    for (int i = 0; i < kRows; ++i) {
        if (i % kChunk == 0) {
            if (i > 0) database->Commit(/*end=*/true, /*forceOSFlush=*/false);
            database->StartTransaction();
        }
        c.InitRecord(record.data());
        c.PutFieldInt(1, record.data(), i % 1000);
        c.PutFieldInt(2, record.data(), i);
        const double amount = (i % 400) * 0.25;
        c.PutField(3, record.data(), &amount);
        ASSERT_EQ(ErrorCodeOf([&] { c.AppendRecord(record.data()); }), 0) << "append " << i;
    }
    database->Commit(/*end=*/true, /*forceOSFlush=*/false);
    EXPECT_EQ(c.GetRecordCount(), kRows);

    int expected = 0;
    c.SetToBegin();
    while (c.GetNextRecord(record.data()) == 0) {
        ASSERT_EQ(c.GetFieldInt(2, record.data()), expected) << "record " << expected;
        ASSERT_EQ(c.GetFieldInt(1, record.data()), expected % 1000);
        ++expected;
    }
    EXPECT_EQ(expected, kRows);
    c.SetToEnd();
    ASSERT_EQ(c.GetPriorRecord(record.data()), 0);
    EXPECT_EQ(c.GetFieldInt(2, record.data()), kRows - 1);
}

}  // namespace
}  // namespace korund::cursortest
