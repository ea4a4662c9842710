// How rows go into a materialised result: the whole field area of a source
// record at once where the result's fields lie at the same places with the
// same sizes, column by column otherwise; either way every value arrives as
// reading it from the source and writing it into the result would store it.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/datafile.h"
#include "selectfixture.h"

namespace korund::sqltest {
namespace {

class RowCopy : public SelectTest {
protected:
    void SetUp() override {
        SelectTest::SetUp();
        const auto plain = [](uint8_t text) {
            return std::vector<TFieldDesc>{Field("k", ftInteger), Field("s", ftString, text),
                                           Field("n", ftSmallInt)};
        };
        CreateTable(database, "P", plain(5));
        CreateTable(database, "Q", plain(5));
        CreateTable(database, "W", plain(8));
        CreateTable(database, "B", plain(5));
        CreateTable(database, "L", {Field("k", ftInteger), Field("s", ftString, 5), Field("m", ftBlob, 0, fstMemo)});
        CreateTable(database, "N", {Field("id", ftInteger, 0, fstAutoInc), Field("s", ftString, 5)});
        TFieldDesc upper = Field("s", ftString, 5);
        upper.CharCase = fccUpper;
        CreateTable(database, "U", {Field("k", ftInteger), upper});
        Fill("P", {{"1", "ab", "7"}, {"", "", ""}, {"3", "cd", "-2"}});
        Fill("Q", {{"4", "", "8"}, {"5", "efghi", ""}});
        Fill("W", {{"6", "longer", "9"}});
        Fill("L", {{"1", "ab", "memo one"}, {"2", "", ""}});
        Fill("N", {{"", "n1"}, {"", "n2"}});
        Fill("U", {{"1", "Ab"}});
    }
    // Each record of the table as reading its first fields and writing them
    // anew through the cursor would store it.
    static std::vector<std::vector<uint8_t>> WrittenAnew(TDataCursor& c, int fields) {
        std::vector<std::vector<uint8_t>> written;
        c.SetToBegin();
        std::vector<uint8_t> row = c.NewRecordBuffer();
        while (c.GetNextRecord(row.data()) == 0) {
            std::vector<uint8_t> anew = c.NewRecordBuffer();
            c.InitRecord(anew.data());
            // Room for any field of the record.
            std::vector<uint8_t> value(c.RecordSize());
            for (int f = 1; f <= fields; ++f) {
                std::fill(value.begin(), value.end(), uint8_t{0});
                c.PutField(f, anew.data(), c.GetField(f, row.data(), value.data()) ? value.data() : nullptr);
            }
            written.push_back(std::move(anew));
        }
        return written;
    }
    // Whether the first query filled its own rows whole, and each member
    // (from the second query on) handed its rows over whole.
    std::string WholeCopies() const {
        std::string out;
        const auto& queries = statement->Queries();
        for (size_t i = 0; i < queries.size(); ++i)
            out += (i == 0 ? queries[i]->RowCopy.Whole : queries[i]->MergeCopy.Whole) ? 'W' : 'c';
        return out;
    }
};

TEST_F(RowCopy, EqualLayoutsCopyWholeOthersColumnByColumnWithTheSameRows) {
    struct Case {
        const char* Sql;
        const char* Rows;
        const char* Whole;  // per query: W whole, c column by column
    };
    const Case cases[] = {
        // Equal layouts, NULLs in every column among them.
        {"select * from P union all select * from Q", "1|ab|7 -|-|- 3|cd|-2 4|-|8 5|efghi|-", "WW"},
        {"select * from P where k > 1", "3|cd|-2", "W"},
        {"select distinct * from P order by k desc", "3|cd|-2 1|ab|7 -|-|-", "W"},
        // The first fields in their order lie where the result's do.
        {"select k, s from L union all select k, s from P", "1|ab 2|- 1|ab -|- 3|cd", "WW"},
        // A wider string of a later member widens the result: the first
        // query's rows no longer fit its layout, the wider member's do.
        {"select * from P union all select * from W", "1|ab|7 -|-|- 3|cd|-2 6|longer|9", "cW"},
        {"select * from W union all select * from P", "6|longer|9 1|ab|7 -|-|- 3|cd|-2", "Wc"},
        // Another order or a repeated column moves the fields; the member's
        // own result table has the first query's layout.
        {"select s, k, n from P union all select s, k, n from Q", "ab|1|7 -|-|- cd|3|-2 -|4|8 efghi|5|-", "cW"},
        {"select k, k, n from Q", "4|4|8 5|5|-", "c"},
        // A BLOB, an auto-increment field, a calculated column, a result
        // field that changes the case: column by column.
        {"select * from L union all select * from L", "1|ab|memo one 2|-|- 1|ab|memo one 2|-|-", "cc"},
        {"select * from N union all select * from N", "1|n1 2|n2 1|n1 2|n2", "cc"},
        {"select k, upper(s), n from P union all select k, s, n from Q", "1|AB|7 -|-|- 3|CD|-2 4|-|8 5|efghi|-", "cW"},
        {"select * from U union all select * from U", "1|AB 1|AB", "cc"},
        // A join: columns of one table's record come whole, columns of two
        // records one by one.
        {"select P.k, P.s, P.n from P, Q where P.k + 3 = Q.k", "1|ab|7", "W"},
        {"select P.k, Q.s, P.n from P, Q where P.k + 4 = Q.k", "1|efghi|7", "c"},
    };
    for (const Case& c : cases) {
        TSelectResult r = Select(c.Sql);
        EXPECT_EQ(r.Error, "") << c.Sql;
        EXPECT_EQ(r.Rows, c.Rows) << c.Sql;
        EXPECT_EQ(WholeCopies(), c.Whole) << c.Sql;
    }
}

TEST_F(RowCopy, RowsOfManyBlocksArriveInOrder) {
    // 150 rows: two full blocks of appended records and a part of one.
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 150; ++i) rows.push_back({std::to_string(i), "r" + std::to_string(i), std::to_string(i % 7)});
    Fill("B", rows);
    auto keys = [](int from, int to) {
        std::string out;
        for (int i = from; i < to; ++i) out += (out.empty() ? "" : " ") + std::to_string(i);
        return out;
    };
    struct Case {
        const char* Sql;
        std::string Keys;
        const char* Whole;
    };
    const Case cases[] = {
        {"select k from B", keys(0, 150), "W"},
        {"select k from B top 100", keys(0, 100), "W"},
        {"select k from B top 1", keys(0, 1), "W"},
        {"select k from B top 5", keys(0, 5), "W"},
        {"select k from B top 8", keys(0, 8), "W"},
        {"select k from B top 9", keys(0, 9), "W"},
        {"select k from B where k < 3 top 5", keys(0, 3), "W"},
        {"select k from B where n = 3 top 4", "3 10 17 24", "W"},
        {"select k from B where k >= 145 top 3", keys(145, 148), "W"},
        {"select k from B where k >= 100 top 70", keys(100, 150), "W"},
        {"select * from B where k < 3 union all select * from B top 5", keys(0, 3) + " " + keys(0, 2), "WW"},
        {"select * from B where k >= 70 union all select * from B union all select k, upper(s), n from B where k < 3",
         keys(70, 150) + " " + keys(0, 150) + " " + keys(0, 3), "WWW"},
        {"select k, s from B union all select k, s from B where k >= 20", keys(0, 150) + " " + keys(20, 150), "WW"},
        {"select * from B union all select * from B top 160", keys(0, 150) + " " + keys(0, 10), "WW"},
        {"select upper(s), k from B where k < 80 union all select s, k from B where k >= 80", keys(0, 150), "cW"},
    };
    for (const Case& c : cases) {
        TSelectResult r = Select(c.Sql);
        ASSERT_EQ(r.Error, "") << c.Sql;
        TDataCursor& result = *statement->MainQuery()->ResultCursor;
        const int key = result.FieldDescriptor(1).FieldType == ftInteger ? 1 : 2;
        std::string got;
        std::vector<uint8_t> record = result.NewRecordBuffer();
        result.SetToBegin();
        while (result.GetNextRecord(record.data()) == 0)
            got += (got.empty() ? "" : " ") + std::to_string(result.GetFieldInt(key, record.data()));
        EXPECT_EQ(got, c.Keys) << c.Sql;
        EXPECT_EQ(WholeCopies(), c.Whole) << c.Sql;
    }
}

TEST_F(RowCopy, AFilledResultGivesEveryRowInItsInternalOrderAndTakesChanges) {
    // The internal index of a temporary result is built only when it is
    // wanted: the result's own walk in that order, an append, a delete and
    // a sort see every row all the same.
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 100; ++i) rows.push_back({std::to_string(i), "r", "1"});
    Fill("B", rows);
    auto keys = [](TDataCursor& c, uint8_t index) {
        c.SelectIndex(index);
        std::string out = std::to_string(c.GetRecordCount()) + ":";
        std::vector<uint8_t> record = c.NewRecordBuffer();
        c.SetToBegin();
        while (c.GetNextRecord(record.data()) == 0) out += " " + std::to_string(c.GetFieldInt(1, record.data()));
        return out;
    };
    for (const char* sql : {"select * from B where k < 3 union all select * from B where k >= 98",
                            "select k, s from B where k < 3 or k >= 98"}) {
        SCOPED_TRACE(sql);
        ASSERT_EQ(Select(sql).Error, "");
        TDataCursor& result = *statement->MainQuery()->ResultCursor;
        const std::string all = "5: 0 1 2 98 99";
        EXPECT_EQ(keys(result, SysDeletedSlot), all);
        EXPECT_EQ(keys(result, NaturalOrderIndex), all);
        // A record appended and the first one deleted after the fill.
        std::vector<uint8_t> record = result.NewRecordBuffer();
        result.InitRecord(record.data());
        result.PutFieldInt(1, record.data(), 7);
        result.AppendRecord(record.data());
        EXPECT_EQ(keys(result, SysDeletedSlot), "6: 0 1 2 98 99 7");
        result.SetToBegin();
        ASSERT_EQ(result.GetNextRecord(record.data()), 0);
        result.DeleteRecord(record.data());
        EXPECT_EQ(keys(result, NaturalOrderIndex), "5: 1 2 98 99 7");
    }
    // Kept keys and sorts: ORDER BY and the row limit over a UNION ALL.
    EXPECT_EQ(Rows("select k from B where k < 2 union all select k from B where k > 97 order by 1 desc", 3), "99 98 1");
}

