// The same cursor scenarios on a local session and on a remote session
// against korund-server over the same database folder: opening, the record
// count, scans both ways, ordinals, begin and end, and a change of
// direction in the middle of a read-ahead block give the same records, in
// index order and in natural order, with every read-ahead count.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/storage/tests/storage_test_util.h"
#include "remote_scenario.h"

using namespace korund;

namespace {

using namespace korund::scenariotest;

using RemoteScenarioTest = RemoteScenarioFixture;
using korund::testutil::ErrorCodeOf;

// The local walk with a read-ahead of 1 is the yardstick. Walk changes nothing in the tables, so
// every run can use the two that SetUp filled.
TEST_P(RemoteScenarioTest, NavigationGivesTheSameRecordsBothWays) {
    for (const char* table : {"INDEXED", "PLAIN"}) {
        SCOPED_TRACE(table);
        const std::vector<std::string> expected = WalkOn(localDb, table, 1);
        // The terms follow Walk's steps: the count, two scans of 61 lines, two lines at 17, five
        // steps on, the current record, three steps back, two lines at the end, one step back and
        // the ordinal beyond, 138 in all. A new step in Walk needs a new term here.
        ASSERT_EQ(expected.size(), 1 + (RecordCount + 1) * 2 + 2 + 5 + 1 + 3 + 2 + 1 + 1u);
        EXPECT_EQ(expected[0], "count 60");
        // With blocks of 7 or 50 records a scan of 60 does not come out even: 8 blocks of 7 leave
        // 4, and one of 50 leaves 10. So a short last block is covered as well.
        for (int32_t readAhead : {1, 7, 50}) {
            SCOPED_TRACE(readAhead);
            EXPECT_EQ(WalkOn(remoteDb, table, readAhead), expected);
        }
    }
}

// Appends two records, changes the 10th record's name and deletes the 20th,
// then walks the table.
// Where the walk starts in what ChangeAndWalk gives.
constexpr size_t Walk0() { return 7; }

// After each change the cursor's record number goes into the list, so a local and a remote cursor
// must also agree on where an append, an edit or a deletion leaves them. The table stays changed,
// so each call needs a freshly filled one.
std::vector<std::string> ChangeAndWalk(TDataCursor& c) {
    std::vector<std::string> seen;
    std::vector<uint8_t> record = c.NewRecordBuffer();
    // In CODE order P0500X goes behind P0059 to the end, while P0007X goes between P0007 and P0008
    // as the 9th record. In natural order there is no such sorting. The X keeps both codes apart
    // from those Fill wrote, as the unique index demands.
    for (int n : {500, 7}) {
        c.InitRecord(record.data());
        c.PutFieldString(2, record.data(), Code(n) + "X");
        c.PutFieldString(3, record.data(), "Neu " + std::to_string(n));
        c.AppendRecord(record.data());
        seen.push_back("appended at " + std::to_string(c.GetRecNo()));
    }
    c.SetToRecNo(10);
    seen.push_back(Show(c, c.GetCurrentRecord(record.data()), record));
    // Locked for the edit with the image just read.
    seen.push_back(Show(c, c.GetCurrentRecord(record.data(), /*lock=*/true), record));
    // NAME is not part of the primary key, so the record keeps its place in CODE order and only
    // its entry in ByName changes.
    c.PutFieldString(3, record.data(), "Geaendert");
    c.ModifyRecord(record.data());
    seen.push_back("modified at " + std::to_string(c.GetRecNo()));
    c.SetToRecNo(20);
    seen.push_back(Show(c, c.GetCurrentRecord(record.data()), record));
    // Takes the image read just before. Unlike the edit above, no locking read comes first.
    c.DeleteRecord(record.data());
    seen.push_back("deleted, at " + std::to_string(c.GetRecNo()));
    // Walk's fixed ordinals still fit: 17 exists among the 61 records left, and 65 is still beyond
    // them.
    const std::vector<std::string> walk = Walk(c);
    seen.insert(seen.end(), walk.begin(), walk.end());
    return seen;
}

TEST_P(RemoteScenarioTest, InsertEditDeleteGiveTheSameTableBothWays) {
    for (const char* table : {"INDEXED", "PLAIN"}) {
        SCOPED_TRACE(table);
        // The same changes on a copy of the table each way.
        const std::string local = std::string(table) + "L";
        // These two names hide the fixture's sessions inside the loop. Fill is not affected, as it
        // works through localDb, so even the remote copies are written locally while the server
        // runs.
        const std::string remote = std::string(table) + "R";
        Fill(local, std::string(table) == "INDEXED");
        Fill(remote, std::string(table) == "INDEXED");
        std::vector<std::string> expected;
        {
            TDataCursor c(localDb);
            c.SetTableName(local);
            c.Open();
            expected = ChangeAndWalk(c);
        }
        // Seven lines come before the walk: two appends, two reads of record 10, the edit, the
        // read of record 20 and the deletion. The count is 60 + 2 - 1 = 61.
        EXPECT_EQ(expected[Walk0()], "count 61");
        auto shown = [&](const std::string& text) {
            return std::count_if(expected.begin(), expected.end(),
                                 [&](const std::string& line) { return line.find(text) != std::string::npos; });
        };
        // Forward and backward scans each show the new and the changed record.
        EXPECT_GE(shown("Neu 500"), 2);
        // Only a lower bound, because the short moves in Walk can show a record again. In CODE
        // order P0500X is last, so the step back from the end shows it a third time.
        EXPECT_GE(shown("Geaendert"), 2);
        for (int32_t readAhead : {1, 50}) {
            SCOPED_TRACE(readAhead);
            // The run with 1 has already changed the first remote copy, so the run with 50 gets
            // its own, such as INDEXEDR2. Otherwise it would start from 61 records and could not
            // match.
            if (readAhead == 50) Fill(remote + "2", std::string(table) == "INDEXED");
            TDataCursor c(remoteDb);
            c.SetTableName(readAhead == 50 ? remote + "2" : remote);
            c.ReadAheadCount = readAhead;
            c.Open();
            EXPECT_EQ(ChangeAndWalk(c), expected);
        }
    }
}

// Searches by key in the primary index and in "ByName": exact, nearest,
// missing, on the first characters; the walk in "ByName" order.
std::vector<std::string> Search(TDataCursor& c) {
    std::vector<std::string> seen;
    std::vector<uint8_t> record = c.NewRecordBuffer();
    // Builds the key in a record buffer, so the field filled must belong to the index in use: 2
    // for CODE, 3 for ByName.
    auto find = [&](int field, const std::string& value, bool nearest, int fieldCount = 0, int partial = 0) {
        c.InitRecord(record.data());
        c.PutFieldString(field, record.data(), value);
        const bool found = c.FindKey(record.data(), fieldCount, nearest, partial);
        // Read into a second buffer so that the key in record stays as it was. The read is made
        // after a miss too, which brings the place where a failed search leaves the cursor into
        // the comparison.
        std::vector<uint8_t> at = c.NewRecordBuffer();
        seen.push_back(value + " found " + std::to_string(found) + " " + Show(c, c.GetCurrentRecord(at.data()), at));
    };
    find(2, Code(23), false);
    // P0023A falls between P0023 and P0024, so nearest has to choose a neighbour.
    find(2, Code(23) + "A", true);
    // Lies behind the highest code, P0059.
    find(2, Code(99), false);
    // The four characters fit ten codes, P0000 to P0009, so both ways must settle on the same one.
    find(2, "P000", false, 0, 4);
    c.SetIndexName("ByName");
    seen.push_back("index " + std::to_string(c.IndexNumber()));
    // Teil 30 belongs to code P0010, as the names carry three times the number.
    find(3, "Teil 30", false);
    // No name is exactly Teil 4, since 4 is not a multiple of 3, though Teil 42, 45 and 48 begin
    // with it.
    find(3, "Teil 4", true);
    const std::vector<std::string> walk = Walk(c);
    seen.insert(seen.end(), walk.begin(), walk.end());
    c.SetIndexName("");
    seen.push_back("index " + std::to_string(c.IndexNumber()));
    // Back to a CODE key after the second change of index, this time the highest one, so a cursor
    // that still searched by name would show up here.
    find(2, Code(59), false);
    return seen;
}

// Searching writes nothing, so all runs share the table from SetUp and no copies are needed.
TEST_P(RemoteScenarioTest, SearchByKeyGivesTheSameRecordsBothWays) {
    std::vector<std::string> expected;
    {
        TDataCursor c(localDb);
        c.SetTableName("INDEXED");
        c.Open();
        expected = Search(c);
    }
    // The first 14 characters are the key and the found flag. The record shown after them is left
    // to the comparison of the two ways. Index 2 is the third search, the one for the missing
    // code.
    EXPECT_EQ(expected[0].substr(0, 14), "P0023 found 1 ");
    EXPECT_EQ(expected[2].substr(0, 14), "P0099 found 0 ");
    for (int32_t readAhead : {1, 50}) {
        SCOPED_TRACE(readAhead);
        TDataCursor c(remoteDb);
        c.SetTableName("INDEXED");
        c.ReadAheadCount = readAhead;
        c.Open();
        EXPECT_EQ(Search(c), expected);
    }
}

// Key ranges, moves by a number of records, bookmarks, another cursor's
// record and the current record appended as a new one.
std::vector<std::string> Positions(TDataCursor& c, TDataCursor& other) {
    // Both cursors must be open on the same table, because c later takes its position from other.
    // The last step appends a record, so the table is used up for another comparison.
    std::vector<std::string> seen;
    std::vector<uint8_t> record = c.NewRecordBuffer();
    auto current = [&](const std::string& title) { seen.push_back(title + " " + Show(c, c.GetCurrentRecord(record.data()), record)); };
    auto walk = [&](const std::string& title) {
        seen.push_back(title + " count " + std::to_string(c.GetRecordCount()));
        c.SetToBegin();
        // Unlike Walk, this leaves out the read that ends the loop, so a range of 10 records gives
        // one count line and 10 record lines.
        for (int r = c.GetNextRecord(record.data()); r == 0; r = c.GetNextRecord(record.data()))
            seen.push_back(Show(c, r, record));
    };
    std::vector<uint8_t> low = c.NewRecordBuffer();
    std::vector<uint8_t> high = c.NewRecordBuffer();
    c.InitRecord(low.data());
    c.PutFieldString(2, low.data(), Code(10));
    c.InitRecord(high.data());
    c.PutFieldString(2, high.data(), Code(19));
    // Both bounds belong to the range: P0010 to P0019 are 10 records.
    c.SetRange(low.data(), 0, high.data(), 0);
    seen.push_back("range " + std::to_string(c.RangeActive()));
    walk("both bounds");
    // Without a lower bound, and with the old low key as the upper one, the range runs from P0000
    // to P0010, 11 records.
    c.SetRange(nullptr, 0, low.data(), 0);
    walk("up to the low bound");
    c.ResetRange();
    seen.push_back("range " + std::to_string(c.RangeActive()));
    c.SetToBegin();
    // Each move starts where the one before stopped. 100 overshoots the 60 records, so -3 has to
    // find its way back from the end.
    for (int32_t n : {5, -2, 0, 100, -3}) {
        const bool moved = c.MoveBy(n);
        current("move " + std::to_string(n) + " " + std::to_string(moved) + " eof " + std::to_string(c.AfterLast()));
    }
    c.SetToRecNo(12);
    const TBookmark mark = c.GetBookmark();
    // Moves away first, so that the bookmark has to bring the cursor back.
    c.SetToEnd();
    c.SetToBookmark(mark);
    current("bookmark");
    other.SetToRecNo(33);
    c.SetToCursor(other);
    current("other cursor's");
    c.SetToRecNo(7);
    // EXPECT and not ASSERT, since a fatal googletest assertion can only stand in a function
    // returning void.
    EXPECT_EQ(c.CloneCurrentRecord(record.data()), 0);
    seen.push_back("clone " + c.GetFieldString(2, record.data()) + " " + c.GetFieldString(3, record.data()) + " id " +
                   std::to_string(c.GetFieldInt(1, record.data())));
    // The clone still carries the code of its source, which the unique index would refuse. In CODE
    // order record 7 is P0006, so the new code is ZP0006.
    c.PutFieldString(2, record.data(), "Z" + c.GetFieldString(2, record.data()));
    c.AppendRecord(record.data());
    current("clone appended");
    return seen;
}

TEST_P(RemoteScenarioTest, RangesBookmarksAndMovesGiveTheSameRecordsBothWays) {
    for (const char* table : {"INDEXED", "PLAIN"}) {
        SCOPED_TRACE(table);
        // Positions appends a record, so each way works on its own copy, such as INDEXEDPL and
        // INDEXEDPR.
        const std::string copy = std::string(table) + "P";
        Fill(copy + "L", std::string(table) == "INDEXED");
        Fill(copy + "R", std::string(table) == "INDEXED");
        std::vector<std::string> expected;
        {
            TDataCursor c(localDb), other(localDb);
            for (TDataCursor* each : {&c, &other}) {
                each->SetTableName(copy + "L");
                each->Open();
            }
            expected = Positions(c, other);
        }
        // Fixed numbers are checked for the indexed table alone. PLAIN has no key for a range, so
        // there only agreement between the two ways counts.
        if (std::string(table) == "INDEXED") {
            EXPECT_EQ(expected[0], "range 1");
            EXPECT_EQ(expected[1], "both bounds count 10");
            EXPECT_EQ(expected[12], "up to the low bound count 11");
        }
        for (int32_t readAhead : {1, 7}) {
            SCOPED_TRACE(readAhead);
            TDataCursor c(remoteDb), other(remoteDb);
            for (TDataCursor* each : {&c, &other}) {
                // The run with 7 opens the copy the local cursor has changed, with 61 records, and
                // checks moves only.
                each->SetTableName(copy + (readAhead == 1 ? "R" : "L"));
                each->ReadAheadCount = readAhead;
                each->Open();
            }
            if (readAhead == 1) {
                EXPECT_EQ(Positions(c, other), expected);
            } else {
                // The local table has the clone now: the moves over it.
                c.SetToBegin();
                // 60 moves from the beginning are expected to reach the last of 61 records, so the
                // next one must fail and leave the cursor behind the end.
                EXPECT_TRUE(c.MoveBy(RecordCount));
                EXPECT_FALSE(c.MoveBy(1));
                EXPECT_TRUE(c.AfterLast());
            }
        }
    }
}

// A clone in another index, on a filtered cursor's record: its record, its
// walk and its own moves.
std::vector<std::string> Cloned(TDataCursor& c) {
    std::vector<std::string> seen;
    std::vector<uint8_t> record = c.NewRecordBuffer();
    c.SetIndexName("ByName");
    // Of the IDs 1 to 60 this keeps 40. IDs follow the order of filling and not the names, so the
    // records left out are scattered through ByName.
    TFilter* f = c.AddFilter(nullptr, std::string_view("ID > 20"), false, false, false, false, false);
    c.ActivateFilter(f);
    // Away from the beginning, so that a clone which did not take over the position would give a
    // different line.
    c.SetToRecNo(10);
    std::unique_ptr<TDataCursor> clone = c.CloneCursor();
    seen.push_back("clone index " + std::to_string(clone->IndexNumber()) + " filters " +
                   std::to_string(clone->Filters().size()) + " count " + std::to_string(clone->GetRecordCount()));
    seen.push_back("clone at " + Show(*clone, clone->GetCurrentRecord(record.data()), record));
    clone->SetToEnd();
    seen.push_back("clone back " + Show(*clone, clone->GetPriorRecord(record.data()), record));
    // The clone has moved to the end by now, and the source must still show its own 10th record.
    // One buffer serves both cursors, as each line is built right after its read.
    seen.push_back("source stays " + Show(c, c.GetCurrentRecord(record.data()), record));
    // Switched off on the clone alone: it counts 60 afterwards, while the source still counts 40.
    clone->DeactivateFilter(nullptr);
    seen.push_back("clone unfiltered " + std::to_string(clone->GetRecordCount()) + " source " +
                   std::to_string(c.GetRecordCount()));
    return seen;
}

TEST_P(RemoteScenarioTest, ClonesGiveTheSameRecordsBothWays) {
    std::vector<std::string> expected;
    {
        TDataCursor c(localDb);
        c.SetTableName("INDEXED");
        c.Open();
        expected = Cloned(c);
    }
    EXPECT_EQ(expected[0], "clone index 1 filters 1 count 40");
    EXPECT_EQ(expected.back(), "clone unfiltered 60 source 40");
    TDataCursor c(remoteDb);
    c.SetTableName("INDEXED");
    c.Open();
    EXPECT_EQ(Cloned(c), expected);
}

TEST_P(RemoteScenarioTest, LocksTakenThroughTheServerHoldOffALocalSession) {
    // Without retries the refused lock further down is reported at once.
    local->SetLockRetryCount(0);
    TDataCursor c(remoteDb), l(localDb);
    for (TDataCursor* each : {&c, &l}) {
        each->SetTableName("PLAIN");
        each->Open();
    }
    std::vector<uint8_t> record = c.NewRecordBuffer();
    // The table's write lock, taken and given back (another session would
    // wait for it).
    for (TDataCursor* each : {&c, &l}) {
        each->LockTableForWrite();
        EXPECT_TRUE(each->IsTableLocked());
        each->UnlockTableForWrite();
        EXPECT_FALSE(each->IsTableLocked());
    }
    // A record locked for an edit.
    c.SetToRecNo(5);
    ASSERT_EQ(c.GetCurrentRecord(record.data()), 0);
    ASSERT_EQ(c.GetCurrentRecord(record.data(), /*lock=*/true), 0);
    // The client's cursor is expected to report no locked record of its own even while the lock is
    // held.
    EXPECT_EQ(c.LockedRecord(), 0);
    // The server's table holds the lock: asked by number and as the current
    // record; the local session's table object holds none.
    EXPECT_TRUE(c.IsRecordLocked());
    EXPECT_TRUE(c.IsRecordLocked(5));
    EXPECT_FALSE(c.IsRecordLocked(6));
    std::vector<uint8_t> other = l.NewRecordBuffer();
    l.SetToRecNo(5);
    ASSERT_EQ(l.GetCurrentRecord(other.data()), 0);
    EXPECT_FALSE(l.IsRecordLocked());
    // So a false IsRecordLocked on one side does not mean the record is free. Only the attempt to
    // lock it shows that the other session has it.
    EXPECT_EQ(ErrorCodeOf([&] { l.GetCurrentRecord(other.data(), true); }), KORUND_RECLOCKFAILED);
    c.UnlockCurrentRecord();
    EXPECT_FALSE(c.IsRecordLocked(5));
    EXPECT_EQ(l.GetCurrentRecord(other.data(), true), 0);
    EXPECT_TRUE(l.IsRecordLocked(5));
    // The same holds the other way round: the lock is now the local session's, and the remote
    // cursor does not report it.
    EXPECT_FALSE(c.IsRecordLocked(5));
    // Gives the lock back without changing the record.
    l.CancelRecord();
    EXPECT_FALSE(l.IsRecordLocked(5));
    // The record semaphore is the server's to take and give back.
    c.LockRecordSemaphore();
    c.UnlockRecordSemaphore();
    EXPECT_EQ(c.GetRecordCount(), RecordCount);
}

TEST_P(RemoteScenarioTest, RefreshTakesUpAnotherSessionsRecord) {
    Fill("REFRESHED", true);
    TDataCursor c(remoteDb), l(localDb), other(localDb);
    for (TDataCursor* each : {&c, &l, &other}) {
        each->SetTableName("REFRESHED");
        each->Open();
        // On the last record, so that the appended one becomes the very next.
        each->SetToRecNo(RecordCount);
    }
    std::vector<uint8_t> record = l.NewRecordBuffer();
    l.InitRecord(record.data());
    // Sorts behind P0059 and so becomes record 61. A code further forward would shift the ordinals
    // and break the check that the cursors still stand on 60.
    l.PutFieldString(2, record.data(), "ZZ");
    l.PutFieldString(3, record.data(), "Neu");
    l.AppendRecord(record.data());
    for (TDataCursor* each : {&c, &other}) {
        // Done for a remote and a second local cursor alike. The one that appended is not checked.
        each->Refresh();
        EXPECT_EQ(each->GetRecordCount(), RecordCount + 1);
        EXPECT_EQ(each->GetRecNo(), RecordCount);
        EXPECT_EQ(each->GetNextRecord(record.data()), 0);
        EXPECT_EQ(each->GetFieldString(2, record.data()), "ZZ");
    }
}

TEST_P(RemoteScenarioTest, ServerErrorsReachTheRemoteCursor) {
    TDataCursor c(remoteDb);
    c.SetTableName("MISSING");
    try {
        c.Open();
        // Reached only when Open does not throw. FAIL then ends the test.
        FAIL() << "opened";
    } catch (const EKorundEngineError& e) {
        // The same failure is brought about locally to get the error code to compare with.
        TDataCursor l(localDb);
        l.SetTableName("MISSING");
        try {
            l.Open();
        } catch (const EKorundEngineError& le) {
            EXPECT_EQ(e.ErrorCode, le.ErrorCode);
            // Both name the table's file in their own folder.
            EXPECT_EQ(std::filesystem::path(e.ErrorTableName).filename(), "MISSING.DAT");
            EXPECT_EQ(std::filesystem::path(le.ErrorTableName).filename(), "MISSING.DAT");
        }
    }
    EXPECT_FALSE(c.IsOpen());
    // The session goes on serving.
    TDataCursor ok(remoteDb);
    ok.SetTableName("PLAIN");
    ok.Open();
    EXPECT_EQ(ok.GetRecordCount(), RecordCount);
}

TEST_P(RemoteScenarioTest, ABackupTakesTheFilesToTheBackupNamesBothWays) {
    // The server works on this same folder, so the result of the remote backup can be looked up on
    // disk too.
    const std::string folder = scratch.Path() + "/data/DB1/";
    for (const auto& [database, table] : {std::pair{localDb, std::string("BACKL")}, std::pair{remoteDb, std::string("BACKR")}}) {
        SCOPED_TRACE(table);
        // Filled with indexes because an index file is expected among the backups below.
        Fill(table, /*indexed=*/true);
        TDataCursor c(database);
        c.SetTableName(table);
        // The cursor is never opened; the table name is enough. BACKL is expected to become
        // BACKLB.DBK and BACKLB.IBK, with BACKL.DAT gone, so the files are moved and not copied.
        c.BackupTable(table + "B");
        EXPECT_FALSE(database->TableExists(table, false));
        EXPECT_FALSE(std::filesystem::exists(folder + table + ".DAT"));
        EXPECT_TRUE(std::filesystem::exists(folder + table + "B.DBK"));
        EXPECT_TRUE(std::filesystem::exists(folder + table + "B.IBK"));
    }
}

// (A cursor's own table name is cut to its base name on the client.)
TEST_P(RemoteScenarioTest, TheServerTakesNoPathForANewTableName) {
    Fill("KEEP", /*indexed=*/false);
    // A step to the parent folder, a backslash, a subfolder and a drive letter, each to be refused
    // both for a rename and for a backup.
    for (const std::string& name : {std::string("../KEEP"), std::string("..\\x"), std::string("sub/KEEP"), std::string("C:KEEP")}) {
        SCOPED_TRACE(name);
        TDataCursor keep(remoteDb);
        keep.SetTableName("KEEP");
        EXPECT_EQ(ErrorCodeOf([&] { keep.RenameTable(name); }), KORUND_REMOTEINVREQUEST);
        EXPECT_EQ(ErrorCodeOf([&] { keep.BackupTable(name); }), KORUND_REMOTEINVREQUEST);
    }
    // Asked locally, so the answer does not come from the server that refused the requests.
    EXPECT_TRUE(localDb->TableExists("KEEP", false));
}

// Runs each test twice, and SetUp hands the flag to SetLANConnection. The name function gives the
// runs the endings Lan and Internet, and each has a fixture and a server of its own.
INSTANTIATE_TEST_SUITE_P(Connections, RemoteScenarioTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Lan" : "Internet"; });

}  // namespace
