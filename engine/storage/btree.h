#pragma once
// The B+trees of a table's indexes: searches on one page, the descent from
// the root along a cursor's index path, insertion with page splits, deletion
// with merging and re-balancing, and the subtree record counts of the node
// entries that turn a position in index order into an entry and back.
//
// A tree is the pages of one index slot of a TIndexFile (page and entry forms
// in indexformat.h). Node entries carry the lowest key of their child, the
// child's page number and the number of leaf entries below it; every level is
// a doubly linked list in key order. Keys are compared through IKeyCompare,
// which the cursor implements with the table's locale; the storage layer
// itself only knows the byte-wise form.
//
// Every page taken from the cache is held in a TUsePtr and given back on
// every path. An error inside an insertion or deletion leaves pages already
// changed in the cache; the tree then calls its discard step (the table's
// DiscardBuffers for a cursor), so a half-done split or merge never reaches
// the file.
//
// Threads: a tree is used by one cursor's call at a time, under the table's
// locks; changes run under the table's write lock.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/storage/indexfile.h"
#include "engine/storage/indexformat.h"
#include "engine/storage/storagehooks.h"
#include "engine/storage/usepin.h"

namespace korund {

class TRecordsBitmap;

inline constexpr int MaxIndexLevels = 64;
// Bytes of the work buffer the original merge and balance steps used (three
// page data areas); our pages grow as needed.
inline constexpr int MergeBufferSize = 3 * PageDataSize;

// How keys of an index compare: -1, 0 or 1 for a against b over the first
// length bytes.
class IKeyCompare {
public:
    virtual ~IKeyCompare() = default;
    virtual int CompareKeys(const uint8_t* a, const uint8_t* b, int length) const = 0;
    // CompareKeys is the unsigned order of the bytes as they are (searches
    // then compare them without the call).
    virtual bool ComparesBytes() const { return false; }
};

// Unsigned byte-wise comparison, reversed for a descending index: the order
// of every index of a table with the default locale.
class TByteKeyCompare : public IKeyCompare {
public:
    explicit TByteKeyCompare(bool descending = false) : descending_(descending) {}
    int CompareKeys(const uint8_t* a, const uint8_t* b, int length) const override;
    bool ComparesBytes() const override { return !descending_; }

private:
    bool descending_;
};

// A cursor's walk through one tree: level 1 is the root; per level the page
// number of the parent of the page at that level (0 at level 1) and the
// entry position within the page at that level.
// A new path stands at the root as Reset leaves it: a level below is read
// only after Down has set it, so its place is not cleared first.
struct TIndexPath {
    TIndexPath() {
        Pages[0] = Pages[1] = 0;
        Entries[0] = Entries[1] = 0;
    }
    int Level = 1;
    std::array<int32_t, MaxIndexLevels + 1> Pages;
    std::array<int32_t, MaxIndexLevels + 1> Entries;

    // Level 1, its parent page and entry 0.
    void Reset();
    int32_t Entry() const { return Entries[Level]; }
    void SetEntry(int32_t n) { Entries[Level] = n; }
    // The parent's page number of the page at the current level.
    int32_t ParentPage() const { return Pages[Level]; }
    // One level down below parentPage; beyond 64 levels: false.
    bool Down(int32_t parentPage);
    // One level up, never above level 1.
    void Up() {
        if (Level > 1) --Level;
    }
};

// ---- Searches on one page (positions 1-based) ----
// They compare the first `length` bytes of the entries' keys (a partial key
// compares fewer than the key size). The binary searches take the midpoint
// (low + high) div 2. Searching an empty page raises 8965.

// The number of entries below the key and the number not above it.
struct TPageBounds {
    int Below = 0;
    int NotAbove = 0;
};
TPageBounds PageKeyBounds(const TPage& page, const uint8_t* key, int length, const IKeyCompare& compare);

// The equal entry (found, on leaves only); else the last entry below the key,
// or 1.
int FindKey(const TPage& page, const uint8_t* key, int length, const IKeyCompare& compare, bool& found);
// The equal entry, else the last entry below the key, or 0 when the key is
// below every entry.
int FindKeyForInsert(const TPage& page, const uint8_t* key, int length, const IKeyCompare& compare);
// The equal entry, else the last entry below the key, or 1.
int FindKeyForDelete(const TPage& page, const uint8_t* key, int length, const IKeyCompare& compare);
// Counts, from entry n forward (direction 1) or backward (-1), the entries
// whose record numbers go up (forward) or down (backward) by one from the
// start entry's, at most limit (the start entry counts).
int32_t CountConsecutiveRecords(const TPage& page, int n, int direction, int32_t limit);
// The record references of the entries after entry n of the leaf in the
// direction (at most limit, into out); their count.
int32_t FollowingReferences(const TPage& page, int n, int direction, int32_t limit, int32_t* out);
// Sets the bitmap bits of the record numbers of the entries from position
// `from` on while their keys do not exceed the upper key (over length
// bytes); true when the scan reached the page's end.
bool AddRangeToBitmap(const TPage& page, int from, const uint8_t* upper, int length, const IKeyCompare& compare,
                      TRecordsBitmap& bitmap);

// A position in index order: a private copy of the leaf that holds the
// entry, the entry's position in it and its sequence number (1-based
// ordinal in index order; 0 before the first entry, count + 1 behind the
// last; 0 throughout in indexes without counts).
struct TTreePosition {
    TPage Leaf;
    int Entry = 0;
    int32_t Sequence = 0;

