/*
 * Switches a cursor between a borrowed list and its own: while shared_ is set, reads go to the
 * table's vector, and once it is null they go to own_, so changes made through Own leave the
 * table's descriptors alone.
 */
#include "engine/cursor/cursorfieldlist.h"

#include "engine/cursor/recordbuffers.h"

namespace korund {

TCursorFieldList& TCursorFieldList::operator=(const TCursorFieldList& other) {
    if (this == &other) return *this;
    const std::vector<TFieldDesc>& list = other.List();
    shared_ = nullptr;
    own_ = list;
    return *this;
}

TCursorFieldList& TCursorFieldList::operator=(std::vector<TFieldDesc>&& list) {
    shared_ = nullptr;
    own_ = std::move(list);
    return *this;
}

void TCursorFieldList::Share(const std::vector<TFieldDesc>& tableList) {
    own_.clear();
    shared_ = &tableList;
}

std::vector<TFieldDesc>& TCursorFieldList::Own() {
    if (!shared_) return own_;
    const std::vector<TFieldDesc>& list = *shared_;
    shared_ = nullptr;
    // Each descriptor is assigned anew into the room of the one there,
    // texts included.
    if (own_.capacity() == 0) TakeFieldList(own_);
    // With 5 descriptors kept and 8 to copy, 5 are assigned over and 3 appended; with more kept
    // than needed, the surplus goes first.
    if (own_.size() > list.size()) own_.resize(list.size());
    own_.reserve(list.size());
    for (size_t n = 0; n < list.size(); ++n) {
        if (n < own_.size()) own_[n] = list[n];
        else own_.push_back(list[n]);
    }
    return own_;
}

void TCursorFieldList::clear() {
    shared_ = nullptr;
    own_.clear();
}

}  // namespace korund
