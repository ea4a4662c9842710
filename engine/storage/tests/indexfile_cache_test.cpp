// The index file object: page appends and limits, the per-index cache under
// a transaction, free chains, temporary indexes and descriptor maintenance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "engine/storage/indexfile.h"
#include "engine/storage/storagehooks.h"
#include "fixtures.h"
#include "indexfile_fixture.h"
#include "storage_test_util.h"

using namespace korund;
namespace fx = korund::fixtures;

namespace {

std::vector<TFieldDesc> Fields() {
    std::vector<TFieldDesc> f(3);
    f[0] = {};
    f[0].FieldNo = 1;
    f[0].Name = "ID";
    f[0].FieldType = ftInteger;
    f[1].FieldNo = 2;
    f[1].Name = "NAME";
    f[1].FieldType = ftString;
    f[1].Size = 10;
    f[2].FieldNo = 3;
    f[2].Name = "NOTES";
    f[2].FieldType = ftBlob;
    f[2].SubType = fstMemo;
    return f;
}

TIndexDesc Secondary(const std::string& name, bool temporary = false) {
    TIndexDesc d;
    d.Name = name;
    d.KeySize = 16;
    d.FieldCount = 1;
    d.FieldNumbers[0] = 2;
    d.Temporary = temporary ? 1 : 0;
    return d;
}

// A new index file with its primary index (a 5-byte key on ID).
void CreateWithPrimary(TIndexFile& file, const std::string& path) { testutil::CreateWithPrimary(file, path, Fields()); }

// A page appended to the slot's index, holding one key (tag and page number)
// that refers to the page's own number.
TPage* AppendPage(TIndexFile& file, int slot, uint8_t tag = 0) {
    TPage* p = nullptr;
    EXPECT_TRUE(file.AllocPage(nullptr, slot, p));
    p->SetPageLevel(pkRootLeaf);
    uint8_t key[16] = {1, 0x80, 0, tag, static_cast<uint8_t>(p->PageNumber)};
    int pos = 0;
    p->InsertKeyAt(key, pos);
    p->SetEntryReference(pos, static_cast<int32_t>(p->PageNumber));
    return p;
}

class IndexFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        owner.Settings.PrivateDirectory = dir.Path() + "/";
        CreateWithPrimary(file, dir.File("T.IDX"));
        file.WriteHeader(false);
    }
    size_t FileSize() { return testutil::ReadAll(dir.File("T.IDX")).size(); }
    TPage* Append(int slot) { return AppendPage(file, slot); }

    testutil::ScratchDir dir;
    TStandaloneTableOwner owner;
    TIndexFile file{&owner};
};

TEST_F(IndexFileTest, ReadingTheNextPageAppendsWithoutTouchingTheDisk) {
    EXPECT_EQ(file.NextPageNumber(0), 1);
    TPage* p = nullptr;
    ASSERT_TRUE(file.ReadIndexPage(nullptr, 0, 1, true, p));
    EXPECT_EQ(p->PageNumber, 1u);
    EXPECT_EQ(file.NextPageNumber(0), 2);
    EXPECT_TRUE(file.IsHeaderDirty());
    EXPECT_EQ(FileSize(), 4096u);
    file.ReleasePage(p);
    // Page 0 and pages beyond the next one are corrupt references.
    EXPECT_EQ(testutil::ErrorCodeOf([&] { file.ReadIndexPage(nullptr, 0, 0, false, p); }), 8965);
    EXPECT_EQ(testutil::ErrorCodeOf([&] { file.ReadIndexPage(nullptr, 0, 5, false, p); }), 8965);
}

