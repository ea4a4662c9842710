#pragma once
// The schema vocabulary every layer shares: the 768-byte field descriptor and
// the 120-byte index descriptor, as named C++ records with their byte images.
//
// The byte images are identical in memory, in the data file header (field
// descriptors), in the index file header (index descriptors) and on the wire.
// All multi-byte integers are little-endian; a text of at most n characters
// is one length byte followed by n character bytes, unused bytes zero.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/fieldtypes.h"

namespace korund {

inline constexpr size_t FieldDescSize = 768;
inline constexpr size_t IndexDescSize = 120;

// Limits of the descriptor texts (characters, without the length byte).
inline constexpr size_t MaxFieldNameLength = 30;
inline constexpr size_t MaxFieldDescriptionLength = 50;
inline constexpr size_t MaxFieldValueTextLength = 50;  // minimum, maximum, default
inline constexpr size_t MaxFieldOriginLength = 100;    // origin, origin database
inline constexpr size_t MaxIndexNameLength = 30;

inline constexpr int MaxTableFields = 1024;
inline constexpr int MaxIndexFields = 16;
inline constexpr int MaxStringFieldSize = 250;  // types 1, 9 and 15
// The fields' part of a key (each field's key size + 1) may not exceed this.
inline constexpr int MaxIndexKeyFieldsSize = 522;
inline constexpr int TextIndexKeySize = 68;
// Size of the record-id tail of a key of a non-unique index.
inline constexpr int RecordIdKeySize = 4;

// Offset of the null-flag byte of the first stored field in a record, and of
// the record id an auto-increment field takes its value from.
inline constexpr uint16_t FirstFieldNullOffset = 9;
inline constexpr uint16_t AutoIncFieldNullOffset = 5;

// Character case applied when a string value is written.
enum FieldCharCase : uint8_t {
    fccNone = 0,
    fccLower = 1,
    fccUpper = 2,
};

// Leaf compression of an index.
enum IndexCompression : uint8_t {
    icNone = 0,
    icDuplicate = 1,
    icTrailing = 2,
    icFull = 3,
};

// Byte offsets inside the field descriptor.
namespace fdo {
inline constexpr size_t FieldNo = 0;
inline constexpr size_t Name = 2;
inline constexpr size_t Description = 33;
inline constexpr size_t FieldType = 84;
inline constexpr size_t SubType = 85;
inline constexpr size_t Size = 86;
inline constexpr size_t Scale = 87;
inline constexpr size_t PhysicalSize = 88;
inline constexpr size_t PhysicalScale = 89;
inline constexpr size_t NullOffset = 90;
inline constexpr size_t Required = 92;
inline constexpr size_t CharCase = 93;
inline constexpr size_t MinValue = 94;
inline constexpr size_t MaxValue = 145;
inline constexpr size_t DefaultValue = 196;
inline constexpr size_t Computed = 247;
inline constexpr size_t ExpressionRef = 248;
inline constexpr size_t Internal = 252;
inline constexpr size_t Descending = 253;
inline constexpr size_t Origin = 254;
inline constexpr size_t OriginFieldNo = 355;
inline constexpr size_t FieldListPos = 357;
inline constexpr size_t OriginDatabase = 359;
inline constexpr size_t Reserved = 460;
// Offsets 0..246 are the field's definition, the rest is run-time information.
inline constexpr size_t DefinitionSize = 247;
}  // namespace fdo

// Byte offsets inside the index descriptor.
namespace ido {
inline constexpr size_t Name = 0;
inline constexpr size_t KeySize = 31;
inline constexpr size_t Descending = 33;
inline constexpr size_t CaseInsensitive = 34;
inline constexpr size_t Unique = 35;
inline constexpr size_t Compression = 36;
inline constexpr size_t FieldCount = 37;
inline constexpr size_t FieldDescending = 38;
inline constexpr size_t FieldNumbers = 54;
inline constexpr size_t RootPage = 86;
inline constexpr size_t FreePageHead = 90;
inline constexpr size_t Unused = 94;
inline constexpr size_t FirstDataPage = 96;
inline constexpr size_t NoCount = 100;
inline constexpr size_t Temporary = 101;
inline constexpr size_t Reserved = 102;
}  // namespace ido

// One field of a table, a cursor or a result set.
struct TFieldDesc {
    uint16_t FieldNo = 0;          // 1-based, equals the descriptor's position
    std::string Name;              // up to 30 characters
    std::string Description;       // up to 50 (the display label)
    uint8_t FieldType = ftNone;    // FieldType code
    uint8_t SubType = fstNone;     // FieldSubType code
    uint8_t Size = 0;              // characters (1) or bytes (9, 15); 0 otherwise
    uint8_t Scale = 0;             // decimal places of a BCD field
    uint8_t PhysicalSize = 0;      // bytes of the stored value (SetFieldPhysicalSize)
    uint8_t PhysicalScale = 0;     // copy of the scale (SetFieldPhysicalScale)
    uint16_t NullOffset = 0;       // offset of the null-flag byte in the record
    uint8_t Required = 0;          // a value must be present
    uint8_t CharCase = fccNone;    // FieldCharCase
    std::string MinValue;          // typed literal texts, up to 50 each
    std::string MaxValue;
    std::string DefaultValue;
    // Run-time information.
    uint8_t Computed = 0;          // an SQL result column computed from an expression
    uint32_t ExpressionRef = 0;    // handle of the computed column's expression (its owner's)
    uint8_t Internal = 0;          // helper column of an SQL result, not shown
    uint8_t Descending = 0;        // descending flag of a sort field
    std::string Origin;            // "<table>.<field>", up to 100
    int16_t OriginFieldNo = 0;     // 0 when the column has no origin
    uint16_t FieldListPos = 0;     // 0-based position in the cursor's field list
    std::string OriginDatabase;    // up to 100

