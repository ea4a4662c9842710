// Databases and their table registry: finding databases by directory, the
// in-memory database, opening, creating, renaming and deleting tables, and
// temporary table names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/baseroutines.h"
#include "engine/storage/engine.h"
#include "engine/storage/filelist.h"
#include "platform/os/sysinfo.h"
#include "table_fixture.h"

using namespace korund;
using namespace korund::tabletest;
using testutil::ErrorCodeOf;

namespace {

TEST(DirectoryOpen, MemoryDatabaseAndDefaultDirectory) {
    TDataSession session;
    session.SetDefaultDir("/some/where");
    TDataDirectory* m1 = OpenDirectory(session, "Memory", "");
    TDataDirectory* m2 = OpenDirectory(session, "MEMORY", "  ");
    EXPECT_EQ(m1, m2);
    EXPECT_EQ(m1->DirectoryPath(), "");
    EXPECT_EQ(m1->ReferenceCount(), 2);
    TDataDirectory* other = OpenDirectory(session, "Other", "");
    EXPECT_NE(other, m1);
    EXPECT_EQ(other->DirectoryPath(), session.GetDefaultDir());
    EXPECT_EQ(other->GetDatabaseName(), session.GetDefaultDir());
    CloseDirectory(session, m1);
    EXPECT_EQ(m1, nullptr);
    EXPECT_EQ(session.Databases.size(), 2u);
    CloseDirectory(session, m2);
    CloseDirectory(session, other);
    EXPECT_TRUE(session.Databases.empty());
}

TEST(DirectoryOpen, AClosedMemoryDatabaseOpensAgainAsNew) {
    TDataSession session;
    TDataDirectory* memory = OpenDirectory(session, "Memory", "");
    // Left in a transaction: whatever comes next is out of it.
    memory->StartTransaction();
    ASSERT_TRUE(memory->InTransaction());
    CloseDirectory(session, memory);
    EXPECT_TRUE(session.Databases.empty());
    for (const char* name : {"MEMORY", " Memory", "memory"}) {
        TDataDirectory* again = OpenDirectory(session, name, "");
        EXPECT_EQ(again->DatabaseNameText(), name);
        EXPECT_EQ(again->DirectoryPath(), "");
        EXPECT_EQ(again->ReferenceCount(), 1);
        EXPECT_FALSE(again->InTransaction());
        EXPECT_TRUE(again->Tables().empty());
        EXPECT_EQ(again->RestingTableCount(), 0u);
        ASSERT_EQ(session.Databases.size(), 1u);
        EXPECT_EQ(session.Databases.front()->AsDirectory(), again);
        // Opened twice, closed once: still the session's.
        TDataDirectory* second = OpenDirectory(session, "Memory", "");
        EXPECT_EQ(second, again);
        CloseDirectory(session, second);
        EXPECT_EQ(session.Databases.size(), 1u);
        again->StartTransaction();
        if (name[0] == 'm') again->Rollback();
        CloseDirectory(session, again);
        EXPECT_TRUE(session.Databases.empty());
    }
}

TEST(DirectoryOpen, TwoNamesForOneDirectoryShareOneDatabase) {
    testutil::ScratchDir dir;
    TDataSession session;
    TDataDirectory* a = OpenDirectory(session, "First", "  " + dir.Path() + "  ");
    TDataDirectory* b = OpenDirectory(session, "Second", dir.Path() + "/");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->DatabaseNameText(), "First");
    EXPECT_EQ(a->DirectoryPath(), dir.Path() + "\\");
    TDataTable* t = nullptr;
    ASSERT_EQ(a->CreateTable("T", t, false, false, Definition()), 0);
    EXPECT_EQ(b->FindTable("T", false), t);
    EXPECT_EQ(a->CloseTable(t, false, false, false), 0);
    CloseDirectory(session, a);
    CloseDirectory(session, b);
}

