#include "platform/db/dataset.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/floattext.h"

namespace platform::db {

namespace {

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && platform::rtl::UpperCaseCp1252(a) == platform::rtl::UpperCaseCp1252(b);
}

// The CP1252 upper-case table, looked up once.
struct TUpperTable {
    unsigned char upper[256];
    TUpperTable() {
        for (int c = 0; c < 256; ++c) upper[c] = platform::rtl::UpperCp1252(static_cast<unsigned char>(c));
    }
};
const TUpperTable& UpperTable() {
    static const TUpperTable table;
    return table;
}

int CompareText(std::string_view a, std::string_view b, bool caseInsensitive) {
    const size_t n = std::min(a.size(), b.size());
    if (!caseInsensitive) {
        const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
        if (c) return c < 0 ? -1 : 1;
    } else {
        const unsigned char* upper = UpperTable().upper;
        for (size_t i = 0; i < n; ++i) {
            const unsigned char x = upper[static_cast<unsigned char>(a[i])], y = upper[static_cast<unsigned char>(b[i])];
            if (x != y) return x < y ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool IsNumber(const TVariant& v) {
    return std::holds_alternative<bool>(v) || std::holds_alternative<int64_t>(v) || std::holds_alternative<double>(v);
}

}  // namespace

// ---------------------------------------------------------------- TComponent

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
    // Owned components go first, the last created first.
    while (!components_.empty()) {
        TComponent* c = components_.back();
        components_.pop_back();
        c->owner_ = nullptr;
        delete c;
    }
    if (owner_) std::erase(owner_->components_, this);
}

TComponent* TComponent::FindComponent(std::string_view name) const {
    for (TComponent* c : components_)
        if (SameText(c->Name(), name)) return c;
    return nullptr;
}

// ---------------------------------------------------------------- values

std::string VarToStr(const TVariant& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
    if (const auto* i = std::get_if<int64_t>(&v)) return platform::rtl::IntToStr(*i);
    if (const auto* d = std::get_if<double>(&v)) return platform::rtl::FloatToStr(*d);
    return {};
}

int64_t VarToInt(const TVariant& v) {
    if (const auto* i = std::get_if<int64_t>(&v)) return *i;
    if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    if (const auto* d = std::get_if<double>(&v)) {
        if (!std::isfinite(*d) || std::fabs(*d) > 9.2e18) throw EDatabaseError("Invalid variant type conversion");
        return static_cast<int64_t>(std::llround(*d));
    }
    if (const auto* s = std::get_if<std::string>(&v)) {
        long long value = 0;
        if (!platform::rtl::TryStrToInt64(*s, value))
            throw EDatabaseError("'" + *s + "' is not a valid integer value");
        return value;
    }
    return 0;
}

double VarToFloat(const TVariant& v) {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* s = std::get_if<std::string>(&v)) {
        double value = 0;
        if (!platform::rtl::TryStrToFloat(*s, value))
            throw EDatabaseError("'" + *s + "' is not a valid floating point value");
        return value;
    }
    return static_cast<double>(VarToInt(v));
}

int VarCompare(const TVariant& a, const TVariant& b, bool caseInsensitive) {
    const bool an = VarIsNull(a), bn = VarIsNull(b);
    if (an || bn) return an == bn ? 0 : (an ? -1 : 1);
    if (IsNumber(a) && IsNumber(b)) {
        if (!std::holds_alternative<double>(a) && !std::holds_alternative<double>(b)) {
            const int64_t x = VarToInt(a), y = VarToInt(b);
            return x == y ? 0 : (x < y ? -1 : 1);
        }
        const double x = VarToFloat(a), y = VarToFloat(b);
        return x == y ? 0 : (x < y ? -1 : 1);
    }
    const auto* sa = std::get_if<std::string>(&a);
    const auto* sb = std::get_if<std::string>(&b);
    if (sa && sb) return CompareText(*sa, *sb, caseInsensitive);
    return CompareText(VarToStr(a), VarToStr(b), caseInsensitive);
}

// ---------------------------------------------------------------- definitions

int TFieldDefs::IndexOf(std::string_view name) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (SameText(items_[i].Name, name)) return static_cast<int>(i);
    return -1;
}

int TIndexDefs::IndexOf(std::string_view name) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (SameText(items_[i].Name, name)) return static_cast<int>(i);
    return -1;
}

std::vector<std::string> SplitFieldNames(std::string_view fields) {
    std::vector<std::string> names;
    size_t i = 0;
    while (i <= fields.size()) {
        size_t end = fields.find(';', i);
        if (end == std::string_view::npos) end = fields.size();
        std::string_view name = fields.substr(i, end - i);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        if (!name.empty()) names.emplace_back(name);
        i = end + 1;
    }
    return names;
}