    bool IsAutoInc() const { return FieldType == ftInteger && SubType == fstAutoInc; }

    // The 768-byte image; texts longer than their limit are cut.
    std::array<uint8_t, FieldDescSize> ToBytes() const;
    void ToBytes(uint8_t* dest) const;
    // From a 768-byte image; a length byte beyond its field's room is cut to it.
    static TFieldDesc FromBytes(const uint8_t* src);

    bool operator==(const TFieldDesc&) const = default;
};

// One index of a table (slots 0..32 of the index file header).
struct TIndexDesc {
    std::string Name;                    // up to 30; empty for the primary index
    uint16_t KeySize = 0;                // bytes of a key
    uint8_t Descending = 0;
    uint8_t CaseInsensitive = 0;
    uint8_t Unique = 0;
    uint8_t Compression = icNone;        // IndexCompression
    uint8_t FieldCount = 0;              // 0..16
    std::array<uint8_t, MaxIndexFields> FieldDescending{};
    std::array<uint16_t, MaxIndexFields> FieldNumbers{};
    int32_t RootPage = 0;
    int32_t FreePageHead = 0;
    int32_t FirstDataPage = 0;
    uint8_t NoCount = 0;
    uint8_t Temporary = 0;

    std::array<uint8_t, IndexDescSize> ToBytes() const;
    void ToBytes(uint8_t* dest) const;
    static TIndexDesc FromBytes(const uint8_t* src);
    // As FromBytes, into this one: every member is set, the name keeps its room.
    void ReadBytes(const uint8_t* src);

    bool operator==(const TIndexDesc&) const = default;
};

// Index options of the dataset components: bit 1 unique, bit 2 descending,
// bit 3 case-insensitive (the bit numbers of the option set).
inline constexpr uint32_t ixUnique = 1u << 1;
inline constexpr uint32_t ixDescending = 1u << 2;
inline constexpr uint32_t ixCaseInsensitive = 1u << 3;
// Sets the descending, case-insensitive and unique flags from an option set,
// and the compression; descending also sets all 16 per-field flags.
void SetIndexDescOptions(TIndexDesc& desc, uint32_t options, uint8_t compression);

// Physical size from type and size: type 1 size + 1; 2, 6, 10, 13: 4;
// 3, 7, 11, 18: 8; 4, 5, 12: 2; 8: 34; 14: 10; every other type its size.
void SetFieldPhysicalSize(TFieldDesc& desc);
// Physical scale := scale.
void SetFieldPhysicalScale(TFieldDesc& desc);
// The key size of the field: 8 for BCD, else the physical size.
int GetFieldKeySize(const TFieldDesc& desc);

// Helpers for the length-prefixed texts of the byte images.
void PutShortString(uint8_t* dest, size_t room, std::string_view text);
std::string GetShortString(const uint8_t* src, size_t room);

// The heap room a field list holds: its own and its texts'.
size_t FieldListRoom(const std::vector<TFieldDesc>& fields);

// A field list gone (a closed data file's) kept by the thread with the room
// of its texts, for the next list made anew: a query's result table makes
// and drops one per statement. One list is kept, of at most
// MaxKeptDescriptorRoom bytes of room; fields is left empty without room.
inline constexpr size_t MaxKeptDescriptorRoom = 64 * 1024;
void KeepDescriptorList(std::vector<TFieldDesc>& fields) noexcept;
// Makes fields (its contents dropped) n descriptors each equal to
// TFieldDesc{}, in the kept list's room where the thread keeps one.
// originsLeft: each Origin is left as it was (a caller that sets every one
// may find the text it sets there already).
void TakeDescriptorList(std::vector<TFieldDesc>& fields, size_t n, bool originsLeft = false);
// The descriptor made equal to TFieldDesc{}, its texts keeping their room
// (its Origin left as it is with originLeft).
void ResetDescriptor(TFieldDesc& field, bool originLeft = false);
// Makes origin "<table>.<field>", cut to the length an origin takes
// (MaxFieldOriginLength); a text that holds that already is left alone.
void SetFieldOrigin(std::string& origin, std::string_view table, std::string_view field);

}  // namespace korund
