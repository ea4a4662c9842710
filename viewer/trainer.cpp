/*
 * Carries out the `$jiv_` links of pages and the `jiv_` commands of scripts. Trainer_Link and
 * Trainer_Befehl pick a branch by name and leave unknown names without effect. The branches share
 * their state through the numbered variables of the current engine and the form store, which the
 * letters and the stored personal data are built from. A letter passes from template through
 * filling and saving to the word processor. Without a current engine, reads of variables give 0
 * and writes are dropped.
 */
#include "viewer/trainer.h"

#include <QCursor>
#include <chrono>

#include "BROWSER/ablaufdateien.h"
#include "BROWSER/browserhost.h"
#include "BROWSER/folders.h"
#include "BROWSER/formspeicher.h"
#include "BROWSER/hyperlink.h"
#include "BROWSER/text.h"
#include "BROWSER/trainerbrief.h"
#include "BROWSER/vorlagenformat.h"
#include "platform/os/paths.h"
#include "platform/os/wholefile.h"
#include "platform/win/host.h"
#include "platform/win/shell.h"
#include "VEXO6/engine.h"
#include "VEXO6/scripttext.h"
#include "viewer/ablaufmeldung.h"
#include "viewer/dialoglauf.h"
#include "viewer/formulardienste.h"
#include "viewer/mainwnd.h"

