// ALTER TABLE: the table's current definition is read, the column items
// (ADD, REDEFINE, DROP with their AT positions), the primary-key items, the
// text index and the options of the statement are applied to it, and the
// table is restructured to the result.
#include <algorithm>

#include "engine/cursor/datacursor.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/sql/sqlddl.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/errors.h"
#include "engine/storage/fieldtypes.h"
#include "engine/storage/indexformat.h"

namespace korund {

namespace {

// What ALTER TABLE starts from: the table as it is.
struct TCurrentTable {
    // Edited in place by the whole statement, then moved into the restructure request.
    TTableDefinition Definition;
    // False while the table has only its default primary index. It decides whether an ADD of a
    // primary key is accepted.
    bool UserPrimaryKey = false;
    // Highest FieldNo found, which need not equal the number of columns. Numbers for added columns
    // continue from here.
    uint16_t LargestFieldNumber = 0;
};

// Fields count from 1. Index slot 0 is the primary index, slots 1 to IndexCount() are the
// secondary ones, and the text index is read from its own slot, SysTextSlot.
TCurrentTable ReadCurrentTable(TDataCursor& cursor) {
    TCurrentTable current;
    TTableDefinition& d = current.Definition;
    const TDataTable& table = *cursor.Table();
    for (int n = 1; n <= cursor.FieldCount(); ++n) {
        d.Fields.push_back(cursor.FieldDescriptor(n));
        current.LargestFieldNumber = std::max(current.LargestFieldNumber, d.Fields.back().FieldNo);
    }
    d.Primary = table.GetIndexDefinition(0);
    for (int i = 1; i <= table.IndexCount(); ++i) d.Secondaries.push_back(table.GetIndexDefinition(i));
    d.TextIndex = table.GetIndexDefinition(SysTextSlot);
    d.LanguageId = table.LocaleLanguageId();
    d.SortId = table.LocaleSortId();
    d.BlobBlockSize = table.BlobBlockSize();
    d.Description = table.GetDescription();
    d.Encrypted = table.IsEncrypted();
    d.Password = table.GetPassword();
    d.UserMajorVersion = table.UserMajorVersion();
    d.UserMinorVersion = table.UserMinorVersion();
    current.UserPrimaryKey = !cursor.HasDefaultPrimaryIndex();
    return current;
}

// Moves the descriptor at from to position to (both 0-based).
void MoveField(std::vector<TFieldDesc>& fields, size_t from, size_t to) {
    if (from == to) return;
    TFieldDesc f = std::move(fields[from]);
    fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(from));
    // The target is the position after the removal: moving 0 to 2 in A, B, C, D leaves B, C, D and
    // then gives B, C, A, D.
    fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(to), std::move(f));
}

// The new definition's changes of a REDEFINE item: only what it gives.
void RedefineField(TFieldDesc& f, const TCreateField& item) {
    // Without a type in the item, the column keeps its type, subtype, size and scale. A new type
    // replaces all four together, so no size or scale of the old type stays behind.
    if (item.DataType != ftNone) {
        f.FieldType = item.DataType;
        f.SubType = item.SubType;
        const bool sized = item.DataType == ftString || item.DataType == ftBytes || item.DataType == ftVarBytes;
        f.Size = sized ? static_cast<uint8_t>(item.DataSize) : 0;
        f.Scale = item.DataType == ftBCD ? item.Scale : 0;
    }
    // A full descriptor is built from the item, but only attributes whose Given flag is set are
    // taken from it. FieldNo stays the same, even when the column is renamed or moved.
    const TFieldDesc given = FieldDescriptorOf(item, f.FieldNo);
    if (!item.NewName.empty()) f.Name = item.NewName.substr(0, MaxFieldNameLength);
    if (item.DescriptionGiven) f.Description = given.Description;
    if (item.RequiredGiven) f.Required = given.Required;
    if (item.CharCaseGiven) f.CharCase = given.CharCase;
    if (item.DefaultGiven) f.DefaultValue = given.DefaultValue;
    if (item.MinimumGiven) f.MinValue = given.MinValue;
    if (item.MaximumGiven) f.MaxValue = given.MaxValue;
    f.Computed = 0;
}

}  // namespace

