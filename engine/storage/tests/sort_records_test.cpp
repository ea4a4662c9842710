// Sorting data files: order and renumbering, DISTINCT, grouping with HAVING,
// limits, free slots, locales, in memory and through run files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "engine/storage/locales.h"
#include "sort_fixture.h"

using namespace korund;
using korund::sorttest::Row;
using korund::sorttest::SortTable;

namespace {

// Looks at the top level of dir only and matches the extension exactly, upper case included. The
// tests call it after a sort and expect 0, since run files must be gone by the time SortRecords
// returns.
int CountRunFiles(const std::string& dir) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".TMP") ++n;
    return n;
}

// Keeps the order of rows, so a test can compare the whole sequence of keys with one expected
// vector.
std::vector<int32_t> Keys(const std::vector<Row>& rows) {
    std::vector<int32_t> k;
    for (const Row& r : rows) k.push_back(r.Key);
    return k;
}

// Aggregation call-backs: AMOUNT sums the group; finalize doubles it, so
// that the test sees it ran once per group; having keeps groups whose sum
// is not 0.
struct Aggregates {
    // Must be set before Offset is called, which GroupSpec does; the call-backs find AMOUNT
    // through it.
    const TDataFile* file = nullptr;
    // Counts the calls of Finalize, those for groups that Having then rejects included.
    int finalized = 0;
    // The byte at NullOffset is the field's null flag, and the float starts right behind it.
    size_t Offset() const { return file->FieldDescriptor(3)->NullOffset + 1u; }
};

// Builds an ascending sort on KEY that folds equal keys into one row. The spec keeps the address
// of agg, and agg that of the table's file, so both must outlive each sort that uses the spec.
TSortSpec GroupSpec(SortTable& t, Aggregates& agg) {
    agg.file = t.file.get();
    TSortSpec spec;
    spec.Fields = {t.SortField(1)};
    // The call-backs capture nothing and get this pointer back as q, their only way to the offset
    // and the counter.
    spec.Query = &agg;
    spec.UseAccumulate = true;
    spec.Accumulate = [](void* q, bool newGroup, uint8_t* source, uint8_t* target) {
        auto* a = static_cast<Aggregates*>(q);
        // The first row of a group adds nothing, because target already carries its amount.
        // Amounts 1 and 2 thus give 1 + 2 = 3; adding on the first row too would count it twice.
        if (!newGroup) {
            double sum = le::F64(target + a->Offset()) + le::F64(source + a->Offset());
            le::PutF64(target + a->Offset(), sum);
        }
        return true;
    };
    spec.UseFinalize = true;
    spec.Finalize = [](void* q, bool, uint8_t* row, uint8_t*) {
        auto* a = static_cast<Aggregates*>(q);
        ++a->finalized;
        // Doubling leaves a sum of 0 at 0, so Having gives the same answer for the sum and for its
        // double. It also exposes a second run on the same group: 3 becomes 6 once, but 12 twice.
        le::PutF64(row + a->Offset(), 2 * le::F64(row + a->Offset()));
        return true;
    };
    spec.UseHaving = true;
    spec.Having = [](void* q, bool, uint8_t* row, uint8_t*) {
        auto* a = static_cast<Aggregates*>(q);
        return le::F64(row + a->Offset()) != 0;
    };
    return spec;
}

// Each TEST_P below runs once per parameter value and expects the same rows from both paths, so
// the path may show only in TSortResult.External.
class SortTest : public ::testing::TestWithParam<bool> {
protected:
    // The parameter: sort through run files (the cache cannot hold the table).
    void Prepare(SortTable& t) {
        // Call this after the last Append or Free of a test. Flush first writes the changed
        // records and then trims the cache to 2, so a table of three or more records no longer
        // fits and must be read from the file. Without the parameter the records stay cached.
        if (GetParam()) {
            t.owner.Settings.DataCacheCount = 2;
            t.Flush();
        }
    }
    void CheckPath(const TSortResult& r) { EXPECT_EQ(r.External, GetParam()); }
    // A fixture member, so it outlives the SortTable local to a test body: the table closes its
    // file before the folder is removed.
    testutil::ScratchDir dir;
};

