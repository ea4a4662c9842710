// Replays the kept corpus of the SQL parser's fuzz target.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/storage/tests/storage_test_util.h"
#include "fuzz/sql_fuzz_target.h"

namespace {

TEST(SqlFuzzCorpus, EveryCaseEndsInRecordsOrAnEngineError) {
    // The folder check is an assertion, so a missing corpus stops the test before the replay and
    // prints the path that was tried.
    const std::filesystem::path dir = std::filesystem::path(SUITE_TEST_DATA_DIR) / "sql_corpus";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    const int cases = korund::testutil::ReplayCorpus(dir, [](const std::string& name, const std::vector<uint8_t>& data) {
        EXPECT_TRUE(korund::fuzz::RunSqlCase(data.data(), data.size())) << name;
    });
    // With zero cases the callback's expectation would never have run, and an empty folder would
    // pass.
    EXPECT_GT(cases, 0);
}

}  // namespace
