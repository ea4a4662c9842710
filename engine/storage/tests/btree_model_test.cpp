// The index trees against a model: random inserts, deletes and searches
// against a std::map in every leaf compression, unique and with record-id
// tails, ascending and descending, with upper-cased (case-insensitive) keys
// and a locale comparison, with a checker of the tree's invariants: order
// across the leaves, level links, node keys equal to their child's lowest
// key, subtree counts equal to the leaf entries below, fill of the pages and
// no page lost from both the tree and the free chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/btree.h"
#include "engine/storage/errors.h"
#include "engine/storage/indexfile.h"
#include "engine/storage/keys.h"
#include "engine/storage/locales.h"
#include "storage_test_util.h"

using namespace korund;

namespace {


// Keys whose string part compares in the German locale, the record-id tail
// byte-wise (what the cursor's comparison does for a table with a locale).
class TGermanKeyCompare : public IKeyCompare {
public:
    TGermanKeyCompare(bool descending, int fieldsPart) : descending_(descending), fieldsPart_(fieldsPart) {}
    int CompareKeys(const uint8_t* a, const uint8_t* b, int length) const override {
        const int FieldsPart = fieldsPart_;
        const int text = std::min(length, FieldsPart);
        int r = text > 0 ? std::memcmp(a, b, 1) : 0;
        if (r == 0 && text > 1) {
            const auto& collation = GetLocaleCollation(LANG_GERMAN, SORT_DEFAULT);
            std::string_view x(reinterpret_cast<const char*>(a + 1), text - 1);
            std::string_view y(reinterpret_cast<const char*>(b + 1), text - 1);
            r = collation.Compare(x, y, false);
        }
        if (r == 0 && length > FieldsPart) r = std::memcmp(a + FieldsPart, b + FieldsPart, length - FieldsPart);
        r = r < 0 ? -1 : (r > 0 ? 1 : 0);
        return descending_ ? -r : r;
    }

private:
    bool descending_;
    int fieldsPart_;
};

struct TreeCase {
    const char* what;
    uint8_t compression;
    bool unique;
    bool descending;
    bool caseInsensitive;  // keys upper-cased, as the key builder does
    bool locale;
    int operations;
    int cachePages;  // page cache per index (the session's default is 2)
    int stringSize;  // characters of the key field (wide keys make tall trees)
};

std::ostream& operator<<(std::ostream& os, const TreeCase& c) { return os << c.what; }

class TreeModel : public ::testing::TestWithParam<TreeCase> {
protected:
    void SetUp() override {
        const TreeCase& c = GetParam();
        owner.Settings.IndexCacheSize = c.cachePages * 8192;
        owner.Settings.PrivateDirectory = dir.Path() + "/";
        StringSize = c.stringSize;
        FieldsPart = StringSize + 2;  // not-null byte, characters, terminator
        keySize = FieldsPart + (c.unique ? 0 : RecordIdKeySize);
        if (c.locale) compare = std::make_unique<TGermanKeyCompare>(c.descending, FieldsPart);
        else compare = std::make_unique<TByteKeyCompare>(c.descending);
        OpenFile(true);
    }
    void TearDown() override {
        tree.reset();
        file->DiscardPages(false);
    }

    void OpenFile(bool create) {
        tree.reset();
        file = std::make_unique<TIndexFile>(&owner);
        file->SetFileName(dir.File("T.IDX"));
        if (create) {
            file->CreateFile();
            std::vector<TFieldDesc> fields(1);
            fields[0].FieldNo = 1;
            fields[0].Name = "NAME";
            fields[0].FieldType = ftString;
            fields[0].Size = StringSize;
            TIndexDesc d;
            d.Name = "ByName";
            d.KeySize = static_cast<uint16_t>(keySize);
            d.Unique = GetParam().unique;
            d.Descending = GetParam().descending;
            d.CaseInsensitive = GetParam().caseInsensitive;
            d.Compression = GetParam().compression;
            d.FieldCount = 1;
            d.FieldNumbers[0] = 1;
            ASSERT_EQ(file->AddSecondaryIndex(d, fields), Slot);
        } else {
            file->Open();
        }
        tree = std::make_unique<TBTree>(*file, Slot, nullptr, *compare, path, [this] {
            file->DiscardPages(false);
            file->ReadHeader();
        });
    }
    void Flush() {
        file->WriteDirtyPages(false);
        file->WriteHeader(false);
    }

