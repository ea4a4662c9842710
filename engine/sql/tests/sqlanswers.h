/*
 * Runs a SELECT through TQueryStatement and through SQLite, turns both results into rows of TCell
 * and compares them with a tolerance for numbers. LoadTables has to run first, so that both
 * databases hold the same rows; EngineAnswer and TSqliteDatabase::Answer then each fill a TAnswer,
 * whose Rows go to CompareAnswers. Failures travel as text, in TAnswer::Error or as a returned
 * string, and an empty text means success. KnownFault judges the generated query and
 * PlannerRefusal the engine's error text, each giving the reason to skip a statement or null.
 */
#pragma once
// The rows a SELECT answers, through the engine and through SQLite, in one
// form that both can be compared in: NULL, a number (integers, floats and
// booleans alike) or a text ('' is NULL). Also the generated tables loaded
// into both.
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/datacursor.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/errors.h"
#include "querygen.h"

namespace korund::sqltest {

// Kind decides which of Value and Chars counts; the other one is ignored by the comparisons. A
// cell nobody fills in is NULL.
struct TCell {
    // The order of these names is also the sort order between kinds in CellBefore: NULL, then
    // numbers, then texts.
    enum Kind { Null, Number, Text } Kind = Null;
    double Value = 0;
    std::string Chars;
    std::string Describe() const {
        if (Kind == Null) return "NULL";
        if (Kind == Text) return "'" + Chars + "'";
        char buf[40];
        // Ten significant digits are fine enough that numbers SameCell tells apart also look
        // different in a failure message.
        std::snprintf(buf, sizeof buf, "%.10g", Value);
        return buf;
    }
};
using TAnswerRow = std::vector<TCell>;

// Look at Error before Rows: when reading fails midway, the rows fetched until then are still in
// the list.
struct TAnswer {
    std::string Error;  // empty when the statement ran
    std::vector<TAnswerRow> Rows;
    // Set by EngineAnswer; SQLite's answers leave it false.
    bool Live = false;  // the result was the FROM table's own cursor
    int Columns = 0;    // SQLite's: the statement's column count
};

// The tolerance is 1e-9 up to a magnitude of 1 and grows with x beyond that: 2000000 matches
// 2000000.001, since 0.002 is allowed there, while 0 does not match 0.001.
inline bool SameCell(const TCell& x, const TCell& y) {
    if (x.Kind != y.Kind) return false;
    if (x.Kind == TCell::Number) return std::fabs(x.Value - y.Value) <= 1e-9 * std::max(1.0, std::fabs(x.Value));
    // The kinds are equal here, so two NULLs match each other, unlike with the = of SQL.
    return x.Kind == TCell::Null || x.Chars == y.Chars;
}
inline bool SameRow(const TAnswerRow& x, const TAnswerRow& y) {
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (!SameCell(x[i], y[i])) return false;
    return true;
}
// Numbers within SameCell's tolerance come neither before nor after each other, so RowBefore goes
// on to the next column. Otherwise a rounding difference in one column could sort the same rows
// differently in the two lists: (0.30000000000000004, 5) comes after (0.3, 4) because of the 5,
// not because of the last digits.
inline bool CellBefore(const TCell& x, const TCell& y) {
    if (x.Kind != y.Kind) return x.Kind < y.Kind;
    if (x.Kind == TCell::Number) return x.Value < y.Value && !SameCell(x, y);
    return x.Chars < y.Chars;
}
inline bool RowBefore(const TAnswerRow& x, const TAnswerRow& y) {
    for (size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
        if (CellBefore(x[i], y[i])) return true;
        if (CellBefore(y[i], x[i])) return false;
    }
    // All shared columns tie here, so the shorter row comes first.
    return x.size() < y.size();
}
// Prints at most the given number of rows, then the total: 15 rows with the default show twelve of
// them and "... (15 rows)".
inline std::string DescribeRows(const std::vector<TAnswerRow>& rows, size_t most = 12) {
    std::string out;
    for (size_t i = 0; i < rows.size() && i < most; ++i) {
        out += i ? " | " : "";
        for (size_t c = 0; c < rows[i].size(); ++c) out += (c ? "," : "") + rows[i][c].Describe();
    }
    if (rows.size() > most) out += " | ... (" + std::to_string(rows.size()) + " rows)";
    return out.empty() ? "(no rows)" : out;
}

// Whether mine answers what theirs does, by the comparison asked for; the
// reason when not.
inline std::string CompareAnswers(std::vector<TAnswerRow> mine, std::vector<TAnswerRow> theirs, TGenCompare how,
                                  int limit) {
    // Captures the lists by reference, so a message shows them as they stand at the call: in
    // answer order for Ordered, sorted for the other comparisons.
    auto differ = [&](const std::string& why) {
        return why + "\n  engine: " + DescribeRows(mine) + "\n  sqlite: " + DescribeRows(theirs);
    };
    // Has to come before the sorting below, because here the position of each row is part of the
    // answer.
    if (how == TGenCompare::Ordered) {
        if (mine.size() != theirs.size()) return differ("row counts differ");
        for (size_t i = 0; i < mine.size(); ++i)
            if (!SameRow(mine[i], theirs[i])) return differ("row " + std::to_string(i + 1) + " differs");
        return {};
    }
    // The lists are the function's own copies, so sorting them does not disturb the caller's. Once
    // both are sorted, equal rows stand in the same order and one pass is enough to compare them.
    std::sort(mine.begin(), mine.end(), RowBefore);
    std::sort(theirs.begin(), theirs.end(), RowBefore);
    // For a limited result whose choice of rows is free: the engine may answer any rows of
    // SQLite's full answer, but exactly as many as the limit allows.
    if (how == TGenCompare::Subset) {
        // With 10 rows from SQLite, a limit of 3 expects 3 rows and a limit of 20 expects 10. A
        // negative limit counts as 0, which also keeps the cast to size_t from giving a huge
        // number.
        const size_t want = std::min(theirs.size(), static_cast<size_t>(std::max(limit, 0)));
        if (mine.size() != want) return differ("expected " + std::to_string(want) + " of SQLite's rows");
        // Both lists are sorted, so j only moves forward.
        size_t j = 0;
        for (const TAnswerRow& row : mine) {
            while (j < theirs.size() && !SameRow(row, theirs[j])) ++j;
            if (j == theirs.size()) return differ("a row that SQLite does not answer");
            // Uses up the matched row, so duplicates count: the engine's 1, 1 against SQLite's 1,
            // 2 fails, because the second 1 finds only the 2 left.
            ++j;
        }
        return {};
    }
    // Without an order asked for, the sorted lists must agree row by row, so a duplicate has to
    // appear equally often on both sides.
    if (mine.size() != theirs.size()) return differ("row counts differ");
    for (size_t i = 0; i < mine.size(); ++i)
        if (!SameRow(mine[i], theirs[i])) return differ("the rows differ");
    return {};
}

// ---- What the comparison leaves out ----

// Statements the join planner refuses by its rules: a comparison of
// columns whose one side spans tables (under AND, with joins).
inline constexpr std::pair<const char*, const char*> PlannerRefusals[] = {
    {"The join condition cannot contain multiple table correlation names in either the left or right operand",
     "refused: a comparison side over two tables"},
};

inline bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Faults found and not mended yet: statements of these shapes count as
// skipped with the fault as the reason (none open now).
struct TKnownFault {
    const char* Reason;
    // A plain function pointer, so a lambda used as an entry cannot capture anything.
    bool (*Applies)(const TGenQuery&);
};
inline const std::vector<TKnownFault> KnownFaults = {};

// The reason a statement counts as skipped for a known fault, else null.
inline const char* KnownFault(const TGenQuery& q) {
    // The first entry that applies gives the reason, so the order of the list matters when several
    // shapes fit one query.
    for (const auto& fault : KnownFaults)
        if (fault.Applies(q)) return fault.Reason;
    return nullptr;
}
// The reason of a planner refusal in an engine error, else null.
inline const char* PlannerRefusal(const std::string& error) {
    // Searches for the text anywhere in the error, since EngineAnswer puts "engine error" and the
    // code in front of it.
    for (const auto& [text, reason] : PlannerRefusals)
        if (Contains(error, text)) return reason;
    return nullptr;
}

// ---- The engine's side ----

// Field n of a record in the common form.
inline TCell EngineCell(const TDataCursor& cursor, int n, const uint8_t* record) {
    // Starts as NULL and is returned that way when GetField reports no value.
    TCell cell;
    const TFieldDesc& f = cursor.FieldDescriptor(n);
    // Strings have their own getter and skip the raw buffer below. An empty one becomes NULL here,
    // just as in TSqliteDatabase::Answer.
    if (f.FieldType == ftString) {
        cell.Chars = cursor.GetFieldString(n, record);
        cell.Kind = cell.Chars.empty() ? TCell::Null : TCell::Text;
        return cell;
    }
    uint8_t value[256] = {};
    if (!cursor.GetField(n, record, value)) return cell;
    cell.Kind = TCell::Number;
    switch (f.FieldType) {
        case ftBoolean:
        case ftWord: {
            uint16_t v;
            std::memcpy(&v, value, 2);
            // Any non-zero boolean becomes 1, so that it compares as a number with the integer
            // SQLite holds.
            cell.Value = f.FieldType == ftBoolean ? (v != 0) : v;
            break;
        }
        case ftSmallInt: {
            int16_t v;
            std::memcpy(&v, value, 2);
            cell.Value = v;
            break;
        }
        // Dates and times are taken as their raw 32-bit numbers.
        case ftInteger:
        case ftDate:
        case ftTime: {
            int32_t v;
            std::memcpy(&v, value, 4);
            cell.Value = v;
            break;
        }
        case ftLargeInt: {
            int64_t v;
            std::memcpy(&v, value, 8);
            // A double holds integers exactly only up to 2^53; larger ones are rounded, as they
            // are by sqlite3_column_double on the other side.
            cell.Value = static_cast<double>(v);
            break;
        }
        case ftFloat:
        case ftTimeStamp: std::memcpy(&cell.Value, value, 8); break;
        // A type without a case becomes a text naming its number, so it shows up in a mismatch
        // instead of passing for NULL.
        default:
            cell.Kind = TCell::Text;
            cell.Chars = "<field type " + std::to_string(f.FieldType) + ">";
    }
    return cell;
}

// Runs the SELECT on the database; the first columns of every row of its
// result.
inline TAnswer EngineAnswer(TDataDirectory* database, const std::string& sql, int columns, bool liveWanted = false,
                            int32_t maxRowCount = -1) {
    TAnswer answer;
    try {
        TQueryStatement statement(database);
        statement.LiveResultWanted = liveWanted;
        statement.SetMaxRowCount(maxRowCount);
        statement.Prepare(sql);
        TDataCursor* result = nullptr;
        statement.Execute(result, 0, {}, {}, false);
        // No cursor is reported as an error, so that it cannot be mistaken for an answer without
        // rows.
        if (!result) {
            answer.Error = "no result cursor";
            return answer;
        }
        // Fewer columns than asked for is an error; extra ones are allowed and left unread.
        if (result->FieldCount() < columns) {
            answer.Error = "the result has " + std::to_string(result->FieldCount()) + " columns";
            return answer;
        }
        answer.Live = statement.ResultLive();
        // One buffer serves all records, because EngineCell copies each value out before the next
        // read.
        std::vector<uint8_t> record = result->NewRecordBuffer();
        result->SetToBegin();
        while (result->GetNextRecord(record.data()) == 0) {
            TAnswerRow row;
            // Field numbers start at 1.
            for (int n = 1; n <= columns; ++n) row.push_back(EngineCell(*result, n, record.data()));
            answer.Rows.push_back(std::move(row));
        }
    } catch (const EKorundEngineError& e) {
        // The extra text is preferred because it carries the wording that PlannerRefusal searches
        // for; what() fills in when it is empty.
        answer.Error = "engine error " + std::to_string(e.ErrorCode) + ": " +
                       (e.ErrorExtraText.empty() ? std::string(e.what()) : e.ErrorExtraText);
    }
    return answer;
}

// ---- SQLite's side ----

class TSqliteDatabase {
public:
    TSqliteDatabase() {
        sqlite3_open(":memory:", &db_);
        // LIKE compares case-sensitively, as ours does.
        sqlite3_exec(db_, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);
    }
    // sqlite3_close refuses to close while a prepared statement is left, which is why Answer and
    // LoadTables finalize theirs.
    ~TSqliteDatabase() { sqlite3_close(db_); }
    // A copy would share the handle and close it a second time.
    TSqliteDatabase(const TSqliteDatabase&) = delete;
    TSqliteDatabase& operator=(const TSqliteDatabase&) = delete;
    sqlite3* Handle() const { return db_; }

