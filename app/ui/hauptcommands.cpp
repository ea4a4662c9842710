// The main window's other commands: the assistants, the Word templates of
// the assistants menu, the windows of the help menu, remote support and the
// encrypted export.
#include <QApplication>

#include "app/core/einstellungen.h"
#include "app/core/globlib.h"
#include "app/core/tambelib.h"
#include "app/ui/bestassi.h"
#include "app/ui/diagnose.h"
#include "app/ui/entass.h"
#include "app/ui/haupt.h"
#include "app/ui/ladrass.h"
#include "app/ui/unfall.h"
#include "app/ui/vidlg.h"
#include "platform/win/prompt.h"
#include "platform/win/shell.h"

namespace app {

namespace {

// The file name is appended directly, so SYSDATAPATH has to end with its separator.
void OpenMenuTemplate(const char* file) { OpenWordTemplate(KV_Einstellungen().SYSDATAPATH + file, "", 0); }

}  // namespace

// The dialog lives on the stack and exec blocks until it is closed. It takes no data module, hence
// no check of dmDB as in the next two commands.
void TfrmHaupt::acEntAssExecute() {
    TfrmEntAss dialog(this);
    dialog.exec();
}

void TfrmHaupt::acLAdresseExecute() {
    if (!dmDB) return;
    TfrmLAdrAss dialog(*dmDB, this);
    dialog.exec();
}

void TfrmHaupt::acUnfallExecute() {
    if (!dmDB) return;
    {
        // The inner block destroys the dialog before the tag is reset below, so nothing the dialog
        // does while closing can come after the reset.
        TfrmUnfall dialog(*dmDB, this);
        dialog.exec();
    }
    // Address links go to the main window again.
    dmDB->dsADTemp.SetTag(0);
}

// This command and the five after it differ only in the template they open from the system data
// directory.
void TfrmHaupt::acMBauOrdExecute() { OpenMenuTemplate("MBAUORD1.RTF"); }
void TfrmHaupt::acBVOrgaExecute() { OpenMenuTemplate("ORGABV1.RTF"); }
void TfrmHaupt::acEHilfeExecute() { OpenMenuTemplate("EHILFES1.RTF"); }
void TfrmHaupt::acBrandExecute() { OpenMenuTemplate("BRANDS1.RTF"); }
void TfrmHaupt::acEHilfeAPExecute() { OpenMenuTemplate("EHILFE1.RTF"); }
void TfrmHaupt::acBrandAPExecute() { OpenMenuTemplate("BRANDAP1.RTF"); }

// The menu command passes true for force; the remaining settings of the check are fixed in
// VersionCheck, so every caller uses the same ones.
void TfrmHaupt::acVersionCheckExecute() { VersionCheck(true); }

void TfrmHaupt::VersionCheck(bool force) {
    RunUpdateCheck(force, "49", "vendaro2_XX_.exe", "_vnd2ver.htm", 45, 120, "historyvnd2.htm");
}

// The dialog gets its caption, files and address through its fields, which therefore have to be
// set before Execute. The INI file is looked for under the local settings path, the SET file in
// the program directory.
void TfrmHaupt::acDiagnoseExecute() {
    TKV_DiagnoseDlg dialog;
    dialog.Caption = "Diagnose";
    dialog.IniFile = ExpandPath("%LOCALSET%\\VENDARO2", "VENDARO2.INI");
    dialog.SetFile = ExpandPath(KV_Einstellungen().ProgDir, "VENDARO2.SET");
    dialog.SupportAddress = SupportMail;
    dialog.Execute(this);
}

void TfrmHaupt::acBestAssiExecute() {
    TKV_OrderDlg dialog;
    dialog.Caption = "Bestellassistent Vendaro 2";
    dialog.IniFile = KV_Einstellungen().SYSDATAPATH + "BESTELL.INI";
    dialog.Execute(this);
}

void TfrmHaupt::acEncryptExecute() {
    if (!dmDB) return;
    // The text only describes the export. Target directory and algorithm are determined by
    // EncryptExport, so a change there has to be repeated here.
    const std::string question = std::string("Sollen die Datenbanken im Pfad:\r\n") + KV_Einstellungen().DBDATAPATH +
                                 "ENCRYPT\\\r\nmit dem eingestellten Algorithmus:\r\nTwoFish ECB 256 Bit\r\n"
                                 "und Passwortgesichert (das Passwort der Datenbanken)\r\ngespeichert werden?";
    // Anything but Yes, closing the box included, leaves without exporting.
    if (platform::win::MessageDlg(question, platform::win::TMsgDlgType::mtConfirmation,
                                  platform::win::mbYes | platform::win::mbNo) != platform::win::IDYES)
        return;
    // The export runs in this thread and blocks the window, which the wait cursor shows.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    dmDB->EncryptExport();
    QApplication::restoreOverrideCursor();
}

void TfrmHaupt::ShowFetchedSetup() {
    if (UpdateInstallPath.empty()) return;
    // Cuts the file name off and keeps the last slash, so "C:/Temp/setup.exe" opens the folder
    // "C:/Temp/". The path has to be written with forward slashes.
    platform::win::CurrentShell().OpenDocument(UpdateInstallPath.substr(0, UpdateInstallPath.find_last_of('/') + 1));
}

void TfrmHaupt::acNetViewerExecute() {
    // The local string keeps the text alive while ShellExecute uses the pointer from c_str.
    const std::string page = InternetSettings().NetViewerPage;
    platform::win::ShellExecute(nullptr, "OPEN", page.c_str(), nullptr, "", platform::win::SW_MAXIMIZE);
}

bool TfrmHaupt::PriorNoticeFormExists() const { return frmLAdrAss != nullptr; }

// Does nothing while the form does not exist, so callers need not ask PriorNoticeFormExists first.
void TfrmHaupt::ClearPriorNoticeAddress() {
    if (frmLAdrAss) frmLAdrAss->ClearAddress();
}

// Links for a form that does not exist at the moment are dropped, not kept for later. Any other
// value of form reaches neither assistant.
void TfrmHaupt::ForwardLinks(TLinkForm form, const std::string& mailCaption, const std::string& mailTarget,
                             const std::string& webCaption, const std::string& webTarget) {
    if (form == TLinkForm::PriorNoticeAssistant && frmLAdrAss)
        frmLAdrAss->SetLinks(mailCaption, mailTarget, webCaption, webTarget);
    if (form == TLinkForm::AccidentAssistant && frmUnfall)
        frmUnfall->SetLinks(mailCaption, mailTarget, webCaption, webTarget);
}

}  // namespace app
