// Dialogs from templates with their dialog procedures, the runners that
// show them, and the common dialogs.
#include "platform/win/dialog.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QVBoxLayout>
#include <map>

#include "platform/rtl/cp1252.h"
#include "platform/win/host.h"

namespace platform::win {

namespace {

constexpr const char* kDialogClass = "#32770";
constexpr const char* kStaticClass = "Static";

// The state of one running dialog, kept from the creation of its window until
// DialogBoxIndirectParam erases it. proc stays null while the controls are being made, and result
// counts only once ended is set.
struct DialogRec {
    DLGPROC proc = nullptr;
    HWND owner = nullptr;
    intptr_t result = 0;
    bool ended = false;
    std::function<void()> endedHook;   // the runner's loop ends
};

// A std::map keeps its elements in place when others are added or erased, so a pointer to one
// dialog's record stays good while a nested dialog comes and goes.
std::map<HWND, DialogRec>& Dialogs() {
    static std::map<HWND, DialogRec> d;
    return d;
}

DialogRec* FindDialog(HWND dialog) {
    auto it = Dialogs().find(dialog);
    return it == Dialogs().end() ? nullptr : &it->second;
}

// Returns a reference to the pointer, so that SetDialogRunner can assign through it.
IDialogRunner*& InstalledRunner() {
    static IDialogRunner* r = nullptr;
    return r;
}
ICommonDialogs*& InstalledCommonDialogs() {
    static ICommonDialogs* d = nullptr;
    return d;
}

// Texts are CP1252 on this side and Unicode in Qt; they are converted where they cross over.
QString ToQ(std::string_view cp1252) { return QString::fromStdString(platform::rtl::Cp1252ToUtf8(cp1252)); }
std::string FromQ(const QString& s) { return platform::rtl::Utf8ToCp1252(s.toStdString()); }

// The dialog procedure sees each message first, and a non-zero answer ends the matter. Zero, or a
// procedure not yet set, leads to the default handling below.
LRESULT DialogWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    DialogRec* d = FindDialog(hwnd);
    if (d && d->proc) {
        const intptr_t r = d->proc(hwnd, msg, wp, lp);
        if (r != 0) return r;
    }
    // The dialog's default handling: closing is a cancel.
    if (msg == WM_CLOSE) {
        // Nothing is closed here: the dialog ends only if its procedure answers IDCANCEL with
        // EndDialog.
        SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
        return 0;
    }
    // Enter and Esc that no control kept: the default button and cancel.
    if (msg == WM_KEYDOWN && (wp == VK_RETURN || wp == VK_ESCAPE)) {
        SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(wp == VK_RETURN ? IDOK : IDCANCEL, 0), 0);
        return 0;
    }
    if (msg == WM_INITDIALOG) return 0;
    return DefWindowProc(hwnd, msg, wp, lp);
}

// Text labels: the window text on the dialog's background, wrapped at blanks.
LRESULT StaticWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_SETTEXT) {
        // The new text must be stored before the repaint is asked for. The whole label is redrawn,
        // as the line breaks may move.
        const LRESULT r = DefWindowProc(hwnd, msg, wp, lp);
        InvalidateRect(hwnd, nullptr, 1);
        return r;
    }
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        dc->FillRect(r, RGB(240, 240, 240));
        dc->SetBkMode(platform::gfx::TRANSPARENT);
        dc->SetTextColor(0);
        // Word by word, a new line where the next word would pass the right edge.
        const std::string text = GetWindowText(hwnd);
        const int lineHeight = dc->GetTextMetrics().tmHeight;
        std::string line;
        int y = 0;
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find(' ', at);
            if (end == std::string::npos) end = text.size();
            const std::string word = text.substr(at, end - at);
            const std::string longer = line.empty() ? word : line + " " + word;
            // If "one two" fits but "one two three" does not, "one two" is drawn, y moves down a
            // line and "three" starts the next one. The test for an empty line lets a single word
            // wider than the label stand on a line by itself, without a blank line before it.
            if (!line.empty() && dc->GetTextExtent(longer).cx > r.right) {
                dc->TextOut(0, y, line);
                y += lineHeight;
                line = word;
            } else {
                line = longer;
            }
            // Steps over the blank. After the last word end is the text's length, so this passes
            // it and ends the loop.
            at = end + 1;
        }
        // The loop draws a line only when the next word overflows it, so the last line is still
        // waiting here.
        if (!line.empty()) dc->TextOut(0, y, line);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wp, lp);
}

