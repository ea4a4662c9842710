/*
 * Test tables are filled from literal text and query results are turned back into text, so a test
 * can compare plain strings. Fill() writes rows through a cursor of its own. Select() prepares and
 * runs a statement, then passes the resulting cursor to RowsOf(), which walks the records and has
 * Cell() format the visible fields. Fill() and Select() work on the same database object, and
 * Select() leaves its statement in a shared member that the next call replaces.
 */
#pragma once
// Tables filled with rows given as text, and SELECT results read back as
// text, for the SELECT and UNION tests.
#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/datacursor.h"
#include "engine/storage/baseroutines.h"
#include "engine/storage/fieldtypes.h"
#include "sqlfixture.h"
#include "sqltables.h"

namespace korund::sqltest {

// A result as text: rows separated by " ", values by "|", NULL as "-".
struct TSelectResult {
    std::string Error;  // the error text ("code n" for another code than 11949)
    std::string Rows;
    std::string Columns;  // field names separated by ","
    // Live, IsSource, TableName and RowCount keep these defaults when the SELECT fails before they
    // are read, so check Error first.
    bool Live = false;
    bool IsSource = false;
    std::string TableName;
    // Taken from the statement's RowsAffected(), not counted from Rows.
    int32_t RowCount = 0;
};

// Runs a prepared statement with its one parameter: of the engine type and
// stored size, its stored value at `value` (nullptr for NULL).
inline TDataCursor* ExecuteWithParameter(TQueryStatement& statement, uint8_t type, uint8_t size, const void* value) {
    std::vector<uint8_t> descriptors(ParamDescriptorSize, 0);
    TFieldDesc d;
    d.FieldNo = 1;
    d.Name = "p";
    d.FieldType = type;
    d.PhysicalSize = size;
    d.NullOffset = 0;
    d.ToBytes(descriptors.data());
    // One null flag byte followed by the value, matching NullOffset 0 above: a 4-byte integer
    // gives 5 bytes, with the flag at 0 and the value at 1 to 4. For NULL the flag and the value
    // bytes stay 0.
    std::vector<uint8_t> values(1u + size, 0);
    values[0] = value ? 1 : 0;
    if (value) std::memcpy(values.data() + 1, value, size);
    TDataCursor* result = nullptr;
    // Engine errors pass through to the caller here, unlike in Select().
    statement.Execute(result, 1, descriptors, values, false);
    return result;
}

class SelectTest : public SqlTest {
protected:
    // Appends rows of texts ("" is NULL) to the table, integers parsed.
    void Fill(const std::string& table, const std::vector<std::vector<std::string>>& rows) {
        TDataCursor c(database);
        c.SetTableName(table);
        c.Open();
        std::vector<uint8_t> record = c.NewRecordBuffer();
        for (const auto& row : rows) {
            // The buffer is reused for all rows, so it is reset before the next one is filled. A
            // row may list fewer texts than the table has fields; the remaining fields stay as
            // InitRecord left them.
            c.InitRecord(record.data());
            for (size_t i = 0; i < row.size(); ++i) {
                // Field numbers start at 1, vector indexes at 0.
                const int n = static_cast<int>(i + 1);
                const TFieldDesc& f = c.FieldDescriptor(n);
                if (row[i].empty()) {
                    c.PutField(n, record.data(), nullptr);
                } else if (f.FieldType == ftString) {
                    c.PutFieldString(n, record.data(), row[i]);
                } else if (f.FieldType == ftBlob) {
                    int32_t size = 0;
                    c.OpenBlob(n, record.data(), size);
                    c.WriteBlob(n, record.data(), static_cast<int32_t>(row[i].size()),
                                reinterpret_cast<const uint8_t*>(row[i].data()), 0);
                } else {
                    // Every type other than string and blob lands here. std::stoi throws on text
                    // without a leading number and stops at the first non-digit, so "2.5" is
                    // stored as 2.
                    c.PutFieldInt(n, record.data(), std::stoi(row[i]));
                }
            }
            // The append comes before the blobs are freed, while those written for this row are
            // still open.
            c.AppendRecord(record.data());
            c.FreeAllBlobs(true);
        }
        c.Close();
    }

