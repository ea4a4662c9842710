#include "engine/storage/descriptors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace korund;

namespace {

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

std::string Text(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

TFieldDesc SampleField() {
    TFieldDesc f;
    f.FieldNo = 0x0203;
    f.Name = "Customer_Name";
    f.Description = "Name des Kunden \xE4\xF6\xFC";
    f.FieldType = ftString;
    f.SubType = fstFixedChar;
    f.Size = 40;
    f.Scale = 0;
    SetFieldPhysicalSize(f);
    SetFieldPhysicalScale(f);
    f.NullOffset = 0x0109;
    f.Required = 1;
    f.CharCase = fccUpper;
    f.MinValue = "A";
    f.MaxValue = "ZZZ";
    f.DefaultValue = "Muster";
    f.Computed = 1;
    f.ExpressionRef = 0xA1B2C3D4;
    f.Internal = 1;
    f.Descending = 1;
    f.Origin = "CUSTOMER.Name";
    f.OriginFieldNo = -2;
    f.FieldListPos = 0x0304;
    f.OriginDatabase = "C:\\DATA\\";
    return f;
}

// A full descriptor with every text longer than a string holds in itself.
TFieldDesc FilledField(int n) {
    TFieldDesc f = SampleField();
    const std::string tail = "_" + std::to_string(n) + std::string(40, 'x');
    for (std::string* text : {&f.Name, &f.Description, &f.MinValue, &f.MaxValue, &f.DefaultValue, &f.Origin,
                              &f.OriginDatabase})
        *text += tail;
    f.Computed = 1;
    f.ExpressionRef = 77;
    f.Internal = 1;
    f.Descending = 1;
    f.OriginFieldNo = 5;
    f.FieldListPos = 9;
    return f;
}

TEST(KeptDescriptorLists, ATakenListIsBlankInTheRoomOfTheListKept) {
    const struct {
        size_t kept;   // descriptors in the list kept
        size_t taken;  // descriptors asked for
    } cases[] = {{3, 3}, {5, 2}, {2, 6}, {0, 4}, {4, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kept) + " kept, " + std::to_string(c.taken) + " taken");
        std::vector<TFieldDesc> gone;
        for (size_t i = 0; i < c.kept; ++i) gone.push_back(FilledField(static_cast<int>(i)));
        const size_t room = gone.empty() ? 0 : gone.front().Origin.capacity();
        const TFieldDesc* where = gone.data();
        KeepDescriptorList(gone);
        EXPECT_TRUE(gone.empty());
        EXPECT_EQ(gone.capacity(), 0u);
        std::vector<TFieldDesc> made;
        TakeDescriptorList(made, c.taken);
        ASSERT_EQ(made.size(), c.taken);
        for (const TFieldDesc& f : made) EXPECT_EQ(f, TFieldDesc());
        // The kept list's room and its texts' serve the new one.
        if (c.kept >= c.taken && c.taken > 0) {
            EXPECT_EQ(made.data(), where);
            EXPECT_GE(made.front().Origin.capacity(), room);
        }
        // Nothing is kept twice: the next list is made anew.
        std::vector<TFieldDesc> next;
        TakeDescriptorList(next, 1);
        EXPECT_EQ(next.capacity(), 1u);
        EXPECT_EQ(next.front(), TFieldDesc());
    }
}

TEST(KeptDescriptorLists, AResetDescriptorIsBlankAndEachTextKeepsItsRoom) {
    TFieldDesc shortTexts = SampleField();
    shortTexts.Name = "A";
    shortTexts.Origin = "T.A";
    const TFieldDesc cases[] = {FilledField(1), SampleField(), shortTexts, TFieldDesc()};
    for (size_t c = 0; c < std::size(cases); ++c) {
        SCOPED_TRACE("case " + std::to_string(c));
        TFieldDesc f = cases[c];
        auto texts = [](TFieldDesc& d) {
            return std::vector<std::string*>{&d.Name,         &d.Description, &d.MinValue,      &d.MaxValue,
                                             &d.DefaultValue, &d.Origin,      &d.OriginDatabase};
        };
        std::vector<std::pair<const char*, size_t>> rooms;
        for (std::string* text : texts(f)) rooms.emplace_back(text->data(), text->capacity());
        ResetDescriptor(f);
        EXPECT_EQ(f, TFieldDesc());
        const std::vector<std::string*> after = texts(f);
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i]->data(), rooms[i].first) << "text " << i;
            EXPECT_EQ(after[i]->capacity(), rooms[i].second) << "text " << i;
        }
        // Its origin left: blank but for that text.
        TFieldDesc g = cases[c];
        ResetDescriptor(g, /*originLeft=*/true);
        TFieldDesc blank;
        blank.Origin = cases[c].Origin;
        EXPECT_EQ(g, blank);
    }
}

