// The main window on the demo data: every family in its tree, the
// catalogue page while the user browses with the keyboard, the documents,
// addresses and symbols pages, the page switch and the view commands.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QScreen>

#include <map>

#include "app/ui/colorlib.h"
#include "hauptfixture.h"

using namespace app;
using platform::widgets::TDBTreeList;
using platform::widgets::TTreeListNode;
using hauptest::MainWindowTest;

namespace {

// Rows of the demo data per prefix.
std::map<std::string, int> DemoRows() {
    std::map<std::string, int> rows;
    // Several tables may share a prefix, so their row counts add up; a prefix seen for the first
    // time starts at 0.
    for (const demo::TDemoTable& t : demo::ReadDemoData(hauptest::DemoDataFolder())) rows[t.Prefix] += int(t.Rows.size());
    return rows;
}

// Sends the press and the release straight to the widget through sendEvent, so it works whether or
// not the window is active. Both are delivered before the call returns; the final processEvents
// then runs whatever the handlers queued, so callers can check labels and memos at once.
void PressKey(QWidget& w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(&w, &release);
    QApplication::processEvents();
}

platform::widgets::TColor Bg(const QWidget* w) { return BackgroundOf(*w); }

}  // namespace

TEST_F(MainWindowTest, EveryFamilyLoadsIntoItsTree) {
    Start();
    // Everything below needs loaded data, so a load error ends the test here. The first recorded
    // prompt, if there is one, is shown as the reason.
    ASSERT_EQ(DBError, 0) << (prompt.texts.empty() ? "" : prompt.texts[0]);
    const std::map<std::string, int> rows = DemoRows();
    const std::pair<TDBTreeList*, const char*> trees[] = {
        {window->dxDBTeSuGK, "GK"}, {window->dxDBUnterUN, "UN"}, {window->dxDBAddrAT, "AT"}};
    for (const auto& [tree, prefix] : trees) {
        tree->FullExpand();
        // The lookup with at() throws when the demo data has no table for the prefix, so a missing
        // family fails the test instead of comparing with 0.
        EXPECT_EQ(int(tree->AllNodes().size()), rows.at(prefix)) << prefix;
    }
    // The first show: catalogue page, the first database focused and named.
    EXPECT_EQ(window->dxPage->ActivePageIndex(), pgTeSu);
    EXPECT_FALSE(window->dxtbsSymbole->TabVisible());
    // The label carries a leading blank that the plain name in CurrentDBName does not have.
    EXPECT_EQ(Text(window->lblTeSuDBName), " Gef\xE4hrdungskatalog Bauarbeiten");
    EXPECT_EQ(CurrentDBName.str(), "Gef\xE4hrdungskatalog Bauarbeiten");
    EXPECT_EQ(CurrentSuffix.str(), "900001");
}