TEST_F(RowCopy, ProgressAndItsAbortAreAlikeWithRowsInBlocksAndThroughTheWalk) {
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 150; ++i) rows.push_back({std::to_string(i), "r", "1"});
    Fill("B", rows);
    // The rows come in blocks for the first query; the residual condition
    // sends the same rows through the walk.
    const char* const ways[] = {"select * from B", "select * from B where k >= 0 or n is null"};
    struct TSeen {
        std::vector<int> Percents;
        int AbortAt = 1000;
    };
    auto run = [&](const char* sql, int abortAt, std::string& error) {
        TSeen seen;
        seen.AbortAt = abortAt;
        statement = std::make_unique<TQueryStatement>(database);
        statement->SetProgressCallback(&seen, [](void* owner, TQueryStatement&, int percent, bool& abort) {
            auto& s = *static_cast<TSeen*>(owner);
            s.Percents.push_back(percent);
            abort = percent >= s.AbortAt;
        });
        statement->Prepare(sql);
        TDataCursor* result = nullptr;
        try {
            statement->Execute(result, 0, {}, {}, true);
        } catch (const EKorundEngineError& e) {
            error = e.ErrorExtraText;
        }
        return seen.Percents;
    };
    for (int abortAt : {1000, 40}) {
        std::string blockError, walkError;
        const std::vector<int> blocks = run(ways[0], abortAt, blockError);
        EXPECT_EQ(WholeCopies(), "W");
        const std::vector<int> walk = run(ways[1], abortAt, walkError);
        EXPECT_GT(blocks.size(), 2u);
        EXPECT_EQ(blocks, walk) << abortAt;
        EXPECT_EQ(blockError, walkError);
        EXPECT_EQ(blockError.empty(), abortAt > 100);
    }
}

