/*
 * Gives a dataset access to one engine table, covering index choice, master-detail ranges,
 * lookups, streaming and maintenance. NewCursor configures the cursors; CreateHandle opens the
 * dataset's own one and selects its index, and PrepareCursor and the master link's callbacks
 * narrow it to the master's current values. The index is held as one text plus a flag saying
 * whether that text is a name or a field list, and ResolveIndex turns it into an engine name
 * through IndexDefs. CreateTable and RestructureTable need a closed table, build a full definition
 * from the definition lists and run it on an exclusive cursor of their own.
 */
#include "engine/sql/components/tablecomponent.h"

#include <algorithm>

#include "engine/storage/errors.h"
#include "platform/db/componentfiler.h"
#include "platform/rtl/exception.h"

namespace korund {

using platform::db::SameText;
using platform::db::TDataEvent;
using platform::db::TIndexDef;

namespace {
[[noreturn]] void Fail(const std::string& message) { throw EDatabaseError(message); }

// The engine descriptor of a field definition: size for texts and bytes,
// scale for BCD, from the definition's size.
TFieldDesc FieldDescOf(uint16_t number, const std::string& name, platform::db::TFieldType type, int size,
                       bool required) {
    TFieldDesc d;
    d.FieldNo = number;
    d.Name = name.substr(0, MaxFieldNameLength);
    const TEngineFieldType t = EngineTypeOf(type);
    d.FieldType = t.Type;
    d.SubType = t.SubType;
    // Only texts and byte fields take the size and only BCD takes it as scale; for other types the
    // definition's size is ignored.
    if (t.Type == ftString || t.Type == ftBytes || t.Type == ftVarBytes) d.Size = static_cast<uint8_t>(size);
    if (t.Type == ftBCD) d.Scale = static_cast<uint8_t>(size);
    d.Required = required ? 1 : 0;
    return d;
}

// Strips blanks only, so tabs stay. A name of nothing but blanks comes out empty, which the
// callers treat as no table name.
std::string Trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}
}  // namespace

TKorundTable::TKorundTable(TComponent* owner)
    : TKorundDBDataSet(owner), masterLink_(this), restructureFields_(this), restructureIndexes_(this) {
    // The link reports the master's moves through these two callbacks. They capture this, so the
    // link must not report after the table is gone; the destructor unlinks it for that reason.
    masterLink_.OnMasterChange = [this] { MasterChanged(); };
    masterLink_.OnMasterDisable = [this] { MasterDisabled(); };
    // A change reported by either list turns StoreDefs on, and without StoreDefs WriteProperties
    // leaves the definitions out of the stream.
    FieldDefs().OnChange = [this] { StoreDefs = true; };
    IndexDefs().OnChange = [this] { StoreDefs = true; };
}

// Closes here, while this class's overrides still apply: once this destructor has finished, a call
// from a base destructor would no longer reach this DestroyHandle. An exception leaving a
// destructor would end the program, so it is handed to the application's handler.
TKorundTable::~TKorundTable() {
    try {
        Close();
    } catch (const std::exception& e) {
        platform::db::HandleApplicationException(e);
    }
    // Unlinking comes after Close because MasterChanged and MasterDisabled return at once on an
    // inactive table.
    masterLink_.SetDataSource(nullptr);
}

void TKorundTable::SetExclusive(bool value) {
    // Only a real change needs a closed table; assigning the present value to an open one is
    // allowed. The new value takes effect when CreateHandle next makes a cursor.
    if (value != exclusive_) CheckInactive();
    exclusive_ = value;
}

void TKorundTable::SetReadOnly(bool value) {
    if (value != readOnly_) CheckInactive();
    readOnly_ = value;
}

void TKorundTable::DatabaseNameChanged() {
    // Whether the table lives in memory follows from the database name alone. The definitions
    // marked stale below were read from a table of the former database.
    inMemory_ = SameText(DatabaseName(), MemoryDatabaseName);
    IndexDefs().SetUpdated(false);
    restructureFields_.SetUpdated(false);
    restructureIndexes_.SetUpdated(false);
}

