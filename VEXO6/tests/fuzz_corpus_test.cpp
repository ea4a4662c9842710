// Replays the kept corpus of the mask fuzz target.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <vector>

#include "fuzz/mask_fuzz_target.h"

namespace {

TEST(FuzzCorpus, EveryMaskKeepsTheEnginesLimits) {
    const std::filesystem::path dir = std::filesystem::path(SUITE_TEST_DATA_DIR) / "fuzz_corpus";
    // Must come first, because directory_iterator throws when the folder is missing.
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    int cases = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // EXPECT lets the remaining masks run after a failure; the file name tells which one broke
        // a limit.
        EXPECT_TRUE(vexo6_fuzz::RunMaskCase(data.data(), data.size())) << entry.path().filename();
        ++cases;
    }
    // Without this an empty corpus folder would pass.
    EXPECT_GT(cases, 0);
}

}  // namespace