TEST(DirectoryOpen, FoldersCompareTrimmedWithEitherDelimiterAndOneAtTheEnd) {
    struct Case {
        const char* A;
        const char* B;
        bool Same;
    };
    const Case cases[] = {
        {"/x/y", "/x/y\\", true},    {"/x/y/", "\\x\\y", true},    {"  /X/Y ", "/x/y", true},
        {"/x/\xE4", "/X/\xC4", true}, {"/", "\\", true},            {"", "  ", true},
        {"/x/y", "/x/yz", false},     {"/x/y\\\\", "/x/y", false}, {"", "\\", false},
        {"/x/y", "", false},          {"/x/y", "/x/z", false},
        // Trimmed before the delimiter at the end goes: a blank before it stays.
        {" /x/y\\ ", "/x/y", true},    {"/x/y \\", "/x/y", false},  {"/x/y \\", "/x/y ", false},
        {"\\ ", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameDirectory(c.A, c.B), c.Same) << "'" << c.A << "' / '" << c.B << "'";
        EXPECT_EQ(SameDirectory(c.B, c.A), c.Same) << "'" << c.B << "' / '" << c.A << "'";
    }
}

TEST(DirectoryOpen, AFolderTextFindsTheDatabaseItsSessionTextNames) {
    // Texts around the session's length cut (a delimiter is added to one
    // without, and the cut leaves room for it), with either delimiter, spaces
    // and case. Each database made from one text is found by every other text
    // whose session text names the same folder, and holds its own text as
    // the session writes it.
    const std::string deep = "/no/such/folder/" + std::string(MaxSessionTextLength, 'd');
    const auto cut = [&](size_t n) { return deep.substr(0, n); };
    const std::vector<std::string> texts = {
        "/no/such/a",         "/no/such/a/",        " \\no\\such\\A ", "/no/such/a//",
        "/no/such/ab",        cut(MaxSessionTextLength - 2), cut(MaxSessionTextLength - 1),
        cut(MaxSessionTextLength - 1) + "/",          cut(MaxSessionTextLength),
        cut(MaxSessionTextLength) + "\\",           cut(MaxSessionTextLength + 1),
        "  " + cut(MaxSessionTextLength - 1) + "  ",  cut(MaxSessionTextLength + 40),
    };
    for (const std::string& made : texts) {
        TDataSession session;
        TDataDirectory* first = OpenDirectory(session, "First", made);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->DirectoryPath(), SessionDirectoryText(made)) << made;
        for (const std::string& asked : texts) {
            TDataDirectory* again = OpenDirectory(session, "Again", asked);
            const bool same = SameDirectory(SessionDirectoryText(made), SessionDirectoryText(asked));
            EXPECT_EQ(again == first, same) << "'" << made << "' then '" << asked << "'";
            if (again != first) {
                EXPECT_EQ(again->DirectoryPath(), SessionDirectoryText(asked)) << asked;
            }
            CloseDirectory(session, again);
        }
        EXPECT_EQ(first->ReferenceCount(), 1);
        CloseDirectory(session, first);
        EXPECT_TRUE(session.Databases.empty());
    }
}

class DirectoryTest : public ::testing::Test {
protected:
    testutil::ScratchDir dir;
};

TEST_F(DirectoryTest, ExclusiveUseConflicts) {
    Database db(dir.Path());
    db.CreateClosed("T");
    TDataTable* shared = db.Open("T");
    TDataTable* t = nullptr;
    EXPECT_EQ(db.dir->OpenTable("T", t, false, false, false, false, false, true), -11013);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(db.dir->OpenTable("T", t, false, false, false, false, true, true), 0);
    EXPECT_EQ(t, shared);
    EXPECT_EQ(shared->CursorCount(), 2);
    db.Close(t);
    db.Close(shared);

    TDataTable* exclusive = db.Open("T", true);
    EXPECT_EQ(db.dir->OpenTable("t.dat", t, false, false, false, false, false, false), -11013);
    EXPECT_EQ(db.dir->OpenTable("T", t, false, false, false, false, true, false), 0);
    EXPECT_EQ(t, exclusive);
    db.Close(t);
    db.Close(exclusive);
}

TEST_F(DirectoryTest, SharedOpenCountFollowsTheQueryFlags) {
    Database db(dir.Path());
    db.CreateClosed("T");
    TDataTable* a = nullptr;
    TDataTable* b = nullptr;
    ASSERT_EQ(db.dir->OpenTable("T", a, true, false, false, false, false, false), 0);
    EXPECT_EQ(a->SharedOpenCount(), 0);
    ASSERT_EQ(db.dir->OpenTable("T", b, true, true, false, false, false, false), 0);
    EXPECT_EQ(a->SharedOpenCount(), 1);
    EXPECT_EQ(db.dir->CloseTable(b, false, true, true), 0);
    EXPECT_EQ(a->SharedOpenCount(), 0);
    EXPECT_EQ(db.dir->CloseTable(a, false, true, false), 0);
}

