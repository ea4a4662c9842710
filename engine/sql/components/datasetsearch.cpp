// The dataset component's search side: the call-back filter, FindRecord,
// Locate and Lookup by key search or by a scan, key buffers and ranges.
#include <algorithm>
#include <cstring>

#include "engine/sql/components/datasetcomponent.h"
#include "engine/storage/errors.h"

namespace korund {

using platform::db::TDataEvent;

namespace {
[[noreturn]] void Fail(const std::string& message) { throw EDatabaseError(message); }
}  // namespace

void TKorundDataSet::SetFiltered(bool filtered) {
    if (!Active()) {
        TDataSet::SetFiltered(filtered);
        return;
    }
    CheckBrowseMode();
    if (filtered != Filtered()) {
        DestroyLookupCursor();
        // The view changes under the dataset: the base class only stores it.
        TStateScope keep(*this, State());
        TDataSet::SetFiltered(filtered);
    }
    First();
}

void TKorundDataSet::SetFilter(std::string_view text) {
    if (Active()) CheckBrowseMode();
    TDataSet::SetFilter(text);
    if (Active() && Filtered()) First();
}

void TKorundDataSet::SetFilterOptions(platform::db::TFilterOptions options) {
    if (Active()) CheckBrowseMode();
    TDataSet::SetFilterOptions(options);
    if (Active() && Filtered()) First();
}

void TKorundDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
    if (Active()) CheckBrowseMode();
    OnFilterRecord = std::move(handler);
    if (Active() && Filtered()) {
        DestroyLookupCursor();
        First();
    }
}

bool TKorundDataSet::FindRecord(bool restart, bool goForward) {
    CheckBrowseMode();
    DoBeforeScroll();
    if (!OnFilterRecord) return false;
    const korund::TBookmark back = handle_->GetBookmark();
    const bool wasOn = hasRow_;
    if (restart) {
        if (goForward) handle_->SetToBegin();
        else handle_->SetToEnd();
    }
    // The search uses the call-back filter whether or not the dataset is
    // filtered.
    for (;;) {
        const int rc = goForward ? handle_->GetNextRecord(scratch_.data()) : handle_->GetPriorRecord(scratch_.data());
        if (rc) break;
        TStateScope filtering(*this, TDataSetState::dsFilter);
        filterRecord_ = scratch_.data();
        const bool accept = CallFilterRecord();
        filterRecord_ = nullptr;
        if (accept) {
            active_.swap(scratch_);
            hasRow_ = true;
            SetEofBof(false, false);
            Scrolled();
            return true;
        }
    }
    handle_->SetToBookmark(back);
    if (wasOn) ReadCurrent();
    return false;
}

TDataCursor* TKorundDataSet::GetLookupCursor(std::string_view, bool) { return nullptr; }

bool TKorundDataSet::RecordMatches(uint8_t* record, const std::vector<TField*>& fields,
                                   const std::vector<TVariant>& values, TLocateOptions options) const {
    TStateScope filtering(const_cast<TKorundDataSet&>(*this), TDataSetState::dsFilter);
    filterRecord_ = record;
    bool all = true;
    for (size_t i = 0; i < fields.size() && all; ++i) {
        TVariant want = values[i];
        TLocateOptions o = options;
        if (auto* s = std::get_if<std::string>(&want); s && platform::db::IsStringType(fields[i]->DataType())) {
            // A trailing '*' of a partial key is the wildcard; an empty text
            // is a null value (a text field stores no empty text).
            if ((options & platform::db::loPartialKey) && !s->empty() && s->back() == '*') s->pop_back();
            else if (!(options & platform::db::loPartialKey) && s->empty()) want = TVariant{};
        } else {
            o &= ~static_cast<TLocateOptions>(platform::db::loPartialKey);
        }
        all = ValueMatches(fields[i]->Value(), want, o);
    }
    filterRecord_ = nullptr;
    return all;
}

