// Value conversion: the matrix of source type and value -> target type, size
// and scale -> result or failure; AssignConvertedValue, ConvertConstantValue
// and the field value texts.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/cursor/convert.h"
#include "exprfixture.h"

namespace korund {
namespace {

using namespace test;

// A source value in its stored form.
struct Source {
    // An ft code. It is handed to ConvertFieldValue next to the bytes, so it must match how they
    // were written; nothing here checks that the two agree.
    uint8_t type;
    std::vector<uint8_t> bytes;
    // Length in bytes, passed on as the source size. For a string it counts the terminating zero,
    // so "abc" has size 4.
    int32_t size;
};

// T must have the width the type code stands for, since both the byte count and the size come from
// sizeof(T). That is why rows spell it out, as in Num<uint16_t>(ftBoolean, 1): a bare 1 would be
// stored as a four-byte int.
template <class T>
Source Num(uint8_t type, T v) {
    Source s{type, std::vector<uint8_t>(sizeof(T)), static_cast<int32_t>(sizeof(T))};
    // Copies the value in the machine's own byte order. The rows that turn numbers into raw bytes
    // rely on it being little-endian: 0x0102 is expected as 2,1.
    std::memcpy(s.bytes.data(), &v, sizeof(T));
    return s;
}
// The text is copied without a terminator, so the size adds one for it up front and the zero is
// pushed afterwards; size and byte count then agree again.
Source Str(std::string_view text) {
    Source s{ftString, std::vector<uint8_t>(text.begin(), text.end()), static_cast<int32_t>(text.size() + 1)};
    s.bytes.push_back(0);
    return s;
}
// raw is the Currency integer, which counts ten-thousandths, whatever the scale: Bcd(123400, 2) is
// 12.34 and Bcd(-27000, 4) is -2.7. The scale is only the number of decimals recorded in the BCD
// value.
Source Bcd(int64_t raw, int scale) {
    Source s{ftBCD, std::vector<uint8_t>(34), 34};
    CurrencyToBcd(scale, Currency::FromRaw(raw), s.bytes.data());
    return s;
}
// Raw bytes have no terminator, so the size is exactly the number of bytes listed.
Source Bytes(std::initializer_list<uint8_t> b) {
    return Source{ftBytes, std::vector<uint8_t>(b), static_cast<int32_t>(b.size())};
}

// The converted value as text, or "fail".
std::string Convert(const Source& s, uint8_t targetType, int32_t targetSize = 0, uint8_t scale = 0) {
    // The conversion works in place: this buffer holds the source on entry and the result on
    // return. The source must therefore fit into ConvertBufferSize bytes, which is not checked
    // here.
    uint8_t buffer[ConvertBufferSize];
    std::memset(buffer, 0xAA, sizeof buffer);
    // The bytes behind the source have to be zero before the call, because the checks below take
    // any non-zero byte behind the result, or anywhere after a failure, as a fault of the
    // conversion.
    std::memset(buffer, 0, sizeof buffer);
    std::memcpy(buffer, s.bytes.data(), s.bytes.size());
    if (targetSize == 0) {
        // Default target sizes, indexed by type code, for callers that pass 0. An entry of 0 means
        // the table has no size to offer, so such a target needs an explicit one.
        static const int32_t sizes[] = {0, 0, 4, 8, 2, 2, 4, 8, 34, 0, 4, 8, 2, 4, 10, 0, 0, 0, 8};
        // 19 is the length of the table; a higher type code gets size 0 instead of a read past its
        // end. Both have to change together.
        targetSize = targetType < 19 ? sizes[targetType] : 0;
    }
    // A failed conversion must also wipe the whole buffer. Leftover source bytes give "fail with
    // value", which matches no expected text, so every "fail" row checks the wiping as well.
    if (!ConvertFieldValue(s.type, s.size, buffer, scale, targetSize, targetType)) {
        for (uint8_t b : buffer)
            if (b != 0) return "fail with value";
        return "fail";
    }
    // A narrower result must not leave source bytes behind it. The 64-bit 70000 is 0x11170, so as
    // a 16-bit value it keeps 0x1170 = 4464, and the 1 in the third byte has to be cleared.
    // Strings are exempt: what follows their text is not compared.
    for (size_t i = static_cast<size_t>(targetSize); i < ConvertBufferSize && targetType != ftString; ++i)
        if (buffer[i] != 0) return "garbage after value";
    // The result goes into an expression token so that ValueText can print it with a type prefix
    // such as "i16:" or "bcd:". An expected text thus pins the type as well as the value.
    TExpTokenPtr n = AllocExpToken();
    n->DataType = targetType;
    n->SetDataSize(targetSize);
    std::memcpy(n->ValueData(), buffer, sizeof buffer);
    // The last byte of a string target belongs to the terminator, so a size of 3 leaves two
    // characters and "abc" reads as 'ab'.
    if (targetType == ftString) n->ValueData()[targetSize - 1] = 0;
    // Bytes are listed in decimal over the full target size, which makes padding visible: a
    // two-byte source in a four-byte target reads "bytes:2,1,0,0".
    if (targetType == ftBytes || targetType == ftVarBytes) {
        std::string r = "bytes:";
        for (int32_t i = 0; i < targetSize; ++i) r += std::to_string(buffer[i]) + (i + 1 < targetSize ? "," : "");
        return r;
    }
    return ExprFixture::ValueText(*n);
}

// One row of the matrix: a source value, the target it is converted to, and the text Convert has
// to return for it.
struct ConvertCase {
    const char* name;
    Source source;
    uint8_t target;
    // Target size in bytes, with the terminator included for strings.
    int32_t size;
    // Decimals wanted in a BCD result. A BCD source going to BCD keeps its own: 1.2345 with scale
    // 4 stays so although the row asks for 2.
    uint8_t scale;
    const char* expected;
};

// GoogleTest finds this overload through the argument's namespace and uses it to show the
// parameter; without it a failure would dump the struct's raw bytes.
void PrintTo(const ConvertCase& c, std::ostream* os) { *os << c.name; }

class ConvertMatrix : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertMatrix, Value) {
    const ConvertCase& c = GetParam();
    EXPECT_EQ(Convert(c.source, c.target, c.size, c.scale), c.expected) << c.name;
}

// Has a time of day, so the rows that take only the date or only the time show that the other part
// is dropped.
const double ts20030506 = Stamp(2003, 5, 6, 14, 30);

// Some expected values follow from arithmetic. 70000 as 16 bits is 70000 - 65536 = 4464. Currency
// counts ten-thousandths in 64 bits, so 922337203685477 still fits a BCD and 922337203685478 does
// not. Text 12.345 becomes 12.35 at scale 2, but the float 0.00005 is half a unit at scale 4 and
// goes to the even 0. A timestamp 0.4 below midnight gives the next day while 14:30 stays on its
// own, so rounding acts on the timestamp's unit, not on whole days.
INSTANTIATE_TEST_SUITE_P(
    Matrix, ConvertMatrix,
    ::testing::Values(
        // Same type.
        ConvertCase{"str cut", Str("abc"), ftString, 3, 0, "s:'ab'"},
        ConvertCase{"str keep", Str("abc"), ftString, 10, 0, "s:'abc'"},
        ConvertCase{"bytes cut", Bytes({1, 2, 3}), ftBytes, 2, 0, "bytes:1,2"},
        ConvertCase{"bcd keeps scale", Bcd(12345, 4), ftBCD, 34, 2, "bcd:1.2345/4"},
        ConvertCase{"int same", Num<int32_t>(ftInteger, -5), ftInteger, 4, 0, "i32:-5"},
        // From strings.
        ConvertCase{"str date", Str("2003-05-06"), ftDate, 4, 0, "d:2003-05-06"},
        ConvertCase{"str bad date", Str("2003-13-45"), ftDate, 4, 0, "fail"},
        ConvertCase{"str time", Str("1:02:03.4"), ftTime, 4, 0, "t:01:02:03.4"},
        ConvertCase{"str time pm", Str("12:30 PM"), ftTime, 4, 0, "t:12:30"},
        ConvertCase{"str ts", Str("2003-05-06 14:30"), ftTimeStamp, 8, 0, "ts:2003-05-06 14:30"},
        ConvertCase{"str bool", Str("tRuE"), ftBoolean, 2, 0, "b:true"},
        ConvertCase{"str bad bool", Str("yes"), ftBoolean, 2, 0, "fail"},
        ConvertCase{"str i16 low bits", Str("70000"), ftSmallInt, 2, 0, "i16:4464"},
        ConvertCase{"str u16", Str("65535"), ftWord, 2, 0, "u16:65535"},
        ConvertCase{"str i32", Str("-12"), ftInteger, 4, 0, "i32:-12"},
        ConvertCase{"str i32 not int", Str("1.5"), ftInteger, 4, 0, "fail"},
        ConvertCase{"str i64", Str("9223372036854775807"), ftLargeInt, 8, 0, "i64:9223372036854775807"},
        ConvertCase{"str i64 too big", Str("9223372036854775808"), ftLargeInt, 8, 0, "fail"},
        ConvertCase{"str float", Str("1.5e3"), ftFloat, 8, 0, "f:1500"},
        ConvertCase{"str bad float", Str("1,5"), ftFloat, 8, 0, "fail"},
        ConvertCase{"str bcd", Str("12.345"), ftBCD, 34, 2, "bcd:12.35/2"},
        ConvertCase{"str bytes", Str("abcd"), ftBytes, 2, 0, "bytes:97,98"},
        ConvertCase{"str blob", Str("abc"), ftBlob, 8, 0, "fail"},
        // From dates, times, timestamps.
        ConvertCase{"date str", Num<int32_t>(ftDate, Day(2003, 5, 6)), ftString, 20, 0, "s:'2003-05-06'"},
        ConvertCase{"date ts", Num<int32_t>(ftDate, Day(2003, 5, 6)), ftTimeStamp, 8, 0, "ts:2003-05-06 00:00"},
        ConvertCase{"date bytes", Num<int32_t>(ftDate, 0x01020304), ftBytes, 2, 0, "bytes:4,3"},
        ConvertCase{"date int", Num<int32_t>(ftDate, 5), ftInteger, 4, 0, "fail"},
        ConvertCase{"time str", Num<int32_t>(ftTime, Ms(9, 5, 7, 40)), ftString, 20, 0, "s:'09:05:07.40'"},
        ConvertCase{"time str no secs", Num<int32_t>(ftTime, Ms(9, 5, 0, 40)), ftString, 20, 0, "s:'09:05:00.40'"},
        ConvertCase{"time ts", Num<int32_t>(ftTime, Ms(8, 0)), ftTimeStamp, 8, 0, "ts:1899-12-30 08:00"},
        ConvertCase{"time date", Num<int32_t>(ftTime, Ms(8, 0)), ftDate, 4, 0, "fail"},
        ConvertCase{"ts str", Num<double>(ftTimeStamp, ts20030506), ftString, 30, 0, "s:'2003-05-06 14:30'"},
        ConvertCase{"ts date", Num<double>(ftTimeStamp, ts20030506), ftDate, 4, 0, "d:2003-05-06"},
        ConvertCase{"ts date rounds", Num<double>(ftTimeStamp, Stamp(2003, 5, 7) - 0.4), ftDate, 4, 0, "d:2003-05-07"},
        ConvertCase{"ts time", Num<double>(ftTimeStamp, ts20030506), ftTime, 4, 0, "t:14:30"},
        ConvertCase{"ts float", Num<double>(ftTimeStamp, 1.0), ftFloat, 8, 0, "fail"},
        // From booleans.
        ConvertCase{"bool str", Num<uint16_t>(ftBoolean, 1), ftString, 6, 0, "s:'True'"},
        ConvertCase{"bool str false", Num<uint16_t>(ftBoolean, 0), ftString, 6, 0, "s:'False'"},
        ConvertCase{"bool i16", Num<uint16_t>(ftBoolean, 1), ftSmallInt, 2, 0, "i16:1"},
        ConvertCase{"bool i64", Num<uint16_t>(ftBoolean, 1), ftLargeInt, 8, 0, "i64:1"},
        ConvertCase{"bool bcd", Num<uint16_t>(ftBoolean, 1), ftBCD, 34, 2, "bcd:1/2"},
        ConvertCase{"bool float", Num<uint16_t>(ftBoolean, 1), ftFloat, 8, 0, "fail"},
        ConvertCase{"bool date", Num<uint16_t>(ftBoolean, 1), ftDate, 4, 0, "fail"},
        // From integers.
        ConvertCase{"i16 str", Num<int16_t>(ftSmallInt, -7), ftString, 10, 0, "s:'-7'"},
        ConvertCase{"i16 bool", Num<int16_t>(ftSmallInt, 5), ftBoolean, 2, 0, "b:true"},
        ConvertCase{"i16 bool 0", Num<int16_t>(ftSmallInt, 0), ftBoolean, 2, 0, "b:false"},
        ConvertCase{"i16 i32", Num<int16_t>(ftSmallInt, -7), ftInteger, 4, 0, "i32:-7"},
        ConvertCase{"i16 u16", Num<int16_t>(ftSmallInt, -1), ftWord, 2, 0, "u16:65535"},
        ConvertCase{"i16 i64", Num<int16_t>(ftSmallInt, -7), ftLargeInt, 8, 0, "i64:-7"},
        ConvertCase{"i16 float", Num<int16_t>(ftSmallInt, -7), ftFloat, 8, 0, "f:-7"},
        ConvertCase{"i16 bcd", Num<int16_t>(ftSmallInt, -7), ftBCD, 34, 1, "bcd:-7/1"},
        ConvertCase{"i16 bytes", Num<int16_t>(ftSmallInt, 0x0102), ftBytes, 4, 0, "bytes:2,1,0,0"},
        ConvertCase{"i16 date", Num<int16_t>(ftSmallInt, 1), ftDate, 4, 0, "fail"},
        ConvertCase{"i32 i16", Num<int32_t>(ftInteger, 70000), ftSmallInt, 2, 0, "i16:4464"},
        ConvertCase{"i32 u16", Num<int32_t>(ftInteger, -1), ftWord, 2, 0, "u16:65535"},
        ConvertCase{"i32 i64", Num<int32_t>(ftInteger, -1), ftLargeInt, 8, 0, "i64:-1"},
        ConvertCase{"i32 bool", Num<int32_t>(ftInteger, 2), ftBoolean, 2, 0, "b:true"},
        ConvertCase{"i32 float", Num<int32_t>(ftInteger, 2147483647), ftFloat, 8, 0, "f:2147483647"},
        ConvertCase{"i32 bcd", Num<int32_t>(ftInteger, 12), ftBCD, 34, 2, "bcd:12/2"},
        ConvertCase{"u16 i16", Num<uint16_t>(ftWord, 65535), ftSmallInt, 2, 0, "i16:-1"},
        ConvertCase{"u16 i32", Num<uint16_t>(ftWord, 65535), ftInteger, 4, 0, "i32:65535"},
        ConvertCase{"u16 bool", Num<uint16_t>(ftWord, 2), ftBoolean, 2, 0, "b:true"},
        ConvertCase{"u16 str", Num<uint16_t>(ftWord, 65535), ftString, 10, 0, "s:'65535'"},
        ConvertCase{"i64 i16", Num<int64_t>(ftLargeInt, 70000), ftSmallInt, 2, 0, "i16:4464"},
        ConvertCase{"i64 i32", Num<int64_t>(ftLargeInt, 4294967297LL), ftInteger, 4, 0, "i32:1"},
        ConvertCase{"i64 float", Num<int64_t>(ftLargeInt, 9007199254740993LL), ftFloat, 8, 0, "f:9007199254740992"},
        ConvertCase{"i64 bcd", Num<int64_t>(ftLargeInt, 922337203685477LL), ftBCD, 34, 0, "bcd:922337203685477/0"},
        ConvertCase{"i64 bcd too big", Num<int64_t>(ftLargeInt, 922337203685478LL), ftBCD, 34, 0, "fail"},
        ConvertCase{"i64 str", Num<int64_t>(ftLargeInt, INT64_MIN), ftString, 30, 0, "s:'-9223372036854775808'"},
        // From floats: truncation, then the low bits; beyond 64 bits fails.
        ConvertCase{"float i32", Num<double>(ftFloat, 2.7), ftInteger, 4, 0, "i32:2"},
        ConvertCase{"float i32 neg", Num<double>(ftFloat, -2.7), ftInteger, 4, 0, "i32:-2"},
        ConvertCase{"float i16", Num<double>(ftFloat, 70000.9), ftSmallInt, 2, 0, "i16:4464"},
        ConvertCase{"float u16", Num<double>(ftFloat, 65535.5), ftWord, 2, 0, "u16:65535"},
        ConvertCase{"float i64", Num<double>(ftFloat, -9.2e18), ftLargeInt, 8, 0, "i64:-9200000000000000000"},
        ConvertCase{"float i64 range", Num<double>(ftFloat, 9.3e18), ftLargeInt, 8, 0, "fail"},
        ConvertCase{"float i32 range", Num<double>(ftFloat, 1e30), ftInteger, 4, 0, "fail"},
        ConvertCase{"float nan", Num<double>(ftFloat, std::nan("")), ftInteger, 4, 0, "fail"},
        ConvertCase{"float inf", Num<double>(ftFloat, INFINITY), ftSmallInt, 2, 0, "fail"},
        ConvertCase{"float str", Num<double>(ftFloat, 0.1), ftString, 30, 0, "s:'0.1'"},
        // Floats become text with up to 15 significant digits.
        ConvertCase{"float str third", Num<double>(ftFloat, 1.0 / 3), ftString, 30, 0, "s:'0.333333333333333'"},
        ConvertCase{"float str sum", Num<double>(ftFloat, 0.1 + 0.2), ftString, 30, 0, "s:'0.3'"},
        ConvertCase{"float str exp", Num<double>(ftFloat, 2.0 / 3 * 1e-7), ftString, 30, 0,
                    "s:'6.66666666666667E-8'"},
        ConvertCase{"float bcd even", Num<double>(ftFloat, 0.00005), ftBCD, 34, 4, "bcd:0/4"},
        ConvertCase{"float bcd range", Num<double>(ftFloat, 1e16), ftBCD, 34, 4, "fail"},
        ConvertCase{"float bool", Num<double>(ftFloat, 1), ftBoolean, 2, 0, "fail"},
        // From BCD.
        ConvertCase{"bcd str", Bcd(123400, 2), ftString, 20, 0, "s:'12.34'"},
        ConvertCase{"bcd i32", Bcd(-27000, 4), ftInteger, 4, 0, "i32:-2"},
        ConvertCase{"bcd i16 bits", Bcd(700009000, 4), ftSmallInt, 2, 0, "i16:4464"},
        ConvertCase{"bcd float", Bcd(123400, 2), ftFloat, 8, 0, "f:12.34"},
        ConvertCase{"bcd bool", Bcd(10000, 2), ftBoolean, 2, 0, "b:true"},
        ConvertCase{"bcd date", Bcd(10000, 2), ftDate, 4, 0, "fail"},
        // Bytes: raw, never into a BLOB.
        ConvertCase{"bytes i32", Bytes({1, 0, 0, 0}), ftInteger, 4, 0, "i32:1"},
        ConvertCase{"bytes str", Bytes({65, 66}), ftString, 3, 0, "s:'AB'"},
        ConvertCase{"bytes blob", Bytes({1}), ftBlob, 8, 0, "fail"}),
    test::CaseNamer());

// Some pairs succeed without touching the buffer: a BLOB source whatever the target, and ftUInt32
// to ftInteger. The second call runs on what the first left, so the 2 in the second byte shows
// that neither changed it.
TEST(ConvertMatrix, BlobSourceStaysAsItIs) {
    uint8_t buffer[ConvertBufferSize] = {1, 2, 3};
    EXPECT_TRUE(ConvertFieldValue(ftBlob, 3, buffer, 0, 10, ftString));
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[2], 3);
    EXPECT_TRUE(ConvertFieldValue(ftUInt32, 4, buffer, 0, 4, ftInteger));
    EXPECT_EQ(buffer[1], 2);
}

