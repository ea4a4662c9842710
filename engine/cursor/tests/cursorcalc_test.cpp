// Calculated fields of a cursor: computed on every record read, in the
// table's locale, from stored fields, memos and BLOBs; kept out of what the
// table stores and of the change checks; refused where they cannot be. And
// the refresh, which reads the records and their sets again.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/expcheck.h"
#include "engine/cursor/expparser.h"
#include "engine/cursor/tests/cursorfixture.h"
#include "engine/storage/leio.h"

using namespace korund;
using namespace korund::cursortest;

namespace {

// 1 ID auto-increment, 2 NAME string 20, 3 MENGE integer, 4 NOTIZ memo,
// 5 DATEN binary BLOB; an index on NAME.
TTableDefinition Lager(uint16_t languageId) {
    TTableDefinition def;
    def.Fields = {Field("ID", ftInteger, 0, fstAutoInc), Field("NAME", ftString, 20), Field("MENGE", ftInteger),
                  Field("NOTIZ", ftBlob, 0, fstMemo), Field("DATEN", ftBlob, 0, fstBinary)};
    def.Primary = Index("", {1}, true);
    def.Secondaries = {Index("ByName", {2})};
    def.LanguageId = languageId;
    return def;
}

struct TRow {
    std::string Name;
    std::optional<int32_t> Menge;
    std::string Notiz;
    std::string Daten;
};

const std::vector<TRow> Rows = {
    {"\xE4rger", 3, "Kran am Nordtor", "\x01\x02\x03"},
    {"Bagger", std::nullopt, "", ""},
    {"Absperrung", 12, "Zaun und Schilder", "\x09"},
};

// A calculated field: name, type, size and the expression.
struct TCalc {
    const char* Name;
    uint8_t Type;
    uint8_t Size;
    const char* Expression;
};

class CursorCalcTest : public TableTest {
protected:
    TDataCursor& Filled(uint16_t languageId) {
        Create("LAGER", Lager(languageId));
        TDataCursor& c = NewCursor("LAGER");
        c.Open();
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        for (const TRow& r : Rows) {
            c.InitRecord(rec.data());
            c.PutFieldString(2, rec.data(), r.Name);
            if (r.Menge) c.PutFieldInt(3, rec.data(), *r.Menge);
            if (!r.Notiz.empty()) PutMemo(c, 4, rec.data(), r.Notiz);
            if (!r.Daten.empty()) PutMemo(c, 5, rec.data(), r.Daten);
            c.AppendRecord(rec.data());
        }
        return c;
    }
    // The expression parsed and type-checked against the table's fields.
    static TExpTokenPtr Parse(TDataCursor& c, const std::string& text) {
        std::vector<TFieldDesc> stored;
        for (int n = 1; n <= c.FieldCount() && !c.CalculatedExpression(n); ++n) stored.push_back(c.FieldDescriptor(n));
        TRecordColumns columns(stored, c.TableName());
        TExpressionParser parser;
        parser.ErrorCode = KORUND_INVALIDFILTER;
        parser.TableName = c.TableName();
        parser.Location = "calculated field";
        parser.SetText(text);
        parser.NextToken();
        TExpTokenPtr tree = parser.ParseExpression(pfExtendedPredicates);
        CheckExpressionTypes(KORUND_INVALIDFILTER, "DB", c.TableName(), /*resolveQuotedNames=*/true,
                             /*wrapBooleans=*/false, columns.Resolver(), nullptr, nullptr, *tree, "calculated field");
        return tree;
    }
    static void AddCalculated(TDataCursor& c, const std::vector<TCalc>& calcs) {
        std::vector<TFieldDesc> fields;
        std::vector<TExpTokenPtr> trees;
        for (int n = 1; n <= c.FieldCount(); ++n) {
            fields.push_back(c.FieldDescriptor(n));
            trees.push_back(nullptr);
        }
        for (const TCalc& k : calcs) {
            fields.push_back(Field(k.Name, k.Type, k.Size));
            trees.push_back(Parse(c, k.Expression));
        }
        c.SetFieldDescriptors(std::move(fields), std::move(trees));
    }
    // Field n of a record as text ("NULL" for none).
    static std::string Shown(TDataCursor& c, int n, const uint8_t* rec) {
        const TFieldDesc& f = c.FieldDescriptor(n);
        if (rec[f.NullOffset] == 0) return "NULL";
        const uint8_t* v = rec + f.NullOffset + 1;
        switch (f.FieldType) {
            case ftString: return c.GetFieldString(n, rec);
            case ftInteger: return std::to_string(le::I32(v));
            case ftBoolean: return le::U16(v) ? "TRUE" : "FALSE";
            case ftFloat: return std::to_string(static_cast<int64_t>(le::F64(v)));
            default: return "?";
        }
    }
    // Every record in NAME order: the calculated fields from `first` on.
    static std::vector<std::vector<std::string>> Walk(TDataCursor& c, int first) {
        std::vector<std::vector<std::string>> got;
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        c.SetIndexName("ByName");
        c.SetToBegin();
        while (c.GetNextRecord(rec.data()) == 0) {
            std::vector<std::string> row;
            for (int n = first; n <= c.FieldCount(); ++n) row.push_back(Shown(c, n, rec.data()));
            got.push_back(row);
        }
        return got;
    }
};

const std::vector<TCalc> Calcs = {
    {"DOPPELT", ftInteger, 0, "MENGE * 2"},
    {"KURZ", ftString, 6, "SUBSTRING(NOTIZ FROM 1 FOR 6)"},
    {"VORB", ftBoolean, 0, "NAME < 'B'"},
    {"GROSS", ftString, 20, "UPPER(NAME) + '!'"},
    {"ALSZAHL", ftFloat, 0, "MENGE + ID"},
    {"LANG", ftInteger, 0, "LENGTH(NOTIZ)"},
};

TEST_F(CursorCalcTest, CalculatedFieldsAreComputedOnEveryRecordInTheTablesLocale) {
    struct TCase {
        const char* Name;
        uint16_t Language;
        std::vector<std::vector<std::string>> Expected;
    };
    // In the German locale the name with the umlaut sorts with the A's, before "B";
    // upper case keeps the umlaut; byte order puts it behind every ASCII name.
    const std::vector<TCase> cases = {
        {"German",
         LANG_GERMAN,
         {{"24", "Zaun u", "TRUE", "ABSPERRUNG!", "15", "17"},
          {"6", "Kran a", "TRUE", "\xC4RGER!", "4", "15"},
          {"NULL", "NULL", "FALSE", "BAGGER!", "NULL", "NULL"}}},
        {"no locale",
         0,
         {{"24", "Zaun u", "TRUE", "ABSPERRUNG!", "15", "17"},
          {"NULL", "NULL", "FALSE", "BAGGER!", "NULL", "NULL"},
          {"6", "Kran a", "FALSE", "\xC4RGER!", "4", "15"}}},
    };
    for (const TCase& tc : cases) {
        SCOPED_TRACE(tc.Name);
        TDataCursor& c = Filled(tc.Language);
        const int first = c.FieldCount() + 1;
        const uint16_t storedSize = c.RecordSize();
        AddCalculated(c, Calcs);
        EXPECT_TRUE(c.HasCalculatedFields());
        EXPECT_EQ(c.StoredRecordSize(), storedSize);
        EXPECT_GT(c.RecordSize(), storedSize);
        EXPECT_EQ(Walk(c, first), tc.Expected);
        // A clone computes the same.
        std::unique_ptr<TDataCursor> clone = c.CloneCursor();
        EXPECT_EQ(Walk(*clone, first), tc.Expected);
        clone.reset();
        c.Close();
        c.DeleteTable();
        cursors.clear();
    }
}

TEST_F(CursorCalcTest, ChangedRecordsAreComputedAgainAndTheirCalculatedPartIsNotCompared) {
    TDataCursor& c = Filled(LANG_GERMAN);
    const int first = c.FieldCount() + 1;
    AddCalculated(c, {Calcs[0], Calcs[2]});
    std::vector<uint8_t> rec = c.NewRecordBuffer();
    c.SetIndexName("ByName");
    c.SetToBegin();
    ASSERT_EQ(c.GetNextRecord(rec.data()), 0);  // Absperrung
    EXPECT_EQ(Shown(c, first, rec.data()), "24");
    // Whatever the caller left in the calculated part, the change goes in
    // and the next read computes the value from the new content.
    std::memset(rec.data() + c.StoredRecordSize(), 0x5A, c.RecordSize() - c.StoredRecordSize());
    ASSERT_EQ(c.GetCurrentRecord(rec.data(), /*lock=*/true), 0);
    std::memset(rec.data() + c.StoredRecordSize(), 0x5A, c.RecordSize() - c.StoredRecordSize());
    c.PutFieldInt(3, rec.data(), 50);
    c.PutFieldString(2, rec.data(), "Container");
    c.ModifyRecord(rec.data());
    ASSERT_EQ(c.GetCurrentRecord(rec.data()), 0);
    EXPECT_EQ(Shown(c, first, rec.data()), "100");
    EXPECT_EQ(Shown(c, first + 1, rec.data()), "FALSE");
    // A new record: its calculated part is computed once it is read.
    c.InitRecord(rec.data());
    c.PutFieldString(2, rec.data(), "Aufzug");
    c.PutFieldInt(3, rec.data(), -4);
    c.AppendRecord(rec.data());
    ASSERT_EQ(c.GetCurrentRecord(rec.data()), 0);
    EXPECT_EQ(Shown(c, first, rec.data()), "-8");
    EXPECT_EQ(Shown(c, first + 1, rec.data()), "TRUE");
    c.DeleteRecord(rec.data());
    EXPECT_EQ(Walk(c, first),
              (std::vector<std::vector<std::string>>{{"6", "TRUE"}, {"NULL", "FALSE"}, {"100", "FALSE"}}));
    // The table keeps only its stored fields.
    c.Close();
    c.Open();
    EXPECT_FALSE(c.HasCalculatedFields());
    EXPECT_EQ(c.FieldCount(), first - 1);
}

TEST_F(CursorCalcTest, FiltersAndRecordBlocksWorkBesideCalculatedFields) {
    TDataCursor& c = Filled(LANG_GERMAN);
    const int first = c.FieldCount() + 1;
    AddCalculated(c, {Calcs[0], Calcs[1]});
    // A filter reads the table's records: it sees the stored fields only.
    TFilter* f = c.AddFilter(nullptr, std::string_view("MENGE > 2"), false, false, false, false, false);
    c.ActivateFilter(f);
    EXPECT_EQ(Walk(c, first), (std::vector<std::vector<std::string>>{{"24", "Zaun u"}, {"6", "Kran a"}}));
    EXPECT_NE(ErrorCodeOf([&] { c.AddFilter(nullptr, std::string_view("DOPPELT > 2"), false, false, false, false,
                                            false); }),
              0);
    c.DropFilter(nullptr);
    int32_t count = 3;
    std::vector<uint8_t> block(static_cast<size_t>(count) * c.RecordSize());
    c.SetToBegin();
    ASSERT_EQ(c.ReadRecordBlock(count, block.data()), 0);
    EXPECT_EQ(Shown(c, first, block.data() + 2 * c.RecordSize()), "NULL");
    EXPECT_EQ(Shown(c, first + 1, block.data()), "Zaun u");
}

TEST_F(CursorCalcTest, DescriptorsThatCannotBeCalculatedAreRefused) {
    TDataCursor& c = Filled(0);
    struct TCase {
        const char* Name;
        std::function<void(std::vector<TFieldDesc>&, std::vector<TExpTokenPtr>&)> Change;
        uint16_t Code;
    };
    const std::vector<TCase> cases = {
        {"calculated BLOB",
         [&](std::vector<TFieldDesc>& f, std::vector<TExpTokenPtr>& t) {
             f.back() = Field("TEXT", ftBlob, 0, fstMemo);
             t.back() = Parse(c, "NOTIZ");
         },
         KORUND_INVALIDFLDTYPE},
        {"table field retyped",
         [](std::vector<TFieldDesc>& f, std::vector<TExpTokenPtr>&) { f[2].FieldType = ftSmallInt; },
         KORUND_INVALIDFLDTYPE},
        {"table field missing",
         [](std::vector<TFieldDesc>& f, std::vector<TExpTokenPtr>& t) {
             f.erase(f.begin() + 4);
             t.erase(t.begin() + 4);
         },
         KORUND_INVALIDFLDTYPE},
        {"calculated among the table's",
         [](std::vector<TFieldDesc>& f, std::vector<TExpTokenPtr>& t) {
             std::swap(f[4], f.back());
             std::swap(t[4], t.back());
         },
         KORUND_INVALIDFLDTYPE},
        {"duplicate name",
         [](std::vector<TFieldDesc>& f, std::vector<TExpTokenPtr>&) { f.back().Name = " menge "; },
         KORUND_INVALIDFIELDNAME},
        {"string of size 0",
         [](std::vector<TFieldDesc>& f, std::vector<TExpTokenPtr>&) { f.back() = Field("TEXT", ftString, 0); },
         KORUND_INVALIDFLDTYPE},
    };
    for (const TCase& tc : cases) {
        SCOPED_TRACE(tc.Name);
        std::vector<TFieldDesc> fields;
        std::vector<TExpTokenPtr> trees;
        for (int n = 1; n <= c.FieldCount(); ++n) {
            fields.push_back(c.FieldDescriptor(n));
            trees.push_back(nullptr);
        }
        fields.push_back(Field("DOPPELT", ftInteger));
        trees.push_back(Parse(c, "MENGE * 2"));
        tc.Change(fields, trees);
        EXPECT_EQ(ErrorCodeOf([&] { c.SetFieldDescriptors(std::move(fields), std::move(trees)); }), tc.Code);
        EXPECT_FALSE(c.HasCalculatedFields());
    }
    // Only an open cursor has descriptors to add to.
    c.Close();
    EXPECT_NE(ErrorCodeOf([&] { c.SetFieldDescriptors({}, {}); }), 0);
}

}  // namespace