// The pages of the last descent are taken in place: one of the four most
// recently used of its slot comes to the front with one more use; any other
// page, page 0, the next page number and a slot out of range are left to
// ReadIndexPage, with nothing changed.
TEST_F(IndexFileTest, ARecentPageIsTakenInPlaceAndAnyOtherIsLeftToTheRead) {
    owner.TransactionLock = true;
    for (int i = 0; i < 6; ++i) file.ReleasePage(Append(0));  // most recent first: 6 5 4 3 2 1
    struct Step {
        int32_t page;
        bool taken;
        bool longWay = false;  // read through ReadIndexPage instead
    };
    // Each page taken or read moves to the front: 4 6 5 3 2 1, then 3 4 6 5
    // 2 1, then (1 read) 1 3 4 6 5 2, where 5 is beyond the first four.
    for (const Step& s : {Step{4, true}, Step{2, false}, Step{3, true}, Step{1, true, true}, Step{5, false},
                          Step{6, true}, Step{4, true}}) {
        TPage* p = nullptr;
        if (s.longWay) ASSERT_TRUE(file.ReadIndexPage(nullptr, 0, s.page, false, p));
        else p = file.TakeRecentPage(0, s.page);
        ASSERT_EQ(p != nullptr, s.taken) << "page " << s.page;
        if (!p) continue;
        EXPECT_EQ(p->PageNumber, static_cast<uint32_t>(s.page));
        EXPECT_EQ(p->UseCount, 1);
        file.ReleasePage(p);
    }
    for (int32_t page : {0, -1, file.NextPageNumber(0)}) EXPECT_EQ(file.TakeRecentPage(0, page), nullptr) << page;
    EXPECT_EQ(file.TakeRecentPage(-1, 6), nullptr);
    EXPECT_EQ(file.TakeRecentPage(IndexSlotCount, 6), nullptr);
    EXPECT_EQ(file.TakeRecentPage(1, 6), nullptr);
    EXPECT_EQ(file.CachedPageCount(0), 6);
}

TEST_F(IndexFileTest, PageNumbersStopAtTheFileSizeLimit) {
    file.SetNextPageNumber(0, 976561);
    TPage* p = nullptr;
    ASSERT_TRUE(file.ReadIndexPage(nullptr, 0, 976561, true, p));  // 4096 * p + 4096 = 3,999,997,952
    file.ReleasePage(p);
    EXPECT_EQ(testutil::ErrorCodeOf([&] { file.ReadIndexPage(nullptr, 0, 976562, true, p); }), 9479);
    file.DiscardPages(false);
}

TEST_F(IndexFileTest, InsideATransactionTheCacheGrowsInsteadOfWriting) {
    owner.TransactionLock = true;
    EXPECT_EQ(file.PageCacheCapacity(0), 2);
    for (int i = 0; i < 3; ++i) file.ReleasePage(Append(0));
    EXPECT_EQ(file.PageCacheCapacity(0), 6);
    EXPECT_EQ(file.CachedPageCount(0), 3);
    EXPECT_EQ(FileSize(), 4096u);
    // Outside it, room is made by writing the dirty pages.
    owner.TransactionLock = false;
    file.TrimPageCache();
    EXPECT_EQ(file.CachedPageCount(0), 2);
    EXPECT_EQ(FileSize(), 4096u * 4);
}

// Pages that cannot be written in full (the file may grow only by part of
// them, as on a full disk) fail with the write error and leave the file as it
// was; they stay dirty, and a later write brings them all to the file. Each
// case runs in a child (the file-size limit is the process's).
TEST_F(IndexFileTest, PagesThatCannotBeWrittenLeaveTheFileAsItWas) {
    const std::vector<uint8_t> original = testutil::ReadAll(dir.File("T.IDX"));
    const int64_t before = static_cast<int64_t>(original.size());
    struct Case {
        const char* what;
        int64_t room;  // bytes the file may grow by
    };
    for (const Case& c : {Case{"nothing", 0}, Case{"part of a page", 5}, Case{"a page and a part", 4096 + 5}}) {
        testutil::WriteAll(dir.File("T.IDX"), original);
        const int result = testutil::InChildProcess([&] {
            owner.TransactionLock = true;  // the pages stay cached
            for (int i = 0; i < 3; ++i) file.ReleasePage(Append(0));
            int failed = 0;
            {
                testutil::FileSizeLimit limit(before + c.room);
                failed = testutil::ErrorCodeOf([&] { file.WriteDirtyPages(false); });
            }
            if (failed != KORUND_WRITEERR) return 2;
            if (static_cast<int64_t>(FileSize()) != before) return 3;
            file.WriteDirtyPages(false);
            file.WriteHeader(false);
            if (static_cast<int64_t>(FileSize()) != before + 3 * 4096) return 4;
            file.DiscardPages(false);
            for (int32_t n = 1; n <= 3; ++n) {
                TPage* p = nullptr;
                if (!file.ReadIndexPage(nullptr, 0, n, false, p)) return 5;
                const bool same = p->KeyCount() == 1 && p->GetEntryReference(1) == n;
                file.ReleasePage(p);
                if (!same) return 6;
            }
            return 0;
        });
        EXPECT_EQ(result, 0) << c.what;
    }
}

