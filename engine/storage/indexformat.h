#pragma once
// The bytes of a table's index file ".IDX": the 4096-byte header with its 33
// index descriptor slots, and the 4096-byte pages of the indexes' B+trees
// with their 13-byte page header, node and leaf entries (the four leaf
// compressions), free pages and the data pages that carry the text index's
// parameters. Page n is the 4096 bytes at file offset 4096 * n; all integers
// are little-endian.
//
// TIndexHeader is the header as bytes with typed access; TPage is one page in
// memory (entries unpacked at a fixed stride) with its packing to and from
// the stored form. The tree algorithms (searches, insertion with splits,
// deletion with merging) work on TPage through the entry operations below.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/baseroutines.h"
#include "engine/storage/descriptors.h"
#include "engine/storage/leio.h"
#include "engine/storage/scrambler.h"
#include "engine/storage/textwords.h"

namespace korund {

class TIndexFile;

inline constexpr int32_t IndexPageSize = 4096;
inline constexpr int32_t IndexHeaderSize = 4096;
inline constexpr int32_t PageHeaderSize = 13;
inline constexpr int32_t PageDataSize = 4083;  // IndexPageSize - PageHeaderSize
inline constexpr uint8_t IndexFileVersion = 5;

// Descriptor slots.
inline constexpr int IndexSlotCount = 33;
inline constexpr int PrimaryIndexSlot = 0;
inline constexpr int MaxSecondaryIndexes = 30;
inline constexpr int SysDeletedSlot = 31;
inline constexpr int SysTextSlot = 32;
inline constexpr uint8_t NaturalOrderIndex = 255;
inline constexpr int SysDeletedKeySize = 5;
inline constexpr std::string_view SysDeletedIndexName = "Sys Deleted";
inline constexpr std::string_view SysTextIndexName = "Sys Text";
inline constexpr std::string_view PrimaryIndexName = "Primary";

// The longest key of any index: 522 bytes of fields and the record-id tail.
inline constexpr int MaxIndexKeySize = MaxIndexKeyFieldsSize + RecordIdKeySize;

// Encrypted tables scramble the header and every page with IndexFileSeed
// (scrambler.h).

// Byte offsets in the header.
namespace iho {
inline constexpr size_t ChangeCounter = 0;
inline constexpr size_t Reserved = 4;
inline constexpr size_t Version = 8;
inline constexpr size_t NextPage = 9;
inline constexpr size_t SecondaryCount = 13;
inline constexpr size_t Slots = 14;  // slot i at 14 + 120 * i
inline constexpr size_t RecordCount = 3974;
inline constexpr size_t NoPrimaryKey = 3978;
inline constexpr size_t HeaderChanged = 3979;
inline constexpr size_t Zero = 3980;  // 116 bytes
}  // namespace iho

// The header as stored. The header-changed byte doubles as the in-memory dirty
// flag of the header.
class TIndexHeader {
public:
    std::array<uint8_t, IndexHeaderSize> Bytes{};

    TIndexHeader() = default;
    // A copy (or a header read into Bytes) may differ from a new one
    // anywhere: its next InitNew sets every byte.
    TIndexHeader(const TIndexHeader& other) : Bytes(other.Bytes) {}
    TIndexHeader& operator=(const TIndexHeader& other) {
        Bytes = other.Bytes;
        written_ = AnyWritten;
        return *this;
    }

    // All zero, version 5, next page 1, slot 31 "Sys Deleted" (key size 5, no
    // compression), slot 32 "Sys Text" (key size 68, full compression).
    // A header made new before and written since through the members below
    // only (not through Bytes) has only the bytes outside the slots and the
    // slots it wrote set again.
    void InitNew();

