#include "engine/storage/scrambler.h"

#include <array>
#include <cstring>

namespace korund {

namespace {

// The XOR bytes of a seed: low and high each come back after 256 steps, so
// the sequence repeats every 256 bytes.
constexpr size_t KeyPeriod = 256;

std::array<uint8_t, KeyPeriod> KeyBytes(TScrambleSeed seed) {
    std::array<uint8_t, KeyPeriod> key{};
    uint8_t low = seed.Low, high = seed.High;
    for (size_t i = 0; i < KeyPeriod; ++i) {
        key[i] = static_cast<uint8_t>(low ^ high);
        ++low;
        --high;
    }
    return key;
}

}  // namespace

void ScrambleBuffer(void* buffer, size_t length, TScrambleSeed seed) {
    if ((length & 0xFFFF) == 0 || buffer == nullptr) return;
    auto* p = static_cast<uint8_t*>(buffer);
    const std::array<uint8_t, KeyPeriod> key = KeyBytes(seed);
    size_t done = 0;
    // Whole periods eight bytes at a time, then the rest byte by byte.
    for (; done + KeyPeriod <= length; done += KeyPeriod) {
        for (size_t i = 0; i < KeyPeriod; i += 8) {
            uint64_t word, mask;
            std::memcpy(&word, p + done + i, 8);
            std::memcpy(&mask, key.data() + i, 8);
            word ^= mask;
            std::memcpy(p + done + i, &word, 8);
        }
    }
    for (size_t i = 0; done < length; ++done, ++i) p[done] = static_cast<uint8_t>(p[done] ^ key[i]);
}

void UnscrambleBuffer(void* buffer, size_t length, TScrambleSeed seed) { ScrambleBuffer(buffer, length, seed); }

}  // namespace korund
