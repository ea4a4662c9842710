/*
 * Keeps the directories, settings, passwords and open databases that the engine works by, and
 * passes on to a server what it must learn. A setter stores its value first; a remote, logged-in
 * session then has its parameters sent through the installed link, which is handed the session and
 * not the value. The remote flag decides whether a password call changes the local list or becomes
 * a request. Storage settings are handed out as a copy, so a later change shows there only after
 * the next ReadStorageSettings. At its end a session disconnects first and frees its databases
 * after that.
 */
#include "engine/storage/session.h"

#include <algorithm>

#include "engine/storage/baseroutines.h"
#include "engine/storage/datatable.h"
#include "engine/storage/errors.h"
#include "engine/storage/oslayer.h"
#include "engine/storage/workclaims.h"

namespace korund {

namespace {

// The limit counts bytes: a text of 300 keeps its first 255, a shorter one stays whole.
std::string Cut(std::string_view text) { return std::string(text.substr(0, std::min(text.size(), MaxSessionTextLength))); }

}  // namespace

std::string SessionDirectoryText(std::string_view path) {
    std::string s = TrimText(path);
    if (s.empty()) return s;
    if (s.back() != '\\' && s.back() != '/') {
        // The delimiter counts within the limit: 254 characters stay whole and become 255, while
        // 255 or more are first cut to 254.
        if (s.size() >= MaxSessionTextLength) s.resize(MaxSessionTextLength - 1);
        s += '\\';
    } else if (s.size() > MaxSessionTextLength) {
        // A plain cut would lose the delimiter at the end, so one place is left for it. A text of
        // 300 characters ending in '/' becomes 254 characters and a '\'.
        s.resize(MaxSessionTextLength - 1);
        s += '\\';
    }
    return s;
}

// ---- Remote link ----

int32_t TRemoteSessionLink::OpenDatabase(TDataSession& session, std::string_view databaseName) {
    RaiseError(KORUND_REMOTECONNECT, session.RemoteServerName(), {}, databaseName);
}

// Does nothing instead of raising, unlike the other defaults, so a close path can call it on a
// link without database requests.
void TRemoteSessionLink::CloseDatabase(TDataSession&, int32_t) {}

void TRemoteSessionLink::StartTransaction(TDataSession& session, int32_t) {
    RaiseError(KORUND_REMOTECONNECT, session.RemoteServerName());
}

void TRemoteSessionLink::Commit(TDataSession& session, int32_t, bool, bool) {
    RaiseError(KORUND_REMOTECONNECT, session.RemoteServerName());
}

void TRemoteSessionLink::Rollback(TDataSession& session, int32_t) {
    RaiseError(KORUND_REMOTECONNECT, session.RemoteServerName());
}

bool TRemoteSessionLink::TableExists(TDataSession& session, int32_t, std::string_view, bool) {
    RaiseError(KORUND_REMOTECONNECT, session.RemoteServerName());
}

// The private directory starts as the temporary directory. It is stored directly, not through
// SetPrivateDir, so creating a session deletes no work files.
TDataSession::TDataSession(bool serverSide) : serverSide_(serverSide) {
    defaultDir_ = SessionDirectoryText(GetCurrentDirectoryName());
    privateDir_ = SessionDirectoryText(GetTempDirectoryName());
}

// The link gets the session while all its members still exist, and no error may leave a
// destructor. The databases are freed here in the body for the same reason: their own closing can
// still use the session. By then a remote session already counts as disconnected.
TDataSession::~TDataSession() {
    if (remote_) {
        if (remoteLink_ && Connected) {
            try {
                remoteLink_->Disconnect(*this);
            } catch (...) {
                // A session that ends cannot report a failed disconnect.
            }
        }
        Connected = false;
        LoggedIn = false;
    } else {
        passwords_.clear();
    }
    FreeDirectories();
}

void TDataSession::SetDefaultDir(std::string_view path) { defaultDir_ = SessionDirectoryText(path); }

void TDataSession::SetPrivateDir(std::string_view path) {
    std::string s = SessionDirectoryText(path);
    // The finished texts are compared, so a path given with and without its trailing '\' counts as
    // unchanged and starts no cleaning.
    if (s == privateDir_) return;
    privateDir_ = std::move(s);
    // Must follow the assignment, because the cleaning asks GetPrivateDir for the folder. After an
    // empty path that is the default directory.
    RemoveLeftWorkFiles();
}

void TDataSession::RemoveLeftWorkFiles() const {
    if (!remote_) korund::RemoveLeftWorkFiles(GetPrivateDir());
}

// ---- Settings ----

void TDataSession::SettingChanged(bool lockProtocol) {
    if (!remote_ || !LoggedIn) return;
    // A change of the lock protocol alone is not worth a request to a server that does not take
    // it: version 30300 is skipped, 30400 gets the parameters.
    if (lockProtocol && ServerVersion < LockProtocolServerVersion) return;
    SendSessionParams();
}

void TDataSession::SendSessionParams() {
    if (remoteLink_) remoteLink_->SendSessionParams(*this);
}

// As in the setters below, an equal value costs no request, and the new value must be stored
// before SettingChanged because the link receives only the session.
void TDataSession::SetProgressSteps(uint16_t value) {
    if (value == progressSteps_) return;
    progressSteps_ = value;
    SettingChanged();
}

void TDataSession::SetForceBufferFlush(bool value) {
    if (value == forceBufferFlush_) return;
    forceBufferFlush_ = value;
    SettingChanged();
}

void TDataSession::SetStrictChangeDetection(bool value) {
    if (value == strictChangeDetection_) return;
    strictChangeDetection_ = value;
    SettingChanged();
}

void TDataSession::SetLockRetryCount(uint8_t value) {
    if (value == lockRetryCount_) return;
    lockRetryCount_ = value;
    SettingChanged();
}

void TDataSession::SetLockWaitTime(uint16_t value) {
    if (value == lockWaitTime_) return;
    lockWaitTime_ = value;
    SettingChanged();
}

void TDataSession::SetLockProtocol(TLockProtocol value) {
    if (value == lockProtocol_) return;
    lockProtocol_ = value;
    SettingChanged(true);
}

// Whole-number division: 20 steps give 5 percent, 30 give 3, and more than 100 give 0.
int TDataSession::GetProgressPercentStep() const { return progressSteps_ == 0 ? 100 : 100 / progressSteps_; }

TStorageSettings TDataSession::StorageSettings() const {
    TStorageSettings s;
    ReadStorageSettings(s);
    return s;
}

void TDataSession::ReadStorageSettings(TStorageSettings& s) const {
    s.DataCacheSize = DataCacheSize;
    s.DataCacheCount = DataCacheCount;
    s.IndexCacheSize = IndexCacheSize;
    s.BlobCacheSize = BlobCacheSize;
    s.BlobCacheCount = BlobCacheCount;
    s.ForceBufferFlush = forceBufferFlush_;
    s.StrictChangeDetection = strictChangeDetection_;
    // The same fallback as GetPrivateDir. The comparison spares a string copy when a caller
    // refreshes settings it already holds.
    const std::string& dir = privateDir_.empty() ? defaultDir_ : privateDir_;
    if (s.PrivateDirectory != dir) s.PrivateDirectory = dir;
}

// ---- Passwords ----

void TDataSession::SendPasswordRequest(uint16_t requestCode, std::string_view password) {
    if (!remoteLink_) RaiseError(KORUND_REMOTECONNECT, RemoteServerName());
    remoteLink_->SendPasswordRequest(*this, requestCode, password);
}

void TDataSession::AddPassword(std::string_view password) {
    if (remote_) {
        SendPasswordRequest(REQUEST_ADDPASSWORD, password);
        return;
    }
    // Cut before the search, so that the list is compared with the form it stores: a text of 300
    // characters added twice is found the second time.
    std::string p = Cut(password);
    if (p.empty() || PasswordExists(p)) return;
    passwords_.push_back(std::move(p));
}

void TDataSession::RemovePassword(std::string_view password) {
    if (remote_) {
        SendPasswordRequest(REQUEST_DELPASSWORD, password);
        return;
    }
    auto it = std::find(passwords_.begin(), passwords_.end(), password);
    if (it != passwords_.end()) passwords_.erase(it);
}

void TDataSession::RemoveAllPasswords() {
    if (remote_) {
        SendPasswordRequest(REQUEST_DELALLPASSWORDS, {});
        return;
    }
    passwords_.clear();
}

// Looks in the local list alone; on a remote session AddPassword sends its text to the server and
// puts nothing here.
bool TDataSession::PasswordExists(std::string_view password) const {
    return std::find(passwords_.begin(), passwords_.end(), password) != passwords_.end();
}

// ---- Databases ----

void TDataSession::FreeDirectories() {
    while (!Databases.empty()) {
        // Each database leaves the list before its destructor runs, so code reached from there
        // does not find a half-destroyed entry. The loop asks for the last entry anew each time
        // and holds no iterator across the destructor.
        std::unique_ptr<TSessionDatabase> db = std::move(Databases.back());
        Databases.pop_back();
        db.reset();
    }
    SpareMemoryDirectory.reset();
}

// ---- Remote ----

bool TDataSession::SetRemote(bool value) {
    // The destructor disconnects only when the remote flag is set; clearing it during a connection
    // would leave that connection without its Disconnect.
    if (Connected) return false;
    remote_ = value;
    return true;
}

bool TDataSession::SetLANConnection(bool value) {
    if (Connected) return false;
    lanConnection_ = value;
    return true;
}

std::string TDataSession::RemoteServerName() const { return RemoteHost.empty() ? RemoteAddress : RemoteHost; }

// ---- Handlers and hooks ----

void TDataSession::SetLoginHandler(void* owner, bool (*method)(void*, std::string&, std::string&)) {
    loginHandler_.Owner = owner;
    loginHandler_.Method = method;
}

void TDataSession::SetTraceHandler(void* owner, void (*method)(void*, std::string_view)) {
    traceHandler_.Owner = owner;
    traceHandler_.Method = method;
}

void TDataSession::DoGetDefaultDirectory(std::string& directory) const {
    if (DefaultDirectoryHook.Assigned()) DefaultDirectoryHook.Method(DefaultDirectoryHook.Owner, directory);
}

void TDataSession::DoResolveDatabase(std::string_view databaseName, std::string& directory) const {
    if (ResolveDatabaseHook.Assigned()) ResolveDatabaseHook.Method(ResolveDatabaseHook.Owner, databaseName, directory);
}

void TDataSession::DoGetDatabaseFlag(std::string_view databaseName, bool& flag) const {
    if (DatabaseFlagHook.Assigned()) DatabaseFlagHook.Method(DatabaseFlagHook.Owner, databaseName, flag);
}

void TDataSession::DoQueryNotify(void* statement) const {
    if (QueryNotifyHook.Assigned()) QueryNotifyHook.Method(QueryNotifyHook.Owner, statement);
}

}  // namespace korund
