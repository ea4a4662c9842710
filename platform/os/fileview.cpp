#include "platform/os/fileview.h"

#include <linux/magic.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <atomic>
#include <cstring>
#include <mutex>

namespace platform::os {

namespace {

// Where a copy from a view goes on when one of its pages cannot be read.
thread_local sigjmp_buf* tCopyJump = nullptr;

struct sigaction gPreviousBusAction;

void OnBusError(int sig, siginfo_t* info, void* context) {
    if (sigjmp_buf* jump = tCopyJump) {
        tCopyJump = nullptr;
        siglongjmp(*jump, 1);
    }
    // Not a copy from a view: as if this handler were not there.
    const struct sigaction& previous = gPreviousBusAction;
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
        if (previous.sa_sigaction) {
            previous.sa_sigaction(sig, info, context);
            return;
        }
    } else if (previous.sa_handler == SIG_IGN) {
        return;
    } else if (previous.sa_handler != SIG_DFL) {
        previous.sa_handler(sig);
        return;
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

// Installed with the first view, and again when a later handler of the
// program took its place (the one found is then called for bus errors that
// are not a copy's).
void InstallBusHandler() {
    static std::mutex mutex;
    std::lock_guard<std::mutex> guard(mutex);
    struct sigaction current {};
    if (sigaction(SIGBUS, nullptr, &current) != 0) return;
    if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == OnBusError) return;
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    // Not blocked while it runs: the jump out of it leaves the signal mask
    // as it was, without a system call per copy to save it.
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    gPreviousBusAction = current;
    sigaction(SIGBUS, &action, nullptr);
}

constexpr int64_t PageBytes = 4096;
// Beyond the size it is made for, a view maps this much more (or as much
// again), so that appends do not need a new mapping each time.
constexpr int64_t ViewSlack = int64_t{4} << 20;
// A view pays once a file is read this often by system calls and holds this
// much; the size is looked at again after 64 times as many reads each time,
// so that a small file read often costs few looks.
constexpr uint32_t ViewAfterReads = 64;
constexpr int64_t ViewFromBytes = 64 * 1024;

int64_t ReserveFor(int64_t size) {
    const int64_t want = size + std::max(size, ViewSlack);
    return (want + PageBytes - 1) / PageBytes * PageBytes;
}

}  // namespace

bool CopyFromView(void* to, const void* from, size_t count) {
    sigjmp_buf jump;
    if (sigsetjmp(jump, 0) != 0) return false;
    tCopyJump = &jump;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(to, from, count);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tCopyJump = nullptr;
    return true;
}

bool OnLocalFileSystem(int fd) {
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case EXT4_SUPER_MAGIC:  // also ext2 and ext3
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case F2FS_SUPER_MAGIC:
        case OVERLAYFS_SUPER_MAGIC:
            return true;
        default:
            return false;
    }
}

FileView::~FileView() { Unmap(); }

bool FileView::IsMapped() {
    std::lock_guard guard(lock_);
    return base_ != nullptr;
}

void FileView::GiveUp() {
    Unmap();
    refused_ = true;
}

void FileView::AfterRead(int fd, int64_t end) {
    std::lock_guard guard(lock_);
    if (base_) return Extend(end);
    if (refused_) return;
    ++unmappedReads_;
    const bool look = unmappedReads_ >= ViewAfterReads && (unmappedReads_ & (unmappedReads_ - 1)) == 0 &&
                      std::countr_zero(unmappedReads_) % 6 == 0;
    if (!look) return;
    if (local_ < 0) local_ = OnLocalFileSystem(fd) ? 1 : 0;
    if (local_ == 0) {
        refused_ = true;
        return;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < ViewFromBytes) return;
    Map(fd, static_cast<int64_t>(st.st_size));
}

void FileView::AfterWrite(int64_t end) {
    std::lock_guard guard(lock_);
    if (base_) Extend(end);
}

void FileView::BeforeCut(int64_t size) {
    std::lock_guard guard(lock_);
    known_ = std::clamp<int64_t>(size, 0, known_);
}

void FileView::Prefetch(int64_t offset, size_t count) {
    std::lock_guard guard(lock_);
    if (!base_ || offset < 0 || offset >= known_) return;
    const char* p = base_ + offset;
    const char* end = base_ + std::min(known_, offset + static_cast<int64_t>(count));
    for (; p < end; p += 64) __builtin_prefetch(p);
    __builtin_prefetch(end - 1);
}

bool FileView::Map(int fd, int64_t size) {
    Unmap();
    if (fd < 0 || size <= 0) return false;
    InstallBusHandler();
    const int64_t reserve = ReserveFor(size);
    void* p = mmap(nullptr, static_cast<size_t>(reserve), PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return false;
    base_ = static_cast<char*>(p);
    mapped_ = reserve;
    known_ = size;
    return true;
}

void FileView::Unmap() {
    if (base_) munmap(base_, static_cast<size_t>(mapped_));
    base_ = nullptr;
    mapped_ = known_ = 0;
}

// The file holds at least the bytes up to end (a read or write reached
// them): the known part grows, mapping further when the view is too short.
void FileView::Extend(int64_t end) {
    if (end <= known_) return;
    if (end > mapped_) {
        const int64_t reserve = ReserveFor(end);
        void* p = mremap(base_, static_cast<size_t>(mapped_), static_cast<size_t>(reserve), MREMAP_MAYMOVE);
        if (p != MAP_FAILED) {
            base_ = static_cast<char*>(p);
            mapped_ = reserve;
        }
    }
    known_ = std::min(end, mapped_);
}

}  // namespace platform::os
