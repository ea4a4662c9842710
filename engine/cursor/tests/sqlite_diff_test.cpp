// The same expressions through the engine (the tree evaluator and the
// compiled form alike) and through SQLite, row by row, where both define the
// same result; and the engine's own rules where they do not agree.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <random>

#include "engine/cursor/expcompiled.h"
#include "exprfixture.h"

namespace korund {
namespace {

using test::ExprFixture;

// Holds one generated row, the common source of both sides. SetUp draws 400 of them, stores them
// in an in-memory SQLite table and keeps them in rows; EngineColumn writes the same fields into a
// record buffer, and SqliteColumn selects in insertion order. Entry i of either result therefore
// belongs to rows[i], and Same compares by position. With nNull set, the number in n is still
// drawn but goes to neither side.
struct Row {
    int32_t a, b;
    double f;
    std::string s, t;
    bool nNull;
    int32_t n;
};

// A value as both sides can express it.
struct Value {
    enum Kind { Null, Int, Real, Text } kind = Null;
    int64_t i = 0;
    double d = 0;
    std::string s;
    // Text is quoted so that '1' differs from 1 and '' from NULL. EngineRulesThatDiffer compares
    // these strings themselves, so the format is part of what it expects.
    std::string Describe() const {
        switch (kind) {
            case Null: return "NULL";
            case Int: return std::to_string(i);
            case Real: return ExprFixture::Number(d);
            default: return "'" + s + "'";
        }
    }
};

// Decides whether both sides gave the same answer, so two NULLs match here, unlike in SQL. Int and
// Real are compared as numbers, which makes 3 equal to 3.0, while Text never matches a number.
bool Same(const Value& x, const Value& y) {
    if (x.kind == Value::Real || y.kind == Value::Real) {
        if (x.kind == Value::Null || y.kind == Value::Null || x.kind == Value::Text || y.kind == Value::Text)
            return false;
        double a = x.kind == Value::Real ? x.d : static_cast<double>(x.i);
        double b = y.kind == Value::Real ? y.d : static_cast<double>(y.i);
        // The tolerance is relative above 1 and absolute below: 1e-9 for a value of 1000, 1e-12
        // for 0.5. A NaN on either side fails, because a comparison with it is false.
        return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(a));
    }
    if (x.kind != y.kind) return false;
    return x.kind == Value::Null || (x.kind == Value::Int ? x.i == y.i : x.s == y.s);
}

class SqliteDiff : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        Exec("CREATE TABLE r (a INTEGER, b INTEGER, f REAL, s TEXT, t TEXT, n INTEGER)");
        Exec("PRAGMA case_sensitive_like = ON");
        // The order gives the column numbers 1 to 6 that EngineColumn writes to. Size 20 is ample:
        // s reaches 8 + 1 = 9 characters, t 8.
        std::vector<TFieldDesc> fields = {
            TRecordColumns::Field("a", ftInteger), TRecordColumns::Field("b", ftInteger),
            TRecordColumns::Field("f", ftFloat),   TRecordColumns::Field("s", ftString, 20),
            TRecordColumns::Field("t", ftString, 20), TRecordColumns::Field("n", ftInteger)};
        TRecordColumns::LayoutFields(fields);
        columns = TRecordColumns(fields, "r");
        std::mt19937 rng(12345);
        std::uniform_int_distribution<int> small(-1000, 1000), len(1, 8), pick(0, 5), coin(0, 3);
        // pick draws 0 to 5, which covers the six characters and leaves out the terminating zero.
        // '_' is plain data here, although a pattern takes it as a wildcard.
        const char alphabet[] = "abAB_x";
        for (int i = 0; i < 400; ++i) {
            Row r;
            r.a = small(rng);
            // Rows 0, 17, 34 and so on get a zero divisor, so 'a * 1.0 / b' must come out as NULL
            // on both sides there.
            r.b = i % 17 == 0 ? 0 : small(rng);
            // Eighths are exact in binary, so both sides start from the identical double. A draw
            // of -1 gives -0.125 + 0.125 = 0, which makes 'a / f' a division by zero too.
            r.f = small(rng) / 8.0 + 0.125;
            for (int k = len(rng); k > 0; --k) r.s += alphabet[pick(rng)];
            for (int k = len(rng); k > 0; --k) r.t += alphabet[pick(rng)];
            r.s += "q";  // never empty, never made empty by REPLACE or TRIM of 'a'
            r.nNull = coin(rng) == 0;
            r.n = small(rng);
            rows.push_back(r);
        }
        sqlite3_stmt* ins = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO r VALUES (?, ?, ?, ?, ?, ?)", -1, &ins, nullptr), SQLITE_OK);
        for (const Row& r : rows) {
            sqlite3_bind_int(ins, 1, r.a);
            sqlite3_bind_int(ins, 2, r.b);
            sqlite3_bind_double(ins, 3, r.f);
            sqlite3_bind_text(ins, 4, r.s.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 5, r.t.c_str(), -1, SQLITE_TRANSIENT);
            // Bindings survive sqlite3_reset, so parameter 6 is set in both branches; without the
            // NULL branch the row would inherit n from the one before.
            if (r.nNull)
                sqlite3_bind_null(ins, 6);
            else
                sqlite3_bind_int(ins, 6, r.n);
            ASSERT_EQ(sqlite3_step(ins), SQLITE_DONE);
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
    }
    void TearDown() override { sqlite3_close(db); }

