#include "engine/storage/btree.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/storage/bitmaps.h"
#include "engine/storage/errors.h"

namespace korund {

// A walk that keeps meeting re-synchronisations gives up after this many.
inline constexpr int MaxSearchRestarts = 16;
// Pages a slot's cache may hold while a whole tree is built or freed.
inline constexpr int WidePageCache = 64;

int TByteKeyCompare::CompareKeys(const uint8_t* a, const uint8_t* b, int length) const {
    int r = length > 0 ? std::memcmp(a, b, static_cast<size_t>(length)) : 0;
    r = r < 0 ? -1 : (r > 0 ? 1 : 0);
    return descending_ ? -r : r;
}

// ---- TIndexPath ----

void TIndexPath::Reset() {
    // Only the root's level is cleared: a level below is read only after
    // Down has set it.
    Level = 1;
    Pages[1] = 0;
    Entries[1] = 0;
}

bool TIndexPath::Down(int32_t parentPage) {
    if (Level >= MaxIndexLevels) return false;
    ++Level;
    Pages[Level] = parentPage;
    Entries[Level] = 0;
    return true;
}

// ---- Page searches ----

namespace {

// A key of the entry's size; the page's key size when length is out of range.
int KeyLength(const TPage& page, int length) {
    return length <= 0 || length > page.KeySize ? page.KeySize : length;
}

void RequireEntries(const TPage& page) {
    if (page.KeyCount() == 0) RaiseIndexFileError(page.Owner, KORUND_INDEXCORRUPT);
}

}  // namespace

namespace {

// Entries 1..n lie Stride() apart from the first (n >= 1 where it is used).
inline const uint8_t* EntryAt(const TPage& page, int n) {
    return page.Entries.data() + static_cast<size_t>(n - 1) * static_cast<size_t>(page.Stride());
}

// The bytes as an unsigned number, the first the highest: numbers compare
// as the bytes do.
template <typename Word>
inline Word BigEndianWord(const uint8_t* bytes) {
    Word w;
    std::memcpy(&w, bytes, sizeof w);
    if constexpr (std::endian::native == std::endian::big) return w;
    else if constexpr (sizeof(Word) == 4) return __builtin_bswap32(w);
    else return __builtin_bswap64(w);
}

template <typename Compare>
TPageBounds KeyBounds(const TPage& page, Compare compare) {
    const int n = page.KeyCount();
    // Entries below the key: the first position whose key is not below it.
    int low = 1, high = n;
    while (low <= high) {
        const int mid = (low + high) / 2;
        if (compare(EntryAt(page, mid)) < 0) low = mid + 1;
        else high = mid - 1;
    }
    TPageBounds b;
    b.Below = low - 1;
    // Entries not above the key: the equal ones follow, found by steps that
    // double (a unique key takes one comparison) and a search in the last.
    low = b.Below + 1;
    high = n;
    for (int step = 1; low <= n; step *= 2) {
        const int probe = std::min(b.Below + step, n);
        if (compare(EntryAt(page, probe)) > 0) {
            high = probe - 1;
            break;
        }
        low = probe + 1;
    }
    while (low <= high) {
        const int mid = (low + high) / 2;
        if (compare(EntryAt(page, mid)) <= 0) low = mid + 1;
        else high = mid - 1;
    }
    b.NotAbove = low - 1;
    return b;
}

}  // namespace

TPageBounds PageKeyBounds(const TPage& page, const uint8_t* key, int length, const IKeyCompare& compare) {
    const int len = KeyLength(page, length);
    if (compare.ComparesBytes()) {
        // Keys of 4 and 8 bytes (integers, dates, floats) compare as one
        // big-endian word each.
        if (len == 4) {
            const uint32_t k = BigEndianWord<uint32_t>(key);
            return KeyBounds(page, [k](const uint8_t* entry) {
                const uint32_t e = BigEndianWord<uint32_t>(entry);
                return e < k ? -1 : (e > k ? 1 : 0);
            });
        }
        if (len == 8) {
            const uint64_t k = BigEndianWord<uint64_t>(key);
            return KeyBounds(page, [k](const uint8_t* entry) {
                const uint64_t e = BigEndianWord<uint64_t>(entry);
                return e < k ? -1 : (e > k ? 1 : 0);
            });
        }
        // Keys of 5 and 9 bytes (one integer, date or float field after its
        // NULL mark) compare as the number their bytes make.
        if (len == 5) {
            const uint64_t k = uint64_t{BigEndianWord<uint32_t>(key)} << 8 | key[4];
            return KeyBounds(page, [k](const uint8_t* entry) {
                const uint64_t e = uint64_t{BigEndianWord<uint32_t>(entry)} << 8 | entry[4];
                return e < k ? -1 : (e > k ? 1 : 0);
            });
        }
        if (len == 9) {
            const uint64_t k = BigEndianWord<uint64_t>(key);
            const uint8_t last = key[8];
            return KeyBounds(page, [k, last](const uint8_t* entry) {
                const uint64_t e = BigEndianWord<uint64_t>(entry);
                if (e != k) return e < k ? -1 : 1;
                return entry[8] < last ? -1 : (entry[8] > last ? 1 : 0);
            });
        }
        return KeyBounds(page,
                         [&](const uint8_t* entry) { return std::memcmp(entry, key, static_cast<size_t>(len)); });
    }
    return KeyBounds(page, [&](const uint8_t* entry) { return compare.CompareKeys(entry, key, len); });
}

namespace {

// The entries not above the key (PageKeyBounds' NotAbove) in one search.
int EntriesNotAbove(const TPage& page, const uint8_t* key, int length, const IKeyCompare& compare) {
    const int len = KeyLength(page, length);
    int low = 1, high = page.KeyCount();
    while (low <= high) {
        const int mid = (low + high) / 2;
        if (compare.CompareKeys(page.EntryKey(mid), key, len) <= 0) low = mid + 1;
        else high = mid - 1;
    }
    return low - 1;
}

}  // namespace

int FindKey(const TPage& page, const uint8_t* key, int length, const IKeyCompare& compare, bool& found) {
    RequireEntries(page);
    const TPageBounds b = PageKeyBounds(page, key, length, compare);
    found = page.IsLeaf() && b.NotAbove > b.Below;
    if (found) return b.Below + 1;
    return std::max(page.IsLeaf() ? b.Below : b.NotAbove, 1);
}

namespace {

// a against b over length bytes, by its sign only; bytes: the order is that
// of the bytes as they are (IKeyCompare::ComparesBytes), which needs no call.
// Five-byte keys (those of the deleted-record index: status and id) in
// byte order: the first four bytes as one number in the bytes' order, then
// the last byte.
inline int CompareSign5(const uint8_t* a, const uint8_t* b) {
    uint32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    if (x != y) {
        if constexpr (std::endian::native == std::endian::little) {
            x = __builtin_bswap32(x);
            y = __builtin_bswap32(y);
        }
        return x < y ? -1 : 1;
    }
    return int{a[4]} - int{b[4]};
}

// Keys of 9 to 16 bytes (a short text field after its NULL mark) in byte
// order: the first eight bytes as one number, then the last eight (which
// overlap them for keys under 16 bytes: the bytes they share are equal by
// then).
inline int CompareSignUpTo16(const uint8_t* a, const uint8_t* b, size_t length) {
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x == y) {
        std::memcpy(&x, a + length - 8, 8);
        std::memcpy(&y, b + length - 8, 8);
        if (x == y) return 0;
    }
    if constexpr (std::endian::native == std::endian::little) {
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
    }
    return x < y ? -1 : 1;
}

inline int CompareSign(const IKeyCompare& compare, bool bytes, const uint8_t* a, const uint8_t* b, int length) {
    if (bytes && length == SysDeletedKeySize) return CompareSign5(a, b);
    if (bytes && length >= 8 && length <= 16) return CompareSignUpTo16(a, b, static_cast<size_t>(length));
    if (bytes) return length > 0 ? std::memcmp(a, b, static_cast<size_t>(length)) : 0;
    return compare.CompareKeys(a, b, length);
}

// The sorted keys from keys[next] on that the leaf holds after its entry
// positions.back(), each matched with its entry in one walk along both
// (the leaf does not change meanwhile); stops at the first key the leaf has
// no entry for. Returns the first key not matched.
template <typename Compare>
size_t MatchSortedKeys(const TPage& leaf, const uint8_t* keys, size_t keySize, size_t next, size_t count,
                       std::vector<int>& positions, Compare compare) {
    const int entries = leaf.KeyCount();
    int at = positions.back() + 1;
    if (next >= count || at > entries) return next;
    const size_t stride = static_cast<size_t>(leaf.Stride());
    const uint8_t* entry = leaf.EntryKey(at);
    const uint8_t* key = keys + next * keySize;
    for (; at <= entries; ++at, entry += stride) {
        const int c = compare(entry, key);
        if (c > 0) break;
        if (c == 0) {
            positions.push_back(at);
            if (++next == count) break;
            key += keySize;
        }
    }
    return next;
}

[[gnu::noinline]] int SearchInsertPlace(const TPage& page, const uint8_t* key, int length,
                                        const IKeyCompare& compare) {
    RequireEntries(page);
    return EntriesNotAbove(page, key, length, compare);
}

inline int FindInsertPlace(const TPage& page, const uint8_t* key, int length, const IKeyCompare& compare, bool bytes) {
    // Keys that grow with every insert (record ids, appended rows) go behind
    // the last entry: one comparison instead of the search.
    const int n = page.KeyCount();
    if (n > 0 && CompareSign(compare, bytes, page.EntryKey(n), key, KeyLength(page, length)) <= 0) return n;
    return SearchInsertPlace(page, key, length, compare);
}

}  // namespace

