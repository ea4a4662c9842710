#pragma once
// One fuzz case for the reply reader: the first byte chooses the connection
// kind (bit 0: Internet, so the payload is a zlib stream) and the order in
// which items are read (the other bits, two per read), the rest is what the
// server sends. The case goes through the remote client as a reply to a
// request, with an in-memory connection, so that frame lengths, expansion,
// error replies and every item reader are on the path.
//
// What may happen is an engine error: 15002 for a malformed reply or 11276
// when the bytes end before the frame does (the connection is then closed),
// or the code of an error reply (the connection stays). Anything else breaks
// the case.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/storage/errors.h"
#include "engine/storage/remoteclient.h"

namespace korund::fuzz {

// The bound on a frame in the fuzz cases (the client's own is 256 MiB).
inline constexpr size_t FuzzFrameBound = size_t{1} << 20;

class TReplyBytes : public IRemoteTransport {
public:
    TReplyBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Open(const TRemoteEndpoint&) override { return open_ = true; }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    size_t Write(const uint8_t*, size_t n) override { return open_ ? n : 0; }
    TWait WaitReadable(int32_t) override { return open_ && position_ < size_ ? TWait::Readable : TWait::Lost; }
    size_t Read(uint8_t* target, size_t n) override {
        const size_t k = std::min(n, size_ - position_);
        if (k) std::memcpy(target, data_ + position_, k);
        position_ += k;
        return k;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    bool open_ = false;
};

// Runs the case; false when an invariant broke.
inline bool RunReplyCase(const uint8_t* data, size_t size) {
    if (size < 1) return true;
    const uint8_t options = data[0];
    TDataSession session;
    session.SetRemote(true);
    session.SetLANConnection((options & 1) == 0);
    auto transport = std::make_unique<TReplyBytes>(data + 1, size - 1);
    transport->Open({});
    TRemoteClient client(session, std::move(transport), FuzzFrameBound);
    session.Connected = true;
    client.SetRequestCode(REQUEST_TABLEEXISTS);
    client.BeginRequest();
    client.WriteRequestI32(1);
    client.FinishRequest();
    // A malformed reply, or one cut short, closes the connection.
    auto closedOnFailure = [&](const EKorundEngineError& e) {
        return (e.ErrorCode == KORUND_UNCOMPRESS || e.ErrorCode == KORUND_REMOTECOMMLOST) && !session.Connected;
    };
    try {
        client.ReadReply();
    } catch (const EKorundEngineError& e) {
        return closedOnFailure(e);
    } catch (...) {
        return false;
    }
    if (client.GetReplyCode() != 0) {
        try {
            client.CheckReplyError();
        } catch (const EKorundEngineError& e) {
            // The server's own error (the connection stays), unless its
            // texts were broken.
            return e.ErrorCode == client.GetReplyCode() || closedOnFailure(e);
        } catch (...) {
            return false;
        }
        return false;  // a non-zero reply must raise
    }
    try {
        uint8_t small[16];
        for (int read = 0; !client.ReplyAtEnd(); ++read) {
            switch ((options >> (1 + 2 * (read % 3))) & 3) {
                case 0: client.ReadReplyText(); break;
                case 1: client.ReadReplyI32(); break;
                case 2: client.ReadReplyData(small, sizeof small); break;
                default: read % 2 ? client.ReadReplyFlag() : static_cast<bool>(client.ReadReplyI64()); break;
            }
        }
    } catch (const EKorundEngineError& e) {
        return closedOnFailure(e);
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace korund::fuzz
