#include "engine/sql/sourcereadhold.h"

#include <algorithm>

#include "engine/cursor/datacursor.h"
#include "engine/storage/datatable.h"

namespace korund {

TSourceReadHold::~TSourceReadHold() {
    for (const THeld& h : held_) {
        if (h.Table->HasBlobFields()) h.Table->BlobFile().SetSequentialReads(false);
        if (!h.Locked) continue;
        try {
            h.Table->UnlockReadSemaphore();
        } catch (...) {
            // The slots go with the table's close at the latest.
        }
    }
}

void TSourceReadHold::Take(TDataCursor* cursor) {
    TDataTable* table = cursor ? cursor->Table() : nullptr;
    if (!table || std::any_of(held_.begin(), held_.end(), [&](const THeld& h) { return h.Table == table; })) return;
    const bool locked = !table->ReadSemaphoreHeld() && (table->LockReadSemaphore(), table->ReadSemaphoreHeld());
    held_.push_back({table, locked});
    // The rows come in file order, and mostly their BLOBs too.
    if (table->HasBlobFields()) table->BlobFile().SetSequentialReads(true);
}

}  // namespace korund
