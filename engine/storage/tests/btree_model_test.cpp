// The index trees against a model: random inserts, deletes and searches
// against a std::map in every leaf compression, unique and with record-id
// tails, ascending and descending, with upper-cased (case-insensitive) keys
// and a locale comparison. After every operation a checker looks at every
// page the operation changed (the dirty pages of the cache, against what it
// knew of them): order on the page and across its level links, links both
// ways, node keys equal to their child's lowest key, subtree counts equal to
// the leaf entries below, one parent per page, leaves at one depth, fill, the
// packed size of compressed leaves, and
// every page either in the tree or freed. Pages an operation did not change
// keep what was checked before, so the tree as a whole holds the invariants
// after every operation; a full walk every so many operations checks that
// the checker's picture matches the tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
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

// The sanitizer build runs each case with an eighth of the operations.
#if defined(__SANITIZE_ADDRESS__)
constexpr int OperationScale = 8;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int OperationScale = 8;
#else
constexpr int OperationScale = 1;
#endif
#else
constexpr int OperationScale = 1;
#endif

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
        ResyncShadow(seen, free);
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

    // What the checker knows of one page of the tree.
    struct TShadow {
        uint8_t kind = 0;
        int32_t prev = 0;
        int32_t next = 0;
        int count = 0;
        int32_t total = 0;
        int height = -1;  // leaves 0, nodes one above their children
        std::vector<uint8_t> image;  // the entries as the cache holds them
        std::vector<int32_t> children;
        std::vector<int32_t> counts;
        std::vector<uint8_t> keys;  // node keys, keySize apart
        std::vector<uint8_t> first;
        std::vector<uint8_t> last;

        bool SameAs(const TPage& p) const {
            const size_t bytes = static_cast<size_t>(p.KeyCount()) * static_cast<size_t>(p.Stride());
            return kind == p.PageKind && prev == p.PrevPage && next == p.NextPage && count == p.KeyCount() &&
                   image.size() == bytes && std::memcmp(image.data(), p.Entries.data(), bytes) == 0;
        }
        bool operator==(const TShadow& o) const {
            return kind == o.kind && prev == o.prev && next == o.next && count == o.count && total == o.total &&
                   image == o.image && children == o.children && counts == o.counts;
        }
    };

    TShadow ShadowOf(const TPage& p) const {
        TShadow s;
        s.kind = p.PageKind;
        s.prev = p.PrevPage;
        s.next = p.NextPage;
        s.count = p.KeyCount();
        s.total = p.GetTotalCount();
        s.height = p.IsLeaf() ? 0 : -1;
        const size_t bytes = static_cast<size_t>(p.KeyCount()) * static_cast<size_t>(p.Stride());
        s.image.assign(p.Entries.begin(), p.Entries.begin() + static_cast<std::ptrdiff_t>(bytes));
        if (s.count > 0) {
            s.first.assign(p.EntryKey(1), p.EntryKey(1) + keySize);
            s.last.assign(p.EntryKey(s.count), p.EntryKey(s.count) + keySize);
        }
        if (p.IsNode()) {
            for (int i = 1; i <= s.count; ++i) {
                s.children.push_back(p.GetEntryReference(i));
                s.counts.push_back(p.GetEntryCount(i));
                s.keys.insert(s.keys.end(), p.EntryKey(i), p.EntryKey(i) + keySize);
            }
        }
        return s;
    }

    int HeightOf(int32_t page, int depth = 0) {
        auto it = shadow.find(page);
        if (it == shadow.end() || depth > MaxIndexLevels) return -2;
        TShadow& s = it->second;
        if (s.height < 0 && !s.children.empty()) {
            const int below = HeightOf(s.children[0], depth + 1);
            s.height = below < 0 ? -2 : below + 1;
        }
        return s.height;
    }

    // The checks of one changed page against its neighbours, children and
    // parent as the checker knows them.
    void CheckChangedPage(int32_t pn, const TPage& page) {
        const TShadow& s = shadow.at(pn);
        const int32_t root = file->RootPage(Slot);
        const bool isRoot = pn == root;
        const int n = page.KeyCount();
        ASSERT_GT(n, 0) << "empty page " << pn << " in the tree";
        if (isRoot) {
            EXPECT_TRUE(s.kind == pkRootNode || s.kind == pkRootLeaf) << "root " << pn;
            EXPECT_EQ(s.prev, 0) << "root " << pn;
            EXPECT_EQ(s.next, 0) << "root " << pn;
            EXPECT_EQ(parent.count(pn), 0u) << "root " << pn << " has a parent";
            if (page.IsNode()) {
                EXPECT_GE(n, 2) << "root node " << pn;
            }
        } else {
            EXPECT_TRUE(s.kind == pkNode || s.kind == pkLeaf) << "page " << pn;
            if (page.IsNode() || !page.IsCompressedLeaf()) {
                EXPECT_GE(n, page.GetCapacity() / 2) << "underfull page " << pn;
            }
        }
        EXPECT_FALSE(page.IsOverfull()) << "page " << pn;
        if (page.IsCompressedLeaf()) {
            // Packed as a computation over the whole page packs it.
            TPage whole;
            whole.Assign(page);
            whole.ComputeCompression();
            EXPECT_EQ(whole.PackedSize, page.PackedSize) << "packed size of " << pn;
            EXPECT_TRUE(whole.Entries == page.Entries) << "prefix or trail lengths of " << pn;
        }
        for (int i = 2; i <= n; ++i)
            ASSERT_LT(compare->CompareKeys(page.EntryKey(i - 1), page.EntryKey(i), keySize), 0)
                << "entries " << i - 1 << " and " << i << " of page " << pn;
        const int height = HeightOf(pn);
        ASSERT_GE(height, 0) << "page " << pn << " leads to a page outside the tree";
        if (s.prev != 0) {
            auto it = shadow.find(s.prev);
            ASSERT_NE(it, shadow.end()) << "page " << pn << " links back to " << s.prev << " outside the tree";
            EXPECT_EQ(it->second.next, pn) << "links between " << s.prev << " and " << pn;
            EXPECT_EQ(HeightOf(s.prev), height) << "links between levels at " << pn;
            EXPECT_LT(compare->CompareKeys(it->second.last.data(), s.first.data(), keySize), 0)
                << "order between " << s.prev << " and " << pn;
        }
        if (s.next != 0) {
            auto it = shadow.find(s.next);
            ASSERT_NE(it, shadow.end()) << "page " << pn << " links on to " << s.next << " outside the tree";
            EXPECT_EQ(it->second.prev, pn) << "links between " << pn << " and " << s.next;
            EXPECT_EQ(HeightOf(s.next), height) << "links between levels at " << pn;
            EXPECT_LT(compare->CompareKeys(s.last.data(), it->second.first.data(), keySize), 0)
                << "order between " << pn << " and " << s.next;
        }
        for (size_t i = 0; i < s.children.size(); ++i) {
            const int32_t c = s.children[i];
            auto it = shadow.find(c);
            ASSERT_NE(it, shadow.end()) << "entry " << i + 1 << " of " << pn << " leads outside the tree";
            EXPECT_EQ(HeightOf(c), height - 1) << "leaves at different depths under " << pn;
            EXPECT_EQ(std::memcmp(it->second.first.data(), &s.keys[i * keySize], keySize), 0)
                << "separator of " << c << " in " << pn;
            if (page.HasCounts()) {
                EXPECT_EQ(s.counts[i], it->second.total) << "count of " << c << " in " << pn;
            }
        }
        if (!isRoot) {
            auto up = parent.find(pn);
            ASSERT_NE(up, parent.end()) << "page " << pn << " has no parent";
            const TShadow& ps = shadow.at(up->second);
            const auto at = std::find(ps.children.begin(), ps.children.end(), pn);
            ASSERT_NE(at, ps.children.end());
            const size_t i = static_cast<size_t>(at - ps.children.begin());
            EXPECT_EQ(std::memcmp(&ps.keys[i * keySize], s.first.data(), keySize), 0)
                << "separator of " << pn << " in " << up->second;
            if (page.HasCounts()) {
                EXPECT_EQ(ps.counts[i], s.total) << "count of " << pn << " in " << up->second;
            }
        }
    }

    // Takes over the pages the last operation changed and checks them.
    void CheckTouched(size_t modelSize) {
        std::vector<TPage> changed;
        for (const TPage* p : file->DirtyPages(Slot)) {
            const int32_t pn = static_cast<int32_t>(p->PageNumber);
            auto it = shadow.find(pn);
            if (p->Free ? it == shadow.end() && freePages.count(pn) != 0 : it != shadow.end() && it->second.SameAs(*p))
                continue;
            changed.emplace_back();
            changed.back().Assign(*p);
        }
        // Children that lost their parent entry must be found under another.
        std::vector<int32_t> moved;
        for (const TPage& p : changed) {
            const int32_t pn = static_cast<int32_t>(p.PageNumber);
            auto it = shadow.find(pn);
            if (it == shadow.end()) continue;
            for (int32_t c : it->second.children) {
                auto up = parent.find(c);
                if (up != parent.end() && up->second == pn) parent.erase(up);
                moved.push_back(c);
            }
        }
        std::vector<std::pair<int32_t, TShadow>> freed;
        for (const TPage& p : changed) {
            const int32_t pn = static_cast<int32_t>(p.PageNumber);
            if (p.Free) {
                auto it = shadow.find(pn);
                if (it != shadow.end()) {
                    freed.emplace_back(pn, std::move(it->second));
                    shadow.erase(it);
                }
                freePages.insert(pn);
            } else {
                freePages.erase(pn);
                shadow[pn] = ShadowOf(p);
            }
        }
        for (const TPage& p : changed) {
            const int32_t pn = static_cast<int32_t>(p.PageNumber);
            if (p.Free) continue;
            for (int32_t c : shadow[pn].children) {
                auto [it, added] = parent.emplace(c, pn);
                EXPECT_TRUE(added) << "page " << c << " under " << it->second << " and " << pn;
            }
        }
        for (const TPage& p : changed)
            if (!p.Free) CheckChangedPage(static_cast<int32_t>(p.PageNumber), p);
        for (const auto& [pn, old] : freed) {
            EXPECT_EQ(parent.count(pn), 0u) << "freed page " << pn << " still has a parent entry";
            for (int32_t c : old.children) {
                auto up = parent.find(c);
                if (up != parent.end()) {
                    EXPECT_NE(up->second, pn);
                }
            }
            auto prev = shadow.find(old.prev);
            if (prev != shadow.end()) {
                EXPECT_NE(prev->second.next, pn) << "freed page " << pn << " still linked";
            }
            auto next = shadow.find(old.next);
            if (next != shadow.end()) {
                EXPECT_NE(next->second.prev, pn) << "freed page " << pn << " still linked";
            }
        }
        const int32_t root = file->RootPage(Slot);
        for (int32_t c : moved)
            if (c != root && shadow.count(c) != 0) {
                EXPECT_EQ(parent.count(c), 1u) << "page " << c << " lost its parent";
            }
        EXPECT_EQ(static_cast<int32_t>(shadow.size() + freePages.size()), file->NextPageNumber(Slot) - 1);
        if (file->FreePageHead(Slot) != 0) {
            EXPECT_EQ(freePages.count(file->FreePageHead(Slot)), 1u);
        }
        if (root == 0) {
            EXPECT_TRUE(shadow.empty());
            EXPECT_EQ(modelSize, 0u);
        } else {
            ASSERT_EQ(shadow.count(root), 1u) << "root " << root << " outside the tree";
            EXPECT_EQ(parent.count(root), 0u);
            EXPECT_EQ(shadow.at(root).total, static_cast<int32_t>(modelSize));
        }
    }

    // The picture of the tree from a full walk (pages of the tree and the
    // free chain) replaces the checker's, which must equal it.
    void ResyncShadow(const std::set<int32_t>& treePages, const std::set<int32_t>& chain) {
        std::unordered_map<int32_t, TShadow> fresh;
        for (int32_t pn : treePages) {
            TPage* raw = nullptr;
            ASSERT_TRUE(file->ReadIndexPage(nullptr, Slot, pn, false, raw));
            TUsePtr<TPage> held(raw);
            fresh[pn] = ShadowOf(*raw);
        }
        // After a change the checker did not follow page by page (a tree
        // built whole) the walk alone gives the picture.
        if (walkOnly) {
            walkOnly = false;
            freePages = std::unordered_set<int32_t>(chain.begin(), chain.end());
            shadow = fresh;
        }
        EXPECT_EQ(fresh.size(), shadow.size());
        for (const auto& [pn, s] : fresh) {
            auto it = shadow.find(pn);
            ASSERT_NE(it, shadow.end()) << "page " << pn << " unknown to the checker";
            EXPECT_TRUE(it->second == s) << "page " << pn << " changed without the checker seeing it";
        }
        EXPECT_EQ(std::set<int32_t>(freePages.begin(), freePages.end()), chain);
        shadow = std::move(fresh);
        parent.clear();
        for (const auto& [pn, s] : shadow)
            for (int32_t c : s.children) parent[c] = pn;
    }

    std::unordered_map<int32_t, TShadow> shadow;
    bool walkOnly = false;
    std::unordered_map<int32_t, int32_t> parent;
    std::unordered_set<int32_t> freePages;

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
    // The pages each operation changed are checked after it; a full walk of
    // every page runs every so many operations (and at the end).
    const int operations = c.operations / OperationScale;
    const int checkEvery = std::max(1, operations / 25);
    Model entries;
    for (int op = 0; op < operations; ++op) {
        // Grow for the first 60 %, then shrink to empty-ish and regrow a bit.
        const bool growing = op < operations * 6 / 10 || op > operations * 95 / 100;
        const unsigned roll = rng() % 100;
        if (roll < (growing ? 65u : 25u) || live.empty()) {
            const int32_t id = nextId++;
            auto key = Key(RandomText(rng), id);
            const bool there = model.count(key) != 0;
            ASSERT_EQ(tree->KeyExists(key.data()), there) << "op " << op;
            if (!there) {  // a unique index refuses the key
                tree->InsertKey(key.data(), id);
                model.emplace(key, id);
                live.push_back(key);
            }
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
        CheckTouched(model.size());
        ASSERT_FALSE(HasFailure()) << "after op " << op;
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
    size_t left = live.size();
    for (const auto& key : live) {
        tree->RemoveKey(key.data(), "ByName");
        CheckTouched(--left);
        ASSERT_FALSE(HasFailure()) << left << " keys left";
    }
    EXPECT_TRUE(tree->IsEmpty());
    CheckInvariants(reread);
    EXPECT_TRUE(reread.empty());
}

TEST_P(TreeModel, KeysInIndexOrderBuildATreeThatHoldsEveryInvariant) {
    const TreeCase& c = GetParam();
    std::mt19937 rng(777u + c.compression * 5u + c.unique);
    ModelLess less{compare.get(), keySize};
    int32_t nextId = 1;
    Model entries;
    // One key, a page's worth and round it, and enough for three levels of
    // wide keys; each built into the emptied tree (whose pages went to the
    // free chain), then changed one key at a time.
    for (const int count : {1, 2, 19, 20, 400, 3000}) {
        if (!tree->IsEmpty()) tree->FreeTree();
        std::map<std::vector<uint8_t>, int32_t, ModelLess> model(less);
        while (static_cast<int>(model.size()) < count) {
            const int32_t id = nextId++;
            model.emplace(Key(RandomText(rng), id), id);
        }
        std::vector<uint8_t> keys;
        std::vector<int32_t> records;
        for (const auto& [key, id] : model) {
            keys.insert(keys.end(), key.begin(), key.end());
            records.push_back(id);
        }
        tree->InsertSortedKeys(keys.data(), records.data(), records.size());
        walkOnly = true;
        CheckInvariants(entries);
        ASSERT_FALSE(HasFailure()) << count << " keys";
        ASSERT_EQ(entries, Model(model.begin(), model.end())) << count << " keys";
        ASSERT_EQ(tree->KeyCount(), count);
        TTreePosition at;
        const int32_t middle = (count + 1) / 2;
        ASSERT_TRUE(tree->GotoSequence(middle, at));
        EXPECT_EQ(at.RecordNumber(), entries[middle - 1].second);
        // The built tree takes inserts and removals like any other.
        for (int op = 0; op < 60; ++op) {
            if (op % 3 != 2 || model.empty()) {
                const int32_t id = nextId++;
                auto key = Key(RandomText(rng), id);
                if (model.count(key)) continue;
                tree->InsertKey(key.data(), id);
                model.emplace(key, id);
            } else {
                auto it = model.begin();
                std::advance(it, static_cast<long>(rng() % model.size()));
                tree->RemoveKey(it->first.data(), "ByName");
                model.erase(it);
            }
            CheckTouched(model.size());
            ASSERT_FALSE(HasFailure()) << count << " keys, op " << op;
        }
        CheckInvariants(entries);
        ASSERT_EQ(entries, Model(model.begin(), model.end())) << count << " keys";
    }
    EXPECT_GE(maxHeight, c.stringSize > 100 && c.compression == icNone ? 3u : 2u);
}

TEST_P(TreeModel, KeysTakenOutAndPutInALeafAtATimeAgreeWithTheModel) {
    const TreeCase& c = GetParam();
    std::mt19937 rng(4242u + c.compression * 11u + c.unique * 5u + c.descending);
    ModelLess less{compare.get(), keySize};
    std::map<std::vector<uint8_t>, int32_t, ModelLess> model(less);
    int32_t nextId = 1;
    // n keys that are not in the tree, in index order.
    auto fresh = [&](size_t n) {
        std::map<std::vector<uint8_t>, int32_t, ModelLess> batch(less);
        while (batch.size() < n) {
            const int32_t id = nextId++;
            auto key = Key(RandomText(rng), id);
            if (!model.count(key)) batch.emplace(std::move(key), id);
        }
        return batch;
    };
    auto put = [&](const std::map<std::vector<uint8_t>, int32_t, ModelLess>& batch) {
        std::vector<uint8_t> keys;
        std::vector<int32_t> records;
        for (const auto& [key, id] : batch) {
            keys.insert(keys.end(), key.begin(), key.end());
            records.push_back(id);
            model.emplace(key, id);
        }
        tree->InsertKeysInOrder(keys.data(), records.data(), records.size());
    };
    Model entries;
    // A batch changes more pages than the checker follows one by one: the
    // full walk checks it.
    auto check = [&](const std::string& after) {
        walkOnly = true;
        CheckInvariants(entries);
        ASSERT_FALSE(HasFailure()) << after;
        ASSERT_EQ(entries, Model(model.begin(), model.end())) << after;
        ASSERT_EQ(tree->KeyCount(), static_cast<int32_t>(model.size())) << after;
    };
    put(fresh(static_cast<size_t>(c.operations / OperationScale / 8)));
    check("the first keys");
    const int rounds = 8;
    for (int round = 0; round < rounds; ++round) {
        // Out go a stretch of neighbours, every so many keys, or (last)
        // every key; in come new keys, many of them next to each other.
        std::vector<std::vector<uint8_t>> out;
        const int kind = round == rounds - 1 ? 2 : static_cast<int>(rng() % 2);
        const size_t n = model.size();
        const size_t step = kind == 1 ? 1 + rng() % 7 : 1;
        const size_t first = kind == 0 ? rng() % n : 0;
        const size_t length = kind == 0 ? 1 + rng() % std::max<size_t>(1, (n - first) / 2) : n;
        size_t i = 0;
        for (const auto& entry : model) {
            if (i >= first && i - first < length && (i - first) % step == 0) out.push_back(entry.first);
            ++i;
        }
        std::vector<uint8_t> keys;
        for (const auto& key : out) {
            keys.insert(keys.end(), key.begin(), key.end());
            model.erase(key);
        }
        tree->RemoveSortedKeys(keys.data(), out.size(), "ByName");
        check("round " + std::to_string(round) + ": " + std::to_string(out.size()) + " keys out");
        if (round + 1 < rounds) {
            put(fresh(1 + rng() % 900));
            check("round " + std::to_string(round) + ": keys in");
        }
    }
    EXPECT_TRUE(tree->IsEmpty());
    // A key that is not in the tree: 8965, and the tree as it was.
    put(fresh(40));
    check("before the missing key");
    const std::vector<uint8_t> missing = Key("nicht da", nextId++);
    EXPECT_EQ(testutil::ErrorCodeOf([&] { tree->RemoveSortedKeys(missing.data(), 1, "ByName"); }),
              KORUND_INDEXCORRUPT);
    walkOnly = true;
    CheckInvariants(entries);
    EXPECT_EQ(entries, Model(model.begin(), model.end()));
}

const TreeCase TreeCases[] = {
    // 10^5 operations in every compression, unique and with tails,
    // ascending, descending and case-insensitive; 3 * 10^4 for the slower
    // cases of wide keys, a locale or small caches. An eighth of them in the
    // sanitizer build.
    {"full_tail", icFull, false, false, false, false, 100000, 16, 14},
    {"none_unique", icNone, true, false, false, false, 100000, 2, 14},
    {"none_tail", icNone, false, false, false, false, 30000, 16, 14},
    {"duplicate_unique", icDuplicate, true, false, false, false, 100000, 16, 14},
    {"duplicate_tail_descending", icDuplicate, false, true, false, false, 100000, 16, 14},
    {"trailing_unique_descending", icTrailing, true, true, false, false, 100000, 16, 14},
    {"trailing_tail", icTrailing, false, false, false, false, 30000, 2, 14},
    {"full_unique_case_insensitive", icFull, true, false, true, false, 100000, 16, 14},
    {"full_tail_locale_descending", icFull, false, true, false, true, 30000, 16, 14},
    {"none_unique_locale_case_insensitive", icNone, true, false, true, true, 100000, 16, 14},
    // Keys of 200 characters: about 19 entries a page, tall trees.
    {"none_tail_wide", icNone, false, false, false, false, 30000, 4, 200},
    {"trailing_tail_wide_descending", icTrailing, false, true, false, false, 30000, 4, 200},
    {"full_unique_wide", icFull, true, false, false, false, 30000, 4, 200},
};

INSTANTIATE_TEST_SUITE_P(Compressions, TreeModel, ::testing::ValuesIn(TreeCases),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
