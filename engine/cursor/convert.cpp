/*
 * Values change type in their stored byte form, with a 64-bit integer as the middle step for whole
 * numbers and a 64-bit count of ten-thousandths for BCD. ConvertFieldValue sets its input aside,
 * clears the buffer and builds the result there, so source and target may share the same memory.
 * AssignConvertedValue runs it on a zeroed work buffer for expression nodes, after dealing with
 * NULL and BLOB operands itself. ConvertConstantValue is a narrower route for comparisons: it
 * reads the constant's bytes directly and returns false for pairs it does not handle.
 */
#include "engine/cursor/convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/storage/baseroutines.h"
#include "engine/storage/fieldtypes.h"
#include "engine/storage/literals.h"

namespace korund {

namespace {

// This power of two is exact as a double, while INT64_MAX is not and would round up to it. Range
// checks therefore refuse values equal to it at the top but accept its negative, which is
// INT64_MIN.
constexpr double TwoPow63 = 9223372036854775808.0;

// The copy through memcpy is needed because a byte buffer need not be aligned for T, and reading
// it through a cast pointer would be undefined.
template <class T>
T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}
template <class T>
void Store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof(T));
}

// Truncated toward zero; false when not finite or beyond the 64-bit range.
bool TruncToInt64(double x, int64_t& out) {
    // NaN has to go first: it compares false with both limits, so it would pass the range check
    // and make the cast undefined.
    if (!std::isfinite(x)) return false;
    double t = std::trunc(x);
    if (t < -TwoPow63 || t >= TwoPow63) return false;
    out = static_cast<int64_t>(t);
    return true;
}

// x * 10000 rounded to the nearest whole number, halves to the even one.
bool ToCurrencyRaw(double x, int64_t& raw) {
    if (!std::isfinite(x)) return false;
    // Halves follow the default rounding mode: 0.03125 gives 312.5 and becomes 312, 0.09375 gives
    // 937.5 and becomes 938. A huge finite x may turn infinite in the product, which the range
    // check then refuses.
    double scaled = std::nearbyint(x * 10000.0);
    if (scaled < -TwoPow63 || scaled >= TwoPow63) return false;
    raw = static_cast<int64_t>(scaled);
    return true;
}

// Scales a whole number to ten-thousandths. The product is formed in 128 bits so that it cannot
// overflow before it is checked; the largest v that passes is 922337203685477.
bool IntToCurrencyRaw(int64_t v, int64_t& raw) {
    __int128 r = static_cast<__int128>(v) * 10000;
    if (r > INT64_MAX || r < INT64_MIN) return false;
    raw = static_cast<int64_t>(r);
    return true;
}

// Turns an exception of the BCD encoder into false, which ConvertFieldValue relies on to report
// failures without raising. After false the buffer's content is not to be used.
bool StoreBcd(uint8_t* buffer, int64_t raw, uint8_t scale) {
    try {
        CurrencyToBcd(scale, Currency::FromRaw(raw), buffer);
        return true;
    } catch (...) {
        return false;
    }
}

// Decodes a BCD into ten-thousandths. When the decoder throws, raw keeps the value it had, so
// callers must test the result before using it.
bool LoadBcdRaw(const uint8_t* p, int64_t& raw) {
    try {
        raw = BcdToCurrency(p).Raw();
        return true;
    } catch (...) {
        return false;
    }
}

// An integer of the target's width from a 64-bit value: the low-order bits.
bool StoreInteger(uint8_t* buffer, uint8_t targetType, int64_t v) {
    // Going through the unsigned type keeps exactly the low bits: 70000 becomes 4464 as
    // ftSmallInt, and -1 becomes 65535 as ftWord.
    switch (targetType) {
        case ftSmallInt: Store<int16_t>(buffer, static_cast<int16_t>(static_cast<uint16_t>(v))); return true;
        case ftWord: Store<uint16_t>(buffer, static_cast<uint16_t>(v)); return true;
        case ftInteger: Store<int32_t>(buffer, static_cast<int32_t>(static_cast<uint32_t>(v))); return true;
        case ftLargeInt: Store<int64_t>(buffer, v); return true;
        default: return false;
    }
}

