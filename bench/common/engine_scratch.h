#pragma once
// What the benchmarks of our tables share: the engine with its session and
// one database in a scratch folder (the session's private folder too), and
// the making of an empty table; all closed again at the end.
#include <functional>
#include <string>

#include "engine/cursor/datacursor.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/engine.h"

namespace bench {

struct TBenchEngine {
    // configure sees the session before the database is opened.
    explicit TBenchEngine(const std::string& dir, const std::function<void(korund::TDataSession&)>& configure = {}) {
        korund::InitializeEngine();
        session = korund::GetEngineSession();
        session->SetPrivateDir(dir);
        if (configure) configure(*session);
        db = korund::OpenDirectory(*session, "BENCH", dir);
    }
    ~TBenchEngine() {
        korund::CloseDirectory(*session, db);
        korund::ShutdownEngine();
    }
    TBenchEngine(const TBenchEngine&) = delete;
    TBenchEngine& operator=(const TBenchEngine&) = delete;

    // A new empty table of the definition; one of the name is deleted first.
    void CreateTable(const std::string& name, const korund::TTableDefinition& def) {
        korund::TDataCursor c(db);
        c.SetTableName(name);
        c.SetExclusive(true);
        if (db->TableExists(name, false)) c.DeleteTable();
        c.CreateTable(def);
    }
    void DeleteTable(const std::string& name) {
        korund::TDataCursor c(db);
        c.SetTableName(name);
        c.SetExclusive(true);
        c.DeleteTable();
    }

    korund::TDataSession* session = nullptr;
    korund::TDataDirectory* db = nullptr;
};

}  // namespace bench
