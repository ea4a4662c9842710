#include "viewer/trainer.h"

#include <QCursor>
#include <chrono>

#include "BROWSER/ablaufdateien.h"
#include "BROWSER/browserhost.h"
#include "BROWSER/formspeicher.h"
#include "BROWSER/hyperlink.h"
#include "BROWSER/text.h"
#include "BROWSER/trainerbrief.h"
#include "BROWSER/vorlagenformat.h"
#include "platform/os/paths.h"
#include "platform/win/host.h"
#include "platform/win/shell.h"
#include "VEXO6/engine.h"
#include "viewer/ablaufmeldung.h"
#include "viewer/formulardienste.h"
#include "viewer/mainwnd.h"

namespace viewer {

namespace w = platform::win;

namespace {

constexpr std::string_view kTrainerIni = "jiv_veltrino.ini";

int32_t Var(int n) {
    vexo6::Engine* e = vexo6::CurrentEngine();
    return e ? e->Var(n) : 0;
}

void SetVar(int n, int32_t v) {
    if (vexo6::Engine* e = vexo6::CurrentEngine()) e->SetVar(n, v);
}

void Brief_Erstellen(const browser::TBriefWahl& wahl) {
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
    if (!w::CurrentShell().OpenDocument(platform::os::NativePathOf(name).Bytes()))
        Meldung(browser::VorlageFuellen("Es wurde kein Textverarbeitungsprogramm gefunden. Bitte starten Sie Ihr "
                                        "Textverarbeitungsprogramm, und w\xE4hlen Sie dort die Funktion Datei/\xD6" "ffnen aus. "
                                        "Der Text wurde auf deiner Festplatte unter '%s' gespeichert.",
                                        {name}),
                "Hinweis");
}

void PersDaten_Schreiben() {
    FormularUebernehmen();
    browser::IProfil* ini = MainWnd().Files;
    if (!ini) return;
    for (int i = 1; i <= 8; ++i) ini->Write(kTrainerIni, "PersDaten", std::to_string(i), browser::FormSpeicher().Wert(i));
    ini->Write(kTrainerIni, "Var", "va80", std::to_string(Var(80)));
}

void PersDaten_Lesen() {
    browser::IProfil* ini = MainWnd().Files;
    if (!ini) return;
    browser::TFormSpeicher& store = browser::FormSpeicher();
    for (int i = 1; i <= 8; ++i) store.SetWert(i, ini->Read(kTrainerIni, "PersDaten", std::to_string(i), "", 79));
    SetVar(80, browser::myatoi(ini->Read(kTrainerIni, "Var", "va80", "0", 79)));
    store.SetWert(26, "Bewerbung um einen Ausbildungsplatz");
    store.SetWert(15, "Ihr neuer Auszubildender");
}

}  // namespace

void Trainer_Link(std::string_view link) {
    browser::TBriefWahl wahl;
    if (browser::IStartsWith(link, "$jiv_makertf_")) {
        if (browser::BriefAusLink(link.substr(13), wahl)) Brief_Erstellen(wahl);
    } else if (browser::IStartsWith(link, "$jiv_kuchen")) {
        const auto values = browser::TrainerStartWerte(link.substr(11));
        for (size_t i = 0; i < values.size(); ++i) SetVar(40 + static_cast<int>(i), values[i]);
        browser::Cmd_Hyperlink("s028.qd6");
    } else if (browser::IEquals(link, "$jiv_savedata")) {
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
        SetVar(1, stage ? stage->mapFromGlobal(QCursor::pos()).x() : 0);
    } else if (browser::IEquals(command, "jiv_getticks")) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
        SetVar(0, static_cast<int32_t>((ms.count() / 10) & 0x7FFFFFFF));
    } else if (browser::IEquals(command, "jiv_sendhtml")) {
        browser::Host().Navigiere(argument);
    } else if (browser::IEquals(command, "jiv_loaddata")) {
        PersDaten_Lesen();
    } else if (browser::IEquals(command, "jiv_masknr")) {
        if (MainWnd().Settings.View.Debug) browser::Host().Interpreter_Zeile(argument);
    }
}

}  // namespace viewer
