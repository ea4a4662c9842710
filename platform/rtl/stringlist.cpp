/*
 * Keeps strings, each with an object pointer, in one vector that stays ordered while the sorted
 * flag is set. Add, AddStrings, SetText and SetCommaText all go through AddObject, which on a
 * sorted list takes the place from Find. Find relies on the items already being in the order of
 * CompareStrings, so SetString, InsertObject and Move refuse a sorted list, and a change of the
 * case rule sorts it again. The name=value methods read the same items, splitting each at its
 * first equals sign.
 */
#include "platform/rtl/stringlist.h"

#include <algorithm>

#include "platform/rtl/cp1252.h"

namespace platform::rtl {

void TStringList::CheckIndex(int index) const {
    if (index < 0 || index >= Count())
        throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

void TStringList::CheckNotSorted() const {
    if (sorted_) throw EStringListError("Operation not allowed on sorted string list");
}

// Only grows the reservation; a capacity at or below Count changes nothing, so no item is cut off.
void TStringList::SetCapacity(int capacity) {
    if (capacity > Count()) items_.reserve(static_cast<size_t>(capacity));
}

const std::string& TStringList::Strings(int index) const {
    CheckIndex(index);
    return items_[static_cast<size_t>(index)].str;
}

void TStringList::SetString(int index, std::string_view s) {
    CheckNotSorted();
    CheckIndex(index);
    items_[static_cast<size_t>(index)].str = std::string(s);
}

void* TStringList::Objects(int index) const {
    CheckIndex(index);
    return items_[static_cast<size_t>(index)].object;
}

void TStringList::SetObject(int index, void* object) {
    CheckIndex(index);
    items_[static_cast<size_t>(index)].object = object;
}

int TStringList::AddObject(std::string_view s, void* object) {
    int index = Count();
    if (sorted_) {
        if (Find(s, index)) {
            // The passed object is dropped here; the item already held keeps its own.
            if (duplicates_ == TDuplicates::dupIgnore) return index;
            if (duplicates_ == TDuplicates::dupError)
                throw EStringListError("String list does not allow duplicates");
            // dupAccept: after the equal items, so that the first stays first.
            while (index < Count() && CompareStrings(items_[static_cast<size_t>(index)].str, s) == 0) ++index;
        }
    }
    items_.insert(items_.begin() + index, Item{std::string(s), object});
    return index;
}

void TStringList::InsertObject(int index, std::string_view s, void* object) {
    CheckNotSorted();
    if (index < 0 || index > Count())
        throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
    items_.insert(items_.begin() + index, Item{std::string(s), object});
}

void TStringList::Delete(int index) {
    CheckIndex(index);
    items_.erase(items_.begin() + index);
}

void TStringList::Clear() { items_.clear(); }

void TStringList::Exchange(int a, int b) {
    CheckIndex(a);
    CheckIndex(b);
    std::swap(items_[static_cast<size_t>(a)], items_[static_cast<size_t>(b)]);
}

void TStringList::Move(int from, int to) {
    CheckNotSorted();
    CheckIndex(from);
    CheckIndex(to);
    // The target counts positions after the removal: with a, b, c, d, Move(0, 2) first leaves b,
    // c, d and then gives b, c, a, d.
    Item item = std::move(items_[static_cast<size_t>(from)]);
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, std::move(item));
}

void TStringList::Assign(const TStringList& source) {
    if (&source == this) return;
    // Takes over strings and objects only; this list's sort flag, case rule and duplicate rule
    // stay. Equal strings are all kept, since AddObject is not involved.
    items_ = source.items_;
    if (sorted_) Sort();
}

void TStringList::AddStrings(const TStringList& source) {
    // The copy lets source be this very list, whose vector grows during the loop.
    std::vector<Item> copy = source.items_;
    for (const Item& item : copy) AddObject(item.str, item.object);
}

int TStringList::IndexOf(std::string_view s) const {
    if (sorted_) {
        int index;
        return Find(s, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (CompareStrings(items_[static_cast<size_t>(i)].str, s) == 0) return i;
    return -1;
}

int TStringList::IndexOfObject(const void* object) const {
    for (int i = 0; i < Count(); ++i)
        if (items_[static_cast<size_t>(i)].object == object) return i;
    return -1;
}

// Halves the range until lo is the place for s. With duplicates accepted a match does not end the
// search: in a, b, b, b the text b is tried at 1, then at 0, and ends at 1, the first b. Otherwise
// lo = mid with hi = mid - 1 ends the loop at the match. If s is absent, as d in a, c, e, the
// index is 2, where it would go.
bool TStringList::Find(std::string_view s, int& index) const {
    bool found = false;
    int lo = 0, hi = Count() - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = CompareStrings(items_[static_cast<size_t>(mid)].str, s);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                if (duplicates_ != TDuplicates::dupAccept) lo = mid;
            }
        }
    }
    index = lo;
    return found;
}

