/*
 * Routes requests to their handlers and runs the server from start to shutdown. Start checks the
 * options, loads the users, picks the private root and opens the port, and it must succeed before
 * Run. Run gives each accepted socket a thread, where a TConnection reads and answers the
 * requests, with the table below mapping request codes to its methods. Stop merely raises an
 * atomic flag that Run looks at between accepts. The session map is shared by the connection
 * threads, so it is emptied after they have all been joined.
 */
#include "server.h"

#include <stdlib.h>

#include <fstream>
#include <thread>

#include "connection.h"

namespace korund_server {

// The flag is false for connection parameters, reconnect, login and logout, and true for the
// requests that work inside a session. FindHandler takes the first row with a matching code, so
// row order has no effect as long as each code appears once. A new request needs a row here
// besides its method, or its code is not found.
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
    {REQUEST_CREATECURSOR, true, &TConnection::CreateCursor},
    {REQUEST_OPENCURSOR, true, &TConnection::OpenCursor},
    {REQUEST_CLOSECURSOR, true, &TConnection::CloseCursor},
    {REQUEST_FREECURSOR, true, &TConnection::FreeCursor},
    {REQUEST_SETTOBEGIN, true, &TConnection::SetToBegin},
    {REQUEST_SETTOEND, true, &TConnection::SetToEnd},
    {REQUEST_SETTORECNO, true, &TConnection::SetToRecNo},
    {REQUEST_GETCURRECORD, true, &TConnection::GetCurrentRecord},
    {REQUEST_GETNEXTRECORD, true, &TConnection::GetNextRecord},
    {REQUEST_GETPRIORRECORD, true, &TConnection::GetPriorRecord},
    {REQUEST_APPENDRECORD, true, &TConnection::AppendRecord},
    {REQUEST_SETINDEXNAME, true, &TConnection::SetIndexName},
    {REQUEST_FIND, true, &TConnection::FindKey},
    {REQUEST_MODIFYRECORD, true, &TConnection::ModifyRecord},
    {REQUEST_DELETERECORD, true, &TConnection::DeleteRecord},
    {REQUEST_OPENBLOB, true, &TConnection::OpenBlob},
    {REQUEST_FREEBLOB, true, &TConnection::FreeBlob},
    {REQUEST_FREEALLBLOBS, true, &TConnection::FreeAllBlobs},
    {REQUEST_GETBLOB, true, &TConnection::GetBlob},
    {REQUEST_PUTBLOB, true, &TConnection::PutBlob},
    {REQUEST_TRUNCATEBLOB, true, &TConnection::TruncateBlob},
    {REQUEST_GETBLOBSIZE, true, &TConnection::GetBlobSize},
    {REQUEST_READRECORDBLOCK, true, &TConnection::ReadRecordBlock},
    {REQUEST_CANCELRECORD, true, &TConnection::CancelRecord},
    {REQUEST_WRITEUNLOCKRECORD, true, &TConnection::WriteUnlockRecord},
    {REQUEST_FLUSHBUFFERS, true, &TConnection::FlushBuffers},
    {REQUEST_REFRESH, true, &TConnection::Refresh},
    {REQUEST_WRITELOCKTABLE, true, &TConnection::LockTable},
    {REQUEST_WRITEUNLOCKTABLE, true, &TConnection::UnlockTable},
    {REQUEST_LOCKSEMAPHORE, true, &TConnection::LockSemaphore},
    {REQUEST_UNLOCKSEMAPHORE, true, &TConnection::UnlockSemaphore},
    {REQUEST_CLONECURSOR, true, &TConnection::CloneCursor},
    {REQUEST_SUPPRESSAUTOINC, true, &TConnection::SuppressAutoInc},
    {REQUEST_SETRANGE, true, &TConnection::SetRange},
    {REQUEST_RESETRANGE, true, &TConnection::ResetRange},
    {REQUEST_SETTOBOOKMARK, true, &TConnection::SetToBookmark},
    {REQUEST_SETTOCURSOR, true, &TConnection::SetToCursor},
    {REQUEST_CLONECURRECORD, true, &TConnection::CloneCurrentRecord},
    {REQUEST_CREATETABLE, true, &TConnection::CreateTable},
    {REQUEST_RESTRUCTURETABLE, true, &TConnection::RestructureTable},
    {REQUEST_EMPTYTABLE, true, &TConnection::EmptyTable},
    {REQUEST_GETDATAHEADER, true, &TConnection::DataHeader},
    {REQUEST_DELETETABLE, true, &TConnection::DeleteTable},
    {REQUEST_RENAMETABLE, true, &TConnection::RenameTable},
    {REQUEST_ADDSECONDARYINDEX, true, &TConnection::AddIndex},
    {REQUEST_DELETEINDEX, true, &TConnection::DeleteIndex},
    {REQUEST_TEXTINDEXPARAMS, true, &TConnection::TextIndexParams},
    {REQUEST_ADDEXPRFILTER, true, &TConnection::AddExprFilter},
    {REQUEST_ADDCALLBACKFILTER, true, &TConnection::AddCallbackFilter},
    {REQUEST_DROPFILTER, true, &TConnection::DropFilter},
    {REQUEST_ACTIVATEFILTER, true, &TConnection::ActivateFilter},
    {REQUEST_DEACTIVATEFILTER, true, &TConnection::DeactivateFilter},
    {REQUEST_GETFILTEROPTIMIZELEVEL, true, &TConnection::FilterOptimizeLevel},
    {REQUEST_TABLEISLOCKED, true, &TConnection::TableIsLocked},
    {REQUEST_RECORDISLOCKED, true, &TConnection::RecordIsLocked},
    {REQUEST_BACKUPTABLE, true, &TConnection::BackupTable},
    {REQUEST_CREATESTMT, true, &TConnection::CreateStatement},
    {REQUEST_PREPARESTMT, true, &TConnection::PrepareStatement},
    {REQUEST_SETSTMTPARAMS, true, &TConnection::SetStatementParams},
    {REQUEST_EXECUTESTMT, true, &TConnection::ExecuteStatement},
    {REQUEST_FREESTMT, true, &TConnection::FreeStatement},
};

