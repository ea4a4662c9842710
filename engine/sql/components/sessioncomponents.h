#pragma once
// The session and database components: how an application reaches the
// engine. A TKorundSession wraps one engine session (its settings, passwords
// and databases), a TKorundDatabase one open database under a database name
// that datasets find it by. The process-wide TKorundSessionList knows every
// session component; its first one is the default session "Default", which
// exists from the program's start.
//
// Threads: the session list's one lock serialises opening and closing
// sessions, the automatic session numbers and every session-level call
// (LockSession); datasets do not take it for their cursor work.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/session.h"
#include "platform/db/component.h"
#include "platform/db/dberror.h"

namespace korund {

using platform::db::EDatabaseError;
using platform::db::TComponent;
using platform::db::TOperation;

class TDataDirectory;
class TKorundSession;
class TKorundDatabase;
class TKorundDBDataSet;

inline constexpr std::string_view KorundEngineVersion = "3.27";
inline constexpr std::string_view DefaultSessionName = "Default";

enum TSessionType { stLocal, stRemote };
enum TRemoteType { rtLAN, rtInternet };

// Shows the password dialog for a session; true when it closed with OK. A
// program with a display installs one (the Qt dialog); without one a
// session that needs a password the handler does not give fails closed.
class IPasswordPrompt {
public:
    virtual ~IPasswordPrompt() = default;
    virtual bool ShowPasswordDialog(TKorundSession& session) = 0;
};
// Returns the prompt before.
IPasswordPrompt* SetPasswordPrompt(IPasswordPrompt* prompt);
IPasswordPrompt* PasswordPrompt();

// Shows the remote login dialog ("Externe Anmeldung") for a session with
// the user name given; true when the user confirmed, with the user name and
// password entered. Without one a remote login that lacks them is declined.
class IRemoteLoginPrompt {
public:
    virtual ~IRemoteLoginPrompt() = default;
    virtual bool ShowRemoteLoginDialog(TKorundSession& session, std::string& userName, std::string& password) = 0;
};
// Returns the prompt before.
IRemoteLoginPrompt* SetRemoteLoginPrompt(IRemoteLoginPrompt* prompt);
IRemoteLoginPrompt* RemoteLoginPrompt();

class TKorundSessionList {
public:
    TKorundSessionList();
    // Frees every session still listed.
    ~TKorundSessionList();
    TKorundSessionList(const TKorundSessionList&) = delete;
    TKorundSessionList& operator=(const TKorundSessionList&) = delete;

    void AddSession(TKorundSession* session);
    void RemoveSession(TKorundSession* session);
    // Empty: the default session; else by SessionName ignoring case; null
    // when none.
    TKorundSession* FindSession(std::string_view name) const;
    // "Session name %s is not valid." when none.
    TKorundSession& GetSession(std::string_view name) const;
    // Frees every listed session, the last first.
    void CloseAll();
    int Count() const;
    TKorundSession* Sessions(int i) const;
    // The one session lock of the component layer.
    std::recursive_mutex& SessionLock() { return sessionLock_; }
    // Automatic session numbers: the first free one is taken (1-based).
    int TakeAutoNumber();
    void FreeAutoNumber(int number);

private:
    mutable std::recursive_mutex listLock_;
    std::recursive_mutex sessionLock_;
    std::vector<TKorundSession*> sessions_;
    std::vector<bool> autoNumbers_;
};

// The process-wide list (with the default session in it).
TKorundSessionList& Sessions();
TKorundSession& DefaultSession();

class TKorundSession : public TComponent {
public:
    using TPasswordEvent = std::function<void(TKorundSession& sender, bool& continueOpen)>;
    using TNotifyEvent = std::function<void(TKorundSession& sender)>;
    using TLoginEvent =
        std::function<void(TKorundSession& sender, std::string& userName, std::string& password, bool& continueLogin)>;
    using TTraceEvent = std::function<void(TKorundSession& sender, const std::string& traceMessage)>;

    explicit TKorundSession(TComponent* owner = nullptr);
    ~TKorundSession() override;