    static std::string Cell(TDataCursor& c, int n, uint8_t* record) {
        const TFieldDesc& f = c.FieldDescriptor(n);
        std::vector<uint8_t> value(512, 0);
        if (f.FieldType == ftBlob) {
            // The null flag is read straight from the record, so a NULL blob is never opened. An
            // empty blob gives "" instead of "-".
            if (record[f.NullOffset] == 0) return "-";
            int32_t size = 0;
            c.OpenBlob(n, record, size);
            std::string text(static_cast<size_t>(size), '\0');
            int32_t read = 0;
            if (size > 0) c.ReadBlob(n, record, read, size, reinterpret_cast<uint8_t*>(text.data()), 0);
            c.FreeBlob(n, record);
            return text;
        }
        // This call both detects NULL and fetches the raw bytes that the cases below decode.
        if (!c.GetField(n, record, value.data())) return "-";
        switch (f.FieldType) {
            case ftString: return c.GetFieldString(n, record);
            case ftSmallInt: {
                int16_t v;
                std::memcpy(&v, value.data(), 2);
                return std::to_string(v);
            }
            case ftLargeInt: {
                int64_t v;
                std::memcpy(&v, value.data(), 8);
                return std::to_string(v);
            }
            case ftBCD: return platform::rtl::CurrToStr(BcdToCurrency(value.data()));
            case ftFloat: {
                double v;
                std::memcpy(&v, value.data(), 8);
                // std::to_string writes six decimals: 2.5 becomes "2.500000" and is trimmed to
                // "2.5", while 100 becomes "100." and then "100". The decimal point stops the loop
                // before it reaches zeros of the whole part.
                std::string s = std::to_string(v);
                while (s.back() == '0') s.pop_back();
                if (s.back() == '.') s.pop_back();
                return s;
            }
            default: return std::to_string(c.GetFieldInt(n, record));
        }
    }

    // The rows of a cursor from its first on, visible fields only.
    static std::string RowsOf(TDataCursor& c) {
        std::string out;
        std::vector<uint8_t> record = c.NewRecordBuffer();
        c.SetToBegin();
        while (c.GetNextRecord(record.data()) == 0) {
            if (!out.empty()) out += " ";
            std::string row;
            for (int n = 1; n <= c.FieldCount(); ++n) {
                // Select() skips internal fields in the same way, which keeps Columns in step with
                // the cells.
                if (c.FieldDescriptor(n).Internal) continue;
                if (n > 1) row += "|";
                row += Cell(c, n, record.data());
            }
            out += row;
        }
        c.FreeAllBlobs(true);
        return out;
    }

    // Prepares and runs the SELECT on a new statement (kept until the next
    // call) and reads its result.
    TSelectResult Select(const std::string& sql, bool live = false, int32_t maxRows = -1) {
        TSelectResult r;
        // Assigning the new statement destroys the previous one, so nothing obtained from that one
        // may be used afterwards.
        statement = std::make_unique<TQueryStatement>(database);
        statement->LiveResultWanted = live;
        statement->SetMaxRowCount(maxRows);
        try {
            statement->Prepare(sql);
            TDataCursor* result = nullptr;
            statement->Execute(result, 0, {}, {}, false);
            if (!result) {
                r.Error = "no result";
                return r;
            }
            r.Rows = RowsOf(*result);
            for (int n = 1; n <= result->FieldCount(); ++n) {
                if (result->FieldDescriptor(n).Internal) continue;
                if (!r.Columns.empty()) r.Columns += ",";
                r.Columns += result->FieldDescriptor(n).Name;
            }
            r.Live = statement->ResultLive();
            r.IsSource = statement->ResultIsSource();
            r.TableName = result->TableName();
            r.RowCount = statement->RowsAffected();
        } catch (const EKorundEngineError& e) {
            // Only engine errors become text; other exceptions leave Select() and reach the test.
            r.Error = e.ErrorCode == KORUND_SQLPARSE ? e.ErrorExtraText : "code " + std::to_string(e.ErrorCode);
        }
        return r;
    }
    std::string Rows(const std::string& sql, int32_t maxRows = -1) {
        TSelectResult r = Select(sql, /*live=*/false, maxRows);
        // The prefix keeps a failed SELECT distinct from one without rows, which gives "".
        return r.Error.empty() ? r.Rows : "error: " + r.Error;
    }
};

}  // namespace korund::sqltest
