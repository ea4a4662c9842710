/*
 * Tests a bitmap of 1-based record numbers and the pool that recycles such bitmaps. Bits live in
 * 32-bit words in storage that grows in 256-byte steps and does not shrink, so the size, not the
 * storage, decides which records exist. Most tests probe that border: bits past the size must not
 * be counted, leak in through an operand or appear after growing. The skip functions move a
 * position over set bits and adjust a counter along the way; a plain walk serves as their model.
 */
#include "engine/storage/bitmaps.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <thread>
#include <vector>

using namespace korund;

namespace {

// The size has to be set first, since SetBit ignores records beyond it.
TRecordsBitmap Make(int32_t size, std::initializer_list<int32_t> records) {
    TRecordsBitmap b;
    b.SetSize(size);
    for (int32_t r : records) b.SetBit(r);
    return b;
}

// Reads record by record through GetBit, which makes it an independent check on the word-wise
// counts and skips.
std::vector<int32_t> Members(const TRecordsBitmap& b) {
    std::vector<int32_t> out;
    for (int32_t r = 1; r <= b.Size(); ++r)
        if (b.GetBit(r)) out.push_back(r);
    return out;
}

}  // namespace

TEST(RecordsBitmap, SizesAndStorage) {
    TRecordsBitmap b;
    EXPECT_EQ(b.Size(), 0);
    EXPECT_EQ(b.StorageSize(), 0u);
    b.SetSize(40);
    // 40 records round up to two full words, 64 bits.
    EXPECT_EQ(b.BitCount(), 64);
    EXPECT_EQ(b.WordCount(), 2);
    EXPECT_EQ(b.StorageSize(), 256u);
    // 256 bytes hold 2048 bits, so one record more needs a second block.
    b.SetSize(2049);
    EXPECT_EQ(b.StorageSize(), 512u);
    b.SetSize(10);
    EXPECT_EQ(b.StorageSize(), 512u);  // never shrunk
    EXPECT_EQ(b.WordCount(), 1);
}

TEST(RecordsBitmap, BitsOutsideTheSizeAreChecked) {
    TRecordsBitmap b = Make(40, {1, 40});
    EXPECT_FALSE(b.GetBit(0));
    EXPECT_FALSE(b.GetBit(-5));
    EXPECT_FALSE(b.GetBit(41));
    EXPECT_FALSE(b.GetBit(1 << 30));
    b.SetBit(0);
    b.SetBit(-1);
    b.SetBit(41);          // beyond the size: refused, no write past the storage
    b.SetBit(1 << 30);
    b.ClearBit(1 << 30);
    EXPECT_EQ(Members(b), (std::vector<int32_t>{1, 40}));
    // 41 to 64 share the second word with record 40. A stray bit written there would show up now.
    b.SetSize(64);
    EXPECT_FALSE(b.GetBit(41));  // the refused record did not appear later
    TRecordsBitmap empty;
    empty.SetBit(1);
    EXPECT_FALSE(empty.GetBit(1));
    EXPECT_EQ(empty.Count(), 0);
}

TEST(RecordsBitmap, CountStopsAtTheSize) {
    TRecordsBitmap b;
    b.SetSize(40);
    // The last word also has room for 41 to 64; those must not enter the count.
    b.SetAll();
    EXPECT_EQ(b.Count(), 40);
    b.SetSize(100);
    b.SetAll();
    EXPECT_EQ(b.Count(), 100);
    b.ClearAll();
    EXPECT_EQ(b.Count(), 0);
    EXPECT_EQ(b.Size(), 100);
}

TEST(RecordsBitmap, ShrinkAndGrowBackKeepsOldRecords) {
    TRecordsBitmap b;
    b.SetSize(100);
    b.SetBit(90);
    // Shrinking hides record 90 but leaves its bit in storage, so growing back brings it out
    // again.
    b.SetSize(50);
    EXPECT_EQ(b.Count(), 0);
    EXPECT_FALSE(b.GetBit(90));
    b.SetSize(100);
    EXPECT_TRUE(b.GetBit(90));
}

