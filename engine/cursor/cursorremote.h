#pragma once
// What a cursor of a remote session keeps of the server's cursor: its
// handle, copies of the table's headers and of the cursor state the last
// reply carried, the reply block that several items are read from (record
// blocks of the read-ahead) and the header of the last request sent.
//
// The cursor state travels as these items, in this order: sequence number
// (4), record number (4), record count (4), the table's counters (one item:
// next record number (4), last auto-increment value (4), last-update stamp
// (8, a day number with the time as its fraction), index record count (4)),
// the current key (the key length of the current order), before-first (1),
// after-last (1).
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/storage/blobfile.h"
#include "engine/storage/datafile.h"
#include "engine/storage/indexformat.h"
#include "engine/storage/remoteframes.h"

namespace korund {

// Server versions from which a request or an item is sent.
inline constexpr int64_t FlatArgumentsServerVersion = 30400;
inline constexpr int64_t CancelRecordServerVersion = 30900;
// The client keeps the open BLOBs; record operations carry the changed ones.
inline constexpr int64_t ClientBlobsServerVersion = 31100;

// The table's counters as a cursor state carries them.
struct TRemoteCounters {
    int32_t NextRecord = 0;
    int32_t LastAutoInc = 0;
    double LastUpdate = 0;
    int32_t IndexRecordCount = 0;
};
inline constexpr size_t RemoteCountersSize = 20;

struct TRemoteCursor {
    int32_t ServerHandle = 0;
    bool HasServerCursor = false;
    std::array<uint8_t, FrameHeaderSize> LastRequestHeader{};
    // The request being sent while a call-back's answer takes the request
    // buffer.
    std::optional<TFrameWriter> SavedRequest;

    // Table headers of the open reply.
    bool ReadOnlyAttribute = false;
    TDataHeader DataHeader;
    TIndexHeader IndexHeader;
    std::array<uint8_t, BlobHeaderSize> BlobHeader{};

    // Cursor state.
    std::vector<uint8_t> Key;
    int32_t RecordCount = 0;
    TRemoteCounters Counters;

    // The reply block: a copy of a reply's payload, read item by item.
    std::vector<uint8_t> Block;
    size_t BlockLength = 0;
    size_t BlockPosition = 0;
    // The record block of GetNextRecord (1) or GetPriorRecord (-1) being
    // served from the reply block; 0 when none.
    int BlockDirection = 0;
};

// A reply item of exactly four bytes or one byte (15002 otherwise).
int32_t AsI32(std::string_view item);
bool AsFlag(std::string_view item);

// The request codes whose header is not kept as the last request header.
bool KeepsNoRequestHeader(uint16_t code);

}  // namespace korund
