/*
 * Drives a cursor over rows that derived classes supply, wrapping moves, edits and deletes in
 * checks, handlers, storage calls and notifications. Moves and searches first pass
 * CheckBrowseMode, which posts a pending edit, then go through the Nav methods; the versions here
 * work by position on InternalCount, InternalRow, InternalPost and InternalDelete. Field reads go
 * through ActiveBuffer, which picks the row being filtered, the edit copy or the current row by
 * state_. Changes end in DataEvent, which marks calculated values stale through changeGeneration_
 * and tells the attached sources. Field objects are built from the definitions at opening and kept
 * aside for reuse while those definitions stay equal.
 */
#include "platform/db/dataset.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace platform::db {

namespace {
// The handler is a function-local static, so it is constructed on first use and can be set during
// the static initialization of another unit.
TExceptionHandler& ExceptionHandler() {
    static TExceptionHandler handler;
    return handler;
}
}  // namespace

// Returns the handler that was set before, so that a caller can put it back later. Setting an
// empty handler brings back the output to the error stream.
TExceptionHandler SetApplicationExceptionHandler(TExceptionHandler handler) {
    TExceptionHandler before = std::move(ExceptionHandler());
    ExceptionHandler() = std::move(handler);
    return before;
}

void HandleApplicationException(const std::exception& e) {
    if (ExceptionHandler()) ExceptionHandler()(e);
    else std::cerr << e.what() << '\n';
}

// ---------------------------------------------------------------- TDataSet

TDataSet::TDataSet(TComponent* owner) : TComponent(owner), fieldDefs_(this), indexDefs_(this) {}

// The list is copied and emptied before the sources are detached, so a RemoveDataSource call that
// comes back during Detach finds nothing to erase and cannot disturb the loop.
TDataSet::~TDataSet() {
    const std::vector<TDataSource*> sources = sources_;
    sources_.clear();
    for (TDataSource* s : sources) s->Detach();
}