TEST_P(SortTest, EqualKeysKeepRecordIdOrderAndAreRenumbered) {
    SortTable t(dir.Path());
    t.Append(5, "c", 1);
    t.Append(7, "x", 0);
    t.Append(5, "a", 2);
    t.Append(5, "b", 3);
    // Leaves a hole among the records, so the remaining ids are 1, 3 and 4 and the check for ids 1
    // to 3 proves renumbering.
    t.Free(2);
    Prepare(t);
    TSortSpec spec;
    spec.Fields = {t.SortField(1)};
    TSortResult r = SortRecords(*t.file, spec);
    CheckPath(r);
    EXPECT_EQ(r.Rows, 3);
    int32_t frees = -1;
    std::vector<Row> rows = t.Rows(&frees);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(frees, 0);
    const char* names[] = {"c", "a", "b"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i].Name, names[i]);
        EXPECT_EQ(rows[i].Id, i + 1);
        EXPECT_EQ(rows[i].Number, i + 1);
    }
    // Three rows fill slots 1 to 3, so the next record goes to 4, and a free head of 0 means that
    // the chain is empty.
    EXPECT_EQ(t.file->NextRecordNumber(), 4);
    EXPECT_EQ(t.file->Header().FreeHead(), 0);
    EXPECT_EQ(CountRunFiles(dir.Path()), 0);
}

TEST_P(SortTest, DistinctKeepsTheFirstAndCutsTheFile) {
    SortTable t(dir.Path());
    t.Append(5, "c", 1);
    t.Append(5, "a", 2);
    t.Append(5, "b", 3);
    Prepare(t);
    TSortSpec spec;
    spec.Fields = {t.SortField(1)};
    spec.Distinct = true;
    TSortResult r = SortRecords(*t.file, spec);
    CheckPath(r);
    EXPECT_EQ(r.Rows, 1);
    EXPECT_TRUE(r.CountChanged);
    std::vector<Row> rows = t.Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Name, "c");
    EXPECT_EQ(t.file->SlotCount(), 1);
    // Slot 2 would start where the file now ends, so the two dropped slots are cut off the file
    // and not merely marked as free.
    EXPECT_EQ(t.file->GetFileSize(), t.file->SlotOffset(2));
}

// Free slots must not come back as records: their stale contents would be
// sorted in, and the free chain would point at slots that now hold records.
TEST_P(SortTest, FreeSlotsAreLeftOut) {
    SortTable t(dir.Path());
    for (int i = 0; i < 6; ++i) t.Append(10 - i, sorttest::Label('n', i), i);
    // The keys are 10, 9, 8, 7, 6, 5 in slots 1 to 6. Freeing slots 2 and 5 takes out 9 and 6,
    // which leaves 5, 7, 8, 10 in sorted order.
    t.Free(2);
    t.Free(5);
    Prepare(t);
    TSortSpec spec;
    spec.Fields = {t.SortField(1)};
    TSortResult r = SortRecords(*t.file, spec);
    CheckPath(r);
    EXPECT_EQ(r.Rows, 4);
    int32_t frees = -1;
    std::vector<Row> rows = t.Rows(&frees);
    EXPECT_EQ(frees, 0);
    EXPECT_EQ(Keys(rows), (std::vector<int32_t>{5, 7, 8, 10}));
    EXPECT_EQ(t.file->Header().FreeHead(), 0);
    // With no free chain left, a new record goes behind the four rows and not into an old hole.
    EXPECT_EQ(t.file->GetFreeRecordSlot(), 5);
}

