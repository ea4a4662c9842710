#pragma once
// One open file as the whole process shares it. Every operation runs inside
// the file's own (recursive) critical section; callers that seek and then read
// or write enclose both in EnterSection ... LeaveSection, because the disk
// kind has one file position for all its handles.
//
// Results below 0 are minus an engine error code (errors.h).
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/file.h"
#include "platform/os/sectionmutex.h"

namespace korund {

// Seek origins.
inline constexpr int soFromBeginning = 0;
inline constexpr int soFromCurrent = 1;
inline constexpr int soFromEnd = 2;

struct TFileLockEntry {
    int64_t Offset = 0;
    int64_t LastByte = 0;  // Offset + Length - 1
    int64_t Length = 0;
};

struct TFileHandleEntry {
    int32_t Number = 0;
    int64_t Position = 0;
    // Kept open while its table rests (see TFileList::ParkHandle), and the
    // file's change epoch when it was parked.
    bool Parked = false;
    uint64_t ParkedEpoch = 0;
};

class TAbstractFile {
public:
    TAbstractFile(std::string_view name, bool exclusive, bool temporary);
    virtual ~TAbstractFile();
    TAbstractFile(const TAbstractFile&) = delete;
    TAbstractFile& operator=(const TAbstractFile&) = delete;

    // Position of the handle number in the handle list; -1 when unknown.
    virtual int IndexOfHandle(int32_t handle);
    virtual int64_t GetSize();
    // A new handle on a new, empty file: the handle number or -code.
    virtual int32_t CreateFile();
    // CreateFile of a file that nobody else can reach: the file list's, in
    // its section, for a file of its register that no handle is open on, or
    // one it has just made (every other way to such a file goes through that
    // section or a handle on the file). A kind may then leave out its own
    // section; the result is CreateFile's.
    virtual int32_t CreateUnreached() { return CreateFile(); }
    // A new handle on the file: the handle number or -code.
    virtual int32_t OpenFile();
    // Removes the handle (unknown numbers are ignored).
    virtual void CloseFile(int32_t handle);
    // CloseFile by the file list, in its section, of the one handle open on
    // a file of its register: nobody else reaches the file (see
    // CreateUnreached), so a kind may leave out its own section.
    virtual void CloseUnreached(int32_t handle) { CloseFile(handle); }
    // 0 or -code.
    virtual int32_t RenameFile(std::string_view newName);
    virtual int32_t DeleteFile();
    // The count transferred (0 for an unknown handle), or -1 on failure.
    virtual int64_t Read(int32_t handle, void* buffer, int64_t count);
    // count 0 cuts or extends the file at the handle's position.
    virtual int64_t Write(int32_t handle, const void* buffer, int64_t count);
    virtual bool Flush();
    virtual int64_t Seek(int32_t handle, int origin, int64_t offset);
    // Reads count bytes at offset (the handle's position may move): the
    // count transferred or -1, as Read.
    virtual int64_t ReadAt(int32_t handle, int64_t offset, void* buffer, int64_t count);
    // Refused when the range overlaps any lock already held in the process
    // (ranges include both ends; the same handle is refused too). The kind
    // says how the disk kind shows the lock to other processes.
    virtual bool LockRange(int64_t offset, int64_t length,
                           platform::os::LockKind kind = platform::os::LockKind::Exclusive);
    // Removes the lock with exactly this offset and length.
    virtual bool UnlockRange(int64_t offset, int64_t length);

    virtual bool IsMemoryFile() const = 0;
    // Whether the bytes lie in memory (a memory file may move them to disk).
    virtual bool HoldsDataInMemory() const { return IsMemoryFile(); }
    // Whether reads cost a copy, not a system call each (bytes held in
    // memory, or a disk file read through a view mapped into memory).
    virtual bool ReadsAreCopies() const { return HoldsDataInMemory(); }
    // The count bytes at offset will be read soon (a hint; may do nothing).
    virtual void WillRead(int64_t /*offset*/, int64_t /*count*/) {}

    void EnterSection() { section_.lock(); }
    void LeaveSection() { section_.unlock(); }

    const std::string& Name() const { return name_; }
    bool Exclusive() const { return exclusive_; }
    void SetExclusive(bool value) { exclusive_ = value; }
    bool Temporary() const { return temporary_; }
    void SetTemporary(bool value) { temporary_ = value; }
    bool OpenedReadOnly() const { return openedReadOnly_; }
    bool ReadOnlyAttribute() const { return readOnlyAttribute_; }
    int OpenCount() const { return openCount_; }
    int LockCount() const { return static_cast<int>(locks_.size()); }
    // A stamp of the last write through any handler of the file (a cut is
    // one), unique in the process; 0 while nothing was written.
    uint64_t LastWriteStamp() const { return lastWrite_; }
    void NoteWrite();

