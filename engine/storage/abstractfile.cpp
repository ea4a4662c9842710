/*
 * Keeps the bookkeeping of a shared open file: a list of handles with their positions, the size,
 * the byte range locks and the counts that tell whether all handles are parked. The reads and
 * writes here move no bytes; they only advance positions and the size, and a derived kind can
 * build on the same helpers. Public methods that touch the handles, the size or the locks take the
 * section and then call helpers that expect it to be held. Parking stores the current epoch in the
 * handle's entry, and unparking compares it with the epoch of that moment.
 */
#include "engine/storage/abstractfile.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace korund {

TAbstractFile::TAbstractFile(std::string_view name, bool exclusive, bool temporary)
    : exclusive_(exclusive), temporary_(temporary), name_(name) {}

TAbstractFile::~TAbstractFile() = default;

void TAbstractFile::Renew(std::string_view name, bool exclusive, bool temporary) {
    // Every member as the constructor leaves it, but lastHandle_.
    exclusive_ = exclusive;
    openedReadOnly_ = false;
    readOnlyAttribute_ = false;
    temporary_ = temporary;
    name_.assign(name);
    size_ = 0;
    locks_.clear();
    openCount_ = 0;
    parkedCount_ = 0;
    resting_ = false;
    detached_ = false;
    // The epoch can start again at 0 because the handle entries, which hold the remembered epochs,
    // are dropped as well.
    epoch_ = 0;
    handles_.clear();
    lastWrite_ = 0;
    nameHash_ = 0;
}

int TAbstractFile::IndexOfHandle(int32_t handle) {
    std::lock_guard guard(section_);
    return HandleIndex(handle);
}

int TAbstractFile::HandleIndex(int32_t handle) const {
    if (openCount_ == 0) return -1;
    for (size_t i = 0; i < handles_.size(); ++i)
        if (handles_[i].Number == handle) return static_cast<int>(i);
    return -1;
}

int64_t TAbstractFile::GetSize() {
    std::lock_guard guard(section_);
    return size_;
}

int32_t TAbstractFile::AddHandle() {
    ++openCount_;
    // Counted up before use, so the first number given is 1.
    ++lastHandle_;
    handles_.push_back(TFileHandleEntry{lastHandle_, 0, false, 0});
    return lastHandle_;
}

int32_t TAbstractFile::CreateFile() {
    std::lock_guard guard(section_);
    const int32_t handle = AddHandle();
    // Handles already open keep their positions, which may now lie past the end; reads there get 0
    // bytes.
    size_ = 0;
    return handle;
}

int32_t TAbstractFile::OpenFile() {
    std::lock_guard guard(section_);
    return AddHandle();
}

void TAbstractFile::CloseFile(int32_t handle) {
    std::lock_guard guard(section_);
    RemoveHandle(handle);
}

void TAbstractFile::RemoveHandle(int32_t handle) {
    const int index = HandleIndex(handle);
    if (index < 0) return;
    // A parked handle leaves both counts, or AllHandlesParked would compare wrong numbers
    // afterwards.
    if (handles_[static_cast<size_t>(index)].Parked && parkedCount_ > 0) --parkedCount_;
    // Later entries move down by one, so an index from HandleIndex holds only until the section is
    // left or a handle is removed.
    handles_.erase(handles_.begin() + index);
    if (openCount_ > 0) --openCount_;
}

bool TAbstractFile::ParkHandle(int32_t handle) {
    std::lock_guard guard(section_);
    return ParkInSection(handle);
}

bool TAbstractFile::ParkHandleAndRest(int32_t handle) {
    std::lock_guard guard(section_);
    if (!ParkInSection(handle)) return false;
    if (AllHandlesParked() && !detached_) RestInSection();
    // True reports the parking alone, whether or not the file went to rest.
    return true;
}

bool TAbstractFile::UnparkHandle(int32_t handle, bool& sameEpoch) {
    std::lock_guard guard(section_);
    return UnparkInSection(handle, sameEpoch);
}

bool TAbstractFile::WakeAndUnparkHandle(int32_t handle, bool& woken, bool& sameEpoch, bool nameKept) {
    std::lock_guard guard(section_);
    sameEpoch = false;
    // Waking comes before unparking: a failed wake leaves the handle parked, and an epoch raised
    // by the wake shows in sameEpoch.
    woken = !resting_ || WakeInSection(false, nameKept);
    return woken && UnparkInSection(handle, sameEpoch);
}

bool TAbstractFile::ParkInSection(int32_t handle) {
    const int index = HandleIndex(handle);
    if (index < 0) return false;
    TFileHandleEntry& h = handles_[static_cast<size_t>(index)];
    // Parking a parked handle again counts it once but takes the epoch anew.
    if (!h.Parked) ++parkedCount_;
    h.Parked = true;
    h.ParkedEpoch = epoch_;
    return true;
}