// The steps share tokens: source and number carry their state from one block to the next, so the
// order of the calls matters.
TEST(AssignConvertedValue, NullBlobAndStrings) {
    auto node = [](uint8_t type, int32_t size) {
        TExpTokenPtr n = AllocExpToken();
        n->DataType = type;
        n->SetDataSize(size);
        return n;
    };
    // Four bytes hold three characters and the terminator, hence "abc" from "abcdef".
    TExpTokenPtr target = node(ftString, 4);
    TExpTokenPtr source = node(ftString, 0);
    source->SetString("abcdef");
    AssignConvertedValue(*target, *source);
    EXPECT_FALSE(target->IsNull);
    EXPECT_EQ(target->AsString(), "abc");
    // A failed conversion makes the target NULL with a zero value.
    TExpTokenPtr number = node(ftInteger, 4);
    // A value other than 0, so that the 0 read afterwards must have been written by the failed
    // conversion.
    number->Put<int32_t>(99);
    source->SetString("x1");
    AssignConvertedValue(*number, *source);
    EXPECT_TRUE(number->IsNull);
    EXPECT_EQ(number->Get<int32_t>(), 0);
    // NULL in, NULL out, value untouched.
    number->IsNull = false;
    number->Put<int32_t>(5);
    // The source still holds "x1", which would fail and zero the target if it were converted. That
    // the 5 survives shows that NULL is handled before any conversion is tried.
    source->IsNull = true;
    AssignConvertedValue(*number, *source);
    EXPECT_TRUE(number->IsNull);
    EXPECT_EQ(number->Get<int32_t>(), 5);
    // BLOB into a string: cut to the target with its terminator; a string
    // into a BLOB takes the string's characters, without the terminator.
    TExpTokenPtr memo = node(ftBlob, 0);
    memo->SubType = fstMemo;
    memo->SetString("long memo text");
    // Room for four characters and the terminator, so the memo is cut to "long".
    TExpTokenPtr shortText = node(ftString, 5);
    AssignConvertedValue(*shortText, *memo);
    EXPECT_EQ(shortText->AsString(), "long");
    TExpTokenPtr blob = node(ftBlob, 8);
    TExpTokenPtr text = node(ftString, 0);
    text->SetString("0123456789");
    // The BLOB was set up with 8 bytes, yet it takes all ten characters and its DataSize becomes
    // 10: unlike a string target, its earlier size does not limit the value.
    AssignConvertedValue(*blob, *text);
    EXPECT_EQ(blob->DataSize, 10);
    EXPECT_EQ(blob->AsString(), "0123456789");
    // A text longer than 250 characters is cut to 250 before converting.
    TExpTokenPtr longText = node(ftString, 0);
    longText->SetString(std::string(300, '7'));
    // 251 bytes are 250 characters and the terminator, so the shortened text fits completely.
    TExpTokenPtr big = node(ftString, 251);
    AssignConvertedValue(*big, *longText);
    EXPECT_EQ(big->AsString(), std::string(250, '7'));
}

