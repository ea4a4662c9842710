/*
 * Converts index pages between their packed, optionally scrambled file image and an in-memory
 * array of fixed-stride entries, and edits those entries. SetupForIndex has to come first, because
 * the key size and compression that give the entry layout are not read from the page image;
 * LoadFromBuffer then unpacks, the edit methods change entries and mark the page dirty, and
 * SaveToBuffer packs them again. Compressed leaves carry a running packed size and an edit count
 * that decide whether saving must recount. Two further parts make the bytes of a new file header
 * and store the text-index parameters in data pages.
 */
#include "engine/storage/indexformat.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "engine/storage/blockshelf.h"
#include "engine/storage/errors.h"

namespace korund {

namespace {

// Copies the few bytes of a packed key part between a page image and its
// entries (they never overlap) in whole words: a library copy of an unknown
// short length costs more than the bytes do.
inline void CopyKeyBytes(uint8_t* dst, const uint8_t* src, size_t n) {
    // The remainder is covered by one more word that ends exactly at n and overlaps bytes already
    // copied: for n = 13 the words are 0..7 and 5..12. The 4 to 7 byte case works alike, for n = 6
    // with bytes 0..3 and 2..5, so no byte outside the n is touched.
    if (n >= 8) {
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, src + i, 8);
            std::memcpy(dst + i, &w, 8);
#if defined(__GNUC__)
            // Kept a loop of words: turned into a string copy it is slower.
            __asm__("" : "+r"(i));
#endif
        }
        if (i < n) std::memcpy(dst + n - 8, src + n - 8, 8);
        return;
    }
    if (n >= 4) {
        std::memcpy(dst, src, 4);
        std::memcpy(dst + n - 4, src + n - 4, 4);
        return;
    }
    for (size_t i = 0; i < n; ++i) dst[i] = src[i];
}

// Entries of one fixed packed size (size bytes each, one behind the other
// from in) into entries stride bytes apart, the bytes behind each zeroed:
// Words words of 8 bytes are copied at a time and the bytes past the entry
// masked off, so an entry takes two to four loads and stores. The first of
// the count entries whose window would read past inEnd, or write past
// outEnd, is returned for a byte-exact copy; the zeroed bytes a window puts
// into the next entry are overwritten by that entry, those behind the last
// one are zero anyway.
template <int Words>
int SpreadEntries(uint8_t* out, const uint8_t* in, int count, size_t size, size_t stride, const uint8_t* inEnd,
                  const uint8_t* outEnd) {
    // One mask per word, keeping the entry's own bytes. For size 12 and two words the first mask
    // is all ones and the second keeps its low 4 bytes, which are the first 4 in memory only on a
    // little-endian machine.
    uint64_t keep[Words];
    for (int w = 0; w < Words; ++w) {
        const size_t from = static_cast<size_t>(w) * 8;
        keep[w] = size >= from + 8 ? ~uint64_t{0} : size <= from ? 0 : (uint64_t{1} << (8 * (size - from))) - 1;
    }
    constexpr size_t window = static_cast<size_t>(Words) * 8;
    // How many windows fit on both sides.
    if (count <= 0 || in + window > inEnd || out + window > outEnd) return 0;
    // The first window has been checked above, hence the + 1. With 100 input bytes, a window of 16
    // and size 12, (100 - 16) / 12 + 1 = 8 entries fit: the eighth starts at 84 and its window
    // ends exactly at 100.
    const size_t fit = std::min(static_cast<size_t>(inEnd - in - window) / size,
                                static_cast<size_t>(outEnd - out - window) / stride) + 1;
    const int n = static_cast<int>(std::min<size_t>(fit, static_cast<size_t>(count)));
    for (int i = 0; i < n; ++i, in += size, out += stride) {
        uint64_t word[Words];
        std::memcpy(word, in, window);
        for (int w = 0; w < Words; ++w) word[w] &= keep[w];
        std::memcpy(out, word, window);
    }
    return n;
}

// The zero bytes a packed key left out, the same way.
inline void ZeroKeyBytes(uint8_t* dst, size_t n) {
    // The last word overlaps the ones before it as in CopyKeyBytes, so exactly n bytes are
    // cleared; n = 0 writes nothing.
    static constexpr uint8_t zeros[8] = {};
    if (n >= 8) {
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::memcpy(dst + i, zeros, 8);
#if defined(__GNUC__)
            __asm__("" : "+r"(i));
#endif
        }
        if (i < n) std::memcpy(dst + n - 8, zeros, 8);
        return;
    }
    for (size_t i = 0; i < n; ++i) dst[i] = 0;
}

}  // namespace

// ---- TIndexHeader ----

void TIndexHeader::InitNew() {
    // Every new header is the same: it is made once.
    static const std::array<uint8_t, IndexHeaderSize> fresh = [] {
        TIndexHeader h;
        h.SetVersion(IndexFileVersion);
        h.SetNextPage(1);
        TIndexDesc deleted;
        deleted.Name = std::string(SysDeletedIndexName);
        deleted.KeySize = SysDeletedKeySize;
        deleted.Compression = icNone;
        h.SetDescriptor(SysDeletedSlot, deleted);
        TIndexDesc text;
        text.Name = std::string(SysTextIndexName);
        text.KeySize = TextIndexKeySize;
        text.Compression = icFull;
        h.SetDescriptor(SysTextSlot, text);
        return h.Bytes;
    }();
    // The slots must end where the record count begins: the partial reset below copies the part
    // before the slots, single slots, and the part from the record count on, and a gap between
    // them would keep old bytes.
    static_assert(iho::Slots + IndexDescSize * IndexSlotCount == iho::RecordCount);
    if (written_ == AnyWritten) {
        Bytes = fresh;
    } else {
        // Only the fields before and after the slots and the slots written
        // can differ from a new header.
        std::memcpy(Bytes.data(), fresh.data(), iho::Slots);
        // Each set bit is a slot written since the last reset, and w &= w - 1 drops the lowest
        // one. With bits 0 and 2 set the loop restores slot 0, then slot 2, and ends.
        for (uint64_t w = written_; w != 0; w &= w - 1) {
            const size_t at = iho::Slots + IndexDescSize * static_cast<size_t>(std::countr_zero(w));
            std::memcpy(Bytes.data() + at, fresh.data() + at, IndexDescSize);
        }
        std::memcpy(Bytes.data() + iho::RecordCount, fresh.data() + iho::RecordCount,
                    IndexHeaderSize - iho::RecordCount);
    }
    // From here on the bytes equal a new header, so the next reset need not restore a slot unless
    // it is marked again.
    written_ = 0;
}

