#pragma once
// Byte-range locks and share-mode markers behind File::LockRange and the share
// modes of File::Open.
//
// Inside the process every disk file (by device and inode) has one lock table:
// a new lock is refused when it overlaps any recorded range, whichever File
// placed it, as LockFile does on Windows. Towards other processes each lock is
// also placed as an open-file-description lock (F_OFD_SETLK), exclusive or
// shared, so that all programs using this layer exclude each other.
//
// The engine's table files carry their read slots - single bytes just below
// 4 GiB in the index and blob files - as shared locks, so that readers of
// different processes never block each other, while the write region that
// covers all slots is exclusive.
#include <cstdint>

namespace platform::os {

// The semaphore region of the index and blob files: the write region starts
// one byte before the first read slot and ends on the last one.
inline constexpr uint64_t ReadSlotFirst = 4294901760ull;  // 4294967295 - 65535
inline constexpr uint64_t ReadSlotLast = 4294967294ull;   // 4294967295 - 1
inline constexpr uint64_t WriteRegionOffset = 4294901759ull;
inline constexpr uint64_t WriteRegionLength = 65536ull;

// True for a one-byte range inside the read-slot area.
constexpr bool IsReadSlotRange(uint64_t offset, uint64_t length) {
    return length == 1 && offset >= ReadSlotFirst && offset <= ReadSlotLast;
}

// Marker bytes of the share-mode emulation, far beyond every data and lock
// offset in use (near the largest file offset). Lock ranges reaching them are
// refused.
inline constexpr uint64_t ShareMarkerOffset = 0x7FFFFFFF00000000ull;
inline constexpr uint64_t ShareMarkerReadOnlyExclusive = ShareMarkerOffset + 1;

namespace detail {

// A process-wide unique owner id for one File's locks.
uint64_t NewLockOwner();
// Records and places a lock; false (with the last error set) when refused.
bool AcquireRange(int fd, uint64_t device, uint64_t inode, uint64_t owner, uint64_t offset,
                  uint64_t length, bool shared);
// Removes the owner's lock with exactly this range and unlocks it for others.
bool ReleaseRange(int fd, uint64_t device, uint64_t inode, uint64_t owner, uint64_t offset,
                  uint64_t length);
// Forgets every lock of an owner (before its descriptor is closed).
void ReleaseOwner(uint64_t device, uint64_t inode, uint64_t owner);
// Places the share-mode markers of an open; false with ERROR_SHARING_VIOLATION.
bool PlaceShareMarkers(int fd, bool exclusive, bool canWrite);
// Takes the share-mode markers of an open away again (the descriptor stays
// open, but no longer holds the file against other opens).
bool RemoveShareMarkers(int fd);
// RemoveShareMarkers for the descriptor of a lock owner, opened when the
// process had seen forks forks: while no fork came since and the owner holds
// no range, by one release of the whole file, which the system does without
// splitting a lock (the descriptor holds nothing else to keep).
bool RemoveShareMarkersOf(int fd, uint64_t device, uint64_t inode, uint64_t owner, uint64_t forks);
// The release of the whole file that RemoveShareMarkersOf makes for an owner
// known to hold no range since no fork came (the caller counts its ranges).
bool RemoveAllLocks(int fd);
// The number of forks this process has seen, as the parent or the child.
uint64_t ForkCount();
// Number of ranges currently recorded for a disk file in this process.
int RecordedRangeCount(uint64_t device, uint64_t inode);

}  // namespace detail

}  // namespace platform::os