// The kept file buffers, taken and dropped: the pool is empty afterwards.
std::vector<std::vector<uint8_t>> TakeAllKeptBuffers() {
    std::vector<std::vector<uint8_t>> all;
    for (std::vector<uint8_t> b = fileio::TakeFileBuffer(0, true); b.capacity() != 0;
         b = fileio::TakeFileBuffer(0, true))
        all.push_back(std::move(b));
    return all;
}

// The growth of the page write buffer is not zeroed: a kept buffer comes with
// the bytes it last held. The pages written over such bytes are the same, byte
// for byte, as over a fresh zeroed buffer, and the buffer that held them is
// the one kept. Buffers grown to be zeroed still come zeroed.
TEST_F(IndexFileTest, PagesWrittenOverAKeptBufferOfOtherBytesAreTheSame) {
    constexpr size_t Other = 256 * 1024;
    auto writeIndex = [&](const std::string& name) {
        TIndexFile f{&owner};
        CreateWithPrimary(f, dir.File(name));
        owner.TransactionLock = true;  // the pages stay cached, then go in one run
        for (int i = 0; i < 40; ++i) f.ReleasePage(AppendPage(f, 0, static_cast<uint8_t>(i)));
        EXPECT_TRUE(f.WriteDirtyPages(false));
        owner.TransactionLock = false;
        f.WriteHeader(false);
        f.Close();
        return testutil::ReadAll(dir.File(name));
    };
    TakeAllKeptBuffers();
    std::vector<uint8_t> other(Other, 0xA5);
    const uint8_t* otherRoom = other.data();
    fileio::KeepFileBuffer(other);
    const std::vector<uint8_t> overOther = writeIndex("A.IDX");
    bool kept = false;
    for (const std::vector<uint8_t>& b : TakeAllKeptBuffers()) kept = kept || b.data() == otherRoom;
    EXPECT_TRUE(kept) << "the page write buffer was not the kept one";
    const std::vector<uint8_t> overZeros = writeIndex("B.IDX");
    ASSERT_EQ(overOther.size(), 41u * IndexPageSize);
    EXPECT_TRUE(overOther == overZeros);

    // A buffer grown to be zeroed gets zeros after what it held, from a kept
    // buffer of other bytes as well; grown to be overwritten, it keeps them.
    for (const bool overwritten : {false, true}) {
        TakeAllKeptBuffers();
        std::vector<uint8_t> room(Other, 0xA5);
        fileio::KeepFileBuffer(room);
        std::vector<uint8_t> grown(100, 7);
        fileio::GrowFileBuffer(grown, 200 * 1024, overwritten);
        ASSERT_GE(grown.size(), 200u * 1024) << overwritten;
        EXPECT_TRUE(std::all_of(grown.begin(), grown.begin() + 100, [](uint8_t b) { return b == 7; })) << overwritten;
        const uint8_t gained = overwritten ? 0xA5 : 0;
        EXPECT_TRUE(std::all_of(grown.begin() + 100, grown.end(), [&](uint8_t b) { return b == gained; }))
            << overwritten;
    }
    TakeAllKeptBuffers();
}

