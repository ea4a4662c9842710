#pragma once
// The index file object of a table (".IDX", layout in indexformat.h): the
// header with its 33 index descriptors kept in memory, a page cache per index
// (a most-recently-used list beside a list sorted by page number), page
// allocation with per-index free chains, the temporary index file for
// indexes that live only while the table is open, and the byte-range lock
// primitives of the table's semaphore region.
//
// The B-tree algorithms obtain every page through ReadIndexPage / AllocPage
// and give it back with ReleasePage. Pages are identified by the index slot
// (0 primary, 1..30 secondary, 31 "Sys Deleted", 32 "Sys Text") and the page
// number; pages of temporary indexes are numbered in the temporary file.
//
// In memory the descriptors keep their slots while the table is open; a
// temporary index never reaches the file: the header is written with the
// permanent secondary indexes packed from slot 1 up, and reading it back
// puts the temporary ones again where they were.
//
// Errors carry the table and database names: 8961 header corrupt, 8965 index
// page buffers corrupt, 9479 file full, 12035 wrong version, and the
// descriptor errors 9487, 9993, 10010, 10022, 10027, 12292 (with the index
// or field name).
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/cachelists.h"
#include "engine/storage/descriptors.h"
#include "engine/storage/filehandler.h"
#include "engine/storage/indexformat.h"
#include "engine/storage/storagehooks.h"

namespace korund {

inline constexpr int PagePoolCapacity = 4;
inline constexpr int PageCacheGrowth = 4;
inline constexpr int32_t MaxPageNumber = 2000000000;
inline constexpr int64_t MaxIndexFileSize = 4000000000LL;
inline constexpr int MaxKeptPages = 4;

class TIndexFile;

// Spare pages of one index file (at most 4).
using TPageStack = TSparePool<TPage, TIndexFile, PagePoolCapacity>;

class TIndexFile : public TFileHandler {
public:
    explicit TIndexFile(ITableOwner* owner);
    ~TIndexFile() override;

    ITableOwner* Owner() const { return owner_; }

    // Opens and reads the header: version 5 (12035), at most 30 secondary
    // indexes and a next page number inside the file's limits (8961).
    void Open() override;
    // Removes the temporary indexes, drops every cached page and closes.
    void Close() override;
    // Creates the file with the header of a new file (dirty).
    void CreateFile() override;

    // ---- Header ----
    void ReadHeader();
    // False when the stored change counter equals the cached one; otherwise
    // the stored header replaces the cached one (the header-changed byte
    // included) and the temporary indexes keep their slots.
    bool RefreshHeader();
    // When dirty or forced: change counter +1, the header written without its
    // temporary indexes, table marked written, clean. Whether it wrote.
    bool WriteHeader(bool force);
    // The header as it is written: temporary descriptors left out, the
    // permanent secondary indexes packed from slot 1 and counted.
    TIndexHeader CopyHeaderForWrite() const;
    void TouchHeader();
    // Cuts the file behind the header: next page 1, record count 0, root,
    // free head and data page of every slot 0; dirty.
    void EmptyFile();
    const TIndexHeader& Header() const { return header_; }
    bool IsHeaderDirty() const { return header_.HeaderChanged(); }

