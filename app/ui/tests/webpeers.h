/*
 * Gives a test an HTTP or FTP server on loopback that answers with pages or files put in through
 * Set. TTcpServer owns the listening socket and one thread, which accepts a connection, hands it
 * to the derived class's Serve and closes it before taking the next. The test's thread and the
 * serving thread share the page and file maps under a mutex, while the stop flag and the request
 * counter are atomics. Waits are cut into short polls that look at the stop flag, so destroying a
 * server ends its thread soon.
 */
#pragma once
// Small HTTP and FTP servers on 127.0.0.1 for the version check's tests.
// Each listens on a free port and answers in a thread of its own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace webpeers {

// Returns a listening socket that the caller has to close, and writes the chosen port to port.
// Clients can connect as soon as this returns, because the kernel queues them until someone
// accepts.
inline int Listen(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, so tests running side by side don't collide;
    // getsockname below reads back which one it was.
    a.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 8);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// Waits for a connection; -1 when stopped or after the timeout.
inline int Accept(int listener, const std::atomic<bool>& stop, int timeoutMs = 10000) {
    // Waits in slices of 50 ms so that a change of stop is seen quickly: the default 10000 ms is
    // at most 200 polls. The caller owns the returned connection.
    for (int waited = 0; !stop && waited < timeoutMs; waited += 50) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    return -1;
}

inline bool SendAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a peer that has
        // gone into an error result; without it SIGPIPE would end the whole test process.
        const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}
inline bool SendAll(int fd, const std::string& s) { return SendAll(fd, s.data(), s.size()); }

// Reads a line ending in LF (without CR LF); false at the end.
inline bool ReadLine(int fd, std::string& line, const std::atomic<bool>& stop) {
    line.clear();
    char c;
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        // Reading one byte at a time leaves everything after the LF in the socket for the next
        // call. If the peer closes before an LF, the result is false although line may hold the
        // partial text.
        if (::recv(fd, &c, 1, 0) != 1) return false;
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        line += c;
    }
    return false;
}

// Accepts connections on a free port and serves them one after the other
// in a thread of its own. Derived servers start it when they are made and
// stop it before they go.
class TTcpServer {
public:
    // The listener is open before the thread starts, so Port is valid from construction on.
    TTcpServer() : listener_(Listen(port_)) {}
    virtual ~TTcpServer() { ::close(listener_); }
    int Port() const { return port_; }

protected:
    virtual void Serve(int connection) = 0;
    // Called from the derived constructor's body, when the mutex and map that Serve uses already
    // exist.
    void StartServing() {
        thread_ = std::thread([this] {
            while (!stop_) {
                const int c = Accept(listener_, stop_, 200);
                // A wait that runs out gives -1 and only leads back to the check of stop_.
                if (c < 0) continue;
                Serve(c);
                ::close(c);
            }
        });
    }
    // Has to run in the derived destructor: the thread calls the virtual Serve and uses the
    // derived members, which are gone by the time the base destructor runs. A thread still
    // joinable at its own destruction would end the process.
    void StopServing() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::atomic<bool> stop_{false};

private:
    // Has to stay declared before listener_: members are initialised in this order, and Listen
    // writes the port here. The other way round, the 0 would overwrite it.
    int port_ = 0;
    int listener_;
    std::thread thread_;
};

struct THttpPage {
    int Status = 200;
    std::string Body;
    uint64_t Bytes = 0;  // above 0: a body of that many bytes of 'x' instead
    int DelayMs = 0;     // before the answer
};