// A random run of appends, reads, changes, writes, held pages and trims,
// inside and outside a transaction, against a plain model of one index's page
// cache: least recently used clean page taken over when full, growth by 4 in
// a transaction, a trim evicting clean pages oldest first and writing the
// dirty ones only when no clean page is left. Cached set, capacity and count
// are compared after every step.
TEST_F(IndexFileTest, ThePageCacheMakesTheChoicesOfItsModel) {
    owner.Settings.IndexCacheSize = 8192 * 6;
    file.Close();
    file.Open();
    const int limit = file.CacheLimit();
    ASSERT_EQ(limit, 6);
    std::vector<int32_t> order;  // most recent first
    std::set<int32_t> dirty, onDisk;
    std::map<int32_t, TPage*> held;
    int capacity = file.PageCacheCapacity(0);
    auto cached = [&](int32_t n) { return std::find(order.begin(), order.end(), n) != order.end(); };
    auto reusable = [&]() -> int32_t {
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            if (!dirty.count(*it) && !held.count(*it)) return *it;
        return 0;
    };
    auto remove = [&](int32_t n) { order.erase(std::find(order.begin(), order.end(), n)); };
    auto writeAll = [&] {
        for (auto it = dirty.begin(); it != dirty.end();) {
            if (held.count(*it)) {
                ++it;
            } else {
                onDisk.insert(*it);
                it = dirty.erase(it);
            }
        }
    };
    // A page comes into the cache (TakePage).
    auto take = [&](int32_t n) {
        if (static_cast<int>(order.size()) >= capacity) {
            int32_t r = reusable();
            if (!r && !owner.TransactionLock) {
                writeAll();
                r = reusable();
            }
            if (r) remove(r);
            else capacity += 4;
        }
        order.insert(order.begin(), n);
    };
    std::mt19937 rng(20261218);
    int32_t next = 1;
    for (int step = 0; step < 3000; ++step) {
        const int op = static_cast<int>(rng() % 100);
        if (op < 5) {
            owner.TransactionLock = !owner.TransactionLock;
        } else if (op < 30) {
            TPage* p = Append(0);
            take(next);
            dirty.insert(next);
            ++next;
            file.ReleasePage(p);
        } else if (op < 60 && !onDisk.empty()) {
            // A page that is in the file (or cached), perhaps changed.
            auto it = onDisk.begin();
            std::advance(it, static_cast<long>(rng() % onDisk.size()));
            const int32_t n = *it;
            if (held.count(n)) continue;
            TPage* p = nullptr;
            ASSERT_TRUE(file.ReadIndexPage(nullptr, 0, n, false, p));
            if (cached(n)) {
                remove(n);
                order.insert(order.begin(), n);
            } else {
                take(n);
            }
            if (rng() % 3 == 0) {
                p->MarkDirty();
                dirty.insert(n);
            }
            file.ReleasePage(p);
        } else if (op < 70) {
            file.WriteDirtyPages(false);
            writeAll();
        } else if (op < 78 && !order.empty()) {
            // Hold a cached page across the next steps, or give one back.
            if (!held.empty() && rng() % 2 == 0) {
                file.ReleasePage(held.begin()->second);
                held.erase(held.begin());
            } else {
                const int32_t n = order[rng() % order.size()];
                if (held.count(n)) continue;
                TPage* p = nullptr;
                ASSERT_TRUE(file.ReadIndexPage(nullptr, 0, n, false, p));
                remove(n);
                order.insert(order.begin(), n);
                held[n] = p;
            }
        } else if (op < 85) {
            const bool transaction = owner.TransactionLock;
            owner.TransactionLock = rng() % 4 == 0 && transaction;
            file.TrimPageCache();
            int count = static_cast<int>(order.size());
            while (count > limit) {
                int32_t r = reusable();
                if (!r && !owner.TransactionLock) {
                    writeAll();
                    r = reusable();
                }
                if (!r) break;
                remove(r);
                --count;
            }
            capacity = std::max(count, limit);
            owner.TransactionLock = transaction;
        }
        ASSERT_EQ(file.CachedPageCount(0), static_cast<int>(order.size())) << "step " << step;
        ASSERT_EQ(file.PageCacheCapacity(0), capacity) << "step " << step;
        for (int32_t n = 1; n < next; ++n)
            ASSERT_EQ(file.IsPageCached(0, n), cached(n)) << "page " << n << " step " << step;
    }
    for (auto& [n, p] : held) file.ReleasePage(p);
    owner.TransactionLock = false;
    file.DiscardPages(false);
}

TEST_F(IndexFileTest, FreedPagesAreReusedBeforeTheFileGrows) {
    TPage* a = Append(0);
    TPage* b = Append(0);
    file.FreePage(nullptr, a);
    file.FreePage(nullptr, b);
    EXPECT_EQ(file.FreePageHead(0), 2);
    EXPECT_EQ(testutil::ErrorCodeOf([&] { file.FreePage(nullptr, b); }), 8965);  // twice
    file.ReleasePage(a);
    file.ReleasePage(b);
    file.WriteDirtyPages(false);
    TPage* p = nullptr;
    ASSERT_TRUE(file.AllocPage(nullptr, 0, p));
    EXPECT_EQ(p->PageNumber, 2u);
    file.ReleasePage(p);
    ASSERT_TRUE(file.AllocPage(nullptr, 0, p));
    EXPECT_EQ(p->PageNumber, 1u);
    file.ReleasePage(p);
    ASSERT_TRUE(file.AllocPage(nullptr, 0, p));
    EXPECT_EQ(p->PageNumber, 3u);
    file.ReleasePage(p);
    // A free page is written with no entries, its next link to the chain.
    std::vector<uint8_t> bytes = testutil::ReadAll(dir.File("T.IDX"));
    EXPECT_EQ(bytes[4096 * 2 + 1], 0);
    EXPECT_EQ(bytes[4096 * 2 + 7], 1);
}

