/*
 * Carries out the print commands through Qt. Drucken prints the page through the view or hands it
 * a whole chapter joined into one page. Druck300 prints a form picture with the field values drawn
 * over it, and DruckVorschau draws the same fields into the picture and gives the view a bitmap
 * file. Both form paths read the field positions from Seite().Buffer, so the form page must still
 * be loaded there.
 */
#include "viewer/drucken.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <cstring>

#include "BROWSER/browserhost.h"
#include "BROWSER/dateiladen.h"
#include "BROWSER/folders.h"
#include "BROWSER/hyperlink.h"
#include "HTML/mem.h"
#include "HTML/pcx.h"
#include "platform/rtl/cp1252.h"
#include "platform/win/dialog.h"
#include "viewer/dialoge.h"
#include "viewer/druckdaten.h"
#include "viewer/mainwnd.h"
#include "viewer/myview.h"

namespace viewer {

namespace {

QString Q(std::string_view cp1252) { return QString::fromStdString(platform::rtl::Cp1252ToUtf8(cp1252)); }

void Fehler(std::string_view text, std::string_view caption = "Fehler") { browser::Host().Meldung(text, caption); }

// The PCX picture as an image (24-bit pictures converted pixel by pixel),
// or a null image.
QImage LadeBild(const std::string& name) {
    const platform::os::NativePath native = browser::ContentFilePath(name);
    if (native.Empty()) return {};
    uint8_t* bits = nullptr;
    uint8_t* info = nullptr;
    // The loader takes the system's form of the path and finds it again.
    const int kind = html::LadePcxBild(platform::os::SystemPath(native).c_str(), &bits, &info);
    if (kind <= 0) return {};
    // The loader's block: rows of the width rounded up to 4, three of them
    // per row for 24-bit pictures.
    const size_t width = html::GetU32(info + 4);
    const size_t height = html::GetU32(info + 8);
    // An upper bound for the size test in DibAusBild: at width 5 and 24 bits this counts 24 bytes
    // per row, while the rows there are 16 bytes apart.
    const size_t bytes = ((width + 3) & ~size_t{3}) * height * (kind == 3 ? 3 : 1);
    int w = 0, h = 0;
    std::vector<uint32_t> px = DibAusBild(kind, bits, bytes, info, w, h);
    // Both blocks can go now because px holds its own copy of the pixels.
    html::free1(bits);
    html::free1(info);
    if (px.empty()) return {};
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        std::memcpy(image.scanLine(y), px.data() + static_cast<size_t>(y) * static_cast<size_t>(w),
                    static_cast<size_t>(w) * 4);
    return image;
}

// The field values, and the address block of the page's recipient (-1: none).
void Felder(QPainter& p, const std::vector<TFormFeld>& felder, int w, int h, int l, int t, int recipient = -1) {
    QFont font("Courier New");
    font.setBold(true);
    // Qt accepts only pixel sizes above 0, and the division gives 0 for very small pictures.
    font.setPixelSize(std::max(1, FeldSchrifthoehe(w, h)));
    p.setFont(font);
    p.setPen(Qt::black);
    const QFontMetrics m(font);
    // The callback is given the top of the cell but drawText expects the baseline, hence the added
    // ascent.
    const TTextOut out = [&](int x, int y, std::string_view text) { p.drawText(x, y + m.ascent(), Q(text)); };
    FormularAusfuellen(felder, w, h, l, t, out);
    if (recipient >= 0 && TheView()) AdressblockAusfuellen(TheView()->fieldValues, recipient, w, h, l, t, out);
}

}  // namespace

void Drucken(platform::win::HWND owner) {
    CMyView* view = TheView();
    if (!view) return;
    const int count = DruckSeitenZahl();
    if (count < 2) {
        view->DruckeHtml();
        return;
    }
    const int choice = DruckBereichWaehlen(owner);
    if (choice < 0) return;
    if (choice == 0) {
        view->DruckeHtml();
        return;
    }
    std::string joined;
    if (!KapitelDrucken(1, count, joined)) return;
    view->ZeigeHtml(joined, "", "", 0);
    // On this path nothing is printed directly; the joined page is shown first and the view is
    // left with this mark.
    view->printAfterLoad = 1;
}

void Druck300(platform::win::HWND owner, std::string_view picture, std::string_view data, bool withData) {
    std::vector<TFormFeld> felder;
    if (withData) {
        felder = FormWerte(data);
        FeldPositionLesen(browser::Seite().Buffer, felder);
    }
    const std::string name = picture.empty() ? Druck300Bild(browser::Seite().DocumentName) : std::string(picture);
    QPrinter printer(QPrinter::HighResolution);
    platform::win::PRINTDLG pd;
    pd.hwndOwner = owner;
    pd.printer = &printer;
    pd.fromPage = pd.toPage = pd.maxPage = 1;   // one page, one copy
    // The current folder is put back after the dialog, before the result is looked at, so that
    // cancelling restores it too.
    const std::string dir = browser::Folders().CurrentDir;
    const bool ok = platform::win::PrintDlg(&pd);
    browser::Folders().CurrentDir = dir;
    if (!ok) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    printer.setDocName(Q(browser::Seite().WindowTitle));
    QPainter p;
    // From here on each way out has to take back the wait cursor, as Qt stacks override cursors.
    if (!p.begin(&printer)) {
        QApplication::restoreOverrideCursor();
        Fehler("Fehler bei StartDoc()");
        return;
    }
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    const QImage image = LadeBild(name);
    if (image.isNull()) {
        p.end();
        QApplication::restoreOverrideCursor();
        Fehler("Bild konnte nicht geladen werden", browser::Seite().DocumentName);
        return;
    }
    int w = page.width();
    int h = static_cast<int>(static_cast<int64_t>(w) * image.height() / image.width());
    // The picture fills the width first and is fitted to the height only if too tall: 1000 x 2000
    // on a 4000 x 6000 page gives h 8000, then 6000 with w 3000.
    if (h > page.height()) {
        h = page.height();
        w = static_cast<int>(static_cast<int64_t>(h) * image.width() / image.height());
    }
    // One page per copy, or in the edition with address lists one page per chosen recipient.
    static const std::vector<std::string> kNoFields;
    const std::vector<int> seiten =
        Druck300Seiten(EmpfaengerSeiten(MainWnd().Settings.IniName, browser::Seite().DocumentName),
                       TheView() ? TheView()->fieldValues : kNoFields);
    bool first = true, failed = false;
    for (int copy = 0; copy < pd.copies && !failed; ++copy) {
        for (int recipient : seiten) {
            // begin() has already opened the first page, so newPage() is called only from the
            // second one on.
            if (!first && !printer.newPage()) {
                Fehler("Fehler bei StartPage()");
                failed = true;
                break;
            }
            first = false;
            // Three stripes, top to bottom, each a third of the picture.
            const int third = image.height() / 3;
            for (int s = 0; s < 3; ++s) {
                const int sy = s * third;
                // The last stripe takes the remainder of the division: a height of 100 gives 33,
                // 33 and 34.
                const int sh = s == 2 ? image.height() - sy : third;
                // The extra pixel row closes rounding gaps. With 100 picture rows on h 250 the
                // second stripe starts at 82 with height 82 and the third at 165, so row 164 would
                // stay blank.
                p.drawImage(QRect(0, h * sy / image.height(), w, h * sh / image.height() + 1), image,
                            QRect(0, sy, image.width(), sh));
            }
            if (withData) Felder(p, felder, w, h, 0, 0, recipient);
        }
    }
    // No recipient chosen: a job without pages.
    if (first) printer.abort();
    // end() runs in every case, but its failure is reported only if a page was started.
    if (!p.end() && !first) Fehler("Fehler bei EndDoc()");
    QApplication::restoreOverrideCursor();
}

void DruckVorschau(std::string_view data) {
    std::vector<TFormFeld> felder = FormWerte(data);
    FeldPositionLesen(browser::Seite().Buffer, felder);
    const std::string name = VorschauBild(browser::Seite().DocumentName);
    QImage image = LadeBild(name);
    if (image.isNull()) {
        Fehler("Bild konnte nicht geladen werden", name);
        return;
    }
    {
        // The painter lives in its own block so that it has finished with the image before the
        // image is saved.
        QPainter p(&image);
        Felder(p, felder, image.width(), image.height(), 0, 0);
    }
    CMyView* view = TheView();
    if (!view || view->TempPage().size() < 3) return;
    std::string file = view->TempPage();
    // The last three characters are taken as the extension, so "x.htm" becomes "x.bmp" beside the
    // temporary page.
    file.replace(file.size() - 3, 3, "bmp");
    if (image.save(QString::fromStdString(file), "BMP")) view->SetPreviewPicture(file);
}

}  // namespace viewer
