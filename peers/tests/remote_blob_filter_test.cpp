// BLOBs, filters and the further record operations give the same results
// on a local session and on a remote session against korund-server: memos
// written, read in pieces, changed and deleted (and what one side wrote
// reads the same on the other); filters through an index, by reading the
// records and by a call-back that the server asks the client about; record
// blocks, kept auto-increment values, cancelled edits and flushing.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "engine/storage/tests/storage_test_util.h"
#include "remote_scenario.h"

using namespace korund;

namespace {

using namespace korund::scenariotest;
using korund::tabletest::Field;
using korund::testutil::ErrorCodeOf;

using RemoteBlobFilterTest = RemoteScenarioFixture;

// Fields: 1 ID (auto-increment), 2 CODE string 12 (primary index), 3 NOTE memo.
TTableDefinition Notes() {
    TTableDefinition def;
    def.Fields = {Field("ID", ftInteger, 0, fstAutoInc), Field("CODE", ftString, 12), Field("NOTE", ftBlob, 0, fstMemo)};
    def.Primary.Unique = true;
    def.Primary.FieldNumbers[0] = 2;
    return def;
}

// A memo of n bytes that differs from every other length.
std::string Memo(size_t n) {
    std::string text(n, ' ');
    for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + (i * 7 + n) % 26);
    return text;
}

std::string Peek(const std::string& s) { return s.size() <= 12 ? s : s.substr(0, 6) + ".." + s.substr(s.size() - 6); }

// The memo of a record read whole and in a piece at its end (8711 with the
// bytes there are); one line.
std::string ReadMemo(TDataCursor& c, std::vector<uint8_t>& record) {
    int32_t size = -1;
    int r = c.OpenBlob(3, record.data(), size, false, 1);
    if (r != 0) return "open " + std::to_string(r);
    std::string whole(static_cast<size_t>(size), '\0');
    int32_t count = 0;
    r = c.ReadBlob(3, record.data(), count, size, reinterpret_cast<uint8_t*>(whole.data()), 0);
    std::string line = "memo " + std::to_string(size) + " " + std::to_string(r) + " " + std::to_string(count) + " " +
                       Peek(whole) + " sum " + std::to_string(std::accumulate(whole.begin(), whole.end(), 0L));
    char tail[10] = {};
    r = c.ReadBlob(3, record.data(), count, 10, reinterpret_cast<uint8_t*>(tail), std::max(0, size - 5));
    line += " tail " + std::to_string(r) + " " + std::to_string(count) + " " + std::string(tail, static_cast<size_t>(count));
    c.FreeBlob(3, record.data());
    return line;
}

std::vector<std::string> ReadAllMemos(TDataCursor& c) {
    std::vector<std::string> seen{"count " + std::to_string(c.GetRecordCount())};
    std::vector<uint8_t> record = c.NewRecordBuffer();
    c.SetToBegin();
    while (c.GetNextRecord(record.data()) == 0)
        seen.push_back(c.GetFieldString(2, record.data()) + " null " + std::to_string(record[c.FieldDescriptor(3).NullOffset]) +
                       " " + ReadMemo(c, record));
    return seen;
}

