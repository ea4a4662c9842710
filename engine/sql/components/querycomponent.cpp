/*
 * Runs SQL with parameters as a dataset on top of an engine statement object. A text change goes
 * through SetSQL, which closes and unprepares before SqlChanged derives the text to prepare and
 * the parameter list. Open and ExecSQL meet in PrepareStatement and Execute: the first makes the
 * statement when there is none, the second packs the parameters into descriptors and a value
 * buffer and runs it. The statement owns the result cursor and the dataset borrows it, so
 * Disconnect closes before it unprepares. Flag 0 holds the database for a run or an open dataset,
 * flag 1 for a prepared query.
 */
#include "engine/sql/components/querycomponent.h"

#include <cstring>

#include "engine/storage/descriptors.h"
#include "engine/storage/errors.h"
#include "platform/db/componentfiler.h"

namespace korund {

using platform::db::TDataEvent;
using platform::db::TFieldType;
using platform::db::TParam;

namespace {

[[noreturn]] void Fail(const std::string& message) { throw EDatabaseError(message); }

// Texts longer than this go to the engine as BLOB values.
constexpr size_t MaxStringParamLength = 250;
// The value offsets of the parameter descriptors are 16 bits wide: a
// parameter buffer beyond them is refused, never wrapped.
constexpr size_t MaxParamBufferSize = 0xFFFF;

// Breaks go between lines, with none at the end: "a" and "b" give four characters, a, CR, LF, b.
// No lines give an empty text.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) text += "\r\n";
        text += lines[i];
    }
    return text;
}

// The lines as one text: a single line as it is, more joined in room.
std::string_view JoinedView(const std::vector<std::string>& lines, std::string& room) {
    // The view points into lines or into room, so both must stay alive and unchanged while it is
    // used.
    if (lines.size() == 1) return lines[0];
    room = Joined(lines);
    return room;
}

}  // namespace

TKorundQuery::TKorundQuery(TComponent* owner) : TKorundDBDataSet(owner), dataLink_(*this) {}

TKorundQuery::~TKorundQuery() {
    try {
        // Done here because virtual calls made from a base destructor no longer reach this class's
        // overrides. An exception leaving a destructor would end the program, so it goes to the
        // application's handler instead.
        Disconnect();
    } catch (const std::exception& e) {
        platform::db::HandleApplicationException(e);
    }
    // The link calls back into the query, so it is detached while the query's members still exist.
    dataLink_.SetDataSource(nullptr);
}

void TKorundQuery::SetSQL(const std::vector<std::string>& lines) {
    // The same text leaves an open or prepared query as it is.
    if (lines == sql_) return;
    Disconnect();
    sql_ = lines;
    SqlChanged();
}

void TKorundQuery::SetSQL(std::vector<std::string>&& lines) {
    if (lines == sql_) return;
    Disconnect();
    sql_ = std::move(lines);
    SqlChanged();
}

void TKorundQuery::SetSQLText(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // The test is <= so that the text after the last break counts as a line too. "a\r\nb\n" gives
    // "a", "b" and an empty third line, which is dropped below; "a\r\nb" gives the same two lines.
    // An empty text ends as no lines at all.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    SetSQL(std::move(lines));
}

void TKorundQuery::AddSQL(std::string_view line) {
    // A copy is extended, not sql_ itself: SetSQL compares the new lines with sql_ and would take
    // a change made in place for no change.
    std::vector<std::string> lines = sql_;
    lines.emplace_back(line);
    SetSQL(std::move(lines));
}

void TKorundQuery::SqlChanged() {
    // While a stream is loading, the parameters come from "ParamData". The text is therefore
    // parsed without touching params_, and a "Data" buffer already read is kept.
    if (Loading()) {
        platform::db::TParams scan;
        text_ = scan.ParseSQL(Joined(sql_), false);
        return;
    }
    // SetSQL closed and unprepared the query before the text changed.
    data_.reset();
    if (ParamCheck || Designing()) {
        // The new list is parsed apart from params_, so the old values are still there to be
        // carried over by name. Going from ":a :b" to ":b :c" keeps the value of b, drops a and
        // leaves c without one.
        platform::db::TParams fresh;
        std::string joined;
        text_ = fresh.ParseSQL(JoinedView(sql_, joined), true);
        fresh.AssignValues(params_);
        params_ = std::move(fresh);
    } else {
        text_ = Joined(sql_);
    }
    DataEvent(TDataEvent::dePropertyChange);
}

