// A table whose last cursor closes keeps its files open, resting, for the
// next open of the same table in the database: other programs and sessions
// may meanwhile open it for themselves, change, empty, restructure, rename or
// delete it, and the next open must find the table as they left it (or be
// refused as long as one of them holds it exclusively).
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "engine/storage/filelist.h"
#include "platform/os/file.h"
#include "table_fixture.h"

using namespace korund;
using namespace korund::tabletest;
using testutil::ErrorCodeOf;

namespace {

class TableRestingTest : public ::testing::Test {
protected:
    void SetUp() override {
        Database db(dir.Path());
        TDataTable* t = db.Create("T");
        Append(*t, 1, "first");
        db.Close(t);
    }

    // Sets the times of the table's files back, as if they had been left
    // alone for a while: a resting table then trusts their state.
    void Age(const std::string& name) const {
        for (const char* ext : {".DAT", ".IDX", ".BLB"}) {
            timespec times[2];
            clock_gettime(CLOCK_REALTIME, &times[0]);
            times[0].tv_sec -= 10;
            times[1] = times[0];
            utimensat(AT_FDCWD, dir.File(name + ext).c_str(), times, 0);
        }
    }

    // Sets the time of the folder back: its listing, read next, tells at once
    // that a name is not there while the folder stays as it was.
    void AgeFolder() const {
        timespec times[2];
        clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= 10;
        times[1] = times[0];
        utimensat(AT_FDCWD, dir.Path().c_str(), times, 0);
    }

    // Opens the table, reads it once and closes it again: it rests.
    void UseOnce(Database& db, const std::string& name = "T") {
        TDataTable* t = db.Open(name);
        t->LockReadSemaphore();
        Read(*t, 1);
        t->UnlockReadSemaphore();
        db.Close(t);
    }

    // Opens the table and expects its records and the name of the last one.
    static void ExpectRecords(Database& db, int32_t count, const std::string& lastName) {
        TDataTable* t = db.Open("T");
        t->LockReadSemaphore();
        EXPECT_EQ(t->RecordCount(), count);
        EXPECT_EQ(Read(*t, count).Name, lastName);
        t->UnlockReadSemaphore();
        db.Close(t);
    }