TEST_P(SortTest, DescendingAndNulls) {
    SortTable t(dir.Path());
    t.Append(1, "one", 0);
    t.Append(0, "null", 0, true);
    t.Append(3, "three", 0);
    t.Append(-2, "minus", 0);
    Prepare(t);
    TSortSpec spec;
    spec.Fields = {t.SortField(1)};
    SortRecords(*t.file, spec);
    std::vector<Row> up = t.Rows();
    ASSERT_EQ(up.size(), 4u);
    // A null ranks below every value, so it comes before -2 going up and after it going down.
    // Append leaves the value bytes of a null key unset, so the null flag has to decide and not
    // the number behind it.
    EXPECT_TRUE(up[0].NullKey);
    EXPECT_EQ(up[1].Key, -2);
    EXPECT_EQ(up[3].Key, 3);

    spec.Fields = {t.SortField(1, true)};
    // This sort starts from the file as the first one left it, already in ascending order.
    SortRecords(*t.file, spec);
    std::vector<Row> down = t.Rows();
    ASSERT_EQ(down.size(), 4u);
    EXPECT_EQ(down[0].Key, 3);
    EXPECT_EQ(down[2].Key, -2);
    EXPECT_TRUE(down[3].NullKey);
}

// Keys that share their first bytes and differ only behind them, some of
// them twice: the distinct sort gives each once, in the order of the keys.
TEST_P(SortTest, KeysSharingALongPrefixComeInOrder) {
    // CheckPath is left out here, because one or two records fit the cache limit of 2 that Prepare
    // sets.
    for (const int count : {1, 2, 2500}) {
        SortTable t(dir.Path());
        std::set<std::pair<std::string, int32_t>> expected;
        for (int i = 0; i < count; ++i) {
            char name[16];
            // The text has 7 letters and 4 digits, 11 bytes in all, which fits the 12 of NAME. For
            // i = 1, 7919 % 300 is 119 and gives Gefaehr0119.
            std::snprintf(name, sizeof name, "Gefaehr%04d", (i * 7919) % 300);
            t.Append(i % 7, name, i);
            // The set orders by name and then by key, just like the sort fields below, and drops
            // repeats. Name and key repeat together after 300 * 7 = 2100 records, so 2500 records
            // leave 2100 rows and 400 duplicates.
            expected.insert({name, i % 7});
        }
        Prepare(t);
        TSortSpec spec;
        spec.Fields = {t.SortField(2), t.SortField(1)};
        spec.Distinct = true;
        const TSortResult r = SortRecords(*t.file, spec);
        EXPECT_EQ(r.Rows, static_cast<int32_t>(expected.size())) << count;
        std::vector<std::pair<std::string, int32_t>> got;
        for (const Row& row : t.Rows()) got.push_back({row.Name, row.Key});
        const std::vector<std::pair<std::string, int32_t>> ordered(expected.begin(), expected.end());
        EXPECT_EQ(got, ordered) << count;
    }
}

TEST_P(SortTest, CaseInsensitiveStringsThenSecondField) {
    SortTable t(dir.Path());
    t.Append(2, "beta", 0);
    t.Append(1, "Alpha", 0);
    t.Append(1, "BETA", 0);
    t.Append(3, "alpha", 0);
    Prepare(t);
    TSortSpec spec;
    // Names that differ only in case tie on the first field, so the descending key decides: alpha
    // with 3 comes before Alpha with 1, and beta with 2 before BETA with 1.
    spec.Fields = {t.SortField(2), t.SortField(1, true)};
    spec.CaseInsensitive = true;
    SortRecords(*t.file, spec);
    std::vector<Row> rows = t.Rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].Name, "alpha");
    EXPECT_EQ(rows[1].Name, "Alpha");
    EXPECT_EQ(rows[2].Name, "beta");
    EXPECT_EQ(rows[3].Name, "BETA");
}