void TKorundQuery::SetMaxRowCount(int32_t n) {
    maxRowCount_ = n;
    // An existing statement gets the limit at once; otherwise PrepareStatement hands it over
    // later.
    if (statement_) statement_->SetMaxRowCount(n);
}

void TKorundQuery::SetReadOnly(bool value) {
    // Only a real change needs the query closed; setting the present value again is allowed while
    // it is open.
    if (value != readOnly_) CheckInactive();
    readOnly_ = value;
}

void TKorundQuery::SetDataSource(platform::db::TDataSource* source) {
    // A source that leads back here would make the query wait on its own rows for its parameters.
    // Null passes the test and removes the link.
    if (source && source->IsLinkedTo(this)) Fail("Circular data links are not allowed.");
    dataLink_.SetDataSource(source);
}

void TKorundQuery::Prepare() {
    // The database stays bound while the query is prepared (flag 1), so a
    // prepared query keeps its statement across Close and Open.
    const bool wasPrepared = DBFlag(1);
    SetDBFlag(1, true);
    try {
        PrepareStatement();
    } catch (...) {
        // A failed first Prepare gives the database back, while a query that was already prepared
        // keeps its hold on it.
        if (!wasPrepared) SetDBFlag(1, false);
        throw;
    }
}

void TKorundQuery::PrepareStatement() {
    if (Handle()) Fail("Operation bei ge\xF6" "ffneter Datenmenge nicht ausf\xFChrbar");
    // A prepared statement is used again as it is, so RequestLive takes effect with the next
    // statement made.
    if (statement_) return;
    if (text_.size() < 2) Fail("No SQL statement available");
    // Kept in a local until Prepare has succeeded: if it throws, statement_ stays null and
    // Prepared() stays false.
    auto statement = std::make_unique<TQueryStatement>(DBHandle());
    statement->LiveResultWanted = RequestLive;
    // Opening the dataset sets the result to its first row.
    statement->CallerPositionsResult = true;
    statement->SetMaxRowCount(maxRowCount_);
    // The lambda captures nothing, so the session travels as the user pointer. The callback
    // answers 1 when RequestPassword succeeds and 0 when it does not.
    if (TKorundSession* session = DBSession())
        statement->SetCallback(session, [](void* user, TQueryStatement&) {
            return static_cast<TKorundSession*>(user)->RequestPassword() ? 1 : 0;
        });
    statement->Prepare(text_);
    statement_ = std::move(statement);
}

// result_ points to a cursor the statement owns and must be cleared with it. The base SetDBFlag is
// called directly, as the statement this class's override would drop is already gone.
void TKorundQuery::UnPrepare() {
    statement_.reset();
    result_ = nullptr;
    TKorundDBDataSet::SetDBFlag(1, false);
}

void TKorundQuery::Disconnect() {
    // Close comes first because an open dataset still uses the statement's cursor.
    Close();
    UnPrepare();
}

void TKorundQuery::SetDBFlag(int flag, bool value) {
    if (!value && DBFlag(flag)) {
        // Releasing the last flag unprepares: the statement goes before the
        // database it works on.
        int others = 0;
        // Counts the other flags still held. Releasing flag 0 while flag 1 is set finds one, so a
        // prepared query keeps its statement; with no other flag set the statement goes.
        for (int f = 0; f < 16; ++f) others += f != flag && DBFlag(f);
        if (others == 0) {
            statement_.reset();
            result_ = nullptr;
        }
    }
    TKorundDBDataSet::SetDBFlag(flag, value);
}

// A static function, since the statement takes a plain pointer and an owner. The handler gets
// abort by reference, so what it sets there goes back to the statement.
void TKorundQuery::Progress(void* owner, TQueryStatement&, int percentDone, bool& abort) {
    auto* self = static_cast<TKorundQuery*>(owner);
    if (self->OnQueryProgress) self->OnQueryProgress(*self, static_cast<uint16_t>(percentDone), abort);
}

