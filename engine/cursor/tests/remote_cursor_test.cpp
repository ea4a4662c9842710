// A cursor of a remote session against a scripted server: the requests it
// sends (codes and items in order), the server's call-backs answered before
// the reply of the request they interrupt, record blocks of the read-ahead,
// a lost connection sent again once, and malformed reply blocks refused.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/cursor/cursorremote.h"
#include "engine/cursor/datacursor.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/errors.h"
#include "engine/storage/tests/remote_fake.h"
#include "engine/storage/tests/storage_test_util.h"

using namespace korund;
using namespace korund::remotetest;

namespace {

using korund::testutil::ErrorCodeOf;

constexpr int32_t CursorHandle = 33;
constexpr uint16_t RecordSize = 5;  // null flag and a 4-byte integer

// The items of a cursor state.
Bytes State(int32_t sequence, int32_t record, int32_t count, bool bof, bool eof) {
    Bytes key;
    PutLE(key, static_cast<uint32_t>(record), 4);
    return Concat({IntItem(static_cast<uint32_t>(sequence), 4), IntItem(static_cast<uint32_t>(record), 4),
                   IntItem(static_cast<uint32_t>(count), 4), Item(Bytes(RemoteCountersSize, 0)), Item(key),
                   IntItem(bof, 1), IntItem(eof, 1)});
}

Bytes Record(int32_t value) {
    Bytes b{1};
    PutLE(b, static_cast<uint32_t>(value), 4);
    return b;
}

// The reply of an open: the headers of a table of one integer field in
// natural order, the cursor on the first of three records.
Bytes OpenReply() {
    TDataHeader data;
    data.SetU16(dho::FieldCount, 1);
    data.SetU16(dho::RecordSize, RecordSize);
    TFieldDesc field;
    field.Name = "N";
    field.FieldNo = 1;
    field.FieldType = ftInteger;
    field.PhysicalSize = 4;
    field.NullOffset = 0;
    TIndexHeader index;
    index.InitNew();
    index.SetNoPrimaryKey(true);
    const auto fieldImage = field.ToBytes();
    return Concat({IntItem(0, 1), IntItem(0, 1), Item(Bytes(data.Bytes.begin(), data.Bytes.end())),
                   Item(Bytes(fieldImage.begin(), fieldImage.end())), Item(Bytes(index.Bytes.begin(), index.Bytes.end())),
                   Item(Bytes(BlobHeaderSize, 0)), State(1, 1, 3, true, false), IntItem(NaturalOrderIndex, 1)});
}

class RemoteCursorTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.Version = ClientEngineVersion;
        session.SetRemote(true);
        auto t = std::make_unique<TFakeTransport>(server);
        client = &InstallRemoteClient(session, std::move(t));
        session.RemoteUser = "anna";
        session.RemotePassword = "good";
        client->Connect();
        client->Login();
        database = OpenDirectory(session, "DB1", "");
        server.Handler = [this](const TReceived& r) { return Answer(r); };
        server.Log.clear();
    }

    void TearDown() override {
        // The tests' handlers refer to their own locals.
        server.Handler = [this](const TReceived& r) { return Answer(r); };
        cursor.reset();
        CloseDirectory(session, database, /*noRequest=*/true);
    }

    // A small server cursor over records 10, 20, 30.
    TAnswer Answer(const TReceived& r) {
        if (r.Code == REQUEST_CREATECURSOR) return server.Ok(r, IntItem(CursorHandle, 4));
        if (r.Code == REQUEST_OPENCURSOR) return server.Ok(r, OpenReply());
        if (r.Code == REQUEST_SETTOBEGIN) return server.Ok(r, State(1, 1, 3, true, false));
        if (r.Code == REQUEST_SETTOEND) return server.Ok(r, State(3, 3, 3, false, true));
        if (r.Code == REQUEST_GETNEXTRECORD) {
            const int32_t count = static_cast<int32_t>(GetLE(r.Items.at(4).data(), 4));
            Bytes payload;
            for (int32_t i = 0; i < count; ++i) {
                ++at;
                const bool past = at > 3;
                const Bytes block =
                    Concat({IntItem(past ? KORUND_EOF : 0, 4), State(past ? 3 : at, past ? 3 : at, 3, false, past),
                            Item(past ? Bytes{} : Record(10 * at))});
                payload.insert(payload.end(), block.begin(), block.end());
                if (past) break;
            }
            return server.Ok(r, payload);
        }
        return server.Ok(r);
    }

    TDataCursor& Opened() {
        cursor = std::make_unique<TDataCursor>(database);
        cursor->SetTableName("PARTS");
        cursor->Open();
        return *cursor;
    }

    TFakeServer server;
    TDataSession session;
    TRemoteClient* client = nullptr;
    TDataDirectory* database = nullptr;
    std::unique_ptr<TDataCursor> cursor;
    int at = 0;
};