TEST_P(SortTest, GroupsWithHavingAndFinalize) {
    SortTable t(dir.Path());
    // Groups: 1 -> 1+2, 2 -> 5 + -5 (rejected), 3 -> 4.
    t.Append(3, "c", 4);
    t.Append(1, "a", 1);
    t.Append(2, "b", 5);
    t.Append(1, "a", 2);
    t.Append(2, "b", -5);
    Prepare(t);
    Aggregates agg;
    TSortSpec spec = GroupSpec(t, agg);
    TSortResult r = SortRecords(*t.file, spec);
    CheckPath(r);
    EXPECT_EQ(r.Rows, 2);
    // Three groups are finalized though only two rows remain, as the group with sum 0 is finalized
    // too.
    EXPECT_EQ(agg.finalized, 3);
    std::vector<Row> rows = t.Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Key, 1);
    EXPECT_DOUBLE_EQ(rows[0].Amount, 6.0);
    EXPECT_EQ(rows[1].Key, 3);
    EXPECT_DOUBLE_EQ(rows[1].Amount, 8.0);
    // The row behind the rejected group took its place.
    EXPECT_EQ(rows[1].Number, 2);
    // Ids are given to the rows that are kept, so a rejected group leaves no gap in them.
    EXPECT_EQ(rows[1].Id, 2);
    EXPECT_EQ(t.file->SlotCount(), 2);
}

// TOP n with GROUP BY: the last group kept is folded completely.
TEST_P(SortTest, LimitWithGroupingKeepsTheLastGroupWhole) {
    SortTable t(dir.Path());
    for (int i = 0; i < 3; ++i) t.Append(1, "a", 1);
    for (int i = 0; i < 4; ++i) t.Append(2, "b", 10);
    t.Append(3, "c", 100);
    Prepare(t);
    Aggregates agg;
    TSortSpec spec = GroupSpec(t, agg);
    // The limit counts groups and not source records: the first two groups alone have seven
    // records.
    spec.Limit = 2;
    TSortResult r = SortRecords(*t.file, spec);
    EXPECT_EQ(r.Rows, 2);
    std::vector<Row> rows = t.Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_DOUBLE_EQ(rows[0].Amount, 6.0);
    // Four times 10 is 40, doubled to 80. Stopping at the first record of the second group would
    // give 20.
    EXPECT_DOUBLE_EQ(rows[1].Amount, 80.0);
}

TEST_P(SortTest, LimitWithoutGrouping) {
    SortTable t(dir.Path());
    for (int i = 0; i < 10; ++i) t.Append(20 - i, "x", i);
    Prepare(t);
    TSortSpec spec;
    spec.Fields = {t.SortField(1)};
    spec.Limit = 3;
    EXPECT_EQ(SortRecords(*t.file, spec).Rows, 3);
    EXPECT_EQ(Keys(t.Rows()), (std::vector<int32_t>{11, 12, 13}));
    // A limit of 0 is a real limit that keeps nothing, not a sign for no limit. It acts on the
    // three rows that the first sort left and empties the file.
    spec.Limit = 0;
    EXPECT_EQ(SortRecords(*t.file, spec).Rows, 0);
    EXPECT_EQ(t.file->SlotCount(), 0);
}

TEST_P(SortTest, EncryptedTableStaysReadable) {
    SortTable t(dir.Path(), false, true);
    // 7 and 20 share no factor, so each key from 0 to 19 occurs once and row i must hold key i.
    for (int i = 0; i < 20; ++i) t.Append((i * 7) % 20, sorttest::Label('e', i), i);
    Prepare(t);
    TSortSpec spec;
    spec.Fields = {t.SortField(1)};
    SortRecords(*t.file, spec);
    std::vector<Row> rows = t.Rows();
    ASSERT_EQ(rows.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(rows[i].Key, i);
    EXPECT_EQ(CountRunFiles(dir.Path()), 0);
}

TEST_P(SortTest, InMemoryTable) {
    SortTable t(dir.Path(), true);
    for (int i = 0; i < 50; ++i) t.Append((i * 13) % 50, "m", i);
    t.Free(7);
    Prepare(t);
    TSortSpec spec;
    spec.Fields = {t.SortField(1, true)};
    // Taken while the table is open, so the table's own share is in both counts and a difference
    // can only come from the sort. CountRunFiles sees just the folder on disk and would miss a run
    // file held in memory.
    const int filesBefore = GetFileList().Count();
    TSortResult r = SortRecords(*t.file, spec);
    CheckPath(r);
    // No run file is left in the file list.
    EXPECT_EQ(GetFileList().Count(), filesBefore);
    std::vector<Row> rows = t.Rows();
    ASSERT_EQ(rows.size(), 49u);
    // 13 and 50 share no factor, so no key repeats and the order must be strictly falling.
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_GT(rows[i - 1].Key, rows[i].Key);
}

// InMemory in these names means the path of the sort, not the storage of the table; InMemoryTable
// runs under both.
INSTANTIATE_TEST_SUITE_P(Paths, SortTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "External" : "InMemory"; });

