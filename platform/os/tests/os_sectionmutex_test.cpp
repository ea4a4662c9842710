// The section mutex: the holding thread takes
// it again as often as it likes and gives it up with its last release; no
// other thread gets in meanwhile, and one that waits gets in after that
// release.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os/sectionmutex.h"

namespace platform::os {
namespace {

// Whether another thread gets the section at once now.
bool OtherThreadGetsIn(SectionMutex& m) {
    bool got = false;
    std::thread other([&] {
        got = m.try_lock();
        if (got) m.unlock();
    });
    other.join();
    return got;
}

TEST(SectionMutex, TheHolderTakesItAgainAndOnlyItsLastReleaseLetsOthersIn) {
    // Takes by lock or try_lock, nested to the depth; each release of the
    // takes but the last leaves the section held.
    struct Case {
        int depth;
        bool firstByTry;
        bool nestedByTry;
    };
    for (const Case c : {Case{1, false, false}, Case{1, true, false}, Case{2, false, true}, Case{3, false, false},
                         Case{3, true, true}, Case{40, false, true}}) {
        SCOPED_TRACE(c.depth);
        SectionMutex m;
        if (c.firstByTry)
            ASSERT_TRUE(m.try_lock());
        else
            m.lock();
        for (int i = 1; i < c.depth; ++i) {
            if (c.nestedByTry)
                ASSERT_TRUE(m.try_lock());
            else
                m.lock();
        }
        for (int i = 0; i < c.depth; ++i) {
            EXPECT_FALSE(OtherThreadGetsIn(m)) << "after " << i << " releases";
            m.unlock();
        }
        EXPECT_TRUE(OtherThreadGetsIn(m));
        // Free again for this thread as well, from the start.
        ASSERT_TRUE(m.try_lock());
        EXPECT_FALSE(OtherThreadGetsIn(m));
        m.unlock();
    }
}

TEST(SectionMutex, AThreadThatWaitsGetsInWhenTheHolderGivesItUp) {
    SectionMutex m;
    m.lock();
    m.lock();
    std::atomic<bool> in{false};
    std::thread waiter([&] {
        std::lock_guard guard(m);
        in = true;
    });
    // Long enough for the waiter to sleep on the section.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(in);
    m.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(in);
    m.unlock();
    waiter.join();
    EXPECT_TRUE(in);
}

TEST(SectionMutex, NestedTakesOfManyThreadsNeverOverlap) {
    // Every thread adds to a count the section guards, inside nested takes,
    // and checks that nobody else is inside with it.
    SectionMutex m;
    int inside = 0;
    long count = 0;
    std::atomic<int> overlaps{0};
    constexpr int Threads = 6;
    constexpr int Rounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < Rounds; ++i) {
                std::lock_guard outer(m);
                if (++inside != 1) ++overlaps;
                {
                    std::unique_lock inner(m);
                    ++count;
                    if ((i + t) % 3 == 0) {
                        inner.unlock();
                        inner.lock();
                    }
                }
                if (inside != 1) ++overlaps;
                --inside;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(count, static_cast<long>(Threads) * Rounds);
}

}  // namespace
}  // namespace platform::os
