// An index page's packed form read back: a page taken again for other keys
// keeps nothing of the entries it held, and keys changed after the page was
// read are packed with counts worked out again.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "engine/storage/btree.h"
#include "engine/storage/indexformat.h"

using namespace korund;

namespace {

constexpr uint16_t kKeySize = 20;  // 16 bytes of text and the record-id tail

using TKey = std::array<uint8_t, kKeySize>;

TKey Key(const char* text, int32_t id) {
    TKey k{};
    std::memcpy(k.data(), text, std::strlen(text));
    k[16] = static_cast<uint8_t>(id >> 24);
    k[17] = static_cast<uint8_t>(id >> 16);
    k[18] = static_cast<uint8_t>(id >> 8);
    k[19] = static_cast<uint8_t>(id);
    return k;
}

void ReadyPage(TPage& page, uint8_t compression) {
    page.SetupForIndex(1, kKeySize, false, false, false, compression);
    page.Clear();
    page.SetPageLevel(pkRootLeaf);
}

std::vector<uint8_t> Packed(uint8_t compression, const std::vector<TKey>& keys) {
    TPage page;
    ReadyPage(page, compression);
    for (size_t i = 0; i < keys.size(); ++i) page.AppendEntry(keys[i].data(), static_cast<int32_t>(i + 1), 0);
    page.ComputeCompression();
    std::vector<uint8_t> image(IndexPageSize);
    page.SaveToBuffer(image.data(), false);
    return image;
}

void ExpectKeys(const TPage& page, const std::vector<TKey>& keys) {
    ASSERT_EQ(page.EntryCount, keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(std::memcmp(page.EntryKey(static_cast<int>(i + 1)), keys[i].data(), kKeySize), 0) << i;
        EXPECT_EQ(page.GetEntryReference(static_cast<int>(i + 1)), static_cast<int32_t>(i + 1)) << i;
    }
}

class IndexPagePack : public ::testing::TestWithParam<uint8_t> {};

TEST_P(IndexPagePack, APageTakenAgainKeepsNothingOfItsFormerEntries) {
    // Many full keys first, then few keys whose trailing zeros are left out
    // of the packed form: the zeros must come back as zeros.
    std::vector<TKey> full, few;
    for (int i = 0; i < 150; ++i) {
        TKey k;
        k.fill(0xEE);
        k[0] = static_cast<uint8_t>(i);
        full.push_back(k);
    }
    few = {Key("A", 1), Key("AB", 2), Key("ABCDEFGHIJ", 3), Key("B", 4)};
    TPage page;
    ReadyPage(page, GetParam());
    page.LoadFromBuffer(Packed(GetParam(), full).data(), false, false);
    ExpectKeys(page, full);
    // Taken again as the cache does: set up, cleared, read.
    ReadyPage(page, GetParam());
    page.LoadFromBuffer(Packed(GetParam(), few).data(), false, false);
    ExpectKeys(page, few);
    for (int n = static_cast<int>(few.size()) + 1; n <= static_cast<int>(full.size()); ++n)
        EXPECT_EQ(page.EntryKey(n), nullptr);
}

TEST_P(IndexPagePack, APageInTheRoomOfAPageGoneStoresWhatAFreshPageStores) {
    // A full page goes (its room is kept by the thread), then a page of few
    // keys grows into that room: the same image as made on a new thread,
    // where no room is kept.
    std::vector<TKey> full, few = {Key("A", 1), Key("ABC", 2)};
    for (int i = 0; i < 200; ++i) {
        TKey k;
        k.fill(0xEE);
        k[0] = static_cast<uint8_t>(i);
        full.push_back(k);
    }
    auto fewImage = [&] {
        TPage page;
        ReadyPage(page, GetParam());
        for (size_t i = 0; i < few.size(); ++i) page.AppendEntry(few[i].data(), static_cast<int32_t>(i + 1), 0);
        page.ComputeCompression();
        std::vector<uint8_t> image(IndexPageSize);
        page.SaveToBuffer(image.data(), false);
        return image;
    };
    std::vector<uint8_t> fresh;
    std::thread([&] { fresh = fewImage(); }).join();
    for (int round = 0; round < 2; ++round) {
        {
            TPage gone;
            ReadyPage(gone, GetParam());
            for (size_t i = 0; i < full.size(); ++i) gone.AppendEntry(full[i].data(), static_cast<int32_t>(i + 1), 0);
        }
        EXPECT_EQ(fewImage(), fresh) << round;
    }
}

TEST_P(IndexPagePack, KeysChangedAfterReadingArePackedAsTheyAreNow) {
    std::vector<TKey> keys = {Key("MAUER", 1), Key("MAUERWERK", 2), Key("MAUERWERKE", 3), Key("PUTZ", 4)};
    TPage page;
    ReadyPage(page, GetParam());
    page.LoadFromBuffer(Packed(GetParam(), keys).data(), false, false);
    // The second key changes its prefix with both neighbours; a key is
    // inserted and one removed without the counts worked out between.
    keys[1] = Key("MAST", 2);
    page.SetEntryKey(keys[1].data(), 2);
    int at = 4;
    const TKey added = Key("PUTZE", 5);
    page.InsertKeyAt(added.data(), at);
    page.SetEntryReference(at, 5);
    page.CompressionAfterInsert(at);
    int gone = 1;
    page.RemoveEntry(gone);
    std::vector<uint8_t> image(IndexPageSize);
    page.SaveToBuffer(image.data(), false);
    TPage back;
    ReadyPage(back, GetParam());
    back.LoadFromBuffer(image.data(), false, false);
    ASSERT_EQ(back.EntryCount, 4);
    const TKey* expected[] = {&keys[1], &keys[2], &keys[3], &added};
    const int32_t refs[] = {2, 3, 4, 5};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::memcmp(back.EntryKey(i + 1), expected[i]->data(), kKeySize), 0) << i;
        EXPECT_EQ(back.GetEntryReference(i + 1), refs[i]) << i;
    }
    // Unchanged since it was read: written again byte for byte.
    std::vector<uint8_t> again(IndexPageSize);
    back.SaveToBuffer(again.data(), false);
    EXPECT_EQ(again, image);
}

