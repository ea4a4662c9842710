// The result of a SELECT: the choice between a live result (the single FROM
// table's own cursor, narrowed by filters and ordered by one of its indexes)
// and a materialised one (a new table with one record per result row), the
// index that yields an ORDER BY, and the table that holds a materialised
// result.
#include <algorithm>
#include <cstring>

#include "engine/cursor/convert.h"
#include "engine/cursor/datacursor.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/errors.h"
#include "engine/storage/datatable.h"
#include "engine/storage/fieldtypes.h"
#include "engine/storage/session.h"
#include "engine/storage/steps.h"
#include "platform/os/paths.h"

namespace korund {

namespace {

constexpr std::string_view AvgCounterPrefix = "Sys__Avg__Count";
// A field of fixed size takes at most this many bytes (BCD).
constexpr size_t MaxFixedResultBytes = 34;
// A grouped result whose records take at most this much is held in memory.
constexpr uint64_t MemoryGroupResultBytes = 16u << 20;
// A result held in memory moves a file to the disk beyond this size.
constexpr int64_t MemoryResultFileBytes = 4 << 20;

// Whether the index yields the order: same descending flag, the same case
// rule when a string is among the ordered columns, and the ordered fields
// (with their directions) as its first fields.
bool IndexMatchesOrder(const TIndexDesc& index, const TIndexDesc& order, bool hasString) {
    if (index.FieldCount < order.FieldCount || order.FieldCount == 0) return false;
    if (index.Descending != order.Descending) return false;
    if (hasString && index.CaseInsensitive != order.CaseInsensitive) return false;
    for (int i = 0; i < order.FieldCount; ++i) {
        if (index.FieldNumbers[i] != order.FieldNumbers[i]) return false;
        if ((index.FieldDescending[i] != 0) != (order.FieldDescending[i] != 0)) return false;
    }
    return true;
}

// The field size a select column's result field gets (strings and bytes).
int32_t ResultFieldSize(const TResultField& f, const TFieldDesc* source) {
    if (!f.Calculated && f.AggregateKind == akNone && source) return source->Size;
    if (f.ResultType == ftString) return std::max(f.ResultSize - 1, 1);
    if (f.ResultType == ftBytes || f.ResultType == ftVarBytes) return f.ResultSize;
    return 0;
}

const TFieldDesc* SourceDescriptor(const TResultField& f) {
    if (f.Calculated || !f.SourceTable || !f.SourceTable->Cursor || f.FieldNumber == 0) return nullptr;
    if (f.FieldNumber > f.SourceTable->Cursor->FieldCount()) return nullptr;
    return &f.SourceTable->Cursor->FieldDescriptor(f.FieldNumber);
}

bool HasSize(uint8_t type) { return type == ftString || type == ftBytes || type == ftVarBytes; }


// The origin database of a source table's database, cut to its length;
// the last one asked for is kept (a view of the database's own text, which
// outlives the result's making), as a result's columns mostly come from one
// database.
class TOriginDatabases {
public:
    std::string_view Of(const TDataDirectory* database) {
        if (!known_ || database != database_) {
            name_ = std::string_view(OriginDatabaseOf(database)).substr(0, MaxFieldOriginLength);
            database_ = database;
            known_ = true;
        }
        return name_;
    }

private:
    const TDataDirectory* database_ = nullptr;
    bool known_ = false;
    std::string_view name_;
};

}  // namespace

// ---- Live or materialised ----

bool TDataQuery::CanBeLive() const {
    if (!LiveResultWanted || !TargetName.empty() || InMemory || Distinct) return false;
    if (HasJoins || FromList.size() != 1 || !JoinList.empty()) return false;
    if (HasGroupBy || AggregatesOnly || HasHaving) return false;
    if (HasOrderBy && !OrderByIndex) return false;
    if (NoLiveResult || TopCount >= 0) return false;
    // A row limit cannot narrow a table's own cursor.
    if (MaxRowCount >= 0) return false;
    const bool isMain = Statement->MainQuery() == this;
    // A member of a chain of UNION ALL links only gives its rows to the
    // first query (it takes in no followers): it can stay live too.
    if (isMain ? Statement->Queries().size() > 1 : UnionFollows && !(UnionMember && UnionChainAllLinks())) return false;
    if (SubSelect && HasCalculatedColumns) return false;
    // The cursor shows the table's own fields in their order and under
    // their names (conditions bind to them by name), then calculated
    // fields: the select list must be those fields followed by calculated
    // columns that are no BLOB.
    const TSourceTable& table = *FromList.front();
    const size_t stored = static_cast<size_t>(table.Cursor->FieldCount());
    if (SelectList.size() < stored) return false;
    for (size_t i = 0; i < SelectList.size(); ++i) {
        const TResultField& f = *SelectList[i];
        if (f.AggregateKind != akNone) return false;
        if (i < stored) {
            if (f.Calculated || f.SourceTable != &table || f.FieldNumber != i + 1) return false;
            if (!SameName(f.ResultName, table.Cursor->FieldDescriptor(static_cast<int>(i + 1)).Name)) return false;
        } else if (!f.Calculated || f.ResultType == ftBlob || !f.Expression) {
            return false;
        }
    }
    return true;
}

void TDataQuery::MatchOrderByIndex() {
    OrderByIndex = false;
    SelectedIndex = NaturalOrderIndex;
    if (!HasOrderBy || OrderBy.empty() || Distinct || HasJoins || HasGroupBy || HasHaving || !TargetName.empty())
        return;
    if (FromList.size() != 1 || !FromList.front()->Cursor) return;
    TIndexDesc order;
    bool allDescending = true;
    bool hasString = false;
    const size_t items = OrderBy.size();
    for (size_t i = 0; i < items; ++i) {
        TOrderByField& item = *OrderBy[i];
        const TResultField* column = nullptr;
        if (item.ColumnNumber != 0) {
            if (item.ColumnNumber < 1 || static_cast<size_t>(item.ColumnNumber) > SelectList.size())
                Fail("Invalid column number '" + std::to_string(item.ColumnNumber) + "'" +
                     " specified in ORDER BY clause");
            column = SelectList[static_cast<size_t>(item.ColumnNumber - 1)].get();
        } else {
            column = FindResultColumn(/*includeAggregates=*/true, item.ColumnName, item.TableName);
            if (!column)
                Fail("Invalid column name '" + item.ColumnName + "'" + " or table correlation name '" +
                     item.TableName + "'" + " specified in ORDER BY clause");
        }
        if (column->Calculated || column->AggregateKind != akNone) {
            OrderByOnCalculated = true;
            return;
        }
        if (i < static_cast<size_t>(MaxIndexFields)) {
            order.FieldNumbers[i] = column->FieldNumber;
            order.FieldDescending[i] = item.Descending;
        }
        allDescending = allDescending && item.Descending;
        hasString = hasString || column->SourceType == ftString;
    }
    if (items > static_cast<size_t>(MaxIndexFields)) return;
    order.FieldCount = static_cast<uint8_t>(items);
    order.Descending = allDescending;
    order.CaseInsensitive = OrderByNoCase;
    TDataCursor& cursor = *FromList.front()->Cursor;
    TDataTable* table = cursor.Table();
    if (!table) return;
    for (int slot = 0; slot <= cursor.GetIndexCount(); ++slot) {
        if (slot == 0 && cursor.HasDefaultPrimaryIndex()) continue;
        if (IndexMatchesOrder(table->GetIndexDefinition(slot), order, hasString)) {
            OrderByIndex = true;
            SelectedIndex = static_cast<uint8_t>(slot);
            return;
        }
    }
}

void TDataQuery::SetLiveFieldDescriptors() {
    TSourceTable& table = *FromList.front();
    TDataCursor& cursor = *table.Cursor;
    const int stored = cursor.FieldCount();
    TOriginDatabases origins;
    // Only the table's fields, in their order (CanBeLive): they keep their
    // descriptors and gain their origins.
    if (SelectList.size() == static_cast<size_t>(stored) &&
        cursor.ShareStoredFieldOrigins(table.TableName, origins.Of(table.Database)))
        return;
    std::vector<TFieldDesc> fields;
    std::vector<TExpTokenPtr> expressions;
    fields.reserve(SelectList.size());
    expressions.reserve(SelectList.size());
    for (const auto& item : SelectList) {
        const TResultField& f = *item;
        TFieldDesc d;
        if (f.ResultNumber <= stored) {
            d = cursor.FieldDescriptor(f.ResultNumber);
            SetFieldOrigin(d.Origin, table.TableName, d.Name);
            d.OriginFieldNo = static_cast<int16_t>(f.FieldNumber);
            d.OriginDatabase = origins.Of(table.Database);
            expressions.push_back(nullptr);
        } else {
            d.FieldType = f.ResultType;
            d.SubType = f.ResultSubType;
            d.Scale = f.ResultType == ftBCD ? f.ResultScale : 0;
            d.Size = HasSize(f.ResultType) ? static_cast<uint8_t>(std::clamp(ResultFieldSize(f, nullptr), 1, 255)) : 0;
            expressions.push_back(CopyExpressionTree(f.Expression.get()));
        }
        d.FieldNo = f.ResultNumber;
        if (f.ResultNumber > stored) d.Name = f.ResultName.substr(0, MaxFieldNameLength);
        fields.push_back(std::move(d));
    }
    cursor.SetFieldDescriptors(std::move(fields), std::move(expressions));
}

void TDataQuery::PrepareSelectResult() {
    if (LiveResultWanted) MatchOrderByIndex();
    bool live = CanBeLive();
    if (live) {
        // Fields the cursor cannot present give a materialised result.
        try {
            SetLiveFieldDescriptors();
        } catch (const EKorundEngineError&) {
            live = false;
        }
    }
    if (live) {
        ResultLive = true;
        ResultIsSource = true;
        ResultCursor = FromList.front()->Cursor.get();
        return;
    }
    ResultLive = false;
    ResultIsSource = false;
    AllocateSourceBuffers();
    ChainSourceTables();
    AddJoinClauses();
    ResolveRightOuterJoins();
    if (HasWhere) SplitWhereClause();
    if (HasHaving) {
        ResolveHavingAggregates();
        CheckHavingClause();
    }
    SortSourceTables();
    RemoveRedundantJoins();
    if (HasOrderBy) ResolveOrderBy();
    if (HasGroupBy)
        ResolveGroupBy();
    else if (Distinct)
        CheckDistinct();
    LocateTargetTable(/*usePrivateDirectory=*/false);
    CreateResultTable();
}

// ---- The result table ----

void TDataQuery::LocateTargetTable(bool usePrivateDirectory) {
    TDataDirectory* own = Statement->Database();
    TDataSession* session = Statement->GetSession();
    const std::string name = NormalizePathDelimiters(TargetName);
    auto memory = [&] {
        std::string directory;
        session->DoGetDefaultDirectory(directory);
        return OpenDirectory(*session, MemoryDatabaseName, directory);
    };
    auto privateDirectory = [&] {
        const std::string directory = RemoveTrailingDelimiters(session->GetPrivateDir());
        return OpenDirectory(*session, directory, directory);
    };
    std::string tableName;
    ResultInMemory = InMemory;
    if (name.empty()) {
        // A result without INTO name: a new temporary table, its name
        // reserved by creating its file exclusively. The rows of a chain of
        // UNION ALL links are copied in once and read once: they need no
        // file of their own.
        ResultInMemory = InMemory || (Kind == skSelect && UnionFollows && !UnionMember &&
                                      Statement->MainQuery() == this && UnionChainAllLinks()) ||
                         FewGroupsResult();
        ResultSpillFolder.reset();
        if (!ResultInMemory && Kind == skSelect && !Encrypted && !session->IsRemote()) {
            // Any other result: its name is taken in the private directory
            // through this process's claim list there, and its rows are held
            // in memory under that name, in files without a name there once
            // they grow (CreateResultTable), so that a result costs no file
            // of its own.
            TargetDatabase = memory();
            // The name is "<stem>_<n>.DAT" without folder: the table is
            // named by it without the extension, cut in place.
            tableName = TargetDatabase->GetMemoryResultName(session->GetPrivateDir(), ResultSpillFolder);
            if (ResultSpillFolder->empty()) ResultSpillFolder.reset();
            tableName.resize(tableName.size() - std::string_view(DataFileExt).size());
        } else {
            TargetDatabase = ResultInMemory ? memory() : privateDirectory();
            tableName = TargetDatabase->GetTempTableName(ResultInMemory);
            // An in-memory name has no folder and ends in the data file's
            // extension as it was formed: it is cut off in place.
            if (ResultInMemory)
                tableName.resize(tableName.size() - std::string_view(DataFileExt).size());
            else
                tableName = ExtractBaseName(tableName, ".DAT");
        }
    } else {
        if (InMemory) {
            TargetDatabase = memory();
        } else if (name.find_first_of("\\:") != std::string::npos) {
            const std::string directory = RemoveTrailingDelimiters(name.substr(0, name.find_last_of("\\:") + 1));
            if (session->IsServerSide()) {
                TargetDatabase = OpenServerDatabase(*session, RemoveLeadingDelimiters(directory));
                NotifySession(TargetDatabase);
            } else {
                TargetDatabase = OpenDirectory(*session, directory, directory);
            }
        } else if (usePrivateDirectory) {
            TargetDatabase = privateDirectory();
        } else {
            TargetDatabase = OpenDirectory(*session, own->DatabaseNameText(), own->DirectoryPath());
        }
        tableName = ExtractBaseName(name, ".DAT");
    }
    TargetCursor = std::make_unique<TDataCursor>(TargetDatabase);
    TargetCursor->SetTableName(std::move(tableName));
    TargetCursor->SetExclusive(true);
    TargetCursor->SetInMemory(ResultInMemory || ResultSpillFolder);
    TargetCursor->SetTemporary(Kind == skSelect && name.empty());
}

bool TDataQuery::FewGroupsResult() const {
    if (Kind != skSelect || UnionFollows || UnionMember || !TargetName.empty()) return false;
    if (AggregatesOnly) return true;  // one row
    // No more groups than rows of the one table: the rows' widest records.
    if (!HasGroupBy || FromList.size() != 1 || HasJoins || !FromList[0]->Cursor) return false;
    size_t rowBytes = 0;
    for (const auto& f : SelectList) {
        const uint8_t type = f->AggregateKind != akNone || f->Calculated || !SourceDescriptor(*f)
                                 ? f->ResultType
                                 : SourceDescriptor(*f)->FieldType;
        rowBytes += (HasSize(type) ? static_cast<size_t>(std::clamp(ResultFieldSize(*f, SourceDescriptor(*f)), 1, 255))
                                   : MaxFixedResultBytes) + 1;
        if (f->AggregateKind == akAvg) rowBytes += 9;  // its counter
    }
    const int64_t rows = FromList[0]->Cursor->GetRecordCount();
    return rows >= 0 && static_cast<uint64_t>(rows) * rowBytes <= MemoryGroupResultBytes;
}

bool TDataQuery::OrderCoveredBySort() const {
    if (!HasOrderBy || OrderByNoCase) return false;
    if (HasGroupBy) {
        if (OrderBy.size() != GroupBy.size()) return false;
        for (size_t i = 0; i < OrderBy.size(); ++i)
            if (OrderBy[i]->Descending || OrderBy[i]->ResultNumber != GroupBy[i]->ResultNumber) return false;
        return true;
    }
    if (!Distinct || OrderBy.size() != SelectList.size()) return false;
    for (size_t i = 0; i < OrderBy.size(); ++i)
        if (OrderBy[i]->Descending || OrderBy[i]->ResultNumber != i + 1) return false;
    return true;
}

void TDataQuery::CreateResultTable() {
    TTableDefinition definition;
    // In the room of the last table's list the thread dropped, with its texts'
    // (the origins as they were: each is set below).
    TakeDescriptorList(definition.Fields, SelectList.size(), /*originsLeft=*/true);
    TOriginDatabases origins;
    uint16_t counters = 0;
    for (size_t i = 0; i < SelectList.size(); ++i) {
        TResultField& f = *SelectList[i];
        const TFieldDesc* source = SourceDescriptor(f);
        // A result column takes its source's type, layout, label and
        // default; its name, number and origin are its own, and it has no
        // checks: a result row takes what its source gives, NULLs of outer
        // joins too.
        TFieldDesc& d = definition.Fields[i];
        // d comes blank (its texts empty but its origin, set below): an
        // empty text of the source is not copied.
        if (source) {
            if (!source->Description.empty()) d.Description = source->Description;
            d.FieldType = source->FieldType;
            d.SubType = source->SubType;
            d.Scale = source->Scale;
            d.PhysicalSize = source->PhysicalSize;
            d.PhysicalScale = source->PhysicalScale;
            d.NullOffset = source->NullOffset;
            d.CharCase = source->CharCase;
            if (!source->DefaultValue.empty()) d.DefaultValue = source->DefaultValue;
        }
        if (f.Calculated || f.AggregateKind != akNone || !source) {
            d.FieldType = f.ResultType;
            d.SubType = f.ResultSubType;
            d.Scale = f.ResultType == ftBCD ? f.ResultScale : 0;
            // A source's default that is no value of the column's own type
            // (a text's under a count) is not the column's.
            if (!d.DefaultValue.empty() && !IsValidFieldValueText(d.DefaultValue, d.FieldType)) d.DefaultValue.clear();
        }
        int32_t size = ResultFieldSize(f, source);
        // A UNION gives every member's rows to the first query: its fields
        // are as wide as the widest member's column.
        if (HasSize(d.FieldType))
            for (TDataQuery* member = NextUnion; member; member = member->NextUnion)
                if (i < member->SelectList.size()) {
                    const TResultField& m = *member->SelectList[i];
                    size = std::max(size, ResultFieldSize(m, SourceDescriptor(m)));
                }
        d.Size = HasSize(d.FieldType) ? static_cast<uint8_t>(std::clamp(size, 1, 255)) : 0;
        d.FieldNo = f.ResultNumber;
        d.Name.assign(f.ResultName, 0, MaxFieldNameLength);
        if (d.FieldType == ftInteger && d.SubType == fstAutoInc) d.SubType = 0;
        if (source) {
            SetFieldOrigin(d.Origin, f.SourceTable->TableName, source->Name);
            d.OriginFieldNo = static_cast<int16_t>(f.FieldNumber);
            d.OriginDatabase = origins.Of(f.SourceTable->Database ? f.SourceTable->Database : Statement->Database());
        } else {
            d.Origin.clear();
        }
    }
    for (auto& f : SelectList) {
        if (f->AggregateKind != akAvg) continue;
        TFieldDesc d;
        ++counters;
        d.FieldNo = f->AvgCounterColumn != 0 ? f->AvgCounterColumn : static_cast<uint16_t>(SelectList.size() + counters);
        d.Name = std::string(AvgCounterPrefix) + std::to_string(d.FieldNo);
        d.FieldType = ftInteger;
        d.Internal = 1;
        f->AvgCounterColumn = d.FieldNo;
        definition.Fields.push_back(std::move(d));
    }
    AvgCounterCount = counters;
    OrderCovered = !UnionFollows && OrderCoveredBySort();
    definition.LanguageId = LocaleId;
    definition.SortId = SortId;
    definition.BlobBlockSize = BlobBlockSize;
    definition.Description = Description;
    definition.UserMajorVersion = UserMajorVersion;
    definition.UserMinorVersion = UserMinorVersion;
    definition.Encrypted = Encrypted;
    definition.Password = Password;

    TDataCursor& cursor = *TargetCursor;
    // A temporary name was reserved (on disk by its empty file): a result
    // that does not come about leaves neither that file nor a table under
    // the name. (A try block rather than a TOnFailure, which asks for the
    // exceptions in flight as it is made.)
    try {
        // A result held in memory without a name of its own (and no password
        // to lend to its opening) is made and opened in one go.
        if (ResultSpillFolder || (ResultInMemory && TargetName.empty() && !Encrypted)) {
            cursor.CreateTemporaryAndOpen(std::move(definition), /*primaryOptional=*/true);
        } else {
            // A temporary table replaces only the empty file that reserved its
            // name.
            cursor.CreateTable(std::move(definition), /*overwrite=*/true, /*primaryOptional=*/true);
            TDataSession* session = TargetDatabase->Session();
            const bool lend = Encrypted && session && !session->PasswordExists(Password);
            if (lend) session->AddPassword(Password);
            try {
                cursor.Open();
            } catch (...) {
                if (lend) session->RemovePassword(Password);
                throw;
            }
            if (lend) session->RemovePassword(Password);
        }
        if (ResultSpillFolder) {
            // Grown past a few megabytes, the result's files move to unnamed
            // files of the private directory.
            const std::shared_ptr<const std::string>& folder = ResultSpillFolder;
            TDataTable& table = *cursor.Table();
            for (TFileHandler* file :
                 {static_cast<TFileHandler*>(&table.DataFile()), static_cast<TFileHandler*>(&table.IndexFile()),
                  static_cast<TFileHandler*>(&table.BlobFile())})
                if (file->IsOpen()) file->MoveToDiskBeyond(MemoryResultFileBytes, folder);
        }
    } catch (...) {
        if (TargetName.empty()) {
            try {
                cursor.Close();
                TargetDatabase->DeleteTable(cursor.TableName(), ResultInMemory || ResultSpillFolder);
            } catch (...) {
                // The error of the creation is the one reported.
            }
            ResultSpillFolder.reset();
        }
        throw;
    }
    // Nobody else sees a temporary result: its rows need not reach the
    // files one by one.
    if (TargetName.empty()) cursor.SetDeferFlush(true);
    ResultCursor = TargetCursor.release();
    ResultDatabase = TargetDatabase;
    TargetDatabase = nullptr;
    // ResultRecord is not sized here: the rows take the room the thread
    // kept for their block (TakeRecordRoom), and a block sizes what it is
    // given to its records.
}

}  // namespace korund
