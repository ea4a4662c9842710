// Field values of record buffers (a null-flag byte, 1 = has a value, then
// the stored form; the auto-increment field is the record id) and the
// bookmarks a cursor returns to.
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/cursor/datacursor.h"
#include "engine/storage/baseroutines.h"
#include "engine/storage/errors.h"
#include "engine/storage/locales.h"
#include "platform/rtl/cp1252.h"

namespace korund {

// Gives the number counted from 1, or 0 when no field has the name; of two equal names the first
// wins. The lengths are compared before the characters, so one index is valid in both texts.
int TDataCursor::FieldNumber(std::string_view name) const {
    // Compared in place, character by character in the capitals of language
    // id 0 (the fixed code page table; the mapping keeps the length).
    const std::string_view key = TrimmedView(name);
    for (size_t i = 0; i < fields_.size(); ++i) {
        const std::string& field = fields_[i].Name;
        if (field.size() != key.size()) continue;
        size_t at = 0;
        while (at < key.size() && platform::rtl::UpperCp1252(static_cast<unsigned char>(field[at])) ==
                                      platform::rtl::UpperCp1252(static_cast<unsigned char>(key[at])))
            ++at;
        if (at == key.size()) return static_cast<int>(i + 1);
    }
    return 0;
}

// The auto-increment value has no flag byte in front of it, so its offset points at the value
// itself; other fields have their flag byte skipped.
const uint8_t* TDataCursor::FieldValuePtr(const TFieldDesc& f, const uint8_t* record) const {
    return f.IsAutoInc() ? record + AutoIncFieldNullOffset : record + f.NullOffset + 1;
}

// A null value leaves an auto-increment field as it is, while any other field becomes null. For
// types other than text, the value must have PhysicalSize readable bytes.
void TDataCursor::PutField(int n, uint8_t* record, const void* value) const {
    const TFieldDesc& f = FieldDescriptor(n);
    if (f.IsAutoInc()) {
        if (value) std::memcpy(record + AutoIncFieldNullOffset, value, 4);
        return;
    }
    if (value && f.FieldType == ftString) {
        // Cut to the size, the case applied.
        std::string text(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), f.Size));
        if (f.CharCase == fccUpper) UpperCaseLocale(languageId_, sortId_, text);
        if (f.CharCase == fccLower) LowerCaseLocale(languageId_, sortId_, text);
        return PutStringValue(f, record, text);
    }
    uint8_t* at = record + f.NullOffset;
    // Flag and value are cleared together, so a null field has the same bytes whatever was there
    // before.
    std::memset(at, 0, 1u + f.PhysicalSize);
    if (!value) return;
    std::memcpy(at + 1, value, f.PhysicalSize);
    at[0] = 1;
}

// The text is cut first and then loses its trailing blanks: with room for 4, "abc  d" becomes "abc
// " and is stored as "abc". An empty text, or one of blanks alone, leaves the flag at 0 and so is
// stored as null.
void TDataCursor::PutStringValue(const TFieldDesc& f, uint8_t* record, std::string_view text) {
    size_t size = std::min<size_t>(text.size(), f.PhysicalSize);
    while (size > 0 && text[size - 1] == ' ') --size;
    uint8_t* at = record + f.NullOffset;
    std::memset(at, 0, 1u + f.PhysicalSize);
    if (size == 0) return;
    std::memcpy(at + 1, text.data(), size);
    at[0] = 1;
}

// An empty result can mean null, an auto-increment field or a text that starts with a NUL; the
// caller cannot tell them apart here.
std::string TDataCursor::GetFieldString(int n, const uint8_t* record) const {
    const TFieldDesc& f = FieldDescriptor(n);
    if (f.IsAutoInc() || record[f.NullOffset] == 0) return {};
    const char* p = reinterpret_cast<const char*>(record + f.NullOffset + 1);
    return std::string(p, strnlen(p, f.FieldType == ftString ? f.Size : f.PhysicalSize));
}

