// A statement's walk over a small table leaves its first block of slots with
// the table for the next statement's walk. Whatever changed a record in
// between — this session, another session of the process or another
// process, with the table resting or held open — the next statement sees it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <string>

#include "engine/cursor/datacursor.h"
#include "engine/storage/session.h"
#include "sqlfixture.h"

namespace korund::sqltest {
namespace {

// Runs a statement on the database: "" or the error; the rows of its result
// ("k|s" each, separated by blanks) into rows.
std::string RunOn(TDataDirectory* database, const std::string& sql, std::string* rows = nullptr) {
    TQueryStatement statement(database);
    try {
        statement.Prepare(sql);
        TDataCursor* result = nullptr;
        statement.Execute(result, 0, {}, {}, false);
        if (rows) {
            rows->clear();
            if (!result) return "no result";
            std::vector<uint8_t> record = result->NewRecordBuffer();
            result->SetToBegin();
            while (result->GetNextRecord(record.data()) == 0) {
                if (!rows->empty()) *rows += ' ';
                *rows += std::to_string(result->GetFieldInt(1, record.data())) + "|" +
                         result->GetFieldString(2, record.data());
            }
        }
    } catch (const EKorundEngineError& e) {
        return "code " + std::to_string(e.ErrorCode);
    }
    return {};
}

class RestingWalk : public SqlTest {
protected:
    // The two tables as every case begins with them.
    void Fill() {
        Run("drop table A");
        Run("drop table B");
        for (const char* sql : {"create table A (k int, s varchar(8))", "create table B (k int, s varchar(8))",
                                "insert into A values (1, 'a1')", "insert into A values (2, 'a2')",
                                "insert into A values (3, 'a3')", "insert into B values (4, 'b4')",
                                "insert into B values (5, 'b5')"})
            ASSERT_EQ(Run(sql), "") << sql;
    }
    // Sets the times of the tables' files back, as if they had been left
    // alone for a while: a resting table then trusts their state.
    void Age() const {
        for (const char* file : {"A.DAT", "A.IDX", "B.DAT", "B.IDX"}) {
            timespec times[2];
            clock_gettime(CLOCK_REALTIME, &times[0]);
            times[0].tv_sec -= 10;
            times[1] = times[0];
            utimensat(AT_FDCWD, (folder.Path() + "/" + file).c_str(), times, 0);
        }
    }
    std::string Rows() {
        std::string rows;
        const std::string error = RunOn(database, kUnionTop, &rows);
        if (!error.empty()) return "error: " + error;
        // The same rows through filters that read the walk's slot images.
        std::string filtered;
        const std::string filterError = RunOn(database, kFilteredUnionTop, &filtered);
        if (!filterError.empty()) return "error: " + filterError;
        return filtered == rows ? rows : rows + " / filtered " + filtered;
    }
    // The change made by a child process with a database of its own.
    void InAnotherProcess(const std::string& sql) {
        const pid_t pid = fork();
        if (pid == 0) {
            int code = 1;
            try {
                TDataDirectory* other = OpenDirectory(*session, "OTHER", folder.Path());
                code = RunOn(other, sql).empty() ? 0 : 2;
                CloseDirectory(*session, other);
            } catch (...) {
            }
            _exit(code);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << sql;
    }
    // The change made through another session of this process.
    void InAnotherSession(const std::string& sql) {
        TDataSession* other = CreateDataSession(false);
        other->SetPrivateDir(folder.Path());
        TDataDirectory* db = OpenDirectory(*other, "OTHER", folder.Path());
        EXPECT_EQ(RunOn(db, sql), "") << sql;
        CloseDirectory(*other, db);
        FreeDataSession(other);
    }

    static constexpr const char* kUnionTop = "select * from A union all select * from B top 5";
    static constexpr const char* kFilteredUnionTop =
        "select * from A where s <> 'q' union all select * from B where k > 0 top 5";
};

TEST_F(RestingWalk, TheNextStatementSeesEveryChangeMadeBetween) {
    struct Case {
        const char* Name;
        const char* Sql;
        const char* Rows;
    };
    const Case cases[] = {
        {"update", "update A set s = 'x2' where k = 2", "1|a1 2|x2 3|a3 4|b4 5|b5"},
        {"delete", "delete from A where k = 1", "2|a2 3|a3 4|b4 5|b5"},
        {"insert", "insert into A values (0, 'a0')", "1|a1 2|a2 3|a3 0|a0 4|b4"},
        {"insert into a freed slot", "delete from A where k = 3; insert into A values (9, 'a9')",
         "1|a1 2|a2 9|a9 4|b4 5|b5"},
        {"update of the second table", "update B set s = 'y4' where k = 4", "1|a1 2|a2 3|a3 4|y4 5|b5"},
    };
    enum By { ThisSession, OtherSession, OtherProcess, OtherProcessWhileHeldOpen };
    for (By by : {ThisSession, OtherSession, OtherProcess, OtherProcessWhileHeldOpen}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + " by " + std::to_string(by));
            Fill();
            Age();
            // A cursor of its own keeps A and B open: no rest between the
            // statements, the change shows only in the headers' counters.
            std::unique_ptr<TDataCursor> heldA, heldB;
            if (by == OtherProcessWhileHeldOpen) {
                heldA = std::make_unique<TDataCursor>(database);
                heldA->SetTableName("A");
                heldA->Open();
                heldB = std::make_unique<TDataCursor>(database);
                heldB->SetTableName("B");
                heldB->Open();
            }
            // Twice: the second walk is served by the first one's block,
            // from the tables taken back from their rest.
            const uint64_t woken = database->WokenTableCount();
            ASSERT_EQ(Rows(), "1|a1 2|a2 3|a3 4|b4 5|b5");
            ASSERT_EQ(Rows(), "1|a1 2|a2 3|a3 4|b4 5|b5");
            if (by != OtherProcessWhileHeldOpen) {
                EXPECT_GT(database->WokenTableCount(), woken);
            }
            if (by == ThisSession) {
                ASSERT_EQ(Run(c.Sql), "");
            } else if (by == OtherSession) {
                InAnotherSession(c.Sql);
            } else {
                InAnotherProcess(c.Sql);
            }
            EXPECT_EQ(Rows(), c.Rows);
            EXPECT_EQ(Rows(), c.Rows);
            if (heldA) heldA->Close();
            if (heldB) heldB->Close();
        }
    }
}

}  // namespace
}  // namespace korund::sqltest
