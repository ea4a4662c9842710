// Index trees built bottom-up from the sorted keys of a table's records (an
// index added to an open table, an index rebuilt by a restructure in place,
// the indexes of a full copy): every page of the built tree is checked as
// stored (page kinds, links both ways along each level, node keys equal to
// their child's lowest key, subtree counts, leaves at one depth, fill, no
// page twice and none also free), its entries are exactly the keys of the
// live records in index order, and the tree takes inserts and deletes
// afterwards like any other. Cases: every leaf compression, unique and with
// record-id tails, descending, case-insensitive, NULL keys, many equal keys,
// a table with a locale, a unique index over equal values, no record, one
// record and a table tall enough for three levels.
#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "engine/cursor/tests/cursorfixture.h"
#include "engine/storage/btree.h"
#include "engine/storage/indexfile.h"
#include "engine/storage/leio.h"

using namespace korund;
using namespace korund::cursortest;

namespace {

using Entries = std::vector<std::pair<std::vector<uint8_t>, int32_t>>;

enum class Way { AddIndex, InPlace, FullCopy };

struct BuildCase {
    const char* what;
    uint16_t field;  // 2 NAME (string), 3 N (integer)
    bool unique = false;
    bool descending = false;
    bool caseInsensitive = false;
    uint8_t compression = icNone;
    bool primary = false;
    bool locale = false;
    int rows = 300;
    int nameSize = 30;
    bool equalNames = false;  // a unique index over names that repeat
};

std::ostream& operator<<(std::ostream& os, const BuildCase& c) { return os << c.what; }

// 1 ID auto-increment, 2 NAME string, 3 N integer.
TTableDefinition Table(const BuildCase& c) {
    TTableDefinition def;
    def.Fields = {Field("ID", ftInteger, 0, fstAutoInc), Field("NAME", ftString, static_cast<uint8_t>(c.nameSize)),
                  Field("N", ftInteger)};
    if (c.locale) def.LanguageId = LANG_GERMAN;
    return def;
}

TIndexDesc IndexOf(const BuildCase& c) {
    TIndexDesc d = Index(c.primary ? "" : "ByKey", {c.field}, c.unique || c.primary, c.compression);
    d.Descending = c.descending;
    d.CaseInsensitive = c.caseInsensitive;
    return d;
}

// Walks every page of an index's tree as stored and checks its structure;
// the leaf entries in order go to entries, the pages to pages.
class TreeChecker {
public:
    TreeChecker(TIndexFile& file, int slot) : file_(file), slot_(slot) {}

    void Check(Entries& entries, std::set<int32_t>& pages) {
        const int32_t root = file_.RootPage(slot_);
        if (root == 0) return;
        std::vector<std::vector<int32_t>> levels;
        Page(root, 0, true, nullptr, levels, pages, entries);
        for (const auto& level : levels) {
            for (size_t i = 0; i < level.size(); ++i) {
                const TPage p = Read(level[i]);
                EXPECT_EQ(p.PrevPage, i == 0 ? 0 : level[i - 1]) << "page " << level[i];
                EXPECT_EQ(p.NextPage, i + 1 == level.size() ? 0 : level[i + 1]) << "page " << level[i];
            }
        }
        EXPECT_EQ(leafDepths_.size(), 1u) << "leaves at more than one depth";
    }

private:
    TPage Read(int32_t n) {
        TPage* raw = nullptr;
        EXPECT_TRUE(file_.ReadIndexPage(nullptr, slot_, n, false, raw));
        TPage copy;
        if (raw) copy.Assign(*raw);
        file_.ReleasePage(raw);
        return copy;
    }
    int32_t Page(int32_t n, size_t depth, bool root, const uint8_t* parentKey,
                 std::vector<std::vector<int32_t>>& levels, std::set<int32_t>& pages, Entries& entries) {
        EXPECT_TRUE(pages.insert(n).second) << "page " << n << " twice";
        const TPage p = Read(n);
        if (levels.size() <= depth) levels.emplace_back();
        levels[depth].push_back(n);
        const int count = p.KeyCount();
        EXPECT_GT(count, 0) << "empty page " << n;
        if (count == 0) return 0;
        if (parentKey) {
            EXPECT_EQ(std::memcmp(parentKey, p.EntryKey(1), p.KeySize), 0) << "separator of " << n;
        }
        const bool rootKind = p.PageKind == pkRootNode || p.PageKind == pkRootLeaf;
        EXPECT_EQ(rootKind, root) << "kind of page " << n;
        EXPECT_FALSE(p.IsOverfull()) << "page " << n;
        if (!root && !p.IsCompressedLeaf()) {
            EXPECT_GE(count, p.GetCapacity() / 2) << "underfull page " << n;
        }
        if (root && p.IsNode()) {
            EXPECT_GE(count, 2);
        }
        if (p.IsLeaf()) {
            leafDepths_.insert(depth);
            for (int i = 1; i <= count; ++i)
                entries.emplace_back(std::vector<uint8_t>(p.EntryKey(i), p.EntryKey(i) + p.KeySize),
                                     p.GetEntryReference(i));
            return count;
        }
        int32_t total = 0;
        for (int i = 1; i <= count; ++i) {
            const int32_t below = Page(p.GetEntryReference(i), depth + 1, false, p.EntryKey(i), levels, pages, entries);
            if (p.HasCounts()) {
                EXPECT_EQ(p.GetEntryCount(i), below) << "count of entry " << i << " of page " << n;
            }
            total += below;
        }
        return total;
    }