TEST_F(IndexFileTest, AFreeChainIntoALivePageIsRefused) {
    TPage* live = Append(0);
    file.SetRootPage(0, 1);
    file.ReleasePage(live);
    file.WriteDirtyPages(false);
    file.DiscardPages(false);
    file.SetFreePageHead(0, 1);  // a corrupt chain head
    TPage* p = nullptr;
    EXPECT_EQ(testutil::ErrorCodeOf([&] { file.AllocPage(nullptr, 0, p); }), 8965);
}

TEST_F(IndexFileTest, TemporaryIndexesStayOutOfTheFile) {
    EXPECT_EQ(file.AddSecondaryIndex(Secondary("Temp", true), Fields()), 1);
    EXPECT_TRUE(file.HasTemporaryFile());
    std::string tempName = file.TemporaryFileName();
    for (char& c : tempName)
        if (c == '\\') c = '/';
    EXPECT_EQ(tempName.substr(tempName.size() - 4), ".IDX");
    EXPECT_EQ(file.AddSecondaryIndex(Secondary("Perm"), Fields()), 2);

    // Pages of the temporary index go to the temporary file.
    TPage* t = Append(1);
    EXPECT_EQ(t->PageNumber, 1u);
    file.ReleasePage(t);
    EXPECT_TRUE(file.WriteDirtyPages(true));
    EXPECT_EQ(FileSize(), 4096u);
    EXPECT_EQ(testutil::ReadAll(tempName).size(), 8192u);

    // The header is written without the temporary index, and the permanent
    // one behind it keeps its place in the file.
    file.WriteHeader(true);
    std::vector<uint8_t> bytes = testutil::ReadAll(dir.File("T.IDX"));
    EXPECT_EQ(bytes[13], 1);
    EXPECT_EQ(GetShortString(bytes.data() + 14 + 120, 30), "Perm");
    EXPECT_EQ(bytes[14 + 240], 0);

    // Removing the temporaries packs the permanent ones and deletes the file.
    file.RemoveTemporaryIndexes();
    EXPECT_EQ(file.SecondaryCount(), 1);
    EXPECT_EQ(file.GetIndexDefinition(1).Name, "Perm");
    EXPECT_FALSE(file.HasTemporaryFile());
    EXPECT_TRUE(testutil::ReadAll(tempName).empty());
}

TEST_F(IndexFileTest, ARefreshKeepsTheTemporaryIndexesInTheirSlots) {
    // A created file is open exclusively: open it again shared.
    file.Close();
    file.Open();
    file.AddSecondaryIndex(Secondary("Temp", true), Fields());
    file.AddSecondaryIndex(Secondary("Perm"), Fields());
    file.WriteHeader(true);
    // Another table object of the same file changes the permanent index.
    TStandaloneTableOwner other;
    TIndexFile second(&other);
    second.SetFileName(dir.File("T.IDX"));
    second.Open();
    ASSERT_EQ(second.SecondaryCount(), 1);
    second.SetRootPage(1, 0);
    second.SetRecordCount(42);
    second.WriteHeader(true);
    second.Close();

    EXPECT_TRUE(file.RefreshHeader());
    EXPECT_FALSE(file.RefreshHeader());
    EXPECT_EQ(file.RecordCount(), 42);
    EXPECT_EQ(file.SecondaryCount(), 2);
    EXPECT_TRUE(file.IsTemporaryIndex(1));
    EXPECT_EQ(file.GetIndexDefinition(1).Name, "Temp");
    EXPECT_EQ(file.GetIndexDefinition(2).Name, "Perm");
}

TEST_F(IndexFileTest, DeletingAnIndexMovesTheOthersUp) {
    for (const char* n : {"A", "B", "C"}) file.AddSecondaryIndex(Secondary(n), Fields());
    file.SetFreePageHead(1, 0);
    file.DeleteIndexDefinition(1, true);
    EXPECT_EQ(file.SecondaryCount(), 2);
    EXPECT_EQ(file.GetIndexDefinition(1).Name, "B");
    EXPECT_EQ(file.GetIndexDefinition(2).Name, "C");
    EXPECT_EQ(file.GetIndexDefinition(3).Name, "A");  // the removed one, beyond the count
}

