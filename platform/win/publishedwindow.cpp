/*
 * Carries window messages between programs over Unix-domain sockets, one connection for each
 * request. PublishWindow binds a socket named after a handle number and enters it in the registry;
 * a sender encodes a frame, connects to that name, writes it and, except for a post, waits for an
 * eight-byte result. On the receiving side ServeListener accepts connections and ServeConnection
 * checks the frame and passes it to the window. It is reached from a Qt notifier, from
 * ServeRemoteMessages or from the wait loop in Request, so handlers can run nested inside a send.
 * The registry is shared by all of this without a lock and can change whenever a handler runs.
 */
#include "platform/win/publishedwindow.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/os/tempdir.h"

namespace platform::win {

namespace {

// A silent or slow peer is dropped after this long.
constexpr int FrameTimeoutMs = 1000;

// These values travel in the frame, so they must stay as they are, and Decode's range check has to
// grow with any new kind.
enum class TFrameKind : uint8_t { Post = 1, Send = 2, CopyData = 3 };

// The request frame: magic, kind, target, message, sender, wParam, lParam
// (dwData for WM_COPYDATA), data length, then the data.
struct TFrame {
    TFrameKind kind = TFrameKind::Post;
    uint32_t target = 0;
    uint32_t msg = 0;
    uint32_t from = 0;
    uint64_t wp = 0;
    int64_t lp = 0;
    uint32_t dataLength = 0;
};
constexpr char Magic[4] = {'V', 'W', 'M', '1'};
// The sum of the encoded fields, 37 bytes, and not sizeof(TFrame), which may include padding. It
// must match what Encode writes, because the receiver reads exactly this many bytes before
// decoding.
constexpr size_t HeaderSize = 4 + 1 + 4 + 4 + 4 + 8 + 8 + 4;

template <class T>
void Put(std::string& out, T v) {
    char b[sizeof(T)];
    // Bytes are copied in the machine's own order, which suits both ends because a Unix-domain
    // socket stays on one machine.
    std::memcpy(b, &v, sizeof(T));
    out.append(b, sizeof(T));
}
template <class T>
T Get(const char*& p) {
    // memcpy because the fields lie unaligned in the header. The pointer is advanced for the
    // caller, so the calls in Decode must follow the order of Encode.
    T v;
    std::memcpy(&v, p, sizeof(T));
    p += sizeof(T);
    return v;
}

std::string Encode(const TFrame& f) {
    std::string out(Magic, 4);
    Put(out, static_cast<uint8_t>(f.kind));
    Put(out, f.target);
    Put(out, f.msg);
    Put(out, f.from);
    Put(out, f.wp);
    Put(out, f.lp);
    Put(out, f.dataLength);
    return out;
}

bool Decode(const char* header, TFrame& f) {
    if (std::memcmp(header, Magic, 4) != 0) return false;
    const char* p = header + 4;
    const uint8_t kind = Get<uint8_t>(p);
    if (kind < 1 || kind > 3) return false;
    f.kind = static_cast<TFrameKind>(kind);
    f.target = Get<uint32_t>(p);
    f.msg = Get<uint32_t>(p);
    f.from = Get<uint32_t>(p);
    f.wp = Get<uint64_t>(p);
    f.lp = Get<int64_t>(p);
    f.dataLength = Get<uint32_t>(p);
    // The length is checked before ServeConnection allocates a buffer from it. Only CopyData may
    // carry data; a Post or Send that announces some is refused.
    return f.dataLength <= MaxCopyDataSize && (f.kind == TFrameKind::CopyData || f.dataLength == 0);
}

int64_t NowMs() {
    // The steady clock keeps deadlines right when the system time is changed.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reads or writes all bytes of a non-blocking socket before the deadline.
bool Transfer(int fd, char* data, size_t size, bool writing, int64_t deadline) {
    size_t done = 0;
    while (done < size) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with an error; otherwise SIGPIPE would
        // by default end the program.
        const ssize_t n = writing ? ::send(fd, data + done, size - done, MSG_NOSIGNAL)
                                  : ::recv(fd, data + done, size - done, 0);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n == 0 && !writing) return false;  // the peer has gone
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        // A negative deadline means no limit. The remaining time is worked out anew in each round,
        // so a peer that trickles single bytes cannot extend the total.
        const int64_t left = deadline < 0 ? -1 : deadline - NowMs();
        if (deadline >= 0 && left <= 0) return false;
        pollfd p{fd, static_cast<short>(writing ? POLLOUT : POLLIN), 0};
        const int r = ::poll(&p, 1, static_cast<int>(left < 0 ? -1 : left));
        if (r < 0 && errno != EINTR) return false;
    }
    return true;
}

struct TPublished {
    HWND hwnd = nullptr;
    int listenFd = -1;
    std::string path;
    // Watches listenFd, so it must be reset before that descriptor is closed.
    std::unique_ptr<QSocketNotifier> notifier;
};

class TRegistryOfWindows {
public:
    ~TRegistryOfWindows() {
        for (auto& [handle, p] : byHandle) {
            // The notifier goes first, since Qt must not keep watching a descriptor that is closed
            // and whose number may be reused.
            p.notifier.reset();
            ::close(p.listenFd);
            ::unlink(p.path.c_str());
        }
    }
    std::map<TRemoteHandle, TPublished> byHandle;
    // The last number given out, 1 to 255, or 0 before the first.
    uint32_t sequence = 0;
    // Once true, windows published later get a notifier too.
    bool qtPump = false;
};

TRegistryOfWindows& Windows() {
    static TRegistryOfWindows w;
    return w;
}

std::string FolderOrEmpty(const std::string& folder) {
    ::mkdir(folder.c_str(), 0700);
    struct stat st;
    // The result of mkdir is not needed, as an existing folder is fine; this check decides. lstat
    // does not follow a symbolic link, so a link is refused, and so is any folder of another user
    // or with group or other bits: mode 0750 leaves 050 after the mask.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077))
        return {};
    return folder;
}

std::string SocketPath(TRemoteHandle handle) {
    return RemoteSocketFolder() + "/w" + std::to_string(handle) + ".sock";
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // An equal size is refused too, because one byte must remain for the terminating zero that
    // memset left.
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    return true;
}

// A connection to the number's socket, or -1. A socket file nobody listens
// on is left over by a program that ended: it is removed.
int Connect(TRemoteHandle target) {
    // Zero stands for "no window" and never names a socket.
    if (target == 0) return -1;
    const std::string path = SocketPath(target);
    sockaddr_un addr;
    if (!FillAddress(path, addr)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno == EAGAIN || errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int err = 0;
            socklen_t len = sizeof err;
            if (::poll(&p, 1, FrameTimeoutMs) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 &&
                err == 0)
                return fd;
        } else if (errno == ECONNREFUSED) {
            ::unlink(path.c_str());
        }
        ::close(fd);
        return -1;
    }
    return fd;
}