    TIndexFile& file_;
    int slot_;
    std::set<size_t> leafDepths_;
};

class IndexBuildTest : public TableTest, public ::testing::WithParamInterface<BuildCase> {
protected:
    // rows records, every seventh deleted again; names repeat (about one
    // in ten distinct, mixed case, every fifth NULL), N is the row number
    // (unique) or repeats when equalNames asks for equal values.
    void Fill(const BuildCase& c) {
        Create("T", Table(c));
        TDataCursor& t = NewCursor("T", true);
        t.Open();
        std::mt19937 rng(31);
        std::vector<uint8_t> rec = t.NewRecordBuffer();
        const bool unique = c.unique || c.primary;
        static const char* stems[] = {"Baustelle", "baugrube", "GERUEST", "Ger\xFCst", "Kran", "kranf\xFChrer"};
        for (int i = 0; i < c.rows; ++i) {
            t.InitRecord(rec.data());
            if (i % 5 != 1) {
                std::string name = stems[rng() % 6] + std::to_string(rng() % std::max(1, c.rows / 60));
                if (c.nameSize > 60) name += std::string(static_cast<size_t>(c.nameSize - 40), 'x');
                if (unique && !c.equalNames) name += "#" + std::to_string(i);
                t.PutFieldString(2, rec.data(), name);
            } else if (unique && !c.equalNames && c.field == 2) {
                t.PutFieldString(2, rec.data(), "#" + std::to_string(i));
            }
            t.PutFieldInt(3, rec.data(), c.equalNames ? i % 17 : i * 7 - 1000);
            t.AppendRecord(rec.data(), false);
        }
        t.SelectIndex(NaturalOrderIndex);
        t.SetToBegin();
        int i = 0;
        while (t.GetNextRecord(rec.data()) == 0)
            if (i++ % 7 == 3) t.DeleteRecord(rec.data(), false);
        t.Close();
        cursors.clear();
    }

    // Builds the index of the case the given way; false when it was refused.
    bool Build(const BuildCase& c, Way way, bool consent) {
        TDataCursor& t = NewCursor("T", true);
        bool refused = false;
        if (way == Way::AddIndex) {
            t.Open();
            try {
                t.AddIndex(IndexOf(c));
            } catch (const EKorundEngineError& e) {
                EXPECT_EQ(e.ErrorCode, KORUND_KEYVIOL);
                refused = true;
            }
            t.Close();
        } else {
            TRestructureDefinition r = Same(Table(c));
            if (c.primary) r.Table.Primary = IndexOf(c);
            else r.Table.Secondaries.push_back(IndexOf(c));
            if (way == Way::FullCopy) r.Table.Fields[1].Size = static_cast<uint8_t>(r.Table.Fields[1].Size + 2);
            r.NoBackup = true;
            t.DataLostCallback = [consent](TDataCursor&, TDataLossCause, std::string_view, bool& go, bool&) {
                go = consent;
            };
            t.RestructureTable(r);
        }
        cursors.clear();
        return !refused;
    }

