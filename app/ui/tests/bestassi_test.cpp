// The order assistant: the order file read in the local number format and
// bounded, the invoice rule, the mail text, the printed form read back from
// a PDF file with its word positions, and the wizard with its mail and the
// addresses written back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QThread>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/core/crashreport.h"
#include "app/ui/bestassi.h"
#include "app/ui/diagnose.h"
#include "engine/storage/tests/storage_test_util.h"
#include "platform/gfx/tests/qt_app.h"
#include "platform/os/wholefile.h"
#include "platform/widgets/qtext.h"
#include "platform/win/prompt.h"

namespace {

// Goes up four levels from the test data folder. lexically_normal removes the ".." parts from the
// text alone, without looking at the disk.
const std::string OrderFile =
    (std::filesystem::path(SUITE_TEST_DATA_DIR) / ".." / ".." / ".." / ".." / "demo" / "data" / "SYSDATA" / "BESTELL.INI")
        .lexically_normal()
        .string();

// A printed word with its box in points, measured from the top left corner of the page, so a
// smaller YMin is higher up. Pages count from 1.
struct TWord {
    int Page;
    double XMin, YMin, XMax, YMax;
    std::string Text;
};

// An inch is 25.4 mm or 72 points, so the left margin of 20 mm lies at about 56.7 points.
constexpr double Pt(double mm) { return mm * 72.0 / 25.4; }

class OrderTest : public ::testing::Test {
public:
    // Fixes the number and date format, so the results do not depend on the machine's locale. The
    // application object has to exist before a form is built or text is drawn.
    void SetUp() override {
        platform::testing::EnsureQtApp<QApplication>();
        app::SetLocalDecimalSeparator(',');
        app::SetLocalDateFormat(&german);
    }
    void TearDown() override {
        app::SetLocalDecimalSeparator(0);
        // The format was handed over as a pointer to a member of the fixture, so it has to be
        // withdrawn before the fixture is destroyed.
        app::SetLocalDateFormat(nullptr);
    }
    // Reads the file anew on each call, so the prices follow the decimal separator set at that
    // moment.
    app::TOrderData Demo() {
        const platform::rtl::TMemIniFile f(OrderFile);
        return app::ReadOrderData(f, "bestellung@vendaro2.example");
    }
    static void Address(app::TOrderAddress& a) {
        a = {{"Vorname", "Erika"},   {"Name", "Muster"},        {"Zusatz", "Bauleitung"}, {"Strasse", "Weg 3"},
             {"Land", "D"},          {"PLZ", "10115"},          {"Ort", "Berlin"},       {"Telefon", "030 555123"},
             {"Fax", "030 555124"},  {"eMail", "e@example.org"}, {"Ansprechpartner", "Frau Muster"}};
    }
    // Prints to a PDF file and reads its words with their boxes (points).
    std::vector<TWord> PrintedWords(const app::TOrderData& d) {
        const std::string pdf = dir.Path() + "/order.pdf", html = dir.Path() + "/order.html";
        {
            // The inner block matters: the PDF is completed when the writer is destroyed, and
            // pdftotext must not read it earlier.
            QPdfWriter writer(QString::fromStdString(pdf));
            writer.setPageSize(QPageSize(QPageSize::A4));
            // Without margins the positions count from the edge of the sheet, as the expected
            // millimetres do.
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            writer.setResolution(300);
            app::PrintOrderForm(writer, d, "24.12.2026");
        }
        // Needs the pdftotext tool on the machine. With -bbox it writes the words with their boxes
        // instead of plain text.
        EXPECT_EQ(std::system(("pdftotext -bbox '" + pdf + "' '" + html + "'").c_str()), 0);
        const std::string text = platform::os::ReadWholeFile(html).value_or("");
        std::vector<TWord> words;
        int page = 0;
        // One expression finds page starts and words in the order of the document, so the counter
        // always holds the page of the word just found. The first page start raises it from 0 to
        // 1.
        const QRegularExpression re(
            "<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
        auto it = re.globalMatch(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        while (it.hasNext()) {
            const auto m = it.next();
            if (m.captured(0).startsWith("<page")) {
                ++page;
                continue;
            }
            words.push_back({page, m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                             m.captured(4).toDouble(), platform::widgets::FromQ(m.captured(5))});
        }
        return words;
    }
    // Gives the first match on the page or null. The pointer leads into the caller's list, so that
    // list has to be kept in a variable while the result is used.
    static const TWord* Find(const std::vector<TWord>& w, const std::string& text, int page = 1) {
        for (const TWord& x : w)
            if (x.Text == text && x.Page == page) return &x;
        return nullptr;
    }

    app::TLocalDateFormat german{"dd.MM.yyyy", '.'};
    korund::testutil::ScratchDir dir;
    platform::win::TScriptedPrompt prompt;
    platform::win::TPromptScope scope{prompt};
};

TEST_F(OrderTest, OrderFileInTheLocalNumberFormatAndBounded) {
    app::TOrderData d = Demo();
    ASSERT_EQ(d.Products.size(), 4u);
    EXPECT_DOUBLE_EQ(d.Products[0].Preis, 398.0);
    EXPECT_DOUBLE_EQ(d.Products[2].Preis, 89.5);
    EXPECT_EQ(d.Products[2].Group, "2. Nachschlagewerke");
    EXPECT_EQ(d.Products[0].Bezeichnung(), "Vendaro 2 Einzelplatzlizenz\r\nDatenpool mit Gef\xE4hrdungskatalog");
    EXPECT_EQ(d.PriceListLine(), "Preisliste Stand vom 01.01.2025 alle Preise sind in EUR + MwSt + Porto.");
    // The same file gives a price of 0 with the other separator: text that is no number in the
    // local format is not read in part as 398.
    app::SetLocalDecimalSeparator('.');
    EXPECT_DOUBLE_EQ(Demo().Products[0].Preis, 0);  // "398,00" is no number there
    EXPECT_DOUBLE_EQ(app::LocalTextToFloat("12.5"), 12.5);

    struct TCase {
        // A count that is zero, negative or no number gives no rows, and a huge one is cut to
        // MaxProducts, so the file cannot ask for an unbounded list.
        const char* anzahl;
        size_t rows;
    } cases[] = {{"0", 0}, {"-3", 0}, {"2147483647", size_t(app::MaxProducts)}, {"drei", 0}};
    for (const TCase& c : cases) {
        platform::rtl::TMemIniFile f(dir.Path() + "/B.INI");
        f.SetText(std::string("[Produkte]\r\nAnzahl=") + c.anzahl + "\r\nGruppe1=7\r\n");
        const app::TOrderData x = app::ReadOrderData(f, "m@example.org");
        EXPECT_EQ(x.Products.size(), c.rows) << c.anzahl;
        if (!x.Products.empty()) {
            // The group's number is followed by a dot and its name. Here the name is missing, so
            // "7. " is left, compared with "2. Nachschlagewerke" above.
            EXPECT_EQ(x.Products[0].Group, "7. ");
        }
        EXPECT_EQ(x.Stand, "<unbekannt>");
        // The file names no address for the order, so the one passed to ReadOrderData is used.
        EXPECT_EQ(x.OrderMail, "m@example.org");
    }
}

TEST_F(OrderTest, InvoiceDiffersOnlyWithOwnFields) {
    app::TOrderData d = Demo();
    Address(d.Delivery);
    // An invoice address left empty means the same as the delivery address and is no difference.
    EXPECT_FALSE(app::InvoiceDiffers(d));  // all empty
    d.Invoice = d.Delivery;
    d.Invoice["Telefon"] = "anders";
    EXPECT_FALSE(app::InvoiceDiffers(d));  // telephone is not compared
    d.Invoice["Ort"] = "Potsdam";
    EXPECT_TRUE(app::InvoiceDiffers(d));
}

TEST_F(OrderTest, OrderTextListsTheOrderedProducts) {
    app::TOrderData d = Demo();
    Address(d.Delivery);
    d.Products[0].Menge = 2;
    // Two at 398,00 and one at 89,50 make the total of 885,50 expected below.
    d.Products[2].Menge = 1;
    const std::string t = app::BuildOrderText(d, "24.12.2026");
    EXPECT_TRUE(t.starts_with("Tamberon Software GmbH, D-12345 Musterstadt\r\n\r\nLieferanschrift:\r\n   Muster, Erika\r\n"))
        << t;
    EXPECT_NE(t.find("\r\n   Ansprechpartner : Frau Muster\r\n"), std::string::npos);
    EXPECT_EQ(t.find("Rechnungsanschrift"), std::string::npos);
    EXPECT_NE(t.find("Bestellung vom 24.12.2026\r\n"), std::string::npos);
    char line[200];
    // Rebuilds the row with its column widths: the quantity right-aligned in 10 places, the name
    // filled up to 50. A change of spacing in the mail text has to be made here as well.
    std::snprintf(line, sizeof line, "%10d  %-50s           %s            %s\r\n", 2, "Vendaro 2 Einzelplatzlizenz",
                  "398,00", "796,00");
    EXPECT_NE(t.find(line), std::string::npos) << t;
    EXPECT_NE(t.find("\r\n            V2-1000\r\n"), std::string::npos);
    EXPECT_EQ(t.find("V2-1010"), std::string::npos);  // quantity 0
    std::snprintf(line, sizeof line, "            %-50s                           %8s\r\n", "GESAMT NETTO", "885,50");
    EXPECT_NE(t.find(line), std::string::npos) << t;
    EXPECT_TRUE(t.ends_with("bevor diese Lieferung abgesandt wird.\r\n"));
}

TEST_F(OrderTest, PrintedFormPositionsOnThePage) {
    app::TOrderData d = Demo();
    Address(d.Delivery);
    d.Invoice = d.Delivery;
    // A differing town is enough for the invoice address to be printed, and the word
    // "Rechnungsanschrift" is looked for below.
    d.Invoice["Ort"] = "Potsdam";
    d.Products[0].Menge = 2;
    // Ten of this product give 450,00, and with 796,00 for the first one the total is 1246,00.
    d.Products[3].Menge = 10;
    const std::vector<TWord> w = PrintedWords(d);
    ASSERT_FALSE(w.empty());
    const double tolerance = 1.5;
    // The fax headline centred on the page.
    const TWord* fax = Find(w, "Fax");
    ASSERT_TRUE(fax);
    const TWord* faxNumber = Find(w, "5550199");
    ASSERT_TRUE(faxNumber);
    // The middle between the first and the last word of the headline has to lie at half the A4
    // width of 210 mm.
    EXPECT_NEAR((fax->XMin + faxNumber->XMax) / 2, Pt(105), 3);
    struct TCase {
        const char* word;
        // True when the word ends at the given position, as right-aligned amounts do, and false
        // when it starts there.
        bool right;
        double mm;
    } cases[] = {{"Menge", false, 20},       {"Bezeichnung", false, 40}, {"Einzelpreis", false, 140},
                 {"Gesamtpreis", false, 173}, {"796,00", true, 190},     {"398,00", true, 155},
                 {"450,00", true, 190},       {"GESAMT", false, 40},     {"1246,00", true, 190},
                 {"Rechnungsanschrift", false, 120}, {"Unterschrift", false, 100}, {"24.12.2026", true, 200}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.word);
        const TWord* x = Find(w, c.word);
        ASSERT_TRUE(x);
        EXPECT_NEAR(c.right ? x->XMax : x->XMin, Pt(c.mm), tolerance);
    }
    // The quantities end at 28 mm, the order address starts at the margin, the delivery address at 120 mm.
    const TWord* ten = Find(w, "10");
    ASSERT_TRUE(ten);
    EXPECT_NEAR(ten->XMax, Pt(28), tolerance);
    const TWord* maker = Find(w, "Tamberon");
    ASSERT_TRUE(maker);
    EXPECT_NEAR(maker->XMin, Pt(20), tolerance);
    const TWord* erika = Find(w, "Erika");
    ASSERT_TRUE(erika);
    // The comma is part of the word and tells the name line apart from other places where the name
    // occurs.
    const TWord* muster = Find(w, "Muster,");
    ASSERT_TRUE(muster);
    EXPECT_NEAR(muster->XMin, Pt(120), tolerance);
    EXPECT_LT(Find(w, "Menge")->YMin, Find(w, "GESAMT")->YMin);
}

TEST_F(OrderTest, LongListsContinueOnNumberedPagesAndAWideFaxShrinks) {
    app::TOrderData d = Demo();
    Address(d.Delivery);
    // Far too wide for the page at a normal size, so the headline has to be made smaller.
    d.Maker["Fax"] = std::string(400, '9');
    d.Products.clear();
    // Forty products do not fit on one page. Each has its own name, so the last one can be looked
    // for.
    for (int i = 1; i <= 40; ++i) {
        app::TProduct p;
        p.Index = i;
        p.Menge = 1;
        p.Preis = 1;
        p.Produkt = "Artikel" + std::to_string(i);
        p.ArtikelNo = "A-" + std::to_string(i);
        d.Products.push_back(p);
    }
    const std::vector<TWord> w = PrintedWords(d);
    int pages = 0;
    for (const TWord& x : w) pages = std::max(pages, x.Page);
    EXPECT_GE(pages, 3);
    for (int page = 2; page <= pages; ++page) {
        SCOPED_TRACE(page);
        const TWord* head = Find(w, "Bestellung", page);
        ASSERT_TRUE(head);
        EXPECT_NEAR(head->XMin, Pt(20), 1.5);
        // The page number on the header's line, ending at the right margin.
        bool numbered = false;
        // The digit alone could also be a quantity or another number. It counts just when it ends
        // at 200 mm and stands within 2 points of the heading's height.
        for (const TWord& x : w)
            numbered = numbered || (x.Page == page && x.Text == std::to_string(page) &&
                                    std::abs(x.XMax - Pt(200)) < 1.5 && std::abs(x.YMin - head->YMin) < 2);
        EXPECT_TRUE(numbered);
    }
    // The closing part after the list may take the last page for itself, so the last product may
    // also be on the page before.
    ASSERT_TRUE(Find(w, "Artikel40", pages) || Find(w, "Artikel40", pages - 1));
    // The headline of a fax number too wide for any size stops at 1 point.
    const TWord* fax = Find(w, "Fax");
    ASSERT_TRUE(fax);
    EXPECT_LT(fax->YMax - fax->YMin, 3);
}

TEST_F(OrderTest, WizardPagesMailAndAddressesWrittenBack) {
    const std::string file = dir.Path() + "/BESTELL.INI";
    // The wizard writes the addresses back into its file, so it gets a copy and the demo file
    // stays unchanged.
    std::filesystem::copy_file(OrderFile, file);
    const std::string bin = dir.Path() + "/bin", record = dir.Path() + "/mail.txt";
    std::filesystem::create_directories(bin);
    // A small script takes the place of the mail program and writes each argument followed by a
    // line "--". It fills a temporary file and renames it at the end, so the record is complete as
    // soon as it exists.
    std::ofstream(bin + "/xdg-email") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n--\\n' \"$a\"; done > '" << record
                                      << ".tmp'\nmv '" << record << ".tmp' '" << record << "'\n";
    ::chmod((bin + "/xdg-email").c_str(), 0755);
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The script's folder comes first in the search path and so wins over an installed xdg-email.
    // The old path stays behind it, because the script itself needs mv.
    setenv("PATH", (bin + ":" + savedPath).c_str(), 1);
    const std::string savedProgram = app::CrashReporterSettings().mailProgram;
    app::CrashReporterSettings().mailProgram = "xdg-email";
    {
        app::TfrmBestAssi form("Bestellassistent Vendaro 2");
        ASSERT_TRUE(form.LoadOrderData(file));
        form.show();
        EXPECT_EQ(platform::widgets::FromQ(form.lblName1->text()), "Tamberon Software GmbH");
        EXPECT_FALSE(form.btnBack->isEnabled());
        form.btnNextClick();
        EXPECT_EQ(form.PageIndex(), 1);
        form.edtLiefer["Name"]->setText("Muster");
        form.edtLiefer["Ort"]->setText("Berlin");
        // Copies the delivery address into the invoice fields, which is where the town written
        // back at the end comes from.
        form.btnReadLieferClick();
        EXPECT_EQ(platform::widgets::FromQ(form.edtRechnung["Ort"]->text()), "Berlin");
        form.btnNextClick();
        form.SetQuantity(1, 3);
        form.btnNextClick();
        EXPECT_EQ(form.PageIndex(), 3);
        // On the last page the buttons change their meaning: Next prints and Back sends the mail,
        // which the two clicks below rely on.
        EXPECT_EQ(platform::widgets::FromQ(form.btnNext->text()), "&Drucken");
        EXPECT_EQ(platform::widgets::FromQ(form.btnBack->text()), "&eMail");
        EXPECT_EQ(platform::widgets::FromQ(form.btnCancel->text()), "B&eenden");
        // The tree holds just what was ordered: one group with one product under it.
        ASSERT_EQ(form.dbgProdukteSelected->topLevelItemCount(), 1);
        EXPECT_EQ(form.dbgProdukteSelected->topLevelItem(0)->childCount(), 1);
        int printed = 0;
        // Takes the place of the real printing, so no printer or print dialog is needed.
        form.OnPrint = [&](app::TfrmBestAssi&) { ++printed; };
        form.btnNextClick();
        EXPECT_EQ(printed, 1);
        form.btnBackClick();  // mail
        EXPECT_TRUE(prompt.Requests().empty());
        form.reject();
    }
    QElapsedTimer clock;
    // The mail program runs as a process of its own and may finish after the form has gone. The
    // loop looks every 20 ms and gives up after 10 seconds, in which case the record reads as
    // empty and the checks below fail.
    clock.start();
    while (!std::filesystem::exists(record) && clock.elapsed() < 10000) QThread::msleep(20);
    const std::string args = platform::os::ReadWholeFile(record).value_or("");
    EXPECT_NE(args.find("--subject\n--\nBestellassistent Vendaro 2\n--\n"), std::string::npos) << args;
    EXPECT_NE(args.find("Vendaro 2 Zusatzlizenz"), std::string::npos) << args;
    EXPECT_TRUE(args.ends_with("bestellung@tamberon.example.org\n--\n")) << args;
    const platform::rtl::TMemIniFile written(file);
    EXPECT_EQ(written.ReadString("Lieferadresse", "Name", ""), "Muster");
    EXPECT_EQ(written.ReadString("Rechnungsadresse", "Ort", ""), "Berlin");
    // The product entries are still there, so writing the addresses back has not replaced the rest
    // of the file.
    EXPECT_EQ(written.ReadInteger("Produkte", "Anzahl", 0), 4);

    // Without a mail program: the message, the window stays.
    setenv("PATH", savedPath.c_str(), 1);
    // A path at which nothing exists makes the start fail whatever is installed on the machine.
    app::CrashReporterSettings().mailProgram = dir.Path() + "/fehlt";
    {
        app::TfrmBestAssi form("Bestellassistent Vendaro 2");
        ASSERT_TRUE(form.LoadOrderData(file));
        form.SendOrderMail();
        ASSERT_EQ(prompt.Requests().size(), 1u);
        EXPECT_EQ(prompt.Last().text, "Fehler bei Aufruf des Mail Programmes !!!");
    }
    app::CrashReporterSettings().mailProgram = savedProgram;
}

}  // namespace