TEST(SortLocale, StringsCompareByCollation) {
    const uint16_t german = MakeLangId(0x07, 0x01);
    // GTEST_SKIP leaves the test body at once, so no table is created without the collation.
    if (!IsValidLocaleId(MakeLCID(german, 0))) GTEST_SKIP() << "German collation not available";
    testutil::ScratchDir dir;
    SortTable t(dir.Path(), false, false, german, 0);
    // The collation ranks a-umlaut (CP1252 E4) with "a", not behind "z";
    // "apfel" and its umlaut form compare equal and keep record-id order.
    t.Append(1, "zebra", 0);
    t.Append(2, "apfel", 0);
    // The hex escape ends at the p, which is no hex digit; a following letter from a to f would be
    // read as part of it.
    t.Append(3, "\xE4pfel", 0);
    t.Append(4, "birne", 0);
    TSortSpec spec;
    spec.Fields = {t.SortField(2)};
    SortRecords(*t.file, spec);
    std::vector<Row> rows = t.Rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].Name, "apfel");
    EXPECT_EQ(rows[1].Name, "\xE4pfel");
    EXPECT_EQ(rows[2].Name, "birne");
    EXPECT_EQ(rows[3].Name, "zebra");
    // Descending reverses the collation order.
    spec.Fields = {t.SortField(2, true)};
    SortRecords(*t.file, spec);
    rows = t.Rows();
    EXPECT_EQ(rows[0].Name, "zebra");
    EXPECT_EQ(rows[1].Name, "birne");
    // Descending turns round the keys but not the tie-break: the two equal names still come in
    // record id order, where reading the first result backwards would swap them.
    EXPECT_EQ(rows[2].Name, "apfel");
    EXPECT_EQ(rows[3].Name, "\xE4pfel");
}

TEST(SortKeys, KeyLengthAndWholeKeyComparison) {
    testutil::ScratchDir dir;
    SortTable t(dir.Path());
    TSortSpec spec;
    spec.Fields = {t.SortField(1), t.SortField(2)};
    // The sorter is used for its key functions alone; the table has no records and nothing is
    // sorted.
    TDataSorter sorter(*t.file, spec);
    // (4 + 1) + (13 + 1) + 4.
    EXPECT_EQ(sorter.KeyLength(), 23);
    // Both buffers start as zeros, so NAME stays null in each and the records differ in their
    // record ids only.
    std::vector<uint8_t> a(t.file->RecordSize()), b(t.file->RecordSize());
    const TFieldDesc* k = t.file->FieldDescriptor(1);
    a[k->NullOffset] = b[k->NullOffset] = 1;
    le::PutI32(&a[k->NullOffset + 1], 9);
    le::PutI32(&b[k->NullOffset + 1], 9);
    le::PutI32(&a[SlotRecordId], 1);
    le::PutI32(&b[SlotRecordId], 2);
    std::vector<uint8_t> ka(sorter.KeyLength()), kb(sorter.KeyLength());
    sorter.BuildSortKey(a.data(), ka.data());
    sorter.BuildSortKey(b.data(), kb.data());
    // Without the last argument just the sort fields count, so key 9 equals key 9, as DISTINCT and
    // grouping need. With it the record id at the end of the key counts too, and 1 before 2 gives
    // -1, which keeps equal keys in record id order.
    EXPECT_EQ(sorter.CompareSortKeys(ka.data(), kb.data(), false), 0);
    EXPECT_EQ(sorter.CompareSortKeys(ka.data(), kb.data(), true), -1);
}

}  // namespace
