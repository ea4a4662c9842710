// The injectable clock.
#include "platform/os/clock.h"

#include <gtest/gtest.h>

using namespace platform::os;

TEST(Clock, ManualClockStandsStillUntilMovedAndSleepsWithoutWaiting) {
    ManualClock clock(5000);
    ScopedClock use(clock);
    EXPECT_EQ(GetTickCount(), 5000u);
    Sleep(100);
    Sleep(3);
    // 5000 + 100 + 3: sleeping moves the manual clock by the time asked for.
    EXPECT_EQ(GetTickCount(), 5103u);
    EXPECT_EQ(clock.SleepCount(), 2u);
    EXPECT_EQ(clock.SleptMilliseconds(), 103u);
    clock.Advance(7);
    EXPECT_EQ(GetTickCount64(), 5110u);
}

TEST(Clock, TickCountWrapsLikeA32BitCounter) {
    ManualClock clock(0xFFFFFFF0ull);
    ScopedClock use(clock);
    clock.Advance(0x20);
    // 0xFFFFFFF0 + 0x20 is 0x100000010; the 32-bit count keeps the low half, 0x10, while the
    // 64-bit count keeps the carry.
    EXPECT_EQ(GetTickCount(), 0x10u);
    EXPECT_EQ(GetTickCount64(), 0x100000010ull);
}

TEST(Clock, ManualLocalTimeMovesWithTheTicks) {
    ManualClock clock;
    ScopedClock use(clock);
    clock.SetNow(LocalTime{2024, 2, 28, 23, 59, 59, 900, 3});
    // One day leads to 29 February 23:59:59.900, and 150 ms more to 1 March 00:00:00.050. Two
    // midnights are crossed, so the weekday goes from 3 to 5.
    clock.Advance(24ull * 3600 * 1000 + 150);  // one day and 150 ms
    const LocalTime t = GetLocalTime();
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 3);
    EXPECT_EQ(t.day, 1);  // leap day passed
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(t.millisecond, 50);
    EXPECT_EQ(t.dayOfWeek, 5);
}

TEST(Clock, TheSystemClockComesBackAfterTheGuard) {
    {
        ManualClock clock(42);
        // Declared after the clock, so it is destroyed first and the manual clock is no longer
        // current when it dies.
        ScopedClock use(clock);
        EXPECT_EQ(&CurrentClock(), &clock);
    }
    EXPECT_EQ(&CurrentClock(), &SystemClock());
    const uint64_t a = GetTickCount64();
    Sleep(2);
    // Just a lower bound: a real sleep may last longer than asked.
    EXPECT_GE(GetTickCount64(), a + 1);
    const LocalTime now = GetLocalTime();
    EXPECT_GE(now.year, 2020);
}
