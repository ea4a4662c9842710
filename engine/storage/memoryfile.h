#pragma once
// A file kept in memory: the tables of the in-memory database and temporary
// sort runs and index files live in such files. The data stays while the file
// is closed; it goes when the file is deleted by name (TFileList).
//
// A file told to move to the disk beyond a size (a query's private result)
// holds its bytes in memory while it is small; the write that takes it past
// that size moves them into an unnamed file of the given folder, which has
// them from then on and goes with the object (or with a killed process).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/abstractfile.h"
#include "platform/os/nativefile.h"

namespace korund {

class TMemoryFile : public TAbstractFile {
public:
    TMemoryFile(std::string_view name, bool exclusive, bool temporary);
    // The room of the data is kept for the next file (fileio::KeepFileBuffer).
    ~TMemoryFile() override;

    int32_t CreateFile() override;
    // Without the file's section (see TAbstractFile::CreateUnreached and
    // CloseUnreached).
    int32_t CreateUnreached() override;
    void CloseUnreached(int32_t handle) override { RemoveHandle(handle); }
    int64_t Read(int32_t handle, void* buffer, int64_t count) override;
    int64_t Write(int32_t handle, const void* buffer, int64_t count) override;
    bool IsMemoryFile() const override { return true; }
    bool HoldsDataInMemory() const override { return !onDisk_.IsValid(); }

    // Beyond limit bytes (> 0) the data moves to an unnamed file in the
    // folder (native path); a folder that takes no file leaves it here.
    void MoveToDiskBeyond(int64_t limit, std::string_view nativeFolder);
    // The same with a folder text shared by the caller's files.
    void MoveToDiskBeyond(int64_t limit, std::shared_ptr<const std::string> nativeFolder);

    // Kept for reuse after its delete: the data's room, the folder and the
    // file on the disk go now, as they would with the object.
    void Retire();
    // Made over as a new file of the name (TAbstractFile::Renew): no data,
    // no folder, nothing on the disk. A member added below is reset here.
    void Renew(std::string_view name, bool exclusive, bool temporary);

    // Bytes allocated for the data (a multiple of 4096).
    int64_t Capacity() const { return static_cast<int64_t>(buffer_.size()); }

private:
    // Grows the buffer to hold size bytes (zero-filled), or gives its room
    // back for 0. A large buffer grows into kept room and is kept when freed:
    // the result of the next statement then writes into pages already in
    // memory instead of faulting in fresh ones.
    bool Reserve(int64_t size);
    // Moves the bytes to the unnamed file; false when none can be made.
    bool MoveToDisk();

    std::vector<uint8_t> buffer_;
    int64_t diskLimit_ = 0;
    bool diskRefused_ = false;
    std::shared_ptr<const std::string> diskFolder_;
    platform::os::NativeFile onDisk_;
};

}  // namespace korund