    int32_t ChangeCounter() const { return le::I32(&Bytes[iho::ChangeCounter]); }
    void SetChangeCounter(int32_t v) { le::PutI32(&Bytes[iho::ChangeCounter], v); }
    uint8_t Version() const { return Bytes[iho::Version]; }
    void SetVersion(uint8_t v) { Bytes[iho::Version] = v; }
    int32_t NextPage() const { return le::I32(&Bytes[iho::NextPage]); }
    void SetNextPage(int32_t v) { le::PutI32(&Bytes[iho::NextPage], v); }
    uint8_t SecondaryCount() const { return Bytes[iho::SecondaryCount]; }
    void SetSecondaryCount(uint8_t v) { Bytes[iho::SecondaryCount] = v; }
    int32_t RecordCount() const { return le::I32(&Bytes[iho::RecordCount]); }
    void SetRecordCount(int32_t v) { le::PutI32(&Bytes[iho::RecordCount], v); }
    bool NoPrimaryKey() const { return Bytes[iho::NoPrimaryKey] != 0; }
    void SetNoPrimaryKey(bool v) { Bytes[iho::NoPrimaryKey] = v ? 1 : 0; }
    bool HeaderChanged() const { return Bytes[iho::HeaderChanged] != 0; }
    void SetHeaderChanged(bool v) { Bytes[iho::HeaderChanged] = v ? 1 : 0; }

    // Descriptor slot n (0..32) as bytes and as a record.
    uint8_t* Slot(int n) {
        written_ |= uint64_t{1} << n;
        return &Bytes[iho::Slots + IndexDescSize * static_cast<size_t>(n)];
    }
    const uint8_t* Slot(int n) const { return &Bytes[iho::Slots + IndexDescSize * static_cast<size_t>(n)]; }
    TIndexDesc Descriptor(int n) const { return TIndexDesc::FromBytes(Slot(n)); }
    void SetDescriptor(int n, const TIndexDesc& desc) { desc.ToBytes(Slot(n)); }
    void ClearSlot(int n);

    // Single fields of slot n.
    uint16_t KeySize(int n) const { return le::U16(Slot(n) + ido::KeySize); }
    uint8_t FieldCount(int n) const { return Slot(n)[ido::FieldCount]; }
    uint16_t FieldNumber(int n, int i) const { return le::U16(Slot(n) + ido::FieldNumbers + 2 * i); }
    bool Unique(int n) const { return Slot(n)[ido::Unique] != 0; }
    uint8_t Compression(int n) const { return Slot(n)[ido::Compression]; }
    bool NoCount(int n) const { return Slot(n)[ido::NoCount] != 0; }
    bool IsTemporary(int n) const { return Slot(n)[ido::Temporary] != 0; }
    int32_t RootPage(int n) const { return le::I32(Slot(n) + ido::RootPage); }
    void SetRootPage(int n, int32_t v) { le::PutI32(Slot(n) + ido::RootPage, v); }
    int32_t FreePageHead(int n) const { return le::I32(Slot(n) + ido::FreePageHead); }
    void SetFreePageHead(int n, int32_t v) { le::PutI32(Slot(n) + ido::FreePageHead, v); }
    int32_t FirstDataPage(int n) const { return le::I32(Slot(n) + ido::FirstDataPage); }
    void SetFirstDataPage(int n, int32_t v) { le::PutI32(Slot(n) + ido::FirstDataPage, v); }
    // The name as stored (length byte cut to 30).
    std::string Name(int n) const { return GetShortString(Slot(n) + ido::Name, MaxIndexNameLength); }

private:
    static constexpr uint64_t AnyWritten = ~uint64_t{0};
    static_assert(IndexSlotCount < 64);
    // The slots handed out for writing since the last InitNew (one bit
    // each); AnyWritten before the first and after an assignment.
    uint64_t written_ = AnyWritten;
};

// Page kinds (page header byte 0).
enum TPageKind : uint8_t {
    pkRootNode = 0,
    pkNode = 1,
    pkLeaf = 2,
    pkRootLeaf = 3,
    pkData = 4,
};

// Byte offsets in the page header.
namespace pho {
inline constexpr size_t Kind = 0;
inline constexpr size_t Count = 1;
inline constexpr size_t PrevPage = 3;
inline constexpr size_t NextPage = 7;
inline constexpr size_t PackedSize = 11;
}  // namespace pho

struct TPageHeader {
    uint8_t Kind = 0;
    uint16_t Count = 0;
    int32_t PrevPage = 0;
    int32_t NextPage = 0;
    uint16_t PackedSize = 0;