int FindKeyForInsert(const TPage& page, const uint8_t* key, int length, const IKeyCompare& compare) {
    return FindInsertPlace(page, key, length, compare, compare.ComparesBytes());
}

int FindKeyForDelete(const TPage& page, const uint8_t* key, int length, const IKeyCompare& compare) {
    RequireEntries(page);
    return std::max(EntriesNotAbove(page, key, length, compare), 1);
}

int32_t CountConsecutiveRecords(const TPage& page, int n, int direction, int32_t limit) {
    RequireEntries(page);
    if (n < 1 || n > page.KeyCount() || limit <= 0) return 0;
    const int step = direction < 0 ? -1 : 1;
    int32_t count = 1;
    int32_t expected = page.GetEntryReference(n);
    for (int i = n + step; i >= 1 && i <= page.KeyCount() && count < limit; i += step) {
        expected += step;
        if (page.GetEntryReference(i) != expected) break;
        ++count;
    }
    return count;
}

int32_t FollowingReferences(const TPage& page, int n, int direction, int32_t limit, int32_t* out) {
    RequireEntries(page);
    if (n < 1 || n > page.KeyCount()) return 0;
    const int step = direction < 0 ? -1 : 1;
    int32_t count = 0;
    for (int i = n + step; i >= 1 && i <= page.KeyCount() && count < limit; i += step)
        out[count++] = page.GetEntryReference(i);
    return count;
}

bool AddRangeToBitmap(const TPage& page, int from, const uint8_t* upper, int length, const IKeyCompare& compare,
                      TRecordsBitmap& bitmap) {
    const int len = KeyLength(page, length);
    for (int i = std::max(from, 1); i <= page.KeyCount(); ++i) {
        if (compare.CompareKeys(page.EntryKey(i), upper, len) > 0) return false;
        bitmap.SetBit(page.GetEntryReference(i));
    }
    return true;
}

// ---- TBTree ----

void TBTree::Corrupt(std::string_view index) const { RaiseIndexFileError(&file_, KORUND_INDEXCORRUPT, index); }

bool TBTree::HasCounts() const { return slot_ != SysTextSlot && !file_.Header().NoCount(slot_); }

