// Backing a table up under the backup names and sorting the records of a
// table without indexes of its own.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/tests/cursorfixture.h"
#include "engine/storage/filelist.h"

using namespace korund;
using namespace korund::cursortest;

namespace {

// 1 NAME string 20, 2 MENGE integer; no primary key.
TTableDefinition Posten() {
    TTableDefinition def;
    def.Fields = {Field("NAME", ftString, 20), Field("MENGE", ftInteger)};
    return def;
}

class CursorTablesTest : public TableTest {
protected:
    // The values given, every third row deleted again.
    void Fill(const std::string& table, const std::vector<int32_t>& values) {
        TDataCursor c(database);
        c.SetTableName(table);
        c.Open();
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        for (int32_t v : values) {
            c.InitRecord(rec.data());
            c.PutFieldString(1, rec.data(), "P" + std::to_string(v));
            c.PutFieldInt(2, rec.data(), v);
            c.AppendRecord(rec.data());
        }
        c.SetToBegin();
        int i = 0;
        while (c.GetNextRecord(rec.data()) == 0)
            if (i++ % 3 == 2) c.DeleteRecord(rec.data());
        c.Close();
    }
    // MENGE of every record in natural order.
    static std::vector<int32_t> Values(TDataCursor& c) {
        std::vector<int32_t> got;
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        c.SetToBegin();
        while (c.GetNextRecord(rec.data()) == 0) got.push_back(c.GetFieldInt(2, rec.data()));
        return got;
    }
    static TSortSpec ByMenge(TDataCursor& c) {
        TSortSpec spec;
        spec.Fields = {c.FieldDescriptor(2)};
        return spec;
    }
    int32_t kept_ = 0;
    const std::vector<int32_t> values{42, 7, 19, 3, 88, 70, 61, 25, 0, 13, 54, 31};
};

TEST_F(CursorTablesTest, ABackupLeavesTheThreeBackupFilesAndNoTableOfThatName) {
    TTableDefinition def = Posten();
    def.Fields.push_back(Field("NOTIZ", ftBlob, 0, fstMemo));
    Create("POSTEN", def);
    ASSERT_TRUE(Exists("POSTEN.DAT") && Exists("POSTEN.IDX") && Exists("POSTEN.BLB"));
    TDataCursor& c = NewCursor("POSTEN");
    c.BackupTable("POSTEN");
    for (const char* name : {"POSTEN.DBK", "POSTEN.IBK", "POSTEN.BBK"}) EXPECT_TRUE(Exists(name)) << name;
    for (const char* name : {"POSTEN.DAT", "POSTEN.IDX", "POSTEN.BLB"}) EXPECT_FALSE(Exists(name)) << name;
    EXPECT_NE(ErrorCodeOf([&] { c.Open(); }), 0);
}

TEST_F(CursorTablesTest, ABackupIsRefusedWhileTheCursorIsOpen) {
    Create("POSTEN", Posten());
    TDataCursor& c = NewCursor("POSTEN");
    c.Open();
    EXPECT_EQ(ErrorCodeOf([&] { c.BackupTable("POSTEN"); }), KORUND_TABLEOPEN);
    EXPECT_TRUE(Exists("POSTEN.DAT"));
}

TEST_F(CursorTablesTest, SortingNeedsTheExclusiveOption) {
    Create("POSTEN", Posten());
    Fill("POSTEN", values);
    TDataCursor& c = NewCursor("POSTEN");
    c.Open();
    const std::vector<int32_t> before = Values(c);
    EXPECT_EQ(ErrorCodeOf([&] { c.SortRecords(ByMenge(c)); }), KORUND_NEEDEXCLACCESS);
    EXPECT_EQ(Values(c), before);
}

TEST_F(CursorTablesTest, SortingPutsTheRecordsInKeyOrderAndKeepsEveryOne) {
    Create("POSTEN", Posten());
    Fill("POSTEN", values);
    {
        TDataCursor& c = NewCursor("POSTEN", /*exclusive=*/true);
        c.Open();
        std::vector<int32_t> expected = Values(c);
        const int32_t kept = static_cast<int32_t>(expected.size());
        ASSERT_LT(kept, static_cast<int32_t>(values.size()));
        ASSERT_FALSE(std::is_sorted(expected.begin(), expected.end()));
        std::sort(expected.begin(), expected.end());
        const TSortResult r = c.SortRecords(ByMenge(c));
        EXPECT_EQ(r.Rows, kept);
        EXPECT_EQ(c.GetRecordCount(), kept);
        EXPECT_EQ(Values(c), expected);
        // The internal index follows the new numbers: appending goes on.
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        c.InitRecord(rec.data());
        c.PutFieldInt(2, rec.data(), 5);
        c.AppendRecord(rec.data());
        EXPECT_EQ(c.GetRecordCount(), kept + 1);
        c.Close();
        kept_ = kept;
    }
    TDataCursor& again = NewCursor("POSTEN");
    again.Open();
    EXPECT_EQ(again.GetRecordCount(), kept_ + 1);
    std::vector<int32_t> got = Values(again);
    ASSERT_EQ(got.size(), static_cast<size_t>(kept_ + 1));
    EXPECT_EQ(got.back(), 5);
    got.pop_back();
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
}

TEST_F(CursorTablesTest, SortingLeavesATableWithIndexesOfItsOwnAsItIs) {
    struct Case {
        const char* name;
        bool primary;
        bool secondary;
    };
    for (const Case& k : {Case{"secondary index", false, true}, Case{"primary key", true, false}}) {
        SCOPED_TRACE(k.name);
        TTableDefinition def = Posten();
        if (k.primary) def.Primary = Index("", {1}, true);
        if (k.secondary) def.Secondaries = {Index("ByMenge", {2})};
        const std::string table = k.primary ? "PRIM" : "SEK";
        Create(table, def);
        Fill(table, values);
        TDataCursor& c = NewCursor(table, /*exclusive=*/true);
        c.Open();
        const std::vector<int32_t> before = Values(c);
        const TSortResult r = c.SortRecords(ByMenge(c));
        EXPECT_EQ(r.Rows, 0);
        EXPECT_EQ(Values(c), before);
        EXPECT_FALSE(std::is_sorted(before.begin(), before.end()));
    }
}

// A temporary table in memory made and opened in one go (outside a
// transaction without a close in between): it replaces a table of its name,
// takes rows, and its files go with its close.
TEST_F(CursorTablesTest, ATemporaryTableInMemoryIsMadeOpenAndGoesWithItsClose) {
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction);
        {
            TDataCursor old(database);
            old.SetTableName("RES1");
            old.SetExclusive(true);
            old.SetInMemory(true);
            old.CreateTable(Posten());
            old.Open();
            std::vector<uint8_t> rec = old.NewRecordBuffer();
            old.InitRecord(rec.data());
            old.PutFieldInt(2, rec.data(), 99);
            old.AppendRecord(rec.data());
            old.Close();
        }
        if (inTransaction) database->StartTransaction();
        TDataCursor c(database);
        c.SetTableName("RES1");
        c.SetExclusive(true);
        c.SetInMemory(true);
        c.SetTemporary(true);
        c.CreateTemporaryAndOpen(Posten());
        ASSERT_TRUE(c.IsOpen());
        EXPECT_EQ(c.Table()->CursorCount(), 1);
        // It stands where a move to its beginning leaves it (the table it
        // replaced held a row).
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        {
            const bool bof = c.BeforeFirst(), eof = c.AfterLast();
            const int32_t number = c.GetRecordNumber(), count = c.GetRecordCount();
            std::vector<uint8_t> current(rec.size(), 0xAA);
            const int read = c.GetCurrentRecord(current.data());
            std::vector<uint8_t> next(rec.size(), 0xAA);
            const int stepped = c.GetNextRecord(next.data());
            EXPECT_EQ(count, 0);
            EXPECT_NE(stepped, 0);
            c.SetToBegin();
            EXPECT_EQ(c.BeforeFirst(), bof);
            EXPECT_EQ(c.AfterLast(), eof);
            EXPECT_EQ(c.GetRecordNumber(), number);
            EXPECT_EQ(c.GetRecordCount(), count);
            std::vector<uint8_t> again(rec.size(), 0xAA);
            EXPECT_EQ(c.GetCurrentRecord(again.data()), read);
            EXPECT_EQ(again, current);
            EXPECT_EQ(c.GetNextRecord(again.data()), stepped);
            EXPECT_EQ(again, next);
        }
        EXPECT_TRUE(Values(c).empty());
        for (int32_t v : {5, 6, 7}) {
            c.InitRecord(rec.data());
            c.PutFieldString(1, rec.data(), "P" + std::to_string(v));
            c.PutFieldInt(2, rec.data(), v);
            c.AppendRecord(rec.data());
        }
        EXPECT_EQ(Values(c), (std::vector<int32_t>{5, 6, 7}));
        c.Close(/*discard=*/true);
        if (inTransaction) database->Commit(true, false);
        EXPECT_EQ(database->FindTable("RES1", true), nullptr);
        for (const char* name : {"RES1.DAT", "RES1.IDX", "RES1.BLB"})
            EXPECT_EQ(GetFileList().FindFile(name, true), nullptr) << name;
    }
}

}  // namespace

