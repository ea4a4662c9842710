#pragma once
// The rows of a table of a data folder read back as texts, through a
// database component of their own, with the enciphered texts deciphered by
// the data module's field cipher; and the rows whose field has a value.
#include <map>
#include <string>
#include <vector>

#include "app/core/secrets.h"
#include "app/core/twofish.h"
#include "engine/sql/components/sessioncomponents.h"
#include "engine/sql/components/tablecomponent.h"

namespace tabletest {

using TRow = std::map<std::string, std::string>;

// The field cipher as the data module sets it up.
inline void SetUpFieldCipher(app::TTwofish& twofish) {
    twofish.SetCipherMode(app::TCipherMode::ECB);
    twofish.SetKeySize(app::TKeySize::Large256);
    twofish.SetStringMode(app::TStringMode::smEncode);
    twofish.SetKey(app::FieldCipherKey());
}

inline std::vector<TRow> ReadTableRows(const std::string& directory, const std::string& name,
                                       const app::TTwofish& twofish) {
    korund::DefaultSession().AddPassword(app::SessionPassword());
    korund::TKorundDatabase db;
    db.SetDatabaseName("TableRowsDB");
    db.SetDirectory(directory);
    db.SetConnected(true);
    korund::TKorundTable t;
    t.SetDatabaseName("TableRowsDB");
    t.SetTableName(name);
    t.Open();
    std::vector<TRow> rows;
    for (t.First(); !t.Eof(); t.Next()) {
        TRow row;
        for (int f = 0; f < t.FieldCount(); ++f) row[t.Fields(f).FieldName()] = t.Fields(f).AsString();
        for (const char* f : {"TEXTDAT", "BES", "RGW", "ORD"})
            if (row.count(f) && !row[f].empty()) row[f] = twofish.DecryptString(row[f]);
        rows.push_back(std::move(row));
    }
    t.Close();
    db.SetConnected(false);
    return rows;
}

inline std::vector<TRow> Where(const std::vector<TRow>& rows, const std::string& field, const std::string& value) {
    std::vector<TRow> out;
    for (const TRow& r : rows)
        if (r.count(field) && r.at(field) == value) out.push_back(r);
    return out;
}

}  // namespace tabletest
