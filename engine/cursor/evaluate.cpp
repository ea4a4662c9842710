/*
 * Computes the value of an expression tree for one record. Eval copies each node into a new result
 * token, evaluates the operands it needs by recursion, and writes the null flag and value into the
 * copy, whose type, size and scale come from the node and steer the conversion. Operators pass
 * through EvaluateUnary and EvaluateBinary, which also accept operands evaluated elsewhere;
 * functions and predicates fetch their arguments through EvalArg. Column values come from the
 * caller's callback. Text search, identity values and subquery matching go through a shared hook
 * table that has to be filled beforehand, since a hook that is not set yields 0 or false rather
 * than an error.
 */
#include "engine/cursor/evaluate.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/cursor/convert.h"
#include "engine/cursor/expconstants.h"
#include "engine/cursor/exptypes.h"
#include "engine/storage/baseroutines.h"
#include "engine/storage/errors.h"
#include "engine/storage/fieldtypes.h"
#include "engine/storage/likepattern.h"
#include "engine/storage/locales.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/dates.h"

namespace korund {

namespace {

// One table shared by every evaluation, without locking of its own, so it belongs to start-up
// rather than to running queries. Each use in the evaluators tests the hook before calling it.
TExpressionEvalHooks EvalHooks;

using i128 = __int128;

// 24 * 60 * 60 * 1000. An integer, so that / and % split a rounded timestamp exactly into its day
// number and the milliseconds within that day.
constexpr int64_t MsPerDay = 86400000;

// Strings and memos share the same paths for comparison and concatenation.
bool IsStringish(uint8_t t) { return t == ftString || t == ftBlob; }

// Returns a view, not a copy, so callers keep the token alive while they use the text;
// EvalFunction does so by holding each argument in a local.
std::string_view TextOf(const TExpToken& n) { return n.AsString(); }

// Relies on RaiseError not returning. Callers test a range, call this and go straight on to the
// narrowing cast without an else branch.
[[noreturn]] void Overflow(const TExpToken& node) {
    RaiseError(KORUND_SQLPARSE, {}, {}, {}, {}, {}, {}, "Arithmetic overflow in '" + node.Text + "' operator");
}

// Reads a value as a 64-bit integer. The null flag is not consulted, and types without a case
// here, such as BCD, timestamp and text, read as 0, so callers have to route those to FloatOf,
// BcdRawOf or TextOf first.
int64_t IntOf(const TExpToken& n) {
    switch (n.DataType) {
        case ftSmallInt: return n.Get<int16_t>();
        case ftWord:
        case ftBoolean: return n.Get<uint16_t>();
        case ftInteger:
        case ftDate:
        case ftTime: return n.Get<int32_t>();
        case ftLargeInt: return n.Get<int64_t>();
        case ftFloat: {
            double f = n.Get<double>();
            // Converting a double outside the 64-bit range is undefined in C++, so NaN, the
            // infinities and values near or beyond 2^63 (about 9.22e18) become 0 before the cast
            // is reached.
            if (!std::isfinite(f) || f >= 9.2e18 || f <= -9.2e18) return 0;
            // Truncates towards zero: 2.9 gives 2 and -2.9 gives -2.
            return static_cast<int64_t>(f);
        }
        default: return 0;
    }
}

// The currency value (count of 1/10,000) of a BCD value; 0 for a record that
// is no valid BCD.
int64_t BcdRawOf(const TExpToken& n) {
    try {
        return BcdToCurrency(n.ValueData()).Raw();
    } catch (...) {
        return 0;
    }
}

// The decimal places a BCD value carries (its record's, else the node's).
uint8_t BcdScaleOf(const TExpToken& n) {
    const uint8_t* v = n.ValueData();
    // The mask keeps the low six bits of the second byte, so 0x84 gives 4 places. A record whose
    // first byte is zero falls back to the node's scale.
    if (v[0] != 0) return static_cast<uint8_t>(v[1] & 0x3F);
    return n.Scale;
}

// The common form for mixed comparisons and arithmetic once one side is a float. Where long double
// is wider than double, large 64-bit integers lose less precision than they would in a double.
long double FloatOf(const TExpToken& n) {
    switch (n.DataType) {
        case ftFloat:
        case ftTimeStamp: return n.Get<double>();
        // Through the double nearest the decimal value, so that a BCD 12.34
        // and the float 12.34 compare equal.
        case ftBCD: return static_cast<double>(BcdRawOf(n)) / 10000.0;
        default: return static_cast<long double>(IntOf(n));
    }
}

// Currency units: a BCD's value, or an integer times 10,000.
i128 CurrencyOf(const TExpToken& n) {
    if (n.DataType == ftBCD) return BcdRawOf(n);
    // Widened before the multiplication, because an integer above about 9.2e14 times 10,000 no
    // longer fits 64 bits. Float operands must have been handled before this point, as IntOf would
    // drop their fraction.
    return static_cast<i128>(IntOf(n)) * 10000;
}

// num / den rounded to the nearest whole number, halves to the even one.
i128 DivideRoundEven(i128 num, i128 den) {
    // The sign moves to the numerator, so that the sign test at the end can look at num alone. The
    // denominator must not be zero; Arithmetic checks that before calling.
    if (den < 0) {
        num = -num;
        den = -den;
    }
    // C++ division truncates towards zero and the remainder takes the numerator's sign, which is
    // why r is made positive before it is compared with den.
    i128 q = num / den;
    i128 r = num % den;
    if (r < 0) {
        r = -r;
    }
    i128 twice = r * 2;
    // 25 / 10 has q = 2 and an exact half, and stays at 2; 35 / 10 has the odd q = 3 and goes to
    // 4; -35 / 10 goes to -4. The direction comes from num and not from q, because q may be 0: -7
    // / 10 has q = 0 and must become -1.
    if (twice > den || (twice == den && (q % 2 != 0))) q += num < 0 ? -1 : 1;
    return q;
}

// Takes a value in 1/10,000 units, checks that it fits the 64-bit currency and writes it as a BCD
// record with the given scale. A failed conversion is reported as the same overflow error. The
// null flag is left to the caller.
void StoreBcdResult(TExpToken& target, i128 raw, uint8_t scale) {
    if (raw > INT64_MAX || raw < INT64_MIN) Overflow(target);
    target.DataType = ftBCD;
    target.SetDataSize(34);
    try {
        CurrencyToBcd(scale, Currency::FromRaw(static_cast<int64_t>(raw)), target.ValueData());
    } catch (...) {
        Overflow(target);
    }
}

// Keeps the type and size, so that a NULL is still typed. The value is cleared along with the flag
// because AND, OR, NOT and IntOf read the value without looking at IsNull.
void SetNullResult(TExpToken& target) {
    target.IsNull = true;
    target.ClearValue();
}

// Booleans are stored as a 16-bit 1 or 0. Type and size are not touched; callers set them first or
// leave those of the node.
void SetBool(TExpToken& target, bool v) {
    target.IsNull = false;
    target.Put<uint16_t>(v ? 1 : 0);
}

// Sets type, size and value but not IsNull, so a caller has to clear or set the flag itself. COUNT
// depends on this to deliver a NULL that still has a value.
void SetInt32(TExpToken& target, int64_t v) {
    if (v > INT32_MAX || v < INT32_MIN) Overflow(target);
    target.DataType = ftInteger;
    target.SetDataSize(4);
    target.Put<int32_t>(static_cast<int32_t>(v));
}

// An integer result in the given integer type (the one the type check gave
// the node); a value that does not fit it is the overflow error.
void SetIntegerResult(TExpToken& target, i128 v, uint8_t type) {
    // The value arrives in 128 bits, so the range checks below see the true result and not a
    // wrapped one. The absolute value of the 16-bit -32768 is 32768, which exceeds 32767 and
    // raises the error.
    target.DataType = type;
    switch (type) {
        case ftSmallInt:
            if (v < INT16_MIN || v > INT16_MAX) Overflow(target);
            target.SetDataSize(2);
            target.Put<int16_t>(static_cast<int16_t>(v));
            return;
        case ftWord:
            if (v < 0 || v > UINT16_MAX) Overflow(target);
            target.SetDataSize(2);
            target.Put<uint16_t>(static_cast<uint16_t>(v));
            return;
        case ftInteger:
            if (v < INT32_MIN || v > INT32_MAX) Overflow(target);
            target.SetDataSize(4);
            target.Put<int32_t>(static_cast<int32_t>(v));
            return;
        // Any other type, ftLargeInt included, is stored as a 64-bit integer.
        default:
            if (v > INT64_MAX || v < INT64_MIN) Overflow(target);
            target.DataType = ftLargeInt;
            target.SetDataSize(8);
            target.Put<int64_t>(static_cast<int64_t>(v));
            return;
    }
}

// The result type of integer arithmetic: the one the caller set on the
// target (SetBinaryResult), else 32-bit, or 64-bit with a 64-bit operand.
uint8_t IntegerResultType(const TExpToken& target, uint8_t lt, uint8_t rt) {
    if (IsIntegerType(target.DataType)) return target.DataType;
    // Two 16-bit operands widen here too: with an untyped target, 30000 + 30000 gives a 32-bit
    // 60000 rather than an overflow.
    return lt == ftLargeInt || rt == ftLargeInt ? ftLargeInt : ftInteger;
}

// The exact comparison of two values of compatible types: false when the
// types do not compare.
bool CompareTyped(const TExpToken& l, const TExpToken& r, uint16_t sortId, uint16_t languageId, int& cmp) {
    // cmp is written only when the result is true, so callers must check the result before using
    // it.
    const uint8_t lt = l.DataType, rt = r.DataType;
    // Three-way comparison by < and >, which avoids the overflow that a subtraction could cause.
    auto sign = [](auto a, auto b) { return a < b ? -1 : (a > b ? 1 : 0); };
    if (IsStringish(lt) && IsStringish(rt)) {
        // The last two arguments are the prefix length and the case-insensitive flag, as
        // CompareStringsPartly passes them; an ordinary comparison uses neither.
        cmp = CompareStrLocale(languageId, sortId, TextOf(l), TextOf(r), 0, false);
        return true;
    }
    if (IsNumberType(lt) && IsNumberType(rt)) {
        // The test order sets the common form: a float on either side makes both floats, else a
        // BCD makes both currency units, else both stay 64-bit integers and large values compare
        // exactly. Integer 12 against BCD 12.00 becomes 120000 against 120000.
        if (lt == ftFloat || rt == ftFloat)
            cmp = sign(FloatOf(l), FloatOf(r));
        else if (lt == ftBCD || rt == ftBCD)
            cmp = sign(CurrencyOf(l), CurrencyOf(r));
        else
            cmp = sign(IntOf(l), IntOf(r));
        return true;
    }
    if ((lt == ftDate && rt == ftDate) || (lt == ftTime && rt == ftTime)) {
        cmp = sign(l.Get<int32_t>(), r.Get<int32_t>());
        return true;
    }
    // A date counts days and a timestamp milliseconds, so the date is scaled up to its midnight. A
    // date therefore equals a timestamp only at 00:00 and is less than one millisecond later.
    if ((lt == ftDate || lt == ftTimeStamp) && (rt == ftDate || rt == ftTimeStamp)) {
        auto ms = [](const TExpToken& n) {
            return n.DataType == ftDate ? static_cast<double>(n.Get<int32_t>()) * MillisecondsPerDay : n.Get<double>();
        };
        cmp = sign(ms(l), ms(r));
        return true;
    }
    if (lt == ftBoolean && rt == ftBoolean) {
        // Any nonzero value counts as true, so 1 and 0xFFFF are equal. cmp tells equal from
        // different here and carries no order.
        cmp = (l.Get<uint16_t>() != 0) == (r.Get<uint16_t>() != 0) ? 0 : 1;
        return true;
    }
    if ((lt == ftBytes || lt == ftVarBytes) && (rt == ftBytes || rt == ftVarBytes)) {
        // The length is the left value's size, raised to 0 if negative and capped by both buffers,
        // so that CompareBytes reads past the end of neither.
        int32_t n = std::min({std::max<int32_t>(0, l.DataSize), l.ValueCapacity(), r.ValueCapacity()});
        cmp = CompareBytes(l.ValueData(), r.ValueData(), static_cast<size_t>(n));
        return true;
    }
    return false;
}

bool OrderingHolds(uint8_t code, int cmp) {
    switch (code) {
        case ecEqual: return cmp == 0;
        case ecNotEqual: return cmp != 0;
        case ecGreater: return cmp > 0;
        case ecLess: return cmp < 0;
        case ecGreaterEqual: return cmp >= 0;
        case ecLessEqual: return cmp <= 0;
        default: return false;
    }
}

// Joins two texts into the target, whose type is left as it is. The result is not NULL even if an
// operand is: null flags are not consulted, and an operand without a type counts as empty text.
void Concatenate(const TExpToken& l, const TExpToken& r, TExpToken& target) {
    std::string_view a = l.DataType == ftNone ? std::string_view() : TextOf(l);
    std::string_view b = r.DataType == ftNone ? std::string_view() : TextOf(r);
    // One byte more than the text for the terminating zero: 'ab' and 'cde' need 6.
    const int32_t need = static_cast<int32_t>(a.size() + b.size() + 1);
    // The size only grows; a larger one set by the type check is kept.
    if (target.DataSize < need) target.SetDataSize(need);
    target.ReserveValue(need);
    uint8_t* v = target.ValueData();
    // The operands may not alias the target (they are separate results).
    if (!a.empty()) std::memcpy(v, a.data(), a.size());
    if (!b.empty()) std::memcpy(v + a.size(), b.data(), b.size());
    v[a.size() + b.size()] = 0;
    target.IsNull = false;
}

// Date, time and timestamp arithmetic; false when neither operand is one.
// Sums are taken in 128 bits, so that a day or millisecond count from a
// 64-bit integer raises the overflow error instead of wrapping.
bool DateTimeArithmetic(uint8_t code, const TExpToken& l, const TExpToken& r, TExpToken& target) {
    const uint8_t lt = l.DataType, rt = r.DataType;
    if (!IsDateTimeType(lt) && !IsDateTimeType(rt)) return false;
    // Timestamps are milliseconds held in a double; rounding to whole ones lets the integer / and
    // % below split them cleanly.
    auto roundedMs = [](const TExpToken& n) { return static_cast<i128>(std::llround(n.Get<double>())); };
    // Dates (days) and times (milliseconds) are both 32-bit values, so one store with one range
    // check serves both.
    auto storeDayOrMs = [&](uint8_t type, i128 v) {
        if (v > INT32_MAX || v < INT32_MIN) Overflow(target);
        target.DataType = type;
        target.SetDataSize(4);
        target.Put<int32_t>(static_cast<int32_t>(v));
    };
    auto storeTimestamp = [&](i128 ms) {
        if (ms > INT64_MAX || ms < INT64_MIN) Overflow(target);
        target.DataType = ftTimeStamp;
        target.SetDataSize(8);
        target.Put<double>(static_cast<double>(static_cast<int64_t>(ms)));
    };
    const bool add = code == ecAdd, sub = code == ecSubtract;
    // An integer on the left is accepted for addition only. For a subtraction such as 5 - date the
    // function ends in false, and Arithmetic goes on to its own type tests.
    if (IsIntegerType(lt) && add) {
        // Held in 128 bits so that the sums below are computed in 128 bits as well.
        const i128 i = IntOf(l);
        if (rt == ftDate || rt == ftTime) storeDayOrMs(rt, r.Get<int32_t>() + i);
        else storeTimestamp(roundedMs(r) + i * MsPerDay);
        return true;
    }
    // 0 when the right side is no integer; the branches that use it test the type themselves.
    const i128 ri = IsIntegerType(rt) ? IntOf(r) : 0;
    if (lt == ftDate) {
        // An integer added to or taken from a date counts days, and the difference of two dates is
        // a 32-bit number of days.
        if (add && IsIntegerType(rt)) storeDayOrMs(ftDate, l.Get<int32_t>() + ri);
        else if (sub && IsIntegerType(rt)) storeDayOrMs(ftDate, l.Get<int32_t>() - ri);
        else if (sub && rt == ftDate) SetInt32(target, static_cast<int64_t>(l.Get<int32_t>()) - r.Get<int32_t>());
        else return false;
        return true;
    }
    if (lt == ftTime) {
        // For a time, the integer counts milliseconds, not days.
        if (add && IsIntegerType(rt)) storeDayOrMs(ftTime, l.Get<int32_t>() + ri);
        else if (sub && IsIntegerType(rt)) storeDayOrMs(ftTime, l.Get<int32_t>() - ri);
        else if (sub && rt == ftTime) SetInt32(target, static_cast<int64_t>(l.Get<int32_t>()) - r.Get<int32_t>());
        else return false;
        return true;
    }
    if (lt == ftTimeStamp) {
        const i128 ms = roundedMs(l);
        // With a timestamp the integer counts days again: adding 2 adds 172,800,000 ms.
        // Subtracting a date uses only the day part and subtracting a time only the part within
        // the day. A timestamp of 885,600,000 ms splits into day 10 and 21,600,000 ms, which is
        // 06:00. Two timestamps give their unrounded difference in milliseconds as a float.
        if (add && IsIntegerType(rt)) storeTimestamp(ms + ri * MsPerDay);
        else if (sub && IsIntegerType(rt)) storeTimestamp(ms - ri * MsPerDay);
        else if (sub && rt == ftDate) SetInt32(target, static_cast<int64_t>(ms / MsPerDay) - r.Get<int32_t>());
        else if (sub && rt == ftTime) SetInt32(target, static_cast<int64_t>(ms % MsPerDay) - r.Get<int32_t>());
        else if (sub && rt == ftTimeStamp) {
            target.DataType = ftFloat;
            target.SetDataSize(8);
            target.Put<double>(l.Get<double>() - r.Get<double>());
        } else
            return false;
        return true;
    }
    return false;
}

// The order of the tests matters. Concatenation comes before the null check, so text + NULL keeps
// the text; then NULL operands, then dates and times, and last the numbers in the order float,
// BCD, integer, so that the wider form decides. Operand types that fit none of these give NULL.
void Arithmetic(uint8_t code, const TExpToken& l, const TExpToken& r, TExpToken& target) {
    const uint8_t lt = l.DataType, rt = r.DataType;
    if (code == ecAdd && (IsStringish(lt) || IsStringish(rt))) {
        Concatenate(l, r, target);
        return;
    }
    if (l.IsNull || r.IsNull || lt == ftNone || rt == ftNone) {
        SetNullResult(target);
        return;
    }
    // Cleared here because SetInt32, SetIntegerResult and StoreBcdResult leave the flag alone; the
    // branches that end in NULL set it again.
    target.IsNull = false;
    if (DateTimeArithmetic(code, l, r, target)) return;
    if (!IsNumberType(lt) || !IsNumberType(rt)) {
        SetNullResult(target);
        return;
    }
    if (lt == ftFloat || rt == ftFloat) {
        long double v = 0;
        // A false return means that there is no value for these operands, which becomes NULL.
        if (!FloatArithmetic(code, FloatOf(l), FloatOf(r), v)) {
            SetNullResult(target);
            return;
        }
        target.DataType = ftFloat;
        target.SetDataSize(8);
        target.Put<double>(static_cast<double>(v));
        return;
    }
    if (lt == ftBCD || rt == ftBCD) {
        // The scale the type check gave the node (the larger of the two);
        // without a typed target the BCD operand's own.
        const uint8_t scale =
            target.DataType == ftBCD ? target.Scale : (lt == ftBCD ? BcdScaleOf(l) : BcdScaleOf(r));
        i128 v = 0;
        // Everything is in 1/10,000 units and 128 bits. The largest product, of two 64-bit raw
        // values, stays within 2^126, so the steps in between cannot overflow, and StoreBcdResult
        // checks the final range.
        switch (code) {
            case ecAdd: v = CurrencyOf(l) + CurrencyOf(r); break;
            case ecSubtract: v = CurrencyOf(l) - CurrencyOf(r); break;
            case ecMultiply:
                // Two BCD factors carry the 10,000 twice, so one is divided out: 1.5 * 2.5 is
                // 15000 * 25000 / 10000 = 37500, that is 3.75. With an integer factor the scale is
                // there only once and the product is already right.
                if (lt == ftBCD && rt == ftBCD)
                    v = DivideRoundEven(CurrencyOf(l) * CurrencyOf(r), 10000);
                else if (lt == ftBCD)
                    v = CurrencyOf(l) * IntOf(r);
                else
                    v = static_cast<i128>(IntOf(l)) * CurrencyOf(r);
                break;
            // Division. The denominator is in currency units for a BCD and a plain count for an
            // integer, which decides how the numerator is scaled below.
            default: {
                i128 den = rt == ftBCD ? CurrencyOf(r) : IntOf(r);
                if (den == 0) {
                    SetNullResult(target);
                    return;
                }
                // BCD by BCD cancels the scale, so the numerator gets it once more: 1 / 3 is 10000
                // * 10000 / 30000 = 3333, that is 0.3333. BCD by integer keeps it: 10.00 / 4 is
                // 100000 / 4 = 25000, that is 2.5. Integer by BCD needs it twice, hence 10,000 *
                // 10,000.
                if (lt == ftBCD && rt == ftBCD)
                    v = DivideRoundEven(CurrencyOf(l) * 10000, den);
                else if (lt == ftBCD)
                    v = DivideRoundEven(CurrencyOf(l), den);
                else
                    v = DivideRoundEven(static_cast<i128>(IntOf(l)) * 100000000, den);
                break;
            }
        }
        StoreBcdResult(target, v, scale);
        return;
    }
    // Integers.
    const i128 a = IntOf(l), b = IntOf(r);
    // Dividing two integers gives a float, so 7 / 2 is 3.5 and not 3; a zero divisor gives NULL.
    if (code == ecDivide) {
        if (b == 0) {
            SetNullResult(target);
            return;
        }
        target.DataType = ftFloat;
        target.SetDataSize(8);
        target.Put<double>(static_cast<double>(static_cast<long double>(IntOf(l)) / static_cast<long double>(IntOf(r))));
        return;
    }
    i128 v = code == ecAdd ? a + b : (code == ecSubtract ? a - b : a * b);
    SetIntegerResult(target, v, IntegerResultType(target, lt, rt));
}

// ---- The recursive evaluation ----

struct EvalContext {
    const uint8_t* Record;
    void* Owner;
    uint16_t SortId;
    uint16_t LanguageId;
    // May be empty, in which case only columns marked FromConstant can be evaluated.
    TColumnCallback Callback;
};

TExpTokenPtr Eval(const TExpToken& node, const EvalContext& ctx);

// Marks the result with its new kind, as the copied node still says function or operator. A
// boolean is reduced to 1 or 0, because a column callback may deliver some other nonzero value.
void Finish(TExpToken& r, uint8_t kind) {
    r.Kind = kind;
    if (r.DataType == ftBoolean) r.Put<uint16_t>(r.Get<uint16_t>() != 0 ? 1 : 0);
}

// Evaluates the argument afresh on each call. A missing one is an internal error and not a NULL,
// so optional arguments have to be tested with GetArgument first, as SUBSTRING and ROUND do.
TExpTokenPtr EvalArg(const TExpToken& node, size_t i, const EvalContext& ctx) {
    const TExpToken* a = node.GetArgument(i);
    if (!a) RaiseError(KORUND_SQLPARSE, {}, {}, {}, {}, {}, {}, "Internal error: missing argument of '" + node.Text + "'");
    return Eval(*a, ctx);
}

// Writes a string or memo value: a string keeps the node's size and is cut
// to it; a memo is sized to its text.
void PutText(TExpToken& r, std::string_view text) {
    // One byte of the size belongs to the terminating zero: a string of size 6 keeps at most five
    // bytes, and a size of 0 or 1 keeps none.
    if (r.DataType == ftBlob)
        r.SetDataSize(static_cast<int32_t>(text.size()) + 1);
    else
        text = text.substr(0, static_cast<size_t>(std::max(0, r.DataSize - 1)));
    // The copy writes no terminating zero; it has to come from clearing the value first. The text
    // must not point into r, as the clearing would wipe it.
    r.ReserveValue(static_cast<int32_t>(text.size()) + 1);
    r.ClearValue();
    if (!text.empty()) std::memcpy(r.ValueData(), text.data(), text.size());
}

// A string function's result; the empty text makes it NULL.
void SetStringResult(TExpToken& r, std::string_view text) {
    PutText(r, text);
    r.IsNull = text.empty();
}

// A string value read by the column callback (sized to its text) takes the
// column's size again.

void EvalExtract(const TExpToken& node, TExpToken& r, const TExpToken& a) {
    if (a.IsNull) {
        SetNullResult(r);
        return;
    }
    int32_t day = DateSerialToDayNumber;  // a time counts as 30 December 1899
    int64_t ms = 0;
    // Stays true for dates and timestamps. For a time, year, month and day remain 0, while the
    // week and day-of-year parts use the default day above.
    bool hasDate = true;
    switch (a.DataType) {
        case ftDate: day = a.Get<int32_t>(); break;
        case ftTime:
            ms = a.Get<int32_t>();
            hasDate = false;
            break;
        case ftTimeStamp: {
            // Rounded before the split, so that a fraction of a millisecond cannot leave the value
            // just short of a full second or day.
            int64_t whole = std::llround(a.Get<double>());
            day = static_cast<int32_t>(whole / MsPerDay);
            ms = whole % MsPerDay;
            break;
        }
        default: SetNullResult(r); return;
    }
    int y = 0, m = 0, d = 0;
    // A day number that cannot be decoded gives 0 for all three parts; the reset also discards
    // anything the failed call may have written.
    if (hasDate && !platform::rtl::TryDecodeDayNumber(day, y, m, d)) y = m = d = 0;
    // The week and day functions take a serial counted from DateSerialToDayNumber, so a pure time
    // arrives there as 0.
    const double serial = static_cast<double>(day - DateSerialToDayNumber);
    int64_t v = 0;
    switch (node.Code) {
        case ecExtractYear: v = y; break;
        case ecExtractMonth: v = m; break;
        case ecExtractDay: v = d; break;
        case ecExtractWeek: v = WeekOfTheYear(serial); break;
        case ecExtractDayOfWeek: v = DayOfTheWeek(serial); break;
        case ecExtractDayOfYear: v = DayOfTheYear(serial); break;
        // 45,296,000 ms gives hour 12; 754 whole minutes, modulo 60, give 34; 45,296 whole
        // seconds, modulo 60, give 56. A plain date has ms = 0 and gives 0 for all three.
        case ecExtractHour: v = ms / 3600000; break;
        case ecExtractMinute: v = ms / 60000 % 60; break;
        case ecExtractSecond: v = ms / 1000 % 60; break;
        default: break;
    }
    r.IsNull = false;
    SetInt32(r, v);
}

// The result takes the argument's type, not the one the node had.
void EvalAbs(TExpToken& r, const TExpToken& a) {
    if (a.IsNull) {
        SetNullResult(r);
        return;
    }
    r.IsNull = false;
    switch (a.DataType) {
        case ftSmallInt:
        case ftInteger:
        case ftLargeInt: {
            // In 128 bits even the smallest 64-bit integer can be negated; SetIntegerResult then
            // rejects it, as its positive counterpart does not fit.
            i128 v = IntOf(a);
            SetIntegerResult(r, v < 0 ? -v : v, a.DataType);
            return;
        }
        case ftWord:
            r.DataType = ftWord;
            r.SetDataSize(2);
            r.Put<uint16_t>(a.Get<uint16_t>());
            return;
        case ftFloat:
            r.DataType = ftFloat;
            r.SetDataSize(8);
            r.Put<double>(std::fabs(a.Get<double>()));
            return;
        case ftBCD: {
            i128 v = BcdRawOf(a);
            StoreBcdResult(r, v < 0 ? -v : v, a.Scale);
            return;
        }
        default: SetNullResult(r); return;
    }
}

// Rounds floats and BCD values to the number of places in the optional second argument, 0 without
// it. Arguments of other types give NULL.
void EvalRound(const TExpToken& node, TExpToken& r, const TExpToken& a, const EvalContext& ctx) {
    if (a.IsNull) {
        SetNullResult(r);
        return;
    }
    int places = 0;
    if (node.GetArgument(1)) {
        TExpTokenPtr p = EvalArg(node, 1, ctx);
        places = static_cast<int>(IntOf(*p));
    }
    r.IsNull = false;
    if (a.DataType == ftFloat) {
        r.DataType = ftFloat;
        r.SetDataSize(8);
        r.Put<double>(RoundFloat(places, a.Get<double>()));
    } else if (a.DataType == ftBCD) {
        Currency c = RoundCurrency(places, Currency::FromRaw(BcdRawOf(a)));
        // Stored with the node's scale and not with the number of places, so the rounding changes
        // the value but not the declared scale.
        StoreBcdResult(r, c.Raw(), r.Scale);
    } else {
        SetNullResult(r);
    }
}

// r starts as a copy of the node, so it already has the result type that AssignConvertedValue
// converts to and the size that PutText cuts to. Each case evaluates only the arguments it needs.
void EvalFunction(const TExpToken& node, TExpTokenPtr& r, const EvalContext& ctx) {
    switch (node.Code) {
        case ecSum:
        case ecRunSum:
        case ecMin:
        case ecMax:
        case ecAvg: {
            // The accumulation is the SQL layer's; the value is the
            // argument's, in the aggregate's type (SUM of a 32-bit integer is
            // a 64-bit one, AVG of an integer a float).
            TExpTokenPtr a = EvalArg(node, 0, ctx);
            AssignConvertedValue(*r, *a);
            return;
        }
        case ecCount: {
            // 1 for a value to count, NULL for none.
            TExpTokenPtr a = EvalArg(node, 0, ctx);
            // SetInt32 does not touch the flag, so it may be set first; a NULL also carries the
            // value 0.
            r->IsNull = a->IsNull;
            SetInt32(*r, a->IsNull ? 0 : 1);
            return;
        }
        case ecUpper:
        case ecLower: {
            TExpTokenPtr a = EvalArg(node, 0, ctx);
            // The text is copied first and then changed in place, so the buffer pointer may be
            // taken only after PutText has sized it. The null flag follows the argument: unlike in
            // SetStringResult, an empty text stays non-NULL.
            PutText(*r, TextOf(*a));
            r->IsNull = a->IsNull;
            char* buffer = reinterpret_cast<char*>(r->ValueData());
            if (node.Code == ecUpper)
                UpperCaseLocale(ctx.LanguageId, ctx.SortId, buffer);
            else
                LowerCaseLocale(ctx.LanguageId, ctx.SortId, buffer);
            return;
        }
        case ecSubstring: {
            TExpTokenPtr a = EvalArg(node, 0, ctx);
            TExpTokenPtr s = EvalArg(node, 1, ctx);
            std::string_view text = TextOf(*a);
            const int64_t len = static_cast<int64_t>(text.size());
            int64_t start = IntOf(*s);
            // Positions count from 1; anything lower starts at the first byte without shortening
            // the count, so start 0 with count 3 on 'abcdef' gives 'abc'.
            if (start < 1) start = 1;
            int64_t count;
            if (node.GetArgument(2)) {
                TExpTokenPtr c = EvalArg(node, 2, ctx);
                count = IntOf(*c);
            } else {
                // Up to the end: length 6 and start 3 give 4. A start beyond the end can make this
                // negative, which the next check turns into 0.
                count = len - start + 1;
            }
            if (count < 0) count = 0;
            std::string_view part;
            // The test keeps substr from throwing on a start beyond the text, and the minimum caps
            // the count: start 5 with count 10 on 'abcdef' gives 'ef'. An empty part becomes NULL.
            if (start <= len) part = text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(std::min(count, len - start + 1)));
            SetStringResult(*r, part);
            return;
        }
        case ecReplace: {
            TExpTokenPtr from = EvalArg(node, 0, ctx);
            TExpTokenPtr to = EvalArg(node, 1, ctx);
            TExpTokenPtr in = EvalArg(node, 2, ctx);
            std::string replaced = StrReplaceAll(TextOf(*from), TextOf(*to), TextOf(*in));
            // A longer replacement may make the text outgrow the searched
            // string's size; the result then grows with it rather than
            // losing its end.
            if (r->DataType == ftString && static_cast<int64_t>(replaced.size()) + 1 > r->DataSize)
                r->SetDataSize(static_cast<int32_t>(replaced.size()) + 1);
            SetStringResult(*r, replaced);
            return;
        }
        case ecPos:
        case ecOccurs: {
            TExpTokenPtr sub = EvalArg(node, 0, ctx);
            TExpTokenPtr in = EvalArg(node, 1, ctx);
            // A NULL text to search gives 0 and not NULL.
            int64_t v = 0;
            if (!in->IsNull)
                v = node.Code == ecPos ? StrPosIndex(TextOf(*sub), TextOf(*in)) : StrOccurrences(TextOf(*sub), TextOf(*in));
            r->IsNull = false;
            SetInt32(*r, v);
            return;
        }
        case ecTrimLeading:
        case ecTrimTrailing:
        case ecTrimBoth: {
            TExpTokenPtr c = EvalArg(node, 0, ctx);
            TExpTokenPtr a = EvalArg(node, 1, ctx);
            // A copy of its own, because the trim functions change the text in place.
            std::string text(TextOf(*a));
            std::string_view trimChar = TextOf(*c);
            // Only the first byte of the trim argument counts; an empty one leaves the text as it
            // is.
            if (!trimChar.empty()) {
                if (node.Code == ecTrimLeading)
                    StrTrimLeftChar(text, trimChar[0]);
                else if (node.Code == ecTrimTrailing)
                    StrTrimRightChar(text, trimChar[0]);
                else
                    StrTrimChar(text, trimChar[0]);
            }
            SetStringResult(*r, text);
            return;
        }
        case ecLength: {
            TExpTokenPtr a = EvalArg(node, 0, ctx);
            if (a->IsNull) {
                SetNullResult(*r);
                return;
            }
            r->IsNull = false;
            // Counts the bytes of the text.
            SetInt32(*r, static_cast<int64_t>(TextOf(*a).size()));
            return;
        }
        case ecCast: {
            TExpTokenPtr a = EvalArg(node, 0, ctx);
            AssignConvertedValue(*r, *a);
            return;
        }
        case ecExtractYear:
        case ecExtractMonth:
        case ecExtractWeek:
        case ecExtractDay:
        case ecExtractDayOfWeek:
        case ecExtractDayOfYear:
        case ecExtractHour:
        case ecExtractMinute:
        case ecExtractSecond: {
            TExpTokenPtr a = EvalArg(node, 0, ctx);
            EvalExtract(node, *r, *a);
            return;
        }
        case ecIf: {
            TExpTokenPtr c = EvalArg(node, 0, ctx);
            // Only the chosen branch is evaluated, so an error in the other one cannot arise. The
            // condition counts as true when it reads as a nonzero integer.
            TExpTokenPtr v = EvalArg(node, IntOf(*c) != 0 ? 1 : 2, ctx);
            AssignConvertedValue(*r, *v);
            return;
        }
        case ecCoalesce:
            // Stops at the first value that is not NULL; later arguments are not evaluated.
            for (size_t i = 0; i < node.ArgumentCount(); ++i) {
                TExpTokenPtr v = EvalArg(node, i, ctx);
                if (!v->IsNull) {
                    AssignConvertedValue(*r, *v);
                    return;
                }
            }
            SetNullResult(*r);
            return;
        case ecIfNull: {
            TExpTokenPtr t = EvalArg(node, 0, ctx);
            // Three arguments: the value to test, the result if it is NULL and the result if it is
            // not. Only one of the two results is evaluated.
            TExpTokenPtr v = EvalArg(node, t->IsNull ? 1 : 2, ctx);
            AssignConvertedValue(*r, *v);
            return;
        }
        case ecAbs: {
            TExpTokenPtr a = EvalArg(node, 0, ctx);
            EvalAbs(*r, *a);
            return;
        }
        case ecRound: {
            TExpTokenPtr a = EvalArg(node, 0, ctx);
            EvalRound(node, *r, *a, ctx);
            return;
        }
        case ecTextSearch:
        case ecTextOccurs: {
            TExpTokenPtr text = EvalArg(node, 0, ctx);
            TExpTokenPtr column = EvalArg(node, 1, ctx);
            const TExpToken* columnNode = node.GetArgument(1);
            // The cursor of the evaluated column comes first, as the callback may have set one;
            // the node's own is the fallback. The field number is taken from the node in either
            // case.
            TDataCursor* cursor = column->SourceCursor ? column->SourceCursor : columnNode->SourceCursor;
            r->IsNull = false;
            if (node.Code == ecTextSearch) {
                bool found = cursor && EvalHooks.TextSearch &&
                             EvalHooks.TextSearch(cursor, columnNode->FieldNumber, TextOf(*text), TextOf(*column));
                SetBool(*r, found);
            } else {
                int32_t n = cursor && EvalHooks.TextOccurs
                                ? EvalHooks.TextOccurs(cursor, columnNode->FieldNumber, TextOf(*text), TextOf(*column))
                                : 0;
                SetInt32(*r, n);
            }
            return;
        }
        case ecLastAutoInc:
        case ecIdentCurrent: {
            // Both functions ask the same hook; without a source table or a hook the result is 0.
            int32_t v = node.SourceTable && EvalHooks.LastAutoInc ? EvalHooks.LastAutoInc(node.SourceTable) : 0;
            r->IsNull = false;
            SetInt32(*r, v);
            return;
        }
        default: SetNullResult(*r); return;
    }
}

// Predicates give a plain TRUE or FALSE and not NULL. Each NOT form is the exact complement of its
// positive form, so a NULL value fails LIKE and passes NOT LIKE.
void EvalPredicate(const TExpToken& node, TExpToken& r, const EvalContext& ctx) {
    bool result = false;
    switch (node.Code) {
        case ecLike:
        case ecNotLike: {
            TExpTokenPtr v = EvalArg(node, 0, ctx);
            TExpTokenPtr p = EvalArg(node, 1, ctx);
            bool match = !v->IsNull && !p->IsNull && MatchLikePattern(ctx.LanguageId, ctx.SortId, TextOf(*v), TextOf(*p));
            result = node.Code == ecLike ? match : !match;
            break;
        }
        case ecInList:
        case ecNotInList: {
            TExpTokenPtr v = EvalArg(node, 0, ctx);
            // The prepared constants are looked up first. The remaining list items, from argument
            // 1 on, are evaluated one by one and only until one matches.
            bool found = node.Constants && node.Constants->Contains(*v, ctx.SortId, ctx.LanguageId);
            for (size_t i = 1; i < node.ArgumentCount() && !found; ++i) {
                TExpTokenPtr e = EvalArg(node, i, ctx);
                found = CompareValues(ecEqual, *v, *e, ctx.SortId, ctx.LanguageId);
            }
            result = node.Code == ecInList ? found : !found;
            break;
        }
        case ecInSelect:
        case ecNotInSelect: {
            const TExpToken* sub = node.GetArgument(1);
            bool found = false;
            if (sub && EvalHooks.FilterSubQuery) {
                // Builds the condition "value = subquery column" and lets the hook test it against
                // the subquery. The left side is evaluated to a constant here, while Eval turns
                // the subselect node into a column token, so the hook receives a comparison of a
                // constant with a column. Without a hook nothing is found, and NOT IN is true.
                TExpTokenPtr comparison = AllocExpToken();
                comparison->Kind = ekBinary;
                comparison->Code = ecEqual;
                comparison->Text.push_back('=');
                comparison->DataType = ftBoolean;
                comparison->SetDataSize(2);
                comparison->FirstOperand = EvalArg(node, 0, ctx);
                comparison->SecondOperand = EvalArg(node, 1, ctx);
                found = EvalHooks.FilterSubQuery(sub->SubQuery, *comparison);
            }
            result = node.Code == ecInSelect ? found : !found;
            break;
        }
        case ecBetween:
        case ecNotBetween: {
            TExpTokenPtr v = EvalArg(node, 0, ctx);
            TExpTokenPtr lo = EvalArg(node, 1, ctx);
            // The upper bound is evaluated only if the lower one holds.
            bool inside = CompareValues(ecGreaterEqual, *v, *lo, ctx.SortId, ctx.LanguageId);
            if (inside) {
                TExpTokenPtr hi = EvalArg(node, 2, ctx);
                inside = CompareValues(ecLessEqual, *v, *hi, ctx.SortId, ctx.LanguageId);
            }
            result = node.Code == ecBetween ? inside : !inside;
            break;
        }
        default: break;
    }
    r.DataType = ftBoolean;
    r.SetDataSize(2);
    SetBool(r, result);
}

// Evaluates one node and everything below it into a new token and leaves the tree unchanged, so
// the same tree can serve record after record. A kind without a case returns the copy as it is,
// marked as a constant.
TExpTokenPtr Eval(const TExpToken& node, const EvalContext& ctx) {
    TExpTokenPtr r = AllocExpTokenCopy(node);
    uint8_t kind = ekConstant;
    switch (node.Kind) {
        case ekUnary: {
            TExpTokenPtr op = Eval(*node.FirstOperand, ctx);
            EvaluateUnary(node.Code, *op, *r);
            break;
        }
        case ekBinary:
            if (node.Code == ecAnd || node.Code == ecOr) {
                // The right side is evaluated first, and if it settles the result (false for AND,
                // true for OR) the left side is not evaluated at all. A condition on the left
                // therefore cannot keep the right side from being evaluated.
                TExpTokenPtr right = Eval(*node.SecondOperand, ctx);
                const bool rv = right->Get<uint16_t>() != 0;
                if ((node.Code == ecAnd && !rv) || (node.Code == ecOr && rv)) {
                    // The deciding side also passes on its null flag.
                    r->IsNull = right->IsNull;
                    r->Put<uint16_t>(rv ? 1 : 0);
                    break;
                }
                TExpTokenPtr left = Eval(*node.FirstOperand, ctx);
                EvaluateBinary(node.Code, *left, *right, ctx.SortId, ctx.LanguageId, *r);
            } else {
                TExpTokenPtr left = Eval(*node.FirstOperand, ctx);
                TExpTokenPtr right = Eval(*node.SecondOperand, ctx);
                // Has to come before EvaluateBinary, because Arithmetic reads the target's type
                // and scale to choose the integer width and the BCD places.
                SetBinaryResult(*r, *left, *right);
                EvaluateBinary(node.Code, *left, *right, ctx.SortId, ctx.LanguageId, *r);
            }
            break;
        case ekStringCompare: {
            TExpTokenPtr left = Eval(*node.FirstOperand, ctx);
            TExpTokenPtr right = Eval(*node.SecondOperand, ctx);
            // The prefix and case options apply to text only; other types take the ordinary
            // comparison. Note that CompareStringsPartly takes the right operand before the left.
            if (IsStringish(left->DataType))
                CompareStringsPartly(node.Code, node.PrefixLength, node.CaseInsensitive, ctx.SortId, ctx.LanguageId, *r,
                                     *right, *left);
            else
                EvaluateBinary(node.Code, *left, *right, ctx.SortId, ctx.LanguageId, *r);
            r->DataType = ftBoolean;
            break;
        }
        case ekColumn:
            if (ctx.Callback) {
                // The callback fills r with the record's value and may resize it, so the declared
                // string size is restored right after. Without a callback, a column marked
                // FromConstant already has its value from the copy.
                ctx.Callback(ctx.Owner, ctx.Record, *r);
                KeepColumnStringSize(node, *r);
            } else if (!node.FromConstant) {
                RaiseError(KORUND_SQLPARSE, {}, {}, {}, {}, {}, {},
                           "Internal error: Column '" + node.ColumnName + "'" + " specified illegally");
            }
            break;
        case ekConstant: break;
        // Stays a column, because EvalPredicate passes it to the subquery hook as the column side
        // of the comparison.
        case ekSubSelect: kind = ekColumn; break;
        case ekFunction: EvalFunction(node, r, ctx); break;
        case ekPredicate: EvalPredicate(node, *r, ctx); break;
        default: break;
    }
    Finish(*r, kind);
    return r;
}

}  // namespace

