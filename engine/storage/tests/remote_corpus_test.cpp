// Replays the kept corpus of the reply reader's fuzz target.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/storage/tests/storage_test_util.h"
#include "fuzz/reply_fuzz_target.h"

namespace {

TEST(ReplyFuzzCorpus, EveryCaseEndsInAnAnswerOrAnEngineError) {
    const std::filesystem::path dir = std::filesystem::path(SUITE_TEST_DATA_DIR) / "reply_corpus";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    // The callback gets the bytes and their length just as the fuzz target takes them.
    const int cases = korund::testutil::ReplayCorpus(dir, [](const std::string& name, const std::vector<uint8_t>& data) {
        // EXPECT lets the replay go on after a failing case, and the name tells which one it was.
        EXPECT_TRUE(korund::fuzz::RunReplyCase(data.data(), data.size())) << name;
    });
    // Without this an empty directory would pass, with nothing replayed.
    EXPECT_GT(cases, 0);
}

}  // namespace