TEST(RecordsBitmap, GrowingAfterInvertOrSetAllAddsNothing) {
    for (int op = 0; op < 2; ++op) {
        TRecordsBitmap b = Make(40, {3});
        if (op == 0)
            b.Invert();
        else
            b.SetAll();
        EXPECT_EQ(b.Count(), op == 0 ? 39 : 40);
        // If Invert or SetAll had filled whole words, records 41 to 64 would appear here.
        b.SetSize(1000);  // within the same storage and beyond the last word
        EXPECT_EQ(b.Count(), op == 0 ? 39 : 40) << "op " << op;
        for (int32_t r = 41; r <= 1000; ++r) ASSERT_FALSE(b.GetBit(r)) << r;
    }
    // A shrunk record stays where it was; Invert does not touch it.
    TRecordsBitmap c = Make(100, {90});
    c.SetSize(50);
    // Sets 1 to 50 only. Growing back then adds the untouched record 90, which makes 51.
    c.Invert();
    EXPECT_EQ(c.Count(), 50);
    c.SetSize(100);
    EXPECT_EQ(Members(c).back(), 90);
    EXPECT_EQ(c.Count(), 51);
}

TEST(RecordsBitmap, CountBefore) {
    TRecordsBitmap b = Make(100, {1, 5, 33});
    EXPECT_EQ(b.CountBefore(1), 0);
    EXPECT_EQ(b.CountBefore(0), 0);
    EXPECT_EQ(b.CountBefore(2), 1);
    // The record itself is not counted: before 33 there are 1 and 5.
    EXPECT_EQ(b.CountBefore(33), 2);
    EXPECT_EQ(b.CountBefore(34), 3);
    EXPECT_EQ(b.CountBefore(1000), 3);
    b.SetAll();
    // 64 records are exactly two whole words, with no partial word to mask.
    EXPECT_EQ(b.CountBefore(65), 64);
    EXPECT_EQ(b.CountBefore(101), 100);
}

TEST(RecordsBitmap, SkipForward) {
    TRecordsBitmap b;
    b.SetSize(100);
    b.SetAll();
    // Only 61 to 100 remain, 40 set bits for the 200 asked. The call returns false, yet the
    // position rests on the last bit passed and the counter has gone from 7 to 47.
    int32_t p = 60, counter = 7;
    EXPECT_FALSE(b.SkipSetBits(p, 200, counter));
    EXPECT_EQ(p, 100);
    EXPECT_EQ(counter, 47);

    // 33 and 65 are the first bits of their words and 64 is a last one, so the skips cross word
    // borders.
    TRecordsBitmap s = Make(200, {5, 33, 64, 65, 150});
    p = 0;
    counter = 0;
    EXPECT_TRUE(s.SkipSetBits(p, 1, counter));
    EXPECT_EQ(p, 5);
    // Passes 33, 64 and 65; the starting record 5 is not counted again.
    EXPECT_TRUE(s.SkipSetBits(p, 3, counter));
    EXPECT_EQ(p, 65);
    EXPECT_EQ(counter, 4);
    EXPECT_TRUE(s.SkipSetBits(p, 1, counter));
    EXPECT_EQ(p, 150);
    // With nothing left to pass, position and counter stay as they are.
    EXPECT_FALSE(s.SkipSetBits(p, 1, counter));
    EXPECT_EQ(p, 150);
    EXPECT_EQ(counter, 5);
    p = 200;
    EXPECT_FALSE(s.SkipSetBits(p, 1, counter));
    EXPECT_EQ(p, 200);
}

