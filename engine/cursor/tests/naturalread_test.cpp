// Walks in natural order read their slots in blocks past the record cache,
// and so do walks in index order over entries that name consecutive slots
// (records appended in key order). What such a walk reads must be what the
// cache holds: every change made between two reads (by another cursor of
// the table, by a transaction and its rollback, by another process) shows,
// forward and backward, within a block and past it; record numbers and
// sequence numbers stay right.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engine/cursor/tests/cursorfixture.h"
#include "engine/storage/tests/table_fixture.h"
#include "platform/os/fileview.h"

namespace korund::cursortest {
namespace {

// Records of about 770 bytes: ten slots to a block, so that a few dozen
// records make several blocks.
constexpr int kRecords = 45;

TTableDefinition Wide() {
    TTableDefinition def;
    def.Fields = {Field("K", ftInteger), Field("A", ftString, 250), Field("B", ftString, 250),
                  Field("C", ftString, 250)};
    def.Primary = Index("", {1}, true);
    return def;
}

// What the table holds, read through a cursor in key order (its reads go
// through the record cache): slot -> (key, text of field B).
using TView = std::map<int32_t, std::pair<int32_t, std::string>>;

class NaturalReadTest : public TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        Start("W");
    }
    // A new table of kRecords records in slots 1.. (key = slot), a writer
    // in key order and a reader in natural order on it.
    void Start(const std::string& table) {
        if (reader) reader->Close();
        if (writer) writer->Close();
        Create(table, Wide());
        table_ = table;
        writer = &NewCursor(table);
        writer->Open();
        for (int k = 1; k <= kRecords; ++k) Put(k, std::string("v").append(std::to_string(k)));
        reader = &NewCursor(table);
        reader->Open();
        reader->SelectIndex(NaturalOrderIndex);
        record = reader->NewRecordBuffer();
    }

public:
    TDataDirectory& Db() { return *database; }
    static std::string Text(int32_t key, const std::string& b) { return std::to_string(key) + ":" + b; }
    // Appends key or changes its record.
    void Put(int32_t key, const std::string& b) {
        std::vector<uint8_t> rec = writer->NewRecordBuffer();
        writer->InitRecord(rec.data());
        writer->PutFieldInt(1, rec.data(), key);
        if (writer->FindKey(rec.data(), 0, false)) {
            ASSERT_EQ(writer->GetCurrentRecord(rec.data()), 0);
            ASSERT_EQ(writer->GetCurrentRecord(rec.data(), true), 0);
            writer->PutFieldString(3, rec.data(), Text(key, b));
            writer->ModifyRecord(rec.data());
            return;
        }
        writer->PutFieldString(2, rec.data(), std::string(200, 'a'));
        writer->PutFieldString(3, rec.data(), Text(key, b));
        writer->PutFieldString(4, rec.data(), std::string(200, 'c'));
        writer->AppendRecord(rec.data());
    }
    void Delete(int32_t key) {
        std::vector<uint8_t> rec = writer->NewRecordBuffer();
        writer->InitRecord(rec.data());
        writer->PutFieldInt(1, rec.data(), key);
        ASSERT_TRUE(writer->FindKey(rec.data(), 0, false));
        ASSERT_EQ(writer->GetCurrentRecord(rec.data()), 0);
        writer->DeleteRecord(rec.data());
    }
    TView View() {
        TDataCursor& c = NewCursor(table_);
        c.Open();
        TView view;
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        c.SetToBegin();
        while (c.GetNextRecord(rec.data()) == 0)
            view[c.GetRecordNumber()] = {c.GetFieldInt(1, rec.data()), c.GetFieldString(3, rec.data())};
        c.Close();
        cursors.pop_back();
        return view;
    }
    int32_t KeyAt(int32_t slot) { return View().at(slot).first; }
    void ReadBlocksAcrossChanges(bool append);
    // Runs change on a cursor of the current table in another process (a
    // session of its own there); the exit code: change's result.
    int AsAnotherProcess(const std::function<int(TDataCursor&)>& change) {
        const std::string dir = path, table = table_;
        return tabletest::Join(tabletest::Spawn([&] {
            TDataSession other;
            other.SetPrivateDir(dir + "/private");
            TDataDirectory* db = OpenDirectory(other, "OTHER", dir);
            int result;
            {
                TDataCursor w(db);
                w.SetTableName(table);
                w.Open();
                result = change(w);
            }
            CloseDirectory(other, db);
            return result;
        }));
    }