    int32_t ChangeCounter() const { return header_.ChangeCounter(); }
    int32_t RecordCount() const { return header_.RecordCount(); }
    void SetRecordCount(int32_t n);
    void IncRecordCount() { SetRecordCount(RecordCount() + 1); }
    void DecRecordCount() { SetRecordCount(RecordCount() - 1); }
    bool NoPrimaryKey() const { return header_.NoPrimaryKey(); }
    // Setting it clears the primary descriptor (slot 0 all zero; its free
    // chain joins that of "Sys Deleted").
    void SetNoPrimaryKey(bool value);
    int SecondaryCount() const { return header_.SecondaryCount(); }
    int32_t RootPage(int slot) const { return header_.RootPage(slot); }
    void SetRootPage(int slot, int32_t page);
    int32_t FreePageHead(int slot) const { return header_.FreePageHead(slot); }
    void SetFreePageHead(int slot, int32_t page);
    int32_t DataPage(int slot) const { return header_.FirstDataPage(slot); }
    void SetDataPage(int slot, int32_t page);
    // The next page number for a slot: the temporary file's counter for a
    // temporary index, the header's otherwise.
    int32_t NextPageNumber(int slot) const { return SlotIsTemporary(slot) ? temporaryNextPage_ : header_.NextPage(); }
    void SetNextPageNumber(int slot, int32_t n);
    int32_t PageCount() const { return header_.NextPage() - 1; }
    int32_t GetFreeOrNewPage(int slot) const;
    // 0, or 1..page count when the file has pages (for a temporary index, of
    // the temporary file).
    bool IsValidPageNumber(int32_t page, int slot = 0) const;

    // ---- Descriptors ----
    // fields: the table's field descriptors (for the blob check and names).
    void AddPrimaryIndex(const TIndexDesc& definition, const std::vector<TFieldDesc>& fields);
    // Returns the slot the index was given.
    int AddSecondaryIndex(const TIndexDesc& definition, const std::vector<TFieldDesc>& fields);
    void SetIndexDefinition(int slot, const TIndexDesc& definition);
    void SetIndexNameAndFields(int slot, const TIndexDesc& definition);
    // Slot 0: the table gets no primary key. Slot n > 0 with move: the
    // descriptors behind n move up one slot, the removed one goes to the
    // former last slot (its free chain and data page with it) and the count
    // drops. Cached pages move with their descriptors.
    void DeleteIndexDefinition(int slot, bool move);
    // Drops the temporary indexes (their pages and the temporary file); the
    // permanent secondary indexes behind them move down to stay packed.
    void RemoveTemporaryIndexes();
    void ClearIndexDefinition(int slot);
    bool IndexExists(std::string_view name) const;
    TIndexDesc GetIndexDefinition(int slot) const { return header_.Descriptor(slot); }
    std::array<uint16_t, MaxIndexFields> GetIndexFields(int slot) const;
    bool IsTemporaryIndex(int slot) const { return header_.IsTemporary(slot); }
    bool HasTemporaryFile() const { return temporaryFile_ != nullptr; }
    std::string TemporaryFileName() const;

    // ---- Pages ----
    // Page `page` of index `slot` with one more use. The slot's next page
    // number appends a page (cache only). fresh: a page taken for
    // allocation keeps no entries. False when the cursor re-synchronised
    // after a cache miss (the caller starts again from the root).
    // search: for a search that only reads the page; a leaf the cache does
    // not hold then comes from the last leaf a search read (kept beside the
    // cache as the node pages are, under the same change counter) or is read
    // into it, and takes no cache page.
    bool ReadIndexPage(ICursorHook* cursor, int slot, int32_t page, bool fresh, TPage*& out, bool search = false);
    // ReadIndexPage for a page among the few most recently used of its slot
    // (the pages of the last descent), which it takes in place: the page at
    // the front of the list with one more use. Null, and nothing changed,
    // for any other page (ReadIndexPage decides then).
    TPage* TakeRecentPage(int slot, int32_t page) {
        if (slot < 0 || slot >= IndexSlotCount || page <= 0 || page >= NextPageNumber(slot)) return nullptr;
        TPageRecency& recent = recent_[slot];
        TPage* p =
            recent.FindRecent(page, RecentDepth, [](const TPage* q) { return static_cast<int32_t>(q->PageNumber); });
        if (!p) return nullptr;
        if (!recent.IsHead(p)) {
            recent.Unlink(p);
            recent.LinkFront(p);
        }
        p->AddRef();
        return p;
    }
    void ReleasePage(TPage* page);
    // The free chain's head or a new page, set up for the index and cleared.
    bool AllocPage(ICursorHook* cursor, int slot, TPage*& out);
    // The page joins the index's free chain.
    void FreePage(ICursorHook* cursor, TPage* page);
    // No root (data page): false, no page and restart false. Otherwise
    // restart is set when the page was not delivered; the root read returns
    // whether it was delivered, the data-page read true.
    bool ReadRootPage(ICursorHook* cursor, int slot, TPage*& out, bool& restart);
    bool ReadDataPage(ICursorHook* cursor, int slot, TPage*& out, bool& restart);

