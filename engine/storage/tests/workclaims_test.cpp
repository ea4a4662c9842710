// Work files of stopped processes: a child makes a temporary table and a
// sort-run name in the private directory and is killed; the next session
// that starts on the folder removes them, but never the files of a child
// that still runs, nor a file that took a claimed name later, nor a user's
// table that merely looks like a temporary one.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "engine/storage/datadirectory.h"
#include "engine/storage/filelist.h"
#include "engine/storage/workclaims.h"
#include "engine/storage/workfiles.h"
#include "platform/os/file.h"
#include "table_fixture.h"

using namespace korund;
using namespace korund::tabletest;

namespace {

std::set<std::string> FilesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

bool AnyEndsWith(const std::set<std::string>& names, const std::string& ext) {
    for (const std::string& n : names)
        if (n.size() >= ext.size() && n.compare(n.size() - ext.size(), ext.size(), ext) == 0) return true;
    return false;
}

// A child that makes a temporary table with a blob and a work file in dir,
// tells the parent, and waits to be killed.
pid_t MakeWorkFilesAndWait(const std::string& dir, Pipe& ready) {
    return Spawn([&]() -> int {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // it waits no longer than the test
        Database db(dir);
        const std::string name = db.dir->GetTempTableName(false);
        TDataTable* t = nullptr;
        if (db.dir->CreateTable(name, t, /*temporary=*/true, false, Definition(true)) != 0) return 1;
        Append(*t, 1, "eins");
        GetUniqueFileName(dir, ".TMP", false);
        ready.Send('r');
        for (;;) pause();
    });
}

void SendLine(Pipe& pipe, const std::string& text) {
    for (char c : text + "\n") pipe.Send(c);
}

std::string ReceiveLine(Pipe& pipe) {
    std::string text;
    for (char c = pipe.Receive(); c != 0 && c != '\n'; c = pipe.Receive()) text += c;
    return text;
}

// The claim list a result name was formed from.
std::string ListOfName(const std::string& name) {
    return name.substr(0, name.rfind('_')) + WorkClaimExt;
}

void KillAndJoin(pid_t pid) {
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

TEST(WorkClaims, TheNextSessionRemovesTheWorkFilesOfAKilledProcess) {
    testutil::ScratchDir dir;
    Database user(dir.Path());
    user.CreateClosed("12340");  // a user's table with a name like a temporary one
    Pipe ready;
    const pid_t child = MakeWorkFilesAndWait(dir.Path(), ready);
    ASSERT_EQ(ready.Receive(), 'r');
    const std::set<std::string> live = FilesIn(dir.Path());
    EXPECT_TRUE(AnyEndsWith(live, ".WRK"));
    EXPECT_TRUE(AnyEndsWith(live, ".TMP"));
    EXPECT_TRUE(AnyEndsWith(live, ".BLB"));
    const size_t withChild = live.size();

    // While the child runs its files stay.
    {
        TDataSession starting;
        starting.SetPrivateDir(dir.Path());
    }
    EXPECT_EQ(FilesIn(dir.Path()).size(), withChild);

    KillAndJoin(child);
    {
        TDataSession starting;
        starting.SetPrivateDir(dir.Path());
    }
    const std::set<std::string> after = FilesIn(dir.Path());
    EXPECT_FALSE(AnyEndsWith(after, ".WRK"));
    EXPECT_FALSE(AnyEndsWith(after, ".TMP"));
    EXPECT_FALSE(AnyEndsWith(after, ".BLB"));
    // Only the user's table is left.
    EXPECT_EQ(after, (std::set<std::string>{"12340.DAT", "12340.IDX"}));
    EXPECT_TRUE(user.dir->TableExists("12340", false));
}

TEST(WorkClaims, AFileThatTookAClaimedNameLaterStays) {
    testutil::ScratchDir dir;
    const pid_t child = Spawn([&]() -> int {
        std::string name = GetUniqueFileName(dir.Path(), ".TMP", false);
        std::replace(name.begin(), name.end(), '\\', '/');
        // The work file goes as its process is done with it; a file of
        // another kind takes the name (and perhaps the inode number).
        std::filesystem::remove(name);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ofstream(name) << "kept";
        _exit(0);
    });
    EXPECT_EQ(Join(child), 0);
    std::set<std::string> before = FilesIn(dir.Path());
    ASSERT_EQ(before.size(), 2u);  // the file and the child's list
    TDataSession starting;
    starting.SetPrivateDir(dir.Path());
    const std::set<std::string> after = FilesIn(dir.Path());
    ASSERT_EQ(after.size(), 1u);
    EXPECT_FALSE(AnyEndsWith(after, ".WRK"));
    EXPECT_TRUE(AnyEndsWith(after, ".TMP"));
}

TEST(WorkClaims, ANameClaimedBeforeItsFileCountsOnlyForAnEmptyFile) {
    testutil::ScratchDir dir;
    const pid_t child = Spawn([&]() -> int {
        // Stopped between the claim of each name and the claim of its file.
        ClaimWorkFileName(dir.Path() + "\\55550.TMP", false);
        std::ofstream(dir.File("55550.TMP"));
        ClaimWorkFileName(dir.Path() + "\\55551.DAT", true);
        std::ofstream(dir.File("55551.DAT")) << "another's";
        ClaimWorkFileName(dir.Path() + "\\55552.TMP", false);
        WithdrawWorkFileName(dir.Path() + "\\55552.TMP");
        std::ofstream(dir.File("55552.TMP"));
        _exit(0);
    });
    EXPECT_EQ(Join(child), 0);
    RemoveLeftWorkFiles(dir.Path());
    EXPECT_EQ(FilesIn(dir.Path()), (std::set<std::string>{"55551.DAT", "55552.TMP"}));
}

TEST(WorkClaims, AListGoesWithItsProcessWhenItsFilesAreGone) {
    testutil::ScratchDir kept, done;
    const pid_t child = fork();
    if (child == 0) {
        GetUniqueFileName(kept.Path(), ".TMP", false);
        std::string name = GetUniqueFileName(done.Path(), ".TMP", false);
        std::replace(name.begin(), name.end(), '\\', '/');
        std::filesystem::remove(name);
        std::exit(0);
    }
    EXPECT_EQ(Join(child), 0);
    EXPECT_TRUE(FilesIn(done.Path()).empty());
    // A list whose file is still there stays for the next session.
    EXPECT_TRUE(AnyEndsWith(FilesIn(kept.Path()), ".WRK"));
    EXPECT_TRUE(AnyEndsWith(FilesIn(kept.Path()), ".TMP"));
}

TEST(WorkClaims, AClaimListOfThisProcessIsKept) {
    testutil::ScratchDir dir;
    GetUniqueFileName(dir.Path(), ".TMP", false);
    RemoveLeftWorkFiles(dir.Path());
    EXPECT_TRUE(AnyEndsWith(FilesIn(dir.Path()), ".TMP"));
    EXPECT_TRUE(AnyEndsWith(FilesIn(dir.Path()), ".WRK"));
}

// Results held in memory take their names from the claim list of their
// process in the private folder: no file is made for them, two processes on
// one folder never form the same name, two sessions of one process are kept
// apart by the memory file list, and a killed process leaves only its list,
// which the next session that starts there removes.
TEST(WorkClaims, ResultNamesComeFromTheListOfTheirProcess) {
    testutil::ScratchDir dir;
    Database a(dir.Path()), b(dir.Path(), "Other");
    std::string folder;
    const std::string first = a.dir->GetMemoryResultName(dir.Path(), folder);
    EXPECT_EQ(folder, platform::os::ResolvePath(dir.Path())->Bytes());
    const std::string second = b.dir->GetMemoryResultName(dir.Path(), folder);
    EXPECT_NE(first, second);
    EXPECT_EQ(ListOfName(first), ListOfName(second));
    EXPECT_NE(GetFileList().FindFile(first, true), nullptr);
    EXPECT_NE(GetFileList().FindFile(second, true), nullptr);

    Pipe names;
    const pid_t child = Spawn([&]() -> int {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        Database db(dir.Path());
        std::string native;
        SendLine(names, db.dir->GetMemoryResultName(dir.Path(), native));
        for (;;) pause();
    });
    const std::string childs = ReceiveLine(names);
    ASSERT_FALSE(childs.empty());
    EXPECT_NE(childs, first);
    EXPECT_NE(childs, second);
    EXPECT_NE(ListOfName(childs), ListOfName(first));
    // Nothing but the two lists.
    EXPECT_EQ(FilesIn(dir.Path()), (std::set<std::string>{ListOfName(first), ListOfName(childs)}));
    // While the child runs its list stays; once it is killed, the next
    // session removes it.
    {
        TDataSession starting;
        starting.SetPrivateDir(dir.Path());
    }
    EXPECT_EQ(FilesIn(dir.Path()).size(), 2u);
    KillAndJoin(child);
    {
        TDataSession starting;
        starting.SetPrivateDir(dir.Path());
    }
    EXPECT_EQ(FilesIn(dir.Path()), (std::set<std::string>{ListOfName(first)}));
    GetFileList().DeleteFile(first, true);
    GetFileList().DeleteFile(second, true);
}

// A list of the name a process would take first that another holds (a
// process of the same id on another machine sharing the folder) is not
// taken over: the process makes a list of another name, so its result names
// are not the other's.
TEST(WorkClaims, AListHeldUnderTheSameProcessIdIsNotTakenOver) {
    testutil::ScratchDir dir;
    Pipe go;
    const pid_t child = Spawn([&]() -> int {
        if (go.Receive() != 'g') return 2;
        TDataSession session;
        session.SetPrivateDir(dir.Path());
        TDataDirectory* db = OpenDirectory(session, "DB", dir.Path());
        std::string native;
        const std::string name = db->GetMemoryResultName(dir.Path(), native);
        CloseDirectory(session, db);
        return name.rfind("KORUND" + std::to_string(getpid()) + "_1_", 0) == 0 ? 0 : 1;
    });
    const std::string held = "KORUND" + std::to_string(child) + "_0" + WorkClaimExt;
    platform::os::File other = platform::os::File::CreateNew(platform::os::ResolvePath(dir.Path())->Child(held),
                                                             platform::os::Share::Exclusive, /*private_=*/true);
    ASSERT_TRUE(other);
    go.Send('g');
    EXPECT_EQ(Join(child), 0);
    EXPECT_TRUE(FilesIn(dir.Path()).count(held));
}

}  // namespace
