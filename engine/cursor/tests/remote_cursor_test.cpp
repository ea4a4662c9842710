// A cursor of a remote session against a scripted server: the requests it
// sends (codes and items in order), the server's call-backs answered before
// the reply of the request they interrupt, record blocks of the read-ahead,
// a lost connection sent again once, and malformed reply blocks refused.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

#include "engine/cursor/cursorremote.h"
#include "engine/cursor/datacursor.h"
#include "engine/cursor/expflat.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/errors.h"
#include "engine/cursor/tests/remote_replies.h"
#include "engine/storage/tests/remote_fake.h"
#include "engine/storage/tests/storage_test_util.h"

using namespace korund;
using namespace korund::remotetest;
using namespace korund::remotereplies;

namespace {

using korund::testutil::ErrorCodeOf;

// Drives the client's cursor against a server scripted in the same process: a test swaps
// server.Handler to choose the replies, calls the cursor, then compares server.Log or
// server.Codes() with the requests expected. Log is cleared after the setup steps, so the indexes
// count from the call under test. The handle below is the one the server hands out at creation. 33
// is 0x21, so its four little-endian bytes are the Hex("21000000") spelled out in the expected
// items; change one and the others must follow.
constexpr int32_t CursorHandle = 33;
// Holds one logged-in remote session with an open directory, and a default script that tests
// override per request code, falling back to Answer for the rest. Members are destroyed in reverse
// order, so the server, over which the transport was built, outlives the session and the cursor.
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
        // Installed only after connect, login and the opening of the directory, so Answer need not
        // know those requests. Clearing the log then makes the first cursor request entry 0.
        server.Handler = [this](const TReceived& r) { return Answer(r); };
        server.Log.clear();
    }

    void TearDown() override {
        // The tests' handlers refer to their own locals.
        server.Handler = [this](const TReceived& r) { return Answer(r); };
        // Destroying the cursor sends REQUEST_FREECURSOR, so it must come after the handler is put
        // back and before the directory it was made from is closed.
        cursor.reset();
        CloseDirectory(session, database, /*noRequest=*/true);
    }

    // A small server cursor over records 10, 20, 30.
    TAnswer Answer(const TReceived& r) {
        // The client keeps this handle and sends it as the first item of its later requests.
        if (r.Code == REQUEST_CREATECURSOR) return server.Ok(r, IntItem(CursorHandle, 4));
        if (r.Code == REQUEST_OPENCURSOR) return server.Ok(r, OpenReply());
        // The last two arguments of State are the before-first and after-last flags, which the
        // client then reports through BeforeFirst and AfterLast.
        if (r.Code == REQUEST_SETTOBEGIN) return server.Ok(r, State(1, 1, 3, true, false));
        if (r.Code == REQUEST_SETTOEND) return server.Ok(r, State(3, 3, 3, false, true));
        // One reply holds up to count results, one after another. With count 2 the first reply
        // brings 10 and 20, the second 30 and the end; with count 50 a single reply brings three
        // records and the end, then stops short of the count.
        if (r.Code == REQUEST_GETNEXTRECORD) {
            const int32_t count = static_cast<int32_t>(GetLE(r.Items.at(4).data(), 4));
            Bytes payload;
            for (int32_t i = 0; i < count; ++i) {
                ++at;
                // Counts on across requests, and not even REQUEST_SETTOBEGIN sets it back; a test
                // that reads from the start again must set it to 0 itself.
                const bool past = at > 3;
                // Each result is a code, a state and a record item. The end keeps the same three
                // parts, with KORUND_EOF, the after-last flag and a record item of length zero,
                // while its position stays on record 3.
                const Bytes block =
                    Concat({IntItem(past ? KORUND_EOF : 0, 4), State(past ? 3 : at, past ? 3 : at, 3, false, past),
                            Item(past ? Bytes{} : Record(10 * at))});
                payload.insert(payload.end(), block.begin(), block.end());
                if (past) break;
            }
            return server.Ok(r, payload);
        }
        // Requests such as close and free get a bare success, without items.
        return server.Ok(r);
    }

    // The reference is good until the cursor member is reset or Opened runs again. On a second
    // call the new cursor is constructed before the assignment destroys the old one, so tests that
    // loop reset the member first to keep the two from overlapping.
    TDataCursor& Opened() {
        cursor = std::make_unique<TDataCursor>(database);
        cursor->SetTableName("PARTS");
        cursor->Open();
        return *cursor;
    }

    TFakeServer server;
    TDataSession session;
    // A plain pointer to what InstallRemoteClient returned; the fixture does not delete it.
    TRemoteClient* client = nullptr;
    TDataDirectory* database = nullptr;
    std::unique_ptr<TDataCursor> cursor;
    // Number of the last result given out by REQUEST_GETNEXTRECORD; 0 stands before the first
    // record, and values above 3 mean the end.
    int at = 0;
};

