#include "engine/sql/sqlvalueset.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

#include "engine/cursor/evaluate.h"
#include "engine/sql/bytehash.h"
#include "engine/cursor/expconstants.h"
#include "engine/cursor/exptypes.h"
#include "engine/storage/fieldtypes.h"
#include "engine/storage/locales.h"

namespace korund {

namespace {

// Texts sorted through their groups of equal bytes at most (the sort's own
// lists take about 12 bytes a text besides the entries).
constexpr size_t GroupedTextsMaximum = 65536;

// 16 bytes: the two lists of a sort take no more than a stable sort's
// buffer of entries.
struct TOrderedNumber {
    uint64_t Bits;  // ordered as the numbers are
    uint32_t Row;
};

// The bits of a number other than NaN as an unsigned number in the order of
// the numbers; -0 and 0 alike.
uint64_t OrderBits(double d) {
    if (d == 0) d = 0;
    uint64_t u = 0;
    std::memcpy(&u, &d, sizeof u);
    return (u >> 63) != 0 ? ~u : u | (uint64_t{1} << 63);
}

double NumberOfBits(uint64_t bits) {
    const uint64_t u = (bits >> 63) != 0 ? bits & ~(uint64_t{1} << 63) : ~bits;
    double d = 0;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

// A stable sort by Bits, a byte per pass (a pass where all share the byte
// is left out).
void SortByOrderBits(std::vector<TOrderedNumber>& numbers) {
    if (numbers.size() < 2) return;
    std::vector<TOrderedNumber> other(numbers.size());
    for (int shift = 0; shift < 64; shift += 8) {
        size_t at[256] = {};
        for (const TOrderedNumber& n : numbers) ++at[(n.Bits >> shift) & 0xff];
        if (at[(numbers.front().Bits >> shift) & 0xff] == numbers.size()) continue;
        size_t position = 0;
        for (size_t& a : at) {
            const size_t count = a;
            a = position;
            position += count;
        }
        for (const TOrderedNumber& n : numbers) other[at[(n.Bits >> shift) & 0xff]++] = n;
        numbers.swap(other);
    }
}

}  // namespace

bool TOrderedValues::HasOrder(uint8_t type) {
    return type == ftString || IsNumberType(type) || IsDateTimeType(type) || type == ftBoolean;
}

bool TOrderedValues::Less(const TExpToken& a, const TExpToken& b) const {
    // Booleans compare only as equal or not: false comes first.
    if (a.DataType == ftBoolean && b.DataType == ftBoolean) return a.Get<uint16_t>() == 0 && b.Get<uint16_t>() != 0;
    return CompareValues(ecLess, a, b, sortId_, languageId_);
}

bool TOrderedValues::Equal(const TExpToken& a, const TExpToken& b) const {
    return CompareValues(ecEqual, a, b, sortId_, languageId_);
}

TExpTokenPtr TOrderedValues::NumberValue(const TEntry& e) const {
    TExpTokenPtr v = AllocExpToken();
    v->Kind = ekConstant;
    v->DataType = type_;
    switch (type_) {
        case ftSmallInt: v->SetDataSize(2); v->Put<int16_t>(static_cast<int16_t>(e.Number)); break;
        case ftWord: v->SetDataSize(2); v->Put<uint16_t>(static_cast<uint16_t>(e.Number)); break;
        case ftInteger: v->SetDataSize(4); v->Put<int32_t>(static_cast<int32_t>(e.Number)); break;
        case ftLargeInt: v->SetDataSize(8); v->Put<int64_t>(static_cast<int64_t>(e.Number)); break;
        default: v->SetDataSize(8); v->Put<double>(static_cast<double>(e.Number)); break;
    }
    return v;
}

int TOrderedValues::CompareTexts(std::string_view a, std::string_view b) const {
    return CompareStrLocale(languageId_, sortId_, a, b, 0, false);
}

TExpTokenPtr TOrderedValues::TextValue(const TText& t) const {
    TExpTokenPtr v = AllocExpTokenCopy(*textForm_);
    v->SetDataSize(std::max<int32_t>(t.DataSize, static_cast<int32_t>(t.Length) + 1));
    v->ClearValue();
    if (t.Length > 0) std::memcpy(v->ValueData(), pool_.data() + t.Offset, t.Length);
    v->SetDataSize(t.DataSize);
    return v;
}

void TOrderedValues::TextsToEntries() {
    SortTexts();
    entries_.reserve(entries_.size() + textEntries_.size());
    for (const TText& t : textEntries_) {
        TEntry e;
        e.Value = TextValue(t);
        e.Row = t.Row;
        entries_.push_back(std::move(e));
    }
    textEntries_.clear();
    textEntries_.shrink_to_fit();
    pool_.clear();
    pool_.shrink_to_fit();
    texts_ = false;
}

void TOrderedValues::Add(TExpTokenPtr value, uint32_t row) {
    if (value->IsNull) {
        nulls_.push_back(row);
        return;
    }
    if (entries_.empty() && textEntries_.empty()) {
        type_ = value->DataType;
        numbers_ = IsPlainNumberType(type_);
        texts_ = type_ == ftString;
        if (texts_) {
            value->Parent = nullptr;
            textForm_ = AllocExpTokenCopy(*value);
        }
    } else if (texts_ && value->DataType != type_) {
        TextsToEntries();
    } else if (numbers_ && value->DataType != type_) {
        // Values of one column have one type; a second one keeps them all.
        for (TEntry& e : entries_) e.Value = NumberValue(e);
        numbers_ = false;
    }
    if (texts_) {
        AddText(*value, row);
        return;
    }
    if (!hashedTexts_.Hashes.empty()) hashedTexts_.Clear();
    TEntry entry;
    entry.Row = row;
    if (numbers_) {
        entry.Number = PlainNumberOf(*value);
    } else {
        value->Parent = nullptr;
        entry.Value = std::move(value);
    }
    entries_.push_back(std::move(entry));
}

void TOrderedValues::AddText(const TExpToken& value, uint32_t row) {
    if (!hashedTexts_.Hashes.empty()) hashedTexts_.Clear();
    const std::string_view text = value.AsString();
    TText t;
    t.Offset = pool_.size();
    t.Length = static_cast<uint32_t>(text.size());
    t.DataSize = value.DataSize;
    t.Row = row;
    pool_.append(text);
    textEntries_.push_back(t);
}

void TOrderedValues::Reserve(size_t count, bool texts) {
    if (texts)
        textEntries_.reserve(count);
    else
        entries_.reserve(count);
}

bool TOrderedValues::HoldsTexts() const { return texts_ && type_ == ftString && !textEntries_.empty(); }

bool TOrderedValues::AddTextBytes(std::string_view text, int32_t dataSize, uint32_t row) {
    if (!HoldsTexts()) return false;
    if (!hashedTexts_.Hashes.empty()) hashedTexts_.Clear();
    TText t;
    t.Offset = pool_.size();
    t.Length = static_cast<uint32_t>(text.size());
    t.DataSize = dataSize;
    t.Row = row;
    pool_.append(text);
    textEntries_.push_back(t);
    return true;
}

void TOrderedValues::AddCopy(const TExpToken& value, uint32_t row) {
    if (value.IsNull) {
        nulls_.push_back(row);
        return;
    }
    if (numbers_ && value.DataType == type_ && !entries_.empty()) {
        TEntry entry;
        entry.Row = row;
        entry.Number = PlainNumberOf(value);
        entries_.push_back(std::move(entry));
        return;
    }
    if (texts_ && value.DataType == type_ && !textEntries_.empty()) {
        AddText(value, row);
        return;
    }
    Add(AllocExpTokenCopy(value), row);
}

void TOrderedValues::SortTextsByGroups() const {
    // As a stable sort under the collation, with the collation asked only
    // once per distinct text: the texts of equal bytes are grouped (in the
    // order they came), the groups are put in the order of their collation
    // keys (ties in the order their first text came), and the entries of
    // groups whose keys are equal are merged in the order they came.
    const size_t n = textEntries_.size();
    constexpr uint32_t none = UINT32_MAX;
    std::unordered_map<std::string_view, uint32_t> groupOf;
    groupOf.reserve(n);
    // Each group's entries as a list in the order they came.
    std::vector<uint32_t> first, last, next(n, none);
    for (size_t i = 0; i < n; ++i) {
        const auto [at, added] = groupOf.try_emplace(TextAt(textEntries_[i]), static_cast<uint32_t>(first.size()));
        if (added) {
            first.push_back(static_cast<uint32_t>(i));
            last.push_back(static_cast<uint32_t>(i));
        } else {
            next[last[at->second]] = static_cast<uint32_t>(i);
            last[at->second] = static_cast<uint32_t>(i);
        }
    }
    groupOf = {};
    const size_t groups = first.size();
    std::vector<std::string> keys(groups);
    for (size_t g = 0; g < groups; ++g)
        keys[g] = SortKeyLocale(languageId_, sortId_, TextAt(textEntries_[first[g]]), false);
    std::vector<uint32_t> order(groups);
    for (size_t g = 0; g < groups; ++g) order[g] = static_cast<uint32_t>(g);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    std::vector<TText> sorted;
    sorted.reserve(n);
    std::vector<uint32_t> tie;
    for (size_t g = 0; g < groups;) {
        size_t end = g + 1;
        while (end < groups && keys[order[end]] == keys[order[g]]) ++end;
        tie.clear();
        for (size_t k = g; k < end; ++k)
            for (uint32_t i = first[order[k]]; i != none; i = next[i]) tie.push_back(i);
        if (end - g > 1) std::sort(tie.begin(), tie.end());
        for (const uint32_t i : tie) sorted.push_back(textEntries_[i]);
        g = end;
    }
    textEntries_.swap(sorted);
}

void TOrderedValues::SortTexts() const {
    if (!textsUnsorted_) return;
    textsUnsorted_ = false;
    const auto textLess = [this](const TText& a, const TText& b) { return CompareTexts(TextAt(a), TextAt(b)) < 0; };
    // Values read in the order of an index over them come sorted already.
    if (std::is_sorted(textEntries_.begin(), textEntries_.end(), textLess)) return;
    if (textEntries_.size() <= GroupedTextsMaximum)
        SortTextsByGroups();
    else
        std::stable_sort(textEntries_.begin(), textEntries_.end(), textLess);
}

void TOrderedValues::Sort() {
    if (texts_) {
        // Searches by hash need no order: the sort waits for one that does.
        textsUnsorted_ = true;
        if (!AnswersTextsByHash()) SortTexts();
        pool_.shrink_to_fit();
        textEntries_.shrink_to_fit();
        return;
    }
    const auto less = [this](const TEntry& a, const TEntry& b) {
        return numbers_ ? a.Number < b.Number : Less(*a.Value, *b.Value);
    };
    // Values read in the order of an index over them come sorted already.
    if (std::is_sorted(entries_.begin(), entries_.end(), less)) return;
    // Numbers added in the order of their rows keep it when the row decides
    // between equal ones; a NaN or a number beyond a double's precision
    // goes the stable way.
    const bool rowsAscending = numbers_ && std::is_sorted(entries_.begin(), entries_.end(), [](const TEntry& a,
                                                                                              const TEntry& b) {
                                   return a.Row < b.Row;
                               });
    if (rowsAscending) {
        // Numbers that a double holds exactly are sorted by the order of
        // their bits beside their rows, digit by digit, each pass keeping
        // the order of equal digits (a long double compares slowly, an entry
        // moves slowly).
        std::vector<TOrderedNumber> numbers;
        numbers.reserve(entries_.size());
        for (const TEntry& e : entries_) {
            const double d = static_cast<double>(e.Number);
            if (static_cast<long double>(d) != e.Number) break;
            numbers.push_back({OrderBits(d), e.Row});
        }
        if (numbers.size() == entries_.size()) {
            SortByOrderBits(numbers);
            for (size_t i = 0; i < numbers.size(); ++i) {
                entries_[i].Number = NumberOfBits(numbers[i].Bits);
                entries_[i].Row = numbers[i].Row;
            }
            return;
        }
    }
    std::stable_sort(entries_.begin(), entries_.end(), less);
}

template <class F>
void TOrderedValues::ForCandidates(const TExpToken& value, F&& take) const {
    if (texts_) {
        // Only a text compares with texts.
        if (value.DataType != ftString && value.DataType != ftBlob) return;
        SortTexts();
        const std::string_view text = value.AsString();
        // Values asked for in order (the rows of an index walk) find their
        // place right behind the ones equal to the value asked for before.
        const size_t n = textEntries_.size();
        const auto lowest = [&](size_t p) {
            return p <= n && (p == 0 || CompareTexts(TextAt(textEntries_[p - 1]), text) < 0) &&
                   (p == n || CompareTexts(TextAt(textEntries_[p]), text) >= 0);
        };
        size_t p = lastText_;
        if (!lowest(p)) {
            p = static_cast<size_t>(
                std::lower_bound(textEntries_.begin(), textEntries_.end(), text,
                                 [this](const TText& e, std::string_view v) { return CompareTexts(TextAt(e), v) < 0; }) -
                textEntries_.begin());
        }
        size_t end = p;
        while (end < n && CompareTexts(TextAt(textEntries_[end]), text) == 0) ++end;
        lastText_ = end;
        for (; p < end; ++p)
            if (!take(textEntries_[p].Row)) return;
        return;
    }
    if (numbers_ && IsPlainNumberType(value.DataType)) {
        const long double n = PlainNumberOf(value);
        auto at = std::lower_bound(entries_.begin(), entries_.end(), n,
                                   [](const TEntry& e, long double v) { return e.Number < v; });
        for (; at != entries_.end() && at->Number == n; ++at)
            if (!take(at->Row)) return;
        return;
    }
    if (numbers_) {
        // Another type: each entry as a value of the column's type.
        for (const TEntry& e : entries_) {
            const TExpTokenPtr v = NumberValue(e);
            if (Equal(value, *v) && !take(e.Row)) return;
        }
        return;
    }
    auto at = std::lower_bound(entries_.begin(), entries_.end(), value,
                               [this](const TEntry& e, const TExpToken& v) { return Less(*e.Value, v); });
    // Values that sort alike may still differ (a collation's ties).
    for (; at != entries_.end() && !Less(value, *at->Value); ++at)
        if (Equal(value, *at->Value) && !take(at->Row)) return;
}

void TOrderedValues::DistinctValues(std::vector<TExpTokenPtr>& values) const {
    values.clear();
    if (texts_) {
        SortTexts();
        const TText* last = nullptr;
        for (const TText& t : textEntries_) {
            if (last && CompareTexts(TextAt(*last), TextAt(t)) == 0) continue;
            values.push_back(TextValue(t));
            last = &t;
        }
        return;
    }
    const TEntry* last = nullptr;
    for (const TEntry& e : entries_) {
        if (numbers_) {
            if (last && last->Number == e.Number) continue;
            values.push_back(NumberValue(e));
        } else {
            if (last && Equal(*last->Value, *e.Value)) continue;
            values.push_back(AllocExpTokenCopy(*e.Value));
        }
        last = &e;
    }
}

namespace {


std::string_view UpToZeroByte(std::string_view s) {
    const size_t z = s.find('\0');
    return z == std::string_view::npos ? s : s.substr(0, z);
}

}  // namespace

bool TOrderedValues::ContainsText(std::string_view text, bool& found) const {
    return ContainsBytes(UpToZeroByte(text), found);
}

bool TOrderedValues::ContainsBytes(std::string_view text, bool& found) const {
    if (!HashesTexts()) return false;
    found = HoldsHashedBytes(text);
    return true;
}

namespace {

// The low bits of a text's hash give its first place, the high ones what
// the place holds; 0 marks a free place, no text's tag is 0.
uint16_t HashTag(uint64_t h) { return static_cast<uint16_t>((h >> 48) | 1u); }

}  // namespace

bool TOrderedValues::HashesTexts() const {
    if (!AnswersTextsByHash()) return false;
    THashedTexts& table = hashedTexts_;
    if (table.Hashes.empty() && !textEntries_.empty()) {
        size_t size = 16;
        while (size < 2 * textEntries_.size()) size *= 2;
        table.Hashes.assign(size, 0);
        table.Places.resize(size);
        for (const TText& t : textEntries_) {
            const std::string_view v = UpToZeroByte(TextAt(t));
            const uint64_t h = HashBytes(v);
            size_t i = h & (size - 1);
            while (table.Hashes[i] != 0) i = (i + 1) & (size - 1);
            table.Hashes[i] = HashTag(h);
            table.Places[i] = {static_cast<uint32_t>(t.Offset), static_cast<uint32_t>(v.size())};
        }
    }
    return true;
}

bool TOrderedValues::HoldsHashedBytes(std::string_view text) const {
    // Equal under the byte order with case: the same characters up to the
    // first zero.
    const THashedTexts& table = hashedTexts_;
    if (table.Hashes.empty()) return false;
    const uint64_t h = HashBytes(text);
    const uint16_t tag = HashTag(h);
    const size_t mask = table.Hashes.size() - 1;
    for (size_t i = h & mask; table.Hashes[i] != 0; i = (i + 1) & mask) {
        if (table.Hashes[i] != tag) continue;
        const THashedTexts::TWhere& p = table.Places[i];
        if (p.Length == text.size() && std::memcmp(pool_.data() + p.Offset, text.data(), text.size()) == 0)
            return true;
    }
    return false;
}

bool TOrderedValues::Contains(const TExpToken& value) const {
    if (value.IsNull) return !nulls_.empty();
    if (texts_ && languageId_ == 0 && textEntries_.size() <= HashedTextsMaximum) {
        if (value.DataType != ftString && value.DataType != ftBlob) return false;
        if (bool found = false; ContainsText(value.AsString(), found)) return found;
    }
    bool found = false;
    ForCandidates(value, [&](uint32_t) {
        found = true;
        return false;
    });
    return found;
}

void TOrderedValues::Find(const TExpToken& value, std::vector<uint32_t>& rows) const {
    rows.clear();
    if (value.IsNull) {
        rows = nulls_;
        return;
    }
    ForCandidates(value, [&](uint32_t row) {
        rows.push_back(row);
        return true;
    });
}

}  // namespace korund
