/*
 * Runs an order wizard: products and addresses come from an INI file, the user fills in
 * quantities, and the order is printed or mailed. LoadOrderData reads the file into data_ and
 * fills the widgets. From then on the address fields hold the current addresses while data_ holds
 * the quantities, and Data() merges both for output. PrintOrderForm and BuildOrderText work from
 * such a TOrderData and do not touch the dialog. WriteBack puts the addresses back into the file
 * once, when the dialog ends or is destroyed.
 */
#include "app/ui/bestassi.h"

#include <QApplication>
#include <QDate>
#include <QFontMetricsF>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>

#include "app/ui/diagnose.h"
#include "app/ui/htmlhelp.h"
#include "app/ui/mailhandover.h"
#include "app/ui/vidlg.h"
#include "platform/widgets/hints.h"
#include "platform/widgets/qtext.h"
#include "platform/win/prompt.h"

namespace app {

using platform::widgets::FromQ;
using platform::widgets::ToQ;

namespace {

// Zero means no override, and the separator is then taken from the locale. It affects the reading
// of prices as well as their output.
char decimalOverride = 0;

// A missing key reads as empty text; find also works on a const map and adds no entry, unlike the
// index operator.
std::string Get(const TOrderAddress& a, const char* key) {
    auto it = a.find(key);
    return it == a.end() ? std::string() : it->second;
}

// Declared apart from its definition because the attribute, which lets the compiler check the
// arguments against the format, is not accepted on a definition.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would need, or a negative number on an error. The
    // clamp limits it to what the buffer holds: at most 1023 characters, none after an error.
    return std::string(buffer, static_cast<size_t>(std::clamp(n, 0, int(sizeof buffer) - 1)));
}

// A text without CR comes back whole, since find then gives npos.
std::string FirstLine(const std::string& s) { return s.substr(0, s.find('\r')); }

// Shared by the mail text and the printed form, which both set a blank line after the second
// entry. Literals are split after \xFC where a following b would count as a hex digit.
constexpr const char* Notes[4] = {
    "Alle Preise sind Nettopreise und verstehen sich zuz\xFCglich der gesetzlichen Mehrwertsteuer",
    "und der Versandkosten. Preis\xE4nderungen und Irrt\xFCmer sind vorbehalten.",
    "Sollten sich gegen\xFC""ber diesen Preisen Preis\xE4nderungen ergeben haben, werden wir",
    "Sie auf jeden Fall dar\xFC""ber informieren, bevor diese Lieferung abgesandt wird."};

}  // namespace

// ---------------------------------------------------------------- numbers

char LocalDecimalSeparator() {
    if (decimalOverride) return decimalOverride;
    const QString p = QLocale().decimalPoint();
    return p.isEmpty() ? '.' : static_cast<char>(p[0].toLatin1());
}

void SetLocalDecimalSeparator(char separator) { decimalOverride = separator; }

// Reads a number in the local notation and gives 0 for any text that is not a number as a whole.
// With a comma as separator "12,50" gives 12.5, while "1.250,00" gives 0 because the dot is
// refused.
double LocalTextToFloat(const std::string& text) {
    std::string t;
    const char sep = LocalDecimalSeparator();
    for (char c : text) {
        if (c == sep) t += '.';
        else if (c == '.' && sep != '.') return 0;
        else t += c;
    }
    while (!t.empty() && t.front() == ' ') t.erase(0, 1);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    double v = 0;
    // from_chars ignores the locale and knows the point alone, hence the replacement above.
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    // The parse must reach the end of the text: "12,50 EUR" gives 0, not 12.5.
    return r.ec == std::errc() && r.ptr == t.data() + t.size() && !t.empty() ? v : 0;
}

// The width is a minimum, filled with blanks on the left: 12.5 in width 8 gives three blanks and
// "12,50" where the comma is the separator. Width 0 adds none.
std::string FormatAmount(double value, int width) {
    std::string s = Printf("%*.2f", width, value);
    std::replace(s.begin(), s.end(), '.', LocalDecimalSeparator());
    return s;
}

// ---------------------------------------------------------------- data

std::string TOrderData::PriceListLine() const {
    return "Preisliste Stand vom " + Stand + " alle Preise sind in " + Currency + " " + PreisZusatz;
}

