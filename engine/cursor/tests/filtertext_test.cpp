// TEXTSEARCH conditions of filters through the text index against the same
// filters read record by record: random texts in a table with a text index
// and in a copy without one, random searches combined with NOT, AND, OR and
// other conditions, under language id 0 and a German locale. Searches the
// index answers exactly take its route; stop words, fields outside the index
// and, under a locale, words with a star are read record by record.
#include <optional>
#include <random>

#include "engine/cursor/filter.h"
#include "engine/cursor/tests/cursorfixture.h"

using namespace korund;
using namespace korund::cursortest;

namespace {

// Stores the same random records in a table with a text index and in one without, applies the same
// random filter to both and expects the same ids and the same count. Generator supplies the texts,
// the searches and the nested conditions, and Fill writes each drawn value to all tables, so their
// records stay comparable by ID. A second test uses a few fixed records and checks through
// OptimizeLevel which conditions go through the index. Both tests run once for each language id.
constexpr uint16_t fID = 1, fTITEL = 2, fNOTIZ = 3, fMEMO = 4;

// TITEL and MEMO in the text index (when there is one), NOTIZ never; no
// other index.
TTableDefinition TextTable(bool withTextIndex, uint16_t languageId) {
    TTableDefinition def;
    // ID is assigned by the table itself, so the tables agree on ids only while they receive the
    // same appends in the same order.
    def.Fields = {Field("ID", ftInteger, 0, fstAutoInc), Field("TITEL", ftString, 80), Field("NOTIZ", ftString, 40),
                  Field("MEMO", ftBlob, 0, fstMemo)};
    if (withTextIndex) {
        def.TextIndex.FieldNumbers[0] = fTITEL;
        def.TextIndex.FieldNumbers[1] = fMEMO;
    }
    def.LanguageId = languageId;
    return def;
}

// Holds variants that differ in case or in accented letters, stop words, digits and one word of 70
// characters. Some literals are split after an escape because a hex escape swallows every hex
// digit that follows it, such as the e after \xDF.
const std::vector<std::string> Vocabulary = {
    "Ger\xFCst", "ger\xFCst", "GER\xDC" "ST", "Gerust", "Absturz", "Kante", "kante", "Leiter", "Dach",
    "\xD6" "ffnung", "offnung", "Kran", "KRAN", "kranf\xFChrer", "Stra\xDF" "e", "strasse", "the", "and", "of",
    "Bau", "Bauzaun", "1200", "\xC4rger", "arger", std::string(66, 'S') + "ende"};
const std::vector<std::string> Separators = {" ", ", ", ". ", "-", " / "};

// An unset value means the field isn't written at all, which differs from a set but empty text;
// Words can return the latter.
struct TextValues {
    std::optional<std::string> Titel, Notiz, Memo;
};

// All choices come from one random engine, so adding, removing or reordering a draw changes
// everything generated after it.
class Generator {
public:
    explicit Generator(uint32_t seed) : rng_(seed) {}
    // Gives 0 to n - 1; n must be greater than zero, since it is the divisor.
    int Pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    bool Chance(int percent) { return Pick(100) < percent; }

