// A comparison with a parameter finds the rows the same comparison with the
// value written into the statement finds, whatever type the parameter comes
// in: a non-whole number compared with an integer column, a number beyond the
// column type's range, and NULL. Every route a SELECT of one table may take
// is covered: the walk over a stretch of the primary index, the filter over a
// secondary index, and the filter tested on every row of a table without
// index. Each route also answers as a model of the comparison rules does.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

#include "selectfixture.h"

namespace korund::sqltest {
namespace {

// One parameter value as a statement is given it: its engine type and its
// value (a number, or a text for a string), or NULL of that type.
struct TParam {
    uint8_t Type = ftInteger;
    bool Null = false;
    double Number = 0;
    std::string Text;
    std::string Literal;  // the value written into a statement
};

TParam Number(uint8_t type, double value, std::string literal) {
    return TParam{type, false, value, {}, std::move(literal)};
}
TParam Text(std::string text) { return TParam{ftString, false, 0, text, "'" + text + "'"}; }
TParam Null(uint8_t type) { return TParam{type, true, 0, {}, "null"}; }

uint8_t SizeOf(uint8_t type) {
    switch (type) {
        case ftString: return 11;
        case ftSmallInt: return 2;
        case ftInteger: return 4;
        default: return 8;
    }
}

// Runs the prepared statement with its one parameter set to p.
TDataCursor* ExecuteWith(TQueryStatement& statement, const TParam& p) {
    uint8_t value[11] = {};
    if (p.Type == ftString) {
        std::memcpy(value, p.Text.data(), std::min<size_t>(p.Text.size(), 10));
    } else if (p.Type == ftSmallInt) {
        const auto v = static_cast<int16_t>(p.Number);
        std::memcpy(value, &v, 2);
    } else if (p.Type == ftInteger) {
        const auto v = static_cast<int32_t>(p.Number);
        std::memcpy(value, &v, 4);
    } else if (p.Type == ftLargeInt) {
        const auto v = static_cast<int64_t>(p.Number);
        std::memcpy(value, &v, 8);
    } else {
        std::memcpy(value, &p.Number, 8);
    }
    return ExecuteWithParameter(statement, p.Type, SizeOf(p.Type), p.Null ? nullptr : value);
}

// The rows of the table: id, then n integer, m smallint, f float, t text;
// an empty optional is NULL.
struct TRow {
    int Id;
    std::optional<double> N, M, F;
    std::optional<std::string> T;
};
const std::vector<TRow> TableRows = {
    {1, 6, 6, 6.5, "f"},
    {2, 7, 7, 7, "g"},
    {3, 8, 8, 7.5, "h"},
    {4, -2000000000, -30000, -1e10, "a"},
    {5, 2000000000, 30000, 1e10, "zz"},
    {6, {}, {}, {}, {}},
};

std::string LiteralOf(const std::optional<double>& v) {
    if (!v) return "null";
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", *v);
    return text;
}

// The ids the comparison rules give: a NULL field equals only NULL, so <>
// holds for it with a value; in an ordering comparison a NULL text field
// counts as the empty text, a NULL number fails; NULL given to an ordering
// comparison holds for no row.
std::string ModelIds(const std::string& column, const std::string& op, const TParam& p) {
    std::string out;
    for (const TRow& row : TableRows) {
        const bool text = column == "t";
        const std::optional<double> number = column == "n" ? row.N : column == "m" ? row.M : row.F;
        const bool rowNull = text ? !row.T : !number;
        bool holds;
        if (op == "=" || op == "<>") {
            const bool equal = p.Null ? rowNull
                                      : !rowNull && (text ? *row.T == p.Text : *number == p.Number);
            holds = op == "=" ? equal : !equal;
        } else if (p.Null || (!text && rowNull)) {
            holds = false;
        } else {
            const int c = text ? row.T.value_or("").compare(p.Text) : (*number < p.Number ? -1 : *number > p.Number);
            holds = op == "<" ? c < 0 : op == "<=" ? c <= 0 : op == ">" ? c > 0 : c >= 0;
        }
        if (holds) out += (out.empty() ? "" : " ") + std::to_string(row.Id);
    }
    return out;
}

// The ids of a result's rows (its only column) in ascending order.
std::string SortedIds(const std::string& rows) {
    std::vector<int> ids;
    size_t at = 0;
    while (at < rows.size()) {
        size_t end = rows.find(' ', at);
        if (end == std::string::npos) end = rows.size();
        ids.push_back(std::stoi(rows.substr(at, end - at)));
        at = end + 1;
    }
    std::sort(ids.begin(), ids.end());
    std::string out;
    for (int id : ids) out += (out.empty() ? "" : " ") + std::to_string(id);
    return out;
}

class ParamCompare : public SelectTest {
protected:
    // The same rows in a table without index (U), one with a secondary index
    // on every compared column (X), and one per column with its primary key
    // on that column (PN, PM, PF, PT).
    void SetUp() override {
        SelectTest::SetUp();
        const std::string columns = "id integer, n integer, m smallint, f float, t char(10)";
        ASSERT_EQ(Run("create table U (" + columns + ")"), "");
        ASSERT_EQ(Run("create table X (" + columns + ")"), "");
        for (const char* c : {"n", "m", "f", "t"}) {
            ASSERT_EQ(Run(std::string("create index By") + c + " on X (" + c + ")"), "");
            ASSERT_EQ(Run(std::string("create table P") + c + " (" + columns + ", primary key (" + c + "))"), "");
        }
        for (const TRow& row : TableRows) {
            const std::string values = "(" + std::to_string(row.Id) + ", " + LiteralOf(row.N) + ", " +
                                       LiteralOf(row.M) + ", " + LiteralOf(row.F) + ", " +
                                       (row.T ? "'" + *row.T + "'" : "null") + ")";
            for (const char* table : {"U", "X", "Pn", "Pm", "Pf", "Pt"})
                ASSERT_EQ(Run(std::string("insert into ") + table + " values " + values), "") << table;
        }
    }

