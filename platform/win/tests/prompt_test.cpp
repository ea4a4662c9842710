/*
 * Checks how MessageBox and MessageDlg turn their arguments into a TPromptRequest and how an
 * answer comes back as a result code. Most tests install a TScriptedPrompt through a TPromptScope,
 * script an answer with Answer or Press, open the box and then read the request from Last. One
 * test runs with no prompt installed and no application object, and the last one clicks a button
 * in a real QMessageBox shown by TQtPrompt. The order of these two matters, since the last asks
 * for a QApplication and the other asserts that none exists.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "platform/gfx/tests/qt_app.h"
#include "platform/win/prompt.h"

using namespace platform::win;

namespace {

// Keeps the order of the buttons, so a comparison checks their sequence as well as their captions.
std::vector<std::string> Captions(const TPromptRequest& r) {
    std::vector<std::string> c;
    for (const TPromptButton& b : r.buttons) c.push_back(b.caption);
    return c;
}

std::vector<int> Results(const TPromptRequest& r) {
    std::vector<int> c;
    for (const TPromptButton& b : r.buttons) c.push_back(b.result);
    return c;
}

}  // namespace

// defaultButton is a zero-based index, so MB_DEFBUTTON2 gives 1, while escape is a result code.
// Escape yields IDCANCEL where there is a cancel button, otherwise IDNO, IDABORT or the lone IDOK.
TEST(Prompt, MessageBoxFlags) {
    struct Case {
        UINT flags;
        std::vector<std::string> captions;
        std::vector<int> results;
        int defaultButton;
        int escape;
        TPromptIcon icon;
    } cases[] = {
        {MB_OK, {"OK"}, {IDOK}, 0, IDOK, TPromptIcon::None},
        {MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2, {"OK", "Abbrechen"}, {IDOK, IDCANCEL}, 1, IDCANCEL,
         TPromptIcon::Question},
        {MB_YESNO | MB_ICONEXCLAMATION, {"&Ja", "&Nein"}, {IDYES, IDNO}, 0, IDNO, TPromptIcon::Warning},
        {MB_YESNOCANCEL | MB_ICONHAND | MB_DEFBUTTON3, {"&Ja", "&Nein", "Abbrechen"}, {IDYES, IDNO, IDCANCEL}, 2,
         IDCANCEL, TPromptIcon::Error},
        {MB_ABORTRETRYIGNORE | MB_ICONASTERISK, {"&Abbrechen", "&Wiederholen", "&Ignorieren"},
         {IDABORT, IDRETRY, IDIGNORE}, 0, IDABORT, TPromptIcon::Information},
        {MB_RETRYCANCEL | MB_DEFBUTTON3, {"&Wiederholen", "Abbrechen"}, {IDRETRY, IDCANCEL}, 0, IDCANCEL,
         TPromptIcon::None},  // a default beyond the buttons is the first
    };
    TScriptedPrompt prompt;
    TPromptScope scope(prompt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // The last button is scripted because it often differs from the default: the MB_YESNO row
        // defaults to IDYES but must return IDNO, which shows that the script was followed.
        prompt.Answer(c.results.back());
        EXPECT_EQ(MessageBox(nullptr, "Text", "Hinweis", c.flags), c.results.back());
        const TPromptRequest& r = prompt.Last();
        EXPECT_EQ(r.text, "Text");
        EXPECT_EQ(r.caption, "Hinweis");
        EXPECT_EQ(Captions(r), c.captions);
        EXPECT_EQ(Results(r), c.results);
        EXPECT_EQ(r.defaultButton, c.defaultButton);
        EXPECT_EQ(r.escapeResult, c.escape);
        EXPECT_EQ(r.icon, c.icon);
    }
    // A null caption becomes "Fehler". Nothing is scripted for this call, so it alone is counted
    // as unanswered; the six calls in the loop each had their answer.
    MessageBox(nullptr, "x", nullptr, MB_OK);
    EXPECT_EQ(prompt.Last().caption, "Fehler");
    EXPECT_EQ(prompt.Unanswered(), 1);
}

TEST(Prompt, MessageDlgButtonsInTheToolkitsOrder) {
    TScriptedPrompt prompt;
    TPromptScope scope(prompt);
    // Press picks a button by its full caption, including the & of the shortcut, where Answer
    // takes a result code.
    prompt.Press("A&lle Ja");
    EXPECT_EQ(MessageDlg("Frage?", TMsgDlgType::mtInformation, mbNo | mbOK | mbCancel | mbNoToAll | mbYesToAll),
              IDYESTOALL);
    const TPromptRequest& r = prompt.Last();
    EXPECT_EQ(Captions(r), (std::vector<std::string>{"&Nein", "OK", "Abbrechen", "&Alle Nein", "A&lle Ja"}));
    EXPECT_EQ(r.caption, "Information");
    EXPECT_EQ(r.defaultButton, 1);  // OK
    EXPECT_EQ(r.escapeResult, IDCANCEL);

    // The default is compared as a result code because its index depends on the button set: with
    // No and OK, the default is OK although No stands first. Escape gives IDNO when there is no
    // cancel button, and IDOK for the last two rows.
    struct Case {
        TMsgDlgType type;
        TMsgDlgButtons buttons;
        const char* caption;
        int defaultResult;
        int escape;
    } cases[] = {
        {TMsgDlgType::mtWarning, mbNo | mbOK, "Warnung", IDOK, IDNO},
        {TMsgDlgType::mtConfirmation, mbYes | mbNo, "Best\xE4tigen", IDYES, IDNO},
        {TMsgDlgType::mtError, mbOK, "Fehler", IDOK, IDOK},
        {TMsgDlgType::mtWarning, mbAbortRetryIgnore, "Warnung", IDRETRY, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        MessageDlg("t", c.type, c.buttons, 100);
        const TPromptRequest& last = prompt.Last();
        EXPECT_EQ(last.caption, c.caption);
        EXPECT_EQ(last.buttons[static_cast<size_t>(last.defaultButton)].result, c.defaultResult);
        EXPECT_EQ(last.escapeResult, c.escape);
        EXPECT_EQ(last.helpContext, 100);
    }
    // The custom type has no caption of its own and shows the application title. The five
    // unanswered boxes are the four from the table and this one; the first box was answered by
    // Press.
    SetApplicationTitle("Vendaro 2");
    MessageDlg("t", TMsgDlgType::mtCustom, mbOK);
    EXPECT_EQ(prompt.Last().caption, "Vendaro 2");
    // An unscripted box is answered with its default button.
    EXPECT_EQ(prompt.Unanswered(), 5);
}

TEST(Prompt, PressingAMissingButtonCountsAndCloses) {
    TScriptedPrompt prompt;
    TPromptScope scope(prompt);
    prompt.Press("Gibt es nicht");
    // The result is IDNO, the escape result of a yes/no box, and not its default IDYES.
    EXPECT_EQ(MessageBox(nullptr, "t", "c", MB_YESNO), IDNO);
    EXPECT_EQ(prompt.Unanswered(), 1);
}

TEST(Prompt, WithoutADisplayTheDefaultButtonAnswers) {
    // No QApplication exists yet in this test program at this point.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    // No TPromptScope is active here. MB_DEFBUTTON2 moves the default from OK to Cancel, hence
    // IDCANCEL.
    EXPECT_EQ(MessageBox(nullptr, "Kein Bildschirm", "Hinweis", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
}

TEST(Prompt, QtBoxShowsTheRequestAndReturnsTheClickedButton) {
    platform::testing::EnsureQtApp<QApplication>();
    std::string seenTitle, seenText;
    std::vector<std::string> seenButtons;
    bool clicked = false;
    // MessageDlg blocks until the box closes, so the click has to come from a timer. The function
    // is named so that it can schedule itself again every 10 ms until the box is the active modal
    // widget.
    std::function<void()> clickWhenShown = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(10, clickWhenShown);
            return;
        }
        seenTitle = box->windowTitle().toStdString();
        seenText = box->text().toStdString();
        for (QAbstractButton* b : box->buttons()) {
            seenButtons.push_back(b->text().toStdString());
            // The loop goes on after the click, so seenButtons still collects all five captions.
            if (b->text() == QString::fromUtf8("&Alle Nein")) {
                b->click();
                clicked = true;
            }
        }
    };
    QTimer::singleShot(0, clickWhenShown);
    TQtPrompt qt;
    TPromptScope scope(qt);
    // Text goes in with one byte per umlaut and is read back from Qt as UTF-8: FC becomes C3 BC.
    // The literal is split because the b after \xFC would otherwise count as a hex digit.
    const int result = MessageDlg("Datei \xFC" "berschreiben?", TMsgDlgType::mtConfirmation,
                                  mbNo | mbOK | mbCancel | mbNoToAll | mbYesToAll);
    EXPECT_TRUE(clicked);
    EXPECT_EQ(result, IDNOTOALL);
    EXPECT_EQ(seenTitle, "Best\xC3\xA4tigen");
    EXPECT_EQ(seenText, "Datei \xC3\xBC" "berschreiben?");
    EXPECT_EQ(seenButtons.size(), 5u);
}
