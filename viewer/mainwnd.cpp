/*
 * Runs the inner window: MainWndProc turns window messages into the handlers below, which share
 * the state returned by MainWnd(). Creation reads the settings, settles the data folder, builds
 * the engine child window, opens the start document and starts the timer, in that order. From then
 * on posted WM_TIMER messages pace the engine and the delayed work of the HTML view. Keys, pop-up
 * menu choices and WM_COMMAND meet in Main_OnCommand, which follows a link, passes a key to the
 * engine or hands the id to the frame through Shell. Settings.Files must be set before the window
 * is created, and destruction writes the geometry and flags back through it.
 */
#include "viewer/mainwnd.h"

#include <QTimer>

#include "BROWSER/browserhost.h"
#include "BROWSER/dateiladen.h"
#include "BROWSER/folders.h"
#include "BROWSER/hyperlink.h"
#include "BROWSER/sonderbefehle.h"
#include "BROWSER/text.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "VEXO6/engine.h"
#include "platform/win/menu.h"
#include "platform/win/prompt.h"
#include "viewer/dialoge.h"
#include "viewer/edition.h"
#include "viewer/enginehost.h"
#include "viewer/myview.h"

namespace viewer {

namespace w = platform::win;

// Built at the first call and kept until the program ends, so references to it stay valid across
// messages.
TMainWndState& MainWnd() {
    static TMainWndState s;
    return s;
}

namespace {

// Upper limit for one mask script. A longer file is cut here without a message, so the engine gets
// just its first 16000 bytes.
constexpr size_t kMaxMask = 16000;

// Reads one mask file below folder into text. An empty folder, an unresolvable path or a file that
// does not open gives false and leaves text as it was; an empty file counts as found and gives an
// empty text.
bool ReadInside(const std::string& folder, const std::string& path, std::string& text) {
    if (folder.empty()) return false;
    auto native = platform::os::ResolvePath(path, folder);
    if (!native || !platform::os::DiskFileExists(*native)) return false;
    platform::os::File f = platform::os::File::Open(*native, platform::os::Access::Read, platform::os::Share::Shared);
    if (!f) return false;
    // The string is sized first so that Read can write straight into it, then cut to the bytes
    // that arrived: a file of 1200 bytes leaves a text of length 1200, not 16000.
    text.assign(kMaxMask, '\0');
    const int64_t n = f.Read(text.data(), kMaxMask);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return true;
}

// Does nothing while there is no engine window, which is the case before Main_OnCreate has made it
// and after Main_OnDestroy has cleared it.
void KeyToEngine(unsigned vk) {
    if (MainWnd().Engine) w::SendMessage(MainWnd().Engine, w::WM_KEYDOWN, vk, 0);
}

// The data folder is made current before the link is followed, so the link does not depend on the
// folder of the page shown last.
void DataLink(std::string_view link) {
    browser::DataFolderCurrent();
    browser::Cmd_Hyperlink(link);
}

// What the edition switches on once the inner window has started.
void EditionStarten(w::HWND hwnd) {
    // The edition is looked up by the name of the ini file, so m.Settings must already hold it.
    TMainWndState& m = MainWnd();
    const TEditionSchalter e = EditionSchalter(m.Settings.IniName);
    if (e.InhaltVomFenster) {
        w::RECT client;
        w::GetClientRect(hwnd, &client);
        // The client area's corner is needed in screen coordinates, because InhaltGeometrie gets
        // an origin together with the width and height.
        w::POINT origin;
        w::ClientToScreen(hwnd, &origin);
        const TInhaltGeometrie g =
            InhaltGeometrie(e, origin.x, origin.y, client.right - client.left, client.bottom - client.top);
        // These replace the values read from the settings, and Main_OnDestroy later writes them to
        // the ini file.
        m.Settings.xInhalt = g.xInhalt;
        m.Settings.yInhalt = g.yInhalt;
        m.Settings.xoInhalt = g.xoInhalt;
        m.Settings.yoInhalt = g.yoInhalt;
    }
    if (CMyView* v = TheView()) v->fieldWidth = e.FeldBreite;
    if (e.Ablauf) browser::Host().Funktion("AblaufSchliessen", "1");
    if (e.GridLaden) browser::Host().Funktion("LadeDataTable", "");
    if (e.AdressenLesen) browser::Host().Funktion("Adressen_Lesen", "");
}

// The order matters: the folders must stand before a document is opened, and the engine window
// must exist before a mask can be handed to it. When the folder dialog is not closed with OK, the
// function returns false before the engine, the start document and the timer.
bool Main_OnCreate(w::HWND hwnd) {
    TMainWndState& m = MainWnd();
    m.Wnd = hwnd;
    // Files is dereferenced without a test, so whoever creates the window has to set it first.
    ISettingsFiles& files = *m.Files;
    LeseFensterWerte(files, m.Settings);
    LeseHtmlMap(files);
    // The data folder: it, or its subfolder "daten", holds the check file.
    std::string folder = m.Settings.DataFolder;
    // Repeats until a folder passes the check. A typed folder is stored in the program ini before
    // it is checked, and it is also the text the next dialog starts with if the check fails.
    for (;;) {
        const std::string found = DatenordnerPruefen(files, folder, m.Settings.PruefDatei);
        if (!found.empty()) {
            folder = found;
            break;
        }
        std::string typed = folder;
        if (VerzDialog(hwnd, typed) != w::IDOK) return false;
        folder = browser::Bounded(typed, 259);
        files.Write(kProgramIni, "Verzeichnis", "CD-ROM", folder);
    }
    browser::TFolders& f = browser::Folders();
    f.DataFolder = browser::CanonicalFolder(folder);
    // An empty update folder stays empty instead of being made canonical, because MaskeLaden takes
    // empty as the sign to skip it.
    f.UpdateFolder = m.Settings.UpdateFolder.empty() ? std::string() : browser::CanonicalFolder(m.Settings.UpdateFolder);
    f.OwnFiles = m.Settings.OwnFiles;
    browser::Seite().DefaultTitle = m.Settings.Titel;
    browser::DataFolderCurrent();
    // The window class has to be known before CreateWindow can use its name.
    vexo6::Register_V6Window(nullptr);
    m.Engine = w::CreateWindow("vexo6win", "", w::WS_CHILD | w::WS_VISIBLE | w::WS_CLIPCHILDREN, 0, 0,
                               m.Settings.Stage.Width, m.Settings.Stage.Height, hwnd, w::ControlId(0), nullptr,
                               &EngineHost());
    // MaskeLaden sends nothing while Engine is null, so a start document that is a mask needs the
    // window created above.
    browser::Cmd_Hyperlink(m.StartDocument);
    StartTimer();
    EditionStarten(hwnd);
    return true;
}

// One tick. The pacer decides whether an engine step is due, while the command state and the
// view's delayed work are handled at each tick, due or not.
void Main_OnTimer() {
    TMainWndState& m = MainWnd();
    if (m.Pacer.Tick(platform::os::GetTickCount())) {
        if (m.EngineStep)
            m.EngineStep();
        else
            vexo6::Vexo6_Update();
    }
    if (m.Shell.CommandState) m.Shell.CommandState();
    CMyView* v = TheView();
    if (!v) return;
    // A delay counted in ticks; values below 2 mean that it is not running. Started at 2, the
    // counter reaches 50 after 48 ticks, about 0.96 s at 20 ms. It is reset before DruckeHtml, so
    // a tick that comes in during printing does not print again.
    if (v->printAfterLoad >= 2 && ++v->printAfterLoad >= 50) {
        v->printAfterLoad = 0;
        v->DruckeHtml();
    }
    // The scroll is repeated tick after tick until the view reports a position other than 0, so a
    // request that comes before the page can scroll is not lost.
    if (v->pendingScroll > 0) {
        v->Seite_Scrollen(0, v->pendingScroll);
        if (v->ScrollPosition_Holen() != 0) v->pendingScroll = 0;
    }
}

// Turns keys into command ids and then, while a mask is shown, may pass the same key to the engine
// as well. F5 on a mask, for example, runs command 220 and also reaches the engine.
void Main_OnKey(unsigned vk) {
    // GetKeyState gives a negative value while the key is held down.
    const bool ctrl = w::GetKeyState(static_cast<int>(w::VK_CONTROL)) < 0;
    // Read before the switch, because a command may replace the mask by a page and the test at the
    // end must go by what was shown when the key came.
    const bool maskShown = browser::Dispatch().MaskShown;
    switch (vk) {
        case w::VK_LEFT:
            if (!ctrl) Main_OnCommand(203);
            break;
        case w::VK_RIGHT:
            if (!ctrl) Main_OnCommand(204);
            break;
        case w::VK_F1:
            Main_OnCommand(115);
            break;
        case w::VK_F3:
            Main_OnCommand(ctrl ? 134 : 200);
            break;
        case w::VK_F5:
            Main_OnCommand(220);
            break;
        case w::VK_F7:
            Main_OnCommand(205);
            break;
        case w::VK_F8:
            Main_OnCommand(207);
            break;
        case w::VK_F9:
            Main_OnCommand(208);
            break;
        case w::VK_F2: {
            // Loads the current history entry again as a mask unless it is an HTML page: "m1" is
            // shorter than 5 characters and is loaded, "inhalt.htm" is not.
            const auto& d = browser::Dispatch();
            const std::string& entry = d.History[static_cast<size_t>(d.Index)].Name;
            if (entry.size() < 5 || !browser::IEndsWith(entry, "htm")) browser::LadeMaske(entry, 1);
            break;
        }
        case w::VK_F11:
            browser::Host().SetzeTitel(browser::Dispatch().CurrentDocument);
            break;
        default:
            break;
    }
    // Left and right are left out because commands 203 and 204 already send them to the engine
    // when a mask is shown; otherwise it would get them twice. Ctrl+F3 belongs to command 134
    // alone.
    if (maskShown && !(ctrl && vk == w::VK_F3) && vk != w::VK_LEFT && vk != w::VK_RIGHT) KeyToEngine(vk);
}

void Main_OnSize(unsigned type, int width, int height) {
    TMainWndState& m = MainWnd();
    // Returns before the size is stored, so ClientWidth and ClientHeight keep the last visible
    // size while the window is minimized.
    if (type == w::SIZE_MINIMIZED) {
        m.Minimized = true;
        return;
    }
    m.ClientWidth = width;
    m.ClientHeight = height;
    if (m.Minimized) {
        m.Minimized = false;
        w::InvalidateRect(m.Wnd, nullptr, 1);
    }
    // Main_Layout works out the strip and calls NewSize itself if the area has changed; without
    // split mode the view is placed directly.
    if (m.SplitMode)
        Main_Layout();
    else
        NewSize(0);
    if (m.Engine) w::SendMessage(m.Engine, w::WM_SIZE, type, w::MAKELPARAM(width, height));
}

// The timer stops first, so no tick is posted during the shutdown. Quit comes last, after the
// settings are written and the window handles are cleared.
void Main_OnDestroy() {
    TMainWndState& m = MainWnd();
    if (m.Timer) m.Timer->stop();
    if (m.Files) {
        const std::string& ini = m.Settings.IniName;
        ISettingsFiles& f = *m.Files;
        f.Write(ini, "Fenstergroesse", "xInhalt", std::to_string(m.Settings.xInhalt));
        f.Write(ini, "Fenstergroesse", "yInhalt", std::to_string(m.Settings.yInhalt));
        f.Write(ini, "Fenstergroesse", "xoInhalt", std::to_string(m.Settings.xoInhalt));
        f.Write(ini, "Fenstergroesse", "yoInhalt", std::to_string(m.Settings.yoInhalt));
        f.Write(ini, "Flags", "Schrift", std::to_string(m.Settings.Schrift));
        f.Write(ini, "Verzeichnis", "eigene_dateien", browser::Folders().OwnFiles);
    }
    // Code that tests Engine or Wnd, such as KeyToEngine and the timer callback, does nothing from
    // here on.
    m.Engine = nullptr;
    m.Wnd = nullptr;
    if (m.Shell.Quit) m.Shell.Quit();
}

}  // namespace

void StartTimer() {
    TMainWndState& m = MainWnd();
    // The pacer starts afresh from the current tick count at each call, whereas the timer is
    // created and connected just once, so a second call does not double the ticks.
    m.Pacer = TTickPacer(platform::os::GetTickCount());
    if (!m.Timer) {
        m.Timer = new QTimer();
        m.Timer->setTimerType(Qt::PreciseTimer);
        m.Timer->setInterval(20);
        QObject::connect(m.Timer, &QTimer::timeout, [] {
            // Posting puts the tick into the window's message queue, where MainWndProc handles it
            // like other messages, and the test drops ticks that come after the window is gone.
            if (MainWnd().Wnd) w::PostMessage(MainWnd().Wnd, w::WM_TIMER, 0, 0);
        });
    }
    m.Timer->start();
}

void Main_OnRButtonDown(w::HWND hwnd, int x, int y) {
    w::POINT p{x, y};
    w::ClientToScreen(hwnd, &p);
    const w::HMENU menu = Menu2();
    // TPM_RETURNCMD makes the call return the chosen id instead of sending WM_COMMAND, so the menu
    // can be destroyed before the command runs. 0 means that nothing was chosen.
    const int id = w::TrackPopupMenu(menu, w::TPM_RETURNCMD | w::TPM_RIGHTBUTTON, p.x, p.y, 0, hwnd, nullptr);
    w::DestroyMenu(menu);
    if (id != 0) Main_OnCommand(id);
}

void Main_OnCommand(int id) {
    const bool maskShown = browser::Dispatch().MaskShown;
    // Bookmark entries of the menu: the id minus 1500 is the index, so 1507 is passed on as "7".
    if (id >= 1500 && id <= 1599) {
        browser::Host().Funktion("Lesezeichen", std::to_string(id - 1500));
        return;
    }
    switch (id) {
        case 105:
            // Posted, not sent, so this handler returns before the window starts to close.
            w::PostMessage(MainWnd().Wnd, w::WM_CLOSE, 0, 0);
            break;
        case 115:
            DataLink("help\\inhalt.htm");
            break;
        case 180:
            DataLink("m1.qd6");
            break;
        case 181:
            browser::Cmd_Hyperlink("goback");
            break;
        case 203:
            // While a mask is shown the arrow goes to the engine; on a page it moves through the
            // page sequence. Command 204 does the same the other way.
            if (maskShown)
                KeyToEngine(w::VK_LEFT);
            else
                browser::Cmd_Hyperlink("$zur");
            break;
        case 204:
            if (maskShown)
                KeyToEngine(w::VK_RIGHT);
            else
                browser::Cmd_Hyperlink("$vor");
            break;
        case 209:
            if (maskShown)
                browser::Host().Meldung("Diese Funktion ist auf Men\xFC- und Auswahlmasken nicht m\xF6glich.", "Hinweis");
            else if (MainWnd().Shell.FrameCommand)
                MainWnd().Shell.FrameCommand(240);
            break;
        default:
            // 134, 137, 182, 200, 205 to 208, 220: the frame's units.
            if (MainWnd().Shell.FrameCommand) MainWnd().Shell.FrameCommand(id);
            break;
    }
}

void MaskeLaden(std::string_view name, int clearScreen) {
    TMainWndState& m = MainWnd();
    // The engine is stopped before the search and before MaskText changes, since it may still be
    // working with the buffer of the previous mask.
    if (m.Engine) w::SendMessage(m.Engine, w::WM_USER, vexo6::kCmdStop, 0);
    const std::string path = MaskenPfad(name, m.Settings.Stage.MaskWidth);
    const browser::TFolders& f = browser::Folders();
    std::string text;
    std::string tried;
    bool found = false;
    // The first hit wins, so a mask in the update folder hides one of the same name in the data
    // folder. The mask1024 paths are added behind these and serve as a fallback.
    std::vector<std::pair<const std::string*, std::string>> tries = {{&f.UpdateFolder, path}, {&f.DataFolder, path}};
    if (EditionSchalter(m.Settings.IniName).Mask1024) {
        tries.push_back({&f.UpdateFolder, "mask1024\\" + std::string(name)});
        tries.push_back({&f.DataFolder, "mask1024\\" + std::string(name)});
    }
    for (const auto& [folder, rel] : tries) {
        if (folder->empty()) continue;
        // Keeps the path tried last, which is the one the error message names.
        tried = *folder + rel;
        if (ReadInside(*folder, rel, text)) {
            found = true;
            break;
        }
    }
    if (!found) {
        browser::Host().Meldung(tried + " nicht gefunden", "Fehler:");
        return;
    }
    // The load record carries just a pointer to the text, so the text is kept in the window state,
    // where it outlives this function. The record itself may sit on the stack because SendMessage
    // returns after the engine has handled it.
    m.MaskText = text;
    vexo6::s_load load;
    load.mask_buff = m.MaskText.c_str();
    load.fClearScreen = clearScreen;
    if (m.Engine) w::SendMessage(m.Engine, w::WM_USER, vexo6::kCmdLoad, reinterpret_cast<w::LPARAM>(&load));
}

void NewSize(int) {
    CMyView* v = TheView();
    if (!v) return;
    const TMainWndState& m = MainWnd();
    const browser::THtmlArea& a = browser::HtmlArea();
    w::RECT engine;
    int ox = 0, oy = 0;
    // The HTML area is measured from the engine window's corner, so that corner is converted to
    // client coordinates of the inner window. Without an engine the offset stays 0.
    if (m.Engine && w::GetWindowRect(m.Engine, &engine)) {
        w::POINT p{engine.left, engine.top};
        w::ScreenToClient(m.Wnd, &p);
        ox = p.x;
        oy = p.y;
    }
    // With the engine at (10, 20) and an area at (5, 5) of 300 by 200, the view goes to (15, 25)
    // in that size. With the flag off or an empty area it fills the client area.
    if (m.GrafikFlag && a.width > 0 && a.height > 0)
        v->FensterVerschieben(ox + a.x, oy + a.y, a.width, a.height);
    else
        v->FensterVerschieben(0, 0, m.ClientWidth, m.ClientHeight);
}

void Main_Layout() {
    const TMainWndState& m = MainWnd();
    const int strip = LayoutStreifen(m.ClientWidth, m.SplitPosition);
    const browser::THtmlArea area{strip, 0, m.ClientWidth - strip, m.ClientHeight};
    // The view is moved only if the area has changed. The new area must be stored before the call,
    // because NewSize reads it from there.
    if (!(area == browser::HtmlArea())) {
        browser::HtmlArea() = area;
        NewSize(1);
    }
}

w::LRESULT MainWndProc(w::HWND hwnd, w::UINT msg, w::WPARAM wp, w::LPARAM lp) {
    switch (msg) {
        case w::WM_CREATE:
            Main_OnCreate(hwnd);
            return 0;
        case w::WM_DESTROY:
            Main_OnDestroy();
            return 0;
        case w::WM_SIZE:
            Main_OnSize(static_cast<unsigned>(wp), w::LOWORD(static_cast<uintptr_t>(lp)),
                        w::HIWORD(static_cast<uintptr_t>(lp)));
            return 0;
        case w::WM_KEYDOWN:
            Main_OnKey(static_cast<unsigned>(wp));
            return 0;
        case w::WM_COMMAND:
            Main_OnCommand(w::LOWORD(wp));
            return 1;
        case w::WM_TIMER:
            Main_OnTimer();
            return 0;
        case w::WM_RBUTTONDOWN:
            Main_OnRButtonDown(hwnd, w::GET_X_LPARAM(lp), w::GET_Y_LPARAM(lp));
            return 0;
        // Answered here so that scroll messages do not reach DefWindowProc.
        case w::WM_HSCROLL:
        case w::WM_VSCROLL:
            return 0;
        case w::WM_QUERYNEWPALETTE:
        case w::WM_PALETTECHANGED:
            return MainWnd().Engine ? w::SendMessage(MainWnd().Engine, msg, wp, lp) : 0;
        case w::WM_USER:
            // The engine passes the link as a pointer to text. It is copied first, so the link
            // stays intact even if following it changes the engine's buffer.
            if (wp == vexo6::kCmdLink && lp) browser::Cmd_Hyperlink(std::string(reinterpret_cast<const char*>(lp)));
            return 0;
        default:
            return w::DefWindowProc(hwnd, msg, wp, lp);
    }
}

void Register_MainWnd(w::HINSTANCE module) {
    // A repeated call ends here, so the class is registered once.
    if (w::IsClassRegistered("uvv_main")) return;
    w::WNDCLASS wc;
    wc.style = w::CS_HREDRAW | w::CS_VREDRAW;
    wc.lpfnWndProc = MainWndProc;
    wc.cbWndExtra = 16;
    wc.hInstance = module;
    wc.hasBackground = false;
    wc.lpszClassName = "uvv_main";
    w::RegisterClass(wc);
    vexo6::Register_V6Window(module);
}

}  // namespace viewer