void TKorundTable::SetTableName(std::string_view name) {
    // While loading, the name is kept exactly as streamed: no path is split off, so it cannot
    // replace the DatabaseName that the stream carries as a property of its own.
    if (Loading()) {
        tableName_ = std::string(name);
        return;
    }
    std::string text(name);
    std::replace(text.begin(), text.end(), '/', '\\');
    // The comparison is with the stored name, which has no path after a split. Assigning the same
    // full path again therefore counts as a change and needs a closed table.
    if (text == tableName_) return;
    CheckInactive();
    // Splits after the last ':' or '\' and keeps that character with the database part:
    // "C:/data/orders" becomes database "C:\data\" and table "orders", and "C:orders" becomes "C:"
    // and "orders". For an in-memory table the text stays whole.
    const size_t cut = text.find_last_of(":\\");
    if (cut != std::string::npos && !inMemory_) {
        SetDatabaseName(text.substr(0, cut + 1));
        tableName_ = text.substr(cut + 1);
    } else {
        tableName_ = text;
    }
    // All these definitions describe the former table; marking them stale makes the next Update
    // read them again.
    IndexDefs().SetUpdated(false);
    FieldDefs().SetUpdated(false);
    restructureFields_.SetUpdated(false);
    restructureIndexes_.SetUpdated(false);
    DataEvent(TDataEvent::dePropertyChange);
}

// Returns a cursor that is set up but not open. The caller chooses exclusive use, since
// maintenance needs it and mere reading of definitions does not; the other settings come from the
// table. It fails while DBHandle is null, which is why the methods that work on a closed table
// take a TDBFlagScope first.
std::unique_ptr<TDataCursor> TKorundTable::NewCursor(bool exclusive) const {
    if (!DBHandle()) Fail("Cannot perform this operation on a closed database.");
    auto cursor = std::make_unique<TDataCursor>(DBHandle());
    cursor->SetTableName(tableName_);
    cursor->SetExclusive(exclusive);
    cursor->SetReadOnly(readOnly_);
    cursor->SetInMemory(inMemory_);
    // The callback holds the plain session pointer, so the session must outlive the cursor. An
    // answer of true makes the engine try the password list again.
    if (TKorundSession* session = DBSession())
        cursor->PasswordCallback = [session](TDataCursor&) { return session->RequestPassword(); };
    return cursor;
}

std::unique_ptr<TDataCursor> TKorundTable::CreateHandle() {
    if (Trimmed(tableName_).empty()) Fail("Missing table name.");
    // At design time an in-memory table is created on opening if it does not exist yet, and
    // DestroyHandle drops it again. Creating it needs field definitions, hence the check.
    if (Designing() && inMemory_) {
        if (FieldDefs().Count() == 0)
            throw platform::rtl::Exception(
                "You must define at least one field before you can open an in-memory table at design-time");
        try {
            if (DBHandle() && !DBHandle()->TableExists(tableName_, inMemory_)) CreateTable();
        } catch (const std::exception&) {
            // The open below reports what is wrong with the table.
        }
    }
    // Forces ResolveIndex below to work from the indexes of the table being opened, not from
    // definitions read or entered earlier.
    IndexDefs().SetUpdated(false);
    std::unique_ptr<TDataCursor> cursor = NewCursor(exclusive_);
    cursor->Open();
    // Takes over what the cursor reports after opening. If it came out read-only, the property
    // stays true and later cursors start read-only until SetReadOnly changes it.
    readOnly_ = cursor->ReadOnly();
    // The handle is set for the time of ResolveIndex only, so that UpdateIndexDefs reads from this
    // cursor and does not open a second one beside it. ReleaseHandle then passes the ownership to
    // the caller.
    SetHandle(std::move(cursor));
    const std::string index = ResolveIndex();
    // An empty result stands for the primary index and needs no call on a new cursor.
    if (!index.empty()) Handle()->SetIndexName(index);
    return ReleaseHandle();
}

void TKorundTable::DestroyHandle() {
    // The lookup cursor is a clone of the handle, so it is closed before the handle goes.
    DestroyLookupCursor();
    TKorundDBDataSet::DestroyHandle();
    if (!Designing() || !inMemory_) return;
    try {
        // Undoes the design-time creation in CreateHandle. It has to follow the base call, because
        // dropping uses an exclusive cursor and the table's own one must be gone by then.
        if (DBHandle() && DBHandle()->TableExists(tableName_, inMemory_)) DropTable();
    } catch (const std::exception&) {
        // The table stays; the next design-time open uses it.
    }
}