TEST(KeptDescriptorLists, ALargeListIsNotKeptAndALargerKeptOneStays) {
    std::vector<TFieldDesc> small{FilledField(1)};
    std::vector<TFieldDesc> larger{FilledField(2), FilledField(3), FilledField(4)};
    const TFieldDesc* largerRoom = larger.data();
    KeepDescriptorList(larger);
    KeepDescriptorList(small);
    std::vector<TFieldDesc> huge(MaxKeptDescriptorRoom / sizeof(TFieldDesc) + 1);
    KeepDescriptorList(huge);
    EXPECT_EQ(huge.capacity(), 0u);
    std::vector<TFieldDesc> made;
    TakeDescriptorList(made, 2);
    EXPECT_EQ(made.data(), largerRoom);
    // Once the larger one is taken, a smaller one is kept again; and it
    // stays when a still smaller one comes after it.
    std::vector<TFieldDesc> two{FilledField(5), FilledField(6)};
    const TFieldDesc* twoRoom = two.data();
    KeepDescriptorList(two);
    std::vector<TFieldDesc> one{FilledField(7)};
    KeepDescriptorList(one);
    std::vector<TFieldDesc> again;
    TakeDescriptorList(again, 1);
    EXPECT_EQ(again.data(), twoRoom);
    // Nothing is left kept.
    std::vector<TFieldDesc> fresh;
    TakeDescriptorList(fresh, 1);
    EXPECT_EQ(fresh.capacity(), 1u);
}

}  // namespace

TEST(FieldDescriptor, BytesAtTheirOffsets) {
    auto b = SampleField().ToBytes();
    ASSERT_EQ(b.size(), 768u);
    const uint8_t* p = b.data();
    EXPECT_EQ(U16(p + 0), 0x0203);
    EXPECT_EQ(p[2], 13);
    EXPECT_EQ(Text(p + 2), "Customer_Name");
    EXPECT_EQ(Text(p + 33), "Name des Kunden \xE4\xF6\xFC");
    EXPECT_EQ(p[84], ftString);
    EXPECT_EQ(p[85], fstFixedChar);
    EXPECT_EQ(p[86], 40);
    EXPECT_EQ(p[87], 0);
    EXPECT_EQ(p[88], 41);
    EXPECT_EQ(p[89], 0);
    EXPECT_EQ(U16(p + 90), 0x0109);
    EXPECT_EQ(p[92], 1);
    EXPECT_EQ(p[93], 2);
    EXPECT_EQ(Text(p + 94), "A");
    EXPECT_EQ(Text(p + 145), "ZZZ");
    EXPECT_EQ(Text(p + 196), "Muster");
    EXPECT_EQ(p[247], 1);
    EXPECT_EQ(U32(p + 248), 0xA1B2C3D4u);
    EXPECT_EQ(p[252], 1);
    EXPECT_EQ(p[253], 1);
    EXPECT_EQ(Text(p + 254), "CUSTOMER.Name");
    EXPECT_EQ(U16(p + 355), 0xFFFE);
    EXPECT_EQ(U16(p + 357), 0x0304);
    EXPECT_EQ(Text(p + 359), "C:\\DATA\\");
    for (size_t i = 460; i < 768; ++i) ASSERT_EQ(p[i], 0) << i;
    // Unused bytes of a text are zero.
    for (size_t i = 2 + 1 + 13; i < 33; ++i) ASSERT_EQ(p[i], 0) << i;
}

TEST(FieldDescriptor, RoundTrip) {
    TFieldDesc f = SampleField();
    auto bytes = f.ToBytes();
    TFieldDesc g = TFieldDesc::FromBytes(bytes.data());
    EXPECT_EQ(g, f);
    EXPECT_EQ(g.ToBytes(), bytes);

    // A default descriptor is 768 zero bytes and back.
    auto zero = TFieldDesc().ToBytes();
    for (uint8_t c : zero) ASSERT_EQ(c, 0);
    EXPECT_EQ(TFieldDesc::FromBytes(zero.data()), TFieldDesc());
}