void TKorundQuery::RefreshParams() {
    DisableControls();
    try {
        TDataSet* master = DataSource() ? DataSource()->DataSet() : nullptr;
        // Called by the link when the master opens, closes or moves. Closing and opening again
        // makes Execute read the master's fields anew. In dsSetKey the master's fields hold search
        // values and not a row, so nothing is run then.
        if (Active() && master && master->Active() && master->State() != TDataSetState::dsSetKey) {
            Close();
            Open();
        }
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
}

TDataCursor* TKorundQuery::Execute() {
    if (TDataSet* master = DataSource() ? DataSource()->DataSet() : nullptr) {
        master->FieldDefs().Update();
        for (int i = 0; i < params_.Count(); ++i) {
            TParam& p = params_[i];
            // A bound parameter keeps its own value; the master fills just the others. One with no
            // master field of its name stays as it is.
            if (p.Bound) continue;
            if (TField* f = master->FindField(p.Name())) p.AssignField(*f);
        }
    }
    const int count = params_.Count();
    if (count > MaxTableFields) Fail("Too many parameters");
    const auto n = static_cast<size_t>(count);
    // Only texts and BLOBs need their text (its length decides the slot).
    std::vector<std::string>& texts = runTexts_;
    texts.resize(n);
    for (std::string& text : texts) text.clear();
    // First the sizes and offsets, then the values.
    std::vector<TParamSlot>& slots = runSlots_;
    slots.assign(n, TParamSlot{});
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
        TParam& p = params_[i];
        TParamSlot& s = slots[static_cast<size_t>(i)];
        const TEngineFieldType t = EngineTypeOf(p.DataType);
        // A parameter whose type has no engine counterpart, such as one never given a value or
        // type, stops the run before anything is sent.
        if (t.Type == 0) Fail("No value for parameter '" + p.Name() + "'");
        const bool isText = p.DataType == TFieldType::ftString || p.DataType == TFieldType::ftFixedChar;
        const bool isBlob = platform::db::IsBlobType(p.DataType);
        std::string& text = texts[static_cast<size_t>(i)];
        if (isText || isBlob || t.Type == ftString) text = p.AsString();
        // A text of 250 bytes stays in its slot, while one of 251 goes as a BLOB with the memo
        // subtype. Real BLOB parameters keep their own subtype whatever their length.
        const bool longText = isText && text.size() > MaxStringParamLength;
        s.Blob = longText || isBlob;
        s.Type = s.Blob ? uint8_t{ftBlob} : t.Type;
        s.SubType = s.Blob ? (longText ? uint8_t{fstMemo} : t.SubType) : t.SubType;
        s.Size = s.Blob ? ParamBlobSlotSize : static_cast<size_t>(p.GetDataSize());
        s.Offset = total;
        // The extra byte is the null flag in front of each value. A 4-byte value at offset 0 has
        // its flag at 0 and its data at 1 to 4, so the next slot starts at 5.
        total += s.Size + 1;
        if (total > MaxParamBufferSize) Fail("The parameter values are too large");
    }
    bool sameNames = paramNames_.size() == n;
    for (size_t i = 0; sameNames && i < n; ++i) sameNames = paramNames_[i] == params_[static_cast<int>(i)].Name();
    // The descriptors depend on names, types, sizes and offsets but not on values. A run that
    // differs in values alone sends the stored ones again; a text that changes its slot size
    // forces a rebuild.
    if (!sameNames || slots != paramSlots_ || paramDescriptors_.size() != n * ParamDescriptorSize) {
        // Slots and names are cleared first and filled last. If building throws halfway, the next
        // run finds no match and builds again instead of sending half-made descriptors.
        paramSlots_.clear();
        paramNames_.clear();
        paramDescriptors_.assign(n * ParamDescriptorSize, 0);
        for (int i = 0; i < count; ++i) {
            const TParamSlot& s = slots[static_cast<size_t>(i)];
            TFieldDesc d;
            d.FieldNo = static_cast<uint16_t>(i + 1);
            d.Name = params_[i].Name().substr(0, MaxFieldNameLength);
            d.FieldType = s.Type;
            d.SubType = s.SubType;
            d.PhysicalScale = s.Type == ftBCD ? 4 : 0;
            d.PhysicalSize = static_cast<uint8_t>(s.Blob ? 8 : s.Size);
            // Points at the flag byte, with the value right behind it. The size check above keeps
            // it within 16 bits.
            d.NullOffset = static_cast<uint16_t>(s.Offset);
            d.ToBytes(paramDescriptors_.data() + static_cast<size_t>(i) * ParamDescriptorSize);
        }
        for (int i = 0; i < count; ++i) paramNames_.push_back(params_[i].Name());
        paramSlots_ = slots;
    }
    const std::vector<uint8_t>& descriptors = paramDescriptors_;
    std::vector<uint8_t>& values = runValues_;
    // Zeroing matters: bytes not written below, such as the rest of a short text, must not carry
    // over from an earlier run.
    values.assign(total, 0);
    for (int i = 0; i < count; ++i) {
        TParam& p = params_[i];
        const TParamSlot& s = slots[static_cast<size_t>(i)];
        uint8_t* slot = values.data() + s.Offset;
        if (s.Blob) {
            const std::string& text = texts[static_cast<size_t>(i)];
            const auto length = static_cast<uint32_t>(text.size());
            // The length goes lowest byte first: 300 is 0x12C and is stored as 2C 01 00 00.
            for (int b = 0; b < 4; ++b) slot[1 + b] = static_cast<uint8_t>(length >> (8 * b));
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
            // This stores the address of the text, not its bytes. The strings in runTexts_ must
            // therefore stay unchanged until the statement has run.
            std::memcpy(slot + 5, &bytes, sizeof bytes);
            slot[0] = p.IsNull() ? 0 : 1;
            continue;
        }
        if (s.Type == ftString) {
            // Trailing blanks are cut, so "ab  " is sent as "ab", and a text that is empty or all
            // blanks is sent as null. Copying at most Size - 1 bytes leaves the slot's last byte
            // zero.
            std::string_view text = texts[static_cast<size_t>(i)];
            while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
            std::memcpy(slot + 1, text.data(), std::min(text.size(), s.Size - 1));
            slot[0] = text.empty() ? 0 : 1;
            continue;
        }
        slot[0] = platform::db::VariantToNative(p.DataType, 0, p.Value(), slot + 1) ? 1 : 0;
    }
    // Without a handler nobody hears of the progress.
    if (OnQueryProgress) statement_->SetProgressCallback(this, &TKorundQuery::Progress);
    else statement_->SetProgressCallback(nullptr, nullptr);
    TDataCursor* result = nullptr;
    try {
        statement_->Execute(result, count, descriptors, values, OnQueryProgress != nullptr);
    } catch (const EKorundEngineError& e) {
        // After a parse error the statement is dropped, so the next run prepares a new one. Other
        // errors leave it in place.
        if (e.ErrorCode == KORUND_SQLPARSE) UnPrepare();
        throw;
    }
    if (result && result->ReadOnly()) readOnly_ = true;
    // Copied now, because the statement may be dropped right after a run while RowsAffected and
    // ExecutionTime can still be asked.
    rowsAffected_ = statement_->RowsAffected();
    executionTime_ = statement_->ExecutionTime();
    return result;
}

