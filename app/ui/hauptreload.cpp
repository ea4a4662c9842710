// Reload of all databases, the trees' state across an edit, and the change
// notice in the shared system-data folder.
#include <QApplication>
#include <QDateTime>
#include <QLocale>

#include <filesystem>
#include <fstream>

#include "app/core/einstellungen.h"
#include "app/core/tambelib.h"
#include "app/ui/haupt.h"
#include "app/ui/treerefresher.h"
#include "platform/os/paths.h"
#include "platform/win/prompt.h"

namespace app {

using platform::widgets::ToQ;

void TfrmHaupt::acDBRefreshExecute() {
    timInfoBlink.SetEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bccStatus->setVisible(true);
    bsInfo->setText("Info: Datenbank wird neu gelesen...");
    repaint();
    // Taken before the load begins: a notice that another computer writes while the load is
    // running then has a later time and is still reported by CheckChangeNotice.
    LastChangeTime = std::time(nullptr);
    OwnComputerName = KV_Einstellungen().ComputerName;
    ReloadNeeded = false;
    LoadProgressBase = 0;
    LoadProgressValue = 0;
    try {
        if (dmDB) {
            // The controls' state 11 set here has its counterpart 22 on both ways out. The catch
            // block repeats the whole clean-up before it passes the exception on; otherwise the
            // wait cursor and the progress display would remain after a failed load.
            dmDB->SetControlsState(11);
            dmDB->LoadDatabases("");
            dmDB->EmptyNodeDetails();
        }
        StandardColumns();
        ClearGKLabels();
        ClearUNLabels();
    } catch (...) {
        if (dmDB) dmDB->SetControlsState(22);
        bsInfo->setText("Info:");
        piStatus->setValue(0);
        bccStatus->setVisible(false);
        QApplication::restoreOverrideCursor();
        throw;
    }
    if (dmDB) dmDB->SetControlsState(22);
    bsInfo->setText("Info:");
    piStatus->setValue(0);
    bccStatus->setVisible(false);
    QApplication::restoreOverrideCursor();
}

void TfrmHaupt::TreeState(int tree, std::string_view operation) {
    TdxTreeListRefresher* refresher = TdxTreeListRefresher::AccessInstance(1);
    // Any operation other than "SAVE" restores.
    if (operation == "SAVE") refresher->Save(tree);
    else refresher->Restore(tree);
}

std::string TfrmHaupt::ChangeNoticeFile() {
    const std::string program = std::filesystem::path(SystemFolders().programFile).stem().string();
    std::string folder = KV_Einstellungen().SYSDATAPATH;
    // The delimiter is added only when missing: "X:\SYS" and "X:\SYS\" both lead to
    // "X:\SYS\vendaro2.STS" for a program file vendaro2.exe, before the change to the native form.
    if (!folder.empty() && !platform::os::IsPathDelimiter(folder.back())) folder += '\\';
    return platform::os::NativePathOf(folder + (program.empty() ? "vendaro2" : program) + ".STS").Bytes();
}

namespace {

// A date-time in the system's short date and long time format.
std::string FormatChangeTime(std::time_t t) {
    const QLocale locale;
    const QDateTime when = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t));
    return platform::widgets::FromQ(locale.toString(when.date(), QLocale::ShortFormat) + " " +
                                    locale.toString(when.time(), QLocale::LongFormat));
}

// Reads back what FormatChangeTime writes, so both must use the same pair of formats. On a text
// that does not fit, the result is false and t keeps its value.
bool ParseChangeTime(const std::string& text, std::time_t& t) {
    const QLocale locale;
    const QString format = locale.dateFormat(QLocale::ShortFormat) + " " + locale.timeFormat(QLocale::LongFormat);
    QDateTime when = locale.toDateTime(ToQ(text), format);
    if (!when.isValid()) return false;
    // A two-digit year reads as 19xx; the notice is always of this century.
    if (when.date().year() < 1970) when = when.addYears(100);
    t = static_cast<std::time_t>(when.toSecsSinceEpoch());
    return true;
}

}  // namespace

void TfrmHaupt::WriteChangeNotice() {
    // From here until the next acDBRefreshExecute, CheckChangeNotice accepts another computer's
    // notice whatever its time.
    ReloadNeeded = true;
    LastChangeTime = std::time(nullptr);
    const std::string path = ChangeNoticeFile();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out << KV_Einstellungen().ComputerName << "|" << FormatChangeTime(LastChangeTime) << "\r\n";
    // Closing writes out the buffer and sets the fail state on an error, so the one test below
    // covers opening, writing and closing.
    out.close();
    if (!out) {
        const std::string shown = platform::os::SystemPath(platform::os::AsNativePath(path));
        MessageDlg("Kann Status-Datei: " + shown + " nicht erzeugen!" + "\r\n" + shown,
                   platform::win::TMsgDlgType::mtError, platform::win::mbOK);
    }
}

void TfrmHaupt::CheckChangeNotice() {
    const std::string path = ChangeNoticeFile();
    std::error_code ec;
    // No file means that no change has been announced, which is no error. A file that exists but
    // is empty or cannot be opened does bring a message.
    if (!std::filesystem::exists(path, ec)) return;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) {
        MessageDlg("Kann Datei nicht lesen!\r\n" + platform::os::SystemPath(platform::os::AsNativePath(path)),
                   platform::win::TMsgDlgType::mtError, platform::win::mbOK);
        return;
    }
    // The notice ends in "\r\n" and getline removes only the '\n'; a remaining '\r' would spoil
    // the time text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t bar = line.find('|');
    // Without a '|' the whole line counts as the name and the time stays empty, so that it cannot
    // count as later.
    const std::string name = line.substr(0, bar);
    const std::string when = bar == std::string::npos ? std::string() : line.substr(bar + 1);
    std::time_t t = 0;
    const bool later = ParseChangeTime(when, t) && t > LastChangeTime;
    // The computer's own notices are passed over. With a last load at 10:00, another computer's
    // notice of 10:05 starts the blinking, which acDBRefreshExecute stops again.
    if (name != OwnComputerName && (later || ReloadNeeded)) {
        ReloadNeeded = true;
        timInfoBlink.SetEnabled(true);
    }
}

void TfrmHaupt::timInfoBlinkTimer() {
    if (bsInfo->text() == "Info:") bsInfo->setText("Info: !!! Bitte Datenbanken neu einlesen !!!");
    else bsInfo->setText("Info:");
}

}  // namespace app