    // ---- Handles kept open while their tables rest ----
    // Marks a handle parked or in use again; false for an unknown handle.
    // Parking remembers the change epoch; unparking gives back whether it
    // is still the one of the park.
    bool ParkHandle(int32_t handle);
    bool UnparkHandle(int32_t handle, bool& sameEpoch);
    // ParkHandle, and Rest when that leaves every handle parked (a detached
    // file does not rest), in one pass through the section.
    bool ParkHandleAndRest(int32_t handle);
    // Wake when the file rests, then UnparkHandle, in one pass through the
    // section; woken is false (nothing unparked) when the wake failed.
    // nameKept: the caller knows that no entry of the file's folder was made,
    // renamed or deleted since the file's last wake, so that its name still
    // shows the file it showed then.
    bool WakeAndUnparkHandle(int32_t handle, bool& woken, bool& sameEpoch, bool nameKept = false);
    int ParkedCount() const { return parkedCount_; }
    // Every handle of the file is parked: nobody uses it.
    bool AllHandlesParked() const { return openCount_ > 0 && parkedCount_ == openCount_; }
    // Whether the file rests: every handle parked and the share mode given
    // up (Rest), until Wake.
    bool Resting() const { return resting_; }
    // Gives up what holds the file against other programs while nobody uses
    // it; nothing for a file kind that holds nothing.
    void Rest() {
        std::lock_guard guard(section_);
        RestInSection();
    }
    // Takes it back before a use: false when the file is no longer the one
    // of its name or another open refuses it (the file then stays resting).
    // A file that may have been changed meanwhile gets a new change epoch.
    bool Wake(bool exclusive) {
        std::lock_guard guard(section_);
        return WakeInSection(exclusive, false);
    }
    // The file is no longer the one of its name: its parked handles see a
    // new epoch and what it holds of the operating system goes.
    virtual void Detach() {
        ++epoch_;
        detached_ = true;
    }
    bool Detached() const { return detached_; }
    uint64_t ChangeEpoch() const { return epoch_; }
    // The hash of the name under which the file list registered the file
    // (0: none known), set and read under the list's section.
    size_t NameHash() const { return nameHash_; }
    void SetNameHash(size_t hash) { nameHash_ = hash; }

protected:
    // Rest and Wake of the file kind, called inside the section.
    virtual void RestInSection() { resting_ = true; }
    virtual bool WakeInSection(bool /*exclusive*/, bool /*nameKept*/) {
        resting_ = false;
        return true;
    }
    // ParkHandle and UnparkHandle, called inside the section.
    // Makes the object over as a new one of the name would be (the file
    // list reuses deleted in-memory files). Only the handle numbers go on
    // counting upwards: a handle of its earlier life never names one of the
    // new, so that a stale pointer finds none of its handles.
    void Renew(std::string_view name, bool exclusive, bool temporary);
    bool ParkInSection(int32_t handle);
    bool UnparkInSection(int32_t handle, bool& sameEpoch);
    // Adds a handle at position 0 and counts the open; returns its number.
    int32_t AddHandle();
    // CloseFile inside the section.
    void RemoveHandle(int32_t handle);
    // The handle's position in handles_, -1 for an unknown one (or none
    // open). Called inside the section.
    int HandleIndex(int32_t handle) const;
    // The handle's entry for a read of count bytes at its position, and in n
    // the bytes that read gets (none past the size); no entry, n = 0, for an
    // unknown handle. Called inside the section.
    TFileHandleEntry* ReadRange(int32_t handle, int64_t count, int64_t& n);

    platform::os::SectionMutex section_;
    bool exclusive_ = false;
    bool openedReadOnly_ = false;
    bool readOnlyAttribute_ = false;
    bool temporary_ = false;
    std::string name_;
    int64_t size_ = 0;
    std::vector<TFileLockEntry> locks_;
    int openCount_ = 0;
    int parkedCount_ = 0;
    bool resting_ = false;
    bool detached_ = false;
    uint64_t epoch_ = 0;
    std::vector<TFileHandleEntry> handles_;
    int32_t lastHandle_ = 0;

private:
    uint64_t lastWrite_ = 0;
    size_t nameHash_ = 0;
};

// Holds a file's section for a scope (nothing for no file).
class TFileSection {
public:
    explicit TFileSection(TAbstractFile* file) : file_(file) {
        if (file_) file_->EnterSection();
    }
    ~TFileSection() {
        if (file_) file_->LeaveSection();
    }
    TFileSection(const TFileSection&) = delete;
    TFileSection& operator=(const TFileSection&) = delete;

private:
    TAbstractFile* file_;
};

}  // namespace korund
