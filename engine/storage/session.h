#pragma once
// The engine's session: the settings that govern locking, flushing, change
// detection, progress reporting and cache sizes for everything opened
// through it, the table passwords it knows, its private directory for
// temporary files and its open databases.
//
// A session is local (the engine works on the files itself) or remote (every
// operation becomes a request to a database server). The remote client
// (remoteclient.h, InstallRemoteClient) plugs in through TRemoteSessionLink;
// until one is installed a remote session holds its connection settings but
// cannot reach a server (11280).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/requestcodes.h"
#include "engine/storage/storagehooks.h"

namespace korund {

class TDataSession;
class TDataTable;  // engine/storage/datatable.h

enum TLockProtocol : uint8_t {
    lpPessimistic = 0,
    lpOptimistic = 1,
};

// Longest directory, host, service, user and password texts.
inline constexpr size_t MaxSessionTextLength = 255;
inline constexpr int32_t DefaultRemotePort = 12005;
inline constexpr int32_t DefaultReplyTimeout = 300;  // seconds
// The first server version (fixed point, four decimals) that takes the lock
// protocol with the session parameters.
inline constexpr int64_t LockProtocolServerVersion = 30400;


// An open database of a session. The database layer's TDataDirectory derives
// from it; the session owns its databases and frees them when it ends.
class TDataDirectory;
class TSessionDatabase {
public:
    virtual ~TSessionDatabase() = default;
    // The database as a directory of tables (null for any other kind).
    virtual TDataDirectory* AsDirectory() { return nullptr; }
};

// The remote client's side of a session: the requests a session sends on its
// own account. Installed by the remote client (SetRemoteLink).
class TRemoteSessionLink {
public:
    virtual ~TRemoteSessionLink() = default;
    // Request 3 with the session's settings; the lock protocol goes along only
    // to servers of version 3.04 or later.
    virtual void SendSessionParams(TDataSession& session) = 0;
    // Requests 7, 8 and 9 (the text is empty for 9).
    virtual void SendPasswordRequest(TDataSession& session, uint16_t requestCode, std::string_view password) = 0;
    // Closes the connection.
    virtual void Disconnect(TDataSession& session) = 0;
    // The database requests: 5 open (the server's handle), 6 close (errors
    // ignored), 11 start, 12 commit and 13 roll back a transaction, 46 table
    // exists. A link without them cannot reach the server (11280).
    virtual int32_t OpenDatabase(TDataSession& session, std::string_view databaseName);
    virtual void CloseDatabase(TDataSession& session, int32_t handle);
    virtual void StartTransaction(TDataSession& session, int32_t handle);
    virtual void Commit(TDataSession& session, int32_t handle, bool end, bool forceOSFlush);
    virtual void Rollback(TDataSession& session, int32_t handle);
    virtual bool TableExists(TDataSession& session, int32_t handle, std::string_view tableName, bool inMemory);
};

// A handler installed by an owner object: the owner and a method of it.
template <typename Signature>
struct TSessionHandler;
template <typename R, typename... Args>
struct TSessionHandler<R(Args...)> {
    void* Owner = nullptr;
    R (*Method)(void* owner, Args...) = nullptr;
    bool Assigned() const { return Method != nullptr; }
};

// Remote login: user name and password in and out; true to go on.
using TLoginHandler = TSessionHandler<bool(std::string& userName, std::string& password)>;
// Remote trace lines.
using TTraceHandler = TSessionHandler<void(std::string_view text)>;
// The SQL engine's name-resolution hooks. Nothing installs them in this
// system; each call leaves its outputs unchanged when none is installed.
using TDefaultDirectoryHook = TSessionHandler<void(std::string& directory)>;
using TResolveDatabaseHook = TSessionHandler<void(std::string_view databaseName, std::string& directory)>;
using TDatabaseFlagHook = TSessionHandler<void(std::string_view databaseName, bool& flag)>;
using TQueryNotifyHook = TSessionHandler<void(void* statement)>;

class TDataSession {
public:
    explicit TDataSession(bool serverSide = false);
    virtual ~TDataSession();
    TDataSession(const TDataSession&) = delete;
    TDataSession& operator=(const TDataSession&) = delete;

    bool IsServerSide() const { return serverSide_; }

    // ---- Directories ----
    // The process's current directory at creation, trimmed, with a trailing
    // delimiter.
    const std::string& GetDefaultDir() const { return defaultDir_; }
    void SetDefaultDir(std::string_view path);
    // The private directory, or the default directory when it is empty.
    const std::string& GetPrivateDir() const { return privateDir_.empty() ? defaultDir_ : privateDir_; }
    const std::string& PrivateDirSetting() const { return privateDir_; }
    // A non-empty path is trimmed and given a trailing '\' (a trailing '/'
    // counts as a delimiter too); an empty one is stored empty.
    void SetPrivateDir(std::string_view path);
    // Deletes the work files that stopped processes left in the private
    // directory (workclaims.h); a changed private directory does so too.
    void RemoveLeftWorkFiles() const;

    // ---- Settings ----
    uint16_t ProgressSteps() const { return progressSteps_; }
    bool ForceBufferFlush() const { return forceBufferFlush_; }
    bool StrictChangeDetection() const { return strictChangeDetection_; }
    uint8_t LockRetryCount() const { return lockRetryCount_; }
    uint16_t LockWaitTime() const { return lockWaitTime_; }
    TLockProtocol LockProtocol() const { return lockProtocol_; }
    // Each stores a changed value; a remote, logged-in session then sends its
    // session parameters (a lock-protocol change only to servers of 3.04 on).
    void SetProgressSteps(uint16_t value);
    void SetForceBufferFlush(bool value);
    void SetStrictChangeDetection(bool value);
    void SetLockRetryCount(uint8_t value);
    void SetLockWaitTime(uint16_t value);
    void SetLockProtocol(TLockProtocol value);
    // 100 div ProgressSteps; 100 when ProgressSteps is 0.
    int GetProgressPercentStep() const;

