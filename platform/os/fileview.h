#pragma once
// A read-only view of a file mapped into memory, from which reads are copies
// instead of system calls. A File that is asked for it (File::SetMappedReads)
// serves the reads that lie inside the view from it and every other read
// with a system call; the view is made once the file has been read often
// and is large enough, and only on file systems of this machine.
//
// The view maps more than the file holds so that a growing file needs no new
// mapping at every step; only the bytes known to be in the file are copied
// (the size found when the view was made, raised by the reads and writes that
// reached further, lowered by every cut through the File). A page that cannot
// be read any more (the file was cut by someone else beneath the view, or
// the disk fails) ends the copy with false instead of the bus error the
// processor raises: the view is given up and the caller reads by a system
// call, which gives that call's result. One view serves the threads of the
// process one at a time.
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/os/sectionmutex.h"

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
    ~FileView();
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;

    // Copies count bytes at offset when they all lie in the known part (in
    // line: the header reads of every statement come this way).
    bool Read(int64_t offset, void* buffer, size_t count) {
        std::lock_guard guard(lock_);
        if (!base_ || offset < 0 || offset > known_ || static_cast<int64_t>(count) > known_ - offset) return false;
        if (CopyFromView(buffer, base_ + offset, count)) return true;
        GiveUp();
        return false;
    }
    // After a read by a system call that gave the bytes up to end: the
    // known part grows, or the view is made when the file is read often
    // enough and holds enough.
    void AfterRead(int fd, int64_t end);
    // After a write that reached end.
    void AfterWrite(int64_t end);
    // Before the file is cut at size (or set to that size): nothing beyond
    // it is copied any more.
    void BeforeCut(int64_t size);
    // Brings the bytes at offset that lie in the known part towards the
    // processor (reads of scattered places then wait for memory together,
    // not one after the other). Never faults.
    void Prefetch(int64_t offset, size_t count);

    bool IsMapped();

private:
    bool Map(int fd, int64_t size);
    void Unmap();
    void Extend(int64_t end);
    // After a copy that failed: no view any more, nor again.
    void GiveUp();

    // The sections under it are short (a copy, a look at the size; making
    // or moving the mapping once in a while).
    SectionMutex lock_;
    char* base_ = nullptr;
    int64_t mapped_ = 0;
    int64_t known_ = 0;
    // The file could not be read through a view (a copy failed, or it lies
    // on a network file system): no view is made again.
    bool refused_ = false;
    // Whether the file lies on a local file system (-1: not asked yet), and
    // the reads by system calls since the view was last considered.
    int8_t local_ = -1;
    uint32_t unmappedReads_ = 0;
};

}  // namespace platform::os