// Every cached page goes with a discard of the permanent pages, whichever
// way it came into its slot's cache, also after an earlier discard found
// nothing or emptied everything.
TEST_F(IndexFileTest, ADiscardDropsEveryCachedPageHoweverItCame) {
    for (const char* n : {"A", "B"}) file.AddSecondaryIndex(Secondary(n), Fields());
    const auto cached = [&] {
        int n = 0;
        for (int s = 0; s < IndexSlotCount; ++s) n += file.CachedPageCount(s);
        return n;
    };
    const struct {
        const char* what;
        std::function<void()> fill;
        int pages;
    } cases[] = {
        {"nothing", [] {}, 0},
        {"appended to the primary index", [&] { file.ReleasePage(Append(0)); }, 1},
        {"appended to two indexes", [&] {
             file.ReleasePage(Append(1));
             file.ReleasePage(Append(2));
             file.ReleasePage(Append(2));
         }, 3},
        {"moved with their index's descriptor", [&] {
             file.ReleasePage(Append(1));
             const std::string name = file.GetIndexDefinition(1).Name;
             file.DeleteIndexDefinition(1, true);  // its pages go to the former last slot
             file.AddSecondaryIndex(Secondary(name), Fields());
         }, 1},
        {"read back from the file", [&] {
             TPage* p = Append(SysDeletedSlot);
             const int32_t page = static_cast<int32_t>(p->PageNumber);
             p->MarkDirty();
             file.ReleasePage(p);
             ASSERT_TRUE(file.WriteDirtyPages(false));
             file.DiscardPages(false);
             ASSERT_EQ(cached(), 0);
             ASSERT_TRUE(file.ReadIndexPage(nullptr, SysDeletedSlot, page, false, p));
             file.ReleasePage(p);
         }, 1},
    };
    for (int round = 0; round < 2; ++round)
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            c.fill();
            EXPECT_EQ(cached(), c.pages);
            file.DiscardPages(false);
            EXPECT_EQ(cached(), 0);
        }
}

TEST_F(IndexFileTest, ThirtySecondaryIndexesAreTheLimit) {
    for (int i = 0; i < 30; ++i) file.AddSecondaryIndex(Secondary("I" + std::to_string(i)), Fields());
    EXPECT_EQ(testutil::ErrorCodeOf([&] { file.AddSecondaryIndex(Secondary("Extra"), Fields()); }), 9487);
    file.DeleteIndexDefinition(1, true);
    ASSERT_EQ(file.SecondaryCount(), 29);
    for (int i = 1; i <= 29; ++i) EXPECT_EQ(file.GetIndexDefinition(i).Name, "I" + std::to_string(i));
}

TEST_F(IndexFileTest, DescriptorErrors) {
    TIndexDesc blob = Secondary("ByNotes");
    blob.FieldNumbers[0] = 3;
    try {
        file.AddSecondaryIndex(blob, Fields());
        FAIL();
    } catch (const EKorundEngineError& e) {
        EXPECT_EQ(e.ErrorCode, 12292);
        EXPECT_EQ(e.ErrorFieldName, "NOTES");
    }
    EXPECT_EQ(testutil::ErrorCodeOf([&] { file.AddSecondaryIndex(Secondary("  "), Fields()); }), 10010);
    EXPECT_EQ(testutil::ErrorCodeOf([&] { file.AddSecondaryIndex(Secondary("1st"), Fields()); }), 10022);
    file.AddSecondaryIndex(Secondary("ByName"), Fields());
    EXPECT_EQ(testutil::ErrorCodeOf([&] { file.AddSecondaryIndex(Secondary("BYNAME "), Fields()); }), 10027);
    TIndexDesc wide = Secondary("Wide");
    wide.FieldCount = 17;
    EXPECT_EQ(testutil::ErrorCodeOf([&] { file.AddSecondaryIndex(wide, Fields()); }), 9487);
    TIndexDesc primary;
    primary.KeySize = 5;
    primary.FieldCount = 1;
    primary.FieldNumbers[0] = 1;
    try {
        file.AddPrimaryIndex(primary, Fields());
        FAIL();
    } catch (const EKorundEngineError& e) {
        EXPECT_EQ(e.ErrorCode, 9993);
        EXPECT_EQ(e.ErrorIndexName, "Primary");
    }
    EXPECT_TRUE(file.IndexExists("byname"));
    EXPECT_FALSE(file.IndexExists("Other"));
}

