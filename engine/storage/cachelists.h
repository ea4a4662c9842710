#pragma once
// Lists the caches of the three table files share: TSortedItems (the items
// in the order of their numbers), TNumberedItems (the items by their number,
// unordered), TRecencyList (the items by last use) and TSparePool (the spare
// items a cache takes new entries from).
//
// TSortedItems keeps a cache's items in the order of their numbers (record,
// page or block numbers) for lookup by binary search and for writing in file
// order. It is a vector with free room before and after the items, so that
// adding or removing an item at either end moves no other item: a scan that
// fills the cache at one end while the least recently used items leave at the
// other costs the same per item whatever the cache size. An item in the
// middle moves the shorter side. Not thread-safe.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace korund {

template <class Item>
class TSortedItems {
public:
    using iterator = Item**;
    using const_iterator = Item* const*;

    TSortedItems() = default;
    TSortedItems(const TSortedItems&) = default;
    TSortedItems& operator=(const TSortedItems&) = default;
    // A list moved from is empty.
    TSortedItems(TSortedItems&& other) noexcept { *this = std::move(other); }
    TSortedItems& operator=(TSortedItems&& other) noexcept {
        if (this != &other) {
            slots_ = std::move(other.slots_);
            head_ = other.head_;
            tail_ = other.tail_;
            other.slots_.clear();
            other.head_ = other.tail_ = 0;
        }
        return *this;
    }

    size_t size() const { return tail_ - head_; }
    bool empty() const { return tail_ == head_; }
    Item*& operator[](size_t i) { return slots_[head_ + i]; }
    Item* operator[](size_t i) const { return slots_[head_ + i]; }
    iterator begin() { return slots_.data() + head_; }
    iterator end() { return slots_.data() + tail_; }
    const_iterator begin() const { return slots_.data() + head_; }
    const_iterator end() const { return slots_.data() + tail_; }
    Item* front() const { return slots_[head_]; }
    Item* back() const { return slots_[tail_ - 1]; }

    void clear() { head_ = tail_ = slots_.size() / 2; }
    void push_back(Item* item) { insert(size(), item); }

    // Puts item in front of position pos (0..size()).
    void insert(size_t pos, Item* item) {
        const size_t n = size();
        const bool front = pos < n / 2;
        if (front ? head_ == 0 : tail_ == slots_.size()) Recenter(n + 1);
        if (front) {
            Item** first = slots_.data() + head_;
            std::memmove(first - 1, first, pos * sizeof(Item*));
            --head_;
        } else {
            Item** at = slots_.data() + head_ + pos;
            std::memmove(at + 1, at, (n - pos) * sizeof(Item*));
            ++tail_;
        }
        slots_[head_ + pos] = item;
    }

    // The position of the first item whose key (key(item)) is not below k.
    // The search starts at the finger (the position an earlier search gave)
    // and doubles its step away from it, so that a position near the last
    // one (a scan's next record) costs a few steps however many items there
    // are; the finger is set to the result.
    template <class Key, class KeyOf>
    size_t LowerBound(const Key& k, KeyOf key, size_t& finger) const {
        const ptrdiff_t n = static_cast<ptrdiff_t>(size());
        if (n == 0) return finger = 0;
        // Invariant: key([lo]) < k and !(key([hi]) < k), with [-1] below and
        // [n] above every key.
        ptrdiff_t lo, hi;
        const ptrdiff_t f = std::min<ptrdiff_t>(static_cast<ptrdiff_t>(finger), n - 1);
        if (key((*this)[static_cast<size_t>(f)]) < k) {
            lo = f;
            hi = n;
            for (ptrdiff_t step = 1; lo + step < n; step *= 2) {
                if (!(key((*this)[static_cast<size_t>(lo + step)]) < k)) {
                    hi = lo + step;
                    break;
                }
                lo += step;
            }
        } else {
            hi = f;
            lo = -1;
            for (ptrdiff_t step = 1; hi - step >= 0; step *= 2) {
                if (key((*this)[static_cast<size_t>(hi - step)]) < k) {
                    lo = hi - step;
                    break;
                }
                hi -= step;
            }
        }
        while (hi - lo > 1) {
            const ptrdiff_t mid = lo + (hi - lo) / 2;
            if (key((*this)[static_cast<size_t>(mid)]) < k)
                lo = mid;
            else
                hi = mid;
        }
        return finger = static_cast<size_t>(hi);
    }