    // Reads up to steps records on (all when negative) and checks each
    // against the table as the cache holds it: the next live slot (in key
    // order: the next key) after the last one read in the direction, its
    // values and its sequence number. last is the slot (key) read last
    // (0 / INT_MAX before the first read). With visible (a filter's keys)
    // only those records count, and the sequence numbers are not checked.
    void ReadOn(int direction, int steps, int32_t& last, bool keyOrder = false,
                const std::function<bool(int32_t)>& visible = {}) {
        for (int i = 0; steps < 0 || i < steps; ++i) {
            // Position in the order -> (slot, key, text of field B).
            std::map<int32_t, std::tuple<int32_t, int32_t, std::string>> order;
            for (const auto& [slot, value] : View())
                if (!visible || visible(value.first))
                    order[keyOrder ? value.first : slot] = {slot, value.first, value.second};
            auto next = direction > 0 ? order.upper_bound(last) : order.lower_bound(last);
            const bool more = direction > 0 ? next != order.end() : next != order.begin();
            if (direction < 0 && more) --next;
            const int rc = direction > 0 ? reader->GetNextRecord(record.data()) : reader->GetPriorRecord(record.data());
            if (!more) {
                EXPECT_EQ(rc, direction > 0 ? KORUND_EOF : KORUND_BOF) << "after " << last;
                return;
            }
            ASSERT_EQ(rc, 0) << "after " << last;
            const auto& [slot, key, text] = next->second;
            ASSERT_EQ(reader->GetRecordNumber(), slot);
            EXPECT_EQ(reader->GetFieldInt(1, record.data()), key);
            EXPECT_EQ(reader->GetFieldString(3, record.data()), text);
            if (!visible) {
                EXPECT_EQ(reader->GetRecNo(), static_cast<int32_t>(std::distance(order.begin(), next)) + 1);
            }
            last = next->first;
        }
    }

    // From the start of the walk in the direction: before records read,
    // the change, the rest read, and then everything read the other way.
    void ReadAcross(int direction, int before, const std::function<void()>& change,
                    const std::function<void(int, int, int32_t&)>& readOn) {
        int32_t last = direction > 0 ? 0 : INT_MAX;
        if (direction > 0) reader->SetToBegin();
        else reader->SetToEnd();
        readOn(direction, before, last);
        change();
        readOn(direction, -1, last);
        last = direction > 0 ? INT_MAX : 0;
        if (direction > 0) reader->SetToEnd();
        else reader->SetToBegin();
        readOn(-direction, -1, last);
    }

    std::string table_;
    TDataCursor* writer = nullptr;
    TDataCursor* reader = nullptr;
    std::vector<uint8_t> record;
};

struct TChangeCase {
    const char* Name;
    int Direction;
    // Records read before the change.
    int Before;
    std::function<void(NaturalReadTest&)> Change;
};

// The slot count when the change runs: kRecords slots, the reader between
// slot Before and its neighbour.
const std::vector<TChangeCase>& ChangeCases() {
    static const std::vector<TChangeCase> cases = {
        {"a record ahead in the same block changes", 1, 2, [](NaturalReadTest& t) { t.Put(4, "changed"); }},
        {"a record ahead in a later block changes", 1, 2, [](NaturalReadTest& t) { t.Put(25, "changed"); }},
        {"the next record is deleted", 1, 3, [](NaturalReadTest& t) { t.Delete(4); }},
        {"more records change than the walk keeps track of", 1, 2,
         [](NaturalReadTest& t) {
             for (int k = 3; k <= 30; ++k) t.Put(k, "changed " + std::to_string(k));
         }},
        {"a record ahead changes again and again, and its neighbour once", 1, 2,
         [](NaturalReadTest& t) {
             for (int i = 0; i < 20; ++i) t.Put(5, "changed " + std::to_string(i));
             t.Put(6, "changed");
         }},
        {"records ahead are deleted and one slot is taken again", 1, 3,
         [](NaturalReadTest& t) {
             t.Delete(5);
             t.Delete(8);
             t.Put(100, "in a free slot");
         }},
        {"records are appended past the last block", 1, 42,
         [](NaturalReadTest& t) {
             for (int k = 200; k < 215; ++k) t.Put(k, "appended");
         }},
        {"every record but those read is deleted and some come again", 1, 5,
         [](NaturalReadTest& t) {
             for (int k = 6; k <= kRecords; ++k) t.Delete(k);
             for (int k = 1; k <= 12; ++k) t.Put(k, "again");
         }},
        {"backward: a record behind in the same block changes", -1, 2, [](NaturalReadTest& t) { t.Put(41, "changed"); }},
        {"backward: records behind are deleted", -1, 3,
         [](NaturalReadTest& t) {
             t.Delete(41);
             t.Delete(30);
         }},
        {"backward: a record is appended behind the reader's start", -1, 3,
         [](NaturalReadTest& t) { t.Put(300, "appended"); }},
        {"a rolled back change", 1, 2,
         [](NaturalReadTest& t) {
             t.Db().StartTransaction();
             t.Put(4, "in the transaction");
             t.Delete(6);
             t.Put(301, "in the transaction");
             t.Db().Rollback();
         }},
    };
    return cases;
}

// Each change under a walk in natural order, and under a walk in key order
// over the records appended in key order (their entries name consecutive
// slots, read in blocks).
TEST_F(NaturalReadTest, ChangesBetweenReadsShowAsTheCacheHoldsThem) {
    int n = 0;
    for (const bool keyOrder : {false, true}) {
        for (const TChangeCase& c : ChangeCases()) {
            SCOPED_TRACE(testing::Message() << (keyOrder ? "key order: " : "natural order: ") << c.Name);
            Start(std::string("W").append(std::to_string(++n)));
            if (keyOrder) reader->SelectIndex(PrimaryIndexSlot);
            ReadAcross(c.Direction, c.Before, [&] { c.Change(*this); },
                       [&](int direction, int steps, int32_t& last) { ReadOn(direction, steps, last, keyOrder); });
        }
    }
}

