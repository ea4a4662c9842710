// The record buffers a thread keeps for its next cursors: a buffer taken has
// at least the room asked for, the shelf holds a few of limited size, and a
// thread takes only what it kept itself.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/cursor/recordbuffers.h"

namespace korund {
namespace {

// Empties the calling thread's shelf.
void DrainShelf() {
    while (KeptRecordBuffers() > 0) {
        std::vector<uint8_t> b;
        TakeRecordBuffer(b, 0);
    }
}

std::vector<uint8_t> BufferOf(size_t room) {
    std::vector<uint8_t> b;
    b.reserve(room);
    return b;
}

TEST(RecordBuffers, AKeptBufferIsTakenWhenItsRoomSufficesAndOnlyAFewSmallOnesAreKept) {
    DrainShelf();
    std::vector<uint8_t> small = BufferOf(100);
    const uint8_t* smallRoom = small.data();
    KeepRecordBuffer(small);
    EXPECT_EQ(small.capacity(), 0u);
    EXPECT_EQ(KeptRecordBuffers(), 1);

    std::vector<uint8_t> b;
    TakeRecordBuffer(b, 200);  // too little room kept: nothing taken
    EXPECT_EQ(b.capacity(), 0u);
    EXPECT_EQ(KeptRecordBuffers(), 1);
    TakeRecordBuffer(b, 100);
    EXPECT_EQ(b.data(), smallRoom);
    EXPECT_EQ(KeptRecordBuffers(), 0);

    // A buffer with room of its own leaves that room in the kept one's place.
    std::vector<uint8_t> large = BufferOf(500);
    const uint8_t* largeRoom = large.data();
    KeepRecordBuffer(large);
    TakeRecordBuffer(b, 300);
    EXPECT_EQ(b.data(), largeRoom);
    EXPECT_EQ(KeptRecordBuffers(), 1);
    std::vector<uint8_t> again;
    TakeRecordBuffer(again, 100);
    EXPECT_EQ(again.data(), smallRoom);

    // Empty and very large buffers are not kept, nor more than four.
    std::vector<uint8_t> none;
    KeepRecordBuffer(none);
    std::vector<uint8_t> huge = BufferOf(1 << 20);
    KeepRecordBuffer(huge);
    EXPECT_EQ(huge.capacity(), size_t{1} << 20);
    EXPECT_EQ(KeptRecordBuffers(), 0);
    for (int i = 0; i < 6; ++i) {
        std::vector<uint8_t> one = BufferOf(64);
        KeepRecordBuffer(one);
    }
    EXPECT_EQ(KeptRecordBuffers(), 4);
    DrainShelf();
}

// Empties the calling thread's shelf of keys.
void DrainKeys() {
    while (KeptKeyBuffers() > 0) {
        std::vector<uint8_t> k;
        TakeKeyBuffer(k, 0);
    }
}

// The keys of the walk bounds lie on a shelf of their own: a record buffer
// never takes a key's room nor a key a record buffer's, and only a few keys
// of limited room are kept.
TEST(RecordBuffers, KeysAreKeptApartFromRecordBuffersAndOnlyAFewSmallOnes) {
    DrainShelf();
    DrainKeys();
    std::vector<uint8_t> key = BufferOf(9);
    const uint8_t* keyRoom = key.data();
    KeepKeyBuffer(key);
    EXPECT_EQ(key.capacity(), 0u);
    EXPECT_EQ(KeptKeyBuffers(), 1);
    EXPECT_EQ(KeptRecordBuffers(), 0);

    std::vector<uint8_t> record;
    TakeRecordBuffer(record, 0);
    EXPECT_EQ(record.capacity(), 0u);
    std::vector<uint8_t> buffer = BufferOf(64);
    KeepRecordBuffer(buffer);
    std::vector<uint8_t> b;
    TakeKeyBuffer(b, 32);  // the kept key is too small, the record buffer is not a key
    EXPECT_EQ(b.capacity(), 0u);
    EXPECT_EQ(KeptRecordBuffers(), 1);
    TakeKeyBuffer(b, 9);
    EXPECT_EQ(b.data(), keyRoom);
    EXPECT_EQ(KeptKeyBuffers(), 0);

    struct TCase {
        size_t Room;
        bool Kept;
    };
    for (const TCase c : {TCase{0, false}, TCase{1, true}, TCase{MaxKeptKeyBytes, true},
                          TCase{MaxKeptKeyBytes + 1, false}}) {
        std::vector<uint8_t> k = BufferOf(c.Room);
        KeepKeyBuffer(k);
        EXPECT_EQ(KeptKeyBuffers(), c.Kept ? 1 : 0) << c.Room;
        DrainKeys();
    }
    for (int i = 0; i < 6; ++i) {
        std::vector<uint8_t> one = BufferOf(16);
        KeepKeyBuffer(one);
    }
    EXPECT_EQ(KeptKeyBuffers(), 4);
    EXPECT_EQ(KeptRecordBuffers(), 1);
    DrainKeys();
    DrainShelf();
}

TEST(RecordBuffers, AThreadTakesOnlyTheBuffersItKept) {
    DrainShelf();
    std::vector<uint8_t> mine = BufferOf(128);
    KeepRecordBuffer(mine);
    std::thread other([] {
        EXPECT_EQ(KeptRecordBuffers(), 0);
        std::vector<uint8_t> b;
        TakeRecordBuffer(b, 16);
        EXPECT_EQ(b.capacity(), 0u);
        std::vector<uint8_t> left = BufferOf(256);
        KeepRecordBuffer(left);  // freed when the thread ends
        EXPECT_EQ(KeptRecordBuffers(), 1);
    });
    other.join();
    EXPECT_EQ(KeptRecordBuffers(), 1);
    DrainShelf();
}

}  // namespace
}  // namespace korund
