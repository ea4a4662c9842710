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

// A room on a shelf of ShelfSlots rooms.
struct TByteRooms {
    std::vector<uint8_t> Rooms[ShelfSlots];
    int Count = 0;

    // buffer takes a room of at least size bytes, leaving its own (if any)
    // in that room's place.
    void Take(std::vector<uint8_t>& buffer, size_t size) {
        for (int i = Count - 1; i >= 0; --i) {
            std::vector<uint8_t>& kept = Rooms[i];
            if (kept.capacity() < size) continue;
            std::swap(buffer, kept);
            if (kept.capacity() == 0) {
                // No room came back in its place: the slot is free.
                std::swap(kept, Rooms[--Count]);
            }
            return;
        }
    }
    void Keep(std::vector<uint8_t>& buffer) {
        if (Count >= ShelfSlots) return;
        std::vector<uint8_t>& slot = Rooms[Count++];
        slot.swap(buffer);
        buffer.clear();
    }
};

struct TRecordBufferShelf {
    TByteRooms Buffers;
    TByteRooms Keys;
    std::vector<TFieldDesc> Lists[ShelfSlots];
    int ListCount = 0;
};

using TKeptShelf = TThreadKept<TRecordBufferShelf>;

}  // namespace

void TakeRecordBuffer(std::vector<uint8_t>& buffer, size_t size) {
    if (TRecordBufferShelf* shelf = TKeptShelf::Kept()) shelf->Buffers.Take(buffer, size);
}

void KeepRecordBuffer(std::vector<uint8_t>& buffer) noexcept {
    if (buffer.capacity() == 0 || buffer.capacity() > MaxKeptBytes) return;
    if (TRecordBufferShelf* shelf = TKeptShelf::ToKeep()) shelf->Buffers.Keep(buffer);
}

int KeptRecordBuffers() {
    const TRecordBufferShelf* shelf = TKeptShelf::Kept();
    return shelf ? shelf->Buffers.Count : 0;
}

void TakeKeyBuffer(std::vector<uint8_t>& key, size_t size) {
    if (TRecordBufferShelf* shelf = TKeptShelf::Kept()) shelf->Keys.Take(key, size);
}

void KeepKeyBuffer(std::vector<uint8_t>& key) noexcept {
    if (key.capacity() == 0 || key.capacity() > MaxKeptKeyBytes) return;
    if (TRecordBufferShelf* shelf = TKeptShelf::ToKeep()) shelf->Keys.Keep(key);
}

int KeptKeyBuffers() {
    const TRecordBufferShelf* shelf = TKeptShelf::Kept();
    return shelf ? shelf->Keys.Count : 0;
}

void TakeFieldList(std::vector<TFieldDesc>& fields) {
    TRecordBufferShelf* shelf = TKeptShelf::Kept();
    if (!shelf || shelf->ListCount == 0 || fields.capacity() != 0) return;
    fields.swap(shelf->Lists[--shelf->ListCount]);
}

void KeepFieldList(std::vector<TFieldDesc>& fields) noexcept {
    // A list without room is left as it is: empty, as a kept one leaves it.
    if (fields.capacity() == 0) return;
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
