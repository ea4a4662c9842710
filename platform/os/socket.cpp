/*
 * Wraps a TCP descriptor that one object owns, -1 standing for none, and records failures of the
 * system calls as Winsock codes in the last socket error. Connect, ListenLoopback and Accept
 * produce sockets; an empty one means failure or, from Accept, perhaps a timeout. Data then goes
 * through Send and Receive, which give 0 when nothing was moved, with WaitReadable ahead of
 * Receive when the wait must be bounded.
 */
#include "platform/os/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os/lasterror.h"

namespace platform::os {

namespace {

void RecordErrno(int error) { SetLastSocketError(SocketErrorFromErrno(error)); }

// For EAI_SYSTEM the real cause is in errno, so this must run before another call changes it. An
// unknown service has its own code; the remaining lookup failures read as host not found.
void RecordLookupFailure(int rc) {
    if (rc == EAI_SYSTEM)
        RecordErrno(errno);
    else if (rc == EAI_SERVICE)
        SetLastSocketError(WSATYPE_NOT_FOUND);
    else
        SetLastSocketError(WSAHOST_NOT_FOUND);
}

}  // namespace

uint32_t SocketErrorFromErrno(int error) {
    switch (error) {
        case 0: return 0;
        case EINTR: return WSAEINTR;
        case EACCES: return WSAEACCES;
        case EMFILE: return WSAEMFILE;
        case EADDRINUSE: return WSAEADDRINUSE;
        case ENETUNREACH: return WSAENETUNREACH;
        case ECONNABORTED: return WSAECONNABORTED;
        case ECONNRESET: return WSAECONNRESET;
        case EPIPE: return WSAESHUTDOWN;
        case ETIMEDOUT: return WSAETIMEDOUT;
        case ECONNREFUSED: return WSAECONNREFUSED;
        case EHOSTUNREACH: return WSAEHOSTUNREACH;
        // Errors without a case end up here: ENETDOWN, for example, comes out as WSAEINVAL.
        default: return WSAEINVAL;
    }
}

Socket::~Socket() { Close(); }

// The source gives up its descriptor; otherwise both destructors would close the same number,
// which may by then belong to another file.
Socket::Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void Socket::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Socket Socket::Connect(std::string_view host, std::string_view service, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    const std::string node(host);
    const std::string serviceText = service.empty() ? std::to_string(port) : std::string(service);
    if (service.empty()) hints.ai_flags |= AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(node.c_str(), serviceText.c_str(), &hints, &found);
    if (rc != 0) {
        RecordLookupFailure(rc);
        return Socket();
    }
    // Holds the failure of the latest address tried, so when all of them fail the last one is
    // reported.
    int error = ECONNREFUSED;
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        int r;
        do r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        while (r != 0 && errno == EINTR);
        if (r == 0) {
            ::freeaddrinfo(found);
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return Socket(fd);
        }
        error = errno;
        ::close(fd);
    }
    ::freeaddrinfo(found);
    RecordErrno(error);
    return Socket();
}

Socket Socket::ListenLoopback(int port, int backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        RecordErrno(errno);
        return Socket();
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0) {
        RecordErrno(errno);
        ::close(fd);
        return Socket();
    }
    return Socket(fd);
}

int Socket::LocalPort() const {
    if (fd_ < 0) return 0;
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    return 0;
}

Socket Socket::Accept(int timeoutMs) {
    if (fd_ < 0) return Socket();
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, timeoutMs);
    if (r <= 0) return Socket();
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        RecordErrno(errno);
        return Socket();
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return Socket(fd);
}

// One successful send may take fewer than n bytes: if 300 of 1000 are taken it returns 300, and
// the caller must send the other 700.
size_t Socket::Send(const void* data, size_t n) {
    if (fd_ < 0 || n == 0) return 0;
    for (;;) {
        // MSG_NOSIGNAL makes a broken connection show up as EPIPE here instead of a SIGPIPE, which
        // by default ends the process.
        const ssize_t r = ::send(fd_, data, n, MSG_NOSIGNAL);
        if (r > 0) return static_cast<size_t>(r);
        if (r < 0 && errno == EINTR) continue;
        RecordErrno(r < 0 ? errno : EPIPE);
        return 0;
    }
}

Socket::Wait Socket::WaitReadable(int timeoutMs) {
    if (fd_ < 0) return Wait::Lost;
    pollfd p{fd_, POLLIN, 0};
    for (;;) {
        const int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            RecordErrno(errno);
            return Wait::Lost;
        }
        if (r == 0) {
            SetLastSocketError(WSAETIMEDOUT);
            return Wait::TimedOut;
        }
        // The end of the stream reads as readable; Receive then gives 0.
        if (p.revents & (POLLIN | POLLHUP)) return Wait::Readable;
        return Wait::Lost;
    }
}

size_t Socket::Receive(void* data, size_t n) {
    if (fd_ < 0 || n == 0) return 0;
    for (;;) {
        const ssize_t r = ::recv(fd_, data, n, 0);
        if (r > 0) return static_cast<size_t>(r);
        if (r < 0 && errno == EINTR) continue;
        // A recv of 0 means the peer ended its stream; it is recorded as ECONNRESET, so an orderly
        // end and a reset look the same to the caller.
        RecordErrno(r < 0 ? errno : ECONNRESET);
        return 0;
    }
}

void Socket::Shutdown() {
    // Ends both directions but keeps the descriptor, so its number cannot be reused while another
    // thread still works with it; Close releases it.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace platform::os
