/*
 * Pins the results of the string, path, number, date and byte helpers by example. Positions in
 * strings are 1-based with 0 for not found, and currency values are compared through their raw
 * count of ten-thousandths. Most checks are literal pairs of input and result; the prefix and
 * trailing-zero counts are also swept over every length up to 40. The byte helpers have built-in
 * limits of 254 or 255, which callers must reckon with.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/storage/baseroutines.h"

using namespace korund;

TEST(BaseStrings, SqlFunctions) {
    EXPECT_EQ(StrPosIndex("lo", "hello"), 4);
    // An empty search text counts as not found, so position 0 covers both cases.
    EXPECT_EQ(StrPosIndex("", "hello"), 0);
    EXPECT_EQ(StrPosIndex("x", "hello"), 0);
    // Matches do not overlap: after a hit the search goes on behind it, so "aaa" holds "aa" once.
    EXPECT_EQ(StrOccurrences("aa", "aaaa"), 2);
    EXPECT_EQ(StrOccurrences("aa", "aaa"), 1);
    EXPECT_EQ(StrOccurrences("", "aaa"), 0);
    EXPECT_EQ(StrReplaceAll("a", "bb", "aXa"), "bbXbb");
    // Must agree with the size of the replaced text: 3 characters plus 2 hits that each grow by 1
    // make 5.
    EXPECT_EQ(StrReplaceLength("a", "bb", "aXa"), 5u);
    // Replaced text is not scanned again: two pairs become "a" each and the odd "a" stays, giving
    // three.
    EXPECT_EQ(StrReplaceAll("aa", "a", "aaaaa"), "aaa");
    EXPECT_EQ(StrReplaceAll("", "z", "abc"), "abc");
    EXPECT_EQ(StrReplaceAll("b", "b", "abc"), "abc");
    EXPECT_EQ(StrReplaceLength("abc", "", "abcabc"), 0u);

    char buf[16];
    std::strcpy(buf, "xxabcxx");
    StrTrimChar(buf, 'x');
    EXPECT_STREQ(buf, "abc");
    std::strcpy(buf, "xxabcxx");
    StrTrimLeftChar(buf, 'x');
    EXPECT_STREQ(buf, "abcxx");
    std::strcpy(buf, "xxabcxx");
    StrTrimRightChar(buf, 'x');
    EXPECT_STREQ(buf, "xxabc");
    std::strcpy(buf, "xxxx");
    StrTrimChar(buf, 'x');
    EXPECT_STREQ(buf, "");
    std::string s = "  a b  ";
    StrTrimChar(s, ' ');
    EXPECT_EQ(s, "a b");
}

TEST(BaseStrings, ShortStrings) {
    std::string text = "one,two,three", token;
    // Cuts the token and its separator off the front of text, so repeated calls walk the list.
    // Without a separator the whole rest is the token and text ends up empty.
    ExtractToken(text, ",", token);
    EXPECT_EQ(token, "one");
    EXPECT_EQ(text, "two,three");
    text = "last";
    ExtractToken(text, ",", token);
    EXPECT_EQ(token, "last");
    EXPECT_EQ(text, "");
    // Two blanks in a row enclose an empty element, yet an empty input gives no elements at all.
    EXPECT_EQ(SplitString("a b  c"), (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_TRUE(SplitString("").empty());
    platform::rtl::TStringList list;
    // Must be gone afterwards: the list overload replaces the contents instead of appending.
    list.Add("old");
    SplitString("x y", list);
    EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(PadLeft("7", 3, '0'), "007");
    // Longer input is returned whole; padding does not truncate.
    EXPECT_EQ(PadLeft("1234", 3, '0'), "1234");
    EXPECT_EQ(LeftStr("hello", 2), "he");
    EXPECT_EQ(RightStr("hello", 3), "llo");
    EXPECT_EQ(RightStr("hi", 5), "hi");
    EXPECT_EQ(LastPos("l", "hello"), 4);
    EXPECT_EQ(LastPos("z", "hello"), 0);
    EXPECT_EQ(StripLineBreaks("a\r\nb\nc\r"), "abc");
    EXPECT_EQ(UndoubleQuotes('\'', "it''s"), "it's");
    // Only pairs of the given quote character collapse, so doubled double quotes stay here.
    EXPECT_EQ(UndoubleQuotes('\'', "say \"\"hi\"\""), "say \"\"hi\"\"");
    EXPECT_EQ(UndoubleQuotes('"', "a\"\"b''c"), "a\"b''c");
    // Quote 0 collapses pairs of either kind. The final '" is two different characters, not a
    // pair, and stays.
    EXPECT_EQ(UndoubleQuotes(0, "a\"\"b''c'\""), "a\"b'c'\"");
    EXPECT_EQ(UndoubleQuotes('\'', "''''"), "''");
    // Three quotes are one pair plus a single one: the pair becomes one quote and the leftover is
    // kept, making two.
    EXPECT_EQ(UndoubleQuotes('\'', "'''"), "''");
}

TEST(BaseStrings, CharacterClassesAndSets) {
    EXPECT_TRUE(IsIdentStartChar('_'));
    EXPECT_TRUE(IsIdentStartChar(0xE4));
    EXPECT_FALSE(IsIdentStartChar(0xFF));
    EXPECT_FALSE(IsIdentStartChar('1'));
    EXPECT_TRUE(IsIdentChar('1'));
    EXPECT_TRUE(IsNamePrefixChar('@'));
    EXPECT_FALSE(IsNamePrefixChar('#'));
    for (char c : std::string("*+,-./:;<=>\\`")) EXPECT_TRUE(IsDelimiterChar(static_cast<unsigned char>(c))) << c;
    EXPECT_FALSE(IsDelimiterChar('!'));
    // Given out of order on purpose; the way back lists the members by ascending code.
    TCharSet set = StringToCharSet("cab\x01\xFF");
    // The literal is split because a hex escape takes in as many hex digits as follow, and 'a' to
    // 'c' are hex digits.
    EXPECT_EQ(CharSetToString(set), "\x01" "abc\xFF");
    EXPECT_EQ(set.Bits[0], 0x02);       // code 1 is bit 1 of byte 0
    EXPECT_EQ(set.Bits[12], 0x0E);      // 'a'..'c' = 97..99: bits 1..3 of byte 12
    // Code 255 is the top bit of the last byte: 31 * 8 + 7.
    EXPECT_EQ(set.Bits[31], 0x80);
    set.Exclude('a');
    EXPECT_FALSE(set.Contains('a'));
}

TEST(BasePaths, Helpers) {
    EXPECT_EQ(NormalizePathDelimiters("a/b\\c/"), "a\\b\\c\\");
    // Surrounding blanks are trimmed before the delimiter is added.
    EXPECT_EQ(AddTrailingDelimiter(" C:\\DATA "), "C:\\DATA\\");
    EXPECT_EQ(AddTrailingDelimiter("C:\\DATA\\"), "C:\\DATA\\");
    // An empty path stays empty; adding a delimiter would turn it into the root.
    EXPECT_EQ(AddTrailingDelimiter(""), "");
    // A closing forward slash already counts as a delimiter, so no backslash is added.
    EXPECT_EQ(AddTrailingDelimiter("/tmp/data/"), "/tmp/data/");
    EXPECT_EQ(RemoveTrailingDelimiter("/tmp/data/"), "/tmp/data");
    // The singular forms take off one delimiter, the plural forms below take off all of them.
    EXPECT_EQ(RemoveTrailingDelimiter("a\\\\"), "a\\");
    EXPECT_EQ(RemoveLeadingDelimiter("\\\\a"), "\\a");
    EXPECT_EQ(RemoveTrailingDelimiters("a\\\\"), "a");
    EXPECT_EQ(RemoveLeadingDelimiters("\\\\a"), "a");
    EXPECT_EQ(StripPathDelimiters(" \\\\a\\b\\\\ "), "a\\b");
    // An empty name counts as having a path, so callers cannot use this to detect a missing one.
    EXPECT_TRUE(ContainsPath(""));
    EXPECT_TRUE(ContainsPath("C:X"));
    EXPECT_TRUE(ContainsPath("dir\\X"));
    EXPECT_FALSE(ContainsPath("GK900001"));
    // A given extension is removed only if it matches, regardless of case. With none given,
    // whatever extension the name has goes.
    EXPECT_EQ(RemoveFileExt("T.dat", ".DAT"), "T");
    EXPECT_EQ(RemoveFileExt("T.IDX", ".DAT"), "T.IDX");
    EXPECT_EQ(RemoveFileExt("T.IDX"), "T");
    // A dot in the directory part does not start an extension.
    EXPECT_EQ(RemoveFileExt("dir.x\\T"), "dir.x\\T");
    EXPECT_EQ(ReplaceFileExt(" T.DAT ", ".DAT", ".IDX"), "T.IDX");
    EXPECT_EQ(ReplaceFileExt("T", ".DAT", ".IDX"), "T.IDX");
    // The old extension does not match, so the new one is appended after it instead of replacing
    // it.
    EXPECT_EQ(ReplaceFileExt("T.BLB", ".DAT", ".DBK"), "T.BLB.DBK");
    EXPECT_EQ(ExtractBaseName("C:\\D\\Table.Dat", ".DAT"), "Table");
    EXPECT_EQ(ExtractBaseName("C:\\D\\Table.Dat"), "Table.Dat");
    EXPECT_EQ(ExtractFileExtension("a.b\\c.txt"), ".txt");
    EXPECT_EQ(ExtractFileExtension("a.b/c"), "");
    EXPECT_EQ(ExtractFileExtension("a.b:c"), "");
    EXPECT_EQ(ExtractFileExtension("c.tar.gz"), ".gz");
    EXPECT_EQ(ExtractBaseName("/tmp/x.y/Table.DAT", ".dat"), "Table");
    EXPECT_EQ(ExtractBaseName("C:Table.DAT", ".DAT"), "Table");
    EXPECT_EQ(ExtractBaseName("dir.x\\Table", ".DAT"), "Table");
    EXPECT_EQ(ExtractBaseName("dir\\", ".DAT"), "");
    EXPECT_EQ(ExtractBaseName("Table.DAT", ".DAT"), "Table");
    // 0xE4 and 0xC4 are the small and capital a-umlaut in Windows-1252, so case folding has to
    // reach beyond ASCII.
    EXPECT_TRUE(SameName("gk\xE4", "GK\xC4"));
}

TEST(BaseNumbers, Rounding) {
    // Ties round away from zero, so 2.5 gives 3 and -2.5 gives -3. Negative places act like 0: 7.5
    // with -1 gives 8, not 10.
    struct Case {
        int places;
        double x, want;
    } cases[] = {
        {0, 2.5, 3},    {0, -2.5, -3},    {0, 2.4, 2},      {0, 0, 0},        {1, 0.25, 0.3},
        {2, -1.234, -1.23}, {1, 0.05, 0.1}, {3, 2.0, 2.0},  {-1, 7.5, 8},
    };
    for (const Case& c : cases) EXPECT_NEAR(RoundFloat(c.places, c.x), c.want, 1e-12) << c.places << " " << c.x;
    // The result is the double nearest to the rounded decimal, without binary noise.
    EXPECT_EQ(RoundFloat(2, 1.2345), 1.23);
    EXPECT_EQ(RoundFloat(2, -1.2345), -1.23);
    EXPECT_EQ(RoundFloat(3, 0.1 + 0.2), 0.3);
    EXPECT_EQ(RoundFloat(2, 1e300), 1e300);  // too large to carry decimals
    EXPECT_EQ(IntPart(-2.7), -2);
    // The exponent comes first: this is 2 to the power of 3.
    EXPECT_EQ(FloatPower(3, 2.0), 8);
    EXPECT_EQ(FloatPower(0, 5.0), 1);

    // Raw values are ten-thousandths: 12345 is 1.2345 and becomes 1.23, while 12350 is a tie and
    // becomes 1.24. From 4 places on nothing changes, and negative places act like 0.
    struct CurCase {
        int places;
        int64_t raw, want;
    } cur[] = {
        {0, 25000, 30000},  {0, -25000, -30000}, {2, 12345, 12300}, {2, 12350, 12400},
        {3, -12345, -12350}, {4, 12345, 12345},  {9, 12345, 12345}, {-3, 14999, 10000},
    };
    for (const CurCase& c : cur) EXPECT_EQ(RoundCurrency(c.places, Currency::FromRaw(c.raw)).Raw(), c.want);
    // Large values round without overflowing on the way.
    EXPECT_EQ(RoundCurrency(4, Currency::Max()), Currency::Max());
    // The last two digits, 49, are below half of 100, so the value rounds down even this close to
    // the 64-bit limit.
    EXPECT_EQ(RoundCurrency(2, Currency::FromRaw(9223372036854770049)).Raw(), 9223372036854770000);
    // Cuts toward zero: -1.9999 becomes -1, not -2.
    EXPECT_EQ(TruncCurrency(Currency::FromRaw(-19999)).Raw(), -10000);
    // 1.5 cubed is 3.375, raw 33750.
    EXPECT_EQ(CurrencyPower(3, Currency::FromRaw(15000)).Raw(), 33750);
    EXPECT_EQ(CurrencyPower(2, Currency::FromRaw(15)).Raw(), 0);  // 0.0015^2 rounds to 0
    EXPECT_EQ(CurrencyPower(0, Currency(9)).Raw(), 10000);
}

TEST(BaseNumbers, BcdHelpers) {
    TBcd bcd = CurrencyToBcd(2, Currency::FromRaw(-123456));
    EXPECT_EQ(bcd.Precision, 32);
    // The top bit is the sign and the low bits hold the 2 decimal places. The amount -12.3456 was
    // rounded to -12.35 on the way in.
    EXPECT_EQ(bcd.SignSpecialPlaces, 0x82);
    EXPECT_EQ(BcdToCurrency(bcd).Raw(), -123500);
    uint8_t bytes[34];
    CurrencyToBcd(4, Currency::FromRaw(7), bytes);
    EXPECT_EQ(BcdToCurrency(bytes).Raw(), 7);
    // Sign and digits are filled in below, but a precision of 0 still has to read as zero.
    uint8_t zeroPrecision[34] = {};
    zeroPrecision[1] = 0x82;
    zeroPrecision[5] = 0x99;
    EXPECT_EQ(BcdToCurrency(zeroPrecision).Raw(), 0);
    TBcd bad = bcd;
    // The high half-byte 0xF is not a decimal digit, so the conversion must throw.
    bad.Fraction[0] = 0xF0;
    EXPECT_THROW(BcdToCurrency(bad), platform::rtl::EConvertError);
    // 10 to the 20th is valid BCD but far beyond the currency range of about 9.2 * 10 to the 14th.
    EXPECT_THROW(BcdToCurrency(platform::rtl::StrToBcd("1" + std::string(20, '0'))), platform::rtl::EConvertError);
}

TEST(BaseNumbers, MinMax) {
    EXPECT_EQ(MaxInteger(-1, 2), 2);
    EXPECT_EQ(MinLargeInt(INT64_MIN, 0), INT64_MIN);
    // 65535 would be -1 if compared as a signed 16-bit value.
    EXPECT_EQ(MaxWord(65535, 1), 65535);
    EXPECT_EQ(MinSmallInt(-32768, 5), -32768);
    EXPECT_EQ(MaxCurrency(Currency(1), Currency(2)), Currency(2));
    EXPECT_EQ(MinFloat(-0.5, 0.5), -0.5);
    EXPECT_EQ(MaxByte(3, 250), 250);
}

TEST(BaseDates, Weeks) {
    namespace rtl = platform::rtl;
    // Weeks follow ISO 8601: they start on Monday (dow 1), and a week belongs to the year that
    // holds its Thursday. So 3 January 2027, a Sunday, still lies in week 53 of 2026.
    struct Case {
        int y, m, d;
        int week, dow, doy;
    } cases[] = {
        {2021, 1, 1, 53, 5, 1},   // belongs to the last week of 2020
        {2021, 1, 4, 1, 1, 4},
        {2020, 12, 31, 53, 4, 366},
        {2024, 12, 30, 1, 1, 365},  // already week 1 of 2025
        {2026, 1, 1, 1, 4, 1},
        {2027, 1, 3, 53, 7, 3},
        {2015, 6, 15, 25, 1, 166},
    };
    for (const Case& c : cases) {
        TDateTime date = rtl::EncodeDate(c.y, c.m, c.d);
        EXPECT_EQ(WeekOfTheYear(date), c.week) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(DayOfTheWeek(date), c.dow);
        // The added 0.75 is 18:00 on the same day; the time part must not move the day number.
        EXPECT_EQ(DayOfTheYear(date + 0.75), c.doy);
    }
    EXPECT_EQ(StartOfFirstWeek(2021), rtl::EncodeDate(2021, 1, 4));
    // 1 January 2020 is a Wednesday, so that year's first week begins in December 2019.
    EXPECT_EQ(StartOfFirstWeek(2020), rtl::EncodeDate(2019, 12, 30));
}

TEST(BaseBytes, PrefixAndTrailCountsAtEveryLengthAndPosition) {
    // Against a byte-by-byte count: every length around the word sizes, the
    // first difference (or the last non-zero byte) at every position.
    for (size_t n = 0; n <= 40; ++n) {
        for (size_t at = 0; at <= n; ++at) {
            // The 8 extra bytes are equal in both buffers, so a word-wise compare that runs past n
            // would report too long a prefix.
            std::vector<uint8_t> x(n + 8, 0x5A), y(n + 8, 0x5A);
            if (at < n) y[at] = 0x5B;
            EXPECT_EQ(CommonPrefixLength(x.data(), y.data(), n), static_cast<int>(at)) << n << " " << at;
            std::vector<uint8_t> z(n + 8, 0);
            if (at < n) z[at] = 3;
            // Zeros behind the byte at index at: with n = 10 and at = 3 these are indexes 4 to 9,
            // six bytes. If at equals n no byte was set and all n count.
            const int zeros = at < n ? static_cast<int>(n - 1 - at) : static_cast<int>(n);
            // Bytes before the counted range never count.
            std::vector<uint8_t> w(n + 8, 9);
            std::copy(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(n), w.begin() + 8);
            // The pointer names the last byte of the range, and counting goes backward from there.
            EXPECT_EQ(TrailingZeroCount(w.data() + 8 + n - 1, n), zeros) << n << " " << at;
        }
    }
}

TEST(BaseBytes, CompareAndPrefixes) {
    const uint8_t a[] = {1, 2, 3, 0, 0, 0};
    const uint8_t b[] = {1, 2, 4, 0, 0, 0};
    EXPECT_EQ(CompareBytes(a, b, 6), -1);
    EXPECT_EQ(CompareBytes(b, a, 6), 1);
    // The last argument reverses the order.
    EXPECT_EQ(CompareBytes(a, b, 6, true), 1);
    EXPECT_EQ(CompareBytes(a, b, 2), 0);
    // A null first operand sorts after a present one.
    EXPECT_EQ(CompareBytes(nullptr, b, 2), 1);
    const uint8_t hi[] = {0x80}, lo[] = {0x7F};
    EXPECT_EQ(CompareBytes(hi, lo, 1), 1);  // unsigned
    EXPECT_EQ(CommonPrefixLength(a, b, 6), 2);
    std::vector<uint8_t> x(300, 7), y(300, 7);
    // The count is capped at 254, so that result means "at least 254".
    EXPECT_EQ(CommonPrefixLength(x.data(), y.data(), 300), 254);
    EXPECT_EQ(TrailingZeroCount(a + 5, 6), 3);
    EXPECT_EQ(TrailingZeroCount(a + 5, 2), 2);
    std::vector<uint8_t> zeros(300, 0);
    EXPECT_EQ(TrailingZeroCount(zeros.data() + 299, 300), 254);
    std::vector<uint8_t> buf(300, 1);
    // At most 255 bytes are cleared whatever count is passed: indexes 0 to 254 become 0 and 255
    // keeps its 1.
    ClearBytes(buf.data(), 1000);
    EXPECT_EQ(buf[254], 0);
    EXPECT_EQ(buf[255], 1);
    // The conversion is its own inverse, so one function serves both directions.
    EXPECT_EQ(BlobHandleToBuffer(BlobHandleToBuffer(42)), 42);
    EXPECT_EQ(CompareRecordNumber(5, 7), -1);
    EXPECT_EQ(ComparePageNumber(7, 7), 0);
    EXPECT_EQ(CompareCachedNumbers(9, 7), 1);
}