TEST_F(NaturalReadTest, ChangesInsideATransactionShowBeforeTheCommit) {
    int32_t last = 0;
    reader->SetToBegin();
    ReadOn(1, 2, last);
    database->StartTransaction();
    Put(3, "uncommitted");
    Delete(5);
    ReadOn(1, 4, last);
    Put(9, "uncommitted");
    database->Commit(/*end=*/true, /*forceOSFlush=*/false);
    ReadOn(1, -1, last);
}

TEST_F(NaturalReadTest, TheReadersOwnRecordChangedOrDeletedByAnotherCursor) {
    int32_t last = 0;
    reader->SetToBegin();
    ReadOn(1, 3, last);
    Put(KeyAt(last), "changed under the reader");
    ASSERT_EQ(reader->GetCurrentRecord(record.data()), 0);
    EXPECT_EQ(reader->GetFieldString(3, record.data()), Text(3, "changed under the reader"));
    ReadOn(1, 2, last);
    // The reader's record goes: the walk goes on behind it and never
    // returns it.
    const int32_t gone = last;
    Delete(KeyAt(gone));
    while (reader->GetNextRecord(record.data()) == 0) {
        EXPECT_GT(reader->GetRecordNumber(), gone);
        EXPECT_NE(reader->GetFieldInt(1, record.data()), 5);
    }
}

// A walk in natural order through a filter (its records as a set) reads
// the visible records that lie close together in blocks of slots: what it
// reads is what the cache holds, forward and back, through changes of
// another cursor and of its own between two reads.
TEST_F(NaturalReadTest, AFilteredWalkReadsWhatTheCacheHolds) {
    const std::vector<TChangeCase> cases = {
        {"a visible record ahead in the same block changes", 1, 2, [](NaturalReadTest& t) { t.Put(5, "changed"); }},
        {"a visible record ahead in a later block changes", 1, 2, [](NaturalReadTest& t) { t.Put(30, "changed"); }},
        {"visible records ahead are deleted", 1, 3,
         [](NaturalReadTest& t) {
             t.Delete(5);
             t.Delete(20);
         }},
        {"records change behind a hidden stretch", 1, 8,
         [](NaturalReadTest& t) {
             for (int k = 9; k <= 30; ++k) t.Put(k, "changed " + std::to_string(k));
         }},
        {"a rolled back change", 1, 2,
         [](NaturalReadTest& t) {
             t.Db().StartTransaction();
             t.Put(4, "in the transaction");
             t.Delete(6);
             t.Db().Rollback();
         }},
        {"backward: visible records behind change and go", -1, 3,
         [](NaturalReadTest& t) {
             t.Put(40, "changed");
             t.Delete(38);
         }},
    };
    // Hidden: keys 13 to 16 (a stretch longer than the gap the blocks
    // bridge) and 25.
    const std::function<bool(int32_t)> visible = [](int32_t key) { return !(key >= 13 && key <= 16) && key != 25; };
    int n = 0;
    for (const TChangeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Start(std::string("F").append(std::to_string(++n)));
        TFilter* f = reader->AddFilter(nullptr, "K < 13 OR K > 16 AND K <> 25", false, false, false, false, false);
        reader->ActivateFilter(f);
        ReadAcross(c.Direction, c.Before, [&] { c.Change(*this); },
                   [&](int direction, int steps, int32_t& last) { ReadOn(direction, steps, last, false, visible); });
        // The reader deletes the records it reads as it walks on.
        for (int pass = 0; pass < 50; ++pass) {
            reader->SetToBegin();
            if (reader->GetNextRecord(record.data()) != 0) break;
            do {
                EXPECT_TRUE(visible(reader->GetFieldInt(1, record.data())));
                reader->DeleteRecord(record.data());
            } while (reader->GetNextRecord(record.data()) == 0);
        }
        for (const auto& [slot, value] : View()) EXPECT_FALSE(visible(value.first)) << value.first;
    }
}

// ReadRecordBlock reads what as many GetNextRecord calls would: a change
// between two blocks shows in the next, the last block ends short at EOF.
// Changes of records alone (one in the reader's block of slots, one behind
// it) come into the block it holds; an append has it read again.
TEST_F(NaturalReadTest, BlocksOfRecordsReadWhatSingleStepsRead) {
    for (const bool append : {true, false}) {
        SCOPED_TRACE(append ? "with an append" : "records changed alone");
        Start(append ? "BA" : "BR");
        ReadBlocksAcrossChanges(append);
    }
}

