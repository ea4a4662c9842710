#pragma once
// A small database server for the engine's remote client tests: it listens
// on a loopback TCP port, speaks the client's frames and answers the
// session-level requests by running them on a local server-side session of
// the engine over one data directory. Each database name is a folder below
// that directory ("Memory" is the in-memory database). Requests it does not
// serve get the engine error reply 11299, never a dropped connection.
//
// Users and their passwords come from a file of "name:password" lines; without
// one no login is accepted.
//
// Threads: one thread per connection; a server session is used by one
// connection at a time (a reconnect takes it over) under its own lock.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/storage/remoteframes.h"
#include "platform/os/socket.h"

namespace korund_server {

struct TServerOptions {
    std::string DataDirectory;  // native path
    // Where each session's private directory (the results of its SELECTs)
    // is made; empty: a fresh folder in the system's temporary folder,
    // removed when the server ends.
    std::string PrivateDirectory;
    std::string UsersFile;
    int Port = 0;               // 0: a free port
    // The engine version reported to clients (fixed point, 32700 = 3.27):
    // an older one has clients speak the forms of that version.
    int64_t Version = korund::ClientEngineVersion;
};

struct TServerSession;

class TKorundServer {
public:
    explicit TKorundServer(TServerOptions options);
    ~TKorundServer();

    // Reads the users file and listens; false with a message when it cannot.
    bool Start(std::string& message);
    int Port() const { return port_; }
    // Accepts connections until Stop (each served on a thread of its own).
    void Run();
    void Stop() { stopping_ = true; }
    // The folder of a database name: a folder right below the data
    // directory, with a trailing '/'; 11294 for any other name.
    std::string DatabaseDirectory(const std::string& name) const;
    // A new session's private directory (made), with a trailing '/'.
    std::string SessionPrivateDirectory(int32_t id) const;

private:
    void Serve(platform::os::Socket socket);

    TServerOptions options_;
    std::string privateRoot_;
    bool ownPrivateRoot_ = false;
    platform::os::Socket listener_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::map<std::string, std::string> users_;
    std::mutex sessionsLock_;
    std::map<int32_t, std::shared_ptr<TServerSession>> sessions_;
    int32_t lastSessionId_ = 0;

    friend class TConnection;
};

}  // namespace korund_server