TEST_F(DirectoryTest, UnregisteredTableAndTablesInUse) {
    Database db(dir.Path());
    TDataTable stray(db.dir);
    EXPECT_EQ(db.dir->CloseTable(&stray, false, false, false), -11010);
    db.CreateClosed("T", true);
    TDataTable* t = db.Open("T");
    TDataTable* created = nullptr;
    EXPECT_EQ(db.dir->CreateTable("T", created, false, false, Definition()), -11013);
    EXPECT_EQ(db.dir->RenameTable("T", "U", false, false), -11013);
    EXPECT_EQ(db.dir->DeleteTable("T", false), -11013);
    EXPECT_TRUE(db.dir->TableExists("T", false));
    db.Close(t);
    EXPECT_TRUE(db.dir->TableExists("T.DAT", false));
    EXPECT_EQ(db.dir->DeleteTable("T", false), 0);
    EXPECT_FALSE(db.dir->TableExists("T", false));
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    EXPECT_EQ(ErrorCodeOf([&] { db.dir->DeleteTable("T", false); }), KORUND_OSENOENT);
}

TEST_F(DirectoryTest, ATableIsFoundUnderItsNameWithOrWithoutDat) {
    Database db(dir.Path());
    db.CreateClosed("Tab");
    TDataTable* t = db.Open("Tab");
    for (const char* name : {"Tab", "TAB.dat", " tab.DAT ", "Tab.Dat"}) EXPECT_EQ(db.dir->FindTable(name, false), t) << name;
    for (const char* name : {"Tab.da", "Tab.DAT.DAT", "Ta", "Tab.X", "Tabs", ".DAT"})
        EXPECT_EQ(db.dir->FindTable(name, false), nullptr) << name;
    EXPECT_EQ(db.dir->FindTable("Tab", true), nullptr);
    db.Close(t);
}

TEST_F(DirectoryTest, DiskAndMemoryTablesOfOneNameAreDifferent) {
    Database db(dir.Path());
    db.CreateClosed("T");
    EXPECT_FALSE(db.dir->TableExists("T", true));
    TDataTable* disk = db.Open("T");
    TDataTable* memory = db.Create("T", false, true);
    ASSERT_NE(memory, nullptr);
    EXPECT_NE(disk, memory);
    EXPECT_TRUE(memory->InMemory());
    Append(*memory, 1, "memory");
    db.Close(memory);
    EXPECT_EQ(disk->SlotCount(), 0);
    EXPECT_TRUE(db.dir->TableExists("T", true));
    db.Close(disk);
    EXPECT_EQ(db.dir->DeleteTable("T", true), 0);
    EXPECT_FALSE(db.dir->TableExists("T", true));
    EXPECT_TRUE(db.dir->TableExists("T", false));
}

