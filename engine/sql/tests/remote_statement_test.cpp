// A statement of a remote session against a scripted server: the requests
// it sends with their items in order (parameters in a request of their own
// for servers before 3.09, inside the execution from 3.09), the server's
// call-backs answered before the reply (progress with its abort flag, the
// general call-back, notifications), the server's error with its text, a
// lost connection sent again once, and the local database following the
// server's transactions.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "engine/sql/querystatement.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/errors.h"
#include "engine/storage/fieldtypes.h"
#include "engine/storage/leio.h"
#include "engine/cursor/tests/remote_replies.h"
#include "engine/storage/tests/remote_fake.h"

using namespace korund;
using namespace korund::remotetest;

namespace {

// The fake server hands this out in Answer for each create request, so the tests can find it as
// the first item of every later request of the statement.
constexpr int32_t StatementHandle = 0x51;

// The three bytes after the kind are the live, is-source and select-star flags, here 1, 0, 0. The
// same items serve as the body of call-back 13, which announces a script's later statement.
Bytes PreparedReply(uint8_t kind) {
    return Concat({IntItem(kind, 1), IntItem(1, 1), IntItem(0, 1), IntItem(0, 1)});
}

// The time goes as an 8-byte little-endian double, the row count as 4 bytes; the cast keeps the
// count's bits unchanged.
Bytes ExecutedReply(double seconds, int32_t rows) {
    Bytes time(8);
    le::PutF64(time.data(), seconds);
    return Concat({Item(time), IntItem(static_cast<uint32_t>(rows), 4)});
}

// A call-back is a frame of its own, with its kind in the first 2 bytes, so several can be joined
// in front of one reply and reach the client in that order.
Bytes CallBack(uint16_t kind, const Bytes& items = {}) {
    return Frame(KORUND_REMOTECALLBACK, Concat({IntItem(kind, 2), items}));
}

// One integer parameter: its descriptor and value area (flag, 4 bytes).
struct TIntParam {
    std::array<uint8_t, ParamDescriptorSize> Descriptor{};
    // The flag byte 1, then 42 as a little-endian 32-bit integer: 42, 0, 0, 0.
    std::array<uint8_t, 5> Values{1, 42, 0, 0, 0};
    TIntParam() {
        Descriptor[ParamTypeOffset] = ftInteger;
        Descriptor[ParamSizeOffset] = 4;
    }
};

// Made passes the fixture's log as the owner of three call-backs, which have no captures and reach
// it only through that pointer.
struct TLog {
    std::vector<int> Percents;
    std::vector<int32_t> Notes;
    int Asked = 0;
};

class RemoteStatementTest : public ::testing::Test {
protected:
    // Connecting, logging in and opening the database run before Answer is installed. Clearing the
    // log last drops their requests, so the lists the tests compare begin with the statement's
    // own.
    void Start(int64_t version) {
        server.Version = version;
        session.SetRemote(true);
        client = &InstallRemoteClient(session, std::make_unique<TFakeTransport>(server));
        session.RemoteUser = "anna";
        session.RemotePassword = "good";
        client->Connect();
        client->Login();
        database = OpenDirectory(session, "DB1", "");
        server.Handler = [this](const TReceived& r) { return Answer(r); };
        server.Log.clear();
    }

    void TearDown() override {
        // A test's handler may hold references to locals of its body, which are gone by now.
        // Freeing the statement still sends a request, so the fixture's own handler has to be back
        // before that.
        server.Handler = [this](const TReceived& r) { return Answer(r); };
        // The statement was built on the database, so it goes before the database is closed.
        statement.reset();
        if (database) CloseDirectory(session, database, /*noRequest=*/true);
    }

    // Tests that script a few requests themselves pass the rest on to this. PreparedKind is read
    // at each prepare, so changing it affects the next statement prepared.
    TAnswer Answer(const TReceived& r) {
        switch (r.Code) {
            case REQUEST_CREATESTMT: return server.Ok(r, IntItem(StatementHandle, 4));
            case REQUEST_PREPARESTMT: return server.Ok(r, PreparedReply(PreparedKind));
            case REQUEST_EXECUTESTMT: return server.Ok(r, ExecutedReply(0.25, 5));
            default: return server.Default(r);
        }
    }

