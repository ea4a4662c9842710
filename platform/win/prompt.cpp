/*
 * Turns the two calling styles, MessageBox with MB_ flags and MessageDlg with a button set, into
 * one TPromptRequest and hands it to whichever prompt CurrentPrompt picks. The request already
 * holds the captions, the default index and the escape result, so the Qt, standard-error and
 * scripted prompts only have to choose a button and return its result. An installed prompt wins
 * over the built-in ones; its pointer is shared state behind a mutex, while the application title
 * is shared without one. Texts stay CP1252 until the Qt prompt converts them.
 */
#include "platform/win/prompt.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <mutex>

#include "platform/rtl/cp1252.h"

namespace platform::win {

namespace {

std::mutex& PromptMutex() {
    static std::mutex m;
    return m;
}
// Null means that no prompt is installed and CurrentPrompt chooses one. Read and write it only
// while holding PromptMutex.
IPrompt*& InstalledPrompt() {
    static IPrompt* prompt = nullptr;
    return prompt;
}
std::string& TitleText() {
    static std::string title;
    return title;
}

// Without a display: the box goes to standard error and the default button answers.
class TStderrPrompt : public IPrompt {
public:
    int Show(const TPromptRequest& request) override {
        std::fprintf(stderr, "[%s] %s\n", request.caption.c_str(), request.text.c_str());
        if (request.buttons.empty()) return IDOK;
        // A negative index becomes a huge size_t, so this one comparison catches both ends of the
        // range and falls back to the first button.
        const size_t at = static_cast<size_t>(request.defaultButton) < request.buttons.size()
                              ? static_cast<size_t>(request.defaultButton)
                              : 0;
        return request.buttons[at].result;
    }
};

// The buttons of the toolkit's message dialog in its order, with their
// German captions and results.
struct TDlgButtonInfo {
    TMsgDlgBtn button;
    int result;
    const char* caption;
};
// Row order matters twice: MessageDlgRequest adds buttons in this order and counts default indexes
// along it, and CaptionOf takes the first row with a matching result.
constexpr TDlgButtonInfo DlgButtons[] = {
    {mbYes, IDYES, "&Ja"},
    {mbNo, IDNO, "&Nein"},
    {mbOK, IDOK, "OK"},
    {mbCancel, IDCANCEL, "Abbrechen"},
    {mbAbort, IDABORT, "&Abbrechen"},
    {mbRetry, IDRETRY, "&Wiederholen"},
    {mbIgnore, IDIGNORE, "&Ignorieren"},
    {mbAll, IDALL, "&Alle"},
    {mbNoToAll, IDNOTOALL, "&Alle Nein"},
    {mbYesToAll, IDYESTOALL, "A&lle Ja"},
    {mbHelp, IDHELP, "&Hilfe"},
};

const char* CaptionOf(int result) {
    // The Windows box names Cancel "Abbrechen" and Abort "&Abbrechen" as well.
    for (const TDlgButtonInfo& b : DlgButtons)
        if (b.result == result) return b.caption;
    return "";
}

// The buttons of the MessageBox types.
struct TBoxTypeInfo {
    UINT type;
    std::vector<int> results;
};
// The first row doubles as the fallback in MessageBox for type bits that match no row, so it has
// to stay the plain OK box.
const TBoxTypeInfo BoxTypes[] = {
    {MB_OK, {IDOK}},
    {MB_OKCANCEL, {IDOK, IDCANCEL}},
    {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}},
    {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}},
    {MB_YESNO, {IDYES, IDNO}},
    {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}},
};

TPromptIcon IconOfFlags(UINT flags) {
    // The icon is a number within the mask, not a set of separate bits: 0x30 is Warning, although
    // it equals 0x10 | 0x20. Hence a switch on the masked value instead of bit tests.
    switch (flags & MB_ICONMASK) {
        case MB_ICONHAND: return TPromptIcon::Error;
        case MB_ICONQUESTION: return TPromptIcon::Question;
        case MB_ICONEXCLAMATION: return TPromptIcon::Warning;
        case MB_ICONASTERISK: return TPromptIcon::Information;
        default: return TPromptIcon::None;
    }
}