    // The position of the item, looked for by address at the two ends first
    // (where evicted items are), else by its key; size() when absent.
    template <class Key, class KeyOf>
    size_t Find(const Item* item, const Key& k, KeyOf key, size_t& finger) const {
        const size_t n = size();
        if (n == 0) return 0;
        if ((*this)[0] == item) return 0;
        if ((*this)[n - 1] == item) return n - 1;
        const size_t at = LowerBound(k, key, finger);
        return at < n && (*this)[at] == item ? at : n;
    }

    // Removes the item at position pos.
    void erase(size_t pos) {
        const size_t n = size();
        Item** first = slots_.data() + head_;
        if (pos < n / 2) {
            std::memmove(first + 1, first, pos * sizeof(Item*));
            ++head_;
        } else {
            std::memmove(first + pos, first + pos + 1, (n - pos - 1) * sizeof(Item*));
            --tail_;
        }
        if (empty()) clear();
    }

    // Removes every item the predicate holds for, keeping the order; the
    // number removed.
    template <class Pred>
    size_t erase_if(Pred pred) {
        Item** out = std::remove_if(begin(), end(), pred);
        const size_t removed = static_cast<size_t>(end() - out);
        tail_ -= removed;
        if (empty()) clear();
        return removed;
    }

private:
    // Room for at least `wanted` items with free room on both sides, the
    // items in the middle.
    void Recenter(size_t wanted) {
        const size_t n = size();
        const size_t capacity = std::max<size_t>(16, 2 * wanted);
        const size_t head = (capacity - n) / 2;
        if (capacity <= slots_.size()) {
            std::memmove(slots_.data() + head, slots_.data() + head_, n * sizeof(Item*));
        } else {
            std::vector<Item*> grown(capacity, nullptr);
            if (n > 0) std::memcpy(grown.data() + head, slots_.data() + head_, n * sizeof(Item*));
            slots_.swap(grown);
        }
        head_ = head;
        tail_ = head + n;
    }

    std::vector<Item*> slots_;
    size_t head_ = 0;
    size_t tail_ = 0;
};

// The items of a cache by their number (record, page or block number):
// adding, finding and removing one costs the same whatever the number of
// items, wherever its number lies among the others. Open addressing with
// linear probing in Robin Hood order (along a run of taken slots the home
// slots never decrease), at most half full. A number's home slot is the
// number folded by its high bits, so that consecutive numbers (a scan) sit
// in consecutive slots, each at its home: a search, and the move back after
// a removal, stop at the first item that sits at its home. The numbers are
// kept beside the items: a search touches no item.
//
// A scan that starts again from the beginning while the items of its last
// pass (the highest numbers) are still there may find their home slots
// taken by the old ones: the two runs of numbers would share slots in one
// long cluster while the new run takes over. When an item would land behind
// a long run of taken slots, the items there move to an older generation
// (the table as it stands) and a fresh table takes the new items; finds and
// removals look in both until the older one has (almost) emptied, when its
// last items move over. Iteration is in no particular order. Not
// thread-safe.
//
// Rooms gives the slot tables their room (Take(n): an empty vector, with
// room for n or none) and takes it back when a table goes (Give); by
// default they come from the heap and go back to it.
template <class Item>
struct TNumberedSlot {
    int32_t number = 0;
    Item* item = nullptr;
};

struct THeapSlotRooms {
    template <class Slot>
    static std::vector<Slot> Take(size_t) {
        return {};
    }
    template <class Slot>
    static void Give(std::vector<Slot>&) noexcept {}
};

template <class Item, class Rooms = THeapSlotRooms>
class TNumberedItems {
public:
    TNumberedItems() = default;
    TNumberedItems(const TNumberedItems&) = delete;
    TNumberedItems& operator=(const TNumberedItems&) = delete;
    ~TNumberedItems() {
        Rooms::Give(cur_.slots);
        Rooms::Give(old_.slots);
    }

    size_t size() const { return cur_.count + old_.count; }
    bool empty() const { return size() == 0; }

    Item* Find(int32_t n) const {
        size_t at = cur_.Position(n);
        if (at != npos) return cur_.slots[at].item;
        if (old_.count == 0) return nullptr;
        at = old_.Position(n);
        return at == npos ? nullptr : old_.slots[at].item;
    }

