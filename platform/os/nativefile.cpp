/*
 * Opens, reads, writes, resizes, syncs and deletes files by native path with direct system calls,
 * and keeps folders open for looks by name. A NativeFile owns one descriptor, where -1 means none,
 * and gives it up on a move or Close. Calls that create, change, sync or delete ask PassFaultPoint
 * first and give up when it returns false. Folder handles are shared through a process-wide
 * registry under a mutex; it holds weak references, so a folder is closed with its last
 * NativeFolder.
 */
#include "platform/os/nativefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include "platform/os/faultpoints.h"
#include "platform/os/lasterror.h"
#include "platform/os/oserror.h"

namespace platform::os {

namespace {

// Reads errno at the moment of the call, so nothing that may change errno can stand between the
// failed system call and this. The false lets bool functions return it directly.
bool Fail() {
    SetLastErrorFromErrno(errno);
    return false;
}

// Leaves errno as open set it and stores no last error: CreateUnnamed looks at errno first to
// choose between giving up and its fallback.
int OpenRetry(const char* path, int flags, int mode) {
    for (;;) {
        const int fd = ::open(path, flags, mode);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

// Moves count bytes at offset through transfer (pread or pwrite), again after
// an interruption, until all are moved or the file ends: the bytes moved, or
// -1 after a failure.
template <class Byte, class Transfer>
int64_t TransferAt(int fd, int64_t offset, Byte* p, size_t count, Transfer transfer) {
    size_t done = 0;
    while (done < count) {
        // One call may move less than asked, so the next goes on behind it: of 100 bytes at offset
        // 4096, a first transfer of 60 leaves 40 to ask for at 4156.
        const ssize_t n = transfer(fd, p + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail();
            return -1;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

}  // namespace

NativeFile::~NativeFile() { Close(); }

NativeFile::NativeFile(NativeFile&& other) noexcept : fd_(other.fd_), device_(other.device_), inode_(other.inode_) {
    other.fd_ = -1;
}

NativeFile& NativeFile::operator=(NativeFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        device_ = other.device_;
        inode_ = other.inode_;
        // Two owners of one number would close it twice, the second time perhaps closing a file
        // opened since.
        other.fd_ = -1;
    }
    return *this;
}

NativeFile NativeFile::CreateNew(const std::string& nativePath) {
    NativeFile f;
    if (!PassFaultPoint(FaultPoint::Create, nativePath)) return f;
    f.fd_ = OpenRetry(nativePath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (f.fd_ < 0) Fail();
    return f;
}

NativeFile NativeFile::OpenRead(const std::string& nativePath) {
    NativeFile f;
    f.fd_ = OpenRetry(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
    if (f.fd_ < 0) Fail();
    return f;
}

NativeFile NativeFile::OpenOrCreate(const std::string& nativePath) {
    NativeFile f;
    if (!PassFaultPoint(FaultPoint::Create, nativePath)) return f;
    f.fd_ = OpenRetry(nativePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (f.fd_ < 0) {
        Fail();
        return f;
    }
    struct stat st;
    // Of the opening functions only this one records device and inode, which IsAt needs. If fstat
    // fails the file stays usable, but inode_ remains 0 and IsAt answers false.
    if (fstat(f.fd_, &st) == 0) {
        f.device_ = static_cast<uint64_t>(st.st_dev);
        f.inode_ = static_cast<uint64_t>(st.st_ino);
    }
    return f;
}

NativeFile NativeFile::CreateUnnamed(const std::string& nativeFolder) {
    NativeFile f;
    const std::string folder = nativeFolder.empty() ? std::string(".") : nativeFolder;
    if (!PassFaultPoint(FaultPoint::Create, folder)) return f;
    f.fd_ = OpenRetry(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (f.fd_ >= 0) return f;
    // These three errors can mean that O_TMPFILE is not supported; others, such as ENOSPC, end the
    // attempt without trying a name.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        Fail();
        return f;
    }
    // A file system without unnamed files: a new name, taken back at once.
    for (unsigned n = 0; n < 1000 && f.fd_ < 0; ++n) {
        // Process 1234 tries .unnamed1234_0, then .unnamed1234_1, up to _999; O_EXCL refuses a
        // name already in use rather than opening that file.
        const std::string path = folder + "/.unnamed" + std::to_string(::getpid()) + "_" + std::to_string(n);
        f.fd_ = OpenRetry(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        if (f.fd_ >= 0) {
            if (::unlink(path.c_str()) == 0) break;
            // A file that keeps its name while open would outlive a killed
            // process: none is made.
            const int err = errno;
            ::close(f.fd_);
            f.fd_ = -1;
            ::unlink(path.c_str());
            // close and the second unlink may have changed errno; Fail below is to report why the
            // first unlink failed.
            errno = err;
            break;
        }
        if (errno != EEXIST) break;
    }
    if (f.fd_ < 0) Fail();
    return f;
}

int64_t NativeFile::ReadAt(int64_t offset, void* buffer, size_t count) const {
    return TransferAt(fd_, offset, static_cast<char*>(buffer), count, ::pread);
}

int64_t NativeFile::WriteAt(int64_t offset, const void* buffer, size_t count) {
    if (!PassFaultPoint(FaultPoint::Write, {})) return -1;
    return TransferAt(fd_, offset, static_cast<const char*>(buffer), count, ::pwrite);
}

int64_t NativeFile::Size() const {
    struct stat st;
    if (fstat(fd_, &st) != 0) {
        Fail();
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

bool NativeFile::Truncate(int64_t size) {
    if (!PassFaultPoint(FaultPoint::Resize, {})) return false;
    for (;;) {
        if (::ftruncate(fd_, static_cast<off_t>(size)) == 0) return true;
        if (errno != EINTR) return Fail();
    }
}

bool NativeFile::IsAt(const std::string& nativePath, int64_t& size) const {
    struct stat named;
    // size is left alone on false, and no last error is set. stat follows symbolic links, so a
    // link leading to the file counts as naming it.
    if (fd_ < 0 || inode_ == 0 || ::stat(nativePath.c_str(), &named) != 0) return false;
    if (static_cast<uint64_t>(named.st_dev) != device_ || static_cast<uint64_t>(named.st_ino) != inode_) return false;
    size = static_cast<int64_t>(named.st_size);
    return true;
}

bool NativeFile::Sync() {
    if (!PassFaultPoint(FaultPoint::Flush, {})) return false;
    // The data and what reading it back needs (its length); not the times.
    if (::fdatasync(fd_) == 0) return true;
    return Fail();
}

bool NativeFile::Close() {
    if (fd_ < 0) return true;
    const int fd = fd_;
    // Cleared first, so that a later Close or the destructor finds nothing to close, even after a
    // failure.
    fd_ = -1;
    // Linux has released the descriptor even when close is interrupted, so this counts as closed
    // and is not repeated: the number may already belong to another file.
    if (::close(fd) != 0 && errno != EINTR) return Fail();
    return true;
}

struct NativeFolder::THeld {
    int Fd = -1;
    uint64_t Device = 0;
    uint64_t Inode = 0;
    THeld() = default;
    THeld(const THeld&) = delete;
    THeld& operator=(const THeld&) = delete;
    ~THeld() {
        if (Fd >= 0) ::close(Fd);
    }
};

namespace {

// The folders held, by native path: one path may have named several folders
// one after the other (renamed away, made anew).
struct TFolderRegistry {
    std::mutex Mutex;
    std::map<std::string, std::vector<std::weak_ptr<const NativeFolder::THeld>>, std::less<>> Held;
};

TFolderRegistry& Folders() {
    // Never deleted, so it can still be used while static objects are destroyed at exit.
    static TFolderRegistry* registry = new TFolderRegistry;
    return *registry;
}

}  // namespace

NativeFolder NativeFolder::Of(const std::string& nativePath) {
    NativeFolder result;
    const auto slash = nativePath.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? "." : slash == 0 ? "/" : nativePath.substr(0, slash);
    struct stat named;
    if (::stat(folder.c_str(), &named) != 0 || !S_ISDIR(named.st_mode)) return result;
    TFolderRegistry& registry = Folders();
    {
        std::lock_guard<std::mutex> lock(registry.Mutex);
        // While a handle is open its inode number is not given to another folder, so equal device
        // and inode mean the path still names the folder held.
        auto it = registry.Held.find(folder);
        if (it != registry.Held.end())
            for (const auto& weak : it->second)
                if (auto held = weak.lock();
                    held && held->Device == static_cast<uint64_t>(named.st_dev) &&
                    held->Inode == static_cast<uint64_t>(named.st_ino)) {
                    result.held_ = std::move(held);
                    return result;
                }
    }
    auto held = std::make_shared<THeld>();
    held->Fd = OpenRetry(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    struct stat opened;
    if (held->Fd < 0 || ::fstat(held->Fd, &opened) != 0) return result;
    // Taken from the open descriptor, not from the stat above: the path may have come to name
    // another folder in between.
    held->Device = static_cast<uint64_t>(opened.st_dev);
    held->Inode = static_cast<uint64_t>(opened.st_ino);
    {
        std::lock_guard<std::mutex> lock(registry.Mutex);
        auto& list = registry.Held[folder];
        std::erase_if(list, [](const auto& weak) { return weak.expired(); });
        list.push_back(held);
    }
    result.held_ = std::move(held);
    return result;
}

int64_t NativeFolder::FileSize(const std::string& name) const {
    struct stat st;
    if (!held_ || ::fstatat(held_->Fd, name.c_str(), &st, 0) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

// lstat makes a symbolic link with no target count as existing, while NativeFileSize follows it
// and gives -1.
bool NativeFileExists(const std::string& nativePath) {
    struct stat st;
    return ::lstat(nativePath.c_str(), &st) == 0;
}

int64_t NativeFileSize(const std::string& nativePath) {
    struct stat st;
    if (::stat(nativePath.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool DeleteNativeFile(const std::string& nativePath) {
    if (!PassFaultPoint(FaultPoint::Delete, nativePath)) return false;
    if (::unlink(nativePath.c_str()) == 0 || errno == ENOENT) return true;
    return Fail();
}

bool SyncFolderOf(const std::string& nativePath) {
    if (!PassFaultPoint(FaultPoint::Flush, nativePath)) return false;
    const auto slash = nativePath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : nativePath.substr(0, slash);
    const int fd = OpenRetry(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return Fail();
    // EINVAL means the file system cannot sync a folder, and counts as success.
    bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    if (!ok) SetLastErrorFromErrno(errno);
    ::close(fd);
    return ok;
}

}  // namespace platform::os