bool Has(const TPromptRequest& r, int result) {
    for (const TPromptButton& b : r.buttons)
        if (b.result == result) return true;
    return false;
}

// Cancel where there is one, the only button, No, Abort, else the last button.
int EscapeOf(const TPromptRequest& r) {
    // The order decides: Yes/No/Cancel gives Cancel, Yes/No gives No, and Abort/Retry/Ignore gives
    // Abort.
    if (Has(r, IDCANCEL)) return IDCANCEL;
    if (r.buttons.size() == 1) return r.buttons[0].result;
    if (Has(r, IDNO)) return IDNO;
    if (Has(r, IDABORT)) return IDABORT;
    return r.buttons.empty() ? IDOK : r.buttons.back().result;
}

QString Q(const std::string& cp1252) { return QString::fromUtf8(platform::rtl::Cp1252ToUtf8(cp1252)); }

}  // namespace

IPrompt& CurrentPrompt() {
    {
        // The lock covers only the pointer and ends before Show is called. A box can run for long
        // and lead to further prompt calls, which would deadlock on this non-recursive mutex if it
        // were still held.
        std::lock_guard<std::mutex> guard(PromptMutex());
        if (InstalledPrompt()) return *InstalledPrompt();
    }
    static TQtPrompt qtPrompt;
    static TStderrPrompt stderrPrompt;
    // A QMessageBox is a widget and needs a QApplication; a plain QCoreApplication, or none, fails
    // this cast and leads to the standard-error prompt. The test runs on every call, so the choice
    // changes once the application object exists.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) return qtPrompt;
    return stderrPrompt;
}

IPrompt* SetPrompt(IPrompt* prompt) {
    std::lock_guard<std::mutex> guard(PromptMutex());
    // The previous pointer is read and replaced under one lock, so that TPromptScope can put back
    // exactly what it displaced. Nested scopes must therefore end in reverse order.
    IPrompt* previous = InstalledPrompt();
    InstalledPrompt() = prompt;
    return previous;
}

int TScriptedPrompt::Show(const TPromptRequest& request) {
    // Recorded before any answer is looked up, so Last() also shows requests that went unanswered.
    requests_.push_back(request);
    if (answers_.empty()) {
        ++unanswered_;
        if (request.buttons.empty()) return IDOK;
        const size_t at = static_cast<size_t>(request.defaultButton) < request.buttons.size()
                              ? static_cast<size_t>(request.defaultButton)
                              : 0;
        return request.buttons[at].result;
    }
    // A copy, because pop_front destroys the element that front() refers to. The entry is used up
    // even if its caption matches no button below.
    const Scripted next = answers_.front();
    answers_.pop_front();
    // Entries from Answer have no caption; their result goes back as it is, without a check that
    // the box offers such a button.
    if (next.caption.empty()) return next.result;
    for (const TPromptButton& b : request.buttons)
        if (b.caption == next.caption) return b.result;
    ++unanswered_;  // no such button: counted, answered as closed
    return request.escapeResult;
}

