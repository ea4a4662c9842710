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

using TKeptShelf = TThreadKept<TRecordBufferShelf>;

}  // namespace

void TakeRecordBuffer(std::vector<uint8_t>& buffer, size_t size) {
    TRecordBufferShelf* shelf = TKeptShelf::Kept();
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
    TRecordBufferShelf* shelf = TKeptShelf::ToKeep();
    if (!shelf || shelf->Count >= ShelfSlots) return;
    std::vector<uint8_t>& slot = shelf->Buffers[shelf->Count++];
    slot.swap(buffer);
    buffer.clear();
}

int KeptRecordBuffers() {
    const TRecordBufferShelf* shelf = TKeptShelf::Kept();
    return shelf ? shelf->Count : 0;
}

void TakeFieldList(std::vector<TFieldDesc>& fields) {
    TRecordBufferShelf* shelf = TKeptShelf::Kept();
    if (!shelf || shelf->ListCount == 0 || fields.capacity() != 0) return;
    fields.swap(shelf->Lists[--shelf->ListCount]);
}

void KeepFieldList(std::vector<TFieldDesc>& fields) noexcept {
    std::vector<TFieldDesc> gone;
    gone.swap(fields);
    if (gone.capacity() == 0 || FieldListRoom(gone) > MaxKeptListBytes) return;
    TRecordBufferShelf* shelf = TKeptShelf::ToKeep();
    if (!shelf || shelf->ListCount >= ShelfSlots) return;
    shelf->Lists[shelf->ListCount++].swap(gone);
}

int KeptFieldLists() {
    const TRecordBufferShelf* shelf = TKeptShelf::Kept();
    return shelf ? shelf->ListCount : 0;
}

}  // namespace korund
