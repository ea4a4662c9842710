// The tree-copy tools of test builds: a copied branch pasted whole into the
// user's tables with new identifiers, parents, order numbers and details;
// the level rule; a failure that saves nothing; nothing without a copy.
#include <filesystem>
#include <set>

#include "app/ui/hauptbaumkopie.h"
#include "editfixture.h"

using namespace app;
using edittest::EditTest;
using edittest::TRow;
using edittest::Where;
using platform::widgets::TTreeListNode;

namespace {

constexpr const char* MakerRoot = "900001000001";
constexpr const char* Trade = "900001000002";       // "Baustelleneinrichtung", 42 entries
constexpr const char* OtherTrade = "900001000044";  // "Erdarbeiten"
constexpr const char* WrongLevel =
    "Der einzuf\xFCgende Datensatz kann nur in der selben oder\r\ndar\xFC""berliegenden Ebene eingef\xFCgt werden, aus "
    "der er kopiert wurde.\r\nKopierter Datensatz:\r\n\r\n";

// The rows of an entry and of every entry below it (by PID), parents first.
std::vector<TRow> Branch(const std::vector<TRow>& rows, const std::string& top) {
    std::vector<TRow> branch = Where(rows, "ID", top);
    for (size_t i = 0; i < branch.size(); ++i)
        for (const TRow& child : Where(rows, "PID", branch[i].at("ID"))) branch.push_back(child);
    return branch;
}

// The detail rows of an entry, as texts of the fields that were copied.
std::multiset<std::string> Details(const std::vector<TRow>& rows, const std::string& owner,
                                   std::initializer_list<const char*> fields) {
    std::multiset<std::string> out;
    for (const TRow& r : Where(rows, "PID", owner)) {
        std::string text;
        for (const char* f : fields) text += r.at(f) + "|";
        out.insert(text);
    }
    return out;
}

}  // namespace

class TreeCopyTest : public EditTest {
public:
    void SetUp() override {
        EditTest::SetUp();
        IsTestVersion = true;
    }
    void TearDown() override {
        EditTest::TearDown();
        IsTestVersion = false;
    }
    void Copy(const std::string& key) {
        ASSERT_TRUE(FocusTree(*window->dxDBTeSuGK, key)) << key;
        window->btnCopyTree->click();
        QApplication::processEvents();
    }
    void Paste(const std::string& key) {
        ASSERT_TRUE(FocusTree(*window->dxDBTeSuGK, key)) << key;
        scripted.Clear();
        window->btnPasteTree->click();
        QApplication::processEvents();
    }
    std::string Focused() const {
        const TTreeListNode* n = window->dxDBTeSuGK->FocusedNode();
        return n ? std::string(n->Key()) : std::string();
    }
    bool NoticeWritten() const { return std::filesystem::exists(TfrmHaupt::ChangeNoticeFile()); }
};

