// A full scan of 10^5 records through a cursor: on a local session, and on
// a remote session against korund-server on a loopback port of the same
// process, with read-ahead 1 (one request per record) and 50 (one request
// per 50 records). The server reads the same folder with its own cursors.
// The same walk through the table component (First/Next/FieldByName) on a
// local and on a remote database, with the dataset's read-ahead 1 and 50.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "bench/common/catalogue.h"
#include "bench/common/sqlite_peer.h"
#include "engine/cursor/datacursor.h"
#include "engine/sql/components/sessioncomponents.h"
#include "engine/sql/components/tablecomponent.h"
#include "engine/storage/engine.h"
#include "engine/storage/remoteclient.h"
#include "server.h"

using namespace korund;

namespace {

// The fill loop, the count check after each pass and the reported rate all use this number, so IDs
// run from 0 to 99999.
constexpr int kRows = 100000;

// The data folder with DB1/PARTS, the local session and the server, set up
// once for every run.
struct TWorld {
    std::string Root = bench::NewScratchDir("korund-remote-bench");
    TDataDirectory* Local = nullptr;
    std::unique_ptr<korund_server::TKorundServer> Server;
    // A std::thread that is still joinable when destroyed ends the program, so the destructor has
    // to join it before the members go.
    std::thread ServerThread;
    TDataSession Remote;
    TDataDirectory* RemoteDb = nullptr;

    // The steps build on each other: folders and users file first, then the engine and the filled
    // table, then the server, and last the clients that need its port.
    TWorld() {
        const std::string data = Root + "/data";
        std::filesystem::create_directories(data + "/DB1");
        std::filesystem::create_directories(Root + "/private");
        // The temporary stream closes at the end of this statement, so the line is on disk before
        // the server is given the path. Login and the session component below use the same name
        // and password.
        std::ofstream(Root + "/users") << "bench:bench\n";
        InitializeEngine();
        GetEngineSession()->SetPrivateDir(Root + "/private");
        Local = OpenDirectory(*GetEngineSession(), "DB1", data + "/DB1/");
        {
            // The block ends this cursor's life before the next one opens the same table
            // exclusively.
            TDataCursor c(Local);
            c.SetTableName("PARTS");
            c.SetExclusive(true);
            TTableDefinition def;
            def.Fields = {bench::Field("ID", ftInteger), bench::Field("CODE", ftString, 12), bench::Field("NAME", ftString, 60)};
            c.CreateTable(def);
        }
        {
            TDataCursor c(Local);
            c.SetTableName("PARTS");
            c.SetExclusive(true);
            c.Open();
            std::vector<uint8_t> record = c.NewRecordBuffer();
            // The longest values come from the last row, i = 99999: "P99999" takes 6 of the 12
            // characters of CODE, and the NAME text takes 31 + 5 = 36 of 60.
            for (int i = 0; i < kRows; ++i) {
                c.InitRecord(record.data());
                c.PutFieldInt(1, record.data(), i);
                c.PutFieldString(2, record.data(), "P" + std::to_string(i));
                c.PutFieldString(3, record.data(), "Absturzsicherung an Kanten Nr. " + std::to_string(i));
                c.AppendRecord(record.data());
            }
        }
        korund_server::TServerOptions options;
        options.DataDirectory = data;
        options.UsersFile = Root + "/users";
        Server = std::make_unique<korund_server::TKorundServer>(options);
        std::string message;
        // Start runs on this thread, so a failure is reported before a server thread exists, and
        // the port can be read afterwards.
        if (!Server->Start(message)) {
            std::fprintf(stderr, "%s\n", message.c_str());
            std::exit(1);
        }
        // Run keeps this thread busy until the destructor calls Stop and then joins.
        ServerThread = std::thread([this] { Server->Run(); });
        Remote.SetRemote(true);
        // The options set no port, so the client takes it from the started server.
        Remote.RemotePort = Server->Port();
        TRemoteClient& client = InstallRemoteClient(Remote);
        client.Connect();
        Remote.RemoteUser = "bench";
        Remote.RemotePassword = "bench";
        client.Login();
        RemoteDb = OpenDirectory(Remote, "DB1", "");
        MakeComponents();
    }

    // The table component's databases: the default session's local one
    // and one of a remote session component.
    std::unique_ptr<TKorundDatabase> LocalComponent;
    std::unique_ptr<TKorundSession> RemoteSession;
    std::unique_ptr<TKorundDatabase> RemoteComponent;

    // Names tie these objects together: the remote database finds its session through "BenchFern",
    // and Walk selects its database by the same strings. Each database gets its properties before
    // SetConnected(true).
    void MakeComponents() {
        LocalComponent = std::make_unique<TKorundDatabase>();
        LocalComponent->SetDatabaseName("BenchLokal");
        LocalComponent->SetDirectory(Root + "/data/DB1/");
        LocalComponent->SetConnected(true);
        RemoteSession = std::make_unique<TKorundSession>();
        RemoteSession->SetSessionName("BenchFern");
        RemoteSession->SetSessionType(stRemote);
        RemoteSession->SetRemotePort(Server->Port());
        RemoteSession->SetRemoteUser("bench");
        RemoteSession->SetRemotePassword("bench");
        RemoteComponent = std::make_unique<TKorundDatabase>();
        RemoteComponent->SetSessionName("BenchFern");
        RemoteComponent->SetDatabaseName("BenchFern");
        RemoteComponent->SetRemoteDatabase("DB1");
        RemoteComponent->SetConnected(true);
    }

