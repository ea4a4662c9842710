// Replays the kept corpus of the SQL parser's fuzz target.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/sql_fuzz_target.h"

namespace {

TEST(SqlFuzzCorpus, EveryCaseEndsInRecordsOrAnEngineError) {
    const std::filesystem::path dir = std::filesystem::path(SUITE_TEST_DATA_DIR) / "sql_corpus";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    int cases = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(korund::fuzz::RunSqlCase(data.data(), data.size())) << entry.path().filename();
        ++cases;
    }
    EXPECT_GT(cases, 0);
}

}  // namespace