    // Runs all statements in the text, which lets LoadTables send DROP and CREATE in one call.
    // Returns "" or the error message.
    std::string Exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return {};
        // The message belongs to SQLite, so it is copied before sqlite3_free releases it.
        std::string text = error ? error : "error";
        sqlite3_free(error);
        return text;
    }

    TAnswer Answer(const std::string& sql) const {
        TAnswer answer;
        sqlite3_stmt* st = nullptr;
        // A failed prepare leaves st null, so the early return has nothing to finalize.
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            answer.Error = std::string("sqlite: ") + sqlite3_errmsg(db_);
            return answer;
        }
        // Taken before the first step, so the count is known even for an answer without rows.
        answer.Columns = sqlite3_column_count(st);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            TAnswerRow row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                TCell cell;
                switch (sqlite3_column_type(st, c)) {
                    case SQLITE_INTEGER:
                    case SQLITE_FLOAT:
                        cell.Kind = TCell::Number;
                        cell.Value = sqlite3_column_double(st, c);
                        break;
                    case SQLITE_TEXT:
                        // SQLite's pointer is valid only until the next step, hence the copy into
                        // the cell.
                        cell.Chars = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                        cell.Kind = cell.Chars.empty() ? TCell::Null : TCell::Text;
                        break;
                    // NULL lands here and keeps the cell's default kind; a BLOB would count as
                    // NULL too.
                    default: break;
                }
                row.push_back(std::move(cell));
            }
            answer.Rows.push_back(std::move(row));
        }
        // The loop also ends on an error, which only rc tells from the end of the rows. The
        // message is read before finalizing the statement.
        if (rc != SQLITE_DONE) answer.Error = std::string("sqlite: ") + sqlite3_errmsg(db_);
        sqlite3_finalize(st);
        return answer;
    }