namespace {

// Field names are short: compared in place, without a call per name.
bool SameSpelling(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace

// Tries the exact spelling first, then the hash index, then the fields in order. With at most
// kFewFields fields both name lists are empty and only the last search runs. That search also
// serves while CreateFields is still filling fields_, before the index exists.
TField* TDataSet::SearchField(std::string_view name) const {
    if (!fieldNames_.empty()) {
        // Names written as the fields spell them are found without hashing
        // when no two names differ only in case.
        if (fieldNamesDistinct_)
            for (const auto& [spelled, field] : fieldNames_)
                if (SameSpelling(spelled, name)) return field;
        // The index holds every field once it is built, so a miss here is final and the slower
        // search below is not needed.
        if (!fieldIndex_.empty()) {
            const auto it = fieldIndex_.find(name);
            return it == fieldIndex_.end() ? nullptr : it->second;
        }
    }
    // A few fields (or none indexed): the first of the name in field order,
    // as the index would find it.
    for (const auto& f : fields_)
        if (SameText(f->FieldName(), name)) return f.get();
    return nullptr;
}

// The throwing form of SearchField, for callers that need the field to exist.
TField& TDataSet::FieldBySearch(std::string_view name) const {
    TField* f = SearchField(name);
    if (!f) throw EDatabaseError("Field '" + std::string(name) + "' not found");
    return *f;
}

// Resolves a list such as "A;B" to fields in the order written. Locate and Lookup pair the result
// with their values by position, so that order must be kept.
std::vector<TField*> TDataSet::GetFieldList(std::string_view names) const {
    std::vector<TField*> list;
    // One name without spaces around it: as it stands.
    if (!names.empty() && names.find(';') == std::string_view::npos && names.front() != ' ' && names.back() != ' ') {
        list.push_back(&FieldByName(names));
        return list;
    }
    for (const std::string& n : SplitFieldNames(names)) list.push_back(&FieldByName(n));
    return list;
}

// Reads the definitions once and does nothing while they are marked as updated. The mark is set
// last, so an InternalInitFieldDefs that throws leaves them to be read again on the next call.
void TDataSet::InitFieldDefs() {
    if (fieldDefs_.Updated()) return;
    TInternalUpdate internal(fieldDefs_.internalUpdate_);
    InternalInitFieldDefs();
    fieldDefs_.SetUpdated(true);
}

// Rebuilds every name lookup from fields_. It has to run after the list is complete, since the
// lists hold plain pointers to the fields, and fieldNamesDistinct_ decides whether exact spelling
// alone may settle a search.
void TDataSet::IndexFieldNames() {
    fieldIndex_.clear();
    fieldNames_.clear();
    if (fields_.size() <= kFewFields) {
        // A few fields are searched in order (SearchField goes through the
        // fields themselves) without a hash index or a list of their names.
        fieldNamesDistinct_ = true;
        // Compares each name with those before it and stops at the first pair that is equal apart
        // from case.
        for (size_t i = 1; i < fields_.size() && fieldNamesDistinct_; ++i)
            for (size_t j = 0; j < i; ++j)
                if (SameText(fields_[i]->FieldName(), fields_[j]->FieldName())) {
                    fieldNamesDistinct_ = false;
                    break;
                }
    } else {
        fieldNames_.reserve(fields_.size());
        for (const auto& f : fields_) fieldNames_.emplace_back(f->FieldName(), f.get());
        fieldIndex_.reserve(fields_.size());
        // emplace keeps the entry already there, so the first field of a repeated name wins, and
        // the index ends up smaller than the field list, which is what the next line tests.
        for (const auto& f : fields_) fieldIndex_.emplace(f->FieldName(), f.get());
        fieldNamesDistinct_ = fieldIndex_.size() == fields_.size();
    }
    spelledSlots_.clear();
    if (!fieldNamesDistinct_ || fields_.empty()) return;
    // The slot count is a power of two, so that masking with slots - 1 gives a valid slot. It
    // doubles until it reaches twice the number of fields or 4096: 20 fields go 8, 16, 32, 64 and
    // stop there, since 64 is not below 40.
    size_t slots = 8;
    while (slots < 2 * fields_.size() && slots < 4096) slots *= 2;
    spelledSlots_.resize(slots);
    for (const auto& f : fields_) {
        const std::string_view spelled = f->FieldName();
        TSpelledSlot& slot = spelledSlots_[NameSlot(spelled) & (slots - 1)];
        // The first field to reach a slot keeps it; a later one with the same slot is not entered
        // and has to be found by another search.
        if (!slot.Field) slot = {spelled, f.get()};
    }
}

// Moves the fields aside for TakeSpareFields instead of freeing them. Only the owning pointers
// move, so the field objects keep their addresses and the index entries moved with them still
// point to the right fields. With calculated fields defined nothing is kept, because
// TakeSpareFields compares data definitions only.
void TDataSet::DestroyFields() {
    if (fields_.empty()) return;  // what is kept aside stays
    DropSpareFields();
    if (calcDefs_.empty()) {
        spare_.Fields = std::move(fields_);
        spare_.Index = std::move(fieldIndex_);
        spare_.NamesDistinct = fieldNamesDistinct_;
        spare_.Names = std::move(fieldNames_);
        spare_.Slots = std::move(spelledSlots_);
    }
    fields_.clear();
    fieldIndex_.clear();
    fieldNames_.clear();
    spelledSlots_.clear();
}

void TDataSet::DropSpareFields() {
    // The index and name lists are kept only beside kept fields.
    if (!spare_.Fields.empty()) spare_ = TSpareFields{};
}

// Reuses the kept fields only if their number, owner, field numbers and definitions all match the
// present definitions in order. One difference refuses the whole set, and CreateFields then drops
// it and builds new fields.
bool TDataSet::TakeSpareFields() {
    if (!calcDefs_.empty() || spare_.Fields.empty() || spare_.Fields.size() != static_cast<size_t>(fieldDefs_.Count()))
        return false;
    for (int i = 0; i < fieldDefs_.Count(); ++i) {
        const TField& f = *spare_.Fields[static_cast<size_t>(i)];
        if (f.DataSet() != this || f.FieldNo() != i + 1 || !(f.Def() == fieldDefs_[i])) return false;
    }
    // Settings made on the fields during their earlier use are reset, so that reused fields start
    // like new ones.
    for (const auto& f : spare_.Fields) f->ResetSettings();
    fields_ = std::move(spare_.Fields);
    fieldIndex_ = std::move(spare_.Index);
    fieldNamesDistinct_ = spare_.NamesDistinct;
    fieldNames_ = std::move(spare_.Names);
    spelledSlots_ = std::move(spare_.Slots);
    spare_ = TSpareFields{};
    return true;
}

// Builds the data fields first, numbered from 1, then the calculated and lookup fields with number
// -1 and an Offset into calcValues_. A failed check empties fields_ before throwing, so no
// half-built list remains for the next opening.
void TDataSet::CreateFields() {
    DestroyFields();
    if (TakeSpareFields()) {
        // One null for each field: this row is what ActiveBuffer returns without a current row and
        // what NavBeginInsert copies into a new record.
        empty_.assign(fields_.size(), TVariant{});
        calcValues_.clear();
        calcGeneration_ = 0;
        return;
    }
    DropSpareFields();
    fields_.reserve(static_cast<size_t>(std::max(fieldDefs_.Count(), 0)) + calcDefs_.size());
    for (int i = 0; i < fieldDefs_.Count(); ++i) fields_.push_back(CreateField(this, fieldDefs_[i], i + 1));
    int offset = 0;
    for (const TCalcFieldDef& c : calcDefs_) {
        // Checks the name against the data fields and the calculated fields added so far, since
        // both are already in fields_ at this point.
        if (FindField(c.Def.Name)) {
            fields_.clear();
            throw EDatabaseError("Duplicate field name '" + c.Def.Name + "'");
        }
        std::unique_ptr<TField> f = CreateField(this, c.Def, -1);
        f->FieldKind = c.Kind;
        // Offsets count from 0 over the calculated definitions alone: after three data fields, the
        // first calculated field has Offset 0, not 3.
        f->Offset = offset++;
        f->LookupDataSet = c.LookupDataSet;
        f->KeyFields = c.KeyFields;
        f->LookupKeyFields = c.LookupKeyFields;
        f->LookupResultField = c.LookupResultField;
        fields_.push_back(std::move(f));
    }
    // A lookup field's key fields are fields of this dataset, one for each
    // key field of the lookup dataset.
    for (const auto& f : fields_) {
        if (f->FieldKind != TFieldKind::fkLookup) continue;
        // The key counts must agree because CalculateFields hands the key values to Lookup by
        // position. KeyFields "A;B" with LookupKeyFields "X" gives 2 against 1 and is refused.
        const size_t keys = GetFieldList(f->KeyFields).size();
        if (keys == 0 || keys != SplitFieldNames(f->LookupKeyFields).size() || f->LookupResultField.empty()) {
            const std::string name = f->FieldName();
            fields_.clear();
            throw EDatabaseError("Lookup information for field '" + name + "' is incomplete");
        }
    }
    empty_.assign(fields_.size(), TVariant{});
    calcValues_.clear();
    calcGeneration_ = 0;
    IndexFieldNames();
}

void TDataSet::AddCalculatedField(const TFieldDef& def) {
    // The definitions take effect when CreateFields runs at opening, and calcValues_ is sized by
    // their number, so they may change only while the dataset is closed.
    CheckInactive();
    TCalcFieldDef c;
    c.Def = def;
    calcDefs_.push_back(std::move(c));
}

void TDataSet::AddLookupField(const TFieldDef& def, TDataSet& lookupDataSet, std::string_view keyFields,
                              std::string_view lookupKeyFields, std::string_view lookupResultField) {
    CheckInactive();
    if (&lookupDataSet == this) throw EDatabaseError("Circular datalinks are not allowed");
    TCalcFieldDef c;
    c.Def = def;
    c.Kind = TFieldKind::fkLookup;
    // Kept as a plain pointer that CalculateFields follows later, so the lookup dataset must
    // outlive its use by this one.
    c.LookupDataSet = &lookupDataSet;
    c.KeyFields = std::string(keyFields);
    c.LookupKeyFields = std::string(lookupKeyFields);
    c.LookupResultField = std::string(lookupResultField);
    calcDefs_.push_back(std::move(c));
}

void TDataSet::ClearCalculatedFields() {
    CheckInactive();
    calcDefs_.clear();
}

// Values are calculated on demand: a read compares the generation of the last calculation with
// changeGeneration_ and calculates again only if they differ. During a calculation the values are
// returned as they stand, which keeps a handler that reads calculated fields from starting another
// one.
TVariant TDataSet::GetCalcFieldValue(const TField& field) const {
    using enum TDataSetState;
    const auto at = static_cast<size_t>(field.Offset);
    switch (state_) {
        case dsCalcFields: return at < calcValues_.size() ? calcValues_[at] : TVariant{};
        case dsBrowse:
        case dsEdit:
        case dsInsert:
        case dsBlockRead:
            // Without a current row there is nothing to calculate from, so the value is null and
            // OnCalcFields is not called.
            if (state_ == dsBrowse && !NavHasRow()) return TVariant{};
            if (calcGeneration_ != changeGeneration_) const_cast<TDataSet*>(this)->CalculateFields();
            return at < calcValues_.size() ? calcValues_[at] : TVariant{};
        default: return TVariant{};
    }
}

void TDataSet::SetCalcFieldValue(TField& field, const TVariant& value) {
    const auto at = static_cast<size_t>(field.Offset);
    // Outside a calculation, stale values are brought up to date before the assignment. Otherwise
    // the next read would calculate again and overwrite the value set here.
    if (state_ != TDataSetState::dsCalcFields && calcGeneration_ != changeGeneration_) CalculateFields();
    if (at >= calcValues_.size()) calcValues_.resize(at + 1);
    TVariant v = value;
    if (auto* s = std::get_if<std::string>(&v);
        s && field.Size() > 0 && s->size() > static_cast<size_t>(field.Size()) && IsStringType(field.DataType()))
        s->resize(static_cast<size_t>(field.Size()));
    calcValues_[at] = std::move(v);
}

// Starts from nulls, fills the lookup fields, then calls OnCalcFields, whose handler can therefore
// read the lookup results and replace them.
void TDataSet::CalculateFields() {
    calcValues_.assign(calcDefs_.size(), TVariant{});
    if (calcDefs_.empty() || state_ == TDataSetState::dsCalcFields) return;
    // Remembered because state_ changes for the calculation: ActiveBuffer needs the outer state to
    // choose between the edit copy and the stored row.
    calcOuterState_ = state_;
    {
        TStateScope calculating(*this, TDataSetState::dsCalcFields);
        for (const auto& f : fields_) {
            if (f->FieldKind != TFieldKind::fkLookup || !f->LookupDataSet || !f->LookupDataSet->Active()) continue;
            std::vector<TVariant> keys;
            for (const TField* k : GetFieldList(f->KeyFields)) keys.push_back(k->Value());
            // A null in any key leaves the lookup value null without searching the other dataset.
            if (keys.empty() || std::any_of(keys.begin(), keys.end(), [](const TVariant& v) { return VarIsNull(v); }))
                continue;
            // Lookup runs CheckBrowseMode on the other dataset, so a pending edit there is posted
            // by this calculation.
            calcValues_[static_cast<size_t>(f->Offset)] =
                f->LookupDataSet->Lookup(f->LookupKeyFields, keys, f->LookupResultField);
        }
        if (OnCalcFields) OnCalcFields(*this);
    }
    // What the calculation itself set off does not make it stale.
    calcGeneration_ = changeGeneration_;
}

void TDataSet::CheckActive() const {
    if (!Active()) throw EDatabaseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckInactive() const {
    if (Active()) throw EDatabaseError("Cannot perform this operation on an open dataset");
}

// Entering the state already held does nothing and raises no event. A real change also clears
// modified_, which therefore speaks only of the current edit.
void TDataSet::SetState(TDataSetState state) {
    if (state_ == state) return;
    state_ = state;
    modified_ = false;
    DataEvent(TDataEvent::deUpdateState);
}

// Opening and closing set state_ directly rather than through SetState, so that position, eof_ and
// bof_ are already right when the first event reaches the sources.
void TDataSet::SetActive(bool active) {
    if (active == Active()) return;
    if (active) {
        if (BeforeOpen) BeforeOpen(*this);
        InternalOpen();
        // Fields are created here only when their number differs from that of the definitions, so
        // a matching list made beforehand is kept.
        if (fields_.size() != static_cast<size_t>(fieldDefs_.Count()) + calcDefs_.size()) CreateFields();
        state_ = TDataSetState::dsBrowse;
        pos_ = -1;
        const bool any = NavFirst();
        eof_ = !any;
        // Opening stands at the beginning, so bof_ holds even when there are rows, while eof_
        // holds only for an empty dataset.
        bof_ = true;
        DataEvent(TDataEvent::deUpdateState);
        DataEvent(TDataEvent::deDataSetChange);
        if (AfterOpen) AfterOpen(*this);
    } else {
        DoBeforeClose();
        InternalClose();
        state_ = TDataSetState::dsInactive;
        pos_ = -1;
        eof_ = bof_ = true;
        DataEvent(TDataEvent::deUpdateState);
        DataEvent(TDataEvent::deDataSetChange);
        if (AfterClose) AfterClose(*this);
    }
}

// Forces the position into the rows: with 5 rows, 7 becomes 4 and -2 becomes 0. With no rows the
// position is -1 and both end flags are set. It raises no events; that is left to the callers.
void TDataSet::MoveTo(int pos) {
    const int count = InternalCount();
    pos_ = count == 0 ? -1 : std::clamp(pos, 0, count - 1);
    eof_ = bof_ = count == 0;
}

void TDataSet::Scrolled() {
    DataEvent(TDataEvent::deDataSetScroll);
    DoAfterScroll();
}

bool TDataSet::IsEmpty() const { return !Active() || !NavHasRow(); }

int TDataSet::RecordCount() const { return Active() ? NavCount() : 0; }

int TDataSet::RecNo() const { return Active() ? NavRecNo() : 0; }

// CheckBrowseMode comes first because an edit in progress must be posted while the position still
// names its row.
void TDataSet::SetRecNo(int recNo) {
    CheckBrowseMode();
    DoBeforeScroll();
    NavSeek(recNo);
    eof_ = bof_ = !NavHasRow();
    Scrolled();
}

void TDataSet::First() {
    CheckBrowseMode();
    DoBeforeScroll();
    const bool any = NavFirst();
    bof_ = true;
    eof_ = !any;
    Scrolled();
}

void TDataSet::Last() {
    CheckBrowseMode();
    DoBeforeScroll();
    const bool any = NavLast();
    eof_ = true;
    bof_ = !any;
    Scrolled();
}

// Steps one row at a time and returns the signed number of rows moved. With 5 rows at position 3,
// a distance of 4 moves to position 4, fails the next step, sets eof_ and returns 1.
int TDataSet::MoveBy(int distance) {
    CheckBrowseMode();
    if (!NavHasRow()) {
        eof_ = bof_ = true;
        return 0;
    }
    if (distance == 0) {
        eof_ = bof_ = false;
        return 0;
    }
    DoBeforeScroll();
    const int direction = distance > 0 ? 1 : -1;
    eof_ = bof_ = false;
    int moved = 0;
    while (moved != distance) {
        // The end flag is set by a step that fails, not by reaching the last row. A loop that
        // calls Next until eof_ therefore still visits the last row.
        if (!NavStep(direction)) {
            (direction > 0 ? eof_ : bof_) = true;
            break;
        }
        moved += direction;
    }
    // If the first step already fails the position is unchanged, so no scroll event follows,
    // though DoBeforeScroll has run.
    if (moved) Scrolled();
    return moved;
}

void TDataSet::Next() { MoveBy(1); }
void TDataSet::Prior() { MoveBy(-1); }

void TDataSet::Refresh() {
    CheckBrowseMode();
    if (BeforeRefresh) BeforeRefresh(*this);
    NavRefresh();
    eof_ = bof_ = !NavHasRow();
    DataEvent(TDataEvent::deDataSetChange);
    if (AfterRefresh) AfterRefresh(*this);
}

// The order of the tests matters: a row under filter test comes first, so that a filter handler
// reading fields sees the candidate row even while another row is current or being edited.
const TRecordBuffer& TDataSet::ActiveBuffer() const {
    if (filterRow_) return *filterRow_;
    // A calculation reads the row of the state it was started in.
    const TDataSetState state = state_ == TDataSetState::dsCalcFields ? calcOuterState_ : state_;
    if (state == TDataSetState::dsEdit || state == TDataSetState::dsInsert) return buffer_;
    if (pos_ < 0 || state == TDataSetState::dsInactive) return empty_;
    return InternalRow(pos_);
}

TRecordBuffer& TDataSet::EditBuffer() {
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert)
        throw EDatabaseError("Dataset not in edit or insert mode");
    return buffer_;
}

TVariant TDataSet::GetFieldValue(const TField& field) const {
    if (field.IsCalculated()) return GetCalcFieldValue(field);
    const TRecordBuffer& row = ActiveBuffer();
    // Field numbers start at 1 and row positions at 0. A row shorter than the field list yields
    // null for the missing fields.
    const auto i = static_cast<size_t>(field.FieldNo() - 1);
    return i < row.size() ? row[i] : TVariant{};
}

// Data fields write to the edit copy only, so the stored row stays as it is until Post. Calculated
// fields go to calcValues_ instead; during a calculation that happens without a change event.
void TDataSet::SetFieldValue(TField& field, const TVariant& value) {
    if (field.IsCalculated()) {
        if (state_ == TDataSetState::dsCalcFields) return SetCalcFieldValue(field, value);
        EditBuffer();  // edit or insert only
        SetCalcFieldValue(field, value);
        return FieldChanged(field);
    }
    TRecordBuffer& buffer = EditBuffer();
    TVariant v = value;
    if (auto* s = std::get_if<std::string>(&v);
        s && field.Size() > 0 && s->size() > static_cast<size_t>(field.Size()) && IsStringType(field.DataType()))
        s->resize(static_cast<size_t>(field.Size()));
    buffer.at(static_cast<size_t>(field.FieldNo() - 1)) = std::move(v);
    modified_ = true;
    FieldChanged(field);
}

bool TDataSet::GetFieldData(const TField& field, void* buffer) const {
    return VariantToNative(field.DataType(), field.Size(), GetFieldValue(field), static_cast<uint8_t*>(buffer));
}

void TDataSet::SetFieldData(TField& field, const void* buffer) {
    // A null buffer pointer stands for a null value.
    SetFieldValue(field, buffer ? NativeToVariant(field.DataType(), field.Size(), static_cast<const uint8_t*>(buffer))
                                : TVariant{});
}

void TDataSet::FieldChanged(TField& field) {
    if (field.OnChange) field.OnChange(field);
    DataEvent(TDataEvent::deFieldChange, &field);
}

// Runs the operation until it succeeds or the event gives up. daRetry runs it again from the
// start, daAbort replaces the error with EAbort, and any other action, including the preset
// daFail, passes the original exception on. Without an event handler the error goes straight
// through.
void TDataSet::WithErrorEvent(const TDataSetErrorEvent& event, const std::function<void()>& operation) {
    for (;;) {
        try {
            operation();
            return;
        } catch (const std::exception& e) {
            if (!event) throw;
            TDataAction action = TDataAction::daFail;
            event(*this, e, action);
            if (action == TDataAction::daRetry) continue;
            if (action == TDataAction::daAbort) throw platform::rtl::EAbort();
            throw;
        }
    }
}

// The state changes only after NavBeginEdit has succeeded, so a failure there leaves the dataset
// browsing.
void TDataSet::Edit() {
    CheckActive();
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) return;
    if (!NavHasRow()) return Append();  // an empty dataset edits a new row
    if (!CanModify()) throw EDatabaseError("Cannot modify a read-only dataset");
    if (BeforeEdit) BeforeEdit(*this);
    WithErrorEvent(OnEditError, [this] { NavBeginEdit(); });
    SetState(TDataSetState::dsEdit);
    // Not calculated again while editing: the values of the row as read.
    if (!AutoCalcFields) CalculateFields();
    if (AfterEdit) AfterEdit(*this);
}

void TDataSet::Append() {
    CheckActive();
    CheckBrowseMode();
    if (!CanModify()) throw EDatabaseError("Cannot modify a read-only dataset");
    if (BeforeInsert) BeforeInsert(*this);
    NavBeginInsert();
    SetState(TDataSetState::dsInsert);
    // The insert state is set before this call because OnNewRecord may assign fields, and
    // EditBuffer refuses that in any other state.
    DoOnNewRecord();
    if (!AutoCalcFields) CalculateFields();
    // Values filled in by OnNewRecord do not count as a modification of the new record.
    modified_ = false;
    if (AfterInsert) AfterInsert(*this);
}

void TDataSet::DoOnNewRecord() {
    if (OnNewRecord) OnNewRecord(*this);
}

// Does nothing unless editing or inserting. The state returns to browsing only after NavPost
// succeeds, so a missing required value or a failed store leaves the dataset in its edit with the
// buffer intact.
void TDataSet::Post() {
    CheckActive();
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
    // Raised before the checks, so that sources can still hand over values they hold and the
    // required test sees them.
    DataEvent(TDataEvent::deCheckBrowseMode);
    if (BeforePost) BeforePost(*this);
    // Read-only, calculated and auto-increment fields are exempt from the required test, so an
    // empty auto-increment key does not block an insert.
    for (const auto& f : fields_)
        if (f->Required() && !f->ReadOnly && f->FieldKind == TFieldKind::fkData &&
            f->DataType() != TFieldType::ftAutoInc && f->IsNull())
            throw EDatabaseError("Field '" + f->DisplayName() + "' must have a value");
    const bool inserting = state_ == TDataSetState::dsInsert;
    WithErrorEvent(OnPostError, [&] { NavPost(inserting); });
    state_ = TDataSetState::dsBrowse;
    modified_ = false;
    eof_ = bof_ = !NavHasRow();
    DataEvent(TDataEvent::deUpdateState);
    DataEvent(TDataEvent::deDataSetChange);
    if (AfterPost) AfterPost(*this);
}

void TDataSet::Cancel() {
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
    if (BeforeCancel) BeforeCancel(*this);
    // NavCancel gets the old state as an argument because SetState follows. For the position-based
    // version leaving the edit state is enough: ActiveBuffer stops returning the edit copy.
    NavCancel(state_ == TDataSetState::dsInsert);
    SetState(TDataSetState::dsBrowse);
    eof_ = bof_ = !NavHasRow();
    DataEvent(TDataEvent::deDataSetChange);
    if (AfterCancel) AfterCancel(*this);
}

void TDataSet::CheckBrowseMode() {
    CheckActive();
    // Only the sources hear of it (it changes nothing of the dataset's own).
    if (!sources_.empty()) DataEvent(TDataEvent::deCheckBrowseMode);
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert || state_ == TDataSetState::dsSetKey)
        Post();
}

