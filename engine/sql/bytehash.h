#pragma once
// The hash of a run of bytes for the statements' tables in memory (value
// sets, join keys, groups): eight bytes at a time (a short run in two loads
// that may overlap), mixed so that both its low bits (the place in an open
// table) and its high bits (a tag) depend on every byte. Never stored.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace korund {

inline uint64_t HashBytes(const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    auto load = [](const unsigned char* at, size_t bytes) {
        uint64_t v = 0;
        std::memcpy(&v, at, bytes);
        return v;
    };
    uint64_t a, b;
    if (n >= 8) {
        a = load(p, 8);
        b = load(p + n - 8, 8);
    } else if (n >= 4) {
        a = load(p, 4);
        b = load(p + n - 4, 4);
    } else {
        a = n > 0 ? (uint64_t{p[0]} << 16 | uint64_t{p[n / 2]} << 8 | p[n - 1]) : 0;
        b = 0;
    }
    uint64_t h = (a ^ 0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 31) ^ b ^ (n * 0xC2B2AE3D27D4EB4Full)) * 0x94D049BB133111EBull;
    // Longer runs: the bytes between the first and the last eight.
    for (size_t at = 8; at + 8 < n; at += 8) h = (h ^ (h >> 29) ^ load(p + at, 8)) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return h;
}

inline uint64_t HashBytes(std::string_view s) { return HashBytes(s.data(), s.size()); }

}  // namespace korund