void TIndexHeader::ClearSlot(int n) { std::memset(Slot(n), 0, IndexDescSize); }

// ---- TPageHeader ----

TPageHeader TPageHeader::FromBytes(const uint8_t* src) {
    TPageHeader h;
    h.Kind = src[pho::Kind];
    h.Count = le::U16(src + pho::Count);
    h.PrevPage = le::I32(src + pho::PrevPage);
    h.NextPage = le::I32(src + pho::NextPage);
    h.PackedSize = le::U16(src + pho::PackedSize);
    return h;
}

// Writes these five fields and no other byte of dest, which SaveToBuffer has zeroed beforehand.
void TPageHeader::ToBytes(uint8_t* dest) const {
    dest[pho::Kind] = Kind;
    le::PutU16(dest + pho::Count, Count);
    le::PutI32(dest + pho::PrevPage, PrevPage);
    le::PutI32(dest + pho::NextPage, NextPage);
    le::PutU16(dest + pho::PackedSize, PackedSize);
}

// Bytes one leaf entry takes in the file: the key bytes not left out, 4 for the reference, and one
// for each of p and t that the compression stores. With a key of 20, p = 12 and t = 3, full
// compression gives 20 - 12 - 3 + 6 = 11. PackEntries and UnpackEntries must keep to the same
// layout, or the running PackedSize no longer matches the image.
int LeafEntrySize(int keySize, uint8_t compression, int p, int t) {
    switch (compression) {
        case icDuplicate: return keySize - p + 5;
        case icTrailing: return keySize - t + 5;
        case icFull: return keySize - p - t + 6;
        default: return keySize + 4;
    }
}

// ---- TPage ----

namespace {
// Entry rooms of pages gone, kept by each thread for the pages of the next
// tables (a page's room is 4 or 8 KB): up to 2 MB.
struct TPageEntryTag;
using TPageEntryShelf = TVectorShelf<uint8_t, TPageEntryTag, 512, size_t{2} << 20>;
}  // namespace

void TPage::GiveEntries() { TPageEntryShelf::Give(Entries); }

// The checks in this class count on this call not returning: many are followed directly by copies
// that would run past a buffer if execution went on.
void TPage::Corrupt() const { RaiseIndexFileError(Owner, KORUND_INDEXCORRUPT); }

void TPage::SetupForIndex(uint8_t indexNumber, const TIndexDesc& desc) {
    SetupForIndex(indexNumber, desc.KeySize, desc.Descending != 0, desc.Unique != 0, desc.NoCount != 0,
                  desc.Compression);
}

void TPage::SetupForIndex(uint8_t indexNumber, uint16_t keySize, bool descending, bool unique, bool noCount,
                          uint8_t compression) {
    // Key size 0 is refused as well, which is what a descriptor without a definition would give.
    if (keySize == 0 || keySize > MaxIndexKeySize || compression > icFull) Corrupt();
    // A key with a record-id tail needs room for the tail and one more byte.
    if (!unique && keySize <= RecordIdKeySize && indexNumber != SysDeletedSlot) Corrupt();
    if (KeySize != keySize) {
        // The stride changes: the entries go.
        EntryCount = 0;
        // Entries drops to size 0 but keeps its capacity. Narrow has to fall with it, since the
        // widening below would otherwise work with entries that are gone.
        Entries.clear();
        Narrow = false;
    }
    // Only an uncompressed leaf keeps its entries narrow.
    if (Narrow && compression != icNone) Widen();
    IndexNumber = indexNumber;
    KeySize = keySize;
    Descending = descending ? 1 : 0;
    Unique = unique ? 1 : 0;
    NoCount = noCount ? 1 : 0;
    Compression = compression;
    NoteEntriesChanged();
}

// WrittenBytes is an upper bound for the bytes that may differ from zero, so only the part between
// from and that bound needs clearing. The bound does not sink below PageDataSize, which covers
// writes made straight into the first PageDataSize bytes. Raising entries later relies on
// everything behind the last one being zero.
void TPage::ZeroEntriesFrom(size_t from) {
    const size_t end = std::min(WrittenBytes, Entries.size());
    if (from < end) std::memset(Entries.data() + from, 0, end - from);
    WrittenBytes = std::max<size_t>(std::min(from, end), PageDataSize);
}

// Empties the page but keeps its number, key size and index flags. Dirty ends up false, so
// clearing alone does not make the page due for writing.
void TPage::Clear() {
    ZeroEntriesFrom(0);
    ClearBeforeLoad();
}

// Resets the fields but leaves old entry bytes in place, which is only right when a load follows:
// LoadFromBuffer overwrites or zeroes them. Used alone it would break the rule that the room
// behind the last entry is zero.
void TPage::ClearBeforeLoad() {
    EntryCount = 0;
    Narrow = false;
    PackedSize = 0;
    CompressionEdits = 0;
    PrevPage = 0;
    NextPage = 0;
    PageKind = pkRootLeaf;
    std::memset(HeaderImage, 0, sizeof HeaderImage);
    Dirty = false;
    Free = false;
}

