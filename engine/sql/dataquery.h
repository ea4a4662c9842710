#pragma once
// One parsed SQL statement or sub-query (TDataQuery) and one table it names
// (TSourceTable). The statement itself, every UNION member, the SELECT that
// feeds an INSERT and every sub-select of an IN predicate each have a query;
// all belong to the statement's query list (TQueryStatement).
//
// The clause parsers fill the query from the statement's expression parser:
// SELECT in sqlselect.cpp, INSERT/UPDATE/DELETE in sqlchange.cpp, the table,
// index and transaction statements in sqldefine.cpp.
//
// Threads: a query is used by its statement's calls one at a time.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/cursor/exptoken.h"
#include "engine/sql/sqlrecords.h"
#include "engine/storage/baseroutines.h"
#include "engine/storage/blockshelf.h"
#include "engine/storage/datasort.h"

namespace korund {

class TDataCursor;
class TDataDirectory;
class TDataSession;
class TExpressionParser;
struct TKeywordView;
class TOrderedValues;
class TQueryStatement;

// Statement kinds.
enum TStatementKind : uint8_t {
    skNone = 0,
    skSelect = 1,
    skInsert = 2,
    skUpdate = 3,
    skDelete = 4,
    skCreateTable = 5,
    skAlterTable = 6,
    skDropTable = 7,
    skCreateIndex = 8,
    skDropIndex = 9,
    skStartTransaction = 10,
    skRollback = 11,
    skCommit = 12,
    skLast = skCommit,
};

// The name and the operation code the session's statement hook is given
// (-1: none) of every statement kind.
struct TStatementKindInfo {
    uint8_t Kind;
    std::string_view Name;
    int OperationCode;
};
inline constexpr TStatementKindInfo StatementKinds[] = {
    {skSelect, "SELECT", 0},
    {skInsert, "INSERT", 1},
    {skUpdate, "UPDATE", 2},
    {skDelete, "DELETE", 3},
    {skCreateTable, "CREATE TABLE", 4},
    {skAlterTable, "ALTER TABLE", 5},
    {skDropTable, "DROP TABLE", 6},
    {skCreateIndex, "CREATE INDEX", 4},
    {skDropIndex, "DROP INDEX", 6},
    {skStartTransaction, "START TRANSACTION", -1},
    {skRollback, "ROLLBACK", -1},
    {skCommit, "COMMIT", -1},
};
constexpr bool EveryStatementKindOnce() {
    for (int k = skNone + 1; k <= skLast; ++k) {
        int n = 0;
        for (const auto& e : StatementKinds) n += e.Kind == k;
        if (n != 1) return false;
    }
    return true;
}
static_assert(EveryStatementKindOnce());

// One table named in FROM, JOIN, INSERT INTO, UPDATE or DELETE FROM.
class TSourceTable {
public:
    explicit TSourceTable(TDataQuery* query);
    virtual ~TSourceTable();
    TSourceTable(const TSourceTable&) = delete;
    TSourceTable& operator=(const TSourceTable&) = delete;
    // Every statement makes its tables anew: the thread keeps the room of
    // the last ones for the next.
    static void* operator new(std::size_t size) { return TBlockShelf<sizeof(TSourceTable), 4>::Take(size); }
    static void operator delete(void* block, std::size_t size) noexcept {
        TBlockShelf<sizeof(TSourceTable), 4>::Give(block, size);
    }

    // The written name (a path, or a name in the statement's database, or
    // with the in-memory flag a table of "Memory") gives table name and
    // database name; the correlation name becomes the table name while none
    // is set. Both do nothing while the cursor is open.
    void SetTableName(std::string_view writtenName);
    void SetCorrelationName(std::string_view name);
    // Opens the table's database and a cursor on the table (read-only when
    // no live result is wanted); the statement's general call-back answers
    // password requests while it opens.
    // With deferWake a table found resting is taken back without its wake
    // (see TDataDirectory::OpenTable); WakeForRead wakes it.
    void Open(TDataQuery* query, bool liveWanted, bool deferWake = false);
    // Before the first read of a table opened with deferWake: its share
    // marker and identity check, as at an open. Files replaced or held by
    // another program meanwhile open the cursor anew (with the errors of an
    // open); the statement fails when the table's fields are no longer the
    // ones it was prepared with.
    void WakeForRead();
    // The cursor's field number of the name, 0 when none.
    uint16_t GetFieldNumber(std::string_view columnName) const;
    // Number and name of field 1; 0 and empty without an open cursor.
    uint16_t GetFirstField(std::string& name) const;
    // A zero-filled buffer of the cursor's record size.
    void AllocRecordBuffer();
    uint8_t* GetRecordBuffer() { return RecordBuffer.empty() ? nullptr : RecordBuffer.data(); }
    void FreeRecordBuffer() { RecordBuffer.clear(); }

    // ---- Join edges ----
    // Hands the condition to the first join to the table whose kind is 0 or
    // the given one, or appends a new join.
    void AddJoin(uint8_t kind, TExpTokenPtr condition, TSourceTable* joinedTable);
    // Puts the join at place `at` of Joins and takes it out again; both keep
    // the joined table's JoinsInto. Joins change only through these.
    void InsertJoin(size_t at, std::unique_ptr<TJoin> join);
    std::unique_ptr<TJoin> TakeJoin(size_t at);
    // Every table reached through joins with a kind gets the join position
    // of its owner plus one.
    void SetJoinLevels();
    // ---- The join walk (the current row is in the record buffer) ----
    void First();
    void Next();
    bool FirstMatch(uint8_t kind);
    bool NextMatch();
    bool AdvanceJoins(int index);
    // As FirstMatch from the row after the current one (the current row
    // was deleted).
    bool ContinueMatch();

