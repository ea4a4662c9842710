// Damaged table files: header values that the files' sizes contradict, and
// BLOB chains that leave the file, are the engine's damage errors (8961 for
// a header, 8963 for a BLOB), never a wrong record count or a "changed by
// another user".
#include <fstream>
#include <functional>

#include "engine/cursor/tests/cursorfixture.h"
#include "engine/storage/blobfile.h"
#include "engine/storage/leio.h"

using namespace korund;
using namespace korund::cursortest;

namespace {

// Builds a small table with memos, overwrites single 32-bit values in its closed files and checks
// which error code a full read then gives. SetUp writes and closes the table for each test.
// ReadI32 keeps the old value, Patch puts in the wrong one, and OpenAndRead turns the outcome into
// a code. The loops then restore the old value and expect 0 again, so that each case starts from
// intact files.
constexpr int Rows = 12;
constexpr size_t MemoBytes = 1400;  // three blocks of 512
// Must follow MemoBytes: 1400 bytes exceed two blocks (1024) and fit in three (1536). The chain
// cases step from memo to memo with it.
constexpr int BlocksPerMemo = 3;

TTableDefinition Notizen() {
    TTableDefinition def;
    // Field numbers count from 1 in this order, so the memo is field 3 in the calls below.
    def.Fields = {Field("KEY", ftInteger), Field("NAME", ftString, 20), Field("MEMO", ftBlob, 0, fstMemo)};
    def.Primary = Index("", {1}, true);
    return def;
}

void Patch(const std::string& file, int64_t offset, int32_t value) {
    // Opening with in and out together keeps the existing content; out alone would empty the file.
    // The stream closes on return, so the bytes are written before the engine opens the table.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    uint8_t b[4];
    le::PutI32(b, value);
    f.seekp(offset);
    f.write(reinterpret_cast<const char*>(b), 4);
}

int32_t ReadI32(const std::string& file, int64_t offset) {
    std::ifstream f(file, std::ios::binary);
    // Zeroed so that a file that cannot be opened gives 0.
    uint8_t b[4] = {};
    f.seekg(offset);
    f.read(reinterpret_cast<char*>(b), 4);
    return le::I32(b);
}

class DamagedFiles : public TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        Create("NOTIZ", Notizen());
        TDataCursor& c = NewCursor("NOTIZ");
        c.Open();
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        for (int i = 1; i <= Rows; ++i) {
            c.InitRecord(rec.data());
            c.PutFieldInt(1, rec.data(), i);
            c.PutFieldString(2, rec.data(), std::string("N").append(std::to_string(i)));
            PutMemo(c, 3, rec.data(), std::string(MemoBytes, static_cast<char>('a' + i)));
            c.AppendRecord(rec.data());
        }
        // The table is closed and its cursor freed before any test patches the files behind the
        // engine's back.
        c.Close();
        cursors.clear();
    }
    std::string File(const char* ext) const { return path + "/NOTIZ" + ext; }

    // Opens the table, counts its records and reads every memo; the engine
    // error code, or 0.
    int OpenAndRead() {
        return ErrorCodeOf([&] {
            // The cursor lives inside the lambda, so it is also destroyed when a call raises, and
            // the next OpenAndRead opens the table anew.
            TDataCursor c(database);
            c.SetTableName("NOTIZ");
            c.Open();
            c.SelectIndex(NaturalOrderIndex);
            const int32_t count = c.GetRecordCount();
            std::vector<uint8_t> rec = c.NewRecordBuffer();
            c.SetToBegin();
            int32_t seen = 0;
            while (c.GetNextRecord(rec.data()) == 0) {
                ++seen;
                int32_t size = 0;
                const int r = c.OpenBlob(3, rec.data(), size, false, 1);
                // OpenBlob can report damage by its return value; raising it gives ErrorCodeOf one
                // path for both kinds of failure.
                if (r != 0) RaiseError(static_cast<uint16_t>(r));
                c.FreeBlob(3, rec.data());
            }
            c.Close();
            // Any nonzero result of GetNextRecord ends the loop, so a walk that stops early shows
            // up here as a mismatch.
            if (seen != count) RaiseError(KORUND_RECNOTFOUND);  // stands for a wrong count
        });
    }

    // The record buffer offset of the memo's reference in slot n of the data file.
    int64_t MemoReferenceOffset(int n) {
        TDataCursor c(database);
        c.SetTableName("NOTIZ");
        c.Open();
        const int64_t base = c.Table()->DataFile().DataOffset();
        const int64_t size = c.RecordSize();
        // Slots count from 1: slot 5 starts four record sizes after the base. The 1 added at the
        // end steps over the field's NULL flag byte to the reference itself.
        const int64_t at = base + (n - 1) * size + c.FieldDescriptor(3).NullOffset + 1;
        c.Close();
        return at;
    }
};