// Scans the table from the top. The pointer refers to the static table and stays valid for the
// whole run; nullptr means that no row has this code, which the caller must handle.
const TConnection::THandler* TConnection::FindHandler(uint16_t code) {
    for (const THandler& h : Handlers)
        if (h.Code == code) return &h;
    return nullptr;
}

// ---- Server ----

TKorundServer::TKorundServer(TServerOptions options) : options_(std::move(options)) {}

// Removes the folder only if Start created it, so a configured PrivateDirectory stays. The
// error_code overload keeps a failed removal from throwing out of the destructor.
TKorundServer::~TKorundServer() {
    std::error_code ec;
    if (ownPrivateRoot_) std::filesystem::remove_all(privateRoot_, ec);
}

std::string TKorundServer::DatabaseDirectory(const std::string& name) const {
    // The name must be a single path component: "sales" passes, while "a/b", "c:x", ".." and the
    // empty name are turned down before a path is built.
    const bool plain =
        !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string::npos;
    const std::optional<platform::os::NativePath> path =
        plain ? platform::os::ResolvePath(name, options_.DataDirectory) : std::nullopt;
    std::error_code ec;
    // A malformed name, an unresolved one and one that is no directory all give the same error,
    // with the name attached. The error_code form makes a failed lookup count as no directory.
    if (!path || !std::filesystem::is_directory(path->Bytes(), ec)) RaiseError(KORUND_REMOTENODB, {}, {}, name);
    return path->Bytes() + "/";
}

// The session id is the folder's name, so id 7 below /tmp/p gives "/tmp/p/7/". A folder that
// already exists is no error for create_directories.
std::string TKorundServer::SessionPrivateDirectory(int32_t id) const {
    const std::string path = privateRoot_ + "/" + std::to_string(id);
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return path + "/";
}

// The options and the users file are checked before a folder is made or a port taken. If listening
// fails after that, the destructor still removes the folder, because ownPrivateRoot_ is already
// set.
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
            // getline leaves the carriage return of a CRLF file on the line, where it would become
            // part of the password.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const size_t colon = line.find(':');
            // The first colon splits the line, so "guest:a:b" gives the user "guest" with the
            // password "a:b". Lines without a colon or without a name are skipped, and for a
            // repeated name the last line wins.
            if (colon == std::string::npos || colon == 0) continue;
            users_[line.substr(0, colon)] = line.substr(colon + 1);
        }
    }
    privateRoot_ = options_.PrivateDirectory;
    if (privateRoot_.empty()) {
        // mkdtemp writes the name it chose over the X characters, so the pattern must be a
        // writable string, and afterwards it holds the real path.
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "korund-private-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            message = "cannot make a private directory";
            return false;
        }
        privateRoot_ = pattern;
        ownPrivateRoot_ = true;
    }
    listener_ = platform::os::Socket::ListenLoopback(options_.Port);
    if (!listener_.IsOpen()) {
        message = "cannot listen on port " + std::to_string(options_.Port);
        return false;
    }
    // With port 0 the system chooses the number, so it is read back from the listening socket.
    port_ = listener_.LocalPort();
    return true;
}

void TKorundServer::Run() {
    std::vector<std::thread> threads;
    while (!stopping_) {
        // The wait is limited so that stopping_ is looked at again even when no client comes. A
        // socket that is not open means that there is nothing to serve in this round.
        platform::os::Socket accepted = listener_.Accept(StopCheckMs);
        if (!accepted.IsOpen()) continue;
        threads.emplace_back([this, s = std::move(accepted)]() mutable { Serve(std::move(s)); });
    }
    // Connection threads use the server and its sessions, so Run waits for each of them before it
    // clears the map and returns.
    for (std::thread& t : threads) t.join();
    std::lock_guard<std::mutex> guard(sessionsLock_);
    sessions_.clear();
}

// The connection lives on this thread's stack and ends with it. It holds a reference to the
// server, which stays valid because Run joins the thread.
void TKorundServer::Serve(platform::os::Socket socket) {
    TConnection connection(*this, std::move(socket));
    connection.Run();
}

}  // namespace korund_server
