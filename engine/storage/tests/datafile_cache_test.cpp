// The data file's record cache, free-slot chain, limits and lock bytes, and
// the faults it guards against: duplicate record ids after the last
// auto-increment value, a free chain into a live record, a header ahead of
// the file after a failed insert.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <vector>

#include "engine/storage/datafile.h"
#include "fixtures.h"
#include "platform/os/clock.h"
#include "storage_test_util.h"

using namespace korund;
namespace fx = korund::fixtures;

namespace {

std::vector<TFieldDesc> Fields() {
    std::vector<TFieldDesc> f(2);
    f[0].Name = "ID";
    f[0].FieldType = ftInteger;
    f[0].SubType = fstAutoInc;
    f[1].Name = "VALUE";
    f[1].FieldType = ftInteger;
    return f;  // S = 9 + 5 = 14
}

class CursorStub : public ICursorHook {
public:
    bool changed = false;
    int checks = 0;
    int32_t consecutive = 1;
    bool LockRecordSemaphore() override {
        ++checks;
        return changed;
    }
    int32_t CountConsecutiveRecords(int, int32_t limit) override { return std::min(consecutive, limit); }
    // What comes next in the stub's order (an index order): record numbers
    // anywhere in the file.
    std::vector<int32_t> following;
    // What came before the current record in that order (asked with the
    // other direction); none when empty.
    std::vector<int32_t> preceding;
    int32_t FollowingRecords(int direction, int32_t limit, int32_t* out) override {
        const std::vector<int32_t>& list = direction < 0 && !preceding.empty() ? preceding : following;
        const int32_t n = std::min(static_cast<int32_t>(list.size()), limit);
        std::copy_n(list.begin(), n, out);
        return n;
    }
};

class DataFileTest : public ::testing::Test {
protected:
    void SetUp() override { Create(); }
    void Create(bool encrypted = false) {
        file.SetFileName(dir.File("T.DAT"));
        file.CreateHeader(0, 0, 0, 0, encrypted, "pw", "", 0, Fields());
        file.WriteFieldDescriptors();
        file.WriteHeader(false);
        // A created file is open exclusively; share it from now on.
        file.Close();
        file.Open();
    }
    // Opens the file again with a record cache of that many 14-byte records.
    void ReopenWithCapacity(int32_t records) {
        owner.Settings.DataCacheSize = 14 * records;
        file.Close();
        file.Open();
    }
    // Inserts a record with the value; returns its slot.
    int32_t Insert(int32_t value) {
        TRecord* r = nullptr;
        EXPECT_TRUE(file.AllocRecord(nullptr, r));
        r->Initialize(true);
        uint8_t* b = r->GetBuffer();
        b[9] = 1;
        std::memcpy(b + 10, &value, 4);
        r->SetDirty(true);
        file.ReleaseRecord(r);
        return r->RecordNumber();
    }
    void Delete(int32_t n) {
        TRecord* r = nullptr;
        ASSERT_TRUE(file.ReadRecord(nullptr, n, r));
        file.FreeRecord(r);
        file.ReleaseRecord(r);
    }
    void Flush() {
        file.WriteDirtyRecords();
        file.WriteHeader(false);
    }
    // A second handler's view of the file: opened and verified.
    int VerifyFromOutside() {
        TStandaloneTableOwner other;
        TDataFile view(&other);
        view.SetFileName(dir.File("T.DAT"));
        return testutil::ErrorCodeOf([&] {
            view.Open();
            view.VerifyHeader();
        });
    }

