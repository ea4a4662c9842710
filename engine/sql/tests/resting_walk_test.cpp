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
#include "platform/os/file.h"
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
        // The last insert's statement lets its table go.
        statement = std::make_unique<TQueryStatement>(database);
    }
    // Sets the times of the tables' files (and of their folder) back, as if
    // they had been left alone for a while: a resting table then trusts
    // their state.
    void Age() const {
        for (const char* file : {"A.DAT", "A.IDX", "B.DAT", "B.IDX", "."}) {
            timespec times[2];
            clock_gettime(CLOCK_REALTIME, &times[0]);
            times[0].tv_sec -= 10;
            times[1] = times[0];
            utimensat(AT_FDCWD, (folder.Path() + "/" + file).c_str(), times, 0);
        }
    }
    // The tables rest after statements on them, in a folder left alone for a
    // while (their journals made), their identity checked under the folder
    // listing that stays.
    void RestUnchanged() {
        ASSERT_EQ(Rows(), "1|a1 2|a2 3|a3 4|b4 5|b5");
        Age();
        for (int i = 0; i < 2; ++i) ASSERT_EQ(Rows(), "1|a1 2|a2 3|a3 4|b4 5|b5");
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
                // A session of its own: nothing of this process's sessions
                // (copied by the fork) is the other process's.
                TDataSession* own = CreateDataSession(false);
                own->SetPrivateDir(folder.Path());
                TDataDirectory* other = OpenDirectory(*own, "OTHER", folder.Path());
                code = RunOn(other, sql).empty() ? 0 : 2;
                CloseDirectory(*own, other);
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

    // Whether another process can open the table's files for itself now (no
    // share marker of this one on them).
    bool OtherProcessOpensExclusively(const char* table) {
        const std::string stem = folder.Path() + "/" + table;
        const pid_t pid = fork();
        if (pid == 0) {
            bool all = true;
            for (const char* ext : {".DAT", ".IDX"})
                all = all && static_cast<bool>(platform::os::File::Open(stem + ext, platform::os::Access::ReadWrite,
                                                                        platform::os::Share::Exclusive));
            _exit(all ? 0 : 1);
        }
        int status = 0;
        if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) ADD_FAILURE() << "child";
        return WEXITSTATUS(status) == 0;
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

// Another process holds a table's files open for itself until released.
class ExclusiveHold {
public:
    ExclusiveHold(const std::string& folder, const char* table) {
        if (pipe(ready_) != 0 || pipe(release_) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            const std::string stem = folder + "/" + table;
            platform::os::File data =
                platform::os::File::Open(stem + ".DAT", platform::os::Access::ReadWrite, platform::os::Share::Exclusive);
            platform::os::File index =
                platform::os::File::Open(stem + ".IDX", platform::os::Access::ReadWrite, platform::os::Share::Exclusive);
            char byte = data && index ? 'y' : 'n';
            [[maybe_unused]] const ssize_t told = write(ready_[1], &byte, 1);
            [[maybe_unused]] const ssize_t waited = read(release_[0], &byte, 1);
            _exit(0);
        }
        char byte = 0;
        held_ = pid_ > 0 && read(ready_[0], &byte, 1) == 1 && byte == 'y';
    }
    ~ExclusiveHold() {
        char byte = 'r';
        [[maybe_unused]] const ssize_t told = write(release_[1], &byte, 1);
        int status = 0;
        if (pid_ > 0) waitpid(pid_, &status, 0);
        for (int fd : {ready_[0], ready_[1], release_[0], release_[1]}) close(fd);
    }
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;
    bool Held() const { return held_; }

private:
    int ready_[2] = {-1, -1};
    int release_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool held_ = false;
};

// The second member of a UNION ALL chain cut by TOP is woken (share marker,
// identity check) only when its rows are needed.
TEST_F(RestingWalk, ASecondMemberIsMarkedOnlyWhenItsRowsAreNeeded) {
    Fill();
    RestUnchanged();
    const std::string metFromA = "select * from A union all select * from B top 3";
    {
        TQueryStatement prepared(database);
        prepared.Prepare(metFromA);
        // A is marked from the prepare on, B is not.
        EXPECT_FALSE(OtherProcessOpensExclusively("A"));
        EXPECT_TRUE(OtherProcessOpensExclusively("B"));
        TDataCursor* result = nullptr;
        prepared.Execute(result, 0, {}, {}, false);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->GetRecordCount(), 3);
        EXPECT_TRUE(OtherProcessOpensExclusively("B"));
    }
    {
        // Rows of B needed: B is marked from its first read to the end of
        // the statement, as any table the statement reads.
        TQueryStatement prepared(database);
        prepared.Prepare(kUnionTop);
        EXPECT_TRUE(OtherProcessOpensExclusively("B"));
        TDataCursor* result = nullptr;
        prepared.Execute(result, 0, {}, {}, false);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->GetRecordCount(), 5);
        EXPECT_FALSE(OtherProcessOpensExclusively("B"));
    }
    {
        // A transaction started after the prepare holds every table of the
        // database: B is woken and marked with it.
        TQueryStatement prepared(database);
        prepared.Prepare(metFromA);
        EXPECT_TRUE(OtherProcessOpensExclusively("B"));
        database->StartTransaction();
        EXPECT_FALSE(OtherProcessOpensExclusively("B"));
        TDataCursor* result = nullptr;
        prepared.Execute(result, 0, {}, {}, false);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->GetRecordCount(), 3);
        database->Commit(/*end=*/true, /*forceOSFlush=*/false);
    }
    // Nothing is left marked after the statements.
    EXPECT_TRUE(OtherProcessOpensExclusively("A"));
    EXPECT_TRUE(OtherProcessOpensExclusively("B"));
    EXPECT_EQ(Rows(), "1|a1 2|a2 3|a3 4|b4 5|b5");
}