// Builds the order from the file's sections, with a default for each missing entry. Product keys
// carry a number that starts at 1: "Preis1", "Artikel1" and so on.
TOrderData ReadOrderData(const platform::rtl::TMemIniFile& f, const std::string& defaultOrderMail) {
    TOrderData d;
    for (const char* k : {"Name1", "Name2", "Strasse", "Ort", "Telefon", "Fax", "eMail"})
        d.Maker[k] = f.ReadString("Adresse", k, "");
    d.Stand = f.ReadString("Bestellinfo", "Stand", "<unbekannt>");
    d.Currency = f.ReadString("Bestellinfo", "Currency", "EUR");
    d.PreisZusatz = f.ReadString("Bestellinfo", "PreisZusatz", "+ MwSt + Porto.");
    d.OrderMail = f.ReadString("Bestellinfo", "eMail", defaultOrderMail);
    // A negative count reads as none, and a count above MaxProducts is cut to it.
    const int count = std::clamp(f.ReadInteger("Produkte", "Anzahl", 0), 0, MaxProducts);
    for (int i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        TProduct p;
        p.Index = i;
        p.GroupNo = f.ReadInteger("Produkte", "Gruppe" + n, 0);
        // Read as text because the file holds prices in the local notation.
        p.Preis = LocalTextToFloat(f.ReadString("Produkte", "Preis" + n, "0"));
        p.ArtikelNo = f.ReadString("Produkte", "Artikel" + n, "").substr(0, 25);
        p.Produkt = f.ReadString("Produkte", "Produkt" + n, "");
        p.Zusatz = f.ReadString("Produkte", "Zusatz" + n, "");
        // The group is looked up in two steps: "Gruppe3" with the value 2 leads to the key "2" in
        // "Produktgruppen", and if that holds "Software" the heading is "2. Software". Products
        // with the same heading share a group in the grids.
        p.Group = (std::to_string(p.GroupNo) + ". " +
                   f.ReadString("Produktgruppen", f.ReadString("Produkte", "Gruppe" + n, ""), ""))
                      .substr(0, 150);
        d.Products.push_back(std::move(p));
    }
    // The invoice address below takes the first InvoiceKeyCount keys of the same list, so the
    // order of DeliveryKeys decides which ones it goes without.
    for (const char* k : DeliveryKeys) d.Delivery[k] = f.ReadString("Lieferadresse", k, "");
    for (int i = 0; i < InvoiceKeyCount; ++i) d.Invoice[DeliveryKeys[i]] = f.ReadString("Rechnungsadresse", DeliveryKeys[i], "");
    return d;
}

// Decides whether the outputs contain an invoice address. Telephone, fax and mail take no part in
// the comparison, so a difference in those alone does not count.
bool InvoiceDiffers(const TOrderData& d) {
    static constexpr const char* keys[] = {"Vorname", "Name", "Zusatz", "Strasse", "Land", "PLZ", "Ort"};
    bool allEmpty = true;
    for (const char* k : keys) allEmpty = allEmpty && Get(d.Invoice, k).empty();
    // An invoice address left blank means the delivery address applies, although the two differ as
    // texts.
    if (allEmpty) return false;
    // One differing field is enough; an invoice with just the town filled in therefore counts.
    for (const char* k : keys)
        if (Get(d.Invoice, k) != Get(d.Delivery, k)) return true;
    return false;
}

std::string SenderLine(const TOrderData& d) {
    // The dots stand even between empty parts, so a missing "Zusatz" leaves two in a row.
    const char* dot = " \xB7 ";
    return Get(d.Delivery, "Name") + dot + Get(d.Delivery, "Zusatz") + dot + Get(d.Delivery, "Strasse") + dot +
           Get(d.Delivery, "PLZ") + " " + Get(d.Delivery, "Ort");
}

std::string TodayText() {
    return FromQ(QDate::currentDate().toString(ToQ(LocalDateFormat().ShortDate)));
}

// Composes the mail's plain text, with columns made of blanks. The sum covers the lines that are
// listed, those with a quantity above zero.
std::string BuildOrderText(const TOrderData& d, const std::string& date) {
    std::string t;
    auto line = [&t](const std::string& s) { t += s + "\r\n"; };
    auto addressBlock = [&](const TOrderAddress& a) {
        line("   " + Get(a, "Name") + ", " + Get(a, "Vorname"));
        line("   " + Get(a, "Zusatz"));
        line("   " + Get(a, "Strasse"));
        line("   " + Get(a, "Land") + "-" + Get(a, "PLZ") + " " + Get(a, "Ort"));
        line("   Telefon " + Get(a, "Telefon"));
        line("   Fax " + Get(a, "Fax"));
        line("   e-Mail " + Get(a, "eMail"));
    };
    line(Get(d.Maker, "Name1") + ", " + Get(d.Maker, "Ort"));
    line("");
    line("Lieferanschrift:");
    addressBlock(d.Delivery);
    line("");
    line("   Ansprechpartner : " + Get(d.Delivery, "Ansprechpartner"));
    line("");
    if (InvoiceDiffers(d)) {
        line("Rechnungsanschrift:");
        addressBlock(d.Invoice);
        line("");
    }
    line("Bestellung vom " + date);
    line("");
    line(d.PriceListLine());
    line("");
    // The widths have to suit those of the product and total lines below. %-50s pads but does not
    // cut, so a longer description pushes the prices of its own line to the right.
    line(Printf("%-10s  %-50s   %-15s  %-15s", "Menge", "Bezeichnung", "Einzelpreis", "Gesamtpreis"));
    double sum = 0;
    for (const TProduct& p : d.Products) {
        if (p.Menge <= 0) continue;
        // The number is right-aligned in 10 places and the article number below is indented by 12,
        // which puts it under the description.
        line(Printf("%10d  %-50s           ", p.Menge, FirstLine(p.Bezeichnung()).c_str()) + FormatAmount(p.Preis, 6) +
             "            " + FormatAmount(p.PosPreis(), 6));
        line("            " + p.ArtikelNo);
        sum += p.PosPreis();
    }
    line("");
    line(Printf("            %-50s                           ", "GESAMT NETTO") + FormatAmount(sum, 8));
    line("");
    line(Notes[0]);
    line(Notes[1]);
    line("");
    line(Notes[2]);
    line(Notes[3]);
    return t;
}

