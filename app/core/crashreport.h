#pragma once
// The crash reporter of the data pool program.
//
// Unhandled exceptions (from event handlers through TCrashGuardApplication,
// or ending the program through std::terminate) show the crash dialog with
// the German texts of the text table: what happened, the details (general
// information, call stack, modules, CPU), and the choice to mail the report
// to the support address. Fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT) write a report with async-signal-safe calls only; the next start
// offers the reports that were not yet offered (OfferPendingCrashReports).
//
// Reports are text files "crash-<seconds>-<pid>.txt" (mode 0600) in a
// private folder (mode 0700, owned by the user): $XDG_STATE_HOME/vendaro/crash,
// by default ~/.local/state/vendaro/crash. The registry value "hzm$pb"
// ("Software\Tamberon", section = application title) names another folder;
// it is taken only when it lies inside the user's home folder and is (or
// can be made) private, else the default folder is used.
//
// A crashed run cannot clear its published window handle; the handle reads
// as 0 once its program has gone, and the next start clears it
// (ClearStaleProgramHandle, globlib.h, called by SetupCrashReporter).
//
// Mail goes through the desktop's mail program: "xdg-email" with the
// subject, the body and the report attached, started with an argument list.
//
// Threads: all calls belong to the user-interface thread, except the
// signal handler.
#include <QApplication>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QDialog;

namespace app {

// The crash reporter is built into the program.
inline constexpr bool CrashReporterActive = true;

// The texts of the crash reporter by slot (CP1252).
struct TCrashText {
    int slot;
    const char* text;
};
const std::vector<TCrashText>& CrashTextTable();
// The text of a slot as set up (the web address in slot 21); empty for
// slots without a text.
std::string CrashText(int slot);

// Exception classes the crash reporter leaves to the ordinary error box.
inline constexpr const char* IgnoredExceptionClasses[] = {"EdxEditInvalidInput"};

struct TCrashReporterSettings {
    std::string supportMail = "support@tamberon.example.org";
    std::string webAddress = "https://www.tamberon.example.org/";
    std::string mailProgram = "xdg-email";
    // Set by SetupCrashReporter.
    std::string mailSubject;
    std::string mailHead;
    std::string reportFolder;  // native, empty until set up
    std::vector<std::string> ignoredClasses;
};
TCrashReporterSettings& CrashReporterSettings();

// Reads "hzm$pb", takes the texts and mail settings, clears a stale own
// window handle, makes the report folder and installs the handlers for
// fatal signals and std::terminate. Does nothing when the crash reporter is
// not active. May be called again (tests): the last call holds.
void SetupCrashReporter();

// The default report folder (native, not created).
std::string DefaultCrashReportFolder();
// The folder a setting names (a system path), when it lies inside the
// user's home folder and is a private folder of the user, created when
// missing; empty otherwise.
std::string AcceptedReportFolder(std::string_view setting);

// What the dialog and the report show of one failure.
struct TCrashInfo {
    std::string exceptionClass;
    std::string message;
    std::string callStack;   // one frame a line
    std::string reportFile;  // native; filled by WriteCrashReport
};
// The failure of the exception (class name without namespace, message) and
// the call stack of the caller.
TCrashInfo CrashInfoOf(std::exception_ptr exception);
// The full report text.
std::string CrashReportText(const TCrashInfo& info);
// Writes the report into the report folder; returns its native path (empty
// when it could not be written) and stores it in info.reportFile.
std::string WriteCrashReport(TCrashInfo& info);

enum class TCrashChoice { Continue, Close, Restart };

// The dialog (not shown). Object names: lblProblem, lblHint, chkSendMail,
// chkScreenshot (a picture of the program's window in front goes with the mail),
// btnOk, btnClose, btnRestart, btnDetails, btnCopy, lblWeb, tabDetails with
// the pages tabGeneral, tabCallStack, tabModules, tabCPU.
std::unique_ptr<QDialog> CreateCrashDialog(const TCrashInfo& info);
// Runs the dialog: "&Ok" (mailing the report first when chkSendMail is on),
// "&Schliessen" or "&Neustart". Tests replace the runner.
using TCrashDialogRunner = std::function<TCrashChoice(QDialog&)>;
TCrashDialogRunner SetCrashDialogRunner(TCrashDialogRunner runner);
TCrashChoice ShowCrashDialog(TCrashInfo& info);

// The user's description of the last steps before a mail (slots 81 to 83);
// nothing when the user cancels. Tests replace the asker.
using TStepsAsker = std::function<bool(std::string& steps)>;
TStepsAsker SetStepsAsker(TStepsAsker asker);

// Handles an exception that reached the event loop: an ignored class gets
// the ordinary error box, any other the crash dialog; then the choice is
// carried out (Close and Restart end the event loop with exit code 1).
TCrashChoice ReportException(std::exception_ptr exception);

// The application object that hands exceptions escaping from event
// handlers to ReportException.
class TCrashGuardApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

// Reports of earlier runs not yet offered (native paths, oldest first).
std::vector<std::string> PendingCrashReports();
// Asks once whether to mail the pending reports; they count as offered
// afterwards, whatever the answer. Returns the number offered.
int OfferPendingCrashReports();
// Mails the reports through the mail program (the description of the
// steps after the message head). False, with an error box, when the mail
// program is missing or does not start.
bool SendCrashReportMail(const std::vector<std::string>& reports, const std::string& steps);

}  // namespace app