    void Exec(const char* sql) { ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

    // Evaluates expr for each row of r. The text is pasted into the SELECT as it stands, and rowid
    // order is the order in which SetUp inserted, hence that of rows.
    std::vector<Value> SqliteColumn(const std::string& expr) {
        std::vector<Value> out;
        sqlite3_stmt* st = nullptr;
        std::string sql = "SELECT " + expr + " FROM r ORDER BY rowid";
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql << sqlite3_errmsg(db);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            Value v;
            switch (sqlite3_column_type(st, 0)) {
                case SQLITE_INTEGER: v.kind = Value::Int; v.i = sqlite3_column_int64(st, 0); break;
                case SQLITE_FLOAT: v.kind = Value::Real; v.d = sqlite3_column_double(st, 0); break;
                case SQLITE_TEXT:
                    v.kind = Value::Text;
                    v.s = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
                    break;
                default: break;
            }
            out.push_back(v);
        }
        sqlite3_finalize(st);
        return out;
    }

    // Brings an engine result into the form SQLite's results have. Booleans become Int because
    // SQLite reports a comparison as integer 1 or 0. A NULL, or a type without a case here, ends
    // as Null.
    static Value EngineValue(const TExpToken& r) {
        Value v;
        if (r.IsNull) return v;
        switch (r.DataType) {
            case ftBoolean: v.kind = Value::Int; v.i = r.Get<uint16_t>(); break;
            case ftSmallInt: v.kind = Value::Int; v.i = r.Get<int16_t>(); break;
            case ftInteger: v.kind = Value::Int; v.i = r.Get<int32_t>(); break;
            case ftLargeInt: v.kind = Value::Int; v.i = r.Get<int64_t>(); break;
            case ftFloat: v.kind = Value::Real; v.d = r.Get<double>(); break;
            case ftString: v.kind = Value::Text; v.s = r.AsString(); break;
            default: break;
        }
        return v;
    }

    // Parses and checks expr once, then evaluates it twice per row, by walking the tree and by
    // running the compiled program. The two must agree here; the tree's value alone is returned,
    // so SQLite is compared with that one.
    std::vector<Value> EngineColumn(const std::string& expr) {
        std::vector<Value> out;
        TExpressionParser p;
        p.ErrorCode = KORUND_INVALIDFILTER;
        p.Location = "filter expression";
        p.SetText(expr);
        p.NextToken();
        TExpTokenPtr tree = p.ParseExpression(pfExtendedPredicates);
        CheckExpressionTypes(KORUND_SQLPARSE, "", "r", false, false, columns.Resolver(), nullptr, nullptr, *tree,
                             "test");
        // One buffer serves all rows, so each pass sets all six fields; a field left out would
        // keep the value of the previous row.
        std::vector<uint8_t> record(columns.RecordSize());
        TCompiledExpression program(*tree, CompiledColumnsOf(columns), 0, 0);
        for (const Row& r : rows) {
            columns.SetValue<int32_t>(record.data(), 1, r.a);
            columns.SetValue<int32_t>(record.data(), 2, r.b);
            columns.SetValue<double>(record.data(), 3, r.f);
            columns.SetString(record.data(), 4, r.s);
            columns.SetString(record.data(), 5, r.t);
            if (r.nNull)
                columns.SetNull(record.data(), 6);
            else
                columns.SetValue<int32_t>(record.data(), 6, r.n);
            TExpTokenPtr v = EvaluateExpression(*tree, record.data(), &columns, 0, 0, &TRecordColumns::ColumnCallback);
            // The compiled form gives the same value, type and size.
            TExpTokenPtr c = program.Evaluate(record.data());
            EXPECT_EQ(ExprFixture::ValueText(*c), ExprFixture::ValueText(*v)) << expr;
            EXPECT_EQ(c->DataType, v->DataType) << expr;
            EXPECT_EQ(c->DataSize, v->DataSize) << expr;
            out.push_back(EngineValue(*v));
        }
        return out;
    }