    std::string EngineVersion() const { return std::string(KorundEngineVersion); }
    void SetEngineVersion(std::string_view) {}
    bool Active() const { return handle_ != nullptr; }
    void SetActive(bool value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    bool AutoSessionName() const { return autoSessionName_; }
    void SetAutoSessionName(bool value);
    bool ForceBufferFlush() const { return forceBufferFlush_; }
    void SetForceBufferFlush(bool value);
    bool KeepConnections() const { return keepConnections_; }
    void SetKeepConnections(bool value) { keepConnections_ = value; }
    uint8_t LockRetryCount() const { return lockRetryCount_; }
    void SetLockRetryCount(uint8_t value);
    uint16_t LockWaitTime() const { return lockWaitTime_; }
    void SetLockWaitTime(uint16_t value);
    TLockProtocol LockProtocol() const { return lockProtocol_; }
    void SetLockProtocol(TLockProtocol value);
    const std::string& PrivateDir() const { return privateDir_; }
    void SetPrivateDir(std::string_view value);
    uint16_t ProgressSteps() const { return progressSteps_; }
    void SetProgressSteps(uint16_t value);
    const std::string& SessionName() const { return sessionName_; }
    void SetSessionName(std::string_view value);
    bool StrictChangeDetection() const { return strictChangeDetection_; }
    void SetStrictChangeDetection(bool value);
    TSessionType SessionType() const { return sessionType_; }
    void SetSessionType(TSessionType value);
    TRemoteType RemoteType() const { return remoteType_; }
    void SetRemoteType(TRemoteType value);
    const std::string& RemoteHost() const { return remoteHost_; }
    void SetRemoteHost(std::string_view value);
    const std::string& RemoteAddress() const { return remoteAddress_; }
    void SetRemoteAddress(std::string_view value);
    int32_t RemotePort() const { return remotePort_; }
    void SetRemotePort(int32_t value);
    const std::string& RemoteService() const { return remoteService_; }
    void SetRemoteService(std::string_view value);
    bool RemoteTrace() const { return remoteTrace_; }
    void SetRemoteTrace(bool value);
    const std::string& RemoteUser() const { return remoteUser_; }
    void SetRemoteUser(std::string_view value);
    const std::string& RemotePassword() const { return remotePassword_; }
    void SetRemotePassword(std::string_view value);

    TPasswordEvent OnPassword;
    TNotifyEvent OnStartup;
    TLoginEvent OnRemoteLogin;
    TTraceEvent OnRemoteTrace;

    // Each takes the session lock (which opens an inactive session).
    void AddPassword(std::string_view password);
    void RemovePassword(std::string_view password);
    void RemoveAllPasswords();
    // Asked by the engine for an encrypted table whose password the session
    // does not know: true makes the engine try again. The handler's answer,
    // or the password dialog's; a "try again" that left the password list
    // as it was, or a session without a dialog, ends it (false).
    bool RequestPassword();
    // Asked by the engine for the user name and password of a remote login
    // that lacks them: OnRemoteLogin (Continue starting true) when assigned,
    // else the remote login dialog; false ends the login.
    bool RemoteLogin(std::string& userName, std::string& password);

    // What datasets call to get and release their database.
    TKorundDatabase* OpenDatabase(std::string_view name, TComponent* owner);
    void CloseDatabase(TKorundDatabase* database);
    // The database component of that name in this session, or null.
    TKorundDatabase* FindDatabase(std::string_view name) const;
    int DatabaseCount() const { return static_cast<int>(databases_.size()); }
    TKorundDatabase* Databases(int i) const { return databases_.at(static_cast<size_t>(i)); }

    void LockSession();
    void UnlockSession();
    TDataSession* Handle() const { return handle_; }
    bool IsDefault() const { return isDefault_; }

    void SetName(std::string_view name) override;
    void Loaded() override;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    friend class TKorundSessionList;
    friend class TKorundDatabase;
    void OpenSession();
    void CloseSession();
    void CheckInactive() const;
    void UpdateAutoSessionName();
    void AddDatabase(TKorundDatabase* database);
    void RemoveDatabase(TKorundDatabase* database);
    // A stored setting that also reaches an active engine session.
    template <typename Apply>
    void Setting(Apply apply);
    static bool LoginHandler(void* owner, std::string& userName, std::string& password);
    static void TraceHandler(void* owner, std::string_view text);

    TDataSession* handle_ = nullptr;
    std::vector<TKorundDatabase*> databases_;
    bool streamedActive_ = false;
    bool isDefault_ = false;
    int autoNumber_ = -1;
    bool updatingAutoName_ = false;
    int lockCount_ = 0;
    uint64_t passwordRevision_ = 0;

    bool autoSessionName_ = false;
    bool forceBufferFlush_ = false;
    bool keepConnections_ = true;
    uint8_t lockRetryCount_ = 15;
    uint16_t lockWaitTime_ = 100;
    TLockProtocol lockProtocol_ = lpPessimistic;
    std::string privateDir_;
    uint16_t progressSteps_ = 20;
    std::string sessionName_;
    bool strictChangeDetection_ = false;
    TSessionType sessionType_ = stLocal;
    TRemoteType remoteType_ = rtLAN;
    std::string remoteHost_;
    std::string remoteAddress_ = "127.0.0.1";
    int32_t remotePort_ = DefaultRemotePort;
    std::string remoteService_;
    bool remoteTrace_ = false;
    std::string remoteUser_;
    std::string remotePassword_;
};

// Holds the session lock for a scope.
class TSessionLock {
public:
    explicit TSessionLock(TKorundSession& session) : session_(session) { session_.LockSession(); }
    ~TSessionLock() { session_.UnlockSession(); }
    TSessionLock(const TSessionLock&) = delete;
    TSessionLock& operator=(const TSessionLock&) = delete;

private:
    TKorundSession& session_;
};

class TKorundDatabase : public TComponent {
public:
    using TNotifyEvent = std::function<void(TKorundDatabase& sender)>;