namespace {

// The fields Assign copies and SwapContent exchanges, in pairs of this
// page's and the other's.
template <typename Page, typename Other, typename F>
void EachContentField(Page& page, Other& other, F&& f) {
    f(page.PageNumber, other.PageNumber);
    f(page.PackedSize, other.PackedSize);
    f(page.EntryCount, other.EntryCount);
    f(page.KeySize, other.KeySize);
    f(page.IndexNumber, other.IndexNumber);
    f(page.Descending, other.Descending);
    f(page.Unique, other.Unique);
    f(page.NoCount, other.NoCount);
    f(page.Compression, other.Compression);
    f(page.HeaderImage, other.HeaderImage);
    f(page.Entries, other.Entries);
    f(page.WrittenBytes, other.WrittenBytes);
    f(page.CompressionEdits, other.CompressionEdits);
    f(page.PrevPage, other.PrevPage);
    f(page.NextPage, other.NextPage);
    f(page.PageKind, other.PageKind);
    f(page.Free, other.Free);
    f(page.Dirty, other.Dirty);
    f(page.Narrow, other.Narrow);
}

}  // namespace

void TPage::Assign(const TPage& other) {
    if (this == &other) return;
    // The entries: only the bytes the other page may have written; what this
    // page wrote beyond them is zeroed. The room is kept.
    if (Entries.size() < other.Entries.size()) {
        // Too little room: the other's entries as they are, in a kept room
        // where there is one (the one left goes back).
        std::vector<uint8_t> room = TPageEntryShelf::Take(other.Entries.size());
        if (room.capacity() >= other.Entries.size()) {
            room.assign(other.Entries.begin(), other.Entries.end());
            Entries.swap(room);
            TPageEntryShelf::Give(room);
        } else {
            Entries = other.Entries;
        }
    } else {
        // This must come before the field copy below, which overwrites WrittenBytes: the old bound
        // tells how far stale bytes reach. With 5000 bytes written here and 4200 there, 4200 are
        // copied and the 800 behind them zeroed.
        const size_t mine = std::min(WrittenBytes, Entries.size());
        const size_t theirs = std::min(other.WrittenBytes, other.Entries.size());
        if (theirs) std::memcpy(Entries.data(), other.Entries.data(), theirs);
        if (mine > theirs) std::memset(Entries.data() + theirs, 0, mine - theirs);
    }
    EachContentField(*this, other, [](auto& mine, const auto& theirs) {
        using T = std::remove_reference_t<decltype(mine)>;
        // Arrays cannot be assigned and are copied as bytes; the entry vector is skipped because
        // it has been dealt with above.
        if constexpr (std::is_array_v<T>)
            std::memcpy(mine, theirs, sizeof mine);
        else if constexpr (!std::is_same_v<T, std::vector<uint8_t>>)
            mine = theirs;
    });
}

// The entry vectors exchange their buffers, so no entry is copied. A pointer into one page's
// entries belongs to the other page afterwards.
void TPage::SwapContent(TPage& other) {
    EachContentField(*this, other, [](auto& mine, auto& theirs) {
        using std::swap;
        swap(mine, theirs);
    });
}

// Spreads entries of key and reference only to the full stride, which has room for the count and
// the p and t bytes. The edit methods call it before they take a pointer to an entry, since it can
// move every entry and reallocate the room. The page does not become dirty, as its content stays
// the same.
void TPage::Widen() {
    if (!Narrow) return;
    // Cleared before Stride() is asked, because the stride depends on it.
    Narrow = false;
    const size_t narrow = static_cast<size_t>(KeySize) + 4;
    const size_t wide = static_cast<size_t>(Stride());
    Grow(EntryCount);
    uint8_t* base = Entries.data();
    // From the last entry back: each moves up to where no entry still to
    // move lies.
    for (size_t i = EntryCount; i-- > 0;) {
        // With a key of 8 and, say, a stride of 18, entry 2 (from 0) moves from byte 24 to 36
        // first. Going forward, entry 1 would land on 18..29 and overwrite the start of entry 2.
        // Old and new place of one entry can overlap too, hence memmove.
        std::memmove(base + i * wide, base + i * narrow, narrow);
        std::memset(base + i * wide + narrow, 0, wide - narrow);
    }
}

// The bytes added are zero and the present entries are kept, but the buffer may be another one
// afterwards: pointers into Entries must be fetched again.
void TPage::GrowRoom(size_t rounded) {
    if (Entries.capacity() < rounded) {
        // A kept room is paged in already; the one left goes back.
        std::vector<uint8_t> room = TPageEntryShelf::Take(rounded);
        if (room.capacity() >= rounded) {
            room.assign(Entries.begin(), Entries.end());
            Entries.swap(room);
            TPageEntryShelf::Give(room);
        }
    }
    Entries.resize(rounded, 0);
}



// Raising the count yields entries of zero bytes, because the room behind the last entry is kept
// zero; lowering it clears the dropped ones to keep that so. A negative count is taken as 0, and
// more than 65535 does not fit EntryCount.
void TPage::SetKeyCount(int count) {
    if (count < 0) count = 0;
    if (count > 0xFFFF) Corrupt();
    if (count == EntryCount) return;
    Widen();
    Grow(count);
    if (count < EntryCount) {
        ZeroEntriesFrom(static_cast<size_t>(count) * Stride());
    }
    EntryCount = static_cast<uint16_t>(count);
    Dirty = true;
    NoteEntriesChanged();
}

// The page is marked only on a real change, so setting a link to the value it has causes no write.
void TPage::SetPrevPage(int32_t page) {
    if (PrevPage != page) {
        PrevPage = page;
        Dirty = true;
    }
}

void TPage::SetNextPage(int32_t page) {
    if (NextPage != page) {
        NextPage = page;
        Dirty = true;
    }
}

void TPage::SetPageLevel(uint8_t kind) {
    // A data page is copied to and from the file as one block of PageDataSize bytes, so the room
    // for it must exist even with no entries.
    if (kind == pkData) Grow(0);
    if (PageKind != kind) {
        // Narrow entries are allowed only on an uncompressed leaf, so they are widened before the
        // kind can become another.
        Widen();
        PageKind = kind;
        Dirty = true;
        NoteEntriesChanged();
    }
}

// The flag has no field in the page image: SaveToBuffer writes a free page with count 0, and
// LoadFromBuffer sets the flag to false.
void TPage::SetFree(bool free) {
    if (Free != free) {
        Free = free;
        Dirty = true;
    }
}

