/*
 * Connects session and database components to the storage engine. The first use of the session
 * list builds it with a default session in it; later sessions register there in their constructor
 * and are looked up by name. A session keeps its settings in its own fields and hands them to an
 * engine session when it opens. Databases join a session, open a directory through its handle and
 * are counted by OpenDatabase and CloseDatabase. Opening a database opens its session, and opening
 * a named session opens the default one first. Closing runs the other way: data sets, then
 * databases, then the engine session.
 */
#include "engine/sql/components/sessioncomponents.h"

#include <algorithm>

#include "engine/sql/components/datasetcomponent.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/engine.h"
#include "engine/storage/remoteclient.h"
#include "platform/db/componentfiler.h"
#include "platform/db/dataset.h"
#include "platform/db/variant.h"

namespace korund {

using platform::db::SameText;

namespace {

// Owned by TComponentUnit. The two prompts are plain pointers that stay with whoever installs
// them; nothing here frees them, and either may be null.
TKorundSessionList* sessionList = nullptr;
IPasswordPrompt* passwordPrompt = nullptr;
IRemoteLoginPrompt* remoteLoginPrompt = nullptr;

// The unit's start and end: the list with the default session in it, freed
// with every session left when the program ends.
struct TComponentUnit {
    TComponentUnit() {
        // The list must stand before the session is made, because the session's constructor
        // registers itself through List(). As the first entry it becomes the default session.
        sessionList = new TKorundSessionList();
        auto* session = new TKorundSession(nullptr);
        session->SetSessionName(DefaultSessionName);
    }
    ~TComponentUnit() {
        // The pointer stays set while the list is deleted, since the sessions freed in CloseAll
        // still reach the list through it. Null afterwards tells later code that there is no list
        // left.
        delete sessionList;
        sessionList = nullptr;
    }
};

// Reads the pointer before calling Sessions(). While TComponentUnit is being constructed, its
// session already needs the list, and a call to Sessions() would enter the initialisation of the
// same static a second time.
TKorundSessionList& List() {
    if (sessionList) return *sessionList;
    return Sessions();
}

// Shortens text to MaxSessionTextLength before it goes to the engine; the component's own fields
// keep the full text.
std::string Cut(std::string_view text) { return std::string(text.substr(0, MaxSessionTextLength)); }

std::string Backslashed(std::string_view text) {
    std::string s(text);
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

[[noreturn]] void Fail(const std::string& message) { throw EDatabaseError(message); }

// Replaces the first %s only; a pattern without one comes back unchanged.
std::string Formatted(std::string_view pattern, std::string_view value) {
    std::string s(pattern);
    const size_t at = s.find("%s");
    if (at != std::string::npos) s.replace(at, 2, value);
    return s;
}

}  // namespace

// Returns the prompt that was set before, so that a caller can put it back later.
IPasswordPrompt* SetPasswordPrompt(IPasswordPrompt* prompt) {
    IPasswordPrompt* before = passwordPrompt;
    passwordPrompt = prompt;
    return before;
}

IPasswordPrompt* PasswordPrompt() { return passwordPrompt; }

IRemoteLoginPrompt* SetRemoteLoginPrompt(IRemoteLoginPrompt* prompt) {
    IRemoteLoginPrompt* before = remoteLoginPrompt;
    remoteLoginPrompt = prompt;
    return before;
}

IRemoteLoginPrompt* RemoteLoginPrompt() { return remoteLoginPrompt; }

// An empty name counts as a path too, so callers that want to allow an empty name test for it
// separately. "C:\data" is a path, "orders" is not. Forward slashes are not looked for: names pass
// through Backslashed before they are stored.
bool IsDatabasePath(std::string_view name) {
    // The texts are single-byte CP1252: no lead bytes to skip.
    return name.empty() || name.find(':') != std::string_view::npos || name.find('\\') != std::string_view::npos;
}

// ---------------------------------------------------------------- TKorundSessionList

TKorundSessionList& Sessions() {
    // Built on the first call, not at program start, and destroyed with the other statics when the
    // program ends.
    static TComponentUnit unit;
    return *sessionList;
}

TKorundSession& DefaultSession() { return *Sessions().FindSession({}); }

TKorundSessionList::TKorundSessionList() = default;

TKorundSessionList::~TKorundSessionList() { CloseAll(); }

void TKorundSessionList::AddSession(TKorundSession* session) {
    std::lock_guard lock(listLock_);
    // Whichever session finds the list empty is the default one. The mark is set here once and
    // does not move to another session later.
    session->isDefault_ = sessions_.empty();
    sessions_.push_back(session);
}

void TKorundSessionList::RemoveSession(TKorundSession* session) {
    std::lock_guard lock(listLock_);
    std::erase(sessions_, session);
}

// An empty name stands for the default session, whatever that one is called. Null when nothing
// matches; GetSession is the variant that throws.
TKorundSession* TKorundSessionList::FindSession(std::string_view name) const {
    std::lock_guard lock(listLock_);
    if (name.empty()) {
        for (TKorundSession* s : sessions_)
            if (s->isDefault_) return s;
        return nullptr;
    }
    for (TKorundSession* s : sessions_)
        if (SameText(s->SessionName(), name)) return s;
    return nullptr;
}

TKorundSession& TKorundSessionList::GetSession(std::string_view name) const {
    TKorundSession* s = FindSession(name);
    if (!s) Fail(Formatted("Session name %s is not valid.", name));
    return *s;
}

// Deletes from the back, so the default session, which was added first, goes last and can still
// take over databases from the others.
void TKorundSessionList::CloseAll() {
    for (;;) {
        TKorundSession* last = nullptr;
        {
            // The lock covers only the look at the list. It is released before the delete, because
            // the session's destructor calls RemoveSession, which takes the same lock.
            std::lock_guard lock(listLock_);
            if (sessions_.empty()) return;
            last = sessions_.back();
        }
        delete last;  // leaves the list
    }
}

int TKorundSessionList::Count() const {
    std::lock_guard lock(listLock_);
    return static_cast<int>(sessions_.size());
}

TKorundSession* TKorundSessionList::Sessions(int i) const {
    std::lock_guard lock(listLock_);
    return sessions_.at(static_cast<size_t>(i));
}

int TKorundSessionList::TakeAutoNumber() {
    std::lock_guard lock(sessionLock_);
    // Looks for the lowest free number, counted from 1. With the flags used, free, used it stops
    // at index 1 and returns 2; with two used flags and no free one it appends a third and returns
    // 3.
    size_t n = 0;
    while (n < autoNumbers_.size() && autoNumbers_[n]) ++n;
    if (n == autoNumbers_.size()) autoNumbers_.push_back(false);
    autoNumbers_[n] = true;
    return static_cast<int>(n) + 1;
}

void TKorundSessionList::FreeAutoNumber(int number) {
    std::lock_guard lock(sessionLock_);
    // Numbers outside the table are ignored, among them the -1 that marks a session without an
    // auto number.
    if (number >= 1 && static_cast<size_t>(number) <= autoNumbers_.size())
        autoNumbers_[static_cast<size_t>(number - 1)] = false;
}

// ---------------------------------------------------------------- TKorundSession

TKorundSession::TKorundSession(TComponent* owner) : TComponent(owner) {
    if (owner) {
        for (int i = 0; i < owner->ComponentCount(); ++i) {
            auto* other = dynamic_cast<TKorundSession*>(owner->Components(i));
            // An owner that has an auto-session accepts no second session. The check comes before
            // AddSession, so a constructor that throws leaves no pointer in the list.
            if (other && other != this && other->autoSessionName_) Fail("This auto-session already exists.");
        }
    }
    List().AddSession(this);
}

TKorundSession::~TKorundSession() {
    try {
        // An error while closing is reported and not passed on, since an exception must not leave
        // the destructor.
        SetActive(false);
    } catch (const std::exception& e) {
        platform::db::HandleApplicationException(e);
    }
    if (autoNumber_ > 0) List().FreeAutoNumber(autoNumber_);
    // Temporary databases are the session's own; the others move to the
    // default session.
    for (TKorundDatabase* db : std::vector<TKorundDatabase*>(databases_)) {
        // Walks a copy, because both the delete and RemoveDatabase take entries out of databases_.
        if (db->temporary_ && db->Owner() == this) {
            delete db;
            continue;
        }
        // The empty session name makes later lookups find the default session.
        db->sessionName_.clear();
        RemoveDatabase(db);
        db->RemoveFreeNotification(this);
        // With session_ already null, JoinSession skips its leaving part and only enters the
        // default session. Databases of the default session itself are left without a session.
        db->session_ = nullptr;
        if (!isDefault_ && sessionList) db->JoinSession(&DefaultSession());
    }
    List().RemoveSession(this);
}

void TKorundSession::CheckInactive() const {
    if (Active()) Fail("Cannot perform this operation on an active session.");
}

// Passes a changed setting on to an open engine session. For a closed one nothing is done: the
// caller has stored the value in its field, and OpenSession hands the fields over.
template <typename Apply>
void TKorundSession::Setting(Apply apply) {
    if (!Active()) return;
    TSessionLock lock(*this);
    apply(*handle_);
}

void TKorundSession::SetActive(bool value) {
    // While the component is being loaded, the wish is only noted; Loaded carries it out once the
    // other properties are there.
    if (Loading()) {
        streamedActive_ = value;
        return;
    }
    if (value == Active()) return;
    // The session lock must allow the same thread to take it again: OpenSession can call SetActive
    // on the default session with the lock held, and LockSession calls SetActive inside it as
    // well.
    std::lock_guard lock(List().SessionLock());
    if (value) OpenSession();
    else CloseSession();
}

void TKorundSession::OpenSession() {
    // The handler runs before the name is checked and before any engine call, so it can still set
    // the name and the properties that are refused on an active session.
    if (OnStartup) OnStartup(*this);
    if (sessionName_.empty()) Fail("Session name is missing.");
    // The default session starts the engine in its own OpenSession, so it has to be open before a
    // data session can be created for another one.
    if (!isDefault_) DefaultSession().SetActive(true);
    if (isDefault_) {
        InitializeEngine();
        handle_ = GetEngineSession();
    } else {
        handle_ = CreateDataSession(false);
        // Makes the new handle the engine's current session; CloseSession gives that place back to
        // the default session.
        SetEngineSession(handle_);
    }
    try {
        // From here on the handle exists, so a failure in any of the following steps goes through
        // CloseSession before it is thrown on. The session is then closed again and can be opened
        // anew.
        handle_->SetPrivateDir(Cut(privateDir_));
        handle_->SetStrictChangeDetection(strictChangeDetection_);
        handle_->SetForceBufferFlush(forceBufferFlush_);
        handle_->SetLockRetryCount(lockRetryCount_);
        handle_->SetLockWaitTime(lockWaitTime_);
        handle_->SetLockProtocol(lockProtocol_);
        handle_->SetProgressSteps(progressSteps_);
        if (sessionType_ != stRemote) handle_->RemoveLeftWorkFiles();
        handle_->DataCacheSize = 16384;
        handle_->DataCacheCount = 8192;
        handle_->IndexCacheSize = 16384;
        handle_->BlobCacheSize = 32768;
        handle_->BlobCacheCount = 8192;
        if (sessionType_ == stRemote) {
            // Address, user and the other remote values must be on the handle before the client is
            // installed and connects. The login follows the connection, and the session parameters
            // are sent only after the login has succeeded.
            handle_->SetLANConnection(remoteType_ == rtLAN);
            handle_->RemoteHost = Cut(remoteHost_);
            handle_->RemoteAddress = Cut(remoteAddress_);
            handle_->RemotePort = remotePort_;
            handle_->RemoteService = Cut(remoteService_);
            handle_->RemoteTrace = remoteTrace_;
            handle_->RemoteUser = Cut(remoteUser_);
            handle_->RemotePassword = Cut(remotePassword_);
            handle_->SetRemote(true);
            TRemoteClient& client = InstallRemoteClient(*handle_);
            client.Connect();
            handle_->SetTraceHandler(this, &TKorundSession::TraceHandler);
            // Set for this one login and taken off again on success and on failure. The trace
            // handler stays until CloseSession removes it.
            handle_->SetLoginHandler(this, &TKorundSession::LoginHandler);
            try {
                client.Login();
            } catch (...) {
                handle_->SetLoginHandler(nullptr, nullptr);
                throw;
            }
            handle_->SetLoginHandler(nullptr, nullptr);
            client.SendSessionParams();
        } else {
            handle_->SetRemote(false);
        }
    } catch (...) {
        CloseSession();
        throw;
    }
}

// The engine side knows only a plain function and an owner pointer. The owner is the session that
// OpenSession passed along with the handler.
bool TKorundSession::LoginHandler(void* owner, std::string& userName, std::string& password) {
    return static_cast<TKorundSession*>(owner)->RemoteLogin(userName, password);
}

bool TKorundSession::RemoteLogin(std::string& userName, std::string& password) {
    if (OnRemoteLogin) {
        // Starts as true, so a handler that only fills in user and password lets the login go on;
        // it has to clear the flag to stop it. An assigned handler replaces the dialog entirely.
        bool go = true;
        OnRemoteLogin(*this, userName, password, go);
        return go;
    }
    // Without handler and dialog there is nobody to ask: the login ends.
    IRemoteLoginPrompt* prompt = RemoteLoginPrompt();
    return prompt && prompt->ShowRemoteLoginDialog(*this, userName, password);
}

void TKorundSession::TraceHandler(void* owner, std::string_view text) {
    auto* self = static_cast<TKorundSession*>(owner);
    if (self->OnRemoteTrace) self->OnRemoteTrace(*self, std::string(text));
}

void TKorundSession::CloseSession() {
    if (!handle_) return;
    // The databases and the logout below are to work on this session, not on the one that happens
    // to be current.
    SetEngineSession(handle_);
    // Databases close while handle_ is still set, because TKorundDatabase::Close releases its
    // directory through it. Going backwards with a second size check allows for entries that
    // vanish on the way: if three shrink to one while index 2 is handled, index 1 is skipped and
    // index 0 still gets its turn.
    for (size_t i = databases_.size(); i-- > 0;) {
        if (i >= databases_.size()) continue;
        TKorundDatabase* db = databases_[i];
        // Temporary databases of this session disappear with the connection. The others are only
        // closed and stay registered, ready to be opened again.
        if (db->temporary_ && db->Owner() == this) delete db;
        else db->Close();
    }
    if (handle_->IsRemote()) {
        if (TRemoteClient* client = GetRemoteClient(*handle_)) {
            // A failing logout is reported only, so the handle is still released below.
            try {
                client->Logout();
            } catch (const std::exception& e) {
                platform::db::HandleApplicationException(e);
            }
        }
        // The handler holds a plain pointer to this session and must not outlive the connection.
        handle_->SetTraceHandler(nullptr, nullptr);
    }
    // The default session's handle belongs to the engine and goes with ShutdownEngine; only
    // handles made by CreateDataSession are freed with FreeDataSession.
    if (isDefault_) {
        handle_ = nullptr;
        ShutdownEngine();
        return;
    }
    TDataSession* own = handle_;
    // Cleared before the release, so Active() and the database code no longer find a handle that
    // is going away.
    handle_ = nullptr;
    FreeDataSession(own);
    if (sessionList) {
        TKorundSession& def = DefaultSession();
        if (def.handle_) SetEngineSession(def.handle_);
    }
}

// Takes the lock shared by all sessions and makes this session the engine's current one, opening
// it if it has no handle. When that throws, count and lock are taken back, so the caller must not
// call UnlockSession after a failure.
void TKorundSession::LockSession() {
    auto& lock = List().SessionLock();
    lock.lock();
    ++lockCount_;
    try {
        if (handle_) SetEngineSession(handle_);
        else SetActive(true);
    } catch (...) {
        --lockCount_;
        lock.unlock();
        throw;
    }
}

void TKorundSession::UnlockSession() {
    // A call without an open LockSession does nothing. The count goes down before the mutex is
    // released, because the mutex guards it.
    if (lockCount_ <= 0) return;
    --lockCount_;
    List().SessionLock().unlock();
}

void TKorundSession::SetAutoSessionName(bool value) {
    if (value == autoSessionName_) return;
    if (value) {
        CheckInactive();
        if (TComponent* owner = Owner()) {
            for (int i = 0; i < owner->ComponentCount(); ++i) {
                auto* other = dynamic_cast<TKorundSession*>(owner->Components(i));
                // Stricter than the constructor: any other session of the same owner stands in the
                // way, whether it is an auto-session or not.
                if (other && other != this) Fail("The active auto-session can be the only active session.");
            }
        }
        // Number and flag must be set before the update, which builds the name from the one and
        // returns at once without the other.
        autoNumber_ = List().TakeAutoNumber();
        autoSessionName_ = true;
        UpdateAutoSessionName();
    } else {
        // The number becomes free for the next auto-session. The session name stays as it was last
        // built.
        List().FreeAutoNumber(autoNumber_);
        autoNumber_ = -1;
        autoSessionName_ = false;
    }
}

void TKorundSession::UpdateAutoSessionName() {
    if (!autoSessionName_ || Loading()) return;
    // Lets this one call past the guard in SetSessionName, which otherwise refuses to rename an
    // auto-session. The flag is reset on both ways out.
    updatingAutoName_ = true;
    try {
        // A component "Session1" with number 2 gets the session name "Session1_2".
        SetSessionName(Name() + "_" + std::to_string(autoNumber_));
    } catch (...) {
        updatingAutoName_ = false;
        throw;
    }
    updatingAutoName_ = false;
    // Data sets and databases of the same owner follow the new name; those under other owners are
    // not touched.
    if (TComponent* owner = Owner()) {
        for (int i = 0; i < owner->ComponentCount(); ++i) {
            TComponent* c = owner->Components(i);
            if (auto* ds = dynamic_cast<TKorundDBDataSet*>(c); ds && ds->SessionName() != sessionName_)
                ds->SetSessionName(sessionName_);
            else if (auto* db = dynamic_cast<TKorundDatabase*>(c); db && db->SessionName() != sessionName_)
                db->SetSessionName(sessionName_);
        }
    }
}

void TKorundSession::SetName(std::string_view name) {
    TComponent::SetName(name);
    // The component name is part of the auto name, so the auto name has to be rebuilt with it.
    UpdateAutoSessionName();
}

void TKorundSession::Loaded() {
    TComponent::Loaded();
    try {
        UpdateAutoSessionName();
        if (streamedActive_) SetActive(true);
    } catch (const std::exception& e) {
        // At design time a failed opening is reported and loading goes on; at run time it reaches
        // the caller.
        if (!Designing()) throw;
        platform::db::HandleApplicationException(e);
    }
}

void TKorundSession::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
}

void TKorundSession::SetSessionName(std::string_view value) {
    if (autoSessionName_ && !updatingAutoName_) Fail("Cannot perform this operation on the active auto-session.");
    CheckInactive();
    // An empty name is accepted here without a lookup, which would return the default session and
    // look like a duplicate. OpenSession refuses to start without a name.
    if (!value.empty()) {
        TKorundSession* other = List().FindSession(value);
        if (other && other != this) Fail(Formatted("Session name %s already exists.", value));
    }
    sessionName_ = std::string(value);
}

void TKorundSession::SetForceBufferFlush(bool value) {
    // Field first, then the open engine session: the field is what the next OpenSession uses. The
    // setters down to SetRemoteTrace follow the same pattern.
    forceBufferFlush_ = value;
    Setting([&](TDataSession& s) { s.SetForceBufferFlush(value); });
}

void TKorundSession::SetLockRetryCount(uint8_t value) {
    lockRetryCount_ = value;
    Setting([&](TDataSession& s) { s.SetLockRetryCount(value); });
}

void TKorundSession::SetLockWaitTime(uint16_t value) {
    lockWaitTime_ = value;
    Setting([&](TDataSession& s) { s.SetLockWaitTime(value); });
}

void TKorundSession::SetLockProtocol(TLockProtocol value) {
    lockProtocol_ = value;
    Setting([&](TDataSession& s) { s.SetLockProtocol(value); });
}

void TKorundSession::SetStrictChangeDetection(bool value) {
    strictChangeDetection_ = value;
    Setting([&](TDataSession& s) { s.SetStrictChangeDetection(value); });
}

void TKorundSession::SetPrivateDir(std::string_view value) {
    privateDir_ = std::string(value);
    Setting([&](TDataSession& s) {
        // Compares in the engine's form of the directory text, so that setting the same directory
        // again does not reach the open session.
        if (s.PrivateDirSetting() != SessionDirectoryText(privateDir_)) s.SetPrivateDir(Cut(privateDir_));
    });
}

void TKorundSession::SetProgressSteps(uint16_t value) {
    // Values above 100 are dropped without an error and the old one stays: 100 is taken, 101 is
    // not.
    if (value > 100) return;
    progressSteps_ = value;
    Setting([&](TDataSession& s) {
        if (s.ProgressSteps() != value) s.SetProgressSteps(value);
    });
}

void TKorundSession::SetRemoteTrace(bool value) {
    remoteTrace_ = value;
    Setting([&](TDataSession& s) { s.RemoteTrace = value; });
}

void TKorundSession::SetSessionType(TSessionType value) {
    // Session type and connection data are read only while opening, so a change on an active
    // session would have no effect; it is refused instead. The remote setters below do the same.
    CheckInactive();
    sessionType_ = value;
}
void TKorundSession::SetRemoteType(TRemoteType value) {
    CheckInactive();
    remoteType_ = value;
}
void TKorundSession::SetRemoteHost(std::string_view value) {
    CheckInactive();
    remoteHost_ = std::string(value);
}
void TKorundSession::SetRemoteAddress(std::string_view value) {
    CheckInactive();
    remoteAddress_ = std::string(value);
}
void TKorundSession::SetRemotePort(int32_t value) {
    CheckInactive();
    remotePort_ = value;
}
void TKorundSession::SetRemoteService(std::string_view value) {
    CheckInactive();
    remoteService_ = std::string(value);
}
void TKorundSession::SetRemoteUser(std::string_view value) {
    CheckInactive();
    remoteUser_ = std::string(value);
}
void TKorundSession::SetRemotePassword(std::string_view value) {
    CheckInactive();
    remotePassword_ = std::string(value);
}

void TKorundSession::AddPassword(std::string_view password) {
    TSessionLock lock(*this);
    handle_->AddPassword(Cut(password));
    // The revision counts each change of the password list, so RequestPassword notices a change
    // even when the number of passwords stays the same.
    ++passwordRevision_;
}

void TKorundSession::RemovePassword(std::string_view password) {
    TSessionLock lock(*this);
    handle_->RemovePassword(Cut(password));
    ++passwordRevision_;
}

void TKorundSession::RemoveAllPasswords() {
    TSessionLock lock(*this);
    handle_->RemoveAllPasswords();
    ++passwordRevision_;
}

bool TKorundSession::RequestPassword() {
    // Remembers the state before asking. If one password is removed and another added, the count
    // is the same but the revision is 2 higher, so the retry is allowed. The count catches changes
    // made on the handle directly.
    const uint64_t revision = passwordRevision_;
    const int count = handle_ ? handle_->PasswordCount() : 0;
    // Starts as false: a handler has to ask for the retry itself, and without handler and dialog
    // the answer is no.
    bool again = false;
    if (OnPassword) {
        OnPassword(*this, again);
    } else {
        IPasswordPrompt* prompt = PasswordPrompt();
        again = prompt && prompt->ShowPasswordDialog(*this);
    }
    // Trying again with the same passwords would ask for ever.
    if (again && revision == passwordRevision_ && count == (handle_ ? handle_->PasswordCount() : 0)) return false;
    return again;
}

// Temporary databases are found as well. Null when no database of this session has the name.
TKorundDatabase* TKorundSession::FindDatabase(std::string_view name) const {
    for (TKorundDatabase* db : databases_)
        if (SameText(db->DatabaseName(), name)) return db;
    return nullptr;
}

TKorundDatabase* TKorundSession::OpenDatabase(std::string_view name, TComponent* owner) {
    TSessionLock lock(*this);
    TKorundDatabase* db = nullptr;
    // A shared database of the same owner takes precedence over others with the same name in the
    // session.
    for (TKorundDatabase* d : databases_)
        if (d->Owner() == owner && d->HandleShared && SameText(d->DatabaseName(), name)) {
            db = d;
            break;
        }
    if (!db) {
        for (TKorundDatabase* d : databases_) {
            // An empty name matches only an unnamed temporary database, so that a component whose
            // name has not been set yet is not picked up.
            if (name.empty() ? (d->DatabaseName().empty() && d->temporary_) : SameText(d->DatabaseName(), name)) {
                db = d;
                break;
            }
        }
    }
    bool created = false;
    if (!db) {
        db = new TKorundDatabase(this);
        // Must be set before the name, since SetDatabaseName accepts a path as a name only for
        // temporary databases.
        db->temporary_ = true;
        db->SetDatabaseName(name);
        // For a local session the name doubles as the directory, except for the memory database,
        // which has none.
        if (sessionType_ == stLocal && !SameText(name, MemoryDatabaseName)) db->SetDirectory(name);
        if (sessionType_ == stRemote) db->SetRemoteDatabase(name);
        db->SetKeepConnection(keepConnections_);
        created = true;
    }
    try {
        db->Open();
    } catch (...) {
        // Only a database made in this call is removed again; one that existed before stays as it
        // was.
        if (created) delete db;
        throw;
    }
    // Counted after a successful opening only. Each count is to be given back through
    // CloseDatabase.
    ++db->refCount_;
    return db;
}

// Gives back one use from OpenDatabase. At zero uses a database that need not keep its connection
// is closed, and a temporary one is deleted, so the caller must not use the pointer afterwards.
// The test of closing_ keeps a call made during Close from starting a second one.
void TKorundSession::CloseDatabase(TKorundDatabase* database) {
    if (!database) return;
    TSessionLock lock(*this);
    if (database->refCount_ > 0) --database->refCount_;
    if (database->refCount_ == 0 && !database->keepConnection_ && !database->closing_) {
        if (!database->temporary_) database->Close();
        else if (!database->Destroying()) delete database;
    }
}

void TKorundSession::AddDatabase(TKorundDatabase* database) {
    if (std::find(databases_.begin(), databases_.end(), database) == databases_.end())
        databases_.push_back(database);
}

void TKorundSession::RemoveDatabase(TKorundDatabase* database) { std::erase(databases_, database); }

// ---------------------------------------------------------------- TKorundDatabase

TKorundDatabase::TKorundDatabase(TComponent* owner) : TComponent(owner) {
    // Picks the session in this order: the owner itself if it is a session, an auto-session with
    // the same owner, the default session.
    TKorundSession* session = dynamic_cast<TKorundSession*>(owner);
    if (!session && owner) {
        for (int i = 0; i < owner->ComponentCount() && !session; ++i) {
            auto* s = dynamic_cast<TKorundSession*>(owner->Components(i));
            if (s && s->AutoSessionName()) session = s;
        }
    }
    if (!session) session = &DefaultSession();
    JoinSession(session);
    sessionName_ = session->SessionName();
}

TKorundDatabase::~TKorundDatabase() {
    try {
        Close();
    } catch (const std::exception& e) {
        platform::db::HandleApplicationException(e);
    }
    // The data sets live on, so their pointer to this database has to be cleared.
    for (TKorundDBDataSet* ds : std::vector<TKorundDBDataSet*>(dataSets_)) ds->database_ = nullptr;
    if (session_) {
        session_->RemoveDatabase(this);
        RemoveFreeNotification(session_);
    }
}

// Keeps three things in step: session_, the session's database list and the free notification.
// Null only leaves the present session.
void TKorundDatabase::JoinSession(TKorundSession* session) {
    if (session == session_) return;
    if (session_) {
        session_->RemoveDatabase(this);
        RemoveFreeNotification(session_);
    }
    session_ = session;
    if (session_) {
        session_->AddDatabase(this);
        FreeNotification(session_);
    }
}

void TKorundDatabase::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
}