    // Teardown runs from the clients inwards. Components and the remote directory close and log
    // out while the server still answers; then the server stops and its thread is joined, and only
    // after that do the local directory and the engine close. The folder goes last.
    ~TWorld() {
        RemoteComponent.reset();
        RemoteSession.reset();
        LocalComponent.reset();
        CloseDirectory(Remote, RemoteDb);
        GetRemoteClient(Remote)->Logout();
        Server->Stop();
        ServerThread.join();
        CloseDirectory(*GetEngineSession(), Local);
        ShutdownEngine();
        // With an error code remove_all reports a failed delete instead of throwing, and an
        // exception leaving a destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(Root, ec);
    }
};

// Built on the first call and destroyed at normal program exit, after main has returned.
TWorld& World() {
    static TWorld world;
    return world;
}

// Opening the cursor and allocating the buffer stay outside the timed loop; each iteration rewinds
// and reads the whole table. With read-ahead 50 a pass needs about 100000 / 50 = 2000 requests
// instead of 100000.
void Scan(benchmark::State& state, TDataDirectory* database, int32_t readAhead) {
    TDataCursor c(database);
    c.SetTableName("PARTS");
    c.ReadAheadCount = readAhead;
    c.Open();
    std::vector<uint8_t> record = c.NewRecordBuffer();
    for (auto _ : state) {
        c.SetToBegin();
        int64_t sum = 0;
        int n = 0;
        // Any nonzero result ends the pass, an error as well as the end of the table, so the count
        // below is what tells a broken scan from a full one.
        while (c.GetNextRecord(record.data()) == 0) {
            sum += c.GetFieldInt(1, record.data());
            ++n;
        }
        if (n != kRows) state.SkipWithError("not every record was read");
        // Without this the compiler could drop the sum, and with it the field reads.
        benchmark::DoNotOptimize(sum);
    }
    // Counting rows rather than passes makes the rate rows per second, which main compares.
    state.SetItemsProcessed(state.iterations() * kRows);
}

void LocalScan(benchmark::State& state) { Scan(state, World().Local, 1); }
void RemoteScan(benchmark::State& state) { Scan(state, World().RemoteDb, static_cast<int32_t>(state.range(0))); }

// The table component's counterpart to Scan, with the same count check and the same unit, so the
// two can be set side by side.
void Walk(benchmark::State& state, bool remote, int32_t readAhead) {
    TKorundTable t;
    if (remote) t.SetSessionName("BenchFern");
    t.SetDatabaseName(remote ? "BenchFern" : "BenchLokal");
    t.SetTableName("PARTS");
    t.ReadAhead = readAhead;
    t.Open();
    // The lookup by name happens once, outside the timing; the same field object then gives the
    // current row's value after each Next.
    platform::db::TField& id = t.FieldByName("ID");
    for (auto _ : state) {
        int64_t sum = 0;
        int n = 0;
        for (t.First(); !t.Eof(); t.Next()) {
            sum += id.AsInteger();
            ++n;
        }
        if (n != kRows) state.SkipWithError("not every record was read");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void LocalDataSetWalk(benchmark::State& state) { Walk(state, false, 1); }
void RemoteDataSetWalk(benchmark::State& state) { Walk(state, true, static_cast<int32_t>(state.range(0))); }

}  // namespace

// UseRealTime adds "/real_time" to the run's name and Arg adds its value, as in
// "RemoteScan/50/real_time". The lookups in main must spell these names exactly.
BENCHMARK(LocalDataSetWalk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RemoteDataSetWalk)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LocalScan)->Unit(benchmark::kMillisecond)->UseRealTime();
// Real time: the server works on threads of its own.
BENCHMARK(RemoteScan)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Builds the data and the server now, so that the first benchmark doesn't pay for it.
    World();
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double local = reporter.Rate("LocalScan/real_time");
    std::printf("\nRemote full scan beside the local one (ratio < 1: the remote scan is slower)\n");
    for (const char* run : {"RemoteScan/1", "RemoteScan/50"}) {
        const double remote = reporter.Rate(std::string(run) + "/real_time");
        // A line is printed only when both rates are positive, which also rules out dividing by
        // zero. For example, 200000 rows/s remote against 1000000 local gives 0.200.
        if (local > 0 && remote > 0)
            std::printf("%-16s %10.0f rows/s vs local %10.0f rows/s: ratio %.3f\n", run, remote, local, remote / local);
    }
    const double localWalk = reporter.Rate("LocalDataSetWalk/real_time");
    std::printf("\nThe table component's walk on a remote database beside the local one\n");
    for (const char* run : {"RemoteDataSetWalk/1", "RemoteDataSetWalk/50"}) {
        const double remote = reporter.Rate(std::string(run) + "/real_time");
        if (localWalk > 0 && remote > 0)
            std::printf("%-22s %10.0f rows/s vs local %10.0f rows/s: ratio %.3f\n", run, remote, localWalk,
                        remote / localWalk);
    }
    benchmark::Shutdown();
    return 0;
}
