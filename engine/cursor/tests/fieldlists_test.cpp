// The field lists a thread keeps for its next cursors: a list taken comes with
// the room of its descriptors' texts, the shelf holds a few of limited room,
// and a thread takes only what it kept itself.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/cursor/recordbuffers.h"

namespace korund {
namespace {

void DrainShelf() {
    while (KeptFieldLists() > 0) {
        std::vector<TFieldDesc> l;
        TakeFieldList(l);
    }
}

std::vector<TFieldDesc> ListOf(size_t count, const std::string& text) {
    std::vector<TFieldDesc> l(count);
    for (TFieldDesc& f : l) f.Name = f.Description = f.Origin = text;
    return l;
}

TEST(FieldLists, AKeptListComesBackWithItsTextsRoomAndOnlyAFewSmallOnesAreKept) {
    DrainShelf();
    std::vector<TFieldDesc> list = ListOf(3, std::string(40, 'x'));
    const TFieldDesc* room = list.data();
    const char* textRoom = list[1].Description.data();
    KeepFieldList(list);
    EXPECT_EQ(list.capacity(), 0u);
    EXPECT_EQ(KeptFieldLists(), 1);

    // A list with room of its own takes nothing.
    std::vector<TFieldDesc> own;
    own.reserve(1);
    TakeFieldList(own);
    EXPECT_EQ(KeptFieldLists(), 1);

    std::vector<TFieldDesc> taken;
    TakeFieldList(taken);
    EXPECT_EQ(taken.data(), room);
    ASSERT_EQ(taken.size(), 3u);
    taken[1].Description = "kurz, aber länger als der Platz im Text";
    EXPECT_EQ(taken[1].Description.data(), textRoom);
    EXPECT_EQ(KeptFieldLists(), 0);
    std::vector<TFieldDesc> nothingLeft;
    TakeFieldList(nothingLeft);
    EXPECT_EQ(nothingLeft.capacity(), 0u);

    // Empty lists and lists holding much are not kept, nor more than four.
    std::vector<TFieldDesc> none;
    KeepFieldList(none);
    std::vector<TFieldDesc> wide = ListOf(200, std::string(100, 'y'));
    EXPECT_GT(FieldListRoom(wide), 32u * 1024);
    KeepFieldList(wide);
    EXPECT_EQ(KeptFieldLists(), 0);
    for (int i = 0; i < 6; ++i) {
        std::vector<TFieldDesc> one = ListOf(2, "ID");
        KeepFieldList(one);
    }
    EXPECT_EQ(KeptFieldLists(), 4);
    DrainShelf();
}

TEST(FieldLists, AThreadTakesOnlyTheListsItKept) {
    DrainShelf();
    std::vector<TFieldDesc> mine = ListOf(2, std::string(30, 'm'));
    KeepFieldList(mine);
    std::thread other([] {
        EXPECT_EQ(KeptFieldLists(), 0);
        std::vector<TFieldDesc> l;
        TakeFieldList(l);
        EXPECT_EQ(l.capacity(), 0u);
        std::vector<TFieldDesc> left = ListOf(3, std::string(50, 'o'));
        KeepFieldList(left);  // freed when the thread ends
        EXPECT_EQ(KeptFieldLists(), 1);
    });
    other.join();
    EXPECT_EQ(KeptFieldLists(), 1);
    DrainShelf();
}

}  // namespace
}  // namespace korund