int TQtPrompt::Show(const TPromptRequest& request) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(Q(request.caption));
    box.setText(Q(request.text));
    switch (request.icon) {
        case TPromptIcon::Error: box.setIcon(QMessageBox::Critical); break;
        case TPromptIcon::Question: box.setIcon(QMessageBox::Question); break;
        case TPromptIcon::Warning: box.setIcon(QMessageBox::Warning); break;
        case TPromptIcon::Information: box.setIcon(QMessageBox::Information); break;
        case TPromptIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    }
    // Runs parallel to request.buttons, index for index, except when the request has none and a
    // lone OK button is added below.
    std::vector<QPushButton*> buttons;
    for (const TPromptButton& b : request.buttons) {
        QMessageBox::ButtonRole role = QMessageBox::ActionRole;
        switch (b.result) {
            case IDOK:
            case IDYES: role = QMessageBox::AcceptRole; break;
            case IDCANCEL: role = QMessageBox::RejectRole; break;
            case IDNO: role = QMessageBox::NoRole; break;
            case IDHELP: role = QMessageBox::HelpRole; break;
            default: break;
        }
        buttons.push_back(box.addButton(Q(b.caption), role));
    }
    if (buttons.empty()) buttons.push_back(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    const size_t def = static_cast<size_t>(request.defaultButton);
    // The list has at least one entry by now, so index 0 is valid as the fallback for a default
    // outside the range.
    box.setDefaultButton(buttons[def < buttons.size() ? def : 0]);
    for (size_t i = 0; i < request.buttons.size(); ++i)
        if (request.buttons[i].result == request.escapeResult) box.setEscapeButton(buttons[i]);
    // The return value of exec is ignored because it is no IDxxx code for buttons added with a
    // text and a role; the clicked button is compared by pointer instead.
    box.exec();
    for (size_t i = 0; i < request.buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return request.buttons[i].result;
    // Reached when no listed button was clicked, or when only the added OK button existed, which
    // answers IDOK.
    return request.buttons.empty() ? IDOK : request.escapeResult;
}

int MessageBox(HWND owner, const char* text, const char* caption, UINT flags) {
    TPromptRequest r;
    r.owner = owner;
    r.text = text ? text : "";
    r.caption = caption ? caption : "Fehler";
    r.icon = IconOfFlags(flags);
    // Example: flags 0x124 select type 4 (Yes, No), icon 0x20 (Question) and default index 1 (No);
    // EscapeOf then finds no Cancel and picks No.
    const TBoxTypeInfo* type = &BoxTypes[0];
    for (const TBoxTypeInfo& t : BoxTypes)
        if (t.type == (flags & MB_TYPEMASK)) type = &t;
    for (int result : type->results) r.buttons.push_back({result, CaptionOf(result)});
    const int def = static_cast<int>((flags & MB_DEFMASK) >> 8);
    // A default beyond the buttons goes back to the first: MB_DEFBUTTON3 gives index 2, which a
    // Yes/No box with two buttons does not have.
    r.defaultButton = def < static_cast<int>(r.buttons.size()) ? def : 0;
    r.escapeResult = EscapeOf(r);
    return CurrentPrompt().Show(r);
}

TPromptRequest MessageDlgRequest(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                 TMsgDlgBtn defaultButton) {
    TPromptRequest r;
    r.text = text;
    switch (type) {
        case TMsgDlgType::mtWarning: r.caption = "Warnung"; r.icon = TPromptIcon::Warning; break;
        case TMsgDlgType::mtError: r.caption = "Fehler"; r.icon = TPromptIcon::Error; break;
        case TMsgDlgType::mtInformation: r.caption = "Information"; r.icon = TPromptIcon::Information; break;
        // The escape is the single CP1252 byte for "ä"; it ends before the "t", which is no hex
        // digit. A UTF-8 literal here would come out garbled after the conversion in Q.
        case TMsgDlgType::mtConfirmation: r.caption = "Best\xE4tigen"; r.icon = TPromptIcon::Question; break;
        case TMsgDlgType::mtCustom: r.caption = ApplicationTitle(); break;
    }
    TMsgDlgBtn def = defaultButton;
    // With no default named, OK is preferred, then Yes, then Retry. For mbAbortRetryIgnore this
    // gives Retry, which is index 1 after Abort.
    if (def == 0) def = (buttons & mbOK) ? mbOK : (buttons & mbYes) ? mbYes : mbRetry;
    for (const TDlgButtonInfo& b : DlgButtons) {
        if (!(buttons & b.button)) continue;
        // The size before the push is the index this button is about to get. If the default is not
        // in the set, the index stays 0.
        if (b.button == def) r.defaultButton = static_cast<int>(r.buttons.size());
        r.buttons.push_back({b.result, b.caption});
    }
    r.escapeResult = (buttons & mbCancel) ? IDCANCEL : (buttons & mbNo) ? IDNO : IDOK;
    return r;
}

int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext,
               TMsgDlgBtn defaultButton) {
    TPromptRequest r = MessageDlgRequest(text, type, buttons, defaultButton);
    // The help context is the one field MessageDlgRequest does not take, so it is filled in here
    // before the box is shown.
    r.helpContext = helpContext;
    return CurrentPrompt().Show(r);
}

void SetApplicationTitle(const std::string& title) { TitleText() = title; }
const std::string& ApplicationTitle() { return TitleText(); }

}  // namespace platform::win
