// The main window's parts that stand alone: the order-number display, the
// layout figures, the symbol picture's path and scaling, the address text
// and the single-instance test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "app/ui/haupt.h"
#include "app/ui/hauptlayout.h"
#include "app/ui/hauptoz.h"
#include "app/ui/hauptstart.h"
#include "engine/storage/tests/storage_test_util.h"
#include "platform/gfx/tests/qt_app.h"
#include "platform/memtable/memtable.h"
#include "platform/os/paths.h"

using namespace app;

// A catalogue number has 15 characters: two digits, four groups of three and a last sign, so
// 01002003004005A reads 1.2.3.4.5.A. Groups of zeros are left out even in the middle: 01 001 000
// 001 001 a gives 1.1.1.1.a. When nothing follows the first group, a single 0 is shown in its
// place.
TEST(OrderNumber, CatalogueAndDocumentNumbersAreShownDotted) {
    struct TCase {
        const char* raw;
        const char* shown;
        const char* stripped;
        bool belowDatabase;
    } catalogue[] = {
        {"010000000000000", "1.0", "0", false},
        {"01002003004005A", "1.2.3.4.5.A", "2.3.4.5.A", true},
        {"010070000000000", "1.7", "7", true},
        {"01001000001001a", "1.1.1.1.a", "1.1.1.a", true},
        {"12x45", "12.0", "0", false},  // groups short or not digits count as 0
        {"", "0.0", "0", false},
    };
    // Stripping takes off everything up to the first dot, which is the database's number.
    // BelowDatabase is false exactly for the rows that have nothing but zeros, or unreadable
    // groups, after the first group.
    for (const TCase& c : catalogue) {
        TKV_TeSuOrdnungsZiffer oz;
        oz.SetOZ(c.raw);
        EXPECT_EQ(oz.DisplayText(), c.shown) << c.raw;
        EXPECT_EQ(StripOZLevel(oz.DisplayText()), c.stripped) << c.raw;
        EXPECT_EQ(oz.BelowDatabase(), c.belowDatabase) << c.raw;
    }
    // Document numbers are split differently, into groups of two digits: 01 02 03 04 05 06 gives
    // 2.3.4.5.6 once the first is stripped. Reading them with the catalogue's groups of three
    // would give other numbers.
    struct TDocCase {
        const char* raw;
        const char* stripped;
    } documents[] = {
        {"010000000000000", "0"},
        {"010203040506000", "2.3.4.5.6"},
        {"01010101010000a", "1.1.1.1.a"},
        {"010100000000000", "1"},
    };
    for (const TDocCase& c : documents) {
        TKV_UnterOrdnungsZiffer oz;
        oz.SetOZ(c.raw);
        EXPECT_EQ(StripOZLevel(oz.DisplayText()), c.stripped) << c.raw;
    }
    // A text without a dot has no level to take off and comes back unchanged.
    EXPECT_EQ(StripOZLevel("ohne Punkt"), "ohne Punkt");
}

