// The reference CDs from the detail grids of the hazard-catalogue page: a
// page of the CD "Arvelo" in its browser, or a page of the outside CD's PDF
// file in the PDF page window.
#include "app/core/einstellungen.h"
#include "app/core/tambelib.h"
#include "app/ui/aaread.h"
#include "app/ui/arvelo.h"
#include "app/ui/haupt.h"
#include "platform/os/paths.h"
#include "platform/rtl/cp1252.h"
#include "platform/win/prompt.h"
#include "platform/win/shell.h"

namespace app {

using platform::win::MessageDlg;
using platform::win::TMsgDlgType;

namespace {

// Cuts blanks and control characters from both ends. The unsigned comparison keeps Windows-1252
// letters above 127, which would be negative as signed char and so be cut off.
std::string TrimUpper(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
    return platform::rtl::UpperCaseCp1252(s.substr(a, b - a));
}

// A grid without a data source, or with a closed or empty dataset, gives an empty text, so callers
// need no test of their own.
std::string CurrentText(platform::widgets::TDBGrid& grid, const char* field) {
    platform::db::TDataSet* ds = grid.DataSource() ? grid.DataSource()->DataSet() : nullptr;
    if (!ds || !ds->Active() || ds->IsEmpty()) return {};
    return ds->FieldByName(field).AsString();
}

void StartFailed(const std::string& reason, const std::string& commandLine) {
    MessageDlg("Fehler beim Starten der Arvelo CD:\r\n" + reason + "\r\n" + commandLine, TMsgDlgType::mtWarning,
               platform::win::mbOK);
}

}  // namespace

void TfrmHaupt::acArveloCDExecute() {
    // The grid that has the focus decides which reference is opened. The focus may sit on a child
    // widget inside the grid, hence the isAncestorOf test; with the focus elsewhere nothing
    // happens.
    QWidget* active = focusWidget();
    if (active == dxDBTeSuBE || (active && dxDBTeSuBE->isAncestorOf(active))) {
        const std::string code = platform::rtl::UpperCaseCp1252(CurrentText(*dxDBTeSuBE, "BGVALT"));
        // This grid holds family and number in one field: "IM 12" is split into the family "IM"
        // and the number "12". Other codes go to the CD whole, without a rule set family.
        if (code.compare(0, 2, "IM") == 0) OpenKompendiumPDF("IM", TrimUpper(std::string_view(code).substr(2)));
        else OpenArveloCD(code);
    } else if (active == dxDBTeSuRG || (active && dxDBTeSuRG->isAncestorOf(active))) {
        const std::string family = TrimUpper(CurrentText(*dxDBTeSuRG, "RGW"));
        const std::string number = TrimUpper(CurrentText(*dxDBTeSuRG, "ORD"));
        if (family == "IM") OpenKompendiumPDF(family, number);
        else OpenArveloCD(number, family);
    }
}

// With a family the page is looked up as a rule set's page, without one as a regulation's page,
// which also depends on the edition number. Each step that fails shows its own message and ends
// the call, so the program is started only with a folder, a page and a program file found.
void TfrmHaupt::OpenArveloCD(const std::string& code, const std::optional<std::string>& ruleSetFamily) {
    const TKV_Einstellungen& settings = KV_Einstellungen();
    const std::string folder = ArveloEditionFolder(settings.ARVINFO);
    if (folder.empty()) {
        MessageDlg(ArveloNotInstalledText, TMsgDlgType::mtWarning, platform::win::mbOK);
        return;
    }
    const int edition = ArveloEditionNumber(folder);
    // The blank at the end separates program and page in commandLine; it is cut off again before
    // the program file is searched.
    const std::string program = ExpandPath(settings.ProgDir + folder + "\\", "RAVENDO.EXE ");
    const std::string page =
        ruleSetFamily ? ArveloRuleSetPage(*ruleSetFamily, code) : ArveloRegulationPage(code, edition);
    if (page.empty()) {
        MessageDlg(NoEntriesText, TMsgDlgType::mtInformation, platform::win::mbOK);
        return;
    }
    const std::string commandLine = program + page;
    // Shown before the length test, so that a call that is too long can be read here as well.
    if (Action("acAlleFelder")->isChecked())
        MessageDlg(commandLine, TMsgDlgType::mtInformation, platform::win::mbOK);
    // The page goes to the browser as its one argument, never through a shell.
    if (commandLine.size() > MaxArveloCommandLine) {
        StartFailed("Der Aufruf ist l\xE4nger als 255 Zeichen.", commandLine);
        return;
    }
    const std::string programFile = platform::win::FindProgramFile(program.substr(0, program.size() - 1));
    if (programFile.empty()) {
        StartFailed("Das System kann die angegebene Datei nicht finden.", commandLine);
        return;
    }
    const std::string workingDir = platform::os::NativePathOf(ExpandPath(settings.ProgDir + folder, "")).Bytes();
    if (!platform::win::CurrentShell().StartProgram(programFile, {page}, workingDir,
                                                     platform::win::SW_SHOWMAXIMIZED))
        StartFailed("Das Programm konnte nicht gestartet werden.", commandLine);
}

void TfrmHaupt::OpenKompendiumPDF(const std::string& family, const std::string& number) {
    const std::string folder = KompendiumFolder(KV_Einstellungen().TBGINFO);
    if (folder.empty()) {
        MessageDlg(KompendiumNotInstalledText, TMsgDlgType::mtWarning, platform::win::mbOK);
        return;
    }
    // Without the data module or an open kbmZI table there is nothing to look up, and the call
    // ends without a message.
    if (!dmDB || !dmDB->kbmZI.Active()) return;
    const std::string file = folder + "\\INFOMAPE.PDF";
    if (Action("acAlleFelder")->isChecked()) MessageDlg(file, TMsgDlgType::mtInformation, platform::win::mbOK);
    // Family and number together form the key. A null result becomes -1, so a missing row and a
    // page text that KompendiumPage turns into a negative number both end in the same "no entries"
    // message; page 0 is accepted.
    const platform::db::TVariant page = dmDB->kbmZI.Lookup("RGW;ORD", {family, number}, "PAGE");
    const int pageNumber = platform::db::VarIsNull(page) ? -1 : KompendiumPage(platform::db::VarToStr(page));
    if (pageNumber < 0) {
        MessageDlg(NoEntriesText, TMsgDlgType::mtInformation, platform::win::mbOK);
        return;
    }
    ShowPdfPage(this, file, pageNumber);
}

}  // namespace app