void TKorundTable::PrepareCursor() {
    // The name returned is not needed, as CreateHandle puts the index on the cursor.
    ResolveIndex();
    ApplyMasterRange();
}

// Returns the engine's name for the chosen index, or empty for the primary one. With byFieldNames_
// set, "CustNo;Date" is first looked up as a field list and replaced by the name of the index
// found; otherwise the text is the name itself.
std::string TKorundTable::ResolveIndex() {
    if (indexText_.empty()) return {};
    IndexDefs().Update();
    const platform::db::TIndexDefs& defs = IndexDefs();
    const std::string name = byFieldNames_ ? defs.FindIndexForFields(indexText_).Name : indexText_;
    const int at = defs.IndexOf(name);
    if (at >= 0) return (defs[at].Options & platform::db::ixPrimary) ? std::string() : name;
    // The primary index has no name of its own: a name that no secondary
    // index has but that is the primary index's field list selects it (an
    // "ID" index made primary by a restructure keeps being found by "ID").
    for (const TIndexDef& d : defs.Items())
        if ((d.Options & platform::db::ixPrimary) && SameText(d.Fields, name)) return {};
    // A name that matches nothing is passed on unchanged, and the cursor's SetIndexName decides
    // about it.
    return name;
}

void TKorundTable::SetIndexName(std::string_view name) { SetIndex(name, false); }

// Shares its storage with SetIndexName, so setting one replaces the other. An empty list clears
// the flag too, which leaves an empty name and so the primary index.
void TKorundTable::SetIndexFieldNames(std::string_view names) { SetIndex(names, !names.empty()); }

void TKorundTable::SetIndex(std::string_view text, bool byFieldNames) {
    // Runs before the comparison, so on an open table even an unchanged value goes through the
    // browse mode check.
    if (Active()) CheckBrowseMode();
    if (text != indexText_ || byFieldNames != byFieldNames_) {
        if (Active()) {
            // ResolveIndex reads the members, so the new choice has to be stored before it can be
            // tested. If that throws, the old pair is put back and still describes the index in
            // use.
            const std::string saveText = indexText_;
            const bool saveBy = byFieldNames_;
            indexText_ = std::string(text);
            byFieldNames_ = byFieldNames;
            std::string index;
            try {
                index = ResolveIndex();
            } catch (...) {
                indexText_ = saveText;
                byFieldNames_ = saveBy;
                throw;
            }
            // The range bounds were made for the old index's key, and the lookup cursor was chosen
            // beside it; both go before the switch.
            ResetCursorRange();
            DestroyLookupCursor();
            try {
                Handle()->SetIndexName(index);
            } catch (...) {
                // The range is already gone at this point, so the table is closed, not left open
                // halfway. The new index text stays stored.
                Close();
                throw;
            }
            // The order counts: the index information is read first, as the master range is built
            // on the key fields of the index now in force, and the controls are told last, when
            // the cursor shows its final rows.
            ReadIndexInfo();
            ApplyMasterRange();
            CursorChanged();
            DataEvent(TDataEvent::deDataSetChange);
            return;
        }
    }
    // On a closed table nothing is checked here; CreateHandle resolves the text at the next open.
    indexText_ = std::string(text);
    byFieldNames_ = byFieldNames;
}

void TKorundTable::InternalInitFieldDefs() {
    // An open table answers from its own cursor. A closed one is opened for the moment on a
    // separate cursor, shared even when Exclusive is set, because only the field list is read.
    if (Handle()) return TKorundDBDataSet::InternalInitFieldDefs();
    TDBFlagScope flag(*this, 4);
    if (Trimmed(tableName_).empty()) Fail("Missing table name.");
    std::unique_ptr<TDataCursor> cursor = NewCursor(false);
    cursor->Open();
    FillFieldDefs(*cursor, FieldDefs());
    cursor->Close();
}