    void Reset() {
        Leaf.Clear();
        Entry = 0;
        Sequence = 0;
    }
    // The same for a search that copies a leaf in next: the leaf's bytes
    // are not zeroed (what it held stays behind its count of 0).
    void ResetForSearch() {
        Leaf.ClearBeforeLoad();
        Entry = 0;
        Sequence = 0;
    }
    bool OnEntry() const { return Entry >= 1 && Entry <= Leaf.KeyCount(); }
    const uint8_t* Key() const { return Leaf.EntryKey(Entry); }
    int32_t RecordNumber() const { return Leaf.GetEntryReference(Entry); }
};

// A position for one search, made in the leaf room a spare position keeps
// between searches (a search then copies its leaf into room it has instead
// of a new buffer); the room goes back to the spare at the end. A search
// inside another finds the spare empty and makes room of its own.
class TSparePosition {
public:
    explicit TSparePosition(TTreePosition& spare) : spare_(spare), at_(std::move(spare)) {}
    ~TSparePosition() { spare_ = std::move(at_); }
    TSparePosition(const TSparePosition&) = delete;
    TSparePosition& operator=(const TSparePosition&) = delete;
    TTreePosition& operator*() { return at_; }

private:
    TTreePosition& spare_;
    TTreePosition at_;
};

// The result of a step along the leaf level.
enum class TTreeStep {
    Moved,    // on the next (prior) entry
    End,      // no entry in that direction; the position is unchanged
    Restart,  // the cursor re-synchronised while reading: the position is stale
};

class TBTree {
public:
    // The tree of index `slot` of the file. cursor: asked on cache misses of
    // searches and walks (none while the tree is changed: that runs under
    // the write lock, which has checked the table already). path: the index
    // path the descent records. discard: run when a change fails, after
    // every page it held has been given back.
    TBTree(TIndexFile& file, int slot, ICursorHook* cursor, const IKeyCompare& compare, TIndexPath& path,
           std::function<void()> discard = {})
        : file_(file), slot_(slot), cursor_(cursor), compare_(compare), path_(path), discard_(std::move(discard)) {}

    int Slot() const { return slot_; }
    bool IsEmpty() const { return file_.RootPage(slot_) == 0; }
    // Records in the tree: the root's total count (0 when empty or without
    // counts).
    int32_t KeyCount();
    bool HasCounts() const;

    // ---- Key maintenance ----
    bool KeyExists(const uint8_t* key);
    void InsertKey(const uint8_t* key, int32_t recordNumber);
    // Inserts the key unless an equal one is in the tree, in one descent
    // (KeyExists then InsertKey); an equal key changes nothing. Whether the
    // key was inserted.
    bool InsertNewKey(const uint8_t* key, int32_t recordNumber);
    // The key must be in the tree (8965 otherwise).
    void DeleteKey(const uint8_t* key);
    // The old key must exist (8965 with the index name); delete then insert.
    void ReplaceKey(const uint8_t* oldKey, const uint8_t* newKey, int32_t recordNumber, std::string_view indexName);
    void RemoveKey(const uint8_t* key, std::string_view indexName);
    // Removes the key when it is in the tree; false (the tree unchanged)
    // when it is not.
    bool DeleteExistingKey(const uint8_t* key);
    // Removes count keys (key size bytes each, one after the other, in index
    // order, each in the tree: 8965 with the index name otherwise), those of
    // one leaf in one step.
    void RemoveSortedKeys(const uint8_t* keys, size_t count, std::string_view indexName);
    // Every page of the tree into the index's free chain (children before
    // their node); the index is empty afterwards.
    void FreeTree();
    // Puts count keys (key size bytes each, in index order, one after the
    // other) with their record numbers into the tree: an empty tree is built
    // bottom-up (BuildSorted), any other takes them a leaf at a time
    // (InsertKeysInOrder).
    void InsertSortedKeys(const uint8_t* keys, const int32_t* recordNumbers, size_t count);
    // Gives the next entry in index order (its key, key size bytes, valid
    // until the next call, and its record number); false at the end.
    using TSortedSource = std::function<bool(const uint8_t*& key, int32_t& recordNumber)>;
    // Builds the empty tree from count entries in strictly rising index
    // order, bottom-up: the leaves left to right, then each level of nodes
    // above them, up to one root. Pages hold as many entries as an insert
    // lets them hold before it splits them: uncompressed pages and nodes are
    // spread evenly over as few pages as take them (so every page but the
    // root is at least half full), compressed leaves are filled by their
    // packed bytes. Each finished page may go to the file at once. Raises
    // 8965 when the source ends early or runs on.
    void BuildSorted(size_t count, const TSortedSource& next);