void TKorundDatabase::CheckActive() const {
    if (!Connected()) Fail("Cannot perform this operation on a closed database.");
}

void TKorundDatabase::CheckInactive() const {
    if (Connected()) Fail("Cannot perform this operation on an open database.");
}

void TKorundDatabase::SetConnected(bool value) {
    if (Loading()) {
        streamedConnected_ = value;
        return;
    }
    if (value) Open();
    else Close();
}

void TKorundDatabase::CheckDatabaseName() {
    if (!session_ || databaseName_.empty()) return;
    // Works on a copy, because deleting a database takes it out of the session's list.
    for (TKorundDatabase* other : std::vector<TKorundDatabase*>(session_->databases_)) {
        if (other == this || !SameText(other->databaseName_, databaseName_)) continue;
        // Two databases may have the same name only if both share their handle; Open then lets the
        // second use the handle of the first.
        if (HandleShared && other->HandleShared) continue;
        // A temporary database that no data set uses gives up its name to this one.
        if (other->temporary_ && other->dataSets_.empty()) {
            delete other;
            continue;
        }
        Fail(Formatted("Database name %s already exists.", databaseName_));
    }
}

void TKorundDatabase::SetDatabaseName(std::string_view value) {
    const std::string name = Backslashed(value);
    if (name == databaseName_) return;
    if (!Loading()) CheckInactive();
    // Also checked while loading. The search for duplicates has to wait until then, as the session
    // may not be known yet; Loaded makes up for it through ValidateSession.
    if (!temporary_ && !name.empty() && IsDatabasePath(name)) Fail(Formatted("Database name %s is not valid.", name));
    const std::string before = databaseName_;
    databaseName_ = name;
    if (Loading()) return;
    try {
        CheckDatabaseName();
    } catch (...) {
        // A refused name leaves the former one in place.
        databaseName_ = before;
        throw;
    }
}