void TStringList::SetSorted(bool sorted) {
    if (sorted && !sorted_) {
        sorted_ = true;
        Sort();
    } else {
        sorted_ = sorted;
    }
}

void TStringList::Sort() {
    std::stable_sort(items_.begin(), items_.end(),
                     [this](const Item& a, const Item& b) { return CompareStrings(a.str, b.str) < 0; });
}

void TStringList::CustomSort(const std::function<int(const TStringList&, int, int)>& compare) {
    // Positions are sorted instead of items, because compare looks items up by index and they must
    // stay put until the order is known. An order of 2, 0, 1 then puts the old third item first.
    std::vector<int> order(items_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
    std::vector<Item> sorted;
    sorted.reserve(items_.size());
    for (int i : order) sorted.push_back(std::move(items_[static_cast<size_t>(i)]));
    items_ = std::move(sorted);
}

void TStringList::SetCaseSensitive(bool value) {
    if (value == caseSensitive_) return;
    caseSensitive_ = value;
    // B comes before a by bytes but after it when case is ignored, so Find could miss items left
    // in the old order.
    if (sorted_) Sort();
}

int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Unsigned, so that bytes from 128 up sort after ASCII even where char is signed.
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (!caseSensitive_) {
            x = UpperCp1252(x);
            y = UpperCp1252(y);
        }
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string TStringList::Text() const {
    std::string out;
    for (const Item& item : items_) {
        out += item.str;
        out += "\r\n";
    }
    return out;
}

void TStringList::SetText(std::string_view text) {
    Clear();
    size_t i = 0;
    while (i < text.size()) {
        size_t start = i;
        while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
        Add(text.substr(start, i - start));
        // CR LF counts as one break. Two breaks in a row give an empty item, while a break at the
        // very end of the text adds none.
        if (i < text.size() && text[i] == '\r') ++i;
        if (i < text.size() && text[i] == '\n') ++i;
    }
}

std::string TStringList::CommaText() const {
    std::string out;
    for (size_t k = 0; k < items_.size(); ++k) {
        if (k) out += ',';
        const std::string& s = items_[k].str;
        bool quote = false;
        for (char c : s)
            if (static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"') quote = true;
        if (quote) {
            out += '"';
            for (char c : s) {
                if (c == '"') out += '"';
                out += c;
            }
            out += '"';
        } else {
            out += s;
        }
    }
    return out;
}

void TStringList::SetCommaText(std::string_view text) {
    Clear();
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
    };
    skipBlanks();
    // Blanks separate items as commas do, so a b,c gives three items. A missing closing quote lets
    // the item run to the end of the text.
    while (i < text.size()) {
        std::string item;
        if (text[i] == '"') {
            ++i;
            while (i < text.size()) {
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            while (i < text.size() && static_cast<unsigned char>(text[i]) > ' ' && text[i] != ',') item += text[i++];
        }
        Add(item);
        skipBlanks();
        if (i < text.size() && text[i] == ',') {
            ++i;
            skipBlanks();
            // A closing comma stands before one more, empty item.
            if (i == text.size()) Add("");
        }
    }
}

std::string TStringList::Names(int index) const {
    const std::string& s = Strings(index);
    size_t p = s.find('=');
    return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStringList::ValueFromIndex(int index) const {
    const std::string& s = Strings(index);
    size_t p = s.find('=');
    return p == std::string::npos ? std::string() : s.substr(p + 1);
}

// Scans even a sorted list, since its order is that of whole items under a comparison that may
// heed case. A name that itself holds an equals sign matches nothing.
int TStringList::IndexOfName(std::string_view name) const {
    for (int i = 0; i < Count(); ++i) {
        const std::string& s = items_[static_cast<size_t>(i)].str;
        size_t p = s.find('=');
        if (p == std::string::npos || p != name.size()) continue;
        if (UpperCaseCp1252(std::string_view(s).substr(0, p)) == UpperCaseCp1252(name)) return i;
    }
    return -1;
}

std::string TStringList::Values(std::string_view name) const {
    int i = IndexOfName(name);
    return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStringList::SetValue(std::string_view name, std::string_view value) {
    int i = IndexOfName(name);
    if (value.empty()) {
        if (i >= 0) Delete(i);
        return;
    }
    std::string item = std::string(name) + "=" + std::string(value);
    if (i < 0) {
        Add(item);
    } else if (sorted_) {
        // The new text may belong elsewhere in the order, so the item is removed and added again
        // with its object.
        void* obj = items_[static_cast<size_t>(i)].object;
        Delete(i);
        AddObject(item, obj);
    } else {
        items_[static_cast<size_t>(i)].str = item;
    }
}

std::vector<std::string> TStringList::ToVector() const {
    std::vector<std::string> out;
    out.reserve(items_.size());
    for (const Item& item : items_) out.push_back(item.str);
    return out;
}

}  // namespace platform::rtl