    bool HasJoin(uint8_t kind, const TSourceTable* table) const { return FindJoin(kind, table) != nullptr; }
    TJoin* FindJoin(uint8_t kind, const TSourceTable* table) const;
    void FreeJoins();

    TDataQuery* Query;
    TDataDirectory* Database = nullptr;
    std::unique_ptr<TDataCursor> Cursor;
    bool InMemory = false;
    uint16_t JoinPosition = 0;
    uint16_t FromNumber = 0;
    std::string DatabaseName;
    std::string TableName;
    std::string CorrelationName;
    std::vector<uint8_t> RecordBuffer;
    // Opened with deferWake and not read yet.
    bool WakeDeferred = false;
    std::vector<std::unique_ptr<TJoin>> Joins;
    // The joins of any table (this one too) whose joined table this is, in
    // no particular order: the planner asks who joins a table without a
    // walk over every table's joins.
    std::vector<TJoin*> JoinsInto;
    bool AtEnd = false;
    // Set where the statement holds the table's read lock over its walk and
    // writes to no table: the step past the last row does not read the row
    // it leaves again.
    bool WalkUnderReadHold = false;
    // Set while the join to this table takes its rows from memory: First
    // and Next read them there instead of through the cursor.
    TJoinKeyRows* KeyRows = nullptr;
    void TakeKeyRow(bool found);

    // The row of nulls of an outer join (the buffer cleared, at end) and the
    // joins below it.
    bool MatchNullRow();

private:
    void ReadNext();
    bool MatchJoins();
    // From the current row on, the first row for which every join matches.
    bool MatchFromCurrent();
};

// The value of an integer-constant token's text; texts beyond 32 bits give
// the largest value.
int32_t IntegerTokenValue(std::string_view text);

// A database of a server-side session by its name: the session's
// database-resolution hook gives its directory (and may refuse the name).
TDataDirectory* OpenServerDatabase(TDataSession& session, std::string_view databaseName);
// The origin database of a result column: the database name on a server
// session, else the directory path (empty without database).
const std::string& OriginDatabaseOf(const TDataDirectory* database);

// The value reader of evaluation: a column bound to a FROM table reads its
// field from that table's current record buffer (BLOBs whole; an
// auto-increment field of a table without current row is NULL).
void ReadSourceColumnValue(void* owner, const uint8_t* record, TExpToken& result);

// The value reader over a result record: a column bound to a result column
// (owner: its query) reads that field of the record (BLOBs whole).
void ReadResultColumnValue(void* owner, const uint8_t* record, TExpToken& result);
// The value of field n of a record of the cursor into the node (BLOBs
// whole, a string sized by its length); a BLOB failure raises with the
// database and table names.
void ReadCursorFieldValue(TDataCursor& cursor, uint8_t* record, uint16_t n, TExpToken& result,
                          std::string_view databaseName, std::string_view tableName);

// Progress of a row walk (the row loops of SELECT and of the single group):
// whenever the first FROM table stands on another record the share of its
// records seen so far is reported to the statement's progress call-back in
// steps of the statement's progress step.
class TRowProgress {
public:
    // The base is the first table's record count through its filters.
    explicit TRowProgress(TDataQuery& query);
    // For every joined row; true when the call-back asked to abort.
    bool Step() { return !quiet_ && StepOn(); }
    // For a row known to come from the next record of the first table.
    bool StepRecord() { return !quiet_ && CountRecord(); }
    // Reports 100 unless that was the last report.
    void Finish();
    int LastReported() const { return lastReported_; }

private:
    bool StepOn();
    bool CountRecord();

    TDataQuery& query_;
    TSourceTable& first_;
    int32_t base_ = 0;
    int step_ = 1;
    int32_t counter_ = 1;
    int32_t lastRecord_ = -1;
    int lastReported_ = 0;
    // Without a base every row is at 100: once that is reported no row
    // reports again.
    bool quiet_ = false;
};

// ---- Aggregates ----
// Working value buffers of the aggregates hold a stored field value of any
// type (a string field's 250 characters and its terminator).
inline constexpr size_t AggregateValueSize = 251;
// Brings a column's value into the form its aggregate accumulates, in place:
// SUM and RUNSUM widen 16-bit integers to 32 bits and 32-bit integers to 64
// bits, AVG makes integers floats, COUNT makes every value the 32-bit 1.
// Other kinds and types stay as they are.
void PrepareAggregateInput(uint8_t kind, uint8_t sourceType, uint8_t* value);
// memcpy of the few bytes of a stored number (n at most 8) in moves of
// fixed sizes.
inline void CopyNumberBytes(uint8_t* to, const uint8_t* from, size_t n) {
    switch (n) {
        case 8: std::memcpy(to, from, 8); return;
        case 4: std::memcpy(to, from, 4); return;
        case 2: std::memcpy(to, from, 2); return;
        case 1: to[0] = from[0]; return;
        default: std::memcpy(to, from, n); return;
    }
}
// Folds a value into an accumulator by aggregate kind and the column's result
// type; scale is the decimal places of a BCD column. A MIN or MAX
// accumulator that is null takes the value. Both buffers hold at least the
// stored size of the type.
void AccumulateAggregate(uint8_t kind, uint8_t resultType, bool accumulatorNull, uint8_t* accumulator,
                         const uint8_t* value, uint8_t scale);
// The HAVING call-back of the grouping sort (query, flag, group record,
// group record): whether the group is kept.
bool HavingCallback(void* query, bool flag, uint8_t* record, uint8_t* accumulator);

// Installs the SQL layer's part of the expression type check (once).
void InstallSqlCheckHooks();
// Installs the sub-select search into the evaluator's hooks (once).
void InstallSqlEvalHooks();
// The error of a statement whose progress call-back asked to abort.
[[noreturn]] void RaiseStatementAborted();

// Every column of the join's condition belongs to the join's two tables.
bool JoinReadsOnlyItsTables(const TJoin& join);

// FROM-list orders: by FROM number, by join position.
bool CompareSourceNumbers(const TSourceTable* a, const TSourceTable* b);
bool CompareSourcePositions(const TSourceTable* a, const TSourceTable* b);

class TDataQuery {
public:
    explicit TDataQuery(TQueryStatement* statement);
    virtual ~TDataQuery();
    TDataQuery(const TDataQuery&) = delete;
    TDataQuery& operator=(const TDataQuery&) = delete;
    // Every statement makes its queries anew: the thread keeps the room of
    // the last ones for the next.
    static void* operator new(std::size_t size) { return TBlockShelf<sizeof(TDataQuery), 2>::Take(size); }
    static void operator delete(void* block, std::size_t size) noexcept {
        TBlockShelf<sizeof(TDataQuery), 2>::Give(block, size);
    }

