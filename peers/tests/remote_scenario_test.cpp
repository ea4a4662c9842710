// The same cursor scenarios on a local session and on a remote session
// against korund-server over the same database folder: opening, the record
// count, scans both ways, ordinals, begin and end, and a change of
// direction in the middle of a read-ahead block give the same records, in
// index order and in natural order, with every read-ahead count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/datacursor.h"
#include "engine/cursor/tests/tabledefs.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/engine.h"
#include "engine/storage/errors.h"
#include "engine/storage/remoteclient.h"
#include "server_process.h"

using namespace korund;
using korund::servertest::TScratch;
using korund::servertest::TServerProcess;

namespace {

constexpr int RecordCount = 60;

using korund::tabletest::Field;

// Fields: 1 ID (auto-increment), 2 CODE string 12, 3 NAME string 40; the
// primary index on CODE and "ByName" on NAME, or no index (natural order).
TTableDefinition Parts(bool indexed) {
    TTableDefinition def;
    def.Fields = {Field("ID", ftInteger, 0, fstAutoInc), Field("CODE", ftString, 12), Field("NAME", ftString, 40)};
    if (indexed) {
        def.Primary.Unique = true;
        def.Primary.FieldNumbers[0] = 2;
        TIndexDesc byName;
        byName.Name = "ByName";
        byName.FieldNumbers[0] = 3;
        def.Secondaries = {byName};
    }
    return def;
}

std::string Code(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "P%04d", n);
    return buf;
}

// What a cursor shows of a record.
std::string Show(TDataCursor& c, int result, const std::vector<uint8_t>& record) {
    if (result != 0) return "result " + std::to_string(result);
    return std::to_string(c.GetRecNo()) + ":" + std::to_string(c.GetFieldInt(1, record.data())) + ":" +
           c.GetFieldString(2, record.data()) + ":" + c.GetFieldString(3, record.data());
}

// The scenario: every step's outcome, one line each.
std::vector<std::string> Walk(TDataCursor& c) {
    std::vector<std::string> seen;
    std::vector<uint8_t> record = c.NewRecordBuffer();
    seen.push_back("count " + std::to_string(c.GetRecordCount()));
    c.SetToBegin();
    for (int r = c.GetNextRecord(record.data());; r = c.GetNextRecord(record.data())) {
        seen.push_back(Show(c, r, record));
        if (r != 0) break;
    }
    for (int r = c.GetPriorRecord(record.data());; r = c.GetPriorRecord(record.data())) {
        seen.push_back(Show(c, r, record));
        if (r != 0) break;
    }
    seen.push_back("to 17 " + std::to_string(c.SetToRecNo(17)));
    seen.push_back(Show(c, c.GetCurrentRecord(record.data()), record));
    // Forward in a block, then the current record and back again.
    for (int i = 0; i < 5; ++i) seen.push_back(Show(c, c.GetNextRecord(record.data()), record));
    seen.push_back(Show(c, c.GetCurrentRecord(record.data()), record));
    for (int i = 0; i < 3; ++i) seen.push_back(Show(c, c.GetPriorRecord(record.data()), record));
    c.SetToEnd();
    seen.push_back("end " + std::to_string(c.AfterLast()));
    seen.push_back(Show(c, c.GetCurrentRecord(record.data()), record));
    seen.push_back(Show(c, c.GetPriorRecord(record.data()), record));
    seen.push_back("beyond " + std::to_string(c.SetToRecNo(RecordCount + 5)));
    return seen;
}

class RemoteScenarioTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.Path().empty());
        const std::string data = scratch.Path() + "/data";
        std::filesystem::create_directories(data + "/DB1");
        std::filesystem::create_directories(scratch.Path() + "/private");
        std::ofstream(scratch.Path() + "/users") << "anna:secret\n";
        InitializeEngine();
        local = GetEngineSession();
        local->SetPrivateDir(scratch.Path() + "/private");
        localDb = OpenDirectory(*local, "DB1", data + "/DB1/");
        Fill("INDEXED", true);
        Fill("PLAIN", false);
        ASSERT_TRUE(server.Start(data, scratch.Path() + "/users"));
        remote.SetRemote(true);
        remote.RemotePort = server.Port();
        ASSERT_TRUE(remote.SetLANConnection(GetParam()));
        client = &InstallRemoteClient(remote);
        client->Connect();
        remote.RemoteUser = "anna";
        remote.RemotePassword = "secret";
        client->Login();
        remoteDb = OpenDirectory(remote, "DB1", "");
    }

    void TearDown() override {
        if (remoteDb) CloseDirectory(remote, remoteDb);
        if (client) client->Logout();
        EXPECT_EQ(server.Stop(), 0);
        if (localDb) CloseDirectory(*local, localDb);
        ShutdownEngine();
    }

    // The records go in out of code order, so that both orders differ.
    void Fill(const std::string& table, bool indexed) {
        {
            TDataCursor c(localDb);
            c.SetTableName(table);
            c.SetExclusive(true);
            c.CreateTable(Parts(indexed));
        }
        TDataCursor c(localDb);
        c.SetTableName(table);
        c.Open();
        for (int i = 0; i < RecordCount; ++i) {
            const int n = (i * 37) % RecordCount;
            std::vector<uint8_t> record = c.NewRecordBuffer();
            c.InitRecord(record.data());
            c.PutFieldString(2, record.data(), Code(n));
            c.PutFieldString(3, record.data(), "Teil " + std::to_string(n * 3));
            c.AppendRecord(record.data());
        }
    }

    std::vector<std::string> WalkOn(TDataDirectory* database, const std::string& table, int32_t readAhead) {
        TDataCursor c(database);
        c.SetTableName(table);
        c.ReadAheadCount = readAhead;
        c.Open();
        return Walk(c);
    }

    TScratch scratch;
    TServerProcess server;
    TDataSession* local = nullptr;
    TDataDirectory* localDb = nullptr;
    TDataSession remote;
    TRemoteClient* client = nullptr;
    TDataDirectory* remoteDb = nullptr;
};

TEST_P(RemoteScenarioTest, NavigationGivesTheSameRecordsBothWays) {
    for (const char* table : {"INDEXED", "PLAIN"}) {
        SCOPED_TRACE(table);
        const std::vector<std::string> expected = WalkOn(localDb, table, 1);
        ASSERT_EQ(expected.size(), 1 + (RecordCount + 1) * 2 + 2 + 5 + 1 + 3 + 2 + 1 + 1u);
        EXPECT_EQ(expected[0], "count 60");
        for (int32_t readAhead : {1, 7, 50}) {
            SCOPED_TRACE(readAhead);
            EXPECT_EQ(WalkOn(remoteDb, table, readAhead), expected);
        }
    }
}

// Appends two records, changes the 10th record's name and deletes the 20th,
// then walks the table.
// Where the walk starts in what ChangeAndWalk gives.
constexpr size_t Walk0() { return 7; }

std::vector<std::string> ChangeAndWalk(TDataCursor& c) {
    std::vector<std::string> seen;
    std::vector<uint8_t> record = c.NewRecordBuffer();
    for (int n : {500, 7}) {
        c.InitRecord(record.data());
        c.PutFieldString(2, record.data(), Code(n) + "X");
        c.PutFieldString(3, record.data(), "Neu " + std::to_string(n));
        c.AppendRecord(record.data());
        seen.push_back("appended at " + std::to_string(c.GetRecNo()));
    }
    c.SetToRecNo(10);
    seen.push_back(Show(c, c.GetCurrentRecord(record.data()), record));
    // Locked for the edit with the image just read.
    seen.push_back(Show(c, c.GetCurrentRecord(record.data(), /*lock=*/true), record));
    c.PutFieldString(3, record.data(), "Geaendert");
    c.ModifyRecord(record.data());
    seen.push_back("modified at " + std::to_string(c.GetRecNo()));
    c.SetToRecNo(20);
    seen.push_back(Show(c, c.GetCurrentRecord(record.data()), record));
    c.DeleteRecord(record.data());
    seen.push_back("deleted, at " + std::to_string(c.GetRecNo()));
    const std::vector<std::string> walk = Walk(c);
    seen.insert(seen.end(), walk.begin(), walk.end());
    return seen;
}