    // Cache settings of the three file kinds.
    int32_t DataCacheSize = 16384;
    int32_t DataCacheCount = 8192;
    int32_t IndexCacheSize = 16384;
    int32_t BlobCacheSize = 32768;
    int32_t BlobCacheCount = 8192;

    // The settings the table files read, taken from this session.
    TStorageSettings StorageSettings() const;
    // Brings settings up to date with this session's (the private directory
    // is copied only when it differs).
    void ReadStorageSettings(TStorageSettings& settings) const;

    // ---- Passwords ----
    // Remote: request 7; local: ignored when empty or already listed (compared
    // case-sensitively), else added (cut to 255 characters).
    void AddPassword(std::string_view password);
    // Remote: request 8; local: the first equal entry is removed.
    void RemovePassword(std::string_view password);
    // Remote: request 9; local: the list is emptied.
    void RemoveAllPasswords();
    bool PasswordExists(std::string_view password) const;
    int PasswordCount() const { return static_cast<int>(passwords_.size()); }

    // ---- Databases ----
    // The open databases, owned by the session. Opening and closing them is
    // the database layer's (OpenDirectory, CloseDirectory).
    std::vector<std::unique_ptr<TSessionDatabase>> Databases;
    // Frees every database (each rolls back its transaction and closes its
    // tables), the last opened first.
    void FreeDirectories();
    // Closed objects of temporary in-memory tables, kept for the next ones
    // of any database of the session (TDataDirectory): a result held in
    // memory needs no new table object per statement, though the in-memory
    // database goes with its last reference after each. They belong to no
    // database while they are kept here.
    std::vector<std::unique_ptr<TDataTable>> SpareTables;
    // A closed database without a folder, kept for the next one opened
    // (OpenDirectory, CloseDirectory); it belongs to no list either.
    std::unique_ptr<TSessionDatabase> SpareMemoryDirectory;

    // ---- Remote ----
    bool IsRemote() const { return remote_; }
    bool IsLANConnection() const { return lanConnection_; }
    // Only while not connected; false when refused.
    bool SetRemote(bool value);
    bool SetLANConnection(bool value);
    bool Connected = false;
    bool LoggedIn = false;
    bool Connecting = false;
    int32_t RemoteSessionId = 0;
    int64_t ServerVersion = 0;  // fixed point, four decimals (30300 = 3.03)
    std::string RemoteHost;
    std::string RemoteAddress = "127.0.0.1";
    int32_t RemotePort = DefaultRemotePort;
    std::string RemoteService;
    std::string RemoteUser;
    std::string RemotePassword;
    bool RemoteTrace = false;
    int32_t ReplyTimeout = DefaultReplyTimeout;
    // The server's name in error messages: the host name, else the address.
    std::string RemoteServerName() const;
    // Installs (or removes) the remote client of this session.
    void SetRemoteLink(std::unique_ptr<TRemoteSessionLink> link) { remoteLink_ = std::move(link); }
    TRemoteSessionLink* RemoteLink() const { return remoteLink_.get(); }
    // Sends the session parameters through the remote link (nothing without).
    void SendSessionParams();

    // ---- Handlers and hooks ----
    void SetLoginHandler(void* owner, bool (*method)(void*, std::string&, std::string&));
    void SetTraceHandler(void* owner, void (*method)(void*, std::string_view));
    const TLoginHandler& LoginHandler() const { return loginHandler_; }
    const TTraceHandler& TraceHandler() const { return traceHandler_; }
    TDefaultDirectoryHook DefaultDirectoryHook;
    TResolveDatabaseHook ResolveDatabaseHook;
    TDatabaseFlagHook DatabaseFlagHook;
    TQueryNotifyHook QueryNotifyHook;
    void DoGetDefaultDirectory(std::string& directory) const;
    void DoResolveDatabase(std::string_view databaseName, std::string& directory) const;
    void DoGetDatabaseFlag(std::string_view databaseName, bool& flag) const;
    void DoQueryNotify(void* statement) const;

private:
    // After a setting changed: the parameters go to a logged-in server.
    void SettingChanged(bool lockProtocol = false);
    // Remote password requests; without a remote client the server cannot be
    // reached (11280).
    void SendPasswordRequest(uint16_t requestCode, std::string_view password);

    bool serverSide_ = false;
    std::string defaultDir_;
    std::string privateDir_;
    uint16_t progressSteps_ = 20;
    std::vector<std::string> passwords_;
    bool forceBufferFlush_ = false;
    bool strictChangeDetection_ = false;
    uint8_t lockRetryCount_ = 15;
    uint16_t lockWaitTime_ = 100;
    TLockProtocol lockProtocol_ = lpPessimistic;
    bool remote_ = false;
    bool lanConnection_ = true;
    TLoginHandler loginHandler_;
    TTraceHandler traceHandler_;
    std::unique_ptr<TRemoteSessionLink> remoteLink_;
};

// Trimmed (blanks and control characters), cut to 255 characters, with a
// trailing '\' unless empty or already ending in '\' or '/'.
std::string SessionDirectoryText(std::string_view path);

}  // namespace korund