    // Adds item under number n; false (nothing added) when n is taken.
    bool Insert(int32_t n, Item* item) {
        // A free home slot (the common case: a scan's next number) means n
        // is not in this table, no long run starts there and the item goes
        // there; the general path below gives the same result.
        if (2 * (cur_.count + 1) <= cur_.slots.size()) {
            Slot& home = cur_.slots[cur_.Home(n)];
            if (!home.item) {
                if (old_.count > 0 && old_.Position(n) != npos) return false;
                home = {n, item};
                ++cur_.count;
                return true;
            }
        }
        if (cur_.Position(n) != npos || (old_.count > 0 && old_.Position(n) != npos)) return false;
        if (2 * (cur_.count + 1) > cur_.slots.size()) cur_.Rehash(std::max<size_t>(16, 2 * cur_.slots.size()));
        if (old_.count == 0 && cur_.TakenFrom(cur_.Home(n), LongRun) >= LongRun) {
            Rooms::Give(old_.slots);
            old_ = std::move(cur_);
            cur_ = Table{};
            cur_.Rehash(old_.slots.size());
        }
        cur_.Place({n, item});
        return true;
    }

    // Removes item from under number n; false when it is not there.
    bool Erase(int32_t n, const Item* item) {
        if (cur_.Erase(n, item)) return true;
        if (old_.count == 0 || !old_.Erase(n, item)) return false;
        if (old_.count > 0 && old_.count <= FoldBack) {
            for (const Slot& s : old_.slots)
                if (s.item) {
                    if (2 * (cur_.count + 1) > cur_.slots.size())
                        cur_.Rehash(std::max<size_t>(16, 2 * cur_.slots.size()));
                    cur_.Place(s);
                }
            DropOld();
        } else if (old_.count == 0) {
            DropOld();
        }
        return true;
    }

    void clear() {
        cur_.Clear();
        DropOld();
    }

    // Whether the items are few beside the slots they sit among: erasing
    // each then costs less than the clear, which goes over every slot.
    bool Sparse() const { return old_.count == 0 && 4 * cur_.count < cur_.slots.size(); }

    template <class Visit>
    void ForEach(Visit visit) const {
        for (const Table* t : {&cur_, &old_})
            for (const Slot& s : t->slots)
                if (s.item) visit(s.item);
    }

private:
    using Slot = TNumberedSlot<Item>;
    static constexpr size_t npos = ~size_t{0};
    // Taken slots after a home that start an older generation.
    static constexpr size_t LongRun = 64;
    // Items of the older generation few enough to move over: moved into the
    // new table they may land in one run, which stays short.
    static constexpr size_t FoldBack = 16;

    struct Table {
        std::vector<Slot> slots;
        size_t mask = 0;
        unsigned bits = 0;
        size_t count = 0;

        size_t Home(int32_t n) const {
            const uint32_t u = static_cast<uint32_t>(n);
            return (u ^ (u >> bits)) & mask;
        }
        // How far the item in slot i sits past its home.
        size_t Distance(size_t i) const { return (i - Home(slots[i].number)) & mask; }

        size_t Position(int32_t n) const {
            if (count == 0) return npos;
            for (size_t i = Home(n), dist = 0;; i = (i + 1) & mask, ++dist) {
                const Slot& s = slots[i];
                if (!s.item || Distance(i) < dist) return npos;
                if (s.number == n) return i;
            }
        }

        // Taken slots from slot i on, counted up to most.
        size_t TakenFrom(size_t i, size_t most) const {
            size_t n = 0;
            while (n < most && slots[(i + n) & mask].item) ++n;
            return n;
        }

        void Place(Slot slot) {
            for (size_t i = Home(slot.number), dist = 0;; i = (i + 1) & mask, ++dist) {
                Slot& s = slots[i];
                if (!s.item) {
                    s = slot;
                    ++count;
                    return;
                }
                const size_t d = Distance(i);
                if (d < dist) {
                    std::swap(s, slot);
                    dist = d;
                }
            }
        }

