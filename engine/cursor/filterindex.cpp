// Record sets of filter conditions: a condition on the first field of an
// index is answered by walking key ranges of that index, NOT, AND and OR
// combine record sets, and everything else is answered by reading the
// candidate records and evaluating the condition on each. The same range
// walks build the cursor's range set and its set of active records.
//
// Both routes give the same records. A condition answered from an index
// follows the evaluator's rules for NULL: the records whose field is NULL
// are added exactly when the condition holds for a NULL value (a NULL
// string counts as the empty text in <, >, <= and >=, "=" with NULL is the
// test for NULL, "<>" holds for exactly one NULL side). Conditions whose
// key order is not the evaluator's order are read record by record: values
// of another type than the field, strings longer than the field, ordered
// comparisons with NULL, and, under a locale, prefix and case-insensitive
// string comparisons.
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/cursor/datacursor.h"
#include "engine/cursor/evaluate.h"
#include "engine/cursor/expconstants.h"
#include "engine/cursor/filter.h"
#include "engine/cursor/filterprep.h"
#include "engine/cursor/recordbuffers.h"
#include "engine/storage/errors.h"
#include "engine/storage/fieldtypes.h"
#include "engine/storage/locales.h"
#include "engine/storage/usepin.h"

namespace korund {

namespace {

// A scan of every record a condition is tested on reads the slots about
// this many bytes at a time; a scan of candidates only (which may lie far
// apart) reads as much as the record cache reads ahead.
constexpr int32_t ScanBlockBytes = 65536;
constexpr int32_t CandidateBlockBytes = 8192;

bool IsColumnNode(const TExpToken* node) { return node && node->Kind == ekColumn; }

// The column a condition tests: the plain column, or (when the node
// compares case-insensitively) the column under UPPER.
const TExpToken* TestedColumn(const TExpToken* side, bool nodeCaseInsensitive, bool& caseInsensitive) {
    caseInsensitive = false;
    if (IsColumnNode(side)) return side;
    if (nodeCaseInsensitive && IsUpperCall(side) && side->ArgumentCount() == 1 && IsColumnNode(side->GetArgument(0))) {
        caseInsensitive = true;
        return side->GetArgument(0);
    }
    return nullptr;
}

// Field types whose keys order their values as the evaluator compares them.
bool IsOrderedKeyType(uint8_t type) {
    switch (type) {
        case ftString:
        case ftSmallInt:
        case ftInteger:
        case ftWord:
        case ftLargeInt:
        case ftFloat:
        case ftDate:
        case ftTime:
        case ftTimeStamp: return true;
        default: return false;
    }
}

bool IsEqualityCode(uint8_t code) {
    return code == ecEqual || code == ecNotEqual || code == ecInList || code == ecNotInList;
}

bool IsNegatedCode(uint8_t code) {
    return code == ecNotEqual || code == ecNotInList || code == ecNotBetween;
}

}  // namespace

// ---- Choosing the index ----

int TDataCursor::FindIndexForField(uint16_t field, bool caseInsensitive, bool anyCase) const {
    if (!table_ || field == 0 || field > fields_.size()) return -1;
    const bool isString = fields_[field - 1].FieldType == ftString;
    for (int n = HasDefaultPrimaryIndex() ? 1 : 0; n <= table_->IndexCount(); ++n) {
        const TIndexDesc def = table_->GetIndexDefinition(n);
        if (def.FieldCount < 1 || def.FieldNumbers[0] != field) continue;
        if (anyCase || !isString || (def.CaseInsensitive != 0) == caseInsensitive) return n;
    }
    return -1;
}

bool TDataCursor::SelectIndexForField(uint16_t field, bool caseInsensitive, bool anyCase) {
    const int n = FindIndexForField(field, caseInsensitive, anyCase);
    if (n < 0) return false;
    SetCurrentIndex(static_cast<uint8_t>(n));
    return true;
}

int TDataCursor::IndexStartingWith(uint16_t field) const { return FindIndexForField(field, false, /*anyCase=*/true); }

std::vector<uint8_t> TDataCursor::FirstFieldKey(const TExpToken& value, int& length) {
    length = KeyLengthOfFields(1);
    return FieldKeyBound(&value, length, /*inclusive=*/true).Key;
}

bool TDataCursor::CurrentIndexDescending() const { return index_->Descending != 0 || index_->FieldDescending[0] != 0; }

bool TDataCursor::AnalyseIndexCondition(const TExpToken& node, TIndexCondition& c) const {
    c.Reset();
    c.Code = node.Code;
    switch (node.Kind) {
        case ekUnary:
            if (node.Code != ecIsNullTest && node.Code != ecIsNotNullTest) return false;
            if (!IsColumnNode(node.FirstOperand.get())) return false;
            c.Column = node.FirstOperand.get();
            break;
        case ekBinary:
        case ekStringCompare:
            if (!IsComparisonCode(node.Code) || !node.SecondOperand) return false;
            if (node.Kind == ekStringCompare && node.Code != ecEqual && node.Code != ecNotEqual) return false;
            c.Column = TestedColumn(node.FirstOperand.get(), node.CaseInsensitive, c.CaseInsensitive);
            if (node.Kind == ekStringCompare) {
                // The comparison's own case option on a plain column.
                if (c.Column && !c.CaseInsensitive) c.CaseInsensitive = node.CaseInsensitive;
                c.PrefixLength = std::max(0, node.PrefixLength);
            }
            c.Values.push_back(node.SecondOperand.get());
            break;
        case ekPredicate: {
            if (node.Code == ecInSelect) {
                // The sub-query's values as a list: its rows are fixed
                // before the statement that tests against them runs.
                const TExpToken* sub = node.GetArgument(1);
                const auto& hooks = GetExpressionEvalHooks();
                if (!sub || !sub->SubQuery || !hooks.SubQueryValues || !IsColumnNode(node.GetArgument(0)))
                    return false;
                // The values are copied out only when an index of the column
                // can take them (the same search as below).
                const uint16_t field = node.GetArgument(0)->FieldNumber;
                if (field == 0 || field > fields_.size()) return false;
                if (FindIndexForField(field, /*caseInsensitive=*/false, /*anyCase=*/false) < 0 &&
                    !(fields_[field - 1].FieldType == ftString && languageId_ == 0 &&
                      FindIndexForField(field, /*caseInsensitive=*/true, /*anyCase=*/false) >= 0))
                    return false;
                if (!hooks.SubQueryValues(sub->SubQuery, *sub, c.SubQueryValues)) return false;
                c.Code = ecInList;
                c.Column = node.GetArgument(0);
                for (const TExpTokenPtr& v : c.SubQueryValues) c.Values.push_back(v.get());
                break;
            }
            const bool list = node.Code == ecInList || node.Code == ecNotInList;
            const bool between = node.Code == ecBetween || node.Code == ecNotBetween;
            if (!list && !between) return false;
            if (list && node.Constants) {
                // The constants as single values, only when an index of the
                // column can take them (the checks below decide).
                c.Column = TestedColumn(node.GetArgument(0), node.CaseInsensitive, c.CaseInsensitive);
                if (!c.Column || c.Column->FieldNumber == 0 || c.Column->FieldNumber > fields_.size()) return false;
                const uint16_t field = c.Column->FieldNumber;
                if (FindIndexForField(field, c.CaseInsensitive, /*anyCase=*/false) < 0 &&
                    !(fields_[field - 1].FieldType == ftString && languageId_ == 0 && !c.CaseInsensitive &&
                      FindIndexForField(field, /*caseInsensitive=*/true, /*anyCase=*/false) >= 0))
                    return false;
                c.SubQueryValues.reserve(node.Constants->Count());
                for (size_t i = 0; i < node.Constants->Count(); ++i) {
                    const TExpTokenPtr constant = node.Constants->Constant(i);
                    c.SubQueryValues.push_back(EvaluateConstantOperand(*c.Column, *constant, nullptr, sortId_,
                                                                       languageId_, nullptr));
                }
                for (const TExpTokenPtr& v : c.SubQueryValues) c.Values.push_back(v.get());
                break;
            }
            if (node.ArgumentCount() < (between ? 3u : 2u)) return false;
            c.Column = TestedColumn(node.GetArgument(0), node.CaseInsensitive, c.CaseInsensitive);
            for (size_t i = 1; i < node.ArgumentCount(); ++i) c.Values.push_back(node.GetArgument(i));
            if (between && c.Values.size() != 2) return false;
            break;
        }
        default: return false;
    }
    if (!c.Column || c.Column->FieldNumber == 0 || c.Column->FieldNumber > fields_.size()) return false;
    const TFieldDesc& f = fields_[c.Column->FieldNumber - 1];
    const bool isString = f.FieldType == ftString;
    if (f.FieldType == ftBoolean) {
        if (!IsEqualityCode(c.Code) || node.Kind == ekStringCompare) return false;
    } else if (!IsOrderedKeyType(f.FieldType)) {
        return false;
    }
    if (c.Column->DataType != f.FieldType) return false;
    if ((c.CaseInsensitive || c.PrefixLength > 0) && (!isString || languageId_ != 0)) return false;
    if (c.PrefixLength > f.Size) return false;
    for (const TExpToken* v : c.Values) {
        if (!v || v->Kind != ekConstant) return false;
        if (v->IsNull) {
            // NULL is a value only for equality: the test for NULL.
            if (!IsEqualityCode(c.Code)) return false;
            continue;
        }
        if (v->DataType != f.FieldType) return false;
        if (isString) {
            const std::string_view text = v->AsString();
            if (text.size() > f.Size) return false;
            // A case-folded column compared with a text that is not upper
            // case never matches; the keys would say it does.
            if (c.CaseInsensitive && node.Kind != ekStringCompare &&
                UpperCaseLocaleStr(languageId_, sortId_, text) != text)
                return false;
        } else if (v->DataSize < f.PhysicalSize && !f.IsAutoInc()) {
            return false;
        }
    }
    int index = FindIndexForField(c.Column->FieldNumber, c.CaseInsensitive,
                                  c.Code == ecIsNullTest || c.Code == ecIsNotNullTest);
    if (index < 0 && isString && !c.CaseInsensitive && languageId_ == 0 &&
        (c.Code == ecEqual || c.Code == ecInList)) {
        // Equal texts have equal case-folded keys: a case-insensitive index
        // names every record that can match, and each one is tested.
        index = FindIndexForField(c.Column->FieldNumber, /*caseInsensitive=*/true, /*anyCase=*/false);
        c.Candidates = index >= 0;
    }
    if (index < 0) return false;
    c.Index = static_cast<uint8_t>(index);
    return true;
}

// ---- Keys and ranges ----

TKeyBound TDataCursor::FieldKeyBound(const TExpToken* value, int length, bool inclusive) {
    TKeyBound bound;
    FieldKeyBoundInto(value, length, inclusive, bound);
    return bound;
}

void TDataCursor::FieldKeyBoundInto(const TExpToken* value, int length, bool inclusive, TKeyBound& bound) {
    // A record of the usual size is made on the stack, a longer one in the
    // cursor's room.
    std::array<uint8_t, 512> small;
    uint8_t* record = small.data();
    if (static_cast<size_t>(recordSize_) <= small.size()) {
        std::memset(record, 0, static_cast<size_t>(recordSize_));
    } else {
        boundRecord_.assign(static_cast<size_t>(recordSize_), 0);
        record = boundRecord_.data();
    }
    const TFieldDesc& f = indexFields_.at(0);
    if (value && !value->IsNull) {
        // The bytes go where the table's record has the field.
        const TFieldDesc& stored = StoredField(f.FieldNo);
        if (f.FieldType == ftString) {
            const std::string_view text = value->AsString();
            TRecordColumns::SetFieldBytes(record, stored, text.data(), text.size());
        } else {
            TRecordColumns::SetFieldBytes(record, stored, value->ValueData(), f.IsAutoInc() ? 4 : f.PhysicalSize);
        }
    }
    const auto keySize = static_cast<size_t>(std::max<int>(index_->KeySize, SysDeletedKeySize));
    if (bound.Key.capacity() < keySize) TakeKeyBuffer(bound.Key, keySize);
    bound.Key.assign(keySize, 0);
    BuildKey(record, bound.Key.data());
    bound.Length = length;
    bound.Inclusive = inclusive;
}

std::vector<TKeyRange> TDataCursor::ConditionRanges(const TIndexCondition& c) {
    const int fieldLength = KeyLengthOfFields(1);
    // Above the NULL keys.
    auto present = [&] { return FieldKeyBound(nullptr, 1, /*inclusive=*/false); };
    const TKeyBound none;
    auto at = [&](const TExpToken* v, bool inclusive) { return FieldKeyBound(v, fieldLength, inclusive); };
    std::vector<TKeyRange> ranges;
    switch (c.Code) {
        case ecIsNullTest: break;
        case ecIsNotNullTest: ranges.push_back({present(), none}); break;
        case ecEqual:
        case ecNotEqual:
        case ecInList:
        case ecNotInList: {
            const int length = c.PrefixLength > 0 ? 1 + c.PrefixLength : fieldLength;
            for (const TExpToken* v : c.Values) {
                if (v->IsNull) continue;  // the NULL records come from the NULL rule
                TKeyBound b = FieldKeyBound(v, length, true);
                ranges.push_back({b, std::move(b)});
            }
            break;
        }
        case ecGreater: ranges.push_back({at(c.Values[0], false), none}); break;
        case ecGreaterEqual: ranges.push_back({at(c.Values[0], true), none}); break;
        case ecLess: ranges.push_back({present(), at(c.Values[0], false)}); break;
        case ecLessEqual: ranges.push_back({present(), at(c.Values[0], true)}); break;
        case ecBetween:
        case ecNotBetween: ranges.push_back({at(c.Values[0], true), at(c.Values[1], true)}); break;
        default: break;
    }
    // Value order to index order.
    if (CurrentIndexDescending())
        for (TKeyRange& r : ranges) std::swap(r.Low, r.High);
    return ranges;
}

namespace {

// Whether the first key from an inclusive low bound on lies in the leaf of
// `last` at or after its entry: the key before that entry is below the
// bound. `at` then takes it over, on that key.
bool StartInLeaf(TDataCursor& cursor, TTreePosition& last, const TKeyBound& low, TTreePosition& at) {
    const TPage& leaf = last.Leaf;
    if (!low.Bounded() || !low.Inclusive || last.Entry < 2 || last.Entry > leaf.KeyCount()) return false;
    if (cursor.CompareKeys(leaf.EntryKey(last.Entry - 1), low.Key.data(), low.Length) >= 0) return false;
    for (int i = last.Entry; i <= leaf.KeyCount(); ++i) {
        if (cursor.CompareKeys(leaf.EntryKey(i), low.Key.data(), low.Length) < 0) continue;
        const int from = last.Entry;
        at = std::move(last);
        at.Sequence += i - from;
        at.Entry = i;
        return true;
    }
    return false;
}

// Adds the record numbers of the keys in the range to the set. With
// `finger`, a search starts in the leaf where the range before ended when
// its bound lies there (ranges in index order then read no page twice), and
// the position where this one ends is left in it.
void CollectRange(TDataCursor& cursor, TBTree tree, const TKeyRange& range, bool& retry, TRecordsBitmap& set,
                  TTreePosition* finger = nullptr) {
    TTreePosition at;
    bool there = false;
    if (finger) {
        there = StartInLeaf(cursor, *finger, range.Low, at);
        finger->Entry = 0;
    }
    if (there) {
    } else if (!range.Low.Bounded()) {
        there = tree.First(at);
    } else if (range.Low.Inclusive) {
        there = tree.SeekFirst(range.Low.Key.data(), range.Low.Length, at);
    } else if (tree.SeekLast(range.Low.Key.data(), range.Low.Length, at)) {
        const TTreeStep step = tree.Next(at);
        if (step == TTreeStep::Restart) {
            retry = true;
            return;
        }
        there = step == TTreeStep::Moved;
    } else {
        there = tree.First(at);
    }
    while (there) {
        const TPage& leaf = at.Leaf;
        for (int i = std::max(at.Entry, 1); i <= leaf.KeyCount(); ++i) {
            if (range.High.Bounded()) {
                const int c = cursor.CompareKeys(leaf.EntryKey(i), range.High.Key.data(), range.High.Length);
                if (c > 0 || (c == 0 && !range.High.Inclusive)) {
                    if (finger) {
                        at.Sequence += i - at.Entry;
                        at.Entry = i;
                        *finger = std::move(at);
                    }
                    return;
                }
            }
            set.SetBit(leaf.GetEntryReference(i));
        }
        at.Entry = leaf.KeyCount();
        const TTreeStep step = tree.Next(at);
        if (step == TTreeStep::Restart) {
            retry = true;
            return;
        }
        there = step == TTreeStep::Moved;
    }
}

TKeyBound Flipped(const TKeyBound& b) {
    TKeyBound f = b;
    f.Inclusive = !b.Inclusive;
    return f;
}

}  // namespace

void TDataCursor::CurrentRangeIntoBitmap(const TKeyRange& range, bool& retry, TRecordsBitmap& set, bool complement) {
    set.SetSize(table_->SlotCount());
    set.ClearAll();
    if (!complement) {
        CollectRange(*this, Tree(), range, retry, set);
        return;
    }
    // The keys outside the range (NULL keys included), inverted.
    if (range.Low.Bounded()) CollectRange(*this, Tree(), {TKeyBound{}, Flipped(range.Low)}, retry, set);
    if (!retry && range.High.Bounded()) CollectRange(*this, Tree(), {Flipped(range.High), TKeyBound{}}, retry, set);
    set.Invert();
}

int32_t TDataCursor::CurrentCountKeysInRange(const TKeyRange& range, bool& retry) {
    (void)retry;  // the searches restart on their own; the rebuild sees re-synchronisations
    TBTree tree = Tree();
    if (!tree.HasCounts()) return -1;
    const int32_t total = tree.KeyCount();
    if (total == 0) return 0;
    TTreePosition at;
    int32_t start = 1;
    if (range.Low.Bounded()) {
        if (range.Low.Inclusive)
            start = tree.SeekFirst(range.Low.Key.data(), range.Low.Length, at) ? at.Sequence : total + 1;
        else
            start = tree.SeekLast(range.Low.Key.data(), range.Low.Length, at) ? at.Sequence + 1 : 1;
    }
    int32_t end = total;
    if (range.High.Bounded()) {
        if (range.High.Inclusive)
            end = tree.SeekLast(range.High.Key.data(), range.High.Length, at) ? at.Sequence : 0;
        else
            end = tree.SeekFirst(range.High.Key.data(), range.High.Length, at) ? at.Sequence - 1 : total;
    }
    return std::max(0, end - start + 1);
}

void TDataCursor::RangeIntoBitmap(uint8_t index, const TKeyRange& range, bool& retry, TRecordsBitmap& set) {
    RequireOpen();
    TCursorIndexScope scope(*this);
    scope.Use(index);
    CurrentRangeIntoBitmap(range, retry, set, /*complement=*/false);
}

int32_t TDataCursor::CountKeysInRange(uint8_t index, const TKeyRange& range, bool& retry) {
    RequireOpen();
    TCursorIndexScope scope(*this);
    scope.Use(index);
    return CurrentCountKeysInRange(range, retry);
}

int32_t TDataCursor::EstimateKeyCount(const TIndexCondition& c) {
    bool retry = false;
    int32_t count = 0;
    for (const TKeyRange& r : ConditionRanges(c)) {
        const int32_t n = CurrentCountKeysInRange(r, retry);
        if (n < 0) return -1;
        count += n;
    }
    if (IsNegatedCode(c.Code)) count = std::max(0, table_->RecordCount() - count);
    return count;
}

void TDataCursor::IndexConditionIntoBitmap(TFilter& filter, const TIndexCondition& c, const TExpToken& node,
                                           bool& retry, TRecordsBitmap& set) {
    const bool largeSet = filter.LargeSetRules;
    TCursorIndexScope scope(*this);
    scope.Use(c.Index);
    const bool negated = IsNegatedCode(c.Code) || (node.Kind == ekStringCompare && c.Code == ecNotEqual);
    const std::vector<TKeyRange> ranges = ConditionRanges(c);
    set.SetSize(table_->SlotCount());
    set.ClearAll();
    TPooledRecordsBitmap scratch;
    if (ranges.size() == 1) {
        // A range over more than half of the table is walked outside.
        bool complement = false;
        if (largeSet && languageId_ == 0 && Tree().HasCounts()) {
            const int32_t count = CurrentCountKeysInRange(ranges[0], retry);
            complement = count >= 0 && table_->RecordCount() - count < count;
        }
        CurrentRangeIntoBitmap(ranges[0], retry, set, complement);
    } else {
        // The ranges of a list go into the set one after the other, in
        // index order, each search starting where the one before ended.
        std::vector<const TKeyRange*> order;
        order.reserve(ranges.size());
        for (const TKeyRange& r : ranges) order.push_back(&r);
        std::stable_sort(order.begin(), order.end(), [&](const TKeyRange* a, const TKeyRange* b) {
            if (!a->Low.Bounded() || !b->Low.Bounded()) return !a->Low.Bounded() && b->Low.Bounded();
            return CompareKeys(a->Low.Key.data(), b->Low.Key.data(), std::min(a->Low.Length, b->Low.Length)) < 0;
        });
        TTreePosition finger;
        for (const TKeyRange* r : order) {
            CollectRange(*this, Tree(), *r, retry, set, &finger);
            if (retry) return;
        }
    }
    if (retry) return;
    // The records whose field is NULL, by the evaluator's rule for NULL.
    const std::vector<uint8_t> nullRecord(recordSize_, 0);
    const bool nullHolds = filter.TestCondition(node, nullRecord.data()) != negated;
    if (nullHolds) {
        const TKeyBound null = FieldKeyBound(nullptr, 1, true);
        CurrentRangeIntoBitmap({null, null}, retry, *scratch, /*complement=*/false);
        if (retry) return;
        set.OrWith(*scratch);
    }
    if (negated) set.Invert();
    if (c.Candidates) ScanIntoBitmap(set, &node, retry, filter, ecAnd);
}

// ---- TEXTSEARCH through the text index ----

bool TDataCursor::AnalyseTextCondition(const TExpToken& node, uint16_t& field, std::vector<std::string>& words) {
    words.clear();
    // The type check writes a TEXTSEARCH condition as TEXTSEARCH(...) = TRUE.
    if (node.Kind != ekBinary || node.Code != ecEqual || !IsTextSearchCall(node.FirstOperand.get())) return false;
    const TExpToken* truth = node.SecondOperand.get();
    if (!truth || truth->Kind != ekConstant || truth->IsNull || truth->DataType != ftBoolean ||
        truth->ValueCapacity() < 2)
        return false;
    uint16_t value = 0;
    std::memcpy(&value, truth->ValueData(), sizeof value);
    if (value == 0) return false;
    const TExpToken& call = *node.FirstOperand;
    if (call.ArgumentCount() != 2) return false;
    const TExpToken* search = call.GetArgument(0);
    const TExpToken* column = call.GetArgument(1);
    if (!search || search->Kind != ekConstant || search->IsNull || !IsColumnNode(column)) return false;
    if (column->SourceCursor && column->SourceCursor != this) return false;
    if (!HasTextIndex() || !IsTextIndexField(column->FieldNumber)) return false;
    // Record by record a stop word among the search words is ignored; the
    // index holds no answer for that, so such searches are read record by
    // record. A word ending in a star matches the words that begin with the
    // letters before it: the keys beginning with them, which stand together
    // where keys compare byte by byte (the default locale; under a locale a
    // beginning of so many characters is no range of the collation). A
    // star alone matches no word.
    TLanguageStringList list;
    ExtractTextWords(search->AsString(), /*wildcards=*/true, list);
    if (list.Count() == 0) return false;
    for (int i = 0; i < list.Count(); ++i) {
        const std::string& w = list.Strings(i);
        const size_t star = w.find('*');
        if (star != std::string::npos) {
            if (star == 0 || star + 1 != w.size() || languageId_ != 0) return false;
        } else if (IsTextIndexStopWord(w)) {
            return false;
        }
        words.push_back(w);
    }
    field = column->FieldNumber;
    return true;
}

namespace {

// Adds the records of the keys whose word is the key's word as a search
// compares words: the locale's comparison ignoring case (and, under a
// locale, accents), which the index's own order, with case, only refines.
// Those keys stand together in the index around the word's own key.
void CollectWord(TBTree tree, const std::vector<uint8_t>& key, uint16_t languageId, uint16_t sortId, bool& retry,
                 TRecordsBitmap& set) {
    auto word = [](const uint8_t* k) { return std::string_view(reinterpret_cast<const char*>(k + 3), 61); };
    auto same = [&](const TTreePosition& at) {
        const uint8_t* k = at.Key();
        return std::memcmp(k, key.data(), 3) == 0 &&
               CompareStrLocale(languageId, sortId, word(k), word(key.data()), 0, /*caseInsensitive=*/true) == 0;
    };
    // Walks from a position while the keys are the word's; false on a restart.
    auto walk = [&](TTreePosition at, bool forward) {
        while (at.OnEntry() && same(at)) {
            set.SetBit(at.RecordNumber());
            const TTreeStep step = forward ? tree.Next(at) : tree.Prior(at);
            if (step == TTreeStep::Restart) return false;
            if (step == TTreeStep::End) break;
        }
        return true;
    };
    constexpr int wordKeyLength = 64;  // the NULL flag, the field and the word
    TTreePosition at;
    if (!tree.SeekFirst(key.data(), wordKeyLength, at)) {
        if (tree.Last(at) && !walk(at, /*forward=*/false)) retry = true;
        return;
    }
    if (!walk(at, /*forward=*/true)) {
        retry = true;
        return;
    }
    const TTreeStep step = tree.Prior(at);
    if (step == TTreeStep::Restart || (step == TTreeStep::Moved && !walk(at, /*forward=*/false))) retry = true;
}

// Adds the records of the keys that begin with the key's first length bytes
// (keys compared byte by byte).
void CollectPrefix(TBTree tree, const std::vector<uint8_t>& key, int length, bool& retry, TRecordsBitmap& set) {
    TTreePosition at;
    if (!tree.SeekFirst(key.data(), length, at)) return;
    while (at.OnEntry() && std::memcmp(at.Key(), key.data(), static_cast<size_t>(length)) == 0) {
        set.SetBit(at.RecordNumber());
        const TTreeStep step = tree.Next(at);
        if (step == TTreeStep::Restart) {
            retry = true;
            return;
        }
        if (step == TTreeStep::End) break;
    }
}

}  // namespace

void TDataCursor::TextSearchIntoBitmap(uint16_t field, const std::vector<std::string>& words, bool& retry,
                                       TRecordsBitmap& set) {
    TCursorIndexScope scope(*this);
    scope.Use(SysTextSlot);
    set.SetSize(table_->SlotCount());
    set.ClearAll();
    TPooledRecordsBitmap scratch;
    for (size_t i = 0; i < words.size(); ++i) {
        TRecordsBitmap& into = i == 0 ? set : *scratch;
        if (i > 0) {
            into.SetSize(table_->SlotCount());
            into.ClearAll();
        }
        const std::string& word = words[i];
        if (word.back() == '*') {
            const std::string prefix = word.substr(0, word.size() - 1);
            const int length = 3 + static_cast<int>(std::min<size_t>(prefix.size(), MaxTextWordLength));
            CollectPrefix(Tree(), TextIndexKey(field, prefix, 0), length, retry, into);
        } else {
            CollectWord(Tree(), TextIndexKey(field, word, 0), languageId_, sortId_, retry, into);
        }
        if (retry) return;
        if (i > 0) set.AndWith(*scratch);
    }
}

// ---- The cursor's own sets ----

void TDataCursor::BuildActiveRecordSet(bool& retry) {
    const int32_t slots = table_->SlotCount();
    activeSet_.SetSize(slots);
    if (table_->RecordCount() == slots) {
        activeSet_.SetAll();
        return;
    }
    // The freed slots from the internal index, inverted.
    TCursorIndexScope scope(*this);
    scope.Use(SysDeletedSlot);
    TKeyBound freed;
    freed.Key.assign(SysDeletedKeySize, 0);
    freed.Key[0] = RecordFree;
    freed.Length = 1;
    CurrentRangeIntoBitmap({freed, freed}, retry, activeSet_, /*complement=*/false);
    activeSet_.Invert();
}

void TDataCursor::BuildRangeRecordSet(bool& retry) {
    if (!rangeActive_ || IsNaturalOrder()) {
        rangeSet_.SetSize(0);
        return;
    }
    TKeyRange range;
    range.Low.Key.assign(rangeStart_.begin(), rangeStart_.end());
    range.Low.Length = rangeStartLength_;
    range.High.Key.assign(rangeEnd_.begin(), rangeEnd_.end());
    range.High.Length = rangeEndLength_;
    const bool large = languageId_ == 0 && rangeFirst_ > 0 && rangeLast_ >= rangeFirst_ &&
                       rangeLast_ - rangeFirst_ + 1 > table_->RecordCount() / 2;
    CurrentRangeIntoBitmap(range, retry, rangeSet_, large);
}

// ---- Reading records ----

bool TDataCursor::TestRecordForFilter(const uint8_t* record, int32_t n, TFilter& filter,
                                      const TExpToken* expression) {
    if (!expression) {
        // The call-back gets a buffer of its own, not the cache's record.
        const std::vector<uint8_t> copy(record, record + recordSize_);
        return filter.TestRecord(copy.data(), n);
    }
    return filter.TestCondition(*expression, record);
}

void TDataCursor::ScanIntoBitmap(TRecordsBitmap& set, const TExpToken* expression, bool& retry, TFilter& filter,
                                 uint8_t mode) {
    const bool candidatesOnly = mode == ecAnd;
    if (!candidatesOnly) set.SetAll();
    // The condition is compiled once for the whole scan.
    struct TScanBracket {
        TFilter& Filter;
        ~TScanBracket() { Filter.EndScan(); }
    } bracket{filter};
    if (expression) filter.BeginScan(*expression);
    const int32_t size = set.Size();
    int32_t n = 0;
    int32_t counter = 0;
    if (expression && !table_->IsRemote()) {
        // A condition reads nothing but the record it tests: the slots come
        // in blocks past the record cache.
        TSlotBlock block;
        const int32_t blockBytes = candidatesOnly ? CandidateBlockBytes : ScanBlockBytes;
        const int32_t blockSlots = std::max<int32_t>(1, blockBytes / std::max<int32_t>(1, recordSize_));
        for (;;) {
            if (candidatesOnly) {
                if (!set.SkipSetBits(n, 1, counter)) return;
            } else if (++n > size) {
                return;
            }
            if (!block.Holds(n)) {
                if (!table_->ReadSlotBlock(this, n, std::min(blockSlots, size + 1 - n), block)) {
                    retry = true;
                    return;
                }
                if (!block.Holds(n)) Raise(KORUND_FILECORRUPT);
            }
            const uint8_t* image = block.Slot(n);
            if (image[SlotStatus] != RecordActive) continue;
            if (!filter.TestCondition(*expression, image)) set.ClearBit(n);
        }
    }
    for (;;) {
        if (candidatesOnly) {
            if (!set.SkipSetBits(n, 1, counter)) return;
        } else if (++n > size) {
            return;
        }
        TRecord* raw = nullptr;
        if (!table_->ReadRecord(this, n, raw)) {
            retry = true;
            return;
        }
        TUsePtr<TRecord> rec(raw);
        if (rec->IsDeleted()) continue;
        if (!TestRecordForFilter(rec->GetBuffer(), n, filter, expression)) set.ClearBit(n);
    }
}

// ---- TFilter ----

bool TFilter::UseIndex(uint8_t level, int32_t cost, const TRecordsBitmap& candidates) const {
    if (level == olScan) return false;
    if (cost == -1) return true;
    return static_cast<int64_t>(candidates.Count()) * Cursor.RecordSize() >= cost;
}

void TFilter::CallbackIntoBitmap(TRecordsBitmap& set, TExpToken* node, bool& retry, uint8_t mode) {
    Cursor.ScanIntoBitmap(set, IsCallback ? nullptr : node, retry, *this, mode);
}

void TFilter::EvaluateIntoBitmap(TRecordsBitmap& set, TExpToken& node, bool& retry, uint8_t parentCode) {
    if (set.Size() == 0) return;
    if (!ExpressionReferencesColumns(&node)) {
        if (TestCondition(node, nullptr)) set.SetAll();
        else set.ClearAll();
        return;
    }
    const bool indexRoute = UseIndex(node.OptimizeLevel, node.EstimatedCost, set);
    if (indexRoute && node.Kind == ekUnary && node.Code == ecNot && node.FirstOperand) {
        TPooledRecordsBitmap copy;
        copy->Assign(set);
        EvaluateIntoBitmap(*copy, *node.FirstOperand, retry, ecNot);
        if (retry) return;
        set.Assign(*copy);
        set.Invert();
        return;
    }
    if (indexRoute && IsAndNode(&node) && node.FirstOperand && node.SecondOperand) {
        TPooledRecordsBitmap a;
        a->Assign(set);
        EvaluateIntoBitmap(*a, *node.FirstOperand, retry, ecAnd);
        if (retry) return;
        a->AndWith(set);
        TPooledRecordsBitmap b;
        b->Assign(*a);
        EvaluateIntoBitmap(*b, *node.SecondOperand, retry, ecAnd);
        if (retry) return;
        b->AndWith(*a);
        set.Assign(*b);
        return;
    }
    if (indexRoute && node.OptimizeLevel == olIndexed && IsOrNode(&node) && node.FirstOperand &&
        node.SecondOperand) {
        TPooledRecordsBitmap a;
        a->Assign(set);
        EvaluateIntoBitmap(*a, *node.FirstOperand, retry, ecOr);
        if (retry) return;
        TPooledRecordsBitmap b;
        b->Assign(*a);
        b->SetAll();
        EvaluateIntoBitmap(*b, *node.SecondOperand, retry, ecOr);
        if (retry) return;
        b->OrWith(*a);
        set.Assign(*b);
        return;
    }
    uint16_t textField = 0;
    std::vector<std::string> words;
    if (indexRoute && Cursor.AnalyseTextCondition(node, textField, words)) {
        Cursor.TextSearchIntoBitmap(textField, words, retry, set);
        return;
    }
    TIndexCondition condition;
    if (indexRoute && Cursor.AnalyseIndexCondition(node, condition)) {
        Cursor.IndexConditionIntoBitmap(*this, condition, node, retry, set);
        return;
    }
    CallbackIntoBitmap(set, &node, retry, parentCode);
}

}  // namespace korund