TEST_F(DirectoryTest, AFailedCreateLeavesNoFilesBehind) {
    Database db(dir.Path());
    TTableDefinition def = Definition(true);
    TIndexDesc byMemo;
    byMemo.Name = "BYMEMO";
    byMemo.FieldCount = 1;
    byMemo.FieldNumbers[0] = 3;  // the blob field
    byMemo.KeySize = 9;
    def.Secondaries.push_back(byMemo);
    TDataTable* t = nullptr;
    EXPECT_EQ(ErrorCodeOf([&] { db.dir->CreateTable("BAD", t, false, false, def); }), KORUND_SEARCHCOLREQD);
    EXPECT_EQ(db.dir->FindTable("BAD", false), nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST_F(DirectoryTest, TemporaryTableNames) {
    Database db(dir.Path());
    const std::string base = std::to_string(platform::os::GetCurrentThreadId()).substr(0, 5);
    const std::string first = db.dir->GetTempTableName(false);
    EXPECT_EQ(first, db.session.GetPrivateDir() + base + "0.DAT");
    ASSERT_TRUE(first.rfind(dir.Path(), 0) == 0);
    testutil::WriteAll(dir.File(base + "0.DAT"), {});
    EXPECT_EQ(db.dir->GetTempTableName(false), db.session.GetPrivateDir() + base + "1.DAT");
    // A temporary table goes with its last close.
    TDataTable* t = nullptr;
    const std::string name = db.dir->GetTempTableName(false);
    ASSERT_EQ(db.dir->CreateTable(name, t, true, false, Definition()), 0);
    Append(*t, 1, "x");
    EXPECT_TRUE(db.dir->TableExists(name, false));
    EXPECT_EQ(db.dir->CloseTable(t, true, false, false), 0);
    EXPECT_FALSE(db.dir->TableExists(name, false));
    EXPECT_FALSE(std::filesystem::exists(dir.File(base + "1.IDX")));
    // So does an in-memory one.
    const std::string memoryName = db.dir->GetTempTableName(true);
    // Without a folder, and ending in the extension as formed (a result's
    // table is named by cutting it off).
    EXPECT_EQ(memoryName, base + "0.DAT");
    ASSERT_EQ(db.dir->CreateTable(memoryName, t, true, true, Definition(true)), 0);
    Append(*t, 1, "y");
    EXPECT_EQ(db.dir->CloseTable(t, true, false, false), 0);
    EXPECT_FALSE(db.dir->TableExists(memoryName, true));
    EXPECT_EQ(GetFileList().FindFile(ReplaceFileExt(memoryName, ".DAT", ".BLB"), true), nullptr);
}

// Each thread's names carry its own id's digits, whichever thread asked
// before it; names of ten and more go on after the digits.
TEST_F(DirectoryTest, TemporaryTableNamesTakeTheAskingThreadsDigits) {
    Database db(dir.Path());
    const auto digits = [] { return std::to_string(platform::os::GetCurrentThreadId()).substr(0, 5); };
    const std::string own = digits();
    std::vector<std::string> taken;
    for (int n = 0; n <= 11; ++n) taken.push_back(db.dir->GetTempTableName(true));
    EXPECT_EQ(taken[0], own + "0.DAT");
    EXPECT_EQ(taken[10], own + "10.DAT");
    EXPECT_EQ(taken[11], own + "11.DAT");
    std::string other, otherDigits;
    std::thread([&] {
        otherDigits = digits();
        other = db.dir->GetTempTableName(true);
    }).join();
    // Ids of one process may share their first five digits: then the
    // other thread's counter goes on past the names taken here.
    EXPECT_EQ(other, otherDigits + (otherDigits == own ? "12.DAT" : "0.DAT"));
    // And this thread's digits are its own again.
    taken.push_back(db.dir->GetTempTableName(true));
    EXPECT_EQ(taken.back(), own + (otherDigits == own ? "13.DAT" : "12.DAT"));
    for (const std::string& name : taken) GetFileList().DeleteFile(name, true);
    GetFileList().DeleteFile(other, true);
}

// A kept object made the next temporary in-memory table names its files for
// that table, whatever the last one was called and whichever files it used.
TEST_F(DirectoryTest, AKeptTableObjectNamesItsFilesForEachTableItIsMade) {
    Database db(dir.Path());
    TDataDirectory* memory = OpenDirectory(db.session, "Memory", "");
    const struct {
        const char* Name;
        bool Blob;
        bool Renamed;  // the kept object's index file named otherwise meanwhile
    } cases[] = {{"A0.DAT", false, false}, {"A0.DAT", false, false}, {"A0.DAT", true, false},
                 {"A0.DAT", false, false}, {"A0.DAT", false, true},  {"a0.DAT", false, false},
                 {"B7", false, false},     {" B7.dat ", true, false}, {"B7", false, false},
                 {"A0.DAT", false, false}};
    TDataTable* kept = nullptr;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::to_string(i) + ": '" + cases[i].Name + "'");
        if (kept && cases[i].Renamed) kept->IndexFile().SetFileName("OTHER.IDX");
        TDataTable* t = nullptr;
        ASSERT_EQ(memory->CreateTable(cases[i].Name, t, true, true, Definition(cases[i].Blob)), 0);
        if (kept) {
            EXPECT_EQ(t, kept);
        }
        kept = t;
        const std::string& name = t->GetTableName();
        EXPECT_EQ(t->DataFile().FileName(), TDataTable::TableFileName(memory, name, true, ".DAT"));
        EXPECT_EQ(t->IndexFile().FileName(), TDataTable::TableFileName(memory, name, true, ".IDX"));
        EXPECT_EQ(t->BlobFile().FileName(), TDataTable::TableFileName(memory, name, true, ".BLB"));
        Append(*t, 3, "three");
        t->FlushBuffers(false, true, true, true, false);
        EXPECT_EQ(Read(*t, 1).Name, "three");
        // The files are there under those names, and nothing else is.
        EXPECT_NE(GetFileList().FindFile(t->DataFile().FileName(), true), nullptr);
        EXPECT_NE(GetFileList().FindFile(t->IndexFile().FileName(), true), nullptr);
        EXPECT_EQ(GetFileList().FindFile(t->BlobFile().FileName(), true) != nullptr, t->BlobFileOpen());
        ASSERT_EQ(memory->CloseTable(t, true, false, false), 0);
        EXPECT_EQ(GetFileList().FindFile(TDataTable::TableFileName(memory, name, true, ".DAT"), true), nullptr);
    }
    CloseDirectory(db.session, memory);
}