TEST(HauptLayout, FiguresFromTheControlsSizes) {
    // The expected figures stand in the order of the checks in the loop below. A new figure needs
    // its place in the struct, in all four rows and in the loop.
    struct TCase {
        const char* name;
        THauptLayoutInput in;
        // expected
        int memoH, beTop, rgTop, unterMemoH, adH, addressTop, suchH, okTop, tree0, sucheW, okLeft, abbruchLeft, bes,
            bgv, rgw, company, city, text0, ozLeft, valueW;
    };
    // The base case; the others are copies of it that change a few inputs, so a figure that
    // differs from the first row can be traced to those inputs.
    THauptLayoutInput design;
    design.TeSuDataWidth = 429;
    design.TeSuDataHeight = 414;
    design.UnterDataWidth = 429;
    design.UnterDataHeight = 413;
    design.AddrDataWidth = 429;
    design.AddrDataHeight = 394;
    design.SearchTabWidth = 763;
    design.SearchTabHeight = 411;
    design.TabWidth[0] = design.TabWidth[1] = design.TabWidth[2] = 763;
    design.SearchLineWidth = 781;
    design.SucheLeft = 150;
    design.TreeWidth[0] = design.TreeWidth[1] = design.TreeWidth[2] = 305;
    design.TeSuTitleWidth = design.UnterTitleWidth = 429;
    THauptLayoutInput wide = design;
    wide.TeSuDataWidth = 1001;
    wide.AddrDataWidth = 1001;
    wide.TabWidth[0] = 1337;
    // The tree gets its share of the tab's width: 33 percent of 1337 is 441.21, so 441.
    wide.Percent[0] = 33;
    // The scroll bar comes off before the columns are shared out. The tree text gets 305 - 16 =
    // 289, and of 1001 - 16 = 985 the RGW column takes half, 492.
    wide.ScrollBar = 16;
    THauptLayoutInput half = design;
    half.TabWidth[0] = 10;
    half.Percent[0] = 25;  // 2.5 rounds to 2 (half to even)
    THauptLayoutInput small = design;
    small.TeSuDataHeight = 100;  // smaller than the memo's top: negative figures are not clamped here
    // Without Full the heights, the tops and the tree's width stay at -1, meaning not computed,
    // while the column widths and the button positions are worked out as before.
    small.Full = false;
    const TCase cases[] = {
        {"design", design, 88, 228, 326, 257, 175, 219, 351, 374, 305, 315, 678, 593, 313, 99, 206, 313, 99, 288, 331, 379},
        {"wide", wide, 88, 228, 326, 257, 175, 219, 351, 374, 441, 315, 678, 593, 742, 242, 492, 742, 242, 289, 331, 951},
        {"half", half, 88, 228, 326, 257, 175, 219, 351, 374, 2, 315, 678, 593, 313, 99, 206, 313, 99, 288, 331, 379},
        {"not full", small, -1, -1, -1, -1, -1, -1, -1, -1, -1, 315, 678, 593, 313, 99, 206, 313, 99, 288, 331, 379},
    };
    for (const TCase& c : cases) {
        const THauptLayoutFigures f = ComputeHauptLayout(c.in);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f.TeSuMemoHeight, c.memoH);
        EXPECT_EQ(f.TeSuBETop, c.beTop);
        EXPECT_EQ(f.TeSuRGTop, c.rgTop);
        EXPECT_EQ(f.UnterMemoHeight, c.unterMemoH);
        EXPECT_EQ(f.AddrGridHeight, c.adH);
        EXPECT_EQ(f.AddressTop, c.addressTop);
        EXPECT_EQ(f.SuchErgHeight, c.suchH);
        EXPECT_EQ(f.OKTop, c.okTop);
        EXPECT_EQ(f.TreePanelWidth[0], c.tree0);
        EXPECT_EQ(f.SucheWidth, c.sucheW);
        EXPECT_EQ(f.OKLeft, c.okLeft);
        EXPECT_EQ(f.AbbruchLeft, c.abbruchLeft);
        EXPECT_EQ(f.BESColumn, c.bes);
        EXPECT_EQ(f.BGVNEUColumn, c.bgv);
        EXPECT_EQ(f.RGWColumn, c.rgw);
        EXPECT_EQ(f.CompanyColumn, c.company);
        EXPECT_EQ(f.CityColumn, c.city);
        EXPECT_EQ(f.TreeTextColumn[0], c.text0);
        EXPECT_EQ(f.OZTeSuLeft, c.ozLeft);
        EXPECT_EQ(f.TeSuValueWidth, c.valueW);
    }
    // The way back from a width to a percentage rounds: 305 of 763 is 39.97 percent and counts as
    // 40. Cutting off would lose a percent.
    EXPECT_EQ(TreePercentOf(305, 763), 40);
    EXPECT_EQ(TreePercentOf(381, 762), 50);
    // A tab without width cannot be divided by, so the share falls back to 40.
    EXPECT_EQ(TreePercentOf(5, 0), 40);
}

