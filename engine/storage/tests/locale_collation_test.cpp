/*
 * Checks how texts are compared, keyed, case-mapped and looked up, both by plain CP1252 bytes
 * (language 0) and under a language with a sort id. The comparison functions are the yardstick:
 * sort keys must agree with CompareStrLocale on the sample texts, and character maps must be in
 * the order CompareCharLocale gives. The string list tests then apply the same rules to sorting,
 * exact and prefix search, and equality of lists. The last test ties locale and collation names to
 * their ids and to fixed positions in the locale list.
 */
#include "engine/storage/locales.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

using namespace korund;

namespace {

// The low ten bits hold the primary language and the bits above them the variant, so both German
// ids end in 0x07 and differ only in the upper part.
constexpr uint16_t German = 0x0407;
constexpr uint16_t GermanSwiss = 0x0807;
constexpr uint16_t French = 0x040c;
constexpr uint16_t EnglishUS = 0x0409;

}  // namespace

TEST(LocaleIds, MakeAndSplit) {
    EXPECT_EQ(MakeLangId(0x07, 1), 0x0407);
    // The variant moves up ten bits: 3 becomes 0x0c00, and with 0x0a that makes 0x0c0a.
    EXPECT_EQ(MakeLangId(0x0a, 3), 0x0c0a);
    // The sort id sits above the 16 bits of the language id.
    EXPECT_EQ(MakeLCID(0x0407, 1), 0x00010407u);
    EXPECT_EQ(LangIdOfLCID(0x00010407u), 0x0407);
    EXPECT_EQ(SortIdOfLCID(0x00010407u), 1);
}

TEST(LocaleIds, Validity) {
    EXPECT_TRUE(IsValidLocaleId(0));
    // Language 0 is valid by itself but has no second sort order. Sort id 1 is accepted for Swiss
    // German below and refused for French.
    EXPECT_FALSE(IsValidLocaleId(MakeLCID(0, 1)));
    EXPECT_TRUE(IsValidLocaleId(German));
    EXPECT_TRUE(IsValidLocaleId(MakeLCID(GermanSwiss, 1)));
    EXPECT_FALSE(IsValidLocaleId(MakeLCID(French, 1)));
    EXPECT_FALSE(IsValidLocaleId(0x7777));
    // Every language of the locale list can be used.
    const auto& list = LocaleList();
    for (int i = 0; i < list.Count(); ++i)
        EXPECT_TRUE(IsValidLocaleId(static_cast<uint32_t>(list.IntObject(i)))) << list[i];
}

