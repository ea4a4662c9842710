// Reading a table through the dataset: numbers and texts read from the
// stored form give what the variant gives, and Locate on fields without an
// index (read in runs of records) finds the first match of the view in
// its order, with the cursor on it, unfiltered and under both filters.
#include "componentfixture.h"

#include <functional>

namespace componenttest {
namespace {

using platform::db::TLocateOptions;
using platform::db::VarToStr;

// Builds one 700-row table and checks two ways of reading it against a slower, simpler one. The
// first test walks the rows and compares each typed read of a field with the conversion of its
// variant. The second works out the expected row of a search by stepping through the view with a
// predicate, then compares Locate with it. Both start from CreateRows, which returns the table
// open, so each test positions the cursor itself. The expected rows follow from the formulas that
// derive each column from KEY, so a change to a formula also moves them.
class DataSetReadTest : public ComponentTest {
protected:
    static constexpr int kRows = 700;  // more than two blocks of the scan

    // KEY (primary index) runs against the order the rows are stored in.
    TKorundTable& CreateRows() {
        TKorundTable& t = Table("SCANROWS");
        auto& f = t.FieldDefs();
        f.Add("KEY", TFieldType::ftInteger);
        f.Add("NAME", TFieldType::ftString, 20);
        f.Add("SHORTV", TFieldType::ftSmallint);
        f.Add("WORDV", TFieldType::ftWord);
        f.Add("BIG", TFieldType::ftLargeint);
        f.Add("AMOUNT", TFieldType::ftFloat);
        f.Add("CASH", TFieldType::ftCurrency);
        f.Add("NOTE", TFieldType::ftString, 10);
        f.Add("AUTO", TFieldType::ftAutoInc);
        f.Add("CODE", TFieldType::ftString, 6);  // every value fills the field
        // Rows are appended from key 700 down to 1, while this index shows them from 1 up. A
        // search that stopped at the first stored match would therefore land on the wrong row: for
        // "Name7" it would meet key 607 before key 7.
        t.IndexDefs().Add("KEY", "KEY", platform::db::ixPrimary);
        t.CreateTable();
        t.Open();
        for (int i = 0; i < kRows; ++i) {
            const int key = kRows - i;
            t.Append();
            t.FieldByName("KEY").SetAsInteger(key);
            // Multiples of 3 get the upper-case form, so exact and case-insensitive searches can
            // be told apart. Key 7 gives "Name7", and the first "NAME7" is key 57.
            t.FieldByName("NAME").SetAsString((key % 3 ? "Name" : "NAME") + std::to_string(key % 50));
            t.FieldByName("SHORTV").SetAsInteger(key % 7 - 3);
            // 60000 to 60004 lie above the signed 16-bit range, so reading the stored word as
            // signed would show up as a negative number.
            t.FieldByName("WORDV").SetAsInteger(60000 + key % 5);
            t.FieldByName("BIG").SetAsInteger(int64_t{key} * 10000000000LL);
            t.FieldByName("AMOUNT").SetAsFloat(key * 0.5);
            // Every fourth key leaves CASH null, the first being key 4; NOTE is set just on
            // multiples of 10. The null searches rely on both gaps.
            if (key % 4) t.FieldByName("CASH").SetAsFloat(key * 0.25);
            if (key % 10 == 0) t.FieldByName("NOTE").SetAsString("Notiz" + std::to_string(key));
            const std::string digits = std::to_string(key);
            // Pads the key to five digits, so 350 becomes "K00350", exactly the six characters of
            // the field. Keys have at most three digits, so the subtraction cannot go below zero.
            t.FieldByName("CODE").SetAsString("K" + std::string(5 - digits.size(), '0') + digits);
            t.Post();
        }
        return t;
    }
};

TEST_F(DataSetReadTest, NumbersAndTextsReadFromTheStoredFormMatchTheVariant) {
    TKorundTable& t = CreateRows();
    int rows = 0;
    for (t.First(); !t.Eof(); t.Next(), ++rows) {
        for (int i = 0; i < t.FieldCount(); ++i) {
            const TField& f = t.Fields(i);
            SCOPED_TRACE(f.FieldName() + " " + std::to_string(rows));
            const TVariant v = f.Value();
            EXPECT_EQ(f.AsString(), VarToStr(v));
            // A text such as "Name7" holds no number to compare, so string fields stop after the
            // text check.
            if (f.DataType() == TFieldType::ftString) continue;
            // The cast cuts the variant to 32 bits, which matters for BIG: key 1 stores
            // 10000000000, and both sides must give 1410065408.
            EXPECT_EQ(f.AsInteger(), static_cast<int>(platform::db::VarToInt(v)));
            EXPECT_EQ(f.AsFloat(), platform::db::VarToFloat(v));
        }
    }
    EXPECT_EQ(rows, kRows);
    // Values of a record being edited, and of none.
    t.First();
    // The cursor is on key 1, the first of the view. The changed fields must read from the edited
    // record, while the untouched CASH still gives 1 * 0.25.
    t.Edit();
    t.FieldByName("SHORTV").SetAsInteger(-32768);
    t.FieldByName("NAME").Clear();
    EXPECT_EQ(t.FieldByName("SHORTV").AsInteger(), -32768);
    EXPECT_EQ(t.FieldByName("NAME").AsString(), "");
    EXPECT_EQ(t.FieldByName("CASH").AsFloat(), 0.25);
    t.Cancel();
    t.Close();
    // Keys run from 1 to 700, so this filter leaves an empty view and the reads below have no
    // current record. They must give zero or empty text.
    t.SetFilter("KEY < 0");
    t.SetFiltered(true);
    t.Open();
    ASSERT_TRUE(t.Eof());
    EXPECT_EQ(t.FieldByName("KEY").AsInteger(), 0);
    EXPECT_EQ(t.FieldByName("NAME").AsString(), "");
    EXPECT_EQ(t.FieldByName("AMOUNT").AsFloat(), 0.0);
}

TEST_F(DataSetReadTest, LocateWithoutAnIndexFindsTheFirstOfTheViewAndStandsOnIt) {
    TKorundTable& t = CreateRows();
    using Row = std::function<bool(TKorundTable&)>;
    // Reads through the variant, so the expected match does not depend on the comparison Locate
    // makes.
    auto text = [](TKorundTable& r, const char* name) { return VarToStr(r.FieldByName(name).Value()); };
    struct TCase {
        const char* fields;
        std::vector<TVariant> values;
        TLocateOptions options;
        Row matches;  // the same test on the values read as variants
    };
    const TLocateOptions ci = platform::db::loCaseInsensitive, partial = platform::db::loPartialKey;
    // Some cases have their first match far into the view. For NAME;SHORTV, key 201 has SHORTV 2
    // but is spelled "NAME1", so the first match is key 551 (551 % 50 = 1, 551 % 7 - 3 = 2).
    // AMOUNT 350 is key 700, which the filters below hide, so the same case is also run as a
    // search that fails.
    const TCase cases[] = {
        {"NAME", {TVariant(std::string("Name7"))}, 0, [&](TKorundTable& r) { return text(r, "NAME") == "Name7"; }},
        {"NAME", {TVariant(std::string("NAME7"))}, 0, [&](TKorundTable& r) { return text(r, "NAME") == "NAME7"; }},
        {"NAME", {TVariant(std::string("name7"))}, ci,
         [&](TKorundTable& r) { return platform::db::SameText(text(r, "NAME"), "name7"); }},
        {"NAME", {TVariant(std::string("Name4*"))}, partial,
         [&](TKorundTable& r) { return text(r, "NAME").rfind("Name4", 0) == 0; }},
        {"NAME", {TVariant(std::string("nAME4"))}, ci | partial,
         [&](TKorundTable& r) { return platform::db::SameText(text(r, "NAME").substr(0, 5), "nAME4"); }},
        {"NAME", {TVariant(std::string("Name7"))}, partial,  // without '*': a beginning as well
         [&](TKorundTable& r) { return text(r, "NAME").rfind("Name7", 0) == 0; }},
        {"NAME", {TVariant(std::string("zzz"))}, 0, [](TKorundTable&) { return false; }},
        {"NOTE", {TVariant(std::string(""))}, 0, [](TKorundTable& r) { return r.FieldByName("NOTE").IsNull(); }},
        {"NOTE", {TVariant{}}, 0, [](TKorundTable& r) { return r.FieldByName("NOTE").IsNull(); }},
        {"NOTE", {TVariant(std::string("*"))}, partial, [](TKorundTable&) { return true; }},
        {"SHORTV", {TVariant(int64_t{-3})}, 0, [](TKorundTable& r) { return r.FieldByName("SHORTV").AsInteger() == -3; }},
        {"WORDV", {TVariant(int64_t{60004})}, 0,
         [](TKorundTable& r) { return r.FieldByName("WORDV").AsInteger() == 60004; }},
        {"BIG", {TVariant(int64_t{6990000000000LL})}, 0,
         [](TKorundTable& r) { return r.FieldByName("KEY").AsInteger() == 699; }},
        {"AMOUNT", {TVariant(int64_t{350})}, 0,  // the last row of the view
         [](TKorundTable& r) { return r.FieldByName("KEY").AsInteger() == 700; }},
        {"AMOUNT", {TVariant(349.5)}, 0, [](TKorundTable& r) { return r.FieldByName("KEY").AsInteger() == 699; }},
        {"CASH", {TVariant{}}, 0, [](TKorundTable& r) { return r.FieldByName("CASH").IsNull(); }},
        {"AMOUNT", {TVariant(std::string("12.5"))}, 0,  // a text for a number: the general comparison
         [](TKorundTable& r) { return r.FieldByName("KEY").AsInteger() == 25; }},
        {"NAME;SHORTV", {TVariant(std::string("Name1")), TVariant(int64_t{2})}, 0,
         [&](TKorundTable& r) { return text(r, "NAME") == "Name1" && r.FieldByName("SHORTV").AsInteger() == 2; }},
        {"AUTO", {TVariant(int64_t{5})}, 0, [](TKorundTable& r) { return r.FieldByName("AUTO").AsInteger() == 5; }},
        // Texts as long as the field, a beginning of one, one longer than
        // the field and one with a zero byte.
        {"CODE", {TVariant(std::string("K00350"))}, 0, [&](TKorundTable& r) { return text(r, "CODE") == "K00350"; }},
        {"CODE", {TVariant(std::string("K0035"))}, 0, [](TKorundTable&) { return false; }},
        {"CODE", {TVariant(std::string("K0035*"))}, partial,
         [&](TKorundTable& r) { return text(r, "CODE").rfind("K0035", 0) == 0; }},
        {"CODE", {TVariant(std::string("k00350"))}, ci,
         [&](TKorundTable& r) { return platform::db::SameText(text(r, "CODE"), "k00350"); }},
        {"CODE", {TVariant(std::string("K003500"))}, 0, [](TKorundTable&) { return false; }},
        {"CODE", {TVariant(std::string("K003500*"))}, partial, [](TKorundTable&) { return false; }},
        {"CODE", {TVariant(std::string("K00\0" "350", 7))}, 0, [](TKorundTable&) { return false; }},
    };
    enum TMode { Unfiltered, Expression, CallBack };
    // The table stays open across the modes and filter settings carry over, so the order matters:
    // the unfiltered pass has to come first.
    for (TMode mode : {Unfiltered, Expression, CallBack}) {
        if (mode == Expression) {
            // Drops keys whose remainder by 7 is 0 or 1, so the view starts at key 2 and the
            // search for SHORTV -3 finds nothing.
            t.SetFilter("SHORTV > -2");
            t.SetFiltered(true);
        } else if (mode == CallBack) {
            t.SetFiltered(false);
            // The expression text is not cleared before filtering goes back on. The expected row
            // is taken from the same view, so the comparison holds whatever that view contains.
            t.SetOnFilterRecord([](TDataSet& d, bool& accept) { accept = d.FieldByName("KEY").AsInteger() % 2 == 1; });
            t.SetFiltered(true);
        }
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.fields) + " " + VarToStr(c.values[0]) + " mode " + std::to_string(mode));
            // The first match in the view and the row after it.
            int first = 0, after = 0;
            // Runs one row past the first match and then stops. Zero can mean "none" because keys
            // start at 1; after also stays 0 when the match is the last row. Unfiltered, "Name7"
            // gives first 7 and after 8.
            for (t.First(); !t.Eof() && !after; t.Next()) {
                if (first) after = t.FieldByName("KEY").AsInteger();
                else if (c.matches(t)) first = t.FieldByName("KEY").AsInteger();
            }
            // Starts on the second row, so a search that began at the cursor would miss a match on
            // the first. The "*" case matches every row and must return to key 1 from key 2 when
            // unfiltered.
            t.First();
            t.Next();
            const int start = t.FieldByName("KEY").AsInteger();
            const bool found = t.Locate(c.fields, c.values, c.options);
            EXPECT_EQ(found, first != 0);
            // A failed search must leave the cursor on the row where it started.
            EXPECT_EQ(t.FieldByName("KEY").AsInteger(), found ? first : start);
            t.Next();
            if (found) {
                // Stepping on shows that Locate placed the cursor itself in the view, not just
                // loaded the record. After a match on the last row, Next reaches the end and 0
                // equals after.
                EXPECT_EQ(t.Eof() ? 0 : t.FieldByName("KEY").AsInteger(), after);
            }
        }
    }
}

}  // namespace
}  // namespace componenttest