    // The keys of the live records in index order (record order among
    // equal ones), as the cursor builds and compares them.
    Entries Expected(int slot) {
        TDataCursor& t = NewCursor("T");
        t.Open();
        std::vector<std::pair<int32_t, std::vector<uint8_t>>> records;
        std::vector<uint8_t> rec = t.NewRecordBuffer();
        t.SelectIndex(NaturalOrderIndex);
        t.SetToBegin();
        while (t.GetNextRecord(rec.data()) == 0) records.emplace_back(t.GetRecordNumber(), rec);
        t.SelectIndex(static_cast<uint8_t>(slot));
        const int K = t.GetIndexDefinition(static_cast<uint8_t>(slot)).KeySize;
        Entries expected;
        for (const auto& [n, image] : records) {
            std::vector<uint8_t> key = t.BuildKey(image.data());
            key.resize(static_cast<size_t>(K));
            expected.emplace_back(key, n);
        }
        std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
            const int r = t.CompareKeys(a.first.data(), b.first.data(), K);
            return r != 0 ? r < 0 : a.second < b.second;
        });
        t.Close();
        cursors.clear();
        return expected;
    }

    // The stored tree of the slot, checked; its entries.
    Entries Stored(int slot) {
        TStandaloneTableOwner owner;
        owner.Settings.PrivateDirectory = privateDir + "/";
        TIndexFile file(&owner);
        file.SetFileName(path + "/T.IDX");
        file.Open();
        Entries entries;
        std::set<int32_t> pages;
        TreeChecker(file, slot).Check(entries, pages);
        // No page of the tree is in a free chain too.
        for (int s = 0; s < IndexSlotCount; ++s) {
            std::set<int32_t> free;
            for (int32_t f = file.FreePageHead(s); f != 0 && free.size() <= pages.size() + 100000;) {
                EXPECT_TRUE(free.insert(f).second) << "free chain of slot " << s << " loops";
                EXPECT_EQ(pages.count(f), 0u) << "page " << f << " free and in the tree";
                TPage* p = nullptr;
                if (!file.ReadIndexPage(nullptr, s, f, false, p)) break;
                f = p->NextPage;
                file.ReleasePage(p);
            }
        }
        EXPECT_LE(static_cast<int32_t>(pages.size()), file.PageCount());
        file.DiscardPages(false);
        file.Close();
        return entries;
    }

    void ExpectBuilt(int slot) {
        const Entries expected = Expected(slot);
        const Entries stored = Stored(slot);
        ASSERT_EQ(stored.size(), expected.size());
        for (size_t i = 0; i < stored.size(); ++i) {
            ASSERT_EQ(stored[i].first, expected[i].first) << "entry " << i;
            ASSERT_EQ(stored[i].second, expected[i].second) << "entry " << i;
        }
    }

    // Changes through the cursor after the build: appends, every third
    // record deleted, a walk in the index's order meeting every record.
    void Change(const BuildCase& c, int slot) {
        TDataCursor& t = NewCursor("T", true);
        t.Open();
        std::vector<uint8_t> rec = t.NewRecordBuffer();
        for (int i = 0; i < 120; ++i) {
            t.InitRecord(rec.data());
            t.PutFieldString(2, rec.data(), "Neu" + std::to_string(i * 37 % 120));
            t.PutFieldInt(3, rec.data(), c.equalNames ? 1000 + i : 900000 + i);
            t.AppendRecord(rec.data(), false);
        }
        t.SelectIndex(NaturalOrderIndex);
        t.SetToBegin();
        int i = 0;
        while (t.GetNextRecord(rec.data()) == 0)
            if (i++ % 3 == 0) t.DeleteRecord(rec.data(), false);
        t.SelectIndex(static_cast<uint8_t>(slot));
        t.SetToBegin();
        int walked = 0;
        while (t.GetNextRecord(rec.data()) == 0) ++walked;
        EXPECT_EQ(walked, t.GetRecordCount());
        EXPECT_EQ(walked, i - (i + 2) / 3);
        t.Close();
        cursors.clear();
    }
};

TEST_P(IndexBuildTest, EveryWayBuildsTheTreeInsertsWouldHoldAndItTakesChanges) {
    const BuildCase& c = GetParam();
    const int slot = c.primary ? 0 : 1;
    for (const Way way : {Way::AddIndex, Way::InPlace, Way::FullCopy}) {
        if (c.primary && way == Way::AddIndex) continue;
        SCOPED_TRACE(way == Way::AddIndex ? "AddIndex" : way == Way::InPlace ? "in place" : "full copy");
        cursors.clear();
        if (Exists("T.DAT")) {
            TDataCursor drop(database);
            drop.SetTableName("T");
            drop.SetExclusive(true);
            drop.DeleteTable();
        }
        Fill(c);
        const bool built = Build(c, way, /*consent=*/true);
        if (c.equalNames && way == Way::AddIndex) {
            // An index over equal values is refused whole.
            EXPECT_FALSE(built);
            continue;
        }
        ASSERT_TRUE(built);
        ExpectBuilt(slot);
        ASSERT_FALSE(HasFailure());
        Change(c, slot);
        ExpectBuilt(slot);
    }
}