        bool Erase(int32_t n, const Item* item) {
            if (count == 0) return false;
            // Most items sit at their home slot.
            size_t hole = Home(n);
            if (slots[hole].item != item || slots[hole].number != n) {
                hole = Position(n);
                if (hole == npos || slots[hole].item != item) return false;
            }
            for (size_t j = (hole + 1) & mask; slots[j].item && Distance(j) != 0; j = (j + 1) & mask) {
                slots[hole] = slots[j];
                hole = j;
            }
            slots[hole] = {};
            --count;
            return true;
        }

        void Clear() {
            // No item, no taken slot.
            if (count == 0) return;
            std::fill(slots.begin(), slots.end(), Slot{});
            count = 0;
        }

        void Rehash(size_t size) {
            std::vector<Slot> old = Rooms::template Take<Slot>(size);
            old.resize(size);
            old.swap(slots);
            mask = size - 1;
            bits = 0;
            while ((size_t{1} << bits) < size) ++bits;
            count = 0;
            for (const Slot& s : old)
                if (s.item) Place(s);
            Rooms::Give(old);
        }
    };

    void DropOld() {
        Rooms::Give(old_.slots);
        old_ = Table{};
    }

    Table cur_;
    Table old_;
};

// The recency list of a cache: its items from the most recently used (the
// head) to the least recently used (the tail), linked through two of their
// own members. Not thread-safe.
template <class Item, Item* Item::*Older, Item* Item::*Newer>
class TRecencyList {
public:
    Item* Head() const { return head_; }
    Item* Tail() const { return tail_; }
    void Clear() { head_ = tail_ = nullptr; }

    void LinkFront(Item* item) {
        item->*Newer = nullptr;
        item->*Older = head_;
        if (head_) head_->*Newer = item;
        head_ = item;
        if (!tail_) tail_ = item;
    }
    void Unlink(Item* item) {
        if (Item* newer = item->*Newer)
            newer->*Older = item->*Older;
        else if (head_ == item)
            head_ = item->*Older;
        if (Item* older = item->*Older)
            older->*Newer = item->*Newer;
        else if (tail_ == item)
            tail_ = item->*Newer;
        item->*Older = item->*Newer = nullptr;
    }
    bool IsHead(const Item* item) const { return head_ == item; }
    // The item of number n among the `depth` most recently used, or none.
    template <class Number, class NumberOf>
    Item* FindRecent(Number n, int depth, NumberOf numberOf) const {
        Item* item = head_;
        for (int i = 0; i < depth && item; ++i, item = item->*Older)
            if (numberOf(item) == n) return item;
        return nullptr;
    }

private:
    Item* head_ = nullptr;
    Item* tail_ = nullptr;
};

// Items of a spare pool made and freed one at a time on the heap.
template <class Item, class Owner>
struct THeapItems {
    Item* New(Owner* owner) { return new Item(owner); }
    void Delete(Item* item) { delete item; }
};

// The spare items of one file's cache, at most Capacity. Pop hands out the
// last item kept, made ready by its ReadyForReuse() (cleared, no uses), or a
// new one from Store; Push keeps an item, cut loose from the cache's lists by
// its LeaveCacheLists(), while fewer than Capacity are kept, and gives it
// back to Store otherwise; either way the caller's pointer is cleared. Store
// makes and frees the items (THeapItems, or storage of the file's own). Item
// names TSparePool a friend when its two hooks are private. Not thread-safe.
template <class Item, class Owner, int Capacity, class Store = THeapItems<Item, Owner>>
class TSparePool {
public:
    explicit TSparePool(Owner* owner) : owner_(owner) {}
    ~TSparePool() { Clear(); }
    TSparePool(const TSparePool&) = delete;
    TSparePool& operator=(const TSparePool&) = delete;

    Item* Pop() {
        if (items_.empty()) return store_.New(owner_);
        Item* item = items_.back();
        items_.pop_back();
        item->ReadyForReuse();
        return item;
    }
    void Push(Item*& item) {
        if (!item) return;
        if (static_cast<int>(items_.size()) < Capacity) {
            item->LeaveCacheLists();
            items_.push_back(item);
        } else {
            store_.Delete(item);
        }
        item = nullptr;
    }
    // Frees every kept item.
    void Clear() {
        for (Item* item : items_) store_.Delete(item);
        items_.clear();
    }
    int Count() const { return static_cast<int>(items_.size()); }
    Store& Items() { return store_; }

private:
    Owner* owner_;
    std::vector<Item*> items_;
    Store store_;
};

}  // namespace korund