    static TPageHeader FromBytes(const uint8_t* src);
    void ToBytes(uint8_t* dest) const;
};

// Size of one stored leaf entry: K + 4 (none), K - p + 5 (duplicate bytes),
// K - t + 5 (trailing bytes), K - p - t + 6 (full).
int LeafEntrySize(int keySize, uint8_t compression, int p, int t);

// One index page in memory. Entries are kept at a fixed stride of K + 10
// bytes: the key (K), the reference (4: the record number on leaves, the
// child page on nodes), the record count (4; leaves count 1), the shared
// prefix length p (1) and the left-out trailing zero count t (1). Positions
// are 1-based.
class TPage {
public:
    explicit TPage(TIndexFile* owner = nullptr) : Owner(owner) {}
    // The entries' room goes to the thread's shelf for the next page (a
    // page that never held entries has none: nothing to give).
    ~TPage() {
        if (Entries.capacity() != 0) GiveEntries();
    }
    TPage(const TPage&) = default;
    TPage& operator=(const TPage&) = default;
    TPage(TPage&&) = default;
    TPage& operator=(TPage&&) = default;

    // The page's place: index slot and the descriptor values it packs by.
    // A key size of 0 or above MaxIndexKeySize raises 8965.
    void SetupForIndex(uint8_t indexNumber, const TIndexDesc& desc);
    void SetupForIndex(uint8_t indexNumber, uint16_t keySize, bool descending, bool unique, bool noCount,
                       uint8_t compression);

    // Zeroes entries and header fields; not dirty, not free.
    void Clear();
    // The same for a page that LoadFromBuffer fills next: that writes every
    // entry it loads and zeroes what lies behind them, so the entries are
    // not zeroed twice.
    void ClearBeforeLoad();
    // Copies header fields, flags and entries of another page (not the cache
    // links, use count or owner).
    void Assign(const TPage& other);
    // Exchanges the same fields with another page (no copy of the entries).
    void SwapContent(TPage& other);

    // Takes a stored page (4096 bytes; unscrambled first when encrypted). A
    // fresh page (new or taken from the free chain) keeps 0 entries. Entries
    // that do not fit the page or the key size raise 8965. Not dirty.
    // narrow: an uncompressed leaf keeps its entries as stored (Narrow).
    void LoadFromBuffer(const uint8_t* buffer, bool fresh, bool encrypted, bool narrow = false);
    // Writes the stored page (4096 bytes): header (0 entries when free) and,
    // unless free, the packed entries; scrambled when encrypted. Not dirty.
    // A compressed leaf that packs to more than 4083 bytes raises 8965.
    void SaveToBuffer(uint8_t* buffer, bool encrypted);

    // Recomputes p and t of every entry and the packed size of a compressed
    // leaf (uncompressed pages: packed size 0).
    void ComputeCompression();
    // The same after one entry came in at n (InsertKeyAt) or the entry at n
    // went (RemoveEntry; removedSize: its PackedEntrySize before): only the
    // entries whose p or t can change are computed again.
    void CompressionAfterInsert(int n) {
        // A page that is not a compressed leaf packs nothing (ComputeCompression).
        if (!IsCompressedLeaf()) {
            CompressionEdits = 0;
            PackedSize = 0;
            return;
        }
        CompressedLeafAfterInsert(n);
    }
    void CompressionAfterRemove(int n, int removedSize);
    // Bytes leaf entry n packs to with its p and t as they stand.
    int PackedEntrySize(int n) const;

    // Most entries the page may hold (0 for compressed leaves: they are
    // limited by bytes), and whether it holds more than it may.
    int GetCapacity() const {
        const int K = KeySize;
        if (IsNode()) return HasCounts() ? PageDataSize / (K + 8) : PageDataSize / (K + 4);
        if (IsLeaf() && Compression == icNone) return PageDataSize / (K + 4);
        return 0;
    }
    bool IsOverfull() const {
        if (IsCompressedLeaf()) return PackedSize > PageDataSize;
        return EntryCount > GetCapacity();
    }
    bool IsLeaf() const { return PageKind == pkLeaf || PageKind == pkRootLeaf; }
    bool IsNode() const { return PageKind == pkRootNode || PageKind == pkNode; }
    bool IsDataPage() const { return PageKind == pkData; }
    bool IsCompressedLeaf() const { return IsLeaf() && Compression != icNone; }
    // Node entries carry record counts (not the text index, not no-count).
    bool HasCounts() const { return IndexNumber != 32 && !NoCount; }
    // Keys end in a 4-byte record-id tail (indexes that are not unique).
    bool HasKeyTail() const { return !Unique; }