bool IsIntegerTarget(uint8_t t) { return t == ftSmallInt || t == ftWord || t == ftInteger || t == ftLargeInt; }

// Cuts at 250 characters so that the terminator still fits into the work buffer. The target's own
// size plays no part here; AssignConvertedValue applies it when it copies the result out.
bool StoreText(uint8_t* buffer, const std::string& text) {
    size_t n = std::min(text.size(), ConvertBufferSize - 1);
    if (n) std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return true;
}

std::string DecimalText(int64_t v) { return std::to_string(v); }

// The value of an integer source as a 64-bit number (the unsigned word as
// unsigned).
int64_t IntegerSource(uint8_t type, const uint8_t* v) {
    // The signedness of the loaded type decides the result: two bytes FF FF are -1 as ftSmallInt
    // but 65535 as ftWord.
    switch (type) {
        case ftSmallInt: return Load<int16_t>(v);
        case ftWord: return Load<uint16_t>(v);
        case ftInteger: return Load<int32_t>(v);
        case ftLargeInt: return Load<int64_t>(v);
        default: return 0;
    }
}

// Parses the text with the routine of the target type and stores the result in that type's width.
// A text that does not parse returns false, and the caller then clears the buffer. Text to text
// does not come here, since equal types are dealt with earlier.
bool ConvertFromString(const std::string& text, uint8_t* out, uint8_t targetScale, int32_t targetSize,
                       uint8_t targetType) {
    switch (targetType) {
        case ftDate: {
            int32_t day;
            if (!TryTextToDayNumber(text, day)) return false;
            Store<int32_t>(out, day);
            return true;
        }
        case ftTime: {
            int32_t ms;
            if (!TryTextToMSecsTime(text, ms)) return false;
            Store<int32_t>(out, ms);
            return true;
        }
        case ftTimeStamp: {
            double ms;
            if (!TryTextToMSecsTimeStamp(text, ms)) return false;
            Store<double>(out, ms);
            return true;
        }
        case ftBoolean: {
            bool b;
            if (!TryTextToBoolean(text, b)) return false;
            // A stored boolean takes two bytes, 0 or 1.
            Store<uint16_t>(out, b ? 1 : 0);
            return true;
        }
        case ftSmallInt:
        case ftWord:
        case ftInteger:
        case ftLargeInt: {
            int64_t v;
            if (!TryTextToInt64(text, v)) return false;
            return StoreInteger(out, targetType, v);
        }
        case ftFloat: {
            double f;
            // A text that parses but yields an infinity or NaN is refused too, so no such value
            // gets into a float field from a text.
            if (!TryTextToFloat(text, f) || !std::isfinite(f)) return false;
            Store<double>(out, f);
            return true;
        }
        case ftBCD: {
            // The way through Currency limits the value to four decimals before targetScale is
            // applied.
            Currency c;
            if (!TryTextToCurrency(text, c)) return false;
            return StoreBcd(out, c.Raw(), targetScale);
        }
        case ftBytes:
        case ftVarBytes: {
            // A negative target size counts as zero. A shorter text leaves the zeros the caller
            // put there, so "AB" into four bytes gives the two characters and two zeros.
            size_t n = std::min<size_t>(text.size(), static_cast<size_t>(std::max<int32_t>(0, targetSize)));
            if (n) std::memcpy(out, text.data(), n);
            return true;
        }
        default: return false;
    }
}

}  // namespace