// A temporary in-memory table closed with changed records still in its cache
// (never written) leaves none of them to the next table made in its object,
// nor any file.
TEST_F(DirectoryTest, ATemporaryMemoryTableClosedWithChangesCachedLeavesNothingOfThem) {
    Database db(dir.Path());
    TDataDirectory* memory = OpenDirectory(db.session, "Memory", "");
    for (const bool withBlob : {false, true}) {
        SCOPED_TRACE(withBlob ? "with a blob field" : "without");
        const std::string first = memory->GetTempTableName(true);
        TDataTable* t = nullptr;
        ASSERT_EQ(memory->CreateTable(first, t, true, true, Definition(withBlob)), 0);
        for (int i = 1; i <= 40; ++i) AppendCached(*t, i, Label('c', i));
        EXPECT_EQ(Read(*t, 40).Key, 40);
        TDataTable* const used = t;
        ASSERT_EQ(memory->CloseTable(t, true, false, false), 0);
        for (const char* ext : {".DAT", ".IDX", ".BLB"})
            EXPECT_EQ(GetFileList().FindFile(ReplaceFileExt(first, ".DAT", ext), true), nullptr) << ext;
        const std::string second = memory->GetTempTableName(true);
        ASSERT_EQ(memory->CreateTable(second, t, true, true, Definition(false)), 0);
        EXPECT_EQ(t, used);
        EXPECT_EQ(t->SlotCount(), 0);
        EXPECT_EQ(t->RecordCount(), 0);
        EXPECT_FALSE(t->HoldsCachedChanges());
        Append(*t, 5, "five");
        EXPECT_EQ(t->SlotCount(), 1);
        EXPECT_EQ(Read(*t, 1).Name, "five");
        ASSERT_EQ(memory->CloseTable(t, true, false, false), 0);
    }
    CloseDirectory(db.session, memory);
}

