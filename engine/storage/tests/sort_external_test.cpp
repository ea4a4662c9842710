// The external sort: a million records through run files with a small
// budget, the same result as the in-memory sort, merges in passes and the
// process's descriptor limit.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "sort_fixture.h"

using namespace korund;
using korund::sorttest::Row;
using korund::sorttest::SortTable;

namespace {

int CountRunFiles(const std::string& dir) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".TMP") ++n;
    return n;
}

// Keys with many duplicates, in an order of their own.
int32_t KeyOf(int32_t i) { return static_cast<int32_t>((static_cast<uint32_t>(i) * 2654435761u) % 100003u) - 50000; }

void Fill(SortTable& t, int32_t count) {
    for (int32_t i = 1; i <= count; ++i) t.Append(KeyOf(i), sorttest::Label('r', i % 1000), i);
}

// A record cache that holds every one of count records.
void CacheAll(SortTable& t, int32_t count) {
    t.owner.Settings.DataCacheSize = 1 << 30;
    t.owner.Settings.DataCacheCount = count;
    t.file->TrimRecordCache();
}

// The slots of the data file as bytes (after the sort, all on disk).
std::vector<uint8_t> SlotBytes(SortTable& t) {
    std::vector<uint8_t> bytes(static_cast<size_t>(t.file->SlotCount()) * t.file->RecordSize());
    t.file->EnterSection();
    t.file->Seek(soFromBeginning, t.file->DataOffset());
    t.file->Read(bytes.data(), static_cast<int64_t>(bytes.size()));
    t.file->LeaveSection();
    return bytes;
}

TEST(SortExternal, MillionRecordsWithASmallBudgetMatchAReferenceSort) {
    testutil::ScratchDir dir;
    SortTable t(dir.Path());
    constexpr int32_t kCount = 1000000;
    t.owner.Settings.DataCacheCount = 4096;
    Fill(t, kCount);
    t.Flush();
    TSortSpec spec;
    spec.Fields = {t.SortField(1, true)};
    TSortResult r = SortRecords(*t.file, spec);
    EXPECT_TRUE(r.External);
    EXPECT_GE(r.Runs, 200);
    EXPECT_EQ(r.Rows, kCount);
    EXPECT_EQ(CountRunFiles(dir.Path()), 0);

    // Reference: descending key, then ascending original record id.
    std::vector<std::pair<int32_t, int32_t>> expected;
    expected.reserve(kCount);
    for (int32_t i = 1; i <= kCount; ++i) expected.emplace_back(KeyOf(i), i);
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<uint8_t> bytes = SlotBytes(t);
    const size_t S = t.file->RecordSize();
    for (int32_t n = 1; n <= kCount; ++n) {
        Row row = SortTable::Decode(*t.file, bytes.data() + (n - 1) * S, n);
        ASSERT_EQ(row.Key, expected[n - 1].first) << "slot " << n;
        // The amount carries the original id.
        ASSERT_EQ(static_cast<int32_t>(row.Amount), expected[n - 1].second) << "slot " << n;
        ASSERT_EQ(row.Id, n);
        ASSERT_EQ(le::I32(bytes.data() + (n - 1) * S + SlotLink), n);
    }
}

TEST(SortExternal, SameBytesAsTheInMemorySort) {
    testutil::ScratchDir dirA, dirB;
    SortTable memory(dirA.Path());
    SortTable external(dirB.Path());
    constexpr int32_t kCount = 20000;
    memory.owner.Settings.DataCacheSize = 1 << 30;
    memory.owner.Settings.DataCacheCount = kCount;
    external.owner.Settings.DataCacheCount = 700;
    memory.file->TrimRecordCache();  // takes the new limit
    Fill(memory, kCount);
    Fill(external, kCount);
    memory.Free(17);
    external.Free(17);
    external.Flush();
    TSortSpec spec;
    spec.Fields = {memory.SortField(2)};
    spec.Distinct = true;
    TSortResult a = SortRecords(*memory.file, spec);
    TSortResult b = SortRecords(*external.file, spec);
    EXPECT_FALSE(a.External);
    EXPECT_TRUE(b.External);
    EXPECT_EQ(a.Rows, b.Rows);
    EXPECT_EQ(a.Rows, 1000);  // one row per name
    EXPECT_EQ(SlotBytes(memory), SlotBytes(external));
}