bool ConvertFieldValue(uint8_t sourceType, int32_t sourceSize, uint8_t* buffer, uint8_t targetScale,
                       int32_t targetSize, uint8_t targetType) {
    // BLOBs and the types without conversions stay as they are.
    switch (sourceType) {
        case ftString:
        case ftDate:
        case ftBoolean:
        case ftSmallInt:
        case ftInteger:
        case ftFloat:
        case ftBCD:
        case ftBytes:
        case ftTime:
        case ftTimeStamp:
        case ftWord:
        case ftVarBytes:
        case ftLargeInt: break;
        // This counts as success, whatever the target type is.
        default: return true;
    }
    // Both sizes are forced into 0 to 251 so that the copies below stay inside the two buffers,
    // even for a negative or oversized declaration.
    const size_t srcSize = static_cast<size_t>(std::clamp<int32_t>(sourceSize, 0, ConvertBufferSize));
    const size_t tgtSize = static_cast<size_t>(std::clamp<int32_t>(targetSize, 0, ConvertBufferSize));
    uint8_t src[ConvertBufferSize];
    // The whole buffer is copied whatever sourceSize says, so the caller must supply all 251
    // bytes. The fixed-width loads below read from this copy.
    std::memcpy(src, buffer, ConvertBufferSize);
    std::string text;
    if (sourceType == ftString) {
        const void* z = std::memchr(src, 0, ConvertBufferSize);
        // Without a terminator the first 250 bytes count as the text, which leaves room for the
        // zero when it is written back.
        size_t n = z ? static_cast<size_t>(static_cast<const uint8_t*>(z) - src) : ConvertBufferSize - 1;
        text.assign(reinterpret_cast<const char*>(src), n);
    }
    uint8_t* out = buffer;
    std::memset(out, 0, ConvertBufferSize);

    // Clears once more because a conversion may have written part of its result before it failed.
    auto fail = [&] {
        std::memset(out, 0, ConvertBufferSize);
        return false;
    };
    // Copies the stored bytes uninterpreted, limited by both sizes: four source bytes into a
    // ten-byte target leave six zeros after them.
    auto raw = [&] {
        std::memcpy(out, src, std::min(srcSize, tgtSize));
        return true;
    };
    // The trailing clear starts at the target size, so that size must cover the stored width of
    // the type: a text converted to ftFloat with a size of 4 would lose the double's last four
    // bytes here.
    auto finish = [&](bool ok) {
        if (!ok) return fail();
        // Zeros after the target value.
        if (tgtSize < ConvertBufferSize && targetType != ftString) std::memset(out + tgtSize, 0, ConvertBufferSize - tgtSize);
        return true;
    };

    if (sourceType == targetType) {
        if (sourceType == ftString || sourceType == ftBytes || sourceType == ftVarBytes) {
            // The terminator is copied only if it fits: "ABCDE" into a size of 4 leaves "ABCD",
            // and the zero after it lies outside the target size. AssignConvertedValue later
            // overwrites the fourth byte with a zero.
            std::memcpy(out, src, std::min(sourceType == ftString ? text.size() + 1 : srcSize, tgtSize));
            return true;
        }
        std::memcpy(out, src, srcSize);
        return true;
    }

    switch (sourceType) {
        case ftString: return finish(ConvertFromString(text, out, targetScale, targetSize, targetType));
        case ftDate: {
            int32_t day = Load<int32_t>(src);
            switch (targetType) {
                case ftString: return StoreText(out, DayNumberToText(day));
                // Day numbers and timestamps count from the same day zero, so midnight of day 2 is
                // twice MillisecondsPerDay.
                case ftTimeStamp: Store<double>(out, static_cast<double>(day) * MillisecondsPerDay); return true;
                case ftBytes:
                case ftVarBytes: return finish(raw());
                default: return fail();
            }
        }
        case ftBoolean: {
            bool b = Load<uint16_t>(src) != 0;
            switch (targetType) {
                case ftString: return StoreText(out, BooleanToText(b));
                case ftSmallInt:
                case ftInteger:
                case ftWord:
                case ftLargeInt: return StoreInteger(out, targetType, b ? 1 : 0);
                // The BCD helper takes ten-thousandths, so true goes in as 10000 to come out as 1.
                case ftBCD: return finish(StoreBcd(out, b ? 10000 : 0, targetScale));
                case ftBytes:
                case ftVarBytes: return finish(raw());
                default: return fail();
            }
        }
        case ftSmallInt:
        case ftInteger:
        case ftWord:
        case ftLargeInt: {
            int64_t v = IntegerSource(sourceType, src);
            switch (targetType) {
                case ftString: return StoreText(out, DecimalText(v));
                case ftBoolean: Store<uint16_t>(out, v != 0 ? 1 : 0); return true;
                case ftSmallInt:
                case ftInteger:
                case ftWord:
                case ftLargeInt: return StoreInteger(out, targetType, v);
                case ftFloat: Store<double>(out, static_cast<double>(v)); return true;
                case ftBCD: {
                    int64_t r;
                    // A 64-bit integer can be too large once multiplied by 10000; that is a failed
                    // conversion, not a wrapped value.
                    if (!IntToCurrencyRaw(v, r)) return fail();
                    return finish(StoreBcd(out, r, targetScale));
                }
                case ftBytes:
                case ftVarBytes: return finish(raw());
                default: return fail();
            }
        }
        case ftFloat: {
            double f = Load<double>(src);
            // Floats are cut toward zero for integers, 2.9 to 2 and -2.9 to -2, whereas the BCD
            // branch below rounds to the nearest ten-thousandth.
            if (IsIntegerTarget(targetType)) {
                int64_t v;
                if (!TruncToInt64(f, v)) return fail();
                return StoreInteger(out, targetType, v);
            }
            switch (targetType) {
                case ftString:
                    if (!std::isfinite(f)) return fail();
                    return StoreText(out, FloatToText(f));
                case ftBCD: {
                    int64_t r;
                    if (!ToCurrencyRaw(f, r)) return fail();
                    return finish(StoreBcd(out, r, targetScale));
                }
                case ftBytes:
                case ftVarBytes: return finish(raw());
                default: return fail();
            }
        }
        case ftBCD: {
            int64_t r = 0;
            // Byte targets skip the decoding, since they take the stored bytes as they are; a BCD
            // that cannot be decoded can still be copied that way.
            if (targetType != ftBytes && targetType != ftVarBytes && !LoadBcdRaw(src, r)) return fail();
            // Integer division drops the decimals toward zero: -2.75 is held as -27500 and gives
            // -2.
            if (IsIntegerTarget(targetType)) return StoreInteger(out, targetType, r / 10000);
            switch (targetType) {
                case ftString: return StoreText(out, CurrencyToText(Currency::FromRaw(r)));
                case ftBoolean: Store<uint16_t>(out, r != 0 ? 1 : 0); return true;
                case ftFloat: Store<double>(out, static_cast<double>(r) / 10000.0); return true;
                case ftBytes:
                case ftVarBytes: return finish(raw());
                default: return fail();
            }
        }
        case ftBytes:
        case ftVarBytes:
            // Apart from a BLOB, each target type takes the bytes as its stored form: four bytes
            // given to ftInteger are simply read as that integer later.
            if (targetType == ftBlob) return fail();
            return finish(raw());
        case ftTime: {
            int32_t ms = Load<int32_t>(src);
            switch (targetType) {
                case ftString: return StoreText(out, MSecsTimeToText(true, ms));
                case ftTimeStamp:
                    // A time has no date of its own, so it is placed on the fixed day
                    // DateSerialToDayNumber and not on the current one.
                    Store<double>(out, static_cast<double>(DateSerialToDayNumber) * MillisecondsPerDay + ms);
                    return true;
                case ftBytes:
                case ftVarBytes: return finish(raw());
                default: return fail();
            }
        }
        case ftTimeStamp: {
            double ms = Load<double>(src);
            if (targetType == ftBytes || targetType == ftVarBytes) return finish(raw());
            // The limits keep the cast to 64 bits defined and the remainder below non-negative.
            // Byte targets have left already and are copied without this check.
            if (!std::isfinite(ms) || ms < 0 || ms > 1e18) return fail();
            // Rounding comes before the split so that day and time agree: 86399999.6 becomes
            // 86400000, which is day 1 at time 0 and not day 0 with a time of a full day.
            double rounded = std::round(ms);
            int64_t whole = static_cast<int64_t>(rounded);
            int64_t day = whole / static_cast<int64_t>(MillisecondsPerDay);
            int64_t time = whole % static_cast<int64_t>(MillisecondsPerDay);
            switch (targetType) {
                case ftString: return StoreText(out, MSecsTimeStampToText(true, rounded));
                case ftDate: Store<int32_t>(out, static_cast<int32_t>(day)); return true;
                case ftTime: Store<int32_t>(out, static_cast<int32_t>(time)); return true;
                default: return fail();
            }
        }
        default: return fail();
    }
}

