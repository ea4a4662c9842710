#pragma once
// Columns of a record buffer laid out as the data file keeps records: for
// every stored field a null-flag byte (1 = has a value, 0 = NULL) at the
// descriptor's offset followed by the field's stored form; an auto-increment
// field is the record id at offset 5 (never NULL). This is the accessor
// through which expressions read records: it resolves column names for the
// type check and reads column values for evaluation, without a table.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/evaluate.h"
#include "engine/cursor/expcheck.h"
#include "engine/storage/descriptors.h"

namespace korund {

class TRecordColumns {
public:
    TRecordColumns() = default;
    // Field numbers and offsets must be set (LayoutFields does it).
    explicit TRecordColumns(std::vector<TFieldDesc> fields, std::string tableName = {});

    // Gives fields 1..n their numbers, physical sizes and record offsets
    // (offset 9 on, the auto-increment field at 5).
    static void LayoutFields(std::vector<TFieldDesc>& fields);
    // A field descriptor of the given type (size: characters or bytes).
    static TFieldDesc Field(std::string name, uint8_t type, uint8_t size = 0, uint8_t subType = 0, uint8_t scale = 0);

    const std::vector<TFieldDesc>& Fields() const { return FieldList; }
    const std::string& TableName() const { return Table; }
    // 9 + the sum of (physical size + 1) over the stored fields.
    size_t RecordSize() const { return Size; }
    // The field of that name (ignoring case), or nullptr.
    const TFieldDesc* FindField(std::string_view name) const;

    // Resolver of the type check: a column whose table name, when given,
    // is this table's and whose name is one of the fields.
    bool Resolve(TExpToken& column) const;
    TColumnResolver Resolver() const;
    // Fills the result with the column's value in the record.
    void ReadColumn(const uint8_t* record, TExpToken& result) const;
    // The column callback of evaluation; the owner is the TRecordColumns.
    static void ColumnCallback(void* owner, const uint8_t* record, TExpToken& result);

    // BLOB fields: the record holds an 8-byte reference; this reads the data
    // behind it (false: NULL). Without a reader BLOB columns read as NULL.
    std::function<bool(const TFieldDesc& field, const uint8_t* record, std::string& data)> BlobReader;

    // Writing values into a record buffer (for tools and tests).
    void SetNull(uint8_t* record, uint16_t fieldNo) const;
    void SetBytes(uint8_t* record, uint16_t fieldNo, const void* data, size_t n) const;
    // The same for a field of the record's table given by its descriptor.
    static void SetFieldBytes(uint8_t* record, const TFieldDesc& f, const void* data, size_t n);
    void SetString(uint8_t* record, uint16_t fieldNo, std::string_view text) const;
    template <class T>
    void SetValue(uint8_t* record, uint16_t fieldNo, T value) const {
        SetBytes(record, fieldNo, &value, sizeof(T));
    }
    void SetRecordId(uint8_t* record, int32_t id) const;

private:
    std::vector<TFieldDesc> FieldList;
    std::string Table;
    size_t Size = 9;
};

}  // namespace korund