void TKorundTable::UpdateIndexDefs() {
    // Nothing is read again until someone calls SetUpdated(false), so code that changes the table
    // or its name must do that.
    if (IndexDefs().Updated()) return;
    TDBFlagScope flag(*this, 5);
    // The engine gives index fields as numbers; the field definitions are needed to turn them into
    // names.
    FieldDefs().Update();
    std::unique_ptr<TDataCursor> temporary;
    TDataCursor* cursor = Handle();
    if (!cursor) {
        if (Trimmed(tableName_).empty()) Fail("Missing table name.");
        temporary = NewCursor(false);
        temporary->Open();
        cursor = temporary.get();
    }
    platform::db::TIndexDefs& defs = IndexDefs();
    defs.Clear();
    const int count = cursor->GetIndexCount();
    // Number 0 is the primary index and is left out when the engine only supplies a default one.
    // With a count of 2 the loop visits 0, 1 and 2, or just 1 and 2.
    for (int n = cursor->HasDefaultPrimaryIndex() ? 1 : 0; n <= count; ++n) {
        const TIndexDesc d = cursor->GetIndexDefinition(static_cast<uint8_t>(n));
        TIndexDef def;
        def.Name = d.Name;
        for (int i = 0; i < d.FieldCount; ++i) {
            const int no = d.FieldNumbers[static_cast<size_t>(i)];
            for (int k = 0; k < FieldDefs().Count(); ++k) {
                const auto& fd = FieldDefs()[k];
                // A definition without a number of its own counts by its place, so the third one
                // matches number 3. As the outer loop follows the key, numbers 3 and 1 give the
                // third field's name, then the first's.
                if ((fd.FieldNo ? fd.FieldNo : k + 1) == no) {
                    if (!def.Fields.empty()) def.Fields += ';';
                    def.Fields += fd.Name;
                }
            }
        }
        // This flag, not the name, is how ResolveIndex, CreateTable and GetDetailLinkFields
        // recognise the primary index.
        if (n == 0) def.Options |= platform::db::ixPrimary;
        if (d.Descending) def.Options |= platform::db::ixDescending;
        if (d.CaseInsensitive) def.Options |= platform::db::ixCaseInsensitive;
        if (d.Unique) def.Options |= platform::db::ixUnique;
        defs.Add(def);
    }
    if (temporary) temporary->Close();
    // Set at the very end, so that a failure before it does not mark a partly filled list as
    // complete.
    defs.SetUpdated(true);
}

void TKorundTable::NavRefresh() {
    TKorundDataSet::NavRefresh();
    // The lookup cursor is separate from the dataset's, so it has to be refreshed as well.
    if (lookupCursor_) lookupCursor_->Refresh();
}

void TKorundTable::DestroyLookupCursor() {
    if (lookupCursor_) lookupCursor_->Close();
    lookupCursor_.reset();
    // Forgets the remembered search too, including a result of "no index fits".
    lookupKnown_ = false;
    lookupFields_.clear();
}

// Finds an index that can serve a lookup on keyFields and returns a cursor on it, or null when
// none fits. The last answer is kept, and lookupKnown_ tells a remembered null from a search not
// yet made.
TDataCursor* TKorundTable::GetLookupCursor(std::string_view keyFields, bool caseInsensitive) {
    if (lookupKnown_ && SameText(keyFields, lookupFields_) && caseInsensitive == lookupCaseInsensitive_)
        return lookupCursor_.get();
    DestroyLookupCursor();
    // This null is not remembered, so a call after the range has been lifted searches afresh.
    if (!Handle() || Handle()->RangeActive()) return nullptr;
    IndexDefs().Update();
    const platform::db::TIndexDefs& defs = IndexDefs();
    const std::vector<std::string> keys = platform::db::SplitFieldNames(keyFields);
    // Case sensitivity matters only for text fields and must then agree with the request: an index
    // on a numeric CustNo fits either way, one on Name only with the same setting. Descending and
    // expression indexes never fit.
    auto fits = [&](const TIndexDef& d) {
        if (d.Options & (platform::db::ixDescending | platform::db::ixExpression)) return false;
        for (const std::string& name : platform::db::SplitFieldNames(d.Fields)) {
            TField* f = FindField(name);
            if (f && platform::db::IsStringType(f->DataType()) &&
                ((d.Options & platform::db::ixCaseInsensitive) != 0) != caseInsensitive)
                return false;
        }
        return true;
    };
    const TIndexDef* chosen = nullptr;
    for (const TIndexDef& d : defs.Items())
        if (fits(d) && SameText(d.Fields, keyFields)) {
            chosen = &d;
            break;
        }
    // Without an exact match, a longer index that starts with the keys in the same order will do:
    // "CustNo" can use "CustNo;Date", but not "Date;CustNo". Indexes of equal length were settled
    // by the first pass.
    if (!chosen) {
        for (const TIndexDef& d : defs.Items()) {
            const std::vector<std::string> names = platform::db::SplitFieldNames(d.Fields);
            if (!fits(d) || names.size() <= keys.size()) continue;
            bool begins = true;
            for (size_t i = 0; i < keys.size() && begins; ++i) begins = SameText(names[i], keys[i]);
            if (begins) {
                chosen = &d;
                break;
            }
        }
    }
    if (chosen) {
        // A clone has its own index and position, so lookups do not move the dataset's record.
        lookupCursor_ = Handle()->CloneCursor();
        lookupCursor_->SetIndexName(chosen->Name);
    }
    lookupFields_ = std::string(keyFields);
    lookupCaseInsensitive_ = caseInsensitive;
    lookupKnown_ = true;
    return lookupCursor_.get();
}

