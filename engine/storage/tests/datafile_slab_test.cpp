// The memory of a data file's records: slab cells hand out buffers that never
// overlap, freed cells are reused, a record outgrowing its cell keeps its
// bytes, and a new record size gets cells of its own size; what a record
// keeps beside its cell (a grown buffer, the sort's key buffer and fields) is
// its own and gone with it; the spare pool keeps at most 64 records and hands
// them back cleared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "engine/storage/datafile.h"
#include "storage_test_util.h"

using namespace korund;

namespace {

std::vector<TFieldDesc> Fields(int textSize) {
    std::vector<TFieldDesc> f(2);
    f[0].Name = "ID";
    f[0].FieldType = ftInteger;
    f[0].SubType = fstAutoInc;
    f[1].Name = "TEXT";
    f[1].FieldType = ftString;
    f[1].Size = textSize;
    return f;
}

class RecordSlabTest : public ::testing::Test {
protected:
    void Make(TDataFile& file, const char* name, int textSize) {
        file.SetFileName(dir.File(name));
        file.CreateHeader(0, 0, 0, 0, false, "", "", 0, Fields(textSize));
    }
    static void Fill(TRecord* r, uint8_t value) { std::memset(r->GetBuffer(), value, r->BufferSize()); }
    static bool Holds(const TRecord* r, uint8_t value) {
        const uint8_t* b = r->GetBuffer();
        return std::all_of(b, b + r->BufferSize(), [&](uint8_t x) { return x == value; });
    }
    static bool ZeroImage(const TRecord* r) {
        const uint8_t* b = r->GetBuffer();
        return std::all_of(b, b + r->RecordSize(), [](uint8_t x) { return x == 0; });
    }

    testutil::ScratchDir dir;
    TStandaloneTableOwner owner;
};

TEST_F(RecordSlabTest, CellsNeverOverlapAndFreedCellsAreReused) {
    TDataFile file(&owner);
    Make(file, "A.DAT", 20);
    TRecordSlab slab;
    std::vector<TRecord*> live;
    // Several blocks' worth, each buffer filled with its own byte.
    for (int i = 0; i < 3000; ++i) {
        TRecord* r = slab.New(&file);
        ASSERT_EQ(r->RecordSize(), file.RecordSize());
        ASSERT_GE(r->BufferSize(), r->RecordSize());
        ASSERT_TRUE(ZeroImage(r));
        Fill(r, static_cast<uint8_t>(i));
        live.push_back(r);
    }
    // Every third goes; as many new ones take their cells (and more).
    std::vector<std::pair<TRecord*, uint8_t>> all;
    for (size_t i = 0; i < live.size(); ++i) {
        if (i % 3 == 1) slab.Delete(live[i]);
        else all.push_back({live[i], static_cast<uint8_t>(i)});
    }
    EXPECT_EQ(slab.LiveRecords(), static_cast<int32_t>(all.size()));
    for (int i = 0; i < 1500; ++i) {
        TRecord* r = slab.New(&file);
        ASSERT_TRUE(ZeroImage(r));
        Fill(r, static_cast<uint8_t>(0xA5 ^ i));
        all.push_back({r, static_cast<uint8_t>(0xA5 ^ i)});
    }
    std::set<const uint8_t*> buffers;
    for (auto& [r, value] : all) {
        EXPECT_TRUE(Holds(r, value));
        EXPECT_TRUE(buffers.insert(r->GetBuffer()).second);
    }
    // No buffer reaches into the next one, and no record into a buffer.
    std::vector<std::pair<const uint8_t*, const uint8_t*>> spans;
    for (auto& [r, value] : all) {
        spans.push_back({r->GetBuffer(), r->GetBuffer() + r->BufferSize()});
        spans.push_back({reinterpret_cast<const uint8_t*>(r), reinterpret_cast<const uint8_t*>(r) + sizeof(TRecord)});
    }
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i) EXPECT_LE(spans[i - 1].second, spans[i].first);
    for (auto& [r, value] : all) slab.Delete(r);
    EXPECT_EQ(slab.LiveRecords(), 0);
}

TEST_F(RecordSlabTest, ARecordOutgrowingItsCellKeepsItsBytes) {
    TDataFile file(&owner);
    Make(file, "A.DAT", 20);
    TRecordSlab slab;
    TRecord* r = slab.New(&file);
    TRecord* next = slab.New(&file);
    Fill(next, 0x77);
    uint8_t* b = r->GetBuffer();
    for (uint16_t i = 0; i < r->RecordSize(); ++i) b[i] = static_cast<uint8_t>(i + 1);
    const uint16_t small = r->RecordSize();
    r->SetRecordSize(1000);
    ASSERT_GE(r->BufferSize(), 1000u);
    for (uint16_t i = 0; i < small; ++i) EXPECT_EQ(r->GetBuffer()[i], i + 1);
    // The grown buffer is usable to its end without touching the neighbour.
    std::memset(r->GetBuffer(), 0x11, r->BufferSize());
    EXPECT_TRUE(Holds(next, 0x77));
    r->Initialize(false);
    EXPECT_TRUE(ZeroImage(r));
    slab.Delete(r);
    slab.Delete(next);
    EXPECT_EQ(slab.LiveRecords(), 0);
}

