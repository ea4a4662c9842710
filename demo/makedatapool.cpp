// Makes the demo data directory of the data pool through the dataset
// components: one table per table of the demo data (the shapes of the data
// pool's table families), filled with its rows, and prints what it made.
// A table that is there already is made anew.
//
//   demo_makedatapool <demo data folder> <data directory>
//
// The texts of the demo data are UTF-8; the tables hold CP1252. Record
// numbers (the auto-increment fields) are kept as the demo data gives them.
#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/sql/components/tablecomponent.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/dates.h"

using namespace korund;
using platform::db::TFieldType;

namespace {

// The demo data's column types.
bool FieldTypeOfColumn(const std::string& type, TFieldType& fieldType, int& size) {
    size = 0;
    if (type.rfind("char(", 0) == 0) {
        fieldType = TFieldType::ftString;
        size = std::stoi(type.substr(5));
        return true;
    }
    struct TTypeName {
        const char* Name;
        TFieldType Type;
    };
    static const TTypeName names[] = {{"autoinc", TFieldType::ftAutoInc},     {"integer", TFieldType::ftInteger},
                                      {"boolean", TFieldType::ftBoolean},     {"blob(0,1)", TFieldType::ftMemo},
                                      {"timestamp", TFieldType::ftDateTime}};
    for (const TTypeName& n : names)
        if (type == n.Name) {
            fieldType = n.Type;
            return true;
        }
    return false;
}

std::string Cp1252(const QString& text) { return platform::rtl::Utf8ToCp1252(text.toStdString()); }

void PutValue(platform::db::TField& field, const QJsonValue& value) {
    if (value.isNull() || value.isUndefined()) return field.Clear();
    switch (field.DataType()) {
        case TFieldType::ftBoolean: return field.SetAsBoolean(value.toBool());
        case TFieldType::ftInteger:
        case TFieldType::ftAutoInc: return field.SetAsInteger(value.toInteger());
        case TFieldType::ftDateTime: {
            const QDateTime t = QDateTime::fromString(value.toString(), Qt::ISODate);
            if (!t.isValid()) return field.Clear();
            const QDate d = t.date();
            const QTime h = t.time();
            return field.SetAsDateTime(platform::rtl::EncodeDate(d.year(), d.month(), d.day()) +
                                       platform::rtl::EncodeTime(h.hour(), h.minute(), h.second(), 0));
        }
        default: return field.SetAsString(Cp1252(value.toString()));
    }
}

int MakeFamily(TKorundDatabase& db, const std::filesystem::path& file) {
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "Die Datei %s kann nicht gelesen werden.\n", file.string().c_str());
        return 1;
    }
    const QJsonObject family = QJsonDocument::fromJson(in.readAll()).object();
    const QJsonArray columns = family.value("columns").toArray();
    const QJsonObject tables = family.value("tables").toObject();
    for (auto it = tables.begin(); it != tables.end(); ++it) {
        TKorundTable table;
        table.SetDatabaseName(db.DatabaseName());
        table.SetTableName(it.key().toStdString());
        for (const QJsonValue& c : columns) {
            TFieldType type;
            int size = 0;
            const std::string name = c.toObject().value("name").toString().toStdString();
            if (!FieldTypeOfColumn(c.toObject().value("type").toString().toStdString(), type, size)) {
                std::fprintf(stderr, "Unbekannter Spaltentyp in %s.\n", file.string().c_str());
                return 1;
            }
            table.FieldDefs().Add(name, type, size);
        }
        if (table.Exists()) table.DeleteTable();  // made anew
        table.CreateTable();
        table.SetExclusive(true);
        table.Open();
        table.SetSuppressAutoInc(true);
        db.StartTransaction();
        const QJsonArray rows = it.value().toArray();
        for (const QJsonValue& r : rows) {
            const QJsonObject row = r.toObject();
            table.Append();
            for (int i = 0; i < table.FieldCount(); ++i) {
                platform::db::TField& f = table.Fields(i);
                PutValue(f, row.value(QString::fromStdString(f.FieldName())));
            }
            table.Post();
        }
        db.Commit(false);
        std::printf("%-10s %5d Zeilen\n", table.TableName().c_str(), table.RecordCount());
        table.Close();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "Aufruf: demo_makedatapool <Demodaten> <Datenverzeichnis>\n");
        return 2;
    }
    const std::filesystem::path source = argv[1];
    std::string target = argv[2];
    std::error_code ec;
    std::filesystem::create_directories(target, ec);
    if (!target.empty() && target.back() != '/') target += '/';
    try {
        DefaultSession().SetPrivateDir(target);
        TKorundDatabase db;
        db.SetDatabaseName("TeSuDB");
        db.SetDirectory(target);
        db.SetConnected(true);
        for (const char* prefix : {"GK", "BE", "RG", "UN", "AT", "AD", "AL", "ZI", "SY"})
            if (int rc = MakeFamily(db, source / (std::string(prefix) + ".json"))) return rc;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Datenbankfehler: %s\n", e.what());
        return 1;
    }
    DefaultSession().Close();
    std::printf("Datenverzeichnis %s angelegt.\n", target.c_str());
    return 0;
}
