// Request and reply frames without a connection: the writer's bytes and
// buffer steps, the reader's checks of every length, bounded expansion of
// compressed payloads, and the names of the request codes.
#include "engine/storage/remoteframes.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/storage/compression.h"
#include "engine/storage/errors.h"
#include "engine/storage/requestcodes.h"
#include "remote_fake.h"
#include "storage_test_util.h"

using namespace korund;
using namespace korund::remotetest;
using korund::testutil::ErrorCodeOf;

namespace {

// A copy, so the bytes stay valid when the writer starts its next frame.
Bytes Written(const TFrameWriter& w) { return Bytes(w.Data(), w.Data() + w.Size()); }

TEST(RemoteFrames, WriterLaysOutHeaderAndItems) {
    TFrameWriter w;
    w.SetCode(REQUEST_COMMITTXN);
    w.Begin();
    w.WriteI32(-2);
    w.WriteFlag(true);
    w.WriteU16(0xBEEF);
    w.WriteI64(32700);
    w.WriteText("");
    w.WriteText("ab");
    w.Finish(/*compress=*/false);
    // The items take 8 + 5 + 6 + 12 + 4 + 6 = 41 bytes (0x29), and with the 10-byte header the
    // total is 51 (0x33). The -2 appears as feffffff, and the empty text is a bare zero length.
    EXPECT_EQ(ToHex(Written(w)), ToHex(Hex("33000000 0c00 29000000"
                                           "04000000 feffffff 01000000 01 02000000 efbe"
                                           "08000000 bc7f000000000000 00000000 02000000 6162")));
    // Begin starts a new payload with the same code.
    w.Begin();
    w.Finish(false);
    EXPECT_EQ(ToHex(Written(w)), ToHex(Hex("0a000000 0c00 00000000")));
}

TEST(RemoteFrames, CompressedPayloadIsOneZlibStreamOfAllItems) {
    TFrameWriter w;
    w.SetCode(REQUEST_ADDPASSWORD);
    w.Begin();
    w.WriteText(std::string(1000, 'a'));
    w.WriteI32(5);
    w.Finish(/*compress=*/true);
    const Bytes frame = Written(w);
    // Both lengths describe the frame as sent: the total includes the header, the second counts
    // only the compressed bytes.
    EXPECT_EQ(GetLE(frame.data(), 4), frame.size());
    EXPECT_EQ(GetLE(frame.data() + 6, 4), frame.size() - 10);
    // Uncompressed the frame would take 10 + 1004 + 8 = 1022 bytes, so this fails if the payload
    // went out as it was.
    EXPECT_LT(frame.size(), 100u);
    EXPECT_EQ(ToHex(Inflate(Bytes(frame.begin() + 10, frame.end()))),
              ToHex(Concat({TextItem(std::string(1000, 'a')), IntItem(5, 4)})));
    // An empty payload is a stream too.
    w.Begin();
    w.Finish(true);
    EXPECT_TRUE(Inflate(Bytes(w.Data() + 10, w.Data() + w.Size())).empty());
}

TEST(RemoteFrames, BuffersGrowInSteps) {
    TFrameWriter w;
    w.Begin();
    EXPECT_EQ(w.Capacity(), FrameBufferStep);
    // The 10 header bytes and the item's 4 length bytes make up the 14 left out here, so the
    // buffer is full but need not grow.
    w.WriteItem(std::string(FrameBufferStep - 14, 'x').data(), FrameBufferStep - 14);  // exactly one step
    EXPECT_EQ(w.Size(), FrameBufferStep);
    EXPECT_EQ(w.Capacity(), FrameBufferStep);
    // This item needs 5 more bytes, which forces the second step.
    w.WriteU8(1);
    EXPECT_EQ(w.Capacity(), 2 * FrameBufferStep);
    w.Begin();  // kept for the next request
    EXPECT_EQ(w.Capacity(), 2 * FrameBufferStep);

    TFrameReader r;
    r.Prepare(10);
    EXPECT_EQ(r.Capacity(), FrameBufferStep);
    // One byte over a step asks for a whole second one; the smaller frame after it does not shrink
    // the buffer.
    r.Prepare(static_cast<int32_t>(FrameBufferStep + 1));
    EXPECT_EQ(r.Capacity(), 2 * FrameBufferStep);
    r.Prepare(10);
    EXPECT_EQ(r.Capacity(), 2 * FrameBufferStep);
}

TEST(RemoteFrames, ReaderReadsItemsInOrderAndChecksEachLength) {
    TFrameReader r;
    const Bytes frame = Frame(0, Concat({IntItem(7, 4), TextItem("CUSTOMER"), IntItem(1, 1), IntItem(0x1234, 2),
                                         IntItem(30800, 8), TextItem(std::string(300, 'e'))}));
    r.Assign(frame.data(), frame.size());
    r.Unpack(false);
    EXPECT_EQ(r.Code(), 0);
    EXPECT_EQ(r.ReadI32(), 7);
    char name[8];
    EXPECT_EQ(r.ReadData(name, sizeof name), 8);
    EXPECT_EQ(std::string(name, 8), "CUSTOMER");
    EXPECT_TRUE(r.ReadFlag());
    EXPECT_EQ(r.ReadU16(), 0x1234);
    EXPECT_EQ(r.ReadI64(), 30800);
    EXPECT_EQ(r.ReadText(), std::string(255, 'e'));  // cut to a short string
    // The last item was consumed whole although only 255 of its 300 characters came back. Nothing
    // is left, and a further read must fail rather than run past the end.
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(ErrorCodeOf([&] { r.ReadItem(); }), KORUND_UNCOMPRESS);

    // A target smaller than the item.
    r.Assign(frame.data(), frame.size());
    r.Unpack(false);
    r.ReadI32();
    char small[4];
    // The item has 8 bytes and the target 4: that is an error, not a shortened copy.
    EXPECT_EQ(ErrorCodeOf([&] { r.ReadData(small, sizeof small); }), KORUND_UNCOMPRESS);
}

TEST(RemoteFrames, ReaderRefusesFrameLengthsOutsideTheBoundBeforeAllocating) {
    TFrameReader r(1 << 16);
    // 9 is one byte short of a header and 65537 one byte over the bound. The negative value must
    // not pass as a huge unsigned one.
    for (int32_t total : {-1, 0, 9, (1 << 16) + 1, 0x7fffffff}) {
        SCOPED_TRACE(total);
        EXPECT_EQ(ErrorCodeOf([&] { r.Prepare(total); }), KORUND_UNCOMPRESS);
        // No buffer exists yet, so a capacity of 0 shows that the length was checked before memory
        // was taken.
        EXPECT_EQ(r.Capacity(), 0u);
    }
    // A refused frame leaves nothing of the last one to read.
    const Bytes ok = Frame(0, IntItem(1, 4));
    r.Assign(ok.data(), ok.size());
    r.Unpack(false);
    EXPECT_EQ(ErrorCodeOf([&] { r.Prepare(-5); }), KORUND_UNCOMPRESS);
    EXPECT_EQ(ErrorCodeOf([&] { r.ReadI32(); }), KORUND_UNCOMPRESS);
}

TEST(RemoteFrames, CompressedRepliesExpandOnlyWithinTheBound) {
    const Bytes payload = TextItem(std::string(5000, 'z'));
    const Bytes frame = Frame(KORUND_NONE, payload, /*compress=*/true);
    {
        TFrameReader r;
        r.Assign(frame.data(), frame.size());
        r.Unpack(true);
        // After Unpack the length counts the expanded bytes, 4 + 5000, not the compressed ones
        // named in the header.
        EXPECT_EQ(r.PayloadLength(), payload.size());
        // The limit passed here replaces the usual cut at 255 characters.
        EXPECT_EQ(r.ReadText(5000), std::string(5000, 'z'));
    }
    {
        // 5004 bytes do not fit a frame bound of 4096.
        TFrameReader r(4096);
        // The compressed frame is far below 4096 bytes and is accepted; only its expansion goes
        // over the bound.
        r.Assign(frame.data(), frame.size());
        EXPECT_EQ(ErrorCodeOf([&] { r.Unpack(true); }), KORUND_UNCOMPRESS);
    }
    {
        // An empty payload needs no stream.
        TFrameReader r;
        // Frame is not asked to compress, so there are no payload bytes at all, although Unpack is
        // told to expand.
        const Bytes empty = Frame(0, {});
        r.Assign(empty.data(), empty.size());
        r.Unpack(true);
        EXPECT_TRUE(r.AtEnd());
    }
}

TEST(RemoteFrames, BoundedExpansionRefusesWhatDoesNotFit) {
    const Bytes data(100000, 'q');
    const Bytes z = Deflate(data);
    // The limit is inclusive: exactly 100000 bytes pass, and a limit of 99999 is refused.
    EXPECT_EQ(DecompressBufferUpTo(z.data(), z.size(), data.size()), data);
    EXPECT_EQ(ErrorCodeOf([&] { DecompressBufferUpTo(z.data(), z.size(), data.size() - 1); }), KORUND_UNCOMPRESS);
    // A zlib stream ends with a 4-byte checksum. Without it all the data may be there, but the
    // stream is incomplete and must be refused.
    Bytes cut(z.begin(), z.end() - 4);
    EXPECT_EQ(ErrorCodeOf([&] { DecompressBufferUpTo(cut.data(), cut.size(), 1 << 20); }), KORUND_UNCOMPRESS);
    // One byte after a complete stream is an error too, not something to ignore.
    Bytes trailing = z;
    trailing.push_back(1);
    EXPECT_EQ(ErrorCodeOf([&] { DecompressBufferUpTo(trailing.data(), trailing.size(), 1 << 20); }),
              KORUND_UNCOMPRESS);
    EXPECT_EQ(ErrorCodeOf([&] { DecompressBufferUpTo(z.data(), 0, 1 << 20); }), KORUND_UNCOMPRESS);
    // Zero input bytes are not a stream and fail above, but a stream of no data is valid and fits
    // even a limit of 0.
    const Bytes nothing = Deflate({});
    EXPECT_TRUE(DecompressBufferUpTo(nothing.data(), nothing.size(), 0).empty());
}

TEST(RemoteFrames, RequestNames) {
    const struct {
        uint16_t Code;
        const char* Name;
    } cases[] = {
        {0, "REQUEST_RECONNECT"},        {1, "REQUEST_LOGIN"},
        {3, "REQUEST_SESSIONPARAMS"},    {46, "REQUEST_TABLEEXISTS"},
        {75, "REQUEST_CALLBACKRESPONSE"}, {82, "REQUEST_CONNECTPARAMS"},
        {116, "REQUEST_EXPORTTABLE"},    {117, ""},
        {118, ""},                       {119, ""},
        {120, "REQUEST_TEXTINDEXPARAMS"}, {129, "REQUEST_READNEXTRECORDBLOCK"},
        {138, "REQUEST_DELETERECORDBLOCK"}, {139, ""},
        {65535, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(GetRequestName(c.Code), c.Name) << c.Code;
    // The total catches a name added or lost at a code that the table above does not list.
    int named = 0;
    for (int code = 0; code <= 200; ++code) named += !GetRequestName(static_cast<uint16_t>(code)).empty();
    EXPECT_EQ(named, 136);
    // The numbers themselves are sent in the frame header, so a shifted constant would change the
    // request.
    EXPECT_EQ(REQUEST_OPENBLOB, 62);
    EXPECT_EQ(REQUEST_READRECORDBLOCK, 123);
}

}  // namespace
