#include "engine/storage/scrambler.h"

namespace korund {

void ScrambleBuffer(void* buffer, size_t length, TScrambleSeed seed) {
    if ((length & 0xFFFF) == 0 || buffer == nullptr) return;
    auto* p = static_cast<uint8_t*>(buffer);
    uint8_t low = seed.Low, high = seed.High;
    for (size_t i = 0; i < length; ++i) {
        p[i] = static_cast<uint8_t>(p[i] ^ (low ^ high));
        ++low;
        --high;
    }
}

void UnscrambleBuffer(void* buffer, size_t length, TScrambleSeed seed) { ScrambleBuffer(buffer, length, seed); }

}  // namespace korund