    // Parses one statement from the statement parser's current token on.
    void Parse(bool subSelect, bool unionMember, TDataQuery* previous);
    // Opens the tables and binds the names of the parsed statement.
    void Prepare();
    // Runs the prepared statement; result is its result cursor (SELECT).
    // ElapsedTime and RowCount tell the time taken and the rows.
    void Execute(TDataCursor*& result);
    // The clause settings back to their defaults; the item lists stay.
    void Reset();
    // Closes a result cursor that is not a FROM table's own and releases
    // the result database.
    void CloseResult();

    TSourceTable* GetFirstSource() const { return FromList.empty() ? nullptr : FromList.front().get(); }
    // "UNKNOWN" for a kind not in the table.
    static std::string_view GetKindName(uint8_t kind);
    // The session's statement hook with the operation code of the kind.
    void NotifySession(void* object) const;
    int GetProgressStep() const;
    void DoProgress(int percent, bool& abort) const;

    // ---- Condition analysis (join planning) ----
    // Whether the condition refers to two tables; otherwise the name of the
    // one table it refers to (empty: none). Column nodes are bound on the way.
    bool GetConditionTable(std::string& name, size_t maxLength, TExpToken* condition);
    bool IsJoinCondition(TExpToken* condition);

    // ---- Name resolution ----
    // The FROM table with that correlation name (ignoring case); the first
    // table for an empty name.
    TSourceTable* FindSourceTable(std::string_view correlationName) const;
    // The FROM table holding the column, and its field number (0 for an
    // empty column name or "*").
    TSourceTable* FindColumnSource(std::string_view correlationName, std::string_view columnName,
                                   uint16_t& fieldNumber) const;
    // Raises the duplicate-name error when another FROM table has the name;
    // the table is found by its name from then on without a search.
    void CheckCorrelationName(std::string_view name, const TSourceTable* table) const;
    // The select column of that name (aggregates only with the flag) and its
    // result number; null when none.
    TResultField* FindResultColumn(bool includeAggregates, std::string_view columnName,
                                   std::string_view correlationName) const;

    // The FROM tables whose names were checked, by their names in capitals
    // (each as it was when checked; a hit is compared again).
    mutable std::unordered_map<std::string, TSourceTable*> checkedNames_;

    // ---- Preparation steps ----
    void OpenSourceTables();
    // Whether another table of the statement has the table's name.
    bool ReadElsewhere(const TSourceTable& table) const;
    // TSourceTable::WakeForRead for each FROM table.
    void WakeSourceTables();
    void AllocateSourceBuffers();
    void ResolveSelectList();
    void ResolveOrderBy();
    void ResolveGroupBy();
    void CheckDistinct();
    void ResolveHavingAggregates();
    void CheckHavingClause();
    void CheckWhereClause();
    void CheckJoinConditions();
    void OpenFunctionTables();
    void RefreshFunctionTables();
    void RefreshSourceTables();
    // A source table for the table a LASTAUTOINC or IDENT_CURRENT call
    // names; the node reads from it.
    void AddFunctionTable(TExpToken& node);
    // Column binders of the type check.
    bool ResolveSourceColumn(TExpToken& column) const;
    bool ResolveResultColumn(TExpToken& column) const;
    // A sub-select node takes the first select column of this query.
    bool ResolveSubSelectColumn(TExpToken& node) const;
    bool ResolveSubSelectColumnOf(const TResultField& first, TExpToken& node) const;
    // The column node of a select column: its own expression copied, or for
    // one that keeps none (a "*" standing alone, a column of "*" bound at
    // once) the node the parser or the expansion would have made, bound to
    // its table's field when it has one.
    TExpTokenPtr ResultColumnNode(const TResultField& field) const;

