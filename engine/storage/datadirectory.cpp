#include "engine/storage/datadirectory.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <exception>

#include "engine/storage/baseroutines.h"
#include "engine/storage/commitrecord.h"
#include "engine/storage/errors.h"
#include "engine/storage/filelist.h"
#include "engine/storage/oslayer.h"
#include "engine/storage/restructureswap.h"
#include "engine/storage/steps.h"
#include "engine/storage/workclaims.h"
#include "engine/storage/workfiles.h"
#include "platform/os/paths.h"
#include "platform/os/sysinfo.h"
#include "platform/rtl/cp1252.h"

namespace korund {

namespace {

constexpr int16_t ResultInUse = -static_cast<int16_t>(KORUND_OSEACCES);
constexpr int16_t ResultNotRegistered = -static_cast<int16_t>(KORUND_OSENOENT);
// Highest counter of a temporary table name (16 bits).
constexpr int MaxTempTableCounter = 65535;

// A trimmed folder as the session compares it: "/" read as "\\", and ending
// in one delimiter it has or is given.
std::string_view DirectoryStem(std::string_view trimmed) {
    if (!trimmed.empty() && (trimmed.back() == '\\' || trimmed.back() == '/')) trimmed.remove_suffix(1);
    return trimmed;
}

char DirectoryChar(char c) { return c == '/' ? '\\' : c; }

// The name of a table as the registry compares it: trimmed, without the ".DAT"
// it may end in (every name is given ".DAT" for the comparison).
std::string_view RegistryStem(std::string_view name) {
    // Most names have nothing to trim.
    if (name.empty() || static_cast<unsigned char>(name.front()) <= ' ' || static_cast<unsigned char>(name.back()) <= ' ')
        name = TrimmedView(name);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return name;
    const size_t slash = name.find_last_of("\\/:");
    if (slash != std::string_view::npos && slash > dot) return name;
    return SameName(name.substr(dot), DataFileExt) ? name.substr(0, dot) : name;
}

// RegistryStem of a table's own name, which SetTableName has trimmed: only a
// ".DAT" at its end can go.
std::string_view TableNameStem(std::string_view name) {
    if (!name.empty() && (static_cast<unsigned char>(name.front()) <= ' ' || static_cast<unsigned char>(name.back()) <= ' '))
        return RegistryStem(name);
    constexpr std::string_view ext = DataFileExt;
    if (name.size() >= ext.size() && name[name.size() - ext.size()] == '.' &&
        SameName(name.substr(name.size() - ext.size()), ext))
        name.remove_suffix(ext.size());
    return name;
}

}  // namespace

bool SameDirectory(std::string_view a, std::string_view b) {
    // One text names one folder, whatever its trim and delimiters.
    if (a == b) return true;
    a = TrimmedView(a);
    b = TrimmedView(b);
    // An empty folder gets no delimiter: it matches only another empty one.
    if (a.empty() || b.empty()) return a.empty() && b.empty();
    a = DirectoryStem(a);
    b = DirectoryStem(b);
    if (a == b) return true;
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (platform::rtl::UpperCp1252(static_cast<unsigned char>(DirectoryChar(a[i]))) !=
            platform::rtl::UpperCp1252(static_cast<unsigned char>(DirectoryChar(b[i]))))
            return false;
    return true;
}

TDataDirectory::TDataDirectory(TDataSession* session, std::string_view databaseName, std::string_view directory)
    : session_(session) {
    databaseName_ = std::string(databaseName.substr(0, std::min(databaseName.size(), MaxDatabaseNameLength)));
    directory_ = std::string(directory.substr(0, std::min(directory.size(), MaxDatabaseNameLength)));
}

bool TDataDirectory::HoldsNothing() const {
    return directory_.empty() && RemoteHandle == 0 && refCount_ == 0 && !transaction_ && tables_.empty() &&
           resting_.empty() && cursors_.empty() && statements_.empty();
}

void TDataDirectory::Renew(std::string_view databaseName) {
    databaseName_.assign(databaseName.substr(0, std::min(databaseName.size(), MaxDatabaseNameLength)));
    woken_ = 0;
}

TDataDirectory::~TDataDirectory() {
    if (transaction_ && !IsRemote()) {
        try {
            Rollback(true);
        } catch (...) {
        }
    }
    // Each table rolls back a transaction of its own and closes its files.
    while (!tables_.empty()) tables_.pop_back();
    CloseRestingTables();
}

void TDataDirectory::CloseRestingTables() {
    while (!resting_.empty()) resting_.pop_back();
}

void TDataDirectory::KeepResting(int i) {
    if (i < 0) return;
    resting_.push_back(std::move(tables_[static_cast<size_t>(i)]));
    tables_.erase(tables_.begin() + i);
    if (resting_.size() > MaxRestingTables) resting_.erase(resting_.begin());
}

void TDataDirectory::KeepSpare(TDataTable* table) {
    const int i = IndexOfTable(table);
    if (i < 0) return;
    if (!session_ || session_->SpareTables.size() >= MaxSpareTables) {
        Unregister(table);
        return;
    }
    std::unique_ptr<TDataTable> spare = std::move(tables_[static_cast<size_t>(i)]);
    tables_.erase(tables_.begin() + i);
    spare->Recycle(nullptr);
    session_->SpareTables.push_back(std::move(spare));
}

std::unique_ptr<TDataTable> TDataDirectory::NewTable(bool temporary, bool inMemory) {
    if (temporary && inMemory && session_ && !session_->SpareTables.empty()) {
        std::unique_ptr<TDataTable> t = std::move(session_->SpareTables.back());
        session_->SpareTables.pop_back();
        // KeepSpare reset it when it was kept.
        t->TakeBack(this);
        return t;
    }
    return std::make_unique<TDataTable>(this);
}

int TDataDirectory::RestingIndex(std::string_view name, bool inMemory) const {
    if (resting_.empty()) return -1;
    return RestingIndexOfStem(RegistryStem(name), inMemory);
}

int TDataDirectory::RestingIndexOfStem(std::string_view stem, bool inMemory) const {
    // From the last to rest: the tables closed last are the ones opened next.
    // At most one table of a name rests (a name is registered once, and its
    // resting table is taken out before a table of that name is registered),
    // so the order finds the same one.
    for (size_t i = resting_.size(); i > 0; --i)
        if (resting_[i - 1]->InMemory() == inMemory && SameName(TableNameStem(resting_[i - 1]->GetTableName()), stem))
            return static_cast<int>(i - 1);
    return -1;
}

std::unique_ptr<TDataTable> TDataDirectory::TakeResting(std::string_view name, bool inMemory, bool wake) {
    return TakeRestingAt(RestingIndex(name, inMemory), wake);
}

std::unique_ptr<TDataTable> TDataDirectory::TakeRestingAt(int i, bool wake, bool defer, bool nameKept) {
    if (i < 0) return nullptr;
    std::unique_ptr<TDataTable> t = std::move(resting_[static_cast<size_t>(i)]);
    resting_.erase(resting_.begin() + i);
    // A table whose headers its earlier use verified is taken back as it
    // rests; its wake comes with its first read.
    if (wake && defer && t->HeadersVerified()) return t;
    if (wake && t->Wake(nameKept)) {
        ++woken_;
        return t;
    }
    return nullptr;
}

bool TDataDirectory::IsRemote() const { return session_ && session_->IsRemote(); }

std::string TDataDirectory::GetDatabaseName() const {
    if (session_ && (session_->IsRemote() || session_->IsServerSide())) return databaseName_;
    return directory_;
}

void TDataDirectory::RaiseRemote() const {
    // The session has no client for a database server.
    RaiseError(KORUND_REMOTECONNECT, session_ ? session_->RemoteServerName() : std::string(), {}, databaseName_);
}

TRemoteSessionLink& TDataDirectory::RemoteLink() const {
    TRemoteSessionLink* link = session_ ? session_->RemoteLink() : nullptr;
    if (!link) RaiseRemote();
    return *link;
}

// ---- Registry ----

TDataTable* TDataDirectory::FindTable(std::string_view name, bool inMemory) const {
    if (tables_.empty()) return nullptr;
    return FindTableOfStem(RegistryStem(name), inMemory);
}

TDataTable* TDataDirectory::FindTableOfStem(std::string_view stem, bool inMemory) const {
    for (const auto& t : tables_)
        if (t->InMemory() == inMemory && SameName(TableNameStem(t->GetTableName()), stem)) return t.get();
    return nullptr;
}

int TDataDirectory::IndexOfTable(const TDataTable* table) const {
    for (size_t i = 0; i < tables_.size(); ++i)
        if (tables_[i].get() == table) return static_cast<int>(i);
    return -1;
}

void TDataDirectory::Unregister(TDataTable* table) {
    int i = IndexOfTable(table);
    if (i >= 0) tables_.erase(tables_.begin() + i);
}

std::vector<TDataTable*> TDataDirectory::TablesLastFirst() const {
    std::vector<TDataTable*> list;
    for (auto it = tables_.rbegin(); it != tables_.rend(); ++it) list.push_back(it->get());
    return list;
}

// ---- Tables ----

int16_t TDataDirectory::CreateTable(std::string_view name, TDataTable*& table, bool temporary, bool inMemory,
                                    TTableDefinition&& definition) {
    table = nullptr;
    TakeResting(name, inMemory, false);
    if (TDataTable* t = FindTable(name, inMemory)) {
        if (t->CursorCount() > 0 || t->InTransactionMode() || t->IsOpen()) return ResultInUse;
        t->SetExclusive(true);
        t->SetInMemory(inMemory);
        t->SetTemporary(temporary);
        t->CreateFiles(std::move(definition));
        table = t;
        return 0;
    }
    if (SettleLeftRestructure(this, name, inMemory) == TLeftRestructure::Busy) return ResultInUse;
    std::unique_ptr<TDataTable> t = NewTable(temporary, inMemory);
    t->SetTableName(name);
    t->SetExclusive(true);
    t->SetInMemory(inMemory);
    t->SetTemporary(temporary);
    t->CreateFiles(std::move(definition));
    table = t.get();
    tables_.push_back(std::move(t));
    return 0;
}

int16_t TDataDirectory::OpenTable(std::string_view name, TDataTable*& table, bool querySource, bool queryResult,
                                  bool temporary, bool inMemory, bool ignoreUse, bool exclusive, bool deferWake) {
    table = nullptr;
    const bool shared = querySource == queryResult;
    const std::string_view stem = RegistryStem(name);
    TDataTable* t = FindTableOfStem(stem, inMemory);
    if (!t) {
        // A resting table keeps the look worked out for its name.
        int resting = RestingIndexOfStem(stem, inMemory);
        uint64_t listing = 0;
        TLeftRestructure left = TLeftRestructure::None;
        if (resting >= 0) {
            TRestructureLook& look = resting_[static_cast<size_t>(resting)]->RestructureLook();
            left = look.Settle(this, name, inMemory);
            listing = look.Listing();
        } else {
            left = SettleLeftRestructure(this, name, inMemory);
        }
        if (left == TLeftRestructure::Settled) resting = RestingIndexOfStem(stem, inMemory);
        if (left == TLeftRestructure::Busy) {
            TakeRestingAt(resting, false);
            return ResultInUse;
        }
        // A table that rests here is taken back as it is, unless it is asked
        // for with other options.
        // The wake may wait for the first read only while the folder shows
        // that its files are still the ones whose identity was checked.
        const bool nameKept =
            listing != 0 && resting >= 0 && resting_[static_cast<size_t>(resting)]->CheckedListing() == listing;
        const bool defer = deferWake && !transaction_ && nameKept;
        auto created = TakeRestingAt(resting, !exclusive && !temporary, defer, nameKept);
        // A table woken now has its identity checked under this listing.
        if (created) created->SetCheckedListing(listing);
        if (!created) created = std::make_unique<TDataTable>(this);
        created->SetTableName(name);
        created->SetExclusive(exclusive);
        created->SetInMemory(inMemory);
        created->SetTemporary(temporary);
        const bool deferred = created->Resting();
        created->Open();
        if (deferred) created->DeferWake();
        if (shared) created->IncSharedOpenCount();
        if (transaction_) {
            TOnFailure closeAgain([&] { created->Close(true); });
            created->StartTransaction();
            closeAgain.Dismiss();
        }
        table = created.get();
        tables_.push_back(std::move(created));
        return 0;
    }
    const bool inUse = t->CursorCount() > 0 || t->InTransactionMode();
    if (inUse) {
        if ((t->Exclusive() || exclusive) && (t->CursorCount() > 0 || !t->InTransactionMode()) && !ignoreUse)
            return ResultInUse;
        t->Open();
        if (shared) t->IncSharedOpenCount();
        table = t;
        return 0;
    }
    t->SetExclusive(exclusive);
    t->SetInMemory(inMemory);
    t->SetTemporary(temporary);
    t->Open();
    if (shared) t->IncSharedOpenCount();
    if (transaction_) {
        // The table stays registered as it was: without this cursor.
        TOnFailure closeAgain([&] {
            if (shared) t->DecSharedOpenCount();
            t->Close(false);
        });
        t->StartTransaction();
        closeAgain.Dismiss();
    }
    table = t;
    return 0;
}

int16_t TDataDirectory::CloseTable(TDataTable* table, bool discardTemporary, bool querySource, bool queryResult) {
    const int registered = table ? IndexOfTable(table) : -1;
    if (registered < 0) return ResultNotRegistered;
    TStepGuard steps;
    // The last cursor of a source table or of a table of its own leaves it
    // resting with its files open, for the next statement or cursor on it.
    const bool keepFiles = !queryResult && !IsRemote();
    if (table->CursorCount() > 0) steps.Run([&] { table->Close(discardTemporary, keepFiles); });
    if (table->CursorCount() == 0 && !table->InTransactionMode()) {
        if (table->Resting())
            // Where the table was found above, unless its close moved it.
            KeepResting(static_cast<size_t>(registered) < tables_.size() &&
                                tables_[static_cast<size_t>(registered)].get() == table
                            ? registered
                            : IndexOfTable(table));
        else if (!steps.Failed() && table->CanBeSpare())
            KeepSpare(table);
        else
            Unregister(table);
    } else if (querySource == queryResult) {
        table->DecSharedOpenCount();
    }
    steps.Rethrow();
    return 0;
}

int16_t TDataDirectory::RenameTable(std::string_view oldName, std::string_view newName, bool backup, bool inMemory) {
    TakeResting(oldName, inMemory, false);
    TakeResting(newName, inMemory, false);
    if (TDataTable* t = FindTable(oldName, inMemory)) {
        if (t->CursorCount() > 0 || t->IsOpen()) return ResultInUse;
        t->RenameFiles(newName, backup);
        // The object names the old files: it goes with them.
        Unregister(t);
        return 0;
    }
    if (SettleLeftRestructure(this, oldName, inMemory) == TLeftRestructure::Busy) return ResultInUse;
    TDataTable passing(this);
    passing.SetTableName(oldName);
    passing.SetInMemory(inMemory);
    passing.RenameFiles(newName, backup);
    return 0;
}

int16_t TDataDirectory::DeleteTable(std::string_view name, bool inMemory) {
    TakeResting(name, inMemory, false);
    if (TDataTable* t = FindTable(name, inMemory)) {
        if (t->CursorCount() > 0 || t->IsOpen()) return ResultInUse;
        t->DeleteFiles();
        Unregister(t);
        return 0;
    }
    if (SettleLeftRestructure(this, name, inMemory) == TLeftRestructure::Busy) return ResultInUse;
    TDataTable passing(this);
    passing.SetTableName(name);
    passing.SetInMemory(inMemory);
    passing.DeleteFiles();
    return 0;
}

bool TDataDirectory::TableExists(std::string_view name, bool inMemory) {
    if (FindTable(name, inMemory)) return true;
    if (IsRemote()) return RemoteLink().TableExists(*session_, RemoteHandle, name, inMemory);
    if (SettleLeftRestructure(this, name, inMemory) == TLeftRestructure::Busy) return true;
    return EngineFileExists(TDataTable::TableFileName(this, name, inMemory, DataFileExt), inMemory);
}

std::string TDataDirectory::GetTempTableName(bool inMemory) {
    // The first five digits of the thread's id, then a counter. The digits
    // are kept by the thread for the id it last had (a forked child's
    // thread has an id of its own).
    struct TKeptBase {
        uint32_t Thread = 0;
        bool Known = false;
        uint8_t Size = 0;
        char Digits[5];
    };
    thread_local TKeptBase kept;
    const uint32_t thread = platform::os::GetCurrentThreadId();
    if (!kept.Known || kept.Thread != thread) {
        char id[12];
        const char* idEnd = std::to_chars(id, id + sizeof id, thread).ptr;
        kept.Size = static_cast<uint8_t>(std::min<size_t>(5, static_cast<size_t>(idEnd - id)));
        std::memcpy(kept.Digits, id, kept.Size);
        kept.Thread = thread;
        kept.Known = true;
    }
    const std::string_view base(kept.Digits, kept.Size);
    // An in-memory table's files are named without a folder: the name
    // reserved is then the one its files take (and drop at its end).
    const std::string dir =
        session_ && !inMemory ? AddTrailingDelimiter(session_->GetPrivateDir()) : std::string();
    if (IsRemote()) RaiseRemote();
    constexpr std::string_view ext = DataFileExt;
    // "<id><n>.DAT" on the stack; the name is made of it (after the folder)
    // in one piece of room.
    char tail[sizeof kept.Digits + 11 + ext.size()];
    std::memcpy(tail, base.data(), base.size());
    for (int n = 0; n <= MaxTempTableCounter; ++n) {
        char* end = std::to_chars(tail + base.size(), tail + sizeof tail - ext.size(), n).ptr;
        std::memcpy(end, ext.data(), ext.size());
        end += ext.size();
        const std::string_view made(tail, static_cast<size_t>(end - tail));
        std::string candidate;
        if (dir.empty()) {
            candidate.assign(made);
        } else {
            candidate.reserve(dir.size() + made.size());
            candidate.append(dir).append(made);
        }
        // The name is taken by creating its data file exclusively, so that no
        // other session or process of the user gets it too.
        if (FindTable(candidate, inMemory)) continue;
        if (ReserveFileName(candidate, inMemory)) return candidate;
    }
    RaiseError(KORUND_TABLEEXISTS, {}, {}, GetDatabaseName(), dir + std::string(base));
}

std::string TDataDirectory::GetMemoryResultName(std::string_view folder, std::string& nativeFolder) {
    std::shared_ptr<const std::string> native;
    std::string name = GetMemoryResultName(folder, native);
    nativeFolder = *native;
    return name;
}

std::string TDataDirectory::GetMemoryResultName(std::string_view folder,
                                                std::shared_ptr<const std::string>& nativeFolder) {
    if (IsRemote()) RaiseRemote();
    // The folder's native path and this process's list stem there, kept by
    // the thread for the folder it last asked for: neither changes while the
    // process runs (a forked child makes lists of its own, so it asks again).
    struct TKeptStem {
        std::string Folder;
        std::shared_ptr<const std::string> Native;
        std::string Stem;
        uint32_t Process = 0;
    };
    thread_local TKeptStem kept;
    const uint32_t process = WorkClaimProcess();
    if (kept.Process != process || kept.Folder != folder) {
        kept.Process = 0;  // stays unknown if the folder or its list fails
        const platform::os::NativePath native = ResolveResultFolder(folder);
        WorkClaimListStem(native, kept.Stem);
        // A new text: the results made before keep the one they share.
        kept.Native = std::make_shared<const std::string>(native.Bytes());
        kept.Folder.assign(folder);
        kept.Process = process;
    }
    const std::string& stem = kept.Stem;
    // Built in the thread's kept room: only the name taken is a string of
    // its own.
    thread_local std::string candidate;
    // A counter of the process: a name comes again only after all others.
    static std::atomic<unsigned> next{0};
    for (int tries = 0; tries <= MaxTempTableCounter; ++tries) {
        const unsigned n = next.fetch_add(1, std::memory_order_relaxed) % (MaxTempTableCounter + 1);
        // Made in one piece of room: "<stem>_<n>.DAT".
        char digits[12];
        const size_t length = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits);
        candidate.clear();
        candidate.reserve(stem.size() + 1 + length + std::strlen(DataFileExt));
        candidate.append(stem).append(1, '_').append(digits, length).append(DataFileExt);
        if (FindTable(candidate, true) || !ReserveFileName(candidate, true)) continue;
        nativeFolder = kept.Native;
        return candidate;
    }
    RaiseError(KORUND_TABLEEXISTS, {}, {}, GetDatabaseName(), AddTrailingDelimiter(folder) + stem + "_");
}