    sqlite3* db = nullptr;
    TRecordColumns columns;
    std::vector<Row> rows;
};

TEST_F(SqliteDiff, AgreeingExpressions) {
    // The spellings differ where the same result needs other words. For a NULL n the engine's 'n >
    // 0' is false and SQLite's would be NULL; the longer form gives NULL AND 0 = 0, then 0 OR (1
    // AND 0) = 0. The CAST to LARGEINT keeps 2147483647 + a from overflowing 32 bits.
    const struct {
        const char* engine;
        const char* sqlite;
    } pairs[] = {
        {"a + b", "a + b"},
        {"a - b * 3", "a - b * 3"},
        {"a * b + 7", "a * b + 7"},
        {"-a + b", "-a + b"},
        {"f * 2.5 + a", "f * 2.5 + a"},
        {"f - b", "f - b"},
        {"f / 3", "f / 3"},
        {"a / f", "a / f"},
        {"a * 1.0 / b", "a * 1.0 / b"},
        {"CAST(2147483647 AS LARGEINT) + a", "2147483647 + a"},
        {"a > b", "a > b"},
        {"a <= b", "a <= b"},
        {"a = b", "a = b"},
        {"a <> b", "a <> b"},
        {"f >= a", "f >= a"},
        {"n > 0", "n > 0 AND n IS NOT NULL OR (n IS NULL AND 0)"},
        {"s < t", "s < t"},
        {"s >= t", "s >= t"},
        {"s = t", "s = t"},
        {"s + t", "s || t"},
        {"s || '-' || t", "s || '-' || t"},
        {"REPLACE('a' WITH 'xy' IN s)", "replace(s, 'a', 'xy')"},
        {"REPLACE('ab' WITH 'A' IN s)", "replace(s, 'ab', 'A')"},
        {"POS('ab' IN s)", "instr(s, 'ab')"},
        {"POS('q' IN s)", "instr(s, 'q')"},
        {"LENGTH(s)", "length(s)"},
        {"LENGTH(s + t)", "length(s || t)"},
        {"ABS(a - b)", "abs(a - b)"},
        {"ABS(f)", "abs(f)"},
        {"COALESCE(n, a)", "coalesce(n, a)"},
        {"COALESCE(n, 0) + a", "coalesce(n, 0) + a"},
        {"UPPER(s)", "upper(s)"},
        {"LOWER(t)", "lower(t)"},
        {"s LIKE 'a%'", "s LIKE 'a%'"},
        {"s LIKE '%b%'", "s LIKE '%b%'"},
        {"s LIKE '_b%q'", "s LIKE '_b%q'"},
        {"s LIKE '%a%a%'", "s LIKE '%a%a%'"},
        {"s NOT LIKE 'A%'", "s NOT LIKE 'A%'"},
        {"t LIKE '%x_'", "t LIKE '%x_'"},
        {"a BETWEEN b AND 500", "a BETWEEN b AND 500"},
        {"a NOT BETWEEN -100 AND 100", "a NOT BETWEEN -100 AND 100"},
        {"a IN (1, 2, 3, b)", "a IN (1, 2, 3, b)"},
        {"s IN ('aq', 'bq', t)", "s IN ('aq', 'bq', t)"},
        {"SUBSTRING(s FROM 2 FOR 3)", "substr(s, 2, 3)"},
        {"a > 10 AND b < 20 OR s LIKE 'b%'", "a > 10 AND b < 20 OR s LIKE 'b%'"},
        {"NOT (a > b) AND f < 50", "NOT (a > b) AND f < 50"},
        {"IF(a > b, s, t)", "CASE WHEN a > b THEN s ELSE t END"},
    };
    for (const auto& p : pairs) {
        std::vector<Value> mine = EngineColumn(p.engine);
        std::vector<Value> theirs = SqliteColumn(p.sqlite);
        ASSERT_EQ(mine.size(), theirs.size()) << p.engine;
        int mismatches = 0;
        // At most three rows are reported per expression, so one broken operator does not bury the
        // others. ADD_FAILURE does not stop the test, and the next pair still runs.
        for (size_t i = 0; i < mine.size() && mismatches < 3; ++i) {
            if (!Same(mine[i], theirs[i])) {
                ++mismatches;
                ADD_FAILURE() << p.engine << " row " << i << ": engine " << mine[i].Describe() << ", sqlite "
                              << theirs[i].Describe();
            }
        }
    }
}

