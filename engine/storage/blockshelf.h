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

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KORUND_SHELF_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define KORUND_SHELF_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define KORUND_SHELF_POISON(p, n) ((void)(p), (void)(n))
#define KORUND_SHELF_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace korund {

template <std::size_t Size, int Slots>
class TBlockShelf {
public:
    static void* Take(std::size_t size) {
        TShelf& s = shelf_;
        if (size == Size && s.Count > 0) {
            void* block = s.Blocks[--s.Count];
            KORUND_SHELF_UNPOISON(block, Size);
            return block;
        }
        return ::operator new(size);
    }

    static void Give(void* block, std::size_t size) noexcept {
        if (!block) return;
        TShelf& s = shelf_;
        if (size == Size && !s.Gone && s.Count < Slots) {
            owner_.Armed = true;  // the first use registers the release at the thread's end
            KORUND_SHELF_POISON(block, Size);
            s.Blocks[s.Count++] = block;
            return;
        }
        ::operator delete(block, size);
    }

private:
    // Plain thread-local data (never destroyed): a block freed while the
    // thread's objects are destroyed, after the release, still finds Gone.
    struct TShelf {
        void* Blocks[Slots];
        int Count;
        bool Gone;
    };
    struct TOwner {
        bool Armed = false;
        ~TOwner() {
            TShelf& s = shelf_;
            while (s.Count > 0) {
                void* block = s.Blocks[--s.Count];
                KORUND_SHELF_UNPOISON(block, Size);
                ::operator delete(block, Size);
            }
            s.Gone = true;
        }
    };
    static inline thread_local TShelf shelf_{};
    static inline thread_local TOwner owner_;
};

}  // namespace korund