TEST_F(MainWindowTest, KeyboardBrowsingFillsLabelsMemoColoursAndOrderNumber) {
    Start();
    TDBTreeList& tree = *window->dxDBTeSuGK;
    tree.setFocus();
    // The database entry is the parent of the first step below, so the walk has to begin here.
    Focus(tree, "900001000001");
    // The database entry: no order number, no path, the database memo on silver.
    EXPECT_EQ(Text(window->edtOZTeSu), "");
    for (QLabel* l : {window->lblTeSuGewerk, window->lblTeSuTaetig, window->lblTeSuGefahr, window->lblTeSuLoesung})
        EXPECT_EQ(Text(l), "");
    EXPECT_TRUE(window->dxTeSuGKMemoDB->isVisibleTo(window.get()));
    EXPECT_EQ(Bg(window->pnlTeSuMemoBG), platform::widgets::clSilver);

    // One step per level, each entry being the first child of the one before it. Here lit is the
    // label expected to take the level's colour, and memo is the one expected to be visible.
    struct TStep {
        const char* id;
        const char* oz;
        char level;
        QLabel* lit;
        TAMemo* memo;
    } steps[] = {
        {"900001000002", "1", 'G', window->lblTeSuGewerk, window->dxTeSuGKMemoGEW},
        {"900001000003", "1.1", 'T', window->lblTeSuTaetig, window->dxTeSuGKMemoTAT},
        {"900001000004", "1.1.1", 'E', window->lblTeSuGefahr, window->dxTeSuGKMemoGEF},
        {"900001000005", "1.1.1.a", 'L', window->lblTeSuLoesung, window->dxTeSuGKMemoLOS},
    };
    for (const TStep& s : steps) {
        // Expanding first makes the first child the next row, so Down enters the branch. On a
        // closed node Down would go to the next sibling and the key check would fail.
        tree.Expand(tree.FocusedNode());
        PressKey(tree, Qt::Key_Down);
        ASSERT_NE(tree.FocusedNode(), nullptr);
        ASSERT_EQ(tree.FocusedNode()->Key(), s.id);
        EXPECT_EQ(Text(window->edtOZTeSu), s.oz) << s.id;
        EXPECT_EQ(Bg(window->pnlTeSuMemoBG), LevelColor(s.level)) << s.id;
        EXPECT_EQ(Bg(s.lit), LevelColor(s.level)) << s.id;
        EXPECT_TRUE(s.memo->isVisibleTo(window.get())) << s.id;
        // The data set's current record has to follow the focused node for this comparison to
        // hold. The next check rules out a match between two empty texts.
        EXPECT_EQ(s.memo->Text(), dm->kbmGK.FieldByName("TEXTMEMO").AsString()) << s.id;
        EXPECT_FALSE(s.memo->Text().empty()) << s.id;
        // The path: each label above the level holds its ancestor's text.
        for (TTreeListNode* n = tree.FocusedNode(); n->Parent(); n = n->Parent()) {
            // The loop ends at the node without a parent, so the database entry never gets here
            // and the last branch below can only mean level L. From 1.1.1 it visits E, T and G,
            // and checks the hazard, activity and trade labels in that order.
            const char level = NodeLevel(tree, n);
            QLabel* l = level == 'G' ? window->lblTeSuGewerk : level == 'T' ? window->lblTeSuTaetig
                                                              : level == 'E' ? window->lblTeSuGefahr
                                                                             : window->lblTeSuLoesung;
            EXPECT_EQ(Text(l), NodeText(tree, n, "TEXTDAT"));
        }
        // The hand-over to LMT is expected to be enabled on a measure only, so it stays disabled
        // for the first three steps.
        EXPECT_EQ(window->Action("acSendToLMT")->isEnabled(), s.level == 'L') << s.id;
    }
    // Walking back up clears the labels below the level.
    PressKey(tree, Qt::Key_Left);
    // The measure has no open branch to close, so Left moves the focus to its parent, the hazard.
    EXPECT_EQ(tree.FocusedNode()->Key(), "900001000004");
    EXPECT_EQ(Text(window->lblTeSuLoesung), "");
    EXPECT_EQ(Bg(window->lblTeSuLoesung), platform::widgets::clWhite);
    // The regulations of the focused entry follow it.
    EXPECT_EQ(window->dxDBTeSuBE->RowCount(), dm->kbmBETemp.RecordCount());
}