TEST_F(TreeCopyTest, ATradeIsPastedWholeWithNewIdentifiersParentsOrderNumbersAndDetails) {
    Start();
    EXPECT_TRUE(window->btnCopyTree->isVisible());
    EXPECT_TRUE(window->btnPasteTree->isVisible());
    const std::vector<TRow> source = Branch(TableRows("GK900001"), Trade);
    const std::vector<TRow> makerBE = TableRows("BE900001"), makerRG = TableRows("RG900001");
    ASSERT_EQ(source.size(), 42u);
    size_t regulations = 0, ruleSets = 0;
    for (const TRow& r : source) {
        if (r.at("TT") == "E") regulations += Where(makerBE, "PID", r.at("ID")).size();
        if (r.at("TT") == "L") ruleSets += Where(makerRG, "PID", r.at("ID")).size();
    }
    ASSERT_GT(regulations, 0u);
    ASSERT_GT(ruleSets, 0u);

    Copy(Trade);
    ASSERT_TRUE(dm->kbmGKCopy.Active());
    EXPECT_EQ(dm->kbmGKCopy.RecordCount(), 42);
    dm->kbmGKCopy.First();
    EXPECT_EQ(dm->kbmGKCopy.FieldByName("ID").AsString(), Trade);
    EXPECT_EQ(dm->kbmBECopy.RecordCount(), static_cast<int>(regulations));
    EXPECT_EQ(dm->kbmRGCopy.RecordCount(), static_cast<int>(ruleSets));
    EXPECT_EQ(Focused(), Trade);

    const int treeRows = dm->kbmGK.TotalCount(), beRows = dm->kbmBE.TotalCount(), rgRows = dm->kbmRG.TotalCount();
    Paste(OtherTrade);
    EXPECT_TRUE(scripted.Requests().empty()) << scripted.Last().text;
    const std::vector<TRow> gk = TableRows("GKCUSTOM"), be = TableRows("BECUSTOM"), rg = TableRows("RGCUSTOM");
    ASSERT_EQ(gk.size(), 42u);
    EXPECT_EQ(be.size(), regulations);
    EXPECT_EQ(rg.size(), ruleSets);
    std::map<std::string, std::string> newId;  // by the maker's identifier
    for (const TRow& r : gk) newId[r.at("OID")] = r.at("ID");
    for (const std::vector<TRow>* rows : {&gk, &be, &rg}) {
        std::set<std::string> ids;
        for (const TRow& r : *rows) {
            EXPECT_TRUE(r.at("ID").starts_with(CustomDBNr)) << r.at("ID");
            EXPECT_EQ(r.at("ID").size(), 12u);
            EXPECT_TRUE(ids.insert(r.at("ID")).second) << r.at("ID");
        }
    }
    for (const TRow& from : source) {
        const std::vector<TRow> to = Where(gk, "OID", from.at("ID"));
        ASSERT_EQ(to.size(), 1u) << from.at("ID");
        const TRow& r = to[0];
        for (const char* f : {"TT", "TEXTDAT", "TEXTMEMO", "USB"}) EXPECT_EQ(r.at(f), from.at(f)) << f;
        if (from.at("ID") == Trade) {
            // Beside the last trade of the database, which ends with group 2 = 008.
            EXPECT_EQ(r.at("PID"), MakerRoot);
            EXPECT_EQ(r.at("OZ"), "010080010000000");
        } else {
            EXPECT_EQ(r.at("PID"), newId.at(from.at("PID")));
            EXPECT_EQ(r.at("OZ"), "01008001" + from.at("OZ").substr(8)) << from.at("OZ");
        }
        EXPECT_EQ(Details(be, r.at("ID"), {"BES", "BESMEMO", "BGVNEU", "BGVALT"}),
                  Details(makerBE, from.at("ID"), {"BES", "BESMEMO", "BGVNEU", "BGVALT"}))
            << from.at("ID");
        EXPECT_EQ(Details(rg, r.at("ID"), {"RGW", "ORD"}), Details(makerRG, from.at("ID"), {"RGW", "ORD"}))
            << from.at("ID");
    }
    // The maker's branch stays as it was.
    EXPECT_EQ(Branch(TableRows("GK900001"), Trade).size(), 42u);

    // In memory and in the tree at once, the pasted trade focused.
    EXPECT_EQ(dm->kbmGK.TotalCount(), treeRows + 42);
    EXPECT_EQ(dm->kbmBE.TotalCount(), beRows + static_cast<int>(regulations));
    EXPECT_EQ(dm->kbmRG.TotalCount(), rgRows + static_cast<int>(ruleSets));
    EXPECT_EQ(Focused(), newId.at(Trade));
    ASSERT_TRUE(window->dxDBTeSuGK->FindNodeByKey(newId.at(Trade)));
    EXPECT_EQ(window->dxDBTeSuGK->FindNodeByKey(newId.at(Trade))->Count(),
              window->dxDBTeSuGK->FindNodeByKey(Trade)->Count());
    EXPECT_TRUE(NoticeWritten());
    const std::string hazard = "900001000025";  // three regulations, measures with two rule sets
    FocusTree(*window->dxDBTeSuGK, newId.at(hazard));
    EXPECT_EQ(window->dxDBTeSuBE->RowCount(), 3);
    FocusTree(*window->dxDBTeSuGK, newId.at("900001000026"));
    EXPECT_EQ(window->dxDBTeSuRG->RowCount(), 2);

    // After a restart the branch is read back; a second paste takes the next number.
    Restart();
    ASSERT_TRUE(FocusTree(*window->dxDBTeSuGK, newId.at(hazard)));
    EXPECT_EQ(Text(window->lblTeSuGewerk), "Baustelleneinrichtung");
    EXPECT_EQ(window->dxDBTeSuBE->RowCount(), 3);
    Copy(Trade);
    Paste(OtherTrade);
    const std::vector<TRow> twice = TableRows("GKCUSTOM");
    ASSERT_EQ(twice.size(), 84u);
    EXPECT_EQ(Where(twice, "OZ", "010080020000000").size(), 1u);
    EXPECT_EQ(Where(Where(twice, "OID", Trade), "PID", MakerRoot).size(), 2u);
}