std::vector<std::string> WriteAndChangeMemos(TDataCursor& c) {
    std::vector<std::string> seen;
    std::vector<uint8_t> record = c.NewRecordBuffer();
    // Sizes around the empty memo, a block and the network's piece.
    const std::vector<size_t> sizes = {0, 1, 100, 5000, 70000};
    for (size_t i = 0; i < sizes.size(); ++i) {
        c.InitRecord(record.data());
        c.PutFieldString(2, record.data(), Code(static_cast<int>(i)));
        int32_t size = -1;
        EXPECT_EQ(c.OpenBlob(3, record.data(), size, true, 2), 0);
        const std::string memo = Memo(sizes[i]);
        EXPECT_EQ(c.WriteBlob(3, record.data(), static_cast<int32_t>(memo.size()),
                              reinterpret_cast<const uint8_t*>(memo.data()), 0),
                  0);
        c.AppendRecord(record.data());
        seen.push_back("appended " + std::to_string(c.GetRecNo()));
    }
    // The same memo opened twice is one buffer: the first free keeps it.
    c.SetToRecNo(3);
    EXPECT_EQ(c.GetCurrentRecord(record.data()), 0);
    EXPECT_EQ(c.GetCurrentRecord(record.data(), /*lock=*/true), 0);
    int32_t size = 0;
    EXPECT_EQ(c.OpenBlob(3, record.data(), size, false, 2), 0);
    EXPECT_EQ(c.OpenBlob(3, record.data(), size, false, 2), 0);
    EXPECT_EQ(c.FreeBlob(3, record.data()), 0);
    seen.push_back("after one free " + std::to_string(c.GetBlobSize(3, record.data(), size)) + " " +
                   std::to_string(size));
    EXPECT_EQ(c.TruncateBlob(3, record.data(), 3), 0);
    EXPECT_EQ(c.WriteBlob(3, record.data(), 4, reinterpret_cast<const uint8_t*>("WXYZ"), 2), 0);
    c.ModifyRecord(record.data());
    seen.push_back("modified " + std::to_string(c.GetRecNo()));
    // Cut to nothing: the memo reads as NULL.
    c.SetToRecNo(2);
    EXPECT_EQ(c.GetCurrentRecord(record.data()), 0);
    EXPECT_EQ(c.GetCurrentRecord(record.data(), /*lock=*/true), 0);
    EXPECT_EQ(c.OpenBlob(3, record.data(), size, true, 2), 0);
    EXPECT_EQ(c.TruncateBlob(3, record.data(), 0), 0);
    c.ModifyRecord(record.data());
    c.SetToRecNo(4);
    EXPECT_EQ(c.GetCurrentRecord(record.data()), 0);
    c.DeleteRecord(record.data());
    seen.push_back("deleted, at " + std::to_string(c.GetRecNo()));
    // Errors of the calls themselves.
    seen.push_back("not a blob " + std::to_string(ErrorCodeOf([&] { c.OpenBlob(2, record.data(), size); })));
    c.SetToRecNo(1);
    EXPECT_EQ(c.GetCurrentRecord(record.data()), 0);
    seen.push_back("not open " + std::to_string(ErrorCodeOf([&] { c.GetBlobSize(3, record.data(), size); })));
    const std::vector<std::string> memos = ReadAllMemos(c);
    seen.insert(seen.end(), memos.begin(), memos.end());
    return seen;
}

// The memo scenario on both sides over tables of their own.
void MemosGiveTheSameContent(TDataDirectory* localDb, TDataDirectory* remoteDb) {
    for (const char* table : {"NOTESL", "NOTESR"}) {
        TDataCursor c(localDb);
        c.SetTableName(table);
        c.SetExclusive(true);
        c.CreateTable(Notes());
    }
    std::vector<std::string> expected;
    {
        TDataCursor c(localDb);
        c.SetTableName("NOTESL");
        c.Open();
        expected = WriteAndChangeMemos(c);
    }
    ASSERT_EQ(expected.size(), 5 + 1 + 1 + 1 + 2 + 5u);
    EXPECT_EQ(expected[5], "after one free 0 100");
    EXPECT_EQ(expected[8], "not a blob " + std::to_string(KORUND_NOTABLOB));
    EXPECT_EQ(expected[9], "not open " + std::to_string(KORUND_INVALIDBLOBHANDLE));
    EXPECT_EQ(expected[10], "count 4");
    // Cut to nothing reads as NULL; cut and written over its end.
    EXPECT_EQ(expected[12].substr(0, 19), "P0001 null 0 memo 0");
    const std::string changed = Memo(100).substr(0, 2) + "WXYZ";
    EXPECT_EQ(expected[13].substr(0, 25), "P0002 null 1 memo 6 0 6 " + changed.substr(0, 1));
    EXPECT_NE(expected[13].find("tail 8711 5 " + changed.substr(1)), std::string::npos) << expected[13];
    EXPECT_EQ(expected[14].substr(0, 27), "P0004 null 1 memo 70000 0 7");
    {
        TDataCursor c(remoteDb);
        c.SetTableName("NOTESR");
        c.Open();
        EXPECT_EQ(WriteAndChangeMemos(c), expected);
    }
    // What the server stored reads the same through a local cursor, and the
    // local table through the server.
    const std::vector<std::string> stored(expected.end() - 5, expected.end());
    for (auto [database, table] : {std::pair{localDb, "NOTESR"}, std::pair{remoteDb, "NOTESL"}}) {
        SCOPED_TRACE(table);
        TDataCursor c(database);
        c.SetTableName(table);
        c.Open();
        EXPECT_EQ(ReadAllMemos(c), stored);
    }
}