// Finds the first entry with at least two regulations, clicks the BES header and compares the
// selection with the row count. A first row whose text begins with "<" counts as a placeholder and
// must stay unselected.
TEST_F(MainWindowTest, RegulationGridHeaderClickSelectsAllButALeadingPlaceholder) {
    Start();
    // A hazard with regulations.
    TDBTreeList& tree = *window->dxDBTeSuGK;
    tree.FullExpand();
    platform::widgets::TDBGrid& grid = *window->dxDBTeSuBE;
    TTreeListNode* with = nullptr;
    for (TTreeListNode* n : tree.AllNodes()) {
        tree.SetFocusedNode(n);
        // Events queued by the focus change are handled before the row count of the dependent grid
        // is read.
        QApplication::processEvents();
        if (grid.RowCount() >= 2) {
            with = n;
            break;
        }
    }
    ASSERT_NE(with, nullptr);
    grid.ClickColumn(grid.ColumnByField("BES"));
    QApplication::processEvents();
    const int bes = grid.ColumnByField("BES");
    // rfind with position 0 looks only at the start of the text, so this is a test for a prefix.
    const bool placeholder = grid.Text(0, bes).rfind("<", 0) == 0;
    // With three rows and a placeholder on top two are expected to be selected, without one all
    // three.
    EXPECT_EQ(grid.SelectedCount(), grid.RowCount() - (placeholder ? 1 : 0));
    // The command needs exactly one selected row. Two rows with a leading placeholder leave one
    // and enable it; two real rows disable it.
    EXPECT_EQ(window->Action("acArveloCD")->isEnabled(), grid.SelectedCount() == 1);
}

TEST_F(MainWindowTest, DocumentsAddressesAndSymbolsPages) {
    Start();
    window->dxPage->ClickTab(pgUnter);
    TDBTreeList& un = *window->dxDBUnterUN;
    // Focusing another entry first makes the next call a real change of focus, even if
    // 910001000001 was already the focused one.
    Focus(un, "910001000002");
    Focus(un, "910001000001");
    EXPECT_EQ(Text(window->edtOZUnter), "0");
    Focus(un, "910001000006");
    EXPECT_EQ(Text(window->lblUnterAnlage), "Dach");
    EXPECT_FALSE(Text(window->lblUnterLoesung).empty());
    EXPECT_EQ(Bg(window->lblUnterLoesung), LevelColor('L'));
    EXPECT_TRUE(window->dxUnterUNMemoLOS->isVisibleTo(window.get()));
    EXPECT_EQ(Text(window->lblUnterDBName), " Unterlage f\xFCr sp\xE4tere Arbeiten");
    // Checked here as enabled so that the disabled state on the address page below is seen to come
    // from the page switch.
    EXPECT_TRUE(window->Action("acSendToLMT")->isEnabled());

    // Addresses: the hand-over commands go, the grid is sorted by place.
    window->dxPage->ClickTab(pgAdress);
    EXPECT_FALSE(window->Action("acSendToLMT")->isEnabled());
    EXPECT_TRUE(window->Action("acAdressCopy")->isEnabled());
    TDBTreeList& at = *window->dxDBAddrAT;
    at.FullExpand();
    platform::widgets::TDBGrid& ad = *window->dxDBAddrAD;
    TTreeListNode* with = nullptr;
    for (TTreeListNode* n : at.AllNodes()) {
        Focus(at, std::string(n->Key()));
        // Stops at the first node that has addresses. That node stays focused for the column
        // checks, and with remembers it for the move to another node further down.
        if (ad.RowCount() > 0) {
            with = n;
            break;
        }
    }
    ASSERT_NE(with, nullptr);
    const int city = ad.ColumnByField("CITY");
    const int name = ad.ColumnByField("COMPANY_NAME");
    // The background colour of a column shows which one the grid is sorted by; the others go back
    // to clNone, as the last check on this page confirms for the city column.
    EXPECT_EQ(ad.Columns(city).Color, 0xBFFFFFu);
    // The user's choice of order stays on the next node.
    window->dxDBAddrADColumnClick(name);
    EXPECT_EQ(ad.Columns(name).Color, 0xBFFFFFu);
    for (TTreeListNode* n : at.AllNodes())
        if (n != with) {
            // One move to any node other than the current one is enough to make the address grid
            // load again.
            Focus(at, std::string(n->Key()));
            break;
        }
    EXPECT_EQ(ad.Columns(name).Color, 0xBFFFFFu);
    EXPECT_EQ(ad.Columns(city).Color, platform::widgets::clNone);

    // Symbols: the page's title follows the symbols tree.
    window->dxPage->SetActivePageIndex(pgSymbole);
    window->dxPageChange();
    EXPECT_EQ(Text(window->lblSymbDBName), " ??????");
}