TEST(FieldDescriptor, RandomImagesRoundTripThroughTheRecord) {
    // Any image whose texts are well formed survives decoding and encoding.
    std::mt19937 rng(7);
    struct TextSlot {
        size_t offset, room;
    };
    const TextSlot texts[] = {{2, 30}, {33, 50}, {94, 50}, {145, 50}, {196, 50}, {254, 100}, {359, 100}};
    for (int round = 0; round < 200; ++round) {
        std::array<uint8_t, 768> img{};
        for (size_t i = 0; i < 460; ++i) img[i] = static_cast<uint8_t>(rng());
        for (const TextSlot& t : texts) {
            size_t len = rng() % (t.room + 1);
            img[t.offset] = static_cast<uint8_t>(len);
            for (size_t i = len; i < t.room; ++i) img[t.offset + 1 + i] = 0;
        }
        TFieldDesc f = TFieldDesc::FromBytes(img.data());
        ASSERT_EQ(f.ToBytes(), img) << "round " << round;
    }
}

TEST(FieldDescriptor, LongTextsAreCutAndBadLengthsBounded) {
    TFieldDesc f;
    f.Name = std::string(40, 'N');
    f.Origin = std::string(150, 'O');
    auto b = f.ToBytes();
    EXPECT_EQ(b[2], 30);
    EXPECT_EQ(b[33], 0);  // the description after the name is untouched
    EXPECT_EQ(b[254], 100);
    EXPECT_EQ(b[359], 0);
    // A length byte larger than its room reads only the room.
    b[33] = 200;
    TFieldDesc g = TFieldDesc::FromBytes(b.data());
    EXPECT_EQ(g.Description.size(), 50u);
    EXPECT_EQ(g.Name, std::string(30, 'N'));
}

TEST(FieldDescriptor, PhysicalSizesAndKeySizes) {
    struct Case {
        uint8_t type, size, physical, key;
    };
    const Case cases[] = {
        {ftString, 1, 2, 2},       {ftString, 250, 251, 251}, {ftDate, 0, 4, 4},     {ftBlob, 0, 8, 8},
        {ftBoolean, 0, 2, 2},      {ftSmallInt, 0, 2, 2},     {ftInteger, 0, 4, 4},  {ftFloat, 0, 8, 8},
        {ftBCD, 0, 34, 8},         {ftBCD, 20, 34, 8},        {ftBytes, 17, 17, 17}, {ftTime, 0, 4, 4},
        {ftTimeStamp, 0, 8, 8},    {ftWord, 0, 2, 2},         {ftUInt32, 0, 4, 4},   {ftExtended, 0, 10, 10},
        {ftVarBytes, 250, 250, 250}, {ftLargeInt, 0, 8, 8},   {ftNone, 12, 12, 12},  {ftCursor, 6, 6, 6},
    };
    for (const Case& c : cases) {
        TFieldDesc f;
        f.FieldType = c.type;
        f.Size = c.size;
        f.Scale = 3;
        SetFieldPhysicalSize(f);
        SetFieldPhysicalScale(f);
        EXPECT_EQ(f.PhysicalSize, c.physical) << int(c.type);
        EXPECT_EQ(f.PhysicalScale, 3);
        EXPECT_EQ(GetFieldKeySize(f), c.key) << int(c.type);
    }
}