// ---- Transactions ----

void TDataDirectory::StartTransaction(bool noRequest) {
    if (transaction_) return;
    if (IsRemote() && !noRequest) RemoteLink().StartTransaction(*session_, RemoteHandle);
    const std::vector<TDataTable*> list = TablesLastFirst();
    TOnFailure rollBack([&] {
        TStepGuard steps;
        for (TDataTable* t : list) steps.Run([&] { t->Rollback(); });
    });
    for (auto it = list.rbegin(); it != list.rend(); ++it) (*it)->StartTransaction();
    rollBack.Dismiss();
    transaction_ = true;
}

void TDataDirectory::Commit(bool end, bool forceOSFlush, bool noRequest) {
    if (IsRemote() && !noRequest) RemoteLink().Commit(*session_, RemoteHandle, end, forceOSFlush);
    const std::vector<TDataTable*> list = TablesLastFirst();
    // Changes to more than one table are committed under one commit record,
    // so that a kill in the middle leaves all of them or none.
    std::vector<TDataTable*> parts;
    for (TDataTable* t : list)
        if (t->TakesPartInCommit()) parts.push_back(t);
    if (parts.size() < 2) parts.clear();
    std::unique_ptr<TCommitRecord> record;
    bool committed = false;
    TStepGuard steps;
    steps.Run([&] {
        for (TDataTable* t : list) t->PrepareCommit();
        if (!parts.empty()) {
            bool durable = forceOSFlush;
            std::vector<std::string> journals;
            for (TDataTable* t : parts) {
                durable = durable || t->StorageSettings().ForceBufferFlush;
                journals.push_back(t->JournalPath());
            }
            const std::string& first = journals.front();
            record = std::make_unique<TCommitRecord>(first.substr(0, first.find_last_of('/') + 1), durable);
            for (TDataTable* t : parts) {
                t->SetCommitRecord(record.get());
                t->BeginCommitJournal(durable);
            }
            record->Write(journals);
        }
        for (TDataTable* t : list) t->Commit(end, forceOSFlush);
        if (record) record->MarkCommitted();
        committed = true;
    });
    if (record) {
        bool cleared = true;
        for (TDataTable* t : parts) {
            // Before the commit point every table goes back; after it the
            // journals are emptied, and a journal that cannot be is emptied
            // by the next user of its table, which finds the record committed.
            cleared = (committed ? t->FinishCommit() : t->UndoCommit()) && cleared;
            t->SetCommitRecord(nullptr);
        }
        if (cleared) record->Remove();
    }
    const bool failed = steps.Failed();
    for (TDataTable* t : list) {
        // What could not be written must not reach the files later: the
        // transaction's caches go and it ends.
        steps.Run([&] {
            if (failed)
                t->Rollback();
            else
                t->EndCommit(end);
        });
        // A table without cursors is released once it has left the
        // transaction.
        if (t->CursorCount() == 0 && !t->InTransactionMode()) Unregister(t);
    }
    // An intermediate commit keeps the transaction going.
    transaction_ = !end && !failed;
    steps.Rethrow();
}