TEST_F(MainWindowTest, PageSwitchAndViewCommands) {
    Start();
    window->dxPage->ClickTab(pgSearch);
    EXPECT_FALSE(window->bedSuche->isVisibleTo(window.get()));
    EXPECT_FALSE(window->Action("acTreeExpand")->isEnabled());
    window->dxPage->ClickTab(pgTeSu);
    EXPECT_TRUE(window->bedSuche->isVisibleTo(window.get()));
    EXPECT_TRUE(window->Action("acTreeExpand")->isEnabled());
    // The literal is split after \xDC because the following "be" are hex digits too and would
    // otherwise be read as part of the escape.
    EXPECT_EQ(platform::widgets::FromQ(platform::widgets::FindItem(*window->menuBar(), "mnuSendToLMT")->text()),
              "\xDC""bergabe an Lumetra inkl. Gewerk");
    window->dxPage->ClickTab(pgUnter);
    EXPECT_EQ(platform::widgets::FromQ(platform::widgets::FindItem(*window->menuBar(), "mnuSendToLMT")->text()),
              "\xDC""bergabe an Lumetra inkl. Anlage");
    // Only the menu item's text follows the page. The action's own caption still names the trade
    // while the documents page is showing.
    EXPECT_EQ(window->Action("acSendToLMT")->Caption(), "\xDC""bergabe an Lumetra inkl. Gewerk");

    // A splitter move keeps its share; the standard size resets all three.
    window->dxPage->ClickTab(pgTeSu);
    // Half the page width is clearly away from the standard share of 40, so the reset below has
    // something to undo.
    window->dfsTeSuSplitter->SetPosition(window->dxtbsTeSu->width() / 2);
    EXPECT_NE(window->TreePercent[0], 40);
    window->acStandardExecute();
    EXPECT_EQ(window->TreePercent[0], 40);

    // Shrinking fixes the height at 150 and the width; unchecking restores.
    const int height = window->height();
    // The check mark has to be set before the handler is called: the same handler shrinks the
    // window when it is set and restores it when it is not.
    window->Action("acSizeWindow")->setChecked(true);
    window->acSizeWindowExecute();
    EXPECT_EQ(window->maximumHeight(), 150);
    // Equal minimum and maximum widths mean that the width cannot be changed.
    EXPECT_EQ(window->minimumWidth(), window->maximumWidth());
    window->Action("acSizeWindow")->setChecked(false);
    window->acSizeWindowExecute();
    QApplication::processEvents();
    EXPECT_EQ(window->minimumHeight(), 570);
    EXPECT_EQ(window->minimumWidth(), 770);
    EXPECT_EQ(window->height(), height);

    // Collapsing the catalogue clears its labels.
    Focus(*window->dxDBTeSuGK, "900001000005");
    window->acTreeCollapseExecute();
    EXPECT_EQ(Text(window->lblTeSuGewerk), "");
}

TEST_F(MainWindowTest, ReloadKeepsTheTreeStateAndShowsStandardColumns) {
    Start();
    TDBTreeList& tree = *window->dxDBTeSuGK;
    Focus(tree, "900001000005");
    // Without text here the empty label expected after the refresh would prove nothing.
    ASSERT_FALSE(Text(window->lblTeSuGewerk).empty());
    window->Action("acAlleFelder")->setChecked(true);
    window->acAlleFelderExecute();
    EXPECT_TRUE(tree.ColumnVisible(tree.ColumnByField("OZ")));
    // The state must be saved before the refresh, which leaves the page without labels, order
    // number and regulations. The checks up to the restore describe that bare state; RESTORE then
    // brings back the focus and the open branch above it.
    window->TreeState(0, "SAVE");
    window->acDBRefreshExecute();
    EXPECT_EQ(Text(window->lblTeSuGewerk), "");
    EXPECT_EQ(Text(window->edtOZTeSu), "");
    EXPECT_EQ(window->dxDBTeSuBE->RowCount(), 0);
    // The refresh also undoes the display of all fields switched on above.
    EXPECT_FALSE(tree.ColumnVisible(tree.ColumnByField("OZ")));
    EXPECT_EQ(Text(window->bsInfo), "Info:");
    EXPECT_FALSE(window->bccStatus->isVisibleTo(window.get()));
    window->TreeState(0, "RESTORE");
    ASSERT_NE(tree.FocusedNode(), nullptr);
    EXPECT_EQ(tree.FocusedNode()->Key(), "900001000005");
    EXPECT_TRUE(tree.IsExpanded(tree.FindNodeByKey("900001000004")));
}