// ---- master link

platform::db::TDataSource* TKorundTable::MasterSource() const { return masterLink_.DataSource(); }

void TKorundTable::SetMasterSource(platform::db::TDataSource* source) {
    // Checked before the link is touched, so a refused source leaves the present one in place.
    // Null removes the link.
    if (source && source->IsLinkedTo(this)) Fail("Circular data links are not allowed.");
    masterLink_.SetDataSource(source);
}

void TKorundTable::SetMasterFields(std::string_view names) { masterLink_.SetFieldNames(std::string(names)); }

void TKorundTable::ApplyMasterRange() {
    // Without an active link or link fields this does nothing. Unlike MasterChanged it leaves
    // positioning to the caller.
    if (masterLink_.Active() && !masterLink_.Fields().empty()) {
        SetLinkRanges(masterLink_.Fields());
        SetCursorRange();
    }
}

void TKorundTable::MasterChanged() {
    if (!Active()) return;
    CheckBrowseMode();
    SetLinkRanges(masterLink_.Fields());
    // Goes to the first record only when SetCursorRange returns true, so otherwise the detail
    // keeps its place.
    if (SetCursorRange()) First();
}

void TKorundTable::MasterDisabled() {
    if (!Active()) return;
    CheckBrowseMode();
    // With the range lifted the rows differ, and the controls are told so; if there was none to
    // lift, nothing is announced.
    if (ResetCursorRange()) {
        CursorChanged();
        DataEvent(TDataEvent::deDataSetChange);
    }
}

void TKorundTable::DoOnNewRecord() {
    // Puts the master's values into the index fields, pair by pair, so that the new record belongs
    // to the current master. The shorter list sets the limit: master field CustNo with index
    // "CustNo;Date" fills CustNo and leaves Date alone. The base call comes afterwards, so it sees
    // the values already filled in.
    if (masterLink_.Active() && !masterLink_.Fields().empty()) {
        const auto& master = masterLink_.Fields();
        for (size_t i = 0; i < master.size() && static_cast<int>(i) < IndexFieldCount(); ++i)
            GetIndexField(static_cast<int>(i)).SetValue(master[i]->Value());
    }
    TKorundDBDataSet::DoOnNewRecord();
}

void TKorundTable::GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {
    // Cleared first, so both lists come back empty when there is no master dataset or no master
    // field.
    masterFields.clear();
    detailFields.clear();
    TDataSet* master = MasterSource() ? MasterSource()->DataSet() : nullptr;
    if (!master || MasterFields().empty()) return;
    masterFields = master->GetFieldList(MasterFields());
    IndexDefs().Update();
    const platform::db::TIndexDefs& defs = IndexDefs();
    const TIndexDef* index = nullptr;
    // The index is sought by name, then by field list, and the primary one is the last resort. A
    // name that is not found gives -1 and falls through to the next step.
    if (const int at = IndexName().empty() ? -1 : defs.IndexOf(IndexName()); at >= 0) index = &defs[at];
    if (!index && !IndexFieldNames().empty()) index = defs.GetIndexForFields(IndexFieldNames(), false);
    for (const TIndexDef& d : defs.Items())
        if (!index && (d.Options & platform::db::ixPrimary)) index = &d;
    // All fields of the index are returned, so this list can be longer than the master's: "CustNo"
    // against "CustNo;Date" gives one and two.
    if (index) detailFields = GetFieldList(index->Fields);
}

