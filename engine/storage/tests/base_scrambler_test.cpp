/*
 * Checks an in-place XOR scrambler against hand-worked bytes, its own inverse and a byte-by-byte
 * model. The key byte is Low XOR High; after each byte Low counts up and High counts down, both
 * wrapping at 8 bits, so the key stream repeats after 256 bytes. The tests also pin the length
 * rule, under which certain buffers pass through unchanged.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

#include "engine/storage/scrambler.h"

using namespace korund;

TEST(Scrambler, KnownBytes) {
    // State 0x0201: bytes XOR (1^2)=3, then (2^1)=3, then (3^0)=3, then (4^0xFF)=0xFB.
    uint8_t buf[4] = {0, 0, 0, 0};
    ScrambleBuffer(buf, 4, TScrambleSeed{1, 2});
    EXPECT_EQ(buf[0], 3);
    EXPECT_EQ(buf[1], 3);
    EXPECT_EQ(buf[2], 3);
    EXPECT_EQ(buf[3], 0xFB);
}

TEST(Scrambler, RoundTripAndSeedsMatter) {
    std::mt19937 rng(5);
    // Seed {0, 0} gives 0 as its first key byte, so a one-byte buffer comes out equal to its
    // input. That is why the inequality below is asked for from 16 bytes on.
    for (TScrambleSeed seed : {TableDataSeed, TableTextSeed, IndexFileSeed, TScrambleSeed{0, 0}}) {
        for (size_t len : {1u, 2u, 255u, 256u, 4096u, 70000u}) {
            std::vector<uint8_t> plain(len);
            for (auto& b : plain) b = static_cast<uint8_t>(rng());
            std::vector<uint8_t> data = plain;
            ScrambleBuffer(data.data(), len, seed);
            if (len >= 16) {
                EXPECT_NE(data, plain);
            }
            UnscrambleBuffer(data.data(), len, seed);
            EXPECT_EQ(data, plain);
        }
    }
    std::vector<uint8_t> a(64, 0), b(64, 0);
    ScrambleBuffer(a.data(), a.size(), TableDataSeed);
    ScrambleBuffer(b.data(), b.size(), IndexFileSeed);
    EXPECT_NE(a, b);
}

TEST(Scrambler, LengthWithZeroLowBitsIsLeftAlone) {
    // Both lengths have 16 zero low bits (0x10000 and 0x20000). The 70000 of the round trip is
    // longer than 65536 yet does get scrambled, so size alone does not decide.
    for (size_t len : {size_t{65536}, size_t{131072}}) {
        std::vector<uint8_t> data(len);
        std::iota(data.begin(), data.end(), 0);
        std::vector<uint8_t> copy = data;
        ScrambleBuffer(data.data(), len, TableDataSeed);
        EXPECT_EQ(data, copy) << len;
    }
    uint8_t one = 9;
    ScrambleBuffer(&one, 0, TableDataSeed);
    EXPECT_EQ(one, 9);
}

TEST(Scrambler, SameBytesAsTheRollingState) {
    // The rolling state of the format, byte by byte, over lengths around the
    // 256-byte period and the word steps.
    std::mt19937 rng(11);
    // {0xFF, 0x00} makes both halves wrap right after the first byte, Low to 0 and High to 0xFF.
    for (TScrambleSeed seed : {TableDataSeed, TScrambleSeed{0xFF, 0x00}, TScrambleSeed{7, 7}}) {
        for (size_t len : {3u, 8u, 9u, 255u, 256u, 257u, 511u, 513u, 1000u, 4103u}) {
            std::vector<uint8_t> data(len);
            for (auto& b : data) b = static_cast<uint8_t>(rng());
            std::vector<uint8_t> expected = data;
            uint8_t low = seed.Low, high = seed.High;
            for (auto& b : expected) {
                b = static_cast<uint8_t>(b ^ (low ^ high));
                ++low;
                --high;
            }
            ScrambleBuffer(data.data(), len, seed);
            EXPECT_EQ(data, expected) << len;
        }
    }
}