TEST_F(MainWindowTest, ChangeNoticeNamesTheComputerAndReportsAFolderThatCannotBeWritten) {
    Start();
    window->WriteChangeNotice();
    EXPECT_TRUE(ReloadNeeded);
    std::ifstream in(TfrmHaupt::ChangeNoticeFile());
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    // The computer name is the part before the first "|", so "PC1|x" gives "PC1". Without a
    // separator the whole line would be compared, hence the separate check for it.
    EXPECT_EQ(line.substr(0, line.find('|')), KV_Einstellungen().ComputerName);
    EXPECT_NE(line.find('|'), std::string::npos);
    // Our own notice does not ask for a reload; another computer's newer one does.
    ReloadNeeded = false;
    window->CheckChangeNotice();
    EXPECT_FALSE(window->timInfoBlink.Enabled());
    {
        // The inner block closes the stream, so the notice is completely on disk before it is
        // checked. Only the name is replaced: "PC1|x" becomes "ANDERER|x".
        std::ofstream out(TfrmHaupt::ChangeNoticeFile(), std::ios::trunc);
        out << "ANDERER|" << line.substr(line.find('|') + 1);
    }
    ReloadNeeded = true;
    window->CheckChangeNotice();
    EXPECT_TRUE(window->timInfoBlink.Enabled());
    // The timer handler is called directly, so the test does not have to wait for a tick.
    window->timInfoBlinkTimer();
    EXPECT_EQ(Text(window->bsInfo), "Info: !!! Bitte Datenbanken neu einlesen !!!");
    window->acDBRefreshExecute();
    EXPECT_FALSE(window->timInfoBlink.Enabled());

    // Neither folder level exists, so the notice file cannot be created. Clearing the recorded
    // prompts lets the count below cover this one message only.
    KV_Einstellungen().SYSDATAPATH = sys.Path() + "/fehlt/nirgends/";
    prompt.texts.clear();
    window->WriteChangeNotice();
    ASSERT_EQ(prompt.texts.size(), 1u);
    EXPECT_EQ(prompt.texts[0].rfind("Kann Status-Datei: ", 0), 0u);
    EXPECT_NE(prompt.texts[0].find(" nicht erzeugen!\r\n"), std::string::npos);
}

TEST_F(MainWindowTest, AnEmptyDataFolderClosesTheWindowAtItsFirstShow) {
    korund::testutil::ScratchDir empty;
    // The path has to be set before Start, which loads the data from it.
    KV_Einstellungen().DBDATAPATH = empty.Path() + "/";
    Start();
    EXPECT_EQ(DBError, 3);
    ASSERT_FALSE(prompt.texts.empty());
    EXPECT_EQ(prompt.texts[0].rfind("Datenbankfehler:", 0), 0u);
    // The window may close through a queued event, so events are handled before its state is
    // checked.
    QApplication::processEvents();
    EXPECT_TRUE(window->Closed());
    // Put back to 0 so that this expected error is not left behind for later checks.
    DBError = 0;
}