TEST_F(RecordSlabTest, ALargerRecordSizeGetsCellsWithRoomForIt) {
    TDataFile small(&owner), large(&owner);
    Make(small, "S.DAT", 10);
    Make(large, "L.DAT", 250);
    TRecordSlab slab;
    slab.Keep(100);
    std::vector<TRecord*> olds, news;
    for (int i = 0; i < 40; ++i) olds.push_back(slab.New(&small));
    for (TRecord* r : olds) Fill(r, 0x3C);
    for (int i = 0; i < 40; ++i) {
        TRecord* r = slab.New(&large);
        ASSERT_EQ(r->RecordSize(), large.RecordSize());
        ASSERT_GE(r->BufferSize(), r->RecordSize());
        Fill(r, 0xC3);
        news.push_back(r);
    }
    for (TRecord* r : olds) EXPECT_TRUE(Holds(r, 0x3C));
    for (TRecord* r : news) EXPECT_TRUE(Holds(r, 0xC3));
    for (TRecord* r : olds) slab.Delete(r);
    // Cells freed by the small records are not handed out for large ones.
    TRecord* again = slab.New(&large);
    EXPECT_GE(again->BufferSize(), again->RecordSize());
    Fill(again, 0x5A);
    for (TRecord* r : news) EXPECT_TRUE(Holds(r, 0xC3));
    slab.Delete(again);
    for (TRecord* r : news) slab.Delete(r);
    EXPECT_EQ(slab.LiveRecords(), 0);
}

TEST_F(RecordSlabTest, TheSparePoolKeeps64AndHandsThemBackCleared) {
    TDataFile file(&owner);
    Make(file, "A.DAT", 20);
    TRecordStack pool(&file);
    std::vector<TRecord*> taken;
    for (int i = 0; i < 100; ++i) taken.push_back(pool.Pop());
    for (TRecord* r : taken) {
        Fill(r, 0xEE);
        r->AddRef();
        r->SetDirty(true);
    }
    for (TRecord*& r : taken) {
        pool.Push(r);
        EXPECT_EQ(r, nullptr);
    }
    EXPECT_EQ(pool.Count(), RecordPoolCapacity);
    EXPECT_EQ(pool.Items().LiveRecords(), RecordPoolCapacity);
    for (int i = 0; i < RecordPoolCapacity; ++i) {
        TRecord* r = pool.Pop();
        EXPECT_EQ(r->UseCount(), 0);
        EXPECT_FALSE(r->IsDirty());
        EXPECT_TRUE(ZeroImage(r));
        taken.push_back(r);
    }
    EXPECT_EQ(pool.Count(), 0);
    for (TRecord*& r : taken) pool.Push(r);
    pool.Clear();
    EXPECT_EQ(pool.Items().LiveRecords(), 0);
}

TEST_F(RecordSlabTest, WhatARecordKeepsBesideItsCellIsItsOwnAndGoesWithIt) {
    TDataFile file(&owner);
    Make(file, "A.DAT", 20);
    TRecordSlab slab;
    // Neighbours in one block, each with its own key buffer, sort fields and
    // (every third) a grown buffer.
    std::vector<TRecord*> records;
    for (int i = 0; i < 48; ++i) {
        TRecord* r = slab.New(&file);
        EXPECT_EQ(r->KeyBufferSize(), 0);
        EXPECT_EQ(r->KeyLength(), 0);
        EXPECT_EQ(r->RunIndex(), 0);
        r->SetKeyBufferSize(10 + i);
        std::memset(r->GetKeyBuffer(), i, static_cast<size_t>(r->KeyBufferSize()));
        r->SetKeyLength(100 + i);
        r->SetRunIndex(1000 + i);
        if (i % 3 == 0) r->SetRecordSize(500);
        Fill(r, static_cast<uint8_t>(i));
        records.push_back(r);
    }
    for (int i = 0; i < 48; ++i) {
        TRecord* r = records[static_cast<size_t>(i)];
        EXPECT_EQ(r->KeyBufferSize(), (10 + i + 63) / 64 * 64);
        EXPECT_TRUE(std::all_of(r->GetKeyBuffer(), r->GetKeyBuffer() + r->KeyBufferSize(),
                                [&](uint8_t x) { return x == i; }));
        EXPECT_EQ(r->KeyLength(), 100 + i);
        EXPECT_EQ(r->RunIndex(), 1000 + i);
        EXPECT_EQ(r->BufferSize(), i % 3 == 0 ? 512u : 64u);
        EXPECT_TRUE(Holds(r, static_cast<uint8_t>(i)));
    }
    // Cut back to nothing, a record's buffer is its cell's room again.
    records[0]->SetRecordSize(0);
    EXPECT_EQ(records[0]->BufferSize(), 64u);
    records[0]->SetKeyBufferSize(0);
    EXPECT_EQ(records[0]->KeyBufferSize(), 0);
    // The cells' next records start with nothing beside them.
    for (TRecord* r : records) slab.Delete(r);
    records.clear();
    for (int i = 0; i < 48; ++i) {
        TRecord* r = slab.New(&file);
        EXPECT_EQ(r->KeyBufferSize(), 0);
        EXPECT_EQ(r->KeyLength(), 0);
        EXPECT_EQ(r->RunIndex(), 0);
        EXPECT_EQ(r->BufferSize(), 64u);
        EXPECT_TRUE(ZeroImage(r));
        records.push_back(r);
    }
    for (TRecord* r : records) slab.Delete(r);
    EXPECT_EQ(slab.LiveRecords(), 0);
}

}  // namespace
