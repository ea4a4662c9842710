// vexo8 on the sample content CD under a real X server: a search through
// the search dialog opens the hit page scrolled to "_hit1" with the words
// bold, the result dialog lists the hits and opens the one chosen, the hit
// navigation ends with its message, and the contents window opens pages
// and follows the page on show.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>

#include "BROWSER/dateiladen.h"
#include "BROWSER/folders.h"
#include "BROWSER/hyperlink.h"
#include "BROWSER/suche.h"
#include "platform/win/prompt.h"
#include "platform/win/shell.h"
#include "viewer/inhaltbaum.h"
#include "viewer/mainframe.h"
#include "viewer/mainwnd.h"
#include "viewer/myview.h"
#include "viewer/suchdialoge.h"
#include "viewer/viewerapp.h"
#include "uiwait.h"

namespace viewer {
namespace {

using namespace uitest;

class Vexo8Search : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        app_ = StartApplication(shell_, prompt_);
        ASSERT_TRUE(StartOnTheSampleCd("vexo8-search-config", std::string(SUITE_BINARY_DIR) + "/demo/cd"));
    }
    static void TearDownTestSuite() {
        if (QWidget* w = InhaltFenster()) w->close();
        if (TheApp().frame) TheApp().frame->close();
        Pump(200);
        platform::win::SetShell(nullptr);
        platform::win::SetPrompt(nullptr);
    }
    // Every message box a test did not expect fails it.
    void TearDown() override {
        for (const auto& r : prompt_.Requests()) ADD_FAILURE() << r.caption << ": " << r.text;
        prompt_.Clear();
    }
    static QApplication* app_;
    static platform::win::TRecordingShell shell_;
    static platform::win::TScriptedPrompt prompt_;
};
platform::win::TScriptedPrompt Vexo8Search::prompt_;
QApplication* Vexo8Search::app_ = nullptr;
platform::win::TRecordingShell Vexo8Search::shell_;

// Saves a picture of the widget into the folder VEXO8_UI_SHOTS names (to
// look at by eye); nothing when it is not set.
void Shot(QWidget* w, const char* name) {
    const char* folder = std::getenv("VEXO8_UI_SHOTS");
    if (!folder || !w) return;
    w->grab().toImage().save(QString::fromStdString((std::filesystem::path(folder) / name).string()));
}

template <class W>
W* Child(QWidget* parent, const char* id) {
    return parent ? parent->findChild<W*>(id) : nullptr;
}

// Types the query into the open search dialog and starts the search.
void SucheImDialog(const QString& query, bool wholeWords) {
    QTimer::singleShot(300, [=] {
        QWidget* d = QApplication::activeModalWidget();
        ASSERT_NE(d, nullptr);
        Child<QLineEdit>(d, "104")->setText(query);
        Child<QCheckBox>(d, "10")->setChecked(wholeWords);
        Child<QPushButton>(d, "1")->click();
    });
    TheFrame()->OnCommand(137);
}

TEST_F(Vexo8Search, TypingFillsTheKeywordListAndADoubleClickTakesALine) {
    QString shown, taken;
    QTimer::singleShot(300, [&] {
        QWidget* d = QApplication::activeModalWidget();
        ASSERT_NE(d, nullptr);
        QLineEdit* edit = Child<QLineEdit>(d, "104");
        edit->clear();
        for (QChar c : QString("absturz")) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &press);
        }
        QTreeWidget* list = Child<QTreeWidget>(d, "101");
        ASSERT_TRUE(WaitFor([&] { return list->topLevelItemCount() > 0; }, 5000));
        shown = list->currentItem() ? list->currentItem()->text(0) : QString();
        emit list->itemDoubleClicked(list->topLevelItem(1), 0);
        taken = edit->text();
        Child<QPushButton>(d, "2")->click();
    });
    TheFrame()->OnCommand(137);
    EXPECT_EQ(shown, "Absturz");
    EXPECT_EQ(taken, "Absturzsicherung");
}

