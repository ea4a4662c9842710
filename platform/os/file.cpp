/*
 * Gives disk files Windows-like behaviour on Linux: share modes, range locks, last-error codes,
 * attribute flags and packed file dates. Text paths are resolved to native names first; File
 * objects then open through OpenNative, which checks the kind of file and places share markers
 * before it hands over the descriptor. A File keeps its own position and uses pread and pwrite,
 * with an optional view for reads that writes and cuts keep informed. Calls that add or remove
 * folder entries drop the parent's cached listing, and delete and rename first probe whether
 * another open holds the file.
 */
#include "platform/os/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/os/faultpoints.h"
#include "platform/os/lasterror.h"
#include "platform/os/locks.h"
#include "platform/os/oserror.h"
#include "platform/os/paths.h"
#include "platform/rtl/cp1252.h"

namespace platform::os {

namespace {

// "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".". "/" and "." are their own parents,
// which is where the recursion in ForceNative stops.
std::string ParentOf(const std::string& nativePath) {
    const auto slash = nativePath.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return nativePath.substr(0, slash);
}

// Sets the last error for a failed call on a path: a missing file whose folder
// is missing too is "path not found", as on Windows.
void SetPathError(int err, const std::string& nativePath) {
    if (err == ENOENT) {
        struct stat st;
        const std::string parent = ParentOf(nativePath);
        if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return;
        }
    }
    SetLastErrorFromErrno(err);
}

// Ends a call that added or removed an entry of a folder: the folder's cached
// listing is dropped, and a failure (rc != 0 with errno err) becomes the last
// error (an entry that exists already is ERROR_ALREADY_EXISTS).
bool FinishEntryChange(int rc, int err, const std::string& nativePath) {
    // Dropped after a failure too. The caller passes errno in as err because this call may change
    // it before it is looked at.
    InvalidateDirectoryCache(ParentOf(nativePath));
    if (rc == 0) return true;
    if (err == EEXIST)
        SetLastError(ERROR_ALREADY_EXISTS);
    else
        SetPathError(err, nativePath);
    return false;
}

bool Resolve(std::string_view path, std::string* native) {
    auto resolved = ResolvePath(path);
    if (!resolved) return false;
    *native = resolved->Bytes();
    return true;
}

int OpenRetry(const char* path, int flags, int mode) {
    for (;;) {
        const int fd = ::open(path, flags, mode);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

void CloseQuietly(int fd) {
    // A close may overwrite errno, which the caller may still want for the failure that came
    // before.
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

// Opens the file only to find out whether another open holds it. True when
// nobody does (or the file cannot be probed); false with a sharing violation.
bool ProbeNotHeld(const std::string& native) {
    bool canWrite = true;
    // Read-write comes first and read-only is the fallback for files this user may not write;
    // canWrite tells PlaceShareMarkers which descriptor it gets. O_NONBLOCK keeps the open from
    // waiting on a pipe without a partner.
    int fd = OpenRetry(native.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
    if (fd < 0) {
        canWrite = false;
        fd = OpenRetry(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
    }
    if (fd < 0) return true;
    struct stat st;
    bool ok = true;
    // Asks for the exclusive share, the one that conflicts with any other holder. Files that are
    // not regular carry no markers and count as not held.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ok = detail::PlaceShareMarkers(fd, true, canWrite);
    CloseQuietly(fd);
    if (!ok) SetLastError(ERROR_SHARING_VIOLATION);
    return ok;
}

}  // namespace

File::~File() { Close(); }

File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        // The file held so far is closed first, or its descriptor and locks would be lost when the
        // members are overwritten.
        Close();
        fd_ = other.fd_;
        position_ = other.position_;
        canWrite_ = other.canWrite_;
        deleteOnClose_ = other.deleteOnClose_;
        lockOwner_ = other.lockOwner_;
        forks_ = other.forks_;
        heldRanges_ = other.heldRanges_;
        device_ = other.device_;
        inode_ = other.inode_;
        nativePath_ = std::move(other.nativePath_);
        view_ = std::move(other.view_);
        // Leaves the source without a descriptor, so its destructor does not close the file that
        // now belongs here.
        other.Reset();
    }
    return *this;
}

// Forgets the state without closing anything. The descriptor must already be closed or handed to
// another File, as in Close and the move assignment.
void File::Reset() noexcept {
    fd_ = -1;
    position_ = 0;
    canWrite_ = false;
    deleteOnClose_ = false;
    lockOwner_ = 0;
    forks_ = 0;
    heldRanges_ = 0;
    device_ = 0;
    inode_ = 0;
    nativePath_ = NativePath();
    view_.reset();
}

// The File gets the descriptor only at the end, once every check has passed. Until then each early
// return closes fd itself and gives back an empty File with the last error set.
File File::OpenNative(const std::string& nativePath, Access access, Share share, bool deleteOnClose,
                      int extraFlags, int mode) {
    File f;
    // Write access opens for reading too: the share markers need a readable
    // descriptor.
    const int accessFlags = access == Access::Read ? O_RDONLY : O_RDWR;
    const int fd = OpenRetry(nativePath.c_str(), accessFlags | O_CLOEXEC | O_NOCTTY | extraFlags, mode);
    if (fd < 0) {
        SetPathError(errno, nativePath);
        return f;
    }
    // Done before the checks below, because the new entry stays in the folder even when one of
    // them refuses the open.
    if (extraFlags & O_CREAT) InvalidateDirectoryCache(ParentOf(nativePath));
    struct stat st;
    if (fstat(fd, &st) != 0) {
        SetLastErrorFromErrno(errno);
        CloseQuietly(fd);
        return f;
    }
    // Directories, and files carrying the read-only attribute (no write bit
    // at all) when write access is asked, whoever the user is.
    if (S_ISDIR(st.st_mode) ||
        (access != Access::Read && S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)) {
        CloseQuietly(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return f;
    }
    // Markers go on regular files alone; devices and pipes open without a share check.
    if (S_ISREG(st.st_mode) && !detail::PlaceShareMarkers(fd, share == Share::Exclusive, access != Access::Read)) {
        CloseQuietly(fd);
        SetLastError(ERROR_SHARING_VIOLATION);
        return f;
    }
    f.fd_ = fd;
    f.canWrite_ = access != Access::Read;
    f.deleteOnClose_ = deleteOnClose;
    f.lockOwner_ = detail::NewLockOwner();
    // Remembered so that ReleaseShareMode can tell whether the fork count has moved since this
    // open.
    f.forks_ = detail::ForkCount();
    f.device_ = static_cast<uint64_t>(st.st_dev);
    f.inode_ = static_cast<uint64_t>(st.st_ino);
    f.nativePath_ = AsNativePath(nativePath);
    return f;
}

File File::Open(std::string_view path, const OpenOptions& options) {
    std::string native;
    if (!Resolve(path, &native)) return File();
    return OpenNative(native, options.access, options.share, options.deleteOnClose, 0, 0);
}

File File::Open(const NativePath& path, Access access, Share share, bool deleteOnClose) {
    return OpenNative(path.Bytes(), access, share, deleteOnClose, 0, 0);
}

File File::Open(std::string_view path, Access access, Share share, bool deleteOnClose) {
    OpenOptions o;
    o.access = access;
    o.share = share;
    o.deleteOnClose = deleteOnClose;
    return Open(path, o);
}

File File::Create(std::string_view path) {
    std::string native;
    if (!Resolve(path, &native)) return File();
    // Not O_TRUNC: a file another open holds must stay as it is. A file that
    // is empty already is not cut: the file system takes a cut to nothing as
    // a sign to write the file through when it is closed.
    File f = OpenNative(native, Access::ReadWrite, Share::Exclusive, false, O_CREAT, 0666);
    if (!f) return f;
    if (f.Size() != 0 && !f.Resize(0)) {
        // Close may set a last error of its own, so the one from the failed cut is kept and put
        // back.
        const uint32_t err = GetLastError();
        f.Close();
        SetLastError(err);
        return File();
    }
    return f;
}

File File::CreateNew(std::string_view path, Share share, bool private_) {
    std::string native;
    if (!Resolve(path, &native)) return File();
    // O_EXCL makes the test for an existing name and the creation one step, so two callers cannot
    // both create the file. private_ leaves access to the owner alone; the umask can still take
    // bits from either mode.
    return OpenNative(native, Access::ReadWrite, share, false, O_CREAT | O_EXCL, private_ ? 0600 : 0666);
}

File File::CreateNew(const NativePath& nativePath, Share share, bool private_) {
    return OpenNative(nativePath.Bytes(), Access::ReadWrite, share, false, O_CREAT | O_EXCL, private_ ? 0600 : 0666);
}

// Creates the name and closes it at once. No share markers are placed, and an existing file is
// left as it is and reported as a failure.
bool CreateEmptyFile(const NativePath& path, bool private_) {
    const int fd = OpenRetry(path.CStr(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_CREAT | O_EXCL, private_ ? 0600 : 0666);
    if (fd < 0) {
        SetPathError(errno, path.Bytes());
        return false;
    }
    InvalidateDirectoryCache(ParentOf(path.Bytes()));
    CloseQuietly(fd);
    return true;
}

// Reads at a given place without moving position_. Returns fewer bytes than asked at the end of
// the file, 0 when nothing is left, and -1 on an error, even if an earlier round had read some
// bytes.
int64_t File::ReadAt(int64_t offset, void* buffer, size_t count) {
    if (fd_ < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    if (offset < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return -1;
    }
    // The view is used when it can serve the whole request; otherwise pread reads everything again
    // from offset.
    if (view_ && view_->Read(offset, buffer, count)) return static_cast<int64_t>(count);
    auto* p = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
        // pread may return less than asked: with 60 of 100 bytes done, the next round asks for 40
        // at offset + 60.
        const ssize_t n = ::pread(fd_, p + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastErrorFromErrno(errno);
            return -1;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    // Tells the view how far the file was seen to reach by this read.
    if (view_ && done > 0) view_->AfterRead(fd_, offset + static_cast<int64_t>(done));
    return static_cast<int64_t>(done);
}

// Turning mapped reads on twice keeps the existing view; turning them off drops it, and ReadAt
// goes back to pread alone.
void File::SetMappedReads(bool value) {
    if (!value) view_.reset();
    else if (!view_) view_ = std::make_unique<FileView>();
}

int64_t File::WriteAt(int64_t offset, const void* buffer, size_t count) {
    // Comes before the handle and access checks, so a hook that counts writes also counts those
    // that would be refused below.
    if (!PassFaultPoint(FaultPoint::Write, {})) return -1;
    if (fd_ < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    if (!canWrite_) {
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    if (offset < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return -1;
    }
    const auto* p = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd_, p + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastErrorFromErrno(errno);
            // Bytes already written are reported rather than hidden: 60 of 100 written before a
            // failure returns 60, with the last error set. Callers must therefore compare the
            // result with count, as CopyDiskFile does, and not just test for -1.
            return done > 0 ? static_cast<int64_t>(done) : -1;
        }
        done += static_cast<size_t>(n);
    }
    if (done > 0 && view_) view_->AfterWrite(offset + static_cast<int64_t>(done));
    return static_cast<int64_t>(done);
}

int64_t File::Read(void* buffer, size_t count) {
    const int64_t n = ReadAt(position_, buffer, count);
    // Moves by what was really read, so a short read leaves the position just behind the last byte
    // received and an error leaves it alone.
    if (n > 0) position_ += n;
    return n;
}

int64_t File::Write(const void* buffer, size_t count) {
    const int64_t n = WriteAt(position_, buffer, count);
    if (n > 0) position_ += n;
    return n;
}

// Changes position_ alone; the descriptor's own offset plays no part, since reads and writes name
// their place. In a file of 100 bytes, -30 from End gives 70. A target beyond the end is allowed,
// one below 0 fails and keeps the old position.
int64_t File::Seek(int64_t offset, SeekOrigin origin) {
    if (fd_ < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    int64_t base = 0;
    switch (origin) {
        case SeekOrigin::Begin:
            base = 0;
            break;
        case SeekOrigin::Current:
            base = position_;
            break;
        case SeekOrigin::End:
            base = Size();
            if (base < 0) return -1;
            break;
    }
    const int64_t target = base + offset;
    if (target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return -1;
    }
    position_ = target;
    return position_;
}

int64_t File::Size() const {
    if (fd_ < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    struct stat st;
    if (fstat(fd_, &st) != 0) {
        SetLastErrorFromErrno(errno);
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

namespace {
void StateOf(const struct stat& st, FileState& state) {
    state.Device = static_cast<uint64_t>(st.st_dev);
    state.Inode = static_cast<uint64_t>(st.st_ino);
    state.Size = static_cast<int64_t>(st.st_size);
    state.Mode = static_cast<uint32_t>(st.st_mode);
    // Seconds and nanoseconds are joined into one count of nanoseconds since 1970: 2 s and 5 ns
    // give 2000000005.
    state.Modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    state.Changed = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}
}  // namespace

bool GetFileState(const NativePath& path, FileState& state) {
    struct stat st;
    if (::stat(path.CStr(), &st) != 0) {
        SetPathError(errno, path.Bytes());
        return false;
    }
    StateOf(st, state);
    return true;
}

// A plain name needs one lstat; a symbolic link needs a second call for the state of its target.
// link is set before that call, so false with link true means that the name exists but its target
// could not be read.
bool GetFileStateOfName(const NativePath& path, FileState& state, bool& link) {
    struct stat st;
    link = false;
    if (::lstat(path.CStr(), &st) != 0) {
        SetPathError(errno, path.Bytes());
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        link = true;
        return GetFileState(path, state);
    }
    StateOf(st, state);
    return true;
}

// On the same scale as FileState's Modified and Changed, so that the values can be compared
// directly.
int64_t FileClockNow() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool File::GetState(FileState& state) const {
    struct stat st;
    if (fd_ < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (fstat(fd_, &st) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    StateOf(st, state);
    return true;
}

namespace {

// Returns nanoseconds, or -1 for a file system outside the list, whose time stamps are not relied
// on. The type is compared as 32 unsigned bits, so that values with the top bit set, such as
// 0x9123683E, match even where f_type is signed.
int64_t SettleTimeOf(const struct statfs& fs) {
    // Local file systems that stamp with the kernel's own clock to the ns.
    switch (static_cast<uint32_t>(fs.f_type)) {
    case 0xEF53u:      // ext2, ext3, ext4
    case 0x58465342u:  // xfs
    case 0x9123683Eu:  // btrfs
    case 0x01021994u:  // tmpfs
    case 0xF2F52010u:  // f2fs
    case 0x2FC12FC1u:  // zfs
    case 0xCA451A4Eu:  // bcachefs
    case 0x794C7630u:  // overlay (the times of the file system below)
        break;
    default:
        return -1;
    }
    // The file times follow the coarse clock: a change within one of its
    // steps may keep the time it shows.
    struct timespec step;
    int64_t ns = 10000000;  // 10 ms when the step is not told
    if (clock_getres(CLOCK_REALTIME_COARSE, &step) == 0)
        ns = static_cast<int64_t>(step.tv_sec) * 1000000000 + step.tv_nsec;
    // Two steps of the coarse clock, but at least 2 ms: a 4 ms step gives 8 ms, a step below 1 ms
    // gives 2 ms, and an untold step gives 20 ms.
    return std::max<int64_t>(2 * ns, 2000000);
}

}  // namespace

// Here -1 stands for a closed file, a failed call and an unlisted file system alike; no last error
// is set.
int64_t File::SettleTime() const {
    struct statfs fs;
    if (fd_ < 0 || fstatfs(fd_, &fs) != 0) return -1;
    return SettleTimeOf(fs);
}

int64_t SettleTimeOfNative(const NativePath& path) {
    struct statfs fs;
    if (statfs(path.CStr(), &fs) != 0) return -1;
    return SettleTimeOf(fs);
}

bool File::ReleaseShareMode() {
    if (fd_ < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // With no range held and no fork since the open, every lock on the descriptor can go in one
    // call. Otherwise just the share markers of this open are removed, so that the range locks
    // stay in place.
    const bool released = heldRanges_ == 0 && forks_ == detail::ForkCount()
                              ? detail::RemoveAllLocks(fd_)
                              : detail::RemoveShareMarkersOf(fd_, device_, inode_, lockOwner_, forks_);
    if (!released) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    return true;
}

// Uses the access the file was opened with, which canWrite_ still holds. False when another open
// has meanwhile taken a share that conflicts.
bool File::RetakeShareMode(Share share) {
    if (fd_ < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return detail::PlaceShareMarkers(fd_, share == Share::Exclusive, canWrite_);
}

bool File::Truncate() { return Resize(position_); }

// Cuts or extends the file; added space reads as zeros. position_ stays where it was, even when it
// then lies beyond the new end.
bool File::Resize(int64_t size) {
    if (!PassFaultPoint(FaultPoint::Resize, {})) return false;
    if (fd_ < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!canWrite_) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (size < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return false;
    }
    // Before the cut: the view never copies from pages that are gone.
    if (view_) view_->BeforeCut(size);
    for (;;) {
        if (::ftruncate(fd_, static_cast<off_t>(size)) == 0) return true;
        if (errno != EINTR) break;
    }
    SetLastErrorFromErrno(errno);
    return false;
}

bool File::Flush() {
    if (fd_ < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!PassFaultPoint(FaultPoint::Flush, nativePath_.Bytes())) return false;
    // The data and what reading it back needs (its length); not the times.
    if (::fdatasync(fd_) == 0) return true;
    // Files that cannot be synchronised (special files) have nothing to write.
    if (errno == EINVAL) return true;
    SetLastErrorFromErrno(errno);
    return false;
}

// Closing a file that is not open succeeds and leaves the last error alone, so the destructor and
// repeated calls do no harm. The locks go first, while the descriptor they belong to is still
// open.
bool File::Close() {
    if (fd_ < 0) return true;
    detail::ReleaseOwner(device_, inode_, lockOwner_);
    bool ok = true;
    uint32_t err = 0;
    if (deleteOnClose_) {
        // A name that is gone already counts as deleted.
        if (::unlink(nativePath_.CStr()) != 0 && errno != ENOENT) {
            ok = false;
            err = ErrnoToWindowsError(errno);
        }
        InvalidateDirectoryCache(ParentOf(nativePath_.Bytes()));
    }
    // Not retried on EINTR: Linux has released the descriptor by then, and a second close could
    // hit one that another thread was just given.
    if (::close(fd_) != 0 && errno != EINTR) {
        ok = false;
        // The first failure is the one reported, so an error from unlink wins over one from close.
        if (err == 0) err = ErrnoToWindowsError(errno);
    }
    // Done on failure too, as the descriptor is gone either way. It must come after the uses of
    // nativePath_ above, which it clears.
    Reset();
    if (!ok) SetLastError(err);
    return ok;
}

bool File::LockRange(uint64_t offset, uint64_t length, LockKind kind) {
    if (!detail::AcquireRange(fd_, device_, inode_, lockOwner_, offset, length, kind == LockKind::Shared))
        return false;
    // Counted so that ReleaseShareMode knows whether removing all locks would also take range
    // locks. A failed request must not count, hence the return before it.
    ++heldRanges_;
    return true;
}

bool File::UnlockRange(uint64_t offset, uint64_t length) {
    if (!detail::ReleaseRange(fd_, device_, inode_, lockOwner_, offset, length)) return false;
    if (heldRanges_ > 0) --heldRanges_;
    return true;
}

bool DeleteDiskFile(std::string_view path) {
    if (!PassFaultPoint(FaultPoint::Delete, path)) return false;
    std::string native;
    if (!Resolve(path, &native)) return false;
    struct stat st;
    // lstat looks at the name itself, so a symbolic link is judged and removed as a link and not
    // as the file or folder it points to.
    if (lstat(native.c_str(), &st) != 0) {
        SetPathError(errno, native);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // Linux would unlink a file that is still open elsewhere; the probe makes that fail with a
    // sharing violation, as on Windows.
    if (S_ISREG(st.st_mode) && !ProbeNotHeld(native)) return false;
    const int rc = ::unlink(native.c_str());
    return FinishEntryChange(rc, errno, native);
}

bool RenameDiskFile(std::string_view oldPath, std::string_view newPath) {
    if (!PassFaultPoint(FaultPoint::Rename, oldPath)) return false;
    std::string from, to;
    if (!Resolve(oldPath, &from) || !Resolve(newPath, &to)) return false;
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) {
        SetPathError(errno, from);
        return false;
    }
    struct stat target;
    const bool targetExists = lstat(to.c_str(), &target) == 0;
    // Two names that differ in spelling alone can resolve to the same entry. Comparing device and
    // inode tells that case from a target that is really taken.
    const bool sameFile = targetExists && target.st_dev == st.st_dev && target.st_ino == st.st_ino;
    if (targetExists && !sameFile) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return false;
    }
    if (S_ISREG(st.st_mode) && !ProbeNotHeld(from)) return false;
    int rc = 0;
    if (sameFile) {
        // Only the spelling changes (case): the new name as written.
        std::string_view last = newPath;
        // Takes the last part of the path as the caller wrote it, since the resolved name may
        // carry the old spelling. "DATA\Report.TXT." gives "Report.TXT": folders and trailing dots
        // are dropped, and the rest is turned into UTF-8 for the native name.
        const auto cut = last.find_last_of("\\/");
        if (cut != std::string_view::npos) last.remove_prefix(cut + 1);
        while (last.size() > 1 && last.back() == '.') last.remove_suffix(1);
        const std::string spelled = ParentOf(to) + "/" + rtl::Cp1252ToUtf8(last);
        // If the spelling is already the one on disk there is nothing to do, and the call
        // succeeds.
        rc = spelled == from ? 0 : ::rename(from.c_str(), spelled.c_str());
    } else {
        // The flag makes the kernel refuse an existing target, so a file created after the lstat
        // above is not overwritten.
        rc = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
        // Directories are left out because they cannot be hard-linked; for them the error stands.
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS) && !S_ISDIR(st.st_mode)) {
            // File systems without the no-replace flag: link never replaces.
            rc = ::link(from.c_str(), to.c_str());
            if (rc == 0) ::unlink(from.c_str());
        }
    }
    // Saved before the cache calls, which may change errno.
    const int err = errno;
    InvalidateDirectoryCache(ParentOf(from));
    InvalidateDirectoryCache(ParentOf(to));
    // The old name was found by lstat above, so ENOENT is put down to the new name, and
    // SetPathError then tells whether its folder is missing. Other errors are reported for the old
    // name.
    if (rc != 0) {
        if (err == EEXIST)
            SetLastError(ERROR_ALREADY_EXISTS);
        else
            SetPathError(err, err == ENOENT ? to : from);
        return false;
    }
    return true;
}

bool CopyDiskFile(std::string_view source, std::string_view target) {
    File in = File::Open(source, Access::Read, Share::Shared);
    if (!in) return false;
    File out = File::CreateNew(target);
    if (!out) return false;
    std::vector<char> buffer(65536);
    for (;;) {
        const int64_t n = in.Read(buffer.data(), buffer.size());
        if (n < 0) return false;
        if (n == 0) break;
        // WriteAt may return a short count after an error, so anything but the full n ends the
        // copy.
        if (out.Write(buffer.data(), static_cast<size_t>(n)) != n) return false;
    }
    // The result of closing counts as well, because some file systems report a failed write no
    // sooner than that.
    return out.Close();
}

namespace {

// FILE_ATTRIBUTE_NORMAL appears only when no other flag does. A file with mode 0444 is read-only,
// and ".profile" is hidden, while "." and ".." are not.
uint32_t AttributeFlagsOf(const std::string& native, const struct stat& st) {
    uint32_t flags = 0;
    if (S_ISDIR(st.st_mode)) flags |= FILE_ATTRIBUTE_DIRECTORY;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) flags |= FILE_ATTRIBUTE_READONLY;
    const auto slash = native.find_last_of('/');
    const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    if (name.size() > 1 && name[0] == '.' && name != "..") flags |= FILE_ATTRIBUTE_HIDDEN;
    if (flags == 0) flags = FILE_ATTRIBUTE_NORMAL;
    return flags;
}

// The state of a native name: the one its resolution took when it has one,
// else a stat (last error set when that fails).
bool StateOf(const std::string& native, const std::optional<struct stat>& known, struct stat& st) {
    // Saves a second stat when resolving the path has already taken one.
    if (known) {
        st = *known;
        return true;
    }
    if (stat(native.c_str(), &st) == 0) return true;
    SetPathError(errno, native);
    return false;
}

}  // namespace

uint32_t GetFileAttributeFlags(std::string_view path) {
    NativePath native;
    return GetFileAttributeFlags(path, native);
}

uint32_t GetFileAttributeFlags(std::string_view path, NativePath& resolved) {
    std::optional<struct stat> known;
    bool missing = false;
    auto native = ResolvePathWithState(path, known, &missing);
    if (!native) return INVALID_FILE_ATTRIBUTES;
    // Handed out before the test for a missing file, so the caller gets the native name even when
    // the call then fails with ERROR_FILE_NOT_FOUND.
    resolved = std::move(*native);
    if (missing) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat st;
    if (!StateOf(resolved.Bytes(), known, st)) return INVALID_FILE_ATTRIBUTES;
    return AttributeFlagsOf(resolved.Bytes(), st);
}

uint32_t GetFileAttributeFlags(const NativePath& path) {
    struct stat st;
    if (!StateOf(path.Bytes(), std::nullopt, st)) return INVALID_FILE_ATTRIBUTES;
    return AttributeFlagsOf(path.Bytes(), st);
}

bool SetFileReadOnly(std::string_view path, bool readOnly) {
    std::string native;
    if (!Resolve(path, &native)) return false;
    struct stat st;
    if (stat(native.c_str(), &st) != 0) {
        SetPathError(errno, native);
        return false;
    }
    // Keeps the permission bits and drops the file type. Setting read-only clears every write bit,
    // but clearing it gives back the owner's alone: 0664 becomes 0444 and then 0644.
    mode_t mode = st.st_mode & 07777;
    if (readOnly)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    if (chmod(native.c_str(), mode) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    return true;
}

int32_t GetFileAge(std::string_view path) {
    std::string native;
    if (!Resolve(path, &native)) return -1;
    struct stat st;
    if (stat(native.c_str(), &st) != 0) {
        SetPathError(errno, native);
        return -1;
    }
    // A folder has no age here; -1 is returned without setting a last error.
    if (S_ISDIR(st.st_mode)) return -1;
    struct tm tm = {};
    const time_t t = st.st_mtime;
    if (!localtime_r(&t, &tm)) return -1;
    const int year = tm.tm_year + 1900;
    // The year is stored in seven bits counted from 1980, so 2107 is the last one that fits.
    if (year < 1980 || year > 2107) return -1;
    // Packs year, month and day into 7, 4 and 5 bits: 15 March 2024 is 44 << 9 | 3 << 5 | 15 =
    // 22639.
    const uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) | (static_cast<uint32_t>(tm.tm_mon + 1) << 5) |
                          static_cast<uint32_t>(tm.tm_mday);
    // Hours, minutes and half seconds take 5, 6 and 5 bits: 10:30:20 is 10 << 11 | 30 << 5 | 10 =
    // 21450. Odd seconds are rounded down, so 10:30:21 gives the same value.
    const uint32_t time = (static_cast<uint32_t>(tm.tm_hour) << 11) | (static_cast<uint32_t>(tm.tm_min) << 5) |
                          static_cast<uint32_t>(tm.tm_sec / 2);
    // The date goes in the upper half, so later times compare greater as unsigned values. From
    // 2044 on the top bit is set and the result is negative; callers must test for -1, not for
    // less than 0.
    const auto age = static_cast<int32_t>((date << 16) | time);
    return age == -1 ? -1 : age;
}

namespace {

// 1 for a file, 0 for a directory, -1 when missing (last error set).
int FileKind(const std::string& native) {
    struct stat st;
    if (stat(native.c_str(), &st) != 0) {
        SetPathError(errno, native);
        return -1;
    }
    return S_ISDIR(st.st_mode) ? 0 : 1;
}

}  // namespace

// stat follows links, so a link to a file counts as a file. A missing name makes both this and
// DirectoryExists false, with the last error telling why.
bool DiskFileExists(const NativePath& path) { return FileKind(path.Bytes()) == 1; }
bool DirectoryExists(const NativePath& path) { return FileKind(path.Bytes()) == 0; }

namespace {

// FileKind of a path not yet resolved; the state its resolution took serves.
int ResolvedFileKind(std::string_view path) {
    std::optional<struct stat> known;
    bool missing = false;
    auto native = ResolvePathWithState(path, known, &missing);
    if (!native) return -1;
    if (missing) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return -1;
    }
    // Resolution may succeed without having taken a state; the kind then needs a stat of its own.
    if (!known) return FileKind(native->Bytes());
    return S_ISDIR(known->st_mode) ? 0 : 1;
}

}  // namespace

bool DiskFileExists(std::string_view path) { return ResolvedFileKind(path) == 1; }

bool DirectoryExists(std::string_view path) { return ResolvedFileKind(path) == 0; }

// Trailing slashes are stripped first, because ParentOf("/a/b/") would give "/a/b" and the listing
// of "/a" would keep its old content. The parent must exist; ForceDirectories is the call that
// makes missing parents too.
bool CreateDirectory(std::string_view path, bool private_) {
    std::string native;
    if (!Resolve(path, &native)) return false;
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    const int rc = ::mkdir(native.c_str(), private_ ? 0700 : 0777);
    return FinishEntryChange(rc, errno, native);
}

namespace {

// Climbs to the nearest folder that exists and creates the missing ones on the way back. With only
// "/a" there, "/a/b/c" calls itself for "/a/b", which finds "/a" and makes "b"; then "c" is made.
// A file in the way ends it with ERROR_ALREADY_EXISTS, and folders made before a failure stay.
bool ForceNative(const std::string& native) {
    struct stat st;
    if (stat(native.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        SetLastError(ERROR_ALREADY_EXISTS);
        return false;
    }
    const std::string parent = ParentOf(native);
    if (parent != native && !ForceNative(parent)) return false;
    // EEXIST is accepted because another thread or process may have made the folder since the stat
    // above.
    if (::mkdir(native.c_str(), 0777) != 0 && errno != EEXIST) {
        SetPathError(errno, native);
        return false;
    }
    InvalidateDirectoryCache(parent);
    return true;
}

}  // namespace

bool ForceDirectories(std::string_view path) {
    std::string native;
    if (!Resolve(path, &native)) return false;
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    return ForceNative(native);
}

bool RemoveDirectory(std::string_view path) {
    std::string native;
    if (!Resolve(path, &native)) return false;
    // rmdir refuses a folder that still has entries, so contents must be deleted first.
    const int rc = ::rmdir(native.c_str());
    return FinishEntryChange(rc, errno, native);
}

}  // namespace platform::os
