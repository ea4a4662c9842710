#pragma once
// Modal dialogs with control ids, and the common dialogs (open a file, set
// up printing), each behind a seam that tests fill.
//
// A dialog is a window of its own ("#32770") made from a template: a caption,
// a size and a list of controls ("static", "edit", "button", "combobox")
// with their ids, texts, styles and places (pixels). Its dialog procedure
// gets WM_INITDIALOG and then the controls' WM_COMMAND notifications; it
// ends the dialog with EndDialog. Closing the dialog (Esc, the close box,
// WM_CLOSE) sends it WM_COMMAND IDCANCEL. The dialog runner shows it: a Qt
// dialog while a QApplication exists, else one that closes it at once (a
// program without a display never hangs on a dialog); tests put a scripted
// runner in its place that types and clicks for the user.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/prompt.h"
#include "platform/win/window.h"

class QPrinter;

namespace platform::win {

inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr uint32_t DS_MODALFRAME = 0x80;
inline constexpr uint32_t SS_LEFT = 0x0000;

// Dialog procedure: non-zero when it handled the message (WM_INITDIALOG:
// non-zero = the focus goes to the first WS_TABSTOP control).
using DLGPROC = intptr_t (*)(HWND, UINT, WPARAM, LPARAM);

struct DLGITEMTEMPLATE {
    std::string className;   // "static", "edit", "button", "combobox"
    std::string text;        // CP1252
    int id = 0;
    uint32_t style = WS_VISIBLE;
    int x = 0, y = 0, cx = 0, cy = 0;
};

struct DLGTEMPLATE {
    std::string caption;
    uint32_t style = DS_MODALFRAME | WS_CAPTION | WS_SYSMENU;
    int cx = 300, cy = 150;
    std::vector<DLGITEMTEMPLATE> items;
};

// Runs the dialog and returns what EndDialog was given; -1 when the dialog
// could not be made.
intptr_t DialogBoxIndirectParam(HINSTANCE instance, const DLGTEMPLATE& tpl, HWND owner, DLGPROC proc,
                                LPARAM initParam);
BOOL EndDialog(HWND dialog, intptr_t result);
// Whether EndDialog was called for the dialog (the runner's loop ends then).
bool DialogEnded(HWND dialog);
// The owner given to DialogBoxIndirectParam.
HWND GetDialogOwner(HWND dialog);

std::string GetDlgItemText(HWND dialog, int id);
BOOL SetDlgItemText(HWND dialog, int id, std::string_view text);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// Checks check and unchecks the other buttons first..last.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wp, LPARAM lp);

// What shows a dialog. Open is called when the dialog window exists and
// before its controls are made (a Qt runner hosts it there, so that the
// controls become Qt widgets); Run returns once the dialog has ended (or
// gives up: the dialog is then closed as by Esc); Close before the window
// is destroyed.
class IDialogRunner {
public:
    virtual ~IDialogRunner() = default;
    virtual void Open(HWND dialog, const DLGTEMPLATE& tpl) { (void)dialog, (void)tpl; }
    virtual void Run(HWND dialog) = 0;
    virtual void Close(HWND dialog) { (void)dialog; }
};
IDialogRunner& CurrentDialogRunner();
IDialogRunner* SetDialogRunner(IDialogRunner* runner);   // null: the default again; returns the one before

// For tests: each dialog run takes the next action, which plays the user
// (SetDlgItemText, Control::UserClick, EndDialog ...). A dialog without an
// action is closed as by Esc and counted. Every run is recorded with the
// texts and check states the controls had when the action began.
class TScriptedDialogs : public IDialogRunner {
public:
    using Action = std::function<void(HWND dialog)>;
    void Then(Action action) { actions_.push_back(std::move(action)); }
    // Clicks the button with the id (a common action).
    void Click(int id);
    void Run(HWND dialog) override;

    struct Shown {
        std::string caption;
        struct Item {
            int id;
            std::string className, text;
            bool checked;
        };
        std::vector<Item> items;
        HWND owner = nullptr;
    };
    const std::vector<Shown>& Dialogs() const { return shown_; }
    int Unanswered() const { return unanswered_; }

private:
    std::deque<Action> actions_;
    std::vector<Shown> shown_;
    int unanswered_ = 0;
};

// ---------------------------------------------------------------- common dialogs

inline constexpr UINT OFN_FILEMUSTEXIST = 0x1000;
inline constexpr UINT OFN_PATHMUSTEXIST = 0x0800;
// The open dialog lets several files be chosen (all of them in files).
inline constexpr UINT OFN_ALLOWMULTISELECT = 0x0200;

struct OPENFILENAME {
    HWND hwndOwner = nullptr;
    // Pairs of description and patterns, e.g. {"Alle Dateien (*.*)", "*.*"}.
    std::vector<std::pair<std::string, std::string>> filters;
    std::string initialDir;   // native folder, empty = the dialog's choice
    std::string title;        // empty = the dialog's own
    UINT flags = 0;
    std::string file;         // out: the chosen file (native path, CP1252)
    // out, with OFN_ALLOWMULTISELECT: every chosen file in the dialog's
    // order (file is the first of them).
    std::vector<std::string> files;
};

// The print dialog's set-up: pages and copies in, the printer set up out.
struct PRINTDLG {
    HWND hwndOwner = nullptr;
    QPrinter* printer = nullptr;   // the caller's printer, set up by the dialog
    int fromPage = 0, toPage = 0;  // 0: all pages (in and out)
    int minPage = 1, maxPage = 0;  // the pages one may choose; maxPage 0: no limit
    int copies = 1;                // in and out
};

class ICommonDialogs {
public:
    virtual ~ICommonDialogs() = default;
    virtual bool OpenFileName(OPENFILENAME& request) = 0;   // false: cancelled
    virtual bool SaveFileName(OPENFILENAME& request) = 0;   // false: cancelled
    virtual bool PrintSetup(PRINTDLG& request) = 0;         // false: cancelled
};
// Qt's file and print dialogs while a QApplication exists, else dialogs
// that are cancelled at once.
ICommonDialogs& CurrentCommonDialogs();
ICommonDialogs* SetCommonDialogs(ICommonDialogs* dialogs);   // null: the default again

BOOL GetOpenFileName(OPENFILENAME* request);
// The save dialog: the chosen name need not exist; an existing one is
// confirmed by the user before it is given back.
BOOL GetSaveFileName(OPENFILENAME* request);
BOOL PrintDlg(PRINTDLG* request);

// For tests: answers from queues (a file name for the open and the save
// dialog, or the copies of a print set-up; an empty queue cancels) and
// records the requests. An answer of several files is given whole to a
// multi-select request, else as its first file.
class TScriptedCommonDialogs : public ICommonDialogs {
public:
    void AnswerFile(std::string file) { files_.push_back({std::move(file)}); }
    void AnswerFiles(std::vector<std::string> files) { files_.push_back(std::move(files)); }
    void AnswerPrint(int copies) { prints_.push_back(copies); }
    bool OpenFileName(OPENFILENAME& request) override;
    bool SaveFileName(OPENFILENAME& request) override;
    bool PrintSetup(PRINTDLG& request) override;
    // Open and save requests in the order asked.
    const std::vector<OPENFILENAME>& FileRequests() const { return fileRequests_; }
    const std::vector<PRINTDLG>& PrintRequests() const { return printRequests_; }

private:
    std::deque<std::vector<std::string>> files_;
    std::deque<int> prints_;
    std::vector<OPENFILENAME> fileRequests_;
    std::vector<PRINTDLG> printRequests_;
};

}  // namespace platform::win