namespace viewer {

namespace w = platform::win;

namespace {

constexpr std::string_view kTrainerIni = "jiv_veltrino.ini";

// Gives 0 when no engine is current, so a caller cannot tell that case from a variable that holds
// 0.
int32_t Var(int n) {
    vexo6::Engine* e = vexo6::CurrentEngine();
    return e ? e->Var(n) : 0;
}

void SetVar(int n, int32_t v) {
    if (vexo6::Engine* e = vexo6::CurrentEngine()) e->SetVar(n, v);
}

// Without a program for RTF documents on the desktop, the viewer of the CD
// is offered for installation first.
void BetrachterAnbieten() {
    // A registered RTF program ends this at once, so the user is asked only when the letter could
    // not be opened otherwise.
    if (w::CurrentShell().HasHandler("application/rtf")) return;
    if (Frage(MainWnd().Wnd,
              "Es wurde kein Textverarbeitungsprogramm gefunden. M\xF6" "chtest du jetzt den 'Microsoft Word Viewer' "
              "installieren? Mit diesem Programm kannst du Dokumente betrachten und ausdrucken.",
              "Hinweis", w::MB_YESNO | w::MB_ICONQUESTION) != w::IDYES)
        return;
    const std::string installer =
        w::FindProgramFile(platform::os::NativePathOf(browser::Folders().DataFolder + "wd97vwr32.exe").Bytes());
    // An installer that is not found or does not start ends the offer without a message. After a
    // start, the box below holds the caller until the user confirms, so Brief_Erstellen tries to
    // open the letter only then.
    if (installer.empty() || !w::CurrentShell().StartProgram(installer, {}, {}, w::SW_SHOWNORMAL)) return;
    Frage(MainWnd().Wnd, "Klicke auf OK, nachdem die Installation abgeschlossen ist.", "Hinweis",
          w::MB_OK | w::MB_ICONINFORMATION);
}

// Fills the template completely in memory before the save dialog appears, so a missing template or
// a cancelled dialog ends the job before anything is opened. The dialog starts with the suggested
// name, and the same variable names the file that is opened afterwards.
void Brief_Erstellen(const browser::TBriefWahl& wahl) {
    // Has to run before BriefFuellen reads the form store, or the letter would miss the latest
    // entries.
    FormularUebernehmen();
    const std::string templ = browser::BriefVorlage(wahl, Var(9), Var(82));
    std::string text;
    if (!browser::InhaltLesen(templ, browser::kMaxRtfVorlage, text)) {
        Meldung("Datei nicht gefunden", templ);
        return;
    }
    std::string name(browser::BriefDateiname(wahl.Art));
    const std::string filled = browser::BriefFuellen(text, wahl, browser::FormSpeicher());
    if (!SpeichernDialog(MainWnd().Wnd, {{"Rich Text Format (*.rtf)", "*.rtf"}}, name, "rtf", filled, true)) return;
    BetrachterAnbieten();
    if (!w::CurrentShell().OpenDocument(platform::os::NativePathOf(name).Bytes()))
        Meldung(browser::VorlageFuellen("Es wurde kein Textverarbeitungsprogramm gefunden. Bitte starten Sie Ihr "
                                        "Textverarbeitungsprogramm, und w\xE4hlen Sie dort die Funktion Datei/\xD6" "ffnen aus. "
                                        "Der Text wurde auf deiner Festplatte unter '%s' gespeichert.",
                                        {name}),
                "Hinweis");
}

// Counterpart of PersDaten_Lesen: the section and key names, the fields 1 to 8 and variable 80
// must match there.
void PersDaten_Schreiben() {
    FormularUebernehmen();
    browser::IProfil* ini = MainWnd().Files;
    if (!ini) return;
    for (int i = 1; i <= 8; ++i) ini->Write(kTrainerIni, "PersDaten", std::to_string(i), browser::FormSpeicher().Wert(i));
    ini->Write(kTrainerIni, "Var", "va80", std::to_string(Var(80)));
}

// Missing entries read as empty text and "0", so loading without saved data clears the fields 1 to
// 8 and sets variable 80 to 0. Fields 26 and 15 get their fixed texts on each load, whatever they
// held before.
void PersDaten_Lesen() {
    browser::IProfil* ini = MainWnd().Files;
    if (!ini) return;
    browser::TFormSpeicher& store = browser::FormSpeicher();
    for (int i = 1; i <= 8; ++i) store.SetWert(i, ini->Read(kTrainerIni, "PersDaten", std::to_string(i), "", 79));
    SetVar(80, browser::myatoi(ini->Read(kTrainerIni, "Var", "va80", "0", 79)));
    store.SetWert(26, "Bewerbung um einen Ausbildungsplatz");
    store.SetWert(15, "Ihr neuer Auszubildender");
}

// `Trainer_Treffer`: sprite 0 against the pixels of picture slot 1 and the target area.
void Trainer_Treffer() {
    vexo6::Engine* e = vexo6::CurrentEngine();
    if (!e) return;
    const vexo6::sprite& s = e->Sprite(0);
    const QImage* picture = e->PictureSlot(1);
    // The test answers false without a picture and outside its edges, so positions beyond the
    // border count as empty. Palette pictures are judged by index, where index 0 is empty whatever
    // its colour; other formats are judged by colour, where black is empty and alpha is ignored.
    const int r = browser::TrainerTreffer(s.x, s.y, e->Width(), [picture](int x, int y) {
        if (!picture || x < 0 || y < 0 || x >= picture->width() || y >= picture->height()) return false;
        if (picture->format() == QImage::Format_Indexed8) return picture->pixelIndex(x, y) != 0;
        return (picture->pixel(x, y) & 0xFFFFFF) != 0;
    });
    // A result of 0 is not written, so variable 0 keeps its earlier value.
    if (r != 0) e->SetVar(0, r);
}

// `BildZuordnung`: the picture of the set (VA81) loaded into the slot.
void BildZuordnung(int slot, std::string_view picture) {
    vexo6::Engine* e = vexo6::CurrentEngine();
    if (!e) return;
    const std::string_view set = browser::BildSatz(e->Var(81));
    std::string mask = browser::Dispatch().CurrentMask;
    // Cuts at the last dot: "s028.qd6" becomes "s028". A name without a dot stays whole.
    if (const size_t dot = mask.rfind('.'); dot != std::string::npos) mask.resize(dot);
    // Stays empty for the set "----" and when zuord.txt cannot be read; the lookup below then
    // works with empty text.
    std::string zuord;
    // The set lies in the engine's picture folder.
    if (set != "----")
        zuord = platform::os::ReadWholeFile(e->PicturePath() + std::string(set) + "\\zuord.txt", 1u << 20).value_or("");
    const std::string file = browser::BildPfad(browser::BildZuordnung(zuord, set, picture, mask), e->Width(),
                                               [e](const std::string& hires) {
                                                   // Only whether the file is found matters here; the
                                                   // resolved path itself is discarded.
                                                   platform::os::NativePath native;
                                                   return vexo6::ResolveIn(e->PicturePath(), hires, &native);
                                               });
    e->Befehl_Back(slot, file);
}

}  // namespace

void Trainer_Link(std::string_view link) {
    browser::TBriefWahl wahl;
    if (browser::IStartsWith(link, "$jiv_makertf_")) {
        if (browser::BriefAusLink(link.substr(13), wahl)) Brief_Erstellen(wahl);
    } else if (browser::IStartsWith(link, "$jiv_kuchen")) {
        const auto values = browser::TrainerStartWerte(link.substr(11));
        // The first value goes to variable 40, the second to 41 and so on. They are set before the
        // mask is called, so that it starts with them.
        for (size_t i = 0; i < values.size(); ++i) SetVar(40 + static_cast<int>(i), values[i]);
        browser::Cmd_Hyperlink("s028.qd6");
    } else if (browser::IEquals(link, "$jiv_savedata")) {
        // Saves before going back, while the form with the entries is still the current one.
        PersDaten_Schreiben();
        browser::Cmd_Hyperlink("goback");
    } else if (browser::IEquals(link, "$jiv_scrollup")) {
        browser::Host().Navigiere("javascript:window.scrollBy(0,-40)");
    } else if (browser::IEquals(link, "$jiv_scrolldn")) {
        browser::Host().Navigiere("javascript:window.scrollBy(0,40)");
    }
}

void Trainer_Befehl(std::string_view command, std::string_view argument) {
    if (browser::IEquals(command, "jiv_GETMAUS")) {
        QWidget* stage = w::HostedWidget(MainWnd().Wnd);
        // Relative to the left edge of the stage, so the value is negative when the pointer is
        // left of it; 0 without a stage.
        SetVar(1, stage ? stage->mapFromGlobal(QCursor::pos()).x() : 0);
    } else if (browser::IEquals(command, "jiv_getticks")) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
        // Counts in hundredths of a second, so 1234 ms give 123. The mask keeps the value from
        // turning negative; it starts again at 0 after about 248 days. The zero point of the
        // steady clock is arbitrary, so only differences mean something.
        SetVar(0, static_cast<int32_t>((ms.count() / 10) & 0x7FFFFFFF));
    } else if (browser::IEquals(command, "jiv_sendhtml")) {
        browser::Host().Navigiere(argument);
    } else if (browser::IEquals(command, "jiv_loaddata")) {
        PersDaten_Lesen();
    } else if (browser::IEquals(command, "jiv_M6aNeu")) {
        Trainer_Treffer();
    } else if (browser::IEquals(command, "jiv_load")) {
        // "name,slot"
        const size_t comma = argument.find(',');
        // "bild.gif,3" gives the picture "bild.gif" and slot 3. Without a comma the whole argument
        // is the name and the slot text is empty; the check is needed because npos + 1 wraps to 0
        // and would pass the name as the slot.
        BildZuordnung(browser::myatoi(comma == std::string_view::npos ? std::string_view() : argument.substr(comma + 1)),
                      argument.substr(0, comma));
    } else if (browser::IEquals(command, "jiv_masknr")) {
        if (MainWnd().Settings.View.Debug) browser::Host().Interpreter_Zeile(argument);
    }
}

}  // namespace viewer