    TQueryStatement* Statement;
    TDataDirectory* ResultDatabase = nullptr;
    bool Executed = false;
    bool SubSelect = false;
    uint8_t Kind = skNone;
    bool Parenthesised = false;
    double ElapsedTime = 0;
    bool LiveResultWanted = false;
    int32_t RowCount = 0;
    int32_t MaxRowCount = -1;
    bool Distinct = false;
    bool HasAvg = false;
    uint16_t AvgCounterCount = 0;
    bool HasCalculatedColumns = false;
    bool HasJoins = false;
    bool NoJoinOptimize = false;
    bool HasWhere = false;
    bool HasHaving = false;
    bool HasOrderBy = false;
    bool OrderByIndex = false;
    uint8_t SelectedIndex = 255;
    std::vector<std::unique_ptr<TOrderByField>> OrderBy;
    bool OrderByNoCase = false;
    bool HasGroupBy = false;
    std::vector<std::unique_ptr<TGroupByField>> GroupBy;
    bool HavingPresent = false;
    bool ResultLive = false;
    bool ResultIsSource = false;
    bool InMemory = false;
    // The temporary result lies in the session's memory database (INTO
    // MEMORY, or the rows of a UNION ALL chain, read once).
    bool ResultInMemory = false;
    // Any other temporary result is held in the memory database while it is
    // small, under a name taken in the private directory: the native path of
    // that folder, where its files go when they grow (none for a result of
    // another kind). The text is the one the thread keeps for the folder
    // (TDataDirectory::GetMemoryResultName), shared by the result's files.
    std::shared_ptr<const std::string> ResultSpillFolder;
    bool InsertSelect = false;
    TDataQuery* InsertSource = nullptr;
    bool UnionMember = false;
    bool UnionFollows = false;
    bool UnionAll = true;
    TDataQuery* NextUnion = nullptr;
    TDataQuery* PreviousQuery = nullptr;
    std::string TargetName;
    std::string IndexName;
    TDataCursor* ResultCursor = nullptr;
    bool WithLocks = false;
    std::vector<std::unique_ptr<TSourceTable>> FromList;
    std::vector<std::unique_ptr<TSourceTable>> FunctionTables;
    std::vector<std::unique_ptr<TJoinExpression>> JoinList;
    // The room of a list of up to SelectListRoom columns is one of the blocks
    // the thread keeps (every query makes its list anew): 4 of 256 bytes.
    static constexpr size_t SelectListRoom = 32;
    std::vector<std::unique_ptr<TResultField>, TKeptBlockAllocator<std::unique_ptr<TResultField>, SelectListRoom, 4>>
        SelectList;
    std::vector<std::unique_ptr<TUpdateField>> TargetColumns;
    std::vector<std::unique_ptr<TUpdateValue>> Values;
    std::vector<std::unique_ptr<TCreateField>> ColumnDefinitions;
    std::vector<std::unique_ptr<TCreateIndex>> IndexDefinitions;
    std::unique_ptr<TCreateIndex> TextIndex;
    TExpTokenPtr Where;
    TExpTokenPtr Having;
    bool Encrypted = false;
    std::string Password;
    uint16_t LocaleId = 0;
    uint16_t SortId = 0;
    uint16_t BlobBlockSize = 512;
    std::string Description;
    uint16_t UserMajorVersion = 1;
    uint16_t UserMinorVersion = 0;
    int32_t LastAutoIncValue = -1;
    bool NoAutoInc = false;
    bool NoBackup = false;
    int32_t CommitInterval = 0;
    bool Flush = false;
    bool EncryptedGiven = false;
    bool LanguageGiven = false;
    bool SortGiven = false;
    bool BlobBlockSizeGiven = false;
    bool DescriptionGiven = false;
    bool UserMajorVersionGiven = false;
    bool UserMinorVersionGiven = false;
    bool CommitIntervalGiven = false;
    int32_t TopCount = -1;
    bool IfExists = false;
    bool IfNotExists = false;
    std::vector<std::string> StopWords;
    bool HasStopWords = false;
    TCharSet SpaceChars;
    TCharSet IncludeChars;
    bool SelectStar = false;
    // A "*" that is the whole select list keeps no item: the parser sets
    // this (and SelectStar), and ResolveSelectList clears it when it puts the
    // columns of every table in its place. Until then the list reads as the
    // one item the star stands for (StarItem): in the dump and to the
    // sub-select checks.
    bool StarUnexpanded = false;
    // That item: "*" of no table, its result name derived.
    TResultField StarItem() const { return TResultField(const_cast<TDataQuery*>(this), nullptr, {}, "*", 0); }
    // Set by preparation: a select column is a BLOB; a calculated BLOB
    // column rules out a live result; the select list is aggregates and
    // column-free expressions only (one group); the query is one COUNT(*)
    // over one table.
    bool HasBlobColumns = false;
    bool NoLiveResult = false;
    bool AggregatesOnly = false;
    bool CountStarOnly = false;
    // The table of a CREATE, ALTER or DROP TABLE or INDEX statement: its
    // database (a reference) and an exclusive cursor on it, made by
    // preparation.
    TDataDirectory* TargetDatabase = nullptr;
    std::unique_ptr<TDataCursor> TargetCursor;
    // The database and an exclusive cursor of a result or DDL target table:
    // "Memory", a path's directory, the statement's database or (when asked)
    // the private directory; without a name a new temporary table in
    // "Memory" or the private directory.
    void LocateTargetTable(bool usePrivateDirectory = false);
    // A temporary SELECT result of aggregates alone (one row) or of GROUP BY
    // over one table whose rows' records would fit in a few MB: it needs no
    // files (creating and dropping them is most of such a statement's
    // fixed cost).
    bool FewGroupsResult() const;
    void ExecuteCreateTable();
    void ExecuteDropTable();
    void ExecuteCreateIndex();
    void ExecuteDropIndex();