INSTANTIATE_TEST_SUITE_P(Compressions, IndexPagePack, ::testing::Values(icNone, icDuplicate, icTrailing, icFull));

// Pages of fixed-size entries (uncompressed leaves, nodes with and without
// counts) filled to the last entry that fits, for short and longer keys,
// read into a page that held other entries before: every entry comes back
// with its key, reference and count, the bytes behind each entry's own and
// behind the last entry are zero.
TEST(IndexPageRead, FullPagesOfFixedSizeEntriesReadBackExactlyWithNothingElseLeft) {
    struct TShape {
        uint8_t kind;
        bool noCount;
    };
    for (const TShape shape : {TShape{pkRootLeaf, false}, TShape{pkNode, false}, TShape{pkNode, true}}) {
        for (uint16_t keySize = 1; keySize <= 40; ++keySize) {
            SCOPED_TRACE("kind " + std::to_string(shape.kind) + " noCount " + std::to_string(shape.noCount) +
                         " key size " + std::to_string(keySize));
            TPage page;
            page.SetupForIndex(1, keySize, false, true, shape.noCount, icNone);
            page.Clear();
            page.SetPageLevel(shape.kind);
            const int capacity = page.GetCapacity();
            const bool counts = page.HasCounts() && page.IsNode();
            std::vector<uint8_t> key(keySize);
            for (int i = 1; i <= capacity; ++i) {
                for (uint16_t b = 0; b < keySize; ++b) key[b] = static_cast<uint8_t>(i * 7 + b * 13 + 1);
                page.AppendEntry(key.data(), 1000 + i, counts ? 50 + i : 0);
            }
            std::vector<uint8_t> image(IndexPageSize);
            page.SaveToBuffer(image.data(), false);
            // The page taken again had more, longer entries filled with 0xEE.
            TPage back;
            back.SetupForIndex(1, 60, false, true, false, icNone);
            back.Clear();
            back.SetPageLevel(pkRootLeaf);
            std::vector<uint8_t> other(60, 0xEE);
            for (int i = 0; i < 60; ++i) back.AppendEntry(other.data(), -1, 0);
            std::fill(back.Entries.begin(), back.Entries.end(), 0xEE);
            back.WrittenBytes = back.Entries.size();
            back.SetupForIndex(1, keySize, false, true, shape.noCount, icNone);
            back.LoadFromBuffer(image.data(), false, false);
            ASSERT_EQ(back.KeyCount(), capacity);
            const size_t stride = static_cast<size_t>(back.Stride());
            for (int i = 1; i <= capacity; ++i) {
                for (uint16_t b = 0; b < keySize; ++b) key[b] = static_cast<uint8_t>(i * 7 + b * 13 + 1);
                const uint8_t* e = back.EntryKey(i);
                ASSERT_NE(e, nullptr);
                ASSERT_EQ(std::memcmp(e, key.data(), keySize), 0) << i;
                EXPECT_EQ(back.GetEntryReference(i), 1000 + i);
                EXPECT_EQ(back.GetEntryCount(i), shape.kind == pkRootLeaf ? 1 : counts ? 50 + i : 0) << i;
                const size_t own = keySize + (counts ? 8u : 4u);
                for (size_t b = own; b < stride; ++b) ASSERT_EQ(e[b], 0) << i << " byte " << b;
            }
            for (size_t b = static_cast<size_t>(capacity) * stride; b < back.Entries.size(); ++b)
                ASSERT_EQ(back.Entries[b], 0) << "byte " << b;
            EXPECT_EQ(back.EntryKey(capacity + 1), nullptr);
        }
    }
}

