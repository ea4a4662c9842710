#include "engine/storage/memoryfile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "engine/storage/oslayer.h"
#include "engine/storage/storagehooks.h"

namespace korund {

namespace {
// Largest size of a file kept in memory; larger writes fail as on a full disk.
constexpr int64_t MaxMemoryFileSize = int64_t{1} << 32;
}

TMemoryFile::TMemoryFile(std::string_view name, bool exclusive, bool temporary)
    : TAbstractFile(name, exclusive, temporary) {}

TMemoryFile::~TMemoryFile() { fileio::KeepFileBuffer(buffer_); }

// Retire and Renew run on an object out of the file list's register, under
// the list's section: nobody else reaches it.
void TMemoryFile::Retire() {
    // Small room stays for the next file made in this object.
    fileio::EmptyFileBuffer(buffer_);
    diskFolder_.reset();
    onDisk_.Close();
}

void TMemoryFile::Renew(std::string_view name, bool exclusive, bool temporary) {
    TAbstractFile::Renew(name, exclusive, temporary);
    Retire();
    diskLimit_ = 0;
    diskRefused_ = false;
}

bool TMemoryFile::Reserve(int64_t size) {
    if (size > MaxMemoryFileSize) {
        platform::os::SetLastError(platform::os::ERROR_DISK_FULL);
        return false;
    }
    if (size < 1) {
        fileio::EmptyFileBuffer(buffer_);
        return true;
    }
    try {
        fileio::GrowFileBuffer(buffer_, static_cast<size_t>(size));
        return true;
    } catch (const std::bad_alloc&) {
        platform::os::SetLastError(platform::os::ERROR_NOT_ENOUGH_MEMORY);
        return false;
    } catch (const std::length_error&) {
        platform::os::SetLastError(platform::os::ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
}

void TMemoryFile::MoveToDiskBeyond(int64_t limit, std::string_view nativeFolder) {
    MoveToDiskBeyond(limit, std::make_shared<const std::string>(nativeFolder));
}

void TMemoryFile::MoveToDiskBeyond(int64_t limit, std::shared_ptr<const std::string> nativeFolder) {
    std::lock_guard guard(section_);
    diskLimit_ = limit;
    diskFolder_ = std::move(nativeFolder);
}

bool TMemoryFile::MoveToDisk() {
    static const std::string noFolder;
    platform::os::NativeFile file = platform::os::NativeFile::CreateUnnamed(diskFolder_ ? *diskFolder_ : noFolder);
    // Without a file there the bytes stay in memory, as they would without
    // a limit (and no further file is tried until the file is made anew).
    diskRefused_ = true;
    if (!file) return false;
    if (size_ > 0 && file.WriteAt(0, buffer_.data(), static_cast<size_t>(size_)) != size_) return false;
    onDisk_ = std::move(file);
    Reserve(0);
    return true;
}

int32_t TMemoryFile::CreateFile() {
    std::lock_guard guard(section_);
    return CreateUnreached();
}

int32_t TMemoryFile::CreateUnreached() {
    const int32_t handle = AddHandle();
    size_ = 0;
    Reserve(0);
    // A new file starts small again: in memory.
    onDisk_.Close();
    diskRefused_ = false;
    return handle;
}

int64_t TMemoryFile::Read(int32_t handle, void* buffer, int64_t count) {
    std::lock_guard guard(section_);
    int64_t n = 0;
    TFileHandleEntry* h = ReadRange(handle, count, n);
    if (!h || n == 0) return 0;
    if (onDisk_.IsValid()) {
        n = onDisk_.ReadAt(h->Position, buffer, static_cast<size_t>(n));
        if (n < 0) return -1;
    } else {
        std::memcpy(buffer, buffer_.data() + h->Position, static_cast<size_t>(n));
    }
    h->Position += n;
    return n;
}

int64_t TMemoryFile::Write(int32_t handle, const void* buffer, int64_t count) {
    std::lock_guard guard(section_);
    const int index = HandleIndex(handle);
    if (index < 0 || count < 0) return 0;
    TFileHandleEntry& h = handles_[static_cast<size_t>(index)];
    if (!onDisk_.IsValid() && diskLimit_ > 0 && !diskRefused_ && std::max(h.Position + count, size_) > diskLimit_)
        MoveToDisk();
    if (onDisk_.IsValid()) {
        if (count == 0 && h.Position == 0) {
            // Emptied: small again, in memory.
            onDisk_.Close();
            diskRefused_ = false;
            size_ = 0;
            return 0;
        }
        if (count == 0) {
            if (!onDisk_.Truncate(h.Position)) return -1;
            size_ = h.Position;
            return 0;
        }
        const int64_t n = onDisk_.WriteAt(h.Position, buffer, static_cast<size_t>(count));
        if (n != count) return -1;
        h.Position += count;
        size_ = std::max(size_, h.Position);
        return count;
    }
    if (count == 0) {
        // Cut or extend at the position. The buffer always covers the size
        // and holds zeros beyond it, so an extension reads back as zeros.
        const int64_t newSize = h.Position;
        if (newSize == 0) {
            Reserve(0);
        } else if (newSize > size_) {
            if (!Reserve(newSize)) return -1;
        } else if (newSize < size_) {
            std::memset(buffer_.data() + newSize, 0, static_cast<size_t>(size_ - newSize));
        }
        size_ = newSize;
        return 0;
    }
    if (h.Position > MaxMemoryFileSize || count > MaxMemoryFileSize) {
        platform::os::SetLastError(platform::os::ERROR_DISK_FULL);
        return -1;
    }
    const int64_t end = h.Position + count;
    if (!Reserve(end)) return -1;
    std::memcpy(buffer_.data() + h.Position, buffer, static_cast<size_t>(count));
    h.Position = end;
    size_ = std::max(size_, end);
    return count;
}

}  // namespace korund