void NaturalReadTest::ReadBlocksAcrossChanges(bool append) {
    reader->SetToBegin();
    std::vector<uint8_t> block(static_cast<size_t>(reader->RecordSize()) * 7);
    int32_t count = 7;
    ASSERT_EQ(reader->ReadRecordBlock(count, block.data()), 0);
    ASSERT_EQ(count, 7);
    Put(9, "changed between blocks");
    Delete(12);
    Delete(8);
    if (append) Put(400, "appended between blocks");
    const TView view = View();
    std::vector<std::pair<int32_t, std::string>> expected, got;
    for (auto it = view.upper_bound(7); it != view.end(); ++it) expected.push_back(it->second);
    int rc = 0;
    while (rc == 0) {
        count = 7;
        rc = reader->ReadRecordBlock(count, block.data());
        EXPECT_TRUE(rc == 0 ? count == 7 : rc == KORUND_EOF && count < 7);
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t* r = block.data() + static_cast<size_t>(i) * reader->RecordSize();
            got.emplace_back(reader->GetFieldInt(1, r), reader->GetFieldString(3, r));
        }
        // The cursor stands on the block's last record.
        if (rc == 0) {
            ASSERT_EQ(reader->GetCurrentRecord(record.data()), 0);
            EXPECT_EQ(reader->GetFieldInt(1, record.data()), got.back().first);
        }
    }
    EXPECT_EQ(got, expected);
}

// The reader's own changes of records ahead of where it then reads on (it
// went back to a bookmark) come into the block of slots it holds: the next
// block of records shows them.
TEST_F(NaturalReadTest, ABlockReadOnAfterTheReadersOwnChangesAheadShowsThem) {
    reader->SetToBegin();
    for (int k = 1; k <= 2; ++k) ASSERT_EQ(reader->GetNextRecord(record.data()), 0);
    const TBookmark mark = reader->GetBookmark();
    for (int k = 3; k <= 4; ++k) ASSERT_EQ(reader->GetNextRecord(record.data()), 0);
    ASSERT_EQ(reader->GetFieldInt(1, record.data()), 4);
    reader->PutFieldString(3, record.data(), Text(4, "changed ahead"));
    reader->ModifyRecord(record.data(), true, false);
    ASSERT_EQ(reader->GetNextRecord(record.data()), 0);
    ASSERT_EQ(reader->GetFieldInt(1, record.data()), 5);
    reader->DeleteRecord(record.data(), false);
    reader->SetToBookmark(mark);
    std::vector<uint8_t> block(static_cast<size_t>(reader->RecordSize()) * 5);
    int32_t count = 5;
    ASSERT_EQ(reader->ReadRecordBlock(count, block.data()), 0);
    ASSERT_EQ(count, 5);
    const TView view = View();
    ASSERT_EQ(view.count(5), 0U);
    auto expected = view.find(3);
    for (int32_t i = 0; i < count; ++i, ++expected) {
        const uint8_t* r = block.data() + static_cast<size_t>(i) * reader->RecordSize();
        ASSERT_NE(expected, view.end());
        EXPECT_EQ(std::make_pair(reader->GetFieldInt(1, r), reader->GetFieldString(3, r)), expected->second) << i;
    }
}

// The reader empties its table itself (that needs it alone on the table).
TEST_F(NaturalReadTest, AnEmptiedTableReadsNothingAndThenWhatComesAgain) {
    writer->Close();
    reader->Close();
    TDataCursor& alone = NewCursor("W", /*exclusive=*/true);
    alone.Open();
    alone.SelectIndex(NaturalOrderIndex);
    alone.SetToBegin();
    for (int i = 1; i <= 5; ++i) ASSERT_EQ(alone.GetNextRecord(record.data()), 0);
    alone.EmptyTable();
    EXPECT_EQ(alone.GetNextRecord(record.data()), KORUND_EOF);
    EXPECT_EQ(alone.GetPriorRecord(record.data()), KORUND_BOF);
    for (int k = 1; k <= 12; ++k) {
        alone.InitRecord(record.data());
        alone.PutFieldInt(1, record.data(), k);
        alone.AppendRecord(record.data());
    }
    std::vector<int32_t> forward, backward;
    alone.SetToBegin();
    while (alone.GetNextRecord(record.data()) == 0) forward.push_back(alone.GetFieldInt(1, record.data()));
    alone.SetToEnd();
    while (alone.GetPriorRecord(record.data()) == 0) backward.insert(backward.begin(), alone.GetFieldInt(1, record.data()));
    const std::vector<int32_t> keys = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(forward, keys);
    EXPECT_EQ(backward, keys);
}

TEST_F(NaturalReadTest, AnEmptyTableAndASingleRecord) {
    for (int k = 1; k <= kRecords; ++k) Delete(k);
    reader->SetToBegin();
    EXPECT_EQ(reader->GetNextRecord(record.data()), KORUND_EOF);
    reader->SetToEnd();
    EXPECT_EQ(reader->GetPriorRecord(record.data()), KORUND_BOF);
    Put(7, "alone");
    for (int direction : {1, -1}) {
        int32_t last = direction > 0 ? 0 : INT_MAX;
        if (direction > 0) reader->SetToBegin();
        else reader->SetToEnd();
        ReadOn(direction, -1, last);
        EXPECT_NE(last, direction > 0 ? 0 : INT_MAX);
    }
}