TBTree::TPagePtr TBTree::Read(int32_t page, bool changing, bool search) {
    // A page of the last descent is taken in place.
    TPage* p = file_.TakeRecentPage(slot_, page);
    if (!p && !file_.ReadIndexPage(changing ? nullptr : cursor_, slot_, page, false, p, search && !changing)) {
        if (changing) Corrupt();
        throw TRestart{};
    }
    TPagePtr held(p);
    if (held->IsDataPage() || held->Free) Corrupt();
    if (changing) Hold(held.get());
    return held;
}

TBTree::TPagePtr TBTree::Alloc() {
    TPage* p = nullptr;
    if (!file_.AllocPage(nullptr, slot_, p)) Corrupt();
    TPagePtr held(p);
    held->MarkDirty();
    Hold(held.get());
    return held;
}

template <typename F>
void TBTree::Change(F&& step) {
    try {
        step();
        held_.Clear();
    } catch (...) {
        held_.Clear();
        // Every page use of the step is given back by now; what it changed
        // in the cache must not reach the file.
        if (discard_) {
            try {
                discard_();
            } catch (...) {
                // The error on its way is the one that counts.
            }
        }
        throw;
    }
}

template <typename F>
bool TBTree::Search(F&& walk) {
    for (int attempt = 0;; ++attempt) {
        try {
            return walk();
        } catch (const TRestart&) {
            if (attempt >= MaxSearchRestarts) Corrupt();
        }
    }
}

int32_t TBTree::KeyCount() {
    if (IsEmpty() || !HasCounts()) return 0;
    int32_t total = 0;
    Search([&] {
        total = Read(file_.RootPage(slot_), false)->GetTotalCount();
        return true;
    });
    return total;
}

bool TBTree::KeyExists(const uint8_t* key) {
    return Search([&] {
        int32_t page = file_.RootPage(slot_);
        for (int depth = 0; page != 0; ++depth) {
            if (depth >= MaxIndexLevels) Corrupt();
            TPagePtr p = Read(page, false);
            bool found = false;
            const int at = FindKey(*p, key, p->KeySize, compare_, found);
            if (p->IsLeaf()) return found;
            page = p->GetEntryReference(at);
        }
        return false;
    });
}

// ---- Insertion ----

void TBTree::InsertKey(const uint8_t* key, int32_t recordNumber) { Insert(key, recordNumber, false); }

bool TBTree::InsertNewKey(const uint8_t* key, int32_t recordNumber) { return Insert(key, recordNumber, true); }

bool TBTree::Insert(const uint8_t* key, int32_t recordNumber, bool refuseEqual) {
    bool inserted = false;
    Change([&] {
        path_.Reset();
        const int32_t root = file_.RootPage(slot_);
        if (root == 0) {
            TPagePtr p = Alloc();
            p->SetPageLevel(pkRootLeaf);
            int at = 0;
            p->InsertKeyAt(key, at);
            p->SetEntryReference(at, recordNumber);
            p->ComputeCompression();
            file_.SetRootPage(slot_, static_cast<int32_t>(p->PageNumber));
            path_.SetEntry(at);
            inserted = true;
            return;
        }
        // The nodes passed and their children, counted up once the leaf
        // takes the key (the pages stay held till the change is over).
        std::array<TPage*, MaxIndexLevels + 1> nodes;
        std::array<int, MaxIndexLevels + 1> children;
        int depth = 0;
        const bool bytes = compare_.ComparesBytes();
        TPagePtr page = Read(root, true);
        while (page->IsNode()) {
            if (depth >= MaxIndexLevels) Corrupt();
            const int at = FindInsertPlace(*page, key, page->KeySize, compare_, bytes);
            path_.SetEntry(at);
            const int child = std::max(at, 1);
            nodes[depth] = page.get();
            children[depth++] = child;
            const int32_t next = page->GetEntryReference(child);
            if (!path_.Down(static_cast<int32_t>(page->PageNumber))) Corrupt();
            page = Read(next, true);
        }
        const int at = FindInsertPlace(*page, key, page->KeySize, compare_, bytes);
        if (refuseEqual && at >= 1 && CompareSign(compare_, bytes, page->EntryKey(at), key, page->KeySize) == 0) {
            path_.Reset();
            return;
        }
        for (int i = 0; i < depth; ++i) nodes[i]->SetEntryCount(children[i], nodes[i]->GetEntryCount(children[i]) + 1);
        path_.SetEntry(at);
        InsertEntry(*page, key, 0, recordNumber);
        inserted = true;
    });
    return inserted;
}

void TBTree::InsertSortedKeys(const uint8_t* keys, const int32_t* recordNumbers, size_t count) {
    if (count == 0) return;
    const size_t K = file_.Header().KeySize(slot_);
    if (!IsEmpty()) {
        InsertKeysInOrder(keys, recordNumbers, count);
        return;
    }
    size_t i = 0;
    BuildSorted(count, [&](const uint8_t*& key, int32_t& record) {
        if (i >= count) return false;
        key = keys + i * K;
        record = recordNumbers[i++];
        return true;
    });
}

namespace {

// The entries of one level of a tree being built: per page of the level
// below, its lowest key, its page number and the records under it.
struct TBuiltLevel {
    std::vector<uint8_t> Keys;
    std::vector<int32_t> Pages;
    std::vector<int32_t> Counts;

    void Add(const uint8_t* key, size_t keySize, int32_t page, int32_t count) {
        Keys.insert(Keys.end(), key, key + keySize);
        Pages.push_back(page);
        Counts.push_back(count);
    }
    size_t Size() const { return Pages.size(); }
};

}  // namespace