    testutil::ScratchDir dir;
    TStandaloneTableOwner owner;
    TDataFile file{&owner};
};

TEST_F(DataFileTest, FreedSlotsAreReusedLastFreedFirst) {
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(Insert(i), i);
    Delete(5);
    Delete(9);
    EXPECT_EQ(Insert(100), 9);
    EXPECT_EQ(Insert(101), 5);
    EXPECT_EQ(Insert(102), 11);
    // Record ids keep counting: they are never reused.
    TRecord* r = nullptr;
    ASSERT_TRUE(file.ReadRecord(nullptr, 9, r));
    EXPECT_EQ(r->GetRecordId(), 11);
    file.ReleaseRecord(r);
}

TEST_F(DataFileTest, WithoutPrimaryKeyFieldsInsertsAppend) {
    owner.NoPrimaryKey = true;
    for (int i = 1; i <= 3; ++i) Insert(i);
    Delete(2);
    EXPECT_EQ(Insert(4), 4);
}

TEST_F(DataFileTest, AutoIncrementStopsAtTheLastRecordId) {
    file.SetLastAutoIncValue(INT_MAX - 1);
    EXPECT_EQ(file.NextAutoIncValue(), INT_MAX);
    EXPECT_EQ(testutil::ErrorCodeOf([&] { file.NextAutoIncValue(); }), 9479);
    EXPECT_EQ(file.LastAutoIncValue(), INT_MAX);
    TRecord* r = nullptr;
    ASSERT_TRUE(file.AllocRecord(nullptr, r));
    EXPECT_EQ(testutil::ErrorCodeOf([&] { r->Initialize(true); }), 9479);
    file.ReleaseRecord(r);
}

TEST_F(DataFileTest, TheBlobSequenceWrapsToOne) {
    file.SetTableProperties("", "", 0, 0, 0);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(file.NextHeaderSequence(), i);
}

TEST_F(DataFileTest, AFreeChainIntoALiveRecordIsRefused) {
    for (int i = 1; i <= 3; ++i) Insert(i);
    Delete(3);
    Flush();
    file.Close();
    // Point the chain head at live slot 2.
    std::vector<uint8_t> bytes = testutil::ReadAll(dir.File("T.DAT"));
    bytes[9] = 2;
    testutil::WriteAll(dir.File("T.DAT"), bytes);
    file.Open();
    TRecord* r = nullptr;
    EXPECT_EQ(testutil::ErrorCodeOf([&] { file.AllocRecord(nullptr, r); }), 8962);
    ASSERT_TRUE(file.ReadRecord(nullptr, 2, r));
    EXPECT_FALSE(r->IsDeleted());
    EXPECT_FALSE(r->IsDirty());
    EXPECT_EQ(r->UseCount(), 1);  // only this read holds it
    file.ReleaseRecord(r);
    // A free slot whose link leaves the file is refused too.
    bytes[9] = 3;
    size_t slot3 = 127 + 2 * 768 + 2 * 14;
    bytes[slot3 + 1] = 77;
    file.Close();
    testutil::WriteAll(dir.File("T.DAT"), bytes);
    file.Open();
    EXPECT_EQ(testutil::ErrorCodeOf([&] { file.AllocRecord(nullptr, r); }), 8962);
}

TEST_F(DataFileTest, FreeingASlotTwiceIsRefused) {
    Insert(1);
    Delete(1);
    TRecord* r = nullptr;
    ASSERT_TRUE(file.ReadRecord(nullptr, 1, r));
    EXPECT_EQ(testutil::ErrorCodeOf([&] { file.FreeRecord(r); }), 8962);
    file.ReleaseRecord(r);
}

TEST_F(DataFileTest, AFailedInsertLeavesNoHeaderAheadOfTheFile) {
    Insert(1);
    Flush();
    // Slot 2 is taken and given an id, then the insert fails: nothing is
    // filled in and the record is never marked dirty.
    TRecord* r = nullptr;
    ASSERT_TRUE(file.AllocRecord(nullptr, r));
    r->Initialize(true);
    file.ReleaseRecord(r);
    Flush();
    EXPECT_EQ(VerifyFromOutside(), 0);
    // The slot became free and heads the chain.
    ASSERT_TRUE(file.ReadRecord(nullptr, 2, r));
    EXPECT_TRUE(r->IsDeleted());
    file.ReleaseRecord(r);
    EXPECT_EQ(file.GetFreeRecordSlot(), 2);
    EXPECT_EQ(Insert(7), 2);
    Flush();
    EXPECT_EQ(VerifyFromOutside(), 0);
}

// Appends that cannot be written in full (the file may grow only by part of
// them, as on a full disk) fail with the write error and leave the file as it
// was: no partial slot at its end, nothing the header does not count. With a
// write of more than one run the slots of the runs that did reach the file go
// too, and their records stay dirty, so a later write brings every one of
// them to the file. Each case runs in a child (the file-size limit is the
// process's).
TEST_F(DataFileTest, AppendsThatCannotBeWrittenLeaveTheFileAsItWas) {
    Insert(1);
    Flush();
    const std::vector<uint8_t> original = testutil::ReadAll(dir.File("T.DAT"));
    const int64_t before = static_cast<int64_t>(original.size());
    const int64_t S = 14;
    const int64_t run = (1 << 20) / S;  // slots per write
    const int32_t count = static_cast<int32_t>(run + 100);
    struct Case {
        const char* what;
        int64_t room;  // bytes the file may grow by
    };
    for (const Case& c : {Case{"nothing", 0}, Case{"part of a slot", 5},
                          Case{"one run and part of the next", run * S + 5}}) {
        testutil::WriteAll(dir.File("T.DAT"), original);  // as the parent left it
        const int result = testutil::InChildProcess([&] {
            owner.TransactionLock = true;  // everything stays cached
            for (int32_t v = 2; v <= count; ++v) Insert(v);
            int failed = 0;
            int64_t size = 0;
            {
                testutil::FileSizeLimit limit(before + c.room);
                failed = testutil::ErrorCodeOf([&] { file.WriteDirtyRecords(); });
                size = static_cast<int64_t>(testutil::ReadAll(dir.File("T.DAT")).size());
            }
            if (failed != KORUND_WRITEERR) return 2;
            if (size != before) return 3;
            if (VerifyFromOutside() != 0) return 4;
            Flush();
            if (VerifyFromOutside() != 0) return 5;
            if (static_cast<int64_t>(testutil::ReadAll(dir.File("T.DAT")).size()) != before + (count - 1) * S)
                return 6;
            TStandaloneTableOwner other;
            TDataFile view(&other);
            view.SetFileName(dir.File("T.DAT"));
            view.Open();
            for (int32_t n = 1; n <= count; ++n) {
                TRecord* r = nullptr;
                if (!view.ReadRecord(nullptr, n, r)) return 7;
                int32_t value = 0;
                std::memcpy(&value, r->GetBuffer() + 10, 4);
                const bool deleted = r->IsDeleted();
                view.ReleaseRecord(r);
                if (deleted || value != n) return 8;
            }
            return 0;
        });
        EXPECT_EQ(result, 0) << c.what;
    }
}

TEST_F(DataFileTest, ASlotWrittenBeyondAnEmptyOneLeavesNoHole) {
    TRecord* first = nullptr;
    ASSERT_TRUE(file.AllocRecord(nullptr, first));
    first->Initialize(true);
    file.ReleaseRecord(first);  // failed: never filled
    Insert(2);                  // slot 2, dirty
    ASSERT_TRUE(file.WriteDirtyRecords());
    // Slot 1 reached the file as a free slot, not as a zeroed "live" one.
    std::vector<uint8_t> bytes = testutil::ReadAll(dir.File("T.DAT"));
    ASSERT_EQ(bytes.size(), 127u + 2 * 768 + 2 * 14);
    EXPECT_EQ(bytes[127 + 2 * 768], 1);
    file.WriteHeader(false);
    EXPECT_EQ(VerifyFromOutside(), 0);
}

TEST_F(DataFileTest, AppendingIsLimitedByRecordNumber) {
    file.Close();
    fx::DatBuilder b;
    b.AddField(fx::Field("ID", 6, 29));
    b.AddField(fx::Field("VALUE", 6));
    fx::DatHeaderSpec h;
    h.nextRecord = 200000001;
    testutil::WriteAll(dir.File("T.DAT"), b.Build(h));
    // The file holds the slots its header counts (a sparse file).
    std::filesystem::resize_file(dir.File("T.DAT"), fx::kDatHeaderSize + 2 * fx::kFieldDescSize + 200000000LL * b.RecordSize());
    file.Open();
    TRecord* r = nullptr;
    EXPECT_EQ(testutil::ErrorCodeOf([&] { file.ReadRecord(nullptr, 200000001, r); }), 9479);
}

TEST(DataFileLimits, RecordSizeAndFileSize) {
    testutil::ScratchDir dir;
    TStandaloneTableOwner owner;
    // 260 strings of 250 characters (252 bytes each) and bytes[5]:
    // S = 9 + 65520 + 6 = 65535; bytes[6] makes it 65536.
    auto fields = [](uint8_t lastSize) {
        std::vector<TFieldDesc> f(261);
        for (int i = 0; i < 260; ++i) {
            f[i].Name = std::string("F").append(std::to_string(i));
            f[i].FieldType = ftString;
            f[i].Size = 250;
        }
        f[260].Name = "LAST";
        f[260].FieldType = ftBytes;
        f[260].Size = lastSize;
        return f;
    };
    {
        TDataFile file(&owner);
        file.SetFileName(dir.File("BIG.DAT"));
        EXPECT_EQ(testutil::ErrorCodeOf([&] { file.CreateHeader(0, 0, 0, 0, false, "", "", 0, fields(6)); }), 9477);
    }
    TDataFile file(&owner);
    file.SetFileName(dir.File("BIG.DAT"));
    file.CreateHeader(0, 0, 0, 0, false, "", "", 0, fields(5));
    EXPECT_EQ(file.RecordSize(), 65535);
    file.WriteFieldDescriptors();
    file.WriteHeader(false);
    file.Close();
    // A slot that would end past byte 4,000,000,000: 127 + 768 * 261 +
    // n * 65535 crosses it at n = 61034.
    for (int32_t next : {61033, 61034}) {
        // The header's next record number, and as many slots in the file (a
        // sparse file).
        std::filesystem::resize_file(dir.File("BIG.DAT"), 127 + 768 * 261 + (next - 1) * 65535LL);
        {
            std::fstream io(dir.File("BIG.DAT"), std::ios::binary | std::ios::in | std::ios::out);
            fx::Bytes n;
            fx::PutI32(n, 0, next);
            io.seekp(13);
            io.write(reinterpret_cast<const char*>(n.data()), 4);
        }
        file.Open();
        TRecord* r = nullptr;
        int code = testutil::ErrorCodeOf([&] { file.ReadRecord(nullptr, next, r); });
        EXPECT_EQ(code, next == 61034 ? 9479 : 0) << next;
        file.ReleaseRecord(r);
        file.DiscardRecords();
        file.Close();
    }
    // More than 128 blob fields, and a block size that cannot hold data.
    std::vector<TFieldDesc> blobs(129);
    for (int i = 0; i < 129; ++i) {
        blobs[i].Name = std::string("B").append(std::to_string(i));
        blobs[i].FieldType = ftBlob;
    }
    TDataFile many(&owner);
    many.SetFileName(dir.File("BLOBS.DAT"));
    EXPECT_EQ(testutil::ErrorCodeOf([&] { many.CreateHeader(0, 0, 0, 0, false, "", "", 0, blobs); }), 9498);
    blobs.resize(1);
    EXPECT_EQ(testutil::ErrorCodeOf([&] { many.CreateHeader(0, 0, 0, 0, false, "", "", 32, blobs); }), 9498);
}

TEST_F(DataFileTest, ReadAheadFillsTheCacheInOneBlock) {
    for (int i = 1; i <= 100; ++i) Insert(i);
    Flush();
    file.DiscardRecords();
    EXPECT_EQ(file.ReadAheadCount(), 8192 / 14);
    TRecord* r = nullptr;
    ASSERT_TRUE(file.ReadRecord(nullptr, 1, r));
    file.ReleaseRecord(r);
    EXPECT_EQ(file.CachedRecordCount(), 100);
    // Backward in cursor order: as far as the cursor's order runs.
    file.DiscardRecords();
    CursorStub cursor;
    cursor.consecutive = 30;
    ASSERT_TRUE(file.ReadRecord(&cursor, 100, r, -1, true, true));
    file.ReleaseRecord(r);
    EXPECT_EQ(cursor.checks, 1);
    EXPECT_EQ(file.CachedRecordCount(), 30);
    EXPECT_EQ(file.CachedRecords().front()->RecordNumber(), 71);
    int32_t v;
    std::memcpy(&v, file.CachedRecords().front()->GetBuffer() + 10, 4);
    EXPECT_EQ(v, 71);
}

// A miss in an index order brings in the records the cursor names next,
// wherever they lie, under the one change check of the miss: the walk over
// them then reads nothing. Numbers beyond the file or already cached are
// left out, and at most half the cache is read ahead.
TEST_F(DataFileTest, AMissInIndexOrderReadsAheadTheRecordsTheCursorNamesNext) {
    for (int i = 1; i <= 200; ++i) Insert(i);
    Flush();
    ReopenWithCapacity(40);
    CursorStub cursor;
    cursor.following = {150, 7, 151, 152, 0, 999, 90, 7, 33};
    TRecord* r = nullptr;
    ASSERT_TRUE(file.ReadRecord(&cursor, 120, r, 1, true, true));
    file.ReleaseRecord(r);
    EXPECT_EQ(cursor.checks, 1);
    EXPECT_EQ(file.CachedRecordCount(), 7);  // 120 and 7, 33, 90, 150..152
    for (int32_t n : {120, 150, 7, 151, 152, 90, 33}) {
        ASSERT_TRUE(file.ReadRecord(&cursor, n, r, 1, true, true));
        int32_t v;
        std::memcpy(&v, r->GetBuffer() + 10, 4);
        EXPECT_EQ(v, n);
        file.ReleaseRecord(r);
    }
    EXPECT_EQ(cursor.checks, 1);
    // A long list: half the cache, and the record asked for stays.
    file.DiscardRecords();
    cursor.following.clear();
    for (int32_t n = 200; n > 100; n -= 2) cursor.following.push_back(n);
    ASSERT_TRUE(file.ReadRecord(&cursor, 1, r, 1, true, true));
    file.ReleaseRecord(r);
    EXPECT_EQ(file.CachedRecordCount(), 1 + 20);
    const int checks = cursor.checks;
    ASSERT_TRUE(file.ReadRecord(&cursor, 1, r, 1, true, true));
    file.ReleaseRecord(r);
    EXPECT_EQ(cursor.checks, checks);
    // Without read-ahead only the record asked for is read.
    file.DiscardRecords();
    ASSERT_TRUE(file.ReadRecord(&cursor, 3, r, 1, true, false));
    file.ReleaseRecord(r);
    EXPECT_EQ(file.CachedRecordCount(), 1);
    // A few records far apart (put in order by sorting, not by a bitmap
    // over their span), one of them named twice.
    file.DiscardRecords();
    cursor.following = {190, 4, 190};
    ASSERT_TRUE(file.ReadRecord(&cursor, 100, r, 1, true, true));
    file.ReleaseRecord(r);
    EXPECT_EQ(file.CachedRecordCount(), 3);
    for (int32_t n : {4, 190}) {
        const int checks = cursor.checks;
        ASSERT_TRUE(file.ReadRecord(&cursor, n, r, 1, true, true));
        int32_t v;
        std::memcpy(&v, r->GetBuffer() + 10, 4);
        EXPECT_EQ(v, n);
        file.ReleaseRecord(r);
        EXPECT_EQ(cursor.checks, checks);
    }
}

// A walk that goes on past the records of one read-ahead (the record before
// the next miss is the last one listed) gets twice as many the next time,
// up to half the cache; any other miss starts small again. Records close to
// one another come in with one read over the slots between them, which stay
// out of the cache.
TEST_F(DataFileTest, AWalkInIndexOrderReadsAheadMoreAsItGoesOn) {
    constexpr int32_t kSlots = 12000;
    for (int32_t i = 1; i <= kSlots; ++i) Insert(i);
    Flush();
    ReopenWithCapacity(10000);
    const int32_t base = 4 * file.ReadAheadCount();
    const int32_t half = file.CacheCapacity() / 2;
    ASSERT_LT(base, half);
    const int32_t second = std::min(2 * base, half);
    // An index order that visits the slots scattered over the file.
    std::vector<int32_t> order;
    for (int32_t i = 0; i < kSlots; ++i) order.push_back(static_cast<int32_t>((static_cast<int64_t>(i) * 7919) % kSlots) + 1);
    CursorStub cursor;
    auto missAt = [&](size_t at) {
        cursor.following.assign(order.begin() + static_cast<ptrdiff_t>(at) + 1, order.end());
        cursor.preceding.assign(1, at > 0 ? order[at - 1] : 0);
        TRecord* r = nullptr;
        ASSERT_TRUE(file.ReadRecord(&cursor, order[at], r, 1, true, true));
        file.ReleaseRecord(r);
    };
    auto expectCached = [&](size_t from, size_t count) {
        for (size_t i = from; i < from + count; ++i) {
            TRecord* r = nullptr;
            const int checks = cursor.checks;
            ASSERT_TRUE(file.ReadRecord(&cursor, order[i], r, 1, true, true));
            int32_t v;
            std::memcpy(&v, r->GetBuffer() + 10, 4);
            file.ReleaseRecord(r);
            ASSERT_EQ(v, order[i]);
            ASSERT_EQ(cursor.checks, checks) << "record " << order[i] << " was not read ahead";
        }
    };
    missAt(0);
    EXPECT_EQ(file.CachedRecordCount(), 1 + base);
    expectCached(0, 1 + static_cast<size_t>(base));
    // The walk goes on: twice as many (at most half the cache), then half
    // the cache, the oldest records giving way.
    missAt(1 + static_cast<size_t>(base));
    EXPECT_EQ(file.CachedRecordCount(), 2 + base + second);
    expectCached(1 + static_cast<size_t>(base), 1 + static_cast<size_t>(second));
    const size_t third = 2 + static_cast<size_t>(base + second);
    missAt(third);
    EXPECT_EQ(file.CachedRecordCount(), std::min(file.CacheCapacity(), 3 + base + second + half));
    expectCached(third, 1 + static_cast<size_t>(half));
    // Elsewhere (the record before is not the last one listed): small again.
    file.DiscardRecords();
    missAt(kSlots / 2);
    EXPECT_EQ(file.CachedRecordCount(), 1 + base);
    expectCached(kSlots / 2, 1 + static_cast<size_t>(base));
}

TEST_F(DataFileTest, ACacheMissAsksTheCursorFirst) {
    for (int i = 1; i <= 5; ++i) Insert(i);
    Flush();
    file.DiscardRecords();
    CursorStub cursor;
    cursor.changed = true;
    TRecord* r = nullptr;
    EXPECT_FALSE(file.ReadRecord(&cursor, 3, r));
    EXPECT_EQ(r, nullptr);
    // With strict change detection the cursor checked before the read.
    owner.Settings.StrictChangeDetection = true;
    EXPECT_TRUE(file.ReadRecord(&cursor, 3, r));
    file.ReleaseRecord(r);
    EXPECT_EQ(cursor.checks, 1);
    // A hit does not ask.
    owner.Settings.StrictChangeDetection = false;
    EXPECT_TRUE(file.ReadRecord(&cursor, 3, r));
    file.ReleaseRecord(r);
    EXPECT_EQ(cursor.checks, 1);
    EXPECT_EQ(testutil::ErrorCodeOf([&] { file.ReadRecord(nullptr, 0, r); }), 8962);
}

TEST_F(DataFileTest, TheCacheStaysWithinItsCapacity) {
    owner.Settings.DataCacheSize = 14 * 10;
    file.Close();
    file.Open();
    EXPECT_EQ(file.CacheCapacity(), 10);
    for (int i = 1; i <= 50; ++i) Insert(i);  // dirty records are written to make room
    EXPECT_LE(file.CachedRecordCount(), 10);
    Flush();
    file.DiscardRecords();
    for (int n = 1; n <= 50; ++n) {
        TRecord* r = nullptr;
        ASSERT_TRUE(file.ReadRecord(nullptr, n, r));
        int32_t v;
        std::memcpy(&v, r->GetBuffer() + 10, 4);
        EXPECT_EQ(v, n);
        file.ReleaseRecord(r);
    }
    EXPECT_LE(file.CachedRecordCount(), 10);
    // Inside a transaction the cache grows by 64 instead of writing.
    owner.TransactionLock = true;
    for (int i = 0; i < 20; ++i) Insert(i);
    EXPECT_EQ(file.CacheCapacity(), 74);
    owner.TransactionLock = false;
    file.TrimRecordCache();
    EXPECT_EQ(file.CacheCapacity(), 10);
    EXPECT_LE(file.CachedRecordCount(), 10);
    EXPECT_EQ(VerifyFromOutside(), 8961);  // the header is not written yet
    file.WriteHeader(false);
    EXPECT_EQ(VerifyFromOutside(), 0);
}

// Records a transaction kept and that are written together become clean in
// their order of use: the cache then gives up the least recently used first,
// whether few or many of its records were written at once.
TEST_F(DataFileTest, RecordsWrittenTogetherLeaveTheCacheLeastRecentlyUsedFirst) {
    for (int written : {40, 300}) {
        ReopenWithCapacity(10);
        owner.TransactionLock = true;
        std::vector<int32_t> slots;
        for (int i = 0; i < written; ++i) slots.push_back(Insert(i));
        // Every fifth record used again, backwards: those are the most
        // recently used, the last one touched first of all.
        std::vector<int32_t> used;
        for (int i = written - 1; i >= 0; i -= 5) {
            TRecord* r = nullptr;
            ASSERT_TRUE(file.ReadRecord(nullptr, slots[static_cast<size_t>(i)], r));
            file.ReleaseRecord(r);
            used.push_back(slots[static_cast<size_t>(i)]);
        }
        owner.TransactionLock = false;
        Flush();
        const int keep = static_cast<int>(used.size()) / 2;
        owner.Settings.DataCacheSize = 14 * keep;
        file.TrimRecordCache();
        ASSERT_EQ(file.CachedRecordCount(), keep);
        for (size_t k = 0; k < used.size(); ++k)
            EXPECT_EQ(file.IsRecordCached(used[k]), k >= used.size() - static_cast<size_t>(keep))
                << written << " written, record " << used[k];
    }
}

// A full cache reading ahead keeps the record asked for, also when every
// other record it holds is in use, and gives the records of a block the
// cells of its least recently used ones in the order of their numbers, so
// that a scan over a full cache walks its cells forward in memory.
TEST_F(DataFileTest, AFullCacheReadingAheadKeepsTheWantedRecordAndItsCellsInOrder) {
    for (int i = 1; i <= 60; ++i) Insert(i);
    Flush();
    ReopenWithCapacity(10);
    ASSERT_EQ(file.CacheCapacity(), 10);
    auto valueOf = [](const TRecord* r) {
        int32_t v;
        std::memcpy(&v, r->GetBuffer() + 10, 4);
        return v;
    };
    for (int pass = 0; pass < 3; ++pass) {
        std::vector<const TRecord*> cells;
        for (int32_t n = 1; n <= 60; ++n) {
            TRecord* r = nullptr;
            ASSERT_TRUE(file.ReadRecord(nullptr, n, r));
            EXPECT_EQ(valueOf(r), n);
            cells.push_back(r);
            file.ReleaseRecord(r);
        }
        // Blocks of 10 (the capacity): within each the cells ascend.
        if (pass == 0) continue;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i % 10 == 0) continue;
            EXPECT_LT(cells[i - 1], cells[i]) << "pass " << pass << ", record " << i + 1;
        }
    }
    // Nine records held: the block read for record 30 has one record to
    // take over and gives it to record 30; the others grow the cache.
    std::vector<TRecord*> held;
    for (int32_t n = 41; n <= 49; ++n) {
        TRecord* r = nullptr;
        ASSERT_TRUE(file.ReadRecord(nullptr, n, r));
        held.push_back(r);
    }
    TRecord* r = nullptr;
    ASSERT_TRUE(file.ReadRecord(nullptr, 30, r));
    EXPECT_EQ(r->RecordNumber(), 30);
    EXPECT_EQ(valueOf(r), 30);
    EXPECT_EQ(r->UseCount(), 1);
    file.ReleaseRecord(r);
    for (TRecord* h : held) {
        EXPECT_EQ(h->UseCount(), 1);
        EXPECT_EQ(valueOf(h), h->RecordNumber());
        file.ReleaseRecord(h);
    }
    // Backward, as a cursor in descending order reads.
    for (int32_t n = 60; n >= 1; --n) {
        ASSERT_TRUE(file.ReadRecord(nullptr, n, r, -1));
        EXPECT_EQ(valueOf(r), n);
        file.ReleaseRecord(r);
    }
}

