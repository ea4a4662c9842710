// Running a prepared query: the transaction statements on the statement's
// database, and the timing of every kind.
#include <chrono>

#include "engine/cursor/datacursor.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/errors.h"

namespace korund {

// Dispatches on Kind; only a select hands result on to its worker, so for the other kinds the
// caller gets null back.
void TDataQuery::Execute(TDataCursor*& result) {
    result = nullptr;
    const auto start = std::chrono::steady_clock::now();
    // Zeroed before the dispatch, so that a kind that sets no count does not keep one from an
    // earlier run.
    RowCount = 0;
    TDataDirectory* database = Statement->Database();
    // The database's name, for the errors of the transaction statements.
    auto databaseName = [database] { return database ? database->GetDatabaseName() : std::string(); };
    switch (Kind) {
        case skStartTransaction:
            if (database->InTransaction())
                Fail("Transaction already in progress for database '" + databaseName() + "'");
            database->StartTransaction();
            break;
        case skRollback:
            if (!database->InTransaction()) Fail("Transaction not in progress for database '" + databaseName() + "'");
            database->Rollback();
            break;
        case skCommit:
            if (!database->InTransaction()) Fail("Transaction not in progress for database '" + databaseName() + "'");
            database->Commit(/*end=*/true, /*forceOSFlush=*/Flush);
            break;
        case skSelect:
            WakeSourceTables();
            ExecuteSelect(result);
            break;
        case skCreateTable: ExecuteCreateTable(); break;
        case skDropTable: ExecuteDropTable(); break;
        case skCreateIndex: ExecuteCreateIndex(); break;
        case skDropIndex: ExecuteDropIndex(); break;
        case skInsert:
            // InsertSelect decides where the new rows come from: a query or the VALUES lists.
            if (InsertSelect)
                ExecuteInsertSelect();
            else
                ExecuteInsertValues();
            break;
        case skAlterTable: ExecuteAlterTable(); break;
        case skUpdate: ExecuteUpdate(); break;
        case skDelete: ExecuteDelete(); break;
        // A kind without a case of its own ends here, with its name in the error.
        default:
            Fail("Execution of " + std::string(GetKindName(Kind)) + " statements is not available");
    }
    // Reached only when the case above returned without an exception; otherwise ElapsedTime keeps
    // its earlier value. The steady clock is not moved by changes of the system time, and the
    // duration is in seconds: 250 ms gives 0.25.
    ElapsedTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace korund
