// Replays the kept corpus of the page fuzz target as a regression test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/page_fuzz_target.h"

namespace {

TEST(FuzzCorpus, EveryCaseLaysOutWithoutBreakingThePageState) {
    const std::filesystem::path dir = std::filesystem::path(SUITE_TEST_DATA_DIR) / "fuzz_corpus";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    int cases = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(html_fuzz::RunPageCase(data.data(), data.size())) << entry.path().filename();
        ++cases;
    }
    EXPECT_GT(cases, 0);
}

}  // namespace