// An uncompressed leaf kept as stored (narrow) reads as the same leaf spread
// out: keys, references, counts, searches. Copies keep it narrow; every
// change spreads it first and gives what the spread page gives, byte for
// byte in the stored form. Other pages are never kept narrow.
TEST(IndexPageRead, ALeafKeptAsStoredReadsAndChangesAsTheSpreadLeaf) {
    for (const bool unique : {true, false}) {
        const uint16_t keySize = unique ? 4 : 9;
        SCOPED_TRACE(unique ? "unique" : "with tail");
        TPage source;
        source.SetupForIndex(1, keySize, false, unique, false, icNone);
        source.Clear();
        source.SetPageLevel(pkRootLeaf);
        const int capacity = source.GetCapacity();
        std::vector<uint8_t> key(keySize);
        auto keyOf = [&](int i) {
            for (uint16_t b = 0; b < keySize; ++b) key[b] = static_cast<uint8_t>(b == 0 ? i / 256 : b == 1 ? i % 256 : 0x30 + b);
            return key.data();
        };
        for (int i = 1; i <= capacity; ++i) source.AppendEntry(keyOf(2 * i), 500 + i, 0);
        std::vector<uint8_t> image(IndexPageSize);
        source.SaveToBuffer(image.data(), false);

        TPage wide, narrow;
        for (TPage* p : {&wide, &narrow}) {
            // Both held longer entries filled with 0xEE before.
            p->SetupForIndex(1, keySize, false, unique, false, icNone);
            p->Clear();
            p->SetPageLevel(pkRootLeaf);
            std::fill(p->Entries.begin(), p->Entries.end(), 0xEE);
            p->WrittenBytes = p->Entries.size();
            p->LoadFromBuffer(image.data(), false, false, p == &narrow);
        }
        ASSERT_TRUE(narrow.Narrow);
        ASSERT_FALSE(wide.Narrow);
        ASSERT_EQ(narrow.KeyCount(), capacity);
        for (int i = 1; i <= capacity; ++i) {
            ASSERT_EQ(std::memcmp(narrow.EntryKey(i), wide.EntryKey(i), keySize), 0) << i;
            ASSERT_EQ(narrow.GetEntryReference(i), 500 + i) << i;
            ASSERT_EQ(narrow.GetEntryCount(i), 1);
            ASSERT_EQ(narrow.GetEntryPrefix(i), 0);
            ASSERT_EQ(narrow.GetEntryTrail(i), 0);
        }
        EXPECT_EQ(narrow.EntryKey(capacity + 1), nullptr);
        for (size_t b = static_cast<size_t>(capacity) * narrow.Stride(); b < narrow.Entries.size(); ++b)
            ASSERT_EQ(narrow.Entries[b], 0) << "byte " << b;
        const TByteKeyCompare bytes;
        for (int probe : {0, 1, 2, 3, capacity, 2 * capacity, 2 * capacity + 1}) {
            for (int length : {0, 1, 2}) {
                const TPageBounds a = PageKeyBounds(wide, keyOf(probe), length, bytes);
                const TPageBounds b = PageKeyBounds(narrow, keyOf(probe), length, bytes);
                EXPECT_EQ(a.Below, b.Below) << probe << " " << length;
                EXPECT_EQ(a.NotAbove, b.NotAbove) << probe << " " << length;
            }
        }
        // A copy stays narrow; saved as it is it gives the stored page.
        TPage copy;
        copy.Assign(narrow);
        EXPECT_TRUE(copy.Narrow);
        std::vector<uint8_t> again(IndexPageSize);
        copy.SaveToBuffer(again.data(), false);
        EXPECT_EQ(again, image);

        // The same changes on the spread and the narrow page.
        using TChange = std::function<void(TPage&)>;
        const std::vector<std::pair<const char*, TChange>> changes = {
            {"key", [&](TPage& p) { p.SetEntryKey(keyOf(5), 3); }},
            {"reference", [&](TPage& p) { p.SetEntryReference(7, 99); }},
            {"remove",
             [&](TPage& p) {
                 int at = 2;
                 p.RemoveEntry(at);
             }},
            {"insert",
             [&](TPage& p) {
                 int at = 1;
                 p.RemoveEntry(at);
                 at = 5;
                 p.InsertKeyAt(keyOf(11), at);
                 p.SetEntryReference(at, 77);
             }},
            {"fewer", [&](TPage& p) { p.SetKeyCount(capacity / 2); }},
            {"removed at places",
             [&](TPage& p) {
                 // As the same entries removed one by one from the back.
                 const std::vector<int> places = {1, 2, 3, 7, capacity / 2, capacity - 1, capacity};
                 TPage one;
                 one.Assign(p);
                 for (auto at = places.rbegin(); at != places.rend(); ++at) one.RemoveEntries(*at, 1);
                 p.RemoveEntriesAt(places);
                 ASSERT_EQ(p.KeyCount(), capacity - static_cast<int>(places.size()));
                 ASSERT_EQ(one.KeyCount(), p.KeyCount());
                 for (int i = 1; i <= p.KeyCount(); ++i) {
                     ASSERT_EQ(std::memcmp(p.EntryKey(i), one.EntryKey(i), keySize), 0) << i;
                     ASSERT_EQ(p.GetEntryReference(i), one.GetEntryReference(i)) << i;
                 }
             }},
            {"taken in", [&](TPage& p) {
                 p.RemoveEntries(capacity - 9, 10);
                 TPage other;
                 other.Assign(narrow);
                 p.InsertEntries(1, other, capacity - 9, 5);
             }},
            {"node",
             [&](TPage& p) {
                 p.SetPageLevel(pkRootNode);
                 p.SetKeyCount(capacity / 2);
             }},
        };
        for (const auto& [name, change] : changes) {
            SCOPED_TRACE(name);
            TPage a, b;
            a.Assign(wide);
            b.Assign(narrow);
            change(a);
            change(b);
            EXPECT_FALSE(b.Narrow);
            ASSERT_EQ(a.KeyCount(), b.KeyCount());
            ASSERT_EQ(a.Stride(), b.Stride());
            const size_t used = static_cast<size_t>(a.KeyCount()) * a.Stride();
            ASSERT_TRUE(std::equal(a.Entries.begin(), a.Entries.begin() + used, b.Entries.begin()));
            for (size_t i = used; i < b.Entries.size(); ++i) ASSERT_EQ(b.Entries[i], 0) << "byte " << i;
            std::vector<uint8_t> ia(IndexPageSize), ib(IndexPageSize);
            a.SaveToBuffer(ia.data(), false);
            b.SaveToBuffer(ib.data(), false);
            EXPECT_EQ(ia, ib);
        }
    }
    // Nodes and compressed leaves are spread whatever the caller asks.
    for (const uint8_t kind : {pkRootNode, pkRootLeaf}) {
        TPage page;
        page.SetupForIndex(1, 8, false, kind == pkRootNode, false, kind == pkRootNode ? icNone : icFull);
        page.Clear();
        page.SetPageLevel(kind);
        std::vector<uint8_t> k(8, 0x41);
        for (int i = 1; i <= 20; ++i) {
            k[1] = static_cast<uint8_t>(i);
            page.AppendEntry(k.data(), i, kind == pkRootNode ? 3 : 0);
        }
        page.ComputeCompression();
        std::vector<uint8_t> image(IndexPageSize);
        page.SaveToBuffer(image.data(), false);
        TPage back;
        back.SetupForIndex(1, 8, false, kind == pkRootNode, false, kind == pkRootNode ? icNone : icFull);
        back.LoadFromBuffer(image.data(), false, false, /*narrow=*/true);
        EXPECT_FALSE(back.Narrow);
        EXPECT_EQ(back.KeyCount(), 20);
        EXPECT_EQ(back.GetTotalCount(), kind == pkRootNode ? 60 : 20);
    }
}

