#pragma once
// An injectable clock: the tick count, sleeping and the local time all go
// through the current Clock, so that waits and retries can be tested without
// real waiting (ManualClock).
#include <atomic>
#include <cstdint>
#include <mutex>

namespace platform::os {

struct LocalTime {
    int year = 0;
    int month = 0;      // 1..12
    int day = 0;        // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int dayOfWeek = 0;  // 0 = Sunday
};

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start, wrapping like GetTickCount.
    virtual uint64_t TickCount64() = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;
    virtual LocalTime Now() = 0;
};

// The real clock (monotonic ticks, nanosleep, localtime_r).
Clock& SystemClock();
// The clock in use; SetClock(nullptr) restores the real one. The caller keeps
// ownership and must restore the clock before destroying it.
Clock& CurrentClock();
void SetClock(Clock* clock);

uint32_t GetTickCount();
uint64_t GetTickCount64();
void Sleep(uint32_t milliseconds);
LocalTime GetLocalTime();

// A clock for tests: time stands still until Advance or Sleep moves it; Sleep
// returns at once and counts its calls.
class ManualClock : public Clock {
public:
    explicit ManualClock(uint64_t startTicks = 1000);
    uint64_t TickCount64() override;
    void Sleep(uint32_t milliseconds) override;
    LocalTime Now() override;

    void Advance(uint64_t milliseconds);
    void SetNow(const LocalTime& now);
    uint64_t SleepCount() const { return sleepCount_.load(); }
    uint64_t SleptMilliseconds() const { return slept_.load(); }

private:
    std::atomic<uint64_t> ticks_;
    std::atomic<uint64_t> sleepCount_{0};
    std::atomic<uint64_t> slept_{0};
    std::mutex mutex_;
    LocalTime now_{2000, 1, 1, 0, 0, 0, 0, 6};
    uint64_t nowBaseTicks_ = 0;
};

// Installs a clock for the lifetime of the guard.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) { SetClock(&clock); }
    ~ScopedClock() { SetClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace platform::os