    // A key of the index for a text and record id.
    std::vector<uint8_t> Key(std::string text, int32_t recordId) const {
        if (GetParam().caseInsensitive) UpperCaseLocale(0, 0, text);
        std::vector<uint8_t> key(keySize, 0);
        key[0] = 1;
        std::memcpy(&key[1], text.data(), std::min<size_t>(text.size(), static_cast<size_t>(StringSize)));
        if (!GetParam().unique) IntegerToKey(recordId, &key[FieldsPart]);
        return key;
    }
    // Texts with long shared prefixes, trailing zeros and mixed case.
    std::string RandomText(std::mt19937& rng) const {
        static const char* stems[] = {"Baustelle", "baugrube", "GERUEST", "Ger\xFCst", "Kran", "kranf\xFChrer", "Ab"};
        std::string s = stems[rng() % 7];
        const int digits = static_cast<int>(rng() % 6);
        for (int i = 0; i < digits; ++i) s += static_cast<char>('0' + rng() % 10);
        if (s.size() > static_cast<size_t>(StringSize)) s.resize(StringSize);
        return s;
    }

    using Model = std::vector<std::pair<std::vector<uint8_t>, int32_t>>;

    struct ModelLess {
        const IKeyCompare* compare;
        int length;
        bool operator()(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) const {
            return compare->CompareKeys(a.data(), b.data(), length) < 0;
        }
    };

    // Walks the whole tree from disk form or cache and checks every
    // invariant; the leaf entries in order go to `entries`.
    void CheckInvariants(Model& entries) {
        entries.clear();
        const int32_t root = file->RootPage(Slot);
        std::vector<std::vector<int32_t>> levels;
        std::set<int32_t> seen;
        if (root != 0) CheckPage(root, 0, true, nullptr, levels, seen, entries);
        maxHeight = std::max(maxHeight, levels.size());
        // Every level is a doubly linked list in key order.
        for (const auto& level : levels) {
            for (size_t i = 0; i < level.size(); ++i) {
                TPage* p = nullptr;
                ASSERT_TRUE(file->ReadIndexPage(nullptr, Slot, level[i], false, p));
                TUsePtr<TPage> held(p);
                EXPECT_EQ(p->PrevPage, i == 0 ? 0 : level[i - 1]) << "page " << level[i];
                EXPECT_EQ(p->NextPage, i + 1 == level.size() ? 0 : level[i + 1]) << "page " << level[i];
            }
        }
        // Leaf order.
        for (size_t i = 1; i < entries.size(); ++i)
            ASSERT_LT(compare->CompareKeys(entries[i - 1].first.data(), entries[i].first.data(), keySize), 0)
                << "leaf entries " << i - 1 << " and " << i;
        // Every page is in the tree or in the free chain, never both.
        std::set<int32_t> free;
        for (int32_t f = file->FreePageHead(Slot); f != 0;) {
            ASSERT_TRUE(free.insert(f).second) << "free chain loops at " << f;
            EXPECT_EQ(seen.count(f), 0u) << "page " << f << " both free and in the tree";
            TPage* p = nullptr;
            ASSERT_TRUE(file->ReadIndexPage(nullptr, Slot, f, false, p));
            TUsePtr<TPage> held(p);
            f = p->NextPage;
        }
        EXPECT_EQ(static_cast<int32_t>(seen.size() + free.size()), file->NextPageNumber(Slot) - 1);
    }

