/*
 * Runs the main window: it builds the menus, creates the engine window with the html window inside
 * it, and turns messages, keys and menu picks into actions. MainWndProc receives the messages;
 * keys and menu items meet in Main_OnCommand, where many commands first ask whether a mask or a
 * text page is shown. The shared state lies in R() and Seite(), and the settings are read on
 * creation and written on destruction. KlassenRegistrieren and ReadIni1 have to run before the
 * window is created, since creation uses the window classes, the program folder and the engine
 * size they set up.
 */
#include "ravendo/hauptfenster.h"

#include <algorithm>
#include <iterator>

#include "BROWSER/folders.h"
#include "BROWSER/suchdialog.h"
#include "BROWSER/text.h"
#include "HTML/window.h"
#include "VEXO6/engine.h"
#include "platform/os/file.h"
#include "platform/win/dialog.h"
#include "platform/win/prompt.h"
#include "ravendo/bestellung.h"
#include "ravendo/drucken.h"
#include "ravendo/enginehost.h"
#include "ravendo/formdaten.h"
#include "ravendo/inhaltsfenster.h"
#include "ravendo/kernhost.h"
#include "ravendo/seite.h"
#include "ravendo/verteiler.h"
#include "ravendo/zustand.h"

extern "C" void HTML_Register(platform::win::HINSTANCE hInstance);

