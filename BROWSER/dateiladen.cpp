/*
 * Turns a link into a shown page: datei_laden resolves the folder, LeseDatei fills Buffer in the
 * shared page state, and Verarbeiten works on that text and passes it to the host. Folder,
 * document name and query must be in place before LeseDatei runs, because the update-folder
 * lookup, the colour marks and the page reference are computed from them. Paging runs alongside:
 * LeseDatei refreshes the neighbour flags through blaettern(999), while a real paging step starts
 * a new load through Cmd_Hyperlink.
 */
#include "BROWSER/dateiladen.h"

#include "BROWSER/folders.h"
#include "BROWSER/hyperlink.h"
#include "BROWSER/lesezeichen.h"
#include "BROWSER/linkspruefen.h"
#include "BROWSER/seitenumbau.h"
#include "BROWSER/sonderbefehle.h"
#include "BROWSER/text.h"
#include "BROWSER/unpack.h"
#include "platform/os/file.h"
#include "platform/rtl/format.h"

namespace browser {

TSeitenStatus& Seite() {
    static TSeitenStatus s;
    return s;
}

void ResetSeiteForTest() { Seite() = TSeitenStatus{}; }

namespace {

// A file that cannot be opened gives the same empty string as an empty file, so callers test for
// existence first.
std::string ReadPlain(const std::string& path, size_t max) {
    TUnpackFile f;
    f.file = platform::os::File::Open(path, platform::os::Access::Read, platform::os::Share::Shared);
    if (!f) return {};
    return unpack_read_all(f, max);
}

// On failure text keeps its old content; only the return value tells the two cases apart.
bool ReadContent(std::string_view name, size_t max, std::string& text) {
    TUnpackFile f = unpack_fopen(name);
    if (!f) return false;
    text = unpack_read_all(f, max);
    return true;
}

// The content folder: the current directory behind the data or update folder.
void UpdateContentFolder() {
    TFolders& f = Folders();
    std::string rel;
    if (LiesIn(f.CurrentDir, f.DataFolder))
        rel = f.CurrentDir.substr(f.DataFolder.size());
    else if (LiesIn(f.CurrentDir, f.UpdateFolder))
        rel = f.CurrentDir.substr(f.UpdateFolder.size());
    while (!rel.empty() && rel.back() == '\\') rel.pop_back();
    f.ContentFolder = rel;
}

// ContentFolder still belongs to the page being left here. From inside the update folder the link
// is tried at the matching place in the data folder first, so one page found only in the update
// folder does not keep the following links there; the update folder is the fallback in both cases.
bool ChangeToFolder(const std::string& folder) {
    TFolders& f = Folders();
    const std::string content = f.ContentFolder.empty() ? std::string() : f.ContentFolder + "\\";
    bool ok = false;
    if (LiesIn(f.CurrentDir, f.UpdateFolder))
        ok = SetCurrentDir(f.DataFolder + content + folder);
    else
        ok = SetCurrentDir(folder);
    if (!ok && !f.UpdateFolder.empty()) ok = SetCurrentDir(f.UpdateFolder + content + folder);
    // Content folders stay inside the data and update folders.
    if (ok && !LiesIn(f.CurrentDir, f.DataFolder) && !LiesIn(f.CurrentDir, f.UpdateFolder)) ok = false;
    // A folder refused by the check above has already become current, so the caller has to put the
    // old directory back on false.
    return ok;
}

// Without a readable kapitel.dat the default TKapitel is used, so the book title of the previous
// folder does not linger.
void LeseKapitel() {
    TSeitenStatus& s = Seite();
    std::string text;
    TKapitel k;
    if (ReadContent("kapitel.dat", 64000, text)) k = LeseKapitelDat(text);
    const std::string heading = KapitelUeberschrift(k, s.DocumentName);
    // The comparison has to come before the assignments below, which overwrite the old titles.
    if (k.BookTitle != s.BookTitle || heading != s.Heading) s.TitelStatus = 2;
    s.BookTitle = k.BookTitle;
    s.Heading = heading;
    // A title whose first byte is below 32 counts as absent. The unsigned cast matters for titles
    // beginning with an umlaut, whose byte would be negative as a signed char and fail the test.
    s.HasBookTitle = !s.BookTitle.empty() && static_cast<unsigned char>(s.BookTitle[0]) >= 32;
    s.HasHeading = !s.Heading.empty() && static_cast<unsigned char>(s.Heading[0]) >= 32;
    TitelTexte() = {s.BookTitle, s.Heading};
}

int Verarbeiten(LadeModus mode) {
    TSeitenStatus& s = Seite();
    const TUmbauEinstellungen& u = UmbauEinstellungen();
    // Replaces the query that came with the link, and does so before GetCurFilename and ZeigeSeite
    // use it.
    if (IStartsWith(s.Buffer, "<setformdefault>") && u.Ini) s.Query = LeseFormularFlag(*u.Ini);
    if (mode == LadeModus::Suchtreffer) Host().Funktion("Fundstellen_Markieren", "");
    LeseKapitel();
    if (Host().TitelStatus() != s.TitelStatus && s.TitelStatus == 2) Host().SetTitelStatus(2);
    CheckAnmerkung(Markierungen().Anmerkungen, GetCurFilename(), s.Buffer);
    ScriptEinbindungenAus(s.Buffer);
    // Such a page goes to the host as a file path instead of as text; the buffer still supplies
    // the window title below.
    if (IStartsWith(s.Buffer, "<V8_DONTCOPY>")) {
        const platform::os::NativePath path = ContentFilePath(s.DocumentName);
        Host().ZeigeDatei(path, s.Anchor);
    } else {
        Host().ZeigeSeite(s.Buffer, s.Anchor, s.Query, Dispatch().TargetScroll);
    }
    s.WindowTitle = SeitenTitel(s.Buffer, s.DefaultTitle);
    Host().SetzeTitel(s.WindowTitle);
    BisherigeThemen().Add(vbg_bgv_ersetzen(s.WindowTitle),
                          Dispatch().RecordPage ? GetCurFilename() : Dispatch().LastFileName);
    return 0;
}

}  // namespace

std::string GetCurFilename() {
    const TSeitenStatus& s = Seite();
    return PageReference(Folders().CurrentDir, Folders().DataFolder, Folders().UpdateFolder, s.DocumentName, s.Query);
}

// The "$.htm", ".ez" and ".ga" cases return early and skip all the preparation of the buffer
// further down. Reading fails with -1 only when neither the update folder nor the content has the
// page, and Buffer is then unchanged.
int LeseDatei(std::string_view name, std::string_view query) {
    TSeitenStatus& s = Seite();
    Host().Funktion("Formular_Einlesen", "");
    s.Erzeugt = IEquals(name, "$.htm") && !s.ErzeugteSeite.empty();
    if (IEquals(name, "$.htm")) {
        // Back from another page, the buffer holds that one.
        if (s.Erzeugt) s.Buffer = s.ErzeugteSeite;
        return 0;
    }
    // The extension starts at the first dot, and only its beginning is compared, so a query still
    // attached to the name does no harm.
    const size_t dot = name.find('.');
    const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    if (IStartsWith(ext, ".ez")) {
        Host().Funktion("EzSeite", std::string(name) + "?" + std::string(query));
        return 0;
    }
    if (IStartsWith(ext, ".ga")) {
        Host().Funktion("GaSeite", name);
        blaettern(999);
        return 0;
    }
    bool read = false;
    const TFolders& f = Folders();
    // A copy in the update folder takes precedence over the content of the same name.
    if (!f.UpdateFolder.empty()) {
        std::string path = f.UpdateFolder + (f.ContentFolder.empty() ? "" : f.ContentFolder + "\\") + std::string(name);
        if (platform::os::DiskFileExists(path)) {
            s.Buffer = ReadPlain(path, kMaxPageRead);
            read = true;
        }
    }
    if (!read && !ReadContent(name, kMaxPageRead, s.Buffer)) return -1;
    if (IStartsWith(s.Buffer, "<!--.ez-->")) Host().Funktion("EzVorlage", f.ContentFolder + "?" + std::string(query));
    const TUmbauEinstellungen& u = UmbauEinstellungen();
    if (IStartsWith(s.Buffer, "<!--initfo") && u.Feldwerte) ersetze_platzhalter(s.Buffer, *u.Feldwerte);
    if (IEquals(u.IniName, "jiv_veltrino.ini")) css_waehlen(s.Buffer, u.StageWidth);
    if (Dispatch().DaFlag) {
        da_einfuegen(s.Buffer, name, [](std::string_view page, std::string& text) {
            return ReadContent(page, kMaxNotizSeite, text);
        });
    } else {
        da_entfernen(s.Buffer);
    }
    TMarkierungen& m = Markierungen();
    // Without settings the list is emptied, so that marks of the previous page do not carry over.
    m.Marken = u.Ini ? CheckFarbmark(m.Farbmarker, *u.Ini, u.IniName, GetCurFilename()) : std::vector<TFarbmarke>{};
    if (f.UpdateFolder.empty() && ContainerGeladen()) LinksPruefen(s.Buffer, f.ContentFolder, OrdnerImIndex);
    blaettern(999);
    if (IStartsWith(s.Buffer, "<!--@g=")) Host().Funktion("Muster_Einfuegen", "");
    if (IEquals(u.IniName, "fep_cd.ini")) css_allgemein(s.Buffer, u.StageWidth);
    // The workflow editions turn their checklist pages into forms.
    if (IEquals(u.IniName, "ny_cd.ini") || IEquals(u.IniName, "quav_sc.ini")) Host().Funktion("LadeVorlageSeite", "");
    css_einfuegen(s.Buffer, u.CssAnpassen, u.StageWidth);
    return 0;
}

// Neu reads the current document again, Puffer only processes the text already in Buffer, and Link
// and Suchtreffer go on to resolve the link below.
int datei_laden(LadeModus mode, std::string_view link) {
    TSeitenStatus& s = Seite();
    switch (mode) {
        case LadeModus::Dialog: {
            const std::string chosen = Host().Funktion("OeffnenDialog", s.DocumentName);
            if (chosen.empty()) return -1;
            Cmd_Hyperlink(chosen);
            return 0;
        }
        case LadeModus::Neu:
            if (LeseDatei(s.DocumentName, s.Query) != 0) return -2;
            return Verarbeiten(mode);
        case LadeModus::Puffer:
            return Verarbeiten(mode);
        case LadeModus::Link:
        case LadeModus::Suchtreffer:
            break;
    }
    // The folder and name are bounded; a query is carried whole (the order
    // page gets all of its quantities).
    const size_t q = link.find('?');
    std::string bounded = Bounded(link.substr(0, q), kMaxLinkText);
    if (q != std::string_view::npos) bounded += link.substr(q);
    const TLinkParts p = SplitLink(bounded);
    const std::string oldDir = Folders().CurrentDir;
    const std::string oldContent = Folders().ContentFolder;
    // ContentFolder has not been touched yet at this point, so restoring CurrentDir is enough.
    if (!p.Folder.empty() && !ChangeToFolder(BackslashForm(p.Folder))) {
        Folders().CurrentDir = oldDir;
        Host().Meldung(platform::rtl::FormatText("Das Dokument konnte nicht gefunden werden. (%s)", oldDir), "Fehler:");
        return -2;
    }
    // Must precede LeseDatei, which builds the update-folder path from ContentFolder.
    UpdateContentFolder();
    // The whole state is copied because LeseDatei may change the buffer and flags before it fails.
    // Name and query are set before reading, since GetCurFilename and blaettern take them from the
    // state and not from the arguments.
    const TSeitenStatus saved = s;
    s.DocumentName = p.DocumentName;
    s.Query = p.Query;
    s.Anchor = p.Anchor;
    if (LeseDatei(p.DocumentName, p.Query) != 0) {
        Host().Meldung(platform::rtl::FormatText("Das Dokument %s konnte nicht gelesen werden (%s)", p.DocumentName,
                                                 Folders().CurrentDir),
                       "Fehler:");
        s = saved;
        Folders().CurrentDir = oldDir;
        Folders().ContentFolder = oldContent;
        return -2;
    }
    // Reached only after a successful read, so a failed link leaves CurrentDocument on the old
    // page.
    Dispatch().CurrentDocument = s.DocumentName;
    return Verarbeiten(mode);
}

void blaettern(int direction) {
    TSeitenStatus& s = Seite();
    const std::string name = BlaetterName(s.DocumentName);
    std::string text;
    bool found = false;
    const TFolders& f = Folders();
    if (!f.UpdateFolder.empty()) {
        const std::string base = f.UpdateFolder + (f.ContentFolder.empty() ? "" : f.ContentFolder + "\\");
        // A list in the update folder wins over one in the content, and in both places "ord" wins
        // over "ord.js".
        for (const char* list : {"ord", "ord.js"}) {
            if (platform::os::DiskFileExists(base + list)) {
                text = ReadPlain(base + list, 200000);
                found = true;
                break;
            }
        }
    }
    for (const char* list : {"ord", "ord.js"}) {
        if (found) break;
        found = ReadContent(list, 200000, text);
    }
    if (!found) return;
    const TBlaetterZiel z = OrdNachbarn(LeseOrdListe(text), name);
    // This case must return here, since 999 would otherwise count as a step forward and load the
    // next page.
    if (direction == 999) {
        s.HasNext = z.Found && z.HasNext;
        s.HasPrevious = z.Found && z.HasPrevious;
        return;
    }
    if (direction < 0 && z.HasPrevious) Cmd_Hyperlink(z.Previous);
    if (direction > 0 && z.HasNext) Cmd_Hyperlink(z.Next);
}

}  // namespace browser