// In insert mode there is no stored row yet, so deleting means cancelling and nothing else. In
// edit mode the changes are dropped first and then the stored row is deleted.
void TDataSet::Delete() {
    CheckActive();
    if (state_ == TDataSetState::dsInsert) return Cancel();
    if (state_ == TDataSetState::dsEdit) Cancel();
    if (!NavHasRow()) throw EDatabaseError("Cannot perform this operation on an empty dataset");
    if (!CanModify()) throw EDatabaseError("Cannot modify a read-only dataset");
    if (BeforeDelete) BeforeDelete(*this);
    WithErrorEvent(OnDeleteError, [this] { NavDelete(); });
    DataEvent(TDataEvent::deDataSetChange);
    if (AfterDelete) AfterDelete(*this);
}

// A partial match applies only when the wanted value is text; the stored value is turned into text
// and its beginning compared. Wanted "Smith" matches "Smithson", whose first 5 characters are
// compared, but not "Smi", which is too short.
bool TDataSet::ValueMatches(const TVariant& have, const TVariant& want, TLocateOptions options) {
    const bool caseIns = options & loCaseInsensitive;
    if ((options & loPartialKey) && std::holds_alternative<std::string>(want)) {
        const std::string h = VarToStr(have);
        const std::string& w = std::get<std::string>(want);
        return h.size() >= w.size() && CompareText(std::string_view(h).substr(0, w.size()), w, caseIns) == 0;
    }
    return VarCompare(have, want, caseIns) == 0;
}

