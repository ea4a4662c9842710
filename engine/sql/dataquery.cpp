/*
 * Holds the tables a statement names, the joins between them, and the query that owns both from
 * parsing to cleanup. Parse picks the statement kind from its first words and hands over to that
 * kind's clause parser; the helpers here read table names and correlation names into FromList and
 * check these for duplicates. Name resolution then ties columns to those tables, and the condition
 * analysis uses it to tell a join condition from a filter on one table. A table owns its joins
 * while the joined table keeps plain pointers back to them, so joins must be freed before tables,
 * and cursors before the directories they lie in.
 */
#include "engine/sql/dataquery.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "engine/cursor/datacursor.h"
#include "engine/cursor/expparser.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/errors.h"
#include "platform/os/nativefile.h"
#include "platform/rtl/cp1252.h"
#include "engine/storage/fieldtypes.h"

namespace korund {

// ---- TSourceTable ----

namespace {
// The room of the database names of the last tables (a directory path is
// mostly longer than a string holds in place), kept by the thread for the
// next tables a statement names: at most 4 rooms of at most 512 bytes.
struct TKeptNameRooms {
    static constexpr int Slots = 4;
    static constexpr size_t MostBytes = 512;
    std::string Rooms[Slots];
    int Count = 0;
};

// The name takes a kept room for size characters when its own is smaller.
void TakeNameRoom(std::string& name, size_t size) {
    // A name that already has the room keeps it. The kept rooms are tried from the last one added,
    // and the first that is large enough is moved into the name, which replaces the name's old
    // text; the caller must therefore assign the name afterwards.
    if (name.capacity() >= size) return;
    TKeptNameRooms* kept = TThreadKept<TKeptNameRooms>::Kept();
    if (!kept) return;
    for (int i = kept->Count; i-- > 0;) {
        if (kept->Rooms[i].capacity() < size) continue;
        name = std::move(kept->Rooms[i]);
        // The last room fills the gap, so the used slots stay 0 to Count - 1. When the taken room
        // was the last one there is no gap, and the test avoids moving a string onto itself.
        if (i != --kept->Count) kept->Rooms[i] = std::move(kept->Rooms[kept->Count]);
        return;
    }
}

// The name's room (on the heap) goes to the kept rooms when there is place;
// the name is left empty.
void GiveBackNameRoom(std::string& name) noexcept {
    // The capacity of an empty string is what it holds in place, so a name with no more than that
    // has no heap room to give. Rooms over MostBytes, or those that find all slots taken, stay
    // with the name and are freed with it.
    const size_t room = name.capacity();
    if (room <= std::string().capacity() || room > TKeptNameRooms::MostBytes) return;
    TKeptNameRooms* kept = TThreadKept<TKeptNameRooms>::ToKeep();
    if (!kept || kept->Count >= TKeptNameRooms::Slots) return;
    name.clear();
    kept->Rooms[kept->Count++] = std::move(name);
}
}  // namespace

TSourceTable::TSourceTable(TDataQuery* query) : Query(query) {}

// The order matters: the joins go first because they unhook themselves from other tables, then the
// cursor is closed and freed while its directory is still open, and only then is the directory
// closed. DatabaseName gives up its room last.
TSourceTable::~TSourceTable() {
    FreeJoins();
    RecordBuffer.clear();
    if (Cursor) {
        try {
            Cursor->CloseBeforeFree();
        } catch (...) {
            // Freeing a query never fails: the table's own error was
            // reported when it happened.
        }
        Cursor.reset();
    }
    if (Database && Database->Session()) CloseDirectory(*Database->Session(), Database);
    GiveBackNameRoom(DatabaseName);
}

// Each join goes through TakeJoin rather than a plain clear, so that the joined table's JoinsInto
// loses its pointer before the join is freed.
void TSourceTable::FreeJoins() {
    while (!Joins.empty()) TakeJoin(Joins.size() - 1);
}

// Joins owns the join and JoinsInto of the joined table only points to it; both lists must change
// together. The pointer is noted first because the move in the next step leaves join empty.
void TSourceTable::InsertJoin(size_t at, std::unique_ptr<TJoin> join) {
    if (join->JoinedTable) join->JoinedTable->JoinsInto.push_back(join.get());
    Joins.insert(Joins.begin() + static_cast<std::ptrdiff_t>(at), std::move(join));
}

// The counterpart of InsertJoin: the join leaves both lists and the caller becomes its owner. A
// caller that drops the result frees the join.
std::unique_ptr<TJoin> TSourceTable::TakeJoin(size_t at) {
    std::unique_ptr<TJoin> join = std::move(Joins[at]);
    Joins.erase(Joins.begin() + static_cast<std::ptrdiff_t>(at));
    if (TSourceTable* joined = join->JoinedTable) {
        auto& into = joined->JoinsInto;
        auto it = std::find(into.begin(), into.end(), join.get());
        // The last entry takes the place of the removed one, so JoinsInto keeps no particular
        // order.
        if (it != into.end()) {
            *it = into.back();
            into.pop_back();
        }
    }
    return join;
}

// Splits a written name into table and database. For example "sub/orders.dat" is read as
// "sub\orders.dat"; the part up to the last delimiter, "sub\", loses its trailing delimiter and
// gives the database name "sub". A name without a path takes the database of the statement
// instead. Nothing changes while the cursor is open, since the names must go on matching the open
// table.
void TSourceTable::SetTableName(std::string_view writtenName) {
    if (Cursor && Cursor->IsOpen()) return;
    // A plain name has no "\\", "/" or ":" (reading "/" as "\\" leaves that
    // as it is), so it is not searched for a "/" again.
    const bool hasPath = ContainsPath(writtenName);
    // "/" reads as "\\"; only a name that has one is copied to change it.
    std::string normalised;
    std::string_view name = writtenName;
    if (hasPath && name.find('/') != std::string_view::npos) {
        normalised = NormalizePathDelimiters(writtenName);
        name = normalised;
    }
    // The same plain name again leaves the database name and the correlation name as they are.
    if (name == TableName) return;
    if (hasPath) {
        TableName = ExtractBaseName(name, ".DAT");
        if (TableName.size() > MaxSqlNameLength) TableName.resize(MaxSqlNameLength);
    } else {
        // The name is its own base name, without a ".DAT" it may end in.
        std::string_view base = name;
        // Only the part from the last dot is compared: "A.B.DAT" becomes "A.B", while "A.B" keeps
        // its dot.
        const size_t dot = base.rfind('.');
        if (dot != std::string_view::npos && SameName(base.substr(dot), ".DAT")) base.remove_suffix(base.size() - dot);
        AssignSqlName(TableName, base);
    }
    if (InMemory) {
        DatabaseName = std::string(MemoryDatabaseName);
    } else if (hasPath) {
        // The delimiter itself is kept in the cut, so that "C:ORDERS" gives "C:" with its colon.
        const size_t cut = name.find_last_of("\\:");
        std::string directory = cut == std::string::npos ? std::string() : std::string(name.substr(0, cut + 1));
        directory = RemoveTrailingDelimiters(directory);
        const TDataDirectory* db = Query && Query->Statement ? Query->Statement->Database() : nullptr;
        if (db && db->Session() && db->Session()->IsServerSide()) directory = RemoveLeadingDelimiters(directory);
        DatabaseName = SqlName(directory);
    } else {
        const TDataDirectory* db = Query && Query->Statement ? Query->Statement->Database() : nullptr;
        if (db) {
            // A server-side session goes by the database name, a local one by the directory path.
            // OriginDatabaseOf makes the same choice, and the two must agree for their results to
            // be comparable.
            const std::string& own =
                db->Session() && db->Session()->IsServerSide() ? db->DatabaseNameText() : db->DirectoryPath();
            // The room is taken before the assignment, so that the text can be written into it
            // without a new allocation.
            TakeNameRoom(DatabaseName, std::min(own.size(), MaxSqlNameLength));
            AssignSqlName(DatabaseName, own);
        }
    }
    // The table name is only the default. A correlation name that is already set stays, even when
    // the table name changes later.
    if (CorrelationName.empty()) CorrelationName = TableName;
}

void TSourceTable::SetCorrelationName(std::string_view name) {
    if (Cursor && Cursor->IsOpen()) return;
    if (name != CorrelationName) CorrelationName = SqlName(name);
}

// Conditions between the same two tables gather in one join where possible: an existing join of
// the same kind takes the condition, and so does a cross join, which is handed the new kind along
// with it. A join of another kind to the same table is passed over, and a new one is added at the
// end.
void TSourceTable::AddJoin(uint8_t kind, TExpTokenPtr condition, TSourceTable* joinedTable) {
    for (const auto& join : Joins) {
        if (join->JoinedTable != joinedTable) continue;
        if (join->Kind != jkCross && join->Kind != kind) continue;
        join->AddCondition(kind, std::move(condition));
        return;
    }
    InsertJoin(Joins.size(), std::make_unique<TJoin>(this, joinedTable, std::move(condition), kind));
}

// Numbers the tables by their depth in the join tree: with this table at 0, a table it joins gets
// 1 and a table joined to that one gets 2. A table reached by several paths keeps the number of
// the last one. Only a join of a table to itself is skipped, so the other joins must not lead back
// in a ring, or the recursion would not end.
void TSourceTable::SetJoinLevels() {
    for (const auto& join : Joins) {
        if (join->Kind == jkCross || !join->JoinedTable || join->JoinedTable == this) continue;
        join->JoinedTable->JoinPosition = static_cast<uint16_t>(JoinPosition + 1);
        join->JoinedTable->SetJoinLevels();
    }
}

// The kind must match exactly; unlike in AddJoin, a cross join does not stand in for another kind.
TJoin* TSourceTable::FindJoin(uint8_t kind, const TSourceTable* table) const {
    for (const auto& join : Joins)
        if (join->Kind == kind && join->JoinedTable == table) return join.get();
    return nullptr;
}

// Values too large for 32 bits stop at the maximum, so "3000000000" gives 2147483647. Text that
// does not begin with a number gives the maximum too. Reading ends at the first character that is
// not a digit: "12.7" gives 12.
int32_t IntegerTokenValue(std::string_view text) {
    int64_t v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

TDataDirectory* OpenServerDatabase(TDataSession& session, std::string_view databaseName) {
    std::string directory;
    session.DoResolveDatabase(databaseName, directory);
    // Without a directory the name would stand for the server's own
    // current directory.
    if (directory.empty()) RaiseError(KORUND_REMOTENODB, {}, {}, std::string(databaseName));
    return OpenDirectory(session, databaseName, directory);
}

const std::string& OriginDatabaseOf(const TDataDirectory* database) {
    // A reference is returned, so the case without a database needs an empty string that outlives
    // the call.
    static const std::string none;
    if (!database) return none;
    const TDataSession* session = database->Session();
    return session && session->IsServerSide() ? database->DatabaseNameText() : database->DirectoryPath();
}

bool CompareSourceNumbers(const TSourceTable* a, const TSourceTable* b) { return a->FromNumber < b->FromNumber; }

// Tables at the same join depth compare as equal; only a stable sort keeps their earlier order.
bool CompareSourcePositions(const TSourceTable* a, const TSourceTable* b) {
    return a->JoinPosition < b->JoinPosition;
}

// ---- TDataQuery ----

namespace {
// The lists of FROM tables every query makes: the thread keeps the room of
// a few of them for the next queries (a statement makes its queries anew),
// at most 4 with 4 KB of room in all.
struct TFromListRoom;
using TFromListShelf = TVectorShelf<std::unique_ptr<TSourceTable>, TFromListRoom, 4, 4096>;
}  // namespace

// A query may stand without a statement: it then has no parser and cannot parse, and its progress
// and notification calls do nothing.
TDataQuery::TDataQuery(TQueryStatement* statement)
    : Statement(statement),
      FromList(TFromListShelf::Take(1)),
      parser_(statement ? &statement->Parser() : nullptr) {}

namespace {
// The order in which a vector destroys its items is not laid down, so these two helpers fix it:
// one frees from the back, the other from the front.
template <class List>
void FreeLastFirst(List& list) {
    while (!list.empty()) list.pop_back();
}
template <class Item>
void FreeFirstLast(std::vector<std::unique_ptr<Item>>& list) {
    // The items are freed while the list still has its full length; the entries already freed are
    // null in the meantime.
    for (auto& item : list) item.reset();
    list.clear();
}
}  // namespace

// Frees the parts in a fixed order: joins, tables, the result, the target cursor and its
// directory, then the columns and expressions.
TDataQuery::~TDataQuery() {
    StopWords.clear();
    // Every table's joins go before any table, so no join outlives a table
    // it names.
    for (auto& table : FromList) table->FreeJoins();
    FreeFirstLast(FromList);
    // Mostly none: no call for them then.
    if (!FunctionTables.empty()) FreeFirstLast(FunctionTables);
    FreeLastFirst(JoinList);
    CloseResult();
    TargetCursor.reset();
    if (TargetDatabase && TargetDatabase->Session()) CloseDirectory(*TargetDatabase->Session(), TargetDatabase);
    FreeLastFirst(SelectList);
    FreeLastFirst(TargetColumns);
    FreeLastFirst(Values);
    FreeLastFirst(ColumnDefinitions);
    FreeLastFirst(IndexDefinitions);
    TextIndex.reset();
    FreeLastFirst(OrderBy);
    FreeLastFirst(GroupBy);
    FreeExpressionTree(Where);
    FreeExpressionTree(Having);
    GiveBackCopyRoom();
    GiveBackRecordRoom();
    // The list is empty by now, so only its room goes back to the shelf.
    TFromListShelf::Give(FromList);
}

// Puts back the defaults, several of which are not zero, such as SelectedIndex 255, BlobBlockSize
// 512 and TopCount -1; a new setting with a default must be added here as well. The lists of
// tables and columns and the expression trees are not emptied, so this suits only a query whose
// earlier parse stopped before it filled them.
void TDataQuery::Reset() {
    SubSelect = false;
    Kind = skNone;
    Parenthesised = false;
    Distinct = false;
    HasAvg = false;
    AvgCounterCount = 0;
    HasCalculatedColumns = false;
    HasJoins = false;
    NoJoinOptimize = false;
    HasWhere = false;
    HasHaving = false;
    HasOrderBy = false;
    OrderByIndex = false;
    SelectedIndex = 255;
    OrderByNoCase = false;
    HasGroupBy = false;
    HavingPresent = false;
    ResultLive = false;
    ResultIsSource = false;
    InMemory = false;
    InsertSelect = false;
    InsertSource = nullptr;
    UnionMember = false;
    UnionFollows = false;
    UnionAll = true;
    NextUnion = nullptr;
    PreviousQuery = nullptr;
    TargetName.clear();
    IndexName.clear();
    WithLocks = false;
    Encrypted = false;
    Password.clear();
    LocaleId = 0;
    SortId = 0;
    BlobBlockSize = 512;
    Description.clear();
    UserMajorVersion = 1;
    UserMinorVersion = 0;
    LastAutoIncValue = -1;
    NoAutoInc = false;
    NoBackup = false;
    CommitInterval = 0;
    Flush = false;
    EncryptedGiven = false;
    LanguageGiven = false;
    SortGiven = false;
    BlobBlockSizeGiven = false;
    DescriptionGiven = false;
    UserMajorVersionGiven = false;
    UserMinorVersionGiven = false;
    CommitIntervalGiven = false;
    TopCount = -1;
    IfExists = false;
    IfNotExists = false;
    StopWords.clear();
    HasStopWords = false;
    SpaceChars = TCharSet{};
    IncludeChars = TCharSet{};
    SelectStar = false;
    openParentheses_ = 0;
}

// With ResultIsSource the cursor is only forgotten, neither closed nor deleted, and it must not be
// touched: the destructor frees the source tables before it calls this. Both pointers end as null,
// so a second call does nothing.
void TDataQuery::CloseResult() {
    if (ResultCursor && !ResultIsSource) {
        try {
            // A temporary result goes with its last cursor: what it holds
            // unwritten need not reach its files first.
            ResultCursor->CloseBeforeFree(/*discard=*/Kind == skSelect && TargetName.empty());
        } catch (...) {
            // See ~TSourceTable.
        }
        delete ResultCursor;
    }
    ResultCursor = nullptr;
    // The directory is closed after the cursor, which still needs it while closing.
    if (ResultDatabase && ResultDatabase->Session()) CloseDirectory(*ResultDatabase->Session(), ResultDatabase);
    ResultDatabase = nullptr;
}

std::string_view TDataQuery::GetKindName(uint8_t kind) {
    for (const auto& e : StatementKinds)
        if (e.Kind == kind) return e.Name;
    return "UNKNOWN";
}

// The session hears only of statement kinds whose entry has an operation code of 0 or more; the
// other kinds pass silently.
void TDataQuery::NotifySession(void* object) const {
    const TDataSession* session = Statement ? Statement->GetSession() : nullptr;
    if (!session) return;
    for (const auto& e : StatementKinds)
        if (e.Kind == Kind && e.OperationCode >= 0) session->DoQueryNotify(object);
}

int TDataQuery::GetProgressStep() const { return Statement ? Statement->GetProgressStep() : 100; }

void TDataQuery::DoProgress(int percent, bool& abort) const {
    if (Statement) Statement->DoProgress(percent, abort);
}

// Progress is measured on the first source table, which must exist and have its cursor by now. The
// step is at least 1; with 0, a record that leaves the percentage unchanged would be reported
// again.
TRowProgress::TRowProgress(TDataQuery& query)
    : query_(query),
      first_(*query.GetFirstSource()),
      // Nobody to tell: no count of the table (a read of its index) for it.
      base_(query.Statement && !query.Statement->HasProgressCallback() ? 0 : first_.Cursor->GetRecordCount()),
      step_(std::max(query.GetProgressStep(), 1)) {}

// A join can give several rows for one record of the first table. Such rows leave its record
// number unchanged and are not counted, so the count stays comparable with base_.
bool TRowProgress::StepOn() {
    const int32_t current = first_.Cursor->GetRecordNumber();
    if (current == lastRecord_) return false;
    lastRecord_ = current;
    return CountRecord();
}

// The percentage is taken before this record is counted and is rounded: with counter_ at 19 and
// base_ at 200 it is 9.5, which gives 10. It is reported only when it is at least step_ above the
// last report. The result is true when the callback asked to stop, which can happen only in a call
// that reports.
bool TRowProgress::CountRecord() {
    const int percent =
        base_ > 0 ? static_cast<int>(std::lround(static_cast<double>(counter_) * 100.0 / base_)) : 100;
    ++counter_;
    bool abort = false;
    if (percent >= lastReported_ + step_) {
        query_.DoProgress(percent, abort);
        lastReported_ = percent;
        // Without a base the percentage is 100 each time, and after that report 100 can no longer
        // reach 100 plus the step. Nothing more would be reported, so the progress is marked
        // quiet.
        quiet_ = base_ <= 0 && percent >= 100;
    }
    return abort;
}

// Makes sure the last report is 100, once. A wish to stop is ignored here because no rows are left
// to stop.
void TRowProgress::Finish() {
    if (lastReported_ == 100) return;
    bool ignored = false;
    query_.DoProgress(100, ignored);
    lastReported_ = 100;
}

// ---- Parsing shared by the clause parsers ----

void TDataQuery::Fail(const std::string& text) const { Parser().Error(text); }

// The text must end with an opening quote; the token found and the closing quote are added here.
// Callers go on without a return after this call, so they rely on the parser's error leaving by an
// exception.
void TDataQuery::FailInsteadFound(std::string_view text) const {
    std::string message(text);
    message += Parser().GetTokenText();
    message += '\'';
    Fail(message);
}

// The level chooses where in the expression grammar reading begins, so one clause can take a whole
// condition and another only a simple term. The location is set just for this item.
TExpTokenPtr TDataQuery::ParseItem(const char* location, uint32_t flags,
                                   TExpTokenPtr (TExpressionParser::*level)(uint32_t)) {
    TExpressionParser& p = Parser();
    p.Location = location;
    TExpTokenPtr tree = (p.*level)(flags);
    p.Location = "SQL statement";
    return tree;
}

void TDataQuery::ParseStatementEnd() {
    TExpressionParser& p = Parser();
    // A semicolon is consumed, which leaves the parser at the first token of the next statement.
    // The end of the text stays where it is.
    if (p.IsToken(';')) {
        p.NextToken();
        return;
    }
    if (p.IsToken(tkEnd)) return;
    Fail("End of " + std::string(GetKindName(Kind)) + " statement expected, " + "instead found " + "'" +
         p.GetTokenText() + "'");
}

std::string TDataQuery::ParseTableNamePath(std::string_view expected) {
    std::string room;
    const std::string_view name = ParseTableNamePath(expected, room);
    // When the name already lies in room, the string itself is returned; otherwise the name points
    // into the statement text and is copied.
    if (name.data() == room.data()) return room;
    return std::string(name);
}

// Reads a name or a pair such as Daten\Kunden, with at most one backslash. The returned view
// points into the statement text or into room, so it is valid only as long as both are, and room
// must not be changed while the view is in use.
std::string_view TDataQuery::ParseTableNamePath(std::string_view expected, std::string& room) {
    TExpressionParser& p = Parser();
    if (!p.IsSymbolOrString()) FailInsteadFound(expected);
    // A plain name is seen where it is written (the text stays while the
    // statement is parsed).
    std::string_view name = p.TokenTextView(room);
    p.NextToken();
    if (p.IsToken('\\')) {
        p.NextToken();
        if (!p.IsSymbolOrString()) FailInsteadFound(expected);
        // The first part may still point into the statement text, so it is copied before the rest
        // is appended.
        if (name.data() != room.data()) room.assign(name);
        room += '\\';
        room += p.GetTokenText();
        // Appending can move the string's buffer, so the view is taken anew.
        name = room;
        p.NextToken();
    }
    return name;
}

TSourceTable* TDataQuery::AppendSourceTable() {
    FromList.push_back(std::make_unique<TSourceTable>(this));
    TSourceTable* table = FromList.back().get();
    // The number is the list's size after the insertion, so the first table is 1. The returned
    // pointer stays valid when FromList grows, because the list holds pointers and the tables do
    // not move.
    table->FromNumber = static_cast<uint16_t>(FromList.size());
    return table;
}

// Returns whether a correlation name was read. Without AS, a stop word is taken as the start of
// the next clause and left unread, and the table keeps the name it has; after AS, a stop word is
// accepted as a name. Duplicates are not looked for here, that is the work of
// CheckCorrelationName.
bool TDataQuery::ParseCorrelationName(TSourceTable& table, TKeywordView stopWords) {
    TExpressionParser& p = Parser();
    if (p.IsKeyword("AS")) {
        p.NextToken();
        if (!p.IsSymbolOrString()) FailInsteadFound("Symbol or string expected after AS keyword, instead found '");
    } else if (!p.IsSymbolOrString() || p.IsAnyKeyword(stopWords)) {
        return false;
    }
    std::string room;
    table.SetCorrelationName(p.TokenTextView(room));
    p.NextToken();
    return true;
}

namespace {
std::string NameInCapitals(std::string_view name) {
    std::string key(name);
    // The cast to unsigned char matters for letters above 127, which are negative where char is
    // signed. Names that differ only in case, such as "kunde" and "Kunde", get the same key.
    for (char& c : key) c = static_cast<char>(platform::rtl::UpperCp1252(static_cast<unsigned char>(c)));
    return key;
}
}  // namespace

// Compares through a map from capitalised name to table, so that a long FROM list does not compare
// each table with all others. The first table alone is not listed; the second check lists both. At
// the third, two listed names plus this one make up the whole list, and one lookup is enough.
void TDataQuery::CheckCorrelationName(std::string_view name, const TSourceTable* table) const {
    auto duplicate = [&] {
        Fail("Duplicate table correlation name '" + std::string(name) + "'" + " found in source tables");
    };
    // The only table has none to compare with; it is listed by its name
    // when the second one is checked.
    if (checkedNames_.empty() && FromList.size() == 1 && FromList.front().get() == table) return;
    std::string key = NameInCapitals(name);
    const auto at = checkedNames_.find(key);
    // A table may have been renamed since it was listed, so a hit counts only if the table still
    // has that name.
    if (at != checkedNames_.end() && at->second != table && SameName(at->second->CorrelationName, name)) duplicate();
    // When every other table was checked (under the name it still has),
    // those checked are all there are to compare with.
    if (checkedNames_.size() + 1 != FromList.size() || at != checkedNames_.end()) {
        // The map does not cover all the other tables, or its entry for this key is taken, so each
        // table is compared directly.
        for (const auto& other : FromList) {
            if (other.get() == table) continue;
            if (SameName(other->CorrelationName, name)) duplicate();
        }
    }
    // The map needs the changeable pointer that FromList owns. The search starts at the end, where
    // a newly appended table stands; a table that is not in the list is not recorded.
    TSourceTable* own = nullptr;
    for (auto it = FromList.rbegin(); it != FromList.rend() && !own; ++it)
        if (it->get() == table) own = it->get();
    if (!own) return;
    // The first table was passed over when it stood alone, so it is listed now along with the
    // second.
    if (checkedNames_.empty() && FromList.size() == 2) {
        TSourceTable* first = FromList.front().get() == own ? FromList.back().get() : FromList.front().get();
        checkedNames_.emplace(NameInCapitals(first->CorrelationName), first);
    }
    checkedNames_.emplace(std::move(key), own);
}

// ---- Statement dispatch ----

namespace {
// The keywords after CREATE that begin CREATE INDEX.
constexpr std::string_view IndexStarts[] = {"INDEX", "UNIQUE", "ASC", "ASCENDING", "DESC", "DESCENDING", "NOCASE"};
}  // namespace

// Leaves the parser on the word that decided the kind, so the clause parsers start there: at
// SELECT itself, but for CREATE, ALTER, DROP and START at the word after it. A query that was
// executed is not parsed again.
void TDataQuery::Parse(bool subSelect, bool unionMember, TDataQuery* previous) {
    if (Executed) return;
    // A new query holds the defaults already; only one read before (the
    // main query kept after a statement that failed at its first words)
    // needs them back.
    if (parseStarted_) Reset();
    parseStarted_ = true;
    SubSelect = subSelect;
    UnionMember = unionMember;
    PreviousQuery = previous;
    TExpressionParser& p = Parser();
    if (p.IsToken('(')) {
        p.NextToken();
        // Only a SELECT may stand in parentheses; the flag records that one was opened.
        Parenthesised = true;
        if (!p.IsKeyword("SELECT")) FailInsteadFound("SELECT keyword expected, instead found '");
        Kind = skSelect;
    } else if (p.IsKeyword("SELECT")) {
        Kind = skSelect;
    } else if (p.IsKeyword("INSERT")) {
        Kind = skInsert;
    } else if (p.IsKeyword("UPDATE")) {
        Kind = skUpdate;
    } else if (p.IsKeyword("DELETE")) {
        Kind = skDelete;
    } else if (p.IsKeyword("CREATE")) {
        // The second word is tested but not consumed, so that ParseCreateIndex still sees words
        // such as UNIQUE or NOCASE.
        p.NextToken();
        if (p.IsKeyword("TABLE"))
            Kind = skCreateTable;
        else if (IsAnyKeyword(IndexStarts))
            Kind = skCreateIndex;
        else
            FailInsteadFound(
                "TABLE, INDEX, UNIQUE, ASC, ASCENDING, DESC, DESCENDING, or NOCASE keyword expected, instead found '");
    } else if (p.IsKeyword("ALTER")) {
        p.NextToken();
        if (!p.IsKeyword("TABLE")) FailInsteadFound("TABLE keyword expected, instead found '");
        Kind = skAlterTable;
    } else if (p.IsKeyword("DROP")) {
        p.NextToken();
        if (p.IsKeyword("TABLE"))
            Kind = skDropTable;
        else if (p.IsKeyword("INDEX"))
            Kind = skDropIndex;
        else
            FailInsteadFound("TABLE or INDEX keyword expected, instead found '");
    } else if (p.IsKeyword("START")) {
        p.NextToken();
        if (!p.IsKeyword("TRANSACTION")) FailInsteadFound("TRANSACTION keyword expected, instead found '");
        Kind = skStartTransaction;
    } else if (p.IsKeyword("ROLLBACK")) {
        Kind = skRollback;
    } else if (p.IsKeyword("COMMIT")) {
        Kind = skCommit;
    } else {
        FailInsteadFound("SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, or DROP keyword expected, instead found '");
    }
    switch (Kind) {
        case skSelect: ParseSelect(); break;
        case skInsert: ParseInsert(); break;
        case skUpdate: ParseUpdate(); break;
        case skDelete: ParseDelete(); break;
        case skCreateTable: ParseCreateTable(); break;
        case skAlterTable: ParseAlterTable(); break;
        case skDropTable: ParseDropTable(); break;
        case skCreateIndex: ParseCreateIndex(); break;
        case skDropIndex: ParseDropIndex(); break;
        case skStartTransaction: ParseStartTransaction(); break;
        case skRollback: ParseRollback(); break;
        case skCommit: ParseCommit(); break;
        default: break;
    }
}

// ---- Name resolution ----

TSourceTable* TDataQuery::FindSourceTable(std::string_view correlationName) const {
    // An empty name stands for the first source table. Otherwise the map is tried first and its
    // hit checked against the table's present name; the list is searched after that, because a
    // single table is not in the map and a renamed one is listed under its old name.
    if (correlationName.empty()) return GetFirstSource();
    if (!checkedNames_.empty()) {
        const auto at = checkedNames_.find(NameInCapitals(correlationName));
        if (at != checkedNames_.end() && SameName(at->second->CorrelationName, correlationName)) return at->second;
    }
    for (const auto& table : FromList)
        if (SameName(table->CorrelationName, correlationName)) return table.get();
    return nullptr;
}

// A field number of 0 means either that the whole table was asked for or that nothing was found;
// the returned pointer tells the two apart.
TSourceTable* TDataQuery::FindColumnSource(std::string_view correlationName, std::string_view columnName,
                                           uint16_t& fieldNumber) const {
    fieldNumber = 0;
    const bool wholeTable = columnName.empty() || columnName == "*";
    if (!correlationName.empty()) {
        TSourceTable* table = FindSourceTable(correlationName);
        if (!table || wholeTable) return table;
        fieldNumber = table->GetFieldNumber(columnName);
        return fieldNumber ? table : nullptr;
    }
    if (wholeTable) return GetFirstSource();
    // Without a correlation name, the first table in FROM order that has the column wins, even
    // when a later table has one of the same name.
    for (const auto& table : FromList) {
        fieldNumber = table->GetFieldNumber(columnName);
        if (fieldNumber) return table.get();
    }
    return nullptr;
}

// ---- Condition analysis ----

namespace {

// Both names set and different: two tables. Otherwise the one that is set.
bool MergeConditionTables(const std::string& a, const std::string& b, std::string& out) {
    if (!a.empty() && !b.empty()) {
        if (a != b) {
            out.clear();
            return true;
        }
        out = a;
        return false;
    }
    out = a.empty() ? b : a;
    return false;
}

}  // namespace

// Returns true when the expression refers to two tables, with name left empty. Otherwise name is
// the one table, or empty if there is none: "a.X = 5" gives false and "a", "a.X = b.Y" gives true.
// The walk also binds each column it visits to its source table and field number.
bool TDataQuery::GetConditionTable(std::string& name, size_t maxLength, TExpToken* node) {
    name.clear();
    if (!node) return false;
    auto bind = [&](TExpToken& n, std::string_view column) {
        uint16_t field = 0;
        TSourceTable* table = FindColumnSource(n.TableName, column, field);
        n.SourceTable = table;
        if (table) {
            // The name is replaced by the table's own spelling because MergeConditionTables
            // compares exactly. Otherwise "A.ID = a.PID" could count as two tables.
            n.SetTableName(table->CorrelationName);
            n.FieldNumber = field;
        }
    };
    bool two = false;
    switch (node->Kind) {
        case ekUnary: two = GetConditionTable(name, maxLength, node->FirstOperand.get()); break;
        case ekBinary: {
            std::string a, b;
            // Both sides are visited even when the first already refers to two tables, so that the
            // columns on either side are bound.
            const bool twoA = GetConditionTable(a, maxLength, node->FirstOperand.get());
            const bool twoB = GetConditionTable(b, maxLength, node->SecondOperand.get());
            if (twoA || twoB) {
                name.clear();
                two = true;
            } else {
                two = MergeConditionTables(a, b, name);
            }
            break;
        }
        case ekColumn:
            bind(*node, node->ColumnName);
            name = node->TableName;
            break;
        case ekConstant:
            // A string constant whose text is the name of a column counts as a reference to that
            // column's table. NULL and parameters are not looked up.
            if (node->DataType == ftString && !node->IsNull && !node->IsParameter)
                bind(*node, node->AsString());
            name = node->TableName;
            break;
        case ekFunction:
        case ekPredicate:
            // The loop ends once two tables are found; the arguments after that point are neither
            // visited nor bound.
            for (size_t i = 0; i < node->ArgumentCount() && !two; ++i) {
                std::string argName;
                // An argument that itself refers to two tables makes the
                // whole call refer to two.
                if (GetConditionTable(argName, maxLength, node->GetArgument(i))) {
                    name.clear();
                    two = true;
                    break;
                }
                std::string merged;
                two = MergeConditionTables(name, argName, merged);
                name = merged;
            }
            break;
        default: break;
    }
    if (name.size() > maxLength) name.resize(maxLength);
    return two;
}

bool TDataQuery::IsJoinCondition(TExpToken* node) {
    if (!node) return false;
    if (node->Kind == ekUnary) return IsJoinCondition(node->FirstOperand.get());
    if (node->Kind != ekBinary) return false;
    // One join comparison on either side is enough, so "a.ID = b.PID and a.X = 1" counts as a join
    // condition as a whole.
    if (node->Code == ecAnd || node->Code == ecOr)
        return IsJoinCondition(node->FirstOperand.get()) || IsJoinCondition(node->SecondOperand.get());
    if (!IsComparisonCode(node->Code)) return false;
    std::string name;
    // Two tables alone do not make a join: "a.X + b.Y = 5" refers to both, but its right side has
    // no column. With "a.ID = b.PID" each side has one, and it counts.
    return GetConditionTable(name, MaxSqlNameLength, node) && ExpressionReferencesColumns(node->FirstOperand.get()) &&
           ExpressionReferencesColumns(node->SecondOperand.get());
}

}  // namespace korund