    // ---- SELECT results ----
    // End of SELECT preparation: the choice between a live result (the FROM
    // table's own cursor) and a materialised one, and the preparation of
    // either.
    void PrepareSelectResult();
    bool CanBeLive() const;
    // Looks for an index of the single FROM table that yields the ORDER BY
    // order (OrderByIndex and SelectedIndex).
    void MatchOrderByIndex();
    void SetLiveFieldDescriptors();
    // Creates and opens the result table of a materialised SELECT.
    void CreateResultTable();
    // The ORDER BY equals the GROUP BY or DISTINCT order.
    bool OrderCoveredBySort() const;
    void ExecuteSelect(TDataCursor*& result);
    // The start of every execution over FROM tables: the filters of the last
    // run dropped, the conditions checked, the tables and function tables
    // refreshed.
    void RunStartSteps();
    void ExecuteSelectRows();
    // The plain and the calculated select columns of the current joined row
    // into a record of the result table.
    void CopySourceColumns(uint8_t* record);
    // A column whose stored bytes go into the result record as they are
    // (a string cut and trimmed as writing it would): what reading the value
    // and writing it does, without the working value.
    struct TColumnBytes {
        bool Direct = false;
        uint16_t From = 0;     // null-flag offset in the source record
        uint16_t To = 0;       // null-flag offset in the result record
        uint8_t FromSize = 0;  // physical sizes
        uint8_t ToSize = 0;
        uint8_t TextSize = 0;  // characters of a string result; 0: no string
        // The input of an aggregate, a number of up to 8 bytes on both
        // sides: read at its bytes and brought into its accumulated form
        // (Direct stays false).
        bool AggregateInput = false;
        bool CountStar = false;
        uint8_t AggregateKind = 0;
        uint8_t SourceType = 0;
    };
    // How the columns of a source record go into a result record: one
    // TColumnBytes per column and, when every field of the result is a byte
    // copy from the same place and of the same size in the source, the
    // whole field area [Begin, End) at once (then only null flags and
    // strings are put right in place).
    struct TRecordCopy {
        std::vector<TColumnBytes> Columns;
        bool Whole = false;
        uint16_t Begin = 0;
        uint16_t End = 0;
        TSourceTable* Source = nullptr;  // the one table of a whole copy
    };
    // How each select column is copied by CopySourceColumns (made before
    // the rows of an execution).
    void PlanColumnCopies();
    TRecordCopy RowCopy;
    // The room of RowCopy's columns comes from the rooms this thread keeps
    // (a statement made anew takes the last one's) and goes back there with
    // the query.
    static std::vector<std::vector<TColumnBytes>>& KeptCopyRooms();
    void GiveBackCopyRoom();
    // How a UNION member's result rows go into the first query's result
    // (made by the merge).
    TRecordCopy MergeCopy;
    void EvaluateCalculatedColumns(uint8_t* record);
    void SortByOrderBy();
    // Appends the rows of the UNION members that follow (each member first
    // merges its own followers). The result is left where the appends left
    // it: FinishUnion positions it once every row is in.
    void MergeUnion();
    // Appends the rows of the member's own result.
    // At most limit rows (-1: all) of the member.
    void AppendUnionRows(TDataQuery& member, int32_t limit = -1);
    // Every link of the UNION chain this query belongs to is UNION ALL.
    bool UnionChainAllLinks() const;
    // The rows the united result of an all-UNION ALL chain without ORDER BY
    // keeps at most (its TOP and maximum row count), -1 for no such limit:
    // no member needs more.
    int32_t UnionRowLimit() const;
    // A member of such a chain with a limit: it runs in the merge, once the
    // rows of the queries before it leave room (the statement skips it).
    bool RunsInUnionMerge() const;
    void RemoveUnionDuplicates();
    // After the first query of a UNION chain ran: the merge, the ORDER BY
    // sort, the row limits and the row count.
    void FinishUnion();
    // The first query of a UNION chain: FinishUnion follows its execution.
    bool HeadsUnion() const { return Kind == skSelect && UnionFollows && !UnionMember; }
    void LockSourceTables();
    void UnlockSourceTables();
    // Rows are cut to the maximum row count (the final rows of the result);
    // the result is then set to its beginning unless the caller does that next.
    void ApplyMaxRowCount(bool toBegin = true);
    // Keeps the result's first limit rows by writing them again into the
    // emptied result; false (nothing changed) where that cannot be done.
    bool KeepFirstRows(int32_t limit);
    // Whether a row of this sub-query's result satisfies the comparison
    // (outer value = sub-query column); the result cursor keeps the filter.
    bool FilterSubQueryResult(TExpToken& comparison);
    TExpTokenPtr CopyConditionForSubQuery(const TExpToken& comparison) const;
    // The values of this sub-query's result column, read once per execution
    // and kept in order: a sub-select runs before the query that tests
    // against it and sees none of its rows, so every test of IN (SELECT ...)
    // is a search in them. False when the column's type has no order (the
    // filter then answers).
    struct TSubQueryValues;
    std::shared_ptr<TSubQueryValues> SubQueryValues;
    bool FindInSubQueryValues(const TExpToken& comparison, bool& found);
    void LoadSubQueryValues(const TExpToken& inner);
    // A plain sub-select of one text column of one table (no join, grouping,
    // DISTINCT, ORDER BY or limit) puts its rows straight into the value set:
    // its result table stays empty, and nothing but the set is read.
    bool FillsSubQueryValuesDirectly() const;
    void BeginSubQueryValues();
    void AddSubQueryValues(const uint8_t* records, size_t count);
    int32_t FinishSubQueryValues();
    void AddSubQueryRow(const uint8_t* record);
    bool FillingSubQueryValues() const;
    // The statement's caller sets this query's result to its beginning
    // (TQueryStatement::CallerPositionsResult): the main SELECT, neither
    // part of a UNION nor a sub-query.
    bool ResultPositionedByCaller() const;
    // The distinct values other than NULL of the result column (of the
    // default locale), for an index lookup of IN (SELECT ...).
    bool DistinctSubQueryValues(const TExpToken& column, std::vector<TExpTokenPtr>& values);
    // The rows a single source table shows through its record set, or -1
    // when its walk must find its end itself.
    int32_t ShownSourceRows(TSourceTable* single);
    // The rows of one table from its first row, read in blocks, each put
    // into the table's record buffer as the walk would leave it there and
    // handed to take(), which returns false to stop them (then false).
    bool ReadRowsInBlocks(TSourceTable& table, const std::function<bool()>& take);
    // Whether the rows of the query's one table may come through
    // ReadRowsInBlocks: no join, no condition left to test per row.
    bool RowsReadInBlocks() const;
    bool OrderByOnCalculated = false;
    bool OrderCovered = false;
    TFilter* SubQueryFilter = nullptr;
    // The result table's record for the row being built (the block of
    // records appended together).
    std::vector<uint8_t> ResultRecord;
    // A block of records this thread keeps from the query before: a block
    // that needs more room than the query's takes it (TakeRecordRoom), and
    // the query's goes back there when it is larger (GiveBackRecordRoom).
    static std::vector<uint8_t>& KeptRecordRoom();
    void TakeRecordRoom(size_t bytes);
    void GiveBackRecordRoom();