TEST_F(RowCopy, AWholeCopyStoresTheBytesThatWritingEachValueWould) {
    // R holds records as a writer outside the cursor may leave them: a
    // string with trailing blanks, blanks only, bytes behind the end of a
    // string, value bytes under a NULL flag, a flag other than 1.
    CreateTable(database, "R", {Field("k", ftInteger), Field("s", ftString, 6), Field("n", ftSmallInt)});
    struct Raw {
        uint8_t KeyFlag;
        int32_t Key;
        uint8_t TextFlag;
        const char Text[7];
        uint8_t NumberFlag;
        uint16_t Number;
    };
    const Raw raws[] = {
        {1, 1, 1, "ab  ", 1, 5},
        {1, 2, 1, "      ", 0, 77},
        {0, 99, 1, "a\0xyz", 2, 6},
        {2, 4, 0, "gone", 1, 0},
        {1, 5, 1, "abcdef", 1, 65535},
    };
    std::vector<std::vector<uint8_t>> written;
    {
        TDataCursor c(database);
        c.SetTableName("R");
        c.Open();
        std::vector<uint8_t> record = c.NewRecordBuffer();
        const TFieldDesc& k = c.FieldDescriptor(1);
        const TFieldDesc& s = c.FieldDescriptor(2);
        const TFieldDesc& n = c.FieldDescriptor(3);
        for (const Raw& raw : raws) {
            c.InitRecord(record.data());
            record[k.NullOffset] = raw.KeyFlag;
            std::memcpy(record.data() + k.NullOffset + 1, &raw.Key, 4);
            record[s.NullOffset] = raw.TextFlag;
            std::memcpy(record.data() + s.NullOffset + 1, raw.Text, 6);
            record[n.NullOffset] = raw.NumberFlag;
            std::memcpy(record.data() + n.NullOffset + 1, &raw.Number, 2);
            c.AppendRecord(record.data());
        }
        // What each record would be when its values were read and written
        // anew through the cursor.
        written = WrittenAnew(c, 3);
    }
    ASSERT_EQ(written.size(), std::size(raws));
    for (const char* sql : {"select * from R union all select * from R", "select * from R where k > 0 or k is null"}) {
        SCOPED_TRACE(sql);
        TSelectResult r = Select(sql);
        ASSERT_EQ(r.Error, "");
        ASSERT_EQ(WholeCopies().find('c'), std::string::npos);
        TDataCursor& result = *statement->MainQuery()->ResultCursor;
        ASSERT_EQ(result.RecordSize(), written[0].size());
        std::vector<uint8_t> record = result.NewRecordBuffer();
        size_t i = 0;
        result.SetToBegin();
        while (result.GetNextRecord(record.data()) == 0) {
            const std::vector<uint8_t>& want = written[i++ % written.size()];
            EXPECT_TRUE(std::equal(record.begin() + SlotFirstField, record.end(), want.begin() + SlotFirstField))
                << "row " << i;
        }
        EXPECT_EQ(i, std::string(sql).find("union") != std::string::npos ? 2 * written.size() : written.size());
    }
}

}  // namespace
}  // namespace korund::sqltest

