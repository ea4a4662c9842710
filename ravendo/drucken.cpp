/*
 * Prints text documents and form pictures at 300 dpi. For text, Drucken works out which documents
 * of "ord" to print, loads each into the shared page text, replaces its input fields by their
 * values and lets the html window draw it band by band onto sheets that documents may share. That
 * overwrites the shown page and its file name, so both are restored at the end. For a form
 * picture, Druck300 scales the bitmap in stripes and writes the field values over it. The
 * calculations are kept in functions that work on their arguments, apart from the printer.
 */
#include "ravendo/drucken.h"

#include <QPrinter>
#include <algorithm>
#include <cstring>
#include <memory>

#include "BROWSER/folders.h"
#include "BROWSER/text.h"
#include "BROWSER/unpack.h"
#include "HTML/mem.h"
#include "HTML/pcx.h"
#include "HTML/window.h"
#include "platform/gfx/qtcanvas.h"
#include "platform/rtl/format.h"
#include "platform/win/dialog.h"
#include "platform/win/prompt.h"
#include "ravendo/druckfortschritt.h"
#include "ravendo/seite.h"
#include "ravendo/zustand.h"

namespace ravendo {

namespace gfx = platform::gfx;

// All sizes derive from the printable area in integer arithmetic. For 2400 x 3300 the scale is
// (2400 + 400) / 800 = 3, the text area 2100 x 2970, the top margin 330, the left margin 150 and
// the wrap position 1890. Landscape divides by 1200 instead, and the scale never falls below 1.
TDruckGeometrie DruckGeometrie(int X, int Y) {
    TDruckGeometrie g;
    g.print_mode1 = std::max(1, Y < X ? (X + 400) / 1200 : (X + 400) / 800);
    g.cxHtml1 = 7 * X / 8;
    g.cyHtml1 = 9 * Y / 10;
    g.yRand = Y / 10;
    g.RandLinks = g.cxHtml1 / 14;
    g.xUmbruch = 9 * g.cxHtml1 / 10;
    return g;
}

namespace {

// Splits the text into entries that end at a line feed or after 21 characters, whichever comes
// first. The line feed stays in the entry. A longer line therefore becomes several entries, and
// each of them counts as a line number in SeitenNummerHolen and OrdEintrag.
std::vector<std::string> OrdZeilen(std::string_view ord) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < ord.size()) {
        std::string line;
        while (at < ord.size() && line.size() < 21) {
            const char c = ord[at++];
            line += c;
            if (c == '\n') break;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

bool LiesOrd(std::string& ord) {
    browser::TUnpackFile f = browser::unpack_fopen("ord");
    if (!f) return false;
    ord = browser::unpack_read_all(f, 200000);
    return true;
}

// Inserts text before position at when the page stays within limit.
bool Einfuegen(std::string& page, size_t at, std::string_view text, size_t limit) {
    // Text that does not fit is refused whole, never cut, so the page keeps its old content.
    if (page.size() + text.size() > limit) return false;
    page.insert(at, text);
    return true;
}

}  // namespace

int SeitenNummerHolen(std::string_view ord, std::string_view dokument, int& akt, int& max) {
    akt = 1;
    max = 1;
    // 19 characters plus CR LF make 21, the longest entry OrdZeilen returns, so a longer name is
    // compared by its beginning.
    const std::string wanted = browser::Bounded(dokument, 19) + "\r\n";
    int count = 0;
    int result = 1;
    for (const std::string& line : OrdZeilen(ord)) {
        ++count;
        // The first match decides akt; the loop still runs on, because count has to reach the last
        // entry for max.
        if (result != 0 && browser::IEquals(line, wanted)) {
            akt = count;
            result = 0;
        }
    }
    max = std::max(count, 1);
    return result;
}

std::string OrdEintrag(std::string_view ord, int n) {
    const std::vector<std::string> lines = OrdZeilen(ord);
    // Entries are numbered from 1. SeiteLaden treats the empty name returned here as a failed
    // load, which makes a range printout move on to the next entry.
    if (n < 1 || static_cast<size_t>(n) > lines.size()) return {};
    std::string name = lines[static_cast<size_t>(n) - 1];
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    if (name.size() > 3 && browser::IEndsWith(name, "qd6")) return {};
    return name;
}

// Puts each value in front of its tag and then overwrites the tag's first letter with Z. "<INPUT
// NR=2>" with the value "abc" becomes "abc<ZNPUT NR=2>", so it no longer counts as an input field.
// When the value does not fit within limit, the tag stays as it was.
void ersetze_inputfelder(std::string& page, const char (*merk)[html::kInputMerkLen], int merkRows,
                         const char (*dates)[html::kDateLen], int dateRows, const html::s_input* table,
                         int tableCount, size_t limit) {
    int field = 0;
    size_t at = 0;
    while ((at = page.find("<INPUT", at)) != std::string::npos) {
        const size_t gt = page.find('>', at);
        const size_t end = gt == std::string::npos ? page.size() : gt;
        size_t p = at + 6;
        while (p < end && page[p] == ' ') ++p;
        const std::string_view tag = std::string_view(page).substr(p, end - p);
        std::string insert;
        bool change = false;
        // A tag without TYPE= at its start is a text field; NR= selects the row of merk, and row 0
        // is used when NR= is absent.
        if (!browser::IStartsWith(tag, "TYPE=")) {
            int n = 0;
            const size_t nr = browser::IFind(tag, "NR=");
            if (nr != std::string_view::npos) n = browser::myatoi(tag.substr(nr + 3));
            // strnlen keeps the read inside the row even if the value fills it without a
            // terminating zero.
            if (n >= 0 && n < merkRows) insert.assign(merk[n], strnlen(merk[n], html::kInputMerkLen));
            change = true;
        } else {
            std::string_view type = tag.substr(5);
            while (!type.empty() && type[0] == '"') type.remove_prefix(1);
            if (browser::IStartsWith(type, "checkbox") || browser::IStartsWith(type, "radio")) {
                bool checked = false;
                // The field table is matched by position: the third INPUT tag of the page uses
                // table[2]. That is why field is counted up for each tag, including those left
                // unchanged.
                if (field < tableCount && table[field].hwnd)
                    checked = platform::win::SendMessage(table[field].hwnd, platform::win::BM_GETCHECK, 0, 0) ==
                              platform::win::BST_CHECKED;
                insert = std::string("<FONT FACE=Wingdings>") + (checked ? '\xFD' : '\x6F') + "</FONT>  ";
                change = true;
            } else if (browser::IStartsWith(type, "time")) {
                const size_t eq = type.find('=');
                // The row follows the first equals sign after the type, so "TYPE=time NR=2" takes
                // dates[2]; without one it is row 0.
                const int n = eq == std::string_view::npos ? 0 : browser::myatoi(type.substr(eq + 1));
                if (n >= 0 && n < dateRows) insert.assign(dates[n], strnlen(dates[n], html::kDateLen));
                change = true;
            }
        }
        ++field;
        // An empty value needs no room, so its tag is renamed even on a full page.
        if (change && (insert.empty() || Einfuegen(page, at, insert, limit))) {
            // The insertion has moved the tag, so at must follow it before the letter is changed.
            // This also keeps the search from looking inside the inserted value.
            at += insert.size();
            page[at + 1] = 'Z';
        }
        at += 6;
    }
    // Link tags are renamed in place, "<A " to "<Z " and "</A>" to "</Z>", so the text length and
    // the limit are unaffected.
    for (size_t a = 0; (a = page.find("<A ", a)) != std::string::npos; a += 3) page[a + 1] = 'Z';
    for (size_t a = 0; (a = page.find("</A>", a)) != std::string::npos; a += 4) page[a + 2] = 'Z';
}

// Fits the picture to the width first and to the height if that is too tall. A 1000 x 1500 picture
// on 2400 x 3300 would be 3600 high, so it becomes 2200 x 3300. Its stripes take memory rows from
// 1000, 500 and 0, 500 rows each, and go to y = 0, 1100 and 2200. The 64-bit products avoid
// overflow before the division.
std::vector<TStreifen> Druck300Streifen(int pw, int ph, int X, int Y, int* Wout, int* Hout) {
    std::vector<TStreifen> out;
    if (pw <= 0 || ph <= 0) return out;
    int W = X;
    int H = static_cast<int>(static_cast<int64_t>(X) * ph / pw);
    if (H > Y) {
        H = Y;
        W = static_cast<int>(static_cast<int64_t>(Y) * pw / ph);
    }
    if (Wout) *Wout = W;
    if (Hout) *Hout = H;
    const int t = ph / 3;
    // A picture of fewer than three rows yields no stripes, although the size has already been
    // reported.
    if (t == 0) return out;
    // Bottom-up rows: the top third of the picture is the last in memory.
    for (int i = 0; i < 3; ++i) out.push_back({ph - (i + 1) * t, t, i * (H / 3), W, H / 3});
    return out;
}

// Scales form coordinates to the printed picture, with 1956 x 2860 units spanning W x H. At W =
// 2200 and H = 3300, a field at 978, 1430 lands at 1100, 1650, plus the offsets L and T.
std::vector<TFeldDruck> FeldPositionen(const html::s_input* table, int count, int W, int H, int L, int T) {
    std::vector<TFeldDruck> out;
    for (int i = 0; i < count; ++i) {
        const html::s_input& e = table[i];
        // An entry at 0, 0 has no place on the form and is left out.
        if (e.tx == 0 && e.ty == 0) continue;
        TFeldDruck f;
        if (e.typ == html::kInputText) {
            f.text = e.hwnd ? platform::win::GetWindowText(e.hwnd).substr(0, 240) : std::string();
        } else if (e.typ == html::kInputCheckBox || e.typ == html::kInputRadio) {
            if (e.hwnd && platform::win::SendMessage(e.hwnd, platform::win::BM_GETCHECK, 0, 0) ==
                              platform::win::BST_CHECKED)
                f.text.push_back('x');
        }
        int x = e.tx;
        // Values above 10000 carry a flag as well as a position: 10978 means x = 978 with 65 extra
        // device units after each character.
        if (x > 10000) {
            x -= 10000;
            f.extra = 65;
        }
        f.x = L + static_cast<int>(static_cast<int64_t>(x) * W / 1956);
        f.y = T + static_cast<int>(static_cast<int64_t>(e.ty) * H / 2860);
        out.push_back(std::move(f));
    }
    return out;
}

int NaechstesDokument(int nr, int to, const std::function<bool(int)>& laden) {
    // The range end also limits the attempts: with nr = 5 and to = 6, entries 5 and 6 are tried
    // and there is no third attempt.
    for (int versuch = 0; versuch < 3 && nr <= to; ++versuch, ++nr)
        if (laden(nr)) return nr;
    return 0;
}

std::string KopfText(int blatt, std::string_view titel) {
    // A title appears on the first sheet only; later sheets, and a first sheet without a title,
    // show their number.
    if (blatt == 1 && !titel.empty()) return std::string(titel);
    return platform::rtl::FormatText("\x97 Seite %d \x97", blatt);
}

namespace {

void DruckeHeader(gfx::Canvas& dc, int width, int y, std::string text, int printMode) {
    // A title of more than 100 characters is cut to 100 and marked with three dots.
    if (text.size() > 100) text = text.substr(0, 100) + "...";
    const gfx::Font old = dc.SelectFont(gfx::MakeLogFont(10 * printMode, gfx::FW_NORMAL, "Arial"));
    dc.SetBkMode(gfx::TRANSPARENT);
    dc.TextOut(width / 14, y, text);
    dc.SelectFont(old);
}

// Fetches the value tables from the html window and rewrites the page text with them. The fields
// are read before merk is fetched, and SeiteInPuffer runs last because the page text has changed.
// If a table is missing, the page prints with its fields as they are.
void ErsetzeFelderImPuffer() {
    Html(html::kCmdCheckTable);
    const auto* dates = reinterpret_cast<const char(*)[html::kDateLen]>(Html(html::kCmdGetDateBuff));
    Html(html::kCmdReadFields);
    const auto* merk = reinterpret_cast<const char(*)[html::kInputMerkLen]>(Html(html::kCmdGetInputMerk));
    const auto* table = reinterpret_cast<const std::array<html::s_input, html::kInputEntries>*>(
        Html(html::kCmdGetInputTable));
    if (!merk || !dates || !table) return;
    ersetze_inputfelder(R().seite, merk, html::kInputMerkRows, dates, html::kDateRows, table->data(),
                        html::kInputEntries, kHtmlBuff);
    SeiteInPuffer();
}

// Makes entry n the current page. The file name is already changed when LeseDatei fails, so
// callers cannot rely on it afterwards; Drucken saves the shown name and puts it back.
bool SeiteLaden(std::string_view ord, int n) {
    const std::string name = OrdEintrag(ord, n);
    if (name.empty()) return false;
    Seite().filename = name;
    if (LeseDatei(name) != 0) return false;
    SeiteInPuffer();
    return true;
}

}  // namespace

int DEBUG_DRUCK = 0;

void Drucken() {
    TRavendo& r = R();
    TSeitenZustand& s = Seite();
    DEBUG_DRUCK = w::GetKeyState(static_cast<int>(w::VK_SHIFT)) < 0 && w::GetKeyState(static_cast<int>(w::VK_CONTROL)) < 0;
    std::string ord;
    int akt = 1, max = 1;
    // If "ord" cannot be read, the document counts as not listed and only the shown page is
    // printed.
    const int listed = LiesOrd(ord) ? SeitenNummerHolen(ord, s.filename, akt, max) : 1;
    html::t_mark_text mark;
    Html(html::kCmdGetMark, reinterpret_cast<w::LPARAM>(&mark));
    const bool selection = mark.anf && mark.ende && mark.ende > mark.anf;
    // A page range is offered only for a listed document whose name does not begin with '$'.
    const bool range = listed == 0 && !(s.filename.size() > 0 && s.filename[0] == '$');
    QPrinter printer(QPrinter::HighResolution);
    printer.setResolution(300);
    w::PRINTDLG pd;
    pd.hwndOwner = r.hwndMain;
    pd.printer = &printer;
    pd.minPage = 1;
    pd.maxPage = range ? max : 1;
    // Cancelling leaves here, before the page text, the file name or the scale has been touched.
    if (!w::PrintDlg(&pd)) return;
    DruckFortschritt(1);
    const std::string shownName = s.filename;
    // For an unlisted document without a selection these values stay, and the page already in the
    // buffer is printed without loading.
    int from = 1, to = 1;
    if (selection) {
        // Only the selected lines print.
        const size_t a = PufferOffset(mark.anf), b = PufferOffset(mark.ende);
        r.seite = r.seite.substr(a, b - a);
        SeiteInPuffer();
        from = to = akt;
    } else if (range && pd.fromPage > 0) {
        from = pd.fromPage;
        // An end page before the start page is raised to it, so at least one document is in the
        // range.
        to = std::max(from, pd.toPage);
        SeiteLaden(ord, from);
    } else if (listed == 0) {
        from = 1;
        to = max;
        SeiteLaden(ord, 1);
    }
    // With DEBUG_DRUCK the sheets are drawn into the html window, each on a
    // white client area of the main window's size, in place of the printer.
    std::unique_ptr<gfx::PagedCanvas> papier;
    gfx::Canvas* bildschirm = nullptr;
    if (DEBUG_DRUCK) bildschirm = w::GetDC(r.hwndViewer);
    // The printer is also used when the window supplies no canvas.
    if (!bildschirm) papier = std::make_unique<gfx::PagedCanvas>(&printer);
    gfx::Canvas& dc = papier ? static_cast<gfx::Canvas&>(*papier) : *bildschirm;
    const int X = papier ? dc.Width() : r.xClient, Y = papier ? dc.Height() : r.yClient;
    TDruckGeometrie g = DruckGeometrie(X, Y);
    if (!papier) g.print_mode1 = 1;
    auto neuesBlatt = [&] {
        if (papier)
            papier->NewPage();
        else
            dc.FillRect(gfx::RECT{0, 0, X, Y}, gfx::RGB(255, 255, 255));
    };
    if (!papier) neuesBlatt();
    // Holds the print scale for the whole run and goes back to 0 after the last sheet.
    r.print_mode1 = g.print_mode1;
    int blatt = 1;
    bool kopf = true;
    // T is where text starts on the current sheet: the top margin on a fresh sheet, further down
    // when a document follows another.
    int T = g.yRand;
    int nr = from;
    // The outer loop runs once per document, the inner one once per sheet of it. Field values are
    // inserted once per document, before its first band.
    for (;;) {
        ErsetzeFelderImPuffer();
        int start = 0;   // document y of the sheet's top band
        int e = 0;
        for (;;) {
            html::t_druckseite page;
            page.RandLinks = g.RandLinks;
            page.RandOben = T;
            page.xUmbruch = g.xUmbruch;
            page.yPos = start;
            page.print_mode = g.print_mode1;
            page.hdc = &dc;
            page.cxHtml = g.cxHtml1;
            page.cyHtml = g.cyHtml1;
            Html(html::kCmdPrintPage, reinterpret_cast<w::LPARAM>(&page));
            // Uses last_offy as the end of what was drawn, or offy when last_offy is 0.
            e = page.last_offy != 0 ? page.last_offy : page.offy;
            // The header follows the body because the title comes back from the print call. The
            // flag allows one header per sheet, even when several documents share it.
            if (kopf) {
                const std::string title = page.titel_buff ? page.titel_buff : "";
                DruckeHeader(dc, g.cxHtml1, g.yRand / 2, KopfText(blatt, title), g.print_mode1);
                ++blatt;
                kopf = false;
            }
            // Example with a text height of 2970 and T = 330: a document with offy 5000 goes on
            // after the first sheet. If last_offy was 2900, start becomes 2570, and 2570 + 2970
            // covers the rest. start needs the old T, so it is set before T is reset.
            if (start + g.cyHtml1 < page.offy) {
                start = e - T;
                T = g.yRand;
                neuesBlatt();
                kopf = true;
                continue;
            }
            break;
        }
        if (++nr > to) break;
        // The next document starts a fortieth of the sheet below this one. With Y = 3300, e = 5000
        // and start = 2570 that is 2430 + 82 = 2512, still within the limit of 2640; beyond it a
        // new sheet begins.
        int next = (e - start) + Y / 40;
        if (next > 8 * Y / 10) {
            neuesBlatt();
            kopf = true;
            next = g.yRand;
        }
        T = next;
        nr = NaechstesDokument(nr, to, [&ord](int n) { return SeiteLaden(ord, n); });
        if (nr == 0) break;
        DruckFortschritt(blatt);
    }
    if (papier)
        papier->End();
    else
        w::ReleaseDC(r.hwndViewer, bildschirm);
    r.print_mode1 = 0;
    DruckFortschritt(0);
    Html(html::kCmdFontSize, r.iFontGroesse1);
    // The name must be restored before datei_laden, so that the window shows the page from which
    // printing was started.
    s.filename = shownName;
    datei_laden(Modus::Neu);
}

void Druck300(w::HWND owner, std::string_view bild) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setResolution(300);
    w::PRINTDLG pd;
    pd.hwndOwner = owner;
    pd.printer = &printer;
    pd.minPage = 1;
    pd.maxPage = 1;
    if (!w::PrintDlg(&pd)) return;
    const platform::os::NativePath path = browser::ContentFilePath(bild);
    uint8_t* bits = nullptr;
    uint8_t* info = nullptr;
    const int kind = path.Empty() ? -1 : html::LadePcxBild(path.Bytes().c_str(), &bits, &info);
    // Either buffer may be set even though loading failed, so each is released on its own.
    if (kind <= 0 || !bits || !info) {
        if (bits) html::free1(bits);
        if (info) html::free1(info);
        w::MessageBox(owner, "Bild konnte nicht geladen werden", "Fehler", w::MB_OK | w::MB_ICONERROR);
        return;
    }
    gfx::PagedCanvas dc(&printer);
    for (int copy = 0; copy < std::max(1, pd.copies); ++copy) {
        if (copy > 0) dc.NewPage();
        auto* bi = reinterpret_cast<gfx::BITMAPINFO*>(info);
        const int pw = bi->bmiHeader.biWidth, ph = std::abs(bi->bmiHeader.biHeight);
        const int bpp = bi->bmiHeader.biBitCount;
        // Bitmap rows are padded to a multiple of four bytes: 1001 pixels at 8 bits take 1004
        // bytes.
        const int stride = ((pw * bpp / 8) + 3) & ~3;
        int W = 0, H = 0;
        const std::vector<TStreifen> streifen = Druck300Streifen(pw, ph, dc.Width(), dc.Height(), &W, &H);
        const size_t infoSize = bpp == 8 ? 1064 : sizeof(gfx::BITMAPINFOHEADER);
        // Each stripe needs its own height in the header. A copy is changed, because info is read
        // again for the full height on the next printed copy.
        std::vector<uint8_t> part(info, info + infoSize);
        auto* pi = reinterpret_cast<gfx::BITMAPINFO*>(part.data());
        for (const TStreifen& st : streifen) {
            pi->bmiHeader.biHeight = st.zeilen;
            // The bits pointer is moved to the stripe's first row in memory: for 1000 x 1500
            // pixels at 8 bits, the top stripe starts at byte 1000000.
            dc.StretchDIBits(0, st.y, st.breite, st.hoehe, 0, 0, pw, st.zeilen,
                             bits + static_cast<size_t>(st.ersteZeile) * static_cast<size_t>(stride), pi);
        }
        int count = 0;
        const auto* table = reinterpret_cast<const std::array<html::s_input, html::kInputEntries>*>(
            Html(html::kCmdGetInputTable));
        count = static_cast<int>(Html(html::kCmdReadFields));
        if (table) {
            // The three stripes cover 3 * (H / 3) rows, which can be up to two less than H. Fields
            // are scaled to that height so that they stay aligned with the picture.
            const int h = 3 * (H / 3);
            // The font height follows the longer side: 3300 gives 3300 * 102 / 6752 = 49.
            const int height = h >= W ? h * 102 / 6752 : std::max(W, h) * 102 / 6752;
            const gfx::Font old = dc.SelectFont(gfx::MakeLogFont(height, gfx::FW_BOLD, "Courier New"));
            dc.SetBkMode(gfx::TRANSPARENT);
            dc.SetTextColor(0);
            for (const TFeldDruck& f : FeldPositionen(table->data(), std::clamp(count, 0, html::kInputEntries), W, h, 0, 0)) {
                if (f.extra == 0) {
                    dc.TextOut(f.x, f.y, f.text);
                    continue;
                }
                int x = f.x;
                // Spaced fields are drawn one character at a time, each advancing by its own width
                // plus the extra units.
                for (const char c : f.text) {
                    dc.TextOut(x, f.y, std::string_view(&c, 1));
                    x += dc.GetTextExtent(std::string_view(&c, 1)).cx + f.extra;
                }
            }
            dc.SelectFont(old);
        }
    }
    dc.End();
    html::free1(bits);
    html::free1(info);
}

}  // namespace ravendo
