/*
 * Starts the desktop mail program with a prepared message and, in the second function, tells the
 * user when that fails. A successful start stays silent.
 */
#include "app/ui/mailhandover.h"

#include <QApplication>
#include <QWidget>

#include "app/core/crashreport.h"
#include "app/core/wordtemplate.h"
#include "platform/win/prompt.h"
#include "platform/win/shell.h"

namespace app {

bool HandMailToMailProgram(const std::string& recipient, const std::string& subject, const std::string& body) {
    const std::string program = FindProgramOnPath(CrashReporterSettings().mailProgram);
    if (program.empty()) return false;
    // Subject and body travel as separate arguments, so quotes or line breaks in them need no
    // escaping. A body of 120000 bytes keeps its first 100000; the subject is not shortened.
    const std::vector<std::string> args = {"--utf8", "--subject", subject, "--body", body.substr(0, MaxMailBody),
                                           recipient};
    return platform::win::CurrentShell().StartProgram(program, args, {}, 1);
}

void SendMailOrReport(const std::string& recipient, const std::string& subject, const std::string& body,
                      bool asWarning) {
    if (HandMailToMailProgram(recipient, subject, body)) return;
    // Without an active window nothing is raised, but the message still appears.
    if (QWidget* w = QApplication::activeWindow()) w->raise();
    platform::win::MessageDlg("Fehler bei Aufruf des Mail Programmes !!!",
                              asWarning ? platform::win::TMsgDlgType::mtWarning : platform::win::TMsgDlgType::mtInformation,
                              platform::win::mbOK);
}

}  // namespace app
