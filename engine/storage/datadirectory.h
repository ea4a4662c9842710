#pragma once
// A database: a directory of table files, or the in-memory database
// "Memory". TDataDirectory is one open database of a session. It keeps the
// registry of open tables, so that every cursor of the database on one
// table shares one TDataTable, creates, opens, renames and deletes tables
// through that registry, and runs transactions over all its open tables.
//
// A table is identified by its trimmed name, compared ignoring case,
// together with its in-memory flag: a disk table and an in-memory table of
// one name are different tables.
//
// Transactions: one per database; every registered table takes part and
// tables opened later join it. While it runs, changed records, pages and
// blocks stay in the tables' caches, header changes only raise the change
// counters, record unlocks are deferred and each table's data lock byte
// keeps other processes from writing it (they can still read what was
// written before the transaction started). A commit writes the caches of
// every table; a commit whose writing fails drops the caches of every table
// (nothing of the failed transaction is written later), ends the
// transaction and reports the error. A rollback drops the caches.
//
// Table operations report conflicts as negative codes: -11013 the table is
// in use, -11010 the table object is not registered.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/datatable.h"
#include "engine/storage/session.h"

namespace korund {

class TDataCursor;      // engine/cursor/datacursor.h
class TQueryStatement;  // engine/sql

// The name of the in-memory database.
inline constexpr std::string_view MemoryDatabaseName = "Memory";
// Longest database name and directory kept.
inline constexpr size_t MaxDatabaseNameLength = 255;

class TDataDirectory : public TSessionDatabase {
public:
    TDataDirectory(TDataSession* session, std::string_view databaseName, std::string_view directory);
    // Rolls back an open transaction and frees every table object.
    ~TDataDirectory() override;
    TDataDirectory* AsDirectory() override { return this; }
    TDataDirectory(const TDataDirectory&) = delete;
    TDataDirectory& operator=(const TDataDirectory&) = delete;

    // A database without a folder (the in-memory one) that holds nothing
    // any more: no table, cursor, statement, transaction or reference. The
    // session keeps one such object for the next (CloseDirectory): each
    // statement's result opens the in-memory database and closes it again.
    bool HoldsNothing() const;
    // Made over as a new database of the name without a folder (HoldsNothing).
    void Renew(std::string_view databaseName);

    TDataSession* Session() const { return session_; }
    const std::string& DatabaseNameText() const { return databaseName_; }
    // Trimmed and ending in '\', or empty for the in-memory database.
    const std::string& DirectoryPath() const { return directory_; }
    // The database name for remote and server-side sessions, otherwise the
    // directory path (the database in error messages).
    std::string GetDatabaseName() const;
    bool IsRemote() const;
    int32_t RemoteHandle = 0;
    // The session's remote client; 11280 when it has none.
    TRemoteSessionLink& RemoteLink() const;

    // ---- Tables ----
    // 0, or -11013 when a table object of that name and kind is in use. The
    // table object is made exclusive and left open by one cursor count for
    // its creator.
    int16_t CreateTable(std::string_view name, TDataTable*& table, bool temporary, bool inMemory,
                        TTableDefinition&& definition);
    int16_t CreateTable(std::string_view name, TDataTable*& table, bool temporary, bool inMemory,
                        const TTableDefinition& definition) {
        return CreateTable(name, table, temporary, inMemory, TTableDefinition(definition));
    }
    // 0, or -11013 when the table is in use in a conflicting way (exclusive
    // asked or held, unless ignoreUse).
    // With deferWake, a shared table found resting is taken back with its
    // files parked (TDataTable::DeferWake): the caller wakes it before its
    // first read.
    int16_t OpenTable(std::string_view name, TDataTable*& table, bool querySource, bool queryResult, bool temporary,
                      bool inMemory, bool ignoreUse, bool exclusive, bool deferWake = false);
    // 0, or -11010 when the table object is not registered.
    int16_t CloseTable(TDataTable* table, bool discardTemporary, bool querySource, bool queryResult);
    // 0, or -11013 when the table is open.
    int16_t RenameTable(std::string_view oldName, std::string_view newName, bool backup, bool inMemory);
    int16_t DeleteTable(std::string_view name, bool inMemory);
    // Tables whose last cursor closed keep their files open here, resting
    // (TDataTable::Resting), for the next open of the same table: at most
    // this many per database, the one unused longest closed first. Any other
    // use of the table by name (create, rename, delete, an exclusive open)
    // closes a resting one first.
    static constexpr size_t MaxRestingTables = 16;
    size_t RestingTableCount() const { return resting_.size(); }
    // How many opens took a resting table back.
    uint64_t WokenTableCount() const { return woken_; }
    // Closes every resting table.
    void CloseRestingTables();
    // The objects of temporary in-memory tables whose last cursor closed
    // (their files gone with it) are kept by the session, at most this
    // many, and reset for the next temporary in-memory table made in one
    // of its databases (TDataSession::SpareTables).
    static constexpr size_t MaxSpareTables = 4;
    // The table is open here, or its data file exists.
    bool TableExists(std::string_view name, bool inMemory);
    // An unused name for a temporary table in the session's private
    // directory (in memory: without a folder): the first five digits of the
    // thread id, a counter and ".DAT". The name is reserved: its data file is
    // created, empty, at once (creating the table then takes it over).
    std::string GetTempTableName(bool inMemory);
    // An unused, reserved in-memory name for a result held in memory under a
    // name taken in the folder on disk (the private directory; its native
    // path to nativeFolder): this process's claim list there, a counter and
    // ".DAT". No file is made: while the list is held no other process
    // sharing the folder forms the name, and the memory file list keeps the
    // sessions of this one apart.
    // The native path is the thread's kept text for the folder, shared.
    std::string GetMemoryResultName(std::string_view folder, std::shared_ptr<const std::string>& nativeFolder);
    std::string GetMemoryResultName(std::string_view folder, std::string& nativeFolder);
    // The registered table object of that name and kind, or none.
    TDataTable* FindTable(std::string_view name, bool inMemory) const;
    const std::vector<std::unique_ptr<TDataTable>>& Tables() const { return tables_; }