TEST_F(RemoteCursorTest, OpenSendsCreateThenOpenWithItsItemsAndTakesTheHeaders) {
    TDataCursor& c = Opened();
    ASSERT_EQ(server.Codes(), (std::vector<uint16_t>{REQUEST_CREATECURSOR, REQUEST_OPENCURSOR}));
    EXPECT_EQ(server.Log[0].Items, (std::vector<Bytes>{Hex("07000000")}));
    // The table name travels as its bare characters, without a terminating zero, followed by three
    // items of one byte each.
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
    // The request code is the two little-endian bytes at offset 4 of the header.
    EXPECT_EQ(GetLE(header.data() + 4, 2), REQUEST_OPENCURSOR);
}

// A call-back takes the place of the reply: the client runs PasswordCallback, sends its answer as
// a request of its own, and the reply to that answer is what completes the open.
TEST_F(RemoteCursorTest, PasswordCallBackDuringOpenIsAnsweredBeforeTheOpenReply) {
    std::vector<std::string> events;
    server.Handler = [&](const TReceived& r) -> TAnswer {
        events.emplace_back(GetRequestName(r.Code));
        // The kind of call-back is the first item, one byte; 0 makes the client ask for the
        // password. The open itself stays unanswered at this point.
        if (r.Code == REQUEST_OPENCURSOR) return {TAction::Reply, Frame(KORUND_REMOTECALLBACK, IntItem(0, 1))};
        if (r.Code == REQUEST_CALLBACKRESPONSE) {
            // The handler's true becomes the byte 1 after the cursor handle. A refusal would have
            // to show up here as another value.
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
    // A single list takes entries from both the server and the client's handler, which proves the
    // order between them and not just that each took place.
    EXPECT_EQ(events, (std::vector<std::string>{"REQUEST_CREATECURSOR", "REQUEST_OPENCURSOR", "password asked",
                                                "REQUEST_CALLBACKRESPONSE"}));
    EXPECT_TRUE(cursor->IsOpen());
    EXPECT_EQ(cursor->FieldCount(), 1);
}

// Three call-backs arrive in one go, and the client has to work through them frame by frame. Only
// the last waits for an answer, so an answer to either of the first two would reach the handler
// with the wrong items.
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
            // The frame brought 1 and 0 as its last two items; the handler sets go to false and
            // stopAsking to true, so the answer carries 0 and 1.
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
    // The open still succeeds although go was set to false, because the scripted server replies to
    // the answer with a normal open reply.
    cursor->Open();
    EXPECT_EQ(progress, (std::vector<uint16_t>{40}));
    EXPECT_EQ(lostField, "NAME");
    EXPECT_TRUE(cursor->IsOpen());
}

TEST_F(RemoteCursorTest, ReadAheadServesRecordsFromOneBlock) {
    for (int32_t readAhead : {1, 2, 50}) {
        SCOPED_TRACE(readAhead);
        // The server's count runs on from the previous round; without this the second round would
        // meet the end at once.
        at = 0;
        TDataCursor& c = Opened();
        // Set after the open and before the first read, so that the count goes out with the first
        // REQUEST_GETNEXTRECORD.
        c.ReadAheadCount = readAhead;
        server.Log.clear();
        std::vector<uint8_t> record(RecordSize);
        std::vector<int32_t> seen;
        // Ends on the first result other than 0, here the KORUND_EOF that the server puts behind
        // record 30.
        while (c.GetNextRecord(record.data()) == 0) {
            // The integer's four bytes start at offset 1 of the record.
            seen.push_back(static_cast<int32_t>(GetLE(record.data() + 1, 4)));
            // The record number must follow the record handed out, not the block received: with 50
            // the whole table has arrived after the first call, yet the number is still 1.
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
    // The write itself fails, so the server never sees the first attempt; the log starts with the
    // reconnect and holds REQUEST_SETTOEND once.
    server.FailWrites = 1;
    c.SetToEnd();
    EXPECT_EQ(server.Codes(), (std::vector<uint16_t>{REQUEST_RECONNECT, REQUEST_SETTOEND}));
    EXPECT_TRUE(c.AfterLast());
    EXPECT_EQ(c.GetRecNo(), 3);
    // Two failing writes use up the one repetition, and the loss reaches the caller instead of
    // being tried without end.
    server.FailWrites = 2;
    EXPECT_EQ(ErrorCodeOf([&] { c.SetToBegin(); }), KORUND_REMOTECOMMLOST);
}

// Here the write succeeds and the reply is lost, so the client cannot know whether the server did
// the work. Moving to the end may be repeated without harm; an append repeated could add the
// record twice.
TEST_F(RemoteCursorTest, AfterTheServerGotARequestOnlyAReadIsSentAgain) {
    TDataCursor& c = Opened();
    // The server receives each request and the connection drops before the
    // first reply of each kind.
    std::set<uint16_t> dropped;
    server.Handler = [&](const TReceived& r) -> TAnswer {
        // insert reports true only the first time a code is seen, so each kind of request is
        // dropped once and answered afterwards. The reconnect is exempt, or no repetition could
        // get through.
        if (r.Code != REQUEST_RECONNECT && dropped.insert(r.Code).second) return {TAction::Drop, {}};
        if (r.Code == REQUEST_APPENDRECORD || r.Code == REQUEST_SETTOEND)
            return server.Ok(r, State(3, 3, 3, false, true));
        return Answer(r);
    };
    server.Log.clear();
    c.SetToEnd();
    // The dropped request is in the log as well, since the server did receive it; hence the code
    // stands on both sides of the reconnect.
    EXPECT_EQ(server.Codes(), (std::vector<uint16_t>{REQUEST_SETTOEND, REQUEST_RECONNECT, REQUEST_SETTOEND}));
    EXPECT_TRUE(c.AfterLast());

    server.Log.clear();
    std::vector<uint8_t> record = Record(40);
    EXPECT_EQ(ErrorCodeOf([&] { c.AppendRecord(record.data()); }), KORUND_REMOTECOMMLOST);
    // Neither a reconnect nor a second append may follow by itself.
    EXPECT_EQ(server.Codes(), (std::vector<uint16_t>{REQUEST_APPENDRECORD})) << "the append ran once";
    EXPECT_FALSE(session.Connected);
    // The caller decides: a further request connects again.
    c.AppendRecord(record.data());
    // The log was not cleared in between, so its first entry is still the append that was dropped.
    EXPECT_EQ(server.Codes(), (std::vector<uint16_t>{REQUEST_APPENDRECORD, REQUEST_RECONNECT, REQUEST_APPENDRECORD}));
}

// The replies report success in their frame and are wrong only inside the payload, so the refusal
// has to come from the client's own checks while it takes the block apart.
TEST_F(RemoteCursorTest, ReplyBlockItemsBeyondTheEndAreRefused) {
    TDataCursor& c = Opened();
    struct TCase {
        const char* Name;
        Bytes Payload;
    };
    const Bytes state = State(1, 1, 3, false, false);
    // The well-formed reply to reading the current record: a result of four bytes, the state, and
    // the record behind its four-byte length. The broken payloads vary this one.
    const Bytes full = Concat({IntItem(0, 4), state, Item(Record(10))});
    Bytes lastClaimsMore = full;
    // Hits the lowest byte of the last item's length, which lies RecordSize + 4 bytes before the
    // end. The item then claims one byte more than the payload still holds.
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
        // Refers to this round's case, which is why it is installed anew in each round.
        server.Handler = [&](const TReceived& r) { return server.Ok(r, k.Payload); };
        std::vector<uint8_t> record(RecordSize);
        EXPECT_EQ(ErrorCodeOf([&] { c.GetCurrentRecord(record.data()); }), KORUND_UNCOMPRESS);
    }
}

TEST_F(RemoteCursorTest, OpenRefusesALayoutThatLeavesTheRecordOrKeyBuffers) {
    // A table with the slot header in front of its integer and a unique
    // primary index on it: the layout a real server sends.
    const auto indexed = [] {
        // Offsets and sizes fit exactly: the integer takes its null byte at 9 and four bytes of
        // value, 9 + 1 + 4 = 14, the record size. The key of 5 bytes likewise holds one byte and
        // the four of the value. Any byte less breaks the layout.
        TOpenLayout l = OpenLayout();
        l.Data.SetU16(dho::RecordSize, 14);
        l.Fields[0].NullOffset = 9;
        TIndexDesc primary;
        primary.KeySize = 5;
        primary.Unique = 1;
        primary.FieldCount = 1;
        // Field numbers in a key count from 1, while the Fields array counts from 0.
        primary.FieldNumbers[0] = 1;
        l.Index.SetNoPrimaryKey(false);
        l.Index.SetDescriptor(0, primary);
        // Opens the cursor in the order of descriptor 0, so that the index checks concern the key
        // in use.
        l.IndexNumber = 0;
        return l;
    };
    struct TCase {
        const char* Name;
        // Changes one thing in a fresh copy of the valid layout, so a refusal can be traced to
        // that change.
        std::function<void(TOpenLayout&)> Spoil;
    };
    const std::vector<TCase> cases = {
        {"field far behind the record", [](TOpenLayout& l) { l.Fields[0].NullOffset = 60000; }},
        {"field reaching one byte past", [](TOpenLayout& l) { l.Fields[0].NullOffset = 10; }},
        {"record smaller than its field", [](TOpenLayout& l) { l.Data.SetU16(dho::RecordSize, 3); }},
        {"empty record", [](TOpenLayout& l) { l.Data.SetU16(dho::RecordSize, 0); }},
        {"text longer than a text can be",
         [](TOpenLayout& l) {
             l.Fields[0].FieldType = ftString;
             l.Fields[0].Size = 255;
             // The record is made large enough for the text, so that it is the length of the text
             // and not the end of the record that gets it refused.
             l.Data.SetU16(dho::RecordSize, 2000);
         }},
        {"field without a type", [](TOpenLayout& l) { l.Fields[0].FieldType = ftNone; }},
        {"key larger than a key buffer",
         [](TOpenLayout& l) {
             TIndexDesc d = l.Index.Descriptor(0);
             d.KeySize = 60000;
             l.Index.SetDescriptor(0, d);
         }},
        {"key naming a field the table lacks",
         [](TOpenLayout& l) {
             TIndexDesc d = l.Index.Descriptor(0);
             // The table has a single field, so 7 names nothing.
             d.FieldNumbers[0] = 7;
             l.Index.SetDescriptor(0, d);
         }},
        {"key of too many fields",
         [](TOpenLayout& l) {
             TIndexDesc d = l.Index.Descriptor(0);
             d.FieldCount = MaxIndexFields + 1;
             l.Index.SetDescriptor(0, d);
         }},
        {"non-unique key without room for the record number",
         [](TOpenLayout& l) {
             TIndexDesc d = l.Index.Descriptor(0);
             d.Unique = 0;
             // A key that is not unique also takes in the record number, for which two bytes are
             // too few.
             d.KeySize = 2;
             l.Index.SetDescriptor(0, d);
         }},
        {"index order over a record without its slot header",
         [](TOpenLayout& l) {
             // The field moves to the front and still fits, 0 + 1 + 4 = 5; what is wrong is only
             // that no room is left for the slot header while an index order is asked for.
             l.Data.SetU16(dho::RecordSize, 5);
             l.Fields[0].NullOffset = 0;
         }},
    };
    TOpenLayout layout = indexed();
    // Reads layout by reference when the open arrives, so one handler serves the valid layout and
    // each spoilt one assigned later.
    server.Handler = [&](const TReceived& r) {
        if (r.Code == REQUEST_CREATECURSOR) return server.Ok(r, IntItem(CursorHandle, 4));
        if (r.Code == REQUEST_OPENCURSOR) return server.Ok(r, OpenReply(layout));
        return server.Ok(r);
    };
    {
        // The unspoilt layout must open and build its key of 5 bytes; otherwise the refusals below
        // could stem from the base layout itself.
        TDataCursor& c = Opened();
        EXPECT_EQ(c.RecordSize(), 14);
        EXPECT_EQ(c.GetKeyLength(), 5);
        std::vector<uint8_t> record(c.RecordSize(), 0);
        c.InitRecord(record.data());
        int32_t value = 77;
        c.PutField(1, record.data(), &value);
        EXPECT_EQ(c.BuildKey(record.data()).size(), 5u);
        cursor.reset();
    }
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Name);
        layout = indexed();
        k.Spoil(layout);
        // Built by hand rather than through Opened, so that only the call of Open lies within the
        // error check and the closed cursor can be examined afterwards.
        cursor = std::make_unique<TDataCursor>(database);
        cursor->SetTableName("PARTS");
        EXPECT_EQ(ErrorCodeOf([&] { cursor->Open(); }), KORUND_UNCOMPRESS);
        EXPECT_FALSE(cursor->IsOpen());
        cursor.reset();
    }
}

