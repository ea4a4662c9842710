#pragma once
// The frames of the remote protocol, without the connection: a request (or,
// on a server, a reply) is built in a TFrameWriter, a reply (or, on a server,
// a request) is taken apart by a TFrameReader.
//
// A frame is a 10-byte header, all little-endian: total length (i32, header
// included), code (i16: the request code, or the reply code, 0 for success
// and an engine error code otherwise) and payload length (i32), then the
// payload: a sequence of items, each an i32 length n and n bytes. Texts are
// their characters without a length byte or terminator, numbers their
// little-endian bytes, flags one byte 0 or 1.
//
// On an Internet connection the payload travels as one zlib stream (level 9)
// and the header's lengths give its compressed size; the connect and
// reconnect handshakes are never compressed.
//
// Every length read from a frame is untrusted: a frame length outside
// 10..MaxFrameLength, a payload length that does not match it, an item
// length that is negative or beyond the payload, a fixed-width item of the
// wrong width, and a payload that does not expand within the bound all raise
// 15002 ("Error uncompressing data"), before anything is allocated from the
// length.
//
// Threads: a writer or reader belongs to one session or connection and is
// used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korund {

// The longest session key a server hands out at connect.
inline constexpr size_t MaxSessionKeyLength = 64;
inline constexpr size_t FrameHeaderSize = 10;
// The request and reply buffers grow in steps of this size.
inline constexpr size_t FrameBufferStep = 32768;
// Sockets are written and read in pieces of at most this size.
inline constexpr size_t FrameTransferPiece = 65536;
// The largest frame (and the largest expanded payload plus header) taken.
inline constexpr size_t MaxFrameLength = size_t{256} << 20;
// Longest text kept from a reply where the reader names no other bound.
inline constexpr size_t MaxReplyTextLength = 255;

// Engine versions as fixed point numbers with four decimals.
inline constexpr int64_t ClientEngineVersion = 32700;  // 3.27
// A server whose connect reply carries no version counts as this one.
inline constexpr int64_t DefaultServerVersion = 30300;

class TFrameWriter {
public:
    TFrameWriter() = default;

    // Write position behind the header, payload length 0; the code stays.
    void Begin();
    void SetCode(uint16_t code) { code_ = code; }
    uint16_t Code() const { return code_; }

    // Appends one item of n bytes. A frame that would grow beyond
    // MaxFrameLength raises 11016.
    void WriteItem(const void* data, size_t n);
    void WriteText(std::string_view text) { WriteItem(text.data(), text.size()); }
    void WriteFlag(bool value);
    void WriteU8(uint8_t value);
    void WriteI16(int16_t value);
    void WriteU16(uint16_t value);
    void WriteI32(int32_t value);
    void WriteI64(int64_t value);

    // Fills the header; with compress the payload is replaced by its zlib
    // stream first. The frame is then Data()[0..Size()).
    void Finish(bool compress);

    // Zeroes what was written (a login's password) and begins again.
    void Wipe();

    const uint8_t* Data() const { return buffer_.data(); }
    // The frame's length so far (header included).
    size_t Size() const { return position_; }
    size_t PayloadLength() const { return position_ - FrameHeaderSize; }
    // The allocated size: a multiple of FrameBufferStep.
    size_t Capacity() const { return buffer_.size(); }

private:
    void Reserve(size_t size);

    std::vector<uint8_t> buffer_;
    size_t position_ = FrameHeaderSize;
    uint16_t code_ = 0;
};

class TFrameReader {
public:
    explicit TFrameReader(size_t maxFrameLength = MaxFrameLength) : maxFrameLength_(maxFrameLength) {}

    // Checks the total length a frame's first four bytes give (15002 unless
    // it lies in 10..the bound) and returns the start of the frame's room,
    // the buffer grown in FrameBufferStep steps, with the length already in
    // its first four bytes: the caller fills bytes 4..totalLength.
    uint8_t* Prepare(int32_t totalLength);
    // Prepare and copy of a whole frame (tests, tools).
    void Assign(const uint8_t* frame, size_t length);

    // Reads the header of the frame in the buffer (the payload length must
    // match the total), expands the payload when compressed, within the
    // bound, and sets the read position to the first item.
    void Unpack(bool compressed);

    uint16_t Code() const { return code_; }
    size_t TotalLength() const { return total_; }
    // The payload as the items are read from it (expanded when compressed).
    size_t PayloadLength() const { return payloadSize_; }
    size_t Remaining() const { return payloadSize_ - position_; }
    bool AtEnd() const { return position_ >= payloadSize_; }
    size_t Capacity() const { return buffer_.size(); }

    // The next item's bytes (a view into the buffer, valid until the next
    // frame).
    std::string_view ReadItem();
    // The next item copied into target; an item longer than capacity raises
    // 15002. Returns the item's length.
    int32_t ReadData(void* target, size_t capacity);
    // A text item, cut to maxLength characters.
    std::string ReadText(size_t maxLength = MaxReplyTextLength);
    // Fixed-width items: an item of another width raises 15002.
    bool ReadFlag();
    uint8_t ReadU8();
    int16_t ReadI16();
    uint16_t ReadU16();
    int32_t ReadI32();
    int64_t ReadI64();
    // The unread rest of the payload (a view into the buffer, valid until
    // the next frame).
    std::string_view Rest() const {
        return std::string_view(reinterpret_cast<const char*>(PayloadData()) + position_, Remaining());
    }

private:
    const uint8_t* PayloadData() const;
    std::string_view ReadFixed(size_t width);

    size_t maxFrameLength_;
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> expanded_;
    bool isExpanded_ = false;
    size_t total_ = 0;
    uint16_t code_ = 0;
    size_t payloadSize_ = 0;
    size_t position_ = 0;
};

// Raises 15002 ("Error uncompressing data").
[[noreturn]] void RaiseFrameError();

}  // namespace korund