// Entries are numbered from 1, and a number without an entry is ignored. The edit count is left
// alone because the reference takes 4 bytes in every format and has no part in prefix or trailing
// compression.
void TPage::SetEntryReference(int n, int32_t reference) {
    Widen();
    uint8_t* e = EntryKey(n);
    if (!e) return;
    if (le::I32(e + KeySize) != reference) {
        le::PutI32(e + KeySize, reference);
        Dirty = true;
    }
}

// A narrow entry has no byte for this, so it answers 0 rather than read into the next entry.
uint8_t TPage::GetEntryPrefix(int n) const {
    const uint8_t* e = Narrow ? nullptr : EntryKey(n);
    return e ? e[KeySize + 8] : 0;
}

uint8_t TPage::GetEntryTrail(int n) const {
    const uint8_t* e = Narrow ? nullptr : EntryKey(n);
    return e ? e[KeySize + 9] : 0;
}

// A leaf counts its own entries, a node adds up the counts of its entries. The sum is kept in 64
// bits and cut to 32 on return.
int32_t TPage::GetTotalCount() const {
    if (!IsNode()) return EntryCount;
    int64_t sum = 0;
    for (int i = 1; i <= EntryCount; ++i) sum += GetEntryCount(i);
    return static_cast<int32_t>(sum);
}

// Number of records in front of entry n within this page. On a leaf, n = 3 gives 2; on a node
// whose entries count 10, 20 and 30 it gives 10 + 20 = 30. On a node, an n beyond the last entry
// gives the sum of all.
int32_t TPage::GetComputedCount(int n) const {
    if (n < 1) return 0;
    if (!IsNode()) return n - 1;
    const int last = std::min<int>(n - 1, EntryCount);
    const size_t stride = static_cast<size_t>(Stride());
    const uint8_t* e = Entries.data() + KeySize + 4;
    // Four sums side by side: the additions do not wait for one another.
    int64_t sum[4] = {};
    int i = 0;
    for (; i + 4 <= last; i += 4, e += 4 * stride) {
        sum[0] += le::I32(e);
        sum[1] += le::I32(e + stride);
        sum[2] += le::I32(e + 2 * stride);
        sum[3] += le::I32(e + 3 * stride);
    }
    for (; i < last; ++i, e += stride) sum[0] += le::I32(e);
    return static_cast<int32_t>(sum[0] + sum[1] + sum[2] + sum[3]);
}

// On entry p is how many entries stay in front of the new one, on return the new entry's number:
// with 5 entries and p = 2, entries 3 to 5 move up and p becomes 3. Reference, count and
// compression bytes start as zero and are set afterwards. The key must not lie in this page's own
// entries, which may be moved or reallocated before it is copied.
void TPage::InsertKeyAt(const uint8_t* key, int& p) {
    if (p < 0) p = 0;
    if (p > EntryCount) p = EntryCount;
    if (EntryCount >= 0xFFFF) Corrupt();
    Widen();
    Grow(EntryCount + 1);
    const size_t stride = static_cast<size_t>(Stride());
    uint8_t* base = Entries.data();
    std::memmove(base + (p + 1) * stride, base + p * stride, (EntryCount - p) * stride);
    std::memset(base + p * stride, 0, stride);
    std::memcpy(base + p * stride, key, KeySize);
    ++EntryCount;
    ++p;
    Dirty = true;
    NoteEntriesChanged();
}

// Adds behind the last entry without comparing keys, so the caller must append in key order. The
// count is stored only on a node of an index that keeps counts and is otherwise dropped.
void TPage::AppendEntry(const uint8_t* key, int32_t reference, int32_t count) {
    if (EntryCount >= 0xFFFF) Corrupt();
    Widen();
    Grow(EntryCount + 1);
    const size_t stride = static_cast<size_t>(Stride());
    uint8_t* e = Entries.data() + EntryCount * stride;
    std::memset(e, 0, stride);
    std::memcpy(e, key, KeySize);
    le::PutI32(e + KeySize, reference);
    if (IsNode() && HasCounts()) le::PutI32(e + KeySize + 4, count);
    ++EntryCount;
    Dirty = true;
    NoteEntriesChanged();
}

// Afterwards p names the entry that moved into the gap, or the new last one: of 5 entries,
// removing 2 leaves p at 2, removing 5 makes it 4, and removing the only entry makes it 0. The
// size needed by CompressionAfterRemove must be taken before this call.
void TPage::RemoveEntry(int& p) {
    if (p < 1 || p > EntryCount) return;
    Widen();
    const size_t stride = static_cast<size_t>(Stride());
    uint8_t* base = Entries.data();
    std::memmove(base + (p - 1) * stride, base + p * stride, (EntryCount - p) * stride);
    --EntryCount;
    std::memset(base + EntryCount * stride, 0, stride);
    if (p > EntryCount) p = EntryCount;
    Dirty = true;
    NoteEntriesChanged();
}

void TPage::SetEntryKey(const uint8_t* key, int n) {
    Widen();
    uint8_t* e = EntryKey(n);
    if (!e) return;
    // A changed key can alter the compression of this entry and of the one behind it, so it counts
    // as an edit; an equal key changes nothing.
    if (std::memcmp(e, key, KeySize) != 0) {
        std::memcpy(e, key, KeySize);
        Dirty = true;
        NoteEntriesChanged();
    }
}

// Copies count entries of source, from entry from on, so that the first becomes entry at here. The
// source must be another page, since this one's entries move before the copy. The copied p and t
// bytes still describe the neighbours in source, which is why the change is noted and compression
// has to be worked out again.
void TPage::InsertEntries(int at, const TPage& source, int from, int count) {
    if (count <= 0) return;
    if (source.KeySize != KeySize || from < 1 || from + count - 1 > source.EntryCount) Corrupt();
    if (at < 1) at = 1;
    if (at > EntryCount + 1) at = EntryCount + 1;
    if (EntryCount + count > 0xFFFF) Corrupt();
    Widen();
    Grow(EntryCount + count);
    const size_t stride = static_cast<size_t>(Stride());
    uint8_t* base = Entries.data();
    std::memmove(base + (at - 1 + count) * stride, base + (at - 1) * stride, (EntryCount - (at - 1)) * stride);
    // Widen() has been called on this page only. A narrow source keeps its shape, and its Stride()
    // is then just key and reference; the rest of each entry here is zeroed.
    if (source.Narrow) {
        const size_t narrow = static_cast<size_t>(source.Stride());
        for (int i = 0; i < count; ++i) {
            uint8_t* e = base + (at - 1 + i) * stride;
            std::memcpy(e, source.Entries.data() + (from - 1 + i) * narrow, narrow);
            std::memset(e + narrow, 0, stride - narrow);
        }
    } else {
        std::memcpy(base + (at - 1) * stride, source.Entries.data() + (from - 1) * stride, count * stride);
    }
    EntryCount = static_cast<uint16_t>(EntryCount + count);
    Dirty = true;
    NoteEntriesChanged();
}

