#pragma once
// Tables whose rows are copied out in file order, held under their read
// semaphores for the copy: the rows come from one state of each table, and
// the reads of records and BLOBs inside need no lock and no change check of
// their own; their BLOBs are read ahead. Tables already held (by the caller,
// or as a second source of the same copy) stay as they are.
#include <array>
#include <cstddef>
#include <vector>

namespace korund {

class TDataCursor;
class TDataTable;

class TSourceReadHold {
public:
    TSourceReadHold() = default;
    TSourceReadHold(const TSourceReadHold&) = delete;
    TSourceReadHold& operator=(const TSourceReadHold&) = delete;
    ~TSourceReadHold();
    // The cursor's table (none: nothing).
    void Take(TDataCursor* cursor);

private:
    struct THeld {
        TDataTable* Table = nullptr;
        bool Locked = false;
    };
    // The first tables in place (a copy reads from one or two), the rest
    // after them on the heap; in the order taken.
    static constexpr size_t kInPlace = 4;
    std::array<THeld, kInPlace> first_;
    size_t firstCount_ = 0;
    std::vector<THeld> more_;

    template <class F>
    void ForEach(F&& f) const {
        for (size_t n = 0; n < firstCount_; ++n) f(first_[n]);
        for (const THeld& h : more_) f(h);
    }
};

}  // namespace korund