void ServeConnection(int fd, TRemoteHandle self);

// Serves every pending connection of one listening socket.
int ServeListener(TRemoteHandle handle) {
    int served = 0;
    for (;;) {
        // Looked up afresh for each connection: serving the last one ran window code that may have
        // unpublished this window and closed its socket.
        auto it = Windows().byHandle.find(handle);
        if (it == Windows().byHandle.end()) return served;
        const int fd = ::accept4(it->second.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // The listening socket is non-blocking, so accept4 fails as soon as the queue is empty,
        // which ends the loop.
        if (fd < 0) return served;
        ServeConnection(fd, handle);
        ::close(fd);
        ++served;
    }
}

void ServeConnection(int fd, TRemoteHandle self) {
    const int64_t deadline = NowMs() + FrameTimeoutMs;
    char header[HeaderSize];
    TFrame f;
    // Leaving without an answer makes the caller close the connection; a waiting sender then reads
    // end of stream and reports failure with 0.
    if (!Transfer(fd, header, HeaderSize, false, deadline) || !Decode(header, f) || f.target != self) return;
    // The block with a zero byte after it, so that text handlers stop there.
    std::vector<char> data(static_cast<size_t>(f.dataLength) + 1, '\0');
    // The data gets a time limit of its own, counted from here, not what the header left over.
    if (f.dataLength && !Transfer(fd, data.data(), f.dataLength, false, NowMs() + FrameTimeoutMs)) return;
    HWND hwnd = PublishedWindow(self);
    if (!hwnd || !IsWindow(hwnd)) return;
    LRESULT result = 0;
    switch (f.kind) {
        case TFrameKind::Post:
            // No answer follows, as the sender of a post does not wait for one.
            PostMessage(hwnd, f.msg, static_cast<WPARAM>(f.wp), static_cast<LPARAM>(f.lp));
            return;
        case TFrameKind::Send:
            result = SendMessage(hwnd, f.msg, static_cast<WPARAM>(f.wp), static_cast<LPARAM>(f.lp));
            break;
        case TFrameKind::CopyData: {
            COPYDATASTRUCT cds;
            cds.dwData = static_cast<uintptr_t>(f.lp);
            cds.cbData = f.dataLength;
            // Points into the local buffer, which is gone when this function returns; a handler
            // that wants the block later has to copy it.
            cds.lpData = data.data();
            result = SendMessage(hwnd, WM_COPYDATA, static_cast<WPARAM>(f.from), reinterpret_cast<LPARAM>(&cds));
            break;
        }
    }
    // The answer is always eight bytes on the wire, matching the int64_t that Request reads.
    int64_t r = result;
    Transfer(fd, reinterpret_cast<char*>(&r), sizeof r, true, NowMs() + FrameTimeoutMs);
}

void WatchWithQt(TRemoteHandle handle, TPublished& p) {
    // Does nothing if a notifier exists, so repeated calls do not serve a window twice. Without a
    // QCoreApplication nothing is installed, and a later call can still do it.
    if (!Windows().qtPump || !QCoreApplication::instance() || p.notifier) return;
    p.notifier = std::make_unique<QSocketNotifier>(p.listenFd, QSocketNotifier::Read);
    // Captures the number and not the TPublished entry, so ServeListener checks the registry again
    // and copes with a window unpublished meanwhile.
    QObject::connect(p.notifier.get(), &QSocketNotifier::activated, [handle] { ServeListener(handle); });
}

// Sends a frame and, for a waiting send, waits for the answer while serving
// this program's own windows.
LRESULT Request(const TFrame& frame, const void* data, bool* ok, int timeoutMs) {
    // Cleared first, so every early return below reports failure; it becomes true only after a
    // written post or a complete answer.
    if (ok) *ok = false;
    const int fd = Connect(frame.target);
    if (fd < 0) return 0;
    std::string bytes = Encode(frame);
    if (frame.dataLength) bytes.append(static_cast<const char*>(data), frame.dataLength);
    // At least one second, and more from about 10 MB on: a block of 16 MiB makes 16777253 bytes
    // with the header and gets 1677 ms.
    const int64_t writeDeadline = NowMs() + std::max(FrameTimeoutMs, static_cast<int>(bytes.size() / 10000));
    if (!Transfer(fd, bytes.data(), bytes.size(), true, writeDeadline)) {
        ::close(fd);
        return 0;
    }
    // For a post, success means that the whole frame was written to the socket; the receiver
    // confirms nothing.
    if (frame.kind == TFrameKind::Post) {
        ::close(fd);
        if (ok) *ok = true;
        return 0;
    }
    const int64_t deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
    for (;;) {
        // Rebuilt in every round because served handlers can publish or unpublish windows. Slot 0
        // is the awaited answer, so slot i belongs to handles[i - 1].
        std::vector<pollfd> fds{{fd, POLLIN, 0}};
        std::vector<TRemoteHandle> handles;
        for (const auto& [h, p] : Windows().byHandle) {
            fds.push_back({p.listenFd, POLLIN, 0});
            handles.push_back(h);
        }
        const int64_t left = deadline < 0 ? -1 : deadline - NowMs();
        if (deadline >= 0 && left <= 0) break;
        const int r = ::poll(fds.data(), fds.size(), static_cast<int>(left));
        if (r < 0 && errno != EINTR) break;
        // Without this, two programs sending to each other would both wait, neither answering the
        // other. An interrupted poll leaves revents at zero, so nothing is served by mistake.
        for (size_t i = 1; i < fds.size(); ++i)
            if (fds[i].revents & POLLIN) ServeListener(handles[i - 1]);  // served while waiting
        // A hang-up or error also goes to the read, which then fails and ends the wait with 0 when
        // the peer died before answering.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            int64_t result = 0;
            const bool got = Transfer(fd, reinterpret_cast<char*>(&result), sizeof result, false,
                                      NowMs() + FrameTimeoutMs);
            ::close(fd);
            if (got && ok) *ok = true;
            return got ? static_cast<LRESULT>(result) : 0;
        }
    }
    ::close(fd);
    return 0;
}

}  // namespace