// Indexes and values are paired by position, so values must be at least as long as fieldIndexes.
// Locate and Lookup check this before searching.
bool TDataSet::ValuesMatch(const TRecordBuffer& row, const std::vector<int>& fieldIndexes,
                           const std::vector<TVariant>& values, TLocateOptions options) {
    for (size_t i = 0; i < fieldIndexes.size(); ++i)
        if (!ValueMatches(row[static_cast<size_t>(fieldIndexes[i])], values[i], options)) return false;
    return true;
}

// Scans all rows from the first and returns the position of the first match or -1. It neither
// moves the cursor nor raises events.
int TDataSet::InternalLocate(const std::vector<int>& fieldIndexes, const std::vector<TVariant>& values,
                             TLocateOptions options) const {
    const int count = InternalCount();
    for (int p = 0; p < count; ++p)
        if (ValuesMatch(InternalRow(p), fieldIndexes, values, options)) return p;
    return -1;
}

const TRecordBuffer& TDataSet::InternalRow(int) const { return empty_; }

// The defaults for storing and deleting refuse, so a derived class that does not replace them is
// read-only.
int TDataSet::InternalPost(const TRecordBuffer&, bool, int) {
    throw EDatabaseError("Cannot modify a read-only dataset");
}

void TDataSet::InternalDelete(int) { throw EDatabaseError("Cannot modify a read-only dataset"); }