TEST_F(TreeCopyTest, TheLevelRuleRefusesWithItsMessageAndPlacesBesideOrBelow) {
    Start();
    const struct TCase {
        const char* copy;
        const char* onto;
        const char* refused;  // the end of the message, or null when pasted
        size_t entries;
        const char* parent;
        const char* oz;
    } cases[] = {
        // A trade onto a hazard, a measure onto an activity or a database.
        {Trade, "900001000004", "Baustelleneinrichtung ist aus Ebene 1", 0, nullptr, nullptr},
        {"900001000005", "900001000045", "Baustelle mit standfestem, mindestens 2 m hohem Bauzaun abgrenzen ist aus Ebene 4",
         0, nullptr, nullptr},
        {"900001000005", MakerRoot, "Baustelle mit standfestem, mindestens 2 m hohem Bauzaun abgrenzen ist aus Ebene 4", 0,
         nullptr, nullptr},
        // An activity onto a trade: below it, after its last activity.
        {"900001000003", OtherTrade, nullptr, 12, OtherTrade, "010020000040000"},
        // A measure onto a hazard: below it, the next letter.
        {"900001000005", "900001000046", nullptr, 1, "900001000046", "01002000001001d"},
        // A measure onto a measure: beside it.
        {"900001000005", "900001000047", nullptr, 1, "900001000046", "01002000001001e"},
        // A database beside a database: a user database of its own.
        {"900002000001", MakerRoot, nullptr, 17, "0", "510000000000000"},
    };
    size_t rows = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.copy) + " onto " + c.onto);
        Copy(c.copy);
        Paste(c.onto);
        const std::vector<TRow> gk = TableRows("GKCUSTOM");
        if (c.refused) {
            ASSERT_EQ(scripted.Requests().size(), 1u);
            EXPECT_EQ(scripted.Last().text, WrongLevel + std::string(c.refused));
            EXPECT_EQ(gk.size(), rows);
            continue;
        }
        EXPECT_TRUE(scripted.Requests().empty()) << scripted.Last().text;
        ASSERT_EQ(gk.size(), rows + c.entries);
        rows = gk.size();
        const std::vector<TRow> top = Where(Where(gk, "OID", c.copy), "OZ", c.oz);
        ASSERT_EQ(top.size(), 1u);
        EXPECT_EQ(top[0].at("PID"), c.parent);
        EXPECT_EQ(Focused(), top[0].at("ID"));
        // Every entry below the top lies under it and its order number begins
        // with the top's groups.
        const std::vector<TRow> below = Branch(gk, top[0].at("ID"));
        EXPECT_EQ(below.size(), c.entries);
        const size_t groups = std::map<std::string, size_t>{{"D", 2}, {"T", 11}, {"L", 15}}.at(top[0].at("TT"));
        for (const TRow& r : below) EXPECT_EQ(r.at("OZ").substr(0, groups), std::string(c.oz).substr(0, groups));
    }
    // A measure copied alone carries the regulations of its hazard along;
    // pasted as a tree only its own rule sets go with it.
    const size_t regulations = TableRows("BECUSTOM").size(), ruleSets = TableRows("RGCUSTOM").size();
    FocusTree(*window->dxDBTeSuGK, "900001000009");
    window->Action("acdxEditCopy")->Execute();
    ASSERT_GT(dm->kbmBECopy.RecordCount(), 0);
    Paste("900001000008");
    EXPECT_TRUE(scripted.Requests().empty()) << scripted.Last().text;
    EXPECT_EQ(TableRows("GKCUSTOM").size(), rows + 1);
    EXPECT_EQ(TableRows("BECUSTOM").size(), regulations);
    EXPECT_EQ(TableRows("RGCUSTOM").size(),
              ruleSets + Where(TableRows("RG900001"), "PID", "900001000009").size());
    // The pasted database is registered, so that its entries resolve to the user's tables.
    ASSERT_TRUE(DBNrList.Find(CustomDBNr));
    EXPECT_EQ(DBNrList.Find(CustomDBNr)->Suffix, "CUSTOM");
}

