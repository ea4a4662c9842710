// Preparing a parsed query: opening its tables, binding table correlation
// names and column names to tables and fields, expanding, typing and naming
// the select list, binding ORDER BY, GROUP BY, DISTINCT and HAVING items to
// result columns, and checking conditions.
#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <tuple>

#include "engine/cursor/datacursor.h"
#include "engine/cursor/expcheck.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/errors.h"
#include "engine/storage/fieldtypes.h"

namespace korund {

namespace {

constexpr size_t MaxColumns = 1024;
constexpr size_t MaxResultNameLength = 30;
constexpr int32_t MaxColumnSize = 251;

bool IsAggregateNode(const TExpToken& node) { return node.Kind == ekFunction && IsAggregateCode(node.Code); }

// The bytes a source field's value takes in a column (a text with its
// terminating zero).
int32_t ColumnDataSize(const TFieldDesc& f) {
    return f.FieldType == ftString ? f.Size + 1 : (f.PhysicalSize ? f.PhysicalSize : f.Size);
}

// The written text of a select column for messages.
const std::string& ExpressionText(const TResultField& f) { return f.SourceText.empty() ? f.ColumnName : f.SourceText; }

// The SQL layer's part of the type check.
int SubSelectColumnCount(TDataQuery* query) {
    return query ? static_cast<int>(query->SelectList.size()) + (query->StarUnexpanded ? 1 : 0) : 0;
}
bool ResolveSubSelect(TDataQuery* query, TExpToken& node) { return query && query->ResolveSubSelectColumn(node); }
void AddAutoIncSource(TDataQuery* query, TExpToken& node) {
    if (query) query->AddFunctionTable(node);
}

}  // namespace

void InstallSqlCheckHooks() {
    static std::once_flag once;
    std::call_once(once, [] {
        TExpressionCheckHooks hooks;
        hooks.SubSelectColumnCount = SubSelectColumnCount;
        hooks.ResolveSubSelect = ResolveSubSelect;
        hooks.AddAutoIncSource = AddAutoIncSource;
        MergeExpressionCheckHooks(hooks);
    });
}

// ---- FROM tables ----

void TSourceTable::Open(TDataQuery* query, bool liveWanted, bool deferWake) {
    TQueryStatement* statement = query->Statement;
    TDataSession* session = statement->GetSession();
    if (!Database) {
        if (InMemory) {
            std::string directory;
            session->DoGetDefaultDirectory(directory);
            Database = OpenDirectory(*session, MemoryDatabaseName, directory);
        } else if (session->IsServerSide()) {
            // A server names databases; the server says where each lives.
            Database = OpenServerDatabase(*session, DatabaseName);
        } else {
            Database = OpenDirectory(*session, DatabaseName, DatabaseName);
        }
    }
    auto cursor = std::make_unique<TDataCursor>(Database);
    cursor->SetTableName(TableName);
    // A new cursor is shared, writable and on a table of files.
    if (!liveWanted) cursor->SetReadOnly(true);
    if (InMemory) cursor->SetInMemory(true);
    // Every walk of the statement positions the cursor first.
    cursor->SetOpenBeforeFirst(true);
    cursor->SetDeferWake(deferWake);
    cursor->PasswordCallback = [statement](TDataCursor&) { return statement->DoCallback() != 0; };
    try {
        cursor->Open();
    } catch (...) {
        cursor->PasswordCallback = nullptr;
        throw;
    }
    cursor->PasswordCallback = nullptr;
    WakeDeferred = cursor->Table() && cursor->Table()->WakePending();
    Cursor = std::move(cursor);
    RecordBuffer.clear();
}

void TSourceTable::WakeForRead() {
    if (!WakeDeferred) return;
    WakeDeferred = false;
    TDataCursor& cursor = *Cursor;
    TDataTable* table = cursor.Table();
    if (!table) return;
    // What the statement's bindings took from the fields, kept for a table
    // whose wake fails (the fields go with its files).
    auto stored = [&](int n) {
        const TFieldDesc& f = cursor.FieldDescriptor(n);
        return std::make_tuple(f.Name, f.FieldType, f.SubType, f.Size, f.Scale, f.PhysicalSize, f.NullOffset);
    };
    std::vector<decltype(stored(1))> fields;
    for (int n = 1; n <= cursor.FieldCount(); ++n) fields.push_back(stored(n));
    const size_t recordSize = cursor.RecordSize();
    const int indexes = cursor.GetIndexCount();
    if (table->IsOpen() && table->WakeDeferred()) return;
    // The files are not the ones the table rested with, or another program
    // holds them: the cursor opens them anew, as a first open would, and
    // must find the fields the statement was bound to.
    cursor.Close();
    TQueryStatement* statement = Query->Statement;
    cursor.PasswordCallback = [statement](TDataCursor&) { return statement->DoCallback() != 0; };
    try {
        cursor.Open();
    } catch (...) {
        cursor.PasswordCallback = nullptr;
        throw;
    }
    cursor.PasswordCallback = nullptr;
    bool same = static_cast<size_t>(cursor.FieldCount()) == fields.size() && cursor.RecordSize() == recordSize &&
                cursor.GetIndexCount() == indexes;
    for (size_t i = 0; same && i < fields.size(); ++i) same = stored(static_cast<int>(i + 1)) == fields[i];
    if (!same)
        RaiseError(KORUND_SQLPARSE, {}, {}, DatabaseName, TableName, {}, {},
                   "Table '" + TableName + "' was changed by another user after the statement was prepared");
}

uint16_t TSourceTable::GetFieldNumber(std::string_view columnName) const {
    if (!Cursor || !Cursor->IsOpen()) return 0;
    return static_cast<uint16_t>(Cursor->FieldNumber(columnName));
}

uint16_t TSourceTable::GetFirstField(std::string& name) const {
    name.clear();
    if (!Cursor || !Cursor->IsOpen() || Cursor->FieldCount() < 1) return 0;
    name = Cursor->FieldDescriptor(1).Name;
    return 1;
}

void TSourceTable::AllocRecordBuffer() {
    RecordBuffer.assign(Cursor ? Cursor->RecordSize() : 0, 0);
}

void TDataQuery::OpenSourceTables() {
    const bool live = !(Kind == skSelect && !LiveResultWanted);
    // The statement prepares its queries from the last: the one behind this
    // one has opened its tables.
    const TSourceTable* openedBefore = nullptr;
    const auto& queries = Statement->Queries();
    for (size_t q = 0; q + 1 < queries.size(); ++q)
        if (queries[q].get() == this && !queries[q + 1]->FromList.empty()) {
            openedBefore = queries[q + 1]->FromList.front().get();
            break;
        }
    for (size_t i = 0; i < FromList.size(); ++i) {
        TSourceTable& table = *FromList[i];
        table.JoinPosition = static_cast<uint16_t>(i + 1);
        // A table of the database the table before named is found there
        // again: that database serves it (one more reference).
        const TSourceTable* before = i > 0 ? FromList[i - 1].get() : openedBefore;
        if (!table.Database && before && before->Database && !table.InMemory && !before->InMemory &&
            !Statement->GetSession()->IsServerSide() && table.DatabaseName == before->DatabaseName) {
            table.Database = before->Database;
            table.Database->AddReference();
        }
        // The tables of a UNION member whose rows may not be needed (a TOP
        // met before it) are woken only when it runs; a table read elsewhere
        // in the statement as well is woken now.
        table.Open(this, live, RunsInUnionMerge() && !ReadElsewhere(table));
        if (i == 0 && table.Cursor->Table()) {
            if (!LanguageGiven) LocaleId = table.Cursor->Table()->LocaleLanguageId();
            if (!SortGiven) SortId = table.Cursor->Table()->LocaleSortId();
        }
    }
}

bool TDataQuery::ReadElsewhere(const TSourceTable& table) const {
    for (const auto& query : Statement->Queries()) {
        for (const auto* list : {&query->FromList, &query->FunctionTables})
            for (const auto& other : *list)
                if (other.get() != &table && other->InMemory == table.InMemory &&
                    SameName(other->TableName, table.TableName) && SameName(other->DatabaseName, table.DatabaseName))
                    return true;
    }
    return false;
}

void TDataQuery::WakeSourceTables() {
    for (auto& table : FromList) table->WakeForRead();
}

void TDataQuery::AllocateSourceBuffers() {
    for (auto& table : FromList) table->AllocRecordBuffer();
}

// ---- Function tables ----

void TDataQuery::AddFunctionTable(TExpToken& node) {
    for (const auto& t : FunctionTables)
        if (node.SourceTable == t.get()) return;
    const TExpToken* name = node.GetArgument(0);
    if (!name) return;
    FunctionTables.push_back(std::make_unique<TSourceTable>(this));
    TSourceTable& table = *FunctionTables.back();
    table.FromNumber = static_cast<uint16_t>(FunctionTables.size());
    table.SetTableName(name->AsString());
    node.SourceTable = &table;
}

void TDataQuery::OpenFunctionTables() {
    for (auto& table : FunctionTables)
        if (!table->Cursor) table->Open(this, /*liveWanted=*/false);
}

void TDataQuery::RefreshFunctionTables() {
    for (auto& table : FunctionTables) {
        if (!table->Cursor) Fail("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
        table->Cursor->SyncIfChanged();
    }
}

void TDataQuery::RefreshSourceTables() {
    for (auto& table : FromList)
        if (table->Cursor) table->Cursor->SyncIfChanged();
}

// ---- Binders ----

bool TDataQuery::ResolveSourceColumn(TExpToken& column) const {
    uint16_t field = 0;
    TSourceTable* table = FindColumnSource(column.TableName, column.ColumnName, field);
    if (!table || field == 0) return false;
    BindSourceColumn(column, *table, field);
    return true;
}

void TDataQuery::BindSourceColumn(TExpToken& column, TSourceTable& table, uint16_t field) {
    const TFieldDesc& f = table.Cursor->FieldDescriptor(field);
    column.SourceTable = &table;
    column.SourceCursor = table.Cursor.get();
    column.FieldNumber = field;
    column.SetTableName(table.CorrelationName);
    column.DataType = f.FieldType;
    column.SubType = f.SubType;
    column.Scale = f.Scale;
    column.SetDataSize(ColumnDataSize(f));
}

TResultField* TDataQuery::FindResultColumn(bool includeAggregates, std::string_view columnName,
                                           std::string_view correlationName) const {
    for (const auto& f : SelectList) {
        const bool aggregateOk = f->AggregateKind == akNone || includeAggregates;
        if (!correlationName.empty()) {
            if (aggregateOk && SameName(f->TableName, correlationName) && SameName(f->ColumnName, columnName))
                return f.get();
        } else if ((aggregateOk && SameName(f->ColumnName, columnName)) || SameName(f->ResultName, columnName)) {
            return f.get();
        }
    }
    return nullptr;
}

bool TDataQuery::ResolveResultColumn(TExpToken& column) const {
    const TResultField* f = FindResultColumn(/*includeAggregates=*/true, column.ColumnName, column.TableName);
    if (!f) return false;
    column.FieldNumber = f->ResultNumber;
    column.SetTableName(f->TableName);
    column.DataType = f->ResultType;
    column.SubType = f->ResultSubType;
    column.SetDataSize(f->ResultSize);
    column.Scale = f->ResultScale;
    return true;
}

bool TDataQuery::ResolveSubSelectColumn(TExpToken& node) const {
    if (StarUnexpanded) {
        const TResultField star = StarItem();
        return ResolveSubSelectColumnOf(star, node);
    }
    if (SelectList.empty()) return false;
    return ResolveSubSelectColumnOf(*SelectList.front(), node);
}

bool TDataQuery::ResolveSubSelectColumnOf(const TResultField& f, TExpToken& node) const {
    if (ResultLive) {
        TExpToken probe;
        probe.SetColumnName(f.ColumnName);
        probe.SetTableName(f.TableName);
        if (!ResolveSourceColumn(probe)) return false;
        node.SourceTable = probe.SourceTable;
        node.FieldNumber = probe.FieldNumber;
        node.SetTableName(probe.TableName);
        node.DataType = probe.DataType;
        node.SubType = probe.SubType;
        node.SetDataSize(probe.DataSize);
        node.Scale = probe.Scale;
        return true;
    }
    node.FieldNumber = f.ResultNumber;
    node.SetTableName(f.TableName);
    node.DataType = f.ResultType;
    node.SubType = f.ResultSubType;
    node.SetDataSize(f.ResultSize);
    node.Scale = f.ResultScale;
    return true;
}

// ---- Select list ----

void TDataQuery::ExpandAllColumns(TSourceTable& table, size_t position) {
    TDataCursor* cursor = table.Cursor.get();
    // The names are unique in the table and among the correlation names, so
    // a field of an open cursor is bound at once rather than looked up by
    // its name.
    const bool bindHere = cursor && cursor->IsOpen() && !table.CorrelationName.empty();
    // The columns are added at the end of the list and then moved to their
    // place.
    const size_t end = SelectList.size();
    if (cursor) SelectList.reserve(end + static_cast<size_t>(cursor->FieldCount()));
    try {
        for (int n = 1; cursor && n <= cursor->FieldCount(); ++n) {
            const TFieldDesc& f = cursor->FieldDescriptor(n);
            if (f.Internal) continue;
            // A column bound here needs no node: it takes the types a bound
            // node would carry from its field (the bind settles them), and
            // its name as its result name (the naming numbers that when a
            // column before it has it). Its text is its name
            // (ExpressionText), so it keeps no copy of it.
            const uint16_t number = static_cast<uint16_t>(n);
            auto column = bindHere
                              ? std::make_unique<TResultField>(this, &table, table.CorrelationName, f.Name, number, f.Name)
                              : std::make_unique<TResultField>(this, &table, table.CorrelationName, f.Name, number);
            if (bindHere) {
                column->BoundByExpansion = true;
                column->SourceType = column->ResultType = f.FieldType;
                column->SourceSubType = column->ResultSubType = f.SubType;
                column->SourceSize = column->ResultSize = ColumnDataSize(f);
                column->SourceScale = column->ResultScale = f.Scale;
            } else {
                column->SourceText = f.Name;
                column->Expression = ExpandedColumnNode(*column, /*bound=*/false);
            }
            SelectList.push_back(std::move(column));
        }
    } catch (...) {
        // A table's columns come whole or not at all.
        SelectList.resize(end);
        throw;
    }
    if (position < end)
        std::rotate(SelectList.begin() + static_cast<std::ptrdiff_t>(position),
                    SelectList.begin() + static_cast<std::ptrdiff_t>(end), SelectList.end());
}

// In line: it runs for every select column.
inline void TDataQuery::SettleResultType(TResultField& f) {
    // A column of nothing but NULL has no type of its own: it becomes a
    // text of one character that holds NULL in every row.
    if (f.ResultType == ftNone) {
        f.ResultType = ftString;
        f.ResultSubType = 0;
        f.ResultSize = 1;
        f.ResultScale = 0;
    }
    if ((f.ResultType == ftBytes || f.ResultType == ftVarBytes) && f.ResultSize > 250) [[unlikely]]
        Fail("Column expression '" + ExpressionText(f) + "'" + " exceeds the maximum allowable field size");
    f.SourceSize = std::min(f.SourceSize, MaxColumnSize);
    f.ResultSize = std::min(f.ResultSize, MaxColumnSize);
    if (f.ResultSubType == fstAutoInc) f.ResultSubType = 0;
    if (f.SourceType == ftBlob) {
        HasBlobColumns = true;
        if (f.Calculated) NoLiveResult = true;
    }
}

// In line: it runs for every pair of select columns.
inline bool TDataQuery::ResultNameTaken(size_t index, std::string_view name) const {
    for (size_t i = 0; i < index; ++i) {
        const std::string& other = SelectList[i]->ResultName;
        if (other.size() == name.size() && SameName(other, name)) return true;
    }
    return false;
}

size_t TDataQuery::ExpandStar(TSourceTable* named, size_t position) {
    const size_t before = SelectList.size();
    size_t at = position;
    auto expand = [&](TSourceTable& t) {
        const size_t count = SelectList.size();
        ExpandAllColumns(t, at);
        at += SelectList.size() - count;
    };
    if (named) {
        expand(*named);
        return SelectList.size() - before;
    }
    // The tables in their FROM order; mostly the list's own, so no sorted
    // copy is needed.
    if (std::is_sorted(FromList.begin(), FromList.end(),
                       [](const auto& a, const auto& b) { return CompareSourceNumbers(a.get(), b.get()); })) {
        for (const auto& t : FromList) expand(*t);
    } else {
        std::vector<TSourceTable*> sorted;
        for (const auto& t : FromList) sorted.push_back(t.get());
        std::stable_sort(sorted.begin(), sorted.end(), CompareSourceNumbers);
        for (TSourceTable* t : sorted) expand(*t);
    }
    return SelectList.size() - before;
}

void TDataQuery::ResolveSelectList() {
    // A "*" that is the whole list: the columns of every table make it.
    if (StarUnexpanded) {
        StarUnexpanded = false;
        SelectList.reserve(SelectListRoom);
        ExpandStar(nullptr, 0);
    }
    // Star items, in list order.
    for (size_t i = 0; i < SelectList.size();) {
        TResultField& f = *SelectList[i];
        if (f.ColumnName != "*" || f.AggregateKind != akNone) {
            ++i;
            continue;
        }
        if (!f.ResultNameDerived)
            Fail("Invalid use of column correlation name '" + f.ResultName + "'" + " for '*' specified in source columns");
        TSourceTable* named = nullptr;
        if (!f.TableName.empty()) {
            named = FindSourceTable(f.TableName);
            if (!named)
                Fail("Invalid column name '*' or table correlation name '" + f.TableName + "'" +
                     " specified in source columns");
        }
        SelectList.erase(SelectList.begin() + static_cast<std::ptrdiff_t>(i));
        i += ExpandStar(named, i);
    }
    if (SelectList.size() > MaxColumns) Fail("Maximum number of columns (1024) in result set exceeded");
    for (size_t i = 0; i < SelectList.size(); ++i) {
        TResultField& f = *SelectList[i];
        f.ResultNumber = static_cast<uint16_t>(i + 1);
        // A plain column bound and typed by the expansion (its table and
        // field are set already) has only its type's rules to pass.
        if (f.BoundByExpansion)
            SettleResultType(f);
        else
            BindResultField(f);
    }
    for (size_t i = 0; i < SelectList.size(); ++i) {
        TResultField& f = *SelectList[i];
        // A plain column of the expansion has its name as its result name
        // already, as MakeResultColumnName would make it: unless a column
        // before it took that.
        if (f.BoundByExpansion) {
            f.BoundByExpansion = false;
            if (!f.ColumnName.empty() && !ResultNameTaken(i, f.ColumnName)) continue;
        }
        MakeResultColumnName(i);
    }
    NumberAvgCounters();
    CheckAggregateMix();
    CheckUnionMember();
}

TExpTokenPtr TDataQuery::ExpandedColumnNode(const TResultField& field, bool bound) {
    TExpTokenPtr node = AllocExpToken();
    node->Kind = ekColumn;
    node->Text = field.ColumnName;
    node->SetColumnName(field.ColumnName);
    if (bound && field.SourceTable && field.SourceTable->Cursor)
        BindSourceColumn(*node, *field.SourceTable, field.FieldNumber);  // names the table too
    else
        node->SetTableName(field.TableName);
    return node;
}

TExpTokenPtr TDataQuery::ResultColumnNode(const TResultField& field) const {
    if (field.Expression) return CopyExpressionTree(field.Expression.get());
    return ExpandedColumnNode(field, /*bound=*/true);
}

void TDataQuery::BindResultField(TResultField& f) {
    // A column of "*" bound at once, bound once before: bound again by its
    // name like any column.
    if (!f.Expression) f.Expression = ExpandedColumnNode(f, /*bound=*/false);
    TExpToken& e = *f.Expression;
    // A plain column found at once is all the check would do; one not found
    // goes through the check for its message.
    e.Parent = nullptr;
    const bool plain = e.Kind == ekColumn && e.ColumnName != "*" && ResolveSourceColumn(e);
    if (!plain) {
        const TColumnResolver binder = [this](TExpToken& column) { return ResolveSourceColumn(column); };
        CheckExpressionTypes(KORUND_SQLPARSE, {}, {}, /*resolveQuotedNames=*/true, /*wrapBooleans=*/false, binder,
                             this, nullptr, e, "source columns");
    }
    const TExpToken* argument = IsAggregateNode(e) ? e.GetArgument(0) : nullptr;
    // An expression that turned out to be a column (a quoted name, a
    // parenthesised column) is a plain column.
    const TExpToken* reference = IsAggregateNode(e) ? argument : &e;
    if (f.Calculated && reference && reference->Kind == ekColumn && reference->ColumnName != "*") {
        f.Calculated = false;
        f.TableName = reference->TableName;
        f.ColumnName = reference->ColumnName;
        if (f.ResultNameDerived) {
            f.ResultName = f.ColumnName;
            f.ResultNameDerived = false;
        }
    }
    const TExpToken& source = argument ? *argument : e;
    f.SourceType = source.DataType;
    f.SourceSubType = source.SubType;
    f.SourceSize = source.DataSize;
    f.SourceScale = source.Scale;
    f.ResultType = e.DataType;
    f.ResultSubType = e.SubType;
    f.ResultSize = e.DataSize;
    f.ResultScale = e.Scale;
    SettleResultType(f);
    if (f.AggregateKind == akCount && argument && argument->Kind == ekColumn && argument->ColumnName == "*") {
        f.CountStar = true;
        TSourceTable* table = FindSourceTable(argument->TableName);
        if (!table)
            Fail("Invalid column name '*' or table correlation name '" + argument->TableName + "'" +
                 " specified in source columns");
        f.SourceTable = table;
        f.TableName = table->CorrelationName;
        std::string first;
        f.FieldNumber = table->GetFirstField(first);
        f.ColumnName = first;
        return;
    }
    if (reference && reference->Kind == ekColumn) {
        f.SourceTable = reference->SourceTable;
        f.FieldNumber = reference->FieldNumber;
        f.TableName = reference->TableName;
        return;
    }
    // A calculated column binds to its written table, or the first one.
    uint16_t field = 0;
    TSourceTable* table = FindColumnSource(f.TableName, f.ColumnName, field);
    if (!table)
        Fail("Invalid column name '" + f.ColumnName + "'" + " or table correlation name '" + f.TableName + "'" +
             " specified in source columns");
    f.SourceTable = table;
    f.TableName = table->CorrelationName;
}

namespace {

// Base names of generated result names, by aggregate kind: with a column
// name the prefix is followed by it, without one the whole text stands.
struct TResultNameInfo {
    uint8_t Kind;
    std::string_view Prefix;
    std::string_view ExpressionName;
};
constexpr TResultNameInfo ResultNames[] = {
    {akNone, "", "Expression"},
    {akSum, "Sum Of ", "Sum Of Expr"},
    {akRunSum, "Running Sum Of ", "Running Sum Of Expr"},
    {akMin, "Min Of ", "Min Of Expr"},
    {akMax, "Max Of ", "Max Of Expr"},
    {akAvg, "Average Of ", "Average Of Expr"},
    {akCount, "Count Of ", "Count Of Expr"},
};

const TResultNameInfo& ResultNameOf(uint8_t kind) {
    for (const auto& e : ResultNames)
        if (e.Kind == kind) return e;
    return ResultNames[0];
}

// base + "_" + n, the base cut at its front so that the whole fills at most
// 30 characters.
std::string MakeNumberedColumnName(const std::string& base, int n) {
    std::string suffix(1, '_');
    suffix += std::to_string(n);
    if (base.size() + suffix.size() <= MaxResultNameLength) return base + suffix;
    const size_t keep = MaxResultNameLength > suffix.size() ? MaxResultNameLength - suffix.size() : 0;
    return base.substr(base.size() - std::min(keep, base.size())) + suffix;
}

}  // namespace

void TDataQuery::MakeResultColumnName(size_t index) {
    TResultField& f = *SelectList[index];
    auto taken = [&](std::string_view name) { return ResultNameTaken(index, name); };
    // A plain column's name is its result name unless a column before it
    // took that: no base to build.
    if (f.ResultNameDerived && !f.CountStar && !f.ColumnName.empty() && !f.Calculated && f.AggregateKind == akNone &&
        !taken(f.ColumnName)) {
        f.ResultName.assign(f.ColumnName);
        return;
    }
    std::string base;
    if (!f.ResultNameDerived) {
        // Its own name is not compared with: it is the base.
        base = f.ResultName.size() > MaxResultNameLength ? f.ResultName.substr(f.ResultName.size() - MaxResultNameLength)
                                                         : std::move(f.ResultName);
    } else if (f.CountStar) {
        base = std::string(ResultNameOf(akCount).Prefix) + "*";
    } else if (!f.ColumnName.empty() && !f.Calculated) {
        const std::string_view prefix = ResultNameOf(f.AggregateKind).Prefix;
        base.reserve(prefix.size() + f.ColumnName.size());
        base.append(prefix).append(f.ColumnName);
    } else {
        base = std::string(ResultNameOf(f.AggregateKind).ExpressionName);
    }
    if (!taken(base)) {
        f.ResultName = std::move(base);
        return;
    }
    std::string name;
    for (int n = 1; taken(name = MakeNumberedColumnName(base, n)); ++n) {
    }
    f.ResultName = std::move(name);
}

void TDataQuery::CheckAggregateMix() {
    bool aggregate = false;
    bool other = false;
    for (const auto& f : SelectList) {
        if (f->AggregateKind != akNone)
            aggregate = true;
        else if (!f->Calculated || ExpressionReferencesColumns(f->Expression.get()))
            other = true;
    }
    if (!aggregate || !other || HasGroupBy || SubSelect) return;
    const TDataQuery* main = Statement->MainQuery();
    if (UnionMember && main && main->HasGroupBy) return;
    Fail("Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
}

void TDataQuery::CheckUnionMember() {
    if (!UnionFollows || !NextUnion) return;
    const std::string_view kind = UnionAll ? "UNION ALL" : "UNION";
    if (NextUnion->SelectList.size() != SelectList.size())
        Fail("The number of columns  in the " + std::string(kind) + " query must match the " +
             " number of columns in the master query");
    for (size_t i = 0; i < SelectList.size(); ++i) {
        const TResultField& mine = *SelectList[i];
        const TResultField& theirs = *NextUnion->SelectList[i];
        if (mine.ResultType != theirs.ResultType)
            Fail("Type mismatch between column expression '" + ExpressionText(theirs) + "'" + " in the " + std::string(kind) +
                 " query and column expression '" + ExpressionText(mine) + "'" + " in the master query");
    }
}

// ---- ORDER BY, GROUP BY, DISTINCT ----

namespace {

// Binds ORDER BY or GROUP BY items to result columns; clause is "ORDER BY
// clause" or "GROUP BY clause".
template <class Item>
void BindColumnItems(TDataQuery& q, std::vector<std::unique_ptr<Item>>& items, const std::string& clause,
                     bool refuseBlobNumber, void (TDataQuery::*fail)(const std::string&) const) {
    auto raise = [&](const std::string& text) { (q.*fail)(text); };
    if (items.size() > MaxColumns) raise("Maximum number of columns (1024) in " + clause + " exceeded");
    for (auto& item : items) {
        if (item->ColumnName.empty()) {
            const int32_t n = item->ColumnNumber;
            const bool inRange = n >= 1 && static_cast<size_t>(n) <= q.SelectList.size();
            if (!inRange || (refuseBlobNumber && q.SelectList[static_cast<size_t>(n) - 1]->ResultType == ftBlob))
                raise("Invalid column number '" + std::to_string(n) + "'" + " specified in " + clause);
            item->ResultNumber = static_cast<uint16_t>(n);
        } else {
            const TResultField* f = q.FindResultColumn(/*includeAggregates=*/false, item->ColumnName, item->TableName);
            if (!f)
                raise("Invalid column name '" + item->ColumnName + "'" + " or table correlation name '" +
                      item->TableName + "'" + " specified in " + clause);
            item->ResultNumber = f->ResultNumber;
        }
    }
}

}  // namespace

void TDataQuery::ResolveOrderBy() {
    BindColumnItems(*this, OrderBy, "ORDER BY clause", /*refuseBlobNumber=*/true, &TDataQuery::Fail);
}

void TDataQuery::ResolveGroupBy() {
    if (!HasGroupBy || AggregatesOnly) return;
    BindColumnItems(*this, GroupBy, "GROUP BY clause", /*refuseBlobNumber=*/false, &TDataQuery::Fail);
    for (const auto& item : GroupBy) {
        const TResultField& f = *SelectList[item->ResultNumber - 1];
        if (f.ResultType == ftBlob) Fail("Invalid BLOB column '" + f.ResultName + "'" + " specified in GROUP BY clause");
    }
}

void TDataQuery::CheckDistinct() {
    if (HasGroupBy || !Distinct) return;
    if (SelectList.size() > MaxColumns) Fail("Maximum number of columns (1024) in DISTINCT clause exceeded");
    for (const auto& f : SelectList)
        if (f->ResultType == ftBlob) Fail("Invalid BLOB column '" + f->ResultName + "'" + " specified in DISTINCT clause");
}

// ---- Conditions ----

void TDataQuery::ResolveHavingAggregates() {
    if (!Having) return;
    const TColumnResolver sourceBinder = [this](TExpToken& column) { return ResolveSourceColumn(column); };
    // Every aggregate of the condition stands for the select column whose
    // expression it equals (both bound to the FROM tables).
    auto replace = [&](auto& self, TExpToken* node) -> void {
        if (!node) return;
        if (IsAggregateNode(*node)) {
            CheckExpressionTypes(KORUND_SQLPARSE, {}, {}, /*resolveQuotedNames=*/true, /*wrapBooleans=*/false,
                                 sourceBinder, this, nullptr, *node, "HAVING clause");
            const TResultField* match = nullptr;
            for (const auto& f : SelectList)
                if (f->AggregateKind != akNone && ExpressionTreesEqual(f->Expression.get(), node)) {
                    match = f.get();
                    break;
                }
            if (!match) Fail("Expression in HAVING clause not found in source columns");
            node->ReleaseLinks();
            node->Kind = ekColumn;
            node->Code = ecNone;
            node->Text = match->ResultName;
            node->SetColumnName(match->ResultName);
            node->SetTableName({});
            node->FieldNumber = match->ResultNumber;
            node->DataType = match->ResultType;
            node->SubType = match->ResultSubType;
            node->SetDataSize(match->ResultSize);
            node->Scale = match->ResultScale;
            return;
        }
        self(self, node->FirstOperand.get());
        self(self, node->SecondOperand.get());
        self(self, node->ThirdOperand.get());
        for (auto& a : node->Arguments) self(self, a.get());
    };
    replace(replace, Having.get());
}

void TDataQuery::CheckHavingClause() {
    if (!Having) return;
    const TColumnResolver binder = [this](TExpToken& column) { return ResolveResultColumn(column); };
    CheckExpressionTypes(KORUND_SQLPARSE, {}, {}, /*resolveQuotedNames=*/true, /*wrapBooleans=*/true, binder, this,
                         nullptr, *Having, "HAVING clause");
    if (Having->DataType != ftBoolean) Fail("HAVING clause must be a boolean expression");
}

void TDataQuery::CheckCondition(TExpToken& tree) {
    const TColumnResolver binder = [this](TExpToken& column) { return ResolveSourceColumn(column); };
    CheckExpressionTypes(KORUND_SQLPARSE, {}, {}, /*resolveQuotedNames=*/true, /*wrapBooleans=*/true, binder, this,
                         nullptr, tree, "WHERE or JOIN clause");
    if (tree.DataType != ftBoolean) Fail("WHERE or JOIN clause must be a boolean expression");
}

namespace {

// The type, subtype, scale, NULL and size of a parameter.
using TParameterType = std::array<uint8_t, 8>;
TParameterType ParameterType(const TExpToken& p) {
    const auto size = static_cast<uint32_t>(p.DataSize);
    return {p.DataType,
            p.SubType,
            p.Scale,
            static_cast<uint8_t>(p.IsNull),
            static_cast<uint8_t>(size),
            static_cast<uint8_t>(size >> 8),
            static_cast<uint8_t>(size >> 16),
            static_cast<uint8_t>(size >> 24)};
}

// Those of every parameter of the statement, one behind the other.
std::vector<uint8_t> ParameterTypes(const TQueryStatement* statement) {
    std::vector<uint8_t> types;
    if (!statement) return types;
    types.reserve(statement->Params().size() * sizeof(TParameterType));
    for (const TExpToken* p : statement->Params()) {
        const TParameterType bytes = ParameterType(*p);
        types.insert(types.end(), bytes.begin(), bytes.end());
    }
    return types;
}

// Whether the parameters have the types given (as ParameterTypes gives
// them).
bool SameParameterTypes(const TQueryStatement* statement, const std::vector<uint8_t>& types) {
    if (!statement) return types.empty();
    if (types.size() != statement->Params().size() * sizeof(TParameterType)) return false;
    const uint8_t* at = types.data();
    for (const TExpToken* p : statement->Params()) {
        const TParameterType bytes = ParameterType(*p);
        if (std::memcmp(bytes.data(), at, bytes.size()) != 0) return false;
        at += bytes.size();
    }
    return true;
}

// A sub-select anywhere in the tree (its check resolves the sub-query).
bool ReadsSubQuery(const TExpToken* node) {
    if (!node) return false;
    if (node->Kind == ekSubSelect || node->SubQuery || (node->Kind == ekPredicate && node->Code == ecInSelect))
        return true;
    if (ReadsSubQuery(node->FirstOperand.get()) || ReadsSubQuery(node->SecondOperand.get()) ||
        ReadsSubQuery(node->ThirdOperand.get()))
        return true;
    for (const auto& a : node->Arguments)
        if (ReadsSubQuery(a.get())) return true;
    return false;
}

}  // namespace

void TDataQuery::CheckWhereClause() {
    if (!Where) return;
    // A prepared statement run again checks its WHERE clause again only when
    // a parameter comes with another type, size or NULL than before, or when
    // the check changed a parameter (a text taken as a date, say: that
    // depends on the value).
    if (WhereChecked && Statement && SameParameterTypes(Statement, CheckedWhereParams)) return;
    std::vector<uint8_t> types = ParameterTypes(Statement);
    WhereChecked = false;
    CheckCondition(*Where);
    WhereChecked = ParameterTypes(Statement) == types && !ReadsSubQuery(Where.get());
    CheckedWhereParams = std::move(types);
}

void TDataQuery::CheckJoinConditions() {
    for (const auto& j : JoinList)
        if (j->Condition) CheckCondition(*j->Condition);
    for (const auto& t : FromList)
        for (const auto& j : t->Joins)
            if (j->Kind != jkCross && j->Condition) CheckCondition(*j->Condition);
}

// ---- Preparation by statement kind ----

void TDataQuery::Prepare() {
    switch (Kind) {
        case skSelect: {
            if (Distinct && HasGroupBy) Distinct = false;
            OpenSourceTables();
            ResolveSelectList();
            OpenFunctionTables();
            if (!HasGroupBy) {
                if (HasHaving) Fail("A GROUP BY clause must exist in order to use the HAVING clause");
                // Aggregates and column-free expressions only, one aggregate
                // at least: the first other column settles it.
                bool onlyAggregates = !SelectList.empty();
                bool anyAggregate = false;
                for (const auto& f : SelectList) {
                    if (f->AggregateKind != akNone) {
                        anyAggregate = true;
                    } else if (!f->Calculated || ExpressionReferencesColumns(f->Expression.get())) {
                        onlyAggregates = false;
                        break;
                    }
                }
                if (onlyAggregates && anyAggregate) AggregatesOnly = true;
                CountStarOnly = SelectList.size() == 1 && SelectList.front()->CountStar && FromList.size() == 1;
            }
            PrepareSelectResult();
            break;
        }
        case skInsert:
            OpenSourceTables();
            TargetTable = GetFirstSource();
            AllocateSourceBuffers();
            if (TSourceTable* first = GetFirstSource()) NotifySession(first->Database);
            if (InsertSelect) AddSubQueryValues();
            ResolveTargetColumns();
            CheckTargetValues();
            OpenFunctionTables();
            break;
        case skUpdate:
        case skDelete:
            OpenSourceTables();
            TargetTable = GetFirstSource();
            OpenFunctionTables();
            AllocateSourceBuffers();
            ChainSourceTables();
            AddJoinClauses();
            ResolveRightOuterJoins();
            if (Where) SplitWhereClause();
            SortSourceTables();
            if (TSourceTable* first = GetFirstSource()) NotifySession(first->Database);
            RemoveRedundantJoins();
            if (Kind == skUpdate) {
                ResolveTargetColumns();
                CheckTargetValues();
            }
            OpenFunctionTables();
            break;
        case skCreateTable:
        case skAlterTable:
        case skDropTable:
        case skCreateIndex:
        case skDropIndex: LocateTargetTable(); break;
        default: break;
    }
}

}  // namespace korund