TEST_F(MainWindowTest, ClosingStoresTheBoundsAndTheIniFile) {
    Start();
    // Both sizes lie above the minimum of 770 by 570, so the minimum does not interfere.
    window->setGeometry(40, 50, 800, 600);
    QApplication::processEvents();
    // The number behind the "@" is what ends up in UPDATECHECK when the window closes.
    window->VersionCheckResult = "@46000";
    window->close();
    // Compared with the actual geometry rather than with 800, since the window system may adjust
    // the requested size.
    EXPECT_EQ(KV_Einstellungen().WIDTH, window->geometry().width());
    EXPECT_EQ(KV_Einstellungen().UPDATECHECK, 46000);
    EXPECT_TRUE(window->Closed());
}

TEST_F(MainWindowTest, AWindowFromTheSettingsComesUpAtLeastAtTheMinimumAndOnTheScreen) {
    // Both sizes are below the minimum and the position is far off the screen, so size and place
    // each need correcting. The settings must be in place before Start.
    KV_Einstellungen().WIDTH = 300;
    KV_Einstellungen().HEIGHT = 200;
    KV_Einstellungen().LEFT = 90000;
    KV_Einstellungen().TOP = -90000;
    Start();
    EXPECT_GE(window->width(), 770);
    EXPECT_GE(window->height(), 570);
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    // An overlap with the screen is enough; the window need not lie completely inside it.
    EXPECT_TRUE(screen.intersects(window->geometry()));
}

TEST_F(MainWindowTest, AWindowLargerThanTheScreenOrAtTheCoordinateLimitsFitsTheScreen) {
    struct TCase {
        int left, top, width, height;
    } cases[] = {{0, 0, 32767, 32767}, {-32768, -32768, 32767, 32767}, {32767, 32767, 0, 0}, {-5, -5, -5, -5}};
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.left);
        KV_Einstellungen().LEFT = c.left;
        KV_Einstellungen().TOP = c.top;
        KV_Einstellungen().WIDTH = c.width;
        KV_Einstellungen().HEIGHT = c.height;
        Start();
        ASSERT_EQ(DBError, 0);
        EXPECT_TRUE(screen.intersects(window->geometry())) << c.width;
        // The minimum size wins on a small screen: a width of 640 allows 770, a width of 1920
        // allows 1920.
        EXPECT_LE(window->width(), std::max(screen.width(), 770)) << c.width;
        EXPECT_LE(window->height(), std::max(screen.height(), 570)) << c.height;
        // Each case needs a window of its own, so the fixture is taken down and set up again by
        // hand. The order keeps the calls paired with the SetUp before and the TearDown after the
        // test body, and the settings are written anew in the next round.
        TearDown();
        SetUp();
    }
}

TEST_F(MainWindowTest, RightClickOffersNewEntriesAtMostOneLevelBelowTheFocusedOne) {
    Start();
    TDBTreeList& tree = *window->dxDBTeSuGK;
    // Ordered from the database down to the measure, so that an index below the enabled count
    // means "may be created here". A trade has 3: database, trade and activity. A hazard already
    // reaches all 5, and a measure has no level below it, so it stays at 5.
    const char* names[] = {"acGKDBNew", "acGKGewNew", "acGKTatNew", "acGKGefNew", "acGKLosNew"};
    struct TCase {
        const char* id;
        int enabled;  // the first so many are enabled
    } cases[] = {{"900001000001", 2}, {"900001000002", 3}, {"900001000003", 4}, {"900001000004", 5}, {"900001000005", 5}};
    for (const TCase& c : cases) {
        Focus(tree, c.id);
        window->dxDBTeSuGKMouseUp(Qt::RightButton, 5, 5);
        // The popup is closed again so that it is not still open when the next entry is focused;
        // the enabled states are read from the actions, not from the menu.
        window->bpopGK->hide();
        for (int i = 0; i < 5; ++i) EXPECT_EQ(window->Action(names[i])->isEnabled(), i < c.enabled) << c.id << " " << names[i];
    }
}
