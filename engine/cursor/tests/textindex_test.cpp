// The text index "Sys Text": what a search finds through the index equals
// what TEXTSEARCH finds record by record, under language id 0 and a German
// locale, through appends, changes and deletes of string and memo fields;
// the table's own stop words and character sets are kept in the index file;
// a change of any indexed field is seen by another user.
#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "engine/cursor/tests/cursorfixture.h"
#include "engine/storage/keys.h"
#include "engine/storage/locales.h"

using namespace korund;
using namespace korund::cursortest;

namespace {

// Compares what searches through the text index find with what TextSearch finds record by record,
// and checks the index keys themselves after appends, changes and deletes. TextTable supplies the
// table for each test. These field numbers count from 1 in the order of def.Fields below, and they
// also stand as the first part of the keys that AllKeys returns.
constexpr uint16_t fID = 1, fTITEL = 2, fNOTIZ = 3, fMEMO = 4;

TTableDefinition TextTable(uint16_t languageId) {
    TTableDefinition def;
    def.Fields = {Field("ID", ftInteger, 0, fstAutoInc), Field("TITEL", ftString, 120), Field("NOTIZ", ftString, 60),
                  Field("MEMO", ftBlob, 0, fstMemo)};
    def.Primary = Index("", {fID}, true);
    def.TextIndex.FieldNumbers[0] = fTITEL;
    def.TextIndex.FieldNumbers[1] = fNOTIZ;
    def.TextIndex.FieldNumbers[2] = fMEMO;
    def.LanguageId = languageId;
    return def;
}

class TextIndexTest : public TableTest, public ::testing::WithParamInterface<uint16_t> {
protected:
    std::string Text(TDataCursor& c, uint16_t field, const std::vector<uint8_t>& rec) {
        return field == fMEMO ? GetMemo(c, field, rec.data()) : c.GetFieldString(field, rec.data());
    }
};

// Chosen for words that differ in case or umlaut alone, words that begin alike for star searches,
// stop words such as 'the', single characters and digits. The last word has 74 characters, more
// than the 61 that an index key keeps. The first letter of "ffnung" is split off into its own
// literal because the hex escape would otherwise swallow the two f that follow.
const std::vector<std::string> Vocabulary = {
    "Ger\xFCst", "ger\xFCst", "GERUST", "Absturz", "absturzkante", "Kante", "Leiter", "Dach", "dachrinne",
    "\xD6" "ffnung", "offnung", "Kran", "kranf\xFChrer", "the", "and", "of", "A", "x", "Baustelle", "Bau",
    "Bauzaun", "1200", "B", "7", "\xC4rger", "arger",
    std::string(70, 'S') + "ende"};
const std::vector<std::string> Separators = {" ", ", ", ". ", "-", "\t", " / "};

// Joins 0 to maxWords words, so empty texts occur too. The cut to room can end inside a word: two
// of the 74-character words with a blank between make 149 characters, and at 120 the second keeps
// 45.
std::string RandomText(std::mt19937& rng, int maxWords, size_t room) {
    std::string text;
    const int n = std::uniform_int_distribution<int>(0, maxWords)(rng);
    for (int i = 0; i < n; ++i) {
        if (i > 0) text += Separators[rng() % Separators.size()];
        text += Vocabulary[rng() % Vocabulary.size()];
    }
    if (text.size() > room) text.resize(room);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

TEST_P(TextIndexTest, ASearchThroughTheIndexFindsWhatTheRecordsHold) {
    const uint16_t lang = GetParam();
    Create("TEXTE", TextTable(lang));
    TDataCursor& c = NewCursor("TEXTE");
    c.Open();
    std::mt19937 rng(lang + 17);
    std::vector<uint8_t> rec = c.NewRecordBuffer();
    // Writes each field by chance (three in four, two in three, one in two). A field passed over
    // stays empty in a new record and keeps its old text in a changed one.
    auto fill = [&](std::vector<uint8_t>& r) {
        if (rng() % 4 != 0) c.PutFieldString(fTITEL, r.data(), RandomText(rng, 12, 120));
        if (rng() % 3 != 0) c.PutFieldString(fNOTIZ, r.data(), RandomText(rng, 6, 60));
        if (rng() % 2 != 0) PutMemo(c, fMEMO, r.data(), RandomText(rng, 40, 100000));
    };
    for (int i = 0; i < 300; ++i) {
        c.InitRecord(rec.data());
        fill(rec);
        c.AppendRecord(rec.data());
    }
    // Changes of one, two or all fields and deletes, in a random order.
    for (int i = 0; i < 200; ++i) {
        // Moves 1 to 250 records in from the start. About one pass in five deletes, which leaves
        // some 260 of the 300 records, enough for the longest move.
        c.SelectIndex(0);
        c.SetToBegin();
        c.MoveBy(1 + static_cast<int32_t>(rng() % 250));
        ASSERT_EQ(c.GetCurrentRecord(rec.data()), 0);
        // Each ModifyRecord in these tests is preceded by such a read with true into the same
        // buffer.
        ASSERT_EQ(c.GetCurrentRecord(rec.data(), true), 0);
        if (rng() % 5 == 0) {
            c.DeleteRecord(rec.data());
            continue;
        }
        switch (rng() % 4) {
            case 0: c.PutFieldString(fTITEL, rec.data(), RandomText(rng, 12, 120)); break;
            case 1: c.PutFieldString(fNOTIZ, rec.data(), RandomText(rng, 6, 60)); break;
            case 2: PutMemo(c, fMEMO, rec.data(), RandomText(rng, 40, 100000)); break;
            default: fill(rec); break;
        }
        c.ModifyRecord(rec.data());
    }
    // Each record's texts, for the scan.
    std::map<int32_t, std::map<uint16_t, std::string>> texts;
    c.SelectIndex(0);
    c.SetToBegin();
    // Read after all changes, so the texts are the final state that the index must match; the
    // record number links the two.
    while (c.GetNextRecord(rec.data()) == 0)
        for (uint16_t f : {fTITEL, fNOTIZ, fMEMO}) texts[c.GetRecordNumber()][f] = Text(c, f, rec);
    ASSERT_GT(texts.size(), 200u);

    std::vector<std::string> searches;
    for (const std::string& w : Vocabulary) searches.push_back(w);
    for (const char* s : {"Bau*", "ger*", "abs*", "\xF6" "*", "k*", "S*", "Bau* Kran", "dach leiter",
                          "the Kante", "1200 b", "ARGER*"})
        searches.push_back(s);
    int checked = 0;
    for (uint16_t field : {fTITEL, fNOTIZ, fMEMO}) {
        for (const std::string& search : searches) {
            // Through the index: every search word that is no stop word.
            TLanguageStringList words;
            c.ExtractTextWords(search, /*wildcards=*/true, words);
            // Unset means that no word has been looked up yet; an empty set means that a word was
            // found nowhere. The first ends in the skip below, the second is compared.
            std::optional<std::set<int32_t>> index;
            for (int i = 0; i < words.Count(); ++i) {
                const std::string& w = words.Strings(i);
                // A word with a star is looked up even if its stem is a stop word, since it may
                // stand for longer words: 'the*' can still find 'theme'.
                if (w.back() != '*' && c.IsTextIndexStopWord(w)) continue;
                const std::set<int32_t> one = ThroughIndex(c, field, w, lang);
                if (!index) {
                    index = one;
                } else {
                    // A record must hold each word: {3, 5, 9} for one and {5, 7} for the next
                    // leave {5}. The result goes into a new set because std::set_intersection may
                    // not write over its input.
                    std::set<int32_t> both;
                    std::set_intersection(index->begin(), index->end(), one.begin(), one.end(),
                                          std::inserter(both, both.end()));
                    index = both;
                }
            }
            if (!index) continue;  // only stop words: the two routes differ by design
            std::set<int32_t> scan;
            for (const auto& [n, byField] : texts)
                if (c.TextSearch(field, search, byField.at(field))) scan.insert(n);
            EXPECT_EQ(*index, scan) << "field " << field << " search '" << search << "' language " << lang;
            // Counts the searches that found something. Of 38 searches in 3 fields, 114 at most,
            // more than 40 must do so; otherwise the two routes could agree on empty sets and
            // prove little.
            checked += !scan.empty();
        }
    }
    EXPECT_GT(checked, 40);
}

INSTANTIATE_TEST_SUITE_P(Locales, TextIndexTest,
                         ::testing::Values(uint16_t{0}, MakeLangId(LANG_GERMAN, 1)));

TEST_F(TableTest, WordsAreCountedOnceInTheIndexAndChangedMemosMoveOnlyTheirChangedWords) {
    Create("TEXTE", TextTable(0));
    TDataCursor& c = NewCursor("TEXTE");
    c.Open();
    std::vector<uint8_t> rec = c.NewRecordBuffer();
    c.InitRecord(rec.data());
    const std::string longWord = std::string(61, 'L') + "ANGWEILIG";  // 70 characters
    c.PutFieldString(fTITEL, rec.data(), "Kante kante KANTE " + longWord);
    PutMemo(c, fMEMO, rec.data(), "Alpha Beta");
    c.AppendRecord(rec.data());
    const int32_t n = c.GetRecordNumber();
    using Key = std::tuple<int, std::string, int32_t>;
    // A multiset, so a word entered twice would show. Three spellings of KANTE make one key, the
    // long word is cut to its first 61 letters, and fNOTIZ, which was not filled, adds none.
    EXPECT_EQ(AllKeys(c), (std::multiset<Key>{{fTITEL, "KANTE", n},
                                              {fTITEL, std::string(61, 'L'), n},
                                              {fMEMO, "ALPHA", n},
                                              {fMEMO, "BETA", n}}));
    // TextOccurs counts in the text it is given, so it returns 3 where the index has a single key.
    EXPECT_EQ(c.TextOccurs(fTITEL, "kante", "Kante kante KANTE"), 3);
    // The two words agree in their first 61 characters, the length a key keeps, so their different
    // endings do not matter.
    EXPECT_TRUE(c.TextSearch(fTITEL, std::string(61, 'l') + "xyz", longWord));
    // A star finds no stop word: the index holds none.
    EXPECT_FALSE(c.TextSearch(fTITEL, "th*", "the end"));
    EXPECT_TRUE(c.TextSearch(fTITEL, "th*", "the theme"));
    EXPECT_EQ(c.TextOccurs(fTITEL, "th*", "the theme the"), 1);
    // The memo from "Alpha Beta" to "Beta Gamma": ALPHA goes, GAMMA comes.
    c.SelectIndex(0);
    c.SetToBegin();
    ASSERT_EQ(c.GetNextRecord(rec.data()), 0);
    ASSERT_EQ(c.GetCurrentRecord(rec.data(), true), 0);
    PutMemo(c, fMEMO, rec.data(), "Beta Gamma");
    c.ModifyRecord(rec.data());
    EXPECT_EQ(AllKeys(c), (std::multiset<Key>{{fTITEL, "KANTE", n},
                                              {fTITEL, std::string(61, 'L'), n},
                                              {fMEMO, "BETA", n},
                                              {fMEMO, "GAMMA", n}}));
    // A delete takes every word along.
    c.SetToBegin();
    ASSERT_EQ(c.GetNextRecord(rec.data()), 0);
    c.DeleteRecord(rec.data());
    EXPECT_TRUE(AllKeys(c).empty());
}

TEST_F(TableTest, ATableKeepsItsOwnStopWordsAndCharacterSets) {
    TTextIndexOptions own;
    own.StopWords = std::vector<std::string>{"und", "der"};
    own.SpaceChars = GetDefaultSpaceChars();
    // With '_' among the separators and out of the word characters, Bau_Zaun is indexed as BAU and
    // ZAUN.
    own.SpaceChars.Include('_');
    own.IncludeChars = GetDefaultIncludeChars();
    own.IncludeChars.Exclude('_');
    Create("TEXTE", TextTable(0), own);
    auto reopen = [&](TDataCursor& c) {
        c.Close();
        c.Open();
    };
    using Key = std::tuple<int, std::string, int32_t>;
    TDataCursor& c = NewCursor("TEXTE", /*exclusive=*/true);
    c.Open();
    EXPECT_EQ(c.TextIndexParams().StopWords.Count(), 2);
    std::vector<uint8_t> rec = c.NewRecordBuffer();
    c.InitRecord(rec.data());
    c.PutFieldString(fTITEL, rec.data(), "Der Bau_Zaun und the Kran");
    c.AppendRecord(rec.data());
    const int32_t n = c.GetRecordNumber();
    // The table's list replaces the default one: DER is left out, while THE is indexed.
    const std::multiset<Key> own_keys{{fTITEL, "BAU", n}, {fTITEL, "ZAUN", n}, {fTITEL, "THE", n}, {fTITEL, "KRAN", n}};
    EXPECT_EQ(AllKeys(c), own_keys);
    // 'der' drops out as a stop word and 'zaun' decides: it is missing in the first text and split
    // off at '_' in the second.
    EXPECT_FALSE(c.TextSearch(fTITEL, "der zaun", "Bau"));
    EXPECT_TRUE(c.TextSearch(fTITEL, "der zaun", "Bau_Zaun"));
    // Kept in the file: after opening again, and after emptying the table.
    reopen(c);
    EXPECT_EQ(c.TextIndexParams().StopWords.Count(), 2);
    EXPECT_TRUE(c.IsTextIndexStopWord("UND"));
    EXPECT_TRUE(c.TextIndexParams().SpaceChars.Contains('_'));
    c.EmptyTable();
    reopen(c);
    EXPECT_EQ(c.TextIndexParams().StopWords.Count(), 2);
    EXPECT_FALSE(c.TextIndexParams().IncludeChars.Contains('_'));
    // Replaced through the cursor, stored when it closes.
    TTextIndexParams defaults;
    GetDefaultTextIndexParams(defaults);
    c.SetTextIndexParams(defaults);
    reopen(c);
    // The default list has 22 words, with 'the' among them and 'und' not, so the table's own two
    // words are gone.
    EXPECT_EQ(c.TextIndexParams().StopWords.Count(), 22);
    EXPECT_TRUE(c.IsTextIndexStopWord("the"));
    EXPECT_FALSE(c.IsTextIndexStopWord("und"));
}

TEST_F(TableTest, AChangeOfAnEarlierTextFieldIsSeenByAnotherUser) {
    Create("TEXTE", TextTable(0));
    // Plays the other user: a session with a directory of its own, opened on the same path as the
    // fixture's.
    TDataSession other;
    other.SetPrivateDir(privateDir);
    other.SetStrictChangeDetection(true);
    TDataDirectory* otherDb = OpenDirectory(other, "DB2", path);
    {
        TDataCursor& a = NewCursor("TEXTE");
        a.Open();
        std::vector<uint8_t> rec = a.NewRecordBuffer();
        a.InitRecord(rec.data());
        a.PutFieldString(fTITEL, rec.data(), "alt");
        a.PutFieldString(fNOTIZ, rec.data(), "bleibt");
        a.AppendRecord(rec.data());
        // A local of the inner block, so b is gone before CloseDirectory takes away the directory
        // it was built on.
        TDataCursor b(otherDb);
        b.SetTableName("TEXTE");
        b.Open();
        // Searching before the change makes b read the old state first, so the searches after it
        // fail if b keeps answering from that state.
        EXPECT_EQ(ThroughIndex(b, fTITEL, "alt", 0).size(), 1u);
        EXPECT_TRUE(ThroughIndex(b, fTITEL, "neu", 0).empty());
        // Only the first text field changes; the last one stays.
        a.SetToBegin();
        ASSERT_EQ(a.GetNextRecord(rec.data()), 0);
        ASSERT_EQ(a.GetCurrentRecord(rec.data(), true), 0);
        a.PutFieldString(fTITEL, rec.data(), "neu");
        a.ModifyRecord(rec.data());
        EXPECT_EQ(ThroughIndex(b, fTITEL, "neu", 0).size(), 1u);
        EXPECT_TRUE(ThroughIndex(b, fTITEL, "alt", 0).empty());
        b.Close();
    }
    CloseDirectory(other, otherDb);
}
