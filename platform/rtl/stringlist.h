#pragma once
// A string list with one object pointer per item, kept sorted on request,
// in the manner of the window toolkit's string list. Objects are not owned.
// Derived lists change the order by overriding CompareStrings.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/exception.h"

namespace platform::rtl {

// How a sorted list treats a string it already holds.
enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList {
public:
    TStringList() = default;
    TStringList(const TStringList&) = default;
    TStringList& operator=(const TStringList&) = default;
    virtual ~TStringList() = default;

    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    int Capacity() const { return static_cast<int>(items_.capacity()); }
    void SetCapacity(int capacity);

    // Index checks raise EStringListError "List index out of bounds (<i>)".
    const std::string& Strings(int index) const;
    const std::string& operator[](int index) const { return Strings(index); }
    // Not allowed on a sorted list (EStringListError).
    void SetString(int index, std::string_view s);
    void* Objects(int index) const;
    void SetObject(int index, void* object);
    // Small integers kept in the object slot (counts, positions).
    intptr_t IntObject(int index) const { return reinterpret_cast<intptr_t>(Objects(index)); }
    void SetIntObject(int index, intptr_t value) { SetObject(index, reinterpret_cast<void*>(value)); }

    // Appends, or on a sorted list inserts at its place: with dupIgnore an
    // existing equal string is kept and its index returned, with dupError
    // EStringListError "String list does not allow duplicates" is raised.
    int Add(std::string_view s) { return AddObject(s, nullptr); }
    int AddObject(std::string_view s, void* object);
    // Not allowed on a sorted list (EStringListError).
    void Insert(int index, std::string_view s) { InsertObject(index, s, nullptr); }
    void InsertObject(int index, std::string_view s, void* object);
    void Delete(int index);
    void Clear();
    void Exchange(int a, int b);
    void Move(int from, int to);
    void Assign(const TStringList& source);
    void AddStrings(const TStringList& source);

    // Position of the first equal string (binary search when sorted); -1 when absent.
    int IndexOf(std::string_view s) const;
    int IndexOfObject(const void* object) const;
    // Binary search of a sorted list: true when found. The index is the match
    // (the first of equal items when duplicates are accepted) or the place
    // where the string would go.
    virtual bool Find(std::string_view s, int& index) const;

    bool Sorted() const { return sorted_; }
    void SetSorted(bool sorted);
    void Sort();
    // Sorts with the given comparison (negative, 0, positive); stable.
    void CustomSort(const std::function<int(const TStringList&, int, int)>& compare);

    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates d) { duplicates_ = d; }
    bool CaseSensitive() const { return caseSensitive_; }
    // Re-sorts a sorted list.
    void SetCaseSensitive(bool value);

    // Comparison of sort and search: byte-wise when case-sensitive, else after
    // upper-casing both with the fixed CP1252 table. Negative, 0 or positive.
    virtual int CompareStrings(std::string_view a, std::string_view b) const;

    // The items each followed by CR LF; setting splits at CR LF, LF or CR.
    std::string Text() const;
    void SetText(std::string_view text);
    // The items separated by commas, items with blanks, commas or quotes
    // double-quoted with inner quotes doubled; setting parses that form.
    std::string CommaText() const;
    void SetCommaText(std::string_view text);

    // "name=value" items.
    std::string Names(int index) const;
    std::string ValueFromIndex(int index) const;
    int IndexOfName(std::string_view name) const;  // ignores case
    std::string Values(std::string_view name) const;
    // An empty value deletes the item.
    void SetValue(std::string_view name, std::string_view value);

    std::vector<std::string> ToVector() const;

protected:
    struct Item {
        std::string str;
        void* object = nullptr;
    };
    std::vector<Item> items_;

private:
    void CheckIndex(int index) const;
    void CheckNotSorted() const;

    bool sorted_ = false;
    bool caseSensitive_ = false;
    TDuplicates duplicates_ = TDuplicates::dupIgnore;
};

}  // namespace platform::rtl