// The object of a temporary in-memory table is kept by the session after its
// last close and made the next such table (of any database of the session):
// it shows nothing of the table before, and it is no table by any name
// while it is kept.
TEST_F(DirectoryTest, ATemporaryMemoryTableObjectIsMadeTheNextOneAsIfNew) {
    Database db(dir.Path());
    TDataDirectory* memory = OpenDirectory(db.session, "Memory", "");
    const std::string first = memory->GetTempTableName(true);
    TDataTable* t = nullptr;
    ASSERT_EQ(memory->CreateTable(first, t, true, true, Definition(true)), 0);
    for (int i = 1; i <= 300; ++i) Append(*t, i, Label('r', i));
    t->FlushBuffers(false, true, true, true, false);
    EXPECT_TRUE(t->BlobFileOpen());
    TDataTable* const used = t;
    ASSERT_EQ(memory->CloseTable(t, true, false, false), 0);
    ASSERT_EQ(db.session.SpareTables.size(), 1u);
    EXPECT_EQ(memory->FindTable(first, true), nullptr);
    EXPECT_FALSE(memory->TableExists(first, true));
    for (const char* ext : {".DAT", ".IDX", ".BLB"})
        EXPECT_EQ(GetFileList().FindFile(ReplaceFileExt(first, ".DAT", ext), true), nullptr) << ext;

    const std::string second = memory->GetTempTableName(true);
    ASSERT_EQ(memory->CreateTable(second, t, true, true, Definition(false)), 0);
    EXPECT_EQ(t, used);
    EXPECT_TRUE(db.session.SpareTables.empty());
    // A new object beside it, made alike, is the measure.
    const std::string third = memory->GetTempTableName(true);
    EXPECT_NE(third, second);
    TDataTable* fresh = nullptr;
    ASSERT_EQ(memory->CreateTable(third, fresh, true, true, Definition(false)), 0);
    EXPECT_NE(fresh, used);
    for (TDataTable* x : {t, fresh}) {
        EXPECT_EQ(x->SlotCount(), 0);
        EXPECT_EQ(x->RecordCount(), 0);
        EXPECT_EQ(x->FieldCount(), 2);
        EXPECT_EQ(x->BlobFieldCount(), 0);
        EXPECT_FALSE(x->BlobFileOpen());
        EXPECT_EQ(x->IndexCount(), 0);
        EXPECT_EQ(x->HeldRecordLockCount(), 0);
        EXPECT_EQ(x->CursorCount(), 1);
        EXPECT_EQ(x->SharedOpenCount(), 0);
        EXPECT_EQ(x->GetLastAutoIncValue(), 0);
        EXPECT_EQ(x->GetFreeRecordSlot(), 1);
        EXPECT_TRUE(x->Exclusive() && x->Temporary() && x->InMemory() && x->IsOpen());
        EXPECT_FALSE(x->Resting() || x->IndexRebuilt() || x->HoldsCachedChanges() || x->InTransactionMode());
        EXPECT_FALSE(x->IsReadOnly() || x->WriteLockHeld() || x->ReadSemaphoreHeld() || x->TransactionLockHeld());
        EXPECT_EQ(x->Directory(), memory);
    }
    EXPECT_EQ(t->DataChangeCounter(), fresh->DataChangeCounter());
    EXPECT_EQ(t->IndexChangeCounter(), fresh->IndexChangeCounter());
    EXPECT_EQ(t->RecordSize(), fresh->RecordSize());
    EXPECT_EQ(t->GetTableName(), second);
    EXPECT_EQ(t->DataFile().FileName(), second);
    EXPECT_EQ(t->IndexFile().FileName(), ReplaceFileExt(second, ".DAT", ".IDX"));
    EXPECT_EQ(GetFileList().FindFile(ReplaceFileExt(second, ".DAT", ".BLB"), true), nullptr);
    for (TDataTable* x : {t, fresh}) {
        Append(*x, 7, "seven");
        Append(*x, 8, "eight");
        EXPECT_EQ(x->SlotCount(), 2);
        EXPECT_EQ(Read(*x, 1).Name, "seven");
        EXPECT_EQ(Read(*x, 2).Key, 8);
    }
    ASSERT_EQ(memory->CloseTable(t, true, false, false), 0);
    ASSERT_EQ(memory->CloseTable(fresh, true, false, false), 0);
    EXPECT_EQ(db.session.SpareTables.size(), 2u);

    // A few are kept, however many closed; a lasting table is not kept.
    std::vector<TDataTable*> open;
    for (size_t i = 0; i < TDataDirectory::MaxSpareTables + 2; ++i) {
        ASSERT_EQ(memory->CreateTable(memory->GetTempTableName(true), t, true, true, Definition(i % 2 == 0)), 0);
        open.push_back(t);
    }
    EXPECT_TRUE(db.session.SpareTables.empty());
    for (TDataTable* x : open) ASSERT_EQ(memory->CloseTable(x, true, false, false), 0);
    EXPECT_EQ(db.session.SpareTables.size(), TDataDirectory::MaxSpareTables);
    ASSERT_EQ(memory->CreateTable("LASTING", t, false, true, Definition()), 0);
    EXPECT_EQ(db.session.SpareTables.size(), TDataDirectory::MaxSpareTables);
    ASSERT_EQ(memory->CloseTable(t, false, false, false), 0);
    EXPECT_EQ(db.session.SpareTables.size(), TDataDirectory::MaxSpareTables);
    EXPECT_TRUE(memory->TableExists("LASTING", true));
    EXPECT_EQ(memory->DeleteTable("LASTING", true), 0);

    // The kept objects outlive the in-memory database: the next one takes
    // them.
    CloseDirectory(db.session, memory);
    memory = OpenDirectory(db.session, "Memory", "");
    const std::string again = memory->GetTempTableName(true);
    ASSERT_EQ(memory->CreateTable(again, t, true, true, Definition(true)), 0);
    EXPECT_EQ(t->Directory(), memory);
    EXPECT_EQ(db.session.SpareTables.size(), TDataDirectory::MaxSpareTables - 1);
    EXPECT_EQ(t->SlotCount(), 0);
    EXPECT_TRUE(t->BlobFileOpen());
    Append(*t, 1, "one");
    EXPECT_EQ(Read(*t, 1).Name, "one");
    ASSERT_EQ(memory->CloseTable(t, true, false, false), 0);
    CloseDirectory(db.session, memory);
}

