// The full-text search: matching without regard to case, the texts of the
// hits, and the search on the demo data over all pages and the active page
// with the jump back to the entry.
#include <QApplication>
#include <QKeyEvent>

#include "app/ui/suche.h"
#include "hauptfixture.h"

using namespace app;
using hauptest::MainWindowTest;
using platform::db::TVariant;

namespace {

// One hit copied out of the result table as plain values, so that a test can search and compare
// the hits after the table's cursor has moved on. In these tests page 0 holds catalogue entries,
// page 1 documents and page 2 addresses.
struct THitRow {
    int page;
    std::string id, addrId;
    int ebene;
    std::string such, info;
};

// Walks kbmSuchErg from its first row to the end and leaves the cursor there. A test that wants to
// open a hit afterwards must therefore place the cursor again with GotoResult.
std::vector<THitRow> ResultRows(TfrmHaupt& w) {
    std::vector<THitRow> rows;
    platform::memtable::TMemTable& t = w.kbmSuchErg;
    for (t.First(); !t.Eof(); t.Next())
        rows.push_back({t.FieldByName("PGIndex").AsInteger(), t.FieldByName("ID").AsString(),
                        t.FieldByName("AddrID").AsString(), t.FieldByName("Ebene").AsInteger(),
                        t.FieldByName("SuchText").AsString(), t.FieldByName("InfoText").AsString()});
    return rows;
}

// Returns the first row with this page and ID, or null if there is none. An empty such accepts any
// search text; a filled one tells apart hits that share page and ID. The pointer leads into rows,
// so the vector must outlive it and stay unchanged.
const THitRow* FindRow(const std::vector<THitRow>& rows, int page, const std::string& id, const std::string& such = {}) {
    for (const THitRow& r : rows)
        if (r.page == page && r.id == id && (such.empty() || r.such == such)) return &r;
    return nullptr;
}

// Leaves the table's cursor on the first row that fits, which is the row a double click or Enter
// then opens. FAIL() returns from this helper only, which is why it must be void; the calling test
// runs on after it.
void GotoResult(TfrmHaupt& w, int page, const std::string& id) {
    platform::memtable::TMemTable& t = w.kbmSuchErg;
    for (t.First(); !t.Eof(); t.Next())
        if (t.FieldByName("PGIndex").AsInteger() == page && t.FieldByName("ID").AsString() == id) return;
    FAIL() << "no result row " << page << " " << id;
}

// Sends the key straight to the widget, so the widget need not have the keyboard focus. sendEvent
// returns once the key is handled; processEvents then runs what the handling has queued.
void PressEnter(QWidget& w) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&w, &press);
    QApplication::processEvents();
}

}  // namespace

// The texts hold one byte per character: \xFC is ü and \xDC is Ü, so the case folding must cover
// the umlauts too, while "ue" does not count as ü. An empty needle matches nothing. "aab" in
// "aaab" fails at the first position and fits at the second, so the search must step on by one
// character after a partial match; "sS" in "xs sxss" fits only at the end, after two false starts.
TEST(SearchText, MatchesAnywhereWithoutRegardToCase) {
    struct TCase {
        const char* needle;
        const char* text;
        bool match;
    } cases[] = {
        {"Ger\xFCst", "Fassadenger\xFCst auf-, um- und abbauen", true},
        {"GER\xDCST", "Ger\xFCstarbeiten", true},
        {"ger\xFC", "SCHUTZGER\xDC" "STE", true},
        {"Ger\xFCst", "Geruest", false},
        {"", "anything", false},
        {"abc", "ab", false},
        {"aab", "aaab", true},
        {"x", "", false},
        {"ST", "Ger\xFCst", true},
        {"g", "G", true},
        {"\xFC", "\xDC", true},
        {"sS", "xs sxss", true},
    };
    for (const TCase& c : cases) EXPECT_EQ(TSearchText(c.needle).Matches(c.text), c.match) << c.needle << " in " << c.text;
}

TEST(SearchText, InfoTextsOfTablesAndTrees) {
    const platform::db::TRecordBuffer row{TVariant(std::string("id")), TVariant(int64_t(7)), TVariant(std::string("a")),
                                          TVariant(std::string("")),   TVariant(std::string("b")), TVariant(std::string("c")),
                                          TVariant(std::string("d")),  TVariant{}};
    // The empty field between a and b and the null at the end give neither text nor comma, so b, c
    // and d close up on the second line. Starting at field 3 leaves out id, 7 and a.
    EXPECT_EQ(JoinInfoFields(row, 0), "id, 7, a\r\nb, c, d\r\n");
    EXPECT_EQ(JoinInfoFields(row, 3), "b, c, d\r\n");
    // Levels that are not given keep their separators and line breaks, so each text keeps the
    // shape of its tree: a catalogue path of two names still ends in an empty " / " pair. An
    // address text begins with an empty line, where the catalogue, documents and symbols have
    // their database.
    EXPECT_EQ(TreeInfoText(TSearchTree::Catalogue, {"DB", "Gewerk"}), "DB\r\nGewerk / \r\n / ");
    EXPECT_EQ(TreeInfoText(TSearchTree::Documents, {"DB", "A", "B", "R", "E", "L"}), "DB\r\nA / B / R\r\nE / L");
    EXPECT_EQ(TreeInfoText(TSearchTree::Addresses, {"Land", "Kreis"}), "\r\nLand / Kreis\r\n");
    EXPECT_EQ(TreeInfoText(TSearchTree::Symbols, {"S"}), "S\r\n / ");
}