    // Returns the page's total of leaf entries.
    int32_t CheckPage(int32_t page, size_t depth, bool isRoot, const uint8_t* parentKey,
                      std::vector<std::vector<int32_t>>& levels, std::set<int32_t>& seen, Model& entries) {
        EXPECT_TRUE(seen.insert(page).second) << "page " << page << " twice in the tree";
        TPage* raw = nullptr;
        EXPECT_TRUE(file->ReadIndexPage(nullptr, Slot, page, false, raw));
        if (!raw) return 0;
        TPage copy;
        copy.Assign(*raw);
        file->ReleasePage(raw);
        if (levels.size() <= depth) levels.emplace_back();
        levels[depth].push_back(page);
        const int n = copy.KeyCount();
        EXPECT_GT(n, 0) << "empty page " << page;
        if (n == 0) return 0;
        if (parentKey) {
            EXPECT_EQ(std::memcmp(parentKey, copy.EntryKey(1), keySize), 0) << "separator of " << page;
        }
        if (isRoot) EXPECT_TRUE(copy.PageKind == pkRootNode || copy.PageKind == pkRootLeaf);
        else EXPECT_TRUE(copy.PageKind == pkNode || copy.PageKind == pkLeaf);
        EXPECT_FALSE(copy.IsOverfull()) << "page " << page;
        if (!isRoot && (copy.IsNode() || !copy.IsCompressedLeaf())) {
            EXPECT_GE(n, copy.GetCapacity() / 2) << "underfull page " << page;
        }
        if (isRoot && copy.IsNode()) {
            EXPECT_GE(n, 2);
        }
        if (copy.IsLeaf()) {
            for (int i = 1; i <= n; ++i)
                entries.emplace_back(std::vector<uint8_t>(copy.EntryKey(i), copy.EntryKey(i) + keySize),
                                     copy.GetEntryReference(i));
            return n;
        }
        int32_t total = 0;
        for (int i = 1; i <= n; ++i) {
            const int32_t below =
                CheckPage(copy.GetEntryReference(i), depth + 1, false, copy.EntryKey(i), levels, seen, entries);
            EXPECT_EQ(copy.GetEntryCount(i), below) << "count of entry " << i << " of page " << page;
            total += below;
        }
        // Nodes above leaves hold no entries of their own; every leaf is at
        // one depth.
        return total;
    }

