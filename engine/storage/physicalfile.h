#pragma once
// A disk file with one operating-system handle shared by all handle numbers of
// the process (one file position for all of them).
#include "engine/storage/abstractfile.h"
#include "platform/os/file.h"

namespace korund {

class TPhysicalFile : public TAbstractFile {
public:
    TPhysicalFile(std::string_view name, bool exclusive, bool temporary);
    ~TPhysicalFile() override;

    int64_t GetSize() override;
    int32_t CreateFile() override;
    int32_t OpenFile() override;
    void CloseFile(int32_t handle) override;
    int32_t RenameFile(std::string_view newName) override;
    int32_t DeleteFile() override;
    int64_t Read(int32_t handle, void* buffer, int64_t count) override;
    int64_t Write(int32_t handle, const void* buffer, int64_t count) override;
    bool Flush() override;
    int64_t Seek(int32_t handle, int origin, int64_t offset) override;
    // Leaves the position where it was.
    int64_t ReadAt(int32_t handle, int64_t offset, void* buffer, int64_t count) override;
    bool LockRange(int64_t offset, int64_t length,
                   platform::os::LockKind kind = platform::os::LockKind::Exclusive) override;
    bool UnlockRange(int64_t offset, int64_t length) override;
    bool IsMemoryFile() const override { return false; }
    bool ReadsAreCopies() const override { return file_.ReadsMapped(); }
    void WillRead(int64_t offset, int64_t count) override;

    platform::os::File& OSFile() { return file_; }

    // At rest the share mode is given up and the file's state noted; waking
    // takes the share mode back first and then compares the file the name
    // shows with the noted state (see TAbstractFile).
    void Detach() override;

protected:
    void RestInSection() override;
    bool WakeInSection(bool exclusive, bool nameKept) override;

private:
    platform::os::File file_;
    platform::os::FileState state_;
    bool hasState_ = false;
    bool settled_ = false;
    // The last wake found this very file under the name itself (not behind a
    // symbolic link): while the folder keeps its entries, a wake may take the
    // state from the open file instead of looking up the name.
    bool nameChecked_ = false;
    // platform::os::File::SettleTime of the file (asked once; -2: not yet).
    int64_t settleTime_ = -2;
    // The file's write stamp when state_ was taken.
    uint64_t stateWrite_ = 0;
    // The process's fork count when the object was made.
    uint64_t generation_ = 0;
};

}  // namespace korund
