/*
 * Turns one link text into an action: it opens outside documents, plays media, sends browser
 * commands, or loads a page or a mask script. Cmd_Hyperlink is the centre; hyperlink tries media
 * and web addresses first and passes other links on to it, and sonderbefehle lets a script
 * navigate by the same path. The history, the loaded mask and the skip-history flag sit in the
 * single TVerteiler, while windows and page state come from R() and Seite(). f_nicht_aufnehmen
 * must be set right before the Cmd_Hyperlink call it is meant for, since the next call uses it up.
 */
#include "ravendo/verteiler.h"

#include "BROWSER/folders.h"
#include "BROWSER/text.h"
#include "HTML/window.h"
#include "VEXO6/engine.h"
#include "platform/os/wholefile.h"
#include "platform/rtl/format.h"
#include "platform/win/prompt.h"
#include "platform/win/shell.h"
#include "ravendo/enginehost.h"
#include "ravendo/seite.h"
#include "ravendo/zustand.h"

namespace ravendo {

TVerteiler& Verteiler() {
    static TVerteiler v;
    return v;
}

// Assigns over the existing object instead of replacing it, so references returned earlier by
// Verteiler() stay valid.
void ResetVerteilerForTest() { Verteiler() = TVerteiler{}; }

namespace {

bool PrefixIn(std::string_view path, std::initializer_list<std::string_view> prefixes) {
    for (const std::string_view p : prefixes)
        if (browser::IStartsWith(path, p)) return true;
    return false;
}

void Befehl(int id) {
    if (R().hwndMain) w::SendMessage(R().hwndMain, w::WM_COMMAND, static_cast<w::WPARAM>(id), 0);
}

// Html returns 0 when there is no viewer window, so the position is then 0 too.
int GetScroll() { return static_cast<int>(Html(html::kCmdGetYPos)); }

void HtmlZeigen(bool show) {
    if (R().hwndViewer) w::ShowWindow(R().hwndViewer, show ? w::SW_SHOW : w::SW_HIDE);
}

void EngineSchritt() { vexo6::Vexo6_Update(); }

// A new history place, or the current one rewritten.
void NeuerPlatz(bool ersetzen) {
    TVerteiler& v = Verteiler();
    if (!ersetzen) {
        // The history is a ring: after index 39 comes index 0, which overwrites the oldest place.
        // The count stops at 39, one below the ring's size.
        v.zurueck_z = (v.zurueck_z + 1) % static_cast<int>(kZurueck);
        EngineVar(11, 1);
        if (v.zurueck_z2 < static_cast<int>(kZurueck) - 1) ++v.zurueck_z2;
    }
    const size_t i = static_cast<size_t>(v.zurueck_z);
    v.zurueck_offy_buff[i] = 0;
    v.zurueck_buff[i] = GetCurFilename();
}

bool ReadInside(const std::string& folder, const std::string& rel, std::string& text) {
    // An empty path means the file cannot be read inside the folder. On either failure text keeps
    // its old content, because it is assigned only after a complete read.
    const platform::os::NativePath native = browser::ReadableInside(rel, folder);
    if (native.Empty()) return false;
    auto content = platform::os::ReadWholeFile(native, static_cast<size_t>(vexo6::kMaskFileMax));
    if (!content) return false;
    text = std::move(*content);
    return true;
}

// Set around move() for "#vor" and "#zur". Cmd_Hyperlink takes it over and clears it, and
// NeuerPlatz then rewrites the current place instead of adding one.
bool ersetzen_ = false;

}  // namespace

int Inhaltsbereich(std::string_view link, int previous) {
    std::string_view path = link;
    // Drops the "..\" in front, so "..\A_1\x.htm" is judged as "A_1\x.htm". A bare ".." leaves an
    // empty path, which matches no prefix and ends as area 4.
    if (browser::IStartsWith(path, "..")) path = path.size() > 3 ? path.substr(3) : std::string_view();
    else if (link.find('\\') == std::string_view::npos && link.find('/') == std::string_view::npos)
        return previous;
    // The tests run in order and a later match replaces an earlier one, so their sequence matters:
    // "F_2\x.htm" first gets 2 through "F_" and then 1 through "F_2", while "F_7\x.htm" stays at
    // 2. The result indexes kBereichsMasken, so new areas must stay within that table.
    int area = 4;
    if (PrefixIn(path, {"INH_SERV", "FORM", "internet", "gesundheit", "plakate", "Karte", "S_"})) area = 0;
    if (PrefixIn(path, {"INH_FACH", "betriebsr", "sibeau", "baustverk", "psa", "vakuumh", "industrier", "gisbau",
                        "ruecken", "herz", "alkohol", "ernaehr", "rauchen", "baugeraetef", "estrichl", "bau761",
                        "bau762", "bau763", "bau764", "bau766", "g_", "F_"}))
        area = 2;
    if (PrefixIn(path, {"A_", "B_", "C_", "D_", "E_", "T_", "F_1", "F_2", "F_3", "F_4", "INH_BAUS"})) area = 1;
    if (PrefixIn(path, {"INH_PLAN", "i_"})) area = 3;
    return area;
}

std::string MaskenPfad(std::string_view name, int engineWidth) {
    std::string path = engineWidth == 640 ? std::string("mask\\") : "mask" + std::to_string(engineWidth) + "\\";
    path += name;
    const size_t n = path.size();
    const bool ext = (n >= 3 && path[n - 3] == '.') || (n >= 4 && path[n - 4] == '.');
    if (!ext) path += ".qd6";
    return path;
}

void LadeMaske(std::string_view name, int clearScreen) {
    TRavendo& r = R();
    TVerteiler& v = Verteiler();
    // The engine is stopped before maskText is replaced below, because the previous load gave it a
    // pointer into that text.
    if (r.hwndV6W) w::SendMessage(r.hwndV6W, w::WM_USER, vexo6::kCmdStop, 0);
    const std::string rel = MaskenPfad(name, r.engine.Breite);
    v.vexo6_filename = std::string(name);
    std::string text;
    if (!ReadInside(browser::Folders().DataFolder, rel, text)) {
        Meldung(browser::Folders().DataFolder + rel + " nicht gefunden", "Fehler:", w::MB_OK | w::MB_ICONERROR);
        return;
    }
    // The text moves into TVerteiler so that mask_buff points to storage that outlives this call.
    // The load structure itself may be local, since SendMessage returns only after the message has
    // been handled.
    v.maskText = std::move(text);
    vexo6::s_load load;
    load.mask_buff = v.maskText.c_str();
    load.fClearScreen = clearScreen;
    if (r.hwndV6W) w::SendMessage(r.hwndV6W, w::WM_USER, vexo6::kCmdLoad, reinterpret_cast<w::LPARAM>(&load));
}

void bearb(std::string_view link, int kind) {
    const platform::os::NativePath file = browser::ContentFilePath(link);
    // A link that resolves to no file ends in the same message as a document that fails to open.
    const bool ok = !file.Empty() && w::CurrentShell().OpenDocument(file.Bytes());
    if (ok) return;
    if (kind == 0) {
        // The two f's are written as \x66 because a hex escape takes in every hex digit that
        // follows; plain letters would become part of \xD6. The c after \xF6 in the next message
        // is written as \x63 for the same reason.
        Meldung(platform::rtl::FormatText(
                    "Es wurde kein Textverarbeitungsprogramm gefunden. Bitte starten Sie Ihr "
                    "Textverarbeitungsprogramm, und w\xE4hlen Sie dort die Funktion Datei/\xD6\x66\x66nen aus. Der "
                    "Text ist auf der CD-ROM unter '%s' zu finden.",
                    std::string(link)),
                "Hinweis", w::MB_OK | w::MB_ICONINFORMATION);
        return;
    }
    const int answer = Meldung(
        "Es wurde kein Programm zur Bearbeitung von Excel-Dateien gefunden. M\xF6\x63hten Sie jetzt den 'Excel "
        "Viewer 97' installieren? Mit diesem Programm k\xF6nnen Sie Excel-Dateien betrachten und ausdrucken.",
        "Hinweis", w::MB_YESNO | w::MB_ICONINFORMATION);
    if (answer != w::IDYES) return;
    const platform::os::NativePath viewer = browser::ReadableInside("xlviewer.exe", browser::Folders().DataFolder);
    if (!viewer.Empty()) w::CurrentShell().StartProgram(viewer.Bytes(), {}, {}, w::SW_SHOWNORMAL);
}

void hyperlink(std::string_view link) {
    if (link == "*") {
        Befehl(112);
        return;
    }
    if (browser::IEndsWith(link, ".mpg") || browser::IEndsWith(link, ".wav")) {
        const platform::os::NativePath file = browser::ContentFilePath(link);
        // A sound plays through the engine's media device, to its end.
        if (!file.Empty() && browser::IEndsWith(link, ".wav") && WelleAbspielen(file)) return;
        // A sound that could not be played here goes to the desktop's handler; only films continue
        // below.
        if (!browser::IEndsWith(link, ".mpg")) {
            if (!file.Empty()) w::CurrentShell().OpenDocument(file.Bytes());
            return;
        }
        // A film plays in the engine window, the same name with ".avi" when
        // the ".mpg" does not open there; without a device the desktop's
        // handler opens them.
        const std::string avi = std::string(link.substr(0, link.size() - 4)) + ".avi";
        const platform::os::NativePath alt = browser::ContentFilePath(avi);
        if (!file.Empty() && FilmAbspielen(file)) return;
        if (!alt.Empty() && FilmAbspielen(alt)) return;
        if (!file.Empty() && w::CurrentShell().OpenDocument(file.Bytes())) return;
        if (!alt.Empty()) w::CurrentShell().OpenDocument(alt.Bytes());
        return;
    }
    if (link.find("://") != std::string_view::npos) {
        w::CurrentShell().OpenDocument(std::string(link));
        return;
    }
    Cmd_Hyperlink(browser::BackslashForm(link));
}

int Cmd_Hyperlink(std::string_view linkIn) {
    TVerteiler& v = Verteiler();
    TSeitenZustand& s = Seite();
    // The caller's text stays as it is; the dispatcher works on its copy.
    std::string link = browser::Bounded(linkIn, kMaxReferenz);
    bool ausVerlauf = false;
    bool maskeLaden = true;
    const bool ersetzen = ersetzen_;
    // Cleared at once, before any early return, so that the request covers this one call and is
    // not inherited by a later link.
    ersetzen_ = false;
    if (v.f_nicht_aufnehmen) {
        // A link opened this way adds no history place, and a page leaves the loaded mask alone.
        // The flag is used up even if the link turns out to be an outside target.
        ausVerlauf = true;
        maskeLaden = false;
        v.f_nicht_aufnehmen = false;
        v.bflag = 0;
    } else {
        v.bflag = 1;
        v.yPos1 = 0;
    }
    // Outside targets: the desktop's handler, with the link as one argument.
    if (browser::IStartsWith(link, "mailto:") || link.find("://") != std::string::npos) {
        w::CurrentShell().OpenDocument(link);
        return 0;
    }
    // Slashes are converted only after the address test above, which needs "://" in its original
    // form.
    link = browser::BackslashForm(link);
    // The link must be longer than the extension, so a bare ".rtf" is not taken for a document.
    if (link.size() > 4) {
        const std::string_view ext = std::string_view(link).substr(link.size() - 4);
        if (browser::IEquals(ext, ".rtf") || browser::IEquals(ext, ".doc")) {
            bearb(link, 0);
            return 0;
        }
        if (browser::IEquals(ext, ".xls")) {
            bearb(link, 1);
            return 0;
        }
        if (browser::IEquals(ext, ".pcx")) {
            // The pointer into the local link is good only during this call; the receiver must
            // copy the name if it needs it later.
            if (R().hwndMain) w::SendMessage(R().hwndMain, w::WM_USER, 300, reinterpret_cast<w::LPARAM>(link.c_str()));
            return 0;
        }
        if (browser::IEquals(ext, ".mpg")) {
            hyperlink(link);
            return 0;
        }
    }
    struct Pseudo {
        std::string_view name;
        int command;   // 0: a function of its own
    };
    // Positive numbers go to the main window as commands, negative ones are handled in the switch,
    // and 0 marks the help page.
    static constexpr Pseudo kPseudo[] = {{"#load", -1},   {"#save", -2},    {"!delform", -3}, {"#suchen", 205},
                                         {"#sucherg", 206}, {"#suchvor", 207}, {"#suchzur", 208}, {"#inhalt", 200},
                                         {"#drucken", 209}, {"#hilfe", 0},    {"#vor", -4},     {"#zur", -5},
                                         {"#ende", 105}};
    for (const Pseudo& p : kPseudo) {
        if (!browser::IEquals(link, p.name)) continue;
        switch (p.command) {
            case -1:
            case -2:
            case -3:
                // The message parameter counts down from 300: "#load" sends 299, "#save" 298 and
                // "!delform" 297.
                if (R().hwndMain) w::SendMessage(R().hwndMain, w::WM_USER, static_cast<w::WPARAM>(300 + p.command), 0);
                return 0;
            case -4:
            case -5:
                ersetzen_ = true;
                move(p.command == -4 ? 1 : -1);
                // Clears the flag again in case move() did not lead to a Cmd_Hyperlink call;
                // otherwise the next ordinary link would overwrite its history place.
                ersetzen_ = false;
                return 0;
            case 0:
                browser::DataFolderCurrent();
                // Help does not return here. The replaced link leaves the loop and is loaded below
                // like any other page, with its own history place.
                link = "help\\inhalt.htm";
                break;
            default:
                Befehl(p.command);
                return 0;
        }
        break;
    }
    if (!link.empty() && link[0] == '*') {
        hyperlink(link);
        return 0;
    }
    if (browser::IEquals(link, "goback")) {
        // Going back needs two places, the current one and the one before it. With a count of 2
        // the step leaves 1, and engine variable 11 is set to 0.
        if (v.zurueck_z2 < 2) return 0;
        --v.zurueck_z2;
        if (v.zurueck_z2 <= 1) EngineVar(11, 0);
        // Steps back around the ring, so index 0 is followed by 39.
        v.zurueck_z = v.zurueck_z == 0 ? static_cast<int>(kZurueck) - 1 : v.zurueck_z - 1;
        v.yPos1 = v.zurueck_offy_buff[static_cast<size_t>(v.zurueck_z)];
        link = v.zurueck_buff[static_cast<size_t>(v.zurueck_z)];
        ausVerlauf = true;
        browser::DataFolderCurrent();
        if (!link.empty() && link[0] == '\\') link.erase(0, 1);
    }
    // Content target: the extension behind the first backslash decides.
    const size_t backslash = link.find('\\');
    // Searching from the first backslash skips the dots of a leading "..": in "..\A_1\x.htm" the
    // dot found is the one before "htm". Because only the start is compared, "x.html" and
    // "x.htm#teil" are pages too.
    const size_t dot = link.find('.', backslash == std::string::npos ? 0 : backslash);
    EngineVar(12, 0);
    const bool page = dot != std::string::npos && browser::IStartsWith(std::string_view(link).substr(dot), ".htm");
    TRavendo& r = R();
    if (page) {
        v.dat_typ = Inhaltsbereich(link, v.dat_typ);
        const std::string mask(kBereichsMasken[v.dat_typ]);
        // These names are kept because szFileName changes before the load is known to succeed; a
        // failure puts them back together with the current folder.
        const std::string oldFileName = s.szFileName;
        const std::string oldFilename = v.filename;
        const std::string oldSeiteName = s.filename;
        s.szFileName = link;
        // A mask already loaded is kept, so moving between pages of one area does not restart its
        // script.
        if (maskeLaden && v.vexo6_filename != mask) {
            LadeMaske(mask, 0);
            EngineSchritt();
            EngineSchritt();
        }
        // A vexo6_flag of 1 means that a mask is shown alone and the html window is hidden. The
        // window is switched only when that state changes.
        if (r.vexo6_flag) {
            HtmlZeigen(true);
            r.vexo6_flag = 0;
        }
        const std::string oldDir = browser::Folders().CurrentDir;
        v.zurueck_offy_buff[static_cast<size_t>(v.zurueck_z)] = GetScroll();
        const int result = datei_laden(v.bFundstelleAnzeigen ? Modus::Suchtreffer : Modus::Link);
        if (result != 0) {
            browser::Folders().CurrentDir = oldDir;
            s.szFileName = oldFileName;
            v.filename = oldFilename;
            s.filename = oldSeiteName;
            if (!ausVerlauf) {
                // NeuerPlatz still runs below after a failed load. For an ordinary link this step
                // back cancels its step forward: index 5 goes to 4 and returns to 5, so no extra
                // place appears.
                v.zurueck_z = v.zurueck_z == 0 ? static_cast<int>(kZurueck) - 1 : v.zurueck_z - 1;
                if (v.zurueck_z2 > 0) --v.zurueck_z2;
            }
        } else {
            v.filename = s.filename;
        }
        v.bFundstelleAnzeigen = false;
        v.yPos1 = GetScroll();
    } else {
        v.zurueck_offy_buff[static_cast<size_t>(v.zurueck_z)] = GetScroll();
        browser::DataFolderCurrent();
        // Anything that is not a page is taken as a mask name, and MaskenPfad adds the folder and
        // a missing extension.
        LadeMaske(link, 0);
        v.filename = link;
        s.filename = link;
        if (!r.vexo6_flag) {
            HtmlZeigen(false);
            r.vexo6_flag = 1;
        }
    }
    if (!ausVerlauf) NeuerPlatz(ersetzen);
    s.bisher_filename = GetCurFilename();
    return 0;
}

void sonderbefehle(const std::string& name, const std::vector<std::string>& args) {
    TRavendo& r = R();
    if (browser::IEquals(name, "TITLE")) {
        std::string text = args.empty() ? std::string() : args[0];
        // Title text carries its commas as '@': "Teil 1@ Teil 2" is shown as "Teil 1, Teil 2".
        for (char& c : text)
            if (c == '@') c = ',';
        const std::string title = browser::Bounded(platform::rtl::FormatText("%s - %s", text, "Analyse1.ga"), 79);
        if (r.hwndMain) w::SetWindowText(r.hwndMain, title);
        BisherAufnehmen(title, GetCurFilename());
        return;
    }
    if (browser::IEquals(name, "HTML")) {
        if (args.size() < 4) return;
        vexo6::Engine* e = vexo6::CurrentEngine();
        // The engine's own conversion is preferred; the plain number conversion serves only when
        // no engine exists.
        auto num = [&](size_t i) { return e ? e->mtoi(args[i]) : browser::myatoi(args[i]); };
        const TRechteck neu{num(0), num(1), num(2), num(3)};
        if (!(neu == r.html)) {
            r.html = neu;
            if (r.hwndMain) w::SendMessage(r.hwndMain, w::WM_USER, 310, 1);
            // A changed rectangle reloads the page only while the html window is in use, not when
            // a mask is shown alone.
            if (!r.vexo6_flag) datei_laden(Modus::Neu);
        }
        if (args.size() >= 5 && !args[4].empty()) {
            browser::DataFolderCurrent();
            // Both marks must be set before the call. They keep the script's page out of the
            // history and stop the page from loading its area's mask over the script that asked
            // for it.
            Verteiler().f_nicht_aufnehmen = true;
            Seite().ausSkript = true;
            Cmd_Hyperlink(args[4]);
        }
        return;
    }
    if (browser::IEquals(name, "CD_INHALT")) {
        browser::DataFolderCurrent();
        browser::SetCurrentDir("inh_baus");
    }
}

}  // namespace ravendo
