#pragma once
// Word templates: RTF files with numbered form fields, opened in the user's
// word processor as a filled private copy.
//
// Form fields. A form field is a field group of the RTF text whose
// instruction names a form field kind:
//     {\field{\*\fldinst ... FORMTEXT ...}{\fldrslt ...}}
// (also FORMCHECKBOX and FORMDROPDOWN). The fields are numbered from 1 in
// document order (by the position of their opening brace), all three kinds
// together, so that a number means the same field as in the word processor's
// list of form fields. Only text fields (FORMTEXT) take a text: it becomes
// the content of the field's result group {\fldrslt ...}; the result keeps
// the character formatting of its first run, the instruction (name, default
// text, data) stays as it is. A field without a result group gets one.
//
// Texts are CP1252. In the result a text is written RTF-escaped: '\', '{'
// and '}' with a backslash, bytes from 128 as \'xx, line breaks (CR LF, CR or
// LF) as \line, tabs as \tab; other control characters are dropped. A text
// is cut to MaxFormFieldText characters, the length of a form field's text.
//
// The copy is protected for filling in its form fields (the user can change
// only the fields), with no password.
//
// The template is never changed: OpenWordTemplate (globlib.h) writes the
// filled text into a new file of the private per-user temporary folder
// (mode 0700; the file is created with O_EXCL, mode 0600, under a random
// name) and starts the word processor on that copy with an argument list.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/exception.h"

namespace app {

inline constexpr size_t MaxFormFieldText = 255;

// A failure while preparing or opening a template; the message is German.
class EWordTemplateError : public platform::rtl::Exception {
public:
    using Exception::Exception;
};

enum class TFormFieldKind { Text, CheckBox, DropDown };

struct TRtfFormField {
    TFormFieldKind kind = TFormFieldKind::Text;
    size_t fieldBegin = 0;    // '{' of the field group
    size_t fieldEnd = 0;      // its '}'
    size_t resultBegin = 0;   // '{' of the result group (npos: none)
    size_t resultEnd = 0;     // its '}'
};

// The form fields of an RTF text in document order.
std::vector<TRtfFormField> FindRtfFormFields(std::string_view rtf);
// The text in RTF form (escaped as above; not cut).
std::string RtfEscapeText(std::string_view text);
// The plain text of a stretch of RTF: control words and destinations
// ({\* ...}) dropped, escapes decoded, \line and \par as CR LF, \tab as TAB.
std::string RtfPlainText(std::string_view rtf);
// Writes the text into the form field with that number (from 1). Raises
// EWordTemplateError when there is no such field or it is no text field.
void FillRtfFormField(std::string& rtf, int number, std::string_view text);
// Protects the document for filling in its form fields, with no password:
// earlier protection words and passwords of the document are removed and
// \formprot\enforceprot1\protlevel2 placed after the header. Text that
// is no RTF document is left as it is.
void ProtectForFormFilling(std::string& rtf);
// The plain text of the result of the form field with that number; empty
// when there is none.
std::string RtfFormFieldText(std::string_view rtf, int number);

// The word processor: a program (found on PATH when it has no '/') and the
// arguments before the file. The default opens the copy in LibreOffice
// Writer as a new document based on it.
struct TWordProcessor {
    std::string program = "soffice";
    std::vector<std::string> args = {"--writer", "-n"};
};
TWordProcessor WordProcessor();
void SetWordProcessor(const TWordProcessor& processor);

// The native file of a program: a name with '/' as it is, else the first
// executable file of that name in the folders of $PATH. Empty when missing.
std::string FindProgramOnPath(std::string_view program);

// Reads the template (native path), fills the field (0: none) and writes the
// result into a new private copy; returns the copy's native path. Raises
// EWordTemplateError.
std::string CreateFilledCopy(const std::string& templateFile, int field, std::string_view text);
// The same with several form fields, each (number, text).
std::string CreateFilledCopy(const std::string& templateFile, const std::vector<std::pair<int, std::string>>& fields);
// Starts the word processor on the copy through the shell seam
// (platform/win/shell.h). Raises EWordTemplateError when the program is
// missing or does not start.
void StartWordProcessor(const std::string& copy);

// The wait window shown while the word processor starts. The main window
// sets the function that shows it (not modally; it closes itself); without
// one nothing is shown.
using TWaitForWordHook = std::function<void()>;
TWaitForWordHook SetWaitForWordHook(TWaitForWordHook hook);
void ShowWaitForWord();

}  // namespace app