    // Puts count keys (in index order) with their record numbers into the
    // tree as InsertKey does, those that go into one leaf in one step.
    void InsertKeysInOrder(const uint8_t* keys, const int32_t* recordNumbers, size_t count);

    // ---- Positions ----
    // False (and Sequence 0 / count + 1) when the tree has no entry there.
    bool First(TTreePosition& at);
    bool Last(TTreePosition& at);
    // The entry with that sequence number (1..count).
    bool GotoSequence(int32_t sequence, TTreePosition& at);
    // The first entry not below the key (over length bytes); false when every
    // entry is below it (at stands behind the last entry).
    bool SeekFirst(const uint8_t* key, int length, TTreePosition& at);
    // The last entry not above the key; false when every entry is above it
    // (at stands before the first entry).
    bool SeekLast(const uint8_t* key, int length, TTreePosition& at);
    TTreeStep Next(TTreePosition& at);
    TTreeStep Prior(TTreePosition& at);

private:
    struct TRestart {};
    using TPagePtr = TUsePtr<TPage>;

    // A page of the tree with one use; during searches a re-synchronising
    // cache miss throws TRestart, during changes it is 8965.
    // search: only read and copied from (the way down of a change is not).
    TPagePtr Read(int32_t page, bool changing, bool search = false);
    TPagePtr Alloc();
    // A changed page stays in use until the change is over, so the cache
    // never writes it while the tree is half way between two states.
    void Hold(TPage* page) {
        page->AddRef();
        held_.Add(page);
    }
    [[noreturn]] void Corrupt(std::string_view index = {}) const;
    template <typename F>
    void Change(F&& step);
    template <typename F>
    bool Search(F&& walk);

    void InsertEntry(TPage& page, const uint8_t* key, int32_t count, int32_t reference);
    // The first keys of the run that go into the first one's leaf (at
    // least that one); how many.
    size_t InsertLeafRun(const uint8_t* keys, const int32_t* recordNumbers, size_t count);
    void Split(TPage& page, TPage& added);
    void UpdateParentKeys(const uint8_t* key);
    void DeleteEntry(TPage& page);
    // The pages and entries from the root to the leaf where a key would be
    // deleted; found: the leaf holds the key. HoldWayDown then holds them for
    // a change, lowers the counts above the leaf by `removed`, sets the path
    // and gives the leaf.
    struct TWayDown {
        std::array<TPagePtr, MaxIndexLevels + 1> Pages;
        std::array<int, MaxIndexLevels + 1> Entries{};
        int Depth = 0;
    };
    bool FindWayDown(const uint8_t* key, TWayDown& way);
    // InsertKey; refuseEqual: an equal key in the leaf stops it before the
    // counts above change (false).
    bool Insert(const uint8_t* key, int32_t recordNumber, bool refuseEqual);
    TPage& HoldWayDown(TWayDown& found, int32_t removed);
    // After entries left the page at the path's level (its entry: where the
    // first of them stood): the parent keys, merging and sharing.
    void Rebalance(TPage& page);
    void Unlink(TPage& page);
    // leafDepth: the depth of the tree's leaves (their entries are not read).
    void FreeSubtree(int32_t page, int depth, int leafDepth);
    // Descends to the leaf for a seek; last: the child not above the key.
    bool Seek(const uint8_t* key, int length, bool last, TTreePosition& at);
    void TakeLeaf(const TPage& leaf, int entry, int32_t before, TTreePosition& at) const;

    TIndexFile& file_;
    int slot_;
    ICursorHook* cursor_;
    const IKeyCompare& compare_;
    TIndexPath& path_;
    std::function<void()> discard_;
    // The pages a change holds: the first few in place (an insert that
    // splits nothing holds one per level), the rest on the heap.
    // The room in place is not cleared when a tree is made: only the first
    // count_ entries hold a use each.
    class THeldPages {
    public:
        THeldPages() = default;
        THeldPages(THeldPages&& other) noexcept : count_(other.count_), more_(std::move(other.more_)) {
            std::copy_n(other.inPlace_.begin(), count_, inPlace_.begin());
            other.count_ = 0;
        }
        THeldPages(const THeldPages&) = delete;
        THeldPages& operator=(const THeldPages&) = delete;
        THeldPages& operator=(THeldPages&&) = delete;
        void Add(TPage* page) {
            if (count_ < inPlace_.size()) inPlace_[count_++] = page;
            else more_.emplace_back(page);
        }
        void Clear() {
            for (size_t i = 0; i < count_; ++i) TUseRelease{}(inPlace_[i]);
            count_ = 0;
            if (!more_.empty()) more_.clear();
        }
        ~THeldPages() { Clear(); }

    private:
        std::array<TPage*, 12> inPlace_;
        size_t count_ = 0;
        std::vector<TPagePtr> more_;
    };
    THeldPages held_;
};

}  // namespace korund