TEST(ConvertConstantValue, ToComparedColumnTypes) {
    // The stored size and the Put type both come from the C++ type of v, so it has to match the
    // type code; hence int16_t{-1} for ftSmallInt, where a plain -1 would be four bytes wide.
    auto constant = [](uint8_t type, auto v) {
        TExpTokenPtr n = AllocExpToken();
        n->Kind = ekConstant;
        n->DataType = type;
        n->SetDataSize(sizeof(v));
        n->template Put<decltype(v)>(v);
        return n;
    };
    // Stands for the compared column. Only type and scale are set, as the converted value is read
    // from the out buffer and not from this token.
    auto target = [](uint8_t type, uint8_t scale = 0) {
        TExpTokenPtr n = AllocExpToken();
        n->DataType = type;
        n->Scale = scale;
        return n;
    };
    // Shared by all calls and not cleared between them, so each result has to be read before the
    // next conversion. After a refused conversion only the return value is checked.
    uint8_t out[64] = {};
    // The argument only names the type to read; its value is ignored. Copying with memcpy avoids
    // reading the byte array through a pointer of another type.
    auto as = [&](auto zero) {
        decltype(zero) v;
        std::memcpy(&v, out, sizeof v);
        return v;
    };
    // The time of day is dropped, not rounded: 23:59 stays on the same day.
    EXPECT_TRUE(ConvertConstantValue(*constant(ftTimeStamp, Stamp(2003, 5, 6, 23, 59)), *target(ftDate), out));
    EXPECT_EQ(as(int32_t{}), Day(2003, 5, 6));
    EXPECT_TRUE(ConvertConstantValue(*constant(ftDate, Day(2003, 5, 6)), *target(ftTimeStamp), out));
    EXPECT_EQ(as(double{}), Stamp(2003, 5, 6));
    // Out of range is no failure between integers: the low 16 bits are kept, 70000 - 65536 = 4464.
    EXPECT_TRUE(ConvertConstantValue(*constant(ftInteger, 70000), *target(ftSmallInt), out));
    EXPECT_EQ(as(int16_t{}), 4464);
    EXPECT_TRUE(ConvertConstantValue(*constant(ftSmallInt, int16_t{-1}), *target(ftWord), out));
    EXPECT_EQ(as(uint16_t{}), 65535);
    // False also when both types are the same. ConvertFieldValue differs here, since it reports
    // success for an integer going to an integer.
    EXPECT_FALSE(ConvertConstantValue(*constant(ftSmallInt, int16_t{-1}), *target(ftSmallInt), out));
    // A word widens without a sign: the bits that read as -1 in a smallint stay 65535.
    EXPECT_TRUE(ConvertConstantValue(*constant(ftWord, uint16_t{65535}), *target(ftInteger), out));
    EXPECT_EQ(as(int32_t{}), 65535);
    // Truncates toward zero; rounding down would give -3.
    EXPECT_TRUE(ConvertConstantValue(*constant(ftFloat, -2.7), *target(ftInteger), out));
    EXPECT_EQ(as(int32_t{}), -2);
    // Floats do have a limit: a value beyond 64 bits is refused instead of being cut to its low
    // bits.
    EXPECT_FALSE(ConvertConstantValue(*constant(ftFloat, 1e300), *target(ftLargeInt), out));
    EXPECT_TRUE(ConvertConstantValue(*constant(ftLargeInt, int64_t{3}), *target(ftFloat), out));
    EXPECT_EQ(as(double{}), 3.0);
    EXPECT_TRUE(ConvertConstantValue(*constant(ftInteger, 3), *target(ftBCD, 2), out));
    // Three in Currency's ten-thousandths is 30000.
    EXPECT_EQ(BcdToCurrency(out).Raw(), 30000);
    // The low six bits of the second BCD byte hold the number of decimals, here the target's scale
    // of 2; the mask leaves out the two bits above them.
    EXPECT_EQ(out[1] & 0x3F, 2);
    EXPECT_TRUE(ConvertConstantValue(*constant(ftInteger, -3), *target(ftLargeInt), out));
    EXPECT_EQ(as(int64_t{}), -3);
    EXPECT_FALSE(ConvertConstantValue(*constant(ftDate, 1), *target(ftInteger), out));
    // Numbers are not turned into text here, although ConvertFieldValue does so for the integer
    // rows of the matrix.
    EXPECT_FALSE(ConvertConstantValue(*constant(ftInteger, 1), *target(ftString), out));
}