TEST_F(RemoteCursorTest, OpenSendsCreateThenOpenWithItsItemsAndTakesTheHeaders) {
    TDataCursor& c = Opened();
    ASSERT_EQ(server.Codes(), (std::vector<uint16_t>{REQUEST_CREATECURSOR, REQUEST_OPENCURSOR}));
    EXPECT_EQ(server.Log[0].Items, (std::vector<Bytes>{Hex("07000000")}));
    EXPECT_EQ(server.Log[1].Items,
              (std::vector<Bytes>{Hex("21000000"), Bytes{'P', 'A', 'R', 'T', 'S'}, {0}, {0}, {0}}));
    EXPECT_EQ(c.ServerHandle(), CursorHandle);
    EXPECT_TRUE(c.IsOpen());
    EXPECT_EQ(c.FieldCount(), 1);
    EXPECT_EQ(c.FieldDescriptor(1).Name, "N");
    EXPECT_EQ(c.RecordSize(), RecordSize);
    EXPECT_TRUE(c.IsNaturalOrder());
    EXPECT_EQ(c.GetRecordCount(), 3);
    EXPECT_TRUE(c.BeforeFirst());
    // The header of the open is the last one kept.
    const auto header = c.LastRequestHeader();
    EXPECT_EQ(GetLE(header.data() + 4, 2), REQUEST_OPENCURSOR);
}

TEST_F(RemoteCursorTest, PasswordCallBackDuringOpenIsAnsweredBeforeTheOpenReply) {
    std::vector<std::string> events;
    server.Handler = [&](const TReceived& r) -> TAnswer {
        events.emplace_back(GetRequestName(r.Code));
        if (r.Code == REQUEST_OPENCURSOR) return {TAction::Reply, Frame(KORUND_REMOTECALLBACK, IntItem(0, 1))};
        if (r.Code == REQUEST_CALLBACKRESPONSE) {
            EXPECT_EQ(r.Items, (std::vector<Bytes>{Hex("21000000"), {1}}));
            return server.Ok(r, OpenReply());
        }
        return Answer(r);
    };
    cursor = std::make_unique<TDataCursor>(database);
    cursor->SetTableName("PARTS");
    cursor->PasswordCallback = [&](TDataCursor&) {
        events.push_back("password asked");
        return true;
    };
    cursor->Open();
    EXPECT_EQ(events, (std::vector<std::string>{"REQUEST_CREATECURSOR", "REQUEST_OPENCURSOR", "password asked",
                                                "REQUEST_CALLBACKRESPONSE"}));
    EXPECT_TRUE(cursor->IsOpen());
    EXPECT_EQ(cursor->FieldCount(), 1);
}

TEST_F(RemoteCursorTest, CallBacksOfEveryKindAreServedInOrder) {
    std::vector<uint16_t> progress;
    server.Handler = [&](const TReceived& r) -> TAnswer {
        if (r.Code == REQUEST_OPENCURSOR) {
            // A dropped event, a progress step (no answer), then data lost.
            const Bytes frames = Concat({Frame(KORUND_REMOTECALLBACK, Concat({IntItem(3, 1), IntItem(9, 4)})),
                                         Frame(KORUND_REMOTECALLBACK, Concat({IntItem(7, 1), IntItem(40, 2)})),
                                         Frame(KORUND_REMOTECALLBACK, Concat({IntItem(8, 1), IntItem(3, 1),
                                                                              TextItem("NAME"), IntItem(1, 1),
                                                                              IntItem(0, 1)}))});
            return {TAction::Reply, frames};
        }
        if (r.Code == REQUEST_CALLBACKRESPONSE) {
            EXPECT_EQ(r.Items, (std::vector<Bytes>{Hex("21000000"), {0}, {1}}));
            return server.Ok(r, OpenReply());
        }
        return Answer(r);
    };
    cursor = std::make_unique<TDataCursor>(database);
    cursor->SetTableName("PARTS");
    cursor->RestructureProgressCallback = [&](TDataCursor&, uint16_t percent) { progress.push_back(percent); };
    std::string lostField;
    cursor->DataLostCallback = [&](TDataCursor&, TDataLossCause cause, std::string_view context, bool& go,
                                   bool& stopAsking) {
        EXPECT_EQ(cause, TDataLossCause::dlFieldDropped);
        lostField = context;
        go = false;
        stopAsking = true;
    };
    cursor->Open();
    EXPECT_EQ(progress, (std::vector<uint16_t>{40}));
    EXPECT_EQ(lostField, "NAME");
    EXPECT_TRUE(cursor->IsOpen());
}

