#pragma once
// The forms' timer component: an interval in milliseconds, an enabled flag
// and a tick handler. Ticks come from the timer source in use: Qt's event
// loop in the programs, a manual source in tests, whose Advance fires every
// tick that falls due, in time order, without waiting.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform::widgets {

class TTimer;

class ITimerSource {
public:
    virtual ~ITimerSource() = default;
    // The timer's interval or enabled flag changed (or it is new, or gone).
    virtual void Changed(TTimer& timer) = 0;
    virtual void Removed(TTimer& timer) = 0;
};

class TTimer {
public:
    TTimer();
    ~TTimer();
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    unsigned Interval() const { return interval_; }
    void SetInterval(unsigned milliseconds);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    std::function<void(TTimer&)> OnTimer;

    // Called by the source.
    void Fire();
    // Where the source keeps its state for this timer.
    std::shared_ptr<void> SourceData;

private:
    unsigned interval_ = 1000;
    bool enabled_ = true;
    ITimerSource* source_;
};

// The source new timers use: the Qt one unless another is set. A timer keeps
// the source it was made with.
ITimerSource& CurrentTimerSource();
ITimerSource* SetTimerSource(ITimerSource* source);

// Ticks on demand: a timer enabled with an interval falls due that many
// milliseconds after it was enabled or its interval changed, then again
// every interval.
class TManualTimers : public ITimerSource {
public:
    TManualTimers();
    ~TManualTimers() override;
    void Changed(TTimer& timer) override;
    void Removed(TTimer& timer) override;
    // Moves the time on, firing what falls due.
    void Advance(uint64_t milliseconds);
    uint64_t Now() const { return now_; }

private:
    struct Entry {
        TTimer* timer;
        uint64_t due;
    };
    std::vector<Entry> entries_;
    uint64_t now_ = 0;
    ITimerSource* previous_;
};

}  // namespace platform::widgets