namespace korund::sqltest {
namespace {

TEST_F(RowCopy, AUnionAllChainFillsAMemoryResultAndLetsItsTablesGoAgain) {
    // Memos of many lengths, NULL and longer than a block among them, read
    // in file order ahead of their rows.
    CreateTable(database, "LONG", {Field("k", ftInteger), Field("s", ftString, 5), Field("m", ftBlob, 0, fstMemo)});
    std::vector<std::vector<std::string>> rows;
    std::string expected;
    for (int i = 0; i < 150; ++i) {
        const std::string memo(static_cast<size_t>(i * 37 % 3000), static_cast<char>('a' + i % 26));
        rows.push_back({std::to_string(i), "x", memo});
        expected += (expected.empty() ? "" : " ") + std::to_string(i) + "|x|" + (memo.empty() ? "-" : memo);
    }
    Fill("LONG", rows);
    const std::string fromL = "1|ab|memo one 2|-|-";
    TSelectResult r = Select("select * from LONG union all select * from L union all select * from LONG");
    EXPECT_EQ(r.Error, "");
    EXPECT_EQ(r.Rows, expected + " " + fromL + " " + expected);
    const auto& queries = statement->Queries();
    ASSERT_EQ(queries.size(), 3u);
    EXPECT_TRUE(queries[0]->ResultInMemory);
    // The tables read are free for writers again.
    for (const auto& q : queries)
        for (const auto& table : q->FromList) EXPECT_FALSE(table->Cursor->Table()->ReadSemaphoreHeld());
    // A link without ALL sorts the rows: a result of its own on disk.
    r = Select("select * from P union select * from P");
    EXPECT_EQ(r.Rows, "-|-|- 1|ab|7 3|cd|-2");
    EXPECT_FALSE(statement->Queries()[0]->ResultInMemory);
    r = Select("select * from L");
    EXPECT_FALSE(statement->Queries()[0]->ResultInMemory);
}

}  // namespace
}  // namespace korund::sqltest