TEST_F(RemoteCursorTest, OperationsThatAreNoRequestYetAreRefused) {
    TDataCursor& c = Opened();
    server.Log.clear();
    EXPECT_EQ(ErrorCodeOf([&] { c.SetTextIndexParams(TTextIndexParams()); }), KORUND_REMOTEINVREQUEST);
    EXPECT_EQ(ErrorCodeOf([&] { c.SetFilterExpression(nullptr, nullptr); }), KORUND_REMOTEINVREQUEST);
    // The refusal comes before anything is sent, so the server is left out of it entirely.
    EXPECT_TRUE(server.Log.empty());
    // A closed remote cursor is refused as a local one is.
    c.Close();
    EXPECT_EQ(ErrorCodeOf([&] { c.SetToEnd(); }), KORUND_NOCURRREC);
}

// The position items of a request: handle, key, before-first, after-last.
std::vector<Bytes> Position(int32_t record, bool bof, bool eof) {
    Bytes key;
    PutLE(key, static_cast<uint32_t>(record), 4);
    return {Hex("21000000"), key, {bof}, {eof}};
}

// Appends to its own copy of head; Position(2, false, false) with one more item gives the five
// items of a positioned request.
std::vector<Bytes> Items(std::vector<Bytes> head, std::initializer_list<Bytes> rest) {
    head.insert(head.end(), rest.begin(), rest.end());
    return head;
}