namespace {

// Field names are trimmed and cut to their longest; two that are alike in
// any case (after the cut, without its blanks) are refused, in short field
// lists and in long ones alike.
TEST_F(CursorTablesTest, FieldNamesAreTrimmedCutAndRefusedWhenAlikeInAnyCase) {
    const std::string longName(30, 'L');
    struct TCase {
        const char* Name;
        std::vector<std::string> Names;
        uint16_t Code;
        std::vector<std::string> Kept;  // the names the cursor shows
    };
    const std::vector<TCase> cases = {
        {"distinct", {"NAME", "MENGE", "Maß"}, 0, {"NAME", "MENGE", "Maß"}},
        {"trimmed", {"  NAME ", "\tMENGE"}, 0, {"NAME", "MENGE"}},
        {"same in other case", {"Name", "MENGE", "nAME"}, KORUND_INVALIDFIELDNAME, {}},
        {"umlauts in other case", {"\xC4RGER", "\xE4rger"}, KORUND_INVALIDFIELDNAME, {}},
        {"same once trimmed", {"MENGE", " menge "}, KORUND_INVALIDFIELDNAME, {}},
        {"longer names alike once cut", {longName + "A", longName + "B"}, KORUND_INVALIDFIELDNAME, {}},
        {"cut before a blank", {"NAME", std::string(29, 'K') + "  X", std::string(29, 'K')}, KORUND_INVALIDFIELDNAME,
         {}},
        {"cut before a blank, the cut one last", {"NAME", std::string(29, 'K'), std::string(29, 'K') + "  X"},
         KORUND_INVALIDFIELDNAME, {}},
        {"a part of another", {"NAME", "NAM", "NAMEN"}, 0, {"NAME", "NAM", "NAMEN"}},
        {"bad start", {"NAME", "1X"}, KORUND_INVALIDFIELDNAME, {}},
        {"empty", {"NAME", "   "}, KORUND_INVALIDFIELDNAME, {}},
    };
    for (const int padding : {0, 40}) {
        for (const TCase& tc : cases) {
            SCOPED_TRACE(std::string(tc.Name) + (padding ? " among 40 more" : ""));
            TTableDefinition def;
            for (int i = 0; i < padding; ++i) def.Fields.push_back(Field("F" + std::to_string(i), ftInteger));
            for (const std::string& name : tc.Names) def.Fields.push_back(Field(name, ftInteger));
            TDataCursor c(database);
            c.SetTableName("NAMEN");
            c.SetExclusive(true);
            EXPECT_EQ(ErrorCodeOf([&] { c.CreateTable(def, /*overwrite=*/true); }), tc.Code);
            if (tc.Code != 0) continue;
            c.Open();
            ASSERT_EQ(c.FieldCount(), padding + static_cast<int>(tc.Kept.size()));
            for (size_t i = 0; i < tc.Kept.size(); ++i)
                EXPECT_EQ(c.FieldDescriptor(padding + static_cast<int>(i) + 1).Name, tc.Kept[i]);
            c.Close();
        }
    }
}

// The text index takes string and memo fields, listed from the first slot
// on up to the first 0; a gap, a field beyond the table's or one of another
// type is refused.
TEST_F(CursorTablesTest, TheTextIndexsFieldListIsCheckedWhenTheTableIsMade) {
    struct TCase {
        const char* Name;
        std::vector<std::pair<int, uint16_t>> Slots;  // slot, field number
        uint16_t Code;
    };
    std::vector<std::pair<int, uint16_t>> everySlot;
    for (int i = 0; i < MaxIndexFields; ++i) everySlot.emplace_back(i, static_cast<uint16_t>(i % 2 == 0 ? 1 : 3));
    const std::vector<TCase> cases = {
        {"none", {}, 0},
        {"a string", {{0, 1}}, 0},
        {"a string and a memo", {{0, 1}, {1, 3}}, 0},
        {"every slot", everySlot, 0},
        {"an integer", {{0, 2}}, KORUND_SEARCHCOLREQD},
        {"a field beyond the table's", {{0, 1}, {1, 4}}, KORUND_INVALIDIDXDESC},
        {"a gap before the first", {{1, 1}}, KORUND_INVALIDIDXDESC},
        {"a gap in the last slot", {{0, 1}, {MaxIndexFields - 1, 3}}, KORUND_INVALIDIDXDESC},
    };
    for (const TCase& tc : cases) {
        SCOPED_TRACE(tc.Name);
        TTableDefinition def;
        def.Fields = {Field("TITEL", ftString, 20), Field("MENGE", ftInteger), Field("NOTIZ", ftBlob)};
        def.Fields[2].SubType = fstMemo;
        for (const auto& [slot, field] : tc.Slots) def.TextIndex.FieldNumbers[static_cast<size_t>(slot)] = field;
        TDataCursor c(database);
        c.SetTableName("TEXTE");
        c.SetExclusive(true);
        EXPECT_EQ(ErrorCodeOf([&] { c.CreateTable(def, /*overwrite=*/true); }), tc.Code);
        if (tc.Code != 0) continue;
        c.Open();
        for (const int field : {1, 2, 3}) {
            const bool listed = std::any_of(tc.Slots.begin(), tc.Slots.end(),
                                            [&](const auto& slot) { return slot.second == field; });
            EXPECT_EQ(c.IsTextIndexField(field), listed) << field;
        }
        c.Close();
    }
}

// A field's default, min and max texts must each read as a value of its
// type (an empty one means none); a bad one is refused whichever of the
// three it is and whatever the others hold.
TEST_F(CursorTablesTest, FieldValueTextsThatDoNotReadAsTheTypeAreRefused) {
    struct TCase {
        const char* Name;
        uint8_t Type;
        const char* Default;
        const char* Min;
        const char* Max;
        uint16_t Code;
    };
    const std::vector<TCase> cases = {
        {"none", ftInteger, "", "", "", 0},
        {"all good", ftInteger, "5", "1", "9", 0},
        {"bad default only", ftInteger, "x", "", "", KORUND_INVALIDVCHKSTRUCT},
        {"bad min only", ftInteger, "", "x", "", KORUND_INVALIDVCHKSTRUCT},
        {"bad max only", ftInteger, "", "", "x", KORUND_INVALIDVCHKSTRUCT},
        {"bad max beside good ones", ftInteger, "5", "1", "1.5", KORUND_INVALIDVCHKSTRUCT},
        {"any text for a string", ftString, "x", "a", "z", 0},
        {"a date", ftDate, "CURRENT_DATE", "2000-01-01", "", 0},
        {"a bad date", ftDate, "", "2000-13-45", "", KORUND_INVALIDVCHKSTRUCT},
        {"a bad truth", ftBoolean, "YES", "", "", KORUND_INVALIDVCHKSTRUCT},
    };
    for (const TCase& tc : cases) {
        SCOPED_TRACE(tc.Name);
        TTableDefinition def;
        def.Fields = {Field("NAME", ftString, 20), Field("WERT", tc.Type, tc.Type == ftString ? 10 : 0)};
        def.Fields[1].DefaultValue = tc.Default;
        def.Fields[1].MinValue = tc.Min;
        def.Fields[1].MaxValue = tc.Max;
        TDataCursor c(database);
        c.SetTableName("WERTE");
        c.SetExclusive(true);
        EXPECT_EQ(ErrorCodeOf([&] { c.CreateTable(def, /*overwrite=*/true); }), tc.Code);
    }
}

// A definition made right after one that passed is checked in full: each
// one that differs from it in a single checked part gets that part's error,
// and one that passes shows the fields as the checks leave them.
TEST_F(CursorTablesTest, ADefinitionMadeAfterOneThatPassedIsCheckedInFull) {
    const auto base = [] {
        TTableDefinition def;
        def.Fields = {Field("NAME", ftString, 20), Field("MENGE", ftInteger), Field("NOTIZ", ftBlob, 0, fstMemo)};
        def.Fields[1].DefaultValue = "5";
        return def;
    };
    struct TShown {
        std::string Name;
        uint8_t Size;
        uint8_t Scale;
    };
    struct TCase {
        const char* Name;
        std::function<void(TTableDefinition&)> Change;
        uint16_t Code;
        std::vector<TShown> Shown;  // when it passes
    };
    const std::vector<TShown> asBase = {{"NAME", 20, 0}, {"MENGE", 0, 0}, {"NOTIZ", 0, 0}};
    const std::string cut(29, 'K');
    const std::vector<TCase> cases = {
        {"the same", [](TTableDefinition&) {}, 0, asBase},
        {"a name alike in other case", [](TTableDefinition& d) { d.Fields[1].Name = "notiz"; },
         KORUND_INVALIDFIELDNAME, {}},
        {"a name of a bad start", [](TTableDefinition& d) { d.Fields[2].Name = "1N"; }, KORUND_INVALIDFIELDNAME, {}},
        {"a default of another type", [](TTableDefinition& d) { d.Fields[1].DefaultValue = "x"; },
         KORUND_INVALIDVCHKSTRUCT, {}},
        {"a bad lowest value", [](TTableDefinition& d) { d.Fields[1].MinValue = "1.5"; }, KORUND_INVALIDVCHKSTRUCT, {}},
        {"a string of no size", [](TTableDefinition& d) { d.Fields[0].Size = 0; }, KORUND_INVALIDFLDTYPE, {}},
        {"a field of no type", [](TTableDefinition& d) { d.Fields[1].FieldType = ftNone; }, KORUND_INVALIDFLDTYPE, {}},
        {"a key on the memo", [](TTableDefinition& d) { d.Primary.FieldNumbers[0] = 3; }, KORUND_SEARCHCOLREQD, {}},
        {"a key on a field beyond", [](TTableDefinition& d) { d.Primary.FieldNumbers[0] = 4; }, KORUND_INVALIDIDXDESC,
         {}},
        {"a field more of the same name", [](TTableDefinition& d) { d.Fields.push_back(Field("MENGE", ftInteger)); },
         KORUND_INVALIDFIELDNAME, {}},
        {"an integer given a size and a scale",
         [](TTableDefinition& d) {
             d.Fields[1].Size = 9;
             d.Fields[1].Scale = 2;
         },
         0, asBase},
        {"a name to trim", [](TTableDefinition& d) { d.Fields[0].Name = " NAME "; }, 0, asBase},
        // The same length as the name before, other only in its last
        // character (a blank, which is trimmed).
        {"a name ending in a blank for its last letter", [](TTableDefinition& d) { d.Fields[2].Name = "NOTI "; }, 0,
         {{"NAME", 20, 0}, {"MENGE", 0, 0}, {"NOTI", 0, 0}}},
        {"a long default of a string", [](TTableDefinition& d) { d.Fields[0].DefaultValue = std::string(60, 'd'); }, 0,
         asBase},
        {"a long default of another type",
         [](TTableDefinition& d) { d.Fields[1].DefaultValue = std::string(60, '7') + "x"; }, KORUND_INVALIDVCHKSTRUCT,
         {}},
        {"a wider string", [](TTableDefinition& d) { d.Fields[0].Size = 40; }, 0,
         {{"NAME", 40, 0}, {"MENGE", 0, 0}, {"NOTIZ", 0, 0}}},
        // Cut to its length, the name ends in a blank; given so, it is
        // trimmed.
        {"a name cut before a blank", [&](TTableDefinition& d) { d.Fields[0].Name = cut + "  X"; }, 0,
         {{cut + " ", 20, 0}, {"MENGE", 0, 0}, {"NOTIZ", 0, 0}}},
    };
    for (const bool afterCut : {false, true}) {
        for (const TCase& tc : cases) {
            SCOPED_TRACE(std::string(tc.Name) + (afterCut ? " after a name cut before a blank" : ""));
            TDataCursor c(database);
            c.SetTableName("NACHEINANDER");
            c.SetExclusive(true);
            // The one made before: the base, or the base with the cut name.
            TTableDefinition before = base();
            if (afterCut) before.Fields[0].Name = cut + "  X";
            ASSERT_EQ(ErrorCodeOf([&] { c.CreateTable(before, /*overwrite=*/true); }), 0);
            TTableDefinition def = base();
            // After the cut one, a name as the cut left it.
            if (afterCut) def.Fields[0].Name = cut + " ";
            tc.Change(def);
            std::vector<TShown> shown = tc.Shown;
            if (afterCut && !shown.empty() && def.Fields[0].Name == cut + " ") shown[0].Name = cut;
            EXPECT_EQ(ErrorCodeOf([&] { c.CreateTable(def, /*overwrite=*/true); }), tc.Code);
            if (tc.Code != 0) continue;
            c.Open();
            ASSERT_EQ(c.FieldCount(), static_cast<int>(shown.size()));
            for (size_t i = 0; i < shown.size(); ++i) {
                const TFieldDesc& f = c.FieldDescriptor(static_cast<int>(i) + 1);
                EXPECT_EQ(f.Name, shown[i].Name) << i;
                EXPECT_EQ(f.FieldNo, i + 1) << i;
                EXPECT_EQ(f.Size, shown[i].Size) << i;
                EXPECT_EQ(f.Scale, shown[i].Scale) << i;
            }
            c.Close();
        }
    }
}

// A cursor closed and opened again reads and seeks as a new one: its
// position starts afresh.
TEST_F(CursorTablesTest, ACursorOpenedAgainAfterItsCloseWalksAsANewOne) {
    TTableDefinition def = Posten();
    def.Primary = Index("", {2}, true);
    Create("POSTEN", def);
    std::vector<int32_t> many;
    for (int32_t v = 0; v < 600; ++v) many.push_back((v * 37) % 600);
    Fill("POSTEN", many);
    TDataCursor c(database);
    c.SetTableName("POSTEN");
    c.Open();
    const std::vector<int32_t> first = Values(c);
    ASSERT_GT(first.size(), 300u);
    EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
    for (int round = 0; round < 3; ++round) {
        c.Close();
        c.Open();
        EXPECT_EQ(Values(c), first);
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        c.SetToEnd();
        ASSERT_EQ(c.GetPriorRecord(rec.data()), 0);
        EXPECT_EQ(c.GetFieldInt(2, rec.data()), first.back());
    }
}

// A cursor opened to stand before its first record, or on a table it has
// just made, shows a record of zeros, whatever its record room held before:
// a record it read before a close, or a kept buffer of another cursor.
TEST_F(CursorTablesTest, ACursorOpenedBeforeItsFirstRecordShowsAClearedRecord) {
    Create("POSTEN", Posten());
    Fill("POSTEN", values);
    const auto allZero = [](const std::vector<uint8_t>& r) {
        return std::all_of(r.begin(), r.end(), [](uint8_t b) { return b == 0; });
    };
    for (bool beforeFirst : {true, false}) {
        SCOPED_TRACE(beforeFirst);
        {
            // Leaves a record room full of a record for the next cursor.
            TDataCursor a(database);
            a.SetTableName("POSTEN");
            a.Open();
            ASSERT_TRUE(a.SetToRecNo(2));
            ASSERT_FALSE(allZero(a.CurrentRecordBuffer()));
        }
        TDataCursor c(database);
        c.SetTableName("POSTEN");
        c.SetOpenBeforeFirst(beforeFirst);
        c.Open();
        if (beforeFirst) {
            EXPECT_TRUE(allZero(c.CurrentRecordBuffer()));
        }
        ASSERT_TRUE(c.SetToRecNo(1));
        ASSERT_FALSE(allZero(c.CurrentRecordBuffer()));
        c.Close();
        c.Open();
        if (beforeFirst) {
            EXPECT_TRUE(allZero(c.CurrentRecordBuffer()));
        }
        ASSERT_EQ(c.CurrentRecordBuffer().size(), c.RecordSize());
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        ASSERT_EQ(c.GetNextRecord(rec.data()), 0);
        EXPECT_EQ(c.GetFieldInt(2, rec.data()), values[0]);
    }
}

}  // namespace

