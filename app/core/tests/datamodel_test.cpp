// The data model: order numbers shown dotted, subtree prefixes by level,
// names and quoting, the walk up the parent chain on damaged trees, and the
// sorted database lists.
#include <gtest/gtest.h>

#include <map>

#include "app/core/datamodel.h"

namespace {

using namespace app;

// SetOZ cuts the fifteen characters into fields of 2, 3, 3, 3, 3 and 1. The display text drops
// leading zeros, shows the first two levels even when zero, and leaves out later zero levels:
// 12|345|000|006|000|a becomes 12.345.6.a. Short or unreadable input gives no error. The missing
// or non-numeric fields count as zero, so "xx3" in the third field disappears from 1.2.4.5.b.
TEST(TeSuOZTemp, DisplayAndRawTexts) {
    struct TCase {
        const char* oz;
        const char* display;
    };
    for (const TCase& c : {TCase{"010020000000000", "1.2"}, TCase{"010000000000000", "1.0"},
                           TCase{"01002003004005b", "1.2.3.4.5.b"}, TCase{"12345000006000a", "12.345.6.a"},
                           TCase{"12", "12.0"}, TCase{"ab00x", "0.0"}, TCase{"", "0.0"},
                           TCase{"01002xx3004005b", "1.2.4.5.b"}}) {
        TTeSuOZTemp oz;
        oz.SetOZ(c.oz);
        EXPECT_EQ(oz.DisplayText(), c.display) << c.oz;
        EXPECT_EQ(oz.RawText(), "") << "SetOZ rebuilds the display text only";
    }
    TTeSuOZTemp oz;
    oz.SetOZ("01002000000000a");
    // IncLevel counts the levels from 1, with the letter as level 6, and rebuilds the raw text as
    // well as the display text. Here the third field goes from 000 to 001, and the later call with
    // 6 turns a into b.
    oz.IncLevel(3);
    EXPECT_EQ(oz.RawText(), "01002001000000a");
    EXPECT_EQ(oz.DisplayText(), "1.2.1.a");
    oz.IncLevel(6);
    EXPECT_EQ(oz.RawText(), "01002001000000b");
    // The letter '0' stands for no letter: it stays in the raw text as the fifteenth character but
    // is not displayed. A zero second level is still displayed, which gives 1.0.1 and not 1.1.
    oz.SetLetter('0');
    oz.SetLevel2(0);
    EXPECT_EQ(oz.DisplayText(), "1.0.1");
    oz.IncLevel(7);  // nothing
    EXPECT_EQ(oz.RawText(), "01000001000000" "0");
}

// The length says how many leading characters the order numbers of one subtree share, and 0 means
// that the level has no subtree in this tree. The same letter can differ between the trees: E
// gives 14 in the catalogue and 10 in the documents, whose upper levels take two digits each. For
// G the number itself decides too: 01|003 gives 5, while 01|002 gives 8.
TEST(DataModel, SubtreePrefixLengthsByLevel) {
    struct TCase {
        TTree tree;
        const char* level;
        const char* oz;
        int length;
    };
    for (const TCase& c : {TCase{TTree::Catalogue, "D", "010000000000000", 2},
                           TCase{TTree::Catalogue, "G", "010030000000000", 5},
                           TCase{TTree::Catalogue, "G", "010020000000000", 8},
                           TCase{TTree::Catalogue, "T", "010020000010000", 11},
                           TCase{TTree::Catalogue, "E", "010020000010010", 14},
                           TCase{TTree::Catalogue, "L", "01002000001001a", 15},
                           TCase{TTree::Catalogue, "A", "01002000001001a", 0},
                           TCase{TTree::Catalogue, "", "01002000001001a", 0},
                           TCase{TTree::Documents, "A", "010100000000000", 4},
                           TCase{TTree::Documents, "B", "010101000000000", 6},
                           TCase{TTree::Documents, "R", "010101010000000", 8},
                           TCase{TTree::Documents, "E", "010101010100000", 10},
                           TCase{TTree::Documents, "L", "01010101010000a", 15},
                           TCase{TTree::Documents, "G", "010101010100000", 0}}) {
        EXPECT_EQ(SubtreePrefixLength(c.tree, c.level, c.oz), c.length) << c.level << " " << c.oz;
    }
    // T gives a length of 11, so the prefix is the first eleven characters of the number.
    EXPECT_EQ(SubtreePrefix(TTree::Catalogue, "T", "010020000010000"), "01002000001");
    EXPECT_EQ(SubtreePrefix(TTree::Catalogue, "T", "0100"), "") << "a short order number names no subtree";
    EXPECT_EQ(SubtreePrefix(TTree::Catalogue, "D", "0"), "");
    EXPECT_EQ(SubtreePrefix(TTree::Documents, "X", "010101010100000"), "");
}

TEST(DataModel, NamesAndQuoting) {
    EXPECT_EQ(QuoteSqlName("GK900001"), "\"GK900001\"");
    // A quote inside a name is doubled, so it cannot end the quoted name early.
    EXPECT_EQ(QuoteSqlName("a\"b"), "\"a\"\"b\"");
    EXPECT_TRUE(IsLiteralLikePrefix("01002"));
    // In a LIKE pattern % and _ are wildcards, so a prefix holding one of them would match more
    // than its own text.
    EXPECT_FALSE(IsLiteralLikePrefix("01%"));
    EXPECT_FALSE(IsLiteralLikePrefix("01_"));
    struct TCase {
        const char* file;
        const char* prefix;
        const char* suffix;  // null: not a table of the prefix
    };
    // A data file has the prefix, exactly six suffix characters and the extension .DAT, with
    // prefix and extension matched in either case. The names with a blank, comma, quote or
    // non-ASCII byte do have six suffix characters, so it is the character check that refuses
    // them. The literal with \xe4 is split because the hex escape would otherwise take in the
    // digits after it.
    for (const TCase& c : {TCase{"GK900001.DAT", "GK", "900001"}, TCase{"gk900001.dat", "GK", "900001"},
                           TCase{"GKCUSTOM.DAT", "GK", "CUSTOM"}, TCase{"GK9 a,b .DAT", "GK", nullptr},
                           TCase{"GK9000011.DAT", "GK", nullptr}, TCase{"GK90000.DAT", "GK", nullptr},
                           TCase{"GK900001.IDX", "GK", nullptr}, TCase{"BE900001.DAT", "GK", nullptr},
                           TCase{"GK9\"0001.DAT", "GK", nullptr}, TCase{"GK9\xe4" "0001.DAT", "GK", nullptr}}) {
        const std::optional<std::string> suffix = SuffixOfDataFile(c.file, c.prefix);
        if (c.suffix) {
            // A missing suffix becomes "-", so the comparison fails with the file name instead of
            // reading an empty optional.
            EXPECT_EQ(suffix.value_or("-"), c.suffix) << c.file;
        } else {
            EXPECT_FALSE(suffix) << c.file;
        }
    }
}

TEST(DataModel, SchemasHaveTheirColumnsAndEncipheredFields) {
    const TTableSchema* gk = SchemaOf("GK");
    ASSERT_NE(gk, nullptr);
    EXPECT_EQ(gk->Columns.size(), 9u);
    EXPECT_EQ(SchemaOf("UN")->Columns.size(), 9u);
    EXPECT_EQ(SchemaOf("AD")->Columns.size(), 24u);
    EXPECT_EQ(SchemaOf("AD")->Enciphered.size(), 11u);
    EXPECT_EQ(SchemaOf("XX"), nullptr);
    for (const TTableSchema& s : TableSchemas()) {
        // Enciphered fields are listed by name apart from the columns, so each name has to match a
        // column of its own schema exactly.
        for (std::string_view e : s.Enciphered) {
            bool found = false;
            for (const TColumnInfo& c : s.Columns) found = found || c.Name == e;
            EXPECT_TRUE(found) << s.Prefix << " " << e;
        }
        platform::db::TFieldDefs defs;
        AddSchemaFieldDefs(defs, s);
        // Each column type of a schema has to translate into a known field type; a new type text
        // without a translation shows up here.
        for (const auto& d : defs.Items()) EXPECT_NE(d.DataType, platform::db::TFieldType::ftUnknown) << d.Name;
    }
}

TEST(DataModel, TheParentWalkEndsOnDamagedTrees) {
    struct TCase {
        const char* what;
        std::map<std::string, std::string> parents;
        std::vector<std::string> chain;
        bool complete;
    };
    // The chain begins with the entry itself and is complete only when it reaches an entry whose
    // parent is "0". In the cycle the walk takes C, B and A, then meets C again and stops. The
    // orphan's parent X is not found and does not enter the chain, and an unknown start gives an
    // empty chain.
    const TCase cases[] = {
        {"a whole chain", {{"A", "0"}, {"B", "A"}, {"C", "B"}}, {"C", "B", "A"}, true},
        {"a cycle", {{"A", "C"}, {"B", "A"}, {"C", "B"}}, {"C", "B", "A"}, false},
        {"a self-parent", {{"A", "0"}, {"B", "B"}, {"C", "B"}}, {"C", "B"}, false},
        {"an orphan", {{"B", "X"}, {"C", "B"}}, {"C", "B"}, false},
        {"an entry that is not there", {{"A", "0"}}, {}, false},
    };
    for (const TCase& c : cases) {
        // The lookup returns nullopt for an unknown id, which keeps a missing entry apart from a
        // root, whose parent is the text "0".
        const TParentWalk walk = WalkParents("C", [&](const std::string& id) -> std::optional<std::string> {
            const auto it = c.parents.find(id);
            if (it == c.parents.end()) return std::nullopt;
            return it->second;
        });
        EXPECT_EQ(walk.Chain, c.chain) << c.what;
        EXPECT_EQ(walk.Complete, c.complete) << c.what;
    }
    // A very long chain stops at the depth limit.
    const TParentWalk deep = WalkParents("0", [](const std::string& id) -> std::optional<std::string> {
        // Each number has the next one as its parent, so the walk meets neither a root nor a
        // repeated id and only the limit can end it. A limit of 10 gives 11 entries, because the
        // start is counted in addition.
        return std::to_string(std::stoi(id) + 1);
    }, 10);
    EXPECT_EQ(deep.Chain.size(), 11u);
    EXPECT_FALSE(deep.Complete);
}

TEST(DataModel, DatabaseListsAreSortedAndKeepTheFirstOfANumber) {
    TDBInfoList list;
    EXPECT_TRUE(list.Add("900002", std::make_unique<TDBInfo>(TDBInfo{"b", "900002", "900002"})));
    EXPECT_TRUE(list.Add("111111", std::make_unique<TDBInfo>(TDBInfo{"c", "CUSTOM", "111111"})));
    EXPECT_TRUE(list.Add("900001", std::make_unique<TDBInfo>(TDBInfo{"a", "900001", "900001"})));
    // A second entry with a number already in the list is refused with false, and the first one
    // stays: position 1 below still shows "a" and not "x".
    EXPECT_FALSE(list.Add("900001", std::make_unique<TDBInfo>(TDBInfo{"x", "x", "900001"})));
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Key(0), "111111");
    EXPECT_EQ(list.Items(1).DisplayName, "a");
    EXPECT_EQ(list.Find("900002")->DisplayName, "b");
    // Find compares whole keys, so the beginning of a stored number finds nothing and gives null.
    EXPECT_EQ(list.Find("9"), nullptr);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

}  // namespace