TEST_P(RemoteScenarioTest, InsertEditDeleteGiveTheSameTableBothWays) {
    for (const char* table : {"INDEXED", "PLAIN"}) {
        SCOPED_TRACE(table);
        // The same changes on a copy of the table each way.
        const std::string local = std::string(table) + "L";
        const std::string remote = std::string(table) + "R";
        Fill(local, std::string(table) == "INDEXED");
        Fill(remote, std::string(table) == "INDEXED");
        std::vector<std::string> expected;
        {
            TDataCursor c(localDb);
            c.SetTableName(local);
            c.Open();
            expected = ChangeAndWalk(c);
        }
        EXPECT_EQ(expected[Walk0()], "count 61");
        auto shown = [&](const std::string& text) {
            return std::count_if(expected.begin(), expected.end(),
                                 [&](const std::string& line) { return line.find(text) != std::string::npos; });
        };
        // Forward and backward scans each show the new and the changed record.
        EXPECT_GE(shown("Neu 500"), 2);
        EXPECT_GE(shown("Geaendert"), 2);
        for (int32_t readAhead : {1, 50}) {
            SCOPED_TRACE(readAhead);
            if (readAhead == 50) Fill(remote + "2", std::string(table) == "INDEXED");
            TDataCursor c(remoteDb);
            c.SetTableName(readAhead == 50 ? remote + "2" : remote);
            c.ReadAheadCount = readAhead;
            c.Open();
            EXPECT_EQ(ChangeAndWalk(c), expected);
        }
    }
}

// Searches by key in the primary index and in "ByName": exact, nearest,
// missing, on the first characters; the walk in "ByName" order.
std::vector<std::string> Search(TDataCursor& c) {
    std::vector<std::string> seen;
    std::vector<uint8_t> record = c.NewRecordBuffer();
    auto find = [&](int field, const std::string& value, bool nearest, int fieldCount = 0, int partial = 0) {
        c.InitRecord(record.data());
        c.PutFieldString(field, record.data(), value);
        const bool found = c.FindKey(record.data(), fieldCount, nearest, partial);
        std::vector<uint8_t> at = c.NewRecordBuffer();
        seen.push_back(value + " found " + std::to_string(found) + " " + Show(c, c.GetCurrentRecord(at.data()), at));
    };
    find(2, Code(23), false);
    find(2, Code(23) + "A", true);
    find(2, Code(99), false);
    find(2, "P000", false, 0, 4);
    c.SetIndexName("ByName");
    seen.push_back("index " + std::to_string(c.IndexNumber()));
    find(3, "Teil 30", false);
    find(3, "Teil 4", true);
    const std::vector<std::string> walk = Walk(c);
    seen.insert(seen.end(), walk.begin(), walk.end());
    c.SetIndexName("");
    seen.push_back("index " + std::to_string(c.IndexNumber()));
    find(2, Code(59), false);
    return seen;
}

TEST_P(RemoteScenarioTest, SearchByKeyGivesTheSameRecordsBothWays) {
    std::vector<std::string> expected;
    {
        TDataCursor c(localDb);
        c.SetTableName("INDEXED");
        c.Open();
        expected = Search(c);
    }
    EXPECT_EQ(expected[0].substr(0, 14), "P0023 found 1 ");
    EXPECT_EQ(expected[2].substr(0, 14), "P0099 found 0 ");
    for (int32_t readAhead : {1, 50}) {
        SCOPED_TRACE(readAhead);
        TDataCursor c(remoteDb);
        c.SetTableName("INDEXED");
        c.ReadAheadCount = readAhead;
        c.Open();
        EXPECT_EQ(Search(c), expected);
    }
}

TEST_P(RemoteScenarioTest, ServerErrorsReachTheRemoteCursor) {
    TDataCursor c(remoteDb);
    c.SetTableName("MISSING");
    try {
        c.Open();
        FAIL() << "opened";
    } catch (const EKorundEngineError& e) {
        TDataCursor l(localDb);
        l.SetTableName("MISSING");
        try {
            l.Open();
        } catch (const EKorundEngineError& le) {
            EXPECT_EQ(e.ErrorCode, le.ErrorCode);
            // Both name the table's file in their own folder.
            EXPECT_EQ(std::filesystem::path(e.ErrorTableName).filename(), "MISSING.DAT");
            EXPECT_EQ(std::filesystem::path(le.ErrorTableName).filename(), "MISSING.DAT");
        }
    }
    EXPECT_FALSE(c.IsOpen());
    // The session goes on serving.
    TDataCursor ok(remoteDb);
    ok.SetTableName("PLAIN");
    ok.Open();
    EXPECT_EQ(ok.GetRecordCount(), RecordCount);
}

INSTANTIATE_TEST_SUITE_P(Connections, RemoteScenarioTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Lan" : "Internet"; });

}  // namespace