TEST(Collation, ByteWiseWithoutLocale) {
    struct Case {
        const char* a;
        const char* b;
        // 0 compares the whole texts; other values limit how many characters count.
        size_t n;
        bool ci;
        int expected;
    };
    const Case cases[] = {
        {"abc", "ABD", 0, true, -1},   // ignoring case: ABC < ABD
        {"abc", "ABD", 0, false, 1},   // lower-case letters have higher bytes
        {"abc", "abc", 0, false, 0},
        {"ab", "abc", 0, false, -1},   // the terminator sorts first
        {"abc", "ab", 0, false, 1},
        {"abcX", "abcY", 3, false, 0}, // only the first n characters
        {"ab", "abc", 3, false, -1},
        {"\xE4", "\xC4", 0, true, 0},  // CP1252 case table: a umlaut
        {"\xE4", "b", 0, false, 1},    // bytes, no accent folding
        {"", "", 0, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareStrLocale(0, 0, c.a, c.b, c.n, c.ci), c.expected) << c.a << " / " << c.b << " n=" << c.n;
    // Without a locale the byte values decide: 'a' is 0x61 and 'B' is 0x42.
    EXPECT_EQ(CompareCharLocale(0, 0, 'a', 'B'), 1);
    EXPECT_EQ(CompareCharLocale(0, 0, 0xE4, 0xE4), 0);
    // As a signed char 0x80 would be negative and sort before 'z'.
    EXPECT_EQ(CompareCharsLocale(0, 0, '\x80', 'z'), 1);  // bytes are unsigned
}

// Letters decide first, over the whole text, and case only breaks a tie: "abc" sorts before "ABD"
// because c comes before d, whatever the case. Accents never break a tie, so a umlaut equals a,
// but a capital A umlaut still sorts after a small a.
TEST(Collation, LocaleIgnoresAccentsAndKeepsCase) {
    struct Case {
        uint16_t lang;
        uint16_t sort;
        const char* a;
        const char* b;
        bool ci;
        int expected;
    };
    const Case cases[] = {
        {German, 0, "a", "\xE4", false, 0},          // a = a umlaut
        {German, 0, "Muller", "M\xFCller", false, 0},
        {German, 0, "a", "A", false, -1},            // case counts, lower first
        {German, 0, "a", "A", true, 0},
        {German, 0, "\xC4", "a", false, 1},
        {German, 0, "\xC4", "a", true, 0},
        {German, 0, "abc", "ABD", false, -1},        // letters before case
        {German, 0, "A", "b", false, -1},
        {German, 0, "\xE4", "b", false, -1},         // a umlaut sorts with a
        {German, 0, "ss", "\xDF", false, 0},         // sharp s is ss
        {German, 0, "a-b", "ab", false, -1},         // punctuation counts (string sort)
        {German, 0, "a b", "ab", false, -1},
        {German, 0, "1", "a", false, -1},            // digits before letters
        {German, 0, "ab", "abc", false, -1},
        {German, 0, "M\xFCller", "Mueller", false, 1},   // default order: u umlaut is u
        {German, 1, "M\xFCller", "Mueller", false, 0},   // phone book: u umlaut is ue
        {German, 1, "M\xFCller", "Mueller", true, 0},
        {French, 0, "\xE9t\xE9", "ete", false, 0},
        {French, 0, "\xC9T\xC9", "ete", false, 1},
        {EnglishUS, 0, "\x8A", "s", true, 0},       // S caron (0x8A in CP1252)
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareStrLocale(c.lang, c.sort, c.a, c.b, 0, c.ci), c.expected)
            << std::hex << c.lang << " " << c.a << " / " << c.b << (c.ci ? " ci" : "");
    // First n characters.
    EXPECT_EQ(CompareStrLocale(German, 0, "abcX", "ABCY", 3, true), 0);
    // With one character more, X against Y decides.
    EXPECT_EQ(CompareStrLocale(German, 0, "abcX", "ABCY", 4, true), -1);
    // A view ends at a zero byte.
    EXPECT_EQ(CompareStrLocale(German, 0, std::string_view("ab\0z", 4), "ab", 0, false), 0);
    EXPECT_EQ(CompareCharLocale(German, 0, 'a', 0xE4), 0);
    EXPECT_EQ(CompareCharLocale(German, 0, 'a', 'b'), -1);
}

// A text's sort key orders as the comparison does, ties included: case,
// umlauts and sharp s, blanks, a zero byte ending the text, the empty text
// and the characters above 0x7f, in the byte order and in locales, with case
// and without.
TEST(Collation, SortKeysOrderAsTheComparison) {
    // Some literals are split because a hex escape takes in the hex digits that follow it: "\xe4b"
    // would be one escape. The strings with a zero byte inside need their length for the same
    // reason as a view does.
    const std::vector<std::string> texts = {
        "", "a", "A", "ab", "Ab", "AB", "aB", "ab ", "a b", "\xe4" "b", "\xc4" "B", "ae", "Ae", "b",
        "stra\xdf" "e", "strasse", "STRASSE", "\xf6l", "ol", "Ol", "1", "10", "9", "-", "a-b", "ab\x01",
        std::string("ab\0zz", 5), std::string("ab\0", 3), "\x80", "\xff", "z", "Z", "\xe9t\xe9", "ete"};
    const struct {
        uint16_t Language;
        uint16_t Sort;
    } locales[] = {{0, 0}, {German, 0}, {German, 1}, {GermanSwiss, 0}, {French, 0}, {EnglishUS, 0}};
    for (const auto& l : locales)
        for (const bool caseInsensitive : {false, true})
            for (const std::string& a : texts)
                for (const std::string& b : texts) {
                    // The loops take the pairs in both orders and each text with itself, so
                    // reversed results and ties are covered too.
                    const int compared = CompareStrLocale(l.Language, l.Sort, a, b, 0, caseInsensitive);
                    const std::string ka = SortKeyLocale(l.Language, l.Sort, a, caseInsensitive);
                    const std::string kb = SortKeyLocale(l.Language, l.Sort, b, caseInsensitive);
                    // Keys compare as unsigned bytes. Texts that tie must have identical keys:
                    // under German, "strasse" and its spelling with sharp s may not differ in a
                    // single byte.
                    const int keyed = ka < kb ? -1 : (ka == kb ? 0 : 1);
                    EXPECT_EQ(keyed, compared) << "'" << a << "' against '" << b << "', locale " << l.Language
                                               << "/" << l.Sort << (caseInsensitive ? ", without case" : "");
                }
}

TEST(Collation, CaseMapping) {
    char buf[] = "abc\xE4\xF6\xFC\xDF\xFFxyz";
    // Works in place and keeps the length, which is why buf is an array. Sharp s stays as it is,
    // while 0xFF becomes 0x9F and returns on the way back.
    UpperCaseLocale(0, 0, buf);
    EXPECT_STREQ(buf, "ABC\xC4\xD6\xDC\xDF\x9FXYZ");
    LowerCaseLocale(0, 0, buf);
    EXPECT_STREQ(buf, "abc\xE4\xF6\xFC\xDF\xFFxyz");
    EXPECT_EQ(UpperCaseLocaleStr(German, 0, "stra\xDF" "e \x9A\xE9"), "STRA\xDF" "E \x8A\xC9");
    EXPECT_EQ(LowerCaseLocaleStr(German, 0, "\xC4\x8C\x9F"), "\xE4\x9C\xFF");
    // The two forms agree on every character.
    for (int c = 1; c < 256; ++c) {
        char one[2] = {static_cast<char>(c), 0};
        char two[2] = {static_cast<char>(c), 0};
        UpperCaseLocale(0, 0, one);
        UpperCaseLocale(German, 0, two);
        EXPECT_EQ(one[0], two[0]) << c;
    }
}

TEST(CharMaps, IdentityWithoutLocaleAndOrderedWithOne) {
    TLanguageCharMapsList maps;
    TLanguageCharMap id = maps.GetCharMap(0, 0);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(id[i], i);

    // The cast gives the list a single element type; a bare literal would be an int and the list
    // would not compile.
    for (uint16_t lang : {German, French, static_cast<uint16_t>(0x041f)}) {
        TLanguageCharMap m = maps.GetCharMap(lang, 0);
        // The map goes from rank to character, so m[i] is the character at position i. 256
        // different entries mean that none is missing or repeated.
        std::set<int> seen(m.begin(), m.end());
        EXPECT_EQ(seen.size(), 256u) << "a permutation";
        // Neighbours may be equal, as a and a umlaut are, so the check is for not greater.
        for (int i = 0; i + 1 < 256; ++i)
            ASSERT_LE(CompareCharLocale(lang, 0, m[i], m[i + 1]), 0) << std::hex << lang << " rank " << i;
        // The loop above sees only neighbours; this one holds the last character against the full
        // set.
        for (int c = 0; c < 256; ++c)
            EXPECT_LE(CompareCharLocale(lang, 0, static_cast<unsigned char>(c), m[255]), 0) << c;
        // Letters: 'a' ranks before 'b', 'z' after 'b'.
        auto rank = [&](unsigned char c) { return std::find(m.begin(), m.end(), c) - m.begin(); };
        EXPECT_LT(rank('a'), rank('b'));
        EXPECT_LT(rank('b'), rank('z'));
    }
    // Cached once per locale.
    EXPECT_EQ(maps.Count(), 4);
    maps.GetCharMap(German, 0);
    EXPECT_EQ(maps.Count(), 4);
    // The sort id is part of what identifies an entry, so the phone book order gets its own map.
    maps.GetCharMap(German, 1);
    EXPECT_EQ(maps.Count(), 5);
}

TEST(CharMaps, SharedBetweenThreads) {
    TLanguageCharMapsList maps;
    TLanguageCharMap expected;
    // Built directly, without the cache, to have a result that no thread has touched.
    TLanguageCharMapsList::BuildCharMap(German, 0, expected.data());
    std::vector<std::thread> threads;
    std::vector<TLanguageCharMap> got(8);
    // Each thread writes only its own element of got, which has its full size before the first
    // thread starts. t is captured by value because the loop goes on changing it.
    for (int t = 0; t < 8; ++t) threads.emplace_back([&, t] { got[t] = maps.GetCharMap(German, 0); });
    for (auto& th : threads) th.join();
    for (const auto& g : got) EXPECT_EQ(g, expected);
    // Eight requests at once must still leave a single entry.
    EXPECT_EQ(maps.Count(), 1);
}

TEST(LanguageStringList, SortsAndFindsIgnoringCaseInTheLocale) {
    TLanguageStringList list(German, 0);
    for (const char* s : {"zebra", "\xC4pfel", "Birne", "apfel", "ANANAS", "birne"}) list.Add(s);
    list.Sort();
    // a umlaut sorts as a, case ignored: ANANAS, apfel / Apfel (equal), Birne / birne, zebra.
    ASSERT_EQ(list.Count(), 6);
    // Only the two ends are checked by position, as the order among equal items is left open.
    EXPECT_EQ(list[0], "ANANAS");
    EXPECT_EQ(list[5], "zebra");
    int index = -1;
    EXPECT_TRUE(list.Find("BIRNE", index));
    // "Birne" and "birne" are equal here, and without dupAccept either may be the hit.
    EXPECT_TRUE(index == 3 || index == 4);
    EXPECT_TRUE(list.Find("APFEL", index));
    EXPECT_FALSE(list.Find("Banane", index));
    // "Banane" belongs behind the two apples at 1 and 2 and before the first "Birne" at 3. For
    // "zzz" the position is the count, 6.
    EXPECT_EQ(index, 3);  // where it would go
    EXPECT_FALSE(list.Find("zzz", index));
    EXPECT_EQ(index, 6);

    // With duplicates accepted the first of equal items is found.
    TLanguageStringList dup(German, 0);
    dup.SetDuplicates(platform::rtl::TDuplicates::dupAccept);
    for (const char* s : {"b", "B", "b", "a", "c"}) dup.Add(s);
    dup.Sort();
    EXPECT_TRUE(dup.Find("b", index));
    // Sorted, the list is a, three equal b's and c, so the first b is at 1.
    EXPECT_EQ(index, 1);

    // A sorted list places new items by the locale.
    TLanguageStringList sorted(0, 0);
    sorted.SetSorted(true);
    for (const char* s : {"b", "A", "c"}) sorted.Add(s);
    EXPECT_EQ(sorted[0], "A");
    EXPECT_EQ(sorted[1], "b");
}

TEST(LanguageStringList, FindPartialFromALowerBound) {
    TLanguageStringList list(0, 0);
    for (const char* s : {"HAUS", "HAUSBAU", "HAUSTUER", "HOF", "HUND"}) list.Add(s);
    // Carries the lower bound in and the position found out. The last argument is the number of
    // characters compared, and the items were added in sorted order.
    int index = 0;
    EXPECT_TRUE(list.FindPartial("haus", index, 4));
    // Three items begin with HAUS, at 0 to 2, and any of them will do until duplicates are
    // accepted.
    EXPECT_LE(index, 2);
    // All items with the prefix follow from there.
    int first = 0;
    list.SetDuplicates(platform::rtl::TDuplicates::dupAccept);
    EXPECT_TRUE(list.FindPartial("haus", first, 4));
    EXPECT_EQ(first, 0);
    // From 3 on only HOF and HUND are left. The search fails, and 3 is also where the text would
    // go.
    int from = 3;
    EXPECT_FALSE(list.FindPartial("haus", from, 4));
    EXPECT_EQ(from, 3);
    int h = 0;
    EXPECT_TRUE(list.FindPartial("ho", h, 2));
    EXPECT_EQ(h, 3);
}

TEST(LanguageStringList, ListsEqual) {
    TLanguageStringList a(German, 0), b(German, 0);
    // Two null lists are equal, but a null list differs from an empty one.
    EXPECT_TRUE(LanguageStringListsEqual(German, 0, nullptr, nullptr));
    EXPECT_FALSE(LanguageStringListsEqual(German, 0, &a, nullptr));
    EXPECT_FALSE(LanguageStringListsEqual(German, 0, nullptr, &a));
    EXPECT_TRUE(LanguageStringListsEqual(German, 0, &a, &b));
    a.Add("Stra\xDF" "e");
    b.Add("STRASSE");
    // German treats sharp s as ss and the comparison ignores case. By bytes, below, the two texts
    // differ.
    EXPECT_TRUE(LanguageStringListsEqual(German, 0, &a, &b));
    EXPECT_FALSE(LanguageStringListsEqual(0, 0, &a, &b));
    b.Add("x");
    EXPECT_FALSE(LanguageStringListsEqual(German, 0, &a, &b));
}

TEST(LocaleNames, ListAndLookups) {
    const auto& list = LocaleList();
    ASSERT_EQ(list.Count(), 99);
    EXPECT_EQ(list[0], "ANSI Standard");
    EXPECT_EQ(list.IntObject(0), 0);
    EXPECT_EQ(list[48], "German (Standard)");
    EXPECT_EQ(list[52], "German (Liechtenstein)");
    EXPECT_EQ(list[98], "Vietnamese");
    EXPECT_EQ(list[97], "Ukranian");
    EXPECT_EQ(list.IntObject(16), 0x3801);
    EXPECT_EQ(list[16], "Arabic (U.A.E)");
    for (int i = 48; i <= 52; ++i) EXPECT_EQ(PrimaryLangId(static_cast<uint16_t>(list.IntObject(i))), LANG_GERMAN);

    EXPECT_EQ(LocaleNameToId("german (standard)"), 0x0407);
    // 0 is returned for an unknown name and for "ANSI Standard" alike, so the id alone does not
    // tell them apart.
    EXPECT_EQ(LocaleNameToId("Klingon"), 0);
    EXPECT_EQ(LocaleNameToId("ANSI Standard"), 0);
    EXPECT_TRUE(IsValidLocaleName("ENGLISH (UK)"));
    EXPECT_FALSE(IsValidLocaleName("Ukrainian"));
    EXPECT_EQ(IndexOfLocaleId(0x0c07), 50);
    // -1 stands for not found, because 0 is the position of the first entry.
    EXPECT_EQ(IndexOfLocaleId(0x7777), -1);

    EXPECT_EQ(CollationNameToId(GermanSwiss, "German Phone Book Order"), 1);
    EXPECT_EQ(CollationNameToId(GermanSwiss, "default order"), 0);
    // An order the language does not have falls back to 0, the default order. IsValidCollationName
    // is what reports the difference.
    EXPECT_EQ(CollationNameToId(French, "German Phone Book Order"), 0);
    EXPECT_FALSE(IsValidCollationName(French, "German Phone Book Order"));
    EXPECT_TRUE(IsValidCollationName(French, "Default Order"));
    EXPECT_TRUE(IsValidCollationName(0x1407, "german phone book order"));
    // Takes a position in the locale list, not a language id: 48 is the first German entry, and 47
    // before it has just the default order.
    EXPECT_EQ(GetCollationNames(48), (std::vector<std::string>{"Default Order", "German Phone Book Order"}));
    EXPECT_EQ(GetCollationNames(47), (std::vector<std::string>{"Default Order"}));
}