// A block read into a full cache that cannot take all of it (records held
// elsewhere) stops before it pushes out its own records: the records after
// the wanted one stay, so a scan reads each block once instead of reading a
// block again for every record. Backward reads keep the records before it.
TEST_F(DataFileTest, ABlockReadNeverPushesOutTheRecordsItLoaded) {
    for (int i = 1; i <= 60; ++i) Insert(i);
    Flush();
    ReopenWithCapacity(10);
    ASSERT_EQ(file.CacheCapacity(), 10);
    struct Case {
        int direction;
        int32_t from, to;
    };
    for (const Case c : {Case{1, 1, 48}, Case{-1, 48, 1}}) {
        SCOPED_TRACE(c.direction);
        file.DiscardRecords();
        // Two records held throughout, and the one before the wanted one
        // held while the next is read, as a cursor steps.
        std::vector<TRecord*> held(2);
        ASSERT_TRUE(file.ReadRecord(nullptr, 59, held[0]));
        ASSERT_TRUE(file.ReadRecord(nullptr, 60, held[1]));
        CursorStub cursor;
        TRecord* previous = nullptr;
        for (int32_t n = c.from; n != c.to + c.direction; n += c.direction) {
            TRecord* r = nullptr;
            ASSERT_TRUE(file.ReadRecord(&cursor, n, r, c.direction, false, true));
            int32_t v;
            std::memcpy(&v, r->GetBuffer() + 10, 4);
            EXPECT_EQ(v, n);
            if (previous) file.ReleaseRecord(previous);
            previous = r;
        }
        file.ReleaseRecord(previous);
        for (TRecord* h : held) file.ReleaseRecord(h);
        // 48 records in blocks of at least 7 (10 less the three held).
        EXPECT_LE(cursor.checks, 48 / 7 + 1);
        EXPECT_LE(file.CacheCapacity(), 10);
    }
}