std::string RemoteSocketFolder() {
    // Worked out once; later changes of the environment have no effect, so all sockets of a run
    // share one folder. An empty result is kept as well, and PublishWindow then gives 0.
    static const std::string folder = [] {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::string f;
        // Only an absolute path is accepted, since a relative one would depend on the working
        // directory.
        if (runtime && *runtime == '/') f = FolderOrEmpty(std::string(runtime) + "/vendaro");
        if (f.empty()) {
            std::string temp = platform::os::GetTempDirectoryName();  // private, with '/'
            if (!temp.empty()) f = FolderOrEmpty(temp + "sockets");
        }
        return f;
    }();
    return folder;
}

TRemoteHandle PublishWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) return 0;
    // Keeps one entry for each window, which UnpublishWindow relies on when it stops at the first
    // match.
    if (const TRemoteHandle h = PublishedHandle(hwnd)) return h;
    if (RemoteSocketFolder().empty()) return 0;
    TRegistryOfWindows& w = Windows();
    // 23 bits of the process number above 8 bits of sequence: process 1234 with sequence 1 gives
    // 1234 * 256 + 1 = 315905.
    const uint32_t pid = static_cast<uint32_t>(::getpid()) & 0x7FFFFF;
    for (int attempt = 0; attempt < 255; ++attempt) {
        // Cycles through 1 to 255 and skips 0, so the low byte, and with it the handle, is never
        // zero.
        w.sequence = w.sequence % 255 + 1;
        const TRemoteHandle handle = (pid << 8) | w.sequence;
        if (w.byHandle.count(handle)) continue;
        const std::string path = SocketPath(handle);
        sockaddr_un addr;
        if (!FillAddress(path, addr)) return 0;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            // Left over by an ended program of the same process number.
            const int probe = Connect(handle);
            // Either way the loop moves on to the next sequence number: a live listener keeps its
            // socket, and a leftover file is removed but its number is not retried in this round.
            if (probe >= 0) {
                ::close(probe);
                continue;
            }
            ::unlink(path.c_str());
            continue;
        }
        ::chmod(path.c_str(), 0600);
        if (::listen(fd, 64) != 0) {
            ::close(fd);
            ::unlink(path.c_str());
            return 0;
        }
        // Entered only after listen succeeded, so every registry entry holds an open listening
        // socket. References into a std::map stay valid when other entries are added.
        TPublished& p = w.byHandle[handle];
        p.hwnd = hwnd;
        p.listenFd = fd;
        p.path = path;
        if (QCoreApplication::instance()) w.qtPump = true;
        WatchWithQt(handle, p);
        return handle;
    }
    return 0;
}