// Two sessions sharing the private folder (two processes of one user do)
// never get the same name: a name is taken when it is handed out.
TEST_F(DirectoryTest, TemporaryTableNamesAreReservedWhenHandedOut) {
    Database a(dir.Path()), b(dir.Path(), "Other");
    const std::string base = std::to_string(platform::os::GetCurrentThreadId()).substr(0, 5);
    const std::string first = a.dir->GetTempTableName(false);
    EXPECT_TRUE(std::filesystem::exists(dir.File(base + "0.DAT")));
    const std::string second = b.dir->GetTempTableName(false);
    const std::string third = a.dir->GetTempTableName(false);
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    EXPECT_NE(first, third);
    // The reserved name takes the table.
    TDataTable* t = nullptr;
    ASSERT_EQ(b.dir->CreateTable(second, t, true, false, Definition()), 0);
    Append(*t, 1, "x");
    EXPECT_EQ(Read(*t, 1).Name, "x");
    EXPECT_EQ(b.dir->CloseTable(t, true, false, false), 0);
    // In memory the name is reserved in the file list.
    const std::string m1 = a.dir->GetTempTableName(true);
    const std::string m2 = b.dir->GetTempTableName(true);
    EXPECT_NE(m1, m2);
    EXPECT_NE(GetFileList().FindFile(m1, true), nullptr);
    GetFileList().DeleteFile(m1, true);
    GetFileList().DeleteFile(m2, true);
}

TEST(MemoryDatabase, KeepsItsTablesUntilDeletedAndLosesThemAtShutdown) {
    InitializeEngine();
    {
        TDataSession& session = *GetEngineSession();
        TDataDirectory* db = OpenDirectory(session, "Memory", "");
        TDataTable* t = nullptr;
        ASSERT_EQ(db->CreateTable("KEEP", t, false, true, Definition()), 0);
        Append(*t, 9, "kept");
        ASSERT_EQ(db->CloseTable(t, false, false, false), 0);
        ASSERT_EQ(db->OpenTable("KEEP", t, false, false, false, true, false, false), 0);
        EXPECT_EQ(t->SlotCount(), 1);
        EXPECT_EQ(Read(*t, 1).Name, "kept");
        ASSERT_EQ(db->CloseTable(t, false, false, false), 0);
        // Closing the database does not lose them either.
        CloseDirectory(session, db);
        db = OpenDirectory(session, "Memory", "");
        EXPECT_TRUE(db->TableExists("KEEP", true));
        ASSERT_EQ(db->CreateTable("GONE", t, false, true, Definition()), 0);
        ASSERT_EQ(db->CloseTable(t, false, false, false), 0);
        EXPECT_EQ(db->DeleteTable("GONE", true), 0);
        EXPECT_FALSE(db->TableExists("GONE", true));
        EXPECT_EQ(ErrorCodeOf([&] { db->OpenTable("GONE", t, false, false, false, true, false, false); }),
                  KORUND_OSENOENT);
        CloseDirectory(session, db);
    }
    ShutdownEngine();
    InitializeEngine();
    {
        TDataSession& session = *GetEngineSession();
        TDataDirectory* db = OpenDirectory(session, "Memory", "");
        EXPECT_FALSE(db->TableExists("KEEP", true));
        CloseDirectory(session, db);
    }
    ShutdownEngine();
}

TEST(MemoryDatabase, ShutdownWithTablesStillOpen) {
    InitializeEngine();
    TDataSession& session = *GetEngineSession();
    TDataDirectory* db = OpenDirectory(session, "Memory", "");
    TDataTable* t = nullptr;
    ASSERT_EQ(db->CreateTable("OPEN", t, false, true, Definition()), 0);
    Append(*t, 1, "open");
    db->StartTransaction();
    EXPECT_NO_THROW(ShutdownEngine());
    InitializeEngine();
    EXPECT_EQ(GetFileList().Count(), 0);
    ShutdownEngine();
}

}  // namespace

