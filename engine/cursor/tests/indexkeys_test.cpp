// The keys of an index build: sorted in memory or, beyond their budget,
// through run files that are merged as they are read. Either way the tree
// built from them holds every key in index order (equal keys in record
// order), the runs of equal keys are reported whole across run files, run
// files of an encrypted table hold no key in clear, and no run file is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>

#include "engine/cursor/indexkeys.h"
#include "engine/storage/indexfile.h"
#include "engine/storage/storagehooks.h"
#include "engine/storage/tests/storage_test_util.h"
#include "engine/storage/workclaims.h"

using namespace korund;

namespace {

struct KeysCase {
    const char* what;
    bool byteOrder;
    bool descending;
    size_t budget;  // 0: no run files
    bool scrambled;
};

std::ostream& operator<<(std::ostream& os, const KeysCase& c) { return os << c.what; }

class IndexKeysTest : public ::testing::TestWithParam<KeysCase> {
protected:
    static constexpr int Slot = 1;
    static constexpr int K = 12;  // not-null byte, ten characters, terminator

    void SetUp() override {
        owner.Settings.PrivateDirectory = dir.Path() + "/";
        file = std::make_unique<TIndexFile>(&owner);
        file->SetFileName(dir.File("T.IDX"));
        file->CreateFile();
        std::vector<TFieldDesc> fields(1);
        fields[0].FieldNo = 1;
        fields[0].Name = "NAME";
        fields[0].FieldType = ftString;
        fields[0].Size = 10;
        TIndexDesc d;
        d.Name = "ByName";
        d.KeySize = K;
        d.Unique = 1;
        d.Descending = GetParam().descending;
        d.FieldCount = 1;
        d.FieldNumbers[0] = 1;
        ASSERT_EQ(file->AddSecondaryIndex(d, fields), Slot);
        runs = dir.Path() + "/runs";
        std::filesystem::create_directory(runs);
    }
    void TearDown() override { file->DiscardPages(false); }

    std::vector<uint8_t> Key(const std::string& text) const {
        std::vector<uint8_t> key(K, 0);
        key[0] = 1;
        std::memcpy(&key[1], text.data(), std::min<size_t>(text.size(), 10));
        return key;
    }

    testutil::ScratchDir dir;
    TStandaloneTableOwner owner;
    std::unique_ptr<TIndexFile> file;
    std::string runs;
};

TEST_P(IndexKeysTest, TheBuiltTreeAndTheRunsOfEqualKeysAgreeWithASortOfTheKeys) {
    const KeysCase& c = GetParam();
    const TByteKeyCompare compare(c.descending);
    std::mt19937 rng(5);
    // 6000 keys of 1500 texts: most of them come several times.
    size_t added = 0;
    // By the key's bytes.
    std::map<std::string, std::vector<int32_t>> byKey;
    {
        TIndexKeys keys(K, c.byteOrder, c.descending);
        if (c.budget > 0) keys.SpillTo(runs + "/", false, c.scrambled, c.budget);
        for (int32_t n = 1; n <= 6000; ++n) {
            const auto key = Key("Kran" + std::to_string(rng() % 1500));
            if (keys.Add(key.data(), n)) keys.Spill(compare);
            ++added;
            byKey[std::string(key.begin(), key.end())].push_back(n);
        }
        EXPECT_EQ(keys.Count(), added);
        if (c.budget > 0) {
            EXPECT_GT(keys.Runs(), 3u);
        } else {
            EXPECT_EQ(keys.Runs(), 0u);
        }
        if (c.scrambled) {
            for (const auto& e : std::filesystem::directory_iterator(runs)) {
                std::ifstream in(e.path(), std::ios::binary);
                const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                EXPECT_EQ(bytes.find("Kran"), std::string::npos) << e.path();
            }
        }
        keys.Sort(compare);
        // Every run of equal keys, lowest record first.
        std::vector<std::vector<int32_t>> reported;
        keys.ForEachEqualRun([&](const int32_t* r, size_t n) { reported.emplace_back(r, r + n); });
        std::vector<std::vector<int32_t>> expected;
        for (const auto& [key, numbers] : byKey)
            if (numbers.size() > 1) expected.push_back(numbers);
        auto byFirst = [](const auto& a, const auto& b) { return a.front() < b.front(); };
        std::sort(reported.begin(), reported.end(), byFirst);
        std::sort(expected.begin(), expected.end(), byFirst);
        EXPECT_EQ(reported, expected);
        // The later records of each key stay out of the unique tree.
        std::set<int32_t> refused;
        for (const auto& numbers : expected) refused.insert(numbers.begin() + 1, numbers.end());
        TIndexPath path;
        TBTree tree(*file, Slot, nullptr, compare, path);
        keys.Build(tree, [&](int32_t n) { return refused.count(n) != 0; });
        EXPECT_EQ(tree.KeyCount(), static_cast<int32_t>(byKey.size()));
        TTreePosition at;
        auto it = c.descending ? std::prev(byKey.end()) : byKey.begin();
        ASSERT_TRUE(tree.First(at));
        for (size_t i = 0; i < byKey.size(); ++i) {
            ASSERT_EQ(std::memcmp(at.Key(), it->first.data(), K), 0) << "entry " << i;
            ASSERT_EQ(at.RecordNumber(), it->second.front()) << "entry " << i;
            if (i + 1 < byKey.size()) {
                ASSERT_EQ(tree.Next(at), TTreeStep::Moved);
                if (c.descending) --it;
                else ++it;
            }
        }
        EXPECT_EQ(tree.Next(at), TTreeStep::End);
    }
    // The run files went with the keys (the list of this process's work
    // files stays).
    for (const auto& e : std::filesystem::directory_iterator(runs))
        if (e.path().extension() != WorkClaimExt) ADD_FAILURE() << "left: " << e.path().filename();
}

const KeysCase Cases[] = {
    {"in_memory_byte_order", true, false, 0, false},
    {"in_memory_compared_descending", false, true, 0, false},
    {"runs_byte_order", true, false, 20000, false},
    {"runs_byte_order_descending_scrambled", true, true, 16000, true},
    {"runs_compared", false, false, 9000, false},
    {"runs_compared_descending", false, true, 9000, true},
};

INSTANTIATE_TEST_SUITE_P(Ways, IndexKeysTest, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