void TKorundDatabase::SetDirectory(std::string_view value) {
    const std::string dir = Backslashed(value);
    if (dir == directory_) return;
    // A new directory closes the database first (it is set while closed).
    if (!Loading()) Close();
    directory_ = dir;
}

void TKorundDatabase::SetRemoteDatabase(std::string_view value) {
    // Outer separators are removed: "/sales/" becomes "\sales\" and then "sales".
    std::string name = Backslashed(value);
    while (!name.empty() && name.front() == '\\') name.erase(name.begin());
    while (!name.empty() && name.back() == '\\') name.pop_back();
    if (name == remoteDatabase_) return;
    if (!Loading()) CheckInactive();
    remoteDatabase_ = name;
}

void TKorundDatabase::SetKeepConnection(bool value) {
    if (value == keepConnection_) return;
    keepConnection_ = value;
    // Only uses through OpenDatabase are counted. A database opened directly with Open has a count
    // of 0 and is closed here.
    if (!value && refCount_ == 0 && !Loading()) Close();
}

void TKorundDatabase::SetSessionName(std::string_view value) {
    if (value == sessionName_) return;
    if (!Loading()) CheckInactive();
    sessionName_ = std::string(value);
    // An unknown session name is accepted for now, and the database stays with its present
    // session. Open insists on a valid name.
    if (!Loading()) ValidateSession(false);
}