// ---------------------------------------------------------------- TField

const TVariant& TField::Value() const { return dataSet_->ActiveBuffer().at(static_cast<size_t>(fieldNo_ - 1)); }

void TField::SetValue(const TVariant& value) {
    TRecordBuffer& buffer = dataSet_->EditBuffer();
    TVariant v = value;
    if (auto* s = std::get_if<std::string>(&v); s && def_.Size > 0 && s->size() > static_cast<size_t>(def_.Size) &&
                                                 (def_.DataType == TFieldType::ftString ||
                                                  def_.DataType == TFieldType::ftFixedChar))
        s->resize(static_cast<size_t>(def_.Size));
    buffer.at(static_cast<size_t>(fieldNo_ - 1)) = std::move(v);
    dataSet_->FieldChanged(*this);
}

void TField::SetAsString(std::string_view s) {
    switch (def_.DataType) {
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftWord:
        case TFieldType::ftAutoInc:
        case TFieldType::ftLargeint:
            SetValue(s.empty() ? TVariant{} : TVariant(VarToInt(TVariant(std::string(s)))));
            break;
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency:
            SetValue(s.empty() ? TVariant{} : TVariant(VarToFloat(TVariant(std::string(s)))));
            break;
        default: SetValue(TVariant(std::string(s))); break;
    }
}

bool TField::AsBoolean() const {
    const TVariant& v = Value();
    if (const auto* s = std::get_if<std::string>(&v)) return SameText(*s, "True") || *s == "1";
    return VarToInt(v) != 0;
}

// ---------------------------------------------------------------- TDataSet

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}

TDataSet::~TDataSet() {
    for (TDataSource* s : sources_) s->Detach();
}

TField* TDataSet::FindField(std::string_view name) const {
    for (const auto& f : fields_)
        if (SameText(f->FieldName(), name)) return f.get();
    return nullptr;
}

TField& TDataSet::FieldByName(std::string_view name) const {
    TField* f = FindField(name);
    if (!f) throw EDatabaseError("Field '" + std::string(name) + "' not found");
    return *f;
}

void TDataSet::CreateFields() {
    fields_.clear();
    for (int i = 0; i < fieldDefs_.Count(); ++i)
        fields_.push_back(std::make_unique<TField>(this, fieldDefs_[i], i + 1));
    empty_.assign(fields_.size(), TVariant{});
}

void TDataSet::CheckActive() const {
    if (!Active()) throw EDatabaseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::SetState(TDataSetState state) {
    if (state_ == state) return;
    state_ = state;
    DataEvent(TDataEvent::deUpdateState);
}

void TDataSet::SetActive(bool active) {
    if (active == Active()) return;
    if (active) {
        if (BeforeOpen) BeforeOpen(*this);
        InternalOpen();
        if (fields_.size() != static_cast<size_t>(fieldDefs_.Count())) CreateFields();
        state_ = TDataSetState::dsBrowse;
        pos_ = -1;
        MoveTo(InternalCount() > 0 ? 0 : -1);
        DataEvent(TDataEvent::deUpdateState);
        DataEvent(TDataEvent::deDataSetChange);
        if (AfterOpen) AfterOpen(*this);
    } else {
        if (BeforeClose) BeforeClose(*this);
        InternalClose();
        state_ = TDataSetState::dsInactive;
        pos_ = -1;
        eof_ = bof_ = true;
        DataEvent(TDataEvent::deUpdateState);
        DataEvent(TDataEvent::deDataSetChange);
        if (AfterClose) AfterClose(*this);
    }
}

void TDataSet::MoveTo(int pos) {
    const int count = InternalCount();
    pos_ = count == 0 ? -1 : std::clamp(pos, 0, count - 1);
    eof_ = bof_ = count == 0;
}

int TDataSet::RecordCount() const { return Active() ? InternalCount() : 0; }

int TDataSet::RecNo() const { return pos_ < 0 ? 0 : pos_ + 1; }

void TDataSet::SetRecNo(int recNo) {
    CheckBrowseMode();
    MoveTo(recNo - 1);
    DataEvent(TDataEvent::deDataSetScroll);
    if (AfterScroll) AfterScroll(*this);
}

void TDataSet::First() {
    CheckBrowseMode();
    MoveTo(0);
    bof_ = true;
    DataEvent(TDataEvent::deDataSetScroll);
    if (AfterScroll) AfterScroll(*this);
}

void TDataSet::Last() {
    CheckBrowseMode();
    MoveTo(InternalCount() - 1);
    eof_ = true;
    DataEvent(TDataEvent::deDataSetScroll);
    if (AfterScroll) AfterScroll(*this);
}

int TDataSet::MoveBy(int distance) {
    CheckBrowseMode();
    const int count = InternalCount();
    if (count == 0) {
        eof_ = bof_ = true;
        return 0;
    }
    const int target = pos_ + distance;
    eof_ = target >= count;
    bof_ = target < 0;
    const int before = pos_;
    pos_ = std::clamp(target, 0, count - 1);
    if (pos_ != before) {
        DataEvent(TDataEvent::deDataSetScroll);
        if (AfterScroll) AfterScroll(*this);
    }
    return pos_ - before;
}

void TDataSet::Next() { MoveBy(1); }
void TDataSet::Prior() { MoveBy(-1); }

const TRecordBuffer& TDataSet::ActiveBuffer() const {
    if (filterRow_) return *filterRow_;
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) return buffer_;
    if (pos_ < 0 || state_ == TDataSetState::dsInactive) return empty_;
    return InternalRow(pos_);
}

