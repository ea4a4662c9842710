/*
 * Sets up a scratch database folder and runs one scripted cursor walk over it, directly and
 * through a server process, so that the outcomes can be compared as lists of text. SetUp fills the
 * tables through the local session, then starts the server on the same folder and logs a remote
 * session in. Walk drives a cursor and Show turns a read into a line, so position and contents are
 * compared together. TearDown goes back in the opposite order, and null pointers tell it which
 * steps SetUp never reached.
 */
#pragma once
// A local and a remote session over the same database folder (the remote
// one served by korund-server, started on a free port), the tables both
// scenario tests fill, and what a cursor shows of a record.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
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

namespace korund::scenariotest {

using korund::servertest::TScratch;
using korund::servertest::TServerProcess;

constexpr int RecordCount = 60;

using korund::tabletest::Field;

// Fields: 1 ID (auto-increment), 2 CODE string 12, 3 NAME string 40; the
// primary index on CODE and "ByName" on NAME, or no index (natural order).
inline TTableDefinition Parts(bool indexed) {
    TTableDefinition def;
    def.Fields = {Field("ID", ftInteger, 0, fstAutoInc), Field("CODE", ftString, 12), Field("NAME", ftString, 40)};
    if (indexed) {
        // A CODE already in an indexed table cannot be appended again, so a test that adds records
        // there has to make up new codes.
        def.Primary.Unique = true;
        def.Primary.FieldNumbers[0] = 2;
        TIndexDesc byName;
        byName.Name = "ByName";
        byName.FieldNumbers[0] = 3;
        def.Secondaries = {byName};
    }
    return def;
}

// Zero padding makes text order equal number order, P0009 before P0010, up to 9999. The names Fill
// writes are not padded and sort differently: Teil 102 comes before Teil 12.
inline std::string Code(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "P%04d", n);
    return buf;
}

// What a cursor shows of a record.
inline std::string Show(TDataCursor& c, int result, const std::vector<uint8_t>& record) {
    // The caller's read is an argument, so it has finished before GetRecNo is asked here. After a
    // failed read the buffer is left out of the line.
    if (result != 0) return "result " + std::to_string(result);
    return std::to_string(c.GetRecNo()) + ":" + std::to_string(c.GetFieldInt(1, record.data())) + ":" +
           c.GetFieldString(2, record.data()) + ":" + c.GetFieldString(3, record.data());
}

// The scenario: every step's outcome, one line each.
inline std::vector<std::string> Walk(TDataCursor& c) {
    std::vector<std::string> seen;
    std::vector<uint8_t> record = c.NewRecordBuffer();
    seen.push_back("count " + std::to_string(c.GetRecordCount()));
    c.SetToBegin();
    // The failing read is recorded before the loop ends, so 60 records give 61 lines.
    for (int r = c.GetNextRecord(record.data());; r = c.GetNextRecord(record.data())) {
        seen.push_back(Show(c, r, record));
        if (r != 0) break;
    }
    // Starts where the forward scan ran off the end, without SetToEnd, so the last record has to
    // come back first.
    for (int r = c.GetPriorRecord(record.data());; r = c.GetPriorRecord(record.data())) {
        seen.push_back(Show(c, r, record));
        if (r != 0) break;
    }
    seen.push_back("to 17 " + std::to_string(c.SetToRecNo(17)));
    seen.push_back(Show(c, c.GetCurrentRecord(record.data()), record));
    // Forward in a block, then the current record and back again.
    for (int i = 0; i < 5; ++i) seen.push_back(Show(c, c.GetNextRecord(record.data()), record));
    // Five steps from 17 lead to 22, and the three steps back then end on 19.
    seen.push_back(Show(c, c.GetCurrentRecord(record.data()), record));
    for (int i = 0; i < 3; ++i) seen.push_back(Show(c, c.GetPriorRecord(record.data()), record));
    c.SetToEnd();
    seen.push_back("end " + std::to_string(c.AfterLast()));
    seen.push_back(Show(c, c.GetCurrentRecord(record.data()), record));
    seen.push_back(Show(c, c.GetPriorRecord(record.data()), record));
    seen.push_back("beyond " + std::to_string(c.SetToRecNo(RecordCount + 5)));
    return seen;
}

class RemoteScenarioFixture : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.Path().empty());
        // The server gets this parent folder, while the local session opens DB1 inside it, so both
        // reach the same files.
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
        ASSERT_TRUE(server.Start(data, scratch.Path() + "/users", ServerArgs));
        remote.SetRemote(true);
        remote.RemotePort = server.Port();
        ASSERT_TRUE(remote.SetLANConnection(GetParam()));
        client = &InstallRemoteClient(remote);
        client->Connect();
        // The name and password must match the line written to the users file above, and Login
        // needs them set first.
        remote.RemoteUser = "anna";
        remote.RemotePassword = "secret";
        client->Login();
        remoteDb = OpenDirectory(remote, "DB1", "");
    }

    void TearDown() override {
        // Runs after a SetUp that stopped early too, hence the null checks. The remote directory
        // is closed and the client logged out while the server still runs.
        if (remoteDb) CloseDirectory(remote, remoteDb);
        if (client) client->Logout();
        EXPECT_EQ(server.Stop(), 0);
        if (localDb) CloseDirectory(*local, localDb);
        ShutdownEngine();
    }

    // The records go in out of code order, so that both orders differ.
    void Fill(const std::string& table, bool indexed) {
        {
            // The block ends the exclusive cursor before the second one opens the table for
            // filling.
            TDataCursor c(localDb);
            c.SetTableName(table);
            c.SetExclusive(true);
            c.CreateTable(Parts(indexed));
        }
        TDataCursor c(localDb);
        c.SetTableName(table);
        c.Open();
        for (int i = 0; i < RecordCount; ++i) {
            // 37 and 60 share no factor, so i from 0 to 59 gives each n once: 0, 37, 14, 51 and so
            // on.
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

    // Further arguments of korund-server (set before SetUp).
    std::vector<std::string> ServerArgs;
    // Declared before server, so it is destroyed after it.
    TScratch scratch;
    TServerProcess server;
    TDataSession* local = nullptr;
    TDataDirectory* localDb = nullptr;
    TDataSession remote;
    TRemoteClient* client = nullptr;
    TDataDirectory* remoteDb = nullptr;
};

}  // namespace korund::scenariotest
