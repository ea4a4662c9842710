/*
 * Holds index keys to one rule: compared as raw bytes, they must sort like the field values they
 * were made from. The first tests pin exact bytes for single encoders and for FieldToKey. The last
 * one draws random pairs for the entries of TypeCases and compares the order of the values with
 * the order of their keys, in both directions. BuildKey links the two sides, since it lays out the
 * not-null byte and the padding before it calls FieldToKey. A type added to TypeCases is picked up
 * by the random test without further code.
 */
#include "engine/storage/keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "engine/storage/baseroutines.h"
#include "platform/rtl/cp1252.h"

using namespace korund;
using platform::rtl::Currency;

namespace {

using Bytes = std::vector<uint8_t>;

// The blank goes before a byte, not after it, so the text has no trailing blank and n = 0 gives an
// empty string.
std::string Hex(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// The buffer holds 8 bytes, so encode may write no more than that. It starts zeroed, and n picks
// how many of its bytes are shown.
template <typename F>
std::string KeyHex(F encode, size_t n) {
    uint8_t buf[8] = {};
    encode(buf);
    return Hex(buf, n);
}

// memcmp and string::compare promise only the sign of their result, so it is reduced to -1, 0 or 1
// before a test checks it for equality.
int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

TFieldDesc Field(uint8_t type, uint8_t size = 0) {
    TFieldDesc f;
    f.FieldType = type;
    f.Size = size;
    // Has to come last, as the physical size follows from the type and size set above; BuildKey
    // relies on it for padding.
    SetFieldPhysicalSize(f);
    return f;
}

// A key as an index builds it: the not-null byte, then the field's key bytes
// written over a zero-filled region. A NULL value is the field's zero bytes.
Bytes BuildKey(const TFieldDesc& f, const std::optional<Bytes>& value, bool descending, bool caseInsensitive = false,
               uint16_t languageId = 0) {
    // One byte more than the field's key for the not-null byte: an integer key takes 1 + 4 = 5
    // bytes.
    Bytes key(static_cast<size_t>(GetFieldKeySize(f)) + 1, 0);
    Bytes stored = value ? *value : Bytes(f.PhysicalSize, 0);
    // Only lengthens: a short value is padded with zeros up to the physical size, a longer one
    // keeps its bytes.
    stored.resize(std::max<size_t>(stored.size(), f.PhysicalSize), 0);
    // Must be set before FieldToKey runs, because a descending key without a locale has this byte
    // inverted as well: 01 becomes FE.
    key[0] = value ? 1 : 0;
    FieldToKey(f, stored.data(), key.data(), languageId, 0, descending, caseInsensitive);
    return key;
}

// Bytes compare as unsigned. Keys of one field have the same length, so taking the shorter size
// hides no difference between them.
int CompareKeys(const Bytes& a, const Bytes& b) {
    return Sign(std::memcmp(a.data(), b.data(), std::min(a.size(), b.size())));
}

// Copies the value as it lies in memory, in the machine's own byte order. The encoders turn that
// into high byte first.
template <typename T>
Bytes Stored(T v) {
    Bytes b(sizeof(T));
    std::memcpy(b.data(), &v, sizeof(T));
    return b;
}

// One order-preserving type: a generator of stored values and the order of
// the values themselves.
struct TypeCase {
    const char* name;
    TFieldDesc field;
    // Returns the bytes as the field stores them, not a key.
    std::function<Bytes(std::mt19937_64&)> make;
    // Takes stored bytes too and must return exactly -1, 0 or 1, since the result is negated for
    // descending keys and then checked for equality.
    std::function<int(const Bytes&, const Bytes&)> compare;
    // Handed on to BuildKey. When it is set, compare has to ignore case as well, or values and
    // keys would follow different orders.
    bool caseInsensitive = false;
};

// Copies into typed variables, as the byte buffers may not be read through a pointer to T. With
// doubles, 0.0 and -0.0 come out equal, so their keys have to be equal too.
template <typename T>
std::function<int(const Bytes&, const Bytes&)> CompareAs() {
    return [](const Bytes& a, const Bytes& b) {
        T x, y;
        std::memcpy(&x, a.data(), sizeof(T));
        std::memcpy(&y, b.data(), sizeof(T));
        return x < y ? -1 : (y < x ? 1 : 0);
    };
}

// Integers spread over the whole range and crowded around zero and the ends.
template <typename T>
T RandomInteger(std::mt19937_64& rng) {
    switch (rng() % 4) {
        case 0:
            // The remainder is made signed before 10 is taken off, which gives -10 to 10. For an
            // unsigned T the negative ones wrap to the top of the range: -1 becomes 65535 in 16
            // bits.
            return static_cast<T>(static_cast<int64_t>(rng() % 21) - 10);
        case 1:
            return rng() % 2 ? std::numeric_limits<T>::max() - static_cast<T>(rng() % 3)
                             : static_cast<T>(std::numeric_limits<T>::min() + static_cast<T>(rng() % 3));
        // Takes two of the four cases, so about half of the values are spread over the whole
        // range.
        default:
            return static_cast<T>(rng());
    }
}

double RandomDouble(std::mt19937_64& rng) {
    switch (rng() % 6) {
        case 0:
            return static_cast<double>(static_cast<int>(rng() % 21) - 10);
        case 1:
            // Two bit patterns of one value, which must not lead to two different keys.
            return rng() % 2 ? 0.0 : -0.0;
        case 2:
            // Exponents down to -1079 reach the subnormal numbers and, when the result is too
            // small for them, a zero of either sign.
            return (rng() % 2 ? 1 : -1) * std::ldexp(static_cast<double>(rng() % 1000), -static_cast<int>(rng() % 1080));
        case 3:
            return (rng() % 2 ? 1 : -1) * std::numeric_limits<double>::max() / static_cast<double>(1 + rng() % 4);
        default: {
            double d;
            // Random bits can form an infinity or a NaN. A NaN has no place in the order, so the
            // draw is repeated until the number is finite.
            do {
                uint64_t bits = rng();
                std::memcpy(&d, &bits, 8);
            } while (!std::isfinite(d));
            return d;
        }
    }
}

std::string RandomString(std::mt19937_64& rng, size_t maxLen, bool mixedCase) {
    static const char alphabet[] = "aAbBzZ09 -\xE4\xC4\xFC\xDC\xDF\xFF\x80";
    size_t len = rng() % (maxLen + 1);
    std::string s;
    for (size_t i = 0; i < len; ++i) {
        // Neither branch yields a zero byte, which would end the string early: the first leaves
        // out the alphabet's terminator, the second draws 1 to 255.
        char c = mixedCase ? alphabet[rng() % (sizeof alphabet - 1)] : static_cast<char>(1 + rng() % 255);
        s += c;
    }
    return s;
}

std::vector<TypeCase> TypeCases() {
    std::vector<TypeCase> cases;
    cases.push_back({"smallint", Field(ftSmallInt), [](auto& r) { return Stored(RandomInteger<int16_t>(r)); },
                     CompareAs<int16_t>()});
    cases.push_back({"integer", Field(ftInteger), [](auto& r) { return Stored(RandomInteger<int32_t>(r)); },
                     CompareAs<int32_t>()});
    cases.push_back({"date", Field(ftDate),
                     [](auto& r) { return Stored(static_cast<int32_t>(1 + r() % 3652059)); }, CompareAs<int32_t>()});
    cases.push_back({"time", Field(ftTime), [](auto& r) { return Stored(static_cast<int32_t>(r() % 86400000)); },
                     CompareAs<int32_t>()});
    cases.push_back({"largeint", Field(ftLargeInt), [](auto& r) { return Stored(RandomInteger<int64_t>(r)); },
                     CompareAs<int64_t>()});
    cases.push_back({"word", Field(ftWord), [](auto& r) { return Stored(RandomInteger<uint16_t>(r)); },
                     CompareAs<uint16_t>()});
    cases.push_back({"boolean", Field(ftBoolean), [](auto& r) { return Stored(static_cast<uint16_t>(r() % 2)); },
                     CompareAs<uint16_t>()});
    cases.push_back({"float", Field(ftFloat), [](auto& r) { return Stored(RandomDouble(r)); }, CompareAs<double>()});
    cases.push_back({"timestamp", Field(ftTimeStamp),
                     [](auto& r) {
                         double days = static_cast<double>(1 + r() % 3652059);
                         // The largest sum, 315537983999999, is far below 2^53, so a double holds
                         // it exactly and different timestamps stay different.
                         return Stored(days * 86400000.0 + static_cast<double>(r() % 86400000));
                     },
                     CompareAs<double>()});
    cases.push_back({"bcd", Field(ftBCD),
                     [](auto& r) {
                         // The division also turns the small draws from -10 to 10 into 0, which
                         // gives pairs of equal values.
                         int64_t raw = RandomInteger<int64_t>(r) / 1000;  // within the BCD digits
                         Bytes b(34);
                         CurrencyToBcd(4, Currency::FromRaw(raw), b.data());
                         return b;
                     },
                     [](const Bytes& a, const Bytes& b) {
                         // Compares the decoded amounts, so the order expected does not depend on
                         // how the BCD bytes are laid out.
                         Currency x = BcdToCurrency(a.data()), y = BcdToCurrency(b.data());
                         return x < y ? -1 : (y < x ? 1 : 0);
                     }});
    auto stringCompare = [](bool ci) {
        return [ci](const Bytes& a, const Bytes& b) {
            // Reads up to the first zero byte, which stringMaker guarantees.
            std::string x(reinterpret_cast<const char*>(a.data()));
            std::string y(reinterpret_cast<const char*>(b.data()));
            if (ci) {
                x = platform::rtl::UpperCaseCp1252(x);
                y = platform::rtl::UpperCaseCp1252(y);
            }
            // std::string compares its characters as unsigned bytes, so 0x80 sorts after 'z' here
            // just as it does in a key.
            return Sign(x.compare(y));
        };
    };
    auto stringMaker = [](bool mixed) {
        return [mixed](std::mt19937_64& r) {
            std::string s = RandomString(r, 12, mixed);
            Bytes b(s.begin(), s.end());
            // At most 12 characters plus a terminator: the 13th byte is zero even for the longest
            // string.
            b.resize(13, 0);
            return b;
        };
    };
    cases.push_back({"string", Field(ftString, 12), stringMaker(false), stringCompare(false)});
    TypeCase ci{"string-ci", Field(ftString, 12), stringMaker(true), stringCompare(true)};
    ci.caseInsensitive = true;
    cases.push_back(ci);
    return cases;
}

}  // namespace

// The sign bit is flipped and the high byte comes first. -1 is FF FF FF FF in memory and becomes
// 7F FF FF FF, just below the 80 00 00 00 of 0.
TEST(KeyEncoders, IntegerEdgeValues) {
    struct Case {
        int32_t v;
        const char* hex;
    };
    const Case cases[] = {{INT32_MIN, "00 00 00 00"},
                          {-1, "7F FF FF FF"},
                          {0, "80 00 00 00"},
                          {1, "80 00 00 01"},
                          {INT32_MAX, "FF FF FF FF"}};
    for (const Case& c : cases) EXPECT_EQ(KeyHex([&](uint8_t* d) { IntegerToKey(c.v, d); }, 4), c.hex) << c.v;
}

TEST(KeyEncoders, OtherWidths) {
    EXPECT_EQ(KeyHex([](uint8_t* d) { SmallIntToKey(-32768, d); }, 2), "00 00");
    EXPECT_EQ(KeyHex([](uint8_t* d) { SmallIntToKey(-1, d); }, 2), "7F FF");
    // 258 is 0x0102, so 81 02 shows both the flipped sign bit and the byte order. The unsigned
    // words below keep their top bit.
    EXPECT_EQ(KeyHex([](uint8_t* d) { SmallIntToKey(258, d); }, 2), "81 02");
    EXPECT_EQ(KeyHex([](uint8_t* d) { WordToKey(0x1234, d); }, 2), "12 34");
    EXPECT_EQ(KeyHex([](uint8_t* d) { WordToKey(0xFFFF, d); }, 2), "FF FF");
    EXPECT_EQ(KeyHex([](uint8_t* d) { LargeIntToKey(-1, d); }, 8), "7F FF FF FF FF FF FF FF");
    EXPECT_EQ(KeyHex([](uint8_t* d) { LargeIntToKey(INT64_MIN, d); }, 8), "00 00 00 00 00 00 00 00");
    // A currency counts ten-thousandths: 1 is 10000, or 0x2710, encoded like a 64-bit integer.
    EXPECT_EQ(KeyHex([](uint8_t* d) { CurrencyToKey(Currency(1), d); }, 8), "80 00 00 00 00 00 27 10");
}

TEST(KeyEncoders, FloatEdgeValues) {
    EXPECT_EQ(KeyHex([](uint8_t* d) { FloatToKey(-1.0, d); }, 8), "40 0F FF FF FF FF FF FF");
    EXPECT_EQ(KeyHex([](uint8_t* d) { FloatToKey(1.0, d); }, 8), "BF F0 00 00 00 00 00 00");
    EXPECT_EQ(KeyHex([](uint8_t* d) { FloatToKey(0.0, d); }, 8), "80 00 00 00 00 00 00 00");
    EXPECT_EQ(KeyHex([](uint8_t* d) { FloatToKey(-0.0, d); }, 8), "80 00 00 00 00 00 00 00");
}

TEST(KeyEncoders, InvertKey) {
    uint8_t k[4] = {0, 1, 0x80, 0xFF};
    // The length is 3, so the fourth byte must stay FF; inverted it would read 00.
    InvertKey(k, 3);
    EXPECT_EQ(Hex(k, 4), "FF FE 7F FF");
}

TEST(FieldToKey, EncodesBehindTheNotNullByte) {
    Bytes k = BuildKey(Field(ftInteger), Stored<int32_t>(1), false);
    EXPECT_EQ(Hex(k.data(), k.size()), "01 80 00 00 01");
    k = BuildKey(Field(ftInteger), Stored<int32_t>(1), true);
    EXPECT_EQ(Hex(k.data(), k.size()), "FE 7F FF FF FE");
    // With a locale descending order comes from the comparison: no inversion.
    k = BuildKey(Field(ftInteger), Stored<int32_t>(1), true, false, 0x0407);
    EXPECT_EQ(Hex(k.data(), k.size()), "01 80 00 00 01");

    // Raw copies for the types without an encoding of their own.
    Bytes raw = {9, 8, 7, 6};
    k = BuildKey(Field(ftUInt32), raw, false);
    EXPECT_EQ(Hex(k.data(), k.size()), "01 09 08 07 06");
    k = BuildKey(Field(ftBytes, 3), Bytes{1, 2, 3}, true);
    EXPECT_EQ(Hex(k.data(), k.size()), "FE FE FD FC");
}

TEST(FieldToKey, StringKeys) {
    TFieldDesc f = Field(ftString, 3);
    // Holds up to three characters; a longer text would lose its terminator in the resize.
    auto s = [](const char* t) {
        Bytes b(t, t + std::strlen(t));
        b.resize(4, 0);
        return b;
    };
    Bytes k = BuildKey(f, s("aB"), false, true);
    EXPECT_EQ(Hex(k.data(), k.size()), "01 41 42 00 00");
    // The terminator position (the last byte) is not inverted.
    k = BuildKey(f, s("A"), true);
    EXPECT_EQ(Hex(k.data(), k.size()), "FE BE FF FF 00");
    // Descending without a locale: "AB" sorts after "ABC" and before "A".
    Bytes a = BuildKey(f, s("A"), true), ab = BuildKey(f, s("AB"), true), abc = BuildKey(f, s("ABC"), true);
    EXPECT_LT(CompareKeys(abc, ab), 0);
    EXPECT_LT(CompareKeys(ab, a), 0);

    // A stored value without a terminator is cut to the field's size.
    Bytes full = {'X', 'Y', 'Z', 'W'};
    k = BuildKey(f, full, false);
    EXPECT_EQ(Hex(k.data(), k.size()), "01 58 59 5A 00");

    // Upper-casing happens in the key, not in the caller's value.
    Bytes value = s("\xE4x");
    Bytes key(5, 0);
    key[0] = 1;
    FieldToKey(f, value.data(), key.data(), 0, 0, false, true);
    EXPECT_EQ(Hex(key.data(), 5), "01 C4 58 00 00");
    EXPECT_EQ(value[0], 0xE4);

    // A malformed string field without room writes nothing behind the
    // not-null byte, also when descending.
    TFieldDesc empty = Field(ftString, 0);
    empty.PhysicalSize = 0;
    for (bool descending : {false, true}) {
        // The two AA bytes mark the space behind the not-null byte. Only they are checked, as the
        // first byte may be inverted.
        uint8_t guard[3] = {1, 0xAA, 0xAA};
        FieldToKey(empty, value.data(), guard, 0, 0, descending, true);
        EXPECT_EQ(Hex(guard + 1, 2), "AA AA");
    }

    // A 250-character field has physical size and key size 251.
    TFieldDesc big = Field(ftString, 250);
    EXPECT_EQ(big.PhysicalSize, 251);
    EXPECT_EQ(GetFieldKeySize(big), 251);
}

TEST(FieldToKey, BcdKeysAreCurrencyKeys) {
    TFieldDesc f = Field(ftBCD);
    Bytes b(34);
    CurrencyToBcd(2, Currency::FromRaw(-12345600), b.data());  // -1234.56
    Bytes k = BuildKey(f, b, false);
    uint8_t expect[8];
    CurrencyToKey(Currency::FromRaw(-12345600), expect);
    // Skips the not-null byte, which CurrencyToKey does not write.
    EXPECT_EQ(Hex(k.data() + 1, 8), Hex(expect, 8));
}

// The keys of random values sort as the values do: ascending with NULL
// first, and in exactly the reverse order for descending keys.
TEST(FieldToKey, KeysSortAsTheirValues) {
    // A fixed seed lets the same build draw the same pairs again after a failure.
    std::mt19937_64 rng(20240611);
    for (const TypeCase& tc : TypeCases()) {
        for (int i = 0; i < 3000; ++i) {
            std::optional<Bytes> a, b;
            // One value in 16 is NULL, so pairs with one NULL and pairs with two both turn up in
            // 3000 rounds.
            if (rng() % 16) a = tc.make(rng);
            if (rng() % 16) b = tc.make(rng);
            int expected;
            if (!a || !b)
                expected = (a ? 1 : 0) - (b ? 1 : 0);
            else
                expected = tc.compare(*a, *b);
            for (bool descending : {false, true}) {
                Bytes ka = BuildKey(tc.field, a, descending, tc.caseInsensitive);
                Bytes kb = BuildKey(tc.field, b, descending, tc.caseInsensitive);
                int got = CompareKeys(ka, kb);
                // Negating the result keeps ties at 0, so equal values need equal keys in both
                // directions.
                ASSERT_EQ(got, descending ? -expected : expected)
                    << tc.name << (descending ? " descending " : " ascending ") << Hex(ka.data(), ka.size())
                    << " vs " << Hex(kb.data(), kb.size());
            }
        }
    }
}