TEST(IndexDescriptor, BytesAtTheirOffsetsAndRoundTrip) {
    TIndexDesc x;
    x.Name = "ByName";
    x.KeySize = 0x0123;
    x.Descending = 1;
    x.CaseInsensitive = 1;
    x.Unique = 0;
    x.Compression = icFull;
    x.FieldCount = 3;
    x.FieldDescending = {1, 0, 1};
    x.FieldNumbers = {2, 0x0305, 1};
    x.RootPage = 0x11223344;
    x.FreePageHead = -1;
    x.FirstDataPage = 7;
    x.NoCount = 1;
    x.Temporary = 1;
    auto b = x.ToBytes();
    ASSERT_EQ(b.size(), 120u);
    const uint8_t* p = b.data();
    EXPECT_EQ(Text(p), "ByName");
    EXPECT_EQ(U16(p + 31), 0x0123);
    EXPECT_EQ(p[33], 1);
    EXPECT_EQ(p[34], 1);
    EXPECT_EQ(p[35], 0);
    EXPECT_EQ(p[36], 3);
    EXPECT_EQ(p[37], 3);
    EXPECT_EQ(p[38], 1);
    EXPECT_EQ(p[39], 0);
    EXPECT_EQ(p[40], 1);
    EXPECT_EQ(U16(p + 54), 2);
    EXPECT_EQ(U16(p + 56), 0x0305);
    EXPECT_EQ(U16(p + 58), 1);
    EXPECT_EQ(U16(p + 60), 0);
    EXPECT_EQ(U32(p + 86), 0x11223344u);
    EXPECT_EQ(U32(p + 90), 0xFFFFFFFFu);
    EXPECT_EQ(U16(p + 94), 0);
    EXPECT_EQ(U32(p + 96), 7u);
    EXPECT_EQ(p[100], 1);
    EXPECT_EQ(p[101], 1);
    for (size_t i = 102; i < 120; ++i) ASSERT_EQ(p[i], 0) << i;

    TIndexDesc y = TIndexDesc::FromBytes(b.data());
    EXPECT_EQ(y, x);
    EXPECT_EQ(y.ToBytes(), b);
}

// A definition read into one that held another keeps nothing of the other:
// each pair of definitions, either way round, reads as the bytes say.
TEST(IndexDescriptor, ReadIntoAnotherDefinitionTakesEveryMember) {
    TIndexDesc wide;
    wide.Name = std::string(MaxIndexNameLength, 'W');
    wide.KeySize = 900;
    wide.Descending = wide.CaseInsensitive = wide.Unique = 1;
    wide.Compression = icFull;
    wide.FieldCount = MaxIndexFields;
    wide.FieldDescending.fill(1);
    for (int i = 0; i < MaxIndexFields; ++i) wide.FieldNumbers[i] = static_cast<uint16_t>(i + 1);
    wide.RootPage = 0x7FFFFFFF;
    wide.FreePageHead = -1;
    wide.FirstDataPage = 12;
    wide.NoCount = wide.Temporary = 1;
    TIndexDesc narrow;
    narrow.KeySize = 4;
    narrow.FieldCount = 1;
    narrow.FieldNumbers[0] = 2;
    TIndexDesc named = narrow;
    named.Name = "K";
    const TIndexDesc all[] = {wide, narrow, named, TIndexDesc{}};
    for (const TIndexDesc& from : all)
        for (const TIndexDesc& to : all) {
            TIndexDesc read = from;
            const auto bytes = to.ToBytes();
            read.ReadBytes(bytes.data());
            EXPECT_EQ(read, to) << from.Name << " -> " << to.Name;
            EXPECT_EQ(read, TIndexDesc::FromBytes(bytes.data()));
        }
    // A name length beyond the room is cut to it, as FromBytes cuts it.
    auto bytes = wide.ToBytes();
    bytes[0] = 0xFF;
    TIndexDesc read = named;
    read.ReadBytes(bytes.data());
    EXPECT_EQ(read.Name.size(), MaxIndexNameLength);
    EXPECT_EQ(read, TIndexDesc::FromBytes(bytes.data()));
}

TEST(IndexDescriptor, OptionSet) {
    TIndexDesc x;
    SetIndexDescOptions(x, ixDescending | ixCaseInsensitive, icTrailing);
    EXPECT_EQ(x.Descending, 1);
    EXPECT_EQ(x.CaseInsensitive, 1);
    EXPECT_EQ(x.Unique, 0);
    EXPECT_EQ(x.Compression, icTrailing);
    for (uint8_t d : x.FieldDescending) EXPECT_EQ(d, 1);

    TIndexDesc u;
    SetIndexDescOptions(u, ixUnique, icNone);
    EXPECT_EQ(u.Unique, 1);
    EXPECT_EQ(u.Descending, 0);
    EXPECT_EQ(u.CaseInsensitive, 0);
    for (uint8_t d : u.FieldDescending) EXPECT_EQ(d, 0);
}