void TBTree::BuildSorted(size_t count, const TSortedSource& next) {
    if (count == 0) return;
    if (!IsEmpty()) Corrupt();
    const size_t K = file_.Header().KeySize(slot_);
    file_.WidenPageCache(slot_, WidePageCache);
    Change([&] {
        path_.Reset();
        TBuiltLevel above;
        TPagePtr previous;
        // A finished page is linked behind the one before it on its level;
        // from then on only its successor's link may change it, so the page
        // before it is given back and may go to the file.
        auto link = [&](TPagePtr page) {
            if (previous) {
                previous->SetNextPage(static_cast<int32_t>(page->PageNumber));
                page->SetPrevPage(static_cast<int32_t>(previous->PageNumber));
            }
            previous = std::move(page);
            held_.Clear();
            Hold(previous.get());
        };
        auto newPage = [&](uint8_t kind) {
            TPagePtr page = Alloc();
            page->SetPageLevel(kind);
            return page;
        };

        // The leaves.
        const uint8_t* key = nullptr;
        int32_t record = 0;
        size_t taken = 0;
        auto take = [&] {
            if (!next(key, record)) Corrupt();
            ++taken;
        };
        TPagePtr page = newPage(pkLeaf);
        if (page->IsCompressedLeaf()) {
            // Filled until the next entry would not pack into the page; the
            // entry that does not fit starts the next one.
            page->ComputeCompression();
            take();
            for (;;) {
                page->AppendEntry(key, record, 1);
                page->CompressionAfterInsert(page->KeyCount());
                if (page->PackedSize > PageDataSize || page->KeyCount() > 0xFFFE) {
                    if (page->KeyCount() == 1) Corrupt();
                    int last = page->KeyCount();
                    const int size = page->PackedEntrySize(last);
                    page->RemoveEntry(last);
                    page->CompressionAfterRemove(page->KeyCount() + 1, size);
                    above.Add(page->EntryKey(1), K, static_cast<int32_t>(page->PageNumber), page->GetTotalCount());
                    link(std::move(page));
                    page = newPage(pkLeaf);
                    page->ComputeCompression();
                    continue;
                }
                if (taken == count) break;
                take();
            }
            page->ComputeCompression();
            above.Add(page->EntryKey(1), K, static_cast<int32_t>(page->PageNumber), page->GetTotalCount());
            link(std::move(page));
        } else {
            const size_t capacity = static_cast<size_t>(std::max(page->GetCapacity(), 2));
            const size_t pages = (count + capacity - 1) / capacity;
            for (size_t p = 0; p < pages; ++p) {
                if (p > 0) page = newPage(pkLeaf);
                const size_t end = count * (p + 1) / pages;
                while (taken < end) {
                    take();
                    page->AppendEntry(key, record, 1);
                }
                page->ComputeCompression();
                above.Add(page->EntryKey(1), K, static_cast<int32_t>(page->PageNumber), page->GetTotalCount());
                link(std::move(page));
            }
        }
        if (next(key, record)) Corrupt();

        // The nodes, level by level, up to one root.
        for (int depth = 1; above.Size() > 1; ++depth) {
            if (depth >= MaxIndexLevels) Corrupt();
            TBuiltLevel level = std::move(above);
            above = TBuiltLevel{};
            previous.reset();
            held_.Clear();
            size_t pages = 0;
            for (size_t i = 0, p = 0; i < level.Size(); ++p) {
                TPagePtr node = newPage(pkNode);
                if (pages == 0) {
                    const size_t capacity = static_cast<size_t>(std::max(node->GetCapacity(), 2));
                    pages = (level.Size() + capacity - 1) / capacity;
                }
                const size_t first = i;
                const size_t end = level.Size() * (p + 1) / pages;
                for (; i < end; ++i) node->AppendEntry(&level.Keys[i * K], level.Pages[i], level.Counts[i]);
                node->ComputeCompression();
                above.Add(&level.Keys[first * K], K, static_cast<int32_t>(node->PageNumber), node->GetTotalCount());
                link(std::move(node));
            }
        }
        previous->SetPageLevel(previous->IsLeaf() ? pkRootLeaf : pkRootNode);
        file_.SetRootPage(slot_, above.Pages.front());
    });
    file_.TrimPageCache();
}

void TBTree::InsertKeysInOrder(const uint8_t* keys, const int32_t* recordNumbers, size_t count) {
    const size_t K = file_.Header().KeySize(slot_);
    for (size_t i = 0; i < count;) i += InsertLeafRun(keys + i * K, recordNumbers + i, count - i);
}

size_t TBTree::InsertLeafRun(const uint8_t* keys, const int32_t* recordNumbers, size_t count) {
    if (file_.RootPage(slot_) == 0) {
        InsertKey(keys, recordNumbers[0]);
        return 1;
    }
    const size_t K = file_.Header().KeySize(slot_);
    size_t taken = 1;
    Change([&] {
        path_.Reset();
        // The way down for the first key as InsertKey takes it, with the
        // lowest key of what lies behind its leaf.
        std::array<std::pair<TPage*, int>, MaxIndexLevels + 1> way;
        int depth = 0;
        const uint8_t* upper = nullptr;
        TPagePtr page = Read(file_.RootPage(slot_), true);
        while (page->IsNode()) {
            if (depth >= MaxIndexLevels) Corrupt();
            const int at = FindKeyForInsert(*page, keys, page->KeySize, compare_);
            path_.SetEntry(at);
            const int child = std::max(at, 1);
            if (child < page->KeyCount()) upper = page->EntryKey(child + 1);
            way[depth++] = {page.get(), child};
            const int32_t next = page->GetEntryReference(child);
            if (!path_.Down(static_cast<int32_t>(page->PageNumber))) Corrupt();
            page = Read(next, true);
        }
        TPage& leaf = *page;
        // The keys after the first that this leaf takes without growing
        // past its capacity.
        if (!leaf.IsCompressedLeaf()) {
            const size_t room = static_cast<size_t>(std::max(leaf.GetCapacity() - leaf.KeyCount(), 0));
            while (taken < count && taken < room &&
                   (!upper || compare_.CompareKeys(keys + taken * K, upper, leaf.KeySize) < 0))
                ++taken;
        }
        for (int d = 0; d < depth; ++d)
            way[d].first->SetEntryCount(way[d].second,
                                        way[d].first->GetEntryCount(way[d].second) + static_cast<int32_t>(taken));
        // The first key goes in last: only its entry can become the leaf's
        // first, and only it may split the leaf.
        if (taken > 1) {
            // Each key's place among the leaf's entries lies behind the one
            // before; the keys go in together.
            std::vector<int> places(taken - 1);
            int at = 0;
            for (size_t j = 1; j < taken; ++j) {
                const uint8_t* key = keys + j * K;
                if (j == 1) at = FindKeyForInsert(leaf, key, leaf.KeySize, compare_);
                while (at < leaf.KeyCount() && compare_.CompareKeys(leaf.EntryKey(at + 1), key, leaf.KeySize) <= 0)
                    ++at;
                places[j - 1] = at;
            }
            leaf.InsertLeafEntriesAt(places.data(), keys + K, recordNumbers + 1, taken - 1);
        }
        path_.SetEntry(FindKeyForInsert(leaf, keys, leaf.KeySize, compare_));
        InsertEntry(leaf, keys, 0, recordNumbers[0]);
    });
    return taken;
}

