#pragma once
// Holding a use of a cached record, page or block.
//
// ReadRecord/ReadIndexPage/ReadBlock and the Alloc* calls hand out an item
// with one use taken for the caller. TUsePtr holds that use and gives it back
// (Release) when it goes out of scope, on every path, also while an error
// unwinds. Take the use on the line after the call that hands it out:
//
//     TBlock* read = nullptr;
//     if (!ReadBlock(cursor, next, read, n, true)) return false;
//     TUsePtr<TBlock> nb(read);
//
// A TUsePtr never outlives the table operation that took it: dropping the
// buffers (DiscardBuffers) pools the items it points to.
#include <memory>

namespace korund {

// Gives back one use of a cache item (a TRecord, TPage or TBlock).
struct TUseRelease {
    template <class Item>
    void operator()(Item* item) const noexcept {
        item->Release();
    }
};

template <class Item>
using TUsePtr = std::unique_ptr<Item, TUseRelease>;

}  // namespace korund
