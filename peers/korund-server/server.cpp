#include "server.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/storage/baseroutines.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/errors.h"
#include "engine/storage/leio.h"
#include "engine/storage/remoteframes.h"
#include "engine/storage/requestcodes.h"
#include "engine/storage/session.h"
#include "platform/os/paths.h"

namespace korund_server {

using namespace korund;

// The engine version this server reports.
constexpr int64_t ServerEngineVersion = ClientEngineVersion;
// How often a waiting connection looks at the stop flag.
constexpr int StopCheckMs = 200;

struct TServerSession {
    explicit TServerSession(int32_t id) : Id(id) {}
    ~TServerSession() {
        for (auto& entry : Databases) {
            TDataDirectory* d = entry.second;
            CloseDirectory(Local, d, /*noRequest=*/true);
        }
    }
    TServerSession(const TServerSession&) = delete;
    TServerSession& operator=(const TServerSession&) = delete;

    const int32_t Id;
    std::mutex Lock;
    TDataSession Local{/*serverSide=*/true};
    bool Lan = true;
    bool LoggedIn = false;
    std::map<int32_t, TDataDirectory*> Databases;
    int32_t LastHandle = 0;
};

// One client connection: reads request frames, runs them and writes the
// replies.
class TConnection {
public:
    TConnection(TKorundServer& server, platform::os::Socket socket) : server_(server), socket_(std::move(socket)) {}

    void Run() {
        while (!server_.stopping_) {
            bool malformed = false;
            if (!ReadFrame(malformed)) {
                if (malformed) SendError(KORUND_UNCOMPRESS, {}, /*compress=*/false);
                break;
            }
            if (!Answer()) break;
        }
        socket_.Close();
    }

private:
    struct THandler {
        uint16_t Code;
        bool NeedsLogin;
        void (TConnection::*Handle)();
    };
    static const THandler Handlers[];
    static const THandler* FindHandler(uint16_t code);

    bool WaitReadable() {
        for (;;) {
            if (server_.stopping_) return false;
            switch (socket_.WaitReadable(StopCheckMs)) {
                case platform::os::Socket::Wait::Readable: return true;
                case platform::os::Socket::Wait::TimedOut: continue;
                case platform::os::Socket::Wait::Lost: return false;
            }
        }
    }

    bool ReadExactly(uint8_t* data, size_t n) {
        for (size_t done = 0; done < n;) {
            if (!WaitReadable()) return false;
            const size_t got = socket_.Receive(data + done, std::min(n - done, FrameTransferPiece));
            if (got == 0) return false;
            done += got;
        }
        return true;
    }

    bool ReadFrame(bool& malformed) {
        uint8_t head[4];
        if (!ReadExactly(head, sizeof head)) return false;
        uint8_t* frame = nullptr;
        try {
            frame = request_.Prepare(le::I32(head));
        } catch (const EKorundEngineError&) {
            malformed = true;
            return false;
        }
        code_ = 0;
        if (!ReadExactly(frame + 4, request_.TotalLength() - 4)) return false;
        code_ = le::U16(frame + 4);
        return true;
    }

    bool IsHandshake() const { return code_ == REQUEST_CONNECTPARAMS || code_ == REQUEST_RECONNECT; }
    bool Compressed() const { return session_ && !session_->Lan && !IsHandshake(); }

    // Runs the request in the buffer; false when the connection ends.
    bool Answer() {
        const bool compressedRequest = Compressed();
        try {
            request_.Unpack(compressedRequest);
        } catch (const EKorundEngineError& e) {
            SendError(e.ErrorCode, {}, compressedRequest);
            return false;
        }
        reply_.SetCode(0);
        reply_.Begin();
        closeAfter_ = false;
        std::unique_lock<std::mutex> held;
        if (session_) held = std::unique_lock<std::mutex>(session_->Lock);
        try {
            Dispatch();
        } catch (const EKorundEngineError& e) {
            const std::array<std::string, 6> texts = {e.ErrorUserName,  e.ErrorDatabaseName, e.ErrorTableName,
                                                      e.ErrorFieldName, e.ErrorIndexName,    e.ErrorExtraText};
            if (held.owns_lock()) held.unlock();
            return SendError(e.ErrorCode, texts, Compressed()) && !closeAfter_;
        } catch (const std::exception& e) {
            if (held.owns_lock()) held.unlock();
            return SendError(KORUND_REMOTEUNKNOWN, {"", "", "", "", "", e.what()}, Compressed()) && !closeAfter_;
        }
        if (held.owns_lock()) held.unlock();
        reply_.Finish(Compressed());
        return Send() && !closeAfter_;
    }

