/*
 * Connects timers to whatever produces their ticks. A timer registers with the source current at
 * its construction, reports each change of interval or flag to it, and signs off in its
 * destructor; the source calls Fire, which checks the state again before running the handler. The
 * source must therefore outlive its timers.
 */
#include "platform/widgets/timer.h"

#include <QTimer>
#include <algorithm>

namespace platform::widgets {

namespace {

class TQtTimerSource : public ITimerSource {
public:
    void Changed(TTimer& timer) override {
        auto qt = std::static_pointer_cast<QTimer>(timer.SourceData);
        if (!qt) {
            qt = std::make_shared<QTimer>();
            QObject::connect(qt.get(), &QTimer::timeout, [&timer] { timer.Fire(); });
            timer.SourceData = qt;
        }
        // Any change starts the full interval anew; time already run is dropped.
        qt->stop();
        if (timer.Enabled() && timer.Interval() > 0) qt->start(static_cast<int>(timer.Interval()));
    }
    void Removed(TTimer& timer) override { timer.SourceData.reset(); }
};

TQtTimerSource& QtSource() {
    static TQtTimerSource source;
    return source;
}

ITimerSource* current = nullptr;

}  // namespace

ITimerSource& CurrentTimerSource() { return current ? *current : QtSource(); }

// Returns the previous pointer, where null means the Qt source, so a caller can put back just what
// was there.
ITimerSource* SetTimerSource(ITimerSource* source) {
    ITimerSource* before = current;
    current = source;
    return before;
}

TTimer::TTimer() : source_(&CurrentTimerSource()) { source_->Changed(*this); }

TTimer::~TTimer() { source_->Removed(*this); }

void TTimer::SetInterval(unsigned milliseconds) {
    if (milliseconds == interval_) return;
    interval_ = milliseconds;
    source_->Changed(*this);
}

void TTimer::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    source_->Changed(*this);
}

void TTimer::Fire() {
    if (enabled_ && interval_ > 0 && OnTimer) OnTimer(*this);
}

// ---------------------------------------------------------------- TManualTimers

TManualTimers::TManualTimers() : previous_(SetTimerSource(this)) {}

TManualTimers::~TManualTimers() { SetTimerSource(previous_); }

void TManualTimers::Changed(TTimer& timer) {
    // Dropping the old entry first keeps at most one per timer.
    Removed(timer);
    if (timer.Enabled() && timer.Interval() > 0) entries_.push_back({&timer, now_ + timer.Interval()});
}

void TManualTimers::Removed(TTimer& timer) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.timer == &timer; }),
                   entries_.end());
}

void TManualTimers::Advance(uint64_t milliseconds) {
    const uint64_t end = now_ + milliseconds;
    for (;;) {
        auto next = std::min_element(entries_.begin(), entries_.end(),
                                     [](const Entry& a, const Entry& b) { return a.due < b.due; });
        if (next == entries_.end() || next->due > end) break;
        now_ = next->due;
        TTimer* timer = next->timer;
        // Moved on before Fire, since a handler that adds or erases entries can invalidate next.
        // Entries exist only for intervals above 0, so due grows with each tick and the loop can
        // end.
        next->due += timer->Interval();
        // The handler may change or free the timer (and so the entries).
        timer->Fire();
    }
    now_ = end;
}

}  // namespace platform::widgets
