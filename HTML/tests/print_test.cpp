// Printing through command 779: the rules of print mode, each beside the
// screen, the page band's edge cases, and a long page printed page by page
// into a PDF by a host loop of the reference browser's kind, read back by
// pdftotext.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "HTML/fonts.h"
#include "HTML/forms.h"
#include "HTML/gif.h"
#include "HTML/mem.h"
#include "HTML/pictures.h"
#include "HTML/state.h"
#include "picture_tools.h"
#include "platform/gfx/fonts.h"
#include "platform/gfx/qtcanvas.h"
#include "platform/gfx/tests/qt_app.h"
#include "window_fixture.h"

// Fontconfig, loaded when a document embeds the fonts, keeps its caches
// until the process ends; the leak checker of sanitizer builds is told to
// expect that.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace html::testing {
namespace {

using platform::gfx::OpKind;
using platform::gfx::RecordedOp;
using platform::gfx::RecordingCanvas;

// Pictures of 40 x 30 for any name.
int FortyByThirty(const char*, uint8_t** ppBits, uint8_t** ppInfo) {
    // Both blocks come from malloc1 and are handed over through the out parameters. The header is
    // always made, the pixels only when ppBits is not null, so the size alone can be asked for. A
    // row of 40 one-byte pixels is already a multiple of four, so 40 * 30 bytes need no row
    // padding.
    auto* info = static_cast<uint8_t*>(malloc1(kBitmapInfoSize));
    std::memset(info, 0, kBitmapInfoSize);
    FillBitmapHeader(info, 40, 30, 8);
    if (ppBits != nullptr) {
        *ppBits = static_cast<uint8_t*>(malloc1(40 * 30));
        std::memset(*ppBits, 1, 40 * 30);
    }
    *ppInfo = info;
    return 0;
}

// The height of one text line as the layout counts it, one less than the font's cell. On the
// screen, lines follow each other at exactly this distance; in print mode print_mode is added.
int CellHeight(int height) {
    return platform::gfx::GetFontMetrics(platform::gfx::MakeLogFont(height)).tm.tmHeight - 1;
}

// What a host loop printed, sheet by sheet: the texts and the pictures.
struct Sheets {
    // One entry for each text operation, in drawing order across all sheets, so a line printed on
    // two sheets appears twice.
    std::vector<std::string> texts;
    int pictures = 0;
    int sheets = 0;
    // One rectangle for each picture drawn. The coordinates start afresh on each sheet, so they
    // can be held against the band's limits directly.
    std::vector<platform::gfx::RECT> pictureRects;  // device rectangles
    // How many drawn texts hold word.
    int Count(std::string_view word) const {
        // Counts texts, not occurrences, and matches parts of words: "Zeile 1" would also be found
        // in "Zeile 10", so search words must be chosen to be unique in the page.
        int n = 0;
        for (const std::string& t : texts) n += t.find(word) != std::string::npos;
        return n;
    }
};

// Fixture with one canvas that reports itself as a printer and one that does not, both 640 x 1000,
// so that the same page can be recorded in both modes and compared. Printing leaves print mode
// switched on, which is why Screen and TearDown send kCmdFontSize.
class Printing : public HtmlWindowTest {
public:
    // Shows page, then prints one band of it into paper and returns the
    // record. The band: top limit randOben, document y of its start
    // yPos + randOben.
    t_druckseite Print(const std::string& page, int32_t printMode, int32_t yPos = 0, int32_t randOben = 40,
                       int32_t cy = 1000) {
        Show(page);
        return PrintBand(printMode, yPos, randOben, cy);
    }
    // Prints one band of the page shown into paper.
    t_druckseite PrintBand(int32_t printMode, int32_t yPos, int32_t randOben, int32_t cy) {
        // The record holds one band only. Operations found in an earlier band are gone after this,
        // so tests copy the numbers they need before printing again.
        paper.Clear();
        // The record goes both ways: the fields set here describe the band, while offy, last_offy
        // and titel_buff are read by the callers after the command. It is a local passed by
        // address, so it has to be filled by the time Send returns.
        t_druckseite d;
        d.RandLinks = 0;
        d.RandOben = randOben;
        d.xUmbruch = 600;
        d.yPos = yPos;
        d.print_mode = printMode;
        d.hdc = &paper;
        d.cxHtml = 640;
        // cyHtml is the device y of the band's bottom, not its height: with randOben 40 and cy 340
        // the band has 300 rows.
        d.cyHtml = cy;
        Send(kCmdPrintPage, reinterpret_cast<LPARAM>(&d));
        return d;
    }
    // The same page laid out on the screen (no print mode) into screen.
    void Screen(const std::string& page) {
        // An earlier Print may have left print mode on; it has to end before the page is laid out
        // for the screen.
        Send(kCmdFontSize, 0);
        Show(page);
        screen.Clear();
        // Works on a copy, so the window's own coordinates stay as they are. Height and break
        // width are those Print uses by default, which keeps the two recordings comparable.
        HtmlFensterKoords rec = Fenster;
        rec.cyHtml = 1000;
        rec.xUmbruch = 600;
        HTML_Display(screen, rec);
    }
    // Returns the first text operation equal to text as a whole, or nullptr. The pointer leads
    // into the canvas's record and must not be used after the next Clear.
    static const RecordedOp* Find(const RecordingCanvas& c, std::string_view text) {
        for (const RecordedOp& op : c.Ops())
            if (op.kind == OpKind::Text && op.text == text) return &op;
        return nullptr;
    }
    // Print mode is global state that would reach into the next test, so it is ended first, while
    // the base fixture is still set up.
    void TearDown() override {
        Send(kCmdFontSize, 0);
        HtmlWindowTest::TearDown();
    }
    // Prints page sheet by sheet as a host loop of the reference browser's
    // kind does.
    Sheets PrintSheets(const std::string& page, int32_t scale, int32_t yRand, int32_t cy) {
        // The page is shown once; the sheets differ only in the yPos they are printed with.
        Show(page);
        Sheets out;
        int32_t s = 0;
        // The limit of 200 ends the loop if the bands stop advancing. When the loop ends by break,
        // the counter is the number of sheets printed.
        for (out.sheets = 1; out.sheets < 200; ++out.sheets) {
            const t_druckseite d = PrintBand(scale, s, yRand, cy);
            for (const RecordedOp& op : paper.Ops(OpKind::Text)) out.texts.push_back(op.text);
            for (const RecordedOp& op : paper.Ops(OpKind::StretchDib)) out.pictureRects.push_back(op.rect);
            out.pictures += static_cast<int>(paper.Ops(OpKind::StretchDib).size());
            // last_offy is the document y where the last complete line ended. It is 0 when the
            // band held no line, and then the end of the whole text is taken instead.
            const int32_t e = d.last_offy != 0 ? d.last_offy : d.offy;
            // s + cy is the document y of the band's bottom. Once it reaches offy, the end of the
            // text, no further sheet is needed.
            if (!(s + cy < d.offy)) break;
            // Places document y e at the top margin of the next sheet. With e = 330 and yRand =
            // 40, s becomes 290, and the next band starts at 290 + 40 = 330, right where this one
            // ended.
            s = e - yRand;
        }
        return out;
    }
    RecordingCanvas paper{640, 1000, /*printer=*/true};
    RecordingCanvas screen{640, 1000};
};

TEST_F(Printing, EveryRuleOfPrintModeBesideTheScreen) {
    // The checks are lambdas without captures, so they get the fixture as an argument. A failed
    // ASSERT leaves only its own lambda, and the rules after it still run.
    struct Rule {
        const char* name;
        std::function<void(Printing&)> check;
    };
    const Rule rules[] = {
        {"1 band top limit is RandOben itself",
         [](Printing& t) {
             const std::string page = Lines(20);
             t.Print(page, 1);
             const int top4 = Find(t.paper, "Zeile 4")->rect.top, top5 = Find(t.paper, "Zeile 5")->rect.top;
             // At print_mode 1 lines advance by their height plus 1, so taking 1 off the distance
             // gives the bare line height.
             const int ys = top5 - top4 - 1;
             // Line 4 ends exactly at the band's top, line 5 just below it.
             t.Print(page, 1, top4 + ys - 40);
             EXPECT_EQ(Find(t.paper, "Zeile 4"), nullptr);
             ASSERT_NE(Find(t.paper, "Zeile 5"), nullptr);
             EXPECT_EQ(Find(t.paper, "Zeile 5")->rect.top, top5 - (top4 + ys - 40));
             // The screen's limit lies 10 pixels higher: line 4 would show.
             t.Print(page, 1, top4 + ys - 40 - 10);
             EXPECT_NE(Find(t.paper, "Zeile 4"), nullptr);
         }},
        {"2 no white background",
         [](Printing& t) {
             t.Print("Text", 2);
             EXPECT_TRUE(t.paper.Ops(OpKind::FillRect).empty());
             EXPECT_TRUE(t.paper.Ops(OpKind::Rectangle).empty());
             t.Screen("Text");
             ASSERT_FALSE(t.screen.Ops(OpKind::Rectangle).empty());
             // The background is one pixel larger than the 640 x 1000 area because a rectangle
             // drawn with a null pen leaves out its right and bottom edge.
             EXPECT_EQ(t.screen.Ops(OpKind::Rectangle)[0].rect, (platform::gfx::RECT{0, 0, 641, 1001}));
             EXPECT_EQ(t.screen.Ops(OpKind::Rectangle)[0].pen.style, platform::gfx::PS_NULL);
         }},
        {"3 font heights times print_mode x 10 / 12",
         [](Printing& t) {
             t.Print("Text<h1>Titel</h1><font size=1>klein</font>", 2);
             // The product is formed before the division, which then cuts off the fraction: 14 * 2
             // * 10 / 12 is 280 / 12 = 23, the heading gets 46 and size 1 gets 16.
             EXPECT_EQ(Find(t.paper, "Text")->font.lfHeight, 14 * 2 * 10 / 12);
             EXPECT_EQ(Find(t.paper, "Titel")->font.lfHeight, 28 * 2 * 10 / 12);
             EXPECT_EQ(Find(t.paper, "klein")->font.lfHeight, 10 * 2 * 10 / 12);
             t.Print("Text", 1);
             EXPECT_EQ(Find(t.paper, "Text")->font.lfHeight, 14 * 10 / 12);
         }},
        {"4 line advance by the line height plus print_mode",
         [](Printing& t) {
             t.Print("a<br>b<br>c", 3);
             // At print_mode 3 the font height is 420 / 12 = 35. Both gaps are checked, so the
             // extra 3 pixels must be added after each line and not just once.
             const int ys = CellHeight(14 * 3 * 10 / 12);
             EXPECT_EQ(Find(t.paper, "b")->rect.top - Find(t.paper, "a")->rect.top, ys + 3);
             EXPECT_EQ(Find(t.paper, "c")->rect.top - Find(t.paper, "b")->rect.top, ys + 3);
             t.Screen("a<br>b");
             EXPECT_EQ(Find(t.screen, "b")->rect.top - Find(t.screen, "a")->rect.top, CellHeight(14));
         }},
        {"5 no colours",
         [](Printing& t) {
             t.Print("<font color=#ff0000>rot</font>", 2);
             EXPECT_EQ(Find(t.paper, "rot")->color, 0u);
             t.Screen("<font color=#ff0000>rot</font>");
             EXPECT_EQ(Find(t.screen, "rot")->color, platform::gfx::RGB(255, 0, 0));
         }},
        {"6 links not underlined, areas recorded",
         [](Printing& t) {
             t.Print("<a href=ziel.htm>Link</a>", 2);
             EXPECT_EQ(Find(t.paper, "Link")->font.lfUnderline, 0);
             EXPECT_EQ(Find(t.paper, "Link")->color, 0u);
             // The link's area is still entered in the list although nothing on paper marks the
             // link.
             EXPECT_EQ(hot_z, 1);
             t.Screen("<a href=ziel.htm>Link</a>");
             EXPECT_EQ(Find(t.screen, "Link")->font.lfUnderline, 1);
         }},
        {"7 note marker neither drawn nor given room",
         [](Printing& t) {
             t.Print("<img src=*1>x", 2);
             EXPECT_TRUE(t.paper.Ops(OpKind::FillRect).empty());
             EXPECT_TRUE(t.paper.Ops(OpKind::StretchDib).empty());
             EXPECT_EQ(Find(t.paper, "x")->rect.left, 0);
             t.Screen("<img src=*1>x");
             EXPECT_EQ(Find(t.screen, "x")->rect.left, 32);
         }},
        {"8 pictures scaled, drawn only wholly inside the band",
         [](Printing& t) {
             // The reader is a global hook. It is set back to LadeGif at the end of this rule so
             // that later pages read real pictures again.
             picture_reader = &FortyByThirty;
             t_druckseite d = t.Print("<img src=a.gif><br>Text", 2, 0, 40, 1000);
             ASSERT_EQ(t.paper.Ops(OpKind::StretchDib).size(), 1u);
             const platform::gfx::RECT r = t.paper.Ops(OpKind::StretchDib)[0].rect;
             EXPECT_EQ(r.Width(), 80);
             EXPECT_EQ(r.Height(), 60);
             // A picture crossing the band's bottom is not drawn and does not
             // move last_offy.
             const int32_t lineEnd = t.Print("x", 2).last_offy;
             const int32_t top = lineEnd + 2;  // the next line's top
             // With yPos 0, device and document y agree. The picture is 30 * 2 = 60 rows high, so
             // a bottom at top + 59 is one row short, while top + 60 below fits exactly and moves
             // last_offy to the picture's end.
             d = t.Print("x<br><img src=a.gif>", 2, 0, 40, top + 59);
             EXPECT_TRUE(t.paper.Ops(OpKind::StretchDib).empty());
             EXPECT_EQ(d.last_offy, lineEnd);
             d = t.Print("x<br><img src=a.gif>", 2, 0, 40, top + 60);
             EXPECT_EQ(t.paper.Ops(OpKind::StretchDib).size(), 1u);
             EXPECT_EQ(d.last_offy, top + 60);
             picture_reader = &LadeGif;
         }},
        {"9 ANFX ignored",
         [](Printing& t) {
             t.Print("<anfx 100>x", 2);
             EXPECT_EQ(Find(t.paper, "x")->rect.left, 0);
             t.Screen("<anfx 100>x");
             EXPECT_EQ(Find(t.screen, "x")->rect.left, 100);
         }},
        {"10 VB printed, VD and -DA skipped",
         [](Printing& t) {
             const std::string page = "<vb>Druck</vb><vd>Schirm</vd>Ende";
             t.Print(page, 2);
             EXPECT_NE(Find(t.paper, "Druck"), nullptr);
             EXPECT_EQ(Find(t.paper, "Schirm"), nullptr);
             t.Screen(page);
             EXPECT_EQ(Find(t.screen, "Druck"), nullptr);
             EXPECT_NE(Find(t.screen, "Schirm"), nullptr);
         }},
        {"11 list indent and marker times print_mode",
         [](Printing& t) {
             t.Print("<ul><li>Punkt</ul>", 2);
             EXPECT_EQ(Find(t.paper, "Punkt")->rect.left, ul_offset_merk * 2);
             t.Screen("<ul><li>Punkt</ul>");
             EXPECT_EQ(Find(t.screen, "Punkt")->rect.left, ul_offset_merk);
         }},
        {"12 table border pen times print_mode",
         [](Printing& t) {
             t.Print("<table border=1><tr><td>x</td></tr></table>", 3);
             const auto lines = t.paper.Ops(OpKind::Line);
             ASSERT_FALSE(lines.empty());
             for (const RecordedOp& l : lines) EXPECT_EQ(l.pen.width, 3);
             t.Screen("<table border=1><tr><td>x</td></tr></table>");
             for (const RecordedOp& l : t.screen.Ops(OpKind::Line)) EXPECT_EQ(l.pen.width, 1);
         }},
        {"13 rule below the line height + 4 x print_mode, pen print_mode wide",
         [](Printing& t) {
             t.Print("a<hr>b", 2);
             const auto lines = t.paper.Ops(OpKind::Line);
             ASSERT_EQ(lines.size(), 1u);
             EXPECT_EQ(lines[0].pen.width, 2);
             // The line stands below the text by the line height at font height 23 plus 4 * 2 = 8
             // pixels.
             EXPECT_EQ(lines[0].rect.top - Find(t.paper, "a")->rect.top, CellHeight(14 * 2 * 10 / 12) + 8);
         }},
        {"14 form fields laid out with their controls",
         [](Printing& t) {
             t.Print("Name: <input nr=1 size=10>", 2);
             EXPECT_EQ(anz_input, 1);
             EXPECT_NE(input[0].hwnd, nullptr);
         }},
    };
    for (const Rule& r : rules) {
        SCOPED_TRACE(r.name);
        r.check(*this);
        // Each rule leaves print mode on if it printed last, so it is ended here before the next
        // one lays out its page.
        Send(kCmdFontSize, 0);
    }
}

TEST_F(Printing, TheRecordTellsTheTitleAndHowFarTheTextReached) {
    std::string page = "<title>Seitentitel</title>";
    page += Lines(100);
    // The band ends at 500, far above the end of 100 lines, so offy (whole text) and last_offy
    // (last line in the band) must differ widely.
    const t_druckseite d = Print(page, 2, 0, 40, 500);
    ASSERT_NE(d.titel_buff, nullptr);
    EXPECT_STREQ(d.titel_buff, "Seitentitel");
    EXPECT_GT(d.offy, 2000) << "the whole text";
    EXPECT_GT(d.last_offy, 400);
    EXPECT_LE(d.last_offy - d.offy, 0);
    // The last line drawn ends at last_offy (document y = device y + yPos).
    int bottom = 0;
    // 23 is the font height of plain text at print_mode 2, 14 * 2 * 10 / 12. As yPos is 0, the
    // lowest bottom found on paper can be compared with last_offy unchanged.
    for (const RecordedOp& op : paper.Ops(OpKind::Text)) bottom = std::max(bottom, op.rect.top + CellHeight(23));
    EXPECT_EQ(d.last_offy, bottom);
    EXPECT_EQ(print_mode, 2) << "print mode stays until 780";
}

TEST_F(Printing, ABandWithoutAnyLineGivesZero) {
    // Five lines end far above document y 100000, so nothing falls into the band. The 0 is what
    // tells a host loop to go on from offy instead.
    const t_druckseite d = Print(Lines(5), 2, 100000);
    EXPECT_EQ(d.last_offy, 0);
    EXPECT_TRUE(paper.Ops(OpKind::Text).empty());
}

// ---------------------------------------------------------------- pictures at the foot of a sheet

TEST_F(Printing, APictureWithTextBesideItAtTheFootOfASheetPrintsOnceOnTheNext) {
    picture_reader = &FortyByThirty;
    // Pictures of 80 x 60 at scale 2, with text before and after them on
    // their line, at every offset against the foot of the sheet.
    for (int lead = 0; lead < 24; ++lead) {
        SCOPED_TRACE("lines before the picture: " + std::to_string(lead));
        // Each further leading line pushes the picture one line down, so over the 24 rounds its
        // line meets the foot of the sheet at different heights.
        std::string page = Lines(lead) + "vorher <img src=a.gif> daneben<br>";
        for (int i = 0; i < 30; ++i) page += "Danach" + std::to_string(i) + "<br>";
        for (int i = 0; i < 3; ++i) page += "Bild" + std::to_string(i) + " <img src=b.gif> Text" + std::to_string(i) + "<br>";
        // The last argument is the bottom as a device y, so each sheet has a band of 300 rows from
        // 40 to 340.
        const Sheets printed = PrintSheets(page, 2, 40, 40 + 300);
        // One picture follows the leading lines and three stand at the end. A line broken by the
        // foot must move as a whole: a picture left out gives fewer than 4, a line printed on both
        // sheets gives a count of 2.
        EXPECT_EQ(printed.pictures, 4);
        for (const char* word : {"vorher", "daneben", "Bild0", "Text0", "Bild2", "Text2"})
            EXPECT_EQ(printed.Count(word), 1) << word;
        for (const platform::gfx::RECT& r : printed.pictureRects) {
            EXPECT_GE(r.top, 40);
            EXPECT_LE(r.bottom, 40 + 300);
        }
    }
    picture_reader = &LadeGif;
}

TEST_F(Printing, APictureTallerThanTheBandPrintsOnceAtTheTopOfASheet) {
    picture_reader = &FortyByThirty;
    // 40 x 30 at scale 4 is 120 high: bands lower than that, as high and
    // a little higher.
    for (const int32_t band : {100, 119, 120, 121, 123, 124}) {
        SCOPED_TRACE("band " + std::to_string(band));
        const std::string page = Lines(3) + "<img src=a.gif> daneben<br>Danach<br>Zuletzt";
        const Sheets printed = PrintSheets(page, 4, 40, 40 + band);
        EXPECT_EQ(printed.pictures, 1);
        ASSERT_EQ(printed.pictureRects.size(), 1u);
        EXPECT_LT(printed.pictureRects[0].top, 40 + 10) << "at the top of its sheet";
        // With band 100 the picture would need rows 40 to 160 but the sheet ends at 140. As no
        // sheet could hold it whole, it is cut instead of being put off again and again.
        EXPECT_LE(printed.pictureRects[0].bottom, 40 + band) << "cut at the foot of the band";
        // The lines around the picture must neither be lost nor repeated when the loop steps past
        // it.
        EXPECT_EQ(printed.Count("Zeile 2"), 1);
        EXPECT_EQ(printed.Count("Danach"), 1);
        EXPECT_EQ(printed.Count("Zuletzt"), 1);
    }
    picture_reader = &LadeGif;
}

// ---------------------------------------------------------------- the host loop into a PDF

TEST_F(Printing, ALongPagePrintedPageByPageHasEveryLineOnce) {
    if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    platform::testing::EnsureQtApp();
    // The literal is split after \xDC because a hex escape takes in every hex digit that follows,
    // and the b and e of the word are such digits.
    std::string page = "<title>Langer Text</title><h2>\xDC" "berschrift</h2>";
    std::vector<std::string> lines;
    for (int i = 0; i < 240; ++i) {
        lines.push_back("Zeile Nummer " + std::to_string(i) + " des Textes");
        page += lines.back() + (i % 17 == 5 ? "<p>" : "<br>");
    }
    Show(page);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath("seiten.pdf");
    int sheets = 0;
    {
        // The canvas lives only in this inner block, so it is destroyed before pdftotext opens the
        // file.
        platform::gfx::PdfCanvas canvas(pdf, 300);
        const int32_t scale = 3, yRand = 150;
        // cy is again the bottom limit as a device y and leaves 150 pixels free at the foot; the
        // width is reduced by twice the left margin.
        const int32_t cx = canvas.Width() - 300, cy = canvas.Height() - 150;
        int32_t s = 0, top = yRand;
        for (sheets = 1; sheets < 100; ++sheets) {
            t_druckseite d;
            d.RandLinks = 150;
            d.RandOben = top;
            d.xUmbruch = cx;
            d.yPos = s;
            d.print_mode = scale;
            d.hdc = &canvas;
            d.cxHtml = cx;
            d.cyHtml = cy;
            Send(kCmdPrintPage, reinterpret_cast<LPARAM>(&d));
            const int32_t e = d.last_offy != 0 ? d.last_offy : d.offy;
            // The test comes before NewPage, so no empty sheet is added after the last band.
            if (!(s + cy < d.offy)) break;
            s = e - yRand;
            top = yRand;
            canvas.NewPage();
        }
        Send(kCmdFontSize, 0);
    }
    EXPECT_GT(sheets, 2);
    const std::string text = dir.filePath("seiten.txt").toStdString();
    ASSERT_TRUE(html::testing::Run("pdftotext '" + pdf.toStdString() + "' '" + text + "'"));
    const std::vector<uint8_t> bytes = ReadBytes(text);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::map<std::string, int> seen;
    // pdftotext puts a form feed between pages, which ends up at the start of a page's first line.
    // It is stripped together with trailing spaces, or that line would not match.
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\f')) line.pop_back();
        while (!line.empty() && line.front() == '\f') line.erase(line.begin());
        ++seen[line];
    }
    // Looking up a line that is not in the map yields 0, so a lost line fails here just as one
    // printed twice does.
    for (const std::string& l : lines) EXPECT_EQ(seen[l], 1) << l;
    // The page holds the heading in CP1252, where the first letter is the byte DC; pdftotext
    // writes UTF-8, where it is C3 9C.
    EXPECT_EQ(seen["\xC3\x9C" "berschrift"], 1);
}

}  // namespace
}  // namespace html::testing