// places[i] is how many held entries lie in front of new entry i, and must not decrease; the keys
// lie one behind the other. With A B C D held and places 1 and 3, D moves to index 5 and the
// second key goes to 4, then B and C move to 2 and 3 and the first key goes to 1: A, new, B, C,
// new, D. Each held entry moves at most once.
void TPage::InsertLeafEntriesAt(const int* places, const uint8_t* keys, const int32_t* references, size_t count) {
    if (count == 0) return;
    if (EntryCount + count > 0xFFFF) Corrupt();
    Widen();
    const int held = EntryCount;
    Grow(held + static_cast<int>(count));
    const size_t stride = static_cast<size_t>(Stride());
    const size_t K = KeySize;
    uint8_t* base = Entries.data();
    // From the back: the held entries behind new entry i move up by the
    // i + 1 new entries in front of them, each run once.
    int end = held;  // held entries not moved yet: [0, end)
    for (size_t i = count; i-- > 0;) {
        const int p = std::clamp(places[i], 0, end);
        std::memmove(base + (p + i + 1) * stride, base + p * stride, (end - p) * stride);
        uint8_t* e = base + (p + i) * stride;
        std::memset(e, 0, stride);
        std::memcpy(e, keys + i * K, K);
        le::PutI32(e + K, references[i]);
        end = p;
    }
    EntryCount = static_cast<uint16_t>(held + count);
    Dirty = true;
    // Every new entry counts as one edit. After more than one, CompressedLeafAfterInsert cannot
    // clear the count, and SaveToBuffer works out the whole leaf again.
    CompressionEdits = static_cast<uint16_t>(std::min<size_t>(CompressionEdits + count, 0xFFFF));
}

void TPage::RemoveEntries(int from, int count) {
    if (from < 1 || count <= 0 || from > EntryCount) return;
    // A range reaching past the end is cut: of 6 entries, from 4 with count 10 removes 3.
    count = std::min(count, EntryCount - from + 1);
    Widen();
    const size_t stride = static_cast<size_t>(Stride());
    uint8_t* base = Entries.data();
    std::memmove(base + (from - 1) * stride, base + (from - 1 + count) * stride,
                 (EntryCount - (from - 1) - count) * stride);
    EntryCount = static_cast<uint16_t>(EntryCount - count);
    std::memset(base + EntryCount * stride, 0, count * stride);
    Dirty = true;
    NoteEntriesChanged();
}

// The places are numbered from 1 and must ascend without repeats; only the first and last are
// checked against the page, and the distances below are unsigned. Of 6 entries with places 2 and
// 5, entries 3 and 4 move to indexes 1 and 2, entry 6 to index 3, and 4 entries remain.
void TPage::RemoveEntriesAt(const std::vector<int>& places) {
    if (places.empty()) return;
    if (places.front() < 1 || places.back() > EntryCount) return;
    Widen();
    const size_t stride = static_cast<size_t>(Stride());
    uint8_t* base = Entries.data();
    // The entries between two removed ones move down together.
    size_t to = static_cast<size_t>(places.front() - 1);
    for (size_t i = 0; i < places.size(); ++i) {
        const size_t from = static_cast<size_t>(places[i]);  // the entry after the removed one, 0-based
        const size_t end = i + 1 < places.size() ? static_cast<size_t>(places[i + 1] - 1) : EntryCount;
        if (end > from) std::memmove(base + to * stride, base + from * stride, (end - from) * stride);
        to += end - from;
    }
    const size_t removed = static_cast<size_t>(EntryCount) - to;
    EntryCount = static_cast<uint16_t>(to);
    std::memset(base + to * stride, 0, removed * stride);
    Dirty = true;
    NoteEntriesChanged();
}

// Works out how many leading bytes entry i shares with the one before it (p) and how many zero
// bytes in front of the record-id tail can be left out (t), notes both in the entry and returns
// its packed size. The entry before must already hold its final key. The first entry has p = 0.
int TPage::CompressEntry(int i) {
    const int K = KeySize;
    const bool tail = HasKeyTail();
    const int body = tail ? K - RecordIdKeySize : K;
    uint8_t* e = EntryKey(i);
    int p = 0, t = 0;
    if (i > 1 && Compression != icTrailing) p = CommonPrefixLength(EntryKey(i - 1), e, static_cast<size_t>(K));
    if (Compression == icTrailing || Compression == icFull) {
        // With so few bytes left behind the prefix, the rest of the key is stored whole.
        // PackEntries and UnpackEntries make the same choice from p, so the limit has to agree in
        // all three.
        if (Compression == icFull && tail && K - p < 5) {
            t = 0;
        } else {
            // The zeros are searched only behind the prefix, so no byte is left out twice; a
            // prefix that reaches into the tail leaves no room and t stays 0.
            int room = body - p;  // bytes after the prefix that may be left out
            if (room > 0) t = std::min(TrailingZeroCount(e + body - 1, static_cast<size_t>(room)), room);
        }
    }
    e[K + 8] = static_cast<uint8_t>(p);
    e[K + 9] = static_cast<uint8_t>(t);
    return LeafEntrySize(K, Compression, p, t);
}