    // Writes the dirty pages (not in use) of the temporary or the permanent
    // indexes in runs of consecutive pages.
    bool WriteDirtyPages(bool temporary);
    // In a transaction whose table allows it (ITableOwner::WritesAppendsEarly)
    // and once a slot's cache is full: the permanent pages made behind the
    // end of the file, from its first missing page on as far as they follow
    // one another dirty and unused, go to the file under the journal's
    // lengths (TTableJournal::BeginTails), so that they can leave the cache.
    // The header in the file does not count them before the commit. False
    // when too few are there to be worth a write (EarlyWriteBytes), or the
    // write failed (the pages then stay dirty).
    bool WriteAppendedEarly();
    // The pages WriteDirtyPages would write now, in page order (valid until
    // the next call of either).
    const std::vector<TPage*>& PagesToWrite(bool temporary);
    // Drops every cached page of that kind, dirty or not.
    void DiscardPages(bool temporary);
    bool EvictPage(int slot);
    void TrimPageCache();
    // Lets the slot's cache hold at least pages pages while a whole tree is
    // built or freed, so that its pages go to the file in long runs;
    // TrimPageCache brings it back to the session's limit.
    void WidenPageCache(int slot, int pages) { capacity_[slot] = std::max(capacity_[slot], pages); }
    int CachedPageCount(int slot) const { return static_cast<int>(pages_[slot].size()); }
    bool IsPageCached(int slot, int32_t page) const { return FindCached(slot, page) >= 0; }
    // The cached pages of a slot that differ from the file, in page order.
    std::vector<const TPage*> DirtyPages(int slot) const {
        std::vector<const TPage*> dirty;
        for (const TPage* p : pages_[slot])
            if (p->Dirty) dirty.push_back(p);
        return dirty;
    }
    int PageCacheCapacity(int slot) const { return capacity_[slot]; }
    int32_t CacheLimit() const;

    // ---- Text-index parameters (data pages of slot 32) ----
    // False when the text index has no data page (the defaults apply).
    bool ReadTextIndexParams(ICursorHook* cursor, TTextIndexParams& params);
    // Writes them over the existing data-page chain, growing or shortening it.
    void WriteTextIndexParams(ICursorHook* cursor, const TTextIndexParams& params);

    // ---- Verification ----
    // The checks of a table's first open: version (12035) and every
    // descriptor against the table's fields (8961).
    void VerifyHeader(const std::vector<TFieldDesc>& fields);

    // ---- Semaphore region ----
    bool LockWriteRegion() { return LockSemaphoreWriteRegion(*this); }
    bool UnlockWriteRegion() { return UnlockSemaphoreWriteRegion(*this); }
    bool LockReadSlot(uint16_t& slot) { return LockSemaphoreReadSlot(*this, slot); }
    bool UnlockReadSlot(uint16_t slot) { return UnlockSemaphoreReadSlot(*this, slot); }

