#pragma once
// One fuzz case for the SQL statement parser, the preparation of a parsed
// statement and the filter-expression parser: the first byte chooses the
// parser (bit 0 set: a filter expression as a table cursor parses it; clear:
// an SQL script, whose first statement is parsed, dumped, prepared against a
// database with the tables T1 (a integer, b char(10), Active boolean, M memo)
// and T2 (a integer, c float), and whose conditions and ORDER BY, GROUP BY,
// DISTINCT and HAVING items are then bound), the rest is the text.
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
        session->SetPrivateDir(folder_);
        database_ = OpenDirectory(*session, "DB", folder_);
        using sqltest::Field;
        sqltest::CreateTable(database_, "T1", {Field("a", ftInteger), Field("b", ftString, 10), Field("Active", ftBoolean),
                                               Field("M", ftBlob, 0, fstMemo)});
        sqltest::CreateTable(database_, "T2", {Field("a", ftInteger), Field("c", ftFloat)});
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
        }
    } catch (const EKorundEngineError&) {
        return true;
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace korund::fuzz
