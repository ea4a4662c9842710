// Aggregates: the value forms of aggregate columns, their accumulation by
// kind and type, the grouping sort's fold, averages and row limit on a
// result table made through the cursor, and aggregate SELECTs (GROUP BY,
// HAVING, the single group, the COUNT(*) count through filters).
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>

#include "engine/cursor/datacursor.h"
#include "engine/sql/dataquery.h"
#include "engine/storage/baseroutines.h"
#include "engine/storage/fieldtypes.h"
#include "engine/storage/leio.h"
#include "selectfixture.h"
#include "sqlfixture.h"
#include "sqltables.h"

namespace korund::sqltest {
namespace {

using TBytes = std::vector<uint8_t>;

// The tests compare whole buffers, so each value starts from AggregateValueSize zero bytes. A
// function under test that leaves stray bytes behind a shorter value therefore fails the
// comparison, even when the value itself is right.
TBytes Value() { return TBytes(AggregateValueSize, 0); }
// The writer is a template argument, so T and Put fix the width and signedness of the stored value
// while the bytes past it stay zero. For small non-negative numbers the I32 and I64 forms are thus
// the same bytes: 65534 is FE FF followed by zeros in both.
template <class T, void (*Put)(uint8_t*, T)>
TBytes Stored(T v) {
    TBytes b = Value();
    Put(b.data(), v);
    return b;
}
// The cast keeps the bit pattern, so I16(-1) and U16(65535) are the same bytes FF FF. What tells
// them apart in the cases below is the type code passed along with the buffer.
TBytes I16(int16_t v) { return Stored<uint16_t, le::PutU16>(static_cast<uint16_t>(v)); }
TBytes U16(uint16_t v) { return Stored<uint16_t, le::PutU16>(v); }
TBytes I32(int32_t v) { return Stored<int32_t, le::PutI32>(v); }
TBytes I64(int64_t v) { return Stored<int64_t, le::PutI64>(v); }
TBytes F64(double v) { return Stored<double, le::PutF64>(v); }
// The text goes through Currency before it becomes BCD. Scale is the number of decimal places
// given to CurrencyToBcd, so the expected values have to be built with the scale the accumulator
// ends up with.
TBytes Bcd(const char* text, int scale) {
    TBytes b = Value();
    CurrencyToBcd(scale, platform::rtl::StrToCurr(text), b.data());
    return b;
}
// The terminator is not copied; the zero fill of Value() supplies it. The text therefore has to be
// shorter than AggregateValueSize.
TBytes Text(const char* text) {
    TBytes b = Value();
    std::memcpy(b.data(), text, std::strlen(text));
    return b;
}

// Input is a column value in its source type and Expected the same buffer after the conversion, so
// a case shows both the new width and the new type.
struct PrepareCase {
    const char* Name;
    uint8_t Kind;
    uint8_t SourceType;
    TBytes Input;
    TBytes Expected;
};

// Widening has to follow the sign of the source type. The 16-bit -2 is FE FF and becomes FE FF FF
// FF, while the ftWord 65535 is FF FF and becomes FF FF 00 00. Averages turn integers into doubles
// but leave BCD as it is, and a count replaces the value by the integer 1.
TEST(AggregateValues, PrepareWidensSumsMakesAveragesFloatAndCountsOne) {
    const PrepareCase cases[] = {
        {"sum of 16-bit is 32-bit, sign kept", akSum, ftSmallInt, I16(-2), I32(-2)},
        {"sum of 16-bit unsigned is 32-bit, zero-extended", akSum, ftWord, U16(65535), I32(65535)},
        {"sum of 32-bit is 64-bit, sign kept", akSum, ftInteger, I32(-7), I64(-7)},
        {"running sum widens like sum", akRunSum, ftSmallInt, I16(-300), I32(-300)},
        {"sum of 64-bit stays", akSum, ftLargeInt, I64(int64_t{1} << 40), I64(int64_t{1} << 40)},
        {"sum of float stays", akSum, ftFloat, F64(1.5), F64(1.5)},
        {"average of 16-bit is float", akAvg, ftSmallInt, I16(-3), F64(-3.0)},
        {"average of 32-bit is float", akAvg, ftInteger, I32(100000), F64(100000.0)},
        {"average of 16-bit unsigned is float", akAvg, ftWord, U16(65535), F64(65535.0)},
        {"average of 64-bit is float", akAvg, ftLargeInt, I64(-(int64_t{1} << 40)), F64(-1099511627776.0)},
        {"average of BCD stays", akAvg, ftBCD, Bcd("1.25", 2), Bcd("1.25", 2)},
        {"count of a text is 1", akCount, ftString, Text("abc"), [] {
             // The count is written over the first four bytes of the text. They cover the three
             // letters of "abc" and its terminator, so the expected buffer holds the integer 1 and
             // zeros.
             TBytes b = Text("abc");
             le::PutI32(b.data(), 1);
             return b;
         }()},
        {"minimum stays", akMin, ftInteger, I32(-5), I32(-5)},
        {"no aggregate stays", akNone, ftSmallInt, I16(-2), I16(-2)},
    };
    for (const auto& c : cases) {
        // PrepareAggregateInput rewrites the buffer in place, so it gets a copy and the table of
        // cases stays constant.
        TBytes value = c.Input;
        PrepareAggregateInput(c.Kind, c.SourceType, value.data());
        EXPECT_EQ(value, c.Expected) << c.Name;
    }
}

// One step of a fold: Value is added to, or compared with, Accumulator, and Expected is the
// accumulator afterwards. The overflow test below uses the same struct and leaves Expected empty,
// because it compares with the accumulator from before the call.
struct AccumulateCase {
    const char* Name;
    uint8_t Kind;
    uint8_t ResultType;
    // When this is set, the bytes of Accumulator are not a value. The maximum of a null
    // accumulator and -5 has to be -5; comparing with the zero bytes would give 0.
    bool AccumulatorNull;
    TBytes Accumulator;
    TBytes Value;
    // Decimal places of the BCD result. With Scale 1 the sum 1.04 + 0.02 = 1.06 is stored as 1.1,
    // although both operands came with two places.
    uint8_t Scale;
    TBytes Expected;
};

// The sum of two ftSmallInt or ftWord values runs in a 32-bit accumulator, whereas minimum and
// maximum compare the 16-bit values themselves. AVG adds here just as SUM does, for example 1.5 +
// 2.0 = 3.5; the division belongs to the end of a group and is covered by the grouping sort tests.
TEST(AggregateValues, AccumulateByKindAndResultType) {
    const AccumulateCase cases[] = {
        {"count adds one", akCount, ftInteger, false, I32(5), I32(1), 0, I32(6)},
        {"sum of 16-bit values goes past 16 bits", akSum, ftInteger, false, I32(32767), I32(32767), 0,
         I64(65534)},
        {"16-bit value into a 32-bit accumulator", akSum, ftSmallInt, false, I32(70000), I16(-2), 0, I32(69998)},
        {"16-bit unsigned value into a 32-bit accumulator", akSum, ftWord, false, I32(1), U16(65535), 0,
         I32(65536)},
        {"64-bit", akSum, ftLargeInt, false, I64(int64_t{1} << 40), I64(-5), 0, I64((int64_t{1} << 40) - 5)},
        {"float", akRunSum, ftFloat, false, F64(1.5), F64(2.25), 0, F64(3.75)},
        {"timestamp", akSum, ftTimeStamp, false, F64(1000.0), F64(500.0), 0, F64(1500.0)},
        {"date", akSum, ftDate, false, I32(730000), I32(2), 0, I32(730002)},
        {"BCD keeps its scale", akSum, ftBCD, false, Bcd("1.25", 2), Bcd("2.5", 2), 2, Bcd("3.75", 2)},
        {"BCD rounds to the column's scale", akSum, ftBCD, false, Bcd("1.04", 2), Bcd("0.02", 2), 1,
         Bcd("1.1", 1)},
        {"BCD sum from a null accumulator", akSum, ftBCD, true, Value(), Bcd("-0.5", 2), 2, Bcd("-0.5", 2)},
        {"minimum of a null accumulator is the value", akMin, ftInteger, true, Value(), I32(-3), 0, I32(-3)},
        {"maximum of a null accumulator is the value", akMax, ftInteger, true, Value(), I32(-5), 0, I32(-5)},
        {"minimum keeps the smaller", akMin, ftInteger, false, I32(-5), I32(-3), 0, I32(-5)},
        {"maximum takes the larger", akMax, ftInteger, false, I32(-5), I32(-3), 0, I32(-3)},
        {"16-bit compares signed", akMin, ftSmallInt, false, I16(1), I16(-1), 0, I16(-1)},
        {"16-bit unsigned compares unsigned", akMin, ftWord, false, U16(1), U16(65535), 0, U16(1)},
        {"64-bit maximum", akMax, ftLargeInt, false, I64(-1), I64(int64_t{1} << 33), 0, I64(int64_t{1} << 33)},
        {"float minimum", akMin, ftFloat, false, F64(-0.5), F64(-0.25), 0, F64(-0.5)},
        {"time maximum", akMax, ftTime, false, I32(3600000), I32(7200000), 0, I32(7200000)},
        {"BCD maximum", akMax, ftBCD, false, Bcd("2.5", 2), Bcd("10", 2), 2, Bcd("10", 2)},
        {"BCD minimum keeps the smaller", akMin, ftBCD, false, Bcd("-2.5", 2), Bcd("10", 2), 2, Bcd("-2.5", 2)},
        {"average sums floats", akAvg, ftFloat, false, F64(1.5), F64(2.0), 0, F64(3.5)},
        {"average sums dates as integers", akAvg, ftDate, false, I32(730000), I32(730010), 0, I32(1460010)},
        {"average sums BCD", akAvg, ftBCD, false, Bcd("0.1", 2), Bcd("0.2", 2), 2, Bcd("0.3", 2)},
        {"average sums timestamps", akAvg, ftTimeStamp, false, F64(10.0), F64(20.0), 0, F64(30.0)},
        {"other types stay", akSum, ftBoolean, false, I16(1), I16(1), 0, I16(1)},
    };
    for (const auto& c : cases) {
        // The accumulator is updated in place, so each case works on its own copy.
        TBytes acc = c.Accumulator;
        AccumulateAggregate(c.Kind, c.ResultType, c.AccumulatorNull, acc.data(), c.Value.data(), c.Scale);
        EXPECT_EQ(acc, c.Expected) << c.Name;
    }
}

// A sum that does not fit its accumulator has to raise an error instead of wrapping. The width
// follows the result type: ftLargeInt has the 64-bit limits, while ftSmallInt and ftDate already
// stop at 32 bits, as in INT32_MAX - 1 + 2. The average of dates obeys the same limit because it
// adds dates as integers.
TEST(AggregateValues, IntegerSumsOutsideTheirAccumulatorAreAnOverflow) {
    constexpr int64_t max64 = INT64_MAX;
    const AccumulateCase cases[] = {
        {"64-bit past the top", akSum, ftLargeInt, false, I64(max64), I64(1), 0, {}},
        {"64-bit past the bottom", akRunSum, ftLargeInt, false, I64(INT64_MIN), I64(-1), 0, {}},
        {"16-bit values past 32 bits", akSum, ftSmallInt, false, I32(INT32_MAX), I16(1), 0, {}},
        {"dates past 32 bits", akSum, ftDate, false, I32(INT32_MAX - 1), I32(2), 0, {}},
        {"average of dates past 32 bits", akAvg, ftDate, false, I32(INT32_MIN), I32(-1), 0, {}},
    };
    for (const auto& c : cases) {
        TBytes acc = c.Accumulator;
        // Kept to show that the range check comes before the store: after the error the
        // accumulator still holds its old sum.
        const TBytes before = acc;
        try {
            AccumulateAggregate(c.Kind, c.ResultType, c.AccumulatorNull, acc.data(), c.Value.data(), c.Scale);
            // ADD_FAILURE records the failure and lets the loop go on, so one case without an
            // error does not hide the others.
            ADD_FAILURE() << c.Name << ": no error";
        } catch (const EKorundEngineError& e) {
            EXPECT_EQ(e.ErrorCode, KORUND_SQLPARSE) << c.Name;
            // The search text stops at the opening quote because the cases run with different
            // aggregate kinds, and what follows the quote is left open here. The SELECT test
            // further down checks the complete message for SUM.
            EXPECT_NE(e.ErrorExtraText.find("Arithmetic overflow in '"), std::string::npos) << c.Name;
        }
        EXPECT_EQ(acc, before) << c.Name;
    }
    // The edge itself is still a sum.
    TBytes acc = I64(max64 - 1);
    // The temporary made by I64(1) lives until the end of the full expression, so its pointer
    // stays valid during the call.
    AccumulateAggregate(akSum, ftLargeInt, false, acc.data(), I64(1).data(), 0);
    EXPECT_EQ(acc, I64(max64));
}

// A result table as a grouped SELECT makes it: the group column, one column
// per aggregate in its result type, and the hidden AVG counters after them.
class GroupingSortTest : public SqlTest {
protected:
    // SourceType is the type of the values fed in and ResultType the type of the column that
    // collects them. Append needs the first to convert a value, Build and Rows need the second to
    // create the column and to read it.
    struct Column {
        uint8_t Kind;
        uint8_t SourceType;
        uint8_t ResultType;
        uint8_t Scale = 0;
    };