// Resolves the session name and moves the database there. With required, an unknown name throws
// and the session is opened too; without it, an unknown name leaves session_ as it is.
void TKorundDatabase::ValidateSession(bool required) {
    TKorundSession* s = required ? &Sessions().GetSession(sessionName_) : Sessions().FindSession(sessionName_);
    if (s && s != session_) JoinSession(s);
    try {
        CheckDatabaseName();
    } catch (...) {
        // The name collides in the session just joined, so the database is left without a name
        // rather than with a duplicate.
        databaseName_.clear();
        throw;
    }
    if (required) session_->SetActive(true);
}

void TKorundDatabase::Loaded() {
    TComponent::Loaded();
    try {
        // Opening validates the session strictly by itself; a database that stays closed gets the
        // lenient check.
        if (streamedConnected_) SetConnected(true);
        else ValidateSession(false);
    } catch (const std::exception& e) {
        if (!Designing()) throw;
        platform::db::HandleApplicationException(e);
    }
}

void TKorundDatabase::WriteProperties(platform::rtl::TBinaryObjectWriter& writer) const {
    // Connected comes before the names and directories it depends on. That works because
    // SetConnected only notes the value while loading.
    platform::db::WriteBooleanProperty(writer, "Connected", Connected(), false);
    platform::db::WriteTextProperty(writer, "DatabaseName", databaseName_);
    platform::db::WriteTextProperty(writer, "Directory", directory_);
    platform::db::WriteBooleanProperty(writer, "HandleShared", HandleShared, false);
    platform::db::WriteBooleanProperty(writer, "KeepConnection", keepConnection_, true);
    platform::db::WriteTextProperty(writer, "RemoteDatabase", remoteDatabase_);
    platform::db::WriteTextProperty(writer, "SessionName", sessionName_);
}

