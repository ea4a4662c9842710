// The dataset component's record side: opening and closing, field
// definitions and the type maps, record buffers, navigation, editing and
// BLOB values; the database binding of TKorundDBDataSet.
#include "engine/sql/components/datasetcomponent.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/cursor/recordbuffers.h"
#include "engine/sql/components/blobstream.h"
#include "engine/storage/errors.h"
#include "engine/storage/leio.h"
#include "platform/db/componentfiler.h"

namespace korund {

using TMark = platform::db::TBookmark;
using platform::db::TDataEvent;
using platform::db::TFieldKind;

namespace {

[[noreturn]] void Fail(const std::string& message) { throw EDatabaseError(message); }

// Puts the name in place of the first %s; a pattern without one comes back unchanged.
std::string WithName(std::string_view pattern, std::string_view name) {
    std::string s(pattern);
    const size_t at = s.find("%s");
    if (at != std::string::npos) s.replace(at, 2, name);
    return s;
}

// The toolkit-to-engine map, one line per toolkit type.
struct TTypeMapEntry {
    TFieldType Toolkit;
    TEngineFieldType Engine;
};
// Several toolkit types share one engine type, so a round trip through FieldTypeOf can lose the
// difference: ftGuid maps to a plain engine string and comes back as ftString, ftOraClob comes
// back as ftBlob.
constexpr TTypeMapEntry ToEngine[] = {
    {TFieldType::ftString, {ftString, 0}},        {TFieldType::ftSmallint, {ftSmallInt, 0}},
    {TFieldType::ftInteger, {ftInteger, 0}},      {TFieldType::ftWord, {ftWord, 0}},
    {TFieldType::ftBoolean, {ftBoolean, 0}},      {TFieldType::ftFloat, {ftFloat, 0}},
    {TFieldType::ftCurrency, {ftFloat, fstMoney}}, {TFieldType::ftBCD, {ftBCD, 0}},
    {TFieldType::ftDate, {ftDate, 0}},            {TFieldType::ftTime, {ftTime, 0}},
    {TFieldType::ftDateTime, {ftTimeStamp, 0}},   {TFieldType::ftBytes, {ftBytes, 0}},
    {TFieldType::ftVarBytes, {ftVarBytes, 0}},    {TFieldType::ftAutoInc, {ftInteger, fstAutoInc}},
    {TFieldType::ftBlob, {ftBlob, 0}},            {TFieldType::ftMemo, {ftBlob, fstMemo}},
    {TFieldType::ftGraphic, {ftBlob, fstGraphic}}, {TFieldType::ftFmtMemo, {ftBlob, fstFmtMemo}},
    {TFieldType::ftParadoxOle, {ftBlob, 0}},      {TFieldType::ftDBaseOle, {ftBlob, 0}},
    {TFieldType::ftTypedBinary, {ftBlob, fstTypedBinary}}, {TFieldType::ftCursor, {ftCursor, 0}},
    {TFieldType::ftFixedChar, {ftString, fstFixedChar}}, {TFieldType::ftWideString, {ftString, fstWideString}},
    {TFieldType::ftLargeint, {ftLargeInt, 0}},    {TFieldType::ftADT, {ftADT, 0}},
    {TFieldType::ftArray, {ftArray, 0}},          {TFieldType::ftReference, {ftReference, 0}},
    {TFieldType::ftDataSet, {ftTable, 0}},        {TFieldType::ftOraBlob, {ftBlob, 0}},
    {TFieldType::ftOraClob, {ftBlob, 0}},         {TFieldType::ftGuid, {ftString, 0}},
};

}  // namespace

// A type that is not in the table gives a default-made result and no error.
TEngineFieldType EngineTypeOf(TFieldType type) {
    for (const auto& e : ToEngine)
        if (e.Toolkit == type) return e.Engine;
    return {};
}

// The way back from a column to the toolkit's type. False means the column has no counterpart;
// type is then left as it was, and the field definitions leave the column out. Size and precision
// stay 0 for types that do not set them.
bool FieldTypeOf(const TFieldDesc& desc, TFieldType& type, int& size, int& precision) {
    using enum TFieldType;
    size = 0;
    precision = 0;
    switch (desc.FieldType) {
        // The labels need korund:: because the using enum above makes the plain names mean the
        // toolkit's types.
        case korund::ftString:
            type = desc.SubType == fstFixedChar ? ftFixedChar : ftString;
            size = desc.Size;
            return true;
        case korund::ftDate: type = ftDate; return true;
        case korund::ftBlob:
            switch (desc.SubType) {
                case fstMemo: type = ftMemo; break;
                case fstFmtMemo: type = ftFmtMemo; break;
                case fstGraphic: type = ftGraphic; break;
                case fstTypedBinary: type = ftTypedBinary; break;
                default: type = ftBlob; break;
            }
            return true;
        case korund::ftBoolean: type = ftBoolean; return true;
        case korund::ftSmallInt: type = ftSmallint; return true;
        case korund::ftInteger: type = desc.SubType == fstAutoInc ? ftAutoInc : ftInteger; return true;
        case korund::ftFloat: type = desc.SubType == fstMoney ? ftCurrency : ftFloat; return true;
        case korund::ftBCD:
            type = ftBCD;
            // For BCD the size carries the digits after the point, not a length in bytes: a column
            // with scale 4 gives size 4.
            size = desc.Scale;
            precision = 32;
            return true;
        case korund::ftBytes:
            type = ftBytes;
            size = desc.Size;
            return true;
        case korund::ftTime: type = ftTime; return true;
        case korund::ftTimeStamp: type = ftDateTime; return true;
        case korund::ftWord: type = ftWord; return true;
        case korund::ftUInt32: type = ftInteger; return true;
        case korund::ftVarBytes:
            type = ftVarBytes;
            size = desc.Size;
            return true;
        case korund::ftLargeInt:
        case korund::ftUInt64: type = ftLargeint; return true;
        case korund::ftADT: type = ftADT; return true;
        case korund::ftArray: type = ftArray; return true;
        case korund::ftReference: type = ftReference; return true;
        case korund::ftTable: type = ftDataSet; return true;
        default: return false;
    }
}

// ---------------------------------------------------------------- TKorundDataSet

TKorundDataSet::TKorundDataSet(TComponent* owner) : TDataSet(owner) {}

// Closing has to happen here, since a virtual call from the base destructor would no longer reach
// this class's InternalClose.
TKorundDataSet::~TKorundDataSet() {
    try {
        Close();
    } catch (const std::exception& e) {
        platform::db::HandleApplicationException(e);
    }
    // Matters when the handle is still there after a failed close: a cursor that belongs to
    // someone else must not be deleted by the unique_ptr.
    if (!handleOwned_) (void)handle_.release();
    // The record buffers' room goes to the thread's next cursor or dataset.
    KeepRecordBuffer(active_);
    KeepRecordBuffer(scratch_);
}

void TKorundDataSet::RaiseCode(int code) const {
    RaiseTableError(static_cast<uint16_t>(code), handle_ ? handle_->TableName() : std::string());
}

// Switching the option off leaves the labels already given in place, because UpdateDisplayLabels
// then returns at once.
void TKorundDataSet::SetAutoDisplayLabels(bool value) {
    if (value == autoDisplayLabels_) return;
    autoDisplayLabels_ = value;
    UpdateDisplayLabels();
}

void TKorundDataSet::SetSuppressAutoInc(bool value) {
    CheckActive();
    handle_->SetSuppressAutoInc(value);
}

// Tells whether FillFieldDefs would make the definitions that are already there. It has to skip
// the same columns and look at each property the fill sets; one added there and not compared here
// would leave stale definitions in use. n counts the cursor's columns and i the definitions: with
// column 2 internal, column 3 is compared with defs[1].
bool TKorundDataSet::FieldDefsAre(TDataCursor& cursor, const TFieldDefs& defs) const {
    int i = 0;
    for (int n = 1; n <= cursor.FieldCount(); ++n) {
        const TFieldDesc& d = cursor.FieldDescriptor(n);
        if (d.Internal) continue;
        TFieldDef def;
        if (!FieldTypeOf(d, def.DataType, def.Size, def.Precision)) continue;
        if (i >= defs.Count()) return false;
        const TFieldDef& have = defs[i];
        if (have.Name != d.Name || have.DataType != def.DataType || have.Size != def.Size ||
            have.Precision != def.Precision || have.FieldNo != d.FieldNo || have.Required != (d.Required != 0) ||
            have.InternalCalcField)
            return false;
        // A name given twice is made distinct by the fill.
        for (int j = 0; j < i; ++j)
            if (platform::db::SameText(defs[j].Name, d.Name)) return false;
        ++i;
    }
    // Definitions left over mean that the earlier structure had more fields.
    return i == defs.Count();
}

void TKorundDataSet::FillFieldDefs(TDataCursor& cursor, TFieldDefs& defs) const {
    // The same structure opened again (a prepared query's result, say):
    // the definitions there are the ones the fill would make.
    // Definitions made for the first time (a query component made anew) have
    // nothing to compare; the list is cleared before its first definition,
    // as it would be after the comparison.
    const bool first = defs.Count() == 0;
    if (!first) {
        if (FieldDefsAre(cursor, defs)) return;
        defs.Clear();
    }
    defs.Reserve(static_cast<size_t>(std::max(cursor.FieldCount(), 0)));
    for (int n = 1; n <= cursor.FieldCount(); ++n) {
        const TFieldDesc& d = cursor.FieldDescriptor(n);
        if (d.Internal) continue;
        TFieldDef def;
        if (!FieldTypeOf(d, def.DataType, def.Size, def.Precision)) continue;
        def.Name = d.Name;
        // Makes a repeated name distinct by counting up until it is free: three columns called
        // Total become Total, Total_1 and Total_2. FieldNo still ties each definition to its
        // column.
        for (int k = 1; defs.IndexOf(def.Name) >= 0; ++k) def.Name = d.Name + "_" + std::to_string(k);
        def.FieldNo = d.FieldNo;
        def.Required = d.Required != 0;
        if (first && defs.Count() == 0) defs.Clear();
        defs.Add(std::move(def));
    }
}

void TKorundDataSet::InternalInitFieldDefs() {
    if (handle_) FillFieldDefs(*handle_, FieldDefs());
}

// Gives fields the description of their column as label. Calculated and lookup fields have no
// column, and a column with an empty description leaves the label as it is.
void TKorundDataSet::UpdateDisplayLabels() {
    if (!handle_ || !autoDisplayLabels_) return;
    for (int i = 0; i < FieldCount(); ++i) {
        TField& f = Fields(i);
        if (f.FieldKind == TFieldKind::fkCalculated || f.FieldKind == TFieldKind::fkLookup) continue;
        // The number in the field's definition goes first; the field's own number serves where the
        // definition has none. Columns count from 1, hence the range check before the descriptor
        // is read.
        const int n = f.Def().FieldNo > 0 ? f.Def().FieldNo : f.FieldNo();
        if (n >= 1 && n <= handle_->FieldCount() && !handle_->FieldDescriptor(n).Description.empty())
            f.DisplayLabel = handle_->FieldDescriptor(n).Description;
    }
}

void TKorundDataSet::UpdateFieldOrigins() {
    if (!handle_) return;
    for (int i = 0; i < FieldCount(); ++i) {
        TField& f = Fields(i);
        if (f.FieldKind == TFieldKind::fkCalculated || f.FieldKind == TFieldKind::fkLookup) continue;
        const int n = f.Def().FieldNo > 0 ? f.Def().FieldNo : f.FieldNo();
        if (n >= 1 && n <= handle_->FieldCount()) f.Origin = handle_->FieldDescriptor(n).Origin;
    }
}

// In natural order the field list stays empty and its count 0, which SetFieldData takes to mean
// that a key may use fields outside an index. The key length is read from the cursor in both
// cases.
void TKorundDataSet::ReadIndexInfo() {
    ClearIndexInfo();
    if (!handle_) return;
    const TIndexDesc& index = handle_->IndexDefinition();
    if (!handle_->IsNaturalOrder()) {
        indexFieldCount_ = index.FieldCount;
        for (int i = 0; i < index.FieldCount; ++i) indexFields_.push_back(index.FieldNumbers[static_cast<size_t>(i)]);
        indexCaseInsensitive_ = index.CaseInsensitive != 0;
    }
    keyLength_ = static_cast<uint16_t>(handle_->GetKeyLength());
}

void TKorundDataSet::ClearIndexInfo() {
    indexFields_.clear();
    indexFieldCount_ = 0;
    keyLength_ = 0;
    indexCaseInsensitive_ = false;
}

void TKorundDataSet::ClearKeyBuffer(TKeyBuffer& buffer) const {
    buffer.Modified = false;
    buffer.FieldCount = 0;
    buffer.Record.clear();
}

// ClearKeyBuffer leaves the record empty, so its room is made here at first use, zeroed and as
// long as a record. recordSize_ must be set by then, which InternalOpen does.
uint8_t* TKorundDataSet::KeyRecord(TKeyBuffer& buffer) const {
    if (buffer.Record.empty()) buffer.Record.assign(recordSize_, 0);
    return buffer.Record.data();
}

// The handle comes first because record size, field definitions and index data are all read from
// it, and the buffers can be sized only after that. No record is read here: hasRow_ stays false
// until a navigation call finds one.
void TKorundDataSet::InternalOpen() {
    if (!handle_) handle_ = CreateHandle();
    if (!handle_) Fail("Error creating table handle.");
    recordSize_ = handle_->RecordSize();
    canModify_ = !handle_->ReadOnly();
    FieldDefs().SetUpdated(false);
    InitFieldDefs();
    ReadIndexInfo();
    try {
        CreateFields();
    } catch (...) {
        DestroyHandle();  // a failed open leaves no cursor behind
        throw;
    }
    UpdateDisplayLabels();
    UpdateFieldOrigins();
    // A new dataset (a query made per statement) takes the room of buffers
    // the thread kept.
    if (active_.capacity() < recordSize_) TakeRecordBuffer(active_, recordSize_);
    if (scratch_.capacity() < recordSize_) TakeRecordBuffer(scratch_, recordSize_);
    // Both buffers must have the same length, since navigation swaps them instead of copying the
    // record.
    active_.assign(recordSize_, 0);
    scratch_.assign(recordSize_, 0);
    // The old values are made when an edit or insert begins, or when they
    // are read before (all empty then).
    oldRecord_.clear();
    for (TKeyBuffer& k : keys_) ClearKeyBuffer(k);
    // Points into keys_, so the buffers can be cleared but the pointer stays good.
    currentKey_ = &keys_[kiLookup];
    bookmarks_.clear();
    bookmarkIds_.clear();
    hasRow_ = false;
    handle_->ReadAheadCount = std::max<int32_t>(1, ReadAhead);
    // The open goes on with NavFirst, which sets the cursor to its beginning.
    PrepareCursor();
    // The filter is built even while Filtered is off, but activated only when it is on.
    expressionFilter_ = NewExpressionFilter(Filter(), FilterOptions());
    if (expressionFilter_ && Filtered()) handle_->ActivateFilter(expressionFilter_);
}

// Drops what hangs on the cursor first and the cursor itself last. Bookmarks go too, as they hold
// positions of this cursor. lastBookmark_ is not set back here, so an id from before the close
// does not come to name another record after the next open.
void TKorundDataSet::InternalClose() {
    expressionFilter_ = nullptr;  // the cursor frees its filters
    block_.clear();
    blockReadSize_ = blockRecords_ = blockCapacity_ = blockIndex_ = 0;
    hasRow_ = false;
    DestroyFields();
    active_.clear();
    scratch_.clear();
    oldRecord_.clear();
    saved_.clear();
    // The key buffers keep their room for the next open.
    for (TKeyBuffer& k : keys_) {
        k.Modified = false;
        k.FieldCount = 0;
        k.Record.clear();
    }
    bookmarks_.clear();
    bookmarkIds_.clear();
    ClearIndexInfo();
    canModify_ = false;
    DestroyHandle();
}

void TKorundDataSet::DestroyHandle() {
    if (!handle_) return;
    if (!handleOwned_) {
        (void)handle_.release();  // the statement frees its result
        // Back to the default, so that a handle made by the next open is owned unless something
        // says otherwise.
        handleOwned_ = true;
        return;
    }
    // Moved out first, so that handle_ is already empty while Close runs and stays so if Close
    // throws; the local pointer frees the cursor either way.
    std::unique_ptr<TDataCursor> cursor = std::move(handle_);
    cursor->Close();
}

void TKorundDataSet::DoBeforeClose() {
    if (State() != TDataSetState::dsInactive) CheckBrowseMode();
    TDataSet::DoBeforeClose();
}

// The cursor does not know which records a call-back filter hides, so its numbers do not fit what
// the user sees; NavRecNo gives -1 for the same reason.
bool TKorundDataSet::IsSequenced() const { return handle_ && !CallBackFiltering(); }

// The block holds its records end to end: with records of 40 bytes, index 3 lies at offset 120. An
// empty block gives null.
uint8_t* TKorundDataSet::BlockRecord() const {
    auto* self = const_cast<TKorundDataSet*>(this);
    return blockRecords_ > 0 ? self->block_.data() + static_cast<size_t>(blockIndex_) * recordSize_ : nullptr;
}

// Chooses the buffer that field access works on, by the dataset's state; null means there is no
// record. The pointer should not be kept across a navigation step: the swap of active_ and
// scratch_ makes the same memory the scratch buffer.
uint8_t* TKorundDataSet::ActiveRecordBuffer() const {
    auto* self = const_cast<TKorundDataSet*>(this);
    switch (State()) {
        case TDataSetState::dsBrowse: return hasRow_ ? self->active_.data() : nullptr;
        case TDataSetState::dsCalcFields:
            // Calculated in block reading: the block's current record.
            if (CalcOuterState() == TDataSetState::dsBlockRead) return BlockRecord();
            return self->active_.empty() ? nullptr : self->active_.data();
        case TDataSetState::dsEdit:
        case TDataSetState::dsInsert:
        case TDataSetState::dsNewValue:
        case TDataSetState::dsInternalCalc: return self->active_.empty() ? nullptr : self->active_.data();
        case TDataSetState::dsSetKey: return currentKey_ ? KeyRecord(*currentKey_) : nullptr;
        case TDataSetState::dsFilter: return filterRecord_;
        case TDataSetState::dsOldValue:
            // Old values asked for before an edit or insert began come from a zeroed record, made
            // here on demand.
            if (self->oldRecord_.empty() && handle_) self->oldRecord_.assign(recordSize_, 0);
            return self->oldRecord_.empty() ? nullptr : self->oldRecord_.data();
        case TDataSetState::dsBlockRead: return BlockRecord();
        default: return nullptr;
    }
}

// ---- field values

bool TKorundDataSet::GetFieldData(const TField& field, void* buffer) const {
    if (field.IsCalculated()) return TDataSet::GetFieldData(field, buffer);
    const uint8_t* record = ActiveRecordBuffer();
    if (!record || !handle_ || field.FieldNo() < 1) return false;
    return handle_->GetField(field.FieldNo(), record, static_cast<uint8_t*>(buffer));
}

// The result and the pointer say different things. False means the field is calculated and has to
// be read in another way; true with null bytes means there was no record or column to read from.
bool TKorundDataSet::NativeFieldBytes(const TField& field, const uint8_t*& bytes) const {
    bytes = nullptr;
    if (field.IsCalculated()) return false;
    // Browsing (the walk) reads the active record; other states choose theirs.
    const uint8_t* record =
        State() == TDataSetState::dsBrowse ? (hasRow_ ? active_.data() : nullptr) : ActiveRecordBuffer();
    if (record && handle_ && field.FieldNo() >= 1) bytes = handle_->FieldBytes(field.FieldNo(), record);
    return true;
}

// An empty BLOB and a missing one both come back as an empty variant, so a caller cannot tell them
// apart here.
TVariant TKorundDataSet::GetFieldValue(const TField& field) const {
    if (field.IsCalculated()) return TDataSet::GetFieldValue(field);
    if (platform::db::IsBlobType(field.DataType())) {
        if (!ActiveRecordBuffer()) return TVariant{};
        std::string data = GetBlobFieldData(field);
        return data.empty() ? TVariant{} : TVariant(std::move(data));
    }
    uint8_t value[256];
    const int size = field.DataSize();
    // Checked before the read, because GetFieldData writes the value into the local array without
    // being told its length.
    if (size <= 0 || size > static_cast<int>(sizeof value)) return TVariant{};
    if (!GetFieldData(field, value)) return TVariant{};
    return platform::db::NativeToVariant(field.DataType(), field.Size(), value);
}

// A BLOB set to null is written as empty data. For other types null travels as a null pointer to
// SetFieldData, which is what the converter's false result stands for.
void TKorundDataSet::SetFieldValue(TField& field, const TVariant& value) {
    if (platform::db::IsBlobType(field.DataType())) {
        SetBlobFieldData(field, platform::db::VarIsNull(value) ? std::string() : platform::db::VarToStr(value));
        return;
    }
    uint8_t native[256];
    const int size = field.DataSize();
    if (size <= 0 || size > static_cast<int>(sizeof native)) Fail(WithName("Field %s cannot be modified.", field.DisplayName()));
    const bool present = platform::db::VariantToNative(field.DataType(), field.Size(), value, native);
    SetFieldData(field, present ? native : nullptr);
}

// Writes one native value, null meaning NULL, into the buffer of the current state. State, index
// and read-only checks run before OnValidate, so a refused write does not reach the handler;
// OnValidate runs before PutField, so a handler that throws leaves the record unchanged.
void TKorundDataSet::SetFieldData(TField& field, const void* buffer) {
    using enum TDataSetState;
    const TDataSetState s = State();
    if (s != dsEdit && s != dsInsert && s != dsSetKey && s != dsCalcFields && s != dsFilter && s != dsNewValue &&
        s != dsInternalCalc)
        Fail("Table is not in edit or insert mode.");
    // A key edit takes only fields of the current index, if there is one: with an index on fields
    // 2 and 5, field 3 is refused. In natural order the count is 0 and the index does not limit
    // the choice.
    if (s == dsSetKey) {
        const bool inIndex = std::find(indexFields_.begin(), indexFields_.end(), field.FieldNo()) != indexFields_.end();
        if (field.FieldNo() < 0 || (indexFieldCount_ > 0 && !inIndex))
            Fail(WithName("Field %s is not in the current index.", field.DisplayName()));
    }
    if (field.IsCalculated()) {
        // The calculated part of the record.
        SetCalcFieldValue(field, buffer ? platform::db::NativeToVariant(field.DataType(), field.Size(),
                                                                        static_cast<const uint8_t*>(buffer))
                                        : TVariant{});
        // Values set while calculating, filtering or supplying new values send no change notice;
        // the same three states are left out again at the end for stored fields.
        if (s != dsCalcFields && s != dsFilter && s != dsNewValue) FieldChanged(field);
        return;
    }
    // Calculated fields have returned above, so this refuses stored fields while the calculation
    // runs.
    if (s == dsCalcFields) Fail("Table is not in edit or insert mode.");
    // A key edit fills a search buffer and a filter its own record, so a field that is read-only
    // for editing may still be set there.
    if (field.ReadOnly && s != dsSetKey && s != dsFilter) Fail(WithName("Field %s cannot be modified.", field.DisplayName()));
    if (field.OnValidate) field.OnValidate(field, buffer);
    uint8_t* record = ActiveRecordBuffer();
    if (!record) Fail("Table is not in edit or insert mode.");
    if (field.FieldKind != TFieldKind::fkInternalCalc) handle_->PutField(field.FieldNo(), record, buffer);
    if (s != dsCalcFields && s != dsFilter && s != dsNewValue) {
        SetModified(true);
        FieldChanged(field);
    }
}

std::unique_ptr<platform::db::TStream> TKorundDataSet::CreateBlobStream(TField& field,
                                                                      platform::db::TBlobStreamMode mode) {
    if (!dynamic_cast<platform::db::TBlobField*>(&field))
        Fail("Field " + field.DisplayName() + " is not a BLOB field");
    return std::make_unique<TKorundBlobStream>(field, mode);
}

// Reads the whole value in one go: open for reading, read from offset 0, free. Without a record
// the result is empty, the same as for an empty BLOB.
std::string TKorundDataSet::GetBlobFieldData(const TField& field) const {
    const uint8_t* record = ActiveRecordBuffer();
    if (!record || !handle_) return {};
    // The BLOB calls note their handle in the record: work on a copy.
    blobWork_.assign(record, record + recordSize_);
    uint8_t* work = blobWork_.data();
    int32_t size = 0;
    int rc = handle_->OpenBlob(field.FieldNo(), work, size, false, 1);
    // Tried once more after the cursor has synced. The work copy is made afresh, because the
    // failed open may have left its mark in it.
    if (rc == KORUND_KEYORRECDELETED) {
        const_cast<TKorundDataSet*>(this)->handle_->SyncIfChanged();
        blobWork_.assign(record, record + recordSize_);
        rc = handle_->OpenBlob(field.FieldNo(), work, size, false, 1);
    }
    if (rc) RaiseFieldError(static_cast<uint16_t>(rc), handle_->TableName(), field.FieldName());
    std::string data(static_cast<size_t>(std::max(size, 0)), '\0');
    int32_t count = 0;
    const int read = size > 0 ? handle_->ReadBlob(field.FieldNo(), work, count, size, reinterpret_cast<uint8_t*>(data.data()), 0) : 0;
    // Freed before the result of the read is checked, so that an error does not leave the BLOB
    // open.
    handle_->FreeBlob(field.FieldNo(), work);
    if (read && read != KORUND_ENDOFBLOB) RaiseFieldError(static_cast<uint16_t>(read), handle_->TableName(), field.FieldName());
    // The size from the open is only what was expected; if 100 bytes were announced and 80 read,
    // the string ends up with 80.
    data.resize(static_cast<size_t>(std::max(count, 0)));
    return data;
}

// Unlike reading, this works on the active record itself, because the BLOB has to stay open in it
// until the record is posted or cancelled.
void TKorundDataSet::SetBlobFieldData(TField& field, std::string_view data) {
    using enum TDataSetState;
    if (State() != dsEdit && State() != dsInsert) Fail("Table is not in edit or insert mode.");
    if (field.ReadOnly) Fail(WithName("Field %s cannot be modified.", field.DisplayName()));
    uint8_t* record = active_.data();
    // Modified doubles as the sign that the BLOB is already open for this edit, also when a
    // TKorundBlobStream opened it; NavPost and NavCancel reset it.
    if (!field.Modified) {
        int32_t size = 0;
        const int rc = handle_->OpenBlob(field.FieldNo(), record, size, false, 2);
        if (rc) RaiseFieldError(static_cast<uint16_t>(rc), handle_->TableName(), field.FieldName());
        field.Modified = true;
    }
    // The write covers only the new bytes: without the cut, 10 bytes over an old value of 100
    // would leave 90 old ones behind.
    handle_->TruncateBlob(field.FieldNo(), record, 0);
    const int rc = handle_->WriteBlob(field.FieldNo(), record, static_cast<int32_t>(data.size()),
                                      reinterpret_cast<const uint8_t*>(data.data()), 0);
    if (rc) RaiseFieldError(static_cast<uint16_t>(rc), handle_->TableName(), field.FieldName());
    SetModified(true);
    FieldChanged(field);
}

// ---- navigation

bool TKorundDataSet::Accepts(uint8_t* record) const {
    // Asks the call-back filter about a record that is not current yet. In the filter state
    // ActiveRecordBuffer returns filterRecord_, so fields read by the handler show this candidate
    // and not the active record.
    if (!CallBackFiltering()) return true;
    TStateScope filtering(const_cast<TKorundDataSet&>(*this), TDataSetState::dsFilter);
    filterRecord_ = record;
    const bool accept = CallFilterRecord();
    filterRecord_ = nullptr;
    return accept;
}

// Steps until the call-back filter accepts a record or the cursor returns a code. The record lands
// in scratch_, so active_ still holds the old one when the step fails; callers swap the two only
// after a 0.
int TKorundDataSet::ReadStep(int direction) {
    for (;;) {
        const int rc = direction > 0 ? handle_->GetNextRecord(scratch_.data()) : handle_->GetPriorRecord(scratch_.data());
        if (rc || Accepts(scratch_.data())) return rc;
    }
}

// A size below 1 ends block reading and picks up the cursor's record again. Otherwise the block is
// laid out and its first part read, unless the dataset is at its end or a control shows more than
// one row, when the call does nothing.
void TKorundDataSet::SetBlockReadSize(int n) {
    if (n == blockReadSize_) return;
    if (n < 1) {
        const bool was = State() == TDataSetState::dsBlockRead;
        blockReadSize_ = 0;
        block_.clear();
        blockRecords_ = blockCapacity_ = blockIndex_ = 0;
        if (was) {
            SetState(TDataSetState::dsBrowse);
            // The cursor stands on the last record read into the block.
            CursorChanged();
        }
        return;
    }
    if (Eof() || BufferCount() > 1) return;
    CheckBrowseMode();
    block_.clear();
    // The next read starts at the current record.
    handle_->GetPriorRecord(nullptr);
    // n counts records, except INT32_MAX, which asks for 64 KB worth: records of 100 bytes then
    // give a capacity of 655. The capacity is at least one record.
    const size_t bytes = n == INT32_MAX ? size_t{65536} : static_cast<size_t>(n) * recordSize_;
    blockCapacity_ = static_cast<int>(std::max<size_t>(1, bytes / std::max<uint16_t>(recordSize_, 1)));
    block_.assign(static_cast<size_t>(blockCapacity_) * recordSize_, 0);
    // Makes the block look full and used up, so that the first BlockReadNext passes both of its
    // tests and reads. With a capacity of 50, neither 50 < 49 nor 50 < 50 holds.
    blockIndex_ = blockRecords_ = blockCapacity_;
    blockTotal_ = 0;
    blockReadSize_ = n;
    SetState(TDataSetState::dsBlockRead);
    if (!BlockReadNext()) SetEofBof(true, false);
    DataEvent(platform::db::TDataEvent::deDataSetScroll);
}

// Moves within the block and fetches the next one when it is used up. With a capacity of 50, 120
// records come as 50, 50 and 20, and the short block ends the walk without another read; 100
// records need a third read, which brings none.
bool TKorundDataSet::BlockReadNext() {
    if (blockIndex_ < blockRecords_ - 1) {
        ++blockIndex_;
        return true;
    }
    if (blockRecords_ < blockCapacity_) return false;  // the last block was short: the end
    int32_t count = blockCapacity_;
    const int rc = handle_->ReadRecordBlock(count, block_.data());
    // The end may be reported along with a last, short block, so the count decides whether there
    // is anything to show.
    if (rc && rc != KORUND_EOF) RaiseCode(rc);
    if (count == 0) {
        blockRecords_ = 0;
        return false;
    }
    blockTotal_ += count;
    blockRecords_ = count;
    blockIndex_ = 0;
    return true;
}

// While the rows a control shows are read from an end, a remote cursor
// fetches as many records per request as the control has rows; the
// dataset's own count again afterwards.
namespace {
class TFillReadAhead {
public:
    TFillReadAhead(TDataCursor& cursor, int rows, int32_t own) : cursor_(cursor), own_(std::max<int32_t>(1, own)) {
        // One row or none falls back to the dataset's own count, which is raised to at least 1.
        cursor_.ReadAheadCount = rows > 1 ? rows : own_;
    }
    ~TFillReadAhead() { cursor_.ReadAheadCount = own_; }
    TFillReadAhead(const TFillReadAhead&) = delete;
    TFillReadAhead& operator=(const TFillReadAhead&) = delete;

private:
    TDataCursor& cursor_;
    int32_t own_;
};
}  // namespace

bool TKorundDataSet::NavFirst() {
    // Block reading has its own place in the cursor and has to end before the cursor is set to the
    // beginning.
    if (State() == TDataSetState::dsBlockRead) SetBlockReadSize(0);
    TFillReadAhead fill(*handle_, BufferCount(), ReadAhead);
    handle_->SetToBegin();
    hasRow_ = ReadStep(1) == 0;
    if (hasRow_) active_.swap(scratch_);
    return hasRow_;
}

bool TKorundDataSet::NavLast() {
    TFillReadAhead fill(*handle_, BufferCount(), ReadAhead);
    handle_->SetToEnd();
    hasRow_ = ReadStep(-1) == 0;
    if (hasRow_) active_.swap(scratch_);
    return hasRow_;
}

// Moves one visible record on or back. At an end it returns false with the old record still
// current and the cursor put back on it; block reading goes forward only.
bool TKorundDataSet::NavStep(int direction) {
    if (State() == TDataSetState::dsBlockRead) {
        if (direction < 0) return false;
        return BlockReadNext();
    }
    if (!hasRow_) return false;
    std::optional<korund::TBookmark> back;
    // ReadStep may pass any number of hidden records before it meets the end, so a single step
    // back would not undo it. Without a call-back filter the cursor is just one step beyond the
    // record, and the opposite step is enough.
    if (CallBackFiltering()) back = handle_->GetBookmark();
    const int rc = ReadStep(direction);
    if (rc == 0) {
        active_.swap(scratch_);
        return true;
    }
    if (rc != KORUND_EOF && rc != KORUND_BOF) RaiseCode(rc);
    // Back on the current record.
    if (back) handle_->SetToBookmark(*back);
    else if (direction > 0) handle_->GetPriorRecord(nullptr);
    else handle_->GetNextRecord(nullptr);
    return false;
}

// With a call-back filter the records have to be read and asked one by one. A clone does the
// walking, so the dataset's own cursor keeps its place; the cost grows with the table.
int TKorundDataSet::NavCount() const {
    if (!CallBackFiltering()) return handle_->GetRecordCount();
    std::unique_ptr<TDataCursor> walk = handle_->CloneCursor();
    walk->SetToBegin();
    std::vector<uint8_t> record(recordSize_, 0);
    int count = 0;
    while (walk->GetNextRecord(record.data()) == 0)
        if (Accepts(record.data())) ++count;
    return count;
}

int TKorundDataSet::NavRecNo() const {
    // A new record, and records seen through the call-back filter (the
    // cursor does not know which ones it hides), have no number.
    if (State() == TDataSetState::dsInsert || CallBackFiltering()) return -1;
    return hasRow_ ? handle_->GetRecNo() : 0;
}

// If the cursor refuses the number, the current record stays as it is.
void TKorundDataSet::NavSeek(int recNo) {
    if (recNo == NavRecNo()) return;
    if (!handle_->SetToRecNo(recNo)) return;
    ReadCurrent();
}

// On failure hasRow_ turns false while active_ keeps its old bytes, so hasRow_ has to be asked
// before that buffer is used.
void TKorundDataSet::ReadCurrent() {
    const int rc = handle_->GetCurrentRecord(scratch_.data());
    hasRow_ = rc == 0;
    if (hasRow_) active_.swap(scratch_);
}

// Brings the dataset back in line after the cursor was moved or its records changed. Where no
// record can be read at the cursor's place, the first one becomes current; if there is none
// either, both Eof and Bof are set.
void TKorundDataSet::CursorChanged() {
    ReadCurrent();
    if (!hasRow_) NavFirst();
    SetEofBof(!hasRow_, !hasRow_);
}

// Turns the cursor's position into a small id. The identity is four bytes of record number, the
// index number, two end flags and the key, so a key of 9 bytes makes 16. The same position taken
// twice gives the same id with one more use; 0 stands for no record.
TMark TKorundDataSet::NavBookmark() const {
    if (!hasRow_) return 0;
    TBookmark mark = handle_->GetBookmark();
    std::vector<uint8_t> identity(7);
    le::PutI32(identity.data(), mark.RecordNumber);
    identity[4] = mark.IndexNumber;
    identity[5] = mark.BeforeFirst ? 1 : 0;
    identity[6] = mark.AfterLast ? 1 : 0;
    identity.insert(identity.end(), mark.Key.begin(), mark.Key.end());
    if (auto known = bookmarkIds_.find(identity); known != bookmarkIds_.end()) {
        ++bookmarks_.at(known->second).Uses;
        return known->second;
    }
    const TMark id = ++lastBookmark_;
    // The identity is copied here first, because the next line moves it away.
    bookmarkIds_.emplace(identity, id);
    bookmarks_.emplace(id, THeldBookmark{std::move(mark), std::move(identity), 1});
    return id;
}

// Each NavBookmark call needs one call here; the entry goes with its last use. An unknown id is
// ignored.
void TKorundDataSet::NavFreeBookmark(TMark bookmark) {
    auto it = bookmarks_.find(bookmark);
    if (it == bookmarks_.end() || --it->second.Uses > 0) return;
    // Has to come before the other erase, which destroys the identity it looks up by.
    bookmarkIds_.erase(it->second.Identity);
    bookmarks_.erase(it);
}

const TBookmark* TKorundDataSet::HeldBookmark(TMark bookmark) const {
    auto it = bookmarks_.find(bookmark);
    return it == bookmarks_.end() ? nullptr : &it->second.Mark;
}

// An unknown id changes nothing. If the marked record can no longer be read, the result is false
// too, but the dataset has then settled on another record or is empty.
bool TKorundDataSet::NavGoto(TMark bookmark) {
    const TBookmark* mark = HeldBookmark(bookmark);
    if (!mark) return false;
    handle_->SetToBookmark(*mark);
    if (handle_->GetCurrentRecord(scratch_.data()) != 0) {
        CursorChanged();
        return false;
    }
    active_.swap(scratch_);
    hasRow_ = true;
    return true;
}

bool TKorundDataSet::NavBookmarkValid(TMark bookmark) const {
    const TBookmark* held = handle_ ? HeldBookmark(bookmark) : nullptr;
    if (!held) return false;
    const korund::TBookmark& mark = *held;
    std::unique_ptr<TDataCursor> probe = handle_->CloneCursor();
    probe->SetToBookmark(mark);
    std::vector<uint8_t> record(recordSize_, 0);
    // The record number is compared as well, so that a position which now leads to a different
    // record does not count as valid.
    return probe->GetCurrentRecord(record.data()) == 0 && probe->GetRecordNumber() == mark.RecordNumber;
}

// Orders by key where both marks come from the same index and have keys of equal length, otherwise
// by record number. Equal keys are also decided by number: records 7 and 12 with the same key give
// -1. If an id is not held, the ids themselves are compared.
int TKorundDataSet::NavCompareBookmarks(TMark a, TMark b) const {
    if (a == b) return 0;
    const TBookmark* ha = HeldBookmark(a);
    const TBookmark* hb = HeldBookmark(b);
    if (!ha || !hb) return a < b ? -1 : 1;
    const korund::TBookmark& x = *ha;
    const korund::TBookmark& y = *hb;
    if (x.RecordNumber == y.RecordNumber) return 0;
    if (x.IndexNumber == y.IndexNumber && !x.Key.empty() && x.Key.size() == y.Key.size()) {
        const int c = handle_->CompareKeys(x.Key.data(), y.Key.data(), static_cast<int>(x.Key.size()));
        if (c) return c < 0 ? -1 : 1;
    }
    return x.RecordNumber < y.RecordNumber ? -1 : 1;
}

// Reads the record again with a lock, so the edit and its old values start from what is stored now
// and not from what was read earlier.
void TKorundDataSet::NavBeginEdit() {
    const int rc = handle_->GetCurrentRecord(active_.data(), /*lock=*/true);
    if (rc) RaiseCode(rc);
    oldRecord_ = active_;
}

void TKorundDataSet::NavBeginInsert() {
    // NavCancel gives this row back, and DoOnNewRecord needs it to see that an insert has a record
    // to copy from.
    saved_ = active_;
    handle_->InitRecord(active_.data());
}

// The old values are settled before the base class goes on: those of the copied record with
// CopyOnAppend, zeros if there is nothing to copy or copying fails.
void TKorundDataSet::DoOnNewRecord() {
    if (CopyOnAppend && !saved_.empty() && hasRow_) {
        const int rc = handle_->CloneCurrentRecord(active_.data());
        if (rc == 0) oldRecord_ = active_;
        else oldRecord_.assign(recordSize_, 0);
    } else {
        oldRecord_.assign(recordSize_, 0);
    }
    TDataSet::DoOnNewRecord();
}

void TKorundDataSet::NavPost(bool inserting) {
    if (inserting) handle_->AppendRecord(active_.data());
    else handle_->ModifyRecord(active_.data());
    // A flag left set would make the next edit believe its BLOB is already open and skip OpenBlob.
    for (int i = 0; i < FieldCount(); ++i) Fields(i).Modified = false;
    saved_.clear();
    // The stored record, with the values the engine gave it, is current.
    ReadCurrent();
    // If the stored record cannot be read back, the dataset needs another current record.
    if (!hasRow_) CursorChanged();
}

void TKorundDataSet::NavCancel(bool inserting) {
    if (!inserting) handle_->CancelRecord();
    handle_->FreeAllBlobs(/*all=*/true);
    for (int i = 0; i < FieldCount(); ++i) Fields(i).Modified = false;
    if (inserting) {
        // An insert gets the former row back from memory. An edit has changed active_ in place, so
        // its record is read from the cursor again.
        if (saved_.size() == active_.size()) active_.swap(saved_);
        saved_.clear();
    } else {
        ReadCurrent();
    }
}

void TKorundDataSet::NavDelete() {
    handle_->DeleteRecord(active_.data());
    // The record that took its place is current, or the last one at the end.
    ReadCurrent();
    if (hasRow_) {
        SetEofBof(false, false);
        return;
    }
    // Nothing follows the deleted record, so the one before it is taken. Deleting the third of
    // three makes the second current with Eof set; deleting the only one sets Eof and Bof.
    hasRow_ = ReadStep(-1) == 0;
    if (hasRow_) active_.swap(scratch_);
    SetEofBof(true, !hasRow_);
}

void TKorundDataSet::NavRefresh() {
    handle_->Refresh();
    CursorChanged();
}

// A key edit changes no record, so it ends in EndKeyEdit and does not reach the base class's
// posting.
void TKorundDataSet::Post() {
    if (State() == TDataSetState::dsSetKey) return EndKeyEdit(true);
    TDataSet::Post();
}

void TKorundDataSet::Cancel() {
    if (State() == TDataSetState::dsSetKey) return EndKeyEdit(false);
    TDataSet::Cancel();
}

// Posting keeps the key values and notes whether any were changed. Cancelling copies back
// keys_[kiSave], which therefore has to hold the key as it was before the edit.
void TKorundDataSet::EndKeyEdit(bool post) {
    DataEvent(TDataEvent::deCheckBrowseMode);
    if (currentKey_) {
        if (post) currentKey_->Modified = Modified();
        else *currentKey_ = keys_[kiSave];
    }
    SetState(TDataSetState::dsBrowse);
    DataEvent(TDataEvent::deDataSetChange);
}

// ---------------------------------------------------------------- TKorundDBDataSet

TKorundDBDataSet::TKorundDBDataSet(TComponent* owner) : TKorundDataSet(owner) {
    // An automatic session on the same owner gives its name.
    if (owner) {
        // The loop does not stop at the first match, so among several such sessions the last one
        // counts.
        for (int i = 0; i < owner->ComponentCount(); ++i) {
            auto* s = dynamic_cast<TKorundSession*>(owner->Components(i));
            if (s && s->AutoSessionName()) sessionName_ = s->SessionName();
        }
    }
}

// Closes here for the same reason as the base class: only now does the call still reach this
// class's InternalClose, which drops flag 0.
TKorundDBDataSet::~TKorundDBDataSet() {
    try {
        Close();
    } catch (const std::exception& e) {
        platform::db::HandleApplicationException(e);
    }
    // Drops the flags still set, so that the last of them closes the database; afterwards
    // database_ is normally null.
    for (int flag = 0; flag < 16; ++flag)
        if (DBFlag(flag)) SetDBFlag(flag, false);
    if (database_) database_->RemoveDataSet(this);
}

// While the component is loading, the name is taken as it stands. Later, slashes become
// backslashes before the comparison, so "data/main" is no change from "data\main", and a real
// change needs a closed dataset that holds no database.
void TKorundDBDataSet::SetDatabaseName(std::string_view value) {
    std::string name(value);
    if (!Loading()) {
        std::replace(name.begin(), name.end(), '/', '\\');
        if (name != databaseName_) {
            CheckInactive();
            if (database_) Fail("Cannot perform this operation on an open database.");
            databaseName_ = name;
            DataEvent(TDataEvent::dePropertyChange);
        }
    } else {
        databaseName_ = name;
    }
    DatabaseNameChanged();
}

void TKorundDBDataSet::SetSessionName(std::string_view value) {
    CheckInactive();
    sessionName_ = std::string(value);
    DataEvent(TDataEvent::dePropertyChange);
}

// The flags count the reasons for keeping the database open: the first one set opens it, the last
// one cleared closes it. With flags 0 and 3 set, clearing 0 leaves the database open and clearing
// 3 closes it. Setting a set flag or clearing a clear one does nothing.
void TKorundDBDataSet::SetDBFlag(int flag, bool value) {
    if (flag < 0 || flag > 15) return;
    const uint16_t bit = static_cast<uint16_t>(1u << flag);
    if (value) {
        if (dbFlags_ & bit) return;
        if (dbFlags_ == 0) {
            TKorundSession* own = Sessions().FindSession(sessionName_);
            if (own && !own->FindDatabase(databaseName_)) {
                // A database known by this name only in the default session is moved to the
                // dataset's own session before it is opened there.
                if (TKorundDatabase* moved = DefaultSession().FindDatabase(databaseName_); moved && own != &DefaultSession()) {
                    moved->SetSessionName(own->SessionName());
                    moved->ValidateSession(true);
                }
            }
            // The session found above is the one of the name.
            TKorundSession& session = own ? *own : Sessions().GetSession(sessionName_);
            database_ = session.OpenDatabase(databaseName_, Owner());
            database_->AddDataSet(this);
        }
        // Set only after the database is open, so a failed open leaves the flag clear and can be
        // tried again.
        dbFlags_ |= bit;
    } else {
        if (!(dbFlags_ & bit)) return;
        dbFlags_ &= static_cast<uint16_t>(~bit);
        if (dbFlags_ == 0 && database_) {
            TKorundDatabase* db = database_;
            // Cleared before the calls below, so that the dataset already counts as detached if
            // they come back to it.
            database_ = nullptr;
            db->RemoveDataSet(this);
            if (db->Session()) db->Session()->CloseDatabase(db);
        }
    }
}

// The names must stay the ones ReadProperty looks for, or stored values would not be found again.
void TKorundDBDataSet::WriteProperties(platform::rtl::TBinaryObjectWriter& writer) const {
    platform::db::WriteTextProperty(writer, "DatabaseName", databaseName_);
    platform::db::WriteTextProperty(writer, "SessionName", sessionName_);
}

bool TKorundDBDataSet::ReadProperty(std::string_view name, const platform::rtl::TStreamValue& value) {
    using platform::db::SameText;
    if (SameText(name, "DatabaseName")) SetDatabaseName(platform::db::TextOf(value));
    else if (SameText(name, "SessionName")) SetSessionName(platform::db::TextOf(value));
    else return TKorundDataSet::ReadProperty(name, value);
    return true;
}

TDBFlagScope::~TDBFlagScope() {
    try {
        // An exception must not leave a destructor, so one from closing the database goes to the
        // application's handler.
        dataSet_.SetDBFlag(flag_, false);
    } catch (const std::exception& e) {
        platform::db::HandleApplicationException(e);
    }
}

// The flag opens the database before the base class asks for a cursor. On failure the order is
// reversed: the cursor goes first, then the flag, which may close the database under it.
void TKorundDBDataSet::InternalOpen() {
    SetDBFlag(0, true);
    try {
        TKorundDataSet::InternalOpen();
    } catch (...) {
        DestroyHandle();
        SetDBFlag(0, false);
        throw;
    }
}

void TKorundDBDataSet::InternalClose() {
    TKorundDataSet::InternalClose();
    // Comes last, because the base class still closes the cursor, which needs its database open.
    SetDBFlag(0, false);
}

}  // namespace korund
