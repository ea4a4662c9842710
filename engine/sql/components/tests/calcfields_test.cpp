// Calculated and lookup fields on the engine's table and on the in-memory
// table alike: values of the current row from OnCalcFields and from a lookup
// dataset of either kind, calculated again when the row or its data change,
// never stored, and refused where they cannot be written.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/components/tests/componentfixture.h"
#include "platform/memtable/memtable.h"

using namespace componenttest;
using platform::db::TDataSet;
using platform::db::TDataSetState;
using platform::db::TFieldDef;
using platform::memtable::TMemTable;

namespace {

// Builds the definition that AddCalculatedField and AddLookupField take. Size counts only for
// types with a length, so ftFloat and ftInteger callers leave it at 0.
TFieldDef Def(const std::string& name, TFieldType type, int size = 0) {
    TFieldDef d;
    d.Name = name;
    d.DataType = type;
    d.Size = size;
    return d;
}

// Clears first, so the list holds exactly these four stored fields. The field counts checked after
// reopening (4 definitions, 6 fields with the two added ones) depend on that.
void DefinePosten(platform::db::TFieldDefs& f) {
    f.Clear();
    f.Add("ID", TFieldType::ftString, 12);
    f.Add("ART", TFieldType::ftString, 10);
    f.Add("MENGE", TFieldType::ftInteger);
    f.Add("PREIS", TFieldType::ftFloat);
}

// One row to append. A null Art leaves the field unset, so the row tests a lookup with a null key.
struct TPosten {
    const char* Id;
    const char* Art;  // nullptr: none
    int Menge;
    double Preis;
};

// The rows cover the lookup's outcomes: two articles that exist, one that has no match and one
// without a key. IDs ascend in append order, so the engine table's primary index and the in-memory
// table's append order give the same sequence.
const std::vector<TPosten> PostenRows = {
    {"P1", "KRAN", 2, 150.5},
    {"P2", "GERUEST", 10, 12.0},
    {"P3", "UNBEKANNT", 1, 99.0},
    {"P4", nullptr, 3, 1.5},
};

// Builds both kinds of dataset behind the common TDataSet reference, so one test body can run on
// either. The order is Posten, then AddFields, then OpenFilled, because fields can be added only
// while the dataset is closed.
class CalcFieldsTest : public ComponentTest {
protected:
    // The dataset of the positions: an engine table or an in-memory table,
    // filled.
    TDataSet& Posten(bool engine) {
        // Returns the dataset closed. The engine table needs its files made by CreateTable, while
        // the in-memory table needs only its definitions before it is opened.
        TDataSet* ds = nullptr;
        if (engine) {
            TKorundTable& t = Table("POSTEN");
            DefinePosten(t.FieldDefs());
            t.IndexDefs().Clear();
            t.IndexDefs().Add("ID", "ID", platform::db::ixPrimary);
            t.CreateTable();
            ds = &t;
        } else {
            memory.push_back(std::make_unique<TMemTable>());
            DefinePosten(memory.back()->FieldDefs());
            ds = memory.back().get();
        }
        return *ds;
    }
    // Opens the positions (an in-memory table is empty then) and fills them.
    static void OpenFilled(TDataSet& ds) {
        // Appends without looking at what is there, so the dataset must be empty: a newly created
        // engine table, or an in-memory table at any opening.
        ds.Open();
        for (const TPosten& p : PostenRows) {
            ds.Append();
            ds.FieldByName("ID").SetAsString(p.Id);
            // Skipping the assignment keeps ART null, which is not the same as storing an empty
            // string.
            if (p.Art) ds.FieldByName("ART").SetAsString(p.Art);
            ds.FieldByName("MENGE").SetAsInteger(p.Menge);
            ds.FieldByName("PREIS").SetAsFloat(p.Preis);
            ds.Post();
        }
    }
    // The kinds of articles, the other kind of dataset.
    TDataSet& Arten(bool engine) {
        // Returned open and filled, since a closed lookup dataset yields null for each lookup
        // field.
        TDataSet* ds = nullptr;
        auto define = [](platform::db::TFieldDefs& f) {
            f.Clear();
            f.Add("ART", TFieldType::ftString, 10);
            f.Add("BEZ", TFieldType::ftString, 30);
        };
        if (engine) {
            TKorundTable& t = Table("ARTEN");
            define(t.FieldDefs());
            // No index is defined, so the lookup by ART has to work on an engine table without
            // one.
            t.IndexDefs().Clear();
            t.CreateTable();
            ds = &t;
        } else {
            memory.push_back(std::make_unique<TMemTable>());
            define(memory.back()->FieldDefs());
            ds = memory.back().get();
        }
        OpenArten(*ds);
        return *ds;
    }
    // Serves the first opening and a reopening alike. An engine table still has its rows after
    // closing and is left as it is, whereas an in-memory table comes back empty and is filled
    // again.
    static void OpenArten(TDataSet& ds) {
        ds.Open();
        if (!ds.IsEmpty()) return;
        for (auto [art, bez] : {std::pair{"KRAN", "Turmdrehkran"}, std::pair{"GERUEST", "Fassadengeruest"}}) {
            ds.Append();
            ds.FieldByName("ART").SetAsString(art);
            ds.FieldByName("BEZ").SetAsString(bez);
            ds.Post();
        }
    }
    // SUMME = MENGE * PREIS by OnCalcFields, ARTNAME looked up.
    void AddFields(TDataSet& posten, TDataSet& arten) {
        // Needs posten closed. For ARTNAME, the row's ART is sought in the ART of arten and the
        // BEZ found there becomes the value: "KRAN" gives "Turmdrehkran".
        posten.AddCalculatedField(Def("SUMME", TFieldType::ftFloat));
        posten.AddLookupField(Def("ARTNAME", TFieldType::ftString, 30), arten, "ART", "ART", "BEZ");
        // The handler captures the fixture to count its calls and note the state of each. It reads
        // stored fields and writes only SUMME, because a stored field cannot be written during the
        // calculation.
        posten.OnCalcFields = [this](TDataSet& ds) {
            ++calcCalls;
            statesSeen.push_back(ds.State());
            ds.FieldByName("SUMME").SetAsFloat(ds.FieldByName("MENGE").AsInteger() * ds.FieldByName("PREIS").AsFloat());
        };
    }
    // Gives each row as one text, with SUMME times ten so that one decimal survives the cast: P4
    // has 3 * 1.5 = 4.5 and reads "45". A null ARTNAME shows as "-". The walk leaves the cursor at
    // the end, so callers must position it again.
    static std::vector<std::string> Rows(TDataSet& ds) {
        std::vector<std::string> rows;
        for (ds.First(); !ds.Eof(); ds.Next())
            rows.push_back(ds.FieldByName("ID").AsString() + " " +
                           std::to_string(static_cast<int>(ds.FieldByName("SUMME").AsFloat() * 10)) + " " +
                           (ds.FieldByName("ARTNAME").IsNull() ? "-" : ds.FieldByName("ARTNAME").AsString()));
        return rows;
    }

