// Appends to a table only one cursor writes, whose changes reach the files
// when it closes and whose internal keys wait (a temporary result being
// filled): the records go past the record cache into the data file's fill.
// The table must come out exactly as the cached way leaves it: the same
// records, ids and counts while open, the same slots and header counters in
// the file after the close, and after reopening; also when reads, deletes,
// sorts, emptying, a restructure or a refused append come in between; on
// disk and in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/tests/cursorfixture.h"
#include "engine/storage/datafile.h"
#include "engine/storage/datasort.h"
#include "engine/storage/datatable.h"
#include "engine/storage/keys.h"

#include <signal.h>
#include <sys/resource.h>

namespace korund::cursortest {
namespace {

class FillAppendTest : public TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        def.Fields = {Field("K", ftInteger), Field("S", ftString, 12), Field("F", ftFloat), Field("B", ftBoolean)};
        def.Fields[2].MinValue = "0";
    }

    // The steps run once on the fill and once on the cached way.
    struct TRun {
        TDataCursor* Cursor = nullptr;
        bool Fill = false;
        bool SawFill = false;
    };
    using TSteps = std::function<void(TRun&)>;

    // The cursor writes as a result does; only the fill run keeps its keys
    // aside (without them the appends take the cached way).
    static void Prepare(TRun& run) {
        run.Cursor->SetDeferFlush(true);
        run.Cursor->SetDeferInternalKeys(run.Fill);
    }

    static void Put(TDataCursor& c, uint8_t* record, int k, double f) {
        c.InitRecord(record);
        c.PutFieldInt(1, record, k);
        c.PutFieldString(2, record, "s" + std::to_string((k * 7919) % 1000));
        c.PutField(3, record, &f);
        const uint16_t b = k % 3 == 0 ? 1 : 0;
        c.PutField(4, record, &b);
    }

    static void Append(TRun& run, int from, int to) {
        TDataCursor& c = *run.Cursor;
        std::vector<uint8_t> record = c.NewRecordBuffer();
        for (int k = from; k < to; ++k) {
            Put(c, record.data(), k, k * 0.5);
            c.AppendRecord(record.data(), /*reposition=*/false);
            run.SawFill = run.SawFill || c.Table()->DataFile().FillCount() > 0;
        }
    }

    // The same records in blocks (of 64) through AppendRecords.
    static void AppendBlocks(TRun& run, int from, int to, int32_t records = 64) {
        TDataCursor& c = *run.Cursor;
        const size_t size = c.RecordSize();
        std::vector<uint8_t> block(static_cast<size_t>(records) * size);
        for (int k = from; k < to;) {
            int32_t n = 0;
            for (; n < records && k < to; ++n, ++k) Put(c, block.data() + n * size, k, k * 0.5);
            c.AppendRecords(block.data(), n);
            run.SawFill = run.SawFill || c.Table()->DataFile().FillCount() > 0;
        }
    }

    // Walks the table in natural order and reads the current record again.
    static void ReadAll(TDataCursor& c) {
        std::vector<uint8_t> record = c.NewRecordBuffer();
        c.SelectIndex(NaturalOrderIndex);
        c.SetToBegin();
        while (c.GetNextRecord(record.data()) == 0) {
        }
        c.GetCurrentRecord(record.data());
    }

    static void SortByText(TDataCursor& c) {
        TSortSpec spec;
        spec.Fields = {c.FieldDescriptor(2), c.FieldDescriptor(1)};
        c.SortRecords(spec);
    }

    // The count, then every record in natural order (slot, id, K, S) and
    // the record numbers in the internal index's order. A record whose key
    // of its id does not find it in the internal index is marked "!".
    static std::string Picture(TDataCursor& c) {
        std::vector<uint8_t> record = c.NewRecordBuffer();
        std::string out = std::to_string(c.GetRecordCount()) + ":";
        std::vector<std::pair<int32_t, int32_t>> slotIds;
        c.SelectIndex(NaturalOrderIndex);
        c.SetToBegin();
        while (c.GetNextRecord(record.data()) == 0) {
            slotIds.emplace_back(c.GetRecordNumber(), le::I32(record.data() + SlotRecordId));
            out += " " + std::to_string(c.GetRecordNumber()) + "/" + std::to_string(le::I32(record.data() + SlotRecordId)) +
                   "/" + std::to_string(c.GetFieldInt(1, record.data())) + "/" + c.GetFieldString(2, record.data());
        }
        out += " |";
        c.SelectIndex(SysDeletedSlot);
        c.SetToBegin();
        while (c.GetNextRecord(record.data()) == 0) out += " " + std::to_string(c.GetRecordNumber());
        for (const auto& [slot, id] : slotIds) {
            uint8_t key[SysDeletedKeySize] = {RecordActive};
            IntegerToKey(id, key + 1);
            if (!c.GotoKey(key, /*nearest=*/false) || c.GetRecordNumber() != slot) out += " !" + std::to_string(slot);
        }
        c.SelectIndex(NaturalOrderIndex);
        return out;
    }