// ---- streaming

void TKorundTable::WriteProperties(platform::rtl::TBinaryObjectWriter& writer) const {
    TKorundDBDataSet::WriteProperties(writer);
    platform::db::WriteBooleanProperty(writer, "Exclusive", exclusive_, false);
    // Definitions are written only on request and when there are some. StoreDefs itself follows
    // further down, so on reading it is set after the lists have been filled.
    if (StoreDefs && FieldDefs().Count() > 0) {
        writer.WritePropName("FieldDefs");
        platform::db::WriteFieldDefs(writer, FieldDefs());
    }
    if (StoreDefs && IndexDefs().Count() > 0) {
        writer.WritePropName("IndexDefs");
        platform::db::WriteIndexDefs(writer, IndexDefs());
    }
    platform::db::WriteTextProperty(writer, "IndexFieldNames", IndexFieldNames());
    platform::db::WriteTextProperty(writer, "IndexName", IndexName());
    platform::db::WriteTextProperty(writer, "MasterFields", MasterFields());
    platform::db::WriteReferenceProperty(writer, "MasterSource", MasterSource());
    platform::db::WriteBooleanProperty(writer, "ReadOnly", readOnly_, false);
    platform::db::WriteBooleanProperty(writer, "StoreDefs", StoreDefs, false);
    platform::db::WriteTextProperty(writer, "TableName", tableName_);
}

bool TKorundTable::ReadProperty(std::string_view name, const platform::rtl::TStreamValue& value) {
    // Values go through the ordinary setters where there is one. MasterSource is only noted by
    // name, as the component it names may not have been read yet; Loaded resolves it.
    if (SameText(name, "Exclusive")) SetExclusive(platform::db::BooleanOf(value));
    else if (SameText(name, "FieldDefs")) platform::db::ReadFieldDefs(value, FieldDefs());
    else if (SameText(name, "IndexDefs")) platform::db::ReadIndexDefs(value, IndexDefs());
    else if (SameText(name, "IndexFieldNames")) SetIndexFieldNames(platform::db::TextOf(value));
    else if (SameText(name, "IndexName")) SetIndexName(platform::db::TextOf(value));
    else if (SameText(name, "MasterFields")) SetMasterFields(platform::db::TextOf(value));
    else if (SameText(name, "MasterSource")) streamedMasterSource_ = platform::db::ReferenceOf(value);
    else if (SameText(name, "ReadOnly")) SetReadOnly(platform::db::BooleanOf(value));
    else if (SameText(name, "StoreDefs")) StoreDefs = platform::db::BooleanOf(value);
    else if (SameText(name, "TableName")) SetTableName(platform::db::TextOf(value));
    else return TKorundDBDataSet::ReadProperty(name, value);
    return true;
}

void TKorundTable::Loaded() {
    TKorundDBDataSet::Loaded();
    using platform::db::TDataSource;
    // An unresolved reference leaves the link as it is, and a resolved one still passes the check
    // for circular links.
    if (auto* source = platform::db::ResolveReference<TDataSource>(*this, streamedMasterSource_)) SetMasterSource(source);
}

// ---- maintenance