// Called for every dialog; the tests make sure each class is registered only once.
void RegisterDialogClasses() {
    if (!IsClassRegistered(kDialogClass)) {
        WNDCLASS wc;
        wc.lpfnWndProc = DialogWndProc;
        wc.background = RGB(240, 240, 240);
        wc.lpszClassName = kDialogClass;
        RegisterClass(wc);
    }
    if (!IsClassRegistered(kStaticClass)) {
        WNDCLASS wc;
        wc.lpfnWndProc = StaticWndProc;
        wc.background = RGB(240, 240, 240);
        wc.lpszClassName = kStaticClass;
        RegisterClass(wc);
    }
}

// Without a display: the dialog is closed as by Esc.
class TClosingRunner : public IDialogRunner {
public:
    // Returns with the dialog still open; DialogBoxIndirectParam then sends WM_CLOSE, which
    // becomes IDCANCEL.
    void Run(HWND) override {}
};

// A Qt dialog that hosts the dialog window; Esc and the close box go to
// the dialog procedure as IDCANCEL, EndDialog ends the loop.
class TQtDialog : public QDialog {
public:
    TQtDialog(HWND dialog, QWidget* owner) : QDialog(owner), dialog_(dialog) {}
    // Qt calls this for Esc and the close box. The dialog procedure decides: if it does not call
    // EndDialog on IDCANCEL, the Qt dialog stays open. Without a record there is nobody to ask,
    // and it closes at once.
    void reject() override {
        if (FindDialog(dialog_)) SendMessage(dialog_, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
        if (!FindDialog(dialog_) || DialogEnded(dialog_)) QDialog::reject();
    }

private:
    HWND dialog_;
};

class TQtDialogRunner : public IDialogRunner {
public:
    void Open(HWND dialog, const DLGTEMPLATE& tpl) override {
        // The owner may be a widget deep inside a window, so its top-level window becomes the
        // parent. Without a hosted owner the Qt dialog has no parent.
        QWidget* owner = HostedWidget(GetDialogOwner(dialog));
        auto* d = new TQtDialog(dialog, owner ? owner->window() : nullptr);
        d->setWindowTitle(ToQ(tpl.caption));
        auto* layout = new QVBoxLayout(d);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* host = new HostWidget(dialog, d);
        host->setFixedSize(tpl.cx, tpl.cy);
        layout->addWidget(host);
        d->setFixedSize(tpl.cx, tpl.cy);
        // Held as a QPointer, since Qt deletes the dialog together with its parent widget; the
        // entry then reads as null.
        open_[dialog] = d;
    }
    void Run(HWND dialog) override {
        QPointer<QDialog> d = open_[dialog];
        if (!d) return;
        if (DialogRec* r = FindDialog(dialog)) {
            // Lets EndDialog end the exec() loop. The captured QPointer makes the hook do nothing
            // if the Qt dialog is already gone.
            r->endedHook = [d] {
                if (d) d->done(0);
            };
        }
        // For a dialog that has already ended, exec() would wait for a hook call that will not
        // come.
        if (!DialogEnded(dialog)) d->exec();
    }
    void Close(HWND dialog) override {
        auto it = open_.find(dialog);
        if (it == open_.end()) return;
        QPointer<QDialog> d = it->second;
        open_.erase(it);
        if (d) {
            d->hide();
            // Hidden at once but deleted only from the event loop, because events of this widget
            // may still be on the call stack.
            d->deleteLater();
        }
    }

private:
    std::map<HWND, QPointer<QDialog>> open_;
};

class TCancellingCommonDialogs : public ICommonDialogs {
public:
    bool OpenFileName(OPENFILENAME&) override { return false; }
    bool SaveFileName(OPENFILENAME&) override { return false; }
    bool PrintSetup(PRINTDLG&) override { return false; }
};

class TQtCommonDialogs : public ICommonDialogs {
public:
    bool OpenFileName(OPENFILENAME& r) override { return FileDialog(r, false); }
    bool SaveFileName(OPENFILENAME& r) override { return FileDialog(r, true); }
    // Pages and copies go into the printer before the dialog is made, so that it opens with them,
    // and are read back after it is accepted. On cancel the request keeps its values, though the
    // printer has already been given them.
    bool PrintSetup(PRINTDLG& r) override {
        if (!r.printer) return false;
        if (r.fromPage > 0) r.printer->setFromTo(r.fromPage, r.toPage);
        r.printer->setCopyCount(r.copies);
        QWidget* owner = HostedWidget(r.hwndOwner);
        QPrintDialog dialog(r.printer, owner ? owner->window() : nullptr);
        if (r.maxPage > 0) dialog.setMinMax(r.minPage, r.maxPage);
        if (dialog.exec() != QDialog::Accepted) return false;
        r.fromPage = r.printer->fromPage();
        r.toPage = r.printer->toPage();
        r.copies = r.printer->copyCount();
        return true;
    }

private:
    // Shared by the open and save dialogs. A cancelled dialog leaves r.file as it was but r.files
    // empty.
    static bool FileDialog(OPENFILENAME& r, bool save) {
        QStringList filters;
        for (const auto& [name, patterns] : r.filters) {
            QString p = ToQ(patterns);
            // Qt wants patterns separated by blanks in brackets: {"Images", "*.bmp;*.png"} becomes
            // "Images (*.bmp *.png)". The filters themselves are then joined with ";;".
            p.replace(';', ' ');
            filters << ToQ(name) + " (" + p + ")";
        }
        QWidget* owner = HostedWidget(r.hwndOwner);
        QWidget* parent = owner ? owner->window() : nullptr;
        r.files.clear();
        // The multi-select flag counts for opening only; a save request always takes the
        // single-file path.
        if (!save && (r.flags & OFN_ALLOWMULTISELECT)) {
            const QStringList chosen =
                QFileDialog::getOpenFileNames(parent, ToQ(r.title), ToQ(r.initialDir), filters.join(";;"));
            for (const QString& f : chosen) r.files.push_back(FromQ(f));
            if (r.files.empty()) return false;
            r.file = r.files.front();
            return true;
        }
        const QString file =
            save ? QFileDialog::getSaveFileName(parent, ToQ(r.title), ToQ(r.initialDir), filters.join(";;"))
                 : QFileDialog::getOpenFileName(parent, ToQ(r.title), ToQ(r.initialDir), filters.join(";;"));
        if (file.isEmpty()) return false;
        r.file = FromQ(file);
        r.files = {r.file};
        return true;
    }
};

// A plain QCoreApplication does not count, as widgets need a QApplication.
bool HaveQtApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

// ---------------------------------------------------------------- dialogs

IDialogRunner& CurrentDialogRunner() {
    // An installed runner wins. Otherwise the choice is made anew on each call, so a QApplication
    // created later is noticed.
    if (InstalledRunner()) return *InstalledRunner();
    static TQtDialogRunner qt;
    static TClosingRunner closing;
    if (HaveQtApplication()) return qt;
    return closing;
}

IDialogRunner* SetDialogRunner(IDialogRunner* runner) {
    IDialogRunner* before = InstalledRunner();
    InstalledRunner() = runner;
    return before;
}

// Blocks until the dialog is over. The order is fixed: window, record, Open, controls, dialog
// procedure, WM_INITDIALOG, Run, and then the clean-up.
intptr_t DialogBoxIndirectParam(HINSTANCE instance, const DLGTEMPLATE& tpl, HWND owner, DLGPROC proc,
                                LPARAM initParam) {
    RegisterDialogClasses();
    // Picked once, so Open, Run and Close reach the same runner even if SetDialogRunner is called
    // while the dialog is up.
    IDialogRunner& runner = CurrentDialogRunner();
    // The dialog is made as a top-level window whatever the template says: WS_CHILD is removed and
    // the parent is null. The owner is kept only in the record.
    HWND dialog = CreateWindowEx(0, kDialogClass, tpl.caption.c_str(), (tpl.style | WS_VISIBLE) & ~WS_CHILD, 0, 0, tpl.cx, tpl.cy,
                                 nullptr, nullptr, instance, nullptr);
    if (!dialog) return -1;
    // The record must exist before Open, because the Qt runner asks GetDialogOwner there.
    DialogRec& rec = Dialogs()[dialog];
    rec.owner = owner;
    runner.Open(dialog, tpl);
    HWND firstStop = nullptr, first = nullptr;
    for (const DLGITEMTEMPLATE& item : tpl.items) {
        const std::string cls = item.className == "static" ? kStaticClass : item.className;
        HWND c = CreateWindowEx(0, cls.c_str(), item.text.c_str(), (item.style | WS_CHILD) & ~WS_POPUP, item.x, item.y,
                                item.cx, item.cy, dialog, ControlId(item.id), instance, nullptr);
        // Remembers two candidates for the focus: the first control with WS_TABSTOP, and the very
        // first control in case none has it.
        if (!first) first = c;
        if (!firstStop && (item.style & WS_TABSTOP)) firstStop = c;
    }
    // Set only now, so notifications sent while the controls were being made do not reach a
    // procedure that has not yet had WM_INITDIALOG.
    if (DialogRec* r = FindDialog(dialog)) r->proc = proc;
    // The procedure gets the proposed focus control in wp. Non-zero accepts it; zero leaves the
    // focus alone, for instance because the procedure has set it elsewhere.
    if (SendMessage(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstStop ? firstStop : first), initParam) != 0 &&
        (firstStop || first))
        SetFocus(firstStop ? firstStop : first);
    // The procedure may have ended the dialog during WM_INITDIALOG; it is then not run at all.
    if (IsWindow(dialog) && !DialogEnded(dialog)) runner.Run(dialog);
    // The runner gave up. The procedure gets one chance to answer the cancel; whatever it does,
    // the dialog is taken down below.
    if (IsWindow(dialog) && !DialogEnded(dialog)) SendMessage(dialog, WM_CLOSE, 0, 0);
    intptr_t result = 0;
    // EndDialog(dialog, 7) makes this 7; a dialog that was never ended gives 0.
    if (DialogRec* r = FindDialog(dialog)) result = r->ended ? r->result : 0;
    runner.Close(dialog);
    // Erased before the window is destroyed, so the messages of its destruction find no record and
    // do not reach the dialog procedure.
    Dialogs().erase(dialog);
    if (IsWindow(dialog)) DestroyWindow(dialog);
    return result;
}