// A table's file names without a folder: the name trimmed (and cut to its
// longest, without the blanks the cut may end in), its own ".DAT" in any
// case replaced by the extension, any other extension kept.
TEST(TableFileNames, TheDataExtensionIsReplacedAndEveryOtherKept) {
    const std::string longName = std::string(253, 'n') + "  abc.DAT";
    const struct {
        std::string Name;
        bool InMemory;
        const char* Ext;
        std::string Expected;
    } cases[] = {
        {"T", true, ".IDX", "T.IDX"},
        {"T.DAT", true, ".IDX", "T.IDX"},
        {"t.dat", false, ".BLB", "t.BLB"},
        {"  spaced.Dat  ", true, ".DAT", "spaced.DAT"},
        {"a.b.DAT", true, ".IDX", "a.b.IDX"},
        {"x.DATA", true, ".IDX", "x.DATA.IDX"},
        {"x.DA", true, ".IDX", "x.DA.IDX"},
        {"DAT", true, ".IDX", "DAT.IDX"},
        {".DAT", true, ".IDX", ".IDX"},
        {"dir\\T.DAT", false, ".IDX", "dir\\T.IDX"},
        {"C:\\x.y\\T", false, ".IDX", "C:\\x.y\\T.IDX"},
        {"dir\\.DAT", true, ".IDX", "dir\\.IDX"},
        {longName, true, ".IDX", std::string(253, 'n') + ".IDX"},
        {std::string(251, 'm') + ".DAT", true, ".IDX", std::string(251, 'm') + ".IDX"},
        {std::string(252, 'm') + ".DAT", true, ".IDX", std::string(252, 'm') + ".DA.IDX"},
        {"", true, ".IDX", ".IDX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TDataTable::TableFileName(nullptr, c.Name, c.InMemory, c.Ext), c.Expected);
    }
}

// A table's files take their cache limits from the session's settings as
// they are when the table is made, whether its object is new or a kept one
// made before under other settings; and the table sees every later change
// of them, after a creation that failed too.
TEST_F(DirectoryTest, ATableIsMadeUnderTheSettingsOfItsCreationAndSeesLaterOnes) {
    Database db(dir.Path());
    TDataDirectory* memory = OpenDirectory(db.session, "Memory", "");
    struct TCase {
        int32_t dataSize, dataCount, indexSize;
        bool kept;  // made from an object the session kept
    };
    const TCase cases[] = {
        {16384, 8192, 16384, false}, {65536, 3, 81920, true}, {4096, 8192, 0, true},
        {1 << 20, 100, 8191, false}, {16384, 8192, 16384, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.dataSize);
        // A kept object is made before under settings other than the case's.
        db.session.DataCacheSize = 777;
        db.session.DataCacheCount = 1;
        db.session.IndexCacheSize = 3 * 8192;
        TDataTable* before = nullptr;
        ASSERT_EQ(memory->CreateTable(memory->GetTempTableName(true), before, true, true, Definition(false)), 0);
        ASSERT_EQ(memory->CloseTable(before, true, false, false), 0);
        if (!c.kept) db.session.SpareTables.clear();
        ASSERT_EQ(db.session.SpareTables.size(), c.kept ? 1u : 0u);
        db.session.DataCacheSize = c.dataSize;
        db.session.DataCacheCount = c.dataCount;
        db.session.IndexCacheSize = c.indexSize;
        TDataTable* t = nullptr;
        ASSERT_EQ(memory->CreateTable(memory->GetTempTableName(true), t, true, true, Definition(false)), 0);
        EXPECT_TRUE(db.session.SpareTables.empty());
        EXPECT_EQ(t->DataFile().CacheCapacity(), std::min(c.dataSize / t->RecordSize(), c.dataCount));
        for (int slot : {0, 1, 32}) EXPECT_EQ(t->IndexFile().PageCacheCapacity(slot), c.indexSize / 8192);
        db.session.IndexCacheSize = c.indexSize + 8192;
        db.session.DataCacheCount = c.dataCount + 1;
        EXPECT_EQ(t->StorageSettings().IndexCacheSize, c.indexSize + 8192);
        EXPECT_EQ(t->StorageSettings().DataCacheCount, c.dataCount + 1);
        ASSERT_EQ(memory->CloseTable(t, true, false, false), 0);
    }
    // A creation that fails leaves a table that reads the settings again.
    TTableDefinition bad = Definition(false);
    bad.Fields.clear();
    TDataTable failed(memory);
    failed.SetExclusive(true);
    failed.SetInMemory(true);
    failed.SetTemporary(true);
    failed.SetTableName(memory->GetTempTableName(true));
    EXPECT_NE(ErrorCodeOf([&] { failed.CreateFiles(bad); }), 0);
    db.session.IndexCacheSize = 5 * 8192;
    EXPECT_EQ(failed.StorageSettings().IndexCacheSize, 5 * 8192);
    CloseDirectory(db.session, memory);
}