const BuildCase BuildCases[] = {
    {"text_with_tails_and_nulls", 2},
    {"text_full_compression", 2, false, false, false, icFull},
    {"text_descending_duplicate_compression", 2, false, true, false, icDuplicate},
    {"text_case_insensitive_trailing_compression", 2, false, false, true, icTrailing},
    {"unique_integer", 3, true},
    {"unique_integer_descending_full_compression", 3, true, true, false, icFull},
    {"unique_text_case_insensitive", 2, true, false, true},
    {"primary_key_on_the_text", 2, false, false, false, icNone, true},
    {"locale_text_with_tails", 2, false, false, false, icNone, false, true},
    {"locale_unique_text_case_insensitive_full", 2, true, false, true, icFull, false, true},
    {"unique_over_equal_values", 3, true, false, false, icNone, false, false, 300, 30, true},
    {"unique_over_equal_texts_locale", 2, true, false, false, icFull, false, true, 300, 30, true},
    {"primary_key_over_equal_texts", 2, false, false, false, icNone, true, false, 300, 30, true},
    {"no_record", 2, false, false, false, icNone, false, false, 0},
    {"one_record", 3, true, false, false, icNone, false, false, 1},
    {"three_levels_wide_texts", 2, false, false, false, icNone, false, false, 20000, 120},
    {"three_levels_wide_texts_trailing", 2, false, true, false, icTrailing, false, false, 12000, 120},
};

INSTANTIATE_TEST_SUITE_P(Cases, IndexBuildTest, ::testing::ValuesIn(BuildCases),
                         [](const auto& info) { return std::string(info.param.what); });

// A unique index over equal values: of each value only the first record
// in slot order stays, and a stop leaves the table as it was.
TEST_F(IndexBuildTest, RefusedRecordsAreTheLaterOnesOfEachValueAndAStopKeepsThemAll) {
    BuildCase c{"equal", 3, true};
    c.equalNames = true;
    Fill(c);
    std::map<int32_t, int32_t> before;  // record number -> N
    {
        TDataCursor& t = NewCursor("T");
        t.Open();
        std::vector<uint8_t> rec = t.NewRecordBuffer();
        t.SelectIndex(NaturalOrderIndex);
        t.SetToBegin();
        while (t.GetNextRecord(rec.data()) == 0) before[t.GetRecordNumber()] = t.GetFieldInt(3, rec.data());
        t.Close();
        cursors.clear();
    }
    // Stopped at the first refused record: no index, every record.
    Build(c, Way::InPlace, /*consent=*/false);
    {
        TDataCursor& t = NewCursor("T");
        t.Open();
        EXPECT_EQ(t.GetIndexCount(), 0);
        EXPECT_EQ(t.GetRecordCount(), static_cast<int32_t>(before.size()));
        t.Close();
        cursors.clear();
    }
    Build(c, Way::InPlace, /*consent=*/true);
    std::map<int32_t, int32_t> firstOf;
    for (const auto& [n, v] : before) firstOf.emplace(v, n);
    const Entries stored = Stored(1);
    std::set<int32_t> kept;
    for (const auto& e : stored) kept.insert(e.second);
    std::set<int32_t> expected;
    for (const auto& [v, n] : firstOf) expected.insert(n);
    EXPECT_EQ(kept, expected);
}

}  // namespace

namespace {

// A rebuild without backups that stops after an index it replaces was
// freed (its pages already written) takes everything back through the
// table's journal: the old index is whole and no backup is left.
TEST_F(IndexBuildTest, AStoppedRebuildWithoutBackupsLeavesTheOldIndexWhole) {
    // The session's default index cache: two pages per index.
    BuildCase c{"old", 2};
    c.rows = 3000;
    c.equalNames = true;
    Fill(c);
    {
        TDataCursor& t = NewCursor("T", true);
        t.Open();
        t.AddIndex(IndexOf(c));
        t.Close();
        cursors.clear();
    }
    const Entries before = Stored(1);
    ASSERT_EQ(before, Expected(1));
    ASSERT_GT(before.size(), 2000u);
    TRestructureDefinition r = Same(Table(c));
    TIndexDesc changed = IndexOf(c);
    changed.Descending = 1;
    r.Table.Secondaries = {changed, Index("ByN", {3}, /*unique=*/true)};
    r.NoBackup = true;
    int asked = 0;
    {
        TDataCursor& t = NewCursor("T", true);
        t.DataLostCallback = [&](TDataCursor&, TDataLossCause, std::string_view, bool& go, bool&) {
            ++asked;
            go = false;
        };
        t.RestructureTable(r);
        cursors.clear();
    }
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(Exists("T.IBK"));
    EXPECT_EQ(Stored(1), before);
    TDataCursor& t = NewCursor("T");
    t.Open();
    EXPECT_EQ(t.GetIndexCount(), 1);
    EXPECT_EQ(t.GetIndexDefinition(1).Descending, 0);
    EXPECT_EQ(t.GetRecordCount(), static_cast<int32_t>(before.size()));
}

}  // namespace
