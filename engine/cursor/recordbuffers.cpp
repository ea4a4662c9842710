#include "engine/cursor/recordbuffers.h"

#include <new>
#include <string>
#include <utility>

#include "engine/storage/blockshelf.h"

namespace korund {

namespace {

constexpr int ShelfSlots = 4;
// Larger buffers go back to the heap.
constexpr size_t MaxKeptBytes = 64 * 1024;
// Field lists holding more go back to the heap.
constexpr size_t MaxKeptListBytes = 32 * 1024;

struct TRecordBufferShelf {
    std::vector<uint8_t> Buffers[ShelfSlots];
    int Count = 0;
    std::vector<TFieldDesc> Lists[ShelfSlots];
    int ListCount = 0;
};

// Plain thread-local values (never destroyed), so that a cursor destroyed
// while the thread's objects are destroyed, after its shelf has gone, still
// finds out that it has gone.
thread_local TRecordBufferShelf* Shelf = nullptr;
thread_local bool ShelfGone = false;

// Frees the thread's shelf when the thread ends.
void ReleaseShelf() noexcept {
    delete Shelf;
    Shelf = nullptr;
    ShelfGone = true;
}
thread_local TShelfOwner<&ReleaseShelf> ShelfOwner;

// The thread's shelf, made on its first use; null once the thread's end has
// released it, or when there is no memory for it.
TRecordBufferShelf* ShelfToKeep() noexcept {
    if (ShelfGone) return nullptr;
    if (!Shelf) {
        ShelfOwner.Armed = true;  // the first use registers the release at the thread's end
        Shelf = new (std::nothrow) TRecordBufferShelf;
    }
    return Shelf;
}

// Heap room of a text beyond the room inside the string itself.
size_t TextRoom(const std::string& s) { return s.capacity() > std::string().capacity() ? s.capacity() + 1 : 0; }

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
    if (buffer.capacity() == 0 || buffer.capacity() > MaxKeptBytes) return;
    TRecordBufferShelf* shelf = ShelfToKeep();
    if (!shelf || shelf->Count >= ShelfSlots) return;
    std::vector<uint8_t>& slot = shelf->Buffers[shelf->Count++];
    slot.swap(buffer);
    buffer.clear();
}

int KeptRecordBuffers() { return Shelf ? Shelf->Count : 0; }

size_t FieldListRoom(const std::vector<TFieldDesc>& fields) {
    size_t room = fields.capacity() * sizeof(TFieldDesc);
    for (const TFieldDesc& f : fields)
        room += TextRoom(f.Name) + TextRoom(f.Description) + TextRoom(f.MinValue) + TextRoom(f.MaxValue) +
                TextRoom(f.DefaultValue) + TextRoom(f.Origin) + TextRoom(f.OriginDatabase);
    return room;
}

void TakeFieldList(std::vector<TFieldDesc>& fields) {
    TRecordBufferShelf* shelf = Shelf;
    if (!shelf || shelf->ListCount == 0 || fields.capacity() != 0) return;
    fields.swap(shelf->Lists[--shelf->ListCount]);
}

void KeepFieldList(std::vector<TFieldDesc>& fields) noexcept {
    std::vector<TFieldDesc> gone;
    gone.swap(fields);
    if (gone.capacity() == 0 || FieldListRoom(gone) > MaxKeptListBytes) return;
    TRecordBufferShelf* shelf = ShelfToKeep();
    if (!shelf || shelf->ListCount >= ShelfSlots) return;
    shelf->Lists[shelf->ListCount++].swap(gone);
}

int KeptFieldLists() { return Shelf ? Shelf->ListCount : 0; }

}  // namespace korund