    // ---- Aggregates ----
    // Numbers the hidden counter field of every AVG column on from the
    // select columns (preparation).
    void NumberAvgCounters();
    // The fold call-back of the grouping sort: with first set the record
    // starts a group in accumulator (a RUNSUM of a later group carries on
    // from record, the previous group); otherwise record is folded into
    // accumulator. Clears FirstGroup.
    bool AggregateRecord(bool first, uint8_t* record, uint8_t* accumulator);
    // Turns the AVG sums of a group record into averages (0 for a counter
    // of 0).
    bool FinishAverages(bool flag, uint8_t* record, uint8_t* accumulator);
    // Whether the HAVING condition holds for a group record.
    bool EvaluateHaving(const uint8_t* record);
    // Sorts the result table into one record per GROUP BY key, folded,
    // finished and tested by the call-backs above; keeps at most rowLimit
    // groups (-1: all).
    void SortByGroupBy(int32_t rowLimit);
    // A select list of aggregates and column-free expressions only: every
    // qualifying row folds into the one result record.
    void ExecuteAggregateQuery();
    // Whether every select column is an aggregate that folds straight from
    // its source's bytes (the row need not be made first).
    bool FoldsFromSources() const;
    // Folds the current source rows into the group record that way.
    void FoldSourceRow(uint8_t* group);
    // Set before a fold starts; cleared after every fold call.
    bool FirstGroup = false;
    // The result records hold groups the select loop folded already (a
    // group that outgrew the memory of the fold may lie in several of
    // them): the grouping sort merges records of one key and only carries
    // RUNSUM from group to group.
    bool GroupRowsFolded = false;
    // Bytes of group records the select loop folds in memory before it
    // writes them to the result and starts anew.
    size_t GroupFoldBytes = 64u << 20;
    // One aggregate column as the fold reads and writes it: straight at its
    // bytes in the record (numbers of up to 8 bytes) or through the result
    // cursor's fields.
    struct TFoldStep {
        uint8_t Kind = 0;
        uint8_t Type = 0;
        uint8_t Scale = 0;
        bool Direct = false;
        int Column = 0;
        uint16_t NullOffset = 0;
        uint8_t Size = 0;
        int CounterColumn = 0;  // AVG: its hidden counter field, else 0
        uint16_t CounterNullOffset = 0;
        size_t SelectIndex = 0;  // of the column in SelectList
    };
    std::vector<TFoldStep> FoldSteps;
    // Plans FoldSteps from the select list and the result's fields.
    void PlanFoldSteps();
    // The sort that folds the result table by the GROUP BY columns.
    TSortSpec GroupBySortSpec(int32_t rowLimit);

    // ---- INSERT, UPDATE, DELETE, ALTER TABLE ----
    // Preparation: one value per select column of the INSERT source; the
    // target columns bound to the target's fields ("*" in INSERT: every
    // visible field), the value count checked; the values type-checked
    // against their columns.
    void AddSubQueryValues();
    void ResolveTargetColumns();
    // Replaces the item at position by one item per visible field of the
    // table, in field order; the number of items inserted.
    size_t AddAllTargetColumns(TSourceTable& table, size_t position);
    void CheckTargetValues();
    void ExecuteInsertValues();
    void ExecuteInsertSelect();
    void ExecuteUpdate();
    void ExecuteDelete();
    void ExecuteAlterTable();
    // A value without columns, on a record of the INSERT source's result,
    // on the current joined row.
    TExpTokenPtr EvaluateValue(const TExpToken& value) const;
    TExpTokenPtr EvaluateSubQueryValue(const TExpToken& value, const uint8_t* record) const;
    TExpTokenPtr EvaluateRowValue(const TExpToken& value) const;
    // Writes the value of target column i into a record of the target.
    void WriteTargetValue(size_t i, const TExpToken& value, uint8_t* record) const;
    // The start of UPDATE and DELETE: filters dropped, conditions checked,
    // tables refreshed, the WHERE filters of both passes and the join
    // reorder between them.
    void StartChangeWalk();
    // The table INSERT, UPDATE or DELETE changes: the first FROM table as
    // written (join planning may reorder the list).
    TSourceTable* TargetTable = nullptr;
    // A target column is a BLOB.
    bool HasBlobTarget = false;
    // Called after every commit of a changing statement's work (the rows so
    // far; end: the transaction ended). Observers such as tests set it.
    std::function<void(int32_t rowCount, bool end)> OnCommit;