TEST_F(RemoteCursorTest, ReadAheadServesRecordsFromOneBlock) {
    for (int32_t readAhead : {1, 2, 50}) {
        SCOPED_TRACE(readAhead);
        at = 0;
        TDataCursor& c = Opened();
        c.ReadAheadCount = readAhead;
        server.Log.clear();
        std::vector<uint8_t> record(RecordSize);
        std::vector<int32_t> seen;
        while (c.GetNextRecord(record.data()) == 0) {
            seen.push_back(static_cast<int32_t>(GetLE(record.data() + 1, 4)));
            EXPECT_EQ(c.GetRecNo(), static_cast<int32_t>(seen.size()));
        }
        EXPECT_EQ(seen, (std::vector<int32_t>{10, 20, 30}));
        EXPECT_TRUE(c.AfterLast());
        // Four results (three records and the end) in blocks of readAhead.
        EXPECT_EQ(server.Log.size(), static_cast<size_t>((4 + readAhead - 1) / readAhead));
        // Each request carries the position reached and the count.
        EXPECT_EQ(server.Log[0].Items.size(), 5u);
        Bytes count;
        PutLE(count, static_cast<uint32_t>(readAhead), 4);
        EXPECT_EQ(server.Log[0].Items[4], count);
        cursor.reset();
    }
}

TEST_F(RemoteCursorTest, LostConnectionSendsTheRequestAgainOnce) {
    TDataCursor& c = Opened();
    server.Log.clear();
    server.FailWrites = 1;
    c.SetToEnd();
    EXPECT_EQ(server.Codes(), (std::vector<uint16_t>{REQUEST_RECONNECT, REQUEST_SETTOEND}));
    EXPECT_TRUE(c.AfterLast());
    EXPECT_EQ(c.GetRecNo(), 3);
    server.FailWrites = 2;
    EXPECT_EQ(ErrorCodeOf([&] { c.SetToBegin(); }), KORUND_REMOTECOMMLOST);
}

TEST_F(RemoteCursorTest, ReplyBlockItemsBeyondTheEndAreRefused) {
    TDataCursor& c = Opened();
    struct TCase {
        const char* Name;
        Bytes Payload;
    };
    const Bytes state = State(1, 1, 3, false, false);
    const Bytes full = Concat({IntItem(0, 4), state, Item(Record(10))});
    Bytes lastClaimsMore = full;
    lastClaimsMore[lastClaimsMore.size() - RecordSize - 4] = RecordSize + 1;
    const std::vector<TCase> cases = {
        {"empty", {}},
        {"last item claims more than remains", lastClaimsMore},
        {"cut in a length", Bytes(full.begin(), full.end() - RecordSize - 2)},
        {"negative length", Concat({Hex("ffffffff")})},
        {"result of another width", Concat({IntItem(0, 2), state, Item(Record(10))})},
        {"record of another size", Concat({IntItem(0, 4), state, Item(Bytes(RecordSize + 1, 0))})},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Name);
        server.Handler = [&](const TReceived& r) { return server.Ok(r, k.Payload); };
        std::vector<uint8_t> record(RecordSize);
        EXPECT_EQ(ErrorCodeOf([&] { c.GetCurrentRecord(record.data()); }), KORUND_UNCOMPRESS);
    }
}

TEST_F(RemoteCursorTest, OperationsThatAreNoRequestYetAreRefused) {
    TDataCursor& c = Opened();
    server.Log.clear();
    EXPECT_EQ(ErrorCodeOf([&] { c.MoveBy(1); }), KORUND_REMOTEINVREQUEST);
    EXPECT_EQ(ErrorCodeOf([&] { c.GetBookmark(); c.SetToBookmark(c.GetBookmark()); }), KORUND_REMOTEINVREQUEST);
    EXPECT_TRUE(server.Log.empty());
    // A closed remote cursor is refused as a local one is.
    c.Close();
    EXPECT_EQ(ErrorCodeOf([&] { c.SetToEnd(); }), KORUND_NOCURRREC);
}

TEST_F(RemoteCursorTest, CloseAndDestroySendTheirRequests) {
    Opened();
    server.Log.clear();
    cursor->Close();
    EXPECT_FALSE(cursor->IsOpen());
    cursor.reset();
    EXPECT_EQ(server.Codes(), (std::vector<uint16_t>{REQUEST_CLOSECURSOR, REQUEST_FREECURSOR}));
    EXPECT_EQ(server.Log[1].Items, (std::vector<Bytes>{Hex("21000000")}));
}

}  // namespace
