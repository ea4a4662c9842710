// The blocks a thread keeps for the next object of their size: the last
// ones given back are taken first, no more than the shelf holds, and only
// by the thread that gave them back (a thread's shelf is emptied when it
// ends: the sanitizer build's leak check sees a block left behind).
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace korund
