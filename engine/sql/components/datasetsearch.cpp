// The dataset component's search side: the call-back filter, FindRecord,
// Locate and Lookup by key search or by a scan, key buffers and ranges.
#include <algorithm>
#include <cstring>

#include "engine/cursor/filter.h"
#include "engine/sql/components/datasetcomponent.h"
#include "engine/storage/errors.h"
#include "engine/storage/leio.h"

namespace korund {

using platform::db::TDataEvent;

namespace {
[[noreturn]] void Fail(const std::string& message) { throw EDatabaseError(message); }
}  // namespace

// Makes the filter but leaves switching it on to the caller. No cursor or an empty text gives
// nullptr, which ReplaceExpressionFilter takes as "no filter".
TFilter* TKorundDataSet::NewExpressionFilter(const std::string& text, platform::db::TFilterOptions options) {
    if (!handle_ || text.empty()) return nullptr;
    return handle_->AddFilter(this, std::string_view(text), (options & platform::db::foNoPartialCompare) != 0,
                              (options & platform::db::foCaseInsensitive) != 0, /*largeSetRules=*/false,
                              /*estimateCounts=*/false, /*afterOthers=*/false);
}

// Takes over a filter already made on handle_; nullptr just removes the old one. The lookup cursor
// goes first, as it was made under the old filter. The new filter is activated only while the
// dataset is filtered; otherwise it waits for SetFiltered or FindRecord to switch it on.
void TKorundDataSet::ReplaceExpressionFilter(TFilter* filter) {
    DestroyLookupCursor();
    if (expressionFilter_) handle_->DropFilter(expressionFilter_);
    expressionFilter_ = filter;
    if (expressionFilter_ && Filtered()) handle_->ActivateFilter(expressionFilter_);
}

// While closed only the flag is stored. While open the cursor's filter is switched before the base
// class stores the flag, because the comparison needs the old value. First() runs even when the
// flag does not change.
void TKorundDataSet::SetFiltered(bool filtered) {
    if (!Active()) {
        TDataSet::SetFiltered(filtered);
        return;
    }
    CheckBrowseMode();
    if (filtered != Filtered()) {
        DestroyLookupCursor();
        if (expressionFilter_) {
            if (filtered) handle_->ActivateFilter(expressionFilter_);
            else handle_->DeactivateFilter(expressionFilter_);
        }
        // The view changes under the dataset: the base class only stores it.
        TStateScope keep(*this, State());
        TDataSet::SetFiltered(filtered);
    }
    First();
}

void TKorundDataSet::SetFilter(std::string_view text) {
    if (Active()) {
        CheckBrowseMode();
        if (text != Filter()) {
            // A text the engine refuses leaves the filter there was.
            TFilter* fresh = NewExpressionFilter(std::string(text), FilterOptions());
            // Reached only when the new filter was made without an exception. The base class
            // stores the text after this, so a refused text changes neither the filter nor the
            // property.
            ReplaceExpressionFilter(fresh);
        }
    }
    TDataSet::SetFilter(text);
    if (Active() && Filtered()) First();
}

void TKorundDataSet::SetFilterOptions(platform::db::TFilterOptions options) {
    if (Active()) {
        CheckBrowseMode();
        // The argument is evaluated before the call, so the new filter exists before the old one
        // is dropped. If making it throws, the old filter and the old options both stay.
        if (options != FilterOptions()) ReplaceExpressionFilter(NewExpressionFilter(Filter(), options));
    }
    TDataSet::SetFilterOptions(options);
    if (Active() && Filtered()) First();
}

// Unlike an expression, the handler is not known to the cursor. The dataset calls it for a record
// itself, so a change needs no filter call on handle_, only a fresh start at the first record when
// filtered.
void TKorundDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
    if (Active()) CheckBrowseMode();
    OnFilterRecord = std::move(handler);
    if (Active() && Filtered()) {
        DestroyLookupCursor();
        First();
    }
}

