#pragma once
// Random tables and random SELECT statements for the differential test
// against SQLite. Everything comes from one seed, so a failing statement is
// made again by its seed and number.
//
// Every statement is written twice: in our SQL, and in SQLite's with the
// rules in which the two differ spelled out:
// - comparisons never give NULL: = and <> hold for two NULLs and not for one
//   (IS / IS NOT), <, >, <=, >= with one NULL number are false, with two NULL
//   numbers <= and >= hold, and a NULL string orders as the empty text;
// - AND, OR and NOT see a NULL boolean as false; LIKE with a NULL operand is
//   false (so NOT LIKE is true) and case-sensitive;
// - the empty text is NULL (stored and as a constant); empty results of the
//   string functions are NULL; + on strings joins them with NULL as empty;
// - / gives a float (no integer division), a zero divisor NULL;
// - TOP n is LIMIT n; IN (SELECT ...) matches by the = rules (EXISTS with
//   IS); A UNION B UNION C merges the members from the right;
// - AVG of a group that has rows but no value is 0.
// Constructs with no SQLite form are generated too and marked skipped with
// the reason, so that the counts show what the comparison leaves out.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/fieldtypes.h"

namespace korund::sqltest {

// ---- The tables ----

enum class TValueClass { Integer, Float, Text, Boolean };

struct TGenColumn {
    const char* Name;
    uint8_t FieldType;
    const char* EngineType;
    TValueClass Class;
};

// Every generated table has these columns; "id" numbers the rows from 1.
inline constexpr TGenColumn GenColumns[] = {
    {"id", ftInteger, "integer", TValueClass::Integer}, {"k", ftSmallInt, "smallint", TValueClass::Integer},
    {"n", ftInteger, "integer", TValueClass::Integer},  {"g", ftLargeInt, "largeint", TValueClass::Integer},
    {"f", ftFloat, "float", TValueClass::Float},        {"s", ftString, "varchar(8)", TValueClass::Text},
    {"b", ftBoolean, "boolean", TValueClass::Boolean},
};
inline constexpr int GenColumnCount = static_cast<int>(std::size(GenColumns));
inline constexpr int GenTableCount = 3;

struct TGenValue {
    bool Null = true;
    int64_t Integer = 0;
    double Float = 0;
    std::string Text;  // as written, before trimming (the engine stores it trimmed, '' as NULL)
};

struct TGenTable {
    std::string Name;
    std::vector<std::vector<TGenValue>> Rows;
    std::vector<std::vector<int>> Indexes;  // column positions of each secondary index
};

// The text as both sides store it: trailing blanks removed; empty is NULL.
inline std::string StoredText(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

inline std::vector<TGenTable> MakeTables(uint32_t seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    static const char* const texts[] = {"a", "ab", "abc", "b", "ba", "B", "Ab", "c", "ca", "bb", "", "b  "};
    std::vector<TGenTable> tables;
    for (int t = 0; t < GenTableCount; ++t) {
        TGenTable table;
        table.Name = "T" + std::to_string(t);
        const int rows = pick(0, 11) == 0 ? 0 : pick(1, 24);
        for (int r = 0; r < rows; ++r) {
            std::vector<TGenValue> row(GenColumnCount);
            auto nullable = [&](int percent) { return pick(0, 99) < percent; };
            row[0] = {false, r + 1, 0, {}};
            if (!nullable(15)) row[1] = {false, pick(0, 5), 0, {}};
            if (!nullable(15)) row[2] = {false, pick(-9, 30), 0, {}};
            if (!nullable(10)) row[3] = {false, pick(0, 3), 0, {}};
            if (!nullable(15)) row[4] = {false, 0, pick(-8, 12) / 4.0, {}};
            if (!nullable(15)) {
                row[5] = {false, 0, 0, texts[pick(0, static_cast<int>(std::size(texts)) - 1)]};
                if (StoredText(row[5].Text).empty()) row[5].Null = true;
            }
            if (!nullable(20)) row[6] = {false, pick(0, 1), 0, {}};
            table.Rows.push_back(std::move(row));
        }
        static const std::vector<int> indexChoices[] = {{1}, {5}, {2}, {3, 1}, {4}, {6}};
        for (const auto& index : indexChoices)
            if (pick(0, 2) == 0) table.Indexes.push_back(index);
        tables.push_back(std::move(table));
    }
    return tables;
}

// ---- The statements ----

// What a statement uses, so that a run can leave out what the engine does
// not execute yet (those statements count as skipped).
enum TGenFeature : uint32_t {
    gfJoin = 1u << 0,        // several FROM tables or JOIN ... ON
    gfOuterJoin = 1u << 1,   // LEFT or RIGHT OUTER JOIN
    gfWhere = 1u << 2,
    gfAggregate = 1u << 3,   // aggregates (with or without GROUP BY)
    gfGroupBy = 1u << 4,
    gfHaving = 1u << 5,
    gfDistinct = 1u << 6,
    gfOrderBy = 1u << 7,
    gfTop = 1u << 8,         // TOP or the statement's maximum row count
    gfUnion = 1u << 9,
    gfSubSelect = 1u << 10,  // IN (SELECT ...)
    gfCalculated = 1u << 11, // expressions in the select list
};

// How the two answers are compared.
enum class TGenCompare {
    Multiset,  // the same rows in any order
    Ordered,   // the same rows in the same order (ORDER BY every column)
    Subset,    // Limit rows out of SQLite's answer (a limit without ORDER BY)
};

struct TGenQuery {
    std::string Engine;
    std::string Sqlite;  // empty when skipped
    std::string Skip;    // the construct SQLite cannot express
    int Columns = 0;
    int Tables = 0;  // FROM tables of the query (the largest UNION member)
    TGenCompare Compare = TGenCompare::Multiset;
    int Limit = -1;         // rows of SQLite's answer kept (TOP, maximum row count)
    int32_t MaxRowCount = -1;  // the statement's maximum row count (engine side)
    bool LiveWanted = false;
    uint32_t Features = 0;
};

class TQueryGenerator {
public:
    explicit TQueryGenerator(uint32_t seed) : rng_(seed) {}

    TGenQuery Next() {
        q_ = TGenQuery();
        skip_.clear();
        q_.LiveWanted = Chance(40);
        if (Chance(14)) {
            Union();
        } else {
            Select();
        }
        q_.Skip = skip_;
        if (!skip_.empty()) q_.Sqlite.clear();
        return q_;
    }

private:
    struct TAlias {
        std::string Name;
        int Table;
    };
    using TScope = std::vector<TAlias>;
    // One expression in both dialects.
    struct TExpr {
        std::string Engine, Lite;
        TValueClass Class;
        uint8_t Type;  // the engine's result type where it matters (UNION slots)
    };

    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool Chance(int percent) { return Pick(0, 99) < percent; }
    template <class T>
    const T& OneOf(const std::vector<T>& items) {
        return items[static_cast<size_t>(Pick(0, static_cast<int>(items.size()) - 1))];
    }
    void Skip(const std::string& reason) {
        if (skip_.empty()) skip_ = reason;
    }

    static std::string TableName(int t) { return "T" + std::to_string(t); }

    // A column of the class from one of the aliases.
    TExpr Column(const TScope& scope, TValueClass cls) {
        const TAlias& a = OneOf(scope);
        std::vector<int> fits;
        for (int c = 0; c < GenColumnCount; ++c)
            if (GenColumns[c].Class == cls) fits.push_back(c);
        const int c = OneOf(fits);
        const std::string text = a.Name + "." + GenColumns[c].Name;
        return {text, text, cls, GenColumns[c].FieldType};
    }

    static std::string Number(int v) { return v < 0 ? "(" + std::to_string(v) + ")" : std::to_string(v); }
    static std::string Quarter(int quarters) {
        std::string t = std::to_string(quarters / 4.0);
        while (t.size() > 1 && t.back() == '0') t.pop_back();
        if (t.back() == '.') t += "0";
        return quarters < 0 ? "(" + t + ")" : t;
    }
    TExpr IntConstant() {
        const std::string t = Number(Pick(-3, 12));
        return {t, t, TValueClass::Integer, ftInteger};
    }
    TExpr TextConstant() {
        static const std::vector<std::string> pool = {"", "a", "ab", "b", "B", "ba", "c", "abc", "zz"};
        const std::string& t = OneOf(pool);
        return {"'" + t + "'", t.empty() ? "NULL" : "'" + t + "'", TValueClass::Text, ftString};
    }
    static uint8_t Wider(uint8_t a, uint8_t b) {
        if (a == ftFloat || b == ftFloat) return ftFloat;
        if (a == ftLargeInt || b == ftLargeInt) return ftLargeInt;
        return ftInteger;
    }

    // An integer expression that refers to a column.
    TExpr IntExpr(const TScope& scope, int depth) {
        if (depth <= 0 || Chance(45)) return Column(scope, TValueClass::Integer);
        TExpr l = IntExpr(scope, depth - 1);
        switch (Pick(0, 3)) {
            case 0:
            case 1: {
                TExpr r = Chance(50) ? IntExpr(scope, depth - 1) : IntConstant();
                const char* op = Chance(50) ? " + " : " - ";
                return {"(" + l.Engine + op + r.Engine + ")", "(" + l.Lite + op + r.Lite + ")", TValueClass::Integer,
                        Wider(l.Type, r.Type)};
            }
            case 2: {
                const std::string c = std::to_string(Pick(0, 3));
                return {"(" + l.Engine + " * " + c + ")", "(" + l.Lite + " * " + c + ")", TValueClass::Integer,
                        Wider(l.Type, ftInteger)};
            }
            default:
                return {"(-" + l.Engine + ")", "(-" + l.Lite + ")", TValueClass::Integer, Wider(l.Type, ftInteger)};
        }
    }

    // A float expression that refers to a column.
    TExpr FloatExpr(const TScope& scope, int depth) {
        if (depth <= 0 || Chance(40)) return Column(scope, TValueClass::Float);
        switch (Pick(0, 2)) {
            case 0: {
                TExpr l = FloatExpr(scope, depth - 1);
                TExpr r = Chance(50) ? IntExpr(scope, depth - 1) : IntConstant();
                const char* op = Chance(50) ? " + " : " * ";
                return {"(" + l.Engine + op + r.Engine + ")", "(" + l.Lite + op + r.Lite + ")", TValueClass::Float,
                        ftFloat};
            }
            case 1: {
                // Division always gives a float; SQLite divides integers as integers.
                TExpr l = IntExpr(scope, depth - 1);
                TExpr r = Chance(60) ? IntExpr(scope, depth - 1) : IntConstant();
                return {"(" + l.Engine + " / " + r.Engine + ")", "(CAST(" + l.Lite + " AS REAL) / " + r.Lite + ")",
                        TValueClass::Float, ftFloat};
            }
            default: {
                TExpr l = FloatExpr(scope, depth - 1);
                const std::string d = Quarter(Pick(1, 8));
                return {"(" + l.Engine + " - " + d + ")", "(" + l.Lite + " - " + d + ")", TValueClass::Float, ftFloat};
            }
        }
    }

    // A string expression that refers to a column; joined texts only where
    // the answer is read (a joined empty text is not NULL).
    TExpr TextExpr(const TScope& scope, bool allowJoin) {
        TExpr c = Column(scope, TValueClass::Text);
        switch (Pick(0, 5)) {
            case 0: return {"UPPER(" + c.Engine + ")", "upper(" + c.Lite + ")", TValueClass::Text, ftString};
            case 1: return {"LOWER(" + c.Engine + ")", "lower(" + c.Lite + ")", TValueClass::Text, ftString};
            case 2: {
                const std::string from = std::to_string(Pick(1, 3)), len = std::to_string(Pick(1, 3));
                return {"SUBSTRING(" + c.Engine + " FROM " + from + " FOR " + len + ")",
                        "NULLIF(substr(" + c.Lite + ", " + from + ", " + len + "), '')", TValueClass::Text, ftString};
            }
            case 3:
                if (allowJoin) {
                    TExpr r = Chance(50) ? Column(scope, TValueClass::Text) : TextConstant();
                    return {"(" + c.Engine + " + " + r.Engine + ")",
                            "(COALESCE(" + c.Lite + ", '') || COALESCE(" + r.Lite + ", ''))", TValueClass::Text,
                            ftString};
                }
                return c;
            default: return c;
        }
    }

    TExpr ValueExpr(const TScope& scope, TValueClass cls, bool allowJoin) {
        switch (cls) {
            case TValueClass::Integer: return IntExpr(scope, 2);
            case TValueClass::Float: return FloatExpr(scope, 2);
            case TValueClass::Text: return TextExpr(scope, allowJoin);
            default: return Column(scope, TValueClass::Boolean);
        }
    }

    // The comparison in SQLite's terms (see the head of the file).
    static std::string LiteCompare(const std::string& op, const std::string& l, const std::string& r, bool text) {
        if (op == "=") return "(" + l + " IS " + r + ")";
        if (op == "<>") return "(" + l + " IS NOT " + r + ")";
        if (text) return "(COALESCE(" + l + ", '') " + op + " COALESCE(" + r + ", ''))";
        if (op == "<" || op == ">") return "COALESCE(" + l + " " + op + " " + r + ", 0)";
        return "COALESCE(" + l + " " + op + " " + r + ", " + l + " IS NULL AND " + r + " IS NULL)";
    }
    std::string CompareOp() {
        static const std::vector<std::string> ops = {"=", "<>", "<", ">", "<=", ">="};
        return OneOf(ops);
    }

    TExpr Compare(const TScope& scope) {
        const TValueClass cls = OneOf(std::vector<TValueClass>{TValueClass::Integer, TValueClass::Integer,
                                                               TValueClass::Float, TValueClass::Text});
        TExpr l = ValueExpr(scope, cls, false);
        TExpr r;
        if (Chance(55)) {
            if (cls == TValueClass::Text) {
                r = TextConstant();
            } else if (cls == TValueClass::Float && Chance(50)) {
                const std::string c = Quarter(Pick(-8, 12));
                r = {c, c, cls, ftFloat};
            } else {
                r = IntConstant();
            }
        } else {
            r = ValueExpr(scope, cls, false);
        }
        const std::string op = CompareOp();
        if (Chance(20)) std::swap(l, r);
        return {l.Engine + " " + op + " " + r.Engine, LiteCompare(op, l.Lite, r.Lite, cls == TValueClass::Text),
                TValueClass::Boolean, ftBoolean};
    }

    TExpr Like(const TScope& scope) {
        static const std::vector<std::string> patterns = {"a%", "%b", "_b%", "a_", "%a%", "ab", "A%", "%", "b%", ""};
        TExpr v = Chance(75) ? Column(scope, TValueClass::Text) : TextExpr(scope, false);
        const std::string& p = OneOf(patterns);
        const std::string lp = p.empty() ? "NULL" : "'" + p + "'";
        std::string lite = "COALESCE(" + v.Lite + " LIKE " + lp + ", 0)";
        if (Chance(30)) return {v.Engine + " NOT LIKE '" + p + "'", "NOT " + lite, TValueClass::Boolean, ftBoolean};
        return {v.Engine + " LIKE '" + p + "'", lite, TValueClass::Boolean, ftBoolean};
    }

    TExpr InList(const TScope& scope) {
        const bool text = Chance(40);
        TExpr v = text ? (Chance(70) ? Column(scope, TValueClass::Text) : TextExpr(scope, false))
                       : (Chance(70) ? Column(scope, TValueClass::Integer) : IntExpr(scope, 1));
        std::string engine = v.Engine + (Chance(25) ? " NOT" : "") + " IN (";
        const bool negated = engine.find(" NOT IN") != std::string::npos;
        std::string lite;
        for (int i = Pick(1, 4); i > 0; --i) {
            TExpr c = text ? TextConstant() : IntConstant();
            if (Chance(8)) c = {"NULL", "NULL", v.Class, ftNone};
            // Over two tables (an ON condition) a value of the list may be
            // the other table's column.
            if (scope.size() > 1 && Chance(35)) c = Column(scope, v.Class);
            engine += c.Engine + (i > 1 ? ", " : ")");
            lite += (lite.empty() ? "" : " OR ") + ("(" + v.Lite + " IS " + c.Lite + ")");
        }
        return {engine, (negated ? "NOT (" : "(") + lite + ")", TValueClass::Boolean, ftBoolean};
    }

    TExpr Between(const TScope& scope) {
        const bool text = Chance(30);
        TExpr v = text ? Column(scope, TValueClass::Text) : (Chance(60) ? Column(scope, TValueClass::Integer) : IntExpr(scope, 1));
        TExpr lo = text ? TextConstant() : IntConstant(), hi = text ? TextConstant() : IntConstant();
        if (text && (lo.Lite == "NULL" || hi.Lite == "NULL")) lo = hi = {"'b'", "'b'", TValueClass::Text, ftString};
        const bool negated = Chance(25);
        const std::string lite =
            "(" + LiteCompare(">=", v.Lite, lo.Lite, text) + " AND " + LiteCompare("<=", v.Lite, hi.Lite, text) + ")";
        return {v.Engine + (negated ? " NOT BETWEEN " : " BETWEEN ") + lo.Engine + " AND " + hi.Engine,
                negated ? "NOT " + lite : lite, TValueClass::Boolean, ftBoolean};
    }

    TExpr IsNull(const TScope& scope) {
        const TValueClass cls = OneOf(std::vector<TValueClass>{TValueClass::Integer, TValueClass::Float,
                                                               TValueClass::Text, TValueClass::Boolean});
        TExpr v = Chance(70) || cls == TValueClass::Boolean ? Column(scope, cls) : ValueExpr(scope, cls, false);
        const bool negated = Chance(40);
        return {v.Engine + (negated ? " IS NOT NULL" : " IS NULL"),
                "(" + v.Lite + (negated ? " IS NOT NULL)" : " IS NULL)"), TValueClass::Boolean, ftBoolean};
    }

    // x [NOT] IN (SELECT y.c FROM T y [WHERE ...]), the same class on both sides.
    TExpr InSelect(const TScope& scope, int depth) {
        q_.Features |= gfSubSelect;
        const std::string alias = depth == 0 ? "x" : "y";
        const int table = Pick(0, GenTableCount - 1);
        const TScope inner = {{alias, table}};
        const TValueClass cls = OneOf(std::vector<TValueClass>{TValueClass::Integer, TValueClass::Integer,
                                                               TValueClass::Text});
        TExpr v = Chance(75) ? Column(scope, cls) : (cls == TValueClass::Text ? Column(scope, cls) : IntExpr(scope, 1));
        TExpr c = Column(inner, cls);
        std::string engineSub = "SELECT " + c.Engine + " FROM " + TableName(table) + " " + alias;
        std::string liteSub = "SELECT " + c.Lite + " AS v FROM " + TableName(table) + " " + alias;
        if (Chance(60)) {
            TExpr w = depth == 0 && Chance(15) ? InSelect(inner, depth + 1) : Condition(inner, 1, depth + 1);
            engineSub += " WHERE " + w.Engine;
            liteSub += " WHERE " + w.Lite;
        }
        const bool negated = Chance(30);
        const std::string lite =
            "EXISTS (SELECT 1 FROM (" + liteSub + ") AS q" + alias + " WHERE q" + alias + ".v IS " + v.Lite + ")";
        return {v.Engine + (negated ? " NOT IN (" : " IN (") + engineSub + ")", negated ? "NOT " + lite : lite,
                TValueClass::Boolean, ftBoolean};
    }

    // A condition; subDepth 0 allows a sub-select.
    TExpr Condition(const TScope& scope, int depth, int subDepth = 0) {
        const int choice = Pick(0, depth > 0 ? 12 : 8);
        switch (choice) {
            case 0:
            case 1:
            case 2: return Compare(scope);
            case 3: return Like(scope);
            case 4: return InList(scope);
            case 5: return Between(scope);
            case 6: return IsNull(scope);
            case 7: {
                TExpr c = Column(scope, TValueClass::Boolean);
                return {c.Engine, "COALESCE(" + c.Lite + ", 0)", TValueClass::Boolean, ftBoolean};
            }
            case 8:
                if (subDepth <= 1 && Chance(50)) return InSelect(scope, subDepth);
                return Compare(scope);
            case 9: {
                TExpr c = Condition(scope, depth - 1, subDepth);
                return {"NOT (" + c.Engine + ")", "NOT (" + c.Lite + ")", TValueClass::Boolean, ftBoolean};
            }
            default: {
                TExpr l = Condition(scope, depth - 1, subDepth), r = Condition(scope, depth - 1, subDepth);
                const char* op = Chance(60) ? " AND " : " OR ";
                return {"(" + l.Engine + op + r.Engine + ")", "(" + l.Lite + op + r.Lite + ")", TValueClass::Boolean,
                        ftBoolean};
            }
        }
    }

    // ---- FROM ----

    // A comparison of a column of one of the earlier tables with one of t.
    TExpr Link(const TScope& earlier, const TAlias& t) {
        static const std::vector<std::pair<std::string, std::string>> pairs = {
            {"k", "k"}, {"k", "k"}, {"n", "n"}, {"g", "k"}, {"id", "k"}, {"s", "s"}, {"n", "id"}};
        const TAlias& e = OneOf(earlier);
        const auto& [x, y] = OneOf(pairs);
        const std::string l = e.Name + "." + x, r = t.Name + "." + y;
        const std::string op = Chance(85) ? "=" : OneOf(std::vector<std::string>{"<", ">=", "<>"});
        return {l + " " + op + " " + r, LiteCompare(op, l, r, x == "s"), TValueClass::Boolean, ftBoolean};
    }

    // The FROM clause; conditions that link comma-joined tables go to where.
    struct TFrom {
        TScope Scope;
        std::string Engine, Lite;
        std::vector<TExpr> Where;
    };
    TFrom From(bool allowJoins) {
        TFrom f;
        const int tables = !allowJoins || Chance(45) ? 1 : (Chance(75) ? 2 : 3);
        static const char* const names[] = {"a", "b", "c"};
        for (int i = 0; i < tables; ++i) {
            const TAlias alias{names[i], Pick(0, GenTableCount - 1)};
            const std::string item = TableName(alias.Table) + " " + alias.Name;
            if (i == 0) {
                f.Engine = f.Lite = item;
                f.Scope.push_back(alias);
                continue;
            }
            q_.Features |= gfJoin;
            const int kind = Pick(0, 9);
            if (kind <= 2) {
                // A comma join, mostly linked by a WHERE comparison; unlinked
                // only for two tables (the cross product).
                f.Engine += ", " + item;
                f.Lite += ", " + item;
                if (tables == 3 || Chance(75)) f.Where.push_back(Link(f.Scope, alias));
                f.Scope.push_back(alias);
                continue;
            }
            TExpr on = Link(f.Scope, alias);
            f.Scope.push_back(alias);
            if (Chance(30)) {
                // A test of the joined table, of the first table, or of both
                // in one predicate.
                const int over = Pick(0, 9);
                const TScope scope = over < 5   ? TScope{alias}
                                     : over < 8 ? TScope{f.Scope.front()}
                                                : TScope{f.Scope.front(), alias};
                TExpr extra = Condition(scope, 0, 2);
                on = {"(" + on.Engine + " AND " + extra.Engine + ")", "(" + on.Lite + " AND " + extra.Lite + ")",
                      TValueClass::Boolean, ftBoolean};
            }
            std::string join = " JOIN ";
            if (kind >= 8) {
                q_.Features |= gfOuterJoin;
                join = kind == 9 && tables == 2 ? " RIGHT OUTER JOIN " : " LEFT OUTER JOIN ";
            }
            f.Engine += join + item + " ON " + on.Engine;
            f.Lite += join + item + " ON " + on.Lite;
        }
        return f;
    }

    // ---- Select lists ----

    struct TItem {
        TExpr Expr;
        bool Aggregate = false;
    };

    TExpr PlainItem(const TScope& scope) {
        switch (Pick(0, 9)) {
            case 0:
            case 1: q_.Features |= gfCalculated; return IntExpr(scope, 2);
            case 2: q_.Features |= gfCalculated; return FloatExpr(scope, 2);
            case 3: q_.Features |= gfCalculated; return TextExpr(scope, true);
            case 4: {
                // A condition as a value: AND gives its right operand's
                // result when that is false, so a NULL boolean column there
                // makes the value NULL; IF makes it true or false.
                q_.Features |= gfCalculated;
                TExpr c = Condition(scope, 1, 2);
                return {"IF(" + c.Engine + ", TRUE, FALSE)", "(" + c.Lite + ")", TValueClass::Boolean, ftBoolean};
            }
            default: {
                const TAlias& a = OneOf(scope);
                const int c = Pick(0, GenColumnCount - 1);
                const std::string t = a.Name + "." + GenColumns[c].Name;
                return {t, t, GenColumns[c].Class, GenColumns[c].FieldType};
            }
        }
    }

    // An aggregate over a column or an expression.
    TExpr Aggregate(const TScope& scope) {
        q_.Features |= gfAggregate;
        const int kind = Pick(0, 11);
        if (kind == 0) return {"COUNT(*)", "COUNT(*)", TValueClass::Integer, ftInteger};
        if (kind == 1) {
            TExpr c = Column(scope, OneOf(std::vector<TValueClass>{TValueClass::Integer, TValueClass::Text,
                                                                   TValueClass::Float}));
            return {"COUNT(" + c.Engine + ")", "COUNT(" + c.Lite + ")", TValueClass::Integer, ftInteger};
        }
        if (kind == 2) {
            Skip("RUNSUM");
            TExpr c = Column(scope, TValueClass::Integer);
            return {"RUNSUM(" + c.Engine + ")", "", TValueClass::Integer, ftLargeInt};
        }
        const TValueClass cls = Chance(70) ? TValueClass::Integer : TValueClass::Float;
        TExpr v = Chance(75) ? Column(scope, cls) : ValueExpr(scope, cls, false);
        static const std::vector<std::string> kinds = {"SUM", "MIN", "MAX", "AVG"};
        const std::string& name = OneOf(kinds);
        if (name == "AVG")
            return {"AVG(" + v.Engine + ")",
                    "(CASE WHEN COUNT(*) > 0 AND COUNT(" + v.Lite + ") = 0 THEN 0.0 ELSE AVG(" + v.Lite + ") END)",
                    TValueClass::Float, ftFloat};
        return {name + "(" + v.Engine + ")", name + "(" + v.Lite + ")", cls, cls == TValueClass::Float ? ftFloat : ftLargeInt};
    }

    // ORDER BY every select column (numbers, any order and directions), so
    // that the order of the rows is fixed; then maybe TOP. A select list of
    // aggregates only gives its one row whatever the TOP (topApplies false);
    // the statement's row limit cuts it as any final rows.
    void OrderAndTop(std::string& engine, std::string& lite, int columns, bool topApplies = true) {
        if (Chance(40)) {
            q_.Features |= gfOrderBy;
            std::vector<int> order(static_cast<size_t>(columns));
            for (int i = 0; i < columns; ++i) order[static_cast<size_t>(i)] = i + 1;
            std::shuffle(order.begin(), order.end(), rng_);
            std::string items;
            for (int c : order) items += (items.empty() ? "" : ", ") + std::to_string(c) + (Chance(35) ? " DESC" : "");
            engine += " ORDER BY " + items;
            lite += " ORDER BY " + items;
            q_.Compare = TGenCompare::Ordered;
            if (Chance(30)) {
                q_.Features |= gfTop;
                q_.Limit = Pick(0, 6);
                engine += " TOP " + std::to_string(q_.Limit);
            }
        } else if (Chance(10)) {
            q_.Features |= gfTop;
            q_.Limit = Pick(1, 6);
            engine += " TOP " + std::to_string(q_.Limit);
            q_.Compare = TGenCompare::Subset;
        }
        if (Chance(6)) {
            // The statement's maximum row count cuts the final rows as LIMIT does.
            q_.Features |= gfTop;
            q_.MaxRowCount = Pick(0, 5);
            q_.Limit = q_.Limit < 0 ? q_.MaxRowCount : std::min(q_.Limit, q_.MaxRowCount);
            if (q_.Compare == TGenCompare::Multiset) q_.Compare = TGenCompare::Subset;
        }
        if (!topApplies) {
            q_.Limit = q_.MaxRowCount;
            if (q_.Limit < 0 && q_.Compare == TGenCompare::Subset) q_.Compare = TGenCompare::Multiset;
        }
        if (q_.Limit >= 0 && q_.Compare == TGenCompare::Ordered) lite += " LIMIT " + std::to_string(q_.Limit);
    }

    // FROM and the WHERE conditions joined by AND.
    void AppendFromWhere(std::string& engine, std::string& lite, const TFrom& from, const std::vector<TExpr>& where) {
        engine += " FROM " + from.Engine;
        lite += " FROM " + from.Lite;
        if (where.empty()) return;
        q_.Features |= gfWhere;
        for (size_t i = 0; i < where.size(); ++i) {
            engine += (i ? " AND " : " WHERE ") + where[i].Engine;
            lite += (i ? " AND " : " WHERE ") + where[i].Lite;
        }
    }

    void Select() {
        TFrom from = From(true);
        q_.Tables = static_cast<int>(from.Scope.size());
        std::vector<TExpr> where = from.Where;
        if (Chance(60)) where.push_back(Condition(from.Scope, 2));
        std::vector<TItem> items;
        std::string engineHead = "SELECT ", liteHead = "SELECT ";
        std::string groupEngine, groupLite, havingEngine, havingLite;
        const int shape = Pick(0, 9);
        const bool aggregatesOnly = shape == 9;
        if (shape <= 5) {
            // Plain columns and expressions, or every column.
            if (Chance(12)) {
                items.push_back({{"*", "*", TValueClass::Integer, ftNone}});
                q_.Columns = GenColumnCount * static_cast<int>(from.Scope.size());
            } else {
                for (int i = Pick(1, 4); i > 0; --i) items.push_back({PlainItem(from.Scope)});
                q_.Columns = static_cast<int>(items.size());
            }
            if (Chance(20)) {
                q_.Features |= gfDistinct;
                engineHead += "DISTINCT ";
                liteHead += "DISTINCT ";
            }
        } else if (shape <= 8) {
            // Groups: one or two plain columns and aggregates.
            q_.Features |= gfGroupBy;
            std::string numbers;
            for (int i = Pick(1, 2); i > 0; --i) {
                const TAlias& a = OneOf(from.Scope);
                static const std::vector<int> keys = {1, 2, 3, 5, 6};
                const int c = OneOf(keys);
                const std::string t = a.Name + "." + GenColumns[c].Name;
                items.push_back({{t, t, GenColumns[c].Class, GenColumns[c].FieldType}});
                const std::string byNumber = std::to_string(items.size());
                groupEngine += (groupEngine.empty() ? "" : ", ") + (Chance(50) ? byNumber : t);
                groupLite += (groupLite.empty() ? "" : ", ") + t;
            }
            for (int i = Pick(1, 3); i > 0; --i) items.push_back({Aggregate(from.Scope), true});
            if (Chance(35)) {
                q_.Features |= gfHaving;
                // HAVING takes no "*", so not COUNT(*); its aggregate must
                // be a select column.
                std::vector<size_t> fit;
                for (size_t i = 0; i < items.size(); ++i)
                    if (items[i].Aggregate && items[i].Expr.Engine != "COUNT(*)") fit.push_back(i);
                if (fit.empty()) {
                    TExpr a = Aggregate(from.Scope);
                    while (a.Engine == "COUNT(*)") a = Aggregate(from.Scope);
                    items.push_back({a, true});
                    fit.push_back(items.size() - 1);
                }
                const TItem& h = items[OneOf(fit)];
                const std::string op = CompareOp();
                const std::string c = h.Expr.Class == TValueClass::Float ? Quarter(Pick(-4, 12)) : Number(Pick(0, 6));
                havingEngine = " HAVING " + h.Expr.Engine + " " + op + " " + c;
                havingLite = " HAVING " + LiteCompare(op, h.Expr.Lite, c, false);
            }
            q_.Columns = static_cast<int>(items.size());
        } else {
            // Aggregates only: one group, also over no rows.
            for (int i = Pick(1, 3); i > 0; --i) items.push_back({Aggregate(from.Scope), true});
            q_.Columns = static_cast<int>(items.size());
        }
        std::string engine = engineHead, lite = liteHead;
        for (size_t i = 0; i < items.size(); ++i) {
            engine += (i ? ", " : "") + items[i].Expr.Engine;
            lite += (i ? ", " : "") + items[i].Expr.Lite;
        }
        AppendFromWhere(engine, lite, from, where);
        if (!groupEngine.empty()) {
            engine += " GROUP BY " + groupEngine + havingEngine;
            lite += " GROUP BY " + groupLite + havingLite;
        }
        OrderAndTop(engine, lite, q_.Columns, !aggregatesOnly);
        q_.Engine = engine;
        q_.Sqlite = lite;
    }

    // Two or three members over the same column types, merged from the right.
    void Union() {
        q_.Features |= gfUnion;
        std::vector<int> slots;
        for (int i = Pick(1, 3); i > 0; --i) slots.push_back(Pick(0, GenColumnCount - 1));
        const int members = Chance(70) ? 2 : 3;
        std::vector<std::string> engineMembers, liteMembers;
        std::vector<bool> all;
        for (int m = 0; m < members; ++m) {
            TFrom from = From(Chance(40));
            q_.Tables = std::max(q_.Tables, static_cast<int>(from.Scope.size()));
            std::vector<TExpr> where = from.Where;
            if (Chance(60)) where.push_back(Condition(from.Scope, 1));
            std::string engine = "SELECT ", lite = "SELECT ";
            if (Chance(15)) {
                engine += "DISTINCT ";
                lite += "DISTINCT ";
                q_.Features |= gfDistinct;
            }
            for (size_t i = 0; i < slots.size(); ++i) {
                const std::string t = OneOf(from.Scope).Name + "." + GenColumns[slots[i]].Name;
                engine += (i ? ", " : "") + t;
                lite += (i ? ", " : "") + t;
            }
            AppendFromWhere(engine, lite, from, where);
            engineMembers.push_back(engine);
            liteMembers.push_back(lite);
            all.push_back(Chance(65));
        }
        std::string engine = engineMembers[0];
        for (int m = 1; m < members; ++m) engine += (all[m - 1] ? " UNION ALL " : " UNION ") + engineMembers[m];
        // SQLite merges from the left; ours from the right.
        std::string lite = liteMembers.back();
        for (int m = members - 2; m >= 0; --m)
            lite = "SELECT * FROM (" + liteMembers[m] + ")" + (all[m] ? " UNION ALL " : " UNION ") +
                   "SELECT * FROM (" + lite + ")";
        q_.Columns = static_cast<int>(slots.size());
        OrderAndTop(engine, lite, q_.Columns);
        q_.Engine = engine;
        q_.Sqlite = lite;
    }

    std::mt19937 rng_;
    TGenQuery q_;
    std::string skip_;
};

}  // namespace korund::sqltest
