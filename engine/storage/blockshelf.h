#pragma once
// A few freed blocks of one size, kept by each thread for the next object of
// that size. For objects a statement makes and drops every time (its query,
// its cursors): taking a kept block needs no trip through the heap, and the
// large blocks no longer make the heap sort its small free blocks each time.
// A block freed on another thread joins that thread's shelf; a thread's
// blocks go back to the heap when it ends.
//
// Use in a class: operator new calls Take(size), operator delete (the sized
// form) Give(block, size); only blocks of exactly Size bytes are kept.
#include <cstddef>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KORUND_SHELF_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define KORUND_SHELF_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define KORUND_SHELF_POISON(p, n) ((void)(p), (void)(n))
#define KORUND_SHELF_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace korund {

// Releases a thread's shelf when the thread ends; armed by the first block
// kept, so that threads that keep nothing register nothing.
template <void (*Release)() noexcept>
struct TShelfOwner {
    bool Armed = false;
    ~TShelfOwner() { Release(); }
};

// One object of T per thread, made on its first use and freed when the
// thread ends. The pointer and the flag are plain thread-local values (never
// destroyed), so that an object given back while the thread's objects are
// destroyed, after the release, still finds out that it has gone.
template <class T>
class TThreadKept {
public:
    // The thread's object, made on its first use; null once the thread's end
    // has released it, or when there is no memory for it.
    static T* ToKeep() noexcept {
        if (gone_) return nullptr;
        if (!kept_) {
            owner_.Armed = true;  // the first use registers the release at the thread's end
            kept_ = new (std::nothrow) T;
        }
        return kept_;
    }
    // The thread's object when one is made, else null.
    static T* Kept() noexcept { return kept_; }

private:
    static void Release() noexcept {
        delete kept_;
        kept_ = nullptr;
        gone_ = true;
    }
    static inline thread_local T* kept_ = nullptr;
    static inline thread_local bool gone_ = false;
    static inline thread_local TShelfOwner<&TThreadKept::Release> owner_;
};

// Align: blocks above the heap's own alignment are made and freed with the
// aligned forms of operator new and delete.
template <std::size_t Size, int Slots, std::size_t Align = __STDCPP_DEFAULT_NEW_ALIGNMENT__>
class TBlockShelf {
public:
    static void* Take(std::size_t size) {
        TShelf& s = shelf_;
        if (size == Size && s.Count > 0) {
            void* block = s.Blocks[--s.Count];
            KORUND_SHELF_UNPOISON(block, Size);
            return block;
        }
        if constexpr (Aligned) return ::operator new(size, std::align_val_t{Align});
        else return ::operator new(size);
    }

    static void Give(void* block, std::size_t size) noexcept {
        if (!block) return;
        TShelf& s = shelf_;
        if (size == Size && !s.Gone && s.Count < Slots) {
            // The first block kept registers the release at the thread's end
            // (the owner is reached through the thread's set-up call only then).
            if (!s.Armed) {
                owner_.Armed = true;
                s.Armed = true;
            }
            KORUND_SHELF_POISON(block, Size);
            s.Blocks[s.Count++] = block;
            return;
        }
        Free(block, size);
    }

private:
    static constexpr bool Aligned = Align > __STDCPP_DEFAULT_NEW_ALIGNMENT__;
    static void Free(void* block, std::size_t size) noexcept {
        if constexpr (Aligned) ::operator delete(block, size, std::align_val_t{Align});
        else ::operator delete(block, size);
    }

    // Plain thread-local data (never destroyed): a block freed while the
    // thread's objects are destroyed, after the release, still finds Gone.
    struct TShelf {
        void* Blocks[Slots];
        int Count;
        bool Gone;
        bool Armed;  // the owner is armed
    };
    static void ReleaseAll() noexcept {
        TShelf& s = shelf_;
        while (s.Count > 0) {
            void* block = s.Blocks[--s.Count];
            KORUND_SHELF_UNPOISON(block, Size);
            Free(block, Size);
        }
        s.Gone = true;
    }
    static inline thread_local TShelf shelf_{};
    static inline thread_local TShelfOwner<&ReleaseAll> owner_;
};