namespace korund::sqltest {
namespace {

// A whole copy clears what lies behind a string's end and under a NULL flag
// wherever a stray byte sits there: strings of every length of fields of
// sizes about a word's and a few words', each with one stray byte at every
// place behind its end (or none), and a NULL value with one under it at
// every place. The strings are of plain letters, of blanks and of the bytes
// 1, 128 and 255 (next to a zero, a borrow in a test of a word's bytes
// reaches them). Every row must arrive as writing its values anew would
// store it.
TEST_F(RowCopy, AWholeCopyClearsAStrayByteAtEveryPlaceBehindAStringOrUnderANull) {
    for (const uint8_t size : {1, 7, 8, 9, 15, 16, 20, 33}) {
        SCOPED_TRACE(size);
        const size_t Size = size;
        const std::string table = "Z" + std::to_string(Size);
        CreateTable(database, table, {Field("s", ftString, size), Field("k", ftInteger)});
        std::vector<std::vector<uint8_t>> written;
        {
            TDataCursor c(database);
            c.SetTableName(table);
            c.Open();
            const TFieldDesc& s = c.FieldDescriptor(1);
            const TFieldDesc& k = c.FieldDescriptor(2);
            std::vector<uint8_t> record = c.NewRecordBuffer();
            // flag: the string's flag; stray: the place of the stray byte in
            // the string's bytes (Size: none; the byte behind the last
            // character is the field's last).
            const auto append = [&](uint8_t flag, size_t length, size_t stray, int32_t key, uint8_t letter = 'x') {
                c.InitRecord(record.data());
                uint8_t* text = record.data() + s.NullOffset + 1;
                record[s.NullOffset] = flag;
                std::memset(text, letter, length);
                if (stray <= Size) text[stray] = 'z';
                record[k.NullOffset] = 1;
                std::memcpy(record.data() + k.NullOffset + 1, &key, 4);
                c.AppendRecord(record.data());
            };
            int32_t key = 0;
            for (const uint8_t letter : {uint8_t{'x'}, uint8_t{' '}, uint8_t{1}, uint8_t{128}, uint8_t{255}})
                for (size_t length = 0; length <= Size; ++length)
                    for (size_t stray = length + 1; stray <= Size + 1; ++stray) append(1, length, stray, ++key, letter);
            for (size_t stray = 0; stray <= Size + 1; ++stray) append(0, 0, stray, ++key);
            written = WrittenAnew(c, 2);
        }
        TSelectResult r = Select("select * from " + table);
        ASSERT_EQ(r.Error, "");
        ASSERT_EQ(WholeCopies(), "W");
        TDataCursor& result = *statement->MainQuery()->ResultCursor;
        ASSERT_EQ(result.RecordSize(), written[0].size());
        std::vector<uint8_t> record = result.NewRecordBuffer();
        size_t i = 0;
        result.SetToBegin();
        while (result.GetNextRecord(record.data()) == 0) {
            ASSERT_LT(i, written.size());
            const std::vector<uint8_t>& want = written[i++];
            EXPECT_TRUE(std::equal(record.begin() + SlotFirstField, record.end(), want.begin() + SlotFirstField))
                << "row " << i;
        }
        EXPECT_EQ(i, written.size());
    }
}

}  // namespace
}  // namespace korund::sqltest

namespace korund::sqltest {
namespace {

// A statement's block of result records may be one a statement before left
// full of its own, wider records. Nothing of them shows in the next
// results: each record holds exactly what writing its values anew stores,
// whole copies, column copies and calculated columns alike, in blocks of
// every size.
TEST_F(RowCopy, ABlockOfRecordsLeftByAWiderResultLeavesNothingInTheNextOne) {
    CreateTable(database, "G", {Field("a", ftString, 200), Field("b", ftString, 200)});
    std::vector<std::vector<std::string>> wide;
    for (int i = 0; i < 70; ++i) wide.push_back({std::string(200, 'x'), std::string(199, static_cast<char>('a' + i % 26))});
    Fill("G", wide);
    const char* const queries[] = {
        "select * from P", "select k, s from P top 2", "select upper(s), k from P", "select n, k from P top 1",
        "select * from Q union all select * from P", "select s from W", "select s, k from P", "select s, n, k from P top 2",
        "select k, s from Q union all select k, s from P top 3", "select n, s into Named from P",
    };
    for (const char* sql : queries) {
        SCOPED_TRACE(sql);
        ASSERT_EQ(Select("select * from G").Error, "");
        TSelectResult r = Select(sql);
        ASSERT_EQ(r.Error, "");
        TDataCursor& result = *statement->MainQuery()->ResultCursor;
        std::vector<uint8_t> record = result.NewRecordBuffer();
        int rows = 0;
        result.SetToBegin();
        while (result.GetNextRecord(record.data()) == 0) {
            ++rows;
            std::vector<uint8_t> anew = result.NewRecordBuffer();
            result.InitRecord(anew.data());
            for (int f = 1; f <= result.FieldCount(); ++f) {
                uint8_t value[256] = {};
                result.PutField(f, anew.data(), result.GetField(f, record.data(), value) ? value : nullptr);
            }
            EXPECT_TRUE(std::equal(record.begin() + SlotFirstField, record.end(), anew.begin() + SlotFirstField))
                << "row " << rows;
        }
        EXPECT_GT(rows, 0);
    }
}

}  // namespace
}  // namespace korund::sqltest