// A bookmark here is the position plus 1, because 0 means no bookmark. It names a place and not a
// row: after an earlier row is deleted, the same bookmark leads to the row that followed.
TBookmark TDataSet::InternalBookmark(int pos) const { return static_cast<TBookmark>(pos) + 1; }

int TDataSet::InternalBookmarkPos(TBookmark bookmark) const {
    const int count = InternalCount();
    return bookmark >= 1 && bookmark <= static_cast<TBookmark>(count) ? static_cast<int>(bookmark - 1) : -1;
}

// ---- navigation by position

bool TDataSet::NavFirst() {
    MoveTo(0);
    return pos_ >= 0;
}

bool TDataSet::NavLast() {
    MoveTo(InternalCount() - 1);
    return pos_ >= 0;
}

// Refuses a step beyond either end and leaves the position as it was, which MoveBy reads as having
// reached that end.
bool TDataSet::NavStep(int direction) {
    const int target = pos_ + direction;
    if (pos_ < 0 || target < 0 || target >= InternalCount()) return false;
    pos_ = target;
    return true;
}

void TDataSet::NavSeek(int recNo) { MoveTo(recNo - 1); }

bool TDataSet::NavGoto(TBookmark bookmark) {
    const int at = bookmark ? InternalBookmarkPos(bookmark) : -1;
    if (at < 0) return false;
    MoveTo(at);
    return true;
}