void TKorundQuery::ExecSQL() {
    CheckInactive();
    SetDBFlag(0, true);
    try {
        if (sql_.empty()) Fail("No SQL statement available");
        PrepareStatement();
        TDataCursor* result = Execute();
        if (statement_ && statement_->Kind() == skSelect && result) {
            // Tells InternalOpen that result_ is already there, so the SELECT is not run a second
            // time. It is reset on both ways out, or a later Open would take an old result for a
            // new one.
            executing_ = true;
            result_ = result;
            try {
                Open();
            } catch (...) {
                executing_ = false;
                throw;
            }
            executing_ = false;
        } else {
            // Nothing stays open, so the run's hold on the database ends. Unless another flag is
            // set, this also drops the statement.
            SetDBFlag(0, false);
        }
    } catch (...) {
        SetDBFlag(0, false);
        throw;
    }
}

void TKorundQuery::InternalOpen() {
    SetDBFlag(0, true);
    try {
        if (!executing_) {
            if (sql_.empty()) Fail("No SQL statement available");
            PrepareStatement();
            // A statement that yields no rows is not run by Open.
            if (statement_->Kind() != skSelect) Fail("Error creating table handle.");
            result_ = Execute();
        }
        if (!result_) Fail("Error creating table handle.");
        // Borrowed, since the statement owns the cursor and the dataset must not free it. The base
        // class opens on this handle below, so it has to be set before.
        SetBorrowedHandle(result_);
    } catch (...) {
        SetDBFlag(0, false);
        throw;
    }
    TKorundDBDataSet::InternalOpen();
}

