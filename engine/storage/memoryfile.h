#pragma once
// A file kept in memory: the tables of the in-memory database and temporary
// sort runs and index files live in such files. The data stays while the file
// is closed; it goes when the file is deleted by name (TFileList).
#include <vector>

#include "engine/storage/abstractfile.h"

namespace korund {

class TMemoryFile : public TAbstractFile {
public:
    TMemoryFile(std::string_view name, bool exclusive, bool temporary);

    int32_t CreateFile() override;
    int64_t Read(int32_t handle, void* buffer, int64_t count) override;
    int64_t Write(int32_t handle, const void* buffer, int64_t count) override;
    bool IsMemoryFile() const override { return true; }

    // Bytes allocated for the data (a multiple of 4096).
    int64_t Capacity() const { return static_cast<int64_t>(buffer_.size()); }

private:
    // Grows the buffer to hold size bytes (zero-filled), or frees it for 0.
    bool Reserve(int64_t size);

    std::vector<uint8_t> buffer_;
};

}  // namespace korund