    explicit TKorundDatabase(TComponent* owner = nullptr);
    ~TKorundDatabase() override;

    std::string EngineVersion() const { return std::string(KorundEngineVersion); }
    void SetEngineVersion(std::string_view) {}
    bool Connected() const { return handle_ != nullptr; }
    void SetConnected(bool value);
    const std::string& DatabaseName() const { return databaseName_; }
    void SetDatabaseName(std::string_view value);
    const std::string& Directory() const { return directory_; }
    void SetDirectory(std::string_view value);
    const std::string& RemoteDatabase() const { return remoteDatabase_; }
    void SetRemoteDatabase(std::string_view value);
    bool HandleShared = false;
    bool KeepConnection() const { return keepConnection_; }
    void SetKeepConnection(bool value);
    const std::string& SessionName() const { return sessionName_; }
    void SetSessionName(std::string_view value);
    TNotifyEvent BeforeConnect;

    void Open();
    void Close();
    virtual void Commit(bool forceFlush);
    virtual void Rollback();
    virtual void StartTransaction();
    bool InTransaction() const;
    // "Cannot perform this operation on a closed database."
    void CheckActive() const;
    // "Cannot perform this operation on an open database."
    void CheckInactive() const;
    void ValidateSession(bool required);

    TKorundSession* Session() const { return session_; }
    TDataDirectory* Handle() const { return handle_; }
    bool Temporary() const { return temporary_; }
    int RefCount() const { return refCount_; }
    int DataSetCount() const { return static_cast<int>(dataSets_.size()); }
    TKorundDBDataSet* DataSets(int i) const { return dataSets_.at(static_cast<size_t>(i)); }

    void Loaded() override;
    // Streaming: Connected (applied by Loaded), DatabaseName, Directory,
    // HandleShared, KeepConnection, RemoteDatabase, SessionName.
    std::string ClassName() const override { return "TKorundDatabase"; }
    void WriteProperties(platform::rtl::TBinaryObjectWriter& writer) const override;
    bool ReadProperty(std::string_view name, const platform::rtl::TStreamValue& value) override;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    friend class TKorundSession;
    friend class TKorundDBDataSet;
    void JoinSession(TKorundSession* session);
    void CheckDatabaseName();
    void AddDataSet(TKorundDBDataSet* dataSet);
    void RemoveDataSet(TKorundDBDataSet* dataSet);

    TDataDirectory* handle_ = nullptr;
    TKorundSession* session_ = nullptr;
    std::vector<TKorundDBDataSet*> dataSets_;
    bool temporary_ = false;
    bool streamedConnected_ = false;
    bool borrowed_ = false;
    bool closing_ = false;
    int32_t refCount_ = 0;
    std::string databaseName_;
    std::string directory_;
    std::string remoteDatabase_;
    bool keepConnection_ = true;
    std::string sessionName_;
};

// A database name counts as a path when it is empty or holds ':' or '\'.
bool IsDatabasePath(std::string_view name);

}  // namespace korund
