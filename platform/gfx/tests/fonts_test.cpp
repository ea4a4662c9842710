/*
 * Checks how a requested font becomes a font file, byte widths and text metrics. MapFace turns a
 * face name into a family and a symbol flag, MakeLogFont builds a key, and GetFontMetrics and
 * Font::Create resolve that key to measured data. Several keys can lead to one resolved font, so
 * the later tests watch both the handle, which keeps its key, and the data shared behind it.
 * ResolvedFontCount carries over from test to test, so one test compares it with its value before
 * the loop. The expected file names need the Liberation and DejaVu fonts to be installed.
 */
#include "platform/gfx/fonts.h"

#include <gtest/gtest.h>

#include "platform/gfx/fontdata.h"
#include "platform/gfx/recorder.h"

using namespace platform::gfx;

namespace {

// The symbol flag is separate from the family: Symbol expects Serif with the flag set, while
// Wingdings expects a family of its own with the flag clear.
struct FaceCase {
    const char* face;
    FontFamily family;
    bool symbol;
};

}  // namespace

TEST(Fonts, FilesArePresent) { ASSERT_TRUE(FontFilesAvailable()) << FontDirectory(); }

TEST(Fonts, FaceTableMapsByNameWithoutRegardToCase) {
    // Sans is also the answer for an unknown or empty name, so the match without regard to case
    // shows in the two Times New Roman rows, where the fallback would give another family.
    const FaceCase cases[] = {
        {"Arial", FontFamily::Sans, false},          {"ARIAL", FontFamily::Sans, false},
        {"  arial ", FontFamily::Sans, false},       {"Times New Roman", FontFamily::Serif, false},
        {"times new roman", FontFamily::Serif, false}, {"Courier New", FontFamily::Mono, false},
        {"Courier", FontFamily::Mono, false},        {"Arial Narrow", FontFamily::SansNarrow, false},
        {"Symbol", FontFamily::Serif, true},         {"Verdana", FontFamily::Sans, false},
        {"Wingdings", FontFamily::Dingbats, false},      {"No Such Face", FontFamily::Sans, false},
        {"", FontFamily::Sans, false},
    };
    for (const FaceCase& c : cases) {
        const FaceMapping m = MapFace(c.face);
        EXPECT_EQ(m.family, c.family) << c.face;
        EXPECT_EQ(m.symbol, c.symbol) << c.face;
    }
    // The name is searched for inside the path, so the check does not depend on the directory in
    // front of it.
    EXPECT_NE(GetFontMetrics(MakeLogFont(14, FW_NORMAL, "Arial")).file.find("LiberationSans-Regular.ttf"),
              std::string::npos);
    EXPECT_NE(GetFontMetrics(MakeLogFont(14, FW_BOLD, "Times New Roman", true)).file.find("LiberationSerif-BoldItalic.ttf"),
              std::string::npos);
    // Weight 600 must already pick the bold file, although FW_BOLD is 700.
    EXPECT_NE(GetFontMetrics(MakeLogFont(14, 600, "Courier New")).file.find("LiberationMono-Bold.ttf"),
              std::string::npos);
}

TEST(Fonts, EveryCodeHasAPositiveWidthAndControlCodesTheDefaultWidth) {
    for (const char* face : {"Arial", "Times New Roman", "Courier New", "Symbol", "Arial Narrow"}) {
        for (int weight : {FW_NORMAL, FW_BOLD}) {
            for (bool italic : {false, true}) {
                // Positive heights ask for a cell height and -12 for an em height; both ways must
                // fill the whole width table.
                for (int h : {8, 10, 14, 16, 28, 46, -12}) {
                    const FontMetrics& m = GetFontMetrics(MakeLogFont(h, weight, face, italic));
                    ASSERT_GT(m.tm.tmHeight, 0);
                    for (int c = 0; c < 256; ++c) ASSERT_GT(m.widths[c], 0) << face << " " << h << " code " << c;
                    // Codes 1 to 31 have no glyph and take the default width, which is the one
                    // stored for code 0.
                    for (int c = 1; c < 32; ++c) ASSERT_EQ(m.widths[c], m.widths[0]) << face << " code " << c;
                    // Unassigned CP1252 bytes count as codes without a glyph.
                    EXPECT_EQ(m.widths[0x81], m.widths[0]);
                }
            }
        }
    }
}