// Uses the p and t noted last, without comparing keys again. That makes it the old size of an
// entry whose neighbour has just changed, as long as it is asked before CompressEntry.
int TPage::PackedEntrySize(int n) const {
    const uint8_t* e = EntryKey(n);
    if (!e || !IsCompressedLeaf()) return 0;
    return LeafEntrySize(KeySize, Compression, e[KeySize + 8], e[KeySize + 9]);
}

void TPage::ComputeCompression() {
    CompressionEdits = 0;
    if (!IsCompressedLeaf()) {
        PackedSize = 0;
        return;
    }
    int64_t total = 0;
    for (int i = 1; i <= EntryCount; ++i) total += CompressEntry(i);
    // 65535 stands for a total too large to hold; the methods that adjust the size step by step
    // then start over here.
    PackedSize = static_cast<uint16_t>(std::min<int64_t>(total, 0xFFFF));
}

// Called once the new entry n is in place: adds its size and corrects the entry behind it, whose
// prefix now refers to n. With 300 bytes before, a new entry of 11 and a follower going from 14 to
// 9, the total is 306. Other entries keep their neighbours and need no look.
void TPage::CompressedLeafAfterInsert(int n) {
    // p of an entry depends on the one before it, t on its own bytes and p.
    if (PackedSize == 0xFFFF || n < 1 || n > EntryCount) return ComputeCompression();
    int64_t total = PackedSize;
    total += CompressEntry(n);
    if (n < EntryCount) {
        const int before = PackedEntrySize(n + 1);
        total += CompressEntry(n + 1) - before;
    }
    PackedSize = static_cast<uint16_t>(std::min<int64_t>(total, 0xFFFF));
    // Up to date when the insert was the only change since the last count.
    if (CompressionEdits == 1) CompressionEdits = 0;
}

// Called after the removal, with n the place that became free and removedSize the entry's packed
// size from before. The entry now at n has a new predecessor and is measured again: 306 - 11, and
// a follower going from 9 back to 14, gives 300. When the last entry was removed, only the
// subtraction is left.
void TPage::CompressionAfterRemove(int n, int removedSize) {
    if (!IsCompressedLeaf() || PackedSize == 0xFFFF || n < 1) return ComputeCompression();
    int64_t total = static_cast<int64_t>(PackedSize) - removedSize;
    if (n <= EntryCount) {
        const int before = PackedEntrySize(n);
        total += CompressEntry(n) - before;
    }
    PackedSize = static_cast<uint16_t>(std::clamp<int64_t>(total, 0, 0xFFFF));
    if (CompressionEdits == 1) CompressionEdits = 0;
}

// Fills count entries from the PageDataSize bytes at data. Each format is checked against that
// size before its bytes are read, so a damaged count or length ends in Corrupt().
void TPage::UnpackEntries(const uint8_t* data, int count) {
    const int K = KeySize;
    Grow(count);
    EntryCount = static_cast<uint16_t>(count);
    const size_t stride = static_cast<size_t>(Stride());
    // Each entry is cleared as it is filled, what lies behind them at once.
    ZeroEntriesFrom(static_cast<size_t>(count) * stride);
    // Fixed-size entries of a short key: whole words at a time.
    const auto spread = [&](int size) {
        const uint8_t* inEnd = data + PageDataSize;
        const uint8_t* outEnd = Entries.data() + Entries.size();
        // The stride decides the window: an entry is shorter than its stride, so 16 or 32 bytes
        // hold it whole. Longer strides return 0 and leave all entries to the exact loops below.
        if (stride <= 16) return SpreadEntries<2>(Entries.data(), data, count, static_cast<size_t>(size), stride, inEnd, outEnd);
        if (stride <= 32) return SpreadEntries<4>(Entries.data(), data, count, static_cast<size_t>(size), stride, inEnd, outEnd);
        return 0;
    };
    if (IsNode()) {
        const int size = HasCounts() ? K + 8 : K + 4;
        if (static_cast<int64_t>(count) * size > PageDataSize) Corrupt();
        // Continues with the entries whose window would have left the page or the room; these are
        // copied byte-exact.
        for (int i = spread(size); i < count; ++i) {
            uint8_t* e = Entries.data() + i * stride;
            const uint8_t* s = data + static_cast<size_t>(i) * size;
            CopyKeyBytes(e, s, static_cast<size_t>(K + 4));
            if (HasCounts())
                std::memcpy(e + K + 4, s + K + 4, 4);
            else
                std::memset(e + K + 4, 0, 4);
            e[K + 8] = e[K + 9] = 0;
        }
        return;
    }
    if (Compression == icNone) {
        if (static_cast<int64_t>(count) * (K + 4) > PageDataSize) Corrupt();
        for (int i = spread(K + 4); i < count; ++i) {
            uint8_t* e = Entries.data() + i * stride;
            CopyKeyBytes(e, data + static_cast<size_t>(i) * (K + 4), static_cast<size_t>(K + 4));
            std::memset(e + K + 4, 0, 6);
        }
        return;
    }
    // Compressed entries vary in length and each borrows its prefix from the entry before, so they
    // can only be unpacked in order from the first.
    const bool tail = HasKeyTail();
    const int body = tail ? K - RecordIdKeySize : K;
    size_t pos = 0;
    auto need = [&](size_t n) {
        if (pos + n > static_cast<size_t>(PageDataSize)) Corrupt();
    };
    for (int i = 0; i < count; ++i) {
        uint8_t* e = Entries.data() + i * stride;
        const uint8_t* prev = i ? e - stride : nullptr;
        int p = 0, t = 0;
        if (Compression == icDuplicate || Compression == icFull) {
            need(1);
            p = data[pos++];
        }
        if (Compression == icTrailing || Compression == icFull) {
            need(1);
            t = data[pos++];
        }
        // The byte has been read all the same, so that pos stands on the next field.
        if (i == 0) p = 0;  // ignored on the first entry
        if (p > K) Corrupt();
        // The prefix comes from the unpacked entry before, which by now holds its full key.
        if (p) CopyKeyBytes(e, prev, static_cast<size_t>(p));
        if (Compression == icDuplicate) {
            need(K - p);
            CopyKeyBytes(e + p, data + pos, static_cast<size_t>(K - p));
            pos += K - p;
        } else if (Compression == icFull && tail && K - p < 5) {
            if (t != 0) Corrupt();
            need(K - p);
            CopyKeyBytes(e + p, data + pos, static_cast<size_t>(K - p));
            pos += K - p;
        } else {
            // Together the parts left out may not exceed the key in front of the tail, or n would
            // be negative. With a key of 20 without tail, p = 12 and t = 3, 5 bytes are read to
            // 12..16 and 17..19 are zeroed.
            if (p + t > body) Corrupt();
            int n = body - p - t;
            need(n);
            CopyKeyBytes(e + p, data + pos, static_cast<size_t>(n));
            pos += n;
            ZeroKeyBytes(e + body - t, static_cast<size_t>(t));
            if (tail) {
                need(RecordIdKeySize);
                std::memcpy(e + body, data + pos, RecordIdKeySize);
                pos += RecordIdKeySize;
            }
        }
        need(4);
        std::memcpy(e + K, data + pos, 4);
        std::memset(e + K + 4, 0, 4);
        pos += 4;
        e[K + 8] = static_cast<uint8_t>(p);
        e[K + 9] = static_cast<uint8_t>(t);
    }
    // The bytes read are the packed size, and p and t were noted per entry, so a leaf that is not
    // edited can be saved without a recount.
    PackedSize = static_cast<uint16_t>(pos);
    CompressionEdits = 0;
}