// The record a full cache gives up is the least recently used one that is
// clean and not in use, also when many dirty records lie between (inside a
// transaction) and after written records became clean again. Checked against
// a plain model of the cache over a long random run of reads, changes,
// writes, transactions and trims.
TEST_F(DataFileTest, TheRecordGivenUpIsTheLeastRecentlyUsedCleanOne) {
    constexpr int32_t slots = 200;
    for (int i = 1; i <= slots; ++i) Insert(i);
    Flush();
    ReopenWithCapacity(8);
    ASSERT_EQ(file.CacheCapacity(), 8);

    struct Entry {
        uint64_t recency;
        bool dirty;
    };
    std::map<int32_t, Entry> model;
    int32_t capacity = 8;
    uint64_t clock = 0;
    bool transaction = false;
    auto victim = [&]() -> int32_t {
        int32_t best = 0;
        uint64_t at = UINT64_MAX;
        for (const auto& [n, e] : model)
            if (!e.dirty && e.recency < at) at = e.recency, best = n;
        return best;
    };
    auto writeAll = [&] {
        for (auto& [n, e] : model) e.dirty = false;
    };
    auto giveUp = [&]() -> bool {  // the choice of the cache when it needs room
        int32_t v = victim();
        if (v == 0 && !transaction) {
            writeAll();
            v = victim();
        }
        if (v == 0) return false;
        model.erase(v);
        return true;
    };
    auto touch = [&](int32_t n) {
        auto it = model.find(n);
        if (it != model.end()) {
            it->second.recency = ++clock;
            return;
        }
        if (static_cast<int32_t>(model.size()) >= capacity && !giveUp()) capacity += RecordCacheGrowth;
        model[n] = Entry{++clock, false};
    };

    uint32_t seed = 2024;
    auto next = [&](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    for (int step = 0; step < 4000; ++step) {
        const uint32_t op = next(100);
        if (op < 55 || op >= 96) {  // read a record, or change it
            const int32_t n = 1 + static_cast<int32_t>(next(op < 55 ? slots : 24));
            TRecord* r = nullptr;
            ASSERT_TRUE(file.ReadRecord(nullptr, n, r, 1, false, false));
            touch(n);
            if (op >= 96 || op % 3 == 0) {
                r->SetDirty(true);
                model[n].dirty = true;
            }
            file.ReleaseRecord(r);
        } else if (op < 75) {  // change a recently used record
            if (model.empty()) continue;
            auto it = model.begin();
            std::advance(it, next(static_cast<uint32_t>(model.size())));
            TRecord* r = nullptr;
            ASSERT_TRUE(file.ReadRecord(nullptr, it->first, r, 1, false, false));
            touch(it->first);
            r->SetDirty(true);
            model[it->first].dirty = true;
            file.ReleaseRecord(r);
        } else if (op < 80) {
            file.WriteDirtyRecords();
            writeAll();
        } else if (op < 88) {
            transaction = !transaction;
            owner.TransactionLock = transaction;
        } else if (op < 92) {
            file.TrimRecordCache();
            while (static_cast<int32_t>(model.size()) > 8 && giveUp()) {
            }
            capacity = std::max<int32_t>(static_cast<int32_t>(model.size()), 8);
        } else {  // a record made clean by its holder rejoins at its place
            if (model.empty()) continue;
            auto it = model.begin();
            std::advance(it, next(static_cast<uint32_t>(model.size())));
            for (TRecord* r : file.CachedRecords())
                if (r->RecordNumber() == it->first) r->SetDirty(false);
            it->second.dirty = false;
        }
        std::vector<int32_t> cached, expected;
        for (const TRecord* r : file.CachedRecords()) cached.push_back(r->RecordNumber());
        for (const auto& [n, e] : model) expected.push_back(n);
        ASSERT_EQ(cached, expected) << "step " << step;
        ASSERT_EQ(file.CacheCapacity(), capacity) << "step " << step;
        for (const TRecord* r : file.CachedRecords()) ASSERT_EQ(r->IsDirty(), model[r->RecordNumber()].dirty);
    }
    owner.TransactionLock = false;
    Flush();
    EXPECT_EQ(VerifyFromOutside(), 0);
}

TEST_F(DataFileTest, HeaderWritesCountAndEmptyingResets) {
    const int32_t counter = file.ChangeCounter();
    EXPECT_FALSE(file.WriteHeader(false));
    EXPECT_EQ(file.ChangeCounter(), counter);
    EXPECT_TRUE(file.WriteHeader(true));
    EXPECT_EQ(file.ChangeCounter(), counter + 1);
    for (int i = 1; i <= 5; ++i) Insert(i);
    Flush();
    file.EmptyFile();
    file.DiscardRecords();
    file.WriteHeader(false);
    EXPECT_EQ(file.ChangeCounter(), 1);
    EXPECT_EQ(file.NextRecordNumber(), 1);
    EXPECT_EQ(testutil::ReadAll(dir.File("T.DAT")).size(), 127u + 2 * 768);
    EXPECT_EQ(Insert(9), 1);
}

TEST_F(DataFileTest, RefreshTakesAnotherWritersHeader) {
    Flush();
    file.Close();
    file.Open();
    TStandaloneTableOwner other;
    TDataFile writer(&other);
    writer.SetFileName(dir.File("T.DAT"));
    writer.Open();
    EXPECT_FALSE(file.RefreshHeader());
    TRecord* r = nullptr;
    ASSERT_TRUE(writer.AllocRecord(nullptr, r));
    r->Initialize(true);
    r->SetDirty(true);
    writer.ReleaseRecord(r);
    writer.WriteDirtyRecords();
    writer.WriteHeader(false);
    EXPECT_TRUE(file.RefreshHeader());
    EXPECT_EQ(file.SlotCount(), 1);
    EXPECT_EQ(file.LastAutoIncValue(), 1);
    ASSERT_TRUE(file.ReadRecord(nullptr, 1, r));
    EXPECT_EQ(r->GetRecordId(), 1);
    file.ReleaseRecord(r);
}

TEST_F(DataFileTest, LockBytesLieBeyondTheData) {
    Flush();
    file.Close();
    file.Open();
    TStandaloneTableOwner other;
    TDataFile second(&other);
    second.SetFileName(dir.File("T.DAT"));
    second.Open();
    EXPECT_TRUE(file.LockRecord(7));
    EXPECT_FALSE(second.LockRecord(7));
    EXPECT_TRUE(second.LockRecord(8));
    EXPECT_TRUE(file.UnlockRecord(7));
    EXPECT_TRUE(second.LockRecord(7));
    // The data lock byte: up to 32767 attempts, 3 ms apart.
    platform::os::ManualClock clock;
    platform::os::ScopedClock useClock(clock);
    EXPECT_TRUE(file.LockDataFile());
    EXPECT_FALSE(second.LockDataFile());
    EXPECT_EQ(clock.SleepCount(), 32766u);
    EXPECT_EQ(clock.SleptMilliseconds(), 32766u * 3);
    EXPECT_TRUE(file.UnlockDataFile());
    EXPECT_TRUE(second.LockDataFile());
    second.UnlockDataFile();
}

// A new record taken in one step (TakeNewRecord) is the record the steps it
// stands for make, on a fresh slot, a freed one from the chain and a cell
// the small cache gives up: the same bytes in the whole buffer, the same
// dirty state, the same auto-increment value, and the same file once written.
TEST_F(DataFileTest, ANewRecordTakenInOneStepIsTheOneTheSeparateStepsMake) {
    TStandaloneTableOwner otherOwner;
    TDataFile steps{&otherOwner};
    steps.SetFileName(dir.File("S.DAT"));
    steps.CreateHeader(0, 0, 0, 0, false, "pw", "", 0, Fields());
    steps.WriteFieldDescriptors();
    steps.WriteHeader(false);
    steps.Close();
    owner.Settings.DataCacheSize = otherOwner.Settings.DataCacheSize = 14 * 4;
    file.Close();
    file.Open();
    steps.Open();
    struct Case {
        int32_t value;
        int32_t id;  // 0: a new id
        int32_t freed;  // a slot freed before (0: none)
    };
    const Case cases[] = {{7, 0, 0}, {8, 0, 0}, {9, 500, 0}, {10, 0, 0}, {11, 0, 2},
                          {12, 0, 0}, {13, 40, 1}, {14, 0, 0}, {15, 0, 0}, {16, 0, 0}};
    for (const Case& c : cases) {
        for (TDataFile* f : {&file, &steps}) {
            if (c.freed == 0) continue;
            TRecord* r = nullptr;
            ASSERT_TRUE(f->ReadRecord(nullptr, c.freed, r));
            f->FreeRecord(r);
            f->ReleaseRecord(r);
        }
        uint8_t image[14] = {};
        image[9] = 1;
        std::memcpy(image + 10, &c.value, 4);
        std::memset(image, 0xAB, 9);  // the prefix of the image is not taken
        const bool newId = c.id == 0;
        TRecord* one = nullptr;
        TRecord* separate = nullptr;
        ASSERT_TRUE(file.AllocRecord(nullptr, one));
        ASSERT_TRUE(steps.AllocRecord(nullptr, separate));
        ASSERT_EQ(one->RecordNumber(), separate->RecordNumber());
        // Whatever the room behind the record held before.
        std::memset(one->GetBuffer() + 14, 0x5A, 64 - 14);
        std::memset(separate->GetBuffer() + 14, 0x5A, 64 - 14);
        const int32_t id = newId ? file.LastAutoIncValue() + 1 : c.id;
        one->TakeNewRecord(image, id, newId);
        separate->Initialize(newId);
        separate->SetFieldData(image);
        separate->SetRecordId(id);
        separate->SetDirty(true);
        EXPECT_EQ(std::vector<uint8_t>(one->GetBuffer(), one->GetBuffer() + 64),
                  std::vector<uint8_t>(separate->GetBuffer(), separate->GetBuffer() + 64))
            << c.value;
        EXPECT_EQ(one->IsDirty(), separate->IsDirty());
        EXPECT_EQ(file.LastAutoIncValue(), steps.LastAutoIncValue());
        file.ReleaseRecord(one);
        steps.ReleaseRecord(separate);
    }
    Flush();
    steps.WriteDirtyRecords();
    steps.WriteHeader(false);
    file.Close();
    steps.Close();
    const auto bytes = [&](const char* name) {
        std::ifstream in(dir.File(name), std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(bytes("T.DAT"), bytes("S.DAT"));
}

}  // namespace