TEST(IndexFileOpen, RefusesMoreThanThirtySecondaryIndexes) {
    testutil::ScratchDir dir;
    TStandaloneTableOwner owner;
    for (int count : {30, 31, 33}) {
        fx::IdxHeaderSpec h;
        h.secondaryCount = static_cast<uint8_t>(count);
        testutil::WriteAll(dir.File("X.IDX"), fx::IdxHeader(h));
        TIndexFile file(&owner);
        file.SetFileName(dir.File("X.IDX"));
        EXPECT_EQ(testutil::ErrorCodeOf([&] { file.Open(); }), count <= 30 ? 0 : 8961) << count;
    }
    fx::IdxHeaderSpec v;
    v.version = 4;
    testutil::WriteAll(dir.File("V.IDX"), fx::IdxHeader(v));
    TIndexFile file(&owner);
    file.SetFileName(dir.File("V.IDX"));
    EXPECT_EQ(testutil::ErrorCodeOf([&] { file.Open(); }), 12035);
}

TEST(IndexPageCodec, HostilePagesGiveTheEngineError) {
    // A compressed leaf whose entries run past the page, an unknown page
    // kind, and an uncompressed leaf counting more entries than fit.
    struct Case {
        uint8_t kind;
        uint16_t count;
        uint8_t compression;
        uint8_t fill;
    };
    for (const Case& c : {Case{3, 400, 3, 0x00}, Case{9, 1, 0, 0}, Case{3, 1000, 0, 0}, Case{0, 300, 0, 0},
                          Case{3, 2, 1, 0xFF}}) {
        fx::PageHeaderSpec h;
        h.kind = c.kind;
        h.count = c.count;
        fx::Bytes page = fx::Page(h, fx::Bytes(4083, c.fill));
        TPage p;
        p.SetupForIndex(1, 16, false, false, false, c.compression);
        EXPECT_EQ(testutil::ErrorCodeOf([&] { p.LoadFromBuffer(page.data(), false, false); }), 8965)
            << int(c.kind) << " " << c.count;
    }
    TPage p;
    EXPECT_EQ(testutil::ErrorCodeOf([&] { p.SetupForIndex(1, 0, false, true, false, 0); }), 8965);
    EXPECT_EQ(testutil::ErrorCodeOf([&] { p.SetupForIndex(1, 60000, false, true, false, 0); }), 8965);
}

TEST(IndexPageCodec, CapacitiesFollowTheKeySize) {
    TPage node;
    node.SetupForIndex(1, 10, false, true, false, 0);
    node.PageKind = pkNode;
    EXPECT_EQ(node.GetCapacity(), 226);  // 4083 div 18
    TPage leaf;
    leaf.SetupForIndex(1, 10, false, true, false, 0);
    leaf.PageKind = pkLeaf;
    EXPECT_EQ(leaf.GetCapacity(), 291);  // 4083 div 14
    TPage text;
    text.SetupForIndex(32, 68, false, false, false, 3);
    text.PageKind = pkNode;
    EXPECT_EQ(text.GetCapacity(), 4083 / 72);
}

TEST(IndexPageCodec, TrailingZerosKeepTheRecordIdTail) {
    // A non-unique key whose field bytes end in zeros loses them in the
    // trailing-bytes form, but its tail (here with zero bytes) stays whole.
    TPage p;
    p.SetupForIndex(1, 16, false, false, false, icTrailing);
    p.PageKind = pkRootLeaf;
    uint8_t key[16] = {1, 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0};
    int pos = 0;
    p.InsertKeyAt(key, pos);
    p.SetEntryReference(1, 9);
    p.ComputeCompression();
    EXPECT_EQ(p.GetEntryTrail(1), 10);
    EXPECT_EQ(p.PackedSize, 16 - 10 + 5);
    uint8_t buffer[4096];
    p.SaveToBuffer(buffer, false);
    TPage q;
    q.SetupForIndex(1, 16, false, false, false, icTrailing);
    q.LoadFromBuffer(buffer, false, false);
    ASSERT_EQ(q.KeyCount(), 1);
    EXPECT_EQ(std::memcmp(q.EntryKey(1), key, 16), 0);
    EXPECT_EQ(q.GetEntryReference(1), 9);
}

}  // namespace