bool TKorundDataSet::LocateRecord(const std::vector<TField*>& fields, const std::vector<TVariant>& values,
                                  TLocateOptions options, std::vector<uint8_t>& found) {
    const bool caseIns = options & platform::db::loCaseInsensitive;
    bool leading = !fields.empty() && static_cast<int>(fields.size()) <= indexFieldCount_;
    bool anyText = false;
    for (size_t i = 0; leading && i < fields.size(); ++i) {
        leading = fields[i]->FieldNo() == indexFields_[i];
        anyText = anyText || platform::db::IsStringType(fields[i]->DataType());
    }
    if (leading && anyText && caseIns != indexCaseInsensitive_) leading = false;
    for (size_t i = 0; leading && i < values.size(); ++i)
        if (platform::db::VarIsNull(values[i])) leading = false;  // nulls are found by the scan
    std::string joined;
    for (size_t i = 0; i < fields.size(); ++i) joined += (i ? ";" : "") + fields[i]->FieldName();
    TDataCursor* search = leading ? handle_.get() : (CallBackFiltering() ? nullptr : GetLookupCursor(joined, caseIns));
    if (leading && CallBackFiltering()) search = nullptr;
    found.assign(recordSize_, 0);
    const korund::TBookmark back = handle_->GetBookmark();
    if (search) {
        // The key in record form; a partial last text is found by its
        // beginning (the first key not below it).
        std::vector<uint8_t> key(recordSize_, 0);
        {
            TStateScope filtering(*this, TDataSetState::dsFilter);
            filterRecord_ = key.data();
            try {
                for (size_t i = 0; i < fields.size(); ++i) {
                    TField& f = *fields[i];
                    if (f.FieldKind != platform::db::TFieldKind::fkData) Fail("Das Feld '" + f.FieldName() + "' wurde nicht gefunden");
                    SetFieldValue(f, values[i]);
                }
            } catch (...) {
                filterRecord_ = nullptr;
                throw;
            }
            filterRecord_ = nullptr;
        }
        search->FindKey(key.data(), static_cast<int>(fields.size()), /*nearest=*/true);
        bool hit = search->GetCurrentRecord(found.data()) == 0 && RecordMatches(found.data(), fields, values, options);
        if (hit && search != handle_.get()) handle_->SetToCursor(*search);
        if (!hit && search == handle_.get()) handle_->SetToBookmark(back);
        return hit;
    }
    // A scan in the current order.
    handle_->SetToBegin();
    for (;;) {
        if (handle_->GetNextRecord(found.data()) != 0) break;
        if (RecordMatches(found.data(), fields, values, options) && Accepts(found.data())) return true;
    }
    handle_->SetToBookmark(back);
    return false;
}

bool TKorundDataSet::NavLocate(const std::vector<TField*>& fields, const std::vector<TVariant>& values,
                               TLocateOptions options) {
    std::vector<uint8_t> found;
    if (!LocateRecord(fields, values, options, found)) {
        if (hasRow_) ReadCurrent();
        return false;
    }
    active_.swap(found);
    hasRow_ = true;
    return true;
}

bool TKorundDataSet::Locate(std::string_view fields, const std::vector<TVariant>& values, TLocateOptions options) {
    return TDataSet::Locate(fields, values, options);
}

bool TKorundDataSet::NavLookup(const std::vector<TField*>& fields, const std::vector<TVariant>& values,
                               const std::vector<TField*>& results, std::vector<TVariant>& out) {
    std::vector<uint8_t> found;
    const korund::TBookmark back = handle_->GetBookmark();
    const bool hit = LocateRecord(fields, values, 0, found);
    if (hit) {
        TStateScope filtering(*this, TDataSetState::dsFilter);
        filterRecord_ = found.data();
        for (TField* f : results) out.push_back(f->Value());
        filterRecord_ = nullptr;
    }
    // The current record stays.
    handle_->SetToBookmark(back);
    if (hasRow_) ReadCurrent();
    return hit;
}

// ---- key buffers and ranges

TField& TKorundDataSet::GetIndexField(int i) const {
    if (i < 0 || i >= indexFieldCount_) Fail("Field index out of range.");
    const int n = indexFields_[static_cast<size_t>(i)];
    for (int k = 0; k < FieldCount(); ++k)
        if (Fields(k).FieldNo() == n) return Fields(k);
    std::string name = n >= 1 && n <= handle_->FieldCount() ? handle_->FieldDescriptor(n).Name : std::to_string(n);
    Fail("Cannot access index field " + name + ".");
}

void TKorundDataSet::SetLinkRanges(const std::vector<TField*>& fields) {
    TKeyBuffer& start = keys_[kiRangeStart];
    ClearKeyBuffer(start);
    {
        TStateScope keying(*this, TDataSetState::dsSetKey);
        TKeyBuffer* before = currentKey_;
        currentKey_ = &start;
        try {
            for (size_t i = 0; i < fields.size(); ++i) {
                TField& target = GetIndexField(static_cast<int>(i));
                SetFieldValue(target, fields[i]->Value());
            }
        } catch (...) {
            currentKey_ = before;
            throw;
        }
        currentKey_ = before;
    }
    start.Modified = true;
    start.FieldCount = static_cast<int>(fields.size());
    keys_[kiRangeEnd] = start;
}

bool TKorundDataSet::SetCursorRange() {
    const TKeyBuffer& s = keys_[kiRangeStart];
    const TKeyBuffer& e = keys_[kiRangeEnd];
    auto same = [](const TKeyBuffer& a, const TKeyBuffer& b) {
        return a.Modified == b.Modified && a.FieldCount == b.FieldCount && a.Record == b.Record;
    };
    if (same(s, keys_[kiCurRangeStart]) && same(e, keys_[kiCurRangeEnd])) return false;
    handle_->SetRange(s.Modified ? s.Record.data() : nullptr, s.FieldCount, e.Modified ? e.Record.data() : nullptr,
                      e.FieldCount);
    keys_[kiCurRangeStart] = s;
    keys_[kiCurRangeEnd] = e;
    DestroyLookupCursor();
    return true;
}

bool TKorundDataSet::ResetCursorRange() {
    if (!keys_[kiCurRangeStart].Modified && !keys_[kiCurRangeEnd].Modified) return false;
    handle_->ResetRange();
    ClearKeyBuffer(keys_[kiCurRangeStart]);
    ClearKeyBuffer(keys_[kiCurRangeEnd]);
    DestroyLookupCursor();
    return true;
}

}  // namespace korund