// Where the engine's rules are not SQL's, the engine keeps its own.
TEST_F(SqliteDiff, EngineRulesThatDiffer) {
    // Both take the value of row 0, where a is never NULL. For expressions without columns any row
    // would do.
    auto one = [&](const std::string& engine) { return EngineColumn(engine).front().Describe(); };
    auto sqlite = [&](const std::string& expr) { return SqliteColumn(expr).front().Describe(); };
    // Two NULLs are equal; one NULL is simply unequal.
    EXPECT_EQ(one("CAST(NULL AS INTEGER) = CAST(NULL AS INTEGER)"), "1");
    EXPECT_EQ(sqlite("NULL = NULL"), "NULL");
    EXPECT_EQ(one("a = CAST(NULL AS INTEGER)"), "0");
    EXPECT_EQ(one("a <> CAST(NULL AS INTEGER)"), "1");
    EXPECT_EQ(sqlite("a <> NULL"), "NULL");
    // The empty text is NULL.
    EXPECT_EQ(one("s + ''"), "'" + rows[0].s + "'");
    EXPECT_EQ(one("LENGTH('')"), "NULL");
    EXPECT_EQ(sqlite("length('')"), "0");
    // Concatenation with NULL keeps the text.
    EXPECT_EQ(one("'ab' + CAST(NULL AS CHAR(3))"), "'ab'");
    EXPECT_EQ(sqlite("'ab' || NULL"), "NULL");
    // Integer division gives a float; by zero NULL.
    EXPECT_EQ(one("7 / 2"), "3.5");
    EXPECT_EQ(sqlite("7 / 2"), "3");
    EXPECT_EQ(one("7 / 0"), "NULL");
    // A 32-bit sum stays 32 bits: beyond them it is an error, not a wider value.
    EXPECT_EQ(test::ErrorTextOf([&] { one("2147483647 + 1"); }, KORUND_SQLPARSE),
              "Arithmetic overflow in '+' operator");
    EXPECT_EQ(sqlite("2147483647 + 1"), "2147483648");
    // LIKE is case-sensitive (SQLite's default is not).
    Exec("PRAGMA case_sensitive_like = OFF");
    EXPECT_EQ(one("'abc' LIKE 'A%'"), "0");
    EXPECT_EQ(sqlite("'abc' LIKE 'A%'"), "1");
    // Empty string results are NULL.
    EXPECT_EQ(one("SUBSTRING('abc' FROM 10)"), "NULL");
    EXPECT_EQ(sqlite("substr('abc', 10)"), "''");
    EXPECT_EQ(one("TRIM(BOTH 'a' FROM 'aaa')"), "NULL");
    EXPECT_EQ(sqlite("trim('aaa', 'a')"), "''");
    // Strings compare with NULL as the empty text in orderings.
    EXPECT_EQ(one("'a' > CAST(NULL AS CHAR(3))"), "1");
    EXPECT_EQ(sqlite("'a' > NULL"), "NULL");
    // AND and OR see a NULL boolean as false.
    EXPECT_EQ(one("NOT (CAST(NULL AS BOOLEAN))"), "1");
    EXPECT_EQ(sqlite("NOT NULL"), "NULL");
}

}  // namespace
}  // namespace korund