void TDataDirectory::Rollback(bool noRequest) {
    if (IsRemote() && !noRequest) RemoteLink().Rollback(*session_, RemoteHandle);
    TStepGuard steps;
    for (TDataTable* t : TablesLastFirst()) {
        steps.Run([&] { t->Rollback(); });
        // A table without cursors is released once it has left the
        // transaction.
        if (t->CursorCount() == 0 && !t->InTransactionMode()) Unregister(t);
    }
    transaction_ = false;
    steps.Rethrow();
}

// ---- Server-side registries ----

void TDataDirectory::AddCursor(TDataCursor* cursor) {
    if (session_ && session_->IsServerSide()) cursors_.push_back(cursor);
}

void TDataDirectory::RemoveCursor(TDataCursor* cursor) { std::erase(cursors_, cursor); }

void TDataDirectory::AddStatement(TQueryStatement* statement) {
    if (session_ && session_->IsServerSide()) statements_.push_back(statement);
}

void TDataDirectory::RemoveStatement(TQueryStatement* statement) { std::erase(statements_, statement); }

// ---- Session level ----

TDataDirectory* OpenDirectory(TDataSession& session, std::string_view databaseName, std::string_view directory,
                              bool byName) {
    if (session.IsRemote()) {
        for (auto& db : session.Databases) {
            TDataDirectory* d = db->AsDirectory();
            if (d && SameName(d->DatabaseNameText(), TrimmedView(databaseName))) {
                d->AddReference();
                return d;
            }
        }
        auto created = std::make_unique<TDataDirectory>(&session, TrimText(databaseName), std::string());
        if (!byName) created->RemoteHandle = created->RemoteLink().OpenDatabase(session, created->DatabaseNameText());
        TDataDirectory* d = created.get();
        d->AddReference();
        session.Databases.push_back(std::move(created));
        return d;
    }
    // The folder as the session writes it (SessionDirectoryText: trimmed, one
    // delimiter at its end, cut to the session's text length). An uncut text
    // compares as its trimmed view does, so the text itself is made only for
    // a database made here or for a cut one.
    const std::string_view trimmed = TrimmedView(directory);
    std::string text;
    std::string_view dir;
    bool textPending = false;
    if (!trimmed.empty()) {
        const bool delimited = trimmed.back() == '\\' || trimmed.back() == '/';
        if (trimmed.size() + (delimited ? 0 : 1) <= MaxSessionTextLength) {
            dir = trimmed;
            textPending = true;
        } else {
            text = SessionDirectoryText(trimmed);
            dir = text;
        }
    } else if (const std::string_view name = TrimmedView(databaseName);
               name != MemoryDatabaseName && !SameName(name, MemoryDatabaseName)) {
        // (Mostly the name is given as the constant is written.)
        dir = session.GetDefaultDir();
    }
    for (auto& db : session.Databases) {
        TDataDirectory* d = db->AsDirectory();
        if (!d) continue;
        const bool bothEmpty = d->DirectoryPath().empty() && dir.empty();
        if (bothEmpty || (!d->DirectoryPath().empty() && !dir.empty() && SameDirectory(d->DirectoryPath(), dir))) {
            d->AddReference();
            return d;
        }
    }
    if (dir.empty() && session.SpareMemoryDirectory) {
        // The object the last such database left (CloseDirectory), as new.
        TDataDirectory* d = session.SpareMemoryDirectory->AsDirectory();
        d->Renew(databaseName);
        session.Databases.push_back(std::move(session.SpareMemoryDirectory));
        d->AddReference();
        return d;
    }
    if (textPending) {
        text = SessionDirectoryText(trimmed);
        dir = text;
    }
    auto created = std::make_unique<TDataDirectory>(&session, databaseName, dir);
    // Commit records left by writers that stopped after their commit point.
    if (!dir.empty())
        if (auto native = platform::os::ResolvePath(dir)) SweepCommitRecords(native->Bytes());
    TDataDirectory* d = created.get();
    d->AddReference();
    session.Databases.push_back(std::move(created));
    return d;
}

void CloseDirectory(TDataSession& session, TDataDirectory*& database, bool noRequest) {
    if (!database) return;
    database->ReleaseReference();
    if (database->ReferenceCount() == 0) {
        // Errors of the close request are ignored.
        if (session.IsRemote() && !noRequest && session.RemoteLink()) {
            try {
                session.RemoteLink()->CloseDatabase(session, database->RemoteHandle);
            } catch (const EKorundEngineError&) {
            }
        }
        for (auto it = session.Databases.begin(); it != session.Databases.end(); ++it) {
            if (it->get() == database) {
                // One database without a folder that holds nothing is kept
                // for the next (outside the list: the session has it no more).
                if (!session.IsRemote() && !session.SpareMemoryDirectory && database->HoldsNothing())
                    session.SpareMemoryDirectory = std::move(*it);
                session.Databases.erase(it);
                break;
            }
        }
    }
    database = nullptr;
}

}  // namespace korund