bool TKorundDatabase::ReadProperty(std::string_view name, const platform::rtl::TStreamValue& value) {
    using platform::db::BooleanOf;
    using platform::db::TextOf;
    if (SameText(name, "Connected")) SetConnected(BooleanOf(value));
    else if (SameText(name, "DatabaseName")) SetDatabaseName(TextOf(value));
    else if (SameText(name, "Directory")) SetDirectory(TextOf(value));
    else if (SameText(name, "HandleShared")) HandleShared = BooleanOf(value);
    else if (SameText(name, "KeepConnection")) SetKeepConnection(BooleanOf(value));
    else if (SameText(name, "RemoteDatabase")) SetRemoteDatabase(TextOf(value));
    else if (SameText(name, "SessionName")) SetSessionName(TextOf(value));
    else return TComponent::ReadProperty(name, value);
    return true;
}

void TKorundDatabase::Open() {
    if (Connected()) return;
    // Runs before the checks, so the handler can still supply the database name or the session.
    if (BeforeConnect) BeforeConnect(*this);
    if (databaseName_.empty() && !temporary_) Fail("Database name is missing.");
    ValidateSession(true);
    if (HandleShared) {
        for (TKorundDatabase* other : session_->databases_) {
            if (other != this && other->Connected() && other->HandleShared &&
                SameText(other->databaseName_, databaseName_)) {
                // The handle is borrowed: Close forgets it without closing the directory, which
                // remains the business of the database that opened it.
                handle_ = other->handle_;
                borrowed_ = true;
                return;
            }
        }
    }
    // Handle() is used without a null check below, so the session has to be open here;
    // ValidateSession(true) has seen to that.
    TSessionLock lock(*session_);
    TDataSession& engine = *session_->Handle();
    if (engine.IsRemote()) {
        // A remote engine gets the RemoteDatabase name and no directory; DatabaseName stays a
        // local matter.
        handle_ = OpenDirectory(engine, Cut(remoteDatabase_), {});
    } else {
        // A name that is a path is not passed on as a name, so only the directory counts. "orders"
        // goes to the engine together with its directory.
        const std::string engineName = IsDatabasePath(databaseName_) ? std::string() : databaseName_;
        handle_ = OpenDirectory(engine, Cut(engineName), Cut(directory_));
    }
}