    // The query was built on the fixture's statement and owns a cursor on its database, so it has
    // to go before the base class cleans up.
    void TearDown() override {
        query.reset();
        SqlTest::TearDown();
    }
    // Sets up by hand what SortByGroupBy works on: the select list with its result numbers, the
    // GROUP BY list and an open result table. The table's fields must stand in the order of the
    // result numbers, group column first, then the aggregates, then the AVG counters.
    void Build(std::vector<Column> columns) {
        columns_ = std::move(columns);
        query = std::make_unique<TDataQuery>(statement.get());
        std::vector<TFieldDesc> fields{Field("g", ftInteger)};
        for (const Column& c : columns_) {
            auto f = std::make_unique<TResultField>(query.get());
            f->AggregateKind = c.Kind;
            f->ResultType = c.ResultType;
            f->ResultScale = c.Scale;
            query->SelectList.push_back(std::move(f));
        }
        // The group column goes in front after the aggregates were added, and the numbering
        // follows only then. It therefore gets result number 1 and the aggregate at index i of
        // columns_ gets i + 2, the offset that Append and Rows use.
        query->SelectList.insert(query->SelectList.begin(), std::make_unique<TResultField>(query.get()));
        for (size_t i = 0; i < query->SelectList.size(); ++i)
            query->SelectList[i]->ResultNumber = static_cast<uint16_t>(i + 1);
        // AvgCounterCount is read below to decide how many hidden integer columns the table gets,
        // so the counters are numbered before the fields are completed.
        query->NumberAvgCounters();
        for (const Column& c : columns_) {
            TFieldDesc f = Field("c" + std::to_string(fields.size()), c.ResultType);
            f.Scale = c.Scale;
            fields.push_back(f);
        }
        // The number in the name is the field's own position, counted from 1. With one group
        // column and six aggregates there are seven fields so far, and the counter becomes
        // Sys__Avg__Count8.
        for (int i = 0; i < query->AvgCounterCount; ++i)
            fields.push_back(Field("Sys__Avg__Count" + std::to_string(fields.size() + 1), ftInteger));
        auto group = std::make_unique<TGroupByField>(query.get());
        // Ties the grouping to field 1 of the result table, the column g.
        group->ResultNumber = 1;
        query->GroupBy.push_back(std::move(group));
        query->HasGroupBy = true;
        CreateTable(database, "RESULT", fields);
        // The query owns its result cursor.
        result = new TDataCursor(database);
        result->SetTableName("RESULT");
        result->SetExclusive(true);
        result->Open();
        // From here on the raw pointer in the fixture only borrows the cursor; it must not be used
        // once the query is reset.
        query->ResultCursor = result;
    }
    // One joined row as the row loop appends it: every aggregate column
    // gets the value in its accumulation form (null stays null).
    void Append(int32_t g, std::optional<TBytes> x) {
        TBytes record = result->NewRecordBuffer();
        result->InitRecord(record.data());
        result->PutFieldInt(1, record.data(), g);
        for (size_t i = 0; i < columns_.size(); ++i) {
            if (!x) continue;
            // Each column needs a fresh copy, because the conversion is done in place and differs
            // by kind: -5 becomes a 64-bit integer for SUM, a double for AVG and 1 for COUNT.
            TBytes value = *x;
            PrepareAggregateInput(columns_[i].Kind, columns_[i].SourceType, value.data());
            result->PutField(static_cast<int>(i + 2), record.data(), value.data());
        }
        result->AppendRecord(record.data());
    }
    // Every record: "g:" and each aggregate column ("null" or its value
    // read as the result type).
    std::string Rows() {
        // Reads the records in the cursor's order, so the string also shows whether the groups
        // came out sorted. The hidden counters are left out, since the loop runs over columns_
        // only.
        std::string rows;
        TBytes record = result->NewRecordBuffer();
        result->SetToBegin();
        while (result->GetNextRecord(record.data()) == 0) {
            rows += rows.empty() ? "" : " | ";
            rows += std::to_string(result->GetFieldInt(1, record.data())) + ":";
            for (size_t i = 0; i < columns_.size(); ++i) {
                TBytes v = Value();
                rows += i ? "," : "";
                // GetField returns false for a null column, in which case the buffer holds nothing
                // to print.
                if (!result->GetField(static_cast<int>(i + 2), record.data(), v.data())) {
                    rows += "null";
                    continue;
                }
                switch (columns_[i].ResultType) {
                    case ftLargeInt: rows += std::to_string(le::I64(v.data())); break;
                    // The way through Currency prints a whole average such as -4.0 as -4.
                    case ftFloat: rows += platform::rtl::CurrToStr(Currency::FromDouble(le::F64(v.data()))); break;
                    case ftBCD: rows += platform::rtl::CurrToStr(BcdToCurrency(v.data())); break;
                    // Reads 32 bits, which fits the remaining result types used in these tests,
                    // ftInteger and ftDate.
                    default: rows += std::to_string(le::I32(v.data())); break;
                }
            }
        }
        return rows;
    }