namespace {

// Refresh reads the table's state again even when nobody changed it: a
// call-back filter that decides otherwise now is asked again.
TEST_F(CursorCalcTest, ARefreshAsksTheFiltersAgainAndKeepsTheRecord) {
    TDataCursor& c = Filled(0);
    const int first = c.FieldCount() + 1;
    AddCalculated(c, {Calcs[0]});
    int32_t above = 2;
    TFilter* f = c.AddFilter(nullptr, std::nullopt, false, false, false, false, false,
                             [&](void*, TDataCursor& cursor, const uint8_t* record, int32_t) {
                                 return cursor.GetFieldInt(3, record) > above;
                             });
    c.ActivateFilter(f);
    EXPECT_EQ(Walk(c, first), (std::vector<std::vector<std::string>>{{"24"}, {"6"}}));
    std::vector<uint8_t> rec = c.NewRecordBuffer();
    c.SetToBegin();
    ASSERT_EQ(c.GetNextRecord(rec.data()), 0);  // Absperrung
    above = 5;
    c.Refresh();
    ASSERT_EQ(c.GetCurrentRecord(rec.data()), 0);
    EXPECT_EQ(c.GetFieldString(2, rec.data()), "Absperrung");
    EXPECT_EQ(Walk(c, first), (std::vector<std::vector<std::string>>{{"24"}}));
    // Without anything to ask again the records stay as they are.
    c.DropFilter(nullptr);
    c.Refresh();
    EXPECT_EQ(Walk(c, first).size(), 3u);
}

}  // namespace