// Replaces the whole table: a hook left empty in the argument is removed.
void SetExpressionEvalHooks(const TExpressionEvalHooks& hooks) { EvalHooks = hooks; }
// Overwrites only the hooks that are set in the argument, so several modules can each add their
// own without clearing the others.
void MergeExpressionEvalHooks(const TExpressionEvalHooks& hooks) {
    if (hooks.TextSearch) EvalHooks.TextSearch = hooks.TextSearch;
    if (hooks.TextOccurs) EvalHooks.TextOccurs = hooks.TextOccurs;
    if (hooks.LastAutoInc) EvalHooks.LastAutoInc = hooks.LastAutoInc;
    if (hooks.FilterSubQuery) EvalHooks.FilterSubQuery = hooks.FilterSubQuery;
    if (hooks.SubQueryValues) EvalHooks.SubQueryValues = hooks.SubQueryValues;
}
// Refers to the live table, so later changes show through the reference.
const TExpressionEvalHooks& GetExpressionEvalHooks() { return EvalHooks; }

// Evaluates the tree for one record. The context lives only for this call, so record and owner
// have to stay valid just until it returns. The callback may be empty if every column in the tree
// is marked FromConstant.
TExpTokenPtr EvaluateExpression(const TExpToken& node, const uint8_t* record, void* owner, uint16_t sortId,
                                uint16_t languageId, TColumnCallback callback) {
    EvalContext ctx{record, owner, sortId, languageId, callback};
    return Eval(node, ctx);
}