// All changes go into a copy of the definition, and RestructureTable comes last, so a Fail on an
// unknown column or a refused key leaves the table as it was.
void TDataQuery::ExecuteAlterTable() {
    TDataCursor& cursor = *TargetCursor;
    TQueryStatement* statement = Statement;
    // Set before the cursor is opened below. The lambda holds the statement pointer by value, so
    // it doesn't depend on this function's locals.
    cursor.PasswordCallback = [statement](TDataCursor&) { return statement->DoCallback() != 0; };
    TCurrentTable current;
    {
        // The scope ends the opened target once the definition is copied out, before the cursor's
        // modes are changed for the restructure.
        TOpenedTarget open(cursor);
        current = ReadCurrentTable(cursor);
    }
    TTableDefinition& d = current.Definition;

    // Options not given keep the table's values.
    if (EncryptedGiven) {
        // Encryption with an empty password counts as no encryption, and the stored password is
        // then cleared too.
        d.Encrypted = Encrypted && !Password.empty();
        d.Password = d.Encrypted ? Password : std::string();
    }
    if (LanguageGiven) d.LanguageId = LocaleId;
    if (SortGiven) d.SortId = SortId;
    if (BlobBlockSizeGiven) d.BlobBlockSize = BlobBlockSize;
    if (DescriptionGiven) d.Description = Description;
    if (UserMajorVersionGiven) d.UserMajorVersion = UserMajorVersion;
    if (UserMinorVersionGiven) d.UserMinorVersion = UserMinorVersion;

    // Columns, in written order.
    std::vector<TFieldDesc>& fields = d.Fields;
    uint16_t largest = current.LargestFieldNumber;
    // Searches the list as the earlier items left it, so a column renamed by one item is found by
    // its new name in the next.
    auto find = [&](const std::string& name) -> size_t {
        for (size_t i = 0; i < fields.size(); ++i)
            if (SameName(fields[i].Name, name)) return i;
        Fail("Column " + name + " not found");
    };
    for (const auto& itemPtr : ColumnDefinitions) {
        TCreateField& item = *itemPtr;
        item.ResolveDefinition(static_cast<uint16_t>(fields.size() + 1));
        if (item.Add) {
            TFieldDesc f = FieldDescriptorOf(item, ++largest);
            // A position beyond the new end appends, so the list stays
            // without gaps.
            const size_t at = item.Position >= 1 && item.Position <= fields.size() + 1 ? item.Position - 1u : fields.size();
            // With three columns, position 2 inserts at index 1 and position 4 at index 3, the
            // end. Positions 0 and 9 also append.
            fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(at), std::move(f));
        } else if (item.Redefine) {
            const size_t from = find(item.ColumnName);
            size_t to = from;
            // Position 0 leaves the column in place. One past the end is capped: with three
            // columns, 9 becomes index 2. The list can't be empty here, since find has succeeded.
            if (item.Position >= 1) to = std::min<size_t>(item.Position, fields.size()) - 1;
            MoveField(fields, from, to);
            RedefineField(fields[to], item);
        } else if (item.Drop) {
            // The dropped number isn't given to a later ADD, because largest never goes down.
            fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(find(item.ColumnName)));
        }
    }
    // Runs after the column items, so keys can name added or renamed columns but not dropped ones.
    // It returns the field number, not the position, and 0 for an unknown name.
    const auto lookup = [&](const std::string& column) -> uint16_t {
        for (const auto& f : fields)
            if (SameName(f.Name, column)) return f.FieldNo;
        return 0;
    };

    // Primary key items, in written order.
    bool userPrimaryKey = current.UserPrimaryKey;
    for (const auto& itemPtr : IndexDefinitions) {
        TCreateIndex& item = *itemPtr;
        if (item.Drop) {
            d.Primary = TIndexDesc();
            userPrimaryKey = false;
            continue;
        }
        // Only a user-defined key blocks ADD; a default one is simply replaced. A DROP earlier in
        // the same statement clears the flag, so DROP followed by ADD is accepted.
        if (item.Add && userPrimaryKey) Fail("Cannot REDEFINE the primary key using the ADD keyword");
        item.BuildColumnNames();
        d.Primary = IndexDescriptorOf(item, item.IndexName, lookup, [&](const std::string& column) {
            Fail("Invalid field name '" + column + "'" + " specified for index '" + item.IndexName + "'");
        });
        userPrimaryKey = true;
    }
    // Without a text index item, the definition read from the table is kept.
    if (TextIndex)
        d.TextIndex = TextIndexDescriptorOf(*TextIndex, lookup, [&](const std::string& column) {
            Fail("Invalid field name '" + column + "'" + " specified for text index");
        });

    TRestructureDefinition request;
    // d refers to current.Definition, which is emptied by this move and must not be read
    // afterwards.
    request.Table = std::move(d);
    if (HasStopWords) request.TextIndex.StopWords = StopWords;
    request.TextIndex.SpaceChars = SpaceChars;
    request.TextIndex.IncludeChars = IncludeChars;
    request.LastAutoIncValue = LastAutoIncValue;
    request.NoBackup = NoBackup;
    cursor.SetExclusive(true);
    cursor.SetInMemory(InMemory);
    cursor.SetTemporary(false);
    cursor.RestructureTable(request);
}

}  // namespace korund