bool IsValidFieldValueText(std::string_view text, uint8_t fieldType) {
    // An empty text passes for each type, so callers need no separate test for a value that was
    // not given.
    if (text.empty()) return true;
    auto same = [&](std::string_view word) { return SameName(text, word); };
    switch (fieldType) {
        case ftString:
        case ftBytes:
        case ftVarBytes: return true;
        case ftDate: return same("CURRENT_DATE") || IsValidDateText(text);
        case ftTime: return same("CURRENT_TIME") || IsValidTimeText(text);
        case ftTimeStamp:
            // A date or a time alone is enough for a timestamp field, as a keyword or as a
            // literal.
            return same("CURRENT_TIMESTAMP") || same("CURRENT_DATE") || same("CURRENT_TIME") ||
                   IsValidDateText(text) || IsValidDateTimeText(text) || IsValidTimeText(text);
        case ftBoolean: return same("TRUE") || same("FALSE");
        case ftSmallInt: return IsValidSmallIntText(text);
        case ftWord: return IsValidWordText(text);
        case ftInteger: return IsValidIntegerText(text);
        case ftLargeInt: return IsValidLargeIntText(text);
        case ftFloat: return IsValidFloatText(text);
        case ftBCD: return IsValidCurrencyText(text);
        default: return true;
    }
}

