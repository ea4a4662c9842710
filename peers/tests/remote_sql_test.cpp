// SQL statements on a local session and on a remote session against
// korund-server over the same database folder: scripts with a SELECT result
// (materialised and live, with a calculated column), the rows that INSERT,
// UPDATE and DELETE report, parameters (a BLOB among them), the engine's
// error, progress call-backs and an abort, and the local database following
// the server's transactions. Each side changes a copy of its own; what they
// show must be the same. Then where a statement run by the server puts its
// result tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

#include "engine/sql/querystatement.h"
#include "engine/storage/fieldtypes.h"
#include "remote_scenario.h"

using namespace korund;

namespace {

using namespace korund::scenariotest;

using RemoteSqlTest = RemoteScenarioFixture;

// A field's value as text; "-" for NULL.
std::string Value(TDataCursor& c, int n, const uint8_t* record) {
    const TFieldDesc d = c.FieldDescriptor(n);
    std::array<uint8_t, 512> value{};
    if (d.FieldType == ftBlob) {
        if (record[d.NullOffset] == 0) return "-";
        std::vector<uint8_t> copy(record, record + c.RecordSize());
        int32_t size = 0;
        if (c.OpenBlob(n, copy.data(), size) != 0) return "?";
        std::string text(static_cast<size_t>(size), '\0');
        int32_t read = 0;
        if (size > 0) c.ReadBlob(n, copy.data(), read, size, reinterpret_cast<uint8_t*>(text.data()), 0);
        c.FreeBlob(n, copy.data());
        return "[" + text + "]";
    }
    if (!c.GetField(n, record, value.data())) return "-";
    switch (d.FieldType) {
        case ftString: return c.GetFieldString(n, record);
        case ftFloat: {
            double v;
            std::memcpy(&v, value.data(), sizeof v);
            return std::to_string(v);
        }
        default: return std::to_string(c.GetFieldInt(n, record));
    }
}

// What a result cursor shows: its fields, the record count and every row.
std::vector<std::string> ShowResult(TDataCursor* c) {
    if (!c) return {"no result"};
    std::vector<std::string> seen;
    std::string names;
    for (int n = 1; n <= c->FieldCount(); ++n)
        names += (n > 1 ? " " : "") + c->FieldDescriptor(n).Name + "(" + c->FieldDescriptor(n).Origin + ")";
    seen.push_back(names);
    seen.push_back("count " + std::to_string(c->GetRecordCount()));
    // The order the execution chose (a live result's too).
    seen.push_back("index " + std::to_string(c->IndexNumber()) + " key " + std::to_string(c->GetKeyLength()));
    std::vector<uint8_t> record = c->NewRecordBuffer();
    c->SetToBegin();
    while (c->GetNextRecord(record.data()) == 0) {
        std::string row;
        for (int n = 1; n <= c->FieldCount(); ++n) row += (n > 1 ? "|" : "") + Value(*c, n, record.data());
        seen.push_back(row);
    }
    return seen;
}

// One parameter's descriptor and value area; BLOB values point at `blob`.
struct TParam {
    uint8_t Type;
    uint8_t Size;
    std::string Text;  // string or BLOB content; an integer as decimal text
    bool Null = false;
};

struct TParamBlock {
    std::vector<uint8_t> Descriptors;
    std::vector<uint8_t> Values;
    std::vector<std::string> Blobs;
};

TParamBlock MakeParams(const std::vector<TParam>& params) {
    TParamBlock block;
    block.Blobs.reserve(params.size());
    for (const TParam& p : params) {
        std::array<uint8_t, ParamDescriptorSize> d{};
        d[ParamTypeOffset] = p.Type;
        d[ParamSubTypeOffset] = p.Type == ftBlob ? fstMemo : 0;
        d[ParamSizeOffset] = p.Size;
        const size_t offset = block.Values.size();
        d[ParamValueOffset] = static_cast<uint8_t>(offset & 0xff);
        d[ParamValueOffset + 1] = static_cast<uint8_t>(offset >> 8);
        block.Descriptors.insert(block.Descriptors.end(), d.begin(), d.end());
        block.Values.push_back(p.Null ? 0 : 1);
        if (p.Type == ftBlob) {
            block.Blobs.push_back(p.Text);
            const uint32_t length = static_cast<uint32_t>(p.Text.size());
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(block.Blobs.back().data());
            uint8_t slot[ParamBlobSlotSize];
            std::memcpy(slot, &length, 4);
            std::memcpy(slot + 4, &bytes, sizeof bytes);
            block.Values.insert(block.Values.end(), slot, slot + sizeof slot);
        } else if (p.Type == ftInteger) {
            const int32_t v = std::stoi(p.Text);
            const auto* at = reinterpret_cast<const uint8_t*>(&v);
            block.Values.insert(block.Values.end(), at, at + 4);
        } else {
            std::vector<uint8_t> text(p.Size, 0);
            std::memcpy(text.data(), p.Text.data(), std::min<size_t>(p.Text.size(), p.Size - 1u));
            block.Values.insert(block.Values.end(), text.begin(), text.end());
        }
    }
    return block;
}

struct TProgressLog {
    std::vector<int> Percents;
    int AbortAt = -1;  // the call that asks to abort
};

void LogProgress(void* owner, TQueryStatement&, int percent, bool& abort) {
    auto& log = *static_cast<TProgressLog*>(owner);
    log.Percents.push_back(percent);
    if (static_cast<int>(log.Percents.size()) - 1 == log.AbortAt) abort = true;
}

struct TRun {
    std::string Sql;
    bool Live = false;
    std::vector<TParam> Params{};
    int AbortAt = -1;
};

// Runs the script on the table written {T} (replaced by `table`): the kind,
// the result flags, the rows affected, the result (or the error with its
// text), the progress seen and the database's transaction state.
std::vector<std::string> RunScript(TDataDirectory* database, const TRun& run, const std::string& table) {
    std::string sql = run.Sql;
    for (size_t at = sql.find("{T}"); at != std::string::npos; at = sql.find("{T}", at + table.size()))
        sql.replace(at, 3, table);
    std::vector<std::string> seen;
    TProgressLog progress;
    progress.AbortAt = run.AbortAt;
    TQueryStatement statement(database);
    statement.LiveResultWanted = run.Live;
    statement.SetProgressCallback(&progress, &LogProgress);
    const TParamBlock params = MakeParams(run.Params);
    try {
        statement.Prepare(sql);
        seen.push_back("kind " + std::to_string(statement.Kind()) + " live " +
                       std::to_string(statement.ResultLive()));
        TDataCursor* result = nullptr;
        statement.Execute(result, static_cast<int>(run.Params.size()), params.Descriptors, params.Values,
                          /*progressWanted=*/true);
        seen.push_back("rows " + std::to_string(statement.RowsAffected()) + " kind " +
                       std::to_string(statement.Kind()));
        const std::vector<std::string> rows = ShowResult(result);
        seen.insert(seen.end(), rows.begin(), rows.end());
    } catch (const EKorundEngineError& e) {
        seen.push_back("error " + std::to_string(e.ErrorCode) + " " + e.ErrorExtraText);
    }
    std::string percents = "progress";
    for (int p : progress.Percents) percents += " " + std::to_string(p);
    seen.push_back(percents);
    seen.push_back("transaction " + std::to_string(database->InTransaction()));
    // Texts name the table as written.
    for (std::string& line : seen)
        for (size_t at = line.find(table); at != std::string::npos; at = line.find(table, at + 3))
            line.replace(at, table.size(), "{T}");
    return seen;
}

TEST_P(RemoteSqlTest, ScriptsGiveTheSameResultsBothWays) {
    const std::vector<TRun> runs = {
        // A materialised result in the order of a column.
        {"SELECT CODE, NAME FROM {T} WHERE CODE < 'P0012' ORDER BY NAME DESC"},
        // Rows of each change, then the table as a SELECT sees it.
        {"INSERT INTO {T} (CODE, NAME) VALUES ('X0001', 'Neu'); UPDATE {T} SET NAME = 'Z' WHERE CODE < 'P0005'; "
         "DELETE FROM {T} WHERE CODE >= 'P0050'; SELECT CODE, NAME FROM {T} WHERE NAME = 'Z' OR CODE > 'P0045'"},
        {"UPDATE {T} SET NAME = 'Y' WHERE CODE BETWEEN 'P0010' AND 'P0019'"},
        {"DELETE FROM {T} WHERE CODE LIKE 'P003%'"},
        // A script whose last statement is no SELECT gives no cursor.
        {"SELECT CODE FROM {T}; DELETE FROM {T} WHERE CODE = 'P0001'"},
        // Aggregates.
        {"SELECT COUNT(*) AS N, MIN(ID) AS LO, MAX(ID) AS HI, SUM(ID) AS S FROM {T} WHERE CODE > 'P0040'"},
        // Live results: the table's own cursor, also with a calculated column.
        {"SELECT * FROM {T} WHERE CODE >= 'P0055'", /*live=*/true},
        {"SELECT ID, CODE, NAME, ID * 2 + 1 AS ODD FROM {T} WHERE CODE < 'P0004' ORDER BY CODE", /*live=*/true},
        // Parameters: a string, an integer, a NULL and a memo.
        {"SELECT CODE, NAME FROM {T} WHERE CODE = ? OR ID = ?", false,
         {{ftString, 13, "P0007"}, {ftInteger, 4, "3"}}},
        {"INSERT INTO {T} (CODE, NAME) VALUES (?, ?); SELECT CODE, NAME FROM {T} WHERE CODE LIKE 'Q%'", false,
         {{ftString, 13, "Q0001"}, {ftString, 41, "", /*null=*/true}}},
        {"INSERT INTO {T} (CODE, NAME) VALUES (?, ?)", false, {{ftString, 13, "Q0002"}, {ftBlob, 0, "aus dem Memo"}}},
        // The engine's errors with their texts.
        {"SELECT NOPE FROM {T}"},
        {"SELECT CODE FROM NOSUCHTABLE"},
        {"DELETE {T}"},
        // Progress, and an abort asked at the second call.
        {"SELECT CODE, NAME FROM {T} WHERE NAME <> 'x' ORDER BY NAME", false, {}, /*abortAt=*/1},
        // The database follows the server's transactions.
        {"START TRANSACTION; INSERT INTO {T} (CODE, NAME) VALUES ('T0001', 'tx')"},
        {"COMMIT"},
        {"START TRANSACTION; DELETE FROM {T} WHERE CODE < 'P0030'; ROLLBACK; SELECT COUNT(*) AS N FROM {T}"},
    };
    for (const char* table : {"INDEXED", "PLAIN"}) {
        SCOPED_TRACE(table);
        const std::string local = std::string(table) + "L";
        const std::string remote = std::string(table) + "R";
        Fill(local, std::string(table) == "INDEXED");
        Fill(remote, std::string(table) == "INDEXED");
        for (const TRun& run : runs) {
            SCOPED_TRACE(run.Sql);
            const std::vector<std::string> expected = RunScript(localDb, run, local);
            EXPECT_EQ(RunScript(remoteDb, run, remote), expected);
        }
    }
}

// A password the statement's call-back gives its session, then "try again";
// without one it gives up.
struct TPasswordAsk {
    TDataSession* Session = nullptr;
    std::string Password;
    int Asked = 0;
};

int GivePassword(void* owner, TQueryStatement&) {
    auto& ask = *static_cast<TPasswordAsk*>(owner);
    ++ask.Asked;
    if (ask.Password.empty()) return 0;
    ask.Session->AddPassword(ask.Password);
    return 1;
}

TEST_P(RemoteSqlTest, AnEncryptedTableAsksThroughTheStatementsCallBack) {
    auto run = [](TDataDirectory* database, const std::string& table) {
        std::vector<std::string> seen;
        TDataSession& session = *database->Session();
        auto statementLines = [&](const std::string& sql, const std::string& password) {
            TPasswordAsk ask{&session, password};
            TQueryStatement statement(database);
            statement.SetCallback(&ask, &GivePassword);
            try {
                statement.Prepare(sql);
                TDataCursor* result = nullptr;
                statement.Execute(result, 0, {}, {}, false);
                seen.push_back("rows " + std::to_string(statement.RowsAffected()));
                const std::vector<std::string> rows = ShowResult(result);
                seen.insert(seen.end(), rows.begin(), rows.end());
            } catch (const EKorundEngineError& e) {
                seen.push_back("error " + std::to_string(e.ErrorCode));
            }
            seen.push_back("asked " + std::to_string(ask.Asked));
            session.RemoveAllPasswords();
        };
        statementLines("CREATE TABLE " + table + " (A INTEGER, B VARCHAR(10), ENCRYPTED WITH 'geheim')", "");
        statementLines("INSERT INTO " + table + " (A, B) VALUES (7, 'sieben')", "geheim");
        statementLines("SELECT A, B FROM " + table, "");
        statementLines("SELECT A, B FROM " + table, "geheim");
        for (std::string& line : seen)
            for (size_t at = line.find(table); at != std::string::npos; at = line.find(table, at + 3))
                line.replace(at, table.size(), "{T}");
        return seen;
    };
    const std::vector<std::string> expected = run(localDb, "SECRETL");
    // Created; inserted after one question; refused; read after one question.
    EXPECT_EQ(expected, (std::vector<std::string>{"rows 0", "no result", "asked 0", "rows 1", "no result", "asked 1",
                                                  "error " + std::to_string(KORUND_NOTSUFFTABLERIGHTS), "asked 1", "rows 1",
                                                  "A({T}.A) B({T}.B)", "count 1", "index 0 key 4", "7|sieben",
                                                  "asked 1"}));
    EXPECT_EQ(run(remoteDb, "SECRETR"), expected);
}

// While a script's later statement runs, the result of an earlier SELECT is
// gone on the server: reaching it is an error, not a freed cursor.
TEST_P(RemoteSqlTest, AnEarlierResultOfAScriptIsGoneOnTheServer) {
    Fill("GONE", /*indexed=*/true);
    struct TReach {
        TQueryStatement* Statement = nullptr;
        std::vector<int> Codes;
    } reach;
    TQueryStatement statement(remoteDb);
    reach.Statement = &statement;
    statement.SetProgressCallback(&reach, [](void* owner, TQueryStatement&, int, bool&) {
        auto& r = *static_cast<TReach*>(owner);
        TDataCursor* earlier = r.Statement->RemoteResult();
        if (!earlier || r.Statement->Kind() != skDelete) return;
        try {
            earlier->SetToBegin();
            r.Codes.push_back(0);
        } catch (const EKorundEngineError& e) {
            r.Codes.push_back(e.ErrorCode);
        }
    });
    statement.Prepare("SELECT CODE FROM GONE WHERE CODE < 'P0010'; DELETE FROM GONE WHERE CODE < 'P0020'");
    TDataCursor* result = nullptr;
    statement.Execute(result, 0, {}, {}, /*progressWanted=*/true);
    EXPECT_EQ(result, nullptr);
    // The rows of both statements.
    EXPECT_EQ(statement.RowsAffected(), 10 + 20);
    ASSERT_FALSE(reach.Codes.empty());
    for (int code : reach.Codes) EXPECT_EQ(code, KORUND_REMOTEINVREQUEST);
    // The session goes on serving.
    TQueryStatement count(remoteDb);
    count.Prepare("SELECT COUNT(*) AS N FROM GONE");
    count.Execute(result, 0, {}, {}, false);
    EXPECT_EQ(ShowResult(result).back(), "40");
}

// The DAT files of a folder, sorted.
std::vector<std::string> TablesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".DAT") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_P(RemoteSqlTest, AStatementOnTheServerNamesItsTablesByTheServersRules) {
    const std::string data = scratch.Path() + "/data";
    std::filesystem::create_directories(data + "/DB2");
    const std::vector<std::string> before = TablesIn(data + "/DB1");
    struct TCase {
        std::string Sql;
        std::string Error;        // the error code, else empty
        std::string ResultTable;  // the result cursor's table ("" any)
        std::string File;         // a file the server made below its data folder
    };
    const std::vector<TCase> cases = {
        // Without INTO: a temporary table of the session's private folder.
        {"SELECT CODE FROM INDEXED WHERE CODE < 'P0003'", "", "", ""},
        // INTO a name: the statement's own database.
        {"SELECT CODE, NAME INTO KEPT FROM INDEXED WHERE CODE < 'P0003'", "", "KEPT", "DB1/KEPT.DAT"},
        // INTO a path: its folder part is a database name of the server.
        {"SELECT CODE INTO DB2\\KEPT2 FROM INDEXED WHERE CODE < 'P0003'", "", "KEPT2", "DB2/KEPT2.DAT"},
        {"SELECT CODE INTO \"/DB2/KEPT3\" FROM INDEXED WHERE CODE < 'P0003'", "", "KEPT3", "DB2/KEPT3.DAT"},
        // FROM a path: the same rule.
        {"SELECT CODE FROM DB2\\KEPT2", "", "", ""},
        // A folder that is no database of the server is refused.
        {"SELECT CODE INTO NOSUCH\\X FROM INDEXED", std::to_string(KORUND_REMOTENODB), "", ""},
        {"SELECT CODE FROM \"..\\DB1\\INDEXED\"", std::to_string(KORUND_REMOTENODB), "", ""},
        {"SELECT CODE INTO \"..\\OUT\" FROM INDEXED", std::to_string(KORUND_REMOTENODB), "", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sql);
        TQueryStatement statement(remoteDb);
        try {
            statement.Prepare(c.Sql);
            TDataCursor* result = nullptr;
            statement.Execute(result, 0, {}, {}, false);
            ASSERT_TRUE(c.Error.empty());
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(result->GetRecordCount(), 3);
            if (!c.ResultTable.empty()) {
                EXPECT_EQ(result->TableName(), c.ResultTable);
            }
            // Columns carry their origin with the server's database name.
            EXPECT_EQ(result->FieldDescriptor(1).Origin,
                      c.Sql.find("FROM DB2") != std::string::npos ? "KEPT2.CODE" : "INDEXED.CODE");
            EXPECT_EQ(result->FieldDescriptor(1).OriginDatabase,
                      c.Sql.find("FROM DB2") != std::string::npos ? "DB2" : "DB1");
        } catch (const EKorundEngineError& e) {
            EXPECT_EQ(std::to_string(e.ErrorCode), c.Error);
        }
        if (!c.File.empty()) {
            EXPECT_TRUE(std::filesystem::exists(data + "/" + c.File));
        }
    }
    // Nothing else appeared in the database folders; no result outside them.
    std::vector<std::string> expected = before;
    expected.push_back("KEPT.DAT");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(TablesIn(data + "/DB1"), expected);
    EXPECT_EQ(TablesIn(data + "/DB2"), (std::vector<std::string>{"KEPT2.DAT", "KEPT3.DAT"}));
    EXPECT_FALSE(std::filesystem::exists(scratch.Path() + "/OUT.DAT"));
    EXPECT_TRUE(TablesIn(data).empty());
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(LanAndInternet, RemoteSqlTest, ::testing::Bool());
