// Calculated fields of a cursor: descriptors behind the table's fields whose
// values an expression computes from every record the cursor reads.
#include <algorithm>
#include <cstring>

#include "engine/cursor/convert.h"
#include "engine/cursor/datacursor.h"
#include "engine/cursor/evaluate.h"
#include "engine/storage/errors.h"
#include "engine/storage/steps.h"

namespace korund {

// The whole list is checked on local copies and the members are replaced at the end, so a list
// that is refused leaves the cursor's descriptors, expressions and record size as they were.
// Stored fields keep their place in the record; calculated ones are laid out behind them.
void TDataCursor::SetFieldDescriptors(std::vector<TFieldDesc> fields, std::vector<TExpTokenPtr> expressions) {
    // A remote cursor takes the descriptors of its server cursor.
    if (IsRemote() && !open_) Raise(KORUND_NOCURRREC);
    if (!IsRemote()) RequireOpen();
    // A short expression list is filled up with nulls and a long one cut, so that expression i
    // belongs to field i from here on.
    expressions.resize(fields.size());
    std::vector<bool> calculated(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) calculated[i] = expressions[i] != nullptr;
    CheckFieldDefinitions(fields, calculated, /*calculatedAllowed=*/true);
    // The table's fields come first, as the table has them.
    const std::vector<TFieldDesc>& stored = fields_.List();
    size_t tableFields = 0;
    while (tableFields < fields.size() && !calculated[tableFields]) ++tableFields;
    // The first field with an expression must stand right behind the stored ones: with 5 stored
    // fields, exactly the first 5 entries come without an expression.
    if (tableFields != storedFieldCount_) Raise(KORUND_INVALIDFLDTYPE);
    for (size_t i = 0; i < tableFields; ++i) {
        const TFieldDesc& was = stored[i];
        const TFieldDesc& f = fields[i];
        // These properties decide how the bytes of a stored record are read, so they may not
        // differ from the table's. The name is not compared and may be another one.
        if (f.FieldType != was.FieldType || f.SubType != was.SubType || f.Size != was.Size ||
            f.Scale != was.Scale || f.NullOffset != was.NullOffset)
            Raise(KORUND_INVALIDFLDTYPE, f.Name);
        // Taken over from the table's descriptor, not worked out anew, so that the stored bytes
        // keep their exact extent.
        fields[i].PhysicalSize = was.PhysicalSize;
        fields[i].PhysicalScale = was.PhysicalScale;
    }
    // Each calculated value takes a flag byte and its physical size. With 100 stored bytes and a
    // 4-byte value, the flag is at 100, the value at 101 to 104 and the next field starts at 105.
    size_t size = storedSize_;
    for (size_t i = tableFields; i < fields.size(); ++i) {
        TFieldDesc& f = fields[i];
        // A BLOB's value lives in the BLOB file; a calculated one has none.
        if (!calculated[i] || f.FieldType == ftBlob) Raise(KORUND_INVALIDFLDTYPE, f.Name);
        SetFieldPhysicalSize(f);
        SetFieldPhysicalScale(f);
        f.Computed = 1;
        f.Required = 0;
        f.NullOffset = static_cast<uint16_t>(size);
        size += f.PhysicalSize + 1u;
        // Record size and offsets are 16-bit numbers. Checking after every field also keeps the
        // cast of the next field's offset from losing bits.
        if (size > 0xFFFF) Raise(KORUND_RECTOOBIG, f.Name);
    }
    fields_ = std::move(fields);
    // Loaded index definitions hold copies of the old descriptors and have to be built again from
    // the new ones.
    ForgetLoadedIndexes();
    calcExpressions_ = std::move(expressions);
    recordSize_ = static_cast<uint16_t>(size);
    current_.resize(recordSize_);
    filterColumns_.reset();
}

// Returns false, with nothing changed, for a remote cursor or one with calculated fields.
// Otherwise a shared list becomes the cursor's own before the origins are written, so the table's
// descriptors stay untouched.
bool TDataCursor::SetStoredFieldOrigins(std::string_view table, std::string_view database) {
    if (IsRemote() || HasCalculatedFields()) return false;
    RequireOpen();
    table = table.substr(0, MaxFieldOriginLength);
    database = database.substr(0, MaxFieldOriginLength);
    for (TFieldDesc& f : fields_.Own()) {
        SetFieldOrigin(f.Origin, table, f.Name);
        f.OriginFieldNo = static_cast<int16_t>(f.FieldNo);
        f.OriginDatabase.assign(database);
    }
    AfterStoredFieldOrigins();
    return true;
}

void TDataCursor::AfterStoredFieldOrigins() {
    // As after new descriptors. Stored fields have no expression: the list
    // stays empty, as LoadDescriptors leaves it.
    ForgetLoadedIndexes();
    calcExpressions_.clear();
    recordSize_ = storedSize_;
    current_.resize(recordSize_);
    filterColumns_.reset();
}

// The addresses are compared to make sure that the cursor still reads the table's plain list. If
// so it can switch to the data file's qualified list without copying; in the other cases, or when
// the data file gives no such list, the origins are set in a list of its own.
bool TDataCursor::ShareStoredFieldOrigins(std::string_view table, std::string_view database) {
    if (IsRemote() || HasCalculatedFields() || !open_ || !table_ || !fields_.Shared() ||
        &fields_.List() != &table_->FieldDescriptors())
        return SetStoredFieldOrigins(table, database);
    const std::vector<TFieldDesc>* qualified = table_->DataFile().QualifiedFields(
        table.substr(0, MaxFieldOriginLength), database.substr(0, MaxFieldOriginLength));
    if (!qualified) return SetStoredFieldOrigins(table, database);
    fields_.Share(*qualified);
    AfterStoredFieldOrigins();
    return true;
}

// The origins are written after SetFieldDescriptors has accepted the list, and calculated fields
// receive them as well as stored ones.
void TDataCursor::QualifyFieldDescriptors(std::vector<TFieldDesc> fields, std::vector<TExpTokenPtr> expressions) {
    SetFieldDescriptors(std::move(fields), std::move(expressions));
    const std::string database = database_ ? database_->GetDatabaseName() : std::string();
    for (TFieldDesc& f : fields_.Own()) {
        SetFieldOrigin(f.Origin, tableName_, f.Name);
        f.OriginFieldNo = static_cast<int16_t>(f.FieldNo);
        f.OriginDatabase = database.substr(0, MaxFieldOriginLength);
    }
}

// Field numbers count from 1. The result is null for a stored field, for a number out of range
// and, while the expression list is empty, for every number.
const TExpToken* TDataCursor::CalculatedExpression(int n) const {
    if (n < 1 || static_cast<size_t>(n) > calcExpressions_.size()) return nullptr;
    return calcExpressions_[static_cast<size_t>(n - 1)].get();
}

// Evaluating an expression may lead back here through the same cursor; computing_ makes that inner
// call return at once. The values go into the record that the columns are read from, in list
// order, so field 6 is evaluated with the new value of field 5 already in place.
void TDataCursor::ComputeFieldValues(uint8_t* record) {
    if (!HasCalculatedFields() || computing_ || !record) return;
    TGuardFlag computing(computing_);
    for (size_t i = storedFieldCount_; i < fields_.size(); ++i) {
        const TExpToken* tree = calcExpressions_[i].get();
        if (!tree) continue;
        const TExpTokenPtr value = EvaluateExpression(*tree, record, this, sortId_, languageId_,
                                                      &TDataCursor::CalcColumnCallback);
        StoreCalculatedValue(static_cast<int>(i + 1), *value, record);
    }
}

void TDataCursor::CalcColumnCallback(void* owner, const uint8_t* record, TExpToken& column) {
    TDataCursor& cursor = *static_cast<TDataCursor*>(owner);
    // Reading a column (a BLOB) may come back here: the inner call does
    // nothing.
    if (cursor.loadingColumn_) return;
    TGuardFlag loading(cursor.loadingColumn_);
    cursor.LoadFilterColumn(record, column);
}

// A null result and a value that cannot be converted to the field's type are both stored as null;
// neither raises an error here.
void TDataCursor::StoreCalculatedValue(int n, const TExpToken& value, uint8_t* record) const {
    const TFieldDesc& f = FieldDescriptor(n);
    if (value.IsNull) return PutField(n, record, nullptr);
    uint8_t buffer[ConvertBufferSize] = {};
    // A negative size counts as 0, and at least one zero byte stays behind the copied value, which
    // ends a text.
    const size_t have = std::min<size_t>(static_cast<size_t>(std::max(value.DataSize, 0)), ConvertBufferSize - 1);
    std::memcpy(buffer, value.ValueData(), have);
    if (value.DataType != f.FieldType &&
        !ConvertFieldValue(value.DataType, value.DataSize, buffer, f.PhysicalScale, f.PhysicalSize, f.FieldType))
        return PutField(n, record, nullptr);
    PutField(n, record, buffer);
}

}  // namespace korund
