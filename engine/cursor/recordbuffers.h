#pragma once
// Record buffers and field lists of cursors gone, kept by each thread for the
// next cursors it opens: a statement's cursors come and go, and their buffers
// and lists need no trip through the heap. Only the room is kept; a buffer or
// list taken is filled anew.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/storage/descriptors.h"

namespace korund {

// Gives buffer the room of a kept buffer of at least size bytes, if the
// thread keeps one; buffer's own room, if any, is kept in its place.
// Its contents are undefined afterwards.
void TakeRecordBuffer(std::vector<uint8_t>& buffer, size_t size);
// Keeps buffer's room for the thread's next cursor (up to a few buffers of
// a limited size); buffer is left empty.
void KeepRecordBuffer(std::vector<uint8_t>& buffer) noexcept;
// The number of buffers the calling thread keeps.
int KeptRecordBuffers();

// The same for the keys of a cursor's walk bounds, on a shelf of their own
// (a few keys of at most MaxKeptKeyBytes each): a key taken has at least size
// bytes of room.
inline constexpr size_t MaxKeptKeyBytes = 1024;
void TakeKeyBuffer(std::vector<uint8_t>& key, size_t size);
void KeepKeyBuffer(std::vector<uint8_t>& key) noexcept;
// The number of keys the calling thread keeps.
int KeptKeyBuffers();

// Gives an empty list (no room of its own) the last field list the thread
// kept, if any, with its descriptors: a list filled anew by assignment reuses
// the room of its descriptors' texts. They are left over from the cursor
// before and must all be assigned anew.
void TakeFieldList(std::vector<TFieldDesc>& fields);
// Keeps the list with its descriptors for the thread's next cursor (up to a
// few lists of limited room); fields is left empty without room.
void KeepFieldList(std::vector<TFieldDesc>& fields) noexcept;
// The number of field lists the calling thread keeps.
int KeptFieldLists();

}  // namespace korund
