/*
 * Builds and takes apart length-prefixed protocol frames in memory, and maps request codes to
 * names. On the writing side Begin puts the position behind the header, the typed writes end in
 * WriteItem, and Finish fills the header last because its lengths are known only then. On the
 * reading side Prepare or Assign must supply a frame before Unpack checks its header and selects
 * the raw or expanded payload; the typed reads then go through ReadItem, which advances one shared
 * position.
 */
#include "engine/storage/remoteframes.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/compression.h"
#include "engine/storage/errors.h"
#include "engine/storage/leio.h"
#include "engine/storage/requestcodes.h"

namespace korund {

namespace {

struct TRequestNameEntry {
    uint16_t Code;
    std::string_view Name;
};

#define KORUND_REQUEST_ENTRY(name, code) {code, "REQUEST_" #name},
constexpr TRequestNameEntry RequestNames[] = {KORUND_REQUEST_LIST(KORUND_REQUEST_ENTRY)};
#undef KORUND_REQUEST_ENTRY

// GetRequestName's binary search needs strictly ascending codes, so an unsorted or duplicate entry
// stops the build, as does a last entry that differs from LastRequestCode.
constexpr bool CodesAscend() {
    for (size_t i = 1; i < std::size(RequestNames); ++i)
        if (RequestNames[i].Code <= RequestNames[i - 1].Code) return false;
    return RequestNames[std::size(RequestNames) - 1].Code == LastRequestCode;
}
static_assert(CodesAscend());

// 1 gives 32768, 32768 stays as it is, 32769 gives 65536.
size_t RoundUpToStep(size_t size) { return (size + FrameBufferStep - 1) / FrameBufferStep * FrameBufferStep; }

}  // namespace

std::string_view GetRequestName(uint16_t code) {
    auto it = std::lower_bound(std::begin(RequestNames), std::end(RequestNames), code,
                               [](const TRequestNameEntry& e, uint16_t c) { return e.Code < c; });
    // For a code in a gap, lower_bound stops at the next higher entry, so equality must be
    // checked; an unknown code gives an empty view.
    if (it != std::end(RequestNames) && it->Code == code) return it->Name;
    return {};
}

void RaiseFrameError() { RaiseError(KORUND_UNCOMPRESS); }

// ---- Writer ----

void TFrameWriter::Reserve(size_t size) {
    if (size > MaxFrameLength) RaiseError(KORUND_OSENOMEM);
    if (size > buffer_.size()) buffer_.resize(RoundUpToStep(size), 0);
}

void TFrameWriter::Begin() {
    Reserve(FrameHeaderSize);
    position_ = FrameHeaderSize;
}

void TFrameWriter::WriteItem(const void* data, size_t n) {
    // Checked before the sum below, so that a huge n cannot wrap position_ + 4 + n and slip past
    // Reserve's bound.
    if (n > MaxFrameLength) RaiseError(KORUND_OSENOMEM);
    Reserve(position_ + 4 + n);
    le::PutI32(buffer_.data() + position_, static_cast<int32_t>(n));
    position_ += 4;
    if (n > 0) std::memcpy(buffer_.data() + position_, data, n);
    position_ += n;
}

void TFrameWriter::WriteFlag(bool value) { WriteU8(value ? 1 : 0); }

void TFrameWriter::WriteU8(uint8_t value) { WriteItem(&value, 1); }

// The cast keeps the bit pattern: -2 becomes 0xFFFE and goes out as length 2, then the bytes FE
// FF.
void TFrameWriter::WriteI16(int16_t value) { WriteU16(static_cast<uint16_t>(value)); }

void TFrameWriter::WriteU16(uint16_t value) {
    uint8_t b[2];
    le::PutU16(b, value);
    WriteItem(b, 2);
}

void TFrameWriter::WriteI32(int32_t value) {
    uint8_t b[4];
    le::PutI32(b, value);
    WriteItem(b, 4);
}

void TFrameWriter::WriteI64(int64_t value) {
    uint8_t b[8];
    le::PutI64(b, value);
    WriteItem(b, 8);
}

void TFrameWriter::Finish(bool compress) {
    // A writer that never saw Begin already has position_ 10 but an empty buffer; this makes room
    // for its header.
    Reserve(FrameHeaderSize);
    if (compress) {
        const std::vector<uint8_t> packed = CompressBuffer(buffer_.data() + FrameHeaderSize, PayloadLength());
        Reserve(FrameHeaderSize + packed.size());
        std::memcpy(buffer_.data() + FrameHeaderSize, packed.data(), packed.size());
        // Must precede the header writes, which derive both lengths from position_: a payload
        // packed to 40 bytes gives total 50 and payload length 40.
        position_ = FrameHeaderSize + packed.size();
    }
    le::PutI32(buffer_.data(), static_cast<int32_t>(position_));
    le::PutU16(buffer_.data() + 4, code_);
    le::PutI32(buffer_.data() + 6, static_cast<int32_t>(PayloadLength()));
}

void TFrameWriter::Wipe() {
    if (!buffer_.empty()) std::memset(buffer_.data(), 0, std::min(position_, buffer_.size()));
    Begin();
}

// ---- Reader ----

uint8_t* TFrameReader::Prepare(int32_t totalLength) {
    // Nothing of the last frame may be read once a new one is on its way.
    total_ = 0;
    code_ = 0;
    payloadSize_ = 0;
    position_ = 0;
    isExpanded_ = false;
    if (totalLength < static_cast<int32_t>(FrameHeaderSize) || static_cast<size_t>(totalLength) > maxFrameLength_)
        RaiseFrameError();
    const size_t total = static_cast<size_t>(totalLength);
    if (total > buffer_.size()) buffer_.resize(RoundUpToStep(total), 0);
    le::PutI32(buffer_.data(), totalLength);
    // Set only after the check and the resize have succeeded; until then total_ is 0 and Unpack
    // raises.
    total_ = total;
    return buffer_.data();
}

void TFrameReader::Assign(const uint8_t* frame, size_t length) {
    if (length < 4) RaiseFrameError();
    const int32_t total = le::I32(frame);
    if (total < 0 || static_cast<size_t>(total) != length) RaiseFrameError();
    uint8_t* target = Prepare(total);
    std::memcpy(target, frame, length);
}

void TFrameReader::Unpack(bool compressed) {
    payloadSize_ = 0;
    position_ = 0;
    isExpanded_ = false;
    if (total_ < FrameHeaderSize) RaiseFrameError();
    code_ = le::U16(buffer_.data() + 4);
    const int32_t payload = le::I32(buffer_.data() + 6);
    if (payload < 0 || static_cast<size_t>(payload) != total_ - FrameHeaderSize) RaiseFrameError();
    // An empty payload carries no zlib stream to expand, so it is taken as it is even on a
    // compressed connection.
    if (!compressed || payload == 0) {
        payloadSize_ = static_cast<size_t>(payload);
        return;
    }
    // The bound leaves room for the header. It cannot wrap, since Prepare accepts no frame unless
    // maxFrameLength_ is at least 10.
    expanded_ = DecompressBufferUpTo(buffer_.data() + FrameHeaderSize, static_cast<size_t>(payload),
                                     maxFrameLength_ - FrameHeaderSize);
    isExpanded_ = true;
    payloadSize_ = expanded_.size();
}

const uint8_t* TFrameReader::PayloadData() const {
    return isExpanded_ ? expanded_.data() : buffer_.data() + FrameHeaderSize;
}

std::string_view TFrameReader::ReadItem() {
    if (Remaining() < 4) RaiseFrameError();
    const int32_t n = le::I32(PayloadData() + position_);
    // The check above keeps the subtraction from wrapping. With 10 bytes remaining, n may be at
    // most 6; a refused item leaves position_ unmoved.
    if (n < 0 || static_cast<size_t>(n) > Remaining() - 4) RaiseFrameError();
    const char* start = reinterpret_cast<const char*>(PayloadData() + position_ + 4);
    position_ += 4 + static_cast<size_t>(n);
    return std::string_view(start, static_cast<size_t>(n));
}

int32_t TFrameReader::ReadData(void* target, size_t capacity) {
    const std::string_view item = ReadItem();
    // The item is already consumed here, so after this raise the next read starts behind it.
    if (item.size() > capacity) RaiseFrameError();
    if (!item.empty()) std::memcpy(target, item.data(), item.size());
    return static_cast<int32_t>(item.size());
}

std::string TFrameReader::ReadText(size_t maxLength) {
    const std::string_view item = ReadItem();
    // Only the copy is cut: ReadItem has passed the whole item, so the next read stays aligned.
    return std::string(item.substr(0, std::min(item.size(), maxLength)));
}

// The exact width is what keeps the callers' [0] and little-endian loads within the item.
std::string_view TFrameReader::ReadFixed(size_t width) {
    const std::string_view item = ReadItem();
    if (item.size() != width) RaiseFrameError();
    return item;
}

bool TFrameReader::ReadFlag() { return ReadU8() != 0; }

uint8_t TFrameReader::ReadU8() { return static_cast<uint8_t>(ReadFixed(1)[0]); }

int16_t TFrameReader::ReadI16() { return static_cast<int16_t>(ReadU16()); }

uint16_t TFrameReader::ReadU16() { return le::U16(reinterpret_cast<const uint8_t*>(ReadFixed(2).data())); }

int32_t TFrameReader::ReadI32() { return le::I32(reinterpret_cast<const uint8_t*>(ReadFixed(4).data())); }

int64_t TFrameReader::ReadI64() { return le::I64(reinterpret_cast<const uint8_t*>(ReadFixed(8).data())); }

}  // namespace korund
