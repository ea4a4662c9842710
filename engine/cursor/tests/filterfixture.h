#pragma once
// Tables for the filter tests: a scratch database, a table of stock items
// created with or without indexes and in a given locale, records appended
// from values, and the record ids a cursor shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/datacursor.h"
#include "engine/cursor/tests/tabledefs.h"
#include "engine/storage/engine.h"
#include "engine/storage/errors.h"
#include "engine/storage/locales.h"
#include "engine/storage/tests/storage_test_util.h"

namespace filtertest {

using namespace korund;

using testutil::ErrorCodeOf;
using testutil::ScratchDir;

// The engine error's code and extra text of a call (code 0: none raised).
template <typename F>
int ErrorCodeOf(F&& fn, std::string* extra) {
    try {
        fn();
    } catch (const EKorundEngineError& e) {
        *extra = e.ErrorExtraText;
        return e.ErrorCode;
    }
    return 0;
}

// Fields of the stock table.
enum : uint16_t { fID = 1, fNAME, fQTY, fPRICE, fFLAG, fSMALL, fNOTE, fCOUNT };

using tabletest::Field;

inline TIndexDesc Index(const std::string& name, uint16_t field, bool caseInsensitive = false,
                        bool descending = false) {
    TIndexDesc d;
    d.Name = name;
    d.FieldNumbers[0] = field;
    SetIndexDescOptions(d, (caseInsensitive ? ixCaseInsensitive : 0) | (descending ? ixDescending : 0), icNone);
    return d;
}

// ID auto-increment, NAME string 8, QTY integer, PRICE float, FLAG boolean,
// SMALL smallint, NOTE string 8 and TALLY integer (never indexed); no
// primary key (natural order). With indexes: NAME (case-sensitive and
// case-insensitive), QTY, PRICE descending, FLAG, SMALL descending.
inline TTableDefinition StockTable(bool withIndexes, uint16_t languageId = 0, uint16_t sortId = 0) {
    TTableDefinition def;
    def.Fields = {Field("ID", ftInteger, 0, fstAutoInc), Field("NAME", ftString, 8),  Field("QTY", ftInteger),
                  Field("PRICE", ftFloat),                Field("FLAG", ftBoolean),     Field("SMALL", ftSmallInt),
                  Field("NOTE", ftString, 8),            Field("TALLY", ftInteger)};
    if (withIndexes)
        def.Secondaries = {Index("ByName", fNAME),  Index("ByNameCI", fNAME, true), Index("ByQty", fQTY),
                           Index("ByPrice", fPRICE, false, true), Index("ByFlag", fFLAG),
                           Index("BySmall", fSMALL, false, true)};
    def.LanguageId = languageId;
    def.SortId = sortId;
    return def;
}

struct StockValues {
    std::optional<std::string> Name;
    std::optional<int32_t> Qty;
    std::optional<double> Price;
    std::optional<bool> Flag;
    std::optional<int16_t> Small;
    std::optional<std::string> Note;
    std::optional<int32_t> Count;
};

inline void PutValues(TDataCursor& c, uint8_t* rec, const StockValues& v) {
    c.InitRecord(rec);
    if (v.Name) c.PutFieldString(fNAME, rec, *v.Name);
    if (v.Qty) c.PutField(fQTY, rec, &*v.Qty);
    if (v.Price) c.PutField(fPRICE, rec, &*v.Price);
    if (v.Flag) {
        const uint16_t b = *v.Flag ? 1 : 0;
        c.PutField(fFLAG, rec, &b);
    }
    if (v.Small) c.PutField(fSMALL, rec, &*v.Small);
    if (v.Note) c.PutFieldString(fNOTE, rec, *v.Note);
    if (v.Count) c.PutField(fCOUNT, rec, &*v.Count);
}

class FilterTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitializeEngine();
        session = GetEngineSession();
        session->SetPrivateDir(dir.Path());
        database = OpenDirectory(*session, "DB", dir.Path());
    }
    void TearDown() override {
        cursors.clear();
        CloseDirectory(*session, database);
        ShutdownEngine();
    }
    TDataCursor& NewCursor(const std::string& table, TDataDirectory* db = nullptr) {
        cursors.push_back(std::make_unique<TDataCursor>(db ? db : database));
        TDataCursor& c = *cursors.back();
        c.SetTableName(table);
        return c;
    }
    TDataCursor& CreateAndOpen(const std::string& table, const TTableDefinition& def) {
        {
            TDataCursor maker(database);
            maker.SetTableName(table);
            maker.SetExclusive(true);
            maker.CreateTable(def);
        }
        TDataCursor& c = NewCursor(table);
        c.Open();
        return c;
    }
    static void Append(TDataCursor& c, const StockValues& v) {
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        PutValues(c, rec.data(), v);
        c.AppendRecord(rec.data());
    }
    // The ids of the records the cursor shows, in its order.
    static std::vector<int32_t> Ids(TDataCursor& c) {
        std::vector<int32_t> ids;
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        c.SetToBegin();
        while (c.GetNextRecord(rec.data()) == 0) ids.push_back(c.GetFieldInt(fID, rec.data()));
        return ids;
    }
    static std::vector<int32_t> IdsBackwards(TDataCursor& c) {
        std::vector<int32_t> ids;
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        c.SetToEnd();
        while (c.GetPriorRecord(rec.data()) == 0) ids.push_back(c.GetFieldInt(fID, rec.data()));
        std::reverse(ids.begin(), ids.end());
        return ids;
    }
    static TFilter* Filter(TDataCursor& c, std::string_view text, bool noPartial = false, bool ci = false) {
        return c.AddFilter(nullptr, text, noPartial, ci, false, false, false);
    }

    ScratchDir dir;
    TDataSession* session = nullptr;
    TDataDirectory* database = nullptr;
    std::vector<std::unique_ptr<TDataCursor>> cursors;
};

inline constexpr uint16_t GermanLanguageId = MakeLangId(LANG_GERMAN, 1);

}  // namespace filtertest
