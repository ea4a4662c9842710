// The two forms of a copy: the plain text and the RTF, a row per tag, the
// page's edge cases and hostile pages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "HTML/copy.h"
#include "HTML/gif.h"
#include "HTML/mem.h"
#include "HTML/pictures.h"

namespace html {
namespace {

// Font 4 is the one for running text and font 55 the one for preformatted text; the expected
// bodies switch between them with \f4 and \f55. A changed header makes every use of Body report a
// bad frame.
constexpr std::string_view kHeader =
    "{\\rtf1\\ansi{\\fonttbl\n{\\f4\\froman\\fcharset0\\fprq2 Times New Roman;}\n"
    "{\\f55\\fmodern\\fcharset0\\fprq1 Courier New;}}\n";

// The RTF between the header and the closing brace of the document.
std::string Body(std::string_view source, bool pre = false) {
    // A refused copy or a wrong frame comes back as a marker text, so that the comparison in the
    // test fails and prints it instead of reading an empty optional.
    const std::optional<std::string> rtf = html2rtf(source, pre);
    if (!rtf) return "<null>";
    // The header is compared first: when it matches, the text isn't empty and back() is allowed.
    if (rtf->compare(0, kHeader.size(), kHeader) != 0 || rtf->back() != '}') return "<bad frame>" + *rtf;
    return rtf->substr(kHeader.size(), rtf->size() - kHeader.size() - 1);
}

std::string Plain(std::string_view source) {
    std::string out;
    html_tags_raus(out, source);
    return out;
}

// name only labels a failing row; body is the expected RTF without the header and the last brace,
// as Body returns it.
struct RtfCase {
    const char* name;
    std::string source;
    std::string body;
};

// Groups have to balance: an end tag without its start adds no brace, and tags left open are
// closed at the end of the text. RTF readers ignore raw line ends, so outside PRE a blank is
// expected before them, one for a CR LF pair; without it "die" and "Unterlage" would run together.
// \fs counts half points, so h1 with 56 is 28 points and the normal 24 is 12.
TEST(Html2Rtf, ARowPerTag) {
    // Each \cellx is the right edge of a cell, added up along the row. A width of 10 gives 150 and
    // one of 100 gives 1500, so 15 per pixel; 50% gives 4800, and with 1500 more the second edge
    // is 6300. The huge percentage fits a full width of 640 pixels: 2147483647 * 640 / 100 is
    // 13743895340 in whole numbers, times 15 is 206158430100, far beyond 32 bits.
    const RtfCase cases[] = {
        {"text", "Hallo Welt", "Hallo Welt"},
        {"p", "a<p>b", "a\\par b"},
        {"p upper case", "a<P>b", "a\\par b"},
        {"br", "a<br>b", "a\\line b"},
        {"b", "<b>fett</b>", "{\\b fett}"},
        {"i", "<i>schief</i>", "{\\i schief}"},
        {"end of bold never opened", "x</b>y", "xy"},
        {"end of italic never opened", "x</i>y", "xy"},
        {"ul", "<ul>x", " x"},
        {"pre", "<pre>a\nb</pre>c", "\\f55\\fs20 a\\line\nb\\f4\\fs24 c"},
        {"h1", "<h1>T</h1>", "{\\line\\b \\fs56 T\\fs24 }"},
        {"h2", "<h2>T</h2>", "{\\line\\b \\fs40 T\\fs24 }"},
        {"h3", "<h3>T</h3>", "{\\line\\b \\fs32 T\\fs24 }"},
        {"h4", "<h4>T</h4>", "{\\line\\b \\fs28 T\\fs24 }"},
        {"h5", "<h5>T</h5>", "{\\line\\b \\fs24 T\\fs24 }"},
        {"h6", "<h6>T</h6>", "{\\line\\b \\fs20 T\\fs24 }"},
        {"heading level without a size", "<h7>T</h7>", "T"},
        {"heading end never opened", "T</h1>", "T"},
        {"hr is no heading", "a<hr>b", "ab"},
        {"table and cells",
         "<table><tr><td width=50%>a</td><td width=100>b</td></tr></table>",
         "\\par \\trowd \\trgaph70\\trleft0 \\cellx4800\\cellx6300 \\pard\\intbl \r\na\\cell b\\cell "
         "\\pard \\intbl \\row\r\n\\pard \\par\r\n"},
        {"cell without width", "<table><tr><td>a</td></tr></table>",
         "\\par \\trowd \\trgaph70\\trleft0 \\cellx3000 \\pard\\intbl \r\na\\cell \\pard \\intbl \\row\r\n"
         "\\pard \\par\r\n"},
        {"width in quotes", "<table><tr><td WIDTH=\"10\">a</td></tr></table>",
         "\\par \\trowd \\trgaph70\\trleft0 \\cellx150 \\pard\\intbl \r\na\\cell \\pard \\intbl \\row\r\n"
         "\\pard \\par\r\n"},
        {"cell outside a table", "<td>x</td>", "x"},
        {"cell before any row", "<table><td width=2147483647%>a</td>", "\\par a"},
        {"widths summed in 64 bits", "<table><tr><td width=2147483647%>a<td width=2147483647%>b",
         "\\par \\trowd \\trgaph70\\trleft0 \\cellx206158430100\\cellx412316860200 \\pard\\intbl \r\nab"
         "\\pard \\intbl \\row\r\n"},
        {"a new row ends the open one", "<table><tr><td>a<tr><td>b</table>",
         "\\par \\trowd \\trgaph70\\trleft0 \\cellx3000 \\pard\\intbl \r\na\\pard \\intbl \\row\r\n"
         "\\trowd \\trgaph70\\trleft0 \\cellx3000 \\pard\\intbl \r\nb\\pard \\intbl \\row\r\n\\pard \\par\r\n"},
        {"row end outside a row", "<table></tr>x</table>", "\\par x\\pard \\par\r\n"},
        {"row outside a table", "<tr>x</tr>", "x"},
        {"printed-only content", "a<vb>nur im Druck</vb>b", "ab"},
        {"printed-only content in capitals", "a<VB>Druck</VB>b", "ab"},
        {"printed-only content never ended", "a<vb>Druck", "a"},
        {"printed-only tag at the very end", "a<vb", "a"},
        {"printed-only end cut short", "a<vb>x</v", "a"},
        {"carriage return", "a\rb", "a \rb"},
        {"line feed", "die\nUnterlage", "die \nUnterlage"},
        {"carriage return and line feed", "die\r\nUnterlage", "die \r\nUnterlage"},
        {"line feeds", "a\n\nb", "a \n \nb"},
        {"carriage return in pre", "<pre>a\rb</pre>", "\\f55\\fs20 a\rb\\f4\\fs24 "},
        {"unknown tag", "a<font size=2>b</font>c", "abc"},
        {"tag never ended", "a<b", "a"},
        {"braces and backslash", "{a\\b}", "\\{a\\\\b\\}"},
        {"bytes from 0x80 on", "\xE4\xF6\xFC\xDF\x80", "\\'e4\\'f6\\'fc\\'df\\'80"},
        {"DOS umlauts in pre", "<pre>\x84\x94\x81\xE1</pre>", "\\f55\\fs20 \\'e4\\'f6\\'fc\\'df\\f4\\fs24 "},
        {"DOS characters of two", "<pre>a\xF2" "b\xF3</pre>", "\\f55\\fs20 a>=b<=\\f4\\fs24 "},
        {"DOS lines in pre", "<pre>\xDA\xC4\xBF\xB3</pre>", "\\f55\\fs20 +-+|\\f4\\fs24 "},
        {"umlaut outside pre kept", "\x84", "\\'84"},
        {"unclosed bold", "<b>fett", "{\\b fett}"},
        {"unclosed heading and italic", "<h1><i>x", "{\\line\\b \\fs56 {\\i x}}"},
        {"nested bold", "<b>a<b>b</b>c</b>d", "{\\b a{\\b b}c}d"},
    };
    // EXPECT goes on after a failing row, so one run lists all rows that differ.
    for (const RtfCase& c : cases) EXPECT_EQ(Body(c.source), c.body) << c.name;
}

// With pre set the text counts as standing behind a PRE tag already: the Courier switch comes
// first, the line feed becomes \line, byte 0x84 is converted from the DOS character set, and the
// end tag switches back.
TEST(Html2Rtf, StartingInPreformattedText) {
    EXPECT_EQ(Body("a\nb\x84</pre>c", /*pre=*/true), "\\f55\\fs20 a\\line\nb\\'e4\\f4\\fs24 c");
}

TEST(Html2Rtf, PictureThatCannotBeRead) {
    const PictureMetafile empty = MetafileOfPicture("gibtsnicht.gif");
    EXPECT_EQ(empty.width, 0);
    EXPECT_EQ(empty.height, 0);
    // Without any bytes the hex text compared below would be empty and show nothing about the
    // picture data.
    ASSERT_FALSE(empty.data.empty());
    std::string hex;
    static constexpr char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < empty.data.size(); ++i) {
        // The byte has to be unsigned before the shift; a negative char would give an index
        // outside kHex.
        const auto u = static_cast<unsigned char>(empty.data[i]);
        hex.push_back(kHex[u >> 4]);
        hex.push_back(kHex[u & 0xF]);
        // The break comes after bytes 0, 64, 128 and so on, so the first line holds a single byte
        // and the full ones after it 64.
        if (i % 64 == 0) hex += "\r\n";
    }
    EXPECT_EQ(Body("<img src=\"gibtsnicht.gif\" alt=x>"),
              "{\\pict\\wmetafile8\\picwgoal0\\pichgoal0\r\n" + hex + "}\r\n");
    // Without any "=" in the tag there is no file either.
    EXPECT_EQ(Body("<img src>"), "{\\pict\\wmetafile8\\picwgoal0\\pichgoal0\r\n" + hex + "}\r\n");
}

struct PlainCase {
    const char* name;
    std::string source;
    std::string text;
};

// The plain text differs from the RTF in places: printed-only content stays, line ends get no
// extra blank, and bytes outside PRE are copied unchanged. Inside PRE one DOS byte can become two
// characters, as 0xF2 becomes ">=".
TEST(HtmlTagsRaus, ARowPerRule) {
    const PlainCase cases[] = {
        {"text", "Hallo", "Hallo"},
        {"tags dropped", "a<b>b</b><br>c<p>", "abc"},
        {"attributes dropped", "<a href=\"x.htm\">Link</a>", "Link"},
        {"line ends kept", "a\r\nb", "a\r\nb"},
        {"pre converted", "<pre>\x84\x94\x81\xF2</pre>\x84", "\xE4\xF6\xFC>=\x84"},
        {"PRE in capitals", "<PRE>\x8E</PRE>\x8E", "\xC4\x8E"},
        {"pre with attributes", "<pre width=80>\x99</pre>", "\xD6"},
        {"tag never ended", "a<b", "a"},
        {"lone >", "a>b", "a>b"},
        {"printed-only content stays", "a<vb>Druck</vb>b", "aDruckb"},
    };
    for (const PlainCase& c : cases) EXPECT_EQ(Plain(c.source), c.text) << c.name;
}

// The calls append to the same string, so the result also shows that earlier output is kept: one
// byte, then two, then the plain letter.
TEST(ConvertOem2, OneOrTwoCharacters) {
    std::string out;
    convert_oem2('\x84', out);
    convert_oem2('\xF3', out);
    convert_oem2('x', out);
    EXPECT_EQ(out, "\xE4<=x");
}

// What counts is the last PRE start or end tag before the position, in either case of letters: b
// at 6 is inside, c at 13 is behind the end tag, d at 19 is inside again. A position past the end,
// here 30 for a text of 20, is accepted and answered like the end.
TEST(StartsInPre, LastOfTheTwoTags) {
    const std::string page = "a<PRE>b</pre>c<pre>d";
    EXPECT_FALSE(StartsInPre(page, 0));
    EXPECT_TRUE(StartsInPre(page, page.find('b')));
    EXPECT_FALSE(StartsInPre(page, page.find('c')));
    EXPECT_TRUE(StartsInPre(page, page.find('d')));
    EXPECT_TRUE(StartsInPre(page, page.size() + 10));
}

// Hostile pages: every output grows as it needs to and stays within a few
// bytes per source byte.
TEST(Html2Rtf, HostilePagesGrowTheOutput) {
    // maxPerByte is the largest growth allowed per source byte. A line feed in PRE becomes the six
    // characters of \line and the line end, 0xF2 outside PRE a four-character escape. An h1 tag of
    // 4 bytes opens a group of 15 characters that needs a closing brace, 16 in all or 4 per byte,
    // which stays under 5.
    struct Hostile {
        const char* name;
        std::string source;
        size_t maxPerByte;
    };
    std::string many;
    for (int i = 0; i < 20000; ++i) many += "<table><tr><td width=2147483647%>x</td></tr>";
    const Hostile pages[] = {
        {"carriage returns", std::string(100000, '\r'), 2},
        {"paragraphs", [] {
             std::string s;
             while (s.size() < 100000) s += "<p>";
             return s;
         }(), 2},
        {"0xF2 in pre", "<pre>" + std::string(100000, '\xF2'), 2},
        {"0xF2 outside pre", std::string(100000, '\xF2'), 4},
        {"line feeds in pre", "<pre>" + std::string(100000, '\n'), 6},
        {"headings never closed", [] {
             std::string s;
             while (s.size() < 100000) s += "<h1>";
             return s;
         }(), 5},
        {"rows", many, 3},
    };
    for (const Hostile& h : pages) {
        const std::optional<std::string> rtf = html2rtf(h.source, false);
        ASSERT_TRUE(rtf.has_value()) << h.name;
        // The 2 on top leaves room for the closing brace of the document.
        EXPECT_LE(rtf->size(), kHeader.size() + 2 + h.source.size() * h.maxPerByte) << h.name;
        EXPECT_EQ(rtf->back(), '}') << h.name;
        std::string plain;
        html_tags_raus(plain, h.source);
        // Two per byte is the worst case for the plain text, reached by 0xF2 in PRE.
        EXPECT_LE(plain.size(), h.source.size() * 2) << h.name;
    }
}

// Pictures of the size the test sets, for any name; the reads that want
// the bits are counted.
int32_t picture_side = 0;
int bits_reads = 0;

// Stands in for LadeGif through picture_reader. A call with a null ppBits gets only the header,
// which is enough to know the size, and isn't counted. Both blocks come from malloc1 and are
// handed to the caller.
int SquarePicture(const char*, uint8_t** ppBits, uint8_t** ppInfo) {
    auto* info = static_cast<uint8_t*>(malloc1(kBitmapInfoSize));
    std::memset(info, 0, kBitmapInfoSize);
    FillBitmapHeader(info, picture_side, picture_side, 8);
    if (ppBits != nullptr) {
        ++bits_reads;
        // Bitmap rows are padded to a multiple of 4 bytes: a side of 10 gives rows of 12 and 120
        // bytes in all.
        const size_t n = static_cast<size_t>((picture_side + 3) & ~3) * static_cast<size_t>(picture_side);
        *ppBits = static_cast<uint8_t*>(malloc1(static_cast<int>(n)));
        std::memset(*ppBits, 1, n);
    }
    *ppInfo = info;
    return 0;
}

// The search goes on one character behind each hit, so overlapping hits would count too; the words
// used here can't overlap themselves.
size_t Count(std::string_view text, std::string_view word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// The copy keeps at most as many pictures as the display shows and at most
// kRtfCopyLimit bytes; beyond that it is refused without reading the
// pictures that would not fit.
TEST(Html2Rtf, ACopyIsBoundedLikeTheDisplay) {
    // picture_reader is global and outlasts the test, which is why the last line sets LadeGif
    // again.
    picture_reader = &SquarePicture;
    std::string four;
    for (int i = 0; i < 4; ++i) four += "<img src=gross.gif>";
    picture_side = 8000;
    bits_reads = 0;
    EXPECT_FALSE(html2rtf("Bilder: " + four, false).has_value()) << "four pictures of 8000 x 8000";
    // One such picture has 64000000 bytes and would need 128000000 hex digits. No read at all
    // means that already the first was refused by the size in its header.
    EXPECT_EQ(bits_reads, 0) << "refused before a picture was decoded";

    picture_side = 10;
    std::string many;
    for (int i = 0; i < kGifEntries + 10; ++i) many += "<img src=klein.gif>x";
    const std::optional<std::string> small = html2rtf(many, false);
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(Count(*small, "{\\pict"), static_cast<size_t>(kGifEntries));
    // Neither the header nor the picture data in hex contains an "x", so each one found is page
    // text, including those behind pictures that were left out.
    EXPECT_EQ(Count(*small, "x"), static_cast<size_t>(kGifEntries + 10)) << "the text goes on";

    // Pictures of about two fifths of the bound each: two fit, three do not.
    picture_side = static_cast<int32_t>(std::sqrt(static_cast<double>(kRtfCopyLimit) / 5));
    // The side squared is a fifth of the limit in bytes, and two hex digits per byte make two
    // fifths. Two pictures take four fifths, leaving the rest for row padding, line ends and the
    // header; three would need six fifths.
    const std::optional<std::string> two = html2rtf("<img src=a.gif><img src=b.gif>", false);
    ASSERT_TRUE(two.has_value());
    EXPECT_LE(two->size(), kRtfCopyLimit);
    EXPECT_EQ(Count(*two, "{\\pict"), 2u);
    bits_reads = 0;
    EXPECT_FALSE(html2rtf("<img src=a.gif><img src=b.gif><img src=c.gif>", false).has_value());
    // The first two pictures are read and written; the third is refused by its header before its
    // bits are asked for.
    EXPECT_EQ(bits_reads, 2);
    picture_reader = &LadeGif;
}

}  // namespace
}  // namespace html