// Walks from the current record, or from one end with restart, to the next record that passes both
// the expression filter and OnFilterRecord. The cursor applies the expression while it moves; the
// handler is asked here for each candidate. Without a match the old position is restored.
bool TKorundDataSet::FindRecord(bool restart, bool goForward) {
    CheckBrowseMode();
    DoBeforeScroll();
    if (!OnFilterRecord && !expressionFilter_) return false;
    const korund::TBookmark back = handle_->GetBookmark();
    const bool wasOn = hasRow_;
    // The search uses the filters whether or not the dataset is filtered.
    struct TSearchFilter {
        TDataCursor& cursor;
        TFilter* filter;
        bool on;
        // Active only when there is a filter and the dataset is not filtered. When it is filtered
        // the filter is already on and must stay on afterwards, so Off() then does nothing.
        TSearchFilter(TDataCursor& c, TFilter* f, bool filtered) : cursor(c), filter(f), on(f && !filtered) {
            if (on) cursor.ActivateFilter(filter);
        }
        void Off() {
            if (on) cursor.DeactivateFilter(filter);
            on = false;
        }
        // Covers the exits by exception. Deactivating can throw itself, and an exception leaving a
        // destructor would end the program, so it is handed to the application's handler instead.
        ~TSearchFilter() {
            try {
                Off();
            } catch (const std::exception& e) {
                platform::db::HandleApplicationException(e);
            }
        }
    } search(*handle_, expressionFilter_, Filtered());
    if (restart) {
        if (goForward) handle_->SetToBegin();
        else handle_->SetToEnd();
    }
    // From a record the filter hides the cursor goes to the visible one that
    // takes its place: that one is the first candidate going forward.
    bool landed = false;
    // Switching the filter on can hide the current record. Say the cursor stood on record 5 and
    // returning to the bookmark lands on 7: the numbers differ, so landed is true and a forward
    // search tests 7 before it moves on. Going backward, the step to the prior record is already
    // right.
    if (!restart && search.on) {
        handle_->SetToBookmark(back);
        landed = handle_->GetRecordNumber() != back.RecordNumber;
    }
    for (;;) {
        int rc;
        if (landed && goForward) rc = handle_->GetCurrentRecord(scratch_.data());
        else rc = goForward ? handle_->GetNextRecord(scratch_.data()) : handle_->GetPriorRecord(scratch_.data());
        landed = false;
        if (rc) break;
        bool accept = true;
        if (OnFilterRecord) {
            TStateScope filtering(*this, TDataSetState::dsFilter);
            // In state dsFilter the fields read from filterRecord_, so the handler sees the
            // candidate in scratch_ while active_ still holds the old row.
            filterRecord_ = scratch_.data();
            accept = CallFilterRecord();
            filterRecord_ = nullptr;
        }
        if (accept) {
            // The filter goes off before the row is taken over, so that the dataset goes on in its
            // usual view. The swap makes the candidate the active row without copying and leaves
            // the old row's buffer for the next read.
            search.Off();
            active_.swap(scratch_);
            hasRow_ = true;
            SetEofBof(false, false);
            Scrolled();
            return true;
        }
    }
    // The filter must be off before the bookmark is used, or a starting record that it hides could
    // not be reached again.
    search.Off();
    handle_->SetToBookmark(back);
    if (wasOn) ReadCurrent();
    return false;
}

TDataCursor* TKorundDataSet::GetLookupCursor(std::string_view, bool) { return nullptr; }

// The general comparison through the fields' variants, for kinds that RecordTests cannot compare
// as bytes. The fields read from record while filterRecord_ points to it. The method is const but
// has to switch the dataset's state for that time, hence the const_cast. It stops at the first
// field that differs.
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
            // Only texts have a beginning to compare, so for other fields the partial option is
            // removed and the whole value must match.
            o &= ~static_cast<TLocateOptions>(platform::db::loPartialKey);
        }
        all = ValueMatches(fields[i]->Value(), want, o);
    }
    filterRecord_ = nullptr;
    return all;
}

