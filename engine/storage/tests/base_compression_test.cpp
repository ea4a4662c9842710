/*
 * Round trips and failure cases for the buffer compressor. A repeatable sample is packed, unpacked
 * and compared with the original, then streams that are too long for their bound, cut, altered,
 * extended or empty are fed to the unpacker. Failures are compared by error code, so a helper
 * turns the thrown engine error into a number.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/storage/compression.h"
#include "engine/storage/errors.h"

using namespace korund;

namespace {
// Gives 0 when nothing is thrown, so a call that wrongly succeeds fails the comparison. Exceptions
// of other types pass through and fail the test.
uint16_t CodeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EKorundEngineError& e) {
        return e.ErrorCode;
    }
    return 0;
}
// Fixed seed, so each run packs the same bytes: every seventh is random, the rest cycle through
// 'a' to 'e'.
std::vector<uint8_t> Sample(size_t n) {
    std::vector<uint8_t> data(n);
    std::mt19937 rng(1);
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i % 7 == 0 ? rng() : 'a' + i % 5);
    return data;
}
}  // namespace

TEST(Compression, RoundTripAtLevel9) {
    for (size_t n : {size_t{0}, size_t{1}, size_t{1000}, size_t{300000}}) {
        std::vector<uint8_t> data = Sample(n);
        std::vector<uint8_t> packed = CompressBuffer(data.data(), data.size());
        ASSERT_GE(packed.size(), 2u);
        EXPECT_EQ(packed[0], 0x78);  // zlib header
        EXPECT_EQ(packed[1], 0xDA);  // best compression
        EXPECT_EQ(DecompressBuffer(packed.data(), packed.size(), n), data) << n;
        // A larger expected size is a bound, not a requirement.
        EXPECT_EQ(DecompressBuffer(packed.data(), packed.size(), n + 100), data) << n;
    }
}

TEST(Compression, ExpansionBeyondTheExpectedSizeIsAnError) {
    std::vector<uint8_t> data(100000, 'z');  // expands far beyond its packed size
    std::vector<uint8_t> packed = CompressBuffer(data.data(), data.size());
    EXPECT_LT(packed.size(), 1000u);
    EXPECT_EQ(CodeOf([&] { DecompressBuffer(packed.data(), packed.size(), data.size() - 1); }), KORUND_UNCOMPRESS);
    // A bound of 0 is enforced too; it does not mean "unknown size".
    EXPECT_EQ(CodeOf([&] { DecompressBuffer(packed.data(), packed.size(), 0); }), KORUND_UNCOMPRESS);
}

TEST(Compression, DamagedStreamsAreErrors) {
    std::vector<uint8_t> data = Sample(5000);
    std::vector<uint8_t> packed = CompressBuffer(data.data(), data.size());
    std::vector<uint8_t> cut(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
    EXPECT_EQ(CodeOf([&] { DecompressBuffer(cut.data(), cut.size(), data.size()); }), KORUND_UNCOMPRESS);
    std::vector<uint8_t> flipped = packed;
    flipped[flipped.size() / 2] ^= 0x55;
    flipped[flipped.size() - 1] ^= 0x01;  // the checksum at least
    EXPECT_EQ(CodeOf([&] { DecompressBuffer(flipped.data(), flipped.size(), data.size()); }), KORUND_UNCOMPRESS);
    std::vector<uint8_t> trailing = packed;
    // One byte after a complete stream is enough for rejection.
    trailing.push_back(0);
    EXPECT_EQ(CodeOf([&] { DecompressBuffer(trailing.data(), trailing.size(), data.size()); }), KORUND_UNCOMPRESS);
    const uint8_t garbage[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(CodeOf([&] { DecompressBuffer(garbage, sizeof garbage, 100); }), KORUND_UNCOMPRESS);
    EXPECT_EQ(CodeOf([&] { DecompressBuffer(nullptr, 0, 100); }), KORUND_UNCOMPRESS);
}