TEST(SymbolPicture, OnlyRegularPicturesInsideTheDataFolderAreShown) {
    platform::testing::EnsureQtApp<QApplication>();
    korund::testutil::ScratchDir dir;
    const std::string data = dir.Path() + "/Daten \xC3\xA4"; // a folder name with an umlaut (UTF-8 on disk)
    std::filesystem::create_directories(data + "/SYMBOLE");
    // The file is stored in upper case and asked for below in lower case with a backslash, so the
    // lookup has to ignore case and translate the separator.
    QImage(500, 200, QImage::Format_RGB32).save(QString::fromStdString(data + "/SYMBOLE/GUT.PNG"));
    { std::ofstream(data + "/SYMBOLE/LEER.PNG"); }  // no picture: width 0
    // A proper picture, so that its refusal below can only come from its place outside the data
    // folder.
    QImage(10, 10, QImage::Format_RGB32).save(QString::fromStdString(dir.Path() + "/DRAUSSEN.PNG"));
    ::mkfifo((data + "/SYMBOLE/ROHR.PNG").c_str(), 0600);
    const std::string dataSys = "Daten \xE4"; // CP1252 form of the folder name
    // The base path mixes both kinds of separator and carries the folder name in single-byte form,
    // while the file on disk has the UTF-8 name.
    const std::string base = platform::os::SystemPath(platform::os::AsNativePath(dir.Path())) + "/" + dataSys + "\\";
    const std::string notFound = "/x/NOTFOUND.WMF";

    const TSymbolPicture good = ResolveSymbolPicture(base, "symbole\\gut.png", notFound);
    EXPECT_TRUE(good.Found) << good.Path << " " << good.File;
    EXPECT_EQ(good.Width, 500);
    EXPECT_EQ(std::filesystem::path(good.File).filename(), "GUT.PNG");
    // Each entry fails for its own reason: an empty file, two paths leading out of the folder, a
    // pipe, a device, a missing file and a directory. Merely opening the pipe for reading would
    // block, and the device never ends.
    for (const char* bad : {"SYMBOLE\\LEER.PNG", "..\\DRAUSSEN.PNG", "..\\..\\x", "SYMBOLE\\ROHR.PNG", "/dev/zero",
                            "SYMBOLE\\FEHLT.WMF", "SYMBOLE"}) {
        const TSymbolPicture p = ResolveSymbolPicture(base, bad, notFound);
        EXPECT_FALSE(p.Found) << bad;
        EXPECT_EQ(p.File, notFound) << bad;
    }
    EXPECT_FALSE(ResolveSymbolPicture(base, "", notFound).Found);
    // No name at all is not the same as a missing picture: the file stays empty and the
    // placeholder is not used.
    EXPECT_EQ(ResolveSymbolPicture(base, "", notFound).File, "");

    // The scale is a whole percentage, cut off: 228 of 500 is 45.6 and gives 45. The last case, at
    // exactly 228, is still shown in full size.
    EXPECT_EQ(SymbolScale(250, 17, 500, 200), 45);
    // A picture without size gives 100 instead of a division by zero.
    EXPECT_EQ(SymbolScale(250, 17, 0, 0), 100);
    EXPECT_EQ(SymbolScale(250, 17, 100, 228), 100);
}

TEST(AddressText, NameTwoOnlyWhenThere) {
    platform::memtable::TMemTable t;
    // The fields must be defined before the table is opened.
    for (const char* f : {"COMPANY_NAME", "COMPANY_NAME2", "STREET", "COUNTRY", "ZIP", "CITY"})
        t.FieldDefs().Add(f, platform::db::TFieldType::ftString, 60);
    t.Open();
    t.Append();
    t.FieldByName("COMPANY_NAME").SetAsString("BG Bau");
    t.FieldByName("STREET").SetAsString("Hauptstr. 1");
    t.FieldByName("COUNTRY").SetAsString("D");
    t.FieldByName("ZIP").SetAsString("10115");
    t.FieldByName("CITY").SetAsString("Berlin");
    t.Post();
    // COMPANY_NAME2 was never set and leaves no gap. The empty line is a fixed part, between the
    // street and the line joined from country, ZIP and city.
    EXPECT_EQ(AddressLines(&t), (std::vector<std::string>{"BG Bau", "Hauptstr. 1", "", "D 10115 Berlin"}));
    t.Edit();
    t.FieldByName("COMPANY_NAME2").SetAsString("Bezirksverwaltung");
    t.Post();
    EXPECT_EQ(AddressLines(&t).size(), 5u);
    // The second name goes in directly below the first, moving the rest down by one.
    EXPECT_EQ(AddressLines(&t)[1], "Bezirksverwaltung");
}

TEST(SingleInstance, ASecondStartAsksTheFirstToComeToTheFront) {
    platform::testing::EnsureQtApp<QApplication>();
    // The process number keeps test programs running at the same time from meeting on one socket.
    const std::string name = "Vendaro2-test-" + std::to_string(::getpid()) + ".instance";
    TSingleInstance first(name);
    int activated = 0;
    first.OnActivate = [&] { ++activated; };
    // This call is not a mere query: the first instance takes the name with it, and the second can
    // find it only after that.
    EXPECT_FALSE(first.AlreadyRunning());
    // The second start asks from its own process; a socket of this process
    // answers the same way.
    TSingleInstance second(name);
    EXPECT_TRUE(second.AlreadyRunning());
    // The request reaches the first instance through the event loop. The loop ends as soon as it
    // arrives and gives up after 50 rounds of at most 20 ms, so a lost request fails the test and
    // does not hang it.
    for (int i = 0; i < 50 && activated == 0; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(activated, 1);
    // A socket file left by a run that ended is taken over.
    const std::string path = first.SocketPath();
    {
        // A name of its own is needed here, since under the shared one the first instance is still
        // listening and would answer.
        TSingleInstance gone("stale-" + name);
        // A plain file at the socket's path has nobody listening behind it, so its mere presence
        // must not count as a running instance.
        std::ofstream(gone.SocketPath()) << "";
        EXPECT_FALSE(gone.AlreadyRunning());
    }
    (void)path;
}