// Translates the search values once into tests on the stored bytes, so that a scan need not build
// a variant per record. A field that is passed over or has no matching branch stays a general test
// and is left to RecordMatches.
std::vector<TKorundDataSet::TRecordTest> TKorundDataSet::RecordTests(const std::vector<TField*>& fields,
                                                                     const std::vector<TVariant>& values,
                                                                     TLocateOptions options) const {
    using enum TFieldType;
    std::vector<TRecordTest> tests(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        const TField& f = *fields[i];
        TRecordTest& t = tests[i];
        t.FieldNo = f.FieldNo();
        if (f.FieldKind != platform::db::TFieldKind::fkData || f.FieldNo() < 1 || f.DataSize() > kNativeValueBytes) continue;
        if (f.FieldNo() > handle_->FieldCount()) continue;
        const TFieldDesc& stored = handle_->FieldDescriptor(f.FieldNo());
        // Most fields have a flag byte at NullOffset with the value right behind it: with offset
        // 24 the flag is byte 24 and the value starts at 25. An auto-increment field has no flag;
        // NullAt -1 marks it as never null.
        t.NullAt = stored.IsAutoInc() ? -1 : stored.NullOffset;
        t.At = stored.IsAutoInc() ? AutoIncFieldNullOffset : stored.NullOffset + 1u;
        t.Size = static_cast<size_t>(std::max(f.Size(), 0));
        const TFieldType type = f.DataType();
        const TVariant& want = values[i];
        if (const auto* text = std::get_if<std::string>(&want); text && platform::db::IsStringType(type)) {
            t.Text = *text;
            t.Partial = (options & platform::db::loPartialKey) != 0;
            if (t.Partial && !t.Text.empty() && t.Text.back() == '*') t.Text.pop_back();
            // An empty text is a null value (a text field stores none).
            if (!t.Partial && t.Text.empty()) continue;
            t.CaseInsensitive = (options & platform::db::loCaseInsensitive) != 0;
            // Stored text ends at its first zero byte, so only a text without one can be compared
            // byte by byte. Others go through CompareText.
            t.Plain = t.Text.find('\0') == std::string::npos;
            t.Kind = TRecordTest::tkText;
        } else if (const auto* number = std::get_if<int64_t>(&want);
                   number && (type == ftSmallint || type == ftWord || type == ftInteger || type == ftAutoInc ||
                              type == ftLargeint)) {
            t.Integer = *number;
            t.Kind = TRecordTest::tkInteger;
        } else if ((type == ftFloat || type == ftCurrency) &&
                   (std::holds_alternative<double>(want) || std::holds_alternative<int64_t>(want))) {
            // An integer sought in a float field is widened here. The reverse, a float sought in
            // an integer field, has no branch and stays a general test.
            t.Float = platform::db::VarToFloat(want);
            t.Kind = TRecordTest::tkFloat;
        }
    }
    return tests;
}

// All tests must pass, and general ones are skipped. So false is final, while true with a general
// test in the list still needs RecordMatches.
bool TKorundDataSet::RecordPasses(const uint8_t* record, const std::vector<TRecordTest>& tests,
                                  const std::vector<TField*>& fields) const {
    using enum TFieldType;
    for (size_t i = 0; i < tests.size(); ++i) {
        const TRecordTest& t = tests[i];
        if (t.Kind == TRecordTest::tkGeneral) continue;
        // The stored bytes where they lie, nullptr when NULL.
        const uint8_t* bytes = t.NullAt < 0 || record[t.NullAt] != 0 ? record + t.At : nullptr;
        switch (t.Kind) {
            case TRecordTest::tkText: {
                if (!bytes) {
                    // A null text matches only an empty beginning, for example the partial key
                    // "*", which RecordTests has cut to "". The break leaves the switch and goes
                    // on with the next field.
                    if (t.Partial && t.Text.empty()) break;
                    return false;
                }
                const size_t size = t.Size;
                const size_t length = t.Text.size();
                if (t.Plain && !t.CaseInsensitive) {
                    // The text is the stored characters up to the first zero
                    // byte or the field's end.
                    if (length > size || std::memcmp(bytes, t.Text.data(), length) != 0) return false;
                    if (!t.Partial && length < size && bytes[length] != 0) return false;
                    break;
                }
                const char* chars = reinterpret_cast<const char*>(bytes);
                // The count is limited to the field's size because a full field has no closing
                // zero byte.
                const std::string_view have(chars, strnlen(chars, size));
                if (t.Partial) {
                    if (have.size() < length ||
                        platform::db::CompareText(have.substr(0, length), t.Text, t.CaseInsensitive) != 0)
                        return false;
                } else if (platform::db::CompareText(have, t.Text, t.CaseInsensitive) != 0) {
                    return false;
                }
                break;
            }
            case TRecordTest::tkInteger: {
                if (!bytes) return false;
                int64_t have = 0;
                // Width and sign follow the field type. The bytes FF FF are -1 in a ftSmallint
                // field but 65535 in a ftWord field. ftInteger and ftAutoInc take the 32 bit
                // default.
                switch (fields[i]->DataType()) {
                    case ftSmallint: have = static_cast<int16_t>(le::U16(bytes)); break;
                    case ftWord: have = le::U16(bytes); break;
                    case ftLargeint: have = le::I64(bytes); break;
                    default: have = le::I32(bytes); break;
                }
                if (have != t.Integer) return false;
                break;
            }
            case TRecordTest::tkFloat: {
                if (!bytes) return false;
                double have = 0;
                // Copied because a value inside a record need not be aligned for a double. The
                // comparison is exact, and a NaN matches nothing.
                std::memcpy(&have, bytes, sizeof have);
                if (!(have == t.Float)) return false;
                break;
            }
            default: break;
        }
    }
    return true;
}

