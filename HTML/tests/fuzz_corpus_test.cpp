// Replays the kept corpora of the fuzz targets as regression tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/page_fuzz_target.h"
#include "fuzz/picture_fuzz_target.h"

namespace {

// Feeds each regular file of a corpus folder, read whole as bytes, to a fuzz case function that
// must return true. The number of files replayed goes back to the two tests, which also fail when
// it is 0.
template <class Run>
int Replay(const char* folder, Run run) {
    const std::filesystem::path dir = std::filesystem::path(SUITE_TEST_DATA_DIR) / folder;
    EXPECT_TRUE(std::filesystem::is_directory(dir)) << dir;
    // directory_iterator would throw on a missing folder, so the function returns after recording
    // the failure.
    if (!std::filesystem::is_directory(dir)) return 0;
    int cases = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(run(data.data(), data.size())) << entry.path().filename();
        ++cases;
    }
    return cases;
}

TEST(FuzzCorpus, EveryCaseLaysOutWithoutBreakingThePageState) {
    EXPECT_GT(Replay("fuzz_corpus", html_fuzz::RunPageCase), 0);
}

TEST(FuzzCorpus, EveryPictureCaseKeepsTheReadersContract) {
    EXPECT_GT(Replay("picture_corpus", html_fuzz::RunPictureCase), 0);
}

}  // namespace