    // On a repeated call the new statement is constructed before the assignment frees the old one.
    // The returned reference is good until the next call or statement.reset().
    TQueryStatement& Made() {
        statement = std::make_unique<TQueryStatement>(database);
        statement->SetProgressCallback(&log, [](void* owner, TQueryStatement&, int percent, bool& abort) {
            auto& l = *static_cast<TLog*>(owner);
            l.Percents.push_back(percent);
            // The limit itself counts as a stop: 20 lets the execution go on, 50 or 60 would end
            // it.
            abort = percent >= 50;
        });
        // The count is raised before it is returned, so the first answer sent to the server is 1.
        statement->SetCallback(&log, [](void* owner, TQueryStatement&) { return ++static_cast<TLog*>(owner)->Asked; });
        statement->SetNotifyCallback(&log, [](void* owner, TQueryStatement&, int32_t n) {
            static_cast<TLog*>(owner)->Notes.push_back(n);
        });
        return *statement;
    }

    // The parameter and the wish for progress go together here. The check for no result cursor
    // suits statements other than a select; when the execution throws, the check is not reached.
    void Execute(TQueryStatement& s, bool withParam = true) {
        TDataCursor* result = nullptr;
        TIntParam p;
        if (withParam)
            s.Execute(result, 1, p.Descriptor, p.Values, /*progressWanted=*/true);
        else
            s.Execute(result, 0, {}, {}, /*progressWanted=*/false);
        EXPECT_EQ(result, nullptr);
    }