    // The slots as the file holds them, and the header's counters.
    std::string FileImage(const std::string& table) const {
        std::ifstream in(path + "/" + table + ".DAT", std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() < DataHeaderSize) return "short file";
        TDataHeader h;
        std::copy(bytes.begin(), bytes.begin() + DataHeaderSize, h.Bytes.begin());
        const size_t data = DataHeaderSize + static_cast<size_t>(FieldDescSize) * h.FieldCount();
        std::string out = "next " + std::to_string(h.NextRecord()) + " free " + std::to_string(h.FreeHead()) +
                          " auto " + std::to_string(h.LastAutoInc()) + " slots ";
        if (bytes.size() >= data) out.append(bytes.begin() + static_cast<std::ptrdiff_t>(data), bytes.end());
        return out;
    }

    struct TOutcome {
        std::string Open, File, Reopened;
        bool SawFill = false;
    };

    // On a table in memory there is no file to look at.
    TOutcome Run(const std::string& name, const TSteps& steps, bool fill, bool inMemory) {
        {
            TDataCursor maker(database);
            maker.SetTableName(name);
            maker.SetExclusive(true);
            maker.SetInMemory(inMemory);
            maker.CreateTable(def, false, true, {});
        }
        TDataCursor& c = NewCursor(name, /*exclusive=*/true);
        c.SetInMemory(inMemory);
        c.Open();
        TRun run{&c, fill};
        Prepare(run);
        steps(run);
        TOutcome out;
        out.SawFill = run.SawFill;
        out.Open = Picture(c);
        c.Close();
        if (!inMemory) out.File = FileImage(name);
        c.Open();
        out.Reopened = Picture(c);
        c.Close();
        return out;
    }

    TTableDefinition def;
};