// Another process changes records while a walk is under way: the walk
// reads them as changed once it reaches slots it has not read yet (a new
// block asks whether the table changed; the blocks of a long walk grow, so
// the third case's walk has passed two blocks of different sizes); with
// strict change detection every read asks, so even the next slot shows it.
TEST_F(NaturalReadTest, AnotherProcessesChangeShowsWhenTheWalkReadsOn) {
    struct TProcessCase {
        bool Strict;
        int Walked;       // records read before the other process changes
        int32_t Changed;  // the key the other process changes
    };
    for (const TProcessCase& c : {TProcessCase{false, 2, 30}, TProcessCase{true, 2, 4}, TProcessCase{false, 25, 40}}) {
        SCOPED_TRACE(std::string(c.Strict ? "strict" : "by blocks") + ", key " + std::to_string(c.Changed));
        session->SetStrictChangeDetection(c.Strict);
        int32_t last = 0;
        reader->SetToBegin();
        ReadOn(1, c.Walked, last);
        const int changed = AsAnotherProcess([&](TDataCursor& w) {
            std::vector<uint8_t> rec = w.NewRecordBuffer();
            w.InitRecord(rec.data());
            w.PutFieldInt(1, rec.data(), c.Changed);
            if (!w.FindKey(rec.data(), 0, false)) return 1;
            if (w.GetCurrentRecord(rec.data()) != 0 || w.GetCurrentRecord(rec.data(), true) != 0) return 2;
            w.PutFieldString(3, rec.data(), "by the other process");
            w.ModifyRecord(rec.data());
            w.InitRecord(rec.data());
            w.PutFieldInt(1, rec.data(), 500);
            w.PutFieldString(3, rec.data(), "appended by the other process");
            w.AppendRecord(rec.data());
            return 0;
        });
        ASSERT_EQ(changed, 0);
        bool seen = false, appended = false;
        while (reader->GetNextRecord(record.data()) == 0) {
            const int32_t key = reader->GetFieldInt(1, record.data());
            if (key == c.Changed) {
                EXPECT_EQ(reader->GetFieldString(3, record.data()), "by the other process");
                seen = true;
            }
            appended = appended || key == 500;
        }
        EXPECT_TRUE(seen);
        EXPECT_TRUE(appended);
        // Back to the table as it was for the next case.
        Delete(500);
        Put(c.Changed, "v" + std::to_string(c.Changed));
    }
}

// A walk in key order over records stored in another order, at caches
// large enough to read far ahead (the leaves after the current one are in
// the index cache): every record once, in order, with its values; a record
// the walk has read ahead and another cursor then changes reads as changed.
TEST_F(NaturalReadTest, AWalkInKeyOrderOverScatteredRecordsReadsAheadAndStaysRight) {
    writer->Close();
    reader->Close();
    session->DataCacheSize = session->IndexCacheSize = 2 * 1024 * 1024;
    constexpr int32_t kScattered = 3000;
    Create("S", Wide());
    table_ = "S";
    writer = &NewCursor("S");
    writer->Open();
    auto keyOf = [](int32_t i) { return static_cast<int32_t>((static_cast<int64_t>(i) * 7919) % kScattered) + 1; };
    for (int32_t i = 0; i < kScattered; ++i) Put(keyOf(i), "v");
    reader = &NewCursor("S");
    reader->Open();
    reader->SelectIndex(PrimaryIndexSlot);
    for (int direction : {1, -1}) {
        SCOPED_TRACE(direction);
        if (direction > 0) reader->SetToBegin();
        else reader->SetToEnd();
        int32_t expected = direction > 0 ? 1 : kScattered;
        const int32_t changedKey = direction > 0 ? 2500 : 500;
        while ((direction > 0 ? reader->GetNextRecord(record.data()) : reader->GetPriorRecord(record.data())) == 0) {
            const int32_t key = reader->GetFieldInt(1, record.data());
            ASSERT_EQ(key, expected);
            EXPECT_EQ(reader->GetFieldString(3, record.data()),
                      Text(key, key == changedKey ? "changed after the read-ahead" : "v"));
            // Far enough on for the changed record to have been read ahead.
            if (key == (direction > 0 ? 2000 : 1000)) Put(changedKey, "changed after the read-ahead");
            expected += direction;
        }
        EXPECT_EQ(expected, direction > 0 ? kScattered + 1 : 0);
        Put(changedKey, "v");
    }
}