int TDataSet::NavCompareBookmarks(TBookmark a, TBookmark b) const {
    // A bookmark without a row has position -1 and so sorts before every one that has a row; two
    // such bookmarks compare as equal.
    const int x = InternalBookmarkPos(a), y = InternalBookmarkPos(b);
    return x == y ? 0 : (x < y ? -1 : 1);
}

namespace {
// Positions in the rows; calculated fields have none to search.
std::vector<int> IndexesOf(const std::vector<TField*>& fields) {
    std::vector<int> indexes;
    for (const TField* f : fields) {
        if (f->IsCalculated()) throw EDatabaseError("Field '" + f->FieldName() + "' is not a data field");
        indexes.push_back(f->FieldNo() - 1);
    }
    return indexes;
}
}  // namespace

bool TDataSet::NavLocate(const std::vector<TField*>& fields, const std::vector<TVariant>& values,
                         TLocateOptions options) {
    const int at = InternalLocate(IndexesOf(fields), values, options);
    if (at < 0) return false;
    MoveTo(at);
    return true;
}

// Reads the matching row where it stands, without moving the cursor. A calculated result field
// gives null, since its value exists only for the current row.
bool TDataSet::NavLookup(const std::vector<TField*>& fields, const std::vector<TVariant>& values,
                         const std::vector<TField*>& results, std::vector<TVariant>& out) {
    const int at = InternalLocate(IndexesOf(fields), values, 0);
    if (at < 0) return false;
    const TRecordBuffer& row = InternalRow(at);
    for (const TField* f : results) out.push_back(f->IsCalculated() ? TVariant{} : row[static_cast<size_t>(f->FieldNo() - 1)]);
    return true;
}