// The target's type, size and scale steer the conversion and must be set before the call. Only a
// BLOB target has its size changed, to the length of what it receives.
void AssignConvertedValue(TExpToken& target, const TExpToken& source) {
    if (source.IsNull) {
        // The old value bytes stay in place, so a reader has to look at IsNull first.
        target.IsNull = true;
        return;
    }
    // BLOBs are copied directly because they may be longer than the work buffer of the general
    // path.
    if (source.DataType == ftBlob || target.DataType == ftBlob) {
        int32_t n = std::max<int32_t>(0, source.DataSize);
        // A text gives its characters, not the rest of its buffer.
        if (source.DataType == ftString) {
            const size_t room = static_cast<size_t>(std::min(n, source.ValueCapacity()));
            // With "abc" in a 21-byte text node, n drops from 21 to 3 and a BLOB target becomes
            // three bytes long. The bound by capacity keeps the search inside the node's memory.
            n = static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(source.ValueData()), room));
        }
        if (target.DataType == ftBlob) {
            target.SetDataSize(n);
            std::memcpy(target.ValueData(), source.ValueData(), static_cast<size_t>(std::min(n, source.ValueCapacity())));
        } else if (target.DataType != ftString) {
            // Bytes keep the target's size: the BLOB's first bytes, zeros after.
            const int32_t size = std::max<int32_t>(0, target.DataSize);
            target.ReserveValue(size);
            target.ClearValue();
            std::memcpy(target.ValueData(), source.ValueData(),
                        static_cast<size_t>(std::min({n, size, source.ValueCapacity()})));
        } else {
            // One byte at least is kept for the terminator, also when the target declares no size.
            int32_t size = std::max<int32_t>(1, target.DataSize);
            target.ReserveValue(size);
            int32_t m = std::min({n, size, source.ValueCapacity()});
            std::memcpy(target.ValueData(), source.ValueData(), static_cast<size_t>(m));
            // The last byte is given up for the zero: a ten-byte text takes at most nine
            // characters of a longer BLOB.
            target.ValueData()[size - 1] = 0;
        }
        target.IsNull = false;
        return;
    }
    uint8_t work[ConvertBufferSize] = {};
    size_t n = static_cast<size_t>(std::clamp<int32_t>(source.DataSize, 0, ConvertBufferSize));
    n = std::min(n, static_cast<size_t>(source.ValueCapacity()));
    std::memcpy(work, source.ValueData(), n);
    // A source text that fills the whole buffer has to end within it before it is searched for its
    // terminator.
    if (source.DataType == ftString) work[ConvertBufferSize - 1] = 0;
    const int32_t targetSize = std::clamp<int32_t>(target.DataSize, 0, ConvertBufferSize);
    if (!ConvertFieldValue(source.DataType, source.DataSize, work, target.Scale, targetSize, target.DataType)) {
        target.ClearValue();
        target.IsNull = true;
        return;
    }
    target.ReserveValue(targetSize);
    std::memcpy(target.ValueData(), work, static_cast<size_t>(targetSize));
    // The conversion may have filled the target to its last byte; "ABCDE" in a size of 4 ends up
    // as "ABC" and its zero.
    if (target.DataType == ftString && targetSize > 0) target.ValueData()[targetSize - 1] = 0;
    target.IsNull = false;
}