TEST(Fonts, CellHeightIsTheRequestedHeightAndEmHeightWorksToo) {
    // A positive height is the height of the whole cell, split without a remainder into ascent and
    // descent: Arial at 14 has an ascent of 11, which leaves 3 for the descent.
    for (int h : {10, 12, 14, 16, 18, 20, 24, 28, 30, 38, 46}) {
        const TEXTMETRIC tm = GetFontMetrics(MakeLogFont(h)).tm;
        EXPECT_EQ(tm.tmHeight, h);
        EXPECT_EQ(tm.tmAscent + tm.tmDescent, h);
        EXPECT_GT(tm.tmAscent, tm.tmDescent);
    }
    const FontMetrics& em = GetFontMetrics(MakeLogFont(-12));
    EXPECT_EQ(em.pixelSize, 12);
    EXPECT_GT(em.tm.tmHeight, 12);  // the cell is taller than the em
}

// The metrics are read from the font files, so they are the same numbers on
// every machine; these are those of the Liberation 1.07 files of Debian.
TEST(Fonts, KnownWidthsOfTheBodyFonts) {
    const FontMetrics& a14 = GetFontMetrics(MakeLogFont(14, FW_NORMAL, "Arial"));
    EXPECT_EQ(a14.tm.tmAscent, 11);
    EXPECT_EQ(a14.widths[' '], 3);
    EXPECT_EQ(a14.widths['a'], 7);
    EXPECT_EQ(a14.widths['W'], 12);
    EXPECT_EQ(a14.widths[0xE4], a14.widths['a']);  // ä like a
    const FontMetrics& c14 = GetFontMetrics(MakeLogFont(14, FW_NORMAL, "Courier New"));
    // The loop covers the printable ASCII codes 32 to 126; 127 is a control code and is left out.
    for (int c = 32; c < 127; ++c) EXPECT_EQ(c14.widths[c], 7) << c;  // fixed pitch
    const FontMetrics& a16 = GetFontMetrics(MakeLogFont(16, FW_NORMAL, "Arial"));
    EXPECT_EQ(a16.widths[' '], 4);
    EXPECT_EQ(a16.widths['a'], 8);
}

TEST(Fonts, SameKeySharesOneFontAndKeysDifferByEveryField) {
    // The two keys are built separately, so their equality has to come from the field values.
    LOGFONT a = MakeLogFont(14, FW_BOLD, "Arial");
    LOGFONT b = MakeLogFont(14, FW_BOLD, "Arial");
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(Font::Create(a) == Font::Create(b));
    // One changed field is enough to make another key and another handle, even where the measured
    // widths stay the same.
    b.lfUnderline = 1;
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(Font::Create(a) == Font::Create(b));
    // Underline changes neither the widths nor the height.
    EXPECT_EQ(Font::Create(a).Metrics().widths, Font::Create(b).Metrics().widths);
    EXPECT_EQ(Font::Create(b).Metrics().tm.tmUnderlined, 1);
    // Bold is wider than regular somewhere.
    const auto& regular = GetFontMetrics(MakeLogFont(14, FW_NORMAL, "Arial")).widths;
    EXPECT_NE(Font::Create(a).Metrics().widths, regular);
}

// A name of 40 bytes keeps its first 31, and index 31 of lfFaceName holds the terminating zero.
TEST(Fonts, FaceNameIsCutToThirtyOneBytes) {
    LOGFONT lf = MakeLogFont(14, FW_NORMAL, std::string(40, 'x'));
    EXPECT_EQ(FaceName(lf), std::string(31, 'x'));
    EXPECT_EQ(lf.lfFaceName[31], 0);
}

TEST(Fonts, SymbolFaceMapsBytesToGreekLetters) {
    const FaceMapping sym = MapFace("Symbol");
    EXPECT_EQ(CodePointFor(sym, 'a'), U'\u03B1');
    EXPECT_EQ(CodePointFor(sym, 'W'), U'\u03A9');
    EXPECT_EQ(CodePointFor(sym, 0xB3), U'\u2265');
    // Faces without the symbol flag read a byte as CP1252, where 0x80 is the euro sign; a control
    // code such as 0x1F yields 0, meaning no character.
    EXPECT_EQ(CodePointFor(MapFace("Arial"), 0x80), U'\u20AC');
    EXPECT_EQ(CodePointFor(MapFace("Arial"), 0x1F), 0u);
    EXPECT_EQ(GetFontMetrics(MakeLogFont(14, FW_NORMAL, "Symbol")).tm.tmCharSet, SYMBOL_CHARSET);
}