    // For every comparison of the column with each value, on every route:
    // the prepared statement run with the value as parameter (one statement
    // for all values, run again and again), the value written into the
    // statement and the model give the same rows.
    void CheckColumn(const std::string& column, const std::vector<TParam>& values) {
        const std::string keyed = "P" + column;
        for (const char* op : {"=", "<>", "<", "<=", ">", ">="})
            for (const std::string& table : {std::string("U"), std::string("X"), keyed}) {
                const std::string select = "select id from " + table + " where " + column + " " + op + " ";
                TQueryStatement prepared(database);
                prepared.Prepare(select + "?");
                for (const TParam& p : values) {
                    const std::string written = select + p.Literal;
                    TDataCursor* result = ExecuteWith(prepared, p);
                    ASSERT_NE(result, nullptr) << written;
                    const std::string given = SortedIds(RowsOf(*result));
                    const std::string model = ModelIds(column, op, p);
                    EXPECT_EQ(given, model) << written << " (parameter of type " << int(p.Type) << ")";
                    EXPECT_EQ(SortedIds(Rows(written)), model) << written;
                }
            }
    }

    static std::vector<TParam> NumberValues() {
        return {
            Number(ftInteger, 7, "7"),
            Number(ftSmallInt, 8, "8"),
            Number(ftLargeInt, 6, "6"),
            Number(ftFloat, 7, "7.0"),
            Number(ftFloat, 7.5, "7.5"),
            Number(ftFloat, 6.5, "6.5"),
            Number(ftFloat, -0.5, "-0.5"),
            Number(ftInteger, 40000, "40000"),
            Number(ftInteger, -40000, "-40000"),
            Number(ftLargeInt, 3000000000.0, "3000000000"),
            Number(ftLargeInt, -3000000000.0, "-3000000000"),
            Number(ftFloat, 3e9, "3000000000.0"),
            Number(ftFloat, -2e10, "-20000000000.0"),
            Null(ftInteger),
            Number(ftInteger, 7, "7"),
            Null(ftFloat),
            Null(ftSmallInt),
            Number(ftFloat, 7.5, "7.5"),
        };
    }
};

TEST_F(ParamCompare, AnIntegerColumnWithWholeNonWholeOutOfRangeAndNullValues) { CheckColumn("n", NumberValues()); }

TEST_F(ParamCompare, ASmallIntColumnWithWholeNonWholeOutOfRangeAndNullValues) { CheckColumn("m", NumberValues()); }

TEST_F(ParamCompare, AFloatColumnWithWholeNonWholeOutOfRangeAndNullValues) { CheckColumn("f", NumberValues()); }

TEST_F(ParamCompare, ATextColumnWithTextsAndNull) {
    CheckColumn("t", {Text("g"), Text("gg"), Text("a"), Text("zzz"), Null(ftString), Text("g")});
}

// The parameter on the left, as a bound of BETWEEN, beside an expression and
// among other conditions: the rows of the written value on every route.
TEST_F(ParamCompare, OtherFormsOfTheComparisonAnswerAsTheWrittenValue) {
    const std::vector<std::pair<std::string, std::vector<TParam>>> conditions = {
        {"? <= n", NumberValues()},
        {"? > m", NumberValues()},
        {"n between ? and 8", NumberValues()},
        {"f between 6 and ?", NumberValues()},
        {"m not between ? and 8", NumberValues()},
        {"n + 0 >= ?", NumberValues()},
        {"n >= ? and m < 8", NumberValues()},
        {"f < ? or m = 7", NumberValues()},
        {"? < t", {Text("g"), Null(ftString), Text("zzz")}},
        {"t between ? and 'h'", {Text("g"), Null(ftString), Text("a")}},
    };
    for (const auto& [condition, values] : conditions)
        for (const char* table : {"U", "X", "Pn", "Pm", "Pf", "Pt"}) {
            const std::string select = std::string("select id from ") + table + " where ";
            TQueryStatement prepared(database);
            prepared.Prepare(select + condition);
            for (const TParam& p : values) {
                std::string written = condition;
                written.replace(written.find('?'), 1, p.Literal);
                TDataCursor* result = ExecuteWith(prepared, p);
                ASSERT_NE(result, nullptr) << select << written;
                EXPECT_EQ(SortedIds(RowsOf(*result)), SortedIds(Rows(select + written)))
                    << select << written << " (parameter of type " << int(p.Type) << ")";
            }
        }
}

// A NULL that the current row of another table gives a join's ordering
// comparison is no parameter: it keeps the rules of a NULL field (two NULL
// numbers compare equal, a NULL text counts as the empty text) on the route
// over an index as well.
TEST_F(ParamCompare, ANullFromAJoinedRowKeepsTheRulesOfANullField) {
    for (const char* condition : {"b.n >= a.n", "b.m <= a.m", "b.f >= a.f", "b.t >= a.t"})
        for (const char* table : {"X", "Pn", "Pm", "Pf", "Pt"}) {
            const std::string join = std::string(" join ") + table + " b on " + condition + " where a.id = 6";
            EXPECT_EQ(SortedIds(Rows("select b.id from U a" + join)),
                      SortedIds(Rows(std::string("select b.id from U a join U b on ") + condition + " where a.id = 6")))
                << join;
        }
    EXPECT_EQ(Rows("select a.id, b.id from U a join X b on b.n >= a.n where a.id = 6"), "6|6");
    EXPECT_EQ(SortedIds(Rows("select b.id from U a join X b on b.t >= a.t where a.id = 6")), "1 2 3 4 5 6");
}

// The rows a few comparisons give, written out.
TEST_F(ParamCompare, ANonWholeParameterFindsNoEqualIntegerAndBoundsRangesAsWritten) {
    TQueryStatement equal(database), below(database), from(database), nulls(database);
    equal.Prepare("select id from Pn where n = ?");
    below.Prepare("select id from Pn where n < ?");
    from.Prepare("select id from X where n >= ?");
    nulls.Prepare("select id from U where f >= ?");
    const TParam half = Number(ftFloat, 7.5, "7.5");
    EXPECT_EQ(RowsOf(*ExecuteWith(equal, Number(ftInteger, 8, "8"))), "3");
    EXPECT_EQ(RowsOf(*ExecuteWith(equal, half)), "");
    EXPECT_EQ(SortedIds(RowsOf(*ExecuteWith(below, half))), "1 2 4");
    EXPECT_EQ(SortedIds(RowsOf(*ExecuteWith(from, half))), "3 5");
    EXPECT_EQ(RowsOf(*ExecuteWith(nulls, Null(ftFloat))), "");
    EXPECT_EQ(RowsOf(*ExecuteWith(equal, Null(ftInteger))), "6");  // as n is null
}

}  // namespace
}  // namespace korund::sqltest
