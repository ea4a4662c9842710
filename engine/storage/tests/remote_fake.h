/*
 * Runs the remote client against a server in the same thread. TFakeTransport gathers the written
 * bytes, cuts them into frames by their leading length and hands each to TFakeServer::Receive,
 * which splits the items, logs the request and calls Handler. The answer's bytes are queued in the
 * transport before Write returns, and the client fetches them with Read. The server must outlive
 * its transports, since it holds what they share: the log, the connection count, the failure
 * switches and Lan, which decides on compression in both directions.
 */
#pragma once
// A stand-in for a database server behind the remote client's transport:
// every complete request frame the client writes goes to a handler, which
// answers with reply bytes, drops the connection or stays silent. Frames are
// built and taken apart here by hand (and with zlib itself), not with the
// client's own frame code, so that the tests check the bytes independently.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/remoteclient.h"

namespace korund::remotetest {

using Bytes = std::vector<uint8_t>;

// "0a000000 0200" -> bytes; blanks are ignored.
inline Bytes Hex(std::string_view text) {
    Bytes out;
    // Holds the first digit of a pair, or -1 when none is waiting. For "0a" it becomes 0, and then
    // 0 * 16 + 10 is pushed. A lone last digit is dropped.
    int high = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

inline std::string ToHex(const Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Lowest byte first: 10 with width 4 gives 0a 00 00 00. The width must not exceed 8, as a shift by
// 64 bits is undefined.
inline void PutLE(Bytes& out, uint64_t v, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline uint64_t GetLE(const uint8_t* p, int width) {
    uint64_t v = 0;
    // The cast must come before the shift: a byte promotes to int, which cannot be shifted by 32
    // bits or more.
    for (int i = 0; i < width; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

// Items of a payload.
inline Bytes Item(const Bytes& content) {
    // The length comes first and does not count itself, so empty content still gives four zero
    // bytes.
    Bytes out;
    PutLE(out, content.size(), 4);
    out.insert(out.end(), content.begin(), content.end());
    return out;
}
inline Bytes TextItem(std::string_view text) { return Item(Bytes(text.begin(), text.end())); }
inline Bytes IntItem(uint64_t v, int width) {
    Bytes b;
    PutLE(b, v, width);
    return Item(b);
}
inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes Deflate(const Bytes& data) {
    // compressBound gives the worst case, so the buffer cannot be too small. compress2 then sets n
    // to the size used, and the buffer is cut to it.
    uLongf n = compressBound(static_cast<uLong>(data.size()));
    Bytes out(n);
    if (compress2(out.data(), &n, data.data(), static_cast<uLong>(data.size()), 9) != Z_OK)
        throw std::runtime_error("compress2");
    out.resize(n);
    return out;
}
inline Bytes Inflate(const Bytes& data) {
    // Room for 1 MiB; data that expands to more makes uncompress fail and ends in the exception.
    Bytes out(1 << 20);
    uLongf n = out.size();
    if (uncompress(out.data(), &n, data.data(), static_cast<uLong>(data.size())) != Z_OK)
        throw std::runtime_error("uncompress");
    out.resize(n);
    return out;
}

// A whole frame: header and payload (compressed first when asked).
inline Bytes Frame(uint16_t code, const Bytes& payload, bool compress = false) {
    const Bytes body = compress ? Deflate(payload) : payload;
    Bytes out;
    // The first length counts the 10 header bytes too, the second only the body as sent. An
    // uncompressed IntItem(7, 4) is 8 bytes long, so the fields hold 18 and 8.
    PutLE(out, 10 + body.size(), 4);
    PutLE(out, code, 2);
    PutLE(out, body.size(), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
// An error reply with its six texts.
inline Bytes ErrorFrame(uint16_t code, std::initializer_list<std::string_view> texts, bool compress = false) {
    Bytes payload;
    int n = 0;
    for (std::string_view t : texts) {
        const Bytes item = TextItem(t);
        payload.insert(payload.end(), item.begin(), item.end());
        ++n;
    }
    // Texts not given go out as empty items, so even {} makes a payload of six.
    for (; n < 6; ++n) {
        const Bytes item = TextItem("");
        payload.insert(payload.end(), item.begin(), item.end());
    }
    return Frame(code, payload, compress);
}

// A request as the server sees it.
struct TReceived {
    int Connection = 0;
    uint16_t Code = 0;
    Bytes Frame;                     // as written
    std::vector<Bytes> Items;        // of the expanded payload
    // Worked out from Lan and the request code, not detected in the bytes.
    bool Compressed = false;
};

// Reply queues its bytes, Drop makes the connection lost, and Silent queues nothing, so the
// client's next wait times out.
enum class TAction { Reply, Drop, Silent };
struct TAnswer {
    TAction Action = TAction::Reply;
    Bytes Reply;
};

class TFakeServer {
public:
    // Answers a request; the default handler is a small well-behaved server.
    std::function<TAnswer(const TReceived&)> Handler;
    std::vector<TReceived> Log;
    // Counts successful opens over all transports. The new count is also the connection's number
    // in the log, so the first one is 1.
    int Connections = 0;
    bool RefuseConnections = false;
    // The next write fails as on a dropped connection (counted down).
    int FailWrites = 0;
    bool Lan = true;  // as the connect parameters said
    std::string GoodPassword = "good";
    int32_t SessionId = 4711;
    int64_t Version = 30400;

    TFakeServer() {
        // The handler keeps a pointer to this object, so a copied server would still call Default
        // on the original.
        Handler = [this](const TReceived& r) { return Default(r); };
    }

    bool CompressReplies(uint16_t requestCode) const {
        // These two requests tell the server whether the link is a LAN, so neither they nor their
        // replies can depend on that answer; they stay uncompressed.
        return !Lan && requestCode != REQUEST_CONNECTPARAMS && requestCode != REQUEST_RECONNECT;
    }
    TAnswer Ok(const TReceived& r, const Bytes& payload = {}) const {
        return {TAction::Reply, Frame(0, payload, CompressReplies(r.Code))};
    }

    TAnswer Default(const TReceived& r) {
        switch (r.Code) {
            case REQUEST_CONNECTPARAMS:
                return Ok(r, Concat({IntItem(static_cast<uint32_t>(SessionId), 4),
                                     IntItem(static_cast<uint64_t>(Version), 8)}));
            case REQUEST_LOGIN: {
                // The password is the second item; at() throws if the login carries fewer.
                const std::string pw(r.Items.at(1).begin(), r.Items.at(1).end());
                if (pw == GoodPassword) return Ok(r);
                return {TAction::Reply, ErrorFrame(KORUND_REMOTEINVLOGIN, {}, CompressReplies(r.Code))};
            }
            case REQUEST_OPENDATADIR: return Ok(r, IntItem(7, 4));
            case REQUEST_TABLEEXISTS: return Ok(r, IntItem(1, 1));
            default: return Ok(r);
        }
    }

    // Splits a frame as the server would and logs it.
    TAnswer Receive(int connection, const Bytes& frame) {
        TReceived r;
        r.Connection = connection;
        r.Frame = frame;
        // The code follows the 4-byte total and the payload starts after 10 bytes, so a frame must
        // be at least that long.
        r.Code = static_cast<uint16_t>(GetLE(frame.data() + 4, 2));
        Bytes payload(frame.begin() + 10, frame.end());
        // The offset includes the length prefixes of the items before the flag. A shorter payload
        // leaves Lan as it was.
        if (r.Code == REQUEST_CONNECTPARAMS && payload.size() >= 17) Lan = payload[16] != 0;
        if (r.Code == REQUEST_RECONNECT && payload.size() >= 25) Lan = payload[24] != 0;
        r.Compressed = !Lan && r.Code != REQUEST_CONNECTPARAMS && r.Code != REQUEST_RECONNECT;
        // Expansion must come before the split, because the item lengths are inside the compressed
        // stream.
        if (r.Compressed) payload = Inflate(payload);
        for (size_t p = 0; p + 4 <= payload.size();) {
            const size_t n = GetLE(payload.data() + p, 4);
            r.Items.emplace_back(payload.begin() + p + 4, payload.begin() + p + 4 + n);
            p += 4 + n;
        }
        // Logged before the handler runs, so a handler that looks at Log finds the current request
        // as its last entry.
        Log.push_back(r);
        return Handler(Log.back());
    }

    std::vector<uint16_t> Codes() const {
        std::vector<uint16_t> out;
        for (const auto& r : Log) out.push_back(r.Code);
        return out;
    }
};

class TFakeTransport : public IRemoteTransport {
public:
    explicit TFakeTransport(TFakeServer& server) : server_(server) {}

    bool Open(const TRemoteEndpoint& endpoint) override {
        // Kept before the refusal check, so the endpoint of a refused attempt can be examined too.
        LastEndpoint = endpoint;
        if (server_.RefuseConnections) return false;
        open_ = true;
        lost_ = false;
        silent_ = false;
        // Half a request or an unread reply of the last connection must not reach the new one.
        pending_.clear();
        out_.clear();
        connection_ = ++server_.Connections;
        return true;
    }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    size_t Write(const uint8_t* data, size_t n) override {
        if (!open_ || lost_) return 0;
        // Each failing write uses up one count and loses the connection. Until the next Open,
        // further writes return 0 without counting.
        if (server_.FailWrites > 0) {
            --server_.FailWrites;
            lost_ = true;
            return 0;
        }
        pending_.insert(pending_.end(), data, data + n);
        // A write may bring part of a frame or several. If the length says 18 and 12 bytes are
        // here, the loop stops until a later write brings the other 6.
        while (pending_.size() >= 4) {
            const size_t total = GetLE(pending_.data(), 4);
            if (pending_.size() < total) break;
            const Bytes frame(pending_.begin(), pending_.begin() + total);
            pending_.erase(pending_.begin(), pending_.begin() + total);
            const TAnswer a = server_.Receive(connection_, frame);
            if (a.Action == TAction::Drop) lost_ = true;
            if (a.Action == TAction::Silent) silent_ = true;
            if (a.Action == TAction::Reply) out_.insert(out_.end(), a.Reply.begin(), a.Reply.end());
        }
        return n;
    }
    TWait WaitReadable(int32_t timeoutSeconds) override {
        LastTimeout = timeoutSeconds;
        // Queued bytes come before the lost state, so a reply sent ahead of a drop can still be
        // read. No real time passes: an empty queue on a live connection is a time-out at once.
        if (!out_.empty()) return TWait::Readable;
        if (lost_ || !open_) return TWait::Lost;
        return TWait::TimedOut;
    }
    size_t Read(uint8_t* data, size_t n) override {
        size_t k = 0;
        // Gives fewer bytes than asked for when the queue runs out, and 0 when it is empty.
        while (k < n && !out_.empty()) {
            data[k++] = out_.front();
            out_.pop_front();
        }
        return k;
    }

    TRemoteEndpoint LastEndpoint;
    int32_t LastTimeout = -1;

private:
    TFakeServer& server_;
    bool open_ = false;
    bool lost_ = false;
    bool silent_ = false;
    int connection_ = 0;
    Bytes pending_;
    std::deque<uint8_t> out_;
};

}  // namespace korund::remotetest
