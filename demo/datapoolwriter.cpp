/*
 * Turns the demo data's JSON files into rows of variants, multiplies some of them on request, and
 * writes them as engine tables. ReadDemoData checks every file against its prefix's schema and
 * puts the values in schema column order; the growing helpers and WriteDataPool rely on that
 * order, because they address columns by position. GrowCatalogue is an optional step between the
 * two: it takes and returns the same table type, so its result can be written in place of the
 * plain data.
 */
#include "demo/datapoolwriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "app/core/datamodel.h"
#include "app/core/dmdb.h"
#include "app/core/secrets.h"
#include "app/core/twofish.h"
#include "engine/sql/components/tablecomponent.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/dates.h"

namespace demo {

using platform::db::TFieldType;
using platform::db::TVariant;

namespace {

// The order here is the order of the tables in the result. Each entry needs a JSON file of its
// name in the folder, since a missing one ends the read with an exception.
constexpr const char* DemoPrefixes[] = {"GK", "BE", "RG", "UN", "AT", "AD", "AL", "ZI", "SY"};

// The column's type text picks the conversion. A null or a key missing from the row gives an empty
// variant, not a zero or an empty text.
TVariant ValueOf(const QJsonValue& value, std::string_view columnType) {
    if (value.isNull() || value.isUndefined()) return TVariant{};
    TFieldType type = TFieldType::ftString;
    int size = 0;
    app::FieldTypeOfColumn(columnType, type, size);
    switch (type) {
        case TFieldType::ftBoolean: return TVariant(value.toBool());
        case TFieldType::ftInteger:
        case TFieldType::ftAutoInc: return TVariant(static_cast<int64_t>(value.toInteger()));
        case TFieldType::ftDateTime: {
            // Text that is no ISO date leaves the field empty. Milliseconds are passed as 0 below,
            // so fractions of a second are dropped.
            const QDateTime t = QDateTime::fromString(value.toString(), Qt::ISODate);
            if (!t.isValid()) return TVariant{};
            const QDate d = t.date();
            const QTime h = t.time();
            return TVariant(platform::rtl::EncodeDate(d.year(), d.month(), d.day()) +
                            platform::rtl::EncodeTime(h.hour(), h.minute(), h.second(), 0));
        }
        // toString does not convert numbers, so a JSON number in a text column ends up as an empty
        // text.
        default: return TVariant(platform::rtl::Utf8ToCp1252(value.toString().toStdString()));
    }
}

std::string Str(const TVariant& v) { return platform::db::VarToStr(v); }

// Column positions of the tree and detail shapes.
constexpr size_t cID = 0, cAID = 1, cPID = 2, cTT = 3, cOZ = 4;

// Pads to at least six digits: number "900001" and seq 12 give "900001000012".
std::string Seq(const std::string& number, int seq) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06d", seq);
    return number + buf;
}

// The order number with group 1 and the first group below it replaced.
std::string Renumber(const std::string& oz, bool catalogue, int group1, int group2Offset) {
    // Shorter numbers stay unchanged, which also guarantees enough characters for the substr calls
    // below.
    if (oz.size() < 15) return oz;
    char buf[32];
    if (catalogue) {
        // Two digits of group 1, then three of group 2: "01002..." with group 1 = 3 and offset 5
        // becomes "03007...". A group 2 of zero stays zero in each copy.
        const int g2 = std::stoi(oz.substr(2, 3));
        std::snprintf(buf, sizeof buf, "%02d%03d", group1, g2 ? g2 + group2Offset : 0);
        return buf + oz.substr(5);
    }
    // The document tree has only two digits for group 2, so the unchanged tail starts one
    // character earlier.
    const int g2 = std::stoi(oz.substr(2, 2));
    std::snprintf(buf, sizeof buf, "%02d%02d", group1, g2 ? g2 + group2Offset : 0);
    return buf + oz.substr(4);
}

// The pointer leads into the caller's vector and holds only while that is not changed; null when
// no name matches.
const TDemoTable* FindTable(const std::vector<TDemoTable>& tables, const std::string& name) {
    for (const TDemoTable& t : tables)
        if (t.Name == name) return &t;
    return nullptr;
}

// Highest group 2 in use. It is both the distance between two copies and the divisor that limits
// their number. The digits must be numeric, as stoi throws otherwise.
int MaxGroup2(const TDemoTable& tree, bool catalogue) {
    int most = 0;
    for (const auto& row : tree.Rows) {
        const std::string oz = Str(row[cOZ]);
        if (oz.size() >= 5) most = std::max(most, std::stoi(catalogue ? oz.substr(2, 3) : oz.substr(2, 2)));
    }
    return most;
}

// A tree copied into a new database: the root once, the rest copies times
// with the first group below the database shifted; the map of old to new
// identifiers per copy.
TDemoTable GrowTree(const TDemoTable& source, const std::string& prefix, const std::string& number, int group1,
                    int copies, bool catalogue, std::vector<std::map<std::string, std::string>>& ids) {
    TDemoTable out{prefix + number, prefix, {}};
    // With a highest group of 7, copy 0 keeps 1 to 7, copy 1 gets 8 to 14 and copy 2 gets 15 to
    // 21, so the copies never overlap.
    const int shift = MaxGroup2(source, catalogue);
    int seq = 0;
    ids.assign(static_cast<size_t>(copies), {});
    std::string root;
    for (int c = 0; c < copies; ++c) {
        for (const auto& row : source.Rows) {
            const bool isRoot = Str(row[cPID]) == "0";
            // Later copies add no second root. They map the old root to the one already made, so
            // that their top rows hang below it.
            if (isRoot && c > 0) {
                ids[static_cast<size_t>(c)][Str(row[cID])] = root;
                continue;
            }
            auto copy = row;
            // The counter runs on through all copies, which keeps the identifiers unique within
            // the table.
            const std::string id = Seq(number, ++seq);
            ids[static_cast<size_t>(c)][Str(row[cID])] = id;
            if (isRoot) root = id;
            copy[cID] = TVariant(id);
            copy[cAID] = TVariant(static_cast<int64_t>(seq));
            // A parent must stand before its children in the source: for an identifier not yet in
            // the map, operator[] would supply an empty text.
            copy[cPID] = TVariant(isRoot ? std::string("0") : ids[static_cast<size_t>(c)][Str(row[cPID])]);
            copy[cOZ] = TVariant(Renumber(Str(row[cOZ]), catalogue, group1, c * shift));
            if (isRoot && copies > 1) copy[5] = TVariant(Str(row[5]) + " " + std::to_string(group1));
            out.Rows.push_back(std::move(copy));
        }
    }
    return out;
}

// Repeats the detail rows once per copy and hangs them on that copy's new parents, so ids must
// come from GrowTree for the same database. Rows whose parent is not in the tree are left out and
// use up no number.
TDemoTable GrowDetails(const TDemoTable& source, const std::string& prefix, const std::string& number,
                       const std::vector<std::map<std::string, std::string>>& ids) {
    TDemoTable out{prefix + number, prefix, {}};
    int seq = 0;
    for (const auto& map : ids)
        for (const auto& row : source.Rows) {
            const auto parent = map.find(Str(row[cPID]));
            if (parent == map.end()) continue;
            auto copy = row;
            ++seq;
            copy[cID] = TVariant(Seq(number, seq));
            copy[cAID] = TVariant(static_cast<int64_t>(seq));
            copy[cPID] = TVariant(parent->second);
            out.Rows.push_back(std::move(copy));
        }
    return out;
}

}  // namespace