    // ---- Transactions ----
    void StartTransaction(bool noRequest = false);
    // end: the tables leave the transaction and release all their locks;
    // without end (an intermediate commit) they stay in it, keep the
    // transaction lock, perform the deferred unlocks and release the write
    // lock.
    void Commit(bool end, bool forceOSFlush, bool noRequest = false);
    void Rollback(bool noRequest = false);
    bool InTransaction() const { return transaction_; }

    // ---- Reference count ----
    void AddReference() { ++refCount_; }
    void ReleaseReference() {
        if (refCount_ > 0) --refCount_;
    }
    int16_t ReferenceCount() const { return refCount_; }

    // Registries of server-side sessions (kept, not owned; nothing otherwise).
    void AddCursor(TDataCursor* cursor);
    void RemoveCursor(TDataCursor* cursor);
    void AddStatement(TQueryStatement* statement);
    void RemoveStatement(TQueryStatement* statement);
    const std::vector<TDataCursor*>& Cursors() const { return cursors_; }
    const std::vector<TQueryStatement*>& Statements() const { return statements_; }

private:
    int IndexOfTable(const TDataTable* table) const;
    void Unregister(TDataTable* table);
    // The tables from the last registered to the first.
    std::vector<TDataTable*> TablesLastFirst() const;
    // Moves a table that rests from the registry (at that position, -1:
    // none) to the resting ones.
    void KeepResting(int index);
    // Moves a closed temporary in-memory table from the registry to the
    // session's spare objects (frees it when there are enough of them, or
    // no session).
    void KeepSpare(TDataTable* table);
    // A new table object: a spare one, reset, for a temporary in-memory
    // table, else a new one.
    std::unique_ptr<TDataTable> NewTable(bool temporary, bool inMemory);
    // The resting table of that name taken out of the resting ones (none
    // when there is none); closed, and none given, when it cannot be woken.
    std::unique_ptr<TDataTable> TakeResting(std::string_view name, bool inMemory, bool wake);
    // The position among the resting ones of the table of that name; -1 for none.
    int RestingIndex(std::string_view name, bool inMemory) const;
    // FindTable and RestingIndex for a name's registry stem (RegistryStem).
    TDataTable* FindTableOfStem(std::string_view stem, bool inMemory) const;
    int RestingIndexOfStem(std::string_view stem, bool inMemory) const;
    // TakeResting of the one at that position (none for -1).
    std::unique_ptr<TDataTable> TakeRestingAt(int index, bool wake, bool defer = false, bool nameKept = false);
    [[noreturn]] void RaiseRemote() const;

    TDataSession* session_;
    std::string databaseName_;
    std::string directory_;
    std::vector<std::unique_ptr<TDataTable>> tables_;
    // From the one unused longest to the last to rest.
    std::vector<std::unique_ptr<TDataTable>> resting_;
    uint64_t woken_ = 0;
    std::vector<TDataCursor*> cursors_;
    std::vector<TQueryStatement*> statements_;
    int16_t refCount_ = 0;
    bool transaction_ = false;
};

// Finds or opens a database of the session and adds a reference. The
// directory is the given path, trimmed and with a trailing '\'; without a
// path it is the session's default directory, or empty for the database
// named "Memory". A database of the session with the same directory (trimmed,
// ignoring case) is reused, so two names for one directory share one
// database object, which keeps the first name.
TDataDirectory* OpenDirectory(TDataSession& session, std::string_view databaseName, std::string_view directory,
                              bool byName = false);
// Drops a reference; the last one frees the database (and sets it null).
void CloseDirectory(TDataSession& session, TDataDirectory*& database, bool noRequest = false);

// Whether two directory texts name the same directory (trimmed, either
// delimiter, ignoring case).
bool SameDirectory(std::string_view a, std::string_view b);

}  // namespace korund