private:
    sqlite3* db_ = nullptr;
};

// ---- Loading the generated tables ----

inline std::string EngineCreateTable(const TGenTable& table) {
    std::string sql = "create table " + table.Name + " (";
    for (int c = 0; c < GenColumnCount; ++c)
        sql += std::string(c ? ", " : "") + GenColumns[c].Name + " " + GenColumns[c].EngineType;
    return sql + ")";
}

// Takes positions in GenColumns, counted from 0, and joins their names with commas.
inline std::string IndexColumns(const std::vector<int>& columns) {
    std::string out;
    for (int c : columns) out += (out.empty() ? "" : ", ") + std::string(GenColumns[c].Name);
    return out;
}

// Appends the rows to the open cursor of a table with the generated columns.
inline void AppendRows(TDataCursor& cursor, const TGenTable& table) {
    for (const auto& row : table.Rows) {
        // A fresh buffer for each row keeps values of the row before out of this one.
        std::vector<uint8_t> record = cursor.NewRecordBuffer();
        cursor.InitRecord(record.data());
        for (int c = 0; c < GenColumnCount; ++c) {
            const TGenValue& v = row[static_cast<size_t>(c)];
            // GenColumns counts from 0, the cursor's fields from 1.
            const int n = c + 1;
            if (v.Null) {
                // A null value pointer stores NULL.
                cursor.PutField(n, record.data(), nullptr);
                continue;
            }
            // Eight bytes fit the widest type copied below.
            uint8_t bytes[8] = {};
            switch (GenColumns[c].FieldType) {
                // Booleans are written as two bytes, the width in which EngineCell reads them
                // back.
                case ftSmallInt:
                case ftBoolean: {
                    const int16_t x = static_cast<int16_t>(v.Integer);
                    std::memcpy(bytes, &x, 2);
                    break;
                }
                case ftInteger: {
                    const int32_t x = static_cast<int32_t>(v.Integer);
                    std::memcpy(bytes, &x, 4);
                    break;
                }
                case ftLargeInt: std::memcpy(bytes, &v.Integer, 8); break;
                case ftFloat: std::memcpy(bytes, &v.Float, 8); break;
                // Strings pass through here with the bytes untouched; they are stored by
                // PutFieldString below.
                default: break;
            }
            if (GenColumns[c].FieldType == ftString) cursor.PutFieldString(n, record.data(), v.Text);
            else cursor.PutField(n, record.data(), bytes);
        }
        cursor.AppendRecord(record.data());
    }
}

