/*
 * Gives each SQL test a running engine with one open database in a temporary folder of its own.
 * SetUp starts the engine before it takes the session, opens the database and makes a statement on
 * it; TearDown goes the opposite way. Run, ParseError and ParseDump each replace the statement
 * member, so a test can inspect the new statement afterwards but must not keep pointers into the
 * one before.
 */
#pragma once
// A database in a scratch folder and a statement on it, for the SQL tests.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/querydump.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/engine.h"
#include "engine/storage/errors.h"

namespace korund::sqltest {

class ScratchFolder {
public:
    ScratchFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "korund-sql-XXXXXX").string();
        // mkdtemp writes the final name over the six X, so it needs a writable buffer ending in a
        // zero byte.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (char* p = mkdtemp(buf.data())) path_ = p;
    }
    ~ScratchFolder() {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

class SqlTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitializeEngine();
        session = GetEngineSession();
        session->SetPrivateDir(folder.Path());
        database = OpenDirectory(*session, "DB", folder.Path());
        statement = std::make_unique<TQueryStatement>(database);
    }
    void TearDown() override {
        // The statement works on the database, so it goes before the directory is closed.
        statement.reset();
        CloseDirectory(*session, database);
        ShutdownEngine();
    }
    // Runs the script; "" or the error (its text for 11949, else "code n").
    std::string Run(const std::string& sql) {
        statement = std::make_unique<TQueryStatement>(database);
        try {
            statement->Prepare(sql);
            TDataCursor* result = nullptr;
            statement->Execute(result, 0, {}, {}, false);
        } catch (const EKorundEngineError& e) {
            return e.ErrorCode == KORUND_SQLPARSE ? e.ErrorExtraText : "code " + std::to_string(e.ErrorCode);
        }
        return {};
    }
    // The error text of parsing the SQL ("" when it parses).
    std::string ParseError(const std::string& sql) {
        statement = std::make_unique<TQueryStatement>(database);
        try {
            statement->ParseText(sql);
        } catch (const EKorundEngineError& e) {
            if (e.ErrorCode != KORUND_SQLPARSE) return "code " + std::to_string(e.ErrorCode);
            return e.ErrorExtraText;
        }
        return {};
    }
    // The dump of the parsed SQL, or "error: <text>".
    std::string ParseDump(const std::string& sql) {
        const std::string error = ParseError(sql);
        if (!error.empty()) return "error: " + error;
        return DumpStatement(*statement);
    }

    // A member of the fixture, so the folder is deleted only after TearDown has closed the
    // database in it.
    ScratchFolder folder;
    TDataSession* session = nullptr;
    TDataDirectory* database = nullptr;
    std::unique_ptr<TQueryStatement> statement;
};

}  // namespace korund::sqltest