    testutil::ScratchDir dir;
    Pipe toChild, toParent;
};

TEST_F(TableRestingTest, TheLastCloseLeavesTheTableRestingAndTheNextOpenTakesItBack) {
    Age("T");
    Database db(dir.Path());
    TDataTable* t = db.Open("T");
    db.Close(t);
    EXPECT_EQ(db.dir->FindTable("T", false), nullptr);
    EXPECT_EQ(db.dir->RestingTableCount(), 1u);
    const int files = GetFileList().Count();

    TDataTable* again = db.Open("t");
    EXPECT_EQ(again, t);
    EXPECT_EQ(db.dir->WokenTableCount(), 1u);
    EXPECT_EQ(db.dir->RestingTableCount(), 0u);
    EXPECT_EQ(GetFileList().Count(), files);
    db.Close(again);
    ExpectRecords(db, 1, "first");
    EXPECT_EQ(db.dir->WokenTableCount(), 2u);

    // Only shared opens take a resting table back.
    TDataTable* exclusive = db.Open("T", true);
    EXPECT_TRUE(exclusive->Exclusive());
    EXPECT_EQ(db.dir->RestingTableCount(), 0u);
    db.Close(exclusive);
    EXPECT_EQ(db.dir->RestingTableCount(), 0u);
}

TEST_F(TableRestingTest, ARestingTableIsTakenBackUnderItsNameWithOrWithoutDat) {
    Age("T");
    Database db(dir.Path());
    TDataTable* t = db.Open("T.DAT");
    db.Close(t);
    // Each open names the table as it was asked for; it rests under that name.
    for (const char* name : {"t", "T.dat", " T.Dat ", "T", "t.DAT"}) {
        TDataTable* again = db.Open(name);
        EXPECT_EQ(again, t) << name;
        EXPECT_EQ(db.dir->RestingTableCount(), 0u) << name;
        db.Close(again);
    }
    EXPECT_EQ(db.dir->WokenTableCount(), 5u);
    for (const char* name : {"T.DA", "T.DAT.DAT", "TT", ".DAT"}) {
        EXPECT_EQ(ErrorCodeOf([&] { db.Open(name); }), KORUND_OSENOENT) << name;
        EXPECT_EQ(db.dir->RestingTableCount(), 1u) << name;
    }
}

TEST_F(TableRestingTest, RestingTablesAreBoundedPerDatabase) {
    Database db(dir.Path());
    const int n = static_cast<int>(TDataDirectory::MaxRestingTables) + 4;
    for (int i = 0; i < n; ++i) db.CreateClosed(Label('R', i));
    for (int i = 0; i < n; ++i) db.Close(db.Open(Label('R', i)));
    EXPECT_EQ(db.dir->RestingTableCount(), TDataDirectory::MaxRestingTables);
    // The first ones went: the last one rests still.
    TDataTable* last = db.Open(Label('R', n - 1));
    EXPECT_EQ(db.dir->RestingTableCount(), TDataDirectory::MaxRestingTables - 1);
    db.Close(last);
    db.dir->CloseRestingTables();
    EXPECT_EQ(db.dir->RestingTableCount(), 0u);
}

TEST_F(TableRestingTest, EachOpenTakesBackTheRestingTableOfItsNameWhereverItRests) {
    // Names alike in their start, their length and their case, rested in one
    // order and asked for in others: each open gets the very table that
    // rested under its name, and the others rest on.
    const std::vector<std::string> names = {"A", "AB", "B", "BA", "A1", "AA"};
    Database db(dir.Path());
    for (const std::string& name : names) {
        db.CreateClosed(name);
        Age(name);
    }
    const std::vector<std::vector<int>> orders = {
        {0, 1, 2, 3, 4, 5}, {5, 4, 3, 2, 1, 0}, {2, 0, 5, 1, 3, 4}, {4, 4, 1, 1, 0, 5}, {3, 5, 0, 0, 2, 1}};
    for (const std::vector<int>& order : orders) {
        std::map<std::string, TDataTable*> rested;
        db.dir->CloseRestingTables();
        for (const std::string& name : names) {
            TDataTable* t = db.Open(name);
            rested[name] = t;
            // While open it is found under each form of its name alone.
            std::string lower = name;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            for (const std::string& form : {name, lower + ".dat", " " + name + ".DAT ", " " + lower})
                EXPECT_EQ(db.dir->FindTable(form, false), t) << form;
            for (const std::string& other : {name + "A", name + ".DA", name + ".DAT.DAT", name.substr(1)})
                EXPECT_EQ(db.dir->FindTable(other, false), nullptr) << other;
            EXPECT_EQ(db.dir->FindTable(name, true), nullptr) << name;
            db.Close(t);
        }
        ASSERT_EQ(db.dir->RestingTableCount(), names.size());
        std::set<std::string> taken;
        for (const int i : order) {
            std::string asked = names[static_cast<size_t>(i)];
            // Asked for in another case, with or without ".DAT".
            if (i % 2 == 1) {
                for (char& c : asked) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                asked += ".dat";
            }
            const uint64_t woken = db.dir->WokenTableCount();
            TDataTable* t = db.Open(asked);
            // Taken back from rest, not opened anew (a new table could take
            // the old one's place in memory).
            EXPECT_EQ(db.dir->WokenTableCount(), woken + 1) << asked;
            if (!taken.count(names[static_cast<size_t>(i)])) {
                EXPECT_EQ(t, rested[names[static_cast<size_t>(i)]]) << asked;
                taken.insert(names[static_cast<size_t>(i)]);
            }
            // The one taken now rests last; the others kept their tables.
            rested[names[static_cast<size_t>(i)]] = t;
            EXPECT_EQ(db.dir->RestingTableCount(), names.size() - 1) << asked;
            db.Close(t);
        }
        for (const std::string& name : names) {
            const uint64_t woken = db.dir->WokenTableCount();
            TDataTable* t = db.Open(name);
            EXPECT_EQ(db.dir->WokenTableCount(), woken + 1) << name;
            EXPECT_EQ(t, rested[name]) << name;
            db.Close(t);
        }
    }
}

TEST_F(TableRestingTest, ARestingTableCanBeRenamedDeletedAndCreatedAnew) {
    Database db(dir.Path());
    UseOnce(db);
    ASSERT_EQ(db.dir->RestingTableCount(), 1u);
    EXPECT_EQ(db.dir->RenameTable("T", "U", false, false), 0);
    EXPECT_EQ(db.dir->RestingTableCount(), 0u);
    EXPECT_FALSE(db.dir->TableExists("T", false));
    UseOnce(db, "U");
    EXPECT_EQ(db.dir->DeleteTable("U", false), 0);
    EXPECT_FALSE(db.dir->TableExists("U", false));
    EXPECT_EQ(ErrorCodeOf([&] { db.Open("U"); }), KORUND_OSENOENT);

    db.CreateClosed("T", /*withBlob=*/true);
    TDataTable* t = db.Open("T");
    EXPECT_EQ(t->FieldCount(), 3);
    EXPECT_EQ(t->RecordCount(), 0);
    db.Close(t);
}

TEST_F(TableRestingTest, FilesRemovedBehindARestingTableAreGone) {
    Age("T");
    Database db(dir.Path());
    UseOnce(db);
    ASSERT_EQ(db.dir->RestingTableCount(), 1u);
    // Nothing holds the files against a delete by another program.
    ASSERT_EQ(unlink(dir.File("T.DAT").c_str()), 0);
    ASSERT_EQ(unlink(dir.File("T.IDX").c_str()), 0);
    EXPECT_FALSE(db.dir->TableExists("T", false));
    EXPECT_FALSE(GetFileList().FileExists(dir.File("T.DAT"), false));
    EXPECT_EQ(ErrorCodeOf([&] { db.Open("T"); }), KORUND_OSENOENT);
    EXPECT_EQ(db.dir->WokenTableCount(), 0u);
}

// What another process does to the table between two uses of a resting one,
// and what the next use finds, with the files' state settled before or not.
struct TChange {
    const char* Name;
    std::function<void(Database&)> Make;
    int32_t Records;  // what the next open finds, when it opens
    int32_t LastKey;
    int FieldCount;
    uint16_t OpenError;  // or the error of the next open
};

TEST_F(TableRestingTest, WhatAnotherProcessDidBetweenTwoUsesIsSeen) {
    const TChange changes[] = {
        {"append", [](Database& db) {
             TDataTable* t = db.Open("T");
             Append(*t, 2, "second");
             db.Close(t);
         }, 2, 2, 2, 0},
        {"empty exclusively", [](Database& db) {
             TDataTable* t = db.Open("T", true);
             t->EmptyTable();
             db.Close(t);
         }, 0, 0, 2, 0},
        {"empty and refill exclusively", [](Database& db) {
             TDataTable* t = db.Open("T", true);
             t->EmptyTable();
             Append(*t, 7, "other");
             db.Close(t);
         }, 1, 7, 2, 0},
        {"restructure", [](Database& db) {
             EXPECT_EQ(db.dir->DeleteTable("T", false), 0);
             TDataTable* t = db.Create("T", /*withBlob=*/true);
             Append(*t, 7, "other");
             Append(*t, 8, "more");
             db.Close(t);
         }, 2, 8, 3, 0},
        {"delete", [](Database& db) { EXPECT_EQ(db.dir->DeleteTable("T", false), 0); }, 0, 0, 0, KORUND_OSENOENT},
        {"rename away", [](Database& db) { EXPECT_EQ(db.dir->RenameTable("T", "GONE", false, false), 0); }, 0, 0, 0,
         KORUND_OSENOENT},
    };
    for (const TChange& change : changes) {
        for (bool settled : {false, true}) {
            SCOPED_TRACE(std::string(change.Name) + (settled ? ", settled" : ""));
            {
                Database fresh(dir.Path());
                ErrorCodeOf([&] { fresh.dir->DeleteTable("GONE", false); });
                ErrorCodeOf([&] { fresh.dir->DeleteTable("T", false); });
            }
            SetUp();
            if (settled) Age("T");
            Database db(dir.Path());
            UseOnce(db);
            ASSERT_EQ(db.dir->RestingTableCount(), 1u);
            pid_t child = Spawn([&] {
                Database other(dir.Path());
                change.Make(other);
                return ::testing::Test::HasFailure() ? 1 : 0;
            });
            ASSERT_EQ(Join(child), 0);
            if (change.OpenError != 0) {
                EXPECT_EQ(ErrorCodeOf([&] { db.Open("T"); }), change.OpenError);
                EXPECT_FALSE(db.dir->TableExists("T", false));
                continue;
            }
            TDataTable* t = db.Open("T");
            // Whatever changed the files, the table is opened anew.
            EXPECT_EQ(db.dir->WokenTableCount(), 0u);
            t->LockReadSemaphore();
            EXPECT_EQ(t->FieldCount(), change.FieldCount);
            EXPECT_EQ(t->RecordCount(), change.Records);
            if (change.Records > 0) {
                EXPECT_EQ(Read(*t, change.Records).Key, change.LastKey);
            }
            t->UnlockReadSemaphore();
            db.Close(t);
        }
    }
}

// While the folder keeps its listing, a take-back may take the state of the
// files from the open files; a file replaced under its name is still seen,
// also when the name is a link into another folder (whose change the
// listing does not show).
TEST_F(TableRestingTest, AFileReplacedUnderItsNameIsSeenWhileTheFolderKeepsItsListing) {
    struct TCase {
        const char* Name;
        bool Link;
        bool Replace;
    };
    const TCase cases[] = {
        {"left alone", false, false},
        {"left alone behind a link", true, false},
        {"replaced in the folder", false, true},
        {"replaced behind a link", true, true},
    };
    const std::string elsewhere = dir.File("ELSEWHERE");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        {
            Database fresh(dir.Path());
            ErrorCodeOf([&] { fresh.dir->DeleteTable("T", false); });
        }
        std::filesystem::remove_all(elsewhere);
        SetUp();
        const std::string data = dir.File("T.DAT");
        if (c.Link) {
            // The name leads through a link to a folder that another link
            // can take the place of.
            for (const char* folder : {"/A", "/B"}) std::filesystem::create_directories(elsewhere + folder);
            std::filesystem::rename(data, elsewhere + "/A/T.DAT");
            std::filesystem::copy_file(elsewhere + "/A/T.DAT", elsewhere + "/B/T.DAT");
            std::filesystem::create_directory_symlink("A", elsewhere + "/NOW");
            std::filesystem::create_symlink(elsewhere + "/NOW/T.DAT", data);
        }
        Age("T");
        AgeFolder();
        Database db(dir.Path());
        // The first take-back looks at the names, the next ones may not.
        for (int n = 0; n < 3; ++n) UseOnce(db);
        ASSERT_EQ(db.dir->WokenTableCount(), 2u);
        // The same bytes in another file under the same name.
        if (c.Replace && c.Link) {
            std::filesystem::create_directory_symlink("B", elsewhere + "/NEXT");
            std::filesystem::rename(elsewhere + "/NEXT", elsewhere + "/NOW");
        } else if (c.Replace) {
            std::filesystem::copy_file(data, data + ".NEW");
            std::filesystem::rename(data + ".NEW", data);
        }
        ExpectRecords(db, 1, "first");
        // A replaced file makes the table opened anew.
        EXPECT_EQ(db.dir->WokenTableCount(), c.Replace ? 2u : 3u);
    }
    std::filesystem::remove_all(elsewhere);
}