// ---------------------------------------------------------------- the printed form

namespace {

// Draws text at positions given in millimetres from the paper's upper left corner, where y is the
// top of the current line. The drawing methods leave y alone, so several columns can share a line
// until NewLine moves on. Page breaks happen just where the caller asks for them with BreakIfFull.
class TFormPen {
public:
    TFormPen(QPagedPaintDevice& device, QPainter& painter, std::string header)
        : device_(device), p_(painter), header_(std::move(header)) {
        // Dots per millimetre, from 25.4 mm to the inch: 300 dpi gives about 11.8.
        dpmm_ = device.logicalDpiX() / 25.4;
        const QPageLayout layout = device.pageLayout();
        const QSizeF paper = layout.fullRect(QPageLayout::Millimeter).size();
        pageW = paper.width();
        pageH = paper.height();
        // The painter's origin is the corner of the printable area, not of the paper. Draw
        // subtracts these margins so that positions still count from the paper's edge.
        offsetX_ = layout.paintRect(QPageLayout::Millimeter).left();
        offsetY_ = layout.paintRect(QPageLayout::Millimeter).top();
        y = Top;
        SetFont(10);
    }
    static constexpr double Left = 20, Right = 10, Top = 20, Bottom = 20;
    double pageW = 210, pageH = 297, y = Top;
    int page = 1;

    void SetFont(double points, bool bold = false, bool italic = false, bool underline = false) {
        font_ = QFont("Arial");
        font_.setStyleHint(QFont::SansSerif);
        font_.setPointSizeF(points);
        font_.setBold(bold);
        font_.setItalic(italic);
        font_.setUnderline(underline);
        p_.setFont(font_);
    }
    void Bold(bool on) { font_.setBold(on), p_.setFont(font_); }
    void Underline(bool on) { font_.setUnderline(on), p_.setFont(font_); }
    double Width(const std::string& text) const {
        // Measured with the device's metrics; those of the screen would give widths that do not
        // match the print.
        return QFontMetricsF(font_, &device_).horizontalAdvance(ToQ(text)) / dpmm_;
    }
    double LineHeight() const { return QFontMetricsF(font_, &device_).lineSpacing() / dpmm_; }
    void NewLine(int n = 1) {
        // The step depends on the font set at this moment, so the order of SetFont and NewLine
        // changes the spacing.
        for (int i = 0; i < n; ++i) y += LineHeight();
        x_ = Left;
    }
    // Starts a new page when the position has reached the foot margin.
    void BreakIfFull() {
        // On A4 a new page starts once y reaches 297 - 20 = 277 mm.
        if (y < pageH - Bottom) return;
        device_.newPage();
        ++page;
        y = Top;
        // The page header needs its own font, while the caller expects to go on in the one it had
        // set.
        const QFont saved = font_;
        SetFont(10, true);
        Left_("Bestellung " + header_, Left);
        Right_(std::to_string(page), pageW - Right);
        NewLine(3);
        font_ = saved;
        p_.setFont(font_);
    }
    // Leaves the print position at the end of the text, where Text continues.
    void Left_(const std::string& text, double at) { Draw(text, at), x_ = at + Width(text); }
    // The given position is the right edge, which lines up amounts of different length.
    void Right_(const std::string& text, double at) { Draw(text, at - Width(text)), x_ = at; }
    void Centre(const std::string& text, double at) { Draw(text, at - Width(text) / 2), x_ = at + Width(text) / 2; }
    // At the print position, which then moves on.
    void Text(const std::string& text) { Left_(text, x_); }

private:
    void Draw(const std::string& text, double atMm) {
        const double ascent = QFontMetricsF(font_, &device_).ascent();
        // drawText expects the baseline, so the ascent is added to make y the top of the line.
        // With 300 dpi and a left margin of 5 mm, a text at 20 mm starts at 15 * 11.8 = 177 dots.
        p_.drawText(QPointF((atMm - offsetX_) * dpmm_, (y - offsetY_) * dpmm_ + ascent), ToQ(text));
    }
    QPagedPaintDevice& device_;
    QPainter& p_;
    std::string header_;
    QFont font_;
    double dpmm_ = 1, offsetX_ = 0, offsetY_ = 0, x_ = Left;
};

}  // namespace