// The same walk at the default caches, where the record file is read far
// more often than its records fit in the cache (and so through a view of it
// mapped into memory where the file system gives one), while another process
// changes records ahead of the walk, deletes some and appends more than the
// file held (the file grows beyond what this process has seen of it): past
// the records read before the change the walk reads the table as the other
// process left it, and every walk afterwards reads exactly that.
TEST_F(NaturalReadTest, AWalkInKeyOrderOverScatteredRecordsReadsAnotherProcessesChangesAsItGoesOn) {
    writer->Close();
    reader->Close();
    constexpr int32_t kScattered = 3000, kAppended = 400, kChangedFrom = 1500;
    Create("S", Wide());
    table_ = "S";
    writer = &NewCursor("S");
    writer->Open();
    for (int32_t i = 0; i < kScattered; ++i) Put(static_cast<int32_t>((int64_t{i} * 7919) % kScattered) + 1, "v");
    // What the other process leaves: key -> text of field B.
    std::map<int32_t, std::string> after;
    for (int32_t k = 1; k <= kScattered + kAppended; ++k) {
        if (k > kScattered) after[k] = Text(k, "new");
        else if (k <= kChangedFrom || (k % 3 != 0 && k % 7 != 0)) after[k] = Text(k, "v");
        else if (k % 3 == 0) after[k] = Text(k, "other");
    }
    reader = &NewCursor("S");
    reader->Open();
    reader->SetToBegin();
    int32_t key = 0;
    while (key < 1000 && reader->GetNextRecord(record.data()) == 0) key = reader->GetFieldInt(1, record.data());
    ASSERT_EQ(key, 1000);
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    if (platform::os::OnLocalFileSystem(folder)) {
        EXPECT_TRUE(reader->Table()->DataFile().ReadsAreCopies());
    }
    ::close(folder);
    const int changed = AsAnotherProcess([&](TDataCursor& w) {
        std::vector<uint8_t> rec = w.NewRecordBuffer();
        for (int32_t k = kChangedFrom + 1; k <= kScattered; ++k) {
            if (k % 3 != 0 && k % 7 != 0) continue;
            w.InitRecord(rec.data());
            w.PutFieldInt(1, rec.data(), k);
            if (!w.FindKey(rec.data(), 0, false)) return 1;
            if (w.GetCurrentRecord(rec.data()) != 0 || w.GetCurrentRecord(rec.data(), true) != 0) return 2;
            if (k % 3 == 0) {
                w.PutFieldString(3, rec.data(), Text(k, "other"));
                w.ModifyRecord(rec.data());
            } else {
                w.DeleteRecord(rec.data());
            }
        }
        for (int32_t k = kScattered + 1; k <= kScattered + kAppended; ++k) {
            w.InitRecord(rec.data());
            w.PutFieldInt(1, rec.data(), k);
            w.PutFieldString(2, rec.data(), std::string(200, 'a'));
            w.PutFieldString(3, rec.data(), Text(k, "new"));
            w.PutFieldString(4, rec.data(), std::string(200, 'c'));
            w.AppendRecord(rec.data());
        }
        return 0;
    });
    ASSERT_EQ(changed, 0);
    // On from key 1000: in key order; from key 1100 on (well past what the
    // cache held) as the other process left the table.
    std::map<int32_t, std::string> walked;
    int32_t last = key;
    while (reader->GetNextRecord(record.data()) == 0) {
        key = reader->GetFieldInt(1, record.data());
        ASSERT_GT(key, last);
        last = key;
        if (key > 1100) walked[key] = reader->GetFieldString(3, record.data());
    }
    const std::map<int32_t, std::string> rest(after.upper_bound(1100), after.end());
    EXPECT_EQ(walked, rest);
    for (const int index : {int{PrimaryIndexSlot}, int{NaturalOrderIndex}}) {
        for (int direction : {1, -1}) {
            SCOPED_TRACE(std::to_string(index) + (direction > 0 ? " forward" : " backward"));
            reader->SelectIndex(index);
            if (direction > 0) reader->SetToBegin();
            else reader->SetToEnd();
            std::map<int32_t, std::string> all;
            while ((direction > 0 ? reader->GetNextRecord(record.data()) : reader->GetPriorRecord(record.data())) == 0)
                all[reader->GetFieldInt(1, record.data())] = reader->GetFieldString(3, record.data());
            EXPECT_EQ(all, after);
        }
    }
}

// A cursor opened before its first record reads nothing at the open; its
// first step reads as a cursor positioned at the open reads, forward and
// backward, in natural and in key order, on a full and an emptied table.
TEST_F(NaturalReadTest, ACursorOpenedBeforeItsFirstRecordStepsAsOneOpenedOnIt) {
    auto keys = [&](TDataCursor& c, int direction, bool switchOrder) {
        if (switchOrder) c.SelectIndex(NaturalOrderIndex);
        std::vector<int32_t> got;
        const int first = direction > 0 ? c.GetNextRecord(record.data()) : c.GetPriorRecord(record.data());
        if (first == 0) got.push_back(c.GetFieldInt(1, record.data()));
        else got.push_back(first == KORUND_EOF ? -1 : -2);
        while (c.GetNextRecord(record.data()) == 0) got.push_back(c.GetFieldInt(1, record.data()));
        got.push_back(c.GetRecNo());
        return got;
    };
    for (bool emptied : {false, true}) {
        if (emptied)
            for (int k = 1; k <= kRecords; ++k) Delete(k);
        for (int direction : {1, -1})
            for (bool switchOrder : {false, true}) {
                TDataCursor& positioned = NewCursor("W");
                positioned.Open();
                TDataCursor& before = NewCursor("W");
                before.SetOpenBeforeFirst(true);
                before.Open();
                EXPECT_EQ(before.GetRecordNumber(), 0);
                EXPECT_EQ(keys(before, direction, switchOrder), keys(positioned, direction, switchOrder))
                    << "emptied " << emptied << " direction " << direction << " natural order " << switchOrder;
                EXPECT_THROW(before.SetOpenBeforeFirst(false), EKorundEngineError);
                before.Close();
                positioned.Close();
            }
    }
}