    std::vector<Column> columns_;
    std::unique_ptr<TDataQuery> query;
    TDataCursor* result = nullptr;
};

// Group 2 gives sum -8 from two values and one null, and its average is -8 / 2 = -4: the hidden
// counter leaves the null out, as a division by all three rows would give -2.67. The running sum
// goes 4, then 4 - 8 = -4, and stays -4 across group 3, whose own sum is null.
TEST_F(GroupingSortTest, FoldsEveryKindPerGroupWithNullRows) {
    Build({{akSum, ftInteger, ftLargeInt},
           {akRunSum, ftInteger, ftLargeInt},
           {akCount, ftInteger, ftInteger},
           {akMin, ftInteger, ftInteger},
           {akMax, ftInteger, ftInteger},
           {akAvg, ftInteger, ftFloat}});
    // Group 1 starts with a null row (its count starts from 0), group 2
    // holds null, -5, -3, group 3 only a null.
    Append(2, I32(-5));
    Append(1, std::nullopt);
    Append(3, std::nullopt);
    Append(2, std::nullopt);
    Append(1, I32(4));
    Append(2, I32(-3));
    // The rows were appended with the keys 2, 1, 3, 2, 1, 2, so the sort has to bring equal keys
    // together before it folds them. The argument -1 means no row limit.
    query->SortByGroupBy(-1);
    // The running sum carries each group on from the groups before it; an
    // average over only nulls is 0.
    EXPECT_EQ(Rows(), "1:4,4,1,4,4,4 | 2:-8,-4,2,-5,-3,-4 | 3:null,-4,0,null,null,0");
}

TEST_F(GroupingSortTest, AveragesRoundByResultTypeAndTheLimitKeepsWholeGroups) {
    Build({{akAvg, ftBCD, ftBCD, 2}, {akAvg, ftDate, ftDate}, {akSum, ftSmallInt, ftInteger}});
    // Append gives one value to every column, but here each column takes a value of its own type,
    // so the records are built directly.
    const auto row = [&](int32_t g, const char* money, int32_t day, int16_t small) {
        TBytes record = result->NewRecordBuffer();
        result->InitRecord(record.data());
        result->PutFieldInt(1, record.data(), g);
        TBytes v = Bcd(money, 2);
        result->PutField(2, record.data(), v.data());
        result->PutFieldInt(3, record.data(), day);
        TBytes s = I16(small);
        // The result column is a 32-bit ftInteger, so the 16-bit value has to be widened before it
        // is stored. The money and the date already have the form their averages add up.
        PrepareAggregateInput(akSum, ftSmallInt, s.data());
        result->PutField(4, record.data(), s.data());
        result->AppendRecord(record.data());
    };
    row(1, "1", 10, 30000);
    row(1, "2", 11, 30000);
    row(1, "2", 11, 30000);
    row(2, "0.01", 7, -1);
    row(2, "0.02", 8, -1);
    row(3, "5", 1, 1);
    // 5 / 3 rounds to 1.67; dates 32 / 3 to 11; 0.03 / 2 to 0.02 at scale
    // 2; 7.5 rounds away from zero to 8. The sum of 16-bit values passes
    // 16 bits.
    query->SortByGroupBy(2);
    EXPECT_EQ(Rows(), "1:1.67,11,90000 | 2:0.02,8,-2");
}

// T: g, x (with nulls), s (16-bit), a, b; U: g, w.
class AggregateSelect : public SelectTest {
protected:
    void SetUp() override {
        SelectTest::SetUp();
        CreateTable(database, "T",
                    {Field("g", ftInteger), Field("x", ftInteger), Field("s", ftSmallInt), Field("a", ftInteger),
                     Field("b", ftInteger)});
        // An empty string becomes a null. The keys come unsorted and no two neighbouring rows
        // share one, so grouping cannot rely on the order of the rows. The last row has a = 3 in
        // group 2, so sums over a differ from sums over g.
        Fill("T", {{"2", "-5", "30000", "2", "2"},
                   {"1", "", "30000", "1", "1"},
                   {"3", "", "30000", "3", "2"},
                   {"2", "", "30000", "2", "1"},
                   {"1", "4", "30000", "1", "2"},
                   {"2", "-3", "30000", "3", "3"}});
        CreateTable(database, "U", {Field("g", ftInteger), Field("w", ftInteger)});
        Fill("U", {{"1", "10"}, {"2", "20"}, {"2", "30"}});
    }
    // The percentages the progress call-back saw, separated by blanks.
    std::string Progress(const std::string& sql, std::string& rows) {
        statement = std::make_unique<TQueryStatement>(database);
        std::string seen;
        // The callback captures nothing and gets the collecting string through its owner pointer.
        // It leaves the abort flag alone, so the statement runs to its end.
        statement->SetProgressCallback(&seen, [](void* owner, TQueryStatement&, int percent, bool&) {
            std::string& text = *static_cast<std::string*>(owner);
            text += (text.empty() ? "" : " ") + std::to_string(percent);
        });
        statement->Prepare(sql);
        TDataCursor* result = nullptr;
        statement->Execute(result, 0, {}, {}, true);
        rows = result ? RowsOf(*result) : "no result";
        return seen;
    }
};

struct SqlCase {
    const char* Sql;
    const char* Rows;
};

// In the expected text a bar separates columns, a blank separates rows and a dash is a null. The
// average over x is -4 / 3 because three of the six rows hold a value. In the join, group 1 gives
// 2 rows with w = 10, so 20, and group 2 gives 3 * 2 = 6 rows with 3 * (20 + 30) = 150, together 8
// rows and 170.
TEST_F(AggregateSelect, AggregatesWithNullRowsPerKind) {
    const SqlCase cases[] = {
        {"select count(x), count(*) from T", "3|6"},
        {"select sum(x), runsum(x), min(x), max(x), avg(x) from T", "-4|-4|-5|4|-1.333333"},
        // null, -5, -3
        {"select max(x), min(x) from T where g = 2", "-3|-5"},
        // No qualifying row: one row, COUNT 0 and every other aggregate null.
        {"select sum(x), avg(x) from T where g = 9", "-|-"},
        {"select count(x), count(*), min(x), runsum(x) from T where g = 9", "0|0|-|-"},
        // Group 1 starts with its null row; group 3 has only a null.
        {"select g, count(x), count(*) from T group by g", "1|1|2 2|2|3 3|0|1"},
        {"select g, sum(x), min(x), max(x) from T group by g", "1|4|4|4 2|-8|-5|-3 3|-|-|-"},
        // An average over only nulls is 0.
        {"select g, avg(x) from T group by g", "1|4 2|-4 3|0"},
        // A running sum carries on from the groups before; alone it is SUM.
        {"select g, runsum(x) from T group by g", "1|4 2|-4 3|-4"},
        {"select runsum(a), sum(a) from T", "12|12"},
        {"select g, count(*) from T group by g having count(*) > 1", "1|2 2|3"},
        {"select g, sum(a) from T group by g having sum(a) >= 3 and g > 1", "2|7 3|3"},
        // 6 * 30000 passes 16 bits.
        {"select sum(s) from T", "180000"},
        {"select avg(a), avg(s) from T", "2|30000"},
        {"select count(*), 5 from T", "6|5"},
        {"select g, max(x) from T group by g order by 2 desc", "1|4 2|-3 3|-"},
        // Aggregates over expressions take the evaluator's value.
        {"select count(x + 1), sum(x * 2), max(a - b) from T", "3|-8|1"},
        {"select g, sum(x * 2), count(x + 1) from T group by g", "1|8|1 2|-16|2 3|-|0"},
        // Over joined rows: each T row of group 1 meets one U row, of group 2
        // two, of group 3 none.
        {"select count(*), sum(w) from T, U where T.g = U.g", "8|170"},
        {"select T.g, count(*), sum(w) from T, U where T.g = U.g group by T.g", "1|2|20 2|6|150"},
    };
    for (const auto& c : cases) EXPECT_EQ(Rows(c.Sql), c.Rows) << c.Sql;
}

TEST_F(AggregateSelect, ASumPastSixtyFourBitsIsTheOverflowOfThePlusOperator) {
    CreateTable(database, "L", {Field("l", ftLargeInt)});
    // The cursor lives only inside the lambda, so it is gone again before the next SELECT reads
    // the table.
    const auto add = [&](int64_t value) {
        TDataCursor c(database);
        c.SetTableName("L");
        c.Open();
        std::vector<uint8_t> record = c.NewRecordBuffer();
        c.InitRecord(record.data());
        c.PutField(1, record.data(), &value);
        c.AppendRecord(record.data());
    };
    // The two values add up to exactly INT64_MAX, the largest sum that is still a result. The 1
    // added later takes it one past the limit.
    add(INT64_MAX - 7);
    add(7);
    EXPECT_EQ(Rows("select sum(l) from L"), "9223372036854775807");
    EXPECT_EQ(Rows("select l + 1 from L where l = 7"), "8");
    add(1);
    EXPECT_EQ(Select("select sum(l) from L").Error, "Arithmetic overflow in 'SUM' function");
    // The three values of l differ, so each group sums a single row and nothing overflows. The
    // limit applies to the sum of a group, not to the whole table.
    EXPECT_EQ(Select("select l, sum(l) from L group by l").Error, "");
}

TEST_F(AggregateSelect, AverageOfIntegersIsFloatAndSumOf16BitIs32Bit) {
    TSelectResult r = Select("select avg(a), sum(s), sum(a), count(x) from T");
    ASSERT_EQ(r.Error, "");
    // The field types are read from the query's own result cursor, because the text that Select
    // returns does not show them.
    TDataCursor* result = statement->MainQuery()->ResultCursor;
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->FieldDescriptor(1).FieldType, ftFloat);
    EXPECT_EQ(result->FieldDescriptor(2).FieldType, ftInteger);
    EXPECT_EQ(result->FieldDescriptor(3).FieldType, ftLargeInt);
    EXPECT_EQ(result->FieldDescriptor(4).FieldType, ftInteger);
    // The hidden counter of the AVG column follows the select columns.
    ASSERT_EQ(result->FieldCount(), 5);
    EXPECT_EQ(result->FieldDescriptor(5).Name, "Sys__Avg__Count5");
    // The result table has five fields but four column titles are reported: the counter stays
    // hidden from the caller.
    EXPECT_EQ(r.Columns, "Average Of a,Sum Of s,Sum Of a,Count Of x");
}

// The sequence of progress reports tells the two ways apart. A count through the filters reports
// 100 once, while a walk over the six rows reports after each one: 1/6 is 17, 2/6 is 33, and so on
// up to 100.
TEST_F(AggregateSelect, CountStarCountsThroughTheTableFiltersWithoutReadingRows) {
    const struct {
        const char* Sql;
        const char* Rows;
        const char* Progress;
    } cases[] = {
        {"select count(*) from T", "6", "100"},
        {"select count(*) from T where a = 1", "2", "100"},
        // a <> 1 and b <> 2: the rows (3, 3) and (2, 1).
        {"select count(*) from T where not (a = 1 or b = 2)", "2", "100"},
        {"select count(*) from T where x is null", "3", "100"},
        // Any other aggregate reads the rows, reporting progress per row.
        {"select count(x) from T", "3", "17 33 50 67 83 100"},
    };
    for (const auto& c : cases) {
        std::string rows;
        EXPECT_EQ(Progress(c.Sql, rows), c.Progress) << c.Sql;
        EXPECT_EQ(rows, c.Rows) << c.Sql;
    }
}

TEST_F(AggregateSelect, AnAbortWhileFoldingIsAnError) {
    statement = std::make_unique<TQueryStatement>(database);
    // Asks for the abort at the first report. The owner is null because this callback does not use
    // it.
    statement->SetProgressCallback(nullptr, [](void*, TQueryStatement&, int, bool& abort) { abort = true; });
    statement->Prepare("select sum(x) from T");
    TDataCursor* result = nullptr;
    try {
        statement->Execute(result, 0, {}, {}, true);
        ADD_FAILURE() << "no error";
    } catch (const EKorundEngineError& e) {
        EXPECT_EQ(e.ErrorExtraText, "Execution of the statement was aborted by the progress call-back");
    }
    // The caller's pointer must still be null after the error, so no half-folded result is handed
    // out.
    EXPECT_EQ(result, nullptr);
}

// SUM, MIN and MAX give back the column's own type, and so does AVG for BCD and dates, unlike AVG
// over integers, which is a float. In group 1 the dates 10 and 11 average to 10.5 and round to 11.
TEST_F(AggregateSelect, BcdAndDateColumnsKeepTheirTypes) {
    TFieldDesc money = Field("m", ftBCD);
    money.Scale = 2;
    CreateTable(database, "M", {Field("g", ftInteger), money, Field("d", ftDate)});
    {
        TDataCursor c(database);
        c.SetTableName("M");
        c.Open();
        TBytes record = c.NewRecordBuffer();
        // A null Money pointer and a Day of 0 stand for a null in that column. Three of the four
        // rows thus have an amount and three have a date, which are the divisors of the averages.
        const struct {
            int32_t G;
            const char* Money;
            int32_t Day;
        } rows[] = {{1, "1.25", 10}, {1, "2.5", 11}, {2, nullptr, 11}, {2, "0.01", 0}};
        for (const auto& r : rows) {
            // The buffer is shared by the rows, so it is cleared for each one. Without this the
            // third row, which has no amount, would keep the 2.5 of the second.
            c.InitRecord(record.data());
            c.PutFieldInt(1, record.data(), r.G);
            if (r.Money) c.PutField(2, record.data(), Bcd(r.Money, 2).data());
            if (r.Day) c.PutFieldInt(3, record.data(), r.Day);
            c.AppendRecord(record.data());
        }
    }
    const SqlCase cases[] = {
        // 3.76 / 3 rounds to the column's 2 places.
        {"select sum(m), avg(m), min(m), max(m), count(m) from M", "3.76|1.25|0.01|2.5|3"},
        // Dates average to a whole day: 32 / 3 rounds to 11.
        {"select avg(d), min(d), max(d) from M", "11|10|11"},
        {"select g, sum(m), avg(d) from M group by g", "1|3.75|11 2|0.01|11"},
    };
    for (const auto& c : cases) EXPECT_EQ(Rows(c.Sql), c.Rows) << c.Sql;
}

// A limit of 0 passed to the call removes even the single record of an aggregate without GROUP BY,
// while TOP 0 in the statement leaves it; -1 is no limit. With GROUP BY the limit of 2 keeps the
// two lowest keys, each with its full count.
TEST_F(AggregateSelect, TheMaximumRowCountCutsTheOneRecordTopDoesNot) {
    const struct {
        const char* Sql;
        int32_t MaxRows;
        const char* Rows;
    } cases[] = {
        {"select count(*), sum(x) from T", 0, ""},
        {"select count(*), sum(x) from T", 1, "6|-4"},
        {"select count(*), sum(x) from T", -1, "6|-4"},
        {"select count(*), sum(x) from T top 0", -1, "6|-4"},
        {"select g, count(*) from T group by g", 2, "1|2 2|3"},
    };
    for (const auto& c : cases) EXPECT_EQ(Rows(c.Sql, c.MaxRows), c.Rows) << c.Sql << " max " << c.MaxRows;
}


// The fold of GROUP BY writes its groups out when they fill its memory
// (no memory at all: at every new group, so that every row of T lands in a
// record of its own); the grouping sort merges the records of one key into
// the same rows as a fold that held every group.
TEST_F(AggregateSelect, GroupsWrittenOutOfAFullFoldMergeIntoTheSameRows) {
    CreateTable(database, "S", {Field("t", ftString, 8), Field("v", ftInteger), Field("w", ftSmallInt)});
    // The table has a string key, a null key and nulls in both value columns. The null key forms a
    // group of its own that sorts first: v is 4 and null, giving count 1 and sum 4, and w is 6 and
    // null, giving average 6.
    Fill("S", {{"b", "1", "2"}, {"a", "", "3"}, {"b", "3", ""}, {"", "4", "6"}, {"a", "5", "5"}, {"", "", ""}});
    const SqlCase cases[] = {
        {"select g, count(x), count(*), sum(x), min(x), max(x), avg(x) from T group by g",
         "1|1|2|4|4|4|4 2|2|3|-8|-5|-3|-4 3|0|1|-|-|-|0"},
        {"select g, runsum(a), sum(a) from T group by g", "1|2|2 2|9|7 3|12|3"},
        {"select g, count(*) from T group by g having count(*) > 1", "1|2 2|3"},
        {"select g, max(x) from T group by g order by 2 desc", "1|4 2|-3 3|-"},
        {"select x, count(*) from T group by x", "-|3 -5|1 -3|1 4|1"},
        {"select b, g, sum(s) from T group by b, g", "1|1|30000 1|2|30000 2|1|30000 2|2|30000 2|3|30000 3|2|30000"},
        {"select g, sum(x * 2), count(x + 1) from T group by g", "1|8|1 2|-16|2 3|-|0"},
        {"select t, count(v), sum(v), avg(w), min(w) from S group by t", "-|1|4|6|6 a|1|5|4|3 b|2|4|2|2"},
    };
    // With 0 bytes group 2 of T is written as three records whose count(x) is 1, 0 and 1. The
    // merge has to add these counts up to 2 rather than count records, and the average needs its
    // summed values and counter merged before it divides. The expected rows are the same for each
    // size.
    for (const size_t bytes : {size_t{64} << 20, size_t{0}, size_t{4200}}) {
        for (const auto& c : cases) {
            statement = std::make_unique<TQueryStatement>(database);
            statement->Prepare(c.Sql);
            // The limit belongs to the main query, which is there after Prepare, and it has to be
            // set before Execute runs the fold.
            statement->MainQuery()->GroupFoldBytes = bytes;
            TDataCursor* result = nullptr;
            statement->Execute(result, 0, {}, {}, false);
            ASSERT_NE(result, nullptr) << c.Sql;
            EXPECT_EQ(RowsOf(*result), c.Rows) << c.Sql << " in " << bytes << " bytes";
        }
    }
}

// Many groups over many rows: the fold's table grows, and every group gets
// all of its rows.
TEST_F(AggregateSelect, ThousandsOfGroupsFoldAsOnePassOverTheRows) {
    CreateTable(database, "N", {Field("k", ftInteger), Field("v", ftInteger)});
    {
        TDataCursor c(database);
        c.SetTableName("N");
        c.Open();
        TBytes record = c.NewRecordBuffer();
        for (int i = 0; i < 20000; ++i) {
            c.InitRecord(record.data());
            // i / 2 is taken first, so two neighbouring rows share a key. The largest product,
            // 9999 * 7919 = 79182081, stays well inside an int.
            c.PutFieldInt(1, record.data(), (i / 2 * 7919) % 5000);
            c.PutFieldInt(2, record.data(), i);
            c.AppendRecord(record.data());
        }
    }
    // The rows come in pairs of one key; group k holds the pairs j and
    // j + 5000 for the j below 5000 with j * 7919 = k modulo 5000 (7919 and
    // 5000 share no factor). In the small fold the two pairs of a group
    // land in different records.
    for (const size_t bytes : {size_t{64} << 20, size_t{20000}}) {
        statement = std::make_unique<TQueryStatement>(database);
        statement->Prepare("select k, count(*), sum(v), min(v) from N group by k");
        statement->MainQuery()->GroupFoldBytes = bytes;
        TDataCursor* result = nullptr;
        statement->Execute(result, 0, {}, {}, false);
        ASSERT_NE(result, nullptr);
        // Stops here if groups were lost or a key was left in two records, before the contents are
        // checked one by one.
        ASSERT_EQ(result->GetRecordCount(), 5000);
        TBytes record(result->RecordSize(), 0);
        result->SetToBegin();
        int32_t expectedKey = 0;
        // One flag collects the checks of 5000 groups, so a fault gives one failure per fold size
        // instead of thousands.
        bool allRight = true;
        while (result->GetNextRecord(record.data()) == 0) {
            const int32_t k = result->GetFieldInt(1, record.data());
            int64_t sum = 0;
            // SUM over ftInteger is a 64-bit column, so the value is read straight into an
            // int64_t.
            result->GetField(3, record.data(), reinterpret_cast<uint8_t*>(&sum));
            int32_t first = -1;
            // Finds the j below 5000 that belongs to this key; the first row of its pair has v = 2
            // * j, which is also the group's minimum.
            for (int32_t i = 0; i < 5000; ++i)
                if ((i * 7919) % 5000 == k) first = 2 * i;
            // The values of a group are first, first + 1, first + 10000 and first + 10001, which
            // add up to 4 * first + 20002. For j = 1 the key is 2919 and the values 2, 3, 10002
            // and 10003 give 20010. The key counter also checks that the keys run upwards from 0
            // without gaps. It stops advancing after the first mismatch, so the last check then
            // fails as well.
            allRight = allRight && k == expectedKey++ && result->GetFieldInt(2, record.data()) == 4 &&
                       sum == 4 * int64_t{first} + 20002 && result->GetFieldInt(4, record.data()) == first;
        }
        EXPECT_TRUE(allRight) << bytes;
        EXPECT_EQ(expectedKey, 5000);
    }
}

// GROUP BY and aggregates alone over one table fold the rows its cursor
// reads in blocks; a calculated select column keeps the walk row by row.
// Both give the same groups, over a filter, over a range of an index and
// past the blocks.
TEST_F(AggregateSelect, GroupsOfRowsReadInBlocksAnswerAsTheWalkRowByRow) {
    CreateTable(database, "N", {Field("k", ftInteger), Field("v", ftInteger), Field("t", ftString, 6)});
    {
        TDataCursor c(database);
        c.SetTableName("N");
        c.Open();
        TBytes record = c.NewRecordBuffer();
        for (int i = 0; i < 3000; ++i) {
            c.InitRecord(record.data());
            c.PutFieldInt(1, record.data(), (i * 7919) % 97);
            // Each eleventh row, starting with row 0, leaves v null, so count(v) differs from
            // count(*) and the nulls take part in both ways of folding.
            if (i % 11 != 0) c.PutFieldInt(2, record.data(), i);
            const char text[] = {'t', static_cast<char>('0' + i % 5), '\0'};
            c.PutFieldString(3, record.data(), text);
            c.AppendRecord(record.data());
        }
    }
    {
        // The index on v gives the range condition below something to run over. It is made after
        // the rows were appended, and the statement ends with its block.
        TQueryStatement index(database);
        index.Prepare("create index NByV on N (v)");
        TDataCursor* none = nullptr;
        index.Execute(none, 0, {}, {}, false);
    }
    // The four cases are no condition, a filter on the string column, the range on the indexed
    // column and a single group.
    const char* const wheres[] = {"", " where t <> 't3'", " where v >= 100 and v < 2100", " where k = 5"};
    for (const char* where : wheres) {
        const std::string blocks = std::string("select k, count(*), count(v), sum(v), min(v), max(v) from N") +
                                   where + " group by k";
        // Adding 0 leaves the sum as it is but makes the select column a calculated one, which is
        // what sends this statement the other way.
        const std::string walk = std::string("select k, count(*), count(v), sum(v + 0), min(v), max(v) from N") +
                                 where + " group by k";
        const std::string rows = Rows(blocks);
        EXPECT_EQ(rows, Rows(walk)) << where;
        // Two empty answers would also be equal, so the comparison counts only when there are
        // rows.
        EXPECT_NE(rows, "") << where;
        const std::string one = std::string("select count(*), count(v), sum(v), avg(v), min(t) from N") + where;
        const std::string oneWalk = std::string("select count(*), count(v), sum(v + 0), avg(v), min(t) from N") + where;
        EXPECT_EQ(Rows(one), Rows(oneWalk)) << where;
    }
    // An absolute check beside the comparisons: 100 to 2099 are 2000 numbers, of which 181 are
    // multiples of 11 (110 to 2090) and were stored as null, which leaves 1819. The null rows fall
    // outside the range, so both counts agree.
    EXPECT_EQ(Rows("select count(*), count(v), min(v), max(v) from N where v >= 100 and v < 2100"),
              "1819|1819|100|2099");
}

// Results of aggregates alone and of few groups are held in memory: no
// file comes into the private folder, and each statement's result drops
// everything it took, so the next one takes the same name again (also a
// chain of UNION ALL links, which was held in memory before).
TEST_F(AggregateSelect, SmallGroupedResultsLeaveNothingBehind) {
    // Directory iteration has no fixed order, so the names are sorted to make two listings
    // comparable.
    auto files = [&] {
        std::vector<std::string> names;
        // The process's claim of its work files (.WRK) may stay.
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            if (entry.path().extension() != ".WRK") names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = files();
    const SqlCase cases[] = {
        {"select count(*), sum(x) from T", "6|-4"},
        {"select g, count(*) from T group by g", "1|2 2|3 3|1"},
        {"select g from T union all select g from U", "2 1 3 2 1 2 1 2 2"},
    };
    for (const auto& c : cases) {
        std::string first;
        // Three rounds show that the name of the result table is free again each time. If
        // something of a dropped result stayed behind, a later round would get another name or
        // find another file.
        for (int i = 0; i < 3; ++i) {
            statement = std::make_unique<TQueryStatement>(database);
            statement->Prepare(c.Sql);
            TDataCursor* result = nullptr;
            statement->Execute(result, 0, {}, {}, false);
            ASSERT_NE(result, nullptr) << c.Sql;
            EXPECT_EQ(RowsOf(*result), c.Rows) << c.Sql;
            // A copy of the name is kept, since the result it came from is gone after the reset
            // below.
            if (i == 0) first = result->TableName();
            EXPECT_EQ(result->TableName(), first) << c.Sql;
            // The aggregates' results never had a file.
            if (i == 0 && c.Sql[7] == 'c') {
                EXPECT_EQ(files(), before) << c.Sql;
            }
            // Destroying the statement is what drops the result, so the cursor pointer must not be
            // used after this line.
            statement.reset();
            EXPECT_EQ(files(), before) << c.Sql;
        }
    }
}

}  // namespace
}  // namespace korund::sqltest