namespace {

// A cursor keeps the table's name without its folder and without the data
// file's extension (in any case); other extensions stay.
TEST(CursorTableName, TheFolderAndTheDataExtensionAreLeftOut) {
    const std::pair<const char*, const char*> cases[] = {
        {"POSTEN", "POSTEN"},           {"POSTEN.DAT", "POSTEN"},       {"Posten.dat", "Posten"},
        {"C:\\D\\POSTEN.DAT", "POSTEN"}, {"/tmp/a.b/POSTEN", "POSTEN"},  {"a\\b/c\\POSTEN.Dat", "POSTEN"},
        {"POSTEN.IDX", "POSTEN.IDX"},   {".DAT", ".DAT"},               {"dir\\", ""},
        {"X.DAT.DAT", "X.DAT"},         {"C:POSTEN", "C:POSTEN"},       {"POSTEN.dAt", "POSTEN"},
        {"POSTEN.DAU", "POSTEN.DAU"},   {"POSTEN_DAT", "POSTEN_DAT"},   {"POSTEN.TAD", "POSTEN.TAD"},
        {"POSTEN.\xC4\xC1T", "POSTEN.\xC4\xC1T"}, {"POSTEN.\xE4\xE1t", "POSTEN.\xE4\xE1t"},
    };
    for (const auto& [given, kept] : cases) {
        TDataCursor c(nullptr);
        c.SetTableName(given);
        EXPECT_EQ(c.TableName(), kept) << given;
    }
}

}  // namespace