TEST_F(DamagedFiles, TheUndamagedTableReads) { EXPECT_EQ(OpenAndRead(), 0); }

TEST_F(DamagedFiles, HeaderValuesThatTheFileSizesContradictAreADamagedHeader) {
    struct Case {
        const char* what;
        const char* ext;
        int64_t offset;
        // Computes the damaged value from the stored one, so a case can be off by one without
        // knowing the true value.
        std::function<int32_t(int32_t)> value;
    };
    const Case cases[] = {
        {"record count beyond the records", ".IDX", 3974, [](int32_t v) { return v + 100; }},
        {"record count one too many", ".IDX", 3974, [](int32_t v) { return v + 1; }},
        {"negative record count", ".IDX", 3974, [](int32_t) { return -3; }},
        {"index pages beyond the file", ".IDX", 9, [](int32_t v) { return v + 5000; }},
        {"blob blocks beyond the file", ".BLB", bho::NextBlock, [](int32_t v) { return v + 5000; }},
        {"blob free chain beyond the blocks", ".BLB", bho::FreeHead, [](int32_t v) { return v + 5000; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = File(c.ext);
        const int32_t old = ReadI32(file, c.offset);
        Patch(file, c.offset, c.value(old));
        EXPECT_EQ(OpenAndRead(), KORUND_HEADERCORRUPT);
        Patch(file, c.offset, old);
        EXPECT_EQ(OpenAndRead(), 0);
    }
}

TEST_F(DamagedFiles, ABlobChainThatLeavesTheFileIsADamagedBlob) {
    const int64_t ref = MemoReferenceOffset(5);
    const int32_t first = ReadI32(File(".DAT"), ref);
    // Stops the test on an empty reference, since block 0 would put the offset below one block too
    // early.
    ASSERT_GT(first, 0);
    // Blocks count from 1 after the header: for first = 13, the link lies in the block 12 * 512 =
    // 6144 bytes behind it.
    const int64_t next = BlobHeaderSize + static_cast<int64_t>(first - 1) * 512 + static_cast<int64_t>(bbo::NextBlock);
    struct Case {
        const char* what;
        std::string file;
        int64_t offset;
        int32_t value;
    };
    // With memos stored one after another, memo 5 starts at block 13: 13 + 9 + 1 = 23 is the
    // middle block of memo 8, and 13 + 3 = 16 the first of memo 6. Both lie inside the file, so a
    // bounds check alone would not notice them.
    const Case cases[] = {
        {"first block beyond the file", File(".DAT"), ref, first + 5000},
        {"next block beyond the file", File(".BLB"), next, first + 5000},
        {"next block negative", File(".BLB"), next, -7},
        {"a block of another memo", File(".BLB"), next, first + 3 * BlocksPerMemo + 1},
        {"first block of another memo", File(".DAT"), ref, first + BlocksPerMemo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t old = ReadI32(c.file, c.offset);
        Patch(c.file, c.offset, c.value);
        EXPECT_EQ(OpenAndRead(), KORUND_MEMOCORRUPT);
        Patch(c.file, c.offset, old);
        EXPECT_EQ(OpenAndRead(), 0);
    }
}

TEST_F(DamagedFiles, ABlobFileCutShortIsADamagedHeader) {
    // Takes off three blocks, one memo's worth, while the header keeps its old block count.
    std::filesystem::resize_file(File(".BLB"), std::filesystem::file_size(File(".BLB")) - 3 * 512);
    EXPECT_EQ(OpenAndRead(), KORUND_HEADERCORRUPT);
}

}  // namespace
