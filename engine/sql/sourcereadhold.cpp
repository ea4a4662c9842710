#include "engine/sql/sourcereadhold.h"

#include "engine/cursor/datacursor.h"
#include "engine/storage/datatable.h"

namespace korund {

TSourceReadHold::~TSourceReadHold() {
    ForEach([](const THeld& h) {
        if (h.Table->HasBlobFields()) h.Table->BlobFile().SetSequentialReads(false);
        if (!h.Locked) return;
        try {
            h.Table->UnlockReadSemaphore();
        } catch (...) {
            // The slots go with the table's close at the latest.
        }
    });
}

void TSourceReadHold::Take(TDataCursor* cursor) {
    TDataTable* table = cursor ? cursor->Table() : nullptr;
    if (!table) return;
    bool known = false;
    ForEach([&](const THeld& h) { known = known || h.Table == table; });
    if (known) return;
    const bool locked = !table->ReadSemaphoreHeld() && (table->LockReadSemaphore(), table->ReadSemaphoreHeld());
    if (firstCount_ < kInPlace)
        first_[firstCount_++] = {table, locked};
    else
        more_.push_back({table, locked});
    // The rows come in file order, and mostly their BLOBs too.
    if (table->HasBlobFields()) table->BlobFile().SetSequentialReads(true);
}

}  // namespace korund