TEST_F(RemoteCursorTest, BlobsOpenOnTheServerAndTravelWithTheRecord) {
    const Bytes state = State(1, 1, 3, false, false);
    Bytes served(MemoRecordSize, 0);
    served[RecordSize] = 1;
    // Together with the three 0xFF bytes filled in below, the four bytes read F9 FF FF FF, which
    // is -7 as a little-endian int32_t: a negative number marks an open handle, where the stored
    // record has the positive block 42.
    served[RecordSize + 1] = 0xF9;  // the server's handle 7 as a reference
    std::fill(served.begin() + RecordSize + 2, served.begin() + RecordSize + 5, 0xFF);
    Bytes stored(MemoRecordSize, 0);
    stored[RecordSize] = 1;
    stored[RecordSize + 1] = 42;  // the first block
    stored[RecordSize + 5] = 9;   // the owner sequence
    server.Handler = [&](const TReceived& r) -> TAnswer {
        if (r.Code == REQUEST_OPENCURSOR) return server.Ok(r, OpenReply(/*withMemo=*/true));
        if (r.Code == REQUEST_OPENBLOB)
            return server.Ok(r, Concat({IntItem(0, 4), Item(served), state, Item(Bytes{'a', 'b', 'c'})}));
        if (r.Code == REQUEST_APPENDRECORD) return server.Ok(r, Concat({state, Item(stored)}));
        if (r.Code == REQUEST_FREEBLOB) return server.Ok(r, Concat({IntItem(0, 4), Item(served)}));
        return Answer(r);
    };
    TDataCursor& c = Opened();
    server.Log.clear();
    std::vector<uint8_t> record(MemoRecordSize, 0);
    int32_t size = 0;
    // The reply brings the content along with the record, so the size 3 is known without a further
    // request.
    ASSERT_EQ(c.OpenBlob(2, record.data(), size, /*releaseWithOperation=*/true, 2), 0);
    EXPECT_EQ(size, 3);
    ASSERT_EQ(server.Codes(), (std::vector<uint16_t>{REQUEST_OPENBLOB}));
    // The position is still the one of the open, before the first record; the reply's state moves
    // it to record 1, which is what the append further down sends.
    EXPECT_EQ(server.Log[0].Items, Items(Position(1, true, false), {{2, 0}, Bytes(MemoRecordSize, 0), {2}, {0}, {1}}));
    // Reads and writes stay on the client.
    ASSERT_EQ(c.WriteBlob(2, record.data(), 3, reinterpret_cast<const uint8_t*>("xyz"), 3), 0);
    char back[6] = {};
    int32_t count = 0;
    EXPECT_EQ(c.ReadBlob(2, record.data(), count, 6, reinterpret_cast<uint8_t*>(back), 0), 0);
    EXPECT_EQ(std::string(back, 6), "abcxyz");
    EXPECT_EQ(server.Log.size(), 1u);
    // The record goes with the server's handle and the changed content.
    c.AppendRecord(record.data());
    ASSERT_EQ(server.Codes().back(), REQUEST_APPENDRECORD);
    Bytes sent(MemoRecordSize, 0);
    sent[RecordSize] = 1;
    std::copy(served.begin() + RecordSize + 1, served.begin() + RecordSize + 5, sent.begin() + RecordSize + 1);
    // Behind the record come the number of BLOBs, the handle as plain 7, the length 6 and the six
    // bytes of content.
    EXPECT_EQ(server.Log.back().Items,
              Items(Position(1, false, false),
                    {sent, {1}, Hex("01000000"), Hex("07000000"), {1}, Hex("06000000"), Bytes{'a', 'b', 'c', 'x', 'y', 'z'}}));
    // The BLOB is released with the append; the record names its blocks.
    EXPECT_EQ(Bytes(record.begin() + RecordSize, record.end()), Bytes(stored.begin() + RecordSize, stored.end()));
    EXPECT_EQ(ErrorCodeOf([&] { c.GetBlobSize(2, record.data(), size); }), KORUND_INVALIDBLOBHANDLE);
    // Opened without the release flag, the last free tells the server.
    std::vector<uint8_t> other(MemoRecordSize, 0);
    // Opened twice, so it has to be freed twice: the first free is settled on the client and the
    // second one sends REQUEST_FREEBLOB.
    ASSERT_EQ(c.OpenBlob(2, other.data(), size, false, 1), 0);
    ASSERT_EQ(c.OpenBlob(2, other.data(), size, false, 1), 0);
    EXPECT_EQ(c.FreeBlob(2, other.data()), 0);
    EXPECT_EQ(server.Codes().back(), REQUEST_OPENBLOB);
    EXPECT_EQ(c.FreeBlob(2, other.data()), 0);
    EXPECT_EQ(server.Codes().back(), REQUEST_FREEBLOB);
    EXPECT_EQ(server.Log.back().Items, (std::vector<Bytes>{Hex("21000000"), {2, 0}, sent, {0}, {1}}));
}

