#pragma once
// A byte stream: what a BLOB field of a dataset is read and written through.
#include <cstdint>

namespace platform::db {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };
enum class TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

class TStream {
public:
    virtual ~TStream() = default;
    // Bytes read or written (fewer at the end; 0 on a closed stream).
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    // The new position.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size() = 0;
    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
};

}  // namespace platform::db
