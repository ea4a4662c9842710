#pragma once
// Work files the engine keeps beside files it already holds, named by their
// native path (the path a held File was opened by, with another extension):
// no case resolution, no share markers and no cached directory listing are
// involved, so creating, testing and deleting one costs a single call each.
// Failures return false / -1 / an invalid file and leave the Windows error
// number as the thread's last error.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::os {

class NativeFile {
public:
    NativeFile() = default;
    ~NativeFile();
    NativeFile(NativeFile&& other) noexcept;
    NativeFile& operator=(NativeFile&& other) noexcept;
    NativeFile(const NativeFile&) = delete;
    NativeFile& operator=(const NativeFile&) = delete;

    // A new file (fails with ERROR_FILE_EXISTS when one of that name exists).
    static NativeFile CreateNew(const std::string& nativePath);
    // An existing file for reading.
    static NativeFile OpenRead(const std::string& nativePath);
    // The file for reading and writing, made empty when it is not there.
    static NativeFile OpenOrCreate(const std::string& nativePath);
    // A new empty file in the folder that has no name there: it goes when
    // it is closed, also when the process is killed.
    static NativeFile CreateUnnamed(const std::string& nativeFolder);

    bool IsValid() const { return fd_ >= 0; }
    explicit operator bool() const { return IsValid(); }
    // Transfers at an absolute offset: the count (short at the end) or -1.
    int64_t ReadAt(int64_t offset, void* buffer, size_t count) const;
    int64_t WriteAt(int64_t offset, const void* buffer, size_t count);
    int64_t Size() const;
    // Cuts or extends the file to size bytes.
    bool Truncate(int64_t size);
    // The path still names the file opened by OpenOrCreate (it was not
    // deleted, renamed or replaced since); its size goes to size. One call.
    bool IsAt(const std::string& nativePath, int64_t& size) const;
    // Writes the file's data and length through to the disk (not its times).
    bool Sync();
    bool Close();

private:
    int fd_ = -1;
    uint64_t device_ = 0;
    uint64_t inode_ = 0;
};

// The folder a file lies in, held open: a look at a file in it by its name
// walks no path from its start. It stays the folder it was when it was
// asked for, also when that is renamed. The holders of one folder share one
// handle of it (one descriptor per folder, not per holder).
class NativeFolder {
public:
    // The folder of the file with the native path (invalid when the folder
    // cannot be held: a look then goes by the whole path).
    static NativeFolder Of(const std::string& nativePath);

    bool IsValid() const { return held_ != nullptr; }
    // The size of the file of that name in the folder, -1 when it is not
    // there. One call.
    int64_t FileSize(const std::string& name) const;

    struct THeld;

private:
    std::shared_ptr<const THeld> held_;
};

bool NativeFileExists(const std::string& nativePath);
// The file's size, -1 when it is not there.
int64_t NativeFileSize(const std::string& nativePath);
// Deletes the file; a file that is not there counts as deleted.
bool DeleteNativeFile(const std::string& nativePath);
// Writes the folder holding the file through to the disk, so that a file
// created or deleted there stays so after a power loss.
bool SyncFolderOf(const std::string& nativePath);

}  // namespace platform::os
