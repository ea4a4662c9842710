#pragma once
// Record buffers of cursors gone, kept by each thread for the next cursors it
// opens: a statement's cursors come and go, and their buffers need no trip
// through the heap. Only the room is kept; a buffer taken is filled anew.
#include <cstddef>
#include <cstdint>
#include <vector>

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

}  // namespace korund
