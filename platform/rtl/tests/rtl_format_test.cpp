/*
 * Checks the formatter that fills percent specifiers from a list of typed arguments. Arguments are
 * taken in order unless a specifier names an index or draws its width or precision from the list.
 * A type that does not suit the specifier raises EConvertError and is not converted.
 */
#include <gtest/gtest.h>

#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"

using namespace platform::rtl;

// For integers the precision is a minimum number of digits without the sign, so -7 with .3 gives
// -007. An index also moves the position for what follows: after %0:s the next plain %s takes
// argument 1, hence "b a b". A star uses up an argument of its own, so 4, 7 prints 7 in width 4.
TEST(Format, Specifiers) {
    struct Case {
        std::string got;
        const char* want;
    } cases[] = {
        {Format("Table '%s' is locked", {"GK900001"}), "Table 'GK900001' is locked"},
        {Format("%d|%5d|%-5d|%.3d|%2.2d", {42, 42, 42, -7, 5}), "42|   42|42   |-007|05"},
        {Format("%2.2d%3.3d%3.3d%3.3d%3.3d%1s", {1, 2, 30, 400, 5, "a"}), "01002030400005a"},
        {Format("%x %.4x %X", {255, 10, -1}), "FF 000A FFFFFFFF"},
        {Format("%u", {-1}), "4294967295"},
        {Format("%.2s|%5s|%-4s|", {"abcdef", "ab", "x"}), "ab|   ab|x   |"},
        {Format("%f %.3f %.0f", {1.5, -2.0 / 3, 2.5}), "1.50 -0.667 3"},
        {Format("%e", {1500.0}), "1.50000000000000E+003"},
        {Format("%g %g", {0.1, 1e20}), "0.1 1E20"},
        {Format("%n", {1234567.891}), "1,234,567.89"},
        {Format("%m", {Currency::FromRaw(12345678)}), "1234.57"},
        {Format("100%% %s", {std::string("sure")}), "100% sure"},
        {Format("%1:s %0:s %s", {"a", "b"}), "b a b"},
        {Format("%*d|%.*d", {4, 7, 3, 7}), "   7|007"},
        {Format("%s%s", {'x', std::string_view("yz")}), "xyz"},
        {Format("%d", {uint64_t{18446744073709551615ULL}}), "18446744073709551615"},
        {Format("%d", {int64_t{-9223372036854775807LL - 1}}), "-9223372036854775808"},
        {FormatText("%s=%d", "n", 3), "n=3"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// Too few arguments and a wrong type have separate messages, and both quote the whole format
// string. A number for %s counts as a wrong type, and a lone percent sign at the end is an error
// too.
TEST(Format, Errors) {
    try {
        Format("%s and %s", {"one"});
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "No argument for format '%s and %s'");
    }
    try {
        Format("%d", {"text"});
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Format '%d' invalid or incompatible with argument");
    }
    EXPECT_THROW(Format("%s", {3}), EConvertError);
    EXPECT_THROW(Format("%q", {3}), EConvertError);
    EXPECT_THROW(Format("abc %", {3}), EConvertError);
}

TEST(Format, CopiedCharArgumentsStayValid) {
    std::vector<FormatArg> args{FormatArg('a'), FormatArg('b')};
    std::vector<FormatArg> copy = args;
    // A copy that pointed at the character inside its source would be left dangling here, so each
    // copy must refer to its own.
    args.clear();
    EXPECT_EQ(copy[0].asText(), "a");
    EXPECT_EQ(copy[1].asText(), "b");
}
