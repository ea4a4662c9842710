/*
 * Maps columns onto the bytes of a record buffer, for reading and for writing. LayoutFields
 * numbers the fields by position and sets the sizes and offsets, from which the constructor works
 * out the record size. Resolve binds a column token to a field number, and ReadColumn later
 * indexes the list with that number, so field n must stay at position n - 1. The resolver and the
 * column callback both reach the object through its address, so it must neither move nor go away
 * while they are in use.
 */
#include "engine/cursor/recordcolumns.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/baseroutines.h"
#include "engine/storage/fieldtypes.h"

namespace korund {

namespace {

// A string needs one byte beyond its characters for the closing zero: Size 20 gives 21. Types not
// named here take Size as it stands.
uint8_t PhysicalSize(const TFieldDesc& f) {
    switch (f.FieldType) {
        case ftString: return static_cast<uint8_t>(f.Size + 1);
        case ftDate:
        case ftInteger:
        case ftTime:
        case ftUInt32: return 4;
        case ftBlob:
        case ftFloat:
        case ftTimeStamp:
        case ftLargeInt: return 8;
        case ftBoolean:
        case ftSmallInt:
        case ftWord: return 2;
        case ftBCD: return 34;
        case ftExtended: return 10;
        default: return f.Size;
    }
}

}  // namespace

TRecordColumns::TRecordColumns(std::vector<TFieldDesc> fields, std::string tableName)
    : FieldList(std::move(fields)), Table(std::move(tableName)) {
    // The size is the furthest end of a stored field, so the order of the list does not matter. A
    // lone 4-byte field with its flag at 9 ends at 9 + 1 + 4 = 14; without stored fields 9
    // remains.
    Size = 9;
    for (const auto& f : FieldList)
        if (!f.IsAutoInc() && !f.Computed) Size = std::max<size_t>(Size, f.NullOffset + 1u + f.PhysicalSize);
}

void TRecordColumns::LayoutFields(std::vector<TFieldDesc>& fields) {
    uint16_t offset = FirstFieldNullOffset;
    for (size_t i = 0; i < fields.size(); ++i) {
        TFieldDesc& f = fields[i];
        f.FieldNo = static_cast<uint16_t>(i + 1);
        f.PhysicalSize = PhysicalSize(f);
        f.PhysicalScale = f.Scale;
        // The record id lies ahead of the stored fields, so it must not move the running offset.
        if (f.IsAutoInc()) {
            f.NullOffset = AutoIncFieldNullOffset;
            continue;
        }
        // With the flag at 9, a 4-byte value fills 10 to 13 and the next flag falls at 14.
        f.NullOffset = offset;
        offset = static_cast<uint16_t>(offset + f.PhysicalSize + 1);
    }
}

TFieldDesc TRecordColumns::Field(std::string name, uint8_t type, uint8_t size, uint8_t subType, uint8_t scale) {
    TFieldDesc f;
    f.Name = std::move(name);
    f.FieldType = type;
    f.SubType = subType;
    f.Size = (type == ftString || type == ftBytes || type == ftVarBytes) ? size : 0;
    f.Scale = type == ftBCD ? scale : 0;
    return f;
}

const TFieldDesc* TRecordColumns::FindField(std::string_view name) const {
    for (const auto& f : FieldList)
        if (SameName(f.Name, name)) return &f;
    return nullptr;
}

bool TRecordColumns::Resolve(TExpToken& column) const {
    if (!column.TableName.empty() && !SameName(column.TableName, Table)) return false;
    const TFieldDesc* f = FindField(column.ColumnName);
    if (!f) return false;
    column.FieldNumber = f->FieldNo;
    column.DataType = f->FieldType;
    column.SubType = f->SubType;
    column.SetDataSize(f->FieldType == ftString ? f->Size + 1 : f->PhysicalSize);
    column.Scale = f->Scale;
    return true;
}

TColumnResolver TRecordColumns::Resolver() const {
    return [this](TExpToken& column) { return Resolve(column); };
}

void TRecordColumns::ReadColumn(const uint8_t* record, TExpToken& result) const {
    const uint16_t no = result.FieldNumber;
    result.ClearValue();
    // Field numbers start at 1; one outside the list, or a missing record, reads as NULL instead
    // of touching the buffer.
    if (no == 0 || no > FieldList.size() || !record) {
        result.IsNull = true;
        return;
    }
    const TFieldDesc& f = FieldList[no - 1];
    // Must come before the flag test, since the id has no flag byte.
    if (f.IsAutoInc()) {
        std::memcpy(result.ValueData(), record + AutoIncFieldNullOffset, 4);
        result.IsNull = false;
        result.SetDataSize(4);
        return;
    }
    const uint8_t* p = record + f.NullOffset;
    if (p[0] == 0) {
        result.IsNull = true;
        if (f.FieldType == ftString) result.SetDataSize(1);
        return;
    }
    result.IsNull = false;
    switch (f.FieldType) {
        case ftString: {
            // Text filling the whole field may have no zero within Size bytes, so the length then
            // falls back to Size. "AB" in a field of 10 gives n = 2 and a data size of 3, closing
            // zero included.
            const void* z = std::memchr(p + 1, 0, f.Size);
            size_t n = z ? static_cast<size_t>(static_cast<const uint8_t*>(z) - (p + 1)) : f.Size;
            result.SetDataSize(static_cast<int32_t>(n + 1));
            std::memcpy(result.ValueData(), p + 1, n);
            result.ValueData()[n] = 0;
            return;
        }
        case ftBlob: {
            std::string data;
            if (!BlobReader || !BlobReader(f, record, data)) {
                result.IsNull = true;
                result.SetDataSize(0);
                return;
            }
            const bool memo = f.SubType == fstMemo;
            // Memo data of 5 bytes gets a size of 6 for its closing zero; other BLOBs keep their
            // exact length.
            result.SetDataSize(static_cast<int32_t>(data.size() + (memo ? 1 : 0)));
            std::memcpy(result.ValueData(), data.data(), data.size());
            if (memo) result.ValueData()[data.size()] = 0;
            return;
        }
        default:
            result.SetDataSize(f.PhysicalSize);
            std::memcpy(result.ValueData(), p + 1, f.PhysicalSize);
            return;
    }
}

void TRecordColumns::ColumnCallback(void* owner, const uint8_t* record, TExpToken& result) {
    static_cast<const TRecordColumns*>(owner)->ReadColumn(record, result);
}

void TRecordColumns::SetNull(uint8_t* record, uint16_t fieldNo) const {
    // Field number 0 wraps to a huge index here, so at() throws for it as for one past the end.
    const TFieldDesc& f = FieldList.at(fieldNo - 1u);
    if (f.IsAutoInc()) return;
    std::memset(record + f.NullOffset, 0, 1u + f.PhysicalSize);
}

void TRecordColumns::SetBytes(uint8_t* record, uint16_t fieldNo, const void* data, size_t n) const {
    SetFieldBytes(record, FieldList.at(fieldNo - 1u), data, n);
}

void TRecordColumns::SetFieldBytes(uint8_t* record, const TFieldDesc& f, const void* data, size_t n) {
    if (f.IsAutoInc()) {
        std::memcpy(record + AutoIncFieldNullOffset, data, std::min<size_t>(n, 4));
        return;
    }
    // Clearing the whole field first leaves zeros behind data shorter than the field; longer data
    // is cut to the physical size.
    std::memset(record + f.NullOffset, 0, 1u + f.PhysicalSize);
    record[f.NullOffset] = 1;
    std::memcpy(record + f.NullOffset + 1, data, std::min<size_t>(n, f.PhysicalSize));
}

void TRecordColumns::SetString(uint8_t* record, uint16_t fieldNo, std::string_view text) const {
    const TFieldDesc& f = FieldList.at(fieldNo - 1u);
    // One byte stays free for the closing zero, which the clearing in SetFieldBytes supplies: a
    // physical size of 21 takes at most 20 characters.
    size_t n = std::min<size_t>(text.size(), f.PhysicalSize > 0 ? f.PhysicalSize - 1u : 0u);
    SetBytes(record, fieldNo, text.data(), n);
}

void TRecordColumns::SetRecordId(uint8_t* record, int32_t id) const { std::memcpy(record + 5, &id, 4); }

}  // namespace korund