// No cursor is made here: InternalOpen supplies the statement's own.
std::unique_ptr<TDataCursor> TKorundQuery::CreateHandle() { return nullptr; }

void TKorundQuery::GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {
    masterFields.clear();
    detailFields.clear();
    TDataSet* master = DataSource() ? DataSource()->DataSet() : nullptr;
    if (!master) return;
    for (int i = 0; i < params_.Count(); ++i) {
        TField* field = master->FindField(params_[i].Name());
        if (!field) continue;
        masterFields.push_back(field);
        if (TField* own = FindField(params_[i].Name())) detailFields.push_back(own);
    }
}

// ---- streaming

void TKorundQuery::WriteProperties(platform::rtl::TBinaryObjectWriter& writer) const {
    TKorundDBDataSet::WriteProperties(writer);
    platform::db::WriteReferenceProperty(writer, "DataSource", DataSource());
    platform::db::WriteIntegerProperty(writer, "MaxRowCount", maxRowCount_);
    platform::db::WriteBooleanProperty(writer, "ParamCheck", ParamCheck, true);
    platform::db::WriteBooleanProperty(writer, "ReadOnly", readOnly_, false);
    platform::db::WriteBooleanProperty(writer, "RequestLive", RequestLive, false);
    platform::db::WriteLinesProperty(writer, "SQL.Strings", sql_);
    // Written after the SQL lines because, outside loading, setting a new text discards the
    // buffer.
    if (data_) {
        writer.WritePropName("Data");
        writer.WriteBinary(*data_);
    }
    if (params_.Count() > 0) {
        writer.WritePropName("ParamData");
        platform::db::WriteParams(writer, params_);
    }
}

bool TKorundQuery::ReadProperty(std::string_view name, const platform::rtl::TStreamValue& value) {
    using platform::db::SameText;
    // Just the name is kept, since the component it refers to may not have been read yet; Loaded
    // looks it up.
    if (SameText(name, "DataSource")) streamedDataSource_ = platform::db::ReferenceOf(value);
    else if (SameText(name, "MaxRowCount")) SetMaxRowCount(static_cast<int32_t>(platform::db::IntegerOf(value)));
    else if (SameText(name, "ParamCheck")) ParamCheck = platform::db::BooleanOf(value);
    else if (SameText(name, "ReadOnly")) SetReadOnly(platform::db::BooleanOf(value));
    else if (SameText(name, "RequestLive")) RequestLive = platform::db::BooleanOf(value);
    else if (SameText(name, "SQL.Strings")) SetSQL(platform::db::LinesOf(value));
    else if (SameText(name, "Data")) {
        if (value.type != platform::rtl::TValueType::vaBinary) platform::db::RaiseInvalidPropertyValue();
        data_ = value.text;
    } else if (SameText(name, "ParamData")) platform::db::ReadParams(value, params_);
    else return TKorundDBDataSet::ReadProperty(name, value);
    return true;
}

void TKorundQuery::Loaded() {
    TKorundDBDataSet::Loaded();
    using platform::db::TDataSource;
    // A name that cannot be resolved leaves the link as it is.
    if (auto* source = platform::db::ResolveReference<TDataSource>(*this, streamedDataSource_)) SetDataSource(source);
}

}  // namespace korund
