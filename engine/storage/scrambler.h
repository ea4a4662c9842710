#pragma once
// The table scrambler: a rolling XOR over a buffer, its own inverse. The
// state starts as the seed pair (first byte low, second high); each byte is
// XOR-ed with (low XOR high), then low goes up by one and high down by one,
// each wrapping within its byte. A buffer whose length has 0 in its low 16
// bits is left as it is.
#include <cstddef>
#include <cstdint>

namespace korund {

struct TScrambleSeed {
    uint8_t Low = 0;
    uint8_t High = 0;
};

// The fixed seed pairs of the table format, the same in every table file:
// record slots, descriptor blocks and blob data; the characters of the
// description and password in the data header; index file pages and header.
inline constexpr TScrambleSeed TableDataSeed{0x5A, 0xC3};
inline constexpr TScrambleSeed TableTextSeed{0x9E, 0x37};
inline constexpr TScrambleSeed IndexFileSeed{0x2D, 0xB1};

void ScrambleBuffer(void* buffer, size_t length, TScrambleSeed seed);
void UnscrambleBuffer(void* buffer, size_t length, TScrambleSeed seed);

}  // namespace korund