// Searches for a row that OnFilterRecord accepts, whether or not filtering is on; without a
// handler the first row tried is accepted. From position 2 going backward without restart it tries
// 1, then 0. If none is accepted the position stays.
bool TDataSet::FindRecord(bool restart, bool goForward) {
    CheckBrowseMode();
    DoBeforeScroll();
    const int count = InternalCount();
    const int direction = goForward ? 1 : -1;
    int p = restart ? (goForward ? 0 : count - 1) : pos_ + direction;
    for (; p >= 0 && p < count; p += direction) {
        // Points field reads at the candidate for the length of the call, so the handler tests
        // that row and not the current one.
        filterRow_ = &InternalRow(p);
        const bool accept = !OnFilterRecord || CallFilterRecord();
        filterRow_ = nullptr;
        if (accept) {
            pos_ = p;
            eof_ = bof_ = false;
            Scrolled();
            return true;
        }
    }
    return false;
}

void TDataSet::NavBeginEdit() { buffer_ = InternalRow(pos_); }

void TDataSet::NavBeginInsert() { buffer_ = empty_; }

void TDataSet::NavPost(bool inserting) {
    const int at = InternalPost(buffer_, inserting, pos_);
    // A position of 0 or more from InternalPost is where the row now stands, which may differ from
    // before; a negative one keeps the old place.
    MoveTo(at >= 0 ? at : pos_);
}

void TDataSet::NavCancel(bool) {}

void TDataSet::NavDelete() {
    const int at = pos_;
    InternalDelete(at);
    // The row after the deleted one moves into its place and becomes current. Deleting position 4
    // of 5 rows leaves 4, so MoveTo goes to 3 and eof_ is then set because 4 >= 4.
    MoveTo(at);
    // Deleting the last row leaves the dataset at its end.
    eof_ = InternalCount() == 0 || at >= InternalCount();
}

void TDataSet::NavRefresh() {
    // The bookmark is taken before the view is rebuilt, since the old position may name another
    // row afterwards.
    const TBookmark keep = NavBookmark();
    InternalRefreshView();
    Resync(keep);
}

bool TDataSet::Locate(std::string_view fields, const std::vector<TVariant>& values, TLocateOptions options) {
    CheckBrowseMode();
    const std::vector<TField*> list = GetFieldList(fields);
    if (list.size() != values.size()) throw EDatabaseError("Locate needs one value for each field");
    DoBeforeScroll();
    // A failed search leaves the cursor and the end flags unchanged and raises no scroll event.
    if (!NavLocate(list, values, options)) return false;
    eof_ = bof_ = false;
    Scrolled();
    return true;
}

// Returns null when no row matches. One result field keeps its own type; several are joined as
// text, so the values 7 and "x" come back as "7;x".
TVariant TDataSet::Lookup(std::string_view keyFields, const std::vector<TVariant>& values,
                          std::string_view resultField) {
    CheckBrowseMode();
    const std::vector<TField*> keys = GetFieldList(keyFields);
    if (keys.size() != values.size()) throw EDatabaseError("Lookup needs one value for each field");
    const std::vector<TField*> results = GetFieldList(resultField);
    std::vector<TVariant> found;
    if (!NavLookup(keys, values, results, found)) return TVariant{};
    if (found.size() == 1) return found[0];
    std::string joined;
    for (size_t i = 0; i < found.size(); ++i) {
        if (i) joined += ';';
        joined += VarToStr(found[i]);
    }
    return TVariant(joined);
}

