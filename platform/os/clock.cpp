/*
 * Serves the tick count, sleeping and local time through one shared pointer to a Clock, where null
 * stands for the real clock. The free functions look the pointer up on each call, so a clock
 * installed by SetClock takes effect from the next call on. ManualClock keeps its ticks in atomics
 * and guards the pair of set time and base tick with a mutex, from which Now works out the
 * moved-on date.
 */
#include "platform/os/clock.h"

#include <time.h>

#include <cerrno>
#include <ctime>

namespace platform::os {

namespace {

// The calendar fields of a broken-down time with the given milliseconds.
LocalTime ToLocalTime(const struct tm& tm, int millisecond) {
    LocalTime lt;
    lt.year = tm.tm_year + 1900;
    lt.month = tm.tm_mon + 1;
    lt.day = tm.tm_mday;
    lt.hour = tm.tm_hour;
    lt.minute = tm.tm_min;
    lt.second = tm.tm_sec;
    lt.millisecond = millisecond;
    lt.dayOfWeek = tm.tm_wday;
    return lt;
}

class RealClock : public Clock {
public:
    uint64_t TickCount64() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    }
    void Sleep(uint32_t milliseconds) override {
        // nanosleep wants the nanoseconds below one billion, so the value is split: 1500 ms
        // becomes 1 s and 500000000 ns.
        timespec req{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
        // An interrupted nanosleep writes the time left back into req, so the loop sleeps the rest
        // instead of starting over.
        while (nanosleep(&req, &req) != 0 && errno == EINTR) {
        }
    }
    LocalTime Now() override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        struct tm tm = {};
        const time_t t = ts.tv_sec;
        localtime_r(&t, &tm);
        return ToLocalTime(tm, static_cast<int>(ts.tv_nsec / 1000000L));
    }
};

std::atomic<Clock*> current{nullptr};

}  // namespace

Clock& SystemClock() {
    static RealClock clock;
    return clock;
}

Clock& CurrentClock() {
    // Pairs with the release store in SetClock: a thread that sees the pointer also sees the clock
    // as it was built before.
    Clock* c = current.load(std::memory_order_acquire);
    return c ? *c : SystemClock();
}

void SetClock(Clock* clock) { current.store(clock, std::memory_order_release); }

// Keeps the low 32 bits, so the count wraps after 2^32 ms, about 49.7 days.
uint32_t GetTickCount() { return static_cast<uint32_t>(CurrentClock().TickCount64()); }
uint64_t GetTickCount64() { return CurrentClock().TickCount64(); }
void Sleep(uint32_t milliseconds) { CurrentClock().Sleep(milliseconds); }
LocalTime GetLocalTime() { return CurrentClock().Now(); }

ManualClock::ManualClock(uint64_t startTicks) : ticks_(startTicks), nowBaseTicks_(startTicks) {}

uint64_t ManualClock::TickCount64() { return ticks_.load(); }

void ManualClock::Sleep(uint32_t milliseconds) {
    sleepCount_.fetch_add(1);
    slept_.fetch_add(milliseconds);
    ticks_.fetch_add(milliseconds);
}

void ManualClock::Advance(uint64_t milliseconds) { ticks_.fetch_add(milliseconds); }

void ManualClock::SetNow(const LocalTime& now) {
    std::lock_guard<std::mutex> guard(mutex_);
    now_ = now;
    nowBaseTicks_ = ticks_.load();
}

LocalTime ManualClock::Now() {
    std::lock_guard<std::mutex> guard(mutex_);
    const uint64_t elapsed = ticks_.load() - nowBaseTicks_;
    struct tm tm = {};
    tm.tm_year = now_.year - 1900;
    tm.tm_mon = now_.month - 1;
    tm.tm_mday = now_.day;
    tm.tm_hour = now_.hour;
    tm.tm_min = now_.minute;
    tm.tm_sec = now_.second;
    // Whole seconds are carried into the date: 900 ms set plus 250 ms elapsed is 1150, one second
    // more and 150 ms left.
    const uint64_t totalMs = static_cast<uint64_t>(now_.millisecond) + elapsed;
    // timegm and gmtime_r take the fields as UTC both ways, so the machine's time zone and summer
    // time do not shift them. The weekday comes from the date, not from now_.dayOfWeek.
    time_t t = timegm(&tm) + static_cast<time_t>(totalMs / 1000);
    struct tm out = {};
    gmtime_r(&t, &out);
    return ToLocalTime(out, static_cast<int>(totalMs % 1000));
}

}  // namespace platform::os
