// Carrying out CREATE TABLE, DROP TABLE, CREATE INDEX and DROP INDEX: the
// column and index items become field and index descriptors for the table
// operations of the cursor.
#include <functional>

#include "engine/cursor/datacursor.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/sql/sqlddl.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/errors.h"
#include "engine/storage/fieldtypes.h"

namespace korund {

namespace {

constexpr size_t MaxFieldTextLength = 50;

std::string Cut(const std::string& text, size_t n) { return text.substr(0, n); }

}  // namespace

// Type, size and scale are taken as they stand, so ResolveDefinition has to run on the item first,
// as in ExecuteCreateTable. Texts over the limit are cut without an error: a description of 60
// characters keeps its first 50.
TFieldDesc FieldDescriptorOf(const TCreateField& item, uint16_t fieldNumber) {
    TFieldDesc f;
    f.FieldNo = fieldNumber;
    f.Name = Cut(item.ColumnName, MaxFieldNameLength);
    f.Description = Cut(item.Description, MaxFieldTextLength);
    f.FieldType = item.DataType;
    f.SubType = item.SubType;
    f.Size = static_cast<uint8_t>(item.DataSize);
    f.Scale = item.Scale;
    f.Required = item.Required;
    f.CharCase = item.CharCase;
    f.DefaultValue = Cut(item.DefaultText, MaxFieldTextLength);
    f.MinValue = Cut(item.MinimumText, MaxFieldTextLength);
    f.MaxValue = Cut(item.MaximumText, MaxFieldTextLength);
    return f;
}

TIndexDesc IndexDescriptorOf(const TCreateIndex& item, const std::string& name,
                             const std::function<uint16_t(const std::string&)>& lookup,
                             const std::function<void(const std::string&)>& unknown) {
    TIndexDesc d;
    d.Name = Cut(name, MaxFieldNameLength);
    d.Unique = item.Unique;
    d.Descending = item.Descending;
    d.CaseInsensitive = item.CaseInsensitive;
    d.Compression = item.Compression;
    // Tested before the loop because the loop writes FieldNumbers and FieldDescending by position
    // without a further check.
    if (item.ColumnNames.size() > static_cast<size_t>(MaxIndexFields)) RaiseIndexError(KORUND_INVALIDIDXDESC, {}, d.Name);
    for (const std::string& column : item.ColumnNames) {
        const uint16_t n = lookup(column);
        // The callback has to raise; if it returned, field number 0 would be stored in the
        // descriptor.
        if (n == 0) unknown(column);
        d.FieldNumbers[d.FieldCount] = n;
        d.FieldDescending[d.FieldCount] = item.Descending;
        ++d.FieldCount;
    }
    // The index has one direction for all its columns; the fill also covers the positions past
    // FieldCount.
    d.FieldDescending.fill(item.Descending);
    return d;
}

TIndexDesc TextIndexDescriptorOf(TCreateIndex& item, const std::function<uint16_t(const std::string&)>& lookup,
                                 const std::function<void(const std::string&)>& unknown) {
    // The column names must exist before IndexDescriptorOf loops over them. The options are set on
    // the item itself and overwrite what it held.
    item.BuildColumnNames();
    item.Unique = false;
    item.Descending = false;
    item.CaseInsensitive = false;
    item.Compression = icFull;
    return IndexDescriptorOf(item, "Sys Text", lookup, unknown);
}

// If Open throws, the guard was never fully constructed, so its destructor does not run and no
// Close is tried.
TOpenedTarget::TOpenedTarget(TDataCursor& cursor) : cursor_(cursor) { cursor_.Open(); }

TOpenedTarget::~TOpenedTarget() {
    if (!cursor_.IsOpen()) return;
    // Destructors are noexcept by default, so an exception escaping from Close would terminate the
    // process.
    try {
        cursor_.Close();
    } catch (...) {
        // Closing after a failed operation: that failure is reported.
    }
}

// Builds the whole definition before the table is created. The fields come first because index
// columns are looked up among them, and the order of the columns in the statement gives the field
// numbers, starting at 1.
void TDataQuery::ExecuteCreateTable() {
    TTableDefinition definition;
    for (size_t k = 0; k < ColumnDefinitions.size(); ++k) {
        TCreateField& item = *ColumnDefinitions[k];
        item.ResolveDefinition(static_cast<uint16_t>(k + 1));
        definition.Fields.push_back(FieldDescriptorOf(item, static_cast<uint16_t>(k + 1)));
    }
    const auto lookup = [&](const std::string& column) -> uint16_t {
        for (const auto& f : definition.Fields)
            if (SameName(f.Name, column)) return f.FieldNo;
        return 0;
    };
    for (size_t i = 0; i < IndexDefinitions.size(); ++i) {
        TCreateIndex& item = *IndexDefinitions[i];
        item.BuildColumnNames();
        TIndexDesc d = IndexDescriptorOf(item, item.IndexName, lookup, [&](const std::string& column) {
            Fail("Invalid field name '" + column + "'" + " specified for index '" + item.IndexName + "'");
        });
        if (i == 0)
            definition.Primary = d;
        else
            definition.Secondaries.push_back(d);
    }
    if (TextIndex) {
        definition.TextIndex = TextIndexDescriptorOf(*TextIndex, lookup, [&](const std::string& column) {
            Fail("Invalid field name '" + column + "'" + " specified for text index");
        });
    }
    // Tested after the definitions are built, so a wrong index column fails the statement even
    // when the table exists already. Without IF NOT EXISTS, an existing table is left to
    // CreateTable, which is called with overwriting off.
    if (IfNotExists && TargetDatabase->TableExists(TargetCursor->TableName(), InMemory)) return;
    definition.LanguageId = LanguageGiven ? LocaleId : 0;
    definition.SortId = SortGiven ? SortId : 0;
    definition.BlobBlockSize = BlobBlockSize;
    definition.Description = Description;
    definition.Encrypted = Encrypted;
    definition.Password = Password;
    definition.UserMajorVersion = UserMajorVersion;
    definition.UserMinorVersion = UserMinorVersion;
    TTextIndexOptions text;
    // Without a STOP WORDS clause the list that TTextIndexOptions starts with is kept.
    if (HasStopWords) text.StopWords = StopWords;
    text.SpaceChars = SpaceChars;
    text.IncludeChars = IncludeChars;
    TargetCursor->CreateTable(std::move(definition), /*overwrite=*/false, /*primaryOptional=*/true, text);
}

void TDataQuery::ExecuteDropTable() {
    if (IfExists && !TargetDatabase->TableExists(TargetCursor->TableName(), InMemory)) return;
    TargetCursor->DeleteTable();
}

void TDataQuery::ExecuteCreateIndex() {
    // The guard covers each way out: the failure for an unknown column, the early return for an
    // existing index and the normal end.
    TOpenedTarget open(*TargetCursor);
    TDataCursor& cursor = *TargetCursor;
    TCreateIndex& item = *IndexDefinitions.front();
    item.BuildColumnNames();
    TIndexDesc d = IndexDescriptorOf(
        item, item.IndexName, [&](const std::string& column) { return static_cast<uint16_t>(cursor.FieldNumber(column)); },
        [&](const std::string& column) {
            Fail("Invalid field name '" + column + "'" + " specified for index '" + item.IndexName + "'");
        });
    // The column lookup above runs first, so an unknown column is reported even if the index
    // exists.
    if (IfNotExists && cursor.IndexExists(item.IndexName)) return;
    cursor.AddIndex(std::move(d));
}

void TDataQuery::ExecuteDropIndex() {
    TOpenedTarget open(*TargetCursor);
    TDataCursor& cursor = *TargetCursor;
    // PRIMARY stands for the primary index. With IF EXISTS, a table that has just its default
    // primary index counts as having none to drop.
    if (SameName(IndexName, "PRIMARY")) {
        if (IfExists && cursor.HasDefaultPrimaryIndex()) return;
        cursor.DeleteIndex("");
        return;
    }
    if (IfExists && !cursor.IndexExists(IndexName)) return;
    cursor.DeleteIndex(IndexName);
}

}  // namespace korund