void TDataCursor::PutFieldString(int n, uint8_t* record, std::string_view text) const {
    const TFieldDesc& f = FieldDescriptor(n);
    if (f.FieldType == ftString && f.CharCase != fccUpper && f.CharCase != fccLower) {
        // Without the copies PutField makes: cut to the size and at a NUL.
        text = text.substr(0, std::min<size_t>({text.size(), f.PhysicalSize, f.Size}));
        if (const size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
        return PutStringValue(f, record, text);
    }
    // The zeros behind the copied text end a string and fill up the value of any other type, since
    // PutField copies the full physical size.
    std::array<char, 257> value{};
    std::memcpy(value.data(), text.data(), std::min<size_t>(text.size(), f.PhysicalSize));
    PutField(n, record, value.data());
}

// Null reads as 0. The bytes FF FF give -1 for a ftSmallInt field, whose sign is extended, and
// 65535 for a ftWord field.
int32_t TDataCursor::GetFieldInt(int n, const uint8_t* record) const {
    uint8_t value[8] = {};
    if (!GetField(n, record, value)) return 0;
    const TFieldDesc& f = FieldDescriptor(n);
    if (f.FieldType == ftSmallInt) return static_cast<int16_t>(le::U16(value));
    if (f.FieldType == ftWord) return le::U16(value);
    return le::I32(value);
}

// Two-byte fields keep the low 16 bits without a range check: 65537 is stored as 1.
void TDataCursor::PutFieldInt(int n, uint8_t* record, int32_t value) const {
    uint8_t bytes[8] = {};
    const TFieldDesc& f = FieldDescriptor(n);
    if (f.FieldType == ftSmallInt || f.FieldType == ftWord) le::PutU16(bytes, static_cast<uint16_t>(value));
    else le::PutI32(bytes, value);
    PutField(n, record, bytes);
}

// The key is added when an index is in use and the cursor stands on an entry. In natural order the
// record number is enough to come back.
TBookmark TDataCursor::GetBookmark() const {
    TBookmark mark;
    mark.RecordNumber = GetRecordNumber();
    mark.IndexNumber = indexNumber_;
    mark.BeforeFirst = bof_;
    mark.AfterLast = eof_;
    if (remote_ && !IsNaturalOrder()) mark.Key = RemoteKey();
    else if (!IsNaturalOrder() && position_.OnEntry())
        mark.Key.assign(position_.Key(), position_.Key() + index_->KeySize);
    return mark;
}

// In natural order the record number leads back, and with the bookmark's own index its key does.
// With another index, or without a key, the position is found from the record's contents.
void TDataCursor::SetToBookmark(const TBookmark& mark) {
    if (IsRemote()) return RemoteSetToBookmark(mark);
    RequireOpen();
    // Both flags together mean that the bookmark was taken on an empty set. There may be records
    // by now, so the cursor goes before the first one.
    if (mark.BeforeFirst && mark.AfterLast) {
        if (GoFirst()) bof_ = true;
        LoadCurrentRecord();
        return;
    }
    if (IsNaturalOrder() || mark.IndexNumber != indexNumber_ || mark.Key.empty()) {
        if (IsNaturalOrder()) {
            recordNumber_ = mark.RecordNumber;
            Reposition();
        } else {
            // Another order: by the record's key in this one.
            TRecord* raw = nullptr;
            // A number outside the slots, or a record that cannot be read, leaves current_ as it
            // is, and Reposition then works from those bytes.
            if (mark.RecordNumber > 0 && mark.RecordNumber <= table_->SlotCount() &&
                table_->ReadRecord(this, mark.RecordNumber, raw)) {
                std::memcpy(current_.data(), raw->GetBuffer(), storedSize_);
                table_->ReleaseRecord(raw);
            }
            Reposition();
        }
    } else {
        TTreePosition at;
        // The seek may land on another key when the bookmarked one has gone from the index; the
        // comparison that follows tells the two cases apart.
        if (Tree().SeekFirst(mark.Key.data(), index_->KeySize, at) && InRange(at.Key())) {
            const bool gone = CompareKeys(at.Key(), mark.Key.data(), index_->KeySize) != 0;
            TakePosition(at);
            bof_ = eof_ = false;
            if (!SettleOnVisible(1, true)) SetEmpty();
            else if (gone && position_.OnEntry()) gapKey_.assign(position_.Key(), position_.Key() + index_->KeySize);
        } else if (GoLast()) {
            // Nothing usable was found at the key within the range, so the cursor stands on the
            // last record, past the end.
            eof_ = true;
        }
        LoadLandedRecord();
    }
    // An empty set has both flags set and must keep them; otherwise the side on which the bookmark
    // stood is restored.
    if (!(bof_ && eof_)) {
        if (mark.BeforeFirst) bof_ = true;
        if (mark.AfterLast) eof_ = true;
    }
}

void TDataCursor::SetToCursor(TDataCursor& other) {
    if (IsRemote()) return RemoteSetToCursor(other);
    RequireOpen();
    // The two cursors may have different calculated fields and so different record sizes; the
    // shorter one limits the copy.
    std::memcpy(current_.data(), other.CurrentRecordBuffer().data(), std::min(current_.size(), other.current_.size()));
    recordNumber_ = other.GetRecordNumber();
    Reposition();
}

}  // namespace korund
