/*
 * Supplies one shared record and five tables of expression and expected text, from which the
 * parameterized tests take their cases. A test first fills a fresh ExprFixture with the record,
 * then parses and evaluates one case's text, and compares the whole result string. The same tables
 * run a second time to compare the type of each node's result with the type the check gave it, so
 * a new row has to hold for both runs. The expected texts depend on the exact values in the
 * record, so changing one column value can break rows in several tables.
 */
#pragma once
// The evaluator's case tables: expressions over one record of the test
// schema with the value each gives (as ExprFixture::ValueText writes it, or
// "ERROR: " and the message). The tree evaluator and the compiled form run
// the same tables.
#include <ostream>

#include "exprfixture.h"

namespace korund::test {

// The record every case runs on.
inline void FillStandardRecord(ExprFixture& fx) {
    // Id is not among the columns set here, yet FunctionsCases expects 42 from it, so that value
    // has to come with the fixture.
    fx.SetString(fName, "Smith");
    // The value differs from the column's name on purpose of the cases that quote 'Smith': Name =
    // 'Smith' and Name IN ('x', 'Smith') are true only if the quoted word is taken as text and not
    // as this column, which would give Jones.
    fx.SetString(fSmith, "Jones");
    fx.SetString(fA, "ab");
    // B and NullS are both NULL strings, so that B = NullS and B + NullS can test NULL against
    // NULL with two different columns.
    fx.SetNull(fB);
    // N is the NULL number of the tables. The overflow tests later overwrite it with 32-bit values
    // such as 100000 and INT32_MIN.
    fx.SetNull(fN);
    // A 16-bit column shows where the type widens: S + S is i32:14, while -S stays i16:-7.
    fx.Set<int16_t>(fS, 7);
    // The largest unsigned 16-bit value: W + 1 must give i32:65536, where a 16-bit sum would wrap
    // to 0.
    fx.Set<uint16_t>(fW, 65535);
    // Too large for 32 bits, so expressions with L must be computed in 64 bits. Its square, 2.5 *
    // 10^19, is also beyond the signed 64-bit limit of about 9.22 * 10^18, which gives the
    // overflow case L * L.
    fx.Set<int64_t>(fL, 5000000000LL);
    // A value exactly halfway between two integers, and exact in binary: ROUND(F) gives 3 and
    // ROUND(-F) gives -3, so halves go away from zero, while CAST(F AS INTEGER) cuts to 2.
    fx.Set<double>(fF, 2.5);
    fx.Set<double>(fAmount, 10.0);
    // The amount is in units of 1/10000, so 123400 is 12.34; the 2 is the scale, which appears
    // after the slash in results such as bcd:13.34/2.
    fx.SetBcd(fPrice, 123400, 2);
    fx.Set<double>(fMoney, 3.5);
    // Booleans are stored as 16-bit numbers, so the type argument must stay uint16_t.
    fx.Set<uint16_t>(fActive, 1);
    // A Tuesday, day 126 of 2003 (31 + 28 + 31 + 30 + 6). The EXTRACT cases rely on this:
    // DAYOFWEEK is 2 because Monday counts as 1, and WEEK is 19.
    fx.Set<int32_t>(fBirthDate, Day(2003, 5, 6));
    // Times count milliseconds since midnight, so 08:00 is 28800000 and T + 1000 is one second
    // later.
    fx.Set<int32_t>(fT, Ms(8, 0));
    // The same day as BirthDate but at 14:30, so BirthDate = TS is false and BirthDate < TS is
    // true, while CAST(TS AS DATE) = BirthDate holds.
    fx.Set<double>(fTS, Stamp(2003, 5, 6, 14, 30));
    // The record holds only a 64-bit number for the memo, not its text. The cases expect the nine
    // characters 'memo text' to be read through it.
    fx.Set<uint64_t>(fMemo, 1);
    fx.SetNull(fPic);
    const uint8_t bin[4] = {1, 2, 3, 4};
    // The bytes go through Columns directly into the record buffer, the same buffer that is handed
    // to the evaluator.
    fx.Columns.SetBytes(fx.Record.data(), fBin, bin, 4);
    // Replacing both letters l with 'LL' turns these 5 characters into the 7 of 'heLLLLo', a
    // result longer than its source.
    fx.SetString(fShort, "hello");
    fx.SetNull(fNullS);
    // AND, OR, NOT and IF take this NULL as false, but the NULL itself is not lost: IFNULL(Flag,
    // 1, 2) still gives 1.
    fx.SetNull(fFlag);
}

// Holds bare pointers, so both texts must outlive the tests; string literals do. It stays an
// aggregate because the tables and the aggregate tests fill it by position, text first.
struct EvalCase {
    // Also printed when a case fails. A quoted word that matches a column name, in either case,
    // can be taken for that column, so pick literals with the record's columns in mind.
    const char* text;
    // Compared as a whole string, so the type prefix counts as much as the value: i16:7 and i32:7
    // are different results. NULL carries no prefix, so its type is tested only by
    // EvaluateResultTypes. That test also looks for "ERROR:" at the start, and without it demands
    // that at least one node was compared.
    const char* expected;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// EvalCase. Without it, failure messages would show the struct's raw bytes.
inline void PrintTo(const EvalCase& c, std::ostream* os) { *os << c.text; }

// Results are two-valued, unlike standard SQL: a comparison with NULL gives true or false, and the
// NOT forms simply invert it. So N BETWEEN 1 AND 5 is false and N NOT BETWEEN 1 AND 5 is true. N
// IN (1, NULL) is true because two NULLs are equal. A cast of text that can't be converted gives
// NULL, not an error. Most string functions pass NULL on, but POS and OCCURS give 0.
const EvalCase NullRulesCases[] = {
        // = and <>: two NULLs are equal, one NULL is unequal.
        EvalCase{"N = N", "b:true"}, EvalCase{"N <> N", "b:false"}, EvalCase{"B = NullS", "b:true"},
        EvalCase{"N = 5", "b:false"}, EvalCase{"N <> 5", "b:true"}, EvalCase{"N IS NULL", "b:true"},
        EvalCase{"N IS NOT NULL", "b:false"}, EvalCase{"S IS NULL", "b:false"}, EvalCase{"Name = ''", "b:false"},
        EvalCase{"B = ''", "b:true"},
        // Ordering of non-strings: one NULL is false, two compare as zero.
        EvalCase{"N > 5", "b:false"}, EvalCase{"N < 5", "b:false"}, EvalCase{"N <= N", "b:true"},
        EvalCase{"N >= N", "b:true"}, EvalCase{"N < N", "b:false"}, EvalCase{"BirthDate > NULL", "b:false"},
        // Ordering of strings: NULL is the empty text.
        EvalCase{"'a' > B", "b:true"}, EvalCase{"B < 'a'", "b:true"}, EvalCase{"B >= NullS", "b:true"},
        EvalCase{"B > NULL", "b:false"},
        // Booleans use their values.
        EvalCase{"Flag OR Active", "b:true"}, EvalCase{"NOT Flag", "b:true"}, EvalCase{"Flag AND Active", "b:false"},
        // Concatenation ignores NULL, arithmetic does not.
        EvalCase{"'ab' + B", "s:'ab'"}, EvalCase{"B + NullS", "s:''"}, EvalCase{"5 + N", "NULL"},
        EvalCase{"N * 2", "NULL"}, EvalCase{"N / 2", "NULL"}, EvalCase{"-N", "NULL"}, EvalCase{"+N", "NULL"},
        EvalCase{"BirthDate - N", "NULL"}, EvalCase{"Price + N", "NULL"},
        // Predicates.
        EvalCase{"B LIKE 'a%'", "b:false"}, EvalCase{"B NOT LIKE 'a%'", "b:true"},
        EvalCase{"N IN (1, NULL)", "b:true"}, EvalCase{"N IN (1, 2)", "b:false"},
        EvalCase{"N NOT IN (1, 2)", "b:true"}, EvalCase{"N BETWEEN 1 AND 5", "b:false"},
        EvalCase{"N NOT BETWEEN 1 AND 5", "b:true"},
        // Functions.
        EvalCase{"COALESCE(B, 'x')", "s:'x'"}, EvalCase{"COALESCE(N, NULL)", "NULL"},
        EvalCase{"IFNULL(N, 'null', 'value')", "s:'null'"}, EvalCase{"LENGTH(B)", "NULL"},
        EvalCase{"UPPER(B)", "NULL"}, EvalCase{"POS('a' IN B)", "i32:0"}, EvalCase{"OCCURS('a' IN B)", "i32:0"},
        EvalCase{"ABS(N)", "NULL"}, EvalCase{"ROUND(Pic + 1.5)", "ERROR: Type mismatch between column 'Pic' and "
                                                              "constant '1.5' in filter expression"},
        EvalCase{"EXTRACT(YEAR FROM NULL)", "ERROR: FROM argument of EXTRACT function must be a date, time, or "
                                            "timestamp in filter expression"},
        EvalCase{"CAST(N AS CHAR(5))", "NULL"}, EvalCase{"CAST('abc' AS INTEGER)", "NULL"},
        EvalCase{"CAST('2003-13-45' AS DATE)", "NULL"}, EvalCase{"SUBSTRING(B FROM 1)", "NULL"},
        EvalCase{"Pic = NULL", "b:true"}, EvalCase{"ROUND(CAST(N AS FLOAT) TO 1)", "NULL"},
        EvalCase{"EXTRACT(YEAR FROM CAST(B AS DATE))", "NULL"}, EvalCase{"TRIM(BOTH 'x' FROM B)", "NULL"},
        EvalCase{"LOWER(B) = ''", "b:true"}, EvalCase{"SUBSTRING(B FROM 1) + 'x'", "s:'x'"},
        EvalCase{"IF(Flag, 'yes', 'no')", "s:'no'"}, EvalCase{"IFNULL(Flag, 1, 2)", "i32:1"}};

// Division of integers gives a float, and a zero divisor gives NULL, not an error. Two BCD
// operands take the larger scale, and results are rounded to it: 12.34 * 12.34 is 152.2756, stored
// as 152.28. BCD with a float gives a float. L * 10000 * Price fits because 6.17 * 10^14 in units
// of 1/10000 is 6.17 * 10^18; ten times more leaves 64 bits. 9007199254740993 is 2^53 + 1, which a
// double can't hold, so that comparison fails if integers are compared as floats.
const EvalCase ArithmeticCases[] = {
        EvalCase{"7 / 2", "f:3.5"}, EvalCase{"7 / 0", "NULL"}, EvalCase{"7.0 / 0", "NULL"},
        EvalCase{"Price / 0", "NULL"}, EvalCase{"1 / (Price - Price)", "NULL"}, EvalCase{"S + S", "i32:14"},
        EvalCase{"S * W", "i32:458745"}, EvalCase{"W + 1", "i32:65536"}, EvalCase{"L + 1", "i64:5000000001"},
        EvalCase{"L - S", "i64:4999999993"}, EvalCase{"N + 1.5", "NULL"}, EvalCase{"S + 1.5", "f:8.5"},
        EvalCase{"F * 2", "f:5"}, EvalCase{"F - Amount", "f:-7.5"}, EvalCase{"-F", "f:-2.5"},
        EvalCase{"-S", "i16:-7"}, EvalCase{"+W", "u16:65535"}, EvalCase{"L / 2", "f:2.5e+09"},
        // A result stays in the type the check gave it: 32-bit sums beyond
        // 32 bits and 16-bit negations beyond 16 bits are overflow errors.
        EvalCase{"2147483647 + 1", "ERROR: Arithmetic overflow in '+' operator"},
        EvalCase{"-2147483647 - 2", "ERROR: Arithmetic overflow in '-' operator"},
        EvalCase{"65536 * 65536", "ERROR: Arithmetic overflow in '*' operator"},
        EvalCase{"100000 * 100000", "ERROR: Arithmetic overflow in '*' operator"},
        EvalCase{"-(-2147483647 - 1)", "ERROR: Arithmetic overflow in '-' operator"},
        EvalCase{"-CAST(-32768 AS SMALLINT)", "ERROR: Arithmetic overflow in '-' operator"},
        EvalCase{"2147483647 + 0", "i32:2147483647"}, EvalCase{"-2147483647 - 1", "i32:-2147483648"},
        EvalCase{"-CAST(-32767 AS SMALLINT)", "i16:32767"}, EvalCase{"CAST(32767 AS SMALLINT) + S", "i32:32774"},
        EvalCase{"S * S", "i32:49"}, EvalCase{"CAST(100000 AS LARGEINT) * 100000", "i64:10000000000"},
        EvalCase{"2147483647 + L", "i64:7147483647"},
        // 64-bit overflow is an error.
        EvalCase{"L * L", "ERROR: Arithmetic overflow in '*' operator"},
        EvalCase{"9223372036854775807 + 1", "ERROR: Arithmetic overflow in '+' operator"},
        // BCD in currency units, stored with the BCD operand's scale.
        EvalCase{"Price + 1", "bcd:13.34/2"}, EvalCase{"Price + CAST(1 AS DECIMAL(10,4))", "bcd:13.34/4"},
        EvalCase{"CAST(0.5 AS DECIMAL(10,1)) * Price", "bcd:6.17/2"}, EvalCase{"1 + Price", "bcd:13.34/2"},
        EvalCase{"Price - Price", "bcd:0/2"}, EvalCase{"Price * 2", "bcd:24.68/2"},
        EvalCase{"Price * Price", "bcd:152.28/2"}, EvalCase{"Price / 4", "bcd:3.09/2"},
        EvalCase{"Price / Price", "bcd:1/2"}, EvalCase{"1 / Price", "bcd:0.08/2"}, EvalCase{"-Price", "bcd:-12.34/2"},
        EvalCase{"F * Price", "f:30.85"}, EvalCase{"Price + 0.5", "f:12.84"},
        EvalCase{"L * 10000 * Price", "bcd:617000000000000/2"},
        EvalCase{"L * 100000 * Price", "ERROR: Arithmetic overflow in '*' operator"},
        EvalCase{"CAST(2 AS DECIMAL(20,4)) * 4611686018427", "bcd:9223372036854/4"},
        // An integer divided by a BCD: the integer times 10^8 leaves 64 bits.
        EvalCase{"L * 1000 / Price", "bcd:405186385737.44/2"},
        // Money stays money through the type rules, the values are floats.
        EvalCase{"Money * 2", "f:7"},
        // Comparisons across number types are exact.
        EvalCase{"W > S", "b:true"}, EvalCase{"W = 65535", "b:true"}, EvalCase{"L > 4999999999.5", "b:true"},
        EvalCase{"Amount = 10", "b:true"}, EvalCase{"Price = 12.34", "b:true"}, EvalCase{"Price > 12", "b:true"},
        EvalCase{"Price < S * 2", "b:true"}, EvalCase{"9007199254740993 > 9007199254740992", "b:true"},
        EvalCase{"Bin = Bin", "b:true"}, EvalCase{"Active = TRUE", "b:true"}, EvalCase{"Active <> FALSE", "b:true"},
        EvalCase{"Name = 'smith'", "b:false"}, EvalCase{"Name > 'Smi'", "b:true"}, EvalCase{"Name < 'Smithy'", "b:true"},
        EvalCase{"Memo = 'memo text'", "b:true"}, EvalCase{"Memo + '!'", "m:'memo text!'"},
        EvalCase{"Name + ' ' + A", "s:'Smith ab'"}};

// A number added to a date or timestamp counts days, but added to a time it counts milliseconds.
// Differences follow the operands: two dates give days, while TS - T gives the milliseconds
// between 08:00 and 14:30, 6.5 hours or 23400000. T + 86400000 - T must return the full 86400000,
// so the sum in between may not wrap at midnight. Text compared with a date, time or timestamp is
// read as one.
const EvalCase DateTimeCases[] = {
        EvalCase{"BirthDate + 1", "d:2003-05-07"}, EvalCase{"1 + BirthDate", "d:2003-05-07"},
        EvalCase{"BirthDate - 6", "d:2003-04-30"}, EvalCase{"BirthDate - BirthDate", "i32:0"},
        EvalCase{"BirthDate - CAST('2003-01-01' AS DATE)", "i32:125"},
        // Day counts far beyond any date are the overflow error, not a wrapped value.
        EvalCase{"BirthDate + 9223372036854775807", "ERROR: Arithmetic overflow in '+' operator"},
        EvalCase{"TS + 9223372036854775807", "ERROR: Arithmetic overflow in '+' operator"},
        EvalCase{"9223372036854775807 + TS", "ERROR: Arithmetic overflow in '+' operator"},
        EvalCase{"TS - 9223372036854775807", "ERROR: Arithmetic overflow in '-' operator"},
        EvalCase{"T - 9223372036854775807", "ERROR: Arithmetic overflow in '-' operator"}, EvalCase{"T + 1000", "t:08:00:01"},
        EvalCase{"T - 60000", "t:07:59"}, EvalCase{"T - T", "i32:0"}, EvalCase{"CAST('09:30' AS TIME) - T", "i32:5400000"},
        EvalCase{"T + 86400000 - T", "i32:86400000"}, EvalCase{"TS + 1", "ts:2003-05-07 14:30"},
        EvalCase{"TS - 1", "ts:2003-05-05 14:30"}, EvalCase{"TS - BirthDate", "i32:0"},
        EvalCase{"TS - T", "i32:23400000"}, EvalCase{"TS - TS", "f:0"}, EvalCase{"TS - (TS + 1)", "f:-86400000"},
        EvalCase{"BirthDate = TS", "b:false"}, EvalCase{"BirthDate < TS", "b:true"},
        EvalCase{"CAST(TS AS DATE) = BirthDate", "b:true"}, EvalCase{"BirthDate = '2003-05-06'", "b:true"},
        EvalCase{"TS > '2003-05-06 14:29:59'", "b:true"}, EvalCase{"T = '08:00'", "b:true"},
        EvalCase{"BirthDate IN ('2003-05-05', '2003-05-06')", "b:true"},
        EvalCase{"BirthDate BETWEEN '2003-01-01' AND '2003-12-31'", "b:true"}};

// An empty result of SUBSTRING, TRIM or REPLACE is NULL. OCCURS doesn't count overlaps, so 'aa' is
// found twice in 'aaaa'. The first value of IF sets the type, which cuts 2.7 to 2. SMALLINT casts
// wrap, 70000 - 65536 = 4464, but 1e30 as INTEGER is NULL. Dates taken from T use 1899-12-30, a
// Saturday. The LASTAUTOINC and TEXTSEARCH rows need no hooks installed, which is why
// EvaluateHooks resets them at its end. After a \x escape, don't put a hex digit: C++ would read
// it as part of the escape.
const EvalCase FunctionsCases[] = {
        EvalCase{"SUBSTRING('abcdef' FROM 3)", "s:'cdef'"}, EvalCase{"SUBSTRING('abcdef' FROM 0 FOR 2)", "s:'ab'"},
        EvalCase{"SUBSTRING('abcdef' FROM 10)", "NULL"}, EvalCase{"SUBSTRING('abcdef' FROM 2 FOR -1)", "NULL"},
        EvalCase{"SUBSTRING('abcdef' FROM 5 FOR 10)", "s:'ef'"}, EvalCase{"SUBSTRING(Memo FROM 6)", "m:'text'"},
        EvalCase{"TRIM(BOTH '*' FROM '**x**')", "s:'x'"}, EvalCase{"TRIM(LEADING '*' FROM '**x**')", "s:'x**'"},
        EvalCase{"TRIM(TRAILING '*' FROM '**x**')", "s:'**x'"}, EvalCase{"TRIM(BOTH '*' FROM '***')", "NULL"},
        EvalCase{"REPLACE('l' WITH 'LL' IN Short)", "s:'heLLLLo'"},
        // The result keeps the size of the text it replaces in: a longer
        // text is cut to it.
        EvalCase{"REPLACE('a' WITH 'bb' IN 'aXa')", "s:'bbXbb'"}, EvalCase{"REPLACE('x' WITH 'y' IN B)", "NULL"},
        EvalCase{"REPLACE('a' WITH '' IN 'aaa')", "NULL"}, EvalCase{"POS('lo' IN 'hello')", "i32:4"},
        EvalCase{"POS('z' IN Short)", "i32:0"}, EvalCase{"OCCURS('aa' IN 'aaaa')", "i32:2"},
        EvalCase{"UPPER('abc')", "s:'ABC'"}, EvalCase{"LOWER(Name)", "s:'smith'"},
        EvalCase{"UPPER('\xe4x') = '\xc4X'", "b:true"}, EvalCase{"UPPER(Memo)", "m:'MEMO TEXT'"},
        EvalCase{"LENGTH('abc')", "i32:3"}, EvalCase{"LENGTH(Memo)", "i32:9"},
        EvalCase{"EXTRACT(YEAR FROM BirthDate)", "i32:2003"}, EvalCase{"EXTRACT(MONTH FROM BirthDate)", "i32:5"},
        EvalCase{"EXTRACT(DAY FROM BirthDate)", "i32:6"}, EvalCase{"EXTRACT(DAYOFWEEK FROM BirthDate)", "i32:2"},
        EvalCase{"EXTRACT(DAYOFYEAR FROM BirthDate)", "i32:126"}, EvalCase{"EXTRACT(WEEK FROM BirthDate)", "i32:19"},
        EvalCase{"EXTRACT(DAYOFWEEK FROM '2003-05-11')", "i32:7"}, EvalCase{"EXTRACT(WEEK FROM '2005-01-01')", "i32:53"},
        EvalCase{"EXTRACT(HOUR FROM BirthDate)", "i32:0"}, EvalCase{"EXTRACT(HOUR FROM TS)", "i32:14"},
        EvalCase{"EXTRACT(MINUTE FROM TS)", "i32:30"}, EvalCase{"EXTRACT(SECOND FROM '10:11:12')", "i32:12"},
        EvalCase{"EXTRACT(HOUR FROM T)", "i32:8"}, EvalCase{"EXTRACT(YEAR FROM T)", "i32:0"},
        EvalCase{"EXTRACT(DAY FROM T)", "i32:0"}, EvalCase{"EXTRACT(DAYOFWEEK FROM T)", "i32:6"},
        EvalCase{"EXTRACT(DAYOFYEAR FROM T)", "i32:364"}, EvalCase{"EXTRACT(WEEK FROM T)", "i32:52"},
        EvalCase{"EXTRACT(DAY FROM '2003-05-06 10:00')", "i32:6"},
        EvalCase{"IF(N IS NULL, 'yes', 'no')", "s:'yes'"},
        // The values of IF may name columns: 'n' is the column N here.
        EvalCase{"IF(N IS NULL, 'y', 'n')", "ERROR: Type mismatch between IF expression arguments in filter expression"}, EvalCase{"IF(S > 10 THEN 'big' ELSE 'small')", "s:'small'"},
        EvalCase{"IF(S > 1, 1, 2.7)", "i32:1"}, EvalCase{"IF(S > 10, 1, 2.7)", "i32:2"},
        EvalCase{"COALESCE(N, S, 3)", "i32:7"}, EvalCase{"COALESCE(NullS, B, Short)", "s:'hello'"},
        EvalCase{"IFNULL(N, 1, 2)", "i32:1"}, EvalCase{"IFNULL(S, 1, 2)", "i32:2"}, EvalCase{"ABS(-5)", "i32:5"},
        EvalCase{"ABS(-S)", "i16:7"}, EvalCase{"ABS(-F)", "f:2.5"}, EvalCase{"ABS(-Price)", "bcd:12.34/2"},
        EvalCase{"ABS(W)", "u16:65535"}, EvalCase{"ABS(-2147483647 - 1)", "ERROR: Arithmetic overflow in 'ABS' operator"},
        EvalCase{"ABS(CAST(-32768 AS SMALLINT))", "ERROR: Arithmetic overflow in 'ABS' operator"},
        EvalCase{"ABS(-2147483647)", "i32:2147483647"},
        EvalCase{"ROUND(F)", "f:3"}, EvalCase{"ROUND(-F)", "f:-3"}, EvalCase{"ROUND(1.2345 TO 2)", "f:1.23"}, EvalCase{"ROUND(2.5 TO 0)", "f:3"},
        EvalCase{"ROUND(Price TO 1)", "bcd:12.3/2"}, EvalCase{"ROUND(Price)", "bcd:12/2"},
        EvalCase{"CAST(S AS CHAR(5))", "s:'7'"}, EvalCase{"CAST(TS AS CHAR(20))", "s:'2003-05-06 14:30'"},
        EvalCase{"CAST(TS AS CHAR(4))", "s:'2003'"}, EvalCase{"CAST(BirthDate AS TIMESTAMP)", "ts:2003-05-06 00:00"},
        EvalCase{"CAST(T AS TIMESTAMP)", "ts:1899-12-30 08:00"}, EvalCase{"CAST(TS AS TIME)", "t:14:30"},
        EvalCase{"CAST(1/3 AS CHAR(30))", "s:'0.333333333333333'"},
        EvalCase{"CAST(0.1 + 0.2 AS CHAR(30))", "s:'0.3'"}, EvalCase{"CAST(F / 3 AS CHAR(30))", "s:'0.833333333333333'"},
        EvalCase{"CAST('12.5' AS FLOAT)", "f:12.5"}, EvalCase{"CAST(Active AS CHAR(5))", "s:'True'"},
        EvalCase{"CAST(F AS INTEGER)", "i32:2"}, EvalCase{"CAST(-2.7 AS INTEGER)", "i32:-2"},
        EvalCase{"CAST(1e30 AS INTEGER)", "NULL"}, EvalCase{"CAST(1e30 AS LARGEINT)", "NULL"},
        EvalCase{"CAST(70000.9 AS SMALLINT)", "i16:4464"}, EvalCase{"CAST('70000' AS SMALLINT)", "i16:4464"},
        EvalCase{"CAST(1 AS BOOLEAN)", "b:true"}, EvalCase{"CAST('true' AS BOOLEAN)", "b:true"},
        EvalCase{"CAST(Price AS CHAR(10))", "s:'12.34'"}, EvalCase{"CAST(Price AS INTEGER)", "i32:12"},
        EvalCase{"CAST(S AS DECIMAL(10,2))", "bcd:7/2"}, EvalCase{"CAST('1.005' AS DECIMAL(10,2))", "bcd:1.01/2"},
        EvalCase{"CAST(Name AS BYTES(3))", "bytes:3"}, EvalCase{"CAST(Memo AS CHAR(4))", "s:'memo'"},
        EvalCase{"CAST(Memo AS BYTES(4))", "bytes:4"}, EvalCase{"CAST(Name AS MEMO)", "m:'Smith'"},
        EvalCase{"LASTAUTOINC('T')", "i32:0"}, EvalCase{"Id", "i32:42"}, EvalCase{"Id + 1", "i32:43"},
        EvalCase{"TEXTSEARCH('x' IN Memo)", "b:false"}, EvalCase{"TEXTOCCURS('x' IN Memo)", "i32:0"}};

// LIKE must match the whole text. In 'xabyabzz' LIKE '%ab_' the first try takes "aby" but leaves
// "abzz", the second takes "abz" but leaves a "z", so the result is false. BETWEEN doesn't swap
// its bounds: 3 BETWEEN 5 AND 1 is false.
const EvalCase PredicatesCases[] = {
        EvalCase{"Name LIKE 'Sm%'", "b:true"}, EvalCase{"'aXbXc' LIKE 'a%c'", "b:true"},
        EvalCase{"'abc' LIKE 'a_c'", "b:true"}, EvalCase{"'abc' LIKE '%b%'", "b:true"},
        EvalCase{"'abc' LIKE 'ab'", "b:false"}, EvalCase{"'abc' LIKE 'b%'", "b:false"},
        EvalCase{"'abc' NOT LIKE 'b%'", "b:true"}, EvalCase{"Name LIKE 'S%h'", "b:true"},
        // A mismatch after "%" returns to the "%" itself and tries the next position.
        EvalCase{"'abcbc' LIKE 'a%bc'", "b:true"}, EvalCase{"'aXbXcY' LIKE 'a%c'", "b:false"},
        EvalCase{"'aaa' LIKE 'a%a%a'", "b:true"}, EvalCase{"'aa' LIKE 'a%a%a'", "b:false"},
        EvalCase{"'xabyabzz' LIKE '%ab_'", "b:false"}, EvalCase{"'xabyabz' LIKE '%ab_%z'", "b:true"},
        EvalCase{"'mississippi' LIKE '%iss%ppi'", "b:true"}, EvalCase{"'abc' LIKE '%%%c'", "b:true"},
        EvalCase{"S IN (1, 7)", "b:true"}, EvalCase{"S IN (1, 2.5)", "b:false"},
        EvalCase{"Name IN ('x', 'Smith')", "b:true"}, EvalCase{"Name NOT IN ('x', 'Smith')", "b:false"},
        EvalCase{"3 BETWEEN 5 AND 1", "b:false"}, EvalCase{"S BETWEEN 1 AND 10", "b:true"},
        EvalCase{"S NOT BETWEEN 1 AND 10", "b:false"}, EvalCase{"Name BETWEEN 'A' AND 'Z'", "b:true"},
        EvalCase{"S > 1 AND S < 10", "b:true"}, EvalCase{"S > 10 OR Name = 'Smith'", "b:true"},
        EvalCase{"NOT (S > 10)", "b:true"}, EvalCase{"Active", "b:true"}, EvalCase{"NOT Active", "b:false"}};

}  // namespace korund::test
