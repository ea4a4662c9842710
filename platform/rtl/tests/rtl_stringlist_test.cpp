/*
 * Pins down the string list as a sorted container, as an editable sequence and as a converter
 * between text forms. Sorting, lookup and the detection of duplicates all go through one
 * comparison, which ignores case unless told otherwise and can be overridden by a subclass. While
 * a list is sorted that order fixes the positions, so placing or replacing by index is refused.
 * Objects travel with their strings, and the tests use small integers in their place to tell equal
 * strings apart.
 */
#include <gtest/gtest.h>

#include "platform/rtl/exception.h"
#include "platform/rtl/stringlist.h"

using namespace platform::rtl;

TEST(StringList, SortedFindIgnoresCase) {
    TStringList list;
    list.SetSorted(true);
    for (const char* s : {"delta", "Alpha", "charlie", "Bravo"}) list.Add(s);
    EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"Alpha", "Bravo", "charlie", "delta"}));
    int index = -1;
    EXPECT_TRUE(list.Find("CHARLIE", index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(list.Find("beta", index));
    // "beta" sorts between "Alpha" at 0 and "Bravo" at 1, so a failed search still reports 1.
    EXPECT_EQ(index, 1);  // where it would go
    EXPECT_EQ(list.IndexOf("ALPHA"), 0);
    EXPECT_EQ(list.IndexOf("zulu"), -1);
    EXPECT_THROW(list.Insert(0, "x"), EStringListError);
    EXPECT_THROW(list.SetString(0, "x"), EStringListError);
}

TEST(StringList, Duplicates) {
    struct Case {
        TDuplicates mode;
        int count;
        bool throws;
    } cases[] = {
        {TDuplicates::dupIgnore, 2, false},
        {TDuplicates::dupAccept, 3, false},
        {TDuplicates::dupError, 2, true},
    };
    for (const Case& c : cases) {
        TStringList list;
        list.SetDuplicates(c.mode);
        list.SetSorted(true);
        // The pointers are mere numbers that mark which entry came first; nothing here follows
        // them.
        list.AddObject("b", reinterpret_cast<void*>(1));
        list.Add("a");
        if (c.throws) {
            EXPECT_THROW(list.AddObject("B", reinterpret_cast<void*>(2)), EStringListError);
        } else {
            // When duplicates are ignored the result is the index of the entry already present,
            // which keeps its object 1. When they are accepted "B" is placed behind "b", so index
            // 1 holds object 1 in both modes.
            int at = list.AddObject("B", reinterpret_cast<void*>(2));
            EXPECT_EQ(list.IndexOf("b"), 1);
            EXPECT_EQ(list.IntObject(1), 1);  // the first spelling stays first
            if (c.mode == TDuplicates::dupIgnore) {
                EXPECT_EQ(at, 1);
            }
        }
        EXPECT_EQ(list.Count(), c.count);
    }
    TStringList accept;
    accept.SetDuplicates(TDuplicates::dupAccept);
    accept.SetSorted(true);
    for (int i = 0; i < 5; ++i) accept.AddObject("x", reinterpret_cast<void*>(intptr_t{i}));
    int index;
    ASSERT_TRUE(accept.Find("X", index));
    // Among equal entries the search must give the first, not whichever one it happens to hit, and
    // the five keep the order in which they were added.
    EXPECT_EQ(index, 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(accept.IntObject(i), i);
}

TEST(StringList, CaseSensitiveAndCustomOrder) {
    TStringList list;
    list.SetCaseSensitive(true);
    list.SetSorted(true);
    list.Add("b");
    list.Add("B");
    list.Add("a");
    // With case respected, capitals sort ahead of small letters, and "b" and "B" are two different
    // entries.
    EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"B", "a", "b"}));
    EXPECT_EQ(list.IndexOf("A"), -1);

    struct Reverse : TStringList {
        // Negating the result reverses the order. Search has to use the same override as sorting,
        // or it would look in the wrong half and miss "a" at the end.
        int CompareStrings(std::string_view a, std::string_view b) const override {
            return -TStringList::CompareStrings(a, b);
        }
    } rev;
    rev.SetSorted(true);
    for (const char* s : {"m", "z", "a"}) rev.Add(s);
    EXPECT_EQ(rev.ToVector(), (std::vector<std::string>{"z", "m", "a"}));
    int index;
    EXPECT_TRUE(rev.Find("a", index));
    EXPECT_EQ(index, 2);
}

TEST(StringList, EditingAndBounds) {
    TStringList list;
    list.Add("one");
    list.Add("two");
    // Trace: one, mid, two; the move gives mid, two, one; the exchange one, two, mid; deleting
    // index 1 leaves one, mid.
    list.Insert(1, "mid");
    list.Move(0, 2);
    EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"mid", "two", "one"}));
    list.Exchange(0, 2);
    list.Delete(1);
    EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"one", "mid"}));
    try {
        list.Strings(5);
        FAIL();
    } catch (const EStringListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (5)");
    }
    EXPECT_THROW(list.Delete(-1), EStringListError);
    // Inserting at the count itself, here 2, would append; 3 is the first index out of range.
    EXPECT_THROW(list.Insert(3, "x"), EStringListError);
    // Switching sorting on orders the entries already present, not only later additions.
    list.SetSorted(true);
    EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"mid", "one"}));
}

TEST(StringList, TextForms) {
    TStringList list;
    // CR LF, LF and CR each end a line on input, CR LF counting as one. On output each line gets
    // CR LF, the last one included.
    list.SetText("a\r\nb\nc\rd");
    EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(list.Text(), "a\r\nb\r\nc\r\nd\r\n");
    // The blank after a comma is skipped, a doubled quote inside quotes means one, and two commas
    // in a row keep an empty entry. Writing back quotes only where needed, so x and last stay
    // bare.
    list.SetCommaText("x, \"y z\",\"q\"\"uote\",,last");
    EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"x", "y z", "q\"uote", "", "last"}));
    EXPECT_EQ(list.CommaText(), "x,\"y z\",\"q\"\"uote\",,last");
    list.Clear();
    list.Add("Path=C:\\X");
    list.SetValue("Name", "v");
    EXPECT_EQ(list.Values("PATH"), "C:\\X");
    EXPECT_EQ(list.Names(1), "Name");
    // An empty value removes the whole line instead of leaving "Path=", so "Name" moves up to
    // index 0.
    list.SetValue("path", "");
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.IndexOfName("name"), 0);
}