    // Draws 0 to maxWords words, so the result may be empty.
    std::string Words(int maxWords, size_t room) {
        std::string text;
        const int n = Pick(maxWords + 1);
        for (int i = 0; i < n; ++i) {
            if (i > 0) text += Separators[static_cast<size_t>(Pick(static_cast<int>(Separators.size())))];
            text += Vocabulary[static_cast<size_t>(Pick(static_cast<int>(Vocabulary.size())))];
        }
        // The cut can fall inside a word and so produce words that aren't in Vocabulary. Six words
        // of 70 characters exceed the 80 of TITEL, whereas a memo of 20 words reaches at most 20 *
        // 70 + 19 * 3 = 1457 and is never cut.
        if (text.size() > room) text.resize(room);
        return text;
    }
    TextValues Values() {
        TextValues v;
        if (!Chance(15)) v.Titel = Words(6, 80);
        if (!Chance(15)) v.Notiz = Words(4, 40);
        if (!Chance(30)) v.Memo = Words(20, 4000);
        return v;
    }
    // One to three words; now and then a word with a star.
    std::string Search() {
        std::string s = Words(1 + Pick(3), 200);
        // Keeps the text non-empty, which the star step below needs: with a size of 0 it would
        // call Pick(0).
        if (s.empty()) s = "Kran";
        // The comma keeps both actions under the condition. The text is cut to its first one to
        // four characters before the star is added, so "Kante" may become "Kan*" and "the Kran"
        // may become "the *", with the star standing alone.
        if (Chance(15)) s.resize(1 + static_cast<size_t>(Pick(static_cast<int>(std::min<size_t>(s.size(), 4))))), s += "*";
        return s;
    }
    std::string Atom() {
        // TITEL is listed twice so that half of the searches go to it; NOTIZ forces a read record
        // by record.
        static const char* const columns[] = {"TITEL", "TITEL", "MEMO", "NOTIZ"};
        switch (Pick(8)) {
            case 0: return "ID > " + std::to_string(Pick(200));
            case 1: return "TITEL IS NULL";
            // The search is put between quotes without escaping, so Vocabulary and Separators must
            // not contain an apostrophe.
            default: return "TEXTSEARCH('" + Search() + "' IN " + columns[Pick(4)] + ")";
        }
    }
    // Depth limits the nesting: a depth of 2 yields at most four atoms. The parentheses keep the
    // drawn structure independent of operator precedence.
    std::string Condition(int depth) {
        if (depth == 0 || Chance(40)) return Atom();
        switch (Pick(5)) {
            case 0: return "NOT (" + Condition(depth - 1) + ")";
            case 1:
            case 2: return "(" + Condition(depth - 1) + ") AND (" + Condition(depth - 1) + ")";
            default: return "(" + Condition(depth - 1) + ") OR (" + Condition(depth - 1) + ")";
        }
    }

private:
    std::mt19937 rng_;
};

class FilterTextRoutes : public TableTest, public ::testing::WithParamInterface<uint16_t> {
protected:
    // Skips unset values, so a changed record keeps its old content in those fields.
    static void Put(TDataCursor& c, uint8_t* rec, const TextValues& v) {
        if (v.Titel) c.PutFieldString(fTITEL, rec, *v.Titel);
        if (v.Notiz) c.PutFieldString(fNOTIZ, rec, *v.Notiz);
        if (v.Memo) PutMemo(c, fMEMO, rec, *v.Memo);
    }
    // The same records in every table: appends, then changes and deletes.
    void Fill(Generator& g, const std::vector<TDataCursor*>& tables, int count) {
        for (int i = 0; i < count; ++i) {
            // Drawn once outside the loop over the tables; drawing inside it would give every
            // table different records.
            const TextValues v = g.Values();
            for (TDataCursor* c : tables) {
                std::vector<uint8_t> rec = c->NewRecordBuffer();
                c->InitRecord(rec.data());
                Put(*c, rec.data(), v);
                c->AppendRecord(rec.data());
            }
        }
        for (int k = 0; k < count / 4; ++k) {
            // Record numbers start at 1, hence 1 + Pick. The position, the choice to delete and
            // the new values are all drawn before the tables are visited, so each table gets the
            // same change.
            const int32_t at = 1 + g.Pick(tables[0]->GetRecordCount());
            const bool remove = g.Chance(30);
            const TextValues v = g.Values();
            for (TDataCursor* c : tables) {
                ASSERT_TRUE(c->SetToRecNo(at));
                std::vector<uint8_t> rec = c->NewRecordBuffer();
                ASSERT_EQ(c->GetCurrentRecord(rec.data()), 0);
                ASSERT_EQ(c->GetCurrentRecord(rec.data(), true), 0);
                if (remove) {
                    c->DeleteRecord(rec.data());
                    // Goes on to the next table, which must delete the same record.
                    continue;
                }
                Put(*c, rec.data(), v);
                c->ModifyRecord(rec.data());
            }
        }
    }
    static std::vector<int32_t> Ids(TDataCursor& c) {
        std::vector<int32_t> ids;
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        // The cursor may stand anywhere after earlier steps, so reading starts from the beginning;
        // the caller's position is lost.
        c.SetToBegin();
        while (c.GetNextRecord(rec.data()) == 0) ids.push_back(c.GetFieldInt(fID, rec.data()));
        return ids;
    }
};

TEST_P(FilterTextRoutes, TextSearchesGiveTheSameRecordsThroughTheTextIndexAndByScans) {
    const uint16_t lang = GetParam();
    Create("INDEXED", TextTable(true, lang));
    Create("PLAIN", TextTable(false, lang));
    TDataCursor& indexed = NewCursor("INDEXED");
    TDataCursor& plain = NewCursor("PLAIN");
    indexed.Open();
    plain.Open();
    Generator g(lang + 4711u);
    Fill(g, {&indexed, &plain}, 240);
    // Without a filter both tables must already agree, or later differences would say nothing
    // about the filters. It also notices a Fill that stopped early, since an ASSERT there only
    // leaves Fill itself.
    ASSERT_EQ(Ids(indexed), Ids(plain));
    int served = 0, found = 0;
    for (int round = 0; round < 400; ++round) {
        const std::string text = g.Condition(2);
        // These options are varied only for the indexed table; they may affect how the filter is
        // worked out but not which records it shows.
        const bool largeSet = g.Chance(50), estimate = g.Chance(30);
        TFilter* a = nullptr;
        TFilter* b = nullptr;
        const int codeA =
            ErrorCodeOf([&] { a = indexed.AddFilter(nullptr, text, false, false, largeSet, estimate, false); });
        const int codeB = ErrorCodeOf([&] { b = plain.AddFilter(nullptr, text, false, false, false, false, false); });
        ASSERT_EQ(codeA, codeB) << text;
        ASSERT_EQ(codeA, 0) << text;
        // The plain table has no index to use, so its result is the reference read record by
        // record.
        EXPECT_EQ(b->OptimizeLevel, olScan) << text;
        if (a->OptimizeLevel != olScan) ++served;
        indexed.ActivateFilter(a);
        plain.ActivateFilter(b);
        const std::vector<int32_t> expected = Ids(plain);
        found += !expected.empty();
        ASSERT_EQ(Ids(indexed), expected) << text << " language " << lang;
        // The count is checked separately because GetRecordCount has to respect the active filter
        // too.
        ASSERT_EQ(indexed.GetRecordCount(), static_cast<int32_t>(expected.size())) << text;
        indexed.DropFilter(a);
        plain.DropFilter(b);
    }
    // Guards against a run that proves nothing: of the 400 rounds, enough must use the index and
    // enough must find records.
    EXPECT_GT(served, 120);
    EXPECT_GT(found, 150);
}

TEST_P(FilterTextRoutes, OnlySearchesTheIndexAnswersExactlyTakeItsRoute) {
    const uint16_t lang = GetParam();
    Create("INDEXED", TextTable(true, lang));
    TDataCursor& c = NewCursor("INDEXED");
    c.Open();
    // Appended in this order, the records get the ids 1 to 4 that the cases below expect.
    for (const char* titel : {"Kran und Leiter", "the Kran", "Kranf\xFChrer", "Dach"}) {
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        c.InitRecord(rec.data());
        c.PutFieldString(fTITEL, rec.data(), titel);
        // The same text in a field outside the index lets one search be checked on both routes:
        // 'Kran' finds 1 and 2 in either field.
        c.PutFieldString(fNOTIZ, rec.data(), titel);
        c.AppendRecord(rec.data());
    }
    struct Case {
        const char* text;
        uint8_t level;
        std::vector<int32_t> ids;
        // The index's route only where keys compare byte by byte.
        bool defaultLocaleOnly = false;
    };
    // All words of a search must occur, so 'Kran Dach' finds nothing, and a word without a star
    // matches only whole words: 'Kran' leaves out record 3, which 'Kran*' includes.
    const Case cases[] = {
        {"TEXTSEARCH('kran' IN TITEL)", olIndexed, {1, 2}},
        {"TEXTSEARCH('Leiter, KRAN' IN TITEL)", olIndexed, {1}},
        {"TEXTSEARCH('Kran Dach' IN TITEL)", olIndexed, {}},
        {"NOT TEXTSEARCH('Kran' IN TITEL)", olIndexed, {3, 4}},
        {"TEXTSEARCH('Kran' IN TITEL) OR TEXTSEARCH('Dach' IN TITEL)", olIndexed, {1, 2, 4}},
        // Record by record a stop word is ignored: every record holds "the".
        {"TEXTSEARCH('the' IN TITEL)", olScan, {1, 2, 3, 4}},
        {"TEXTSEARCH('the Dach' IN TITEL)", olScan, {4}},
        {"TEXTSEARCH('Kran*' IN TITEL)", olIndexed, {1, 2, 3}, true},
        {"TEXTSEARCH('kranf*' IN TITEL)", olIndexed, {3}, true},
        {"TEXTSEARCH('Lei* kra*' IN TITEL)", olIndexed, {1}, true},
        {"NOT TEXTSEARCH('Kranf* Dach' IN TITEL)", olIndexed, {1, 2, 3, 4}, true},
        // "the" is a stop word: only other words beginning with "th" count.
        {"TEXTSEARCH('th*' IN TITEL)", olIndexed, {}, true},
        {"TEXTSEARCH('Kranfuehrer*' IN TITEL)", olIndexed, {}, true},
        // A star alone, a star inside a word and two stars match no word.
        {"TEXTSEARCH('*' IN TITEL)", olScan, {}},
        {"TEXTSEARCH('Kr*n' IN TITEL)", olScan, {}},
        {"TEXTSEARCH('Kra**' IN TITEL)", olScan, {}},
        {"TEXTSEARCH('Kran' IN NOTIZ)", olScan, {1, 2}},
        {"TEXTSEARCH('Kran' IN TITEL) = FALSE", olScan, {3, 4}},
        {"TEXTSEARCH('' IN TITEL)", olScan, {1, 2, 3, 4}},
    };
    for (const Case& k : cases) {
        TFilter* f = c.AddFilter(nullptr, k.text, false, false, false, false, false);
        // Under a locale the starred searches are expected to fall back to scanning, while the ids
        // stay the same.
        const uint8_t level = k.defaultLocaleOnly && lang != 0 ? uint8_t{olScan} : k.level;
        EXPECT_EQ(f->OptimizeLevel, level) << k.text;
        c.ActivateFilter(f);
        EXPECT_EQ(Ids(c), k.ids) << k.text;
        c.DropFilter(f);
    }
}

// The names are spelled out because gtest accepts only letters, digits and underscores in them.
INSTANTIATE_TEST_SUITE_P(Locales, FilterTextRoutes,
                         ::testing::Values(uint16_t{0}, MakeLangId(LANG_GERMAN, 1)),
                         [](const auto& info) { return info.param == 0 ? std::string("Default") : std::string("German"); });

}  // namespace