// A second member held by another process for itself fails the statement
// when its rows are needed, with the error a first open of it gives, whether
// the hold came before the prepare or between prepare and execution; the
// failed statement leaves nothing held, and TOP met before it still runs.
TEST_F(RestingWalk, ASecondMemberHeldByAnotherProcessFailsTheStatementThatNeedsItsRows) {
    Fill();
    RestUnchanged();
    std::string direct;
    {
        ExclusiveHold hold(folder.Path(), "B");
        ASSERT_TRUE(hold.Held());
        // TOP met from A: B is not needed.
        std::string rows;
        EXPECT_EQ(RunOn(database, "select * from A union all select * from B top 2", &rows), "");
        EXPECT_EQ(rows, "1|a1 2|a2");
        direct = RunOn(database, "select * from B");
        EXPECT_NE(direct, "");
        EXPECT_EQ(RunOn(database, kUnionTop), direct);
    }
    RestUnchanged();
    {
        TQueryStatement prepared(database);
        prepared.Prepare(kUnionTop);
        ExclusiveHold hold(folder.Path(), "B");
        ASSERT_TRUE(hold.Held());
        TDataCursor* result = nullptr;
        std::string error;
        try {
            prepared.Execute(result, 0, {}, {}, false);
        } catch (const EKorundEngineError& e) {
            error = "code " + std::to_string(e.ErrorCode);
        }
        EXPECT_EQ(error, direct);
    }
    EXPECT_TRUE(OtherProcessOpensExclusively("A"));
    EXPECT_TRUE(OtherProcessOpensExclusively("B"));
    EXPECT_EQ(Rows(), "1|a1 2|a2 3|a3 4|b4 5|b5");
}

// A second member replaced by another process is read from its new files:
// replaced before the statement, with any fields; replaced between prepare
// and execution, with the fields the statement was prepared with (other
// fields fail that statement, and the next one reads them).
TEST_F(RestingWalk, ASecondMemberReplacedByAnotherProcessIsReadFromItsNewFiles) {
    struct Case {
        const char* Name;
        const char* Create;
        bool AfterPrepare;
        const char* Rows;
    };
    const Case cases[] = {
        {"same fields, before", "create table B (k int, s varchar(8))", false, "1|a1 2|a2 3|a3 7|n7"},
        {"other fields, before", "create table B (k int, s varchar(20))", false, "1|a1 2|a2 3|a3 7|n7"},
        {"same fields, after prepare", "create table B (k int, s varchar(8))", true, "1|a1 2|a2 3|a3 7|n7"},
        {"other fields, after prepare", "create table B (k int, s varchar(20))", true, "error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fill();
        RestUnchanged();
        const std::string replace =
            std::string("drop table B; ") + c.Create + "; insert into B values (7, 'n7')";
        std::string rows;
        if (!c.AfterPrepare) {
            InAnotherProcess(replace);
            EXPECT_EQ(RunOn(database, kUnionTop, &rows), "");
            EXPECT_EQ(rows, c.Rows);
        } else {
            TQueryStatement prepared(database);
            prepared.Prepare(kUnionTop);
            EXPECT_TRUE(OtherProcessOpensExclusively("B"));
            InAnotherProcess(replace);
            TDataCursor* result = nullptr;
            std::string error;
            try {
                prepared.Execute(result, 0, {}, {}, false);
            } catch (const EKorundEngineError& e) {
                error = e.what();
            }
            if (std::string(c.Rows) == "error") {
                EXPECT_NE(error.find("Table 'B' was changed by another user"), std::string::npos) << error;
            } else {
                EXPECT_EQ(error, "");
                ASSERT_NE(result, nullptr);
                EXPECT_EQ(result->GetRecordCount(), 4);
            }
        }
        EXPECT_EQ(RunOn(database, kUnionTop, &rows), "");
        EXPECT_EQ(rows, "1|a1 2|a2 3|a3 7|n7");
    }
}

}  // namespace
}  // namespace korund::sqltest