void UnpublishWindow(HWND hwnd) {
    auto& map = Windows().byHandle;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it->second.hwnd != hwnd) continue;
        // Same order as in the registry's destructor: notifier, descriptor, file.
        it->second.notifier.reset();
        ::close(it->second.listenFd);
        ::unlink(it->second.path.c_str());
        map.erase(it);
        // Leaves at once, because erase has invalidated the iterator.
        return;
    }
}

HWND PublishedWindow(TRemoteHandle handle) {
    const auto it = Windows().byHandle.find(handle);
    return it == Windows().byHandle.end() ? nullptr : it->second.hwnd;
}

TRemoteHandle PublishedHandle(HWND hwnd) {
    for (const auto& [h, p] : Windows().byHandle)
        if (p.hwnd == hwnd) return h;
    return 0;
}

bool PostRemoteMessage(TRemoteHandle target, UINT msg, WPARAM wp, LPARAM lp) {
    TFrame f;
    f.kind = TFrameKind::Post;
    f.target = target;
    f.msg = msg;
    f.wp = wp;
    f.lp = lp;
    bool ok = false;
    // The timeout has no effect on a post, as Request returns before the waiting loop.
    Request(f, nullptr, &ok, -1);
    return ok;
}

LRESULT SendRemoteMessage(TRemoteHandle target, UINT msg, WPARAM wp, LPARAM lp, bool* ok, int timeoutMs) {
    TFrame f;
    f.kind = TFrameKind::Send;
    f.target = target;
    f.msg = msg;
    f.wp = wp;
    f.lp = lp;
    return Request(f, nullptr, ok, timeoutMs);
}

LRESULT SendRemoteCopyData(TRemoteHandle target, TRemoteHandle from, uintptr_t dwData, const void* data,
                           uint32_t size, bool* ok, int timeoutMs) {
    if (ok) *ok = false;
    // Refused before connecting, by the same limit Decode applies; a null block is accepted only
    // with size 0.
    if (size > MaxCopyDataSize || (size && !data)) return 0;
    TFrame f;
    f.kind = TFrameKind::CopyData;
    f.target = target;
    f.msg = WM_COPYDATA;
    f.from = from;
    f.wp = from;
    // dwData travels in the lParam field and is cast back by ServeConnection, which builds the
    // real lParam from its own COPYDATASTRUCT.
    f.lp = static_cast<int64_t>(dwData);
    f.dataLength = size;
    return Request(f, data, ok, timeoutMs);
}

int ServeRemoteMessages(int timeoutMs) {
    std::vector<pollfd> fds;
    std::vector<TRemoteHandle> handles;
    for (const auto& [h, p] : Windows().byHandle) {
        fds.push_back({p.listenFd, POLLIN, 0});
        handles.push_back(h);
    }
    // With nothing published this returns at once, even for a timeout of -1, because no request
    // could ever end the wait.
    if (fds.empty()) return 0;
    const int r = ::poll(fds.data(), fds.size(), timeoutMs);
    // Timeout, interruption and error all count as nothing served.
    if (r <= 0) return 0;
    int served = 0;
    for (size_t i = 0; i < fds.size(); ++i)
        if (fds[i].revents & POLLIN) served += ServeListener(handles[i]);
    return served;
}

void InstallQtRemotePump() {
    // Set before the loop because WatchWithQt checks it. Windows that already have a notifier keep
    // it.
    Windows().qtPump = true;
    for (auto& [h, p] : Windows().byHandle) WatchWithQt(h, p);
}

}  // namespace platform::win