TEST_F(MainWindowTest, SearchOnAllPagesListsTreesRegulationsDocumentsAndAddresses) {
    Start();
    // Typed in small letters, yet the trade expected below begins with a capital.
    window->bedSuche->setText(platform::widgets::ToQ("ger\xFCst"));
    window->bedSucheButtonClick();
    const std::vector<THitRow> rows = ResultRows(*window);
    EXPECT_EQ(window->dxPage->ActivePageIndex(), pgSearch);
    // The page switch ran: the search line is hidden on the result page.
    EXPECT_FALSE(window->bedSuche->isVisibleTo(window.get()));
    // A trade: its database on the first line, the trade and " / " on the second.
    const THitRow* trade = FindRow(rows, 0, "900001000075", "Ger\xFCstarbeiten");
    ASSERT_TRUE(trade);
    EXPECT_EQ(trade->ebene, 1);
    EXPECT_EQ(trade->info, "Gef\xE4hrdungskatalog Bauarbeiten\r\nGer\xFCstarbeiten / \r\n / ");
    // A regulation lists its catalogue entry, matched in its long text.
    const THitRow* regulation = FindRow(rows, 0, "900001000215");
    ASSERT_TRUE(regulation);
    EXPECT_EQ(regulation->ebene, 0);
    EXPECT_TRUE(regulation->info.starts_with("DGUV Vorschrift 38")) << regulation->info;
    const THitRow* document = FindRow(rows, 1, "910001000034");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->ebene, 5 + 4);
    // A tree node and the address it shows have different numbers: here node 23 stands for address
    // 27. The hit is looked up by the address and checked for the node, and the jump below must
    // get both right.
    const THitRow* address = nullptr;
    for (const THitRow& r : rows)
        if (r.page == 2 && r.addrId == "27") address = &r;
    ASSERT_TRUE(address);
    EXPECT_EQ(address->id, "23");
    // Holds for each hit: both texts stay within SearchTextSize, and page 3 gives no hits even
    // when all pages are searched.
    for (const THitRow& r : rows) {
        EXPECT_LE(r.such.size(), SearchTextSize);
        EXPECT_LE(r.info.size(), SearchTextSize);
        EXPECT_NE(r.page, 3);
    }

    // The jump to the address: its node focused, the address selected.
    GotoResult(*window, 2, "23");
    window->dxDBSuchErgDblClick();
    EXPECT_EQ(window->dxPage->ActivePageIndex(), pgAdress);
    EXPECT_TRUE(window->bedSuche->isVisibleTo(window.get()));
    ASSERT_TRUE(window->dxDBAddrAT->FocusedNode());
    EXPECT_EQ(window->dxDBAddrAT->FocusedNode()->Key(), "23");
    EXPECT_EQ(dm->kbmADTemp.FieldByName("ID").AsInteger(), 27);
    // The literal is split after \xFC because the f that follows is a hexadecimal digit and would
    // be read as part of the escape.
    EXPECT_EQ(Text(window->lblAddrCompany), "Pr\xFC" "fstelle f\xFCr Ger\xFCste und Arbeitsb\xFChnen Musterstadt");

    // The jump to a regulation's entry focuses it on the catalogue page.
    window->dxPage->SetActivePageIndex(pgSearch);
    GotoResult(*window, 0, "900001000215");
    // Enter in the result grid has to open the current row just as the double click above does.
    PressEnter(*window->dxDBSuchErg);
    EXPECT_EQ(window->dxPage->ActivePageIndex(), pgTeSu);
    ASSERT_TRUE(window->dxDBTeSuGK->FocusedNode());
    EXPECT_EQ(window->dxDBTeSuGK->FocusedNode()->Key(), "900001000215");
}

TEST_F(MainWindowTest, EnterSearchesTheActivePageAndCancelReturnsThere) {
    Start();
    window->dxPage->SetActivePageIndex(pgUnter);
    window->bedSuche->setText(platform::widgets::ToQ("Ger\xFCst"));
    PressEnter(*window->bedSuche);
    const std::vector<THitRow> rows = ResultRows(*window);
    // Without this check an empty result would pass the loop below unnoticed.
    ASSERT_FALSE(rows.empty());
    for (const THitRow& r : rows) EXPECT_EQ(r.page, 1);
    EXPECT_EQ(window->dxPage->ActivePageIndex(), pgSearch);
    // The search has made pgSearch the active page, so the way back depends on the page remembered
    // from before the search.
    window->btnAbbruch->click();
    EXPECT_EQ(window->dxPage->ActivePageIndex(), pgUnter);
}

TEST_F(MainWindowTest, SearchFindsRegulationsByTheirNumbersAndReportsNothingFound) {
    Start();
    // A digit string of a regulation's own ID lists its entry; a rule set is
    // found only by its own texts.
    window->bedSuche->setText("900001000113");
    window->Search(0);
    std::vector<THitRow> rows = ResultRows(*window);
    EXPECT_TRUE(FindRow(rows, 0, "900001000215"));
    for (const THitRow& r : rows) {
        EXPECT_EQ(r.page, 0);
        // The regulation itself, or one that belongs to the entry of that number.
        EXPECT_TRUE(r.id == "900001000215" || r.id == "900001000113") << r.id;
    }

    // An empty text is answered like one that occurs nowhere: one message, the page stays, and the
    // hits of the search before are gone from the table. The prompts are cleared in each round so
    // that the count of one belongs to that round alone.
    for (const char* text : {"", "kein solcher Text xyz"}) {
        prompt.texts.clear();
        window->dxPage->SetActivePageIndex(pgTeSu);
        window->bedSuche->setText(text);
        window->Search(0);
        ASSERT_EQ(prompt.texts.size(), 1u) << text;
        EXPECT_EQ(prompt.texts[0], "Suchtext nicht gefunden!");
        EXPECT_EQ(window->dxPage->ActivePageIndex(), pgTeSu);
        EXPECT_TRUE(window->kbmSuchErg.IsEmpty());
    }
}
