// Fields found by name: without regard to case, the first of two names that
// differ only in case, calculated fields behind the data fields, and names
// made again when the dataset opens with other definitions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/dataset.h"

namespace platform::db {
namespace {

class TNamedRows : public TDataSet {
public:
    explicit TNamedRows(const std::vector<std::string>& names) {
        for (const std::string& n : names) FieldDefs().Add(n, TFieldType::ftInteger);
    }

protected:
    void InternalOpen() override {}
    void InternalClose() override {}
};

TEST(FieldNames, FoundWithoutRegardToCaseAndTheFirstOfTwoSpellings) {
    struct TCase {
        std::vector<std::string> names;
        const char* asked;
        int fieldNo;  // 0: not found
    };
    const TCase cases[] = {
        {{"ID", "PID", "TEXTDAT"}, "PID", 2},
        {{"ID", "PID", "TEXTDAT"}, "pid", 2},
        {{"ID", "PID", "TEXTDAT"}, "TextDat", 3},
        {{"ID", "PID", "TEXTDAT"}, "PI", 0},
        {{"ID", "PID", "TEXTDAT"}, "", 0},
        {{"\xC4NDERUNG", "MA\xDF"}, "\xE4nderung", 1},  // CP1252 letters beyond ASCII
        {{"name", "NAME", "Name"}, "NAME", 1},           // the first of the spellings, as before
        {{"name", "NAME", "Name"}, "Name", 1},
        {{"a", "B", "A"}, "A", 1},
        // Around the count from which names are found through a hash index.
        {{"a", "b", "c", "d", "e", "f", "g", "A"}, "A", 1},
        {{"a", "b", "c", "d", "e", "f", "g", "h", "A"}, "A", 1},
        {{"a", "b", "c", "d", "e", "f", "g", "h", "i"}, "H", 8},
        {{"a", "b", "c", "d", "e", "f", "g", "h"}, "H", 8},
        {{"a", "b", "c", "d", "e", "f", "g", "h"}, "x", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.asked);
        TNamedRows rows(c.names);
        rows.Open();
        TField* f = rows.FindField(c.asked);
        EXPECT_EQ(f ? f->FieldNo() : 0, c.fieldNo);
        if (c.fieldNo) {
            EXPECT_EQ(&rows.FieldByName(c.asked), f);
        } else {
            EXPECT_THROW(rows.FieldByName(c.asked), EDatabaseError);
        }
    }
}

// Many names share their hash slots: each is still found as spelled and in
// other case, and a name of none of the fields is not.
TEST(FieldNames, EveryOneOfManyNamesFoundAsSpelledAndInOtherCase) {
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) names.push_back("Feld" + std::to_string(i));
    TNamedRows rows(names);
    rows.Open();
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(names[static_cast<size_t>(i)]);
        EXPECT_EQ(rows.FieldByName(names[static_cast<size_t>(i)]).FieldNo(), i + 1);
        EXPECT_EQ(rows.FieldByName("FELD" + std::to_string(i)).FieldNo(), i + 1);
        EXPECT_EQ(rows.FindField("Feld" + std::to_string(i + 300)), nullptr);
    }
}

TEST(FieldNames, CalculatedFieldsAndOtherDefinitionsAfterReopening) {
    TNamedRows rows({"ID", "MENGE"});
    TFieldDef calc;
    calc.Name = "Summe";
    calc.DataType = TFieldType::ftFloat;
    rows.AddCalculatedField(calc);
    rows.Open();
    ASSERT_NE(rows.FindField("SUMME"), nullptr);
    EXPECT_TRUE(rows.FindField("summe")->IsCalculated());
    EXPECT_EQ(rows.FindField("menge")->FieldNo(), 2);
    rows.Close();
    rows.FieldDefs().Clear();
    rows.FieldDefs().Add("PREIS", TFieldType::ftFloat);
    rows.ClearCalculatedFields();
    rows.Open();
    EXPECT_EQ(rows.FindField("MENGE"), nullptr);
    EXPECT_EQ(rows.FindField("SUMME"), nullptr);
    ASSERT_NE(rows.FindField("preis"), nullptr);
    EXPECT_EQ(rows.FindField("PREIS")->FieldNo(), 1);
    // A calculated field named like a data field is refused; the old fields are gone.
    rows.Close();
    calc.Name = "preis";
    rows.AddCalculatedField(calc);
    EXPECT_THROW(rows.Open(), EDatabaseError);
    EXPECT_EQ(rows.FindField("PREIS"), nullptr);
}

}  // namespace
}  // namespace platform::db
