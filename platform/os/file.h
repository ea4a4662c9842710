#pragma once
// Disk files with the behaviour the engine and the programs expect of Windows
// handles: one file position per handle, share modes between processes,
// byte-range locks refused on any overlap, delete-on-close for temporary files.
//
// Paths are the system's own texts (CP1252, '\' or '/'): every function here
// resolves them with ResolvePath (paths.h) before touching the disk. Failures
// return false / -1 / an invalid File and leave the Windows error number of
// the failing call as the thread's last error (GetLastError, lasterror.h).
// The functions that take a NativePath (paths.h) use it as it stands.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/os/fileview.h"
#include "platform/os/paths.h"

namespace platform::os {

enum class Access { Read, Write, ReadWrite };

// Share modes. Exclusive denies every other open of the file (in this process
// through another File and in other processes); Shared allows other shared
// opens. Between processes they are carried by marker locks beyond 4 GiB, so
// they bind every program that opens its files through this layer.
enum class Share { Exclusive, Shared };

enum class SeekOrigin { Begin = 0, Current = 1, End = 2 };

// Kind of a byte-range lock towards other processes. Inside the process every
// lock is exclusive (any overlap is refused, even on the same File).
enum class LockKind { Exclusive, Shared };

// Windows-like attribute flags returned by GetFileAttributeFlags.
inline constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// What tells a file on disk apart from another one and from itself at
// another time: its device and inode, size, mode and times of the last
// change of its content (modified) and of its entry (changed), in ns.
struct FileState {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Size = 0;
    uint32_t Mode = 0;
    int64_t Modified = 0;
    int64_t Changed = 0;
    bool operator==(const FileState&) const = default;
};
// The state of the file a native path names now (following links); false
// with the last error set when there is none.
bool GetFileState(const NativePath& path, FileState& state);
// GetFileState, and whether the last part of the path is a symbolic link
// (the state is then the one of the file it leads to, as GetFileState gives).
bool GetFileStateOfName(const NativePath& path, FileState& state, bool& link);
// The system clock in ns, as the file times count it.
int64_t FileClockNow();
// File::SettleTime for the file system a native path lies on (a folder's
// entries change its times the same way); -1 where it cannot be told.
int64_t SettleTimeOfNative(const NativePath& path);

struct OpenOptions {
    Access access = Access::ReadWrite;
    Share share = Share::Shared;
    // The file is deleted when this File is closed (or destroyed).
    bool deleteOnClose = false;
};

class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens an existing file. Refused with ERROR_SHARING_VIOLATION when the
    // share modes of this and another open of the file clash, and with
    // ERROR_ACCESS_DENIED for write access to a file with the read-only
    // attribute (see GetFileAttributeFlags) or to a directory.
    static File Open(std::string_view path, const OpenOptions& options);
    static File Open(std::string_view path, Access access, Share share, bool deleteOnClose = false);
    static File Open(const NativePath& path, Access access, Share share, bool deleteOnClose = false);
    // Creates the file or cuts an existing one to 0 bytes, read/write and
    // exclusive. An existing file that another open holds is left alone and
    // the call fails with ERROR_SHARING_VIOLATION; one with the read-only
    // attribute fails with ERROR_ACCESS_DENIED.
    static File Create(std::string_view path);
    // Creates a new file with O_EXCL: fails with ERROR_FILE_EXISTS when a file
    // of that name exists. Mode 0600 when private is set, else 0666 & umask.
    static File CreateNew(std::string_view path, Share share = Share::Exclusive, bool private_ = false);
    // CreateNew for a native path (ResolvePath's result, or a name added to
    // a resolved folder): nothing is looked up, so a name differing only in
    // case from an existing file is a new file.
    static File CreateNew(const NativePath& path, Share share = Share::Exclusive, bool private_ = false);

    bool IsValid() const { return fd_ >= 0; }
    explicit operator bool() const { return IsValid(); }
    int Descriptor() const { return fd_; }
    // The resolved on-disk path the file was opened by.
    const NativePath& Path() const { return nativePath_; }
    bool CanWrite() const { return canWrite_; }
    // Whether Close deletes the file.
    bool DeleteOnClose() const { return deleteOnClose_; }
    void SetDeleteOnClose(bool value) { deleteOnClose_ = value; }

    // Transfers at the current position, which then moves on by the count.
    // Return the count (short at the end of the file) or -1.
    int64_t Read(void* buffer, size_t count);
    int64_t Write(const void* buffer, size_t count);
    // Transfers at an absolute offset; the current position stays.
    int64_t ReadAt(int64_t offset, void* buffer, size_t count);
    // Reads of a file that is read often and lies on a local file system
    // come from a view of it mapped into memory (see FileView) instead of a
    // system call each. Only for files that every process changes by writes
    // and cuts (never through a mapping of its own).
    void SetMappedReads(bool value);
    bool ReadsMapped() const { return view_ && view_->IsMapped(); }
    // Tells that the bytes at offset will be read soon (a mapped view brings
    // them towards the processor; otherwise nothing happens).
    void WillRead(int64_t offset, size_t count) const {
        if (view_) view_->Prefetch(offset, count);
    }
    int64_t WriteAt(int64_t offset, const void* buffer, size_t count);

