#pragma once
// Message boxes behind one seam. Every question and notice the programs show
// goes through the current IPrompt: the real one is a Qt message box, tests
// put a scripted prompt in its place and get its answers and a record of
// what was asked.
//
// Results are the Windows button codes, which are also the toolkit's modal
// results (IDOK = mrOk = 1 ... IDNO = mrNo = 7, then mrAll, mrNoToAll,
// mrYesToAll). Texts are CP1252.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/win/window.h"

namespace platform::win {

// ---------------------------------------------------------------- results
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDALL = 8;
inline constexpr int IDNOTOALL = 9;
inline constexpr int IDYESTOALL = 10;
inline constexpr int IDHELP = 11;

// ---------------------------------------------------------------- MessageBox flags
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
inline constexpr UINT MB_TYPEMASK = 0xF;
inline constexpr UINT MB_ICONHAND = 0x10;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONASTERISK = 0x40;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_ICONMASK = 0xF0;
inline constexpr UINT MB_DEFBUTTON1 = 0x000;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr UINT MB_DEFBUTTON3 = 0x200;
inline constexpr UINT MB_DEFMASK = 0xF00;
inline constexpr UINT MB_APPLMODAL = 0x0000;
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;
inline constexpr UINT MB_TASKMODAL = 0x2000;
inline constexpr UINT MB_SETFOREGROUND = 0x10000;
inline constexpr UINT MB_TOPMOST = 0x40000;

// ---------------------------------------------------------------- the request

enum class TPromptIcon { None, Error, Question, Warning, Information };

struct TPromptButton {
    int result = IDOK;
    std::string caption;  // with '&' before the access key
};

struct TPromptRequest {
    HWND owner = nullptr;
    std::string caption;
    std::string text;
    TPromptIcon icon = TPromptIcon::None;
    std::vector<TPromptButton> buttons;  // in the order shown
    int defaultButton = 0;               // index into buttons
    // The result when the box is closed without a button (Esc, close box):
    // Cancel or No where the box has one, else the only button's result.
    int escapeResult = IDCANCEL;
    int helpContext = 0;
};

class IPrompt {
public:
    virtual ~IPrompt() = default;
    // Shows the box and returns the result of the chosen button.
    virtual int Show(const TPromptRequest& request) = 0;
};

// The prompt in use. Without one set: a Qt message box while a QApplication
// exists, else a prompt that writes the text to standard error and answers
// with the default button (a program without a display never hangs on a box).
IPrompt& CurrentPrompt();
// Sets the prompt (not owned; null goes back to the default) and returns the
// one before.
IPrompt* SetPrompt(IPrompt* prompt);

// Puts a prompt in place for the lifetime of a scope.
class TPromptScope {
public:
    explicit TPromptScope(IPrompt& prompt) : previous_(SetPrompt(&prompt)) {}
    ~TPromptScope() { SetPrompt(previous_); }
    TPromptScope(const TPromptScope&) = delete;
    TPromptScope& operator=(const TPromptScope&) = delete;

private:
    IPrompt* previous_;
};

// A prompt for tests: answers from a queue (a result code, or the caption of
// a button to press) and records every request. With the queue empty it
// answers with the default button and counts the request as unanswered.
class TScriptedPrompt : public IPrompt {
public:
    void Answer(int result) { answers_.push_back({result, {}}); }
    void Press(std::string caption) { answers_.push_back({0, std::move(caption)}); }
    int Show(const TPromptRequest& request) override;

    const std::vector<TPromptRequest>& Requests() const { return requests_; }
    const TPromptRequest& Last() const { return requests_.back(); }
    int Unanswered() const { return unanswered_; }
    size_t Pending() const { return answers_.size(); }
    void Clear() {
        requests_.clear();
        answers_.clear();
        unanswered_ = 0;
    }

private:
    struct Scripted {
        int result;
        std::string caption;
    };
    std::deque<Scripted> answers_;
    std::vector<TPromptRequest> requests_;
    int unanswered_ = 0;
};

// The Qt message box (QMessageBox with the request's buttons, texts through
// the CP1252 table).
class TQtPrompt : public IPrompt {
public:
    int Show(const TPromptRequest& request) override;
};

// ---------------------------------------------------------------- the calls

// The Windows call: the buttons of the MB_ type (German captions "OK",
// "Abbrechen", "&Ja", "&Nein", "&Abbrechen", "&Wiederholen", "&Ignorieren"),
// the icon and the default button of the flags. A null caption is "Fehler".
int MessageBox(HWND owner, const char* text, const char* caption, UINT flags);

// The toolkit's message dialog: the caption of the kind ("Warnung",
// "Fehler", "Information", "Bestätigen", the application title for
// mtCustom), the buttons of the set in the toolkit's order (Yes, No, OK,
// Cancel, Abort, Retry, Ignore, All, NoToAll, YesToAll, Help), the first of
// them the default unless one is named.
enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : uint32_t {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
    mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9,
    mbHelp = 1u << 10,
};
using TMsgDlgButtons = uint32_t;
inline constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
inline constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;
inline constexpr TMsgDlgButtons mbAbortRetryIgnore = mbAbort | mbRetry | mbIgnore;

int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext = 0,
               TMsgDlgBtn defaultButton = TMsgDlgBtn(0));
// The request MessageDlg shows (for prompts that need the same box with an
// owner or a caption of their own).
TPromptRequest MessageDlgRequest(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                 TMsgDlgBtn defaultButton = TMsgDlgBtn(0));

// The title mtCustom boxes and a MessageBox without owner show.
void SetApplicationTitle(const std::string& title);
const std::string& ApplicationTitle();

}  // namespace platform::win