namespace ravendo {

// Hooks through which the surrounding program shows dialogs, the title and a changed menu. Callers
// test a hook before the call, so an unset one simply does nothing.
TDialoge& Dialoge() {
    static TDialoge d;
    return d;
}

namespace {

// Built at the first call of Menu1 or Menu2; null means not built yet.
w::HMENU g_menu1 = nullptr;
w::HMENU g_menu2 = nullptr;

// The default is passed on as text, so a missing key goes through the same conversion as a stored
// one.
int IniInt(std::string_view section, std::string_view key, int def) {
    if (!R().ini) return def;
    return browser::myatoi(R().ini->Read(kIniName, section, key, std::to_string(def), 20));
}

void IniWrite(std::string_view section, std::string_view key, const std::string& value) {
    if (R().ini) R().ini->Write(kIniName, section, key, value);
}

void Hinweis(std::string_view text) { Meldung(text, "Hinweis", w::MB_OK | w::MB_ICONINFORMATION); }

// True while an engine mask is shown instead of a text page.
bool AufMaske() { return R().vexo6_flag != 0; }

// On a mask: the message that the command needs a text page, and true.
bool NurAufTextseiten() {
    if (!AufMaske()) return false;
    Hinweis(kNurTextseiten);
    return true;
}

void KeyToEngine(unsigned vk) {
    if (R().hwndV6W) w::SendMessage(R().hwndV6W, w::WM_KEYDOWN, vk, 0);
}

// Goes by way of the main window, whose procedure passes scroll messages on to the html window.
void Scroll(unsigned code) {
    if (R().hwndMain) w::SendMessage(R().hwndMain, w::WM_VSCROLL, code, 0);
}

void DataLink(std::string_view link) {
    // Has to come before the link, because callers pass names relative to the data folder, such as
    // "ges_inh.qd6".
    browser::DataFolderCurrent();
    Cmd_Hyperlink(link);
}

void Lesezeichen(w::HMENU bar);

w::HMENU Popup(w::HMENU bar, std::string_view text) {
    w::HMENU m = w::CreatePopupMenu();
    w::AppendMenu(bar, w::MF_POPUP, reinterpret_cast<uintptr_t>(m), text);
    return m;
}

void Item(w::HMENU m, int id, std::string_view text) { w::AppendMenu(m, w::MF_STRING, static_cast<uintptr_t>(id), text); }

w::HMENU BaueMenu1() {
    w::HMENU bar = w::CreateMenu();
    w::HMENU datei = Popup(bar, "&Datei");
    Item(datei, 101, "&Inhalt\tF3");
    Item(datei, 102, "&Speichern unter...");
    Item(datei, 1, "&Drucken");
    w::AppendMenu(datei, w::MF_SEPARATOR, 0, "");
    Item(datei, 105, "B&eenden");
    w::HMENU bearbeiten = Popup(bar, "&Bearbeiten");
    Item(bearbeiten, 106, "&Kopieren");
    Item(bearbeiten, 112, "&Anmerkung");
    w::AppendMenu(bearbeiten, w::MF_SEPARATOR, 0, "");
    Item(bearbeiten, 137, "&Suchen\tF7");
    // A hex escape runs on over all hex digits that follow, so the "c" behind \xE4 is written as
    // \x63; a plain "c" would be read as part of the escape. The same holds for other labels here
    // with c or e behind an umlaut or \xDF.
    Item(bearbeiten, 208, "&N\xE4\x63hste Fundstelle\tF9");
    Item(bearbeiten, 207, "&Vorherige Fundstelle\tF8");
    Item(bearbeiten, 206, "&Suchergebnis...");
    w::HMENU blaettern = Popup(bar, "B&l\xE4ttern");
    Item(blaettern, 204, "Vorw\xE4rts");
    Item(blaettern, 203, "R\xFC\x63kw\xE4rts");
    Item(blaettern, 202, "&Zur\xFC\x63k\tEsc");
    Item(blaettern, 220, "&Inhaltsverzeichnis (akt. Text)\tF5");
    // Must stay the fourth popup of the bar, as Lesezeichen looks it up by index 3.
    w::HMENU lesez = Popup(bar, "&Lesezeichen");
    Item(lesez, 103, "&Definieren");
    Item(lesez, 104, "&L\xF6schen...");
    w::HMENU optionen = Popup(bar, "&Optionen");
    Item(optionen, 108, "&Grafik ein/aus");
    Item(optionen, 107, "&Bisherige Themen");
    w::HMENU aufl = Popup(optionen, "&Aufl\xF6sung");
    Item(aufl, 146, "&640x480");
    Item(aufl, 147, "&800x600");
    Item(aufl, 149, "&1024x768");
    Item(aufl, 148, "Automatisch &einstellen");
    w::HMENU schrift = Popup(optionen, "&Schriftgr\xF6\xDF\x65");
    Item(schrift, 109, "&Klein");
    Item(schrift, 110, "&Mittel");
    Item(schrift, 111, "&Gro\xDF");
    w::HMENU farbe = Popup(optionen, "&Farbmarker");
    Item(farbe, 140, "&Blau");
    Item(farbe, 141, "&Gelb");
    Item(farbe, 142, "&Rot");
    Item(farbe, 143, "&Entfernen");
    w::HMENU hilfe = Popup(bar, "&Hilfe");
    Item(hilfe, 115, "&Index\tF1");
    Item(hilfe, 117, "I&nfo...");
    // Marks the resolution read at the start; the comparison ignores case.
    for (const TAufloesungsBefehl& a : kAufloesungsBefehle)
        if (browser::IEquals(a.Wert, R().aufloesung)) w::CheckMenuItem(bar, static_cast<w::UINT>(a.Id), w::MF_CHECKED);
    Lesezeichen(bar);
    return bar;
}

// The bookmark items 1500 + n behind the two fixed items.
void Lesezeichen(w::HMENU bar) {
    w::HMENU lesez = w::GetSubMenu(bar, 3);
    if (!lesez) return;
    const auto& list = browser::Markierungen().Lesezeichen.Eintraege();
    if (!list.empty()) w::AppendMenu(lesez, w::MF_SEPARATOR, 0, "");
    // The id counts from 0 and the shown number from 1: the first bookmark has id 1500 and number
    // 1. Main_OnCommand turns the id back into the list index.
    for (size_t n = 0; n < list.size(); ++n)
        Item(lesez, 1500 + static_cast<int>(n), browser::LesezeichenMenuText(static_cast<int>(n) + 1, list[n].Title));
}

w::HMENU BaueMenu2() {
    w::HMENU m = w::CreatePopupMenu();
    Item(m, 202, "&Zur\xFC\x63k");
    Item(m, 200, "&Inhalt");
    Item(m, 106, "&Kopieren");
    Item(m, 108, "&Grafik ein/aus");
    return m;
}

void TitelSetzen(const std::string& t) {
    if (R().hwndMain) w::SetWindowText(R().hwndMain, t);
    if (Dialoge().Titel) Dialoge().Titel(t);
}

// Sets up state, data folder and child windows in that order. A false result becomes -1 for
// WM_CREATE, which makes the creation of the main window fail.
bool Main_OnCreate(w::HWND hwnd) {
    TRavendo& r = R();
    r.hwndMain = hwnd;
    KernEinrichten();
    if (!r.szProgDir.empty() && r.szProgDir.back() != '\\') r.szProgDir += '\\';
    // One byte more than the buffer size, so a zero remains behind a full buffer.
    r.html_buff.assign(kHtmlBuff + 1, '\0');
    TSeitenZustand& s = Seite();
    if (r.ini) {
        s.anmerkungen = browser::InitAnmerk(*r.ini, kIniName);
        s.farbmarker = browser::InitFarbmark(*r.ini, kIniName);
        browser::Markierungen().Lesezeichen.Lesen(*r.ini, kIniName);
    }
    r.xTreeView = IniInt("Fenstergroesse", "xInhalt", 300);
    r.yTreeView = IniInt("Fenstergroesse", "yInhalt", 300);
    r.xTreeViewOrg = IniInt("Fenstergroesse", "xoInhalt", 20);
    r.yTreeViewOrg = IniInt("Fenstergroesse", "yoInhalt", 100);
    // A damaged setting is forced into 0 to 2, the three sizes that commands 109 to 111 can
    // choose.
    r.iFontGroesse1 = std::clamp(IniInt("Flags", "Schrift", 1), 0, 2);
    // The data folder: configured in vexo6.ini, else the program folder's "daten".
    std::string configured = r.ini ? r.ini->Read(kV6IniName, "Verzeichnis", "CD-ROM", "", kMaxDatenordner) : "";
    std::string folder;
    // Repeats until a data folder is found or the user cancels the dialog. Each choice becomes the
    // configured folder for the next search, so a wrong choice brings the dialog up again.
    for (;;) {
        folder = DatenordnerSuchen(configured, r.szProgDir, [](const std::string& path) {
            return platform::os::DiskFileExists(browser::SlashForm(path));
        });
        if (!folder.empty()) break;
        std::string typed = configured;
        w::OPENFILENAME ofn;
        ofn.hwndOwner = hwnd;
        ofn.title = "Verzeichnis der CD-ROM";
        ofn.filters = {{"Kennungsdatei (RVD-3)", "RVD-3"}, {"Alle Dateien (*.*)", "*"}};
        if (!w::GetOpenFileName(&ofn)) return false;
        typed = ofn.file;
        const size_t cut = typed.find_last_of("\\/");
        // Keeps the separator and drops the file name: "D:\daten\RVD-3" becomes "D:\daten\".
        if (cut != std::string::npos) typed.erase(cut + 1);
        configured = browser::Bounded(typed, kMaxDatenordner);
        // Stored before the next round tests it; a later choice overwrites it.
        if (r.ini) r.ini->Write(kV6IniName, "Verzeichnis", "CD-ROM", configured);
    }
    r.szCD_Dir = folder;
    browser::TFolders& f = browser::Folders();
    // szProgDir and szCD_Dir keep their own spelling, while the folder table gets the slash form
    // made canonical.
    f.ProgramFolder = browser::CanonicalFolder(browser::SlashForm(r.szProgDir));
    f.DataFolder = browser::CanonicalFolder(browser::SlashForm(folder));
    f.UpdateFolder.clear();
    browser::DataFolderCurrent();
    // The class must exist before the CreateWindow call that names "vexo6win".
    vexo6::Register_V6Window(nullptr);
    r.hwndV6W = w::CreateWindow("vexo6win", "", w::WS_CHILD | w::WS_VISIBLE | w::WS_CLIPCHILDREN, 0, 0,
                                r.engine.Breite, r.engine.Hoehe, hwnd, w::ControlId(0), nullptr, &EngineHost());
    // Needed before NewSize, which works out the html window's place from this rectangle.
    r.html = HtmlRechteck(r.engine);
    // A child of the engine window, not of the main window, and created without WS_VISIBLE.
    // Position and size are only starting values; NewSize replaces them at the end of this method.
    r.hwndViewer = w::CreateWindow("html_v", "", w::WS_CHILD | w::WS_VSCROLL | w::WS_HSCROLL, 181, 0, 459, 412,
                                   r.hwndV6W, w::ControlId(1), nullptr, nullptr);
    Html(html::kCmdWrap, 359);
    Html(html::kCmdLeftMargin, 15);
    Html(html::kCmdFontSize, r.iFontGroesse1);
    Html(html::kCmdScrollbarWindow, reinterpret_cast<w::LPARAM>(r.hwndViewer));
    // Until 785 the html window set its bars on its parent (at its creation).
    w::ShowScrollBar(r.hwndV6W, w::SB_BOTH, 0);
    NewSize(false);
    return true;
}

void Main_OnDestroy() {
    TRavendo& r = R();
    // The contents window is closed before its size and position are written below.
    InhaltsFensterSchliessen();
    if (r.ini) {
        browser::Markierungen().Lesezeichen.Schreiben(*r.ini, kIniName);
        IniWrite("Fenstergroesse", "xInhalt", std::to_string(r.xTreeView));
        IniWrite("Fenstergroesse", "yInhalt", std::to_string(r.yTreeView));
        IniWrite("Fenstergroesse", "xoInhalt", std::to_string(r.xTreeViewOrg));
        IniWrite("Fenstergroesse", "yoInhalt", std::to_string(r.yTreeViewOrg));
        IniWrite("Flags", "Schrift", std::to_string(r.iFontGroesse1));
    }
    // From here on NewSize, Scroll and KeyToEngine do nothing, as they test these handles first.
    r.hwndMain = nullptr;
    r.hwndV6W = nullptr;
    r.hwndViewer = nullptr;
    w::PostQuitMessage(0);
}

void Main_OnSize(unsigned type, int width, int height) {
    TRavendo& r = R();
    // The size of a minimized window is not taken over, so xClient and yClient keep the last
    // usable values.
    if (type == w::SIZE_MINIMIZED) {
        r.minimized = true;
        return;
    }
    r.xClient = width;
    r.yClient = height;
    // The first size after being minimized also asks for a full repaint.
    if (r.minimized) {
        r.minimized = false;
        w::InvalidateRect(r.hwndMain, nullptr, 1);
    }
    // The html window is placed before the engine window learns of the new size.
    NewSize(false);
    if (r.hwndV6W) w::SendMessage(r.hwndV6W, w::WM_SIZE, type, w::MAKELPARAM(width, height));
}

}  // namespace

// The texts stand in the order of command ids 200 to 211, so id 202 gives the third one. A new
// text must go in at the place of its id. Other ids give an empty view.
std::string_view ToolTipText(int id) {
    static constexpr std::string_view kTexte[] = {
        "Inhalt", "Gesamtinhalt", "Zur\xFC\x63k", "R\xFC\x63kw\xE4rts bl\xE4ttern", "Vorw\xE4rts bl\xE4ttern",
        "Suchen", "Suchergebnis", "Vorherige Fundstelle (F8)", "N\xE4\x63hste Fundstelle (F9)", "Drucken",
        "Durchf\xFChrungsanweisungen einbeziehen", "Hilfe"};
    if (id < 200 || id >= 200 + static_cast<int>(std::size(kTexte))) return {};
    return kTexte[id - 200];
}

// Needs R().ini to be set already if stored settings are to count; without it the resolution is
// "auto". The engine size worked out here is used when the main window is created.
void ReadIni1(const std::string& programFolder, int screenWidth) {
    TRavendo& r = R();
    r.szProgDir = programFolder;
    if (!r.szProgDir.empty() && r.szProgDir.back() != '\\') r.szProgDir += '\\';
    r.aufloesung = r.ini ? r.ini->Read(kIniName, "Optionen", "Aufloesung", "auto", 19) : "auto";
    r.engine = EngineFlaeche(r.aufloesung, screenWidth);
}

bool KlassenRegistrieren() {
    // Both classes are tested first, so a repeated call registers nothing twice.
    if (!w::IsClassRegistered("html_v")) HTML_Register(w::GetModuleHandle());
    if (w::IsClassRegistered("uvv_main")) return true;
    w::WNDCLASS wc;
    wc.style = w::CS_HREDRAW | w::CS_VREDRAW;
    wc.lpfnWndProc = MainWndProc;
    wc.cbWndExtra = 16;
    wc.hCursor = w::LoadCursor(nullptr, w::IDC_ARROW);
    wc.background = 0xFFFFFF;
    wc.lpszMenuName = "MENU1";
    wc.lpszClassName = "uvv_main";
    return w::RegisterClass(wc) != 0;
}

w::HMENU Menu1() {
    if (!g_menu1) g_menu1 = BaueMenu1();
    return g_menu1;
}

w::HMENU Menu2() {
    if (!g_menu2) g_menu2 = BaueMenu2();
    return g_menu2;
}

// Builds the whole menu anew, since the bookmarks are items in it. The old handle is no longer
// valid afterwards, and the hook gives its holder the chance to fetch the new one from Menu1.
void LesezeichenMenu() {
    if (g_menu1) w::DestroyMenu(g_menu1);
    g_menu1 = BaueMenu1();
    if (Dialoge().MenuGeaendert) Dialoge().MenuGeaendert();
}

// Only forgets the handles, without destroying the menus; the next call of Menu1 or Menu2 builds
// new ones.
void ResetMenusForTest() {
    g_menu1 = nullptr;
    g_menu2 = nullptr;
}

void NewSize(bool repaint) {
    TRavendo& r = R();
    // Size messages can come while the html window does not exist.
    if (!r.hwndViewer) return;
    const THtmlPlatz p = HtmlPlatz(r.grafik_flag != 0, r.html, r.xClient, r.yClient);
    // Wrap width and left margin come from the same placement as the rectangle, so they must be
    // sent together with the move.
    Html(html::kCmdWrap, p.Umbruch);
    Html(html::kCmdLeftMargin, p.RandLinks);
    w::MoveWindow(r.hwndViewer, p.Platz.x, p.Platz.y, p.Platz.Breite, p.Platz.Hoehe, repaint ? 1 : 0);
}

// Tells whether a step of 20 is due; the first call only starts the clock. t must not go
// backwards, because the difference is unsigned and would become huge.
bool TTakt::Faellig(uint64_t t) {
    if (!started_) {
        started_ = true;
        last_ = t;
        return false;
    }
    if (t - last_ <= 20) return false;
    // Moves on by the step and not to t, so small delays do not add up: from 0, a call at 25 sets
    // last_ to 20, and a call at 41 is due again.
    last_ += 20;
    // After a long pause the missed steps are dropped: with last_ at 40 and t at 100, last_ goes
    // to 60, is still 40 behind, and is set to 100.
    if (t - last_ > 20) last_ = t;
    return true;
}

void StartDokumentOeffnen(const std::string& dokument) {
    Cmd_Hyperlink(dokument);
    EngineVar(99, 1);
}

// Carries out one command, whether from a menu, a key or a message. Several ids share one action,
// such as 101 and 200. lp is used by command 888 only.
void Main_OnCommand(int id, w::LPARAM lp) {
    TRavendo& r = R();
    switch (id) {
        case 101:
        case 200:
            open_inhalt();
            return;
        case 201:
            DataLink("ges_inh.qd6");
            return;
        case 102:
            if (NurAufTextseiten()) return;
            TextSpeichern();
            return;
        case 1:
        case 209:
            if (NurAufTextseiten()) return;
            Drucken();
            return;
        case 105:
            if (r.hwndMain) w::DestroyWindow(r.hwndMain);
            return;
        case 106:
            if (NurAufTextseiten()) return;
            Html(html::kCmdCopy);
            return;
        case 112:
            if (NurAufTextseiten()) return;
            if (Dialoge().Dialog) Dialoge().Dialog(id);
            return;
        case 137:
        case 205:
            if (Dialoge().Dialog) Dialoge().Dialog(137);
            return;
        case 104:
        case 107:
        case 117:
        case 206:
            if (Dialoge().Dialog) Dialoge().Dialog(id);
            return;
        case 207:
        case 208:
            browser::naechste_fundstelle(id == 208 ? 1 : -1);
            return;
        case 204:
            // On a mask the engine handles paging itself and gets the arrow key; a text page
            // follows a link instead.
            if (AufMaske())
                KeyToEngine(w::VK_RIGHT);
            else
                Cmd_Hyperlink("#vor");
            return;
        case 203:
            if (AufMaske())
                KeyToEngine(w::VK_LEFT);
            else
                Cmd_Hyperlink("#zur");
            return;
        case 202:
            Cmd_Hyperlink("goback");
            return;
        case 220: {
            bool shown = false;
            if (!AufMaske()) {
                const platform::os::NativePath p = browser::ReadableInside("inhalt.htm", browser::Folders().CurrentDir);
                if (!p.Empty()) {
                    Seite().filename = "inhalt.htm";
                    shown = datei_laden(Modus::Neu) == 0;
                }
            }
            // Reached in three cases: a mask is shown, the current folder has no readable
            // inhalt.htm, or loading it failed.
            if (!shown) Hinweis(kNurVorschriften);
            return;
        }
        case 103: {
            if (NurAufTextseiten()) return;
            const auto& v = Verteiler();
            std::string message;
            const int n = browser::Markierungen().Lesezeichen.Definieren(
                Seite().fensterTitel, v.zurueck_buff[static_cast<size_t>(v.zurueck_z)], 0, message);
            // 0 means that no bookmark was set, and message then holds the reason.
            if (n == 0) {
                Hinweis(message);
                return;
            }
            // Written at once and not only when the window closes; the menu is rebuilt afterwards
            // to show the new entry.
            if (r.ini) browser::Markierungen().Lesezeichen.Schreiben(*r.ini, kIniName);
            LesezeichenMenu();
            return;
        }
        case 108:
            r.grafik_flag = r.grafik_flag ? 0 : 1;
            // Must follow the switch of grafik_flag, which decides the placement.
            NewSize(true);
            if (r.hwndViewer) w::SendMessage(r.hwndViewer, w::WM_HSCROLL, w::SB_LEFT, 0);
            return;
        case 146:
        case 147:
        case 148:
        case 149:
            // Keeps exactly the chosen item checked. The value goes to the settings file only; the
            // running engine keeps its size until ReadIni1 reads the value at the next start.
            for (const TAufloesungsBefehl& a : kAufloesungsBefehle) {
                w::CheckMenuItem(Menu1(), static_cast<w::UINT>(a.Id), a.Id == id ? w::MF_CHECKED : w::MF_UNCHECKED);
                if (a.Id == id) IniWrite("Optionen", "Aufloesung", std::string(a.Wert));
            }
            Hinweis(kErstBeimStart);
            return;
        case 115:
        case 211:
            DataLink("help\\inhalt.htm");
            return;
        case 134:
            if (!AufMaske()) datei_laden(Modus::Neu);
            return;
        case 109:
        case 110:
        case 111:
            // Ids 109, 110 and 111 give sizes 0, 1 and 2.
            r.iFontGroesse1 = id - 109;
            Html(html::kCmdFontSize, r.iFontGroesse1);
            if (!AufMaske()) datei_laden(Modus::Neu);
            return;
        case 140:
        case 141:
        case 142:
        case 143:
            if (NurAufTextseiten()) return;
            // Ids 140 to 142 give colours 0 to 2, and 143 gives 3, which removes markers.
            Farbmarker(r.hwndMain, id - 140);
            return;
        case 888:
            // lp is the address of a zero-terminated link text, or 0 for none.
            if (lp) Cmd_Hyperlink(reinterpret_cast<const char*>(lp));
            return;
        default:
            if (id >= 1500 && id < 1520) {
                const auto& list = browser::Markierungen().Lesezeichen.Eintraege();
                const size_t n = static_cast<size_t>(id - 1500);
                // The id range has room for 20 bookmarks, but the list may be shorter.
                if (n < list.size()) {
                    // A copy, so that cutting off the backslash leaves the stored bookmark as it
                    // is.
                    std::string ref = list[n].Reference;
                    if (!ref.empty() && ref[0] == '\\') ref.erase(0, 1);
                    DataLink(ref);
                }
            }
            return;
    }
}

namespace {

// Keys that are a command, or a scroll step of the html window.
struct TTaste {
    unsigned vk;
    int befehl;   // 0: none
    int scroll;   // -1: none
};
constexpr TTaste kTasten[] = {
    {w::VK_F1, 115, -1},    {w::VK_F5, 220, -1},    {w::VK_F7, 205, -1},
    {w::VK_F8, 207, -1},    {w::VK_F9, 208, -1},    {w::VK_ESCAPE, 202, -1},
    {w::VK_UP, 0, w::SB_LINEUP},     {w::VK_DOWN, 0, w::SB_LINEDOWN},
    {w::VK_PRIOR, 0, w::SB_PAGEUP},  {w::VK_NEXT, 0, w::SB_PAGEDOWN},
    {w::VK_HOME, 0, w::SB_TOP},      {w::VK_END, 0, w::SB_BOTTOM},
};

}  // namespace

// Works in three stages: the key table, then keys with special handling, then passing the key on
// to the engine if a mask was shown.
void Main_OnKey(unsigned vk) {
    const bool ctrl = w::GetKeyState(static_cast<int>(w::VK_CONTROL)) < 0;
    // Taken before any command runs, because a command may switch between mask and text page; the
    // key belongs to what was shown when it was pressed.
    const bool mask = AufMaske();
    for (const TTaste& t : kTasten) {
        if (t.vk != vk) continue;
        if (t.befehl) Main_OnCommand(t.befehl);
        if (t.scroll >= 0) Scroll(static_cast<unsigned>(t.scroll));
    }
    switch (vk) {
        case w::VK_F2: {
            const auto& v = Verteiler();
            const std::string& entry = v.zurueck_buff[static_cast<size_t>(v.zurueck_z)];
            // Entries ending in "htm" are text pages, so F2 loads only a mask again.
            if (!browser::IEndsWith(entry, "htm")) {
                std::string name = entry;
                if (!name.empty() && name[0] == '\\') name.erase(0, 1);
                LadeMaske(name, 1);
            }
            break;
        }
        case w::VK_F3:
            Main_OnCommand(ctrl ? 134 : 200);
            break;
        case w::VK_F11:
            TitelSetzen(Seite().filename);
            break;
        case w::VK_LEFT:
        case w::VK_RIGHT:
            if (!ctrl) {
                // Plain arrows page back and forth, while with Ctrl they scroll the html window
                // sideways by two steps.
                Main_OnCommand(vk == w::VK_LEFT ? 203 : 204);
            } else if (R().hwndViewer) {
                for (int i = 0; i < 2; ++i)
                    w::SendMessage(R().hwndViewer, w::WM_HSCROLL, vk == w::VK_LEFT ? w::SB_LINELEFT : w::SB_LINERIGHT, 0);
            }
            break;
        default:
            break;
    }
    // Left and right are left out because commands 203 and 204 already send them to the engine on
    // a mask, which would otherwise get them twice. Ctrl+F3 is not passed on either.
    if (mask && !(ctrl && vk == w::VK_F3) && vk != w::VK_LEFT && vk != w::VK_RIGHT) KeyToEngine(vk);
}

// Sends each message to its handler or on to a child window. The child handles are tested first,
// since messages also arrive before the children exist and after they are gone.
w::LRESULT MainWndProc(w::HWND hwnd, w::UINT msg, w::WPARAM wp, w::LPARAM lp) {
    TRavendo& r = R();
    switch (msg) {
        case w::WM_CREATE:
            return Main_OnCreate(hwnd) ? 0 : -1;
        case w::WM_SIZE:
            Main_OnSize(static_cast<unsigned>(wp), w::LOWORD(static_cast<uintptr_t>(lp)),
                        w::HIWORD(static_cast<uintptr_t>(lp)));
            return 0;
        case w::WM_VSCROLL:
        case w::WM_HSCROLL:
        case w::WM_MOUSEWHEEL:
            return r.hwndViewer ? w::SendMessage(r.hwndViewer, msg, wp, lp) : 0;
        case w::WM_QUERYNEWPALETTE:
        case w::WM_PALETTECHANGED:
            return r.hwndV6W ? w::SendMessage(r.hwndV6W, msg, wp, lp) : 0;
        case w::WM_LBUTTONDOWN:
            Html(html::kCmdUnmark);
            return 0;
        case w::WM_RBUTTONDOWN: {
            w::POINT pt{w::GET_X_LPARAM(lp), w::GET_Y_LPARAM(lp)};
            // The click comes in client coordinates, but the popup menu needs screen coordinates.
            w::ClientToScreen(hwnd, &pt);
            w::TrackPopupMenu(Menu2(), w::TPM_RIGHTBUTTON, pt.x, pt.y, 0, hwnd, nullptr);
            return 0;
        }
        case w::WM_TIMER:
            // The engine advances on timer messages, whichever timer sent them.
            vexo6::Vexo6_Update();
            return 0;
        case w::WM_KEYDOWN:
            Main_OnKey(static_cast<unsigned>(wp));
            return 0;
        case w::WM_COMMAND:
            Main_OnCommand(w::LOWORD(wp), lp);
            return 0;
        case w::WM_USER:
            // wp tells which notification it is; lp carries a text address or a flag, depending on
            // the kind.
            switch (wp) {
                case html::kNotifyLink:
                    if (lp) {
                        // The text lies in the html window's tables; the dispatcher copies it.
                        const std::string link(reinterpret_cast<const char*>(lp));
                        Cmd_Hyperlink(link);
                    }
                    return 0;
                case html::kNotifySubmit:
                    Bestellung();
                    return 0;
                case html::kNotifyReset:
                    FormLeeren891();
                    return 0;
                case kMsgLoadForm:
                    LoadForm();
                    return 0;
                case kMsgSaveForm:
                    SaveForm();
                    return 0;
                case kMsgDelForm:
                    DelForm();
                    return 0;
                case kMsgDruck300:
                    if (lp) Druck300(hwnd, reinterpret_cast<const char*>(lp));
                    return 0;
                case kMsgNewSize:
                    NewSize(lp != 0);
                    return 0;
                default:
                    return 0;
            }
        case w::WM_SETTEXT:
            // The hook hears of the new title first; the default handling then still has to run to
            // set the window's own text.
            if (Dialoge().Titel && lp) Dialoge().Titel(reinterpret_cast<const char*>(lp));
            return w::DefWindowProc(hwnd, msg, wp, lp);
        case w::WM_DESTROY:
            Main_OnDestroy();
            return 0;
        default:
            return w::DefWindowProc(hwnd, msg, wp, lp);
    }
}

}  // namespace ravendo