    // New position, or -1 (ERROR_NEGATIVE_SEEK for a position below 0).
    int64_t Seek(int64_t offset, SeekOrigin origin);
    int64_t Position() const { return position_; }
    // Size in bytes, or -1.
    int64_t Size() const;
    // Cuts or extends the file at the current position (SetEndOfFile).
    bool Truncate();
    bool Resize(int64_t size);
    // Writes the file's data and length through to the disk (not its times).
    bool Flush();
    // Closes the descriptor (releasing this File's locks and share mode) and
    // deletes the file when it was opened delete-on-close.
    bool Close();

    // The state of the open file (fstat); false with the last error set.
    bool GetState(FileState& state) const;
    // How long (ns) the content of the file must have been left alone before
    // any later change shows in its time of modification: twice the step of
    // the clock the file system stamps with, on local file systems that keep
    // fine times; -1 elsewhere (coarse times, or times from another
    // machine's clock), where a state can never be trusted that way.
    int64_t SettleTime() const;
    // An open kept while nobody uses it gives up its share mode (other opens
    // are no longer refused because of it) and takes it again before it is
    // used: false (ERROR_SHARING_VIOLATION) when another open now refuses it.
    bool ReleaseShareMode();
    bool RetakeShareMode(Share share);

    // Byte-range locks with LockFile semantics: exclusive and non-blocking,
    // refused when the range overlaps any lock of any File of this process on
    // the same disk file (also this one), or a conflicting lock of another
    // process. Shared locks exclude only exclusive locks of other processes.
    // A length of 0 is refused (ERROR_INVALID_PARAMETER).
    bool LockRange(uint64_t offset, uint64_t length, LockKind kind = LockKind::Exclusive);
    // Releases a lock of this File placed with exactly this offset and length.
    bool UnlockRange(uint64_t offset, uint64_t length);

private:
    static File OpenNative(const std::string& nativePath, Access access, Share share, bool deleteOnClose,
                           int extraFlags, int mode);
    void Reset() noexcept;

    int fd_ = -1;
    int64_t position_ = 0;
    bool canWrite_ = false;
    bool deleteOnClose_ = false;
    uint64_t lockOwner_ = 0;
    // detail::ForkCount when the file was opened.
    uint64_t forks_ = 0;
    // The ranges recorded for lockOwner_ in the lock table (placed through
    // LockRange and not given back yet): while none is and no fork came
    // since the open, giving up the share mode needs no look at the table.
    uint32_t heldRanges_ = 0;
    uint64_t device_ = 0;
    uint64_t inode_ = 0;
    NativePath nativePath_;
    // The view of mapped reads (none unless they were asked for).
    std::unique_ptr<FileView> view_;
};

// Deletes a file. Refused with ERROR_SHARING_VIOLATION while another open
// (of any process using this layer) holds the file; directories are refused
// with ERROR_ACCESS_DENIED.
bool DeleteDiskFile(std::string_view path);
// Renames or moves a file; never replaces an existing target
// (ERROR_ALREADY_EXISTS). Refused like DeleteDiskFile while the file is held.
bool RenameDiskFile(std::string_view oldPath, std::string_view newPath);
// Copies the content of a file into a new one (fails when the target exists).
bool CopyDiskFile(std::string_view source, std::string_view target);

// FILE_ATTRIBUTE_* flags, or INVALID_FILE_ATTRIBUTES when missing. The
// read-only flag is set when the file has no write permission bit at all.
// A new empty file at the native path, made with O_EXCL and closed at once
// (a name taken): false with the last error CreateNew would leave.
bool CreateEmptyFile(const NativePath& path, bool private_);
uint32_t GetFileAttributeFlags(std::string_view path);
uint32_t GetFileAttributeFlags(const NativePath& path);
// The same, also giving the resolved name (set only when resolution works).
uint32_t GetFileAttributeFlags(std::string_view path, NativePath& resolved);
bool SetFileReadOnly(std::string_view path, bool readOnly);
// DOS date (high word) and time (low word) of the last write in local time;
// -1 when the file is missing or is a directory.
int32_t GetFileAge(std::string_view path);
// True for an existing file that is not a directory.
bool DiskFileExists(std::string_view path);
bool DiskFileExists(const NativePath& path);
bool DirectoryExists(std::string_view path);
bool DirectoryExists(const NativePath& path);
// Creates one directory (mode 0777 & umask, or 0700 with private_).
bool CreateDirectory(std::string_view path, bool private_ = false);
// Creates the directory and all missing parents.
bool ForceDirectories(std::string_view path);
bool RemoveDirectory(std::string_view path);

}  // namespace platform::os