void TBTree::InsertEntry(TPage& page, const uint8_t* key, int32_t count, int32_t reference) {
    int at = path_.Entry();
    if (at >= page.KeyCount()) {
        // Behind the last entry (keys that grow with every insert): the
        // entry is written in one step, nothing moves.
        page.AppendEntry(key, reference, count);
        at = page.KeyCount();
    } else {
        page.InsertKeyAt(key, at);
        page.SetEntryReference(at, reference);
        page.SetEntryCount(at, count);
    }
    path_.SetEntry(at);
    page.CompressionAfterInsert(at);
    // Only a new first entry below the root changes the keys above.
    if (path_.Level > 1 && path_.Entry() <= 1) UpdateParentKeys(key);
    if (!page.IsOverfull()) return;

    const bool wasRoot = page.PageKind == pkRootNode || page.PageKind == pkRootLeaf;
    TPagePtr added = Alloc();
    Split(page, *added);
    if (wasRoot) {
        // A root has no parent, whatever level the path was left at: the
        // tree grows by one level above it.
        TPagePtr root = Alloc();
        root->SetPageLevel(pkRootNode);
        int pos = 0;
        root->InsertKeyAt(page.EntryKey(1), pos);
        root->SetEntryReference(pos, static_cast<int32_t>(page.PageNumber));
        root->SetEntryCount(pos, page.GetTotalCount());
        root->InsertKeyAt(added->EntryKey(1), pos);
        root->SetEntryReference(pos, static_cast<int32_t>(added->PageNumber));
        root->SetEntryCount(pos, added->GetTotalCount());
        file_.SetRootPage(slot_, static_cast<int32_t>(root->PageNumber));
        return;
    }
    const int32_t parentPage = path_.ParentPage();
    if (parentPage == 0) Corrupt();
    TPagePtr parent = Read(parentPage, true);
    const int level = path_.Level;
    path_.Up();
    if (path_.Entry() < 1) path_.SetEntry(1);
    parent->SetEntryCount(path_.Entry(), page.GetTotalCount());
    InsertEntry(*parent, added->EntryKey(1), added->GetTotalCount(), static_cast<int32_t>(added->PageNumber));
    path_.Level = level;
}

void TBTree::Split(TPage& page, TPage& added) {
    const int n = page.KeyCount();
    const int moved = n / 2;
    const bool node = page.IsNode();
    added.SetPageLevel(node ? pkNode : pkLeaf);
    page.SetPageLevel(node ? pkNode : pkLeaf);
    added.SetKeyCount(0);
    added.InsertEntries(1, page, n - moved + 1, moved);
    page.RemoveEntries(n - moved + 1, moved);
    page.ComputeCompression();
    added.ComputeCompression();
    if (page.IsCompressedLeaf()) {
        // Halves by count may still not fit by bytes: single entries move
        // across the boundary until both sides pack into a page.
        for (int guard = 0; guard < 2 * n + 2; ++guard) {
            if (page.PackedSize > PageDataSize && page.KeyCount() > 1) {
                added.InsertEntries(1, page, page.KeyCount(), 1);
                page.RemoveEntries(page.KeyCount(), 1);
            } else if (added.PackedSize > PageDataSize && added.KeyCount() > 1) {
                page.InsertEntries(page.KeyCount() + 1, added, 1, 1);
                added.RemoveEntries(1, 1);
            } else {
                break;
            }
            page.ComputeCompression();
            added.ComputeCompression();
        }
        if (page.PackedSize > PageDataSize || added.PackedSize > PageDataSize) Corrupt();
    }
    // Linked behind the old page on its level.
    const int32_t following = page.NextPage;
    added.SetPrevPage(static_cast<int32_t>(page.PageNumber));
    added.SetNextPage(following);
    page.SetNextPage(static_cast<int32_t>(added.PageNumber));
    if (following != 0) {
        TPagePtr next = Read(following, true);
        next->SetPrevPage(static_cast<int32_t>(added.PageNumber));
    }
}

void TBTree::UpdateParentKeys(const uint8_t* key) {
    if (path_.Level <= 1 || path_.Entry() > 1) return;
    const int level = path_.Level;
    // The key is copied: it may lie in a page whose entries move below.
    std::vector<uint8_t> copy(key, key + file_.Header().KeySize(slot_));
    while (path_.Level > 1 && path_.Entry() <= 1) {
        TPagePtr parent = Read(path_.ParentPage(), true);
        path_.Up();
        if (path_.Entry() < 1) path_.SetEntry(1);
        parent->SetEntryKey(copy.data(), path_.Entry());
    }
    path_.Level = level;
}

// ---- Deletion ----

void TBTree::DeleteKey(const uint8_t* key) {
    Change([&] {
        const int32_t root = file_.RootPage(slot_);
        if (root == 0) Corrupt();
        path_.Reset();
        TPagePtr page = Read(root, true);
        while (page->IsNode()) {
            const int at = FindKeyForDelete(*page, key, page->KeySize, compare_);
            path_.SetEntry(at);
            page->SetEntryCount(at, page->GetEntryCount(at) - 1);
            const int32_t next = page->GetEntryReference(at);
            if (!path_.Down(static_cast<int32_t>(page->PageNumber))) Corrupt();
            page = Read(next, true);
        }
        const int at = FindKeyForDelete(*page, key, page->KeySize, compare_);
        // Only the key itself goes: a neighbour is never removed in its place.
        if (compare_.CompareKeys(page->EntryKey(at), key, page->KeySize) != 0) Corrupt();
        path_.SetEntry(at);
        DeleteEntry(*page);
    });
}