TEST(Fonts, CanvasMetricsComeFromTheSelectedFont) {
    RecordingCanvas c;
    c.SelectFont(MakeLogFont(20, FW_NORMAL, "Times New Roman"));
    int32_t w[3];
    // The range includes both ends, so 'a' to 'c' fills three entries, with the first code at
    // index 0.
    ASSERT_TRUE(c.GetCharWidth('a', 'c', w));
    const FontMetrics& m = GetFontMetrics(MakeLogFont(20, FW_NORMAL, "Times New Roman"));
    EXPECT_EQ(w[0], m.widths['a']);
    EXPECT_EQ(w[2], m.widths['c']);
    // A range that runs past the last byte code 255 is refused as a whole.
    EXPECT_FALSE(c.GetCharWidth(10, 300, w));
    // The extent is the plain sum of the widths, without kerning, so code that adds up widths
    // itself arrives at the same layout.
    EXPECT_EQ(c.GetTextExtent("abc").cx, m.widths['a'] + m.widths['b'] + m.widths['c']);
    EXPECT_EQ(c.GetTextExtent("abc").cy, 20);
    EXPECT_EQ(c.GetTextMetrics().tmHeight, 20);
}

// Faces that map to the same file share one resolved font: any number of
// distinct face names keeps the cache small, and every handle still tells
// the key it was created from.
TEST(Fonts, DistinctFaceNamesShareTheResolvedFont) {
    // Earlier tests in the same process may have resolved fonts already, so the count is judged
    // against this starting value.
    const size_t before = ResolvedFontCount();
    for (int i = 0; i < 20000; ++i) {
        const std::string face = "Unbekannt " + std::to_string(i);
        const Font f = Font::Create(MakeLogFont(17, FW_BOLD, face));
        // The longest name, "Unbekannt 19999", has 15 bytes and so stays below the cut at 31.
        ASSERT_EQ(FaceName(f.Key()), face);
    }
    // All 20000 names fall back to the same file at height 17 in bold, so they add one font, or
    // none if it was resolved before.
    EXPECT_LE(ResolvedFontCount(), before + 1);
    const Font arial = Font::Create(MakeLogFont(23, FW_NORMAL, "Arial"));
    const Font verdana = Font::Create(MakeLogFont(23, FW_NORMAL, "Verdana"));
    // Comparing addresses proves that both handles share one object; equal widths alone would not.
    EXPECT_EQ(arial.Data(), verdana.Data());
    EXPECT_FALSE(arial == verdana) << "handles of different keys stay different";
    EXPECT_EQ(arial.Metrics().widths, verdana.Metrics().widths);
    EXPECT_NE(Font::Create(MakeLogFont(23, FW_NORMAL, "Courier New")).Data(), arial.Data());
}

TEST(Fonts, TheResolvedFontsAreBounded) {
    std::vector<Font> held;
    for (int h = 1; h <= 5000; ++h) {
        // Odd heights are passed as cell heights and even ones as negative em heights, so all 5000
        // keys differ.
        const Font f = Font::Create(MakeLogFont(h % 2 ? h : -h, FW_NORMAL, "Arial"));
        if (h % 1000 == 0) held.push_back(f);
    }
    // The limit is 4096 plus one for each handle still held; five are held here, from h = 1000 to
    // 5000, which gives 4101.
    EXPECT_LE(ResolvedFontCount(), 4096u + held.size());
    // A held handle has to keep its metrics usable even after many later keys have passed through
    // the cache.
    for (const Font& f : held) EXPECT_GT(f.Metrics().tm.tmHeight, 0);
}

// The check boxes of printed forms: Wingdings 0xFD and 0x6F are drawn as
// U+2612 and U+25A1 from DejaVu Sans; its other characters draw nothing.
TEST(Fonts, WingdingsCheckBoxesComeFromDejaVuSans) {
    const Font f = Font::Create(MakeLogFont(20, FW_NORMAL, "Wingdings"));
    ASSERT_NE(f.Data(), nullptr);
    EXPECT_NE(f.Metrics().file.find("dejavu/DejaVuSans.ttf"), std::string::npos) << f.Metrics().file;
    // The metrics report the symbol character set although MapFace leaves the symbol flag clear
    // for Wingdings.
    EXPECT_EQ(f.Metrics().tm.tmCharSet, SYMBOL_CHARSET);
    // Glyph index 0 means that nothing is drawn, so the two check boxes need indices other than 0
    // that also differ from each other, while 'A' must stay at 0.
    EXPECT_NE(f.Data()->glyphs[0xFD], 0);
    EXPECT_NE(f.Data()->glyphs[0x6F], 0);
    EXPECT_NE(f.Data()->glyphs[0xFD], f.Data()->glyphs[0x6F]);
    EXPECT_EQ(f.Data()->glyphs['A'], 0);
    // Arial's "o" is another glyph of another file.
    EXPECT_EQ(Font::Create(MakeLogFont(20, FW_NORMAL, "Arial")).Metrics().file.find("dejavu"), std::string::npos);
}
