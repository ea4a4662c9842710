#pragma once
// TCP sockets for the engine's remote client and the test server: a blocking
// stream socket with waits bounded in time, connect by host name or address
// and by service name or port, and listening on the loopback address only.
// Descriptors are opened close-on-exec; writing to a closed peer raises no
// signal. A failing call records the socket error code in the numbering the
// engine shows (Windows socket error numbers, SetLastSocketError).
//
// Threads: a socket is used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::os {

// Windows socket error numbers of the failures the engine records.
inline constexpr uint32_t WSAEINTR = 10004;
inline constexpr uint32_t WSAEACCES = 10013;
inline constexpr uint32_t WSAEINVAL = 10022;
inline constexpr uint32_t WSAEMFILE = 10024;
inline constexpr uint32_t WSAEADDRINUSE = 10048;
inline constexpr uint32_t WSAENETUNREACH = 10051;
inline constexpr uint32_t WSAECONNABORTED = 10053;
inline constexpr uint32_t WSAECONNRESET = 10054;
inline constexpr uint32_t WSAESHUTDOWN = 10058;
inline constexpr uint32_t WSAETIMEDOUT = 10060;
inline constexpr uint32_t WSAECONNREFUSED = 10061;
inline constexpr uint32_t WSAEHOSTUNREACH = 10065;
inline constexpr uint32_t WSAHOST_NOT_FOUND = 11001;
inline constexpr uint32_t WSATYPE_NOT_FOUND = 10109;
// The socket error number for an errno value.
uint32_t SocketErrorFromErrno(int error);

class Socket {
public:
    enum class Wait { Readable, TimedOut, Lost };

    Socket() = default;
    ~Socket();
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // A connected socket to the host (a name or a numeric address) at the
    // service (a name, looked up as TCP service) or, without one, the port;
    // not open on failure.
    static Socket Connect(std::string_view host, std::string_view service, int port);
    // A socket listening on 127.0.0.1 at the port (0: a free port chosen by
    // the system; LocalPort tells which); not open on failure.
    static Socket ListenLoopback(int port, int backlog = 16);

    bool IsOpen() const { return fd_ >= 0; }
    void Close();
    // The port the socket is bound to locally; 0 when unknown.
    int LocalPort() const;

    // Waits up to timeoutMs for a connection; an open socket for it, or a
    // closed one after the wait or on failure.
    Socket Accept(int timeoutMs);
    // Writes at most n bytes; the count written, 0 on failure.
    size_t Send(const void* data, size_t n);
    // Waits up to timeoutMs (negative: without end) until data or the end of
    // the stream can be read.
    Wait WaitReadable(int timeoutMs);
    // Reads at most n bytes; 0 at the end of the stream or on failure.
    size_t Receive(void* data, size_t n);
    // Ends both directions; a peer's reads then end.
    void Shutdown();

private:
    explicit Socket(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace platform::os