std::vector<TDemoTable> ReadDemoData(const std::string& folder) {
    std::vector<TDemoTable> tables;
    for (const char* prefix : DemoPrefixes) {
        const std::string file = folder + "/" + prefix + ".json";
        QFile in(QString::fromStdString(file));
        if (!in.open(QIODevice::ReadOnly)) throw std::runtime_error("Die Datei " + file + " kann nicht gelesen werden.");
        // Invalid JSON yields an empty object, whose missing columns then fail the comparison
        // below.
        const QJsonObject family = QJsonDocument::fromJson(in.readAll()).object();
        const app::TTableSchema* schema = app::SchemaOf(prefix);
        const QJsonArray columns = family.value("columns").toArray();
        bool fits = schema && columns.size() == static_cast<qsizetype>(schema->Columns.size());
        for (qsizetype i = 0; fits && i < columns.size(); ++i) {
            const QJsonObject c = columns[i].toObject();
            fits = c.value("name").toString().toStdString() == schema->Columns[static_cast<size_t>(i)].Name &&
                   c.value("type").toString().toStdString() == schema->Columns[static_cast<size_t>(i)].Type;
        }
        // The literal is split after \xe4 because the f that follows would be read as a further
        // hex digit.
        if (!fits) throw std::runtime_error("Die Spalten in " + file + " passen nicht zum Pr\xe4" "fix " + prefix + ".");
        const QJsonObject byName = family.value("tables").toObject();
        for (auto it = byName.begin(); it != byName.end(); ++it) {
            TDemoTable table{it.key().toStdString(), prefix, {}};
            for (const QJsonValue& r : it.value().toArray()) {
                const QJsonObject row = r.toObject();
                std::vector<TVariant> values;
                // Walks the schema, not the JSON keys, so key order does not matter and unknown
                // keys are ignored.
                for (const app::TColumnInfo& c : schema->Columns)
                    values.push_back(ValueOf(row.value(QString::fromUtf8(c.Name.data(), static_cast<qsizetype>(c.Name.size()))), c.Type));
                table.Rows.push_back(std::move(values));
            }
            tables.push_back(std::move(table));
        }
    }
    return tables;
}