    static constexpr int Slot = 1;
    testutil::ScratchDir dir;
    TStandaloneTableOwner owner;
    std::unique_ptr<TIndexFile> file;
    std::unique_ptr<IKeyCompare> compare;
    TIndexPath path;
    std::unique_ptr<TBTree> tree;
    int keySize = 0;
    int StringSize = 0;
    int FieldsPart = 0;
    size_t maxHeight = 0;
};

TEST_P(TreeModel, RandomInsertsDeletesAndSearchesAgreeWithTheModel) {
    const TreeCase& c = GetParam();
    std::mt19937 rng(12345u + c.compression * 7u + c.unique * 3u + c.descending);
    ModelLess less{compare.get(), keySize};
    std::map<std::vector<uint8_t>, int32_t, ModelLess> model(less);
    std::vector<std::vector<uint8_t>> live;  // the model's keys, for picking one at random
    int32_t nextId = 1;
    // Invariants are checked in full every so many operations (and at the
    // end); a full check walks every page.
    const int checkEvery = std::max(1, c.operations / 25);
    Model entries;
    for (int op = 0; op < c.operations; ++op) {
        // Grow for the first 60 %, then shrink to empty-ish and regrow a bit.
        const bool growing = op < c.operations * 6 / 10 || op > c.operations * 95 / 100;
        const unsigned roll = rng() % 100;
        if (roll < (growing ? 65u : 25u) || live.empty()) {
            const int32_t id = nextId++;
            auto key = Key(RandomText(rng), id);
            const bool there = model.count(key) != 0;
            ASSERT_EQ(tree->KeyExists(key.data()), there) << "op " << op;
            if (there) continue;  // a unique index refuses the key
            tree->InsertKey(key.data(), id);
            model.emplace(key, id);
            live.push_back(key);
        } else if (roll < 90u) {
            const size_t at = rng() % live.size();
            const auto key = live[at];
            live[at] = live.back();
            live.pop_back();
            tree->RemoveKey(key.data(), "ByName");
            model.erase(key);
        } else {
            // A search for a key that may or may not be there, and its place.
            const auto key = Key(RandomText(rng), static_cast<int32_t>(rng() % nextId));
            ASSERT_EQ(tree->KeyExists(key.data()), model.count(key) != 0) << "op " << op;
            TTreePosition at;
            const auto lower = model.lower_bound(key);
            const bool found = tree->SeekFirst(key.data(), keySize, at);
            ASSERT_EQ(found, lower != model.end());
            if (found) {
                ASSERT_EQ(std::memcmp(at.Key(), lower->first.data(), keySize), 0);
                ASSERT_EQ(at.RecordNumber(), lower->second);
            }
        }
        if ((op + 1) % checkEvery == 0) {
            CheckInvariants(entries);
            ASSERT_FALSE(HasFailure()) << "after op " << op;
            ASSERT_EQ(entries.size(), model.size());
            ASSERT_EQ(tree->KeyCount(), static_cast<int32_t>(model.size()));
        }
    }
    CheckInvariants(entries);
    ASSERT_EQ(entries.size(), model.size());
    // The trees grew past a root node (wide uncompressed keys: three levels).
    EXPECT_GE(maxHeight, c.stringSize > 100 && c.compression == icNone ? 3u : 2u);
    size_t i = 0;
    for (const auto& [key, id] : model) {
        ASSERT_EQ(entries[i].first, key) << "entry " << i;
        ASSERT_EQ(entries[i].second, id) << "entry " << i;
        ++i;
    }

    // Positions: every sequence number leads to its entry, and a walk both
    // ways meets every entry with its sequence number.
    TTreePosition at;
    if (!model.empty()) {
        for (int k = 0; k < 200; ++k) {
            const int32_t seq = 1 + static_cast<int32_t>(rng() % model.size());
            ASSERT_TRUE(tree->GotoSequence(seq, at));
            EXPECT_EQ(at.Sequence, seq);
            EXPECT_EQ(at.RecordNumber(), entries[seq - 1].second);
        }
        ASSERT_TRUE(tree->First(at));
        for (size_t e = 0; e < entries.size(); ++e) {
            ASSERT_EQ(at.Sequence, static_cast<int32_t>(e + 1));
            ASSERT_EQ(at.RecordNumber(), entries[e].second);
            if (e + 1 < entries.size()) {
                ASSERT_EQ(tree->Next(at), TTreeStep::Moved);
            }
        }
        EXPECT_EQ(tree->Next(at), TTreeStep::End);
        ASSERT_TRUE(tree->Last(at));
        for (size_t e = entries.size(); e-- > 0;) {
            ASSERT_EQ(at.Sequence, static_cast<int32_t>(e + 1));
            ASSERT_EQ(at.RecordNumber(), entries[e].second);
            if (e > 0) {
                ASSERT_EQ(tree->Prior(at), TTreeStep::Moved);
            }
        }
        EXPECT_EQ(tree->Prior(at), TTreeStep::End);
    }

    // What was written reads back the same.
    Flush();
    file->Close();
    OpenFile(false);
    Model reread;
    CheckInvariants(reread);
    EXPECT_EQ(reread, entries);

    // Emptying the tree leaves no page outside the free chain.
    for (const auto& key : live) tree->RemoveKey(key.data(), "ByName");
    EXPECT_TRUE(tree->IsEmpty());
    CheckInvariants(reread);
    EXPECT_TRUE(reread.empty());
}

const TreeCase TreeCases[] = {
    // One run of 10^5 operations; the others are shorter so that the program
    // stays quick in the sanitizer build.
    {"full_tail", icFull, false, false, false, false, 100000, 16, 14},
    {"none_unique", icNone, true, false, false, false, 20000, 2, 14},
    {"none_tail", icNone, false, false, false, false, 30000, 16, 14},
    {"duplicate_unique", icDuplicate, true, false, false, false, 20000, 16, 14},
    {"duplicate_tail_descending", icDuplicate, false, true, false, false, 20000, 16, 14},
    {"trailing_unique_descending", icTrailing, true, true, false, false, 20000, 16, 14},
    {"trailing_tail", icTrailing, false, false, false, false, 20000, 2, 14},
    {"full_unique_case_insensitive", icFull, true, false, true, false, 20000, 16, 14},
    {"full_tail_locale_descending", icFull, false, true, false, true, 15000, 16, 14},
    {"none_unique_locale_case_insensitive", icNone, true, false, true, true, 15000, 16, 14},
    // Keys of 200 characters: about 19 entries a page, tall trees.
    {"none_tail_wide", icNone, false, false, false, false, 15000, 4, 200},
    {"trailing_tail_wide_descending", icTrailing, false, true, false, false, 10000, 4, 200},
    {"full_unique_wide", icFull, true, false, false, false, 10000, 4, 200},
};

INSTANTIATE_TEST_SUITE_P(Compressions, TreeModel, ::testing::ValuesIn(TreeCases),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