bool TAbstractFile::UnparkInSection(int32_t handle, bool& sameEpoch) {
    sameEpoch = false;
    const int index = HandleIndex(handle);
    if (index < 0) return false;
    TFileHandleEntry& h = handles_[static_cast<size_t>(index)];
    if (h.Parked && parkedCount_ > 0) --parkedCount_;
    h.Parked = false;
    sameEpoch = h.ParkedEpoch == epoch_;
    return true;
}

int32_t TAbstractFile::RenameFile(std::string_view newName) {
    std::lock_guard guard(section_);
    name_ = std::string(newName);
    return 0;
}

int32_t TAbstractFile::DeleteFile() { return 0; }

// With size 100 and position 90, a count of 20 gives n = 10; at position 120 it gives 0. The
// pointer leads into handles_ and is good only until a handle is added or removed.
TFileHandleEntry* TAbstractFile::ReadRange(int32_t handle, int64_t count, int64_t& n) {
    n = 0;
    const int index = HandleIndex(handle);
    if (index < 0) return nullptr;
    TFileHandleEntry& h = handles_[static_cast<size_t>(index)];
    if (count > 0 && h.Position < size_) n = std::min(count, size_ - h.Position);
    return &h;
}

int64_t TAbstractFile::Read(int32_t handle, void* /*buffer*/, int64_t count) {
    std::lock_guard guard(section_);
    int64_t n = 0;
    if (TFileHandleEntry* h = ReadRange(handle, count, n)) h->Position += n;
    return n;
}

int64_t TAbstractFile::Write(int32_t handle, const void* /*buffer*/, int64_t count) {
    std::lock_guard guard(section_);
    const int index = HandleIndex(handle);
    if (index < 0 || count < 0) return 0;
    TFileHandleEntry& h = handles_[static_cast<size_t>(index)];
    if (count == 0) {
        // With size 100 and position 40, a count of 0 makes the size 40.
        size_ = h.Position;
        return 0;
    }
    h.Position += count;
    // Writing inside the file leaves the size alone: 10 bytes at position 40 of 100 end at 50,
    // while 80 bytes end at 120 and raise the size to 120.
    size_ = std::max(size_, h.Position);
    return count;
}

bool TAbstractFile::Flush() { return true; }

int64_t TAbstractFile::ReadAt(int32_t handle, int64_t offset, void* buffer, int64_t count) {
    // Held over both calls, so no other thread can move the position between them; Seek and Read
    // enter the section again, which needs it to be recursive.
    std::lock_guard guard(section_);
    if (Seek(handle, soFromBeginning, offset) != offset) return -1;
    return Read(handle, buffer, count);
}

int64_t TAbstractFile::Seek(int32_t handle, int origin, int64_t offset) {
    std::lock_guard guard(section_);
    const int index = HandleIndex(handle);
    if (index < 0) return 0;
    TFileHandleEntry& h = handles_[static_cast<size_t>(index)];
    // An origin other than the current position or the end counts from the beginning. A target
    // past the end is accepted and leaves the size as it is.
    int64_t target = offset;
    if (origin == soFromCurrent)
        target = h.Position + offset;
    else if (origin == soFromEnd)
        target = size_ + offset;
    // A position before the start is refused; the handle stays where it was.
    if (target < 0) return -1;
    h.Position = target;
    return h.Position;
}

bool TAbstractFile::LockRange(int64_t offset, int64_t length, platform::os::LockKind /*kind*/) {
    std::lock_guard guard(section_);
    // The last test avoids overflow in the sum below by subtracting from the maximum instead of
    // adding.
    if (offset < 0 || length <= 0 || offset > INT64_MAX - length) return false;
    // Offset 10 with length 5 covers bytes 10 to 14, so a later lock starting at 14 is refused and
    // one starting at 15 is granted.
    const int64_t last = offset + length - 1;
    for (const TFileLockEntry& e : locks_)
        if (offset <= e.LastByte && e.Offset <= last) return false;
    locks_.push_back(TFileLockEntry{offset, last, length});
    return true;
}

bool TAbstractFile::UnlockRange(int64_t offset, int64_t length) {
    std::lock_guard guard(section_);
    for (size_t i = 0; i < locks_.size(); ++i) {
        // At most one entry can match, since LockRange admits no overlapping ranges; part of a
        // lock cannot be released.
        if (locks_[i].Offset == offset && locks_[i].Length == length) {
            locks_.erase(locks_.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

void TAbstractFile::NoteWrite() {
    // One counter serves all files, so stamps also order writes to different files; the first is
    // 1, which leaves 0 for a file not written.
    static std::atomic<uint64_t> clock{0};
    lastWrite_ = ++clock;
}

}  // namespace korund