TEST_F(RemoteCursorTest, FurtherRequestsCarryTheirItems) {
    const Bytes state = State(2, 2, 3, false, false);
    server.Handler = [&](const TReceived& r) -> TAnswer {
        switch (r.Code) {
            // The server's handle 4 for the filter; the later requests about this filter name it
            // as Hex("04000000").
            case REQUEST_ADDEXPRFILTER: return server.Ok(r, Concat({IntItem(4, 4), IntItem(0, 1)}));
            case REQUEST_ACTIVATEFILTER:
            case REQUEST_DROPFILTER:
            case REQUEST_SETTOBOOKMARK:
                return server.Ok(r, r.Code == REQUEST_SETTOBOOKMARK ? Concat({IntItem(1, 1), state}) : state);
            case REQUEST_READRECORDBLOCK:
                return server.Ok(r, Concat({IntItem(0, 4), state, IntItem(2, 4), Item(Record(10)), Item(Record(20))}));
            case REQUEST_FLUSHBUFFERS:
            case REQUEST_CANCELRECORD: return server.Ok(r);
            case REQUEST_GETFILTEROPTIMIZELEVEL: return server.Ok(r, IntItem(1, 1));
            case REQUEST_TABLEISLOCKED:
            // The comparison itself is the answer: 1 for the record lock and 0 for the table lock.
            case REQUEST_RECORDISLOCKED: return server.Ok(r, IntItem(r.Code == REQUEST_RECORDISLOCKED, 1));
        }
        return Answer(r);
    };
    TDataCursor& c = Opened();
    struct TCase {
        const char* Name;
        std::function<void()> Run;
        uint16_t Code;
        std::vector<Bytes> Items;
    };
    TFilter* filter = nullptr;
    std::vector<uint8_t> block(RecordSize * 2);
    std::vector<uint8_t> flat;
    // The order of the cases matters. They share one cursor and the filter added by the first; the
    // position starts before record 1, and the state in the reply to "activate" moves it to record
    // 2, which the cases after it send.
    const std::vector<TCase> cases = {
        {"expression filter",
         [&] {
             filter = c.AddFilter(nullptr, std::string_view("N > 15"), false, false, false, false, false);
             SaveExpressionTreeWithArguments(filter->Expression, flat);
         },
         REQUEST_ADDEXPRFILTER, {}},
        {"optimise level",
         [&] {
             EXPECT_EQ(c.GetFilterOptimizeLevel(*filter), 1);
             // The level is returned and also kept in the filter.
             EXPECT_EQ(filter->OptimizeLevel, 1);
         },
         REQUEST_GETFILTEROPTIMIZELEVEL, {Hex("21000000"), Hex("04000000")}},
        {"table locked", [&] { EXPECT_FALSE(c.IsTableLocked()); }, REQUEST_TABLEISLOCKED, {Hex("21000000")}},
        {"record locked", [&] { EXPECT_TRUE(c.IsRecordLocked(7)); }, REQUEST_RECORDISLOCKED,
         {Hex("21000000"), Hex("07000000")}},
        {"activate", [&] { c.ActivateFilter(filter); }, REQUEST_ACTIVATEFILTER,
         Items(Position(1, true, false), {Hex("04000000")})},
        {"drop every filter", [&] { c.DropFilter(nullptr); }, REQUEST_DROPFILTER,
         Items(Position(2, false, false), {Hex("00000000")})},
        {"record block",
         [&] {
             // Goes in as the records wanted and comes back as the records received.
             int32_t count = 2;
             EXPECT_EQ(c.ReadRecordBlock(count, block.data()), 0);
             EXPECT_EQ(count, 2);
         },
         REQUEST_READRECORDBLOCK, Items(Position(2, false, false), {Hex("02000000")})},
        {"bookmark",
         [&] {
             TBookmark mark;
             mark.RecordNumber = 3;
             c.SetToBookmark(mark);
         },
         REQUEST_SETTOBOOKMARK, {Hex("21000000"), Hex("03000000"), {1}, {0}}},
        {"flush", [&] { c.FlushChanges(/*index=*/true, /*data=*/false); }, REQUEST_FLUSHBUFFERS,
         {Hex("21000000"), {0}, {0}, {0}, {1}, {0}}},
        {"cancel", [&] { c.CancelRecord(); }, REQUEST_CANCELRECORD, {Hex("21000000")}},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Name);
        server.Log.clear();
        k.Run();
        // Exactly one request per call; a lock query or a flush that sent anything more would fail
        // here.
        ASSERT_EQ(server.Codes(), (std::vector<uint16_t>{k.Code}));
        if (!k.Items.empty()) {
            EXPECT_EQ(server.Log[0].Items, k.Items);
        }
    }
    // The records lie in the caller's buffer back to back, RecordSize apart, without the lengths
    // they had in the reply.
    EXPECT_EQ(GetLE(block.data() + 1, 4), 10u);
    EXPECT_EQ(GetLE(block.data() + RecordSize + 1, 4), 20u);
    EXPECT_TRUE(c.Filters().empty());
    // The filter request: the flat tree with its length, the flags.
    server.Log.clear();
    filter = c.AddFilter(nullptr, std::string_view("N > 15"), false, false, false, false, /*afterOthers=*/true);
    // Flattens the client's own tree a second time to get the bytes the request must have carried;
    // the request states their length as an item of four bytes in front of them.
    SaveExpressionTreeWithArguments(filter->Expression, flat);
    Bytes length;
    PutLE(length, flat.size(), 4);
    EXPECT_EQ(server.Log[0].Items, (std::vector<Bytes>{Hex("21000000"), length, flat, {1}, {1}, {0}, {0}}));
    EXPECT_EQ(filter->Handle, 4);
    // A record block claiming more records than asked for is refused.
    server.Handler = [&](const TReceived& r) {
        // The reply is well formed and holds three records, but block has room for two, so taking
        // the claimed count would write past its end.
        return server.Ok(r, Concat({IntItem(0, 4), state, IntItem(3, 4), Item(Record(10)), Item(Record(20)),
                                    Item(Record(30))}));
    };
    int32_t count = 2;
    EXPECT_EQ(ErrorCodeOf([&] { c.ReadRecordBlock(count, block.data()); }), KORUND_UNCOMPRESS);
}

TEST_F(RemoteCursorTest, CloseAndDestroySendTheirRequests) {
    Opened();
    server.Log.clear();
    cursor->Close();
    EXPECT_FALSE(cursor->IsOpen());
    cursor.reset();
    // Closing leaves the server's cursor in being; only the destructor gives it up, and it still
    // sends handle 33 after the close.
    EXPECT_EQ(server.Codes(), (std::vector<uint16_t>{REQUEST_CLOSECURSOR, REQUEST_FREECURSOR}));
    EXPECT_EQ(server.Log[1].Items, (std::vector<Bytes>{Hex("21000000")}));
}

}  // namespace