void TBTree::Unlink(TPage& page) {
    if (page.PrevPage != 0) Read(page.PrevPage, true)->SetNextPage(page.NextPage);
    if (page.NextPage != 0) Read(page.NextPage, true)->SetPrevPage(page.PrevPage);
}

void TBTree::DeleteEntry(TPage& page) {
    int at = path_.Entry();
    const int removed = at;
    const int removedSize = page.PackedEntrySize(removed);
    page.RemoveEntry(at);
    path_.SetEntry(at);
    page.CompressionAfterRemove(removed, removedSize);
    Rebalance(page);
}

void TBTree::Rebalance(TPage& page) {
    if (page.KeyCount() > 0) UpdateParentKeys(page.EntryKey(std::max(path_.Entry(), 1)));

    const bool byCount = page.IsNode() || !page.IsCompressedLeaf();
    const bool underflow = byCount ? page.KeyCount() < page.GetCapacity() / 2 : page.KeyCount() == 0;
    if (!underflow) return;

    const int level = path_.Level;
    if (level == 1) {
        if (page.IsLeaf() && page.KeyCount() == 0) {
            file_.FreePage(nullptr, &page);
            file_.SetRootPage(slot_, 0);
        } else if (page.IsNode() && page.KeyCount() == 1) {
            const int32_t child = page.GetEntryReference(1);
            file_.FreePage(nullptr, &page);
            TPagePtr c = Read(child, true);
            c->SetPageLevel(c->IsLeaf() ? pkRootLeaf : pkRootNode);
            c->SetPrevPage(0);
            c->SetNextPage(0);
            file_.SetRootPage(slot_, child);
        }
        return;
    }

    const int32_t parentPage = path_.ParentPage();
    if (parentPage == 0) Corrupt();
    TPagePtr parent = Read(parentPage, true);
    path_.Up();
    const int c = path_.Entry();
    if (c < 1 || c > parent->KeyCount() ||
        parent->GetEntryReference(c) != static_cast<int32_t>(page.PageNumber))
        Corrupt();

    if (!byCount) {
        // An empty compressed leaf leaves its level and its parent.
        Unlink(page);
        file_.FreePage(nullptr, &page);
        DeleteEntry(*parent);
        path_.Level = level;
        return;
    }
    if (parent->KeyCount() < 2) {
        // No sibling under this parent to share with; an empty page still goes.
        if (page.KeyCount() == 0) {
            Unlink(page);
            file_.FreePage(nullptr, &page);
            DeleteEntry(*parent);
        }
        path_.Level = level;
        return;
    }
    // The first child shares with its next sibling, every other child with
    // its previous one.
    const bool withPrior = c > 1;
    const int partnerEntry = withPrior ? c - 1 : c + 1;
    const int32_t partnerPage = parent->GetEntryReference(partnerEntry);
    if (partnerPage != (withPrior ? page.PrevPage : page.NextPage)) Corrupt();
    TPagePtr partner = Read(partnerPage, true);

    const int total = page.KeyCount() + partner->KeyCount();
    if (total < page.GetCapacity()) {
        if (withPrior) {
            partner->InsertEntries(partner->KeyCount() + 1, page, 1, page.KeyCount());
            partner->SetNextPage(page.NextPage);
            if (page.NextPage != 0) Read(page.NextPage, true)->SetPrevPage(partnerPage);
        } else {
            partner->InsertEntries(1, page, 1, page.KeyCount());
            partner->SetPrevPage(page.PrevPage);
            if (page.PrevPage != 0) Read(page.PrevPage, true)->SetNextPage(partnerPage);
        }
        partner->ComputeCompression();
        file_.FreePage(nullptr, &page);
        parent->SetEntryCount(partnerEntry, partner->GetTotalCount());
        if (!withPrior) parent->SetEntryKey(partner->EntryKey(1), partnerEntry);
        path_.SetEntry(c);
        DeleteEntry(*parent);
    } else {
        // Earlier entries stay in the earlier page; the page that ran short
        // keeps total div 2.
        const int keep = total / 2;
        if (withPrior) {
            const int move = partner->KeyCount() - (total - keep);
            page.InsertEntries(1, *partner, partner->KeyCount() - move + 1, move);
            partner->RemoveEntries(partner->KeyCount() - move + 1, move);
            parent->SetEntryKey(page.EntryKey(1), c);
        } else {
            const int move = keep - page.KeyCount();
            page.InsertEntries(page.KeyCount() + 1, *partner, 1, move);
            partner->RemoveEntries(1, move);
            parent->SetEntryKey(partner->EntryKey(1), partnerEntry);
        }
        page.ComputeCompression();
        partner->ComputeCompression();
        parent->SetEntryCount(c, page.GetTotalCount());
        parent->SetEntryCount(partnerEntry, partner->GetTotalCount());
    }
    path_.Level = level;
}

bool TBTree::FindWayDown(const uint8_t* key, TWayDown& way) {
    // The way down is walked once as a search (a re-synchronising cache miss
    // starts it again); nothing changes before the key is seen in its leaf.
    return Search([&] {
        for (int d = 0; d < way.Depth; ++d) way.Pages[d].reset();
        way.Depth = 0;
        int32_t page = file_.RootPage(slot_);
        while (page != 0) {
            if (way.Depth >= MaxIndexLevels) Corrupt();
            TPagePtr p = Read(page, false);
            const int at = FindKeyForDelete(*p, key, p->KeySize, compare_);
            way.Entries[way.Depth] = at;
            const bool leaf = p->IsLeaf();
            page = leaf ? 0 : p->GetEntryReference(at);
            way.Pages[way.Depth++] = std::move(p);
            if (leaf) {
                const TPage& found = *way.Pages[way.Depth - 1];
                return compare_.CompareKeys(found.EntryKey(at), key, found.KeySize) == 0;
            }
        }
        return false;
    });
}