// A walk whose caller holds the table's read lock steps past its end
// without reading the last record again: the cursor stands there as after
// GetNextRecord, in natural and in key order, with or without a range.
TEST_F(NaturalReadTest, AWalksStepPastItsEndLeavesTheCursorAsGetNextRecordDoes) {
    struct TStand {
        int rc;
        int32_t number;
        std::vector<uint8_t> current;
        int currentRc;
        int priorRc;
        int32_t priorKey;
    };
    const auto walk = [&](bool ofWalk, bool keyOrder, bool range) {
        reader->SelectIndex(keyOrder ? PrimaryIndexSlot : NaturalOrderIndex);
        if (range) {
            std::vector<uint8_t> low = reader->NewRecordBuffer(), high = reader->NewRecordBuffer();
            reader->InitRecord(low.data());
            reader->InitRecord(high.data());
            reader->PutFieldInt(1, low.data(), 7);
            reader->PutFieldInt(1, high.data(), 7);
            reader->SetRange(low.data(), 1, high.data(), 1);
        }
        reader->SetToBegin();
        int rc = 0;
        int rows = 0;
        while ((rc = ofWalk ? reader->GetNextRecordOfWalk(record.data()) : reader->GetNextRecord(record.data())) == 0)
            ++rows;
        EXPECT_EQ(rows, range ? 1 : kRecords);
        TStand s{rc, reader->GetRecordNumber(), reader->CurrentRecordBuffer(), 0, 0, 0};
        s.currentRc = reader->GetCurrentRecord(record.data());
        s.priorRc = reader->GetPriorRecord(record.data());
        s.priorKey = reader->GetFieldInt(1, record.data());
        if (range) reader->ResetRange();
        return s;
    };
    for (const bool keyOrder : {false, true})
        for (const bool range : {false, true}) {
            if (range && !keyOrder) continue;
            SCOPED_TRACE(std::string(keyOrder ? "key order" : "natural order") + (range ? ", range" : ""));
            const TStand plain = walk(false, keyOrder, range);
            const TStand ofWalk = walk(true, keyOrder, range);
            EXPECT_EQ(ofWalk.rc, plain.rc);
            EXPECT_EQ(ofWalk.number, plain.number);
            EXPECT_EQ(ofWalk.current, plain.current);
            EXPECT_EQ(ofWalk.currentRc, plain.currentRc);
            EXPECT_EQ(ofWalk.priorRc, plain.priorRc);
            EXPECT_EQ(ofWalk.priorKey, plain.priorKey);
        }
}

// Each step on in natural order leaves the cursor on the record it returns:
// its number, its sequence number and its own copy of the record; a step
// back and on again returns the same ones. Free slots lie in the block of
// slots, at its ends and across them.
TEST_F(NaturalReadTest, EachStepOnLeavesTheCursorOnTheRecordItReturns) {
    const std::vector<std::pair<const char*, std::vector<int32_t>>> cases = {
        {"no slot free", {}},
        {"every other slot free", {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22}},
        {"a run of free slots across a block's end", {8, 9, 10, 11, 12, 13}},
        {"the first and the last slot free", {1, kRecords}},
        {"all but two slots free", [] {
             std::vector<int32_t> keys;
             for (int k = 2; k < kRecords; ++k)
                 if (k != 20) keys.push_back(k);
             return keys;
         }()},
    };
    int n = 0;
    for (const auto& [name, deleted] : cases) {
        SCOPED_TRACE(name);
        Start(std::string("S").append(std::to_string(++n)));
        for (const int32_t key : deleted) Delete(key);
        const TView view = View();
        reader->SetToBegin();
        int32_t sequence = 0;
        int32_t priorKey = 0;
        for (const auto& [slot, value] : view) {
            ++sequence;
            ASSERT_EQ(reader->GetNextRecord(record.data()), 0) << slot;
            EXPECT_EQ(reader->GetRecordNumber(), slot);
            EXPECT_EQ(reader->GetFieldInt(1, record.data()), value.first);
            EXPECT_EQ(reader->GetFieldString(3, record.data()), value.second);
            EXPECT_EQ(reader->GetRecNo(), sequence);
            EXPECT_EQ(reader->CurrentRecordBuffer(), record);
            std::vector<uint8_t> current = reader->NewRecordBuffer();
            ASSERT_EQ(reader->GetCurrentRecord(current.data()), 0);
            EXPECT_EQ(current, record);
            if (sequence % 3 == 0) {
                ASSERT_EQ(reader->GetPriorRecord(current.data()), 0);
                EXPECT_EQ(reader->GetFieldInt(1, current.data()), priorKey);
                ASSERT_EQ(reader->GetNextRecord(current.data()), 0);
                EXPECT_EQ(current, record);
                EXPECT_EQ(reader->GetRecNo(), sequence);
            }
            priorKey = value.first;
        }
        // Past the end the cursor stays on the last record: after the last
        // slot, and again from there, the step reads nothing and says so.
        const std::vector<uint8_t> last = record;
        const std::vector<uint8_t> none(record.size(), 0);
        for (int again = 0; again < 2; ++again) {
            SCOPED_TRACE(again);
            EXPECT_EQ(reader->GetNextRecord(record.data()), KORUND_EOF);
            EXPECT_EQ(record, none);
            EXPECT_TRUE(reader->AfterLast());
            EXPECT_FALSE(reader->BeforeFirst());
            EXPECT_EQ(reader->GetRecordNumber(), view.rbegin()->first);
            EXPECT_EQ(reader->GetRecNo(), sequence);
            EXPECT_EQ(reader->CurrentRecordBuffer(), last);
        }
        ASSERT_EQ(reader->GetPriorRecord(record.data()), 0);
        EXPECT_EQ(reader->GetFieldInt(1, record.data()), priorKey);
        // A walk's step past the end leaves the same.
        EXPECT_EQ(record, last);
        EXPECT_EQ(reader->GetNextRecordOfWalk(record.data()), KORUND_EOF);
        EXPECT_EQ(record, none);
        EXPECT_TRUE(reader->AfterLast());
        EXPECT_FALSE(reader->BeforeFirst());
        EXPECT_EQ(reader->GetRecordNumber(), view.rbegin()->first);
        EXPECT_EQ(reader->CurrentRecordBuffer(), last);
        ASSERT_EQ(reader->GetPriorRecord(record.data()), 0);
        EXPECT_EQ(reader->GetFieldInt(1, record.data()), priorKey);
    }
}