TEST_P(RemoteBlobFilterTest, MemosGiveTheSameContentBothWays) { MemosGiveTheSameContent(localDb, remoteDb); }

// A server before 3.11 keeps the open BLOBs: every BLOB operation is a
// request of its own.
class OlderServerBlobTest : public RemoteScenarioFixture {
protected:
    void SetUp() override {
        ServerArgs = {"--version", "31000"};
        RemoteScenarioFixture::SetUp();
    }
};

TEST_P(OlderServerBlobTest, MemosGiveTheSameContentBothWays) {
    ASSERT_EQ(remote.ServerVersion, 31000);
    std::vector<std::string> sent;
    remote.SetTraceHandler(&sent, [](void* owner, std::string_view text) {
        if (text.rfind("Send request", 0) == 0) static_cast<std::vector<std::string>*>(owner)->emplace_back(text);
    });
    remote.RemoteTrace = true;
    MemosGiveTheSameContent(localDb, remoteDb);
    remote.RemoteTrace = false;
    // Reads, writes, cuts and sizes went to the server one by one.
    for (const char* name : {"REQUEST_OPENBLOB", "REQUEST_GETBLOB", "REQUEST_PUTBLOB", "REQUEST_TRUNCATEBLOB",
                             "REQUEST_GETBLOBSIZE", "REQUEST_FREEBLOB"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(std::any_of(sent.begin(), sent.end(),
                                [&](const std::string& line) { return line.find(name) != std::string::npos; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Connections, OlderServerBlobTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Lan" : "Internet"; });

// Every record the cursor shows, one line.
std::vector<std::string> Visible(TDataCursor& c) {
    std::vector<std::string> seen{"count " + std::to_string(c.GetRecordCount())};
    std::vector<uint8_t> record = c.NewRecordBuffer();
    c.SetToBegin();
    for (int r = c.GetNextRecord(record.data()); r == 0; r = c.GetNextRecord(record.data()))
        seen.push_back(Show(c, r, record));
    return seen;
}

// Filters through an index, by reading the records, and by a call-back;
// activated together, one taken away, all dropped.
std::vector<std::string> Filtered(TDataCursor& c) {
    std::vector<std::string> seen;
    auto add = [&](const std::string& title, const std::vector<std::string>& lines) {
        seen.push_back(title);
        seen.insert(seen.end(), lines.begin(), lines.end());
    };
    TFilter* codes = c.AddFilter(nullptr, std::string_view("CODE >= 'P0010' AND CODE < 'P0030'"), false, false,
                                 false, false, false);
    TFilter* ids = c.AddFilter(nullptr, std::string_view("ID > 20 OR NAME = 'Teil 36'"), false, false, false,
                               false, false);
    int asked = 0;
    TFilter* even = c.AddFilter(nullptr, std::nullopt, false, false, false, false, /*afterOthers=*/true,
                                [&](void*, TDataCursor& cursor, const uint8_t* record, int32_t) {
                                    ++asked;
                                    return cursor.GetFieldInt(1, record) % 2 == 0;
                                });
    seen.push_back("levels " + std::to_string(codes->OptimizeLevel) + " " + std::to_string(ids->OptimizeLevel));
    seen.push_back("inactive " + std::to_string(c.GetRecordCount()));
    c.ActivateFilter(codes);
    add("codes", Visible(c));
    c.ActivateFilter(ids);
    add("codes and ids", Visible(c));
    c.ActivateFilter(even);
    seen.push_back(std::string("asked ") + (asked > 0 ? "yes" : "no"));
    add("all three", Visible(c));
    c.DeactivateFilter(codes);
    add("ids and even", Visible(c));
    c.DropFilter(ids);
    seen.push_back("filters " + std::to_string(c.Filters().size()));
    add("even", Visible(c));
    c.ActivateFilter(nullptr);
    add("all again", Visible(c));
    // The levels as the cursor (the server) has them now.
    seen.push_back("levels asked " + std::to_string(c.GetFilterOptimizeLevel(*codes)) + " " +
                   std::to_string(c.GetFilterOptimizeLevel(*even)));
    c.DropFilter(nullptr);
    seen.push_back("filters " + std::to_string(c.Filters().size()) + " count " + std::to_string(c.GetRecordCount()));
    seen.push_back("unknown filter " + std::to_string(ErrorCodeOf([&] { c.ActivateFilter(codes); })));
    return seen;
}

TEST_P(RemoteBlobFilterTest, FiltersShowTheSameRecordsBothWays) {
    for (const char* table : {"INDEXED", "PLAIN"}) {
        SCOPED_TRACE(table);
        std::vector<std::string> expected;
        {
            TDataCursor c(localDb);
            c.SetTableName(table);
            c.Open();
            expected = Filtered(c);
        }
        EXPECT_EQ(expected[0], std::string("levels ") + (std::string(table) == "INDEXED" ? "2" : "0") + " 0");
        EXPECT_EQ(expected[1], "inactive 60");
        EXPECT_EQ(expected[3], "count 20");
        EXPECT_EQ(expected.back(), "unknown filter " + std::to_string(KORUND_NOSUCHFILTER));
        TDataCursor c(remoteDb);
        c.SetTableName(table);
        c.ReadAheadCount = 7;
        c.Open();
        EXPECT_EQ(Filtered(c), expected);
    }
}

// Record blocks to the end, a kept auto-increment value, a cancelled edit
// and a flush.
std::vector<std::string> RecordOperations(TDataCursor& c) {
    std::vector<std::string> seen;
    std::vector<uint8_t> block(static_cast<size_t>(c.RecordSize()) * 25);
    c.SetToBegin();
    for (;;) {
        int32_t count = 25;
        const int r = c.ReadRecordBlock(count, block.data());
        std::string line = "block " + std::to_string(r) + " " + std::to_string(count);
        if (count > 0) {
            std::vector<uint8_t> last(block.begin() + (count - 1) * c.RecordSize(), block.begin() + count * c.RecordSize());
            line += " last " + c.GetFieldString(2, last.data()) + " at " + std::to_string(c.GetRecNo());
        }
        seen.push_back(line);
        if (r != 0) break;
    }
    std::vector<uint8_t> record = c.NewRecordBuffer();
    c.SetSuppressAutoInc(true);
    c.InitRecord(record.data());
    c.PutFieldInt(1, record.data(), 1000);
    c.PutFieldString(2, record.data(), "Q1000");
    c.AppendRecord(record.data());
    c.SetSuppressAutoInc(false);
    c.InitRecord(record.data());
    c.PutFieldString(2, record.data(), "Q1001");
    c.AppendRecord(record.data());
    EXPECT_EQ(c.GetCurrentRecord(record.data()), 0);
    seen.push_back("next id " + std::to_string(c.GetFieldInt(1, record.data())));
    c.SetToRecNo(5);
    EXPECT_EQ(c.GetCurrentRecord(record.data()), 0);
    EXPECT_EQ(c.GetCurrentRecord(record.data(), /*lock=*/true), 0);
    c.CancelRecord();
    seen.push_back("locked after cancel " + std::to_string(c.LockedRecord()));
    c.FlushChanges(true, true);
    const std::vector<std::string> walk = Visible(c);
    seen.insert(seen.end(), walk.end() - 3, walk.end());
    return seen;
}

TEST_P(RemoteBlobFilterTest, RecordBlocksAndEditsGiveTheSameResultsBothWays) {
    Fill("BLOCKSL", true);
    Fill("BLOCKSR", true);
    std::vector<std::string> expected;
    {
        TDataCursor c(localDb);
        c.SetTableName("BLOCKSL");
        c.Open();
        expected = RecordOperations(c);
    }
    ASSERT_EQ(expected.size(), 3 + 1 + 1 + 3u);
    EXPECT_EQ(expected[2].substr(0, 18), "block 8706 10 last");
    EXPECT_EQ(expected[3], "next id 1001");
    EXPECT_EQ(expected[4], "locked after cancel 0");
    TDataCursor c(remoteDb);
    c.SetTableName("BLOCKSR");
    c.Open();
    EXPECT_EQ(RecordOperations(c), expected);
}

INSTANTIATE_TEST_SUITE_P(Connections, RemoteBlobFilterTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Lan" : "Internet"; });

}  // namespace
