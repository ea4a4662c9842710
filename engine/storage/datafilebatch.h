#pragma once
// A batch of changes to the data file's clean list: records cleaned within it
// are placed into the list once, in order of age, when the outermost batch
// ends. Shared by the data file's writes and its record cache.
#include "engine/storage/datafile.h"

namespace korund {

class TDataFile::CleanBatch {
public:
    explicit CleanBatch(TDataFile& f) : f_(f) { ++f_.cleanBatch_; }
    ~CleanBatch() {
        if (--f_.cleanBatch_ == 0) f_.PlaceCleaned();
    }
    CleanBatch(const CleanBatch&) = delete;
    CleanBatch& operator=(const CleanBatch&) = delete;

private:
    TDataFile& f_;
};

}  // namespace korund