// Writes the entries in file form and returns the bytes used. On a compressed leaf it trusts the p
// and t noted in each entry, so they must match the keys; SaveToBuffer sees to that. Each part is
// checked against the page size before it is written.
int TPage::PackEntries(uint8_t* data) const {
    const int K = KeySize;
    const size_t stride = static_cast<size_t>(Stride());
    if (IsNode()) {
        const int size = HasCounts() ? K + 8 : K + 4;
        if (static_cast<int64_t>(EntryCount) * size > PageDataSize) Corrupt();
        for (int i = 0; i < EntryCount; ++i) {
            const uint8_t* e = Entries.data() + i * stride;
            CopyKeyBytes(data + static_cast<size_t>(i) * size, e, static_cast<size_t>(size));
        }
        return EntryCount * size;
    }
    if (Compression == icNone) {
        if (static_cast<int64_t>(EntryCount) * (K + 4) > PageDataSize) Corrupt();
        // Key and reference come first in both shapes, so narrow and wide entries are packed by
        // the same copy.
        for (int i = 0; i < EntryCount; ++i)
            CopyKeyBytes(data + static_cast<size_t>(i) * (K + 4), Entries.data() + i * stride, static_cast<size_t>(K + 4));
        return EntryCount * (K + 4);
    }
    const bool tail = HasKeyTail();
    const int body = tail ? K - RecordIdKeySize : K;
    size_t pos = 0;
    auto room = [&](size_t n) {
        if (pos + n > static_cast<size_t>(PageDataSize)) Corrupt();
    };
    for (int i = 0; i < EntryCount; ++i) {
        const uint8_t* e = Entries.data() + i * stride;
        int p = i ? e[K + 8] : 0;
        int t = e[K + 9];
        if (Compression == icDuplicate) t = 0;
        if (Compression == icTrailing) p = 0;
        if (Compression == icDuplicate || Compression == icFull) {
            room(1);
            data[pos++] = static_cast<uint8_t>(p);
        }
        if (Compression == icTrailing || Compression == icFull) {
            room(1);
            data[pos++] = static_cast<uint8_t>(t);
        }
        if (Compression == icDuplicate || (Compression == icFull && tail && K - p < 5)) {
            room(K - p);
            CopyKeyBytes(data + pos, e + p, static_cast<size_t>(K - p));
            pos += K - p;
        } else {
            int n = body - p - t;
            if (n < 0) Corrupt();
            room(n);
            CopyKeyBytes(data + pos, e + p, static_cast<size_t>(n));
            pos += n;
            if (tail) {
                room(RecordIdKeySize);
                std::memcpy(data + pos, e + body, RecordIdKeySize);
                pos += RecordIdKeySize;
            }
        }
        room(4);
        std::memcpy(data + pos, e + K, 4);
        pos += 4;
    }
    return static_cast<int>(pos);
}

// The page must have been set up for its index, since key size and compression are taken from the
// object. With fresh the entries are dropped, but kind and page links are still read. With narrow,
// an uncompressed leaf keeps its file form in memory, one copy for the whole page, until an edit
// widens it.
void TPage::LoadFromBuffer(const uint8_t* buffer, bool fresh, bool encrypted, bool narrow) {
    uint8_t local[IndexPageSize];
    const uint8_t* src = buffer;
    if (encrypted) {
        // Unscrambled in a copy, so the caller's buffer keeps the bytes as they were read.
        std::memcpy(local, buffer, IndexPageSize);
        ScrambleBuffer(local, IndexPageSize, IndexFileSeed);
        src = local;
    }
    std::memcpy(HeaderImage, src, PageHeaderSize);
    TPageHeader h = TPageHeader::FromBytes(src);
    if (h.Kind > pkData) Corrupt();
    PageKind = h.Kind;
    PrevPage = h.PrevPage;
    NextPage = h.NextPage;
    Free = false;
    EntryCount = 0;
    PackedSize = 0;
    CompressionEdits = 0;
    Narrow = false;
    if (PageKind == pkData) {
        Grow(0);
        if (fresh) {
            ZeroEntriesFrom(0);
        } else {
            std::memcpy(Entries.data(), src + PageHeaderSize, PageDataSize);
            ZeroEntriesFrom(PageDataSize);
        }
    } else if (fresh) {
        Grow(0);
        ZeroEntriesFrom(0);
    } else if (narrow && IsLeaf() && Compression == icNone) {
        const size_t bytes = static_cast<size_t>(h.Count) * (static_cast<size_t>(KeySize) + 4);
        // Checked before the copy, as the count comes from the file and could claim more than a
        // page holds.
        if (bytes > static_cast<size_t>(PageDataSize)) Corrupt();
        Narrow = true;
        Grow(h.Count);
        EntryCount = h.Count;
        ZeroEntriesFrom(bytes);
        std::memcpy(Entries.data(), src + PageHeaderSize, bytes);
    } else {
        UnpackEntries(src + PageHeaderSize, h.Count);
        if (!IsCompressedLeaf()) PackedSize = 0;
    }
    Dirty = false;
}

