#pragma once
// Reading every live record of a table in slot order for an index build:
// when the record cache holds no change that the data file lacks, the slots
// are read from the file in large blocks past the cache; otherwise each
// record comes through the cache.
#include <cstdint>
#include <functional>

namespace korund {

class TDataTable;

// visit(n, image) for each slot 1..SlotCount() in order (image: a live
// record's bytes as the cache would hold them, valid during the call;
// nullptr for a free slot). Stops when visit returns false.
void ForEachLiveSlot(TDataTable& table, const std::function<bool(int32_t, const uint8_t*)>& visit);

}  // namespace korund
