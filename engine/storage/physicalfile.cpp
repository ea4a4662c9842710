#include "engine/storage/physicalfile.h"

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <optional>

#include "engine/storage/oslayer.h"
#include "platform/os/paths.h"

namespace korund {

namespace os = platform::os;

namespace {
int32_t MinusLastCode() { return -static_cast<int32_t>(LastOSEngineError()); }

// Counts the forks of the process: a child shares the descriptions of the
// descriptors it inherits (and their locks) with its parent, so it wakes no
// file it did not open itself.
std::atomic<uint64_t> forkGeneration{0};
void CountForks() {
    static std::once_flag once;
    std::call_once(once, [] { pthread_atfork(nullptr, nullptr, [] { forkGeneration.fetch_add(1); }); });
}
}  // namespace

TPhysicalFile::TPhysicalFile(std::string_view name, bool exclusive, bool temporary)
    : TAbstractFile(name, exclusive, temporary) {
    CountForks();
    generation_ = forkGeneration.load();
}

TPhysicalFile::~TPhysicalFile() = default;

int64_t TPhysicalFile::GetSize() {
    std::lock_guard guard(section_);
    return file_.Size();
}

int32_t TPhysicalFile::OpenFile() {
    std::lock_guard guard(section_);
    if (openCount_ == 0) {
        // The name is resolved once for the look at its attributes and the
        // opens.
        os::NativePath native;
        const uint32_t attributes = os::GetFileAttributeFlags(name_, native);
        if (attributes == os::INVALID_FILE_ATTRIBUTES) return MinusLastCode();
        readOnlyAttribute_ = (attributes & os::FILE_ATTRIBUTE_READONLY) != 0;
        openedReadOnly_ = readOnlyAttribute_;
        const os::Share share = exclusive_ ? os::Share::Exclusive : os::Share::Shared;
        if (readOnlyAttribute_) {
            file_ = os::File::Open(native, os::Access::Read, share, temporary_);
        } else {
            file_ = os::File::Open(native, os::Access::ReadWrite, share, temporary_);
            if (!file_) {
                // Read-only media and files the user may only read: try once
                // more for reading.
                file_ = os::File::Open(native, os::Access::Read, share, temporary_);
                if (file_) openedReadOnly_ = true;
            }
        }
        nameChecked_ = false;
        if (!file_) return MinusLastCode();
        file_.SetMappedReads(true);
    }
    return TAbstractFile::OpenFile();
}

int32_t TPhysicalFile::CreateFile() {
    std::lock_guard guard(section_);
    file_ = os::File::Create(name_);
    nameChecked_ = false;
    if (!file_) return MinusLastCode();
    file_.SetMappedReads(true);
    readOnlyAttribute_ = false;
    openedReadOnly_ = false;
    return TAbstractFile::CreateFile();
}

void TPhysicalFile::CloseFile(int32_t handle) {
    std::lock_guard guard(section_);
    TAbstractFile::CloseFile(handle);
    if (openCount_ == 0) file_.Close();
}

int32_t TPhysicalFile::RenameFile(std::string_view newName) {
    std::lock_guard guard(section_);
    nameChecked_ = false;
    if (!os::RenameDiskFile(name_, newName)) return MinusLastCode();
    return TAbstractFile::RenameFile(newName);
}

int32_t TPhysicalFile::DeleteFile() {
    std::lock_guard guard(section_);
    if (!os::DeleteDiskFile(name_)) return MinusLastCode();
    return 0;
}

int64_t TPhysicalFile::Read(int32_t /*handle*/, void* buffer, int64_t count) {
    std::lock_guard guard(section_);
    if (count < 0) return -1;
    return file_.Read(buffer, static_cast<size_t>(count));
}

void TPhysicalFile::WillRead(int64_t offset, int64_t count) {
    std::lock_guard guard(section_);
    if (count > 0) file_.WillRead(offset, static_cast<size_t>(count));
}

int64_t TPhysicalFile::Write(int32_t /*handle*/, const void* buffer, int64_t count) {
    std::lock_guard guard(section_);
    if (count < 0) return -1;
    if (count == 0) {
        // A cut that fails is a failed write, not an empty one.
        return file_.Truncate() ? 0 : -1;
    }
    return file_.Write(buffer, static_cast<size_t>(count));
}

bool TPhysicalFile::Flush() {
    std::lock_guard guard(section_);
    return file_.Flush();
}

int64_t TPhysicalFile::ReadAt(int32_t /*handle*/, int64_t offset, void* buffer, int64_t count) {
    std::lock_guard guard(section_);
    if (count < 0) return -1;
    return file_.ReadAt(offset, buffer, static_cast<size_t>(count));
}

int64_t TPhysicalFile::Seek(int32_t /*handle*/, int origin, int64_t offset) {
    std::lock_guard guard(section_);
    os::SeekOrigin o = os::SeekOrigin::Begin;
    if (origin == soFromCurrent) o = os::SeekOrigin::Current;
    if (origin == soFromEnd) o = os::SeekOrigin::End;
    return file_.Seek(offset, o);
}

bool TPhysicalFile::LockRange(int64_t offset, int64_t length, os::LockKind kind) {
    std::lock_guard guard(section_);
    if (offset < 0 || length <= 0) return false;
    return file_.LockRange(static_cast<uint64_t>(offset), static_cast<uint64_t>(length), kind);
}

bool TPhysicalFile::UnlockRange(int64_t offset, int64_t length) {
    std::lock_guard guard(section_);
    if (offset < 0 || length <= 0) return false;
    return file_.UnlockRange(static_cast<uint64_t>(offset), static_cast<uint64_t>(length));
}

void TPhysicalFile::RestInSection() {
    if (resting_ || !file_) {
        resting_ = true;
        return;
    }
    // A state taken since the last write through this process still holds.
    if (!hasState_ || stateWrite_ != LastWriteStamp()) {
        hasState_ = file_.GetState(state_);
        stateWrite_ = LastWriteStamp();
    }
    // A state counts as settled when the content was left alone long enough
    // that a change after now shows in the time of modification.
    if (settleTime_ == -2) settleTime_ = file_.SettleTime();
    settled_ = hasState_ && settleTime_ >= 0 && state_.Modified < os::FileClockNow() - settleTime_;
    // Nothing is to keep other programs from opening the file for
    // themselves now; a failure leaves it held as before.
    file_.ReleaseShareMode();
    resting_ = true;
}

bool TPhysicalFile::WakeInSection(bool exclusive, bool nameKept) {
    if (!resting_) return file_.IsValid();
    if (!file_ || !hasState_ || generation_ != forkGeneration.load()) return false;
    // The share mode first: whatever is changed after that is changed by an
    // open that this one lets in, and shows in the change counters.
    if (!file_.RetakeShareMode(exclusive ? os::Share::Exclusive : os::Share::Shared)) return false;
    os::FileState now;
    bool found = false;
    if (nameKept && nameChecked_) {
        found = file_.GetState(now);
    } else {
        bool link = false;
        found = os::GetFileStateOfName(file_.Path(), now, link);
        nameChecked_ = found && !link;
    }
    if (!found || now.Device != state_.Device || now.Inode != state_.Inode) {
        nameChecked_ = false;
        file_.ReleaseShareMode();
        return false;
    }
    if (!settled_ || !(now == state_)) ++epoch_;
    state_ = now;
    stateWrite_ = LastWriteStamp();
    exclusive_ = exclusive;
    resting_ = false;
    return true;
}

void TPhysicalFile::Detach() {
    std::lock_guard guard(section_);
    TAbstractFile::Detach();
    file_.Close();
    hasState_ = false;
    nameChecked_ = false;
}

}  // namespace korund