TPage& TBTree::HoldWayDown(TWayDown& found, int32_t removed) {
    // The uses of the way down end inside the change step, before a failed
    // change drops what it touched.
    TWayDown way = std::move(found);
    path_.Reset();
    for (int d = 0; d + 1 < way.Depth; ++d) {
        TPage& node = *way.Pages[d];
        Hold(&node);
        path_.SetEntry(way.Entries[d]);
        node.SetEntryCount(way.Entries[d], node.GetEntryCount(way.Entries[d]) - removed);
        if (!path_.Down(static_cast<int32_t>(node.PageNumber))) Corrupt();
    }
    TPage& leaf = *way.Pages[way.Depth - 1];
    Hold(&leaf);
    path_.SetEntry(way.Entries[way.Depth - 1]);
    return leaf;
}

bool TBTree::DeleteExistingKey(const uint8_t* key) {
    TWayDown way;
    if (!FindWayDown(key, way)) return false;
    Change([&] { DeleteEntry(HoldWayDown(way, 1)); });
    return true;
}

void TBTree::RemoveSortedKeys(const uint8_t* keys, size_t count, std::string_view indexName) {
    const size_t K = file_.Header().KeySize(slot_);
    const bool bytes = compare_.ComparesBytes();
    std::vector<int> positions;
    for (size_t i = 0; i < count;) {
        TWayDown way;
        if (!FindWayDown(keys + i * K, way)) Corrupt(indexName);
        // The keys after it that this leaf holds too; the first that is
        // not where it belongs is looked for from the root again (and found
        // missing there).
        const TPage& view = *way.Pages[way.Depth - 1];
        positions.assign(1, way.Entries[way.Depth - 1]);
        size_t next = i + 1;
        if (next < count && positions.front() < view.KeyCount()) {
            if (bytes && view.KeySize == SysDeletedKeySize)
                next = MatchSortedKeys(view, keys, K, next, count, positions, [](const uint8_t* a, const uint8_t* b) {
                    return CompareSign5(a, b);
                });
            else
                next = MatchSortedKeys(view, keys, K, next, count, positions, [&](const uint8_t* a, const uint8_t* b) {
                    return CompareSign(compare_, bytes, a, b, view.KeySize);
                });
        }
        Change([&] {
            TPage& leaf = HoldWayDown(way, static_cast<int32_t>(positions.size()));
            leaf.RemoveEntriesAt(positions);
            leaf.ComputeCompression();
            path_.SetEntry(std::min(positions.front(), leaf.KeyCount()));
            Rebalance(leaf);
        });
        i = next;
    }
}

void TBTree::ReplaceKey(const uint8_t* oldKey, const uint8_t* newKey, int32_t recordNumber,
                        std::string_view indexName) {
    if (!DeleteExistingKey(oldKey)) Corrupt(indexName);
    InsertKey(newKey, recordNumber);
}

void TBTree::RemoveKey(const uint8_t* key, std::string_view indexName) {
    if (!DeleteExistingKey(key)) Corrupt(indexName);
}

void TBTree::FreeSubtree(int32_t page, int depth, int leafDepth) {
    if (depth >= MaxIndexLevels) Corrupt();
    TPagePtr p;
    if (depth == leafDepth) {
        // A leaf's entries are not needed to free it: only its header is
        // read.
        TPage* raw = nullptr;
        if (!file_.ReadIndexPage(nullptr, slot_, page, true, raw)) Corrupt();
        p.reset(raw);
        if (!p->IsLeaf() || p->Free) Corrupt();
        Hold(p.get());
    } else {
        p = Read(page, true);
    }
    if (p->IsNode()) {
        if (depth >= leafDepth) Corrupt();
        std::vector<int32_t> children;
        for (int i = 1; i <= p->KeyCount(); ++i) children.push_back(p->GetEntryReference(i));
        for (int32_t child : children) FreeSubtree(child, depth + 1, leafDepth);
    } else if (depth != leafDepth) {
        Corrupt();
    }
    file_.FreePage(nullptr, p.get());
}

void TBTree::FreeTree() {
    Change([&] {
        const int32_t root = file_.RootPage(slot_);
        if (root == 0) return;
        // The leaves' depth, along the first entries, and the pages of the
        // tree, counted on its nodes: every page stays in use until the
        // change is over, so the cache is made to hold them all at once
        // (instead of growing a few pages at a time, each time searching
        // the pages in use for one to give up).
        auto node = [&](int32_t page) {
            TPage* raw = nullptr;
            if (!file_.ReadIndexPage(nullptr, slot_, page, false, raw)) Corrupt();
            TPagePtr p(raw);
            if (p->IsDataPage() || p->Free) Corrupt();
            return p;
        };
        int leafDepth = 0;
        for (int32_t page = root;; ++leafDepth) {
            if (leafDepth >= MaxIndexLevels) Corrupt();
            TPagePtr p = node(page);
            if (p->IsLeaf()) break;
            RequireEntries(*p);
            page = p->GetEntryReference(1);
        }
        int64_t pages = 0;
        std::vector<int32_t> level{root};
        for (int depth = 0; depth < leafDepth && !level.empty(); ++depth) {
            std::vector<int32_t> below;
            for (int32_t page : level) {
                TPagePtr p = node(page);
                if (!p->IsNode()) Corrupt();
                for (int i = 1; i <= p->KeyCount(); ++i) below.push_back(p->GetEntryReference(i));
            }
            pages += static_cast<int64_t>(level.size());
            if (depth + 1 == leafDepth) pages += static_cast<int64_t>(below.size());
            else level = std::move(below);
        }
        const int64_t widened = std::min<int64_t>(pages + WidePageCache, file_.PageCount() + WidePageCache);
        file_.WidenPageCache(slot_, static_cast<int>(std::min<int64_t>(widened, MaxPageNumber)));
        FreeSubtree(root, 0, leafDepth);
        file_.SetRootPage(slot_, 0);
        path_.Reset();
    });
    file_.TrimPageCache();
}

// ---- Positions ----

