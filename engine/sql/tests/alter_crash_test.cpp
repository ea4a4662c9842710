// ALTER TABLE stopped at every rename, delete and flush of its file swap, in
// a folder that is the session's private directory too (as the data pool
// has it): the next start runs "create table if not exists" and reads the
// table, which has its old or its new columns and every row.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/os/faultpoints.h"
#include "selectfixture.h"

using namespace korund;
using namespace korund::sqltest;

namespace {

namespace os = platform::os;
namespace fs = std::filesystem;

class AlterCrash : public SelectTest {
protected:
    void SetUp() override {
        SelectTest::SetUp();
        ASSERT_EQ(Run("create table BAU (ID autoinc, CODE varchar(12), N integer, primary key (CODE))"), "");
        for (int i = 0; i < 60; ++i)
            ASSERT_EQ(Run("insert into BAU (CODE, N) values ('C" + std::to_string(100 + i) + "', " +
                          std::to_string(i * 7) + ")"),
                      "");
        expected = Rows("select CODE, N from BAU order by CODE");
        statement.reset();
        template_ = fs::path(folder.Path()) / "template";
        fs::create_directory(template_);
        for (const char* ext : {".DAT", ".IDX"}) fs::copy_file(fs::path(folder.Path()) / ("BAU" + std::string(ext)),
                                                             template_ / ("BAU" + std::string(ext)));
    }
    // The data pool's start on a copy of the table, once the child stopped.
    void Start(const std::string& dir) {
        statement.reset();
        CloseDirectory(*session, database);
        session->SetPrivateDir(dir);
        database = OpenDirectory(*session, dir, dir);
    }
    std::string NewRound() {
        const fs::path dir = fs::path(folder.Path()) / ("round" + std::to_string(++round));
        fs::copy(template_, dir);
        return dir.string();
    }
    // Runs the ALTER in a child on dir, which ends itself at fault point n
    // (never when n is 0); the points passed go to fd when it is not -1.
    int Child(const std::string& dir, int n, int fd) {
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            Start(dir);
            int seen = 0;
            os::SetFaultHook([&](os::FaultPoint point, std::string_view) {
                // The steps of a file swap: renames, deletes and flushes.
                if (point == os::FaultPoint::Write || point == os::FaultPoint::Resize ||
                    point == os::FaultPoint::Create)
                    return true;
                if (fd >= 0) (void)!write(fd, "x", 1);
                if (++seen == n) _exit(9);
                return true;
            });
            const std::string error = Run("alter table BAU add NEU integer");
            os::SetFaultHook(nullptr);
            _exit(error.empty() ? 0 : 3);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string expected;
    fs::path template_;
    int round = 0;
};

TEST_F(AlterCrash, TheNextStartFindsTheOldOrTheNewTableWithEveryRow) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(Child(NewRound(), 0, fds[1]), 0);
    close(fds[1]);
    int points = 0;
    char buf[64];
    for (ssize_t got; (got = read(fds[0], buf, sizeof buf)) > 0;) points += static_cast<int>(got);
    close(fds[0]);
    ASSERT_GT(points, 5);
    for (int n = 1; n <= points; ++n) {
        SCOPED_TRACE("stopped at point " + std::to_string(n) + " of " + std::to_string(points));
        const std::string dir = NewRound();
        EXPECT_EQ(Child(dir, n, -1), 9);
        Start(dir);
        EXPECT_EQ(Run("create table if not exists BAU (ID autoinc, CODE varchar(12), N integer)"), "");
        EXPECT_EQ(Rows("select CODE, N from BAU order by CODE"), expected);
        const TSelectResult all = Select("select * from BAU");
        EXPECT_TRUE(all.Columns == "ID,CODE,N" || all.Columns == "ID,CODE,N,NEU") << all.Columns;
        EXPECT_FALSE(fs::exists(fs::path(dir) / "BAU.RST"));
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string ext = e.path().extension().string();
            EXPECT_TRUE(ext == ".DAT" || ext == ".IDX" || ext == ".DBK" || ext == ".IBK" || ext == ".WRK")
                << e.path().filename();
        }
    }
}

}  // namespace