class THttpServer : public TTcpServer {
public:
    THttpServer() { StartServing(); }
    ~THttpServer() override { StopServing(); }
    // May be called while the server runs; the next request for that path gets the new page.
    void Set(const std::string& path, THttpPage page) {
        std::lock_guard<std::mutex> g(m_);
        pages_[path] = std::move(page);
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(Port()); }
    int Requests() const { return requests_; }

private:
    void Serve(int c) override {
        std::string line, path;
        if (!ReadLine(c, line, stop_)) return;
        const size_t a = line.find(' '), b = line.find(' ', a + 1);
        // For "GET /a HTTP/1.1" the blanks are at 3 and 6, so the path is the two characters "/a".
        // Keys given to Set therefore need the leading slash. A line without two blanks leaves the
        // path empty.
        if (a != std::string::npos && b != std::string::npos) path = line.substr(a + 1, b - a - 1);
        // The headers are read up to the blank line though nothing uses them: closing a socket
        // with unread input can reset the connection and lose the answer.
        while (ReadLine(c, line, stop_) && !line.empty()) {
        }
        // Counted before the lookup and the delay, so unknown paths and answers still waiting are
        // included.
        ++requests_;
        THttpPage page;
        {
            std::lock_guard<std::mutex> g(m_);
            auto it = pages_.find(path);
            // The page is copied under the lock, so the delay and the sending below don't block
            // Set.
            page = it == pages_.end() ? THttpPage{404, "nicht da", 0, 0} : it->second;
        }
        // The delay runs in steps of 20 ms and is rounded up: 50 gives three steps, 60 ms.
        for (int waited = 0; waited < page.DelayMs && !stop_; waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const uint64_t length = page.Bytes ? page.Bytes : page.Body.size();
        SendAll(c, "HTTP/1.1 " + std::to_string(page.Status) + " X\r\nContent-Type: text/html\r\nContent-Length: " +
                       std::to_string(length) + "\r\nConnection: close\r\n\r\n");
        if (!page.Bytes) {
            SendAll(c, page.Body);
            return;
        }
        const std::string chunk(65536, 'x');
        // The last piece is cut to the rest: 100000 bytes go out as 65536 and 34464, which matches
        // the announced length.
        for (uint64_t sent = 0; sent < page.Bytes && !stop_; sent += chunk.size())
            if (!SendAll(c, chunk.data(), std::min<uint64_t>(chunk.size(), page.Bytes - sent))) return;
    }

    std::atomic<int> requests_{0};
    std::mutex m_;
    std::map<std::string, THttpPage> pages_;
};

// Passive FTP with USER, PASS, PWD, CWD, TYPE, EPSV, PASV, SIZE, RETR, QUIT.
class TFtpServer : public TTcpServer {
public:
    TFtpServer() { StartServing(); }
    ~TFtpServer() override { StopServing(); }
    void Set(const std::string& name, std::string content) {
        std::lock_guard<std::mutex> g(m_);
        files_[name] = std::move(content);
    }
    // The transfer of that file stops halfway with 426.
    void AbortAt(const std::string& name) {
        std::lock_guard<std::mutex> g(m_);
        abort_ = name;
    }
    std::string Host() const { return "127.0.0.1:" + std::to_string(Port()); }
    std::string User() {
        std::lock_guard<std::mutex> g(m_);
        return user_;
    }
    std::string Password() {
        std::lock_guard<std::mutex> g(m_);
        return password_;
    }

private:
    void Serve(int c) override {
        SendAll(c, "220 bereit\r\n");
        std::string line;
        // The data listener opened by EPSV or PASV, -1 when there is none. It serves one RETR.
        int passive = -1;
        while (ReadLine(c, line, stop_)) {
            const std::string cmd = line.substr(0, line.find(' '));
            const std::string arg = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
            // Leading slashes are dropped, so "/a.exe" finds the file that was set as "a.exe".
            std::string name = arg;
            while (!name.empty() && name[0] == '/') name.erase(0, 1);
            // Taken after the line has been read, so waiting for a command doesn't block the
            // test's calls. It is held through a transfer, since the iterator into files_ is used
            // there.
            std::lock_guard<std::mutex> g(m_);
            if (cmd == "USER") {
                user_ = arg;
                SendAll(c, "331 Passwort\r\n");
            } else if (cmd == "PASS") {
                password_ = arg;
                SendAll(c, "230 angemeldet\r\n");
            } else if (cmd == "PWD") {
                SendAll(c, "257 \"/\"\r\n");
            } else if (cmd == "CWD") {
                SendAll(c, "250 ok\r\n");
            } else if (cmd == "TYPE") {
                SendAll(c, "200 ok\r\n");
            } else if (cmd == "EPSV" || cmd == "PASV") {
                // A repeated request replaces the earlier data listener, which would otherwise
                // stay open.
                if (passive >= 0) ::close(passive);
                int port = 0;
                passive = Listen(port);
                if (cmd == "EPSV")
                    SendAll(c, "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)\r\n");
                else
                    SendAll(c, "227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                                   std::to_string(port % 256) + ")\r\n");
            } else if (cmd == "SIZE") {
                auto it = files_.find(name);
                SendAll(c, it == files_.end() ? "550 nicht da\r\n" : "213 " + std::to_string(it->second.size()) + "\r\n");
            } else if (cmd == "RETR") {
                auto it = files_.find(name);
                if (it == files_.end() || passive < 0) {
                    SendAll(c, "550 nicht da\r\n");
                    continue;
                }
                SendAll(c, "150 sende\r\n");
                // The client may have connected before RETR; it then waits in the listener's queue
                // until this call.
                const int d = Accept(passive, stop_, 5000);
                const bool abort = name == abort_;
                if (d >= 0) {
                    // An aborted file sends half its bytes, rounded down, and then 426, while SIZE
                    // still reports the full size.
                    SendAll(d, it->second.data(), abort ? it->second.size() / 2 : it->second.size());
                    ::close(d);
                }
                ::close(passive);
                passive = -1;
                SendAll(c, abort ? "426 abgebrochen\r\n" : "226 fertig\r\n");
            } else if (cmd == "QUIT") {
                SendAll(c, "221 tschuess\r\n");
                break;
            } else {
                SendAll(c, "502 unbekannt\r\n");
            }
        }
        if (passive >= 0) ::close(passive);
    }

    std::mutex m_;
    std::map<std::string, std::string> files_;
    std::string abort_, user_, password_;
};

}  // namespace webpeers