// Prints the order form from top to bottom in the numbered steps below. A left column starts at 20
// mm and the address column at 120 mm; both are drawn at the same y before each NewLine.
void PrintOrderForm(QPagedPaintDevice& device, const TOrderData& d, const std::string& date) {
    // Declared before the pen, which keeps a reference to it.
    QPainter painter(&device);
    const std::string sender = SenderLine(d);
    TFormPen pen(device, painter, sender);
    const double L = TFormPen::Left;
    // 1. The fax headline, as large as fits the page (never below 1 point).
    const std::string fax = "Fax " + Get(d.Maker, "Fax");
    // Measured against the full paper width rather than the space between the margins, as the line
    // is centred on the paper.
    double size = 44;
    pen.SetFont(size, true, true);
    while (pen.Width(fax) > pen.pageW && size > 1) pen.SetFont(--size, true, true);
    pen.Centre(fax, pen.pageW / 2);
    pen.NewLine();
    // 2. The sender line.
    pen.SetFont(8);
    pen.NewLine(3);
    pen.Underline(true);
    pen.Left_(sender, L);
    pen.Left_("Lieferanschrift :", 120);
    pen.Underline(false);
    // Set before the line feed, so the gap is two lines of 10 points, not of 8.
    pen.SetFont(10);
    pen.NewLine(2);
    // 3. The order address and the delivery address.
    const TOrderAddress& a = d.Delivery;
    auto nameLine = [](const TOrderAddress& x) {
        // The comma appears with a first name alone; a company without one is printed as its bare
        // name.
        return Get(x, "Name") + (Get(x, "Vorname").empty() ? "" : ", " + Get(x, "Vorname"));
    };
    pen.Left_(Get(d.Maker, "Name1"), L);
    pen.Left_(nameLine(a), 120);
    pen.NewLine();
    pen.Left_(Get(d.Maker, "Name2"), L);
    pen.Left_(Get(a, "Zusatz"), 120);
    pen.NewLine();
    pen.Left_(Get(d.Maker, "Strasse"), L);
    pen.Left_(Get(a, "Strasse"), 120);
    pen.NewLine(2);
    pen.Bold(true);
    pen.Left_(Get(d.Maker, "Ort"), L);
    // The three parts run on from one another and give, for example, "D-12345 Ort"; Text starts
    // where the previous part ended.
    pen.Left_(Get(a, "Land") + "-", 120);
    pen.Text(Get(a, "PLZ") + " ");
    pen.Text(Get(a, "Ort"));
    pen.Bold(false);
    pen.NewLine(2);
    pen.Left_("Telefon " + Get(a, "Telefon"), 120);
    pen.NewLine();
    pen.Left_("Fax " + Get(a, "Fax"), 120);
    pen.NewLine();
    pen.Left_("e-Mail " + Get(a, "eMail"), 120);
    pen.NewLine();
    // An empty contact person takes up no space, unlike the empty telephone, fax and mail lines
    // above, which keep their captions.
    if (!Get(a, "Ansprechpartner").empty()) {
        pen.NewLine();
        pen.Left_("Ansprechpartner : " + Get(a, "Ansprechpartner"), 120);
        pen.NewLine();
    }
    // 4. The invoice address when it differs.
    if (InvoiceDiffers(d)) {
        const TOrderAddress& r = d.Invoice;
        pen.NewLine();
        pen.SetFont(8, false, false, true);
        pen.Left_("Rechnungsanschrift :", 120);
        pen.Underline(false);
        pen.NewLine();
        pen.Left_(nameLine(r), 120);
        pen.NewLine();
        if (!Get(r, "Zusatz").empty()) {
            pen.Left_(Get(r, "Zusatz"), 120);
            pen.NewLine();
        }
        pen.Left_(Get(r, "Strasse"), 120);
        pen.NewLine(2);
        pen.Bold(true);
        pen.Left_(Get(r, "Land") + "-", 120);
        pen.Text(Get(r, "PLZ") + " ");
        pen.Text(Get(r, "Ort"));
        pen.Bold(false);
        pen.NewLine();
        // The line feed goes before each entry except the first one printed. With fax and mail
        // alone there is one feed between them, and none is left over at the end.
        bool first = true;
        for (const auto& [key, caption] : {std::pair{"Telefon", "Telefon"}, std::pair{"Fax", "Fax"},
                                           std::pair{"eMail", "e-Mail"}}) {
            if (Get(r, key).empty()) continue;
            if (!first) pen.NewLine();
            pen.Left_(std::string(caption) + " " + Get(r, key), 120);
            first = false;
        }
    }
    // 5. The heading with the date and the price list.
    pen.NewLine(2);
    pen.SetFont(16, true);
    pen.Left_("Bestellung", L);
    // Back to 10 points before the date, which shares the line with the larger heading.
    pen.SetFont(10);
    pen.Right_(date, pen.pageW - TFormPen::Right);
    pen.NewLine(2);
    pen.Left_(d.PriceListLine(), L);
    pen.NewLine(2);
    // 6. Column headings.
    pen.SetFont(8, true);
    // Headings are left-aligned, but the figures below end at fixed right edges: the quantity at
    // 28 mm, the single price at 155 mm and the total at 190 mm.
    pen.Left_("Menge", L);
    pen.Left_("Bezeichnung", L + 20);
    pen.Left_("Einzelpreis", L + 120);
    pen.Left_("Gesamtpreis", L + 153);
    pen.SetFont(10);
    pen.NewLine(2);
    // 7. The ordered products.
    double sum = 0;
    for (const TProduct& p : d.Products) {
        // Products that were not ordered are left out here as in the mail text.
        if (p.Menge <= 0) continue;
        pen.Right_(std::to_string(p.Menge), L + 8);
        pen.Bold(true);
        pen.Left_(FirstLine(p.Bezeichnung()), L + 20);
        pen.Bold(false);
        pen.Right_(FormatAmount(p.Preis, 8), L + 135);
        pen.Right_(FormatAmount(p.PosPreis(), 8), L + 170);
        pen.NewLine();
        pen.SetFont(8);
        pen.Left_(p.ArtikelNo, L + 20);
        pen.NewLine();
        // Restored before the empty line, and for the next product's first line.
        pen.SetFont(10);
        pen.NewLine();
        sum += p.PosPreis();
        // Checked after the complete entry, so a break does not separate a product from its
        // article number.
        pen.BreakIfFull();
    }
    // 8. The total.
    pen.Bold(true);
    pen.Left_("GESAMT NETTO", L + 20);
    // An order without a sum prints the caption with no amount.
    if (sum > 0) pen.Right_(FormatAmount(sum, 8), L + 170);
    pen.Bold(false);
    pen.NewLine(2);
    // 9. The notes and the signature line.
    for (int i = 0; i < 4; ++i) {
        // Checked for each line, because the notes may start just above the foot margin.
        pen.BreakIfFull();
        pen.Left_(Notes[i], L);
        // The second note ends the first paragraph, so an empty line follows it.
        pen.NewLine(i == 1 ? 2 : 1);
    }
    pen.NewLine(3);
    // Comes after the three line feeds, so the signature line moves to a new page if that space
    // has reached the margin.
    pen.BreakIfFull();
    pen.Left_("Ort, Datum :", L);
    pen.Left_("Unterschrift :", 100);
    pen.NewLine();
}