TEST(RecordsBitmap, SkipBackward) {
    TRecordsBitmap b = Make(100, {5, 33});
    int32_t p = 33, counter = 10;
    // Going back subtracts each passed bit from the counter.
    EXPECT_TRUE(b.SkipSetBitsBack(p, 1, counter));
    EXPECT_EQ(p, 5);
    EXPECT_EQ(counter, 9);
    EXPECT_FALSE(b.SkipSetBitsBack(p, 1, counter));
    EXPECT_EQ(p, 5);
    EXPECT_EQ(counter, 9);
    // From beyond the end: the position counts down from the size.
    p = 101;
    counter = 2;
    EXPECT_TRUE(b.SkipSetBitsBack(p, 2, counter));
    EXPECT_EQ(p, 5);
    EXPECT_EQ(counter, 0);
    TRecordsBitmap full;
    full.SetSize(70);
    full.SetAll();
    p = 71;
    counter = 70;
    // Just 70 bits can be passed, so the result is false with the position on record 1.
    EXPECT_FALSE(full.SkipSetBitsBack(p, 100, counter));
    EXPECT_EQ(p, 1);
    EXPECT_EQ(counter, 0);
}

TEST(RecordsBitmap, SkipsAgreeWithAPlainWalk) {
    std::mt19937 rng(99);
    for (int round = 0; round < 200; ++round) {
        TRecordsBitmap b;
        int32_t size = 1 + static_cast<int32_t>(rng() % 300);
        b.SetSize(size);
        // 0 sets about a tenth of the records, 1 half, 2 nine tenths and 3 all, so both sparse and
        // full words occur.
        int density = static_cast<int>(rng() % 4);
        for (int32_t r = 1; r <= size; ++r) {
            bool on = density == 0 ? rng() % 10 == 0 : density == 1 ? rng() % 2 == 0 : density == 2 ? rng() % 10 != 0 : true;
            if (on) b.SetBit(r);
        }
        if (rng() % 3 == 0) b.Invert();
        std::vector<int32_t> m = Members(b);
        ASSERT_EQ(b.Count(), static_cast<int32_t>(m.size()));
        // Runs from 0 to size + 1, so starts just outside both ends are covered.
        int32_t start = static_cast<int32_t>(rng() % (size + 2));
        // Up to 80 bits, enough to pass over more than two full words.
        int32_t n = 1 + static_cast<int32_t>(rng() % 80);
        // Expected forward walk.
        int32_t ep = start, ec = 0, passed = 0;
        // Model of the skip: the next n members after start, with the position left on the last
        // one passed.
        for (int32_t r : m)
            if (r > start && passed < n) {
                ep = r;
                ++ec;
                ++passed;
            }
        int32_t p = start, c = 0;
        ASSERT_EQ(b.SkipSetBits(p, n, c), passed == n);
        ASSERT_EQ(p, ep);
        ASSERT_EQ(c, ec);
        // Expected backward walk.
        ep = start;
        ec = 0;
        passed = 0;
        for (auto it = m.rbegin(); it != m.rend(); ++it)
            if (*it < start && passed < n) {
                ep = *it;
                --ec;
                ++passed;
            }
        p = start;
        c = 0;
        ASSERT_EQ(b.SkipSetBitsBack(p, n, c), passed == n);
        ASSERT_EQ(p, ep);
        ASSERT_EQ(c, ec);
        // Goes up to size + 2, past the last record.
        int32_t r = static_cast<int32_t>(rng() % (size + 3));
        int32_t before = 0;
        for (int32_t x : m)
            if (x < r) ++before;
        ASSERT_EQ(b.CountBefore(r), before);
    }
}

