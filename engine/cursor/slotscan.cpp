/*
 * Walks a table's slots in rising order and hands each to a callback, by one of two routes chosen
 * once before the first slot. One fetches records singly through the table; the other refills a
 * single block from the data file and prepares each image in place. The slot count is also read
 * once, so slots added during the walk are not visited.
 */
#include "engine/cursor/slotscan.h"

#include <algorithm>
#include <vector>

#include "engine/storage/datatable.h"
#include "engine/storage/errors.h"
#include "engine/storage/leio.h"
#include "engine/storage/scrambler.h"
#include "engine/storage/storagehooks.h"
#include "engine/storage/usepin.h"

namespace korund {

namespace {

// Bytes of one block read past the cache.
constexpr int64_t ScanBlockBytes = 1 << 20;

}  // namespace

void ForEachLiveSlot(TDataTable& table, const std::function<bool(int32_t, const uint8_t*)>& visit) {
    TDataFile& data = table.DataFile();
    const int32_t slots = table.SlotCount();
    if (table.IsRemote() || data.FillCount() > 0 || !data.DirtyRecords().empty()) {
        for (int32_t n = 1; n <= slots; ++n) {
            TRecord* raw = nullptr;
            if (!table.ReadRecord(nullptr, n, raw))
                RaiseError(KORUND_KEYORRECDELETED, {}, {}, table.DatabaseName(), table.TableName());
            TUsePtr<TRecord> rec(raw);
            const uint8_t* image = rec->IsDeleted() ? nullptr : rec->GetBuffer();
            if (!visit(n, image)) return;
        }
        return;
    }
    const int64_t S = data.RecordSize();
    // Records of 100 bytes give 10485 to a block; a record larger than the block size still gets a
    // block of one.
    const int32_t perBlock = static_cast<int32_t>(std::max<int64_t>(1, ScanBlockBytes / S));
    std::vector<uint8_t> block(static_cast<size_t>(std::min(perBlock, std::max(slots, 1)) * S));
    const bool encrypted = data.IsEncrypted();
    for (int32_t first = 1; first <= slots; first += perBlock) {
        const int32_t count = std::min(perBlock, slots - first + 1);
        int64_t got = 0;
        {
            // Keeps the seek and its read together; the section ends before the callbacks run.
            fileio::THandlerSection section(data);
            data.Seek(soFromBeginning, data.SlotOffset(first));
            // Slots the header counts but the file does not hold yet are
            // free.
            got = data.Read(block.data(), count * S, /*partialAllowed=*/true);
        }
        // Only whole records count: 250 bytes read at 100 each give 2, and the block's remaining
        // slots go out as free.
        const int32_t read = static_cast<int32_t>(std::max<int64_t>(got, 0) / S);
        for (int32_t i = 0; i < count; ++i) {
            uint8_t* image = i < read ? block.data() + static_cast<size_t>(i) * S : nullptr;
            // Must precede the status test, because the status byte is scrambled with the rest of
            // the image.
            if (image && encrypted) ScrambleBuffer(image, static_cast<size_t>(S), TableDataSeed);
            if (image && image[SlotStatus] != RecordActive) image = nullptr;
            if (image) le::PutI32(image + SlotLink, first + i);
            if (!visit(first + i, image)) return;
        }
    }
}

}  // namespace korund
