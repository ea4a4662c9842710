/*
 * Converts field and index descriptors to and from fixed-size byte images, derives field sizes,
 * and recycles descriptor lists. The images are laid out by the fdo and ido offsets, and writer
 * and reader go through matching helpers, so the two sides must change together. For recycling,
 * KeepDescriptorList parks a discarded list in a per-thread slot, and TakeDescriptorList picks it
 * up, resets its entries and sizes it. SetFieldOrigin can then find the wanted text already in a
 * reused entry and skip the write.
 */
#include "engine/storage/descriptors.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "engine/storage/blockshelf.h"

namespace korund {

namespace {

// Shifts out the low byte first, so the image is the same on a big-endian host and p needs no
// alignment: 0x1234 becomes 34 12.
void PutU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Each byte is widened to uint32_t before its shift; a byte of 0x80 or more moved up 24 bits as a
// plain int would reach the sign bit.
uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

// Fills room + 1 bytes at dest: the length, the characters, then zeros. A longer text is cut
// silently, so 35 characters in a room of 30 store length 30 and the first 30. room must stay
// within 255, or the length byte would wrap.
void PutShortString(uint8_t* dest, size_t room, std::string_view text) {
    size_t n = std::min(text.size(), room);
    dest[0] = static_cast<uint8_t>(n);
    // An empty view may carry a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n > 0) std::memcpy(dest + 1, text.data(), n);
    if (n < room) std::memset(dest + 1 + n, 0, room - n);
}

std::string GetShortString(const uint8_t* src, size_t room) {
    // A length byte larger than its field, such as 200 in a room of 30, is held to 30 so the read
    // does not run into the next member.
    size_t n = std::min<size_t>(src[0], room);
    return std::string(reinterpret_cast<const char*>(src + 1), n);
}

// ---- Field descriptor ----

void TFieldDesc::ToBytes(uint8_t* d) const {
    // Clears the tail from fdo::Reserved on, which no member below writes, so that equal
    // descriptors give equal images.
    std::memset(d, 0, FieldDescSize);
    PutU16(d + fdo::FieldNo, FieldNo);
    PutShortString(d + fdo::Name, MaxFieldNameLength, Name);
    PutShortString(d + fdo::Description, MaxFieldDescriptionLength, Description);
    d[fdo::FieldType] = FieldType;
    d[fdo::SubType] = SubType;
    d[fdo::Size] = Size;
    d[fdo::Scale] = Scale;
    d[fdo::PhysicalSize] = PhysicalSize;
    d[fdo::PhysicalScale] = PhysicalScale;
    PutU16(d + fdo::NullOffset, NullOffset);
    d[fdo::Required] = Required;
    d[fdo::CharCase] = CharCase;
    PutShortString(d + fdo::MinValue, MaxFieldValueTextLength, MinValue);
    PutShortString(d + fdo::MaxValue, MaxFieldValueTextLength, MaxValue);
    PutShortString(d + fdo::DefaultValue, MaxFieldValueTextLength, DefaultValue);
    d[fdo::Computed] = Computed;
    PutU32(d + fdo::ExpressionRef, ExpressionRef);
    d[fdo::Internal] = Internal;
    d[fdo::Descending] = Descending;
    PutShortString(d + fdo::Origin, MaxFieldOriginLength, Origin);
    // The sign survives the round trip: -1 is stored as FF FF, and FromBytes casts it back to -1.
    PutU16(d + fdo::OriginFieldNo, static_cast<uint16_t>(OriginFieldNo));
    PutU16(d + fdo::FieldListPos, FieldListPos);
    PutShortString(d + fdo::OriginDatabase, MaxFieldOriginLength, OriginDatabase);
}

std::array<uint8_t, FieldDescSize> TFieldDesc::ToBytes() const {
    // Left uninitialised because the pointer overload zeroes the full image before filling it.
    std::array<uint8_t, FieldDescSize> out;
    ToBytes(out.data());
    return out;
}

TFieldDesc TFieldDesc::FromBytes(const uint8_t* s) {
    TFieldDesc f;
    f.FieldNo = GetU16(s + fdo::FieldNo);
    f.Name = GetShortString(s + fdo::Name, MaxFieldNameLength);
    f.Description = GetShortString(s + fdo::Description, MaxFieldDescriptionLength);
    f.FieldType = s[fdo::FieldType];
    f.SubType = s[fdo::SubType];
    f.Size = s[fdo::Size];
    f.Scale = s[fdo::Scale];
    f.PhysicalSize = s[fdo::PhysicalSize];
    f.PhysicalScale = s[fdo::PhysicalScale];
    f.NullOffset = GetU16(s + fdo::NullOffset);
    f.Required = s[fdo::Required];
    f.CharCase = s[fdo::CharCase];
    f.MinValue = GetShortString(s + fdo::MinValue, MaxFieldValueTextLength);
    f.MaxValue = GetShortString(s + fdo::MaxValue, MaxFieldValueTextLength);
    f.DefaultValue = GetShortString(s + fdo::DefaultValue, MaxFieldValueTextLength);
    f.Computed = s[fdo::Computed];
    f.ExpressionRef = GetU32(s + fdo::ExpressionRef);
    f.Internal = s[fdo::Internal];
    f.Descending = s[fdo::Descending];
    f.Origin = GetShortString(s + fdo::Origin, MaxFieldOriginLength);
    f.OriginFieldNo = static_cast<int16_t>(GetU16(s + fdo::OriginFieldNo));
    f.FieldListPos = GetU16(s + fdo::FieldListPos);
    f.OriginDatabase = GetShortString(s + fdo::OriginDatabase, MaxFieldOriginLength);
    return f;
}

// ---- Index descriptor ----

void TIndexDesc::ToBytes(uint8_t* d) const {
    // Zeroes the two bytes at ido::Unused and the tail from ido::Reserved, which have no member
    // behind them.
    std::memset(d, 0, IndexDescSize);
    PutShortString(d + ido::Name, MaxIndexNameLength, Name);
    PutU16(d + ido::KeySize, KeySize);
    d[ido::Descending] = Descending;
    d[ido::CaseInsensitive] = CaseInsensitive;
    d[ido::Unique] = Unique;
    d[ido::Compression] = Compression;
    d[ido::FieldCount] = FieldCount;
    // All 16 slots are stored whatever FieldCount says. Slot 2, for example, has its flag at
    // offset 40 and its number at 58 and 59.
    for (int i = 0; i < MaxIndexFields; ++i) {
        d[ido::FieldDescending + i] = FieldDescending[i];
        PutU16(d + ido::FieldNumbers + 2 * i, FieldNumbers[i]);
    }
    PutU32(d + ido::RootPage, static_cast<uint32_t>(RootPage));
    PutU32(d + ido::FreePageHead, static_cast<uint32_t>(FreePageHead));
    PutU32(d + ido::FirstDataPage, static_cast<uint32_t>(FirstDataPage));
    d[ido::NoCount] = NoCount;
    d[ido::Temporary] = Temporary;
}

std::array<uint8_t, IndexDescSize> TIndexDesc::ToBytes() const {
    std::array<uint8_t, IndexDescSize> out;
    ToBytes(out.data());
    return out;
}

TIndexDesc TIndexDesc::FromBytes(const uint8_t* s) {
    TIndexDesc x;
    x.ReadBytes(s);
    return x;
}

void TIndexDesc::ReadBytes(const uint8_t* s) {
    // Clamped as in GetShortString, but assigned into the existing string, which avoids a
    // temporary.
    Name.assign(reinterpret_cast<const char*>(s + ido::Name + 1), std::min<size_t>(s[ido::Name], MaxIndexNameLength));
    KeySize = GetU16(s + ido::KeySize);
    Descending = s[ido::Descending];
    CaseInsensitive = s[ido::CaseInsensitive];
    Unique = s[ido::Unique];
    Compression = s[ido::Compression];
    FieldCount = s[ido::FieldCount];
    // The flags are bytes and the numbers little-endian words, as a
    // little-endian machine holds them: copied whole there.
    std::memcpy(FieldDescending.data(), s + ido::FieldDescending, MaxIndexFields);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(FieldNumbers.data(), s + ido::FieldNumbers, sizeof FieldNumbers);
    } else {
        for (int i = 0; i < MaxIndexFields; ++i) FieldNumbers[i] = GetU16(s + ido::FieldNumbers + 2 * i);
    }
    RootPage = static_cast<int32_t>(GetU32(s + ido::RootPage));
    FreePageHead = static_cast<int32_t>(GetU32(s + ido::FreePageHead));
    FirstDataPage = static_cast<int32_t>(GetU32(s + ido::FirstDataPage));
    NoCount = s[ido::NoCount];
    Temporary = s[ido::Temporary];
}

void SetIndexDescOptions(TIndexDesc& desc, uint32_t options, uint8_t compression) {
    desc.Descending = (options & ixDescending) ? 1 : 0;
    desc.CaseInsensitive = (options & ixCaseInsensitive) ? 1 : 0;
    desc.Unique = (options & ixUnique) ? 1 : 0;
    desc.Compression = compression;
    // Without the descending option the per-field flags stay as they were, so a reused descriptor
    // keeps its earlier ones.
    if (desc.Descending) desc.FieldDescending.fill(1);
}

// ---- Sizes ----

void SetFieldPhysicalSize(TFieldDesc& desc) {
    // FieldType must be set before this runs, and Size too for strings and the types that reach
    // the default case.
    switch (desc.FieldType) {
        case ftString:
            // A Size of 20 gives 21; the largest string size, 250, gives 251 and still fits the
            // byte.
            desc.PhysicalSize = static_cast<uint8_t>(desc.Size + 1);
            break;
        case ftDate:
        case ftInteger:
        case ftTime:
        case ftUInt32:
            desc.PhysicalSize = 4;
            break;
        case ftBlob:
        case ftFloat:
        case ftTimeStamp:
        case ftLargeInt:
            desc.PhysicalSize = 8;
            break;
        case ftBoolean:
        case ftSmallInt:
        case ftWord:
            desc.PhysicalSize = 2;
            break;
        case ftBCD:
            desc.PhysicalSize = 34;
            break;
        case ftExtended:
            desc.PhysicalSize = 10;
            break;
        default:
            desc.PhysicalSize = desc.Size;
            break;
    }
}

void SetFieldPhysicalScale(TFieldDesc& desc) { desc.PhysicalScale = desc.Scale; }

// Reads PhysicalSize, so SetFieldPhysicalSize has to come first. A BCD value takes 34 bytes in the
// record but 8 in a key.
int GetFieldKeySize(const TFieldDesc& desc) { return desc.FieldType == ftBCD ? 8 : desc.PhysicalSize; }

// ---- Kept field lists ----

namespace {

// The thread's kept list (TThreadKept tells its kinds apart by type).
struct TKeptDescriptors {
    std::vector<TFieldDesc> List;
    // FieldListRoom(List), worked out when the list was kept (nothing
    // changes a kept list).
    size_t Room = 0;
};
using TKeptList = TThreadKept<TKeptDescriptors>;

// Heap room of a text beyond the room inside the string itself.
size_t TextRoom(const std::string& s) { return s.capacity() > std::string().capacity() ? s.capacity() + 1 : 0; }

}  // namespace

size_t FieldListRoom(const std::vector<TFieldDesc>& fields) {
    // Counts capacity, not size: spare slots hold memory too, though only live entries have texts
    // to add.
    size_t room = fields.capacity() * sizeof(TFieldDesc);
    for (const TFieldDesc& f : fields)
        room += TextRoom(f.Name) + TextRoom(f.Description) + TextRoom(f.MinValue) + TextRoom(f.MaxValue) +
                TextRoom(f.DefaultValue) + TextRoom(f.Origin) + TextRoom(f.OriginDatabase);
    return room;
}

void SetFieldOrigin(std::string& origin, std::string_view table, std::string_view field) {
    // The table name has priority. "orders" and "id" give 6 + 1 + 2 = 9 characters; a table name
    // of 98 leaves room for the dot and one field character, and one of 100 or more fills the
    // origin with no dot at all.
    const size_t t = std::min(table.size(), MaxFieldOriginLength);
    const size_t f = t < MaxFieldOriginLength ? std::min(field.size(), MaxFieldOriginLength - t - 1) : 0;
    const size_t size = t < MaxFieldOriginLength ? t + 1 + f : t;
    // Mostly the text is there already (a result's descriptor kept from
    // the thread's last result, made by the same statement): left alone.
    // (Names are short: compared in place, byte by byte.)
    const auto same = [](const char* a, const char* b, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return false;
        return true;
    };
    // The size is compared first, which keeps the reads at origin[t] and beyond within the text.
    if (origin.size() == size && same(origin.data(), table.data(), t) &&
        (t == MaxFieldOriginLength || (origin[t] == '.' && same(origin.data() + t + 1, field.data(), f))))
        return;
    // Sized once and written in place (the text mostly keeps its room).
    origin.resize(size);
    // Fetched after the resize, which may have moved the buffer.
    char* out = origin.data();
    std::memcpy(out, table.data(), t);
    if (t == MaxFieldOriginLength) return;
    out[t] = '.';
    std::memcpy(out + t + 1, field.data(), f);
}

// A member added to TFieldDesc must be reset here as well, or a recycled entry would carry its
// value over from an earlier table.
void ResetDescriptor(TFieldDesc& field, bool originLeft) {
    // Each member as TFieldDesc{} has it; the texts are emptied in place,
    // which keeps their room (a copy of a blank descriptor costs a call per
    // text).
    field.FieldNo = 0;
    field.Name.clear();
    field.Description.clear();
    field.FieldType = ftNone;
    field.SubType = fstNone;
    field.Size = 0;
    field.Scale = 0;
    field.PhysicalSize = 0;
    field.PhysicalScale = 0;
    field.NullOffset = 0;
    field.Required = 0;
    field.CharCase = fccNone;
    field.MinValue.clear();
    field.MaxValue.clear();
    field.DefaultValue.clear();
    field.Computed = 0;
    field.ExpressionRef = 0;
    field.Internal = 0;
    field.Descending = 0;
    if (!originLeft) field.Origin.clear();
    field.OriginFieldNo = 0;
    field.FieldListPos = 0;
    field.OriginDatabase.clear();
}

void KeepDescriptorList(std::vector<TFieldDesc>& fields) noexcept {
    // Moving the list out first leaves fields empty and without room on every path below; whatever
    // gone still holds at a return is freed with it.
    std::vector<TFieldDesc> gone;
    gone.swap(fields);
    if (gone.capacity() == 0) return;
    const size_t room = FieldListRoom(gone);
    if (room > MaxKeptDescriptorRoom) return;
    TKeptDescriptors* kept = TKeptList::ToKeep();
    if (!kept) return;
    // The list kept before stays when it has more room.
    if (kept->Room > room) return;
    // gone receives the list kept before, which is freed on return. A list of equal room also
    // replaces it.
    kept->List.swap(gone);
    kept->Room = room;
}

void TakeDescriptorList(std::vector<TFieldDesc>& fields, size_t n, bool originsLeft) {
    TKeptDescriptors* kept = TKeptList::Kept();
    // The kept list is used only when fields has no room of its own; otherwise it stays kept for a
    // later call.
    if (fields.capacity() == 0 && kept && kept->List.capacity() > 0) {
        // What is left kept is the list without room that fields was.
        fields.swap(kept->List);
        // Zero lets the next list handed to KeepDescriptorList pass its room comparison.
        kept->Room = 0;
    }
    // Surplus entries are dropped before the reset so that no work goes into them. With 12 entries
    // and n of 5, seven go and five are reset.
    if (fields.size() > n) fields.resize(n);
    for (TFieldDesc& f : fields) ResetDescriptor(f, originsLeft);
    // Grows a shorter list: with 3 entries and n of 5, two are appended as TFieldDesc{}, and their
    // Origin is empty even with originsLeft.
    fields.resize(n);
}

}  // namespace korund
