// Where a key goes into a page: behind the entries not above it, in the
// unsigned order of the bytes. A key not below the last entry is placed
// without the search; the comparison with the last entry takes keys of
// several sizes in words, so a difference in any byte, either way, and in
// the high bit, must place the key as a byte-wise comparison does.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/btree.h"
#include "engine/storage/indexformat.h"

using namespace korund;

namespace {

using TBytes = std::vector<uint8_t>;

// The entries not above the key, counted one by one.
int NotAbove(const std::vector<TBytes>& entries, const TBytes& key) {
    int n = 0;
    for (const TBytes& e : entries)
        if (std::memcmp(e.data(), key.data(), key.size()) <= 0) ++n;
    return n;
}

TEST(InsertPlace, AKeyNearTheLastEntryGoesWhereTheBytesPlaceIt) {
    const TByteKeyCompare bytes;
    for (uint16_t size : {5, 7, 8, 9, 12, 13, 15, 16, 17, 24}) {
        SCOPED_TRACE("key size " + std::to_string(size));
        // The last entry has bytes on both sides of the high bit; the ones
        // before it are below it in the first byte.
        TBytes last(size);
        for (size_t i = 0; i < size; ++i)
            last[i] = static_cast<uint8_t>(i % 3 == 0 ? 0x80 : (i % 3 == 1 ? 0x7F : 0x41 + i));
        TBytes second = last;
        second[0] = 0x7F;
        const std::vector<TBytes> entries = {TBytes(size, 0), second, last};
        TPage page;
        page.SetupForIndex(1, size, false, true, false, icNone);
        page.Clear();
        page.SetPageLevel(pkRootLeaf);
        for (size_t i = 0; i < entries.size(); ++i) page.AppendEntry(entries[i].data(), static_cast<int32_t>(i + 1), 0);
        ASSERT_EQ(FindKeyForInsert(page, last.data(), size, bytes), 3);
        for (size_t at = 0; at < size; ++at) {
            for (int step : {-1, 1, -0x80, 0x80}) {
                // The byte alone, and with the next one changed the other
                // way (the first byte that differs decides).
                for (bool next : {false, true}) {
                    if (next && at + 1 == size) continue;
                    TBytes key = last;
                    key[at] = static_cast<uint8_t>(key[at] + step);
                    if (next) key[at + 1] = static_cast<uint8_t>(key[at + 1] - step);
                    EXPECT_EQ(FindKeyForInsert(page, key.data(), size, bytes), NotAbove(entries, key))
                        << "byte " << at << " changed by " << step << (next ? " and the next one back" : "");
                }
            }
        }
    }
}

}  // namespace
