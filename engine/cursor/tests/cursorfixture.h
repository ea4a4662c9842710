#pragma once
// What the cursor tests of whole tables share: a scratch directory with an
// engine session and a database on it, field and index definitions, memo
// values and the error code a call raises.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <tuple>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <stdlib.h>

#include "engine/cursor/datacursor.h"
#include "engine/cursor/tests/tabledefs.h"
#include "engine/storage/engine.h"
#include "engine/storage/errors.h"
#include "engine/storage/keys.h"
#include "engine/storage/locales.h"
#include "engine/storage/tests/storage_test_util.h"

namespace korund::cursortest {

using tabletest::Field;
using tabletest::Index;
using testutil::ErrorCodeOf;

// The record numbers whose field holds a word (or, ending in "*", a word
// beginning so), by a walk of the text index from the word's first key.
inline std::set<int32_t> ThroughIndex(TDataCursor& c, uint16_t field, const std::string& word, uint16_t lang) {
    const bool prefix = !word.empty() && word.back() == '*';
    const std::string upper = UpperCaseLocaleStr(lang, 0, prefix ? word.substr(0, word.size() - 1) : word);
    std::vector<uint8_t> key(TextIndexKeySize, 0);
    key[0] = 1;
    WordToKey(field, &key[1]);
    std::memcpy(&key[3], upper.data(), std::min<size_t>(upper.size(), MaxTextWordLength));
    IntegerToKey(INT32_MIN, &key[64]);
    std::set<int32_t> found;
    c.SelectIndex(SysTextSlot);
    c.GotoKey(key.data(), /*nearest=*/true);
    while (!c.AfterLast() && !c.BeforeFirst()) {
        const std::vector<uint8_t> at = c.GetBookmark().Key;
        if (at.size() < 64 || at[1] != key[1] || at[2] != key[2]) break;
        const std::string stored(reinterpret_cast<const char*>(&at[3]),
                                 strnlen(reinterpret_cast<const char*>(&at[3]), MaxTextWordLength));
        if (CompareStrLocale(lang, 0, stored, upper, prefix ? upper.size() : 0, false) != 0) break;
        found.insert(c.GetRecordNumber());
        if (!c.MoveBy(1)) break;
    }
    c.SelectIndex(0);
    return found;
}

// Every key of the text index: field, word, record number.
inline std::multiset<std::tuple<int, std::string, int32_t>> AllKeys(TDataCursor& c) {
    std::multiset<std::tuple<int, std::string, int32_t>> keys;
    c.SelectIndex(SysTextSlot);
    c.SetToBegin();
    while (c.GetNextRecord(nullptr) == 0) {
        const std::vector<uint8_t> at = c.GetBookmark().Key;
        keys.emplace(at[1] * 256 + at[2],
                     std::string(reinterpret_cast<const char*>(&at[3]),
                                 strnlen(reinterpret_cast<const char*>(&at[3]), MaxTextWordLength)),
                     c.GetRecordNumber());
    }
    c.SelectIndex(0);
    return keys;
}

// Deletes the records whose integer field 1 is a multiple of step (natural
// order).
inline void DeleteEvery(TDataCursor& c, int step) {
    std::vector<uint8_t> record = c.NewRecordBuffer();
    c.SelectIndex(NaturalOrderIndex);
    c.SetToBegin();
    while (c.GetNextRecord(record.data()) == 0)
        if (c.GetFieldInt(1, record.data()) % step == 0) c.DeleteRecord(record.data(), /*reposition=*/false);
}

// A table of coded rows with a memo each: 1 ID auto-increment, 2 CODE
// string 12 (primary), 3 TXT memo.
inline TTableDefinition CodedMemoTable() {
    TTableDefinition def;
    def.Fields = {Field("ID", ftInteger, 0, fstAutoInc), Field("CODE", ftString, 12), Field("TXT", ftBlob, 0, fstMemo)};
    def.Primary = Index("", {2}, true);
    return def;
}

// The definition as a restructure takes it: each field numbered by itself.
inline TRestructureDefinition Same(const TTableDefinition& def) {
    TRestructureDefinition r;
    r.Table = def;
    for (size_t i = 0; i < r.Table.Fields.size(); ++i) r.Table.Fields[i].FieldNo = static_cast<uint16_t>(i + 1);
    return r;
}

class TableTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "korund-tables-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        path = buf.data();
        privateDir = path + "/private";
        std::filesystem::create_directory(privateDir);
        InitializeEngine();
        session = GetEngineSession();
        session->SetPrivateDir(privateDir);
        database = OpenDirectory(*session, "DB", path);
    }
    void TearDown() override {
        cursors.clear();
        CloseDirectory(*session, database);
        ShutdownEngine();
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TDataCursor& NewCursor(const std::string& table, bool exclusive = false) {
        cursors.push_back(std::make_unique<TDataCursor>(database));
        TDataCursor& c = *cursors.back();
        c.SetTableName(table);
        c.SetExclusive(exclusive);
        return c;
    }
    void Create(const std::string& table, const TTableDefinition& def, const TTextIndexOptions& text = {}) {
        TDataCursor c(database);
        c.SetTableName(table);
        c.SetExclusive(true);
        c.CreateTable(def, false, true, text);
    }
    bool Exists(const std::string& file) const { return std::filesystem::exists(path + "/" + file); }

    // Writes a memo into an open record buffer.
    static void PutMemo(TDataCursor& c, int field, uint8_t* record, const std::string& text) {
        int32_t size = 0;
        ASSERT_EQ(c.OpenBlob(field, record, size), 0);
        ASSERT_EQ(c.TruncateBlob(field, record, 0), 0);
        if (text.empty()) return;
        ASSERT_EQ(c.WriteBlob(field, record, static_cast<int32_t>(text.size()),
                              reinterpret_cast<const uint8_t*>(text.data()), 0),
                  0);
    }
    // A memo's content as the table holds it (empty when NULL).
    static std::string GetMemo(TDataCursor& c, int field, const uint8_t* record) {
        std::vector<uint8_t> copy(record, record + c.RecordSize());
        if (copy[c.FieldDescriptor(field).NullOffset] == 0) return {};
        int32_t n = 0;
        EXPECT_EQ(c.OpenBlob(field, copy.data(), n, false, 1), 0);
        std::string got(static_cast<size_t>(n), '\0');
        int32_t count = 0;
        if (n > 0) {
            EXPECT_EQ(c.ReadBlob(field, copy.data(), count, n, reinterpret_cast<uint8_t*>(got.data()), 0), 0);
        }
        c.FreeBlob(field, copy.data());
        return got;
    }

    std::string path;
    std::string privateDir;
    TDataSession* session = nullptr;
    TDataDirectory* database = nullptr;
    std::vector<std::unique_ptr<TDataCursor>> cursors;
};

}  // namespace korund::cursortest