// Gives a string column its declared size again after the callback. Nothing happens unless both
// tokens are strings and the node has a size.
void KeepColumnStringSize(const TExpToken& node, TExpToken& r) {
    if (r.DataType != ftString || node.DataType != ftString || node.DataSize < 1) return;
    // Measured before the resize, as the size change may affect how the text is read.
    const size_t length = r.AsString().size();
    r.SetDataSize(node.DataSize);
    uint8_t* v = r.ValueData();
    const size_t keep = std::min(length, static_cast<size_t>(node.DataSize - 1));
    // Zeroes everything after the kept text, which also ends it: with a declared size of 11, a
    // text of 3 bytes is zero-filled from byte 3, and one of 15 is cut to 10 with a zero at byte
    // 10.
    std::memset(v + keep, 0, static_cast<size_t>(r.ValueCapacity()) - keep);
}

// Compares with two truth values. Two NULLs are equal, a NULL differs from any value, and values
// whose types do not compare are unequal, which makes ecNotEqual true for them.
bool CompareValues(uint8_t code, const TExpToken& l, const TExpToken& r, uint16_t sortId, uint16_t languageId) {
    if (code == ecEqual || code == ecNotEqual) {
        bool eq;
        if (l.IsNull && r.IsNull)
            eq = true;
        else if (l.IsNull != r.IsNull)
            eq = false;
        else if (l.DataType == ftNone || r.DataType == ftNone)
            eq = false;
        else {
            int cmp = 0;
            eq = CompareTyped(l, r, sortId, languageId, cmp) && cmp == 0;
        }
        return code == ecEqual ? eq : !eq;
    }
    if (r.DataType == ftNone) return false;
    // For an ordering, a single NULL gives false unless the left side is text; text is compared by
    // its stored value whatever the flags say. Two NULLs pass this test and go on to the
    // comparison.
    if (!IsStringish(l.DataType) && l.IsNull != r.IsNull) return false;
    int cmp = 0;
    if (!CompareTyped(l, r, sortId, languageId, cmp)) return false;
    return OrderingHolds(code, cmp);
}