    // Setters that mark the page dirty when the value changes. The key count
    // resizes the entry buffer and zeroes entries beyond it.
    void SetKeyCount(int count);
    void SetPrevPage(int32_t page);
    void SetNextPage(int32_t page);
    void SetPageLevel(uint8_t kind);
    void SetFree(bool free);
    void MarkDirty() { Dirty = true; }

    int KeyCount() const { return EntryCount; }
    int Stride() const { return KeySize + (Narrow ? 4 : 10); }
    // Entry n (1-based) bytes; nullptr outside 1..count. The entry
    // accessors are kept inline: every level of every descent asks them.
    uint8_t* EntryKey(int n) {
        if (n < 1 || n > EntryCount) return nullptr;
        return Entries.data() + static_cast<size_t>(n - 1) * Stride();
    }
    const uint8_t* EntryKey(int n) const {
        if (n < 1 || n > EntryCount) return nullptr;
        return Entries.data() + static_cast<size_t>(n - 1) * Stride();
    }
    int32_t GetEntryReference(int n) const {
        const uint8_t* e = EntryKey(n);
        return e ? le::I32(e + KeySize) : 0;
    }
    void SetEntryReference(int n, int32_t reference);
    // Record count of entry n: 1 on leaves; setting does nothing on leaves,
    // text-index and no-count pages. 0 for an entry outside 1..count.
    int32_t GetEntryCount(int n) const {
        const uint8_t* e = EntryKey(n);
        if (!e) return 0;
        if (!IsNode()) return 1;
        return le::I32(e + KeySize + 4);
    }
    void SetEntryCount(int n, int32_t count) {
        uint8_t* e = EntryKey(n);
        if (!e || !IsNode() || !HasCounts()) return;
        if (le::I32(e + KeySize + 4) != count) {
            le::PutI32(e + KeySize + 4, count);
            Dirty = true;
        }
    }
    uint8_t GetEntryPrefix(int n) const;
    uint8_t GetEntryTrail(int n) const;
    // Records under the page: the sum of the entry counts on nodes, the entry
    // count on leaves.
    int32_t GetTotalCount() const;
    // Records before entry n: counts of entries 1 .. n-1 on nodes, n - 1 on
    // leaves.
    int32_t GetComputedCount(int n) const;

    // Opens a slot behind entry p (0 = in front), copies the key (K bytes)
    // into it; p becomes the new entry's position.
    void InsertKeyAt(const uint8_t* key, int& p);
    // Appends an entry behind the last one: the key (K bytes), its
    // reference and, on a node that keeps counts, its count (a page built
    // from sorted entries).
    void AppendEntry(const uint8_t* key, int32_t reference, int32_t count);
    // Removes entry p; p is lowered to the new count when beyond it.
    void RemoveEntry(int& p);
    void SetEntryKey(const uint8_t* key, int n);
    // Copies count whole entries (key, reference, count) of another page of
    // the same index, from its position from, in front of position at
    // (1..count + 1) of this page. For splitting, merging and balancing.
    void InsertEntries(int at, const TPage& source, int from, int count);
    // Removes count entries from position from on.
    void RemoveEntries(int from, int count);
    // Removes the entries at the given places (ascending, each at most once)
    // in one pass over the page.
    void RemoveEntriesAt(const std::vector<int>& places);
    // Puts count entries of an uncompressed leaf (key i at keys + i * K,
    // record number references[i], record count 0) among the entries in one
    // pass: entry i goes behind the first places[i] entries the page held
    // (places ascending; entries of one place in the order given).
    void InsertLeafEntriesAt(const int* places, const uint8_t* keys, const int32_t* references, size_t count);

    // Data page bytes (4083; a data page only).
    uint8_t* Data() {
        Grow(0);
        return Entries.data();
    }
    const uint8_t* Data() const { return Entries.data(); }