// Builds the whole page image. It is not const: it may recount compression, and it updates
// PackedSize, the header image and Dirty. Dirty is cleared when the image is ready, not when it
// reaches the file, so a caller whose write fails has to mark the page again.
void TPage::SaveToBuffer(uint8_t* buffer, bool encrypted) {
    // Bytes no entry fills, and those of a free page, go to the file as zeros.
    std::memset(buffer, 0, IndexPageSize);
    TPageHeader h;
    h.Kind = PageKind;
    h.PrevPage = PrevPage;
    h.NextPage = NextPage;
    if (PageKind == pkData) {
        h.Count = Free ? 0 : EntryCount;
        h.PackedSize = 0;
        if (!Free) {
            Grow(0);
            std::memcpy(buffer + PageHeaderSize, Entries.data(), PageDataSize);
        }
    } else if (Free) {
        h.Count = 0;
        h.PackedSize = PackedSize;  // as it last was
    } else {
        if (IsCompressedLeaf()) {
            // The counts kept since the page was read or last changed serve
            // as they are; otherwise they are worked out again.
            if (CompressionEdits != 0 || PackedSize == 0xFFFF) ComputeCompression();
            if (PackedSize > PageDataSize) Corrupt();
        }
        int used = PackEntries(buffer + PageHeaderSize);
        h.Count = EntryCount;
        h.PackedSize = IsCompressedLeaf() ? static_cast<uint16_t>(used) : 0;
        PackedSize = h.PackedSize;
    }
    h.ToBytes(buffer);
    // Taken before scrambling, so that the header image holds plain bytes, as it does after a
    // load.
    std::memcpy(HeaderImage, buffer, PageHeaderSize);
    if (encrypted) ScrambleBuffer(buffer, IndexPageSize, IndexFileSeed);
    Dirty = false;
}

// ---- Text-index parameters ----

std::vector<TDataPageArea> WriteTextIndexParams(const TTextIndexParams& params) {
    std::vector<TDataPageArea> pages(1);
    pages.back().fill(0);
    size_t pos = 0;
    auto item = [&](const void* data, size_t n) {
        // An item is not split: with 3 bytes left, a 4-byte length starts the next page and the 3
        // stay zero. A length and its word may therefore lie on different pages.
        if (pos + n > static_cast<size_t>(PageDataSize)) {
            pages.emplace_back();
            pages.back().fill(0);
            pos = 0;
        }
        if (n) std::memcpy(pages.back().data() + pos, data, n);
        pos += n;
    };
    auto i32 = [&](int32_t v) {
        uint8_t b[4];
        le::PutI32(b, v);
        item(b, 4);
    };
    i32(static_cast<int32_t>(params.StopWords.Count()));
    for (int w = 0; w < params.StopWords.Count(); ++w) {
        const std::string& word = params.StopWords.Strings(w);
        // Longer words are cut, since an item must fit one page.
        size_t n = std::min<size_t>(word.size(), PageDataSize);
        i32(static_cast<int32_t>(n));
        item(word.data(), n);
    }
    i32(32);
    item(params.SpaceChars.Bits, 32);
    i32(32);
    item(params.IncludeChars.Bits, 32);
    return pages;
}

// Gets the pages one by one from nextPage, which answers false when there is no further one. The
// values are gathered in a separate result, so params stays as it was when the data ends early or
// a length is wrong.
bool ReadTextIndexParams(const std::function<bool(TDataPageArea&)>& nextPage, TTextIndexParams& params) {
    TDataPageArea area;
    if (!nextPage(area)) return false;
    size_t pos = 0;
    auto item = [&](void* out, size_t n) -> bool {
        if (n > static_cast<size_t>(PageDataSize)) return false;
        // The same rule as in writing: what does not fit the rest of this page begins the next.
        if (pos + n > static_cast<size_t>(PageDataSize)) {
            if (!nextPage(area)) return false;
            pos = 0;
        }
        if (n) std::memcpy(out, area.data() + pos, n);
        pos += n;
        return true;
    };
    auto i32 = [&](int32_t& v) -> bool {
        uint8_t b[4];
        if (!item(b, 4)) return false;
        v = le::I32(b);
        return true;
    };
    TTextIndexParams result;
    // Language, sort order and the handling of duplicates are not in the pages; they come from the
    // caller's list and are set before the words are added.
    result.StopWords.LanguageId = params.StopWords.LanguageId;
    result.StopWords.SortId = params.StopWords.SortId;
    result.StopWords.SetSorted(params.StopWords.Sorted());
    // A stored list holding a word twice keeps it once.
    result.StopWords.SetDuplicates(params.StopWords.Duplicates() == platform::rtl::TDuplicates::dupError
                                       ? platform::rtl::TDuplicates::dupIgnore
                                       : params.StopWords.Duplicates());
    int32_t count = 0;
    if (!i32(count) || count < 0) return false;
    // A count larger than the stored data does not run on: each word takes at least its 4-byte
    // length, so the pages run out and the read fails.
    for (int32_t i = 0; i < count; ++i) {
        int32_t len = 0;
        // Tested before the string is made, so a damaged length cannot ask for more than one page
        // of memory.
        if (!i32(len) || len < 0 || len > PageDataSize) return false;
        std::string word(static_cast<size_t>(len), '\0');
        if (!item(word.data(), word.size())) return false;
        result.StopWords.Add(word);
    }
    int32_t len = 0;
    // Both sets are fixed at 32 bytes; another length means the reading position or the data is
    // wrong.
    if (!i32(len) || len != 32 || !item(result.SpaceChars.Bits, 32)) return false;
    if (!i32(len) || len != 32 || !item(result.IncludeChars.Bits, 32)) return false;
    params = std::move(result);
    return true;
}

}  // namespace korund