TRecordBuffer& TDataSet::EditBuffer() {
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert)
        throw EDatabaseError("Dataset not in edit or insert mode");
    return buffer_;
}

void TDataSet::FieldChanged(TField& field) { DataEvent(TDataEvent::deFieldChange, &field); }

void TDataSet::Edit() {
    CheckActive();
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) return;
    if (pos_ < 0) return Append();  // an empty dataset edits a new row
    if (BeforeEdit) BeforeEdit(*this);
    buffer_ = InternalRow(pos_);
    SetState(TDataSetState::dsEdit);
    if (AfterEdit) AfterEdit(*this);
}

void TDataSet::Append() {
    CheckActive();
    CheckBrowseMode();
    if (BeforeInsert) BeforeInsert(*this);
    buffer_ = empty_;
    SetState(TDataSetState::dsInsert);
    if (OnNewRecord) OnNewRecord(*this);
    if (AfterInsert) AfterInsert(*this);
}

void TDataSet::Post() {
    CheckActive();
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
    if (BeforePost) BeforePost(*this);
    const bool inserting = state_ == TDataSetState::dsInsert;
    const int at = InternalPost(buffer_, inserting, pos_);
    state_ = TDataSetState::dsBrowse;
    MoveTo(at >= 0 ? at : pos_);
    DataEvent(TDataEvent::deUpdateState);
    DataEvent(TDataEvent::deDataSetChange);
    if (AfterPost) AfterPost(*this);
}

void TDataSet::Cancel() {
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
    if (BeforeCancel) BeforeCancel(*this);
    SetState(TDataSetState::dsBrowse);
    DataEvent(TDataEvent::deDataSetChange);
    if (AfterCancel) AfterCancel(*this);
}

void TDataSet::CheckBrowseMode() {
    CheckActive();
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) Post();
}

void TDataSet::Delete() {
    CheckActive();
    if (state_ == TDataSetState::dsInsert) return Cancel();
    if (state_ == TDataSetState::dsEdit) Cancel();
    if (pos_ < 0) throw EDatabaseError("Cannot perform this operation on an empty dataset");
    if (BeforeDelete) BeforeDelete(*this);
    const int at = pos_;
    InternalDelete(at);
    MoveTo(at);
    // Deleting the last row leaves the dataset at its end.
    eof_ = InternalCount() == 0 || at >= InternalCount();
    DataEvent(TDataEvent::deDataSetChange);
    if (AfterDelete) AfterDelete(*this);
}

bool TDataSet::ValuesMatch(const TRecordBuffer& row, const std::vector<int>& fieldIndexes,
                           const std::vector<TVariant>& values, TLocateOptions options) {
    for (size_t i = 0; i < fieldIndexes.size(); ++i) {
        const TVariant& have = row[static_cast<size_t>(fieldIndexes[i])];
        const TVariant& want = values[i];
        const bool caseIns = options & loCaseInsensitive;
        if ((options & loPartialKey) && std::holds_alternative<std::string>(want)) {
            const std::string h = VarToStr(have), w = std::get<std::string>(want);
            if (h.size() < w.size() || CompareText(std::string_view(h).substr(0, w.size()), w, caseIns) != 0)
                return false;
        } else if (VarCompare(have, want, caseIns) != 0) {
            return false;
        }
    }
    return true;
}

int TDataSet::InternalLocate(const std::vector<int>& fieldIndexes, const std::vector<TVariant>& values,
                             TLocateOptions options) const {
    const int count = InternalCount();
    for (int p = 0; p < count; ++p)
        if (ValuesMatch(InternalRow(p), fieldIndexes, values, options)) return p;
    return -1;
}

