#pragma once
// Hands a mail to the desktop's mail program with its compose window shown,
// so that the user sends it: the mail program of the crash reporter's
// settings ("xdg-email"), started with an argument list (recipient,
// subject, body). A body longer than MaxMailBody is cut there, since it
// travels as one argument.
#include <cstddef>
#include <string>

namespace app {

inline constexpr size_t MaxMailBody = 100000;

// False when the mail program is missing or does not start.
bool HandMailToMailProgram(const std::string& recipient, const std::string& subject, const std::string& body);
// The same; a failure brings the program to the front and says
// "Fehler bei Aufruf des Mail Programmes !!!" (a warning, or an information).
void SendMailOrReport(const std::string& recipient, const std::string& subject, const std::string& body,
                      bool asWarning);

}  // namespace app