TEST_F(Vexo8Search, ASearchOpensTheHitPageScrolledToItsFirstHitWithTheWordsBold) {
    ASSERT_TRUE(WaitForTitle("Inhalt")) << "start page";
    SucheImDialog(QString::fromUtf8("Seitenschutz Gerüst"), false);
    ASSERT_TRUE(WaitForTitle("Absturzsicherung"));
    EXPECT_EQ(browser::Suche().Ergebnis.size(), 1u);
    EXPECT_TRUE(WaitFor([] { return Js("document.getElementsByName('_hit1').length").toInt() == 1; }));
    EXPECT_EQ(Js("Array.from(document.querySelectorAll('b[id=s]')).map(function(b){return b.textContent;}).join('|')")
                  .toString(),
              QString::fromUtf8("Seitenschutz|Gerüst"));
    // The first hit is far down the page: the view scrolled to it.
    EXPECT_TRUE(WaitFor([] { return Js("window.scrollY").toInt() > 200; })) << Js("window.scrollY").toInt();
    EXPECT_TRUE(WaitFor([] {
        return Js("(function(){var r=document.getElementById('treffer').getBoundingClientRect();"
                  "return r.top >= 0 && r.bottom <= window.innerHeight;})()")
            .toBool();
    }));
    Shot(TheFrame(), "vexo8-suche.png");
    CSuchErgebnisDialog* result = OffenerErgebnisDialog();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->windowTitle(), "Suchergebnis (1 Fundstellen)");
    result->close();
}

TEST_F(Vexo8Search, TheResultListOpensTheChosenHitAndTheNavigationEnds) {
    SucheImDialog("Leitern", false);
    ASSERT_TRUE(WaitFor([] { return OffenerErgebnisDialog() != nullptr; }));
    CSuchErgebnisDialog* result = OffenerErgebnisDialog();
    QTreeWidget* list = result->Liste();
    ASSERT_GE(list->topLevelItemCount(), 2);
    // A click on a column header sorts by it; "Nr." gives the rank order back.
    emit list->header()->sectionClicked(0);
    EXPECT_LE(list->topLevelItem(0)->text(0).compare(list->topLevelItem(1)->text(0)), 0);
    emit list->header()->sectionClicked(2);
    EXPECT_EQ(list->topLevelItem(0)->text(2), "1");
    const QString first = Title();
    list->setCurrentItem(list->topLevelItem(1));
    ASSERT_TRUE(WaitFor([&] { return Title() != first && Title().startsWith("Leitern"); })) << Title().toStdString();
    EXPECT_EQ(browser::Suche().AktuellerTreffer, 1);
    // Past the last hit: the message, the hit stays.
    const int last = list->topLevelItemCount() - 1;
    browser::Suche().AktuellerTreffer = last;
    prompt_.Answer(1);
    TheFrame()->OnCommand(184);
    ASSERT_EQ(prompt_.Requests().size(), 1u);
    EXPECT_EQ(prompt_.Requests()[0].text, "Keine weiteren Fundstellen");
    EXPECT_EQ(browser::Suche().AktuellerTreffer, last);
    prompt_.Clear();
    // A search without hits keeps the dialog open and says so.
    result->close();
    prompt_.Answer(1);
    QTimer::singleShot(1500, [] {
        if (QWidget* d = QApplication::activeModalWidget()) Child<QPushButton>(d, "2")->click();
    });
    SucheImDialog("Zauberwort", false);
    ASSERT_EQ(prompt_.Requests().size(), 1u);
    EXPECT_EQ(prompt_.Requests()[0].text, "Der Suchausdruck 'Zauberwort' wurde nicht gefunden");
    prompt_.Clear();
}

TEST_F(Vexo8Search, TheContentsWindowOpensPagesAndFollowsThePageOnShow) {
    TheFrame()->OnCommand(182);
    ASSERT_TRUE(WaitFor([] { return InhaltFenster() && InhaltFenster()->isVisible(); }));
    EXPECT_EQ(InhaltFenster()->windowTitle(), "Inhalt");
    CInhaltBaum* tree = FensterBaum();
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->topLevelItemCount(), 4);   // two books, then the root's pages
    QTreeWidgetItem* book = tree->topLevelItem(0);
    EXPECT_EQ(book->text(0), QString::fromUtf8("Kapitel 1: Gerüste"));
    book->setExpanded(true);
    ASSERT_EQ(book->childCount(), 5);
    tree->setCurrentItem(book->child(1));
    ASSERT_TRUE(WaitForTitle("Seite 2"));
    // A page opened otherwise is selected in the tree.
    browser::Cmd_Hyperlink("\\kap2\\p2.htm");
    ASSERT_TRUE(WaitForTitle("Leitern 2"));
    ASSERT_NE(tree->currentItem(), nullptr);
    EXPECT_EQ(tree->currentItem()->text(0), "Leitern 2");
    EXPECT_TRUE(tree->topLevelItem(1)->isExpanded());
    Shot(InhaltFenster(), "vexo8-inhalt.png");
}

}  // namespace
}  // namespace viewer