// Walks of tables of other record sizes one after another, each by a cursor
// of its own: the block of slots of each walk (its room may be one a walk
// of another table left) holds that table's slots alone, free ones among
// them; every block read gives what the cache holds, forward and back, the
// block's last record the cursor's own. The block reads end short at the
// table's end and in the middle of a block of slots.
TEST_F(NaturalReadTest, WalksOfTablesOfOtherSizesReadOnlyTheirOwnSlots) {
    TTableDefinition narrow;
    narrow.Fields = {Field("K", ftInteger), Field("S", ftString, 3)};
    narrow.Primary = Index("", {1}, true);
    Create("N", narrow);
    std::vector<std::pair<int32_t, std::string>> narrowRows;
    {
        TDataCursor& w = NewCursor("N");
        w.Open();
        std::vector<uint8_t> rec = w.NewRecordBuffer();
        for (int32_t k = 1; k <= 90; ++k) {
            w.InitRecord(rec.data());
            w.PutFieldInt(1, rec.data(), k);
            w.PutFieldString(2, rec.data(), std::to_string(k));
            w.AppendRecord(rec.data());
        }
        // Free slots between the records.
        for (int32_t k = 3; k <= 90; k += 3) {
            w.InitRecord(rec.data());
            w.PutFieldInt(1, rec.data(), k);
            ASSERT_TRUE(w.FindKey(rec.data(), 0, false));
            ASSERT_EQ(w.GetCurrentRecord(rec.data()), 0);
            w.DeleteRecord(rec.data());
        }
        w.Close();
        for (int32_t k = 1; k <= 90; ++k)
            if (k % 3 != 0) narrowRows.emplace_back(k, std::to_string(k));
    }
    std::vector<std::pair<int32_t, std::string>> wideRows;
    for (const auto& [slot, value] : View()) wideRows.push_back(value);
    writer->Close();
    reader->Close();
    const auto walk = [&](const std::string& table, int field, int32_t blockRecords) {
        SCOPED_TRACE(table + " in blocks of " + std::to_string(blockRecords));
        TDataCursor& c = NewCursor(table);
        c.Open();
        c.SelectIndex(NaturalOrderIndex);
        std::vector<std::pair<int32_t, std::string>> forward, backward;
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        c.SetToBegin();
        if (blockRecords == 1) {
            while (c.GetNextRecord(rec.data()) == 0)
                forward.emplace_back(c.GetFieldInt(1, rec.data()), c.GetFieldString(field, rec.data()));
        } else {
            std::vector<uint8_t> block(static_cast<size_t>(c.RecordSize()) * static_cast<size_t>(blockRecords));
            for (int rc = 0; rc == 0;) {
                int32_t count = blockRecords;
                rc = c.ReadRecordBlock(count, block.data());
                for (int32_t i = 0; i < count; ++i) {
                    const uint8_t* r = block.data() + static_cast<size_t>(i) * c.RecordSize();
                    forward.emplace_back(c.GetFieldInt(1, r), c.GetFieldString(field, r));
                }
                // The cursor's own copy of the record it stands on.
                if (rc == 0) {
                    const uint8_t* last = block.data() + static_cast<size_t>(count - 1) * c.RecordSize();
                    EXPECT_TRUE(std::equal(last, last + c.RecordSize(), c.CurrentRecordBuffer().begin()));
                    ASSERT_EQ(c.GetCurrentRecord(rec.data()), 0);
                    EXPECT_EQ(c.GetFieldInt(1, rec.data()), forward.back().first);
                }
            }
        }
        c.SetToEnd();
        while (c.GetPriorRecord(rec.data()) == 0)
            backward.emplace(backward.begin(), c.GetFieldInt(1, rec.data()), c.GetFieldString(field, rec.data()));
        c.Close();
        const auto& expected = table == "N" ? narrowRows : wideRows;
        EXPECT_EQ(forward, expected);
        EXPECT_EQ(backward, expected);
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (const int32_t blockRecords : {1, 7, 64}) {
            walk("W", 3, blockRecords);
            walk("N", 2, blockRecords);
            walk("N", 2, blockRecords);
            walk("W", 3, blockRecords);
        }
    }
}

}  // namespace
}  // namespace korund::cursortest