// Finds the first matching record by a key search where the index fits, else by a scan. On true,
// found holds the record and handle_ stands on it; on false, handle_ is back where it was. The
// dataset's own row is not touched, that is left to NavLocate and NavLookup.
bool TKorundDataSet::LocateRecord(const std::vector<TField*>& fields, const std::vector<TVariant>& values,
                                  TLocateOptions options, std::vector<uint8_t>& found) {
    // Only data fields are in the records searched.
    for (const TField* f : fields)
        if (f->IsCalculated()) Fail("Das Feld '" + f->FieldName() + "' wurde nicht gefunden");
    const bool caseIns = options & platform::db::loCaseInsensitive;
    // The key search needs the fields to be the first ones of the index, in its order. With an
    // index on Name;City, "Name" and "Name;City" qualify, "City" and "City;Name" do not. The count
    // is checked first, so indexFields_ is not read past its used part.
    bool leading = !fields.empty() && static_cast<int>(fields.size()) <= indexFieldCount_;
    bool anyText = false;
    for (size_t i = 0; leading && i < fields.size(); ++i) {
        leading = fields[i]->FieldNo() == indexFields_[i];
        anyText = anyText || platform::db::IsStringType(fields[i]->DataType());
    }
    // Texts sorted by another case rule are not where a key search would look. Indexes searched by
    // numbers alone are not affected.
    if (leading && anyText && caseIns != indexCaseInsensitive_) leading = false;
    for (size_t i = 0; leading && i < values.size(); ++i)
        if (platform::db::VarIsNull(values[i])) leading = false;  // nulls are found by the scan
    auto joined = [&] {
        std::string names;
        for (size_t i = 0; i < fields.size(); ++i) names += (i ? ";" : "") + fields[i]->FieldName();
        return names;
    };
    TDataCursor* search = leading ? handle_.get() : (CallBackFiltering() ? nullptr : GetLookupCursor(joined(), caseIns));
    // A key search yields one candidate, which OnFilterRecord might refuse although a later record
    // passes. With a handler set the scan is therefore used, which asks it for each match.
    if (leading && CallBackFiltering()) search = nullptr;
    found.assign(recordSize_, 0);
    const korund::TBookmark back = handle_->GetBookmark();
    if (search) {
        // The key in record form; a partial last text is found by its
        // beginning (the first key not below it).
        // The buffer of the last search (one a nested search took is made anew).
        std::vector<uint8_t> key;
        key.swap(locateKey_);
        key.assign(recordSize_, 0);
        {
            TStateScope filtering(*this, TDataSetState::dsFilter);
            // With filterRecord_ on the key buffer, SetFieldValue writes the search values into it
            // and not into the active row. Both ways out must clear the pointer, since key does
            // not outlive this call.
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
        // The nearest search can stop on a key that is merely the next higher one, so the record
        // found has to be tested below before it counts as a hit.
        search->FindKey(key.data(), static_cast<int>(fields.size()), /*nearest=*/true);
        // The key found is the one sought when its stored values pass; the
        // other kinds compare as variants.
        const std::vector<TRecordTest> tests = RecordTests(fields, values, options);
        const bool general = std::any_of(tests.begin(), tests.end(),
                                         [](const TRecordTest& t) { return t.Kind == TRecordTest::tkGeneral; });
        bool hit = search->GetCurrentRecord(found.data()) == 0 && RecordPasses(found.data(), tests, fields) &&
                   (!general || RecordMatches(found.data(), fields, values, options));
        // A hit on a separate lookup cursor has not moved handle_ yet. A miss on handle_ itself
        // has, and must be undone.
        if (hit && search != handle_.get()) handle_->SetToCursor(*search);
        if (!hit && search == handle_.get()) handle_->SetToBookmark(back);
        locateKey_.swap(key);
        return hit;
    }
    // A scan in the current order. The stored forms of texts and numbers are
    // compared where the record lies; the other kinds (and a filter call)
    // see a copy of it.
    const std::vector<TRecordTest> tests = RecordTests(fields, values, options);
    bool general = CallBackFiltering();
    for (const TRecordTest& t : tests) general = general || t.Kind == TRecordTest::tkGeneral;
    std::vector<uint8_t> copy(general ? recordSize_ : 0);
    // The byte tests come first and refuse most records without a copy. RecordMatches and the
    // handler get the copy, because they work through filterRecord_ on a writable record, which
    // the scanned one is not.
    auto matches = [&](const uint8_t* record) {
        if (!RecordPasses(record, tests, fields)) return false;
        if (!general) return true;
        std::memcpy(copy.data(), record, recordSize_);
        return RecordMatches(copy.data(), fields, values, options) && Accepts(copy.data());
    };
    // Runs of records under one change check each, where the test runs no
    // code of the application's and reads nothing more of the table.
    bool plainTests = !CallBackFiltering();
    for (size_t i = 0; i < tests.size() && plainTests; ++i)
        plainTests = tests[i].Kind != TRecordTest::tkGeneral ||
                     (fields[i]->FieldKind == platform::db::TFieldKind::fkData &&
                      !platform::db::IsBlobType(fields[i]->DataType()));
    if (!handle_->IsRemote() && plainTests) {
        handle_->SetToBegin();
        for (;;) {
            // Each call searches a limited run. rsSearched means the run ended without a match or
            // the end of the table, and the loop asks for the next one.
            switch (handle_->NextRecordWhere(matches, kScanRunRecords, found.data())) {
                case TDataCursor::rsFound: return true;
                case TDataCursor::rsEnd: handle_->SetToBookmark(back); return false;
                case TDataCursor::rsSearched: break;
            }
        }
    }
    // A remote cursor reads blocks of records; a match found in a block
    // puts the cursor back on it.
    const int32_t per = std::clamp<int32_t>(kScanBlockBytes / std::max<int32_t>(recordSize_, 1), 1, kScanBlockRecords);
    std::vector<uint8_t> block(static_cast<size_t>(per) * recordSize_);
    handle_->SetToBegin();
    for (;;) {
        int32_t count = per;
        const int rc = handle_->ReadRecordBlock(count, block.data());
        for (int32_t i = 0; i < count; ++i) {
            uint8_t* record = block.data() + static_cast<size_t>(i) * recordSize_;
            if (!matches(record)) continue;
            // From the last record read, or from the end behind it.
            for (int32_t back = rc == 0 ? count - 1 - i : count - i; back > 0; --back) handle_->GetPriorRecord(nullptr);
            // The table may have changed since the block was read, so the record under the cursor
            // is compared with the one that matched.
            if (handle_->GetCurrentRecord(found.data()) == 0 && std::memcmp(found.data(), record, recordSize_) == 0)
                return true;
            // Not where the block was: the record as a walk finds it.
            handle_->SetToBegin();
            while (handle_->GetNextRecord(found.data()) == 0)
                if (matches(found.data())) return true;
            handle_->SetToBookmark(back);
            return false;
        }
        // An end, an error or a block that is not full stops the scan as "not found".
        if (rc != 0 || count < per) break;
    }
    handle_->SetToBookmark(back);
    return false;
}

// On a miss the cursor is back on its old record and the row is read again, so the dataset shows
// what it did before.
bool TKorundDataSet::NavLocate(const std::vector<TField*>& fields, const std::vector<TVariant>& values,
                               TLocateOptions options) {
    // The buffer the last Locate left (one a nested search took is made anew).
    std::vector<uint8_t> found;
    found.swap(located_);
    if (!LocateRecord(fields, values, options, found)) {
        located_.swap(found);
        if (hasRow_) ReadCurrent();
        return false;
    }
    // The buffers rotate without copying. With old row A and match B, the first swap makes B
    // active and leaves A in found; the second keeps A's buffer in located_ for the next search.
    active_.swap(found);
    located_.swap(found);
    hasRow_ = true;
    return true;
}

bool TKorundDataSet::Locate(std::string_view fields, const std::vector<TVariant>& values, TLocateOptions options) {
    return TDataSet::Locate(fields, values, options);
}

// Searches with no options, so values must match whole and in their case. The result values are
// appended to out, which stays as it was on a miss.
bool TKorundDataSet::NavLookup(const std::vector<TField*>& fields, const std::vector<TVariant>& values,
                               const std::vector<TField*>& results, std::vector<TVariant>& out) {
    std::vector<uint8_t> found;
    const korund::TBookmark back = handle_->GetBookmark();
    const bool hit = LocateRecord(fields, values, 0, found);
    if (hit) {
        TStateScope filtering(*this, TDataSetState::dsFilter);
        // The result fields are read from the record found, not from the active row, so the row
        // need not be replaced for this.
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
    // indexFields_ holds field numbers, not positions in the dataset, so the field is looked up by
    // number. An index field that the dataset has no field object for ends in the error below.
    if (i < 0 || i >= indexFieldCount_) Fail("Field index out of range.");
    const int n = indexFields_[static_cast<size_t>(i)];
    for (int k = 0; k < FieldCount(); ++k)
        if (Fields(k).FieldNo() == n) return Fields(k);
    std::string name = n >= 1 && n <= handle_->FieldCount() ? handle_->FieldDescriptor(n).Name : std::to_string(n);
    Fail("Cannot access index field " + name + ".");
}

// Fills the range start from the given fields, the first one going to the first index field and so
// on. It only prepares the buffers; SetCursorRange hands them to the cursor. More fields than the
// index has end in GetIndexField's error.
void TKorundDataSet::SetLinkRanges(const std::vector<TField*>& fields) {
    TKeyBuffer& start = keys_[kiRangeStart];
    ClearKeyBuffer(start);
    {
        TStateScope keying(*this, TDataSetState::dsSetKey);
        TKeyBuffer* before = currentKey_;
        // While keying, the values go to the buffer currentKey_ names. The previous one is put
        // back on both ways out, so an interrupted call leaves no wrong target.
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
    // Start and end are equal, so a linked value 7 selects exactly the records whose leading index
    // field is 7.
    keys_[kiRangeEnd] = start;
}

bool TKorundDataSet::SetCursorRange() {
    for (const TKeyIndex k : {kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd}) KeyRecord(keys_[k]);
    const TKeyBuffer& s = keys_[kiRangeStart];
    const TKeyBuffer& e = keys_[kiRangeEnd];
    auto same = [](const TKeyBuffer& a, const TKeyBuffer& b) {
        return a.Modified == b.Modified && a.FieldCount == b.FieldCount && a.Record == b.Record;
    };
    // Nothing changed against the range in force: false tells the caller that the cursor was not
    // touched.
    if (same(s, keys_[kiCurRangeStart]) && same(e, keys_[kiCurRangeEnd])) return false;
    handle_->SetRange(s.Modified ? s.Record.data() : nullptr, s.FieldCount, e.Modified ? e.Record.data() : nullptr,
                      e.FieldCount);
    // Stored only after SetRange has returned. If it throws, the current buffers still describe
    // the earlier range and the next call tries again.
    keys_[kiCurRangeStart] = s;
    keys_[kiCurRangeEnd] = e;
    DestroyLookupCursor();
    return true;
}

// Clears only the buffers of the range in force. Those that were set stay, so a later
// SetCursorRange can apply them again.
bool TKorundDataSet::ResetCursorRange() {
    if (!keys_[kiCurRangeStart].Modified && !keys_[kiCurRangeEnd].Modified) return false;
    handle_->ResetRange();
    ClearKeyBuffer(keys_[kiCurRangeStart]);
    ClearKeyBuffer(keys_[kiCurRangeEnd]);
    DestroyLookupCursor();
    return true;
}

}  // namespace korund