    // ---- Join planning and the row walk ----
    // Preparation (sqlplan.cpp) of a query whose rows come from the walk, in
    // this order: the cross chain, the JOIN clauses, RIGHT OUTER JOIN
    // re-rooting, the WHERE split (with WHERE; it keeps everything for a
    // live result and a single COUNT(*)), the HAVING binding (with HAVING),
    // the ordering of the FROM list; later the removal of redundant joins.
    void ChainSourceTables();
    void AddJoinClauses();
    void ResolveRightOuterJoins();
    void SplitWhereClause();
    void SortSourceTables();
    void RemoveRedundantJoins();
    // Join positions 1, 2, ... in FROM-list order.
    void NumberSourceTables();
    // The FROM table an ON expression joins the joined table to (null: none);
    // mirrors comparisons so that the joined table's column is on the right.
    TSourceTable* FindJoinPartner(TExpToken& node, const TSourceTable* joined);
    // The table becomes the root of the walk along the joins of that kind
    // (depth: the tables above already turned round).
    void MakeJoinRoot(uint8_t kind, TSourceTable* table, size_t depth = 0);
    // "Internal join optimization error" unless the joins form one tree from
    // the first FROM table that reaches every table once (the walk recurses
    // along them).
    void CheckJoinTree() const;
    void MoveSourceTable(TSourceTable* previous, TSourceTable* table);
    // Queries on the join tree.
    TSourceTable* FindJoinSource(uint8_t kind, const TSourceTable* table) const;
    bool IsJoinTarget(const TSourceTable* table, const TJoin* excluded = nullptr) const;
    bool IsInnerJoinTarget(const TSourceTable* table) const;
    bool IsJoinTargetOfKind(uint8_t kind, const TSourceTable* table) const;
    TSourceTable* FindInnerJoinRoot(TSourceTable* table) const;
    bool IsJoinedFrom(const TSourceTable* from, const TSourceTable* table) const;
    // The residual condition type-checked like WHERE.
    void CheckResidualCondition();
    // One node of the WHERE split; true when it was taken out of the tree
    // (into a join condition or the residual condition).
    bool SplitCondition(TExpTokenPtr& slot);
    bool SplitJoinComparison(TExpTokenPtr& slot);
    // Mirrors every comparison under the node whose column side is on the right.
    static void PutColumnsLeft(TExpToken& node);
    void AddResidualCondition(TExpTokenPtr& slot);

    // Execution (sqlwalk.cpp). DropSourceFilters starts every execution;
    // ApplyWhereFilters(1) installs the conditions an index serves,
    // ApplyWhereFilters(2) the others (a live result runs only pass 2, and
    // every condition of it becomes a filter); the join reorder runs between
    // the two passes.
    void DropSourceFilters();
    void ApplyWhereFilters(int pass);
    void AddTableCondition(TSourceTable& table, const TExpToken& condition, int pass);
    // A materialised SELECT of one table whose WHERE bounds the table
    // cursor's current index (a part on its first field, see
    // TDataCursor::KeepWalkToCondition) walks only that stretch of the index
    // and tests every WHERE condition per row instead of building filters
    // over the whole table: true when this execution does so (the stretch is
    // set then). Not taken while someone follows the progress, whose
    // percentages count the rows a filter lets through.
    bool StartKeyStretchWalk();
    // Ends it: the table cursor walks its whole index again.
    void EndKeyStretchWalk();
    bool CanReorderJoins();
    void ReorderJoins();
    // Each answers whether a joined row is current (the FROM tables' record
    // buffers hold it; a table at end reads as nulls).
    bool FirstSourceRow();
    bool NextSourceRow();
    // The walk goes on from the row after the current one, which was deleted.
    bool NextSourceRowAfterDelete();
    // The current joined row satisfies the condition (true when there is none).
    bool EvaluateResidualCondition();
    bool EvaluateResidualTableCondition();

    // Conditions on several tables, evaluated per joined row (built once by
    // preparation), and single-table conditions that are no table filter
    // (built by every execution).
    TExpTokenPtr ResidualCondition;
    bool HasResidualCondition = false;
    TExpTokenPtr ResidualTableCondition;
    bool HasResidualTableCondition = false;
    // The single-table condition when it is one comparison (=, <, <=, >, >=)
    // of an integer column with a constant of the column's type that is not
    // NULL: tested on the field's value, as the tree evaluator would.
    struct TColumnComparison {
        bool Active = false;
        TSourceTable* Table = nullptr;
        uint16_t FieldNumber = 0;
        uint8_t Code = 0;
        uint8_t Type = 0;
        int64_t Value = 0;
    };
    TColumnComparison ResidualComparison;
    // The single-table condition when it is `column IN (sub-select)` on a
    // text column: once the first row loaded the sub-select's values, a row
    // whose field is not NULL is tested on the field's text against them.
    struct TColumnInSubQuery {
        bool Active = false;
        TSourceTable* Table = nullptr;
        uint16_t FieldNumber = 0;
        int32_t NodeSize = 0;  // the column's size in the tree (cuts the text)
        TDataQuery* SubQuery = nullptr;
        const TExpToken* Inner = nullptr;
    };
    TColumnInSubQuery ResidualInSubQuery;
    void PlanResidualComparison();
    // Whether the sub-select's values for its column inner, loaded already,
    // answer for the text (no zero byte in it); found then says whether
    // they hold it.
    bool SubQueryHoldsText(const TExpToken& inner, std::string_view text, bool& found) const;
    // The sub-select's values for its column inner, loaded already, when
    // they answer texts by hash (null when not).
    const TOrderedValues* SubQueryHashedTexts(const TExpToken& inner) const;
    // The IN check of the residual table condition for the table's record
    // (its stored bytes) when the sub-select's values answer it by bytes:
    // holds then says whether the record passes.
    bool ResidualInSubQueryAnswers(const uint8_t* record, bool& holds) const;
    // The same IN check resolved once for a walk over many records: the
    // sub-select's set it was resolved for, the set's values when they
    // answer by hash, and where the field's text lies in a record.
    struct TResolvedInCheck {
        std::shared_ptr<TSubQueryValues> From;
        const TOrderedValues* Values = nullptr;
        uint32_t TextOffset = 0;  // the field's NULL flag stands before it
        size_t MaxLength = 0;     // the field's size, cut to the column's
    };
    // ResidualInSubQueryAnswers for a record, resolving in anew whenever the
    // sub-select's set is another than the one it was resolved for.
    bool ResidualInSubQueryAnswers(const uint8_t* record, bool& holds, TResolvedInCheck& in) const;
    void ResolveResidualInSubQuery(TResolvedInCheck& in) const;
    // The parameters' types (type, subtype, size, scale, NULL) with which
    // the WHERE clause last passed its check: the same types need no new one.
    std::vector<uint8_t> CheckedWhereParams;
    bool WhereChecked = false;
    // This execution walks a key stretch (StartKeyStretchWalk), and the
    // WHERE prepared for its rows until the second filter pass takes it.
    bool KeyStretchWalk = false;
    TExpTokenPtr KeyStretchCondition;

private:
    void ExpandAllColumns(TSourceTable& table, size_t position);
    // The columns of "*" of the named table, or without one of every FROM
    // table in FROM order, at position; how many there are.
    size_t ExpandStar(TSourceTable* named, size_t position);
    // Binds a column node to the given field of a source table.
    static void BindSourceColumn(TExpToken& column, TSourceTable& table, uint16_t field);
    // The node of a column of "*": its name and table, bound to the field
    // when asked.
    static TExpTokenPtr ExpandedColumnNode(const TResultField& field, bool bound);
    void BindResultField(TResultField& field);
    // The result type's rules shared by every select column, once its source
    // and result types are set.
    void SettleResultType(TResultField& field);
    // The result name of select column index (the columns before it have
    // theirs).
    void MakeResultColumnName(size_t index);
    // Another column before select column index has the result name (only
    // theirs are made).
    bool ResultNameTaken(size_t index, std::string_view name) const;
    void CheckUnionMember();
    void CheckAggregateMix();
    void CheckCondition(TExpToken& tree);