// IsNull of the constant is not looked at, so the caller has to deal with a NULL before it calls.
// Of the target only the type and, for BCD, the scale are used; its value stays untouched.
bool ConvertConstantValue(const TExpToken& constant, const TExpToken& target, uint8_t* output) {
    const uint8_t* v = constant.ValueData();
    const uint8_t st = constant.DataType;
    const bool intSource = st == ftSmallInt || st == ftInteger || st == ftWord || st == ftLargeInt;
    // The source as a whole number: integers as they are, floats and BCDs
    // truncated.
    auto wholeValue = [&](int64_t& out) -> bool {
        // Texts, dates and booleans have no whole value here and make the conversion return false.
        // A constant 3.7 yields 3, so the decimals no longer count in the comparison.
        if (intSource) {
            out = IntegerSource(st, v);
            return true;
        }
        if (st == ftFloat) return TruncToInt64(Load<double>(v), out);
        if (st == ftBCD) {
            int64_t r;
            if (!LoadBcdRaw(v, r)) return false;
            out = r / 10000;
            return true;
        }
        return false;
    };
    switch (target.DataType) {
        case ftDate: {
            if (st != ftTimeStamp) return false;
            double ms = Load<double>(v);
            if (!std::isfinite(ms) || ms < 0 || ms > 1e18) return false;
            // The time of day falls away after rounding to whole milliseconds, in the same order
            // as in ConvertFieldValue, so both give the same day for a timestamp.
            Store<int32_t>(output, static_cast<int32_t>(static_cast<int64_t>(std::round(ms)) /
                                                        static_cast<int64_t>(MillisecondsPerDay)));
            return true;
        }
        case ftTimeStamp:
            if (st != ftDate) return false;
            Store<double>(output, static_cast<double>(Load<int32_t>(v)) * MillisecondsPerDay);
            return true;
        case ftSmallInt:
        case ftWord: {
            // Equal small integers need no conversion; false tells the caller that output was not
            // filled.
            if (st == ftSmallInt && target.DataType == ftSmallInt) return false;
            int64_t w;
            if (!wholeValue(w)) return false;
            return StoreInteger(output, target.DataType, w);
        }
        case ftInteger:
        case ftLargeInt: {
            int64_t w;
            if (!wholeValue(w)) return false;
            return StoreInteger(output, target.DataType, w);
        }
        case ftFloat:
            if (intSource) {
                Store<double>(output, static_cast<double>(IntegerSource(st, v)));
                return true;
            }
            if (st == ftBCD) {
                int64_t r;
                if (!LoadBcdRaw(v, r)) return false;
                Store<double>(output, static_cast<double>(r) / 10000.0);
                return true;
            }
            return false;
        case ftBCD: {
            int64_t r;
            if (intSource) {
                if (!IntToCurrencyRaw(IntegerSource(st, v), r)) return false;
            } else if (st == ftFloat) {
                if (!ToCurrencyRaw(Load<double>(v), r)) return false;
            } else {
                // A BCD constant ends here as well, along with texts and dates: only integers and
                // floats are turned into BCD.
                return false;
            }
            return StoreBcd(output, r, target.Scale);
        }
        default: return false;
    }
}

}  // namespace korund
