// IN lists long enough to be held as one list of constants answer as the
// same constants written as short lists joined by OR (each short list a
// node per constant): the same rows with and without an index, NOT IN,
// NULLs, numbers of other types, texts turned into dates, and the same
// messages for constants of the wrong type.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/cursor/datacursor.h"
#include "engine/cursor/expconstants.h"
#include "sqlrows.h"

namespace korund::sqltest {
namespace {

class ConstantListTest : public SqlRowsTest {
protected:
    // T<s> (ID char(8), N integer, F float, D date) with the same 120 rows
    // (F whole for even rows)
    // for s = I (indexes on ID, N and D) and s = N (none); every tenth row
    // has NULLs.
    void SetUp() override {
        SqlRowsTest::SetUp();
        for (const std::string s : {"I", "N"}) {
            ASSERT_EQ(Run("create table T" + s + " (ID char(8), N integer, F float, D date)"), "");
            for (int i = 0; i < 120; ++i) {
                const bool nulls = i % 10 == 9;
                const std::string id = (i % 3 == 0 ? "a" : "A") + std::to_string(i) + (i % 7 == 0 ? " x" : "");
                const std::string day = "'2024-03-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) + "'";
                ASSERT_EQ(Run("insert into T" + s + " values (" + (nulls ? "NULL" : "'" + id + "'") + ", " +
                              (nulls ? "NULL" : std::to_string(i * 3 - 100)) + ", " +
                              (nulls ? "NULL" : std::to_string(i) + (i % 2 ? ".5" : "")) + ", " + (nulls ? "NULL" : day) + ")"),
                          "");
            }
        }
        ASSERT_EQ(Run("create index TID on TI (ID)"), "");
        ASSERT_EQ(Run("create index TN on TI (N)"), "");
        ASSERT_EQ(Run("create index TD on TI (D)"), "");
    }

    // Every row of the SELECT, fields separated by "|" ("-" for NULL),
    // sorted and joined by blanks; or the error.
    std::string Select(const std::string& sql) {
        statement = std::make_unique<TQueryStatement>(database);
        std::vector<std::string> rows;
        try {
            statement->Prepare(sql);
            TDataCursor* result = nullptr;
            statement->Execute(result, 0, {}, {}, false);
            std::vector<uint8_t> record = result->NewRecordBuffer();
            result->SetToBegin();
            uint8_t value[256];
            while (result->GetNextRecord(record.data()) == 0) {
                std::string row;
                for (int n = 1; n <= result->FieldCount(); ++n)
                    row += (n > 1 ? "|" : "") + (result->GetField(n, record.data(), value)
                                                     ? result->GetFieldString(n, record.data())
                                                     : std::string("-"));
                rows.push_back(row);
                if (rows.size() > 1000) return "endless rows";
            }
        } catch (const EKorundEngineError& e) {
            return "error " + std::to_string(e.ErrorCode) + ": " + e.ErrorExtraText;
        }
        std::sort(rows.begin(), rows.end());
        std::string out;
        for (const std::string& r : rows) out += (out.empty() ? "" : " ") + r;
        return out;
    }

