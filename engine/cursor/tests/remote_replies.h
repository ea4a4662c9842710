#pragma once
// Replies of a scripted server to a remote cursor: cursor states, records of
// one integer field and the open reply of a small table (one integer field,
// a memo behind it when asked), natural order.
#include "engine/cursor/cursorremote.h"
#include "engine/cursor/datacursor.h"
#include "engine/storage/tests/remote_fake.h"

namespace korund::remotereplies {

using namespace korund::remotetest;

inline constexpr uint16_t RecordSize = 5;  // null flag and a 4-byte integer

// The items of a cursor state.
inline Bytes State(int32_t sequence, int32_t record, int32_t count, bool bof, bool eof) {
    Bytes key;
    PutLE(key, static_cast<uint32_t>(record), 4);
    return Concat({IntItem(static_cast<uint32_t>(sequence), 4), IntItem(static_cast<uint32_t>(record), 4),
                   IntItem(static_cast<uint32_t>(count), 4), Item(Bytes(RemoteCountersSize, 0)), Item(key),
                   IntItem(bof, 1), IntItem(eof, 1)});
}

inline Bytes Record(int32_t value) {
    Bytes b{1};
    PutLE(b, static_cast<uint32_t>(value), 4);
    return b;
}

// With a memo behind the integer: null flag, reference, owner sequence.
inline constexpr uint16_t MemoRecordSize = RecordSize + 9;

// The reply of an open: the headers of a table of one integer field (and a
// memo) in natural order, the cursor on the first of three records.
// The layout of that table as the open reply carries it; a test may spoil it.
struct TOpenLayout {
    TDataHeader Data;
    std::vector<TFieldDesc> Fields;
    TIndexHeader Index;
    uint8_t IndexNumber = NaturalOrderIndex;
};

inline TOpenLayout OpenLayout(bool withMemo = false) {
    TDataHeader data;
    data.SetU16(dho::FieldCount, withMemo ? 2 : 1);
    data.SetU16(dho::RecordSize, withMemo ? MemoRecordSize : RecordSize);
    TFieldDesc field;
    field.Name = "N";
    field.FieldNo = 1;
    field.FieldType = ftInteger;
    field.PhysicalSize = 4;
    field.NullOffset = 0;
    TFieldDesc memo;
    memo.Name = "M";
    memo.FieldNo = 2;
    memo.FieldType = ftBlob;
    memo.SubType = fstMemo;
    memo.PhysicalSize = 8;
    memo.NullOffset = RecordSize;
    TIndexHeader index;
    index.InitNew();
    index.SetNoPrimaryKey(true);
    TOpenLayout layout{data, {field}, index};
    if (withMemo) layout.Fields.push_back(memo);
    return layout;
}

inline Bytes OpenReply(const TOpenLayout& layout) {
    Bytes fields;
    for (const TFieldDesc& f : layout.Fields) {
        const auto image = f.ToBytes();
        const Bytes item = Item(Bytes(image.begin(), image.end()));
        fields.insert(fields.end(), item.begin(), item.end());
    }
    return Concat({IntItem(0, 1), IntItem(0, 1), Item(Bytes(layout.Data.Bytes.begin(), layout.Data.Bytes.end())),
                   fields, Item(Bytes(layout.Index.Bytes.begin(), layout.Index.Bytes.end())),
                   Item(Bytes(BlobHeaderSize, 0)), State(1, 1, 3, true, false),
                   IntItem(layout.IndexNumber, 1)});
}

inline Bytes OpenReply(bool withMemo = false) { return OpenReply(OpenLayout(withMemo)); }

}  // namespace korund::remotereplies