    // Held by pointer, so the references handed out by Posten and Arten stay valid when the vector
    // grows.
    std::vector<std::unique_ptr<TMemTable>> memory;
    int calcCalls = 0;
    std::vector<TDataSetState> statesSeen;
};

// One pairing of data and lookup kinds. The message for a write outside an edit is part of it,
// since the two kinds word it differently.
struct TKinds {
    const char* Name;
    bool EngineData, EngineLookup;
    const char* BrowseWriteError;
};
// Across the three pairs, each kind stands at least once on the data side and once on the lookup
// side.
const std::vector<TKinds> Kinds = {
    {"engine table, in-memory lookup", true, false, "Table is not in edit or insert mode."},
    {"in-memory table, engine lookup", false, true, "Dataset not in edit or insert mode"},
    {"engine table, engine lookup", true, true, "Table is not in edit or insert mode."},
};

TEST_F(CalcFieldsTest, CalculatedAndLookupValuesFollowTheCurrentRow) {
    for (const TKinds& k : Kinds) {
        SCOPED_TRACE(k.Name);
        // The rounds reuse the table names, so what earlier rounds left must go: the third one
        // would otherwise meet POSTEN.DAT from the first and ARTEN.DAT from the second. The
        // components are destroyed before the files they were bound to are removed.
        tables.clear();
        memory.clear();
        std::filesystem::remove(dir.Path() + "POSTEN.DAT");
        std::filesystem::remove(dir.Path() + "ARTEN.DAT");
        TDataSet& posten = Posten(k.EngineData);
        TDataSet& arten = Arten(k.EngineLookup);
        AddFields(posten, arten);
        OpenFilled(posten);
        // Filling may run the handler too, so the count starts afresh here and covers only the
        // walk that follows.
        calcCalls = 0;
        statesSeen.clear();
        EXPECT_EQ(posten.FieldByName("SUMME").FieldKind, platform::db::TFieldKind::fkCalculated);
        EXPECT_EQ(posten.FieldByName("ARTNAME").FieldKind, platform::db::TFieldKind::fkLookup);
        // SUMME times ten: 2 * 150.5 = 301.0 gives 3010, 10 * 12.0 gives 1200, 1 * 99.0 gives 990
        // and 3 * 1.5 gives 45. P3 has an unknown article and P4 none, so both show "-".
        const std::vector<std::string> expected = {"P1 3010 Turmdrehkran", "P2 1200 Fassadengeruest", "P3 990 -",
                                                   "P4 45 -"};
        EXPECT_EQ(Rows(posten), expected);
        // Once per row, in the calculation state; reading again does not
        // calculate again.
        EXPECT_EQ(calcCalls, 4);
        for (TDataSetState s : statesSeen) EXPECT_EQ(s, TDataSetState::dsCalcFields);
        posten.FieldByName("SUMME").AsFloat();
        EXPECT_EQ(calcCalls, 4);
        // A change of a data field in the edit: at once, and after posting.
        posten.First();
        posten.Edit();
        // 4 * 150.5 = 602.0 must be readable before Post. Changing the key ART must likewise renew
        // the looked-up name.
        posten.FieldByName("MENGE").SetAsInteger(4);
        EXPECT_EQ(posten.FieldByName("SUMME").AsFloat(), 602.0);
        posten.FieldByName("ART").SetAsString("GERUEST");
        EXPECT_EQ(posten.FieldByName("ARTNAME").AsString(), "Fassadengeruest");
        posten.Post();
        EXPECT_EQ(posten.FieldByName("SUMME").AsFloat(), 602.0);
        // Without AutoCalcFields the edit keeps the row's values until it is
        // posted.
        posten.AutoCalcFields = false;
        posten.Edit();
        // The row keeps 602.0 from MENGE 4 although MENGE is now 1. Only Post brings 1 * 150.5 =
        // 150.5.
        posten.FieldByName("MENGE").SetAsInteger(1);
        EXPECT_EQ(posten.FieldByName("SUMME").AsFloat(), 602.0);
        posten.Post();
        EXPECT_EQ(posten.FieldByName("SUMME").AsFloat(), 150.5);
        posten.AutoCalcFields = true;
        // A lookup dataset that is closed gives nothing.
        arten.Close();
        // Moving to P2 forces a calculation with the lookup dataset closed. SUMME does not depend
        // on that dataset and still comes to 10 * 12.0 = 120.0.
        posten.Next();
        EXPECT_TRUE(posten.FieldByName("ARTNAME").IsNull());
        EXPECT_EQ(posten.FieldByName("SUMME").AsFloat(), 120.0);
        OpenArten(arten);
        // Calculated fields are written only in the calculation or an edit.
        EXPECT_EQ(MessageOf([&] { posten.FieldByName("SUMME").SetAsFloat(1); }), k.BrowseWriteError);
        posten.Edit();
        // In an edit a calculated field takes a value directly. Cancel discards it and P2 shows
        // its calculated 120.0 again.
        posten.FieldByName("SUMME").SetAsFloat(7);
        EXPECT_EQ(posten.FieldByName("SUMME").AsFloat(), 7.0);
        posten.Cancel();
        EXPECT_EQ(posten.FieldByName("SUMME").AsFloat(), 120.0);
        // They are kept over closing and are not stored (an in-memory table
        // starts empty again).
        posten.Close();
        // Only the engine table can simply be reopened. Filling it again would append the four
        // rows a second time.
        if (k.EngineData) posten.Open();
        else OpenFilled(posten);
        // Six fields are the four stored ones plus SUMME and ARTNAME. The definitions stay at
        // four, which shows that the added fields do not enter the table's structure.
        EXPECT_EQ(posten.FieldCount(), 6);
        EXPECT_EQ(posten.FieldDefs().Count(), 4);
        // The engine table kept the posted edits of P1, MENGE 1 and ART GERUEST, hence 1505. The
        // in-memory table was filled anew and shows the starting values.
        EXPECT_EQ(Rows(posten).front(), k.EngineData ? "P1 1505 Fassadengeruest" : "P1 3010 Turmdrehkran");
        posten.Close();
        posten.ClearCalculatedFields();
        // The handler goes with the fields, as it would look for SUMME, which no longer exists.
        posten.OnCalcFields = nullptr;
        posten.Open();
        EXPECT_EQ(posten.FieldCount(), 4);
        EXPECT_EQ(posten.FindField("SUMME"), nullptr);
        posten.Close();
        arten.Close();
        calcCalls = 0;
        statesSeen.clear();
    }
}

TEST_F(CalcFieldsTest, DefinitionsThatCannotWorkAreRefused) {
    for (bool engine : {true, false}) {
        SCOPED_TRACE(engine ? "engine table" : "in-memory table");
        tables.clear();
        memory.clear();
        std::filesystem::remove(dir.Path() + "POSTEN.DAT");
        std::filesystem::remove(dir.Path() + "ARTEN.DAT");
        TDataSet& posten = Posten(engine);
        TDataSet& arten = Arten(!engine);
        // Add registers a definition that cannot work, and Message is what the following Open must
        // report. Except for the self-lookup further down, these definitions are accepted when
        // added and checked on opening.
        struct TCase {
            const char* Name;
            std::function<void()> Add;
            std::string Message;
        };
        const std::vector<TCase> cases = {
            {"name taken", [&] { posten.AddCalculatedField(Def("MENGE", TFieldType::ftInteger)); },
             "Duplicate field name 'MENGE'"},
            {"key field missing",
             [&] { posten.AddLookupField(Def("ARTNAME", TFieldType::ftString, 30), arten, "SORTE", "ART", "BEZ"); },
             "Field 'SORTE' not found"},
            {"key counts differ",
             [&] {
                 // Two key fields stand against one in the lookup dataset. Both names exist in
                 // posten, so the differing count is what gets refused.
                 posten.AddLookupField(Def("ARTNAME", TFieldType::ftString, 30), arten, "ART;ID", "ART", "BEZ");
             },
             "Lookup information for field 'ARTNAME' is incomplete"},
            {"no result field",
             [&] { posten.AddLookupField(Def("ARTNAME", TFieldType::ftString, 30), arten, "ART", "ART", ""); },
             "Lookup information for field 'ARTNAME' is incomplete"},
        };
        for (const TCase& tc : cases) {
            SCOPED_TRACE(tc.Name);
            // Removes the previous case's bad definition, which would otherwise fail this Open
            // with the wrong message.
            posten.ClearCalculatedFields();
            tc.Add();
            EXPECT_EQ(MessageOf([&] { posten.Open(); }), tc.Message);
            EXPECT_FALSE(posten.Active());
        }
        posten.ClearCalculatedFields();
        EXPECT_EQ(MessageOf([&] {
                      // A dataset looking itself up is refused by the call itself, without waiting
                      // for Open.
                      posten.AddLookupField(Def("SELBST", TFieldType::ftString, 10), posten, "ART", "ART", "ART");
                  }),
                  "Circular datalinks are not allowed");
        // Added only while closed; a data field is not written in the
        // calculation.
        posten.AddCalculatedField(Def("SUMME", TFieldType::ftFloat));
        std::string inCalc;
        // The refused write is caught inside the handler and its message kept, so the calculation
        // finishes and the text can be compared afterwards.
        posten.OnCalcFields = [&](TDataSet& ds) { inCalc = MessageOf([&] { ds.FieldByName("MENGE").SetAsInteger(0); }); };
        OpenFilled(posten);
        posten.First();
        EXPECT_EQ(MessageOf([&] { posten.AddCalculatedField(Def("X", TFieldType::ftInteger)); }),
                  "Cannot perform this operation on an open dataset");
        // Reading the field makes sure that the current row has been calculated and inCalc is set.
        posten.FieldByName("SUMME").AsFloat();
        EXPECT_EQ(inCalc, engine ? "Table is not in edit or insert mode." : "Dataset not in edit or insert mode");
        // P1 still has its 2, so the refused write of 0 left no trace in the row.
        EXPECT_EQ(posten.FieldByName("MENGE").AsInteger(), 2);
        // Searching needs data fields.
        EXPECT_NE(MessageOf([&] { posten.Locate("SUMME", {TVariant(1.0)}); }), "");
        posten.Close();
        arten.Close();
    }
}

// Reading in blocks, the engine's table calculates each record of the block.
TEST_F(CalcFieldsTest, BlockReadingCalculatesEveryRecordOfTheBlock) {
    TDataSet& posten = Posten(true);
    TDataSet& arten = Arten(false);
    AddFields(posten, arten);
    OpenFilled(posten);
    // The cast holds because Posten(true) always returns a TKorundTable.
    auto& table = static_cast<TKorundTable&>(posten);
    table.First();
    // With four rows and blocks of three, the walk has to cross into a second block, so the values
    // are checked on both sides of the boundary.
    table.SetBlockReadSize(3);
    ASSERT_EQ(table.State(), TDataSetState::dsBlockRead);
    std::vector<std::string> seen;
    for (; !table.Eof(); table.Next())
        seen.push_back(std::to_string(static_cast<int>(table.FieldByName("SUMME").AsFloat() * 10)) + " " +
                       (table.FieldByName("ARTNAME").IsNull() ? "-" : table.FieldByName("ARTNAME").AsString()));
    EXPECT_EQ(seen, (std::vector<std::string>{"3010 Turmdrehkran", "1200 Fassadengeruest", "990 -", "45 -"}));
    // Size 0 ends block reading before the fixture tears the table down.
    table.SetBlockReadSize(0);
}

}  // namespace