    bool IsEncrypted() const { return owner_ && owner_->IsEncrypted(); }
    [[noreturn]] void Raise(uint16_t code, std::string_view index = {}, std::string_view field = {}) const;

private:
    void SetHeaderDirty() { header_.SetHeaderChanged(true); }
    // The secondary count, never beyond the 30 slots (a damaged header may
    // claim more until it is refused).
    int UsedSecondarySlots() const { return std::min<int>(header_.SecondaryCount(), MaxSecondaryIndexes); }
    bool SlotIsTemporary(int slot) const { return slot >= 1 && slot <= 30 && header_.IsTemporary(slot); }
    TFileHandler& FileOf(int slot);
    TPage* LookupRecent(int slot, int32_t page);
    int FindCached(int slot, int32_t page) const;
    // Whether a permanent slot caches that page dirty and unused, as an early
    // write takes it.
    bool AppendedPageWritable(int64_t page) const;
    int LowerBound(int slot, int32_t page) const;
    void Unlink(int slot, TPage* p);
    void LinkFront(int slot, TPage* p);
    void MoveToFront(int slot, TPage* p);
    // loading: the page is filled from the file at once (its entries are
    // not zeroed first).
    TPage* TakePage(int slot, int32_t page, bool loading = false);
    TPage* FindReusable(int slot);
    void RemoveFromSorted(int slot, TPage* p);
    void SetupPage(TPage* p, int slot, int32_t page, bool loading = false);
    // The page cache of one slot, taken out and put back whole.
    struct TSlotPages {
        TSortedItems<TPage> Pages;
        int Capacity = 0;
        TRecencyList<TPage, &TPage::RecentNext, &TPage::RecentPrev> Recent;
    };
    TSlotPages TakeSlotPages(int slot);
    void PutSlotPages(int slot, TSlotPages&& taken);
    void MoveSlot(int from, int to);
    // Appends the free chain of slot from (with its cached pages) in front
    // of that of slot to; from's chain is then empty.
    void GiveFreeChain(int from, int to);
    void DropSlotPages(int slot);
    // Drops every cached page of both kinds (DiscardPages of each in one pass).
    void DiscardAllPages();
    // Node pages the cache gave up clean, kept unpacked beside it: a seek
    // goes through the root and the inner pages every time, and a small
    // cache cannot hold them with the leaf. One is taken back (after the
    // change check of the miss) while the change counter is the one it was
    // kept under; a page is never kept and in the cache at once.
    struct TKeptPage {
        int Slot = -1;
        int32_t Counter = 0;
        uint64_t Used = 0;
        TPage Page{nullptr};
    };
    void KeepEvicted(TPage& victim);
    // Writes pages (in page order) to target in runs of consecutive pages;
    // a run that fails stays dirty and the file is cut back.
    void WritePageRuns(TFileHandler& target, const std::vector<TPage*>& pages);
    int FindKept(int slot, int32_t page) const;
    void ForgetKeptPages();
    void CreateTemporaryFile();
    void DeleteTemporaryFile();
    bool PartialReadAllowed(bool temporary) const;
    bool ForceFlush() const;
    void CheckIndexFields(const TIndexDesc& definition, const std::vector<TFieldDesc>& fields, bool primary) const;

    ITableOwner* owner_;
    std::vector<uint8_t> readBuffer_;
    std::vector<uint8_t> writeBuffer_;
    TIndexHeader header_;
    TPageStack pool_;
    using TPageRecency = TRecencyList<TPage, &TPage::RecentNext, &TPage::RecentPrev>;
    std::array<TSortedItems<TPage>, IndexSlotCount> pages_;
    // Where the last search of each slot's cache ended.
    mutable std::array<size_t, IndexSlotCount> fingers_{};
    std::array<int, IndexSlotCount> capacity_{};
    std::array<TPageRecency, IndexSlotCount> recent_{};
    // How far down the recency list a page is looked for before the cache.
    static constexpr int RecentDepth = 4;
    std::vector<TPage*> writeList_;
    std::unique_ptr<TFileHandler> temporaryFile_;
    int32_t temporaryNextPage_ = 1;
    std::array<TKeptPage, MaxKeptPages> kept_;
    // The last leaf a search read from the file (never in the cache at once).
    TKeptPage searchLeaf_;
    uint64_t keptClock_ = 0;
    // The page number the last early write's run ended at (-1: none yet).
    int64_t earlyStop_ = -1;
    // The entry being taken back (not given to another page meanwhile).
    int keptTaking_ = -1;
    // False while no slot's cache holds a page: set when a page is taken
    // into one, cleared when all are dropped (DiscardAllPages).
    bool mayCachePages_ = false;
};

}  // namespace korund