    // ---- Shared by the clause parsers ----
    // The statement's parser.
    TExpressionParser& Parser() const { return *parser_; }
    // Raises the SQL error with the text.
    [[noreturn]] void Fail(const std::string& text) const;
    // The text, the current token's text and "'".
    [[noreturn]] void FailInsteadFound(std::string_view text) const;
    // Parses an expression at one level with a location; the location is
    // "SQL statement" again afterwards.
    TExpTokenPtr ParseItem(const char* location, uint32_t flags,
                           TExpTokenPtr (TExpressionParser::*level)(uint32_t));
    // The end of the statement: ";" or the end of the text.
    void ParseStatementEnd();
    // A name, or a name "\" name joined by "\"; raises the text otherwise.
    std::string ParseTableNamePath(std::string_view expected);
    // The same into room, or a view of the statement's text for a plain name.
    std::string_view ParseTableNamePath(std::string_view expected, std::string& room);
    // The next FROM table of the statement.
    TSourceTable* AppendSourceTable();
    // A correlation name after AS, or a name that is none of the stop words.
    // Returns whether one was taken.
    bool ParseCorrelationName(TSourceTable& table, TKeywordView stopWords);
    bool IsAnyKeyword(std::span<const std::string_view> words) const;
    bool IsAnyKeyword(TKeywordView words) const;

    // ---- SELECT (sqlselect.cpp) ----
    void ParseSelect();
    // This query (or the UNION chain it belongs to) feeds an INSERT.
    bool IsInsertSource() const;
    void ParseResultField();
    void ParseResultExpression(TResultField& field);
    void ParseInto();
    // FROM tables separated by ","; a correlation name without AS is any
    // name but the stop words.
    void ParseFromList(TKeywordView stopWords);
    void ParseFromTable(TKeywordView stopWords);
    void ParseJoins();
    void ParseJoinCondition(TSourceTable* joined, uint8_t kind);
    void ParseWhere();
    void ParseGroupBy();
    void ParseHaving();
    void ParseOrderBy();
    template <class Item>
    void ParseColumnItem(Item& item, const std::string& expected);
    void ParseTop();
    void ParseSelectOptions();
    void ParseLanguage();
    void ParseEncryption();
    void ParseUnion();

    // ---- INSERT, UPDATE, DELETE (sqlchange.cpp) ----
    void ParseInsert();
    void ParseUpdate();
    void ParseDelete();
    void ParseUpdateFromList();
    void ParseInsertField();
    void ParseUpdateField();
    void ParseTargetColumn(bool primaryOnly);
    void ParseInsertValue();
    void ParseUpdateValue();
    void ParseInsertOptions();
    void ParseUpdateOptions();
    void ParseDeleteOptions();
    void ParseCommitInterval();
    void ParseNoAutoInc();

    // ---- Tables, indexes, transactions (sqldefine.cpp) ----
    void ParseTableTarget(const std::string& expected);
    void ParseCreateTable();
    void ParseAlterTable();
    void ParseDropTable();
    void ParseCreateIndex();
    void ParseDropIndex();
    void ParseIndexName();
    void ParseIfNotExists();
    void ParseIfExists();
    void ParseColumnDefinition(TCreateField& field, bool typeRequired);
    void ParseColumnAttributes(TCreateField& field, bool alter);
    void ParsePrimaryKey(bool add, bool redefine);
    void ParseIndexOptions(TCreateIndex& index);
    void ParseIndexColumns(TCreateIndex& index);
    void ParseIndexColumn(TCreateIndex& index);
    void ParseIndexCompression(TCreateIndex& index);
    void ParseCreateTableOptions();
    void ParseAlterTableOptions();
    void ParseTableOptions(bool alter);
    void ParseTextIndex();
    void ParseStopWords();
    void ParseCharacterSet(TCharSet& set);
    std::string EvaluateTextValue(const char* location, const std::string& emptyText);
    void ParseUserVersion();
    void ParseLastAutoInc();
    void ParseAutoIncValue();
    void ParseStartTransaction();
    void ParseRollback();
    void ParseCommit();

    // "(" before FROM tables, shared by the whole FROM list.
    int openParentheses_ = 0;
    // Parse ran on this query before.
    bool parseStarted_ = false;
    // The statement's parser, asked for at every token.
    TExpressionParser* parser_;
};

}  // namespace korund
