#pragma once
// Tables whose rows are copied out in file order, held under their read
// semaphores for the copy: the rows come from one state of each table, and
// the reads of records and BLOBs inside need no lock and no change check of
// their own; their BLOBs are read ahead. Tables already held (by the caller,
// or as a second source of the same copy) stay as they are.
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
        TDataTable* Table;
        bool Locked;
    };
    std::vector<THeld> held_;
};

}  // namespace korund