// A container's allocator whose blocks of Count elements come from the
// blocks of that size the thread keeps (TBlockShelf, Slots of them); blocks
// of any other size come from the heap.
template <class T, std::size_t Count, int Slots>
struct TKeptBlockAllocator {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = TKeptBlockAllocator<U, Count, Slots>;
    };
    TKeptBlockAllocator() = default;
    template <class U>
    TKeptBlockAllocator(const TKeptBlockAllocator<U, Count, Slots>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(TBlockShelf<sizeof(T) * Count, Slots>::Take(n * sizeof(T))); }
    void deallocate(T* block, std::size_t n) noexcept { TBlockShelf<sizeof(T) * Count, Slots>::Give(block, n * sizeof(T)); }
    friend bool operator==(const TKeptBlockAllocator&, const TKeptBlockAllocator&) noexcept { return true; }
};

// A few emptied vectors of one kind kept by each thread with their room,
// at most Slots of them and Bytes of room in all, for the next one that
// grows: a table opened after another then grows into memory already paged
// in instead of faulting in fresh pages (freed heap memory goes back to the
// system). A taken vector is empty; what it grows to is set as usual
// (resize zeroes it), so nothing of its earlier contents shows. A thread's
// vectors are freed when it ends. Tag tells kinds of the same T apart.
template <class T, class Tag, int Slots, std::size_t Bytes>
class TVectorShelf {
public:
    // The vector kept last with room for at least minimum elements (empty),
    // or an empty vector without room.
    static std::vector<T> Take(std::size_t minimum) {
        TShelf& s = shelf_;
        for (int i = s.Count; i-- > 0;)
            if (s.Kept[i].capacity() >= minimum) return TakeAt(i);
        return {};
    }

    // The kept vector with the least room of at least minimum elements
    // (empty), or an empty vector without room: for vectors that grow in
    // steps, each step finds the room it needs.
    static std::vector<T> TakeFitting(std::size_t minimum) {
        TShelf& s = shelf_;
        int best = -1;
        for (int i = 0; i < s.Count; ++i)
            if (s.Kept[i].capacity() >= minimum && (best < 0 || s.Kept[i].capacity() < s.Kept[best].capacity()))
                best = i;
        return best < 0 ? std::vector<T>() : TakeAt(best);
    }

    // Keeps the vector's room within the bounds, else frees it; the vector
    // is left empty without room.
    static void Give(std::vector<T>& v) noexcept {
        // A vector without room is left as it is: empty without room.
        if (v.capacity() == 0) return;
        std::vector<T> gone = std::move(v);
        v = std::vector<T>();
        const std::size_t room = RoomOf(gone);
        if (room == 0) return;
        TShelf& s = shelf_;
        if (s.Gone || s.Count >= Slots || s.Room + room > Bytes) return;
        if (!s.Kept) {
            s.Kept = new (std::nothrow) std::vector<T>[Slots];
            if (!s.Kept) return;
            owner_.Armed = true;  // the first use registers the release at the thread's end
        }
        gone.clear();
        s.Room += room;
        KORUND_SHELF_POISON(gone.data(), room);
        s.Kept[s.Count++] = std::move(gone);
    }

private:
    static std::size_t RoomOf(const std::vector<T>& v) { return v.capacity() * sizeof(T); }
    static std::vector<T> TakeAt(int i) {
        TShelf& s = shelf_;
        std::vector<T> taken = std::move(s.Kept[i]);
        for (int j = i + 1; j < s.Count; ++j) s.Kept[j - 1] = std::move(s.Kept[j]);
        --s.Count;
        s.Room -= RoomOf(taken);
        KORUND_SHELF_UNPOISON(taken.data(), RoomOf(taken));
        return taken;
    }
    // Plain thread-local data as in TBlockShelf; the vectors lie in an array
    // of their own that the owner frees.
    struct TShelf {
        std::vector<T>* Kept;
        int Count;
        std::size_t Room;
        bool Gone;
    };
    static void ReleaseAll() noexcept {
        TShelf& s = shelf_;
        while (s.Count > 0) {
            std::vector<T>& kept = s.Kept[--s.Count];
            KORUND_SHELF_UNPOISON(kept.data(), RoomOf(kept));
        }
        delete[] s.Kept;
        s.Kept = nullptr;
        s.Room = 0;
        s.Gone = true;
    }
    static inline thread_local TShelf shelf_{};
    static inline thread_local TShelfOwner<&ReleaseAll> owner_;
};

}  // namespace korund