// The bounds of a key among a leaf's entries, for every key size the
// searches take a short way for (4, 5, 8 and 9 bytes) and one they do not,
// and for the lengths of partial keys: as many entries as the bytes put
// below and not above it. The bytes are chosen so that keys agree up to any
// place and differ in the sign bit as well.
TEST(IndexPageRead, KeyBoundsAreThoseOfTheBytesForEveryKeySize) {
    const std::array<uint8_t, 5> alphabet = {0x00, 0x01, 0x7F, 0x80, 0xFF};
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    const TByteKeyCompare bytes;
    for (const uint16_t keySize : {uint16_t{4}, uint16_t{5}, uint16_t{8}, uint16_t{9}, uint16_t{12}}) {
        SCOPED_TRACE(keySize);
        auto randomKey = [&] {
            std::vector<uint8_t> k(keySize);
            for (auto& b : k) b = alphabet[next() % alphabet.size()];
            // Most keys share their first bytes, so the last ones decide.
            if (next() % 4 != 0) k[0] = 0x01;
            if (keySize > 4 && next() % 2 != 0) std::fill(k.begin() + 1, k.end() - 1, uint8_t{0x80});
            return k;
        };
        TPage page;
        page.SetupForIndex(1, keySize, false, true, false, icNone);
        page.Clear();
        page.SetPageLevel(pkRootLeaf);
        const int count = std::min(page.GetCapacity(), 120);
        std::vector<std::vector<uint8_t>> keys;
        for (int i = 0; i < count; ++i) keys.push_back(randomKey());
        // Some entries twice.
        for (int i = 0; i < count / 8; ++i) keys[static_cast<size_t>(i)] = keys[static_cast<size_t>(i + count / 2)];
        std::sort(keys.begin(), keys.end());
        for (int i = 0; i < count; ++i) page.AppendEntry(keys[static_cast<size_t>(i)].data(), i + 1, 0);
        std::vector<std::vector<uint8_t>> probes = keys;
        for (int i = 0; i < 60; ++i) probes.push_back(randomKey());
        probes.push_back(std::vector<uint8_t>(keySize, 0x00));
        probes.push_back(std::vector<uint8_t>(keySize, 0xFF));
        for (const auto& probe : probes) {
            for (const int length : {0, 1, 4, 5, 8, 9, keySize - 1}) {
                if (length > keySize) continue;
                const size_t len = static_cast<size_t>(length == 0 ? keySize : length);
                int below = 0, notAbove = 0;
                for (const auto& k : keys) {
                    const int c = std::memcmp(k.data(), probe.data(), len);
                    below += c < 0;
                    notAbove += c <= 0;
                }
                const TPageBounds b = PageKeyBounds(page, probe.data(), length, bytes);
                ASSERT_EQ(b.Below, below) << "length " << length;
                ASSERT_EQ(b.NotAbove, notAbove) << "length " << length;
            }
        }
    }
}

}  // namespace