bool TDataSet::Locate(std::string_view fields, const std::vector<TVariant>& values, TLocateOptions options) {
    CheckBrowseMode();
    const std::vector<std::string> names = SplitFieldNames(fields);
    if (names.size() != values.size()) throw EDatabaseError("Locate needs one value for each field");
    std::vector<int> indexes;
    for (const std::string& n : names) indexes.push_back(FieldByName(n).FieldNo() - 1);
    const int at = InternalLocate(indexes, values, options);
    if (at < 0) return false;
    MoveTo(at);
    DataEvent(TDataEvent::deDataSetScroll);
    if (AfterScroll) AfterScroll(*this);
    return true;
}

TVariant TDataSet::Lookup(std::string_view keyFields, const std::vector<TVariant>& values,
                          std::string_view resultField) {
    CheckBrowseMode();
    const std::vector<std::string> names = SplitFieldNames(keyFields);
    if (names.size() != values.size()) throw EDatabaseError("Lookup needs one value for each field");
    std::vector<int> indexes;
    for (const std::string& n : names) indexes.push_back(FieldByName(n).FieldNo() - 1);
    const int at = InternalLocate(indexes, values, 0);
    if (at < 0) return TVariant{};
    const TRecordBuffer& row = InternalRow(at);
    const std::vector<std::string> results = SplitFieldNames(resultField);
    if (results.size() == 1) return row[static_cast<size_t>(FieldByName(results[0]).FieldNo() - 1)];
    std::string joined;
    for (size_t i = 0; i < results.size(); ++i) {
        if (i) joined += ';';
        joined += VarToStr(row[static_cast<size_t>(FieldByName(results[i]).FieldNo() - 1)]);
    }
    return TVariant(joined);
}

TBookmark TDataSet::GetBookmark() const { return pos_ < 0 ? 0 : InternalBookmark(pos_); }

bool TDataSet::BookmarkValid(TBookmark bookmark) const {
    return bookmark != 0 && Active() && InternalBookmarkPos(bookmark) >= 0;
}

bool TDataSet::GotoBookmark(TBookmark bookmark) {
    CheckBrowseMode();
    const int at = bookmark ? InternalBookmarkPos(bookmark) : -1;
    if (at < 0) return false;
    MoveTo(at);
    DataEvent(TDataEvent::deDataSetScroll);
    if (AfterScroll) AfterScroll(*this);
    return true;
}

void TDataSet::SetFiltered(bool filtered) {
    if (filtered == filtered_) return;
    const TBookmark keep = Active() ? GetBookmark() : 0;
    filtered_ = filtered;
    if (Active()) {
        CheckBrowseMode();
        InternalRefreshView();
        Resync(keep);
    }
}

bool TDataSet::FilterAccepts(const TRecordBuffer& row) const {
    if (!filtered_ || !OnFilterRecord) return true;
    bool accept = true;
    filterRow_ = &row;
    struct TReset {
        const TRecordBuffer*& r;
        ~TReset() { r = nullptr; }
    } reset{filterRow_};
    OnFilterRecord(const_cast<TDataSet&>(*this), accept);
    return accept;
}

void TDataSet::Resync(TBookmark keep) {
    const int at = keep ? InternalBookmarkPos(keep) : -1;
    MoveTo(at >= 0 ? at : 0);
    DataEvent(TDataEvent::deDataSetChange);
}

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

void TDataSet::DataEvent(TDataEvent event, TField* field) {
    if (disableCount_ > 0) {
        missedChange_ = true;
        return;
    }
    // A handler may bind or unbind sources: go over a copy.
    const std::vector<TDataSource*> sources = sources_;
    for (TDataSource* s : sources)
        if (std::find(sources_.begin(), sources_.end(), s) != sources_.end()) s->Notify(event, field);
}

// ---------------------------------------------------------------- TDataSource

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_) return;
    if (dataSet_) dataSet_->RemoveDataSource(this);
    dataSet_ = dataSet;
    if (dataSet_) dataSet_->AddDataSource(this);
}

void TDataSource::Notify(TDataEvent event, TField* field) {
    if (!enabled_) return;
    switch (event) {
        case TDataEvent::deUpdateState:
            if (OnStateChange) OnStateChange(*this);
            break;
        case TDataEvent::deFieldChange:
            if (OnDataChange) OnDataChange(*this, field);
            break;
        default:
            if (OnDataChange) OnDataChange(*this, nullptr);
            break;
    }
}

}  // namespace platform::db
