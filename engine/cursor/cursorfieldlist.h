#pragma once
// A cursor's field descriptors. A cursor on a table reads the table's own
// list as long as it sets nothing of its own: opening copies no descriptor.
// Calculated fields, qualified origins and the like give the cursor a list
// of its own, a copy of the table's taken at that moment.
#include <cstddef>
#include <vector>

#include "engine/storage/descriptors.h"

namespace korund {

class TCursorFieldList {
public:
    using const_iterator = std::vector<TFieldDesc>::const_iterator;

    TCursorFieldList() = default;
    // A copy holds its own list: the table it came from may go first.
    TCursorFieldList(const TCursorFieldList& other) : own_(other.List()) {}
    TCursorFieldList& operator=(const TCursorFieldList& other);
    TCursorFieldList& operator=(std::vector<TFieldDesc>&& list);

    const std::vector<TFieldDesc>& List() const { return shared_ ? *shared_ : own_; }
    size_t size() const { return List().size(); }
    bool empty() const { return List().empty(); }
    const TFieldDesc& operator[](size_t n) const { return List()[n]; }
    const TFieldDesc& at(size_t n) const { return List().at(n); }
    const_iterator begin() const { return List().begin(); }
    const_iterator end() const { return List().end(); }

    // Reads the table's list from now on; it must outlive the sharing (the
    // cursor gives it up before its table closes).
    void Share(const std::vector<TFieldDesc>& tableList);
    bool Shared() const { return shared_ != nullptr; }
    // Gives the table's list up (before the table goes): a shared list
    // reads as empty; an own one stays.
    void Unshare() { shared_ = nullptr; }
    // The cursor's own list, to change: a shared list is copied first (into
    // the room of a list the thread kept, where there is one).
    std::vector<TFieldDesc>& Own();
    // Empty and not shared; the own list keeps its room.
    void clear();
    // The own list's room, for the thread to keep.
    std::vector<TFieldDesc>& Room() { return own_; }

private:
    const std::vector<TFieldDesc>* shared_ = nullptr;
    std::vector<TFieldDesc> own_;
};

}  // namespace korund