// Checks whether a text is acceptable for a field type, which is stricter than converting it:
// "32768" is refused for ftSmallInt, whereas the conversion would keep the low bits. An empty text
// passes for the date and integer cases, and the CURRENT_ words pass in either case of letters but
// only for a fitting type: CURRENT_DATE suits a date or timestamp, not a time.
TEST(FieldValueTexts, PerType) {
    struct {
        const char* text;
        uint8_t type;
        bool valid;
    } cases[] = {
        {"", ftDate, true},           {"", ftInteger, true},          {"anything", ftString, true},
        {"x", ftBytes, true},         {"current_date", ftDate, true}, {"CURRENT_DATE", ftTimeStamp, true},
        {"CURRENT_DATE", ftTime, false}, {"CURRENT_TIME", ftTime, true}, {"current_time", ftTimeStamp, true},
        {"CURRENT_TIMESTAMP", ftTimeStamp, true}, {"CURRENT_TIMESTAMP", ftDate, false},
        {"2003-05-06", ftDate, true}, {"2003-05-06", ftTimeStamp, true}, {"2003-05-06 10:00", ftTimeStamp, true},
        {"10:00", ftTimeStamp, true}, {"2003-02-30", ftDate, false}, {"25:00", ftTime, false},
        {"true", ftBoolean, true},    {"yes", ftBoolean, false},      {"-32768", ftSmallInt, true},
        {"32768", ftSmallInt, false}, {"65535", ftWord, true},        {"-1", ftWord, false},
        {"2147483647", ftInteger, true}, {"2147483648", ftInteger, false},
        {"9223372036854775807", ftLargeInt, true}, {"1.5", ftFloat, true}, {"1,5", ftFloat, false},
        {"12.3456", ftBCD, true},     {"abc", ftBCD, false},          {"abc", ftBlob, true},
    };
    // The type is a uint8_t, which a stream would print as a character; the cast makes the failure
    // message show its number.
    for (const auto& c : cases) EXPECT_EQ(IsValidFieldValueText(c.text, c.type), c.valid) << c.text << " " << int(c.type);
}

}  // namespace
}  // namespace korund