void TBTree::TakeLeaf(const TPage& leaf, int entry, int32_t before, TTreePosition& at) const {
    at.Leaf.Assign(leaf);
    at.Entry = entry;
    at.Sequence = HasCounts() ? before + entry : 0;
}

bool TBTree::First(TTreePosition& at) {
    return Search([&] {
        at.ResetForSearch();
        int32_t page = file_.RootPage(slot_);
        if (page == 0) return false;
        path_.Reset();
        for (;;) {
            TPagePtr p = Read(page, false, /*search=*/true);
            RequireEntries(*p);
            path_.SetEntry(1);
            if (p->IsLeaf()) {
                TakeLeaf(*p, 1, 0, at);
                return true;
            }
            page = p->GetEntryReference(1);
            if (!path_.Down(static_cast<int32_t>(p->PageNumber))) Corrupt();
        }
    });
}

bool TBTree::Last(TTreePosition& at) {
    return Search([&] {
        at.ResetForSearch();
        int32_t page = file_.RootPage(slot_);
        if (page == 0) return false;
        path_.Reset();
        int32_t before = 0;
        for (;;) {
            TPagePtr p = Read(page, false, /*search=*/true);
            RequireEntries(*p);
            const int n = p->KeyCount();
            path_.SetEntry(n);
            before += p->GetComputedCount(n);
            if (p->IsLeaf()) {
                TakeLeaf(*p, n, before - (n - 1), at);
                return true;
            }
            page = p->GetEntryReference(n);
            if (!path_.Down(static_cast<int32_t>(p->PageNumber))) Corrupt();
        }
    });
}

bool TBTree::GotoSequence(int32_t sequence, TTreePosition& at) {
    if (!HasCounts()) return false;
    return Search([&] {
        at.Reset();
        int32_t page = file_.RootPage(slot_);
        if (page == 0 || sequence < 1) return false;
        path_.Reset();
        int32_t before = 0;
        for (;;) {
            TPagePtr p = Read(page, false, /*search=*/true);
            RequireEntries(*p);
            if (p->IsLeaf()) {
                const int entry = sequence - before;
                if (entry < 1 || entry > p->KeyCount()) return false;
                path_.SetEntry(entry);
                TakeLeaf(*p, entry, before, at);
                return true;
            }
            int i = 1;
            for (; i < p->KeyCount(); ++i) {
                const int32_t c = p->GetEntryCount(i);
                if (before + c >= sequence) break;
                before += c;
            }
            path_.SetEntry(i);
            page = p->GetEntryReference(i);
            if (!path_.Down(static_cast<int32_t>(p->PageNumber))) Corrupt();
        }
    });
}

bool TBTree::Seek(const uint8_t* key, int length, bool last, TTreePosition& at) {
    return Search([&] {
        at.ResetForSearch();
        int32_t page = file_.RootPage(slot_);
        if (page == 0) return false;
        path_.Reset();
        int32_t before = 0;
        for (;;) {
            TPagePtr p = Read(page, false, /*search=*/true);
            RequireEntries(*p);
            const TPageBounds b = PageKeyBounds(*p, key, length, compare_);
            if (p->IsLeaf()) {
                if (last) {
                    path_.SetEntry(b.NotAbove);
                    TakeLeaf(*p, b.NotAbove, before, at);
                    return b.NotAbove >= 1;
                }
                if (b.Below < p->KeyCount()) {
                    path_.SetEntry(b.Below + 1);
                    TakeLeaf(*p, b.Below + 1, before, at);
                    return true;
                }
                // Every entry of this leaf is below: the answer starts the
                // next leaf.
                TakeLeaf(*p, p->KeyCount(), before, at);
                p.reset();
                const TTreeStep step = Next(at);
                if (step == TTreeStep::Restart) throw TRestart{};
                if (step == TTreeStep::Moved) return true;
                at.Entry = at.Leaf.KeyCount() + 1;
                if (HasCounts()) ++at.Sequence;
                return false;
            }
            // First entry not below the key: it may lie at the end of the
            // child whose lowest key is below it. Last entry not above: in
            // the child whose lowest key is not above it.
            const int child = std::max(last ? b.NotAbove : b.Below, 1);
            path_.SetEntry(child);
            before += p->GetComputedCount(child);
            page = p->GetEntryReference(child);
            if (!path_.Down(static_cast<int32_t>(p->PageNumber))) Corrupt();
        }
    });
}

bool TBTree::SeekFirst(const uint8_t* key, int length, TTreePosition& at) {
    return Seek(key, length, false, at);
}

bool TBTree::SeekLast(const uint8_t* key, int length, TTreePosition& at) { return Seek(key, length, true, at); }

TTreeStep TBTree::Next(TTreePosition& at) {
    if (at.Entry < at.Leaf.KeyCount()) {
        ++at.Entry;
        if (HasCounts()) ++at.Sequence;
        return TTreeStep::Moved;
    }
    const int32_t next = at.Leaf.NextPage;
    if (next == 0) return TTreeStep::End;
    try {
        TPagePtr p = Read(next, false, /*search=*/true);
        if (!p->IsLeaf() || p->KeyCount() == 0) Corrupt();
        at.Leaf.Assign(*p);
    } catch (const TRestart&) {
        return TTreeStep::Restart;
    }
    at.Entry = 1;
    if (HasCounts()) ++at.Sequence;
    return TTreeStep::Moved;
}

TTreeStep TBTree::Prior(TTreePosition& at) {
    if (at.Entry > 1) {
        --at.Entry;
        if (HasCounts()) --at.Sequence;
        return TTreeStep::Moved;
    }
    const int32_t prior = at.Leaf.PrevPage;
    if (prior == 0) return TTreeStep::End;
    try {
        TPagePtr p = Read(prior, false, /*search=*/true);
        if (!p->IsLeaf() || p->KeyCount() == 0) Corrupt();
        at.Leaf.Assign(*p);
    } catch (const TRestart&) {
        return TTreeStep::Restart;
    }
    at.Entry = at.Leaf.KeyCount();
    if (HasCounts()) --at.Sequence;
    return TTreeStep::Moved;
}

}  // namespace korund
