// A cursor's open BLOB buffers: the buffer one BLOB gives up serves the next
// one opened, which starts as a new one whatever the one before held, and
// each open BLOB's handle and value belong to its own field.
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/tests/cursorfixture.h"

using namespace korund;
using namespace korund::cursortest;

namespace {

class BlobBuffersTest : public TableTest {};

// 1 ID auto-increment, 2 CODE string 12 (primary), 3 MEMO memo, 4 NOTE memo.
TTableDefinition TwoMemos() {
    TTableDefinition def;
    def.Fields = {Field("ID", ftInteger, 0, fstAutoInc), Field("CODE", ftString, 12), Field("MEMO", ftBlob, 0, fstMemo),
                  Field("NOTE", ftBlob, 0, fstMemo)};
    def.Primary = Index("", {2}, true);
    return def;
}

TEST_F(BlobBuffersTest, BlobsOpenedOneAfterTheOtherStartEmptyAndKeepToTheirFields) {
    Create("MEMOS", TwoMemos());
    TDataCursor& c = NewCursor("MEMOS");
    c.Open();
    struct Row {
        const char* code;
        std::vector<std::pair<int, std::string>> writes;  // field, value ("": opened, not written)
        std::string memo, note;                           // as stored, "" for NULL
    };
    const std::vector<Row> rows = {
        {"B1", {{3, "erste Notiz"}}, "erste Notiz", ""},
        {"B2", {{4, ""}, {3, "xy"}}, "xy", ""},
        {"B3", {{4, std::string(700, 'n')}}, "", std::string(700, 'n')},
        {"B4", {{3, ""}, {4, ""}}, "", ""},
        {"B5", {{4, "kurz"}, {3, std::string(1200, 'm')}}, std::string(1200, 'm'), "kurz"},
    };
    std::vector<uint8_t> rec = c.NewRecordBuffer();
    for (const Row& row : rows) {
        c.InitRecord(rec.data());
        c.PutFieldString(2, rec.data(), row.code);
        for (const auto& [field, value] : row.writes) {
            int32_t size = -1;
            ASSERT_EQ(c.OpenBlob(field, rec.data(), size), 0);
            EXPECT_EQ(size, 0) << row.code;
            if (!value.empty()) {
                ASSERT_EQ(c.WriteBlob(field, rec.data(), static_cast<int32_t>(value.size()),
                                      reinterpret_cast<const uint8_t*>(value.data()), 0),
                          0);
            }
        }
        c.AppendRecord(rec.data());
    }
    for (const Row& row : rows) {
        c.InitRecord(rec.data());
        c.PutFieldString(2, rec.data(), row.code);
        ASSERT_TRUE(c.FindKey(rec.data(), 0, false)) << row.code;
        ASSERT_EQ(c.GetCurrentRecord(rec.data()), 0);
        EXPECT_EQ(GetMemo(c, 3, rec.data()), row.memo) << row.code;
        EXPECT_EQ(GetMemo(c, 4, rec.data()), row.note) << row.code;
    }
    c.Close();
}

}  // namespace