// Creates the tables (and their indexes) in the engine's database through
// SQL, fills them through a cursor, and loads the same rows into SQLite.
// The text of the first failure, else "".
inline std::string LoadTables(TDataDirectory* database, TSqliteDatabase& lite, const std::vector<TGenTable>& tables,
                              bool withIndexes = true) {
    for (const TGenTable& table : tables) {
        // Dropping first lets a test load tables of the same names again.
        std::vector<std::string> script = {"drop table if exists " + table.Name, EngineCreateTable(table)};
        // Indexes are named by position: a table T with two of them gets T_0 and T_1.
        if (withIndexes)
            for (size_t i = 0; i < table.Indexes.size(); ++i)
                script.push_back("create index " + table.Name + "_" + std::to_string(i) + " on " + table.Name + " (" +
                                 IndexColumns(table.Indexes[i]) + ")");
        try {
            for (const std::string& sql : script) {
                TQueryStatement statement(database);
                statement.Prepare(sql);
                TDataCursor* none = nullptr;
                statement.Execute(none, 0, {}, {}, false);
            }
            TDataCursor cursor(database);
            cursor.SetTableName(table.Name);
            cursor.Open();
            AppendRows(cursor, table);
            cursor.Close();
        } catch (const EKorundEngineError& e) {
            // Tables loaded before the failing one stay in both databases.
            return table.Name + ": engine error " + std::to_string(e.ErrorCode) + " " + e.ErrorExtraText;
        }
        std::string create = "DROP TABLE IF EXISTS " + table.Name + "; CREATE TABLE " + table.Name + " (";
        // The columns get no types, so SQLite applies no affinity and a text such as '12' stays a
        // text instead of turning into a number.
        for (int c = 0; c < GenColumnCount; ++c) create += std::string(c ? ", " : "") + GenColumns[c].Name;
        if (std::string e = lite.Exec(create + ")"); !e.empty()) return e;
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(lite.Handle(), ("INSERT INTO " + table.Name + " VALUES (?, ?, ?, ?, ?, ?, ?)").c_str(), -1,
                           &insert, nullptr);
        // The INSERT above has seven markers written out, so a change in the number of columns has
        // to stop the build here.
        static_assert(GenColumnCount == 7);
        for (const auto& row : table.Rows) {
            for (int c = 0; c < GenColumnCount; ++c) {
                const TGenValue& v = row[static_cast<size_t>(c)];
                // SQLite gets the value in StoredText's form. The string ends with this column's
                // turn, before the step, so the bind below makes SQLite copy it.
                const std::string text = StoredText(v.Text);
                if (v.Null || (GenColumns[c].Class == TValueClass::Text && text.empty()))
                    sqlite3_bind_null(insert, c + 1);
                else if (GenColumns[c].Class == TValueClass::Float) sqlite3_bind_double(insert, c + 1, v.Float);
                else if (GenColumns[c].Class == TValueClass::Text)
                    sqlite3_bind_text(insert, c + 1, text.c_str(), -1, SQLITE_TRANSIENT);
                else sqlite3_bind_int64(insert, c + 1, v.Integer);
            }
            // Runs the INSERT for this row; the reset makes the statement ready for new values,
            // and every column is bound again for the next row.
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
    }
    return {};
}

}  // namespace korund::sqltest