    // "column [NOT] IN (...)" over the values, once as one list and once as
    // lists of at most 8 joined by OR (AND for NOT IN).
    static std::pair<std::string, std::string> Conditions(const std::string& column, bool negated,
                                                          const std::vector<std::string>& values) {
        const std::string in = negated ? " not in (" : " in (";
        std::string whole = column + in;
        std::string parts;
        for (size_t i = 0; i < values.size(); ++i) {
            whole += (i ? ", " : "") + values[i];
            if (i % 8 == 0) parts += (i ? std::string(negated ? ") and " : ") or ") : "(") + column + in;
            else parts += ", ";
            parts += values[i];
        }
        return {whole + ")", parts + "))"};
    }
};

std::vector<std::string> Numbers(int64_t from, int64_t step, int count, const std::string& suffix = "") {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(std::to_string(from + i * step) + suffix);
    return out;
}

TEST_F(ConstantListTest, LongListsFindTheRowsOfShortOnes) {
    std::vector<std::string> ids;
    for (int i = 0; i < 60; ++i) ids.push_back("'" + std::string(i % 2 ? "a" : "A") + std::to_string(i * 2) + "'");
    ids.push_back("'a0 x'");
    ids.push_back("'a0'");
    ids.push_back("'A7 x'");
    std::vector<std::string> dates;
    for (int d = 1; d <= 40; d += 1) dates.push_back("'2024-03-" + std::string(d < 10 ? "0" : "") + std::to_string(d % 31 + 1) + "'");
    const struct {
        const char* Column;
        std::vector<std::string> Values;
    } cases[] = {
        {"ID", ids},
        {"N", Numbers(-100, 6, 50)},
        {"N", Numbers(-100, 5, 50, ".0")},                         // floats against integers
        {"N", Numbers(2147483000, 100, 40)},                       // large integers (no row has one)
        {"F", Numbers(0, 2, 40)},                                  // integers against floats
        {"F", Numbers(0, 3, 40, ".5")},
        {"D", dates},                                              // texts turned into dates
        {"N + 1", Numbers(-99, 3, 40)},                            // an expression
    };
    for (const auto& c : cases) {
        for (const bool negated : {false, true}) {
            const auto [whole, parts] = Conditions(c.Column, negated, c.Values);
            for (const std::string s : {"I", "N"}) {
                const std::string from = "select ID, N, F, D from T" + s + " where ";
                const std::string expected = Select(from + parts);
                EXPECT_EQ(Select(from + whole), expected) << whole << " on T" << s;
                EXPECT_EQ(expected.rfind("error", 0), std::string::npos) << expected;
                if (c.Values[0] != "2147483000") {
                    EXPECT_FALSE(expected.empty()) << whole;
                }
            }
        }
    }
}

TEST_F(ConstantListTest, ListsOfMixedKindsAndWrongTypes) {
    std::vector<std::string> ids;
    for (int i = 0; i < 40; ++i) ids.push_back("'A" + std::to_string(i) + "'");
    auto list = [](std::vector<std::string> values, const std::string& last) {
        std::string out;
        values.push_back(last);
        for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + values[i];
        return out;
    };
    // A value of another kind after the long list: the constants become
    // single nodes again and every one is compared.
    EXPECT_EQ(Select("select ID from TN where ID in (" + list(ids, "'a3' || ''") + ")"),
              Select("select ID from TN where ID in ('a3') or ID in (" + list(ids, "'A0'") + ")"));
    const std::string numbers40 = list(Numbers(-100, 3, 40), "-97");
    EXPECT_EQ(Select("select ID, N from TN where N in (" + numbers40 + ")"),
              Select("select ID, N from TN where N >= -100 and N <= 17"));
    // NULL meets the NULLs of the column.
    EXPECT_EQ(Select("select ID, N from TN where N in (" + list(Numbers(-100, 3, 40), "NULL") + ")"),
              Select("select ID, N from TN where N >= -100 and N <= 17 or N is null"));
    // Constants that cannot meet the column: the message of the first, as
    // for a short list.
    const std::string numbers = list(Numbers(7, 1, 40), "8");
    EXPECT_EQ(Select("select ID from TN where ID in (" + numbers + ")"),
              Select("select ID from TN where ID in (7, 8)"));
    EXPECT_NE(Select("select ID from TN where ID in (7, 8)").rfind("error", 0), std::string::npos);
    EXPECT_EQ(Select("select ID from TN where N in (" + list(ids, "'x'") + ")"),
              Select("select ID from TN where N in ('A0', 'x')"));
    EXPECT_EQ(Select("select ID from TN where D in (" + list(ids, "'x'") + ")"),
              Select("select ID from TN where D in ('A0', 'x')"));
}

// The list is one node: its constants are not each a node of the tree.
TEST_F(ConstantListTest, LongListsAreHeldAsOneList) {
    std::string sql = "select ID from TN where ID in (";
    for (int i = 0; i < 1000; ++i) sql += (i ? ", '" : "'") + std::to_string(i) + "'";
    EXPECT_EQ(Select(sql + ")"), "");
    EXPECT_EQ(Select(sql + ", 'A1')"), "A1");
}

}  // namespace
}  // namespace korund::sqltest