// Works on operands that are already evaluated. For arithmetic, the target's type and scale on
// entry are an input, so they are not overwritten before Arithmetic runs.
void EvaluateBinary(uint8_t code, const TExpToken& left, const TExpToken& right, uint16_t sortId,
                    uint16_t languageId, TExpToken& target) {
    if (IsComparisonCode(code)) {
        target.DataType = ftBoolean;
        target.SetDataSize(2);
        SetBool(target, CompareValues(code, left, right, sortId, languageId));
        return;
    }
    switch (code) {
        case ecAnd:
            target.DataType = ftBoolean;
            target.SetDataSize(2);
            // Reads the 16-bit values without the null flags, so a cleared NULL counts as false
            // and the result is not NULL.
            SetBool(target, left.Get<uint16_t>() != 0 && right.Get<uint16_t>() != 0);
            return;
        case ecOr:
            target.DataType = ftBoolean;
            target.SetDataSize(2);
            SetBool(target, left.Get<uint16_t>() != 0 || right.Get<uint16_t>() != 0);
            return;
        case ecAdd:
        case ecSubtract:
        case ecMultiply:
        case ecDivide: Arithmetic(code, left, right, target); return;
        default: SetNullResult(target); return;
    }
}

void EvaluateUnary(uint8_t code, const TExpToken& op, TExpToken& target) {
    switch (code) {
        case ecNot:
            target.DataType = ftBoolean;
            target.SetDataSize(2);
            // A NULL with a cleared value reads as 0, so NOT turns it into TRUE.
            SetBool(target, op.Get<uint16_t>() == 0);
            return;
        case ecIsNullTest:
        case ecIsNotNullTest:
            target.DataType = ftBoolean;
            target.SetDataSize(2);
            // The flag itself is the answer, so the result is not NULL, whatever the operand.
            SetBool(target, code == ecIsNullTest ? op.IsNull : !op.IsNull);
            return;
        case ecNegate:
        case ecUnaryPlus: {
            if (op.IsNull) {
                SetNullResult(target);
                return;
            }
            const bool neg = code == ecNegate;
            target.IsNull = false;
            // The result takes the operand's type and replaces the one the target had.
            target.DataType = op.DataType;
            switch (op.DataType) {
                case ftSmallInt:
                case ftInteger:
                case ftLargeInt: {
                    i128 v = IntOf(op);
                    SetIntegerResult(target, neg ? -v : v, op.DataType);
                    return;
                }
                case ftWord:
                    // The type is unsigned, so negating anything but 0 falls below its range and
                    // raises the overflow error.
                    SetIntegerResult(target, neg ? -static_cast<i128>(op.Get<uint16_t>()) : op.Get<uint16_t>(), ftWord);
                    return;
                case ftDate:
                case ftTime: {
                    const int64_t v = op.Get<int32_t>();
                    // The smallest 32-bit value has no positive counterpart: 2,147,483,648 is one
                    // more than fits.
                    if (neg && v == INT32_MIN) Overflow(target);
                    target.SetDataSize(4);
                    target.Put<int32_t>(static_cast<int32_t>(neg ? -v : v));
                    return;
                }
                case ftFloat:
                case ftTimeStamp:
                    target.SetDataSize(8);
                    target.Put<double>(neg ? -op.Get<double>() : op.Get<double>());
                    return;
                case ftBCD: {
                    i128 v = BcdRawOf(op);
                    StoreBcdResult(target, neg ? -v : v, op.Scale);
                    return;
                }
                default:
                    // Other types are copied unchanged, under ecNegate as well. The length is
                    // capped by the operand's size and capacity so that the copy does not read
                    // past its buffer.
                    target.SetDataSize(op.DataSize);
                    std::memcpy(target.ValueData(), op.ValueData(),
                                static_cast<size_t>(std::min(std::max(0, op.DataSize), op.ValueCapacity())));
                    return;
            }
        }
        default: SetNullResult(target); return;
    }
}

// Equality of two texts with an optional prefix length and case folding. Two NULLs are equal and a
// single one is not. Every code other than ecEqual is answered as "not equal", so ordering codes
// do not belong here.
void CompareStringsPartly(uint8_t code, int32_t prefixLength, bool caseInsensitive, uint16_t sortId,
                          uint16_t languageId, TExpToken& target, const TExpToken& right, const TExpToken& left) {
    // A negative prefix length is raised to 0 below, since the cast to an unsigned size would make
    // it huge.
    bool eq;
    if (left.IsNull != right.IsNull)
        eq = false;
    else if (left.IsNull && right.IsNull)
        eq = true;
    else if (left.DataType == ftNone)
        eq = false;
    else
        eq = CompareStrLocale(languageId, sortId, TextOf(left), TextOf(right),
                              static_cast<size_t>(std::max(0, prefixLength)), caseInsensitive) == 0;
    target.DataType = ftBoolean;
    target.SetDataSize(2);
    SetBool(target, code == ecEqual ? eq : !eq);
}

}  // namespace korund
