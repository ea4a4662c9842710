#include "platform/os/locks.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

#include "platform/os/lasterror.h"
#include "platform/os/oserror.h"
#include "platform/os/sectionmutex.h"

namespace platform::os::detail {

namespace {

// A recorded lock: its last byte and the File that holds it.
struct Held {
    uint64_t last;
    uint64_t owner;
};

// The locks of one disk file by first byte. Recorded ranges never overlap
// (an overlapping lock is refused), so first and last bytes rise together.
using RangeMap = std::map<uint64_t, Held>;

using FileKey = std::pair<uint64_t, uint64_t>;

SectionMutex& TableMutex() {
    static SectionMutex m;
    return m;
}

using FileTable = std::map<FileKey, RangeMap>;

// The recorded locks of the process, with the entries given back last kept
// for the next lock: a range taken and given back again and again (a read
// slot per statement) reuses them instead of allocating them anew each time.
// A spare is empty or holds one entry (a kept file entry has no ranges). The
// file entry that lost its last range last stays in the table, empty (an
// empty entry reads as none), so that the file's next lock finds it there.
// One object, so that the spares live exactly as long as the table.
struct LockTable {
    FileTable files;
    FileTable::node_type spareFile;
    RangeMap::node_type spareRange;
    FileTable::iterator keptEmpty = files.end();
};

LockTable& Locks() {
    static LockTable t;
    return t;
}

FileTable& Table() { return Locks().files; }
FileTable::node_type& SpareFile() { return Locks().spareFile; }
RangeMap::node_type& SpareRange() { return Locks().spareRange; }

// The file's entry, made when it has none.
FileTable::iterator FileEntry(const FileKey& key) {
    FileTable& t = Table();
    auto it = t.lower_bound(key);
    if (it != t.end() && it->first == key) return it;
    FileTable::node_type& spare = SpareFile();
    if (spare.empty()) return t.emplace_hint(it, key, RangeMap());
    spare.key() = key;
    return t.insert(it, std::move(spare));
}

// Drops the file's entry when it holds no range any more: it stays as the
// one kept empty, and the one kept before goes unless it holds ranges again.
void DropIfEmpty(FileTable::iterator it) {
    if (!it->second.empty()) return;
    LockTable& t = Locks();
    const FileTable::iterator before = std::exchange(t.keptEmpty, it);
    if (before == t.files.end() || before == it || !before->second.empty()) return;
    if (t.spareFile.empty())
        t.spareFile = t.files.extract(before);
    else
        t.files.erase(before);
}

void Record(RangeMap& ranges, uint64_t offset, Held held) {
    RangeMap::node_type& spare = SpareRange();
    if (spare.empty()) {
        ranges.emplace(offset, held);
        return;
    }
    spare.key() = offset;
    spare.mapped() = held;
    ranges.insert(std::move(spare));
}

void Forget(RangeMap& ranges, RangeMap::iterator r) {
    RangeMap::node_type& spare = SpareRange();
    if (spare.empty())
        spare = ranges.extract(r);
    else
        ranges.erase(r);
}

std::atomic<uint64_t> nextOwner{1};

// A forked child is a process of its own: it holds none of the parent's locks.
// Both sides count the fork: the descriptors open before it are shared.
std::atomic<uint64_t> forks{0};
void AtForkPrepare() { TableMutex().lock(); }
void AtForkParent() {
    forks.fetch_add(1);
    TableMutex().unlock();
}
void AtForkChild() {
    forks.fetch_add(1);
    Table().clear();
    Locks().keptEmpty = Table().end();
    TableMutex().unlock();
}

void InstallForkHandlers() {
    static std::once_flag once;
    std::call_once(once, [] { pthread_atfork(AtForkPrepare, AtForkParent, AtForkChild); });
}

// The description of a lock of the given type on a byte range.
struct flock LockOn(short type, uint64_t offset, uint64_t length) {
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;
    return fl;
}

// Places or removes an open-file-description lock; errno on failure.
bool SetOfdLock(int fd, short type, uint64_t offset, uint64_t length) {
    struct flock fl = LockOn(type, offset, length);
    for (;;) {
        if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// Whether another open file description holds a lock conflicting with one of
// the given type on the range.
bool OthersHold(int fd, short type, uint64_t offset, uint64_t length) {
    struct flock fl = LockOn(type, offset, length);
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

// Whether a recorded range shares a byte with offset..last. As the ranges are
// disjoint, only the last one starting at or before `last` can.
bool Overlaps(const RangeMap& ranges, uint64_t offset, uint64_t last) {
    auto it = ranges.upper_bound(last);
    if (it == ranges.begin()) return false;
    --it;
    return it->second.last >= offset;
}

bool ValidRange(uint64_t offset, uint64_t length) {
    if (length == 0) return false;
    if (offset >= ShareMarkerOffset) return false;
    if (length > ShareMarkerOffset - offset) return false;
    return true;
}

}  // namespace

uint64_t NewLockOwner() {
    InstallForkHandlers();
    return nextOwner.fetch_add(1);
}

bool AcquireRange(int fd, uint64_t device, uint64_t inode, uint64_t owner, uint64_t offset,
                  uint64_t length, bool shared) {
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!ValidRange(offset, length)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const uint64_t last = offset + length - 1;
    std::lock_guard guard(TableMutex());
    const auto file = FileEntry(FileKey(device, inode));
    auto& ranges = file->second;
    if (Overlaps(ranges, offset, last)) {
        SetLastError(ERROR_LOCK_VIOLATION);
        return false;
    }
    bool placed = SetOfdLock(fd, shared ? F_RDLCK : F_WRLCK, offset, length);
    if (!placed && !shared && errno == EBADF) {
        // A descriptor open for reading only cannot hold a write lock; a read
        // lock still keeps out the writers of other processes.
        placed = SetOfdLock(fd, F_RDLCK, offset, length);
    }
    if (!placed) {
        const int err = errno;
        DropIfEmpty(file);
        if (err == EAGAIN || err == EACCES)
            SetLastError(ERROR_LOCK_VIOLATION);
        else
            SetLastErrorFromErrno(err);
        return false;
    }
    Record(ranges, offset, Held{last, owner});
    return true;
}

bool ReleaseRange(int fd, uint64_t device, uint64_t inode, uint64_t owner, uint64_t offset,
                  uint64_t length) {
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (length == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return false;
    }
    const uint64_t last = offset + length - 1;
    std::lock_guard guard(TableMutex());
    auto it = Table().find(FileKey(device, inode));
    if (it == Table().end()) {
        SetLastError(ERROR_NOT_LOCKED);
        return false;
    }
    auto& ranges = it->second;
    auto r = ranges.find(offset);
    if (r == ranges.end() || r->second.last != last || r->second.owner != owner) {
        SetLastError(ERROR_NOT_LOCKED);
        return false;
    }
    if (!SetOfdLock(fd, F_UNLCK, offset, length)) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    Forget(ranges, r);
    DropIfEmpty(it);
    return true;
}

void ReleaseOwner(uint64_t device, uint64_t inode, uint64_t owner) {
    std::lock_guard guard(TableMutex());
    auto it = Table().find(FileKey(device, inode));
    if (it == Table().end()) return;
    auto& ranges = it->second;
    std::erase_if(ranges, [owner](const auto& r) { return r.second.owner == owner; });
    DropIfEmpty(it);
}

bool PlaceShareMarkers(int fd, bool exclusive, bool canWrite) {
    InstallForkHandlers();
    const uint64_t x = ShareMarkerOffset;
    const uint64_t y = ShareMarkerReadOnlyExclusive;
    bool ok = false;
    if (!exclusive) {
        // Every shared open holds a read lock on the first marker; a
        // read-only exclusive open announces itself on the second.
        if (SetOfdLock(fd, F_RDLCK, x, 1)) {
            if (!OthersHold(fd, F_WRLCK, y, 1))
                ok = true;
            else
                SetOfdLock(fd, F_UNLCK, x, 1);
        }
    } else if (canWrite) {
        ok = SetOfdLock(fd, F_WRLCK, x, 1);
    } else {
        // Without write access no write lock can be placed: announce on the
        // second marker first, then make sure nobody else holds the first.
        if (SetOfdLock(fd, F_RDLCK, y, 1)) {
            if (SetOfdLock(fd, F_RDLCK, x, 1) && !OthersHold(fd, F_WRLCK, x, 1))
                ok = true;
            else
                SetOfdLock(fd, F_UNLCK, x, 2);
        }
    }
    if (!ok) SetLastError(ERROR_SHARING_VIOLATION);
    return ok;
}

bool RemoveShareMarkers(int fd) { return SetOfdLock(fd, F_UNLCK, ShareMarkerOffset, 2); }

bool RemoveAllLocks(int fd) { return SetOfdLock(fd, F_UNLCK, 0, 0); }

uint64_t ForkCount() { return forks.load(); }

bool RemoveShareMarkersOf(int fd, uint64_t device, uint64_t inode, uint64_t owner, uint64_t forks) {
    // A descriptor from before a fork is shared with the other process,
    // whose locks on it this process does not know.
    if (forks == ForkCount()) {
        std::lock_guard guard(TableMutex());
        auto it = Table().find(FileKey(device, inode));
        bool holds = false;
        if (it != Table().end())
            for (const auto& r : it->second) holds = holds || r.second.owner == owner;
        if (!holds) return SetOfdLock(fd, F_UNLCK, 0, 0);
    }
    return RemoveShareMarkers(fd);
}

int RecordedRangeCount(uint64_t device, uint64_t inode) {
    std::lock_guard guard(TableMutex());
    auto it = Table().find(FileKey(device, inode));
    return it == Table().end() ? 0 : static_cast<int>(it->second.size());
}

}  // namespace platform::os::detail