void TKorundTable::CreateTable() {
    CheckInactive();
    // Without definitions the table is made from the dataset's field components. Only data fields
    // count, as calculated and lookup fields have no column in the table.
    if (FieldDefs().Count() == 0) {
        for (int i = 0; i < FieldCount(); ++i)
            if (Fields(i).FieldKind == platform::db::TFieldKind::fkData) FieldDefs().Add(Fields(i).Def());
    }
    TDBFlagScope flag(*this, 3);
    std::unique_ptr<TDataCursor> cursor = NewCursor(true);
    // Overrides the ReadOnly property, which NewCursor has passed on, for this one cursor.
    cursor->SetReadOnly(false);
    TTableDefinition def;
    const platform::db::TFieldDefs& fields = FieldDefs();
    for (int i = 0; i < fields.Count() && i < MaxTableFields; ++i) {
        const auto& fd = fields[i];
        // Fields are numbered from 1 by their place, and toDesc below uses the same place plus 1
        // for the keys. The two must stay in step.
        def.Fields.push_back(FieldDescOf(static_cast<uint16_t>(i + 1), fd.Name, fd.DataType, fd.Size, fd.Required));
    }
    // Works on a copy, so IndexDefs keeps its order. A list ByName, Primary, ByDate becomes
    // Primary, ByName, ByDate, with the secondaries in their given order.
    std::vector<TIndexDef> indexes = IndexDefs().Items();
    std::stable_partition(indexes.begin(), indexes.end(),
                          [](const TIndexDef& d) { return (d.Options & platform::db::ixPrimary) != 0; });
    auto toDesc = [&](const TIndexDef& d) {
        TIndexDesc x;
        x.Name = d.Name.substr(0, MaxIndexNameLength);
        SetIndexDescOptions(x, d.Options, icNone);
        for (const std::string& name : platform::db::SplitFieldNames(d.Fields)) {
            if (x.FieldCount >= MaxIndexFields) break;
            const int at = fields.IndexOf(name);
            // Raised while the definition is still being put together, before the engine has
            // created anything.
            if (at < 0) Fail("Field '" + name + "' not found");
            x.FieldNumbers[x.FieldCount++] = static_cast<uint16_t>(at + 1);
        }
        return x;
    };
    size_t first = 0;
    if (!indexes.empty() && (indexes[0].Options & platform::db::ixPrimary)) {
        def.Primary = toDesc(indexes[0]);
        first = 1;
    }
    for (size_t i = first; i < indexes.size(); ++i) def.Secondaries.push_back(toDesc(indexes[i]));
    def.TextIndex.Name = "Sys Text";
    def.TextIndex.Compression = icFull;
    def.BlobBlockSize = 512;
    def.UserMajorVersion = 1;
    def.UserMinorVersion = 0;
    cursor->CreateTable(def, /*overwrite=*/false);
}

void TKorundTable::DeleteTable() {
    CheckInactive();
    // The check for a closed table sits here and not in DropTable, because DestroyHandle calls
    // DropTable in the middle of closing.
    DropTable();
}

void TKorundTable::DropTable() {
    TDBFlagScope flag(*this, 3);
    std::unique_ptr<TDataCursor> cursor = NewCursor(true);
    cursor->DeleteTable();
}