TEST(SortExternal, MergesInPassesWhenTooManyRuns) {
    testutil::ScratchDir dir;
    SortTable t(dir.Path());
    t.owner.Settings.DataCacheCount = 50;
    Fill(t, 2000);
    t.Flush();
    TSortSpec spec;
    spec.Fields = {t.SortField(1)};
    spec.MaxMergeWidth = 3;
    TSortResult r = SortRecords(*t.file, spec);
    EXPECT_EQ(r.Runs, 40);
    EXPECT_GE(r.MergePasses, 3);
    EXPECT_EQ(CountRunFiles(dir.Path()), 0);
    std::vector<Row> rows = t.Rows();
    ASSERT_EQ(rows.size(), 2000u);
    for (size_t i = 1; i < rows.size(); ++i) {
        ASSERT_LE(rows[i - 1].Key, rows[i].Key);
        if (rows[i - 1].Key == rows[i].Key) {
            ASSERT_LT(rows[i - 1].Amount, rows[i].Amount);
        }
    }
}

// However many runs one merge may take (merges of a few runs first, the
// merged runs after the others), and with a single run taken from the file
// without a run file, the sorted file is the in-memory sort's.
TEST(SortExternal, EveryMergeWidthGivesTheInMemorySortsBytes) {
    constexpr int32_t kCount = 5000;
    testutil::ScratchDir refDir;
    SortTable reference(refDir.Path());
    CacheAll(reference, kCount);
    Fill(reference, kCount);
    TSortSpec spec;
    spec.Fields = {reference.SortField(1, true), reference.SortField(2)};
    ASSERT_FALSE(SortRecords(*reference.file, spec).External);
    const std::vector<uint8_t> expected = SlotBytes(reference);
    for (int width : {2, 3, 5, 16, 49, 50, 0}) {
        SCOPED_TRACE(width);
        testutil::ScratchDir dir;
        SortTable t(dir.Path());
        t.owner.Settings.DataCacheCount = 100;  // 50 runs
        Fill(t, kCount);
        t.Flush();
        TSortSpec external = spec;
        external.MaxMergeWidth = width;
        TSortResult r = SortRecords(*t.file, external);
        EXPECT_EQ(r.Runs, 50);
        EXPECT_EQ(r.MergePasses > 0, width > 0 && width < 50);
        EXPECT_EQ(CountRunFiles(dir.Path()), 0);
        EXPECT_EQ(SlotBytes(t), expected);
    }
    // Records that are not cached but fit one run: sorted from the file
    // without a run file.
    testutil::ScratchDir dir;
    SortTable t(dir.Path());
    CacheAll(t, kCount);
    Fill(t, kCount);
    t.Flush();
    t.file->DiscardRecords();
    const TSortResult r = SortRecords(*t.file, spec);
    EXPECT_TRUE(r.External);
    EXPECT_EQ(r.Runs, 0);
    EXPECT_EQ(CountRunFiles(dir.Path()), 0);
    EXPECT_EQ(SlotBytes(t), expected);
}

// With more runs than the process may open files, the sort still succeeds.
TEST(SortExternal, StaysWithinTheDescriptorLimit) {
    testutil::ScratchDir dir;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int code = 1;
        try {
            SortTable t(dir.Path());
            t.owner.Settings.DataCacheCount = 10;
            Fill(t, 3000);  // 300 runs
            t.Flush();
            int open = 0;
            for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
                (void)e;
                ++open;
            }
            struct rlimit lim {};
            getrlimit(RLIMIT_NOFILE, &lim);
            lim.rlim_cur = static_cast<rlim_t>(open + 40);
            setrlimit(RLIMIT_NOFILE, &lim);
            TSortSpec spec;
            spec.Fields = {t.SortField(1)};
            TSortResult r = SortRecords(*t.file, spec);
            std::vector<Row> rows = t.Rows();
            bool sorted = rows.size() == 3000u;
            for (size_t i = 1; sorted && i < rows.size(); ++i) sorted = rows[i - 1].Key <= rows[i].Key;
            code = (sorted && r.Runs == 300 && r.MergePasses >= 1) ? 0 : 2;
        } catch (...) {
            code = 3;
        }
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
