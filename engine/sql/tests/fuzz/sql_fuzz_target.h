#pragma once
// One fuzz case for the SQL statement parser, the preparation and execution
// of a parsed statement and the filter-expression parser: the first byte
// chooses the parser (bit 0 set: a filter expression as a table cursor
// parses it; clear: an SQL script, whose first statement is parsed, dumped,
// prepared against a database with the tables T1 (a integer, b char(10),
// Active boolean, M memo) and T2 (a integer, c float) of a few rows each,
// and whose conditions and ORDER BY, GROUP BY, DISTINCT and HAVING items are
// then bound), the rest is the text. A single SELECT, INSERT, UPDATE or
// DELETE on T1 and T2 alone (no INTO table, no script) is then executed in a
// transaction that is rolled back, and every row of its result is read.
//
// What may happen is an engine error (11949 for SQL, 10051 for a filter, the
// table layer's codes while tables open). Anything else (another exception,
// a crash, a sanitizer report) breaks the case.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/datacursor.h"
#include "engine/cursor/expparser.h"
#include "engine/storage/fieldtypes.h"
#include "../sqltables.h"
#include "engine/sql/querydump.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/engine.h"
#include "engine/storage/errors.h"
#include "engine/storage/locales.h"

namespace korund::fuzz {

// The engine and one database in a private scratch folder, made on first use
// and kept for the process.
class TSqlFuzzDatabase {
public:
    static TDataDirectory* Get() {
        static TSqlFuzzDatabase instance;
        return instance.database_;
    }

private:
    TSqlFuzzDatabase() {
        InitializeEngine();
        std::string tmpl = (std::filesystem::temp_directory_path() / "korund-sqlfuzz-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (char* p = mkdtemp(buf.data())) folder_ = p;
        TDataSession* session = GetEngineSession();
        // Result tables go to a folder of their own.
        std::filesystem::create_directory(folder_ + "/private");
        session->SetPrivateDir(folder_ + "/private");
        database_ = OpenDirectory(*session, "DB", folder_);
        using sqltest::Field;
        sqltest::CreateTable(database_, "T1", {Field("a", ftInteger), Field("b", ftString, 10), Field("Active", ftBoolean),
                                               Field("M", ftBlob, 0, fstMemo)});
        sqltest::CreateTable(database_, "T2", {Field("a", ftInteger), Field("c", ftFloat)});
        Fill("T1", {{1, "one"}, {2, "two"}, {2, ""}, {0, "three"}}, true);
        Fill("T2", {{1, ""}, {3, ""}, {0, ""}}, false);
    }
    // Rows of (a, text): T1 gets b from the text and Active from a being
    // even, T2 gets c = a / 2.
    void Fill(const std::string& table, std::vector<std::pair<int32_t, std::string>> rows, bool first) {
        TDataCursor c(database_);
        c.SetTableName(table);
        c.Open();
        for (const auto& [n, text] : rows) {
            std::vector<uint8_t> record = c.NewRecordBuffer();
            c.InitRecord(record.data());
            if (n) c.PutFieldInt(1, record.data(), n);
            if (first) {
                c.PutFieldString(2, record.data(), text);
                const uint16_t active = n % 2 == 0;
                c.PutField(3, record.data(), &active);
            } else {
                const double half = n / 2.0;
                c.PutField(2, record.data(), &half);
            }
            c.AppendRecord(record.data());
        }
        c.Close();
    }
    ~TSqlFuzzDatabase() {
        if (database_) CloseDirectory(*GetEngineSession(), database_);
        ShutdownEngine();
        std::error_code ec;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
    }
    std::string folder_;
    TDataDirectory* database_ = nullptr;
};

// Whether the prepared statement may run on the case database: one
// statement that reads or changes T1 and T2 only (so a rollback undoes it)
// and writes no INTO table.
inline bool MayExecute(const TQueryStatement& statement, std::string_view text) {
    if (text.find(';') != std::string_view::npos) return false;
    const uint8_t kind = statement.MainQuery()->Kind;
    if (kind != skSelect && kind != skInsert && kind != skUpdate && kind != skDelete) return false;
    auto caseTable = [](const std::unique_ptr<TSourceTable>& t) {
        const std::string name = UpperCaseLocaleStr(0, 0, t->TableName);
        return !t->InMemory && (name == "T1" || name == "T2");
    };
    for (const auto& q : statement.Queries()) {
        if (!q->TargetName.empty() || q->InMemory) return false;
        for (const auto& t : q->FromList)
            if (!caseTable(t)) return false;
        for (const auto& t : q->FunctionTables)
            if (!caseTable(t)) return false;
    }
    return true;
}

// Executes the prepared statement in a transaction that is rolled back
// whatever happens, and reads every field of every result row.
inline void ExecuteAndRollBack(TQueryStatement& statement) {
    TDataDirectory* database = statement.Database();
    database->StartTransaction();
    try {
        TDataCursor* result = nullptr;
        statement.Execute(result, 0, {}, {}, false);
        if (result) {
            std::vector<uint8_t> record = result->NewRecordBuffer();
            std::vector<uint8_t> value(256);
            result->SetToBegin();
            while (result->GetNextRecord(record.data()) == 0)
                for (int n = 1; n <= result->FieldCount(); ++n)
                    if (result->FieldDescriptor(n).FieldType != ftBlob) result->GetField(n, record.data(), value.data());
        }
    } catch (...) {
        if (database->InTransaction()) database->Rollback();
        throw;
    }
    if (database->InTransaction()) database->Rollback();
}

inline bool RunSqlCase(const uint8_t* data, size_t size) {
    if (size < 1) return true;
    const bool filter = (data[0] & 1) != 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        if (filter) {
            TExpressionParser parser;
            parser.ErrorCode = KORUND_INVALIDFILTER;
            parser.Location = "filter expression";
            parser.SetText(text);
            parser.NextToken();
            TExpTokenPtr tree = parser.ParseExpression(FilterParseFlags);
            if (!tree) return false;
            (void)FormatExpressionTree(tree.get());
        } else {
            TQueryStatement statement(TSqlFuzzDatabase::Get());
            statement.ParseText(text);
            if (!statement.MainQuery() || statement.MainQuery()->Kind == skNone) return false;
            (void)DumpStatement(statement);
            // The parameter markers are nodes of the trees.
            for (const TExpToken* p : statement.Params())
                if (!p->IsParameter) return false;
            statement.AfterParse();
            for (const auto& q : statement.Queries()) {
                if (q->Kind != skSelect && q->Kind != skUpdate && q->Kind != skDelete) continue;
                q->CheckWhereClause();
                q->CheckJoinConditions();
                if (q->Kind != skSelect) continue;
                q->ResolveOrderBy();
                q->ResolveGroupBy();
                q->CheckDistinct();
                q->ResolveHavingAggregates();
                q->CheckHavingClause();
            }
            (void)DumpStatement(statement);
            // A fresh statement runs: the bindings above were extra calls.
            TQueryStatement run(TSqlFuzzDatabase::Get());
            run.Prepare(text);
            if (run.MainQuery() && MayExecute(run, text)) ExecuteAndRollBack(run);
        }
    } catch (const EKorundEngineError&) {
        return true;
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace korund::fuzz
