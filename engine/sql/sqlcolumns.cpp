// Reading column values while expressions are evaluated: a column bound to a
// FROM table reads its field from that table's current record buffer.
#include <cstring>

#include "engine/cursor/datacursor.h"
#include "engine/sql/dataquery.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/errors.h"
#include "engine/storage/fieldtypes.h"

namespace korund {

void ReadSourceColumnValue(void* /*owner*/, const uint8_t* /*record*/, TExpToken& result) {
    TSourceTable* table = result.SourceTable;
    const uint16_t n = result.FieldNumber;
    // Field numbers count from 1, so 0 names no field. A table that is missing, closed, without a
    // record buffer or without that field gives null and not an error.
    if (!table || !table->Cursor || !table->Cursor->IsOpen() || n == 0 ||
        n > static_cast<uint16_t>(table->Cursor->FieldCount()) || table->RecordBuffer.empty()) {
        result.IsNull = true;
        return;
    }
    TDataCursor& cursor = *table->Cursor;
    result.SourceCursor = &cursor;
    // An outer join without match has no current row.
    if (cursor.FieldDescriptor(n).IsAutoInc() && table->AtEnd) {
        result.IsNull = true;
        result.SetDataSize(4);
        return;
    }
    // The database's name goes only into a BLOB's read errors.
    const bool blob = cursor.FieldDescriptor(n).FieldType == ftBlob;
    ReadCursorFieldValue(cursor, table->RecordBuffer.data(), n, result,
                         blob && table->Database ? table->Database->GetDatabaseName() : std::string(),
                         table->TableName);
}

// Fills the null flag, the data size and the bytes of result. BLOBs are opened, read and freed
// through the cursor; other types come from GetField.
void ReadCursorFieldValue(TDataCursor& cursor, uint8_t* record, uint16_t n, TExpToken& result,
                          std::string_view databaseName, std::string_view tableName) {
    const TFieldDesc& f = cursor.FieldDescriptor(n);
    if (f.FieldType == ftBlob) {
        auto fail = [&](int code) { RaiseError(static_cast<uint16_t>(code), {}, {}, databaseName, tableName); };
        int32_t size = 0;
        // A zero byte at the field's null offset marks null, and the BLOB is then not opened.
        if (record[f.NullOffset] == 0) {
            result.IsNull = true;
            result.SetDataSize(0);
            return;
        }
        int rc = cursor.OpenBlob(n, record, size);
        if (rc != 0) fail(rc);
        const bool memo = f.SubType == fstMemo;
        // A memo gets one byte more for a terminating zero: a text of 10 bytes has the data size
        // 11 and a zero at index 10. Other BLOBs keep their exact size.
        result.SetDataSize(size + (memo ? 1 : 0));
        int32_t read = 0;
        rc = size > 0 ? cursor.ReadBlob(n, record, read, size, result.ValueData(), 0) : 0;
        // The BLOB is freed before the read's result is tested, so a failed read does not leave it
        // open. A read error is reported ahead of one from freeing.
        const int freed = cursor.FreeBlob(n, record);
        if (rc != 0) fail(rc);
        if (freed != 0) fail(freed);
        if (memo) result.ValueData()[size] = 0;
        result.IsNull = false;
        return;
    }
    result.ReserveValue(static_cast<int32_t>(f.PhysicalSize) + 1);
    // The extra zeroed byte gives the memchr below an end to find when the text fills the physical
    // size.
    std::memset(result.ValueData(), 0, static_cast<size_t>(f.PhysicalSize) + 1);
    result.IsNull = !cursor.GetField(n, record, result.ValueData());
    // A string's data size is its length with the terminator, not the field's width: abc in a
    // 20-byte field gives 4.
    if (f.FieldType == ftString) {
        const void* end = std::memchr(result.ValueData(), 0, static_cast<size_t>(f.PhysicalSize) + 1);
        const size_t length = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - result.ValueData())
                                  : f.PhysicalSize;
        result.SetDataSize(static_cast<int32_t>(length + 1));
    } else {
        result.SetDataSize(f.PhysicalSize);
    }
}

}  // namespace korund