    void AddRef() { ++UseCount; }
    void Release() {
        if (UseCount > 0) --UseCount;
    }
    void ClearRefs() { UseCount = 0; }
    // The spare pool's hooks: cleared with no uses; out of the recency list.
    void ReadyForReuse() {
        Clear();
        ClearRefs();
    }
    void LeaveCacheLists() { RecentNext = RecentPrev = nullptr; }

    // Fields (the page cache and the tree algorithms work on them directly).
    TIndexFile* Owner = nullptr;
    bool Dirty = false;
    int16_t UseCount = 0;
    uint32_t PageNumber = 0;
    uint16_t PackedSize = 0;
    uint16_t EntryCount = 0;
    uint16_t KeySize = 0;
    uint8_t IndexNumber = 0;
    uint8_t Descending = 0;
    uint8_t Unique = 0;
    uint8_t NoCount = 0;
    uint8_t Compression = icNone;
    uint8_t HeaderImage[PageHeaderSize] = {};
    std::vector<uint8_t> Entries;
    // Bytes of Entries that may be other than zero (never below a data
    // page's area): clearing a page zeroes no more than these.
    size_t WrittenBytes = 0;
    // The entries of an uncompressed leaf as stored, K + 4 bytes apart (key
    // and reference; their counts are 1, p and t 0): a leaf read for
    // searches is taken over with one copy. Read like any page; every change
    // of the entries or the page's form first spreads them (Widen).
    bool Narrow = false;
    // Changes to the entries since their prefix and trail counts (and the
    // packed size) were last worked out; saturates.
    uint16_t CompressionEdits = 0;
    void NoteEntriesChanged() {
        if (CompressionEdits < 0xFFFF) ++CompressionEdits;
    }
    int32_t PrevPage = 0;
    int32_t NextPage = 0;
    uint8_t PageKind = pkRootLeaf;
    bool Free = false;
    TPage* RecentNext = nullptr;  // towards the least recently used
    TPage* RecentPrev = nullptr;  // towards the most recently used

private:
    // The entries' room onto the thread's shelf (the destructor's).
    void GiveEntries();
    // CompressionAfterInsert of a compressed leaf.
    void CompressedLeafAfterInsert(int n);
    // Room for count entries, never less than a page's data area (data
    // pages use it raw), in steps of 4096 bytes, never shrinking.
    void Grow(int count) {
        const size_t need = std::max<size_t>(static_cast<size_t>(count) * static_cast<size_t>(Stride()), PageDataSize);
        const size_t rounded = (need + 4095) / 4096 * 4096;
        if (Entries.size() < rounded) GrowRoom(rounded);
        WrittenBytes = std::max(WrittenBytes, need);
    }
    void GrowRoom(size_t rounded);
    // Narrow entries spread to the stride of K + 10.
    void Widen();
    // Sets p and t of compressed leaf entry n; its packed size.
    int CompressEntry(int n);
    void UnpackEntries(const uint8_t* data, int count);
    // Zeroes Entries from byte `from` to what may have been written.
    void ZeroEntriesFrom(size_t from);
    int PackEntries(uint8_t* data) const;
    [[noreturn]] void Corrupt() const;
};

// ---- Text-index parameters on data pages ----

// The parameters (TTextIndexParams, textwords.h) as stored: stop words, the
// separator characters and the word characters (sets of 256 bits, character
// c at bit c mod 8 of byte c div 8).
using TDataPageArea = std::array<uint8_t, PageDataSize>;

// Lays the parameters out as one stream of items over as many data pages as
// needed: a 4-byte count of stop words, per word a 4-byte length and the word
// (at most 4083 bytes), then the length 32 and the space set, the length 32
// and the include set. An item never straddles a page: one of s bytes at
// position pos stays when pos + s <= 4083, else it starts the next page.
std::vector<TDataPageArea> WriteTextIndexParams(const TTextIndexParams& params);
// Reads the stream back (the stop words are added to the list as it sorts
// them). nextPage fills the next data area of the chain and returns false at
// its end. False when the stream is cut short or malformed
// (negative or impossible counts and lengths).
bool ReadTextIndexParams(const std::function<bool(TDataPageArea&)>& nextPage, TTextIndexParams& params);

// Raises an engine error with the table and database names of an index file
// (no names without one).
[[noreturn]] void RaiseIndexFileError(const TIndexFile* file, uint16_t code, std::string_view index = {});

}  // namespace korund