TEST(RecordsBitmap, AndOrWithOperandsOfAnySize) {
    TRecordsBitmap a = Make(100, {1, 40, 70, 100});
    TRecordsBitmap small = Make(40, {1, 40});
    TRecordsBitmap big = Make(300, {2, 70, 250});
    TRecordsBitmap x;
    x.Assign(a);
    x.AndWith(small);  // the smaller operand: records beyond its size drop out
    EXPECT_EQ(Members(x), (std::vector<int32_t>{1, 40}));
    x.Assign(a);
    x.AndWith(big);
    EXPECT_EQ(Members(x), (std::vector<int32_t>{70}));
    x.Assign(a);
    x.OrWith(big);  // records beyond this size are not taken over
    EXPECT_EQ(Members(x), (std::vector<int32_t>{1, 2, 40, 70, 100}));
    // Growing would uncover 250 if OrWith had copied it into storage beyond the size.
    x.SetSize(300);
    EXPECT_FALSE(x.GetBit(250));
    x.Assign(small);
    // The left operand keeps its size of 40, so 70 and 100 are lost.
    x.OrWith(a);
    EXPECT_EQ(x.Size(), 40);
    EXPECT_EQ(Members(x), (std::vector<int32_t>{1, 40}));
    TRecordsBitmap empty;
    x.Assign(a);
    // A bitmap of size 0 has no records, so nothing survives.
    x.AndWith(empty);
    EXPECT_EQ(x.Count(), 0);
    // An operand's records left behind by a shrink do not leak in.
    TRecordsBitmap shrunk = Make(100, {60});
    // Record 60 is still in the operand's storage but beyond its size, so it must count as clear
    // in both operations.
    shrunk.SetSize(50);
    x.Assign(a);
    x.OrWith(shrunk);
    EXPECT_FALSE(x.GetBit(60));
    x.SetAll();
    x.AndWith(shrunk);
    EXPECT_FALSE(x.GetBit(60));
}

TEST(RecordsBitmap, AssignCopiesSizeAndBits) {
    TRecordsBitmap a = Make(5000, {1, 4999});
    TRecordsBitmap b = Make(10000, {7000});
    b.Assign(a);
    EXPECT_EQ(b.Size(), 5000);
    EXPECT_EQ(Members(b), (std::vector<int32_t>{1, 4999}));
    // The target had storage for 7000 before the copy; its old bit must have been wiped, not just
    // hidden.
    b.SetSize(10000);
    EXPECT_FALSE(b.GetBit(7000));  // the copy holds only the other's records
}

TEST(RecordsBitmapPool, ReusesUpTo64) {
    TRecordsBitmapStack pool;
    std::vector<std::unique_ptr<TRecordsBitmap>> held;
    // Sizes run from 100 to 164, so each bitmap can be told apart when it comes back.
    for (int i = 0; i < 65; ++i) {
        held.push_back(pool.Pop());
        held.back()->SetSize(100 + i);
        held.back()->SetBit(3);
    }
    for (auto& b : held) {
        // Takes the pointer over and leaves it null, also when the pool is full and the bitmap is
        // freed.
        pool.Push(b);
        EXPECT_EQ(b, nullptr);
    }
    EXPECT_EQ(pool.Count(), 64u);  // the 65th was freed
    auto b = pool.Pop();
    // The 64th pushed has size 163; the one with 164 found the pool full.
    EXPECT_EQ(b->Size(), 163);     // the most recently pooled one, size kept
    EXPECT_EQ(b->Count(), 0);      // all bits clear
    EXPECT_EQ(pool.Count(), 63u);
    std::unique_ptr<TRecordsBitmap> none;
    // A null pointer is ignored and does not use up a place.
    pool.Push(none);
    EXPECT_EQ(pool.Count(), 63u);
    pool.Clear();
    EXPECT_EQ(pool.Count(), 0u);
    EXPECT_EQ(pool.Pop()->Size(), 0);
}

TEST(RecordsBitmapPool, GlobalPoolAndHolders) {
    // Precondition: a pool left installed by other code would change the counts below.
    ASSERT_EQ(RecordsBitmapPool, nullptr);
    {
        TPooledRecordsBitmap held;  // no pool: a plain bitmap, freed at the end
        held->SetSize(10);
    }
    TRecordsBitmapStack pool;
    RecordsBitmapPool = &pool;
    try {
        TPooledRecordsBitmap held;
        held->SetSize(12);
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(pool.Count(), 1u);  // back in the pool on the exception path
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 1000; ++i) {
                // Each thread holds one bitmap at a time and a new one is made only when the pool
                // is empty, so no more than 8 can ever exist.
                auto b = AllocRecordsBitmap();
                b->SetSize(64);
                b->SetBit(1 + i % 64);
                ReleaseRecordsBitmap(b);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_LE(pool.Count(), 8u);
    // The pool is a local variable, so the global pointer must be cleared before it goes out of
    // scope.
    RecordsBitmapPool = nullptr;
}
