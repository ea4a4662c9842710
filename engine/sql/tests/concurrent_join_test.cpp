// Several processes on one database folder, each inserting, changing and
// deleting its own rows of two tables and asking a join for them while the
// others write: every answer holds exactly the rows the process committed
// (among them two ITEMS rows per ROWS row, equal keys of a non-unique index).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cursor/datacursor.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/engine.h"
#include "engine/storage/errors.h"
#include "sqlfixture.h"

namespace korund::sqltest {
namespace {

constexpr int kWorkers = 6;
constexpr int kSeconds = 8;
constexpr int kLiveRows = 12;
constexpr int kQueriesPerRound = 4;
constexpr int kFillers = 3;

// One process's engine, session and database on the folder.
class Client {
public:
    Client(const std::string& folder, const std::string& privateDir) {
        InitializeEngine();
        session_ = GetEngineSession();
        std::filesystem::create_directories(privateDir);
        session_->SetPrivateDir(privateDir);
        database_ = OpenDirectory(*session_, "DB", folder);
    }
    ~Client() {
        statement_.reset();
        CloseDirectory(*session_, database_);
        ShutdownEngine();
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Runs a change, again after a lock conflict: "" or the error.
    std::string Change(const std::string& sql) {
        std::string error;
        for (int attempt = 0; attempt < 50; ++attempt) {
            error = Run(sql, nullptr);
            if (error.empty()) return error;
            if (error != "code " + std::to_string(KORUND_LOCKTIMEOUT) &&
                error != "code " + std::to_string(KORUND_RECLOCKFAILED))
                return error;
            usleep(2000);
        }
        return error;
    }
    // The items of each RID, walked in ID order through a filter that the
    // RID index serves (as a join does): "rid,id" each, separated by
    // blanks, or "error: ...".
    std::string FilteredItems(const std::vector<int>& rids) {
        try {
            TDataCursor c(database_);
            c.SetTableName("ITEMS");
            c.Open();
            std::vector<std::pair<int, int>> items;
            std::vector<uint8_t> record = c.NewRecordBuffer();
            for (int rid : rids) {
                TFilter* f = c.AddFilter(nullptr, std::string_view("RID = " + std::to_string(rid)), false, false,
                                         false, false, false);
                c.ActivateFilter(f);
                c.SetToBegin();
                while (c.GetNextRecord(record.data()) == 0)
                    items.emplace_back(c.GetFieldInt(2, record.data()), c.GetFieldInt(1, record.data()));
                c.DropFilter(f);
            }
            c.Close();
            std::sort(items.begin(), items.end());
            std::string rows;
            for (const auto& [rid, id] : items) {
                if (!rows.empty()) rows += ' ';
                rows.append(std::to_string(rid)).append(1, ',').append(std::to_string(id));
            }
            return rows;
        } catch (const EKorundEngineError& e) {
            return "error: code " + std::to_string(e.ErrorCode);
        }
    }
    // The rows of a SELECT, "a,b" each, separated by blanks, or "error: ...".
    std::string Rows(const std::string& sql) {
        std::string rows;
        const std::string error = Run(sql, &rows);
        return error.empty() ? rows : "error: " + error;
    }

private:
    std::string Run(const std::string& sql, std::string* rows) {
        statement_ = std::make_unique<TQueryStatement>(database_);
        try {
            statement_->Prepare(sql);
            TDataCursor* result = nullptr;
            statement_->Execute(result, 0, {}, {}, false);
            if (rows) {
                if (!result) return "no result";
                std::vector<uint8_t> record = result->NewRecordBuffer();
                result->SetToBegin();
                while (result->GetNextRecord(record.data()) == 0) {
                    if (!rows->empty()) *rows += " ";
                    *rows += std::to_string(result->GetFieldInt(1, record.data())) + "," +
                             std::to_string(result->GetFieldInt(2, record.data()));
                }
            }
        } catch (const EKorundEngineError& e) {
            return "code " + std::to_string(e.ErrorCode);
        }
        return {};
    }

    TDataSession* session_ = nullptr;
    TDataDirectory* database_ = nullptr;
    std::unique_ptr<TQueryStatement> statement_;
};

// Worker w: its rows are w * 1000000 + k, their items 2 per row (item ids
// of all workers interleave, 16 k + w); every answer of the join is
// compared with what the worker committed. Writes the
// first wrong answers to report; the exit code is the number of wrong
// answers (at most 100), 101 for a change that failed.
int Worker(const std::string& folder, int w, const std::string& report) {
    Client client(folder, folder + "/private" + std::to_string(w));
    std::mt19937 rng(static_cast<uint32_t>(w) * 7919u + 1u);
    std::map<int, std::vector<int>> model;  // row id -> its item ids
    std::ofstream out(report);
    int nextRow = 0, nextItem = 0, wrong = 0, queries = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kSeconds);
    auto change = [&](const std::string& sql) {
        const std::string error = client.Change(sql);
        if (error.empty()) return true;
        out << "change failed: " << sql << ": " << error << "\n";
        return false;
    };
    while (std::chrono::steady_clock::now() < end) {
        const int r = w * 1000000 + ++nextRow;
        if (!change("insert into ROWS (ID, OWNER) values (" + std::to_string(r) + ", " + std::to_string(w) + ")"))
            return 101;
        model[r];
        for (int j = 0; j < 2; ++j) {
            const int item = ++nextItem * 16 + w;
            if (!change("insert into ITEMS (ID, RID, N) values (" + std::to_string(item) + ", " + std::to_string(r) +
                        ", 0)"))
                return 101;
            model[r].push_back(item);
        }
        // Rows of nobody's, at random places of the RID index, so that its
        // pages split all over while the others read it.
        for (int j = 0; j < kFillers; ++j) {
            const int item = ++nextItem * 16 + w;
            if (!change("insert into ITEMS (ID, RID, N) values (" + std::to_string(item) + ", " +
                        std::to_string(-1 - static_cast<int>(rng() % 1000000)) + ", 0)"))
                return 101;
        }
        if (rng() % 3 == 0) {
            auto it = model.begin();
            std::advance(it, static_cast<long>(rng() % model.size()));
            if (!change("update ITEMS set N = N + 1 where RID = " + std::to_string(it->first))) return 101;
        }
        if (model.size() > kLiveRows) {
            const int old = model.begin()->first;
            if (!change("delete from ITEMS where RID = " + std::to_string(old))) return 101;
            if (!change("delete from ROWS where ID = " + std::to_string(old))) return 101;
            model.erase(model.begin());
        }
        std::string expected;
        for (const auto& [row, items] : model)
            for (int item : items) {
                if (!expected.empty()) expected += ' ';
                expected.append(std::to_string(row)).append(1, ',').append(std::to_string(item));
            }
        // The same rows through a cursor walk in ID order, which passes the
        // other workers' items between them.
        std::vector<int> rids;
        for (const auto& entry : model) rids.push_back(entry.first);
        const std::string walked = client.FilteredItems(rids);
        ++queries;
        if (walked != expected) {
            if (++wrong <= 5) out << "walk " << queries << ":\n  expected " << expected << "\n  seen     " << walked << "\n";
            if (walked.rfind("error", 0) == 0) return 101;
        }
        for (int q = 0; q < kQueriesPerRound; ++q) {
            const std::string seen = client.Rows(
                "select R.ID, I.ID from ROWS R join ITEMS I on I.RID = R.ID where R.OWNER = " + std::to_string(w) +
                " order by R.ID, I.ID");
            ++queries;
            if (seen != expected) {
                if (++wrong <= 5)
                    out << "query " << queries << ":\n  expected " << expected << "\n  seen     " << seen << "\n";
                if (seen.rfind("error", 0) == 0) return 101;
            }
        }
    }
    out << queries << " queries\n";
    return std::min(wrong, 100);
}

TEST(ConcurrentJoin, EveryAnswerHoldsTheRowsCommittedBeforeIt) {
    ScratchFolder folder;
    {
        Client setup(folder.Path(), folder.Path() + "/private");
        for (const char* sql :
             {"create table ROWS (ID int, OWNER int, primary key (ID))", "create index ROWSOWNER on ROWS (OWNER)",
              "create table ITEMS (ID int, RID int, N int, primary key (ID))", "create index ITEMSRID on ITEMS (RID)"})
            ASSERT_EQ(setup.Change(sql), "") << sql;
    }
    std::vector<pid_t> children;
    for (int w = 1; w <= kWorkers; ++w) {
        const pid_t pid = fork();
        if (pid == 0) {
            int code = 102;
            try {
                code = Worker(folder.Path(), w, folder.Path() + "/report" + std::to_string(w));
            } catch (...) {
            }
            _exit(code);
        }
        children.push_back(pid);
    }
    for (int w = 1; w <= kWorkers; ++w) {
        int status = 0;
        ASSERT_EQ(waitpid(children[static_cast<size_t>(w - 1)], &status, 0), children[static_cast<size_t>(w - 1)]);
        std::ifstream in(folder.Path() + "/report" + std::to_string(w));
        std::stringstream report;
        report << in.rdbuf();
        ASSERT_TRUE(WIFEXITED(status)) << "worker " << w << " ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "worker " << w << ":\n" << report.str();
    }
}

}  // namespace
}  // namespace korund::sqltest