TBookmark TDataSet::GetBookmark() const { return Active() && NavHasRow() ? NavBookmark() : 0; }

void TDataSet::FreeBookmark(TBookmark bookmark) {
    if (bookmark != 0) NavFreeBookmark(bookmark);
}

bool TDataSet::BookmarkValid(TBookmark bookmark) const {
    return bookmark != 0 && Active() && NavBookmarkValid(bookmark);
}

int TDataSet::CompareBookmarks(TBookmark a, TBookmark b) const {
    // A missing bookmark sorts after an existing one, and two missing ones are equal.
    if (!a || !b) return !a && !b ? 0 : (!a ? 1 : -1);
    return NavCompareBookmarks(a, b);
}

bool TDataSet::GotoBookmark(TBookmark bookmark) {
    CheckBrowseMode();
    DoBeforeScroll();
    if (!bookmark || !NavGoto(bookmark)) return false;
    eof_ = bof_ = false;
    Scrolled();
    return true;
}

void TDataSet::SetFiltered(bool filtered) {
    if (filtered == filtered_) return;
    // Taken before filtered_ changes, while the position still refers to the present view. If the
    // row is not in the new view, Resync goes to the first row.
    const TBookmark keep = Active() ? GetBookmark() : 0;
    filtered_ = filtered;
    if (Active()) {
        CheckBrowseMode();
        InternalRefreshView();
        Resync(keep);
    }
    FreeBookmark(keep);
}

void TDataSet::SetFilter(std::string_view text) { filterText_ = std::string(text); }

void TDataSet::SetFilterOptions(TFilterOptions options) { filterOptions_ = options; }

// Expects filterRow_ to point at the row under test, because the handler gets only the dataset and
// reads the row through its fields.
bool TDataSet::CallFilterRecord() const {
    bool accept = true;
    try {
        OnFilterRecord(const_cast<TDataSet&>(*this), accept);
    } catch (const std::exception& e) {
        // A handler that fails has not accepted the row.
        HandleApplicationException(e);
        return false;
    }
    return accept;
}

bool TDataSet::FilterAccepts(const TRecordBuffer& row) const {
    if (!filtered_ || !OnFilterRecord) return true;
    filterRow_ = &row;
    // The destructor clears filterRow_ on every way out, also when something not derived from
    // std::exception is thrown; a pointer left behind would make later field reads return this
    // row.
    struct TReset {
        const TRecordBuffer*& r;
        ~TReset() { r = nullptr; }
    } reset{filterRow_};
    return CallFilterRecord();
}

void TDataSet::Resync(TBookmark keep) {
    const int at = keep ? InternalBookmarkPos(keep) : -1;
    MoveTo(at >= 0 ? at : 0);
    DataEvent(TDataEvent::deDataSetChange);
}

// Calls nest: with disableCount_ at 2 the first call only lowers it to 1. The last one raises a
// single deDataSetChange for everything missed in between, and an extra call at 0 does nothing.
void TDataSet::EnableControls() {
    if (disableCount_ == 0) return;
    if (--disableCount_ == 0 && missedChange_) {
        missedChange_ = false;
        DataEvent(TDataEvent::deDataSetChange);
    }
}

void TDataSet::AddDataSource(TDataSource* source) {
    if (std::find(sources_.begin(), sources_.end(), source) == sources_.end()) sources_.push_back(source);
}

void TDataSet::RemoveDataSource(TDataSource* source) { std::erase(sources_, source); }

// The largest count any link asks for, and at least 1 even without sources or links.
int TDataSet::BufferCount() const {
    int most = 1;
    for (const TDataSource* s : sources_)
        for (int i = 0; i < s->LinkCount(); ++i) most = std::max(most, s->Links(i)->BufferCount);
    return most;
}

void TDataSet::DataEvent(TDataEvent event, TField* field) {
    // The calculated part of the current row is stale after any change but
    // of a calculated field (or of a data field when not calculated at once).
    const bool fieldOnly = event == TDataEvent::deFieldChange && field && (field->IsCalculated() || !AutoCalcFields);
    // Counted before the test for disabled controls, so calculated values go stale correctly even
    // while the sources hear nothing. Leaving out changes of calculated fields keeps a value just
    // assigned to one from being calculated away.
    if (!fieldOnly && event != TDataEvent::deCheckBrowseMode) ++changeGeneration_;
    if (disableCount_ > 0) {
        if (event != TDataEvent::deCheckBrowseMode && event != TDataEvent::dePropertyChange) missedChange_ = true;
        return;
    }
    if (sources_.empty()) return;
    // A handler may bind or unbind sources: go over a copy.
    const std::vector<TDataSource*> sources = sources_;
    // An earlier handler may have removed or destroyed a source that is still in the copy, so each
    // one is looked up in the live list before its pointer is used.
    for (TDataSource* s : sources)
        if (std::find(sources_.begin(), sources_.end(), s) != sources_.end()) s->Notify(event, field);
}

}  // namespace platform::db