std::vector<TDemoTable> GrowCatalogue(const std::vector<TDemoTable>& demo, int databases, int copies) {
    std::vector<TDemoTable> out;
    const TDemoTable* gk = FindTable(demo, "GK900001");
    const TDemoTable* be = FindTable(demo, "BE900001");
    const TDemoTable* rg = FindTable(demo, "RG900001");
    const TDemoTable* un = FindTable(demo, "UN910001");
    if (!gk || !be || !rg || !un) throw std::runtime_error("Die Demodaten enthalten die Tabellen 900001 und 910001 nicht.");
    // Keeps the shifted group within its digits: a highest group of 12 allows 99 / 12 = 8 copies,
    // ending at 96. The inner max avoids a division by zero, the outer one keeps at least one
    // copy.
    const int unCopies = std::max(1, std::min(copies, 99 / std::max(1, MaxGroup2(*un, false))));
    const int gkCopies = std::max(1, std::min(copies, 999 / std::max(1, MaxGroup2(*gk, true))));
    for (int d = 1; d <= databases; ++d) {
        std::vector<std::map<std::string, std::string>> ids;
        const std::string number = std::to_string(900000 + d);
        // Must run before the two detail tables, because it fills the ids they look their parents
        // up in.
        out.push_back(GrowTree(*gk, "GK", number, d, gkCopies, true, ids));
        out.push_back(GrowDetails(*be, "BE", number, ids));
        out.push_back(GrowDetails(*rg, "RG", number, ids));
        std::vector<std::map<std::string, std::string>> unIds;
        out.push_back(GrowTree(*un, "UN", std::to_string(910000 + d), d, unCopies, false, unIds));
    }
    for (const TDemoTable& t : demo)
        if (t.Prefix != "GK" && t.Prefix != "BE" && t.Prefix != "RG" && t.Prefix != "UN") out.push_back(t);
    return out;
}

std::vector<TWrittenTable> WriteDataPool(const std::vector<TDemoTable>& tables, const std::string& directory,
                                         const TWriteOptions& options) {
    std::string target = directory;
    std::error_code ec;
    std::filesystem::create_directories(target, ec);
    if (!target.empty() && target.back() != '/') target += '/';
    app::TTwofish cipher;
    cipher.SetKey(app::FieldCipherKey());
    const std::string password = app::SessionPassword();
    korund::DefaultSession().AddPassword(password);
    korund::DefaultSession().SetPrivateDir(target);
    korund::TKorundDatabase db;
    db.SetDatabaseName("DemoPoolDB");
    db.SetDirectory(target);
    db.SetConnected(true);
    std::vector<TWrittenTable> written;
    for (const TDemoTable& t : tables) {
        const app::TTableSchema* schema = app::SchemaOf(t.Prefix);
        // A table whose prefix has no schema is skipped and does not appear in the result.
        if (!schema) continue;
        // Stays empty outside release form, so the check in the row loop then never matches.
        std::vector<size_t> enciphered;
        if (options.Release)
            for (size_t i = 0; i < schema->Columns.size(); ++i)
                for (std::string_view name : schema->Enciphered)
                    if (schema->Columns[i].Name == name) enciphered.push_back(i);
        korund::TKorundTable table;
        table.SetDatabaseName("DemoPoolDB");
        table.SetTableName(t.Name);
        app::AddSchemaFieldDefs(table.FieldDefs(), *schema);
        if (table.Exists()) table.DeleteTable();
        table.CreateTable();
        table.SetExclusive(true);
        table.Open();
        table.SetSuppressAutoInc(true);
        db.StartTransaction();
        for (const auto& row : t.Rows) {
            table.Append();
            for (size_t i = 0; i < row.size() && i < static_cast<size_t>(table.FieldCount()); ++i) {
                TVariant value = row[i];
                // Works on a copy, so the caller's rows stay in plain text. Empty variants,
                // numbers and empty texts are stored as they are.
                if (std::find(enciphered.begin(), enciphered.end(), i) != enciphered.end() &&
                    std::holds_alternative<std::string>(value) && !std::get<std::string>(value).empty())
                    value = TVariant(cipher.EncryptString(std::get<std::string>(value)));
                table.Fields(static_cast<int>(i)).SetValue(value);
            }
            table.Post();
        }
        db.Commit(false);
        // The count is taken from the engine after the commit and while the table is still open.
        written.push_back({t.Name, table.RecordCount()});
        table.Close();
        // Runs on the closed table once all rows are in; exclusive mode is given back only
        // afterwards.
        app::RebuildWithIndexes(table, t.Prefix, options.Release, password);
        table.SetExclusive(false);
    }
    db.SetConnected(false);
    return written;
}

}  // namespace demo