TEST_F(FillAppendTest, AFilledTableComesOutAsTheCachedWayLeavesIt) {
    struct Case {
        const char* What;
        TSteps Steps;
    };
    const Case cases[] = {
        // Several blocks of the fill.
        {"appends only", [](TRun& r) { Append(r, 0, 20000); }},
        {"appends in blocks",
         [](TRun& r) {
             AppendBlocks(r, 0, 5000);
             ReadAll(*r.Cursor);
             AppendBlocks(r, 5000, 5100);
         }},
        {"reads between appends",
         [](TRun& r) {
             Append(r, 0, 3000);
             ReadAll(*r.Cursor);
             Append(r, 3000, 9000);
             ReadAll(*r.Cursor);
             Append(r, 9000, 9100);
         }},
        // Each read writes the fill out; after a few such short fills the
        // table goes the cached way for as long as it is open.
        {"appends and reads taking turns",
         [](TRun& r) {
             for (int k = 0; k < 300; ++k) {
                 Append(r, k, k + 1);
                 ReadAll(*r.Cursor);
             }
             Append(r, 300, 8000);
         }},
        // The freed slots are taken first (the cached way), then the fill
        // goes on behind the slots in the file.
        {"deletes between appends",
         [](TRun& r) {
             Append(r, 0, 2000);
             DeleteEvery(*r.Cursor, 4);
             Prepare(r);
             Append(r, 2000, 3000);
         }},
        // A small table is sorted in memory (the fill's records with the
        // cached ones), a large one through runs on disk.
        {"sorts between appends",
         [](TRun& r) {
             Append(r, 0, 900);
             SortByText(*r.Cursor);
             Prepare(r);
             Append(r, 900, 1000);
             Append(r, 1000, 15000);
             SortByText(*r.Cursor);
             Prepare(r);
             Append(r, 15000, 15100);
         }},
        {"emptied between appends",
         [](TRun& r) {
             Append(r, 0, 800);
             r.Cursor->EmptyTable();
             Prepare(r);
             Append(r, 800, 1300);
         }},
        {"restructured between appends",
         [](TRun& r) {
             TDataCursor& c = *r.Cursor;
             Append(r, 0, 3000);
             TRestructureDefinition change;
             change.Table.Fields = {c.FieldDescriptor(1), c.FieldDescriptor(2), c.FieldDescriptor(3),
                                    c.FieldDescriptor(4), Field("N", ftInteger)};
             c.Close();
             for (int i = 0; i < 4; ++i) change.Table.Fields[static_cast<size_t>(i)].FieldNo = static_cast<uint16_t>(i + 1);
             change.NoBackup = true;
             c.RestructureTable(change);
             c.Open();
             Prepare(r);
             Append(r, 3000, 4000);
         }},
        // A record refused by its checks, and the last record ids: the
        // refused appends leave nothing behind.
        {"refused appends",
         [](TRun& r) {
             TDataCursor& c = *r.Cursor;
             Append(r, 0, 500);
             std::vector<uint8_t> record = c.NewRecordBuffer();
             Put(c, record.data(), 500, -1.0);
             EXPECT_EQ(ErrorCodeOf([&] { c.AppendRecord(record.data(), false); }), KORUND_MINVALERR);
             Append(r, 501, 600);
             // In a block the records before the refused one stay.
             const size_t size = c.RecordSize();
             std::vector<uint8_t> block(4 * size);
             for (int i = 0; i < 4; ++i) Put(c, block.data() + i * size, 600 + i, i == 2 ? -1.0 : 1.0);
             EXPECT_EQ(ErrorCodeOf([&] { c.AppendRecords(block.data(), 4); }), KORUND_MINVALERR);
             c.SetTableProperties("", "", INT32_MAX - 3, 0, 0);
             Append(r, 600, 603);
             Put(c, record.data(), 603, 1.0);
             EXPECT_EQ(ErrorCodeOf([&] { c.AppendRecord(record.data(), false); }), KORUND_TABLEFULL);
         }},
    };
    for (const bool inMemory : {false, true}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(inMemory ? "in memory" : "on disk");
            const std::string name = std::string(inMemory ? "M" : "T") + std::to_string(&k - cases);
            const TOutcome cached = Run(name + "C", k.Steps, /*fill=*/false, inMemory);
            const TOutcome filled = Run(name + "F", k.Steps, /*fill=*/true, inMemory);
            EXPECT_FALSE(cached.SawFill) << k.What;
            EXPECT_TRUE(filled.SawFill) << k.What;
            EXPECT_EQ(filled.Open, cached.Open) << k.What;
            EXPECT_EQ(filled.Reopened, cached.Reopened) << k.What;
            EXPECT_EQ(filled.Reopened, filled.Open) << k.What;
            EXPECT_TRUE(filled.File == cached.File) << k.What << ": the files differ";
        }
    }
}

// Without checks on the fields the records of a block go into the fill
// together; the table must come out as the cached way leaves it all the same,
// also where a block runs past a full fill or up to the last record id.
TEST_F(FillAppendTest, ABlockOfRecordsGoesIntoTheFillAsOneByOne) {
    def.Fields[2].MinValue.clear();
    struct Case {
        const char* What;
        TSteps Steps;
    };
    const Case cases[] = {
        // About 6,500 records fill a block of the fill: blocks of 64 run past
        // each full one.
        {"blocks past full fills", [](TRun& r) { AppendBlocks(r, 0, 20000); }},
        {"blocks of several sizes with reads between",
         [](TRun& r) {
             AppendBlocks(r, 0, 10, 1);
             AppendBlocks(r, 10, 1000, 3);
             ReadAll(*r.Cursor);
             AppendBlocks(r, 1000, 3000, 64);
             ReadAll(*r.Cursor);
             AppendBlocks(r, 3000, 3001);
         }},
        // Keys of records one by one go behind those of the blocks before.
        {"records one by one between blocks",
         [](TRun& r) {
             AppendBlocks(r, 0, 100);
             Append(r, 100, 110);
             AppendBlocks(r, 110, 300, 5);
             Append(r, 300, 301);
             ReadAll(*r.Cursor);
             AppendBlocks(r, 301, 400);
         }},
        {"deletes, a sort and emptying between blocks",
         [](TRun& r) {
             AppendBlocks(r, 0, 2000);
             DeleteEvery(*r.Cursor, 4);
             Prepare(r);
             AppendBlocks(r, 2000, 3000, 7);
             SortByText(*r.Cursor);
             Prepare(r);
             AppendBlocks(r, 3000, 3500);
             r.Cursor->EmptyTable();
             Prepare(r);
             AppendBlocks(r, 3500, 4000);
         }},
        // The second block holds more records than ids are left: those
        // before the end go in, then the table is full.
        {"a block up to the last record id",
         [](TRun& r) {
             TDataCursor& c = *r.Cursor;
             AppendBlocks(r, 0, 100);
             c.SetTableProperties("", "", INT32_MAX - 70, 0, 0);
             EXPECT_EQ(ErrorCodeOf([&] { AppendBlocks(r, 100, 200); }), KORUND_TABLEFULL);
             EXPECT_EQ(c.GetRecordCount(), 170);
         }},
    };
    for (const bool inMemory : {false, true}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(inMemory ? "in memory" : "on disk");
            const std::string name = std::string(inMemory ? "BM" : "BT") + std::to_string(&k - cases);
            const TOutcome cached = Run(name + "C", k.Steps, /*fill=*/false, inMemory);
            const TOutcome filled = Run(name + "F", k.Steps, /*fill=*/true, inMemory);
            EXPECT_EQ(filled.Open.find('!'), std::string::npos) << k.What;
            EXPECT_EQ(filled.Reopened.find('!'), std::string::npos) << k.What;
            EXPECT_FALSE(cached.SawFill) << k.What;
            EXPECT_TRUE(filled.SawFill) << k.What;
            EXPECT_EQ(filled.Open, cached.Open) << k.What;
            EXPECT_EQ(filled.Reopened, cached.Reopened) << k.What;
            EXPECT_EQ(filled.Reopened, filled.Open) << k.What;
            EXPECT_TRUE(filled.File == cached.File) << k.What << ": the files differ";
        }
    }
}

