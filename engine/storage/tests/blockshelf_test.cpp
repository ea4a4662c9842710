// The blocks and vectors a thread keeps for the next object of their size:
// the last ones given back are taken first, no more than the shelf holds,
// and only by the thread that gave them back (a thread's shelf is emptied when it
// ends: the sanitizer build's leak check sees a block left behind).
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "engine/storage/blockshelf.h"

namespace korund {
namespace {

using TShelf = TBlockShelf<96, 2>;

TEST(BlockShelf, TheLastBlocksGivenBackAreTakenFirstAndOnlyAsManyAsItHolds) {
    void* a = TShelf::Take(96);
    void* b = TShelf::Take(96);
    void* c = TShelf::Take(96);
    TShelf::Give(a, 96);
    TShelf::Give(b, 96);
    TShelf::Give(c, 96);  // the shelf is full: back to the heap
    EXPECT_EQ(TShelf::Take(96), b);
    EXPECT_EQ(TShelf::Take(96), a);
    void* fresh = TShelf::Take(96);
    EXPECT_NE(fresh, a);
    EXPECT_NE(fresh, b);
    // A block of another size is neither kept nor taken from the shelf.
    TShelf::Give(fresh, 96);
    void* other = TShelf::Take(200);
    EXPECT_NE(other, fresh);
    TShelf::Give(other, 200);
    EXPECT_EQ(TShelf::Take(96), fresh);
    for (void* p : {a, b, fresh}) TShelf::Give(p, 96);
    TShelf::Give(nullptr, 96);
}

TEST(BlockShelf, ABlockGivenBackOnOneThreadIsNotTakenOnAnother) {
    void* mine = TShelf::Take(96);
    TShelf::Give(mine, 96);
    std::vector<void*> taken;
    std::thread other([&] {
        taken.push_back(TShelf::Take(96));
        taken.push_back(TShelf::Take(96));
        // Given back there and kept until that thread ends.
        TShelf::Give(taken[0], 96);
        TShelf::Give(taken[1], 96);
    });
    other.join();
    for (void* p : taken) EXPECT_NE(p, mine);
    EXPECT_EQ(TShelf::Take(96), mine);
    TShelf::Give(mine, 96);
}

TEST(BlockShelf, BlocksAlignedBeyondTheHeapsOwnAlignmentStaySo) {
    using TAligned = TBlockShelf<4096, 2, 256>;
    void* a = TAligned::Take(4096);
    void* other = TAligned::Take(5000);  // not kept, aligned all the same
    for (void* p : {a, other}) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 256, 0u);
    TAligned::Give(other, 5000);
    TAligned::Give(a, 4096);
    EXPECT_EQ(TAligned::Take(4096), a);
    TAligned::Give(a, 4096);
}

struct TVectorTag;
using TVectors = TVectorShelf<uint32_t, TVectorTag, 3, 1000 * sizeof(uint32_t)>;

// Vectors whose room of 4 elements comes from the kept blocks: such a room
// given back is the next one taken, and the values are the ones written
// however two vectors grow side by side through rooms kept and not.
TEST(KeptBlockAllocator, TheRoomOfItsSizeIsTakenAgainAndTheValuesStay) {
    using TList = std::vector<int64_t, TKeptBlockAllocator<int64_t, 4, 2>>;
    for (const int rows : {0, 1, 4, 5, 9, 40}) {
        {
            TList a;
            a.reserve(4);
            TList b;
            for (int i = 0; i < rows; ++i) {
                a.push_back(i * 3);
                b.insert(b.begin(), i);
            }
            ASSERT_EQ(a.size(), static_cast<size_t>(rows));
            ASSERT_EQ(b.size(), static_cast<size_t>(rows));
            for (int i = 0; i < rows; ++i) {
                EXPECT_EQ(a[static_cast<size_t>(i)], i * 3) << rows;
                EXPECT_EQ(b[static_cast<size_t>(i)], rows - 1 - i) << rows;
            }
        }
        const int64_t* given = nullptr;
        {
            TList list;
            list.reserve(4);
            list.assign({7, 8, 9});
            given = list.data();
        }
        TList again;
        again.reserve(4);
        EXPECT_EQ(again.data(), given) << rows;
        EXPECT_TRUE(again.empty());
    }
}

TEST(VectorShelf, AVectorTakenHasTheRoomAskedForAndNothingOfItsOldValues) {
    auto made = [](size_t n) {
        std::vector<uint32_t> v(n, 0xDEADBEEF);
        return v;
    };
    std::vector<uint32_t> small = made(100), large = made(600), huge = made(2000);
    const uint32_t* smallRoom = small.data();
    const uint32_t* largeRoom = large.data();
    TVectors::Give(small);
    TVectors::Give(large);
    TVectors::Give(huge);  // beyond the bytes the shelf keeps: freed
    EXPECT_TRUE(small.empty() && small.capacity() == 0 && large.capacity() == 0 && huge.capacity() == 0);
    // The last one given back with the room asked for; none for more room.
    EXPECT_EQ(TVectors::Take(700).capacity(), 0u);
    std::vector<uint32_t> taken = TVectors::Take(50);
    EXPECT_EQ(taken.data(), largeRoom);
    EXPECT_TRUE(taken.empty());
    taken.resize(600);
    for (uint32_t x : taken) ASSERT_EQ(x, 0u);
    std::vector<uint32_t> next = TVectors::Take(0);
    EXPECT_EQ(next.data(), smallRoom);
    EXPECT_EQ(TVectors::Take(0).capacity(), 0u);
}

TEST(VectorShelf, AFittingTakeGetsTheLeastRoomThatHoldsWhatIsAskedFor) {
    std::vector<uint32_t> a(400), b(100), c(200);
    const uint32_t* bRoom = b.data();
    const uint32_t* cRoom = c.data();
    for (auto* v : {&a, &b, &c}) TVectors::Give(*v);
    std::vector<uint32_t> first = TVectors::TakeFitting(150);
    EXPECT_EQ(first.data(), cRoom);
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(TVectors::TakeFitting(500).capacity(), 0u);
    std::vector<uint32_t> second = TVectors::TakeFitting(1);
    EXPECT_EQ(second.data(), bRoom);
    EXPECT_EQ(TVectors::TakeFitting(0).capacity(), 400u);
    EXPECT_EQ(TVectors::TakeFitting(0).capacity(), 0u);
}

TEST(VectorShelf, KeepsNoMoreVectorsThanItsSlots) {
    std::vector<std::vector<uint32_t>> given(4, std::vector<uint32_t>(10));
    const uint32_t* first = given[0].data();
    for (auto& v : given) TVectors::Give(v);
    std::vector<std::vector<uint32_t>> back;
    for (int i = 0; i < 4; ++i) back.push_back(TVectors::Take(1));
    EXPECT_EQ(back[2].data(), first);
    EXPECT_EQ(back[3].capacity(), 0u);  // the fourth was freed
}

}  // namespace
}  // namespace korund