    void Dispatch() {
        const THandler* handler = FindHandler(code_);
        if (!handler) RaiseError(KORUND_REMOTEINVREQUEST);
        if (code_ != REQUEST_CONNECTPARAMS && code_ != REQUEST_RECONNECT && !session_)
            RaiseError(KORUND_REMOTEINVREQUEST);
        if (handler->NeedsLogin && !session_->LoggedIn) RaiseError(KORUND_REMOTENOTAUTH);
        (this->*handler->Handle)();
    }

    bool SendError(uint16_t code, const std::array<std::string, 6>& texts, bool compress) {
        reply_.SetCode(code);
        reply_.Begin();
        for (const std::string& t : texts) reply_.WriteText(t);
        reply_.Finish(compress);
        return Send();
    }

    bool Send() {
        for (size_t done = 0; done < reply_.Size();) {
            const size_t n = socket_.Send(reply_.Data() + done, std::min(reply_.Size() - done, FrameTransferPiece));
            if (n == 0) return false;
            done += n;
        }
        return true;
    }

    TDataDirectory* Database(int32_t handle) {
        auto it = session_->Databases.find(handle);
        if (it == session_->Databases.end()) RaiseError(KORUND_REMOTEINVDB);
        return it->second;
    }

    // ---- Requests ----

    void ConnectParams() {
        request_.ReadI64();  // the client's engine version
        const bool lan = request_.ReadFlag();
        request_.ReadText();  // computer name and process id
        request_.ReadI32();   // thread id
        std::lock_guard<std::mutex> guard(server_.sessionsLock_);
        auto created = std::make_shared<TServerSession>(++server_.lastSessionId_);
        created->Lan = lan;
        server_.sessions_[created->Id] = created;
        session_ = created;
        reply_.WriteI32(created->Id);
        reply_.WriteI64(ServerEngineVersion);
    }

    void Reconnect() {
        request_.ReadI64();
        const int32_t id = request_.ReadI32();
        const bool lan = request_.ReadFlag();
        request_.ReadText();
        request_.ReadI32();
        std::shared_ptr<TServerSession> found;
        {
            std::lock_guard<std::mutex> guard(server_.sessionsLock_);
            auto it = server_.sessions_.find(id);
            if (it != server_.sessions_.end()) found = it->second;
        }
        if (!found) RaiseError(KORUND_REMOTEINVREQUEST);
        session_ = std::move(found);
        std::lock_guard<std::mutex> held(session_->Lock);
        session_->Lan = lan;
    }

    void Login() {
        const std::string user = request_.ReadText();
        const std::string password = request_.ReadText();
        auto it = server_.users_.find(user);
        if (user.empty() || it == server_.users_.end() || it->second != password) RaiseError(KORUND_REMOTEINVLOGIN);
        session_->LoggedIn = true;
    }

    void Logout() {
        session_->LoggedIn = false;
        {
            std::lock_guard<std::mutex> guard(server_.sessionsLock_);
            server_.sessions_.erase(session_->Id);
        }
        closeAfter_ = true;
    }

    void SessionParams() {
        TDataSession& s = session_->Local;
        const bool flush = request_.ReadFlag();
        const bool strict = request_.ReadFlag();
        const uint8_t retries = request_.ReadU8();
        const uint16_t wait = request_.ReadU16();
        // The lock protocol comes before the progress steps, from clients
        // that know this server's version.
        const bool withProtocol = request_.Remaining() > 6;
        const uint8_t protocol = withProtocol ? request_.ReadU8() : static_cast<uint8_t>(s.LockProtocol());
        const uint16_t steps = request_.ReadU16();
        s.SetForceBufferFlush(flush);
        s.SetStrictChangeDetection(strict);
        s.SetLockRetryCount(retries);
        s.SetLockWaitTime(wait);
        s.SetLockProtocol(protocol == lpOptimistic ? lpOptimistic : lpPessimistic);
        s.SetProgressSteps(steps);
    }

    void AddPassword() { session_->Local.AddPassword(request_.ReadText()); }
    void RemovePassword() { session_->Local.RemovePassword(request_.ReadText()); }
    void RemoveAllPasswords() { session_->Local.RemoveAllPasswords(); }

    void OpenDatabase() {
        const std::string name = TrimText(request_.ReadText());
        std::string directory;
        if (!SameName(name, MemoryDatabaseName)) {
            // A database is a folder right below the data directory.
            const bool plain = !name.empty() && name != "." && name != ".." &&
                               name.find_first_of("\\/:") == std::string::npos;
            const std::optional<std::string> path =
                plain ? platform::os::ResolvePath(name, server_.options_.DataDirectory) : std::nullopt;
            std::error_code ec;
            if (!path || !std::filesystem::is_directory(*path, ec)) RaiseError(KORUND_REMOTENODB, {}, {}, name);
            directory = *path + "/";
        }
        TDataDirectory* d = OpenDirectory(session_->Local, name, directory);
        const int32_t handle = ++session_->LastHandle;
        session_->Databases[handle] = d;
        reply_.WriteI32(handle);
    }

