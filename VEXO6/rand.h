#pragma once
// The scripts' pseudo-random numbers (ZUFALL): the classic linear
// congruential generator of the C run-time, 0..32767, seeded by the engine
// with the tick count of the current clock (or by a test).
#include <cstdint>

namespace vexo6 {

class ScriptRandom {
public:
    void Seed(uint32_t seed) { state_ = seed; }
    int Next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFFu);
    }
    uint32_t State() const { return state_; }

private:
    uint32_t state_ = 1;
};

}  // namespace vexo6