// The look for a restructure that stopped runs before every take-back, also
// once the resting table keeps it and the folder had long been left alone:
// an intent file made behind this process's back, in any case of its name,
// is settled first, and one a live restructure holds refuses the open.
TEST_F(TableRestingTest, ARestructureLeftBesideARestingTableIsSeen) {
    Age("T");
    AgeFolder();
    Database db(dir.Path());
    UseOnce(db);
    UseOnce(db);
    UseOnce(db);
    EXPECT_EQ(db.dir->WokenTableCount(), 2u);
    for (const char* intent : {"t.rst", "T.RST"}) {
        SCOPED_TRACE(intent);
        // An intent file that does not check: its writer stopped before the
        // swap began, and it is deleted.
        {
            std::FILE* f = std::fopen(dir.File(intent).c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fputs("half", f);
            std::fclose(f);
        }
        ExpectRecords(db, 1, "first");
        struct stat st;
        EXPECT_NE(stat(dir.File(intent).c_str(), &st), 0);
        AgeFolder();
        UseOnce(db);
        UseOnce(db);
    }
    const uint64_t woken = db.dir->WokenTableCount();
    {
        namespace os = platform::os;
        os::File live = os::File::Create(dir.File("T.RST"));  // read/write and exclusive
        ASSERT_TRUE(live.IsValid());
        EXPECT_EQ(ErrorCodeOf([&] { db.Open("T"); }), KORUND_OSEACCES);
        EXPECT_EQ(db.dir->RestingTableCount(), 0u);
    }
    std::remove(dir.File("T.RST").c_str());
    ExpectRecords(db, 1, "first");
    EXPECT_EQ(db.dir->WokenTableCount(), woken);
}

TEST_F(TableRestingTest, AnotherProcessMayOpenARestingTableForItself) {
    Age("T");
    Database db(dir.Path());
    UseOnce(db);
    pid_t child = Spawn([&] {
        Database other(dir.Path());
        TDataTable* t = other.Open("T", true);
        Append(*t, 2, "mine");
        toParent.Send('x');
        if (toChild.Receive() != 'c') return 1;
        other.Close(t);
        toParent.Send('d');
        return 0;
    });
    ASSERT_EQ(toParent.Receive(), 'x');
    // As long as the other program holds it, the table is in use.
    EXPECT_EQ(ErrorCodeOf([&] { db.Open("T"); }), KORUND_OSEACCES);
    toChild.Send('c');
    ASSERT_EQ(toParent.Receive(), 'd');
    EXPECT_EQ(Join(child), 0);
    ExpectRecords(db, 2, "mine");
}

TEST_F(TableRestingTest, ATableInUseByAnotherProcessIsRefusedToAnExclusiveOpenAsBefore) {
    Age("T");
    pid_t child = Spawn([&] {
        if (toChild.Receive() != 'o') return 1;
        Database other(dir.Path());
        const int refused = ErrorCodeOf([&] { other.Open("T", true); });
        toParent.Send('r');
        if (toChild.Receive() != 'g') return 1;
        // Now the table only rests in the parent.
        const int taken = ErrorCodeOf([&] { other.Close(other.Open("T", true)); });
        return refused == KORUND_OSEACCES && taken == 0 ? 0 : 2;
    });
    Database db(dir.Path());
    TDataTable* t = db.Open("T");
    toChild.Send('o');
    ASSERT_EQ(toParent.Receive(), 'r');
    db.Close(t);
    ASSERT_EQ(db.dir->RestingTableCount(), 1u);
    toChild.Send('g');
    EXPECT_EQ(Join(child), 0);
}

TEST_F(TableRestingTest, AnotherSessionOfTheProcessMayOpenARestingTableForItself) {
    Age("T");
    Database a(dir.Path(), "A");
    UseOnce(a);
    ASSERT_EQ(a.dir->RestingTableCount(), 1u);
    {
        Database b(dir.Path(), "B");
        TDataTable* t = b.Open("T", true);
        ASSERT_NE(t, nullptr);
        Append(*t, 2, "from b");
        EXPECT_EQ(ErrorCodeOf([&] { a.Open("T"); }), KORUND_OSEACCES);
        b.Close(t);
    }
    ExpectRecords(a, 2, "from b");

    // A shared open of the other session shares the resting files, and its
    // changes show in the change counters.
    Database b(dir.Path(), "B");
    TDataTable* shared = b.Open("T");
    Append(*shared, 3, "third");
    b.Close(shared);
    ExpectRecords(a, 3, "third");
}

}  // namespace