    void CloseDatabase() {
        const int32_t handle = request_.ReadI32();
        TDataDirectory* d = Database(handle);
        session_->Databases.erase(handle);
        CloseDirectory(session_->Local, d, /*noRequest=*/true);
    }

    void StartTransaction() { Database(request_.ReadI32())->StartTransaction(/*noRequest=*/true); }

    void Commit() {
        TDataDirectory* d = Database(request_.ReadI32());
        const bool end = request_.ReadFlag();
        const bool flush = request_.ReadFlag();
        d->Commit(end, flush, /*noRequest=*/true);
    }

    void Rollback() { Database(request_.ReadI32())->Rollback(/*noRequest=*/true); }

    void TableExists() {
        TDataDirectory* d = Database(request_.ReadI32());
        const std::string name = request_.ReadText(MaxFrameLength);
        const bool inMemory = request_.ReadFlag();
        reply_.WriteFlag(d->TableExists(name, inMemory));
    }

    TKorundServer& server_;
    platform::os::Socket socket_;
    std::shared_ptr<TServerSession> session_;
    TFrameReader request_;
    TFrameWriter reply_;
    uint16_t code_ = 0;
    bool closeAfter_ = false;
};

const TConnection::THandler TConnection::Handlers[] = {
    {REQUEST_CONNECTPARAMS, false, &TConnection::ConnectParams},
    {REQUEST_RECONNECT, false, &TConnection::Reconnect},
    {REQUEST_LOGIN, false, &TConnection::Login},
    {REQUEST_LOGOUT, false, &TConnection::Logout},
    {REQUEST_SESSIONPARAMS, true, &TConnection::SessionParams},
    {REQUEST_ADDPASSWORD, true, &TConnection::AddPassword},
    {REQUEST_DELPASSWORD, true, &TConnection::RemovePassword},
    {REQUEST_DELALLPASSWORDS, true, &TConnection::RemoveAllPasswords},
    {REQUEST_OPENDATADIR, true, &TConnection::OpenDatabase},
    {REQUEST_CLOSEDATADIR, true, &TConnection::CloseDatabase},
    {REQUEST_STARTTXN, true, &TConnection::StartTransaction},
    {REQUEST_COMMITTXN, true, &TConnection::Commit},
    {REQUEST_ROLLBACKTXN, true, &TConnection::Rollback},
    {REQUEST_TABLEEXISTS, true, &TConnection::TableExists},
};

const TConnection::THandler* TConnection::FindHandler(uint16_t code) {
    for (const THandler& h : Handlers)
        if (h.Code == code) return &h;
    return nullptr;
}

// ---- Server ----

TKorundServer::TKorundServer(TServerOptions options) : options_(std::move(options)) {}

TKorundServer::~TKorundServer() = default;

bool TKorundServer::Start(std::string& message) {
    std::error_code ec;
    if (options_.DataDirectory.empty() || !std::filesystem::is_directory(options_.DataDirectory, ec)) {
        message = "no data directory: " + options_.DataDirectory;
        return false;
    }
    if (!options_.UsersFile.empty()) {
        std::ifstream in(options_.UsersFile);
        if (!in) {
            message = "cannot read the users file: " + options_.UsersFile;
            return false;
        }
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const size_t colon = line.find(':');
            if (colon == std::string::npos || colon == 0) continue;
            users_[line.substr(0, colon)] = line.substr(colon + 1);
        }
    }
    listener_ = platform::os::Socket::ListenLoopback(options_.Port);
    if (!listener_.IsOpen()) {
        message = "cannot listen on port " + std::to_string(options_.Port);
        return false;
    }
    port_ = listener_.LocalPort();
    return true;
}

void TKorundServer::Run() {
    std::vector<std::thread> threads;
    while (!stopping_) {
        platform::os::Socket accepted = listener_.Accept(StopCheckMs);
        if (!accepted.IsOpen()) continue;
        threads.emplace_back([this, s = std::move(accepted)]() mutable { Serve(std::move(s)); });
    }
    for (std::thread& t : threads) t.join();
    std::lock_guard<std::mutex> guard(sessionsLock_);
    sessions_.clear();
}

void TKorundServer::Serve(platform::os::Socket socket) {
    TConnection connection(*this, std::move(socket));
    connection.Run();
}

}  // namespace korund_server