void TKorundDatabase::Close() {
    // Disconnecting data sets can lead back here; closing_ ends such a nested call at once.
    if (!Connected() || closing_) return;
    closing_ = true;
    struct TClosing {
        bool& flag;
        // Resets the flag even when a data set throws, so a later Close is not blocked.
        ~TClosing() { flag = false; }
    } closing{closing_};
    for (size_t i = dataSets_.size(); i-- > 0;)
        if (i < dataSets_.size()) dataSets_[i]->Disconnect();
    if (!borrowed_ && session_ && session_->Handle()) {
        TSessionLock lock(*session_);
        CloseDirectory(*session_->Handle(), handle_);
    }
    handle_ = nullptr;
    borrowed_ = false;
    // The uses are void once the connection is gone; CloseDatabase does not count below 0.
    refCount_ = 0;
}

bool TKorundDatabase::InTransaction() const { return handle_ && handle_->InTransaction(); }

void TKorundDatabase::StartTransaction() {
    CheckActive();
    // One transaction per handle: a second start throws instead of nesting.
    if (handle_->InTransaction()) Fail(Formatted("Database %s already has an active transaction.", databaseName_));
    handle_->StartTransaction();
}

void TKorundDatabase::Commit(bool forceFlush) {
    CheckActive();
    if (!handle_ || !handle_->InTransaction()) Fail(Formatted("Database %s has no active transaction.", databaseName_));
    handle_->Commit(/*end=*/true, forceFlush);
}

void TKorundDatabase::Rollback() {
    CheckActive();
    if (!handle_ || !handle_->InTransaction()) Fail(Formatted("Database %s has no active transaction.", databaseName_));
    handle_->Rollback();
}

void TKorundDatabase::AddDataSet(TKorundDBDataSet* dataSet) {
    // A data set is entered once, however often it is added, so one removal is enough.
    if (std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end()) dataSets_.push_back(dataSet);
}

void TKorundDatabase::RemoveDataSet(TKorundDBDataSet* dataSet) { std::erase(dataSets_, dataSet); }

}  // namespace korund
