#include "engine/cursor/recordbuffers.h"

#include <new>
#include <utility>

namespace korund {

namespace {

constexpr int ShelfSlots = 4;
// Larger buffers go back to the heap.
constexpr size_t MaxKeptBytes = 64 * 1024;

struct TRecordBufferShelf {
    std::vector<uint8_t> Buffers[ShelfSlots];
    int Count = 0;
};

// Plain thread-local values (never destroyed), so that a cursor destroyed
// while the thread's objects are destroyed, after its shelf has gone, still
// finds out that it has gone.
thread_local TRecordBufferShelf* Shelf = nullptr;
thread_local bool ShelfGone = false;

// Frees the thread's shelf when the thread ends.
struct TShelfOwner {
    bool Armed = false;
    ~TShelfOwner() {
        delete Shelf;
        Shelf = nullptr;
        ShelfGone = true;
    }
};
thread_local TShelfOwner ShelfOwner;

}  // namespace

void TakeRecordBuffer(std::vector<uint8_t>& buffer, size_t size) {
    TRecordBufferShelf* shelf = Shelf;
    if (!shelf) return;
    for (int i = shelf->Count - 1; i >= 0; --i) {
        std::vector<uint8_t>& kept = shelf->Buffers[i];
        if (kept.capacity() < size) continue;
        std::swap(buffer, kept);
        if (kept.capacity() == 0) {
            // No room came back in its place: the slot is free.
            std::swap(kept, shelf->Buffers[--shelf->Count]);
        }
        return;
    }
}

void KeepRecordBuffer(std::vector<uint8_t>& buffer) noexcept {
    if (buffer.capacity() == 0 || buffer.capacity() > MaxKeptBytes || ShelfGone) return;
    TRecordBufferShelf* shelf = Shelf;
    if (!shelf) {
        ShelfOwner.Armed = true;  // the first use registers the release at the thread's end
        shelf = new (std::nothrow) TRecordBufferShelf;
        if (!shelf) return;
        Shelf = shelf;
    }
    if (shelf->Count >= ShelfSlots) return;
    std::vector<uint8_t>& slot = shelf->Buffers[shelf->Count++];
    slot.swap(buffer);
    buffer.clear();
}

int KeptRecordBuffers() { return Shelf ? Shelf->Count : 0; }

}  // namespace korund
