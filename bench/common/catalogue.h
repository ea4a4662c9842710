#pragma once
// What the benchmarks that build tables through a cursor share: field and
// index descriptions, and the catalogue-like rows (a 12-character id, an
// order number, a short and a long text) written to a cursor and to SQLite
// in the same form.
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/datacursor.h"

namespace bench {

// A field of the given type; size for strings, number where a restructure
// maps the old fields to the new ones.
inline korund::TFieldDesc Field(const std::string& name, uint8_t type, uint8_t size = 0, uint16_t number = 0) {
    korund::TFieldDesc f;
    f.Name = name;
    f.FieldType = type;
    f.Size = size;
    f.FieldNo = number;
    return f;
}

// A secondary index on the one field numbered field.
inline korund::TIndexDesc Index(const std::string& name, uint16_t field) {
    korund::TIndexDesc d;
    d.Name = name;
    d.FieldNumbers[0] = field;
    return d;
}

struct CatalogueRow {
    std::string id, shortText, longText;
    int32_t ordnr;
};

// count rows from a fixed seed: unique ids, order numbers and short texts
// below 100,000 and 5,000, long texts numbered by row.
inline std::vector<CatalogueRow> MakeCatalogueRows(int count) {
    std::vector<CatalogueRow> r;
    std::mt19937 rng(42);
    for (int i = 0; i < count; ++i) {
        char id[24];
        std::snprintf(id, sizeof id, "9%05u%06d", static_cast<unsigned>(rng() % 100000), i);
        CatalogueRow row;
        row.id = id;
        row.ordnr = static_cast<int32_t>(rng() % 100000);
        row.shortText = "Massnahme " + std::to_string(rng() % 5000);
        row.longText = "Schutzmassnahme gegen Absturz an Kanten, Oeffnungen und Vertiefungen Nr. " + std::to_string(i);
        r.push_back(row);
    }
    return r;
}

// Appends rows to the open cursor c (fields ID, OZ, KURZ, LANG) in one
// transaction of db (or each by itself), without flushing to disk.
inline void AppendCatalogueRows(korund::TDataDirectory* db, korund::TDataCursor& c,
                                const std::vector<CatalogueRow>& rows, bool inTransaction = true) {
    if (inTransaction) db->StartTransaction();
    std::vector<uint8_t> rec = c.NewRecordBuffer();
    for (const CatalogueRow& row : rows) {
        c.InitRecord(rec.data());
        c.PutFieldString(1, rec.data(), row.id);
        c.PutFieldInt(2, rec.data(), row.ordnr);
        c.PutFieldString(3, rec.data(), row.shortText);
        c.PutFieldString(4, rec.data(), row.longText);
        c.AppendRecord(rec.data(), /*reposition=*/false);
    }
    if (inTransaction) db->Commit(/*end=*/true, /*forceOSFlush=*/false);
}

// Inserts rows into table t(id, oz, kurz, lang) of db inside BEGIN/COMMIT
// (or each in a transaction of its own).
inline void InsertCatalogueRows(sqlite3* db, const std::vector<CatalogueRow>& rows, bool inTransaction = true) {
    if (inTransaction) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?)", -1, &st, nullptr);
    for (const CatalogueRow& row : rows) {
        sqlite3_bind_text(st, 1, row.id.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int(st, 2, row.ordnr);
        sqlite3_bind_text(st, 3, row.shortText.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 4, row.longText.c_str(), -1, SQLITE_STATIC);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (inTransaction) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

}  // namespace bench