    uint8_t PreparedKind = skUpdate;
    // Declared before the session and so destroyed after it: the transport given to the session's
    // client works on this server.
    TFakeServer server;
    TDataSession session;
    TRemoteClient* client = nullptr;
    TDataDirectory* database = nullptr;
    std::unique_ptr<TQueryStatement> statement;
    TLog log;
};

// The form in which a received 4-byte item is compared: 0x51 becomes 51 00 00 00 in hex.
Bytes Le32(uint32_t v) {
    Bytes b;
    PutLE(b, v, 4);
    return b;
}

class RemoteStatementVersionTest : public RemoteStatementTest, public ::testing::WithParamInterface<int64_t> {};

TEST_P(RemoteStatementVersionTest, RequestsCarryTheirItemsInOrder) {
    const int64_t version = GetParam();
    Start(version);
    const std::string sql = "UPDATE T SET N = ? WHERE N > 1";
    const TIntParam p;
    const Bytes descriptor(p.Descriptor.begin(), p.Descriptor.end());
    const Bytes value(p.Values.begin(), p.Values.end());
    const Bytes handle = Le32(StatementHandle);
    TQueryStatement& s = Made();
    // Set before the prepare because the limit travels as the last item of that request.
    s.SetMaxRowCount(77);
    s.Prepare(sql);
    EXPECT_EQ(s.Kind(), skUpdate);
    EXPECT_TRUE(s.ResultLive());
    Execute(s);
    EXPECT_DOUBLE_EQ(s.ExecutionTime(), 0.25);
    EXPECT_EQ(s.RowsAffected(), 5);
    // Freed here rather than in TearDown, so that the free request is in the log when the codes
    // are compared.
    statement.reset();
    // 30800 is below the limit and gives five requests with the parameters third; from 30900 on
    // there are four.
    const bool own = version < 30900;
    std::vector<uint16_t> codes = {REQUEST_CREATESTMT, REQUEST_PREPARESTMT};
    if (own) codes.push_back(REQUEST_SETSTMTPARAMS);
    codes.insert(codes.end(), {REQUEST_EXECUTESTMT, REQUEST_FREESTMT});
    ASSERT_EQ(server.Codes(), codes);
    const std::vector<TReceived>& sent = server.Log;
    // The database's handle; then handle, text length, text, live wish and
    // row limit.
    EXPECT_EQ(sent[0].Items, (std::vector<Bytes>{Le32(7)}));
    EXPECT_EQ(sent[1].Items, (std::vector<Bytes>{handle, Le32(static_cast<uint32_t>(sql.size())),
                                                 Bytes(sql.begin(), sql.end()), {0}, Le32(77)}));
    // Count, descriptors, value areas.
    const std::vector<Bytes> params = {{1, 0}, descriptor, value};
    // The execution starts with the handle and ends with the progress byte in both forms; the
    // parameters stand between them only for the newer servers.
    std::vector<Bytes> execute = {handle};
    if (own) {
        std::vector<Bytes> alone = {handle};
        alone.insert(alone.end(), params.begin(), params.end());
        EXPECT_EQ(sent[2].Items, alone);
    } else {
        execute.insert(execute.end(), params.begin(), params.end());
    }
    execute.push_back({1});  // progress wanted
    // Counted from the end because the position shifts: index 3 of five requests, index 2 of four.
    // The free request is last in both.
    EXPECT_EQ(sent[sent.size() - 2].Items, execute);
    EXPECT_EQ(sent.back().Items, (std::vector<Bytes>{handle}));
}

// The first value takes the branch with the separate parameter request; the second is whatever
// version the client itself has.
INSTANTIATE_TEST_SUITE_P(ServerVersions, RemoteStatementVersionTest,
                         ::testing::Values(int64_t{30800}, ClientEngineVersion));

TEST_F(RemoteStatementTest, CallBacksAreAnsweredBeforeTheReplyAndAnErrorCarriesItsText) {
    Start(ClientEngineVersion);
    std::vector<std::vector<Bytes>> answers;
    int responses = 0;
    server.Handler = [&](const TReceived& r) -> TAnswer {
        // The exchange runs: execute, notification 99 and progress 20, answer 0, progress 60,
        // answer 1, general call-back, answer 1, error. The notification gets no answer, which is
        // why three answers are expected for four call-backs.
        if (r.Code == REQUEST_EXECUTESTMT)
            return {TAction::Reply, Concat({CallBack(14, IntItem(99, 4)), CallBack(12, Concat({IntItem(20, 4),
                                                                                             IntItem(0, 1)}))})};
        // Each answer of the client draws the next step. Asking to abort does not end the exchange
        // on the client's side: it still answers the general call-back and raises only when the
        // error frame arrives.
        if (r.Code == REQUEST_CALLBACKRESPONSE) {
            answers.push_back(r.Items);
            if (++responses == 1) return {TAction::Reply, CallBack(12, Concat({IntItem(60, 4), IntItem(0, 1)}))};
            if (responses == 2) return {TAction::Reply, CallBack(11)};
            return {TAction::Reply,
                    ErrorFrame(KORUND_SQLPARSE,
                               {"", "DB1", "", "", "", "Execution of the statement was aborted by the progress call-back"})};
        }
        return Answer(r);
    };
    TQueryStatement& s = Made();
    s.Prepare("UPDATE T SET N = 1");
    try {
        Execute(s);
        ADD_FAILURE() << "no error";
    } catch (const EKorundEngineError& e) {
        EXPECT_EQ(e.ErrorCode, KORUND_SQLPARSE);
        // The extra text is the last of the six strings in the error frame.
        EXPECT_EQ(e.ErrorExtraText, "Execution of the statement was aborted by the progress call-back");
    }
    // Progress 20 goes on, 60 asks to stop; the general call-back's answer.
    EXPECT_EQ(answers, (std::vector<std::vector<Bytes>>{{{0}}, {{1}}, {{1}}}));
    EXPECT_EQ(log.Percents, (std::vector<int>{20, 60}));
    EXPECT_EQ(log.Asked, 1);
    EXPECT_EQ(log.Notes, (std::vector<int32_t>{99}));
}

TEST_F(RemoteStatementTest, AStatementTheServerReceivedIsNotRunAgain) {
    Start(ClientEngineVersion);
    TQueryStatement& s = Made();
    s.Prepare("UPDATE T SET N = N + 1");
    // Drops the create and prepare requests, leaving the executions and reconnects to compare.
    server.Log.clear();
    bool dropped = false;
    server.Handler = [&](const TReceived& r) -> TAnswer {
        // Only the first execution loses its connection, after the server has logged it. The
        // client cannot know whether it ran, and sending N = N + 1 again could add 2 instead of 1.
        if (r.Code == REQUEST_EXECUTESTMT && !dropped) {
            dropped = true;
            return {TAction::Drop, {}};
        }
        return Answer(r);
    };
    try {
        Execute(s, /*withParam=*/false);
        ADD_FAILURE() << "no error";
    } catch (const EKorundEngineError& e) {
        EXPECT_EQ(e.ErrorCode, KORUND_REMOTECOMMLOST);
    }
    EXPECT_EQ(server.Codes(), (std::vector<uint16_t>{REQUEST_EXECUTESTMT})) << "the statement ran once";
    // Run again on the caller's word, it reconnects first.
    Execute(s, /*withParam=*/false);
    // The log still begins with the lost execution. After the reconnect the statement is neither
    // created nor prepared again.
    EXPECT_EQ(server.Codes(), (std::vector<uint16_t>{REQUEST_EXECUTESTMT, REQUEST_RECONNECT, REQUEST_EXECUTESTMT}));
}

TEST_F(RemoteStatementTest, ALostConnectionIsSentAgainOnceASecondFailureReachesTheCaller) {
    Start(ClientEngineVersion);
    TQueryStatement& s = Made();
    s.Prepare("UPDATE T SET N = 1");
    server.Log.clear();
    // Here the write itself fails, so the request never reaches the server and repeating it cannot
    // run the statement twice.
    server.FailWrites = 1;
    Execute(s, /*withParam=*/false);
    EXPECT_EQ(s.RowsAffected(), 5);
    // The failed write left no entry: the list starts with the reconnect, followed by the repeated
    // execution.
    EXPECT_EQ(server.Codes(), (std::vector<uint16_t>{REQUEST_RECONNECT, REQUEST_EXECUTESTMT}));
    // The single repeat takes up the first failure; the second is raised to the caller.
    server.FailWrites = 2;
    try {
        Execute(s, /*withParam=*/false);
        ADD_FAILURE() << "no error";
    } catch (const EKorundEngineError& e) {
        EXPECT_EQ(e.ErrorCode, KORUND_REMOTECOMMLOST);
    }
}

TEST_F(RemoteStatementTest, TheLocalDatabaseFollowsTheServersTransactions) {
    Start(ClientEngineVersion);
    struct TStep {
        uint8_t Kind;
        bool InTransaction;
    };
    // Each statement as the server reports it; a script announces its later
    // statements while it runs (after the one before has run).
    for (const TStep& step : {TStep{skStartTransaction, true}, TStep{skStartTransaction, true},
                              TStep{skUpdate, true}, TStep{skCommit, false}, TStep{skCommit, false},
                              TStep{skStartTransaction, true}, TStep{skRollback, false}}) {
        // The steps include a start inside a transaction and a commit outside one: the state stays
        // true after the former and false after the latter.
        SCOPED_TRACE(static_cast<int>(step.Kind));
        // Has to be set before the prepare, whose reply carries it. The text prepared below is no
        // SQL at all, so the local state can follow only the reported kind.
        PreparedKind = step.Kind;
        TQueryStatement& s = Made();
        s.Prepare("statement");
        Execute(s, /*withParam=*/false);
        EXPECT_EQ(database->InTransaction(), step.InTransaction);
    }
    // START TRANSACTION; UPDATE; COMMIT as one script.
    server.Handler = [&](const TReceived& r) -> TAnswer {
        if (r.Code == REQUEST_PREPARESTMT) return server.Ok(r, PreparedReply(skStartTransaction));
        // Both later statements are announced ahead of the final frame in one answer, so the
        // client must handle them in turn before it takes the time and row count.
        if (r.Code == REQUEST_EXECUTESTMT)
            return {TAction::Reply, Concat({CallBack(13, PreparedReply(skUpdate)),
                                            CallBack(13, PreparedReply(skCommit)),
                                            Frame(0, ExecutedReply(0, 3))})};
        return Answer(r);
    };
    std::vector<bool> during;
    TQueryStatement& s = Made();
    // Set before the prepare, because the first entry comes from it: false, as the start has not
    // run yet. The update is announced after the start, giving true, and the commit before it has
    // run, giving true again.
    s.SetPreparedCallback(&during, [](void* owner, TQueryStatement& st, uint8_t, bool, bool, bool) {
        static_cast<std::vector<bool>*>(owner)->push_back(st.Database()->InTransaction());
    });
    s.Prepare("START TRANSACTION; UPDATE T SET N = 2; COMMIT");
    Execute(s, /*withParam=*/false);
    EXPECT_EQ(s.Kind(), skCommit);
    EXPECT_EQ(during, (std::vector<bool>{false, true, true}));
    EXPECT_FALSE(database->InTransaction());
    // The server has already run these statements, so the local database must change its state
    // without sending transaction requests of its own.
    for (const TReceived& r : server.Log) {
        EXPECT_NE(r.Code, REQUEST_STARTTXN);
        EXPECT_NE(r.Code, REQUEST_COMMITTXN);
        EXPECT_NE(r.Code, REQUEST_ROLLBACKTXN);
    }
}

TEST_F(RemoteStatementTest, ASelectsResultIsTheServersCursorAsItsItemsDescribeIt) {
    Start(ClientEngineVersion);
    using korund::remotereplies::OpenReply;
    using korund::remotereplies::State;
    // Different from the statement's handle, so a mix-up of the two would show in the checks.
    constexpr int32_t ResultHandle = 0x77;
    // Prepared: kind, live, is-source, select-star, then the cursor:
    // handle, table, exclusive, in-memory, temporary, query result, source.
    const Bytes info = Concat({IntItem(ResultHandle, 4), TextItem("00001"), IntItem(1, 1), IntItem(0, 1),
                               IntItem(1, 1), IntItem(1, 1), IntItem(0, 1)});
    server.Handler = [&](const TReceived& r) -> TAnswer {
        switch (r.Code) {
            case REQUEST_PREPARESTMT:
                return server.Ok(r, Concat({IntItem(skSelect, 1), IntItem(0, 1), IntItem(0, 1), IntItem(0, 1), info}));
            case REQUEST_OPENCURSOR: return server.Ok(r, OpenReply());
            case REQUEST_EXECUTESTMT:
                // For a select the execution's reply goes on after time and rows with the cursor's
                // state and its index.
                return server.Ok(r, Concat({ExecutedReply(0.5, 3), State(1, 1, 3, true, false),
                                            IntItem(NaturalOrderIndex, 1)}));
        }
        return Answer(r);
    };
    TQueryStatement& s = Made();
    s.Prepare("SELECT N FROM T");
    TDataCursor* result = nullptr;
    // Called directly, since the fixture's Execute expects no result cursor.
    s.Execute(result, 0, {}, {}, false);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result, s.RemoteResult());
    EXPECT_EQ(s.RemoteResultDatabaseName(), "Remote_Query");
    EXPECT_EQ(result->ServerHandle(), ResultHandle);
    EXPECT_EQ(result->TableName(), "00001");
    // These flags come from the prepared items: exclusive 1, query result 1, source 0.
    EXPECT_TRUE(result->Exclusive());
    EXPECT_TRUE(result->IsQueryResult);
    EXPECT_FALSE(result->IsQuerySource);
    EXPECT_EQ(result->GetRecordCount(), 3);
    EXPECT_EQ(s.RowsAffected(), 3);
    // The database "Remote_Query" opened, the server's cursor opened without
    // a create request; freeing the statement sends no close for it.
    statement.reset();
    std::vector<uint16_t> codes = server.Codes();
    // The database and the cursor are opened between the prepare and the execution requests, so
    // the execution's reply finds a cursor to put its state into.
    EXPECT_EQ(codes, (std::vector<uint16_t>{REQUEST_CREATESTMT, REQUEST_PREPARESTMT, REQUEST_OPENDATADIR,
                                            REQUEST_OPENCURSOR, REQUEST_EXECUTESTMT, REQUEST_FREESTMT,
                                            REQUEST_CLOSEDATADIR}));
    EXPECT_EQ(server.Log[2].Items, (std::vector<Bytes>{Bytes{'R', 'e', 'm', 'o', 't', 'e', '_', 'Q', 'u', 'e', 'r', 'y'}}));
    // Only the first two items of the open request are checked; at() makes a shorter request fail
    // the test instead of reading past its end.
    EXPECT_EQ(server.Log[3].Items.at(0), Le32(ResultHandle));
    EXPECT_EQ(server.Log[3].Items.at(1), (Bytes{'0', '0', '0', '0', '1'}));
}

}  // namespace