// Only stores the result and wakes the runner. The window lives on until DialogBoxIndirectParam
// removes it, so the procedure can still read its controls after this call. A second call replaces
// the result.
BOOL EndDialog(HWND dialog, intptr_t result) {
    DialogRec* r = FindDialog(dialog);
    if (!r) return 0;
    r->result = result;
    r->ended = true;
    if (r->endedHook) {
        // Moved into a local, so the function being run does not depend on the record staying in
        // the map.
        const std::function<void()> hook = std::move(r->endedHook);
        hook();
    }
    return 1;
}

bool DialogEnded(HWND dialog) {
    const DialogRec* r = FindDialog(dialog);
    return r && r->ended;
}

HWND GetDialogOwner(HWND dialog) {
    const DialogRec* r = FindDialog(dialog);
    return r ? r->owner : nullptr;
}

std::string GetDlgItemText(HWND dialog, int id) { return GetWindowText(GetDlgItem(dialog, id)); }

BOOL SetDlgItemText(HWND dialog, int id, std::string_view text) {
    HWND c = GetDlgItem(dialog, id);
    return c ? SetWindowText(c, text) : 0;
}

// Sets the state by message only: no BN_CLICKED follows. The result says that the control exists,
// not that it can be checked.
BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND c = GetDlgItem(dialog, id);
    if (!c) return 0;
    SendMessage(c, BM_SETCHECK, check, 0);
    return 1;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND c = GetDlgItem(dialog, id);
    return c ? static_cast<UINT>(SendMessage(c, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
    // Goes by ids, not by WS_GROUP: for 10 to 12 with check 11, button 11 is checked and 10 and 12
    // are cleared. Ids the dialog does not have are passed over.
    for (int id = first; id <= last; ++id) CheckDlgButton(dialog, id, id == check ? BST_CHECKED : BST_UNCHECKED);
    return 1;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wp, LPARAM lp) {
    return SendMessage(GetDlgItem(dialog, id), msg, wp, lp);
}

void TScriptedDialogs::Click(int id) {
    // The control is looked up when the dialog runs, since it does not exist yet when the click is
    // queued. An id without a control does nothing, and the dialog is then closed as by Esc unless
    // something else ended it.
    Then([id](HWND dialog) {
        if (Control* c = Control::From(GetDlgItem(dialog, id))) c->UserClick();
    });
}

void TScriptedDialogs::Run(HWND dialog) {
    Shown shown;
    shown.caption = GetWindowText(dialog);
    shown.owner = GetDialogOwner(dialog);
    for (HWND c : GetChildren(dialog)) {
        const Control* control = Control::From(c);
        shown.items.push_back({GetDlgCtrlID(c), GetClassName(c), GetWindowText(c), control && control->Checked()});
    }
    shown_.push_back(std::move(shown));
    if (actions_.empty()) {
        ++unanswered_;
        return;
    }
    // Taken off the queue before it runs: an action may open another dialog, whose Run must find
    // the next action and not this one again.
    const Action action = std::move(actions_.front());
    actions_.pop_front();
    action(dialog);
}

// ---------------------------------------------------------------- common dialogs

ICommonDialogs& CurrentCommonDialogs() {
    // The same choice as for the dialog runner: an installed object first, then Qt, then the one
    // that cancels.
    if (InstalledCommonDialogs()) return *InstalledCommonDialogs();
    static TQtCommonDialogs qt;
    static TCancellingCommonDialogs cancelling;
    if (HaveQtApplication()) return qt;
    return cancelling;
}

ICommonDialogs* SetCommonDialogs(ICommonDialogs* dialogs) {
    ICommonDialogs* before = InstalledCommonDialogs();
    InstalledCommonDialogs() = dialogs;
    return before;
}

// A null request counts as cancelled.
BOOL GetOpenFileName(OPENFILENAME* request) { return request && CurrentCommonDialogs().OpenFileName(*request) ? 1 : 0; }

BOOL GetSaveFileName(OPENFILENAME* request) { return request && CurrentCommonDialogs().SaveFileName(*request) ? 1 : 0; }

BOOL PrintDlg(PRINTDLG* request) { return request && CurrentCommonDialogs().PrintSetup(*request) ? 1 : 0; }

bool TScriptedCommonDialogs::OpenFileName(OPENFILENAME& request) {
    // Recorded before the answer is filled in, so tests see what the caller asked for.
    fileRequests_.push_back(request);
    // An empty list in the queue is a cancel for this one request and is used up; an empty queue
    // cancels as well.
    if (files_.empty() || files_.front().empty()) {
        if (!files_.empty()) files_.pop_front();
        return false;
    }
    std::vector<std::string> chosen = std::move(files_.front());
    files_.pop_front();
    // Read before the list is moved away below. For an answer of a.txt and b.txt, file is a.txt in
    // both cases, while files holds both names only with the multi-select flag.
    request.file = chosen.front();
    request.files.clear();
    if (request.flags & OFN_ALLOWMULTISELECT)
        request.files = std::move(chosen);
    else
        request.files.push_back(request.file);
    return true;
}

// Open and save share one queue and one record, so answers must be queued in the order the program
// asks for them.
bool TScriptedCommonDialogs::SaveFileName(OPENFILENAME& request) { return OpenFileName(request); }

bool TScriptedCommonDialogs::PrintSetup(PRINTDLG& request) {
    printRequests_.push_back(request);
    if (prints_.empty()) return false;
    // Only the copies are answered; the pages and the printer stay as the caller set them.
    request.copies = prints_.front();
    prints_.pop_front();
    return true;
}

}  // namespace platform::win