TEST_F(TreeCopyTest, AFailureWhilePastingSavesNothingAndTheNextPasteSucceeds) {
    Start();
    Copy(Trade);
    const int treeRows = dm->kbmGK.TotalCount(), beRows = dm->kbmBE.TotalCount(), rgRows = dm->kbmRG.TotalCount();
    // The fifth entry is the first measure: a hazard with its regulations and
    // a measure with its rule sets are written before the failure.
    int written = 0;
    window->OnPasteTreeEntry = [&](int n) {
        written = n;
        if (n == 5) throw std::runtime_error("Platte voll");
    };
    Paste(OtherTrade);
    EXPECT_EQ(written, 5);
    ASSERT_EQ(scripted.Requests().size(), 1u);
    const std::string text = scripted.Last().text;
    EXPECT_TRUE(text.starts_with("Der Zweig konnte nicht eingef\xFCgt werden:\r\nPlatte voll")) << text;
    EXPECT_TRUE(text.ends_with("Es wurde nichts gespeichert.")) << text;
    for (const char* table : {"GKCUSTOM", "BECUSTOM", "RGCUSTOM"}) EXPECT_TRUE(TableRows(table).empty()) << table;
    EXPECT_EQ(dm->kbmGK.TotalCount(), treeRows);
    EXPECT_EQ(dm->kbmBE.TotalCount(), beRows);
    EXPECT_EQ(dm->kbmRG.TotalCount(), rgRows);
    EXPECT_EQ(Focused(), OtherTrade);
    EXPECT_FALSE(NoticeWritten());

    window->OnPasteTreeEntry = nullptr;
    // A rule-set table that another program holds for itself alone: refused
    // before anything is written.
    {
        korund::DefaultSession().AddPassword(SessionPassword());
        korund::TKorundDatabase other;
        other.SetDatabaseName("OtherProgram");
        other.SetDirectory(data.Path());
        other.SetConnected(true);
        korund::TKorundTable held;
        held.SetDatabaseName("OtherProgram");
        held.SetTableName("RGCUSTOM");
        held.SetExclusive(true);
        held.Open();
        Paste(OtherTrade);
        ASSERT_EQ(scripted.Requests().size(), 1u);
        EXPECT_TRUE(scripted.Last().text.starts_with("Der Zweig konnte nicht eingef\xFCgt werden:")) << scripted.Last().text;
        held.Close();
        other.SetConnected(false);
    }
    for (const char* table : {"GKCUSTOM", "BECUSTOM", "RGCUSTOM"}) EXPECT_TRUE(TableRows(table).empty()) << table;
    EXPECT_EQ(dm->kbmGK.TotalCount(), treeRows);
    Paste(OtherTrade);
    EXPECT_TRUE(scripted.Requests().empty()) << scripted.Last().text;
    EXPECT_EQ(TableRows("GKCUSTOM").size(), 42u);
    EXPECT_EQ(dm->kbmGK.TotalCount(), treeRows + 42);
    EXPECT_TRUE(NoticeWritten());
}

TEST_F(TreeCopyTest, WithoutACopyOrOutsideTheCataloguePageNothingHappens) {
    Start();
    const int treeRows = dm->kbmGK.TotalCount();
    Paste(OtherTrade);
    EXPECT_TRUE(scripted.Requests().empty());
    EXPECT_TRUE(TableRows("GKCUSTOM").empty());
    EXPECT_EQ(dm->kbmGK.TotalCount(), treeRows);
    EXPECT_EQ(Focused(), OtherTrade);
    EXPECT_FALSE(NoticeWritten());

    // On the documents page neither tool does anything.
    Copy(Trade);
    window->dxPage->SetActivePageIndex(pgUnter);
    QApplication::processEvents();
    window->btnPasteTreeClick();
    dm->kbmGKCopy.Close();
    window->btnCopyTreeClick();
    EXPECT_FALSE(dm->kbmGKCopy.Active());
    EXPECT_TRUE(TableRows("GKCUSTOM").empty());

    // Outside test builds the buttons are hidden and do nothing.
    IsTestVersion = false;
    Restart();
    EXPECT_FALSE(window->btnCopyTree->isVisible());
    EXPECT_FALSE(window->btnPasteTree->isVisible());
    FocusTree(*window->dxDBTeSuGK, Trade);
    window->btnCopyTreeClick();
    EXPECT_FALSE(dm->kbmGKCopy.Active());
}