// Kept keys reach the internal index for a clone of the appending cursor
// and at a close that keeps the table (a table that is not temporary,
// closed with discard, keeps what it holds).
TEST_F(FillAppendTest, KeptKeysReachAClonedOrClosedTable) {
    const auto internalCount = [](TDataCursor& c) {
        c.SelectIndex(SysDeletedSlot);
        c.SetToBegin();
        int n = 0;
        while (c.GetNextRecord(nullptr) == 0) ++n;
        return n;
    };
    Create("S", def);
    {
        TDataCursor& c = NewCursor("S");
        c.Open();
        TRun run{&c, true};
        c.SetDeferInternalKeys(true);
        Append(run, 0, 1000);
        std::unique_ptr<TDataCursor> clone = c.CloneCursor();
        EXPECT_EQ(internalCount(*clone), 1000);
        clone->Close();
        c.Close();
    }
    Create("K", def);
    TDataCursor& c = NewCursor("K", /*exclusive=*/true);
    c.Open();
    TRun run{&c, true};
    Prepare(run);
    Append(run, 0, 3500);
    c.Close(/*discard=*/true);
    c.Open();
    EXPECT_EQ(internalCount(c), 3500);
    c.Close();
}

// A write the file refuses (the file size limit of the process stands for a
// full disk) fails the append that needed it; the table then holds what its
// files held at the last flush, whole records only, and takes appends again.
TEST_F(FillAppendTest, AFailedWriteLeavesNoPartOfARecord) {
    // Records one by one, and in blocks that go into the fill together (no
    // field has a check then) where the failed write comes inside a block.
    for (const bool blocks : {false, true}) {
    SCOPED_TRACE(blocks ? "in blocks" : "one by one");
    if (blocks) def.Fields[2].MinValue.clear();
    const int step = blocks ? 64 : 1;
    std::string pictures[2];
    for (const bool fill : {false, true}) {
        const std::string name = std::string(fill ? "WF" : "WC") + (blocks ? "B" : "");
        Create(name, def);
        TDataCursor& c = NewCursor(name, /*exclusive=*/true);
        c.Open();
        TRun run{&c, fill};
        Prepare(run);
        Append(run, 0, 7000);
        const std::string file = path + "/" + name + ".DAT";
        const auto before = std::filesystem::file_size(file);
        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto ignored = signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = static_cast<rlim_t>(before + 1000);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        uint16_t failure = 0;
        int k = 7000;
        for (; k < 30000 && failure == 0; k += step)
            failure = ErrorCodeOf([&] { blocks ? AppendBlocks(run, k, k + step) : Append(run, k, k + 1); });
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, ignored);
        EXPECT_NE(failure, 0) << name;
        const auto after = std::filesystem::file_size(file);
        const size_t slots = DataHeaderSize + static_cast<size_t>(FieldDescSize) * def.Fields.size();
        EXPECT_EQ((after - slots) % c.Table()->RecordSize(), 0u) << name;
        Prepare(run);
        Append(run, 40000, 40010);
        const std::string open = Picture(c);
        c.Close();
        c.Open();
        EXPECT_EQ(Picture(c), open) << name;
        pictures[fill] = open;
        c.Close();
    }
    EXPECT_EQ(pictures[true], pictures[false]);
    }
}

}  // namespace
}  // namespace korund::cursortest
