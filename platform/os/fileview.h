#pragma once
// A read-only view of a file mapped into memory, from which reads are copies
// instead of system calls. A File that is asked for it (File::SetMappedReads)
// serves the reads that lie inside the view from it and every other read
// with a system call.
//
// The view maps more than the file holds so that a growing file needs no new
// mapping at every step; only the bytes known to be in the file are copied
// (the size found when the view was made, raised by the reads and writes that
// reached further, lowered by every cut through the File). A page that cannot
// be read any more (the file was cut by someone else beneath the view, or
// the disk fails) ends the copy with false instead of the bus error the
// processor raises: the caller then reads by a system call and gets that
// call's error.
#include <cstddef>
#include <cstdint>

namespace platform::os {

// Copies count bytes from a mapped view; false when a page of the source
// could not be read (nothing is known then of what reached the target).
bool CopyFromView(void* to, const void* from, size_t count);

// True for a file on a file system of this machine's own disks or memory,
// where a mapped view shows every write of every process at once (false for
// network file systems, whose views may lag behind reads).
bool OnLocalFileSystem(int fd);

class FileView {
public:
    FileView() = default;
    ~FileView() { Unmap(); }
    FileView(FileView&& other) noexcept { *this = static_cast<FileView&&>(other); }
    FileView& operator=(FileView&& other) noexcept;
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;

    // Maps the file from its start: at least size bytes, of which size are
    // known to be in the file. False when the system refuses the mapping.
    bool Map(int fd, int64_t size);
    void Unmap();
    bool IsMapped() const { return base_ != nullptr; }

    // Copies count bytes at offset when they all lie in the known part; false
    // when they do not (or a page could not be read: the view is then given
    // up, see Broken).
    bool Read(int64_t offset, void* buffer, size_t count);
    // Asks the processor to bring in the bytes at offset that lie in the
    // known part (reads of scattered places then wait for memory together,
    // not one after the other). Never faults.
    void Prefetch(int64_t offset, size_t count) const;
    // The file holds at least the bytes up to end (a read or write reached
    // them): the known part grows, mapping further when the view is too short.
    void NoteExtent(int64_t end);
    // The file was cut at size (or is about to be): the known part ends there.
    void NoteCut(int64_t size);

    int64_t Known() const { return known_; }
    // A copy failed on a page that could not be read: the view is gone and
    // not made again for this file.
    bool Broken() const { return broken_; }

private:
    char* base_ = nullptr;
    int64_t mapped_ = 0;
    int64_t known_ = 0;
    bool broken_ = false;
};

}  // namespace platform::os