void TKorundTable::RestructureTable(uint16_t localeId, uint16_t sortId, uint16_t userMajorVersion,
                                    uint16_t userMinorVersion, bool encrypted, std::string_view password,
                                    std::string_view description, uint16_t blobBlockSize, int32_t lastAutoIncValue,
                                    std::string_view textIndexFields,
                                    const std::vector<std::string>& textIndexStopWords,
                                    std::string_view textIndexSpaceChars, std::string_view textIndexIncludeChars,
                                    bool noBackup) {
    CheckInactive();
    TDBFlagScope flag(*this, 3);
    std::unique_ptr<TDataCursor> cursor = NewCursor(true);
    cursor->SetReadOnly(false);
    TRestructureDefinition request;
    TTableDefinition& def = request.Table;
    const TRestructureFieldDefs& fields = restructureFields_;
    for (int i = 0; i < fields.Count() && i < MaxTableFields; ++i) {
        const TRestructureFieldDef& fd = fields.Items(i);
        // Unlike in CreateTable the number comes from the definition and not from its place, and
        // the indexes below refer to fields by that same number.
        TFieldDesc d = FieldDescOf(fd.FieldNo, fd.Name, fd.DataType, fd.Size, fd.Required);
        d.CharCase = fd.CharCase;
        d.Description = fd.Description.substr(0, MaxFieldDescriptionLength);
        d.DefaultValue = fd.DefaultValue.substr(0, MaxFieldValueTextLength);
        d.MinValue = fd.MinValue.substr(0, MaxFieldValueTextLength);
        d.MaxValue = fd.MaxValue.substr(0, MaxFieldValueTextLength);
        def.Fields.push_back(d);
    }
    // A primary definition after the first place goes first.
    const TRestructureIndexDefs& given = restructureIndexes_;
    // The pointers go into restructureIndexes_, which must not change until the definitions have
    // been built from them.
    std::vector<const TRestructureIndexDef*> order;
    for (int i = 0; i < given.Count(); ++i) order.push_back(&given.Items(i));
    std::stable_partition(order.begin(), order.end(),
                          [](const TRestructureIndexDef* d) { return (d->Options & platform::db::ixPrimary) != 0; });
    auto toDesc = [&](const TRestructureIndexDef& d) {
        TIndexDesc x;
        x.Name = d.Name.substr(0, MaxIndexNameLength);
        SetIndexDescOptions(x, d.Options, d.Compression);
        for (const std::string& name : platform::db::SplitFieldNames(d.Fields)) {
            if (x.FieldCount >= MaxIndexFields) break;
            x.FieldNumbers[x.FieldCount++] = fields.Find(name).FieldNo;
        }
        return x;
    };
    size_t first = 0;
    if (!order.empty() && (order[0]->Options & platform::db::ixPrimary)) {
        def.Primary = toDesc(*order[0]);
        first = 1;
    }
    for (size_t i = first; i < order.size(); ++i) def.Secondaries.push_back(toDesc(*order[i]));
    def.TextIndex.Name = "Sys Text";
    def.TextIndex.Compression = icFull;
    for (const std::string& name : platform::db::SplitFieldNames(textIndexFields)) {
        if (def.TextIndex.FieldCount >= MaxIndexFields) break;
        def.TextIndex.FieldNumbers[def.TextIndex.FieldCount++] = fields.Find(name).FieldNo;
    }
    // 0xFFFF means "keep what the table has", separately for each of the two: with 0xFFFF and 5,
    // only the locale is read from the table. The probe is closed before the restructure starts,
    // as both cursors are exclusive.
    if (localeId == 0xFFFF || sortId == 0xFFFF) {
        std::unique_ptr<TDataCursor> probe = NewCursor(true);
        probe->Open();
        if (localeId == 0xFFFF) localeId = probe->Table()->LocaleLanguageId();
        if (sortId == 0xFFFF) sortId = probe->Table()->LocaleSortId();
        probe->Close();
    }
    def.LanguageId = localeId;
    def.SortId = sortId;
    def.BlobBlockSize = blobBlockSize;
    def.Description = std::string(description);
    def.Password = std::string(password);
    def.Encrypted = encrypted;
    def.UserMajorVersion = userMajorVersion;
    def.UserMinorVersion = userMinorVersion;
    // An empty list keeps the stop words the request starts with, and the characters below are
    // added to the sets already in it.
    if (!textIndexStopWords.empty()) request.TextIndex.StopWords = textIndexStopWords;
    for (unsigned char c : textIndexSpaceChars) request.TextIndex.SpaceChars.Include(c);
    for (unsigned char c : textIndexIncludeChars) request.TextIndex.IncludeChars.Include(c);
    request.LastAutoIncValue = lastAutoIncValue;
    request.NoBackup = noBackup;
    // The callbacks are installed only for handlers that are assigned, since calling an empty
    // std::function throws. They run inside RestructureTable below.
    if (OnRestructureProgress)
        cursor->RestructureProgressCallback = [this](TDataCursor&, uint16_t percent) { OnRestructureProgress(*this, percent); };
    if (OnDataLost)
        cursor->DataLostCallback = [this](TDataCursor&, TDataLossCause cause, std::string_view context, bool& go,
                                          bool& stop) { OnDataLost(*this, cause, std::string(context), go, stop); };
    cursor->RestructureTable(request);
    // The table now has a new layout, so what was read from the old one is marked stale. If the
    // restructure throws, these lines are skipped and the definitions stay as they were.
    restructureFields_.SetUpdated(false);
    FieldDefs().SetUpdated(false);
    IndexDefs().SetUpdated(false);
}

bool TKorundTable::Exists() {
    // An open table exists without asking the engine. A blank name or a missing database handle
    // gives false where other methods raise an error.
    if (Active()) return true;
    if (Trimmed(tableName_).empty()) return false;
    TDBFlagScope flag(*this, 3);
    return DBHandle() && DBHandle()->TableExists(tableName_, inMemory_);
}

}  // namespace korund
