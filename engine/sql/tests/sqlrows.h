/*
 * Reads tables back through cursors and writes them as text, so that a test can compare a whole
 * table with one string. Rows, RecordCount and Fields each open a cursor of their own by table
 * name and close it again. Rows builds its lines from Value: a record with 1, 'abc' and NULL
 * becomes "1|abc|-".
 */
#pragma once
// Running SQL scripts and reading whole tables back as text, for the tests
// of the statements that change tables.
#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/datacursor.h"
#include "engine/storage/fieldtypes.h"
#include "sqlfixture.h"

namespace korund::sqltest {

class SqlRowsTest : public SqlTest {
protected:
    // Every record of the table in its primary order, one line each: the field
    // values separated by "|", "-" for NULL.
    std::string Rows(const std::string& table) {
        TDataCursor c(database);
        c.SetTableName(table);
        c.Open();
        std::string out;
        std::vector<uint8_t> record = c.NewRecordBuffer();
        // Reading starts where Open leaves the cursor and ends at the first result other than 0.
        while (c.GetNextRecord(record.data()) == 0) {
            for (int n = 1; n <= c.FieldCount(); ++n) {
                if (n > 1) out += "|";
                out += Value(c, n, record.data());
            }
            out += "\n";
        }
        c.Close();
        return out;
    }
    int32_t RecordCount(const std::string& table) {
        TDataCursor c(database);
        c.SetTableName(table);
        c.Open();
        const int32_t n = c.GetRecordCount();
        c.Close();
        return n;
    }
    // Field names in order, separated by blanks.
    std::string Fields(const std::string& table) {
        TDataCursor c(database);
        c.SetTableName(table);
        c.Open();
        std::string out;
        for (int n = 1; n <= c.FieldCount(); ++n) out += (n > 1 ? " " : "") + c.FieldDescriptor(n).Name;
        c.Close();
        return out;
    }

private:
    static std::string Value(TDataCursor& c, int n, uint8_t* record) {
        const TFieldDesc& f = c.FieldDescriptor(n);
        if (f.FieldType == ftBlob) {
            // A zero flag byte marks NULL, which is settled before the BLOB is opened.
            if (record[f.NullOffset] == 0) return "-";
            int32_t size = 0;
            // A BLOB that cannot be opened shows as "?", so the comparison in the test fails
            // visibly.
            if (c.OpenBlob(n, record, size) != 0) return "?";
            std::string text(static_cast<size_t>(size), '\0');
            int32_t read = 0;
            // An empty BLOB skips the read and gives "[]", which stays distinct from the "-" of
            // NULL.
            if (size > 0) c.ReadBlob(n, record, read, size, reinterpret_cast<uint8_t*>(text.data()), 0);
            c.FreeBlob(n, record);
            return "[" + text + "]";
        }
        uint8_t value[256] = {};
        if (!c.GetField(n, record, value)) return "-";
        switch (f.FieldType) {
            case ftString: return c.GetFieldString(n, record);
            case ftBoolean: return value[0] ? "true" : "false";
            case ftSmallInt: {
                int16_t v;
                std::memcpy(&v, value, sizeof v);
                return std::to_string(v);
            }
            case ftFloat: {
                double v;
                std::memcpy(&v, value, sizeof v);
                std::string s = std::to_string(v);
                // to_string writes six decimals: 2.5 comes as "2.500000" and is cut to "2.5", 3 is
                // cut to "3." and then loses its point as well.
                s.erase(s.find_last_not_of('0') + 1);
                if (!s.empty() && s.back() == '.') s.pop_back();
                return s;
            }
            // The remaining types are read as 32-bit integers, so a date shows as its raw number.
            default: {
                int32_t v;
                std::memcpy(&v, value, sizeof v);
                return std::to_string(v);
            }
        }
    }
};

}  // namespace korund::sqltest