// ---------------------------------------------------------------- the component

bool TKV_OrderDlg::Execute(QWidget* parent) {
    TfrmBestAssi form(Caption, parent);
    // LoadOrderData has already shown its message when it fails, so the dialog is not opened.
    if (!form.LoadOrderData(IniFile)) return false;
    return form.exec() == QDialog::Accepted;
}

// ---------------------------------------------------------------- the wizard

namespace {

QLabel* Label(QWidget* parent, const char* name, bool bold = false) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

// Both product lists use this layout, so the columns of the entry page and the summary agree;
// column 0 is the quantity.
QTreeWidget* ProductGrid(QWidget* parent, const char* name) {
    auto* g = new QTreeWidget(parent);
    g->setObjectName(name);
    g->setHeaderLabels({ToQ("Menge"), ToQ("Bezeichnung"), ToQ("Einzelpreis"), ToQ("Gesamtpreis")});
    g->setColumnWidth(0, 60);
    g->setColumnWidth(1, 220);
    return g;
}

}  // namespace

// Builds the four wizard pages and the button row. The pages are addressed by index, so the order
// in which they are added must match the cases in pcBestAssiChange.
TfrmBestAssi::TfrmBestAssi(const std::string& caption, QWidget* parent) : QDialog(parent) {
    setObjectName("frmBestAssi");
    setWindowTitle(ToQ(caption));
    resize(498, 372);
    platform::widgets::SetHelpContext(this, 1000);
    auto* root = new QVBoxLayout(this);
    lblTitle = new QLabel(ToQ("Bestellung erfassen"), this);
    QFont big = lblTitle->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 3);
    lblTitle->setFont(big);
    lblSubTitle = new QLabel(this);
    lblSubTitle->setObjectName("lblSubTitle");
    lblSubTitle->setWordWrap(true);
    root->addWidget(lblTitle);
    root->addWidget(lblSubTitle);
    pcBestAssi = new QStackedWidget(this);
    pcBestAssi->setObjectName("pcBestAssi");
    root->addWidget(pcBestAssi, 1);

    tsBestellinfo = new QWidget(pcBestAssi);
    auto* info = new QFormLayout(tsBestellinfo);
    info->addRow(new QLabel(ToQ("Bestellanschrift"), tsBestellinfo));
    lblName1 = Label(tsBestellinfo, "lblName1", true);
    lblName2 = Label(tsBestellinfo, "lblName2");
    lblStrasse = Label(tsBestellinfo, "lblStrasse");
    lblOrt = Label(tsBestellinfo, "lblOrt", true);
    lblTelefon = Label(tsBestellinfo, "lblTelefon");
    lblFax = Label(tsBestellinfo, "lblFax");
    lblEMail = Label(tsBestellinfo, "lblEMail");
    for (QLabel* l : {lblName1, lblName2, lblStrasse, lblOrt}) info->addRow(l);
    info->addRow(ToQ("Telefon"), lblTelefon);
    info->addRow(ToQ("Fax"), lblFax);
    info->addRow(ToQ("e-Mail"), lblEMail);
    pcBestAssi->addWidget(tsBestellinfo);

    tsAdresse = new QWidget(pcBestAssi);
    pcAdresse = new QTabWidget(tsAdresse);
    (new QVBoxLayout(tsAdresse))->addWidget(pcAdresse);
    // Paired by index with DeliveryKeys: a key inserted there needs its caption at the same place.
    // The split literal keeps the e from being read as part of \xDF.
    static constexpr const char* captions[] = {"Vorname", "Name",    "Zusatz", "Stra\xDF""e", "Land",           "PLZ",
                                               "Ort",     "Telefon", "Fax",    "e-Mail",     "Ansprechpartner"};
    // Adds a tab with the first count keys and records each field under its key, which lets
    // loading, merging and writing back loop over the map. The returned layout allows further
    // rows, such as the copy button.
    auto addressPage = [&](const char* title, std::map<std::string, QLineEdit*>& edits, int count, const char* prefix) {
        auto* page = new QWidget(pcAdresse);
        auto* form = new QFormLayout(page);
        for (int i = 0; i < count; ++i) {
            auto* e = new QLineEdit(page);
            e->setObjectName(ToQ(std::string(prefix) + DeliveryKeys[i]));
            edits[DeliveryKeys[i]] = e;
            form->addRow(ToQ(captions[i]), e);
        }
        pcAdresse->addTab(page, ToQ(title));
        return form;
    };
    addressPage("Lieferanschrift", edtLiefer, 11, "edtL");
    QFormLayout* invoice = addressPage("Rechnungsanschrift", edtRechnung, InvoiceKeyCount, "edtR");
    btnReadLiefer = new QPushButton(ToQ("von Lieferanschrift \xFC""bernehmen"), this);
    btnReadLiefer->setObjectName("btnReadLiefer");
    invoice->addRow(btnReadLiefer);
    connect(btnReadLiefer, &QPushButton::clicked, this, [this] { btnReadLieferClick(); });
    pcBestAssi->addWidget(tsAdresse);

    tsProdukte = new QWidget(pcBestAssi);
    auto* prod = new QVBoxLayout(tsProdukte);
    lblPreislistenstand = Label(tsProdukte, "lblPreislistenstand");
    auto* note = new QLabel(ToQ("Irrt\xFCmer und Preis\xE4nderungen vorbehalten. Sollten wir jedoch eine Bestellung mit "
                                "falschen Preisen erhalten, dann rufen wir zur\xFC""ck bevor wir die Bestellung "
                                "absenden."),
                            tsProdukte);
    note->setWordWrap(true);
    dbgProducts = ProductGrid(tsProdukte, "dbgProducts");
    lblSumme = Label(tsProdukte, "lblSumme", true);
    lblSumme->setAlignment(Qt::AlignRight);
    prod->addWidget(lblPreislistenstand);
    prod->addWidget(note);
    prod->addWidget(dbgProducts, 1);
    prod->addWidget(lblSumme);
    connect(dbgProducts, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        // The signal comes for any column and for group rows too. Product rows are known by the
        // index stored under UserRole, which group rows lack.
        if (column != 0 || !item->data(0, Qt::UserRole).isValid()) return;
        const int i = item->data(0, Qt::UserRole).toInt();
        bool ok = false;
        const int q = item->text(0).toInt(&ok);
        // Text that is no whole number counts as 0. SetQuantity refills the grid and thereby
        // deletes the item, so it must not be used after this call.
        SetQuantity(i, ok ? q : 0);
    });
    pcBestAssi->addWidget(tsProdukte);

    tsSummary = new QWidget(pcBestAssi);
    dbgProdukteSelected = ProductGrid(tsSummary, "dbgProdukteSelected");
    (new QVBoxLayout(tsSummary))->addWidget(dbgProdukteSelected);
    pcBestAssi->addWidget(tsSummary);

    auto* buttons = new QHBoxLayout;
    btnBack = new QPushButton(this);
    btnBack->setObjectName("btnBack");
    btnNext = new QPushButton(this);
    btnNext->setObjectName("btnNext");
    btnCancel = new QPushButton(ToQ("Abbrechen"), this);
    btnCancel->setObjectName("btnCancel");
    // Keeps Enter in an address field from pressing one of the buttons.
    for (QPushButton* b : {btnBack, btnNext, btnCancel}) b->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(btnBack);
    buttons->addWidget(btnNext);
    buttons->addWidget(btnCancel);
    root->addLayout(buttons);
    connect(btnBack, &QPushButton::clicked, this, [this] { btnBackClick(); });
    connect(btnNext, &QPushButton::clicked, this, [this] { btnNextClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
    InstallHelpKey(this);
    // Comes last because it sets the subtitle and the buttons, which must exist by then.
    SetPage(0);
}

// Covers a dialog destroyed without passing through done. The fields still exist here, since child
// widgets are deleted after this body has run.
TfrmBestAssi::~TfrmBestAssi() { WriteBack(); }

bool TfrmBestAssi::LoadOrderData(const std::string& file) {
    try {
        // The file object is kept for WriteBack, and a second call reads from it again.
        if (!file_) file_ = std::make_unique<platform::rtl::TMemIniFile>(file);
        data_ = ReadOrderData(*file_, InternetSettings().OrderMail);
    } catch (const std::exception& e) {
        // Without a file object WriteBack does nothing, so a failed load cannot overwrite the
        // addresses with empty fields.
        file_.reset();
        platform::win::MessageDlg(e.what(), platform::win::TMsgDlgType::mtWarning, platform::win::mbOK);
        return false;
    }
    lblName1->setText(ToQ(data_.Maker["Name1"]));
    lblName2->setText(ToQ(data_.Maker["Name2"]));
    lblStrasse->setText(ToQ(data_.Maker["Strasse"]));
    lblOrt->setText(ToQ(data_.Maker["Ort"]));
    lblTelefon->setText(ToQ(data_.Maker["Telefon"]));
    lblFax->setText(ToQ(data_.Maker["Fax"]));
    lblEMail->setText(ToQ(data_.Maker["eMail"]));
    for (auto& [k, e] : edtLiefer) e->setText(ToQ(data_.Delivery[k]));
    for (auto& [k, e] : edtRechnung) e->setText(ToQ(data_.Invoice[k]));
    lblPreislistenstand->setText(ToQ(data_.PriceListLine()));
    FillProducts();
    return true;
}

void TfrmBestAssi::FillProducts() {
    // Building the rows must not be taken for entries by the user, which the itemChanged handler
    // would store.
    const QSignalBlocker block(dbgProducts);
    dbgProducts->clear();
    // Sorted by text, not by number: a heading that starts with "10." comes before one with "2.".
    std::map<std::string, QTreeWidgetItem*> groups;
    const QColor groupColour = platform::widgets::ToQColor(0x5BADFF), readOnly = platform::widgets::ToQColor(0x9FCFFF);
    for (size_t i = 0; i < data_.Products.size(); ++i) {
        const TProduct& p = data_.Products[i];
        // A reference to the map's slot: null for a group seen for the first time, and the new
        // item is stored through it for the products that follow.
        QTreeWidgetItem*& g = groups[p.Group];
        if (!g) g = new QTreeWidgetItem(QStringList{ToQ(p.Group)});
        auto* item = new QTreeWidgetItem(g, {QString::number(p.Menge), ToQ(p.Bezeichnung()), ToQ(FormatAmount(p.Preis, 0)),
                                             ToQ(FormatAmount(p.PosPreis(), 0))});
        // Index into data_.Products, which the itemChanged handler passes to SetQuantity.
        item->setData(0, Qt::UserRole, static_cast<int>(i));
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        for (int c = 1; c < 4; ++c) item->setBackground(c, readOnly);
    }
    for (auto& [name, g] : groups) {  // ascending by group
        dbgProducts->addTopLevelItem(g);
        // Takes effect only when the item belongs to a tree, so it has to follow addTopLevelItem.
        g->setFirstColumnSpanned(true);
        g->setBackground(0, groupColour);
        g->setForeground(0, Qt::white);
    }
    dbgProducts->expandAll();
    double sum = 0;
    for (const TProduct& p : data_.Products) sum += p.PosPreis();
    lblSumme->setText(ToQ(FormatAmount(sum, 0)));
}

// Rebuilt on each entry to the last page, so it shows the current quantities. Its rows lack the
// editable flag, and no total is shown.
void TfrmBestAssi::FillSummary() {
    dbgProdukteSelected->clear();
    std::map<std::string, QTreeWidgetItem*> groups;
    for (const TProduct& p : data_.Products) {
        if (p.Menge <= 0) continue;
        QTreeWidgetItem*& g = groups[p.Group];
        if (!g) g = new QTreeWidgetItem(QStringList{ToQ(p.Group)});
        new QTreeWidgetItem(g, {QString::number(p.Menge), ToQ(p.Bezeichnung()), ToQ(FormatAmount(p.Preis, 0)),
                                ToQ(FormatAmount(p.PosPreis(), 0))});
    }
    for (auto& [name, g] : groups) dbgProdukteSelected->addTopLevelItem(g);
    dbgProdukteSelected->expandAll();
}

void TfrmBestAssi::SetQuantity(int product, int quantity) {
    if (product < 0 || product >= static_cast<int>(data_.Products.size())) return;
    // A negative entry becomes 0, and 250000 becomes 99999.
    data_.Products[static_cast<size_t>(product)].Menge = std::clamp(quantity, 0, 99999);
    // The line's total and the sum depend on the quantity, so the whole grid is filled again.
    FillProducts();
}

// Works on a copy: data_ keeps the addresses as loaded, while the result has those now in the
// fields. Printing and mailing both start from here.
TOrderData TfrmBestAssi::Data() const {
    TOrderData d = data_;
    for (const auto& [k, e] : edtLiefer) d.Delivery[k] = FromQ(e->text());
    for (const auto& [k, e] : edtRechnung) d.Invoice[k] = FromQ(e->text());
    return d;
}

// Applies a string of switches in which a capital turns something on and the small letter turns it
// off: "zWA" disables the back button and enables the next and cancel buttons. Buttons whose
// letter is missing keep their state.
void TfrmBestAssi::SetButtons(const std::string& letters) {
    for (char c : letters) switch (c) {
        case 'A': btnCancel->setEnabled(true); break;
        case 'a': btnCancel->setEnabled(false); break;
        case 'C': btnCancel->setProperty("modalResult", QDialog::Rejected); break;
        case 'c': btnCancel->setProperty("modalResult", QVariant()); break;
        case 'W': btnNext->setEnabled(true); break;
        case 'w': btnNext->setEnabled(false); break;
        case 'Z': btnBack->setEnabled(true); break;
        case 'z': btnBack->setEnabled(false); break;
        default: break;
        }
}

// The page change handler is called directly, as the stack's own signal is not connected to it.
// The index must be 0 to 3, the range of the help table.
void TfrmBestAssi::SetPage(int index) {
    pcBestAssi->setCurrentIndex(index);
    pcBestAssiChange();
}

void TfrmBestAssi::pcBestAssiChange() {
    // Restores the captions that the last page replaces; the click handlers depend on them.
    btnNext->setText(ToQ("&Weiter >"));
    btnBack->setText(ToQ("< &Zur\xFC""ck"));
    btnCancel->setText(ToQ("Abbrechen"));
    static constexpr int help[] = {1010, 1020, 1030, 1040};
    const int page = pcBestAssi->currentIndex();
    platform::widgets::SetHelpContext(pcBestAssi, help[page]);
    switch (page) {
    case 0:
        SetButtons("zWA");
        lblSubTitle->setText(ToQ("Hier k\xF6nnen Sie eine Bestellung erfassen und dann per Fax oder e-mail an die "
                                 "untenstehende Adresse senden"));
        break;
    case 1:
        SetButtons("ZWA");
        lblSubTitle->setText(ToQ("Geben Sie bitte hier Ihre vollst\xE4ndige Postadresse ein, bei abweichender "
                                 "Rechnungsanschrift erfassen Sie diese ebenfalls."));
        // Entering the page again starts at the delivery address, whichever tab was open before.
        pcAdresse->setCurrentIndex(0);
        break;
    case 2:
        SetButtons("ZWA");
        lblSubTitle->setText(ToQ("Tragen Sie hier die gew\xFCnschten Anzahl der Produkte ein die Sie bestellen m\xF6""chten."));
        break;
    default:
        SetButtons("ZWA");
        lblSubTitle->setText(ToQ("Sie haben die unten aufgef\xFChrten Produkte ausgew\xE4hlt. Sie k\xF6nnen nun die "
                                 "Bestellung ausdrucken, oder direkt per eMail versenden."));
        // On the last page the next button prints and the back button mails. The handlers compare
        // captions, so the button texts here and there have to stay in step.
        btnNext->setText(ToQ("&Drucken"));
        btnBack->setText(ToQ("&eMail"));
        btnCancel->setText(ToQ("B&eenden"));
        FillSummary();
        break;
    }
}

void TfrmBestAssi::btnNextClick() {
    // The caption tells a step forward from printing; a changed text in pcBestAssiChange must be
    // changed here too.
    if (FromQ(btnNext->text()) == "&Weiter >") {
        if (PageIndex() < 3) SetPage(PageIndex() + 1);
        return;
    }
    // A handler set from outside replaces the printer dialog and the printing.
    if (OnPrint) {
        OnPrint(*this);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(ToQ("Tamberon Bestellung"));
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted) Print(printer);
}

// Accepts any paged device and takes the fields as they stand, so the addresses need not be saved
// first.
void TfrmBestAssi::Print(QPagedPaintDevice& device) { PrintOrderForm(device, Data(), TodayText()); }

void TfrmBestAssi::btnBackClick() {
    if (FromQ(btnBack->text()) == "< &Zur\xFC""ck") {
        if (PageIndex() > 0) SetPage(PageIndex() - 1);
        return;
    }
    SendOrderMail();
}

void TfrmBestAssi::SendOrderMail() {
    const TOrderData d = Data();
    SendMailOrReport(d.OrderMail, FromQ(windowTitle()), BuildOrderText(d, TodayText()), false);
}

void TfrmBestAssi::btnReadLieferClick() {
    // Overwrites what was typed in the invoice fields; later changes to the delivery address do
    // not follow.
    for (int i = 0; i < InvoiceKeyCount; ++i) edtRechnung[DeliveryKeys[i]]->setText(edtLiefer[DeliveryKeys[i]]->text());
}

// Accepting and rejecting a dialog both end in done, so the addresses are kept after a cancel as
// well.
void TfrmBestAssi::done(int result) {
    WriteBack();
    QDialog::done(result);
}

void TfrmBestAssi::WriteBack() {
    if (!file_ || written_) return;
    // Set before the attempt, so the destructor does not try again after a failed write.
    written_ = true;
    // Quantities are not stored.
    for (const auto& [k, e] : edtLiefer) file_->WriteString("Lieferadresse", k, FromQ(e->text()));
    for (const auto& [k, e] : edtRechnung) file_->WriteString("Rechnungsadresse", k, FromQ(e->text()));
    try {
        file_->UpdateFile();
    } catch (const std::exception&) {
        // A file that cannot be written keeps its addresses.
    }
}

}  // namespace app
