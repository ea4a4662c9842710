/*
 * Converts field values between the stored record bytes and variants, looks up field and index
 * definitions, and gives fields their typed access. Reads of whole numbers, floats and texts first
 * try the native bytes, taken from the dataset in place or copied to a small local buffer, and
 * build a variant through Value() only when that gives nothing. Writes go the other way through
 * SetValue to the dataset. NativeDataSize, NativeToVariant and VariantToNative must agree on the
 * layout of each type, since one sizes the buffer that the others read and fill.
 */
#include "platform/db/fields.h"

#include <cmath>
#include <cstring>

#include "platform/db/dataset.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/dates.h"
#include "platform/rtl/floattext.h"

namespace platform::db {

namespace {

// The integer helpers shift byte by byte, so the stored order is little-endian on any host and the
// buffer needs no alignment.
void PutU16(uint8_t* d, uint16_t v) {
    d[0] = static_cast<uint8_t>(v);
    d[1] = static_cast<uint8_t>(v >> 8);
}
void PutI32(uint8_t* d, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) d[i] = static_cast<uint8_t>(u >> (8 * i));
}
void PutI64(uint8_t* d, int64_t v) {
    const auto u = static_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) d[i] = static_cast<uint8_t>(u >> (8 * i));
}
uint16_t U16(const uint8_t* s) { return static_cast<uint16_t>(s[0] | (s[1] << 8)); }
// Builds the number from the highest byte down: 01 02 00 00 gives 0x0201 = 513. The unsigned
// accumulator keeps the shifts clear of the sign bit until the final cast.
int32_t I32(const uint8_t* s) {
    uint32_t u = 0;
    for (int i = 3; i >= 0; --i) u = (u << 8) | s[i];
    return static_cast<int32_t>(u);
}
int64_t I64(const uint8_t* s) {
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = (u << 8) | s[i];
    return static_cast<int64_t>(u);
}
// memcpy instead of a pointer cast, because a field may start at any offset in a record. Unlike
// the integer helpers this takes the host's byte order.
double F64(const uint8_t* s) {
    double d;
    std::memcpy(&d, s, 8);
    return d;
}
void PutF64(uint8_t* d, double v) { std::memcpy(d, &v, 8); }

// Writes the last two decimal digits of a number that must not be negative: 7 gives "07", 123
// gives "23".
std::string TwoDigits(int v) { return std::string(1, static_cast<char>('0' + v / 10 % 10)) + static_cast<char>('0' + v % 10); }

// "dd.mm.yyyy", "hh:nn:ss" or both, as the German short formats write them.
std::string FormatSerial(double serial, bool date, bool time) {
    std::string out;
    if (date) {
        int y = 0, m = 0, d = 0;
        platform::rtl::DecodeDate(serial, y, m, d);
        // The year is padded by hand because TwoDigits would cut it: 987 becomes "0987".
        std::string year = platform::rtl::IntToStr(y);
        while (year.size() < 4) year.insert(year.begin(), '0');
        out = TwoDigits(d) + "." + TwoDigits(m) + "." + year;
    }
    if (time) {
        int h = 0, n = 0, s = 0, ms = 0;
        platform::rtl::DecodeTime(serial, h, n, s, ms);
        // The blank is a separator, so a time without a date starts with its hour.
        if (!out.empty()) out += ' ';
        out += TwoDigits(h) + ":" + TwoDigits(n) + ":" + TwoDigits(s);
    }
    return out;
}

}  // namespace

// Decides the 8-byte reference size in NativeDataSize and the fallback class in CreateField; a new
// BLOB kind has to be listed here for both.
bool IsBlobType(TFieldType type) {
    switch (type) {
        case TFieldType::ftBlob:
        case TFieldType::ftMemo:
        case TFieldType::ftGraphic:
        case TFieldType::ftFmtMemo:
        case TFieldType::ftParadoxOle:
        case TFieldType::ftDBaseOle:
        case TFieldType::ftTypedBinary:
        case TFieldType::ftOraBlob:
        case TFieldType::ftOraClob: return true;
        default: return false;
    }
}

bool IsStringType(TFieldType type) {
    return type == TFieldType::ftString || type == TFieldType::ftFixedChar || type == TFieldType::ftWideString ||
           type == TFieldType::ftGuid;
}

// Callers size their buffers by this. A text of Size 20 takes 21 bytes, the extra one for the
// closing NUL, while byte fields have no terminator and take exactly their size.
int NativeDataSize(TFieldType type, int size) {
    using enum TFieldType;
    if (IsStringType(type)) return size + 1;
    if (IsBlobType(type)) return 8;
    switch (type) {
        case ftSmallint:
        case ftWord:
        case ftBoolean: return 2;
        case ftInteger:
        case ftAutoInc:
        case ftDate:
        case ftTime: return 4;
        case ftFloat:
        case ftCurrency:
        case ftDateTime:
        case ftLargeint: return 8;
        case ftBCD: return 34;
        case ftBytes:
        case ftVarBytes: return size;
        default: return 0;
    }
}

// Expects at least NativeDataSize bytes at data. It cannot tell a stored null from a zero, so the
// caller has to know beforehand whether the value is null.
TVariant NativeToVariant(TFieldType type, int size, const uint8_t* data) {
    using enum TFieldType;
    if (IsStringType(type)) {
        const char* p = reinterpret_cast<const char*>(data);
        // The length is bounded by size, so a text that fills the whole field is not read beyond
        // it even without a NUL.
        return TVariant(std::string(p, strnlen(p, static_cast<size_t>(size))));
    }
    switch (type) {
        // The cast to 16 signed bits carries the sign: the bytes FF FF are -1 here and 65535 as
        // ftWord.
        case ftSmallint: return TVariant(int64_t{static_cast<int16_t>(U16(data))});
        case ftWord: return TVariant(int64_t{U16(data)});
        case ftBoolean: return TVariant(U16(data) != 0);
        case ftInteger:
        case ftAutoInc: return TVariant(int64_t{I32(data)});
        case ftLargeint: return TVariant(I64(data));
        case ftFloat:
        case ftCurrency: return TVariant(F64(data));
        case ftDate: return TVariant(static_cast<double>(platform::rtl::DayNumberToDateSerial(I32(data))));
        // Milliseconds become the fraction of a day: 43200000, noon, gives 0.5.
        case ftTime: return TVariant(static_cast<double>(I32(data)) / platform::rtl::MSecsPerDay);
        case ftDateTime: {
            platform::rtl::TTimeStamp ts;
            // A stored number that makes no time stamp reads as null instead of raising an error.
            if (!platform::rtl::TryMSecsToTimeStamp(F64(data), ts)) return TVariant{};
            return TVariant(platform::rtl::TimeStampToDateTime(ts));
        }
        case ftBCD: return TVariant(platform::rtl::BcdToDouble(platform::rtl::BcdFromBytes(data)));
        case ftBytes:
        // The full size is taken, zero bytes included, since binary data may hold them anywhere.
        case ftVarBytes: return TVariant(std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size)));
        default: return TVariant{};
    }
}

// Clears the buffer before anything else, so a null, a type without conversion or a failed
// conversion leaves zeros and not the previous value. The cleared bytes also end short texts and
// pad short byte values.
bool VariantToNative(TFieldType type, int size, const TVariant& value, uint8_t* data) {
    using enum TFieldType;
    const int n = NativeDataSize(type, size);
    if (n > 0) std::memset(data, 0, static_cast<size_t>(n));
    if (VarIsNull(value)) return false;
    if (IsStringType(type)) {
        const std::string s = VarToStr(value);
        // Copies at most size bytes into a buffer of size + 1, so the last byte stays NUL: with
        // Size 5, "Hamburg" is stored as "Hambu".
        std::memcpy(data, s.data(), std::min<size_t>(s.size(), static_cast<size_t>(size)));
        return true;
    }
    switch (type) {
        case ftSmallint:
        case ftWord: {
            const int64_t v = VarToInt(value);
            // Checked in 64 bits before narrowing, as the cast would wrap silently. 40000 passes
            // for ftWord but raises for ftSmallint; -1 does the reverse.
            if (type == ftSmallint ? (v < -32768 || v > 32767) : (v < 0 || v > 65535))
                throw EDatabaseError(platform::rtl::IntToStr(v) + " is not a valid value");
            PutU16(data, static_cast<uint16_t>(v));
            return true;
        }
        case ftBoolean: {
            bool b;
            // Text counts as true when it is "True" in any case or "1"; other text is stored as
            // false without an error. TField::AsBoolean follows the same rule, so change both
            // together.
            if (const auto* s = std::get_if<std::string>(&value)) b = SameText(*s, "True") || *s == "1";
            else b = VarToInt(value) != 0;
            PutU16(data, b ? 1 : 0);
            return true;
        }
        case ftInteger:
        case ftAutoInc: {
            const int64_t v = VarToInt(value);
            if (v < INT32_MIN || v > INT32_MAX)
                throw EDatabaseError(platform::rtl::IntToStr(v) + " is not a valid value");
            PutI32(data, static_cast<int32_t>(v));
            return true;
        }
        case ftLargeint: PutI64(data, VarToInt(value)); return true;
        case ftFloat:
        case ftCurrency: PutF64(data, VarToFloat(value)); return true;
        case ftDate:
            // Keeps the day and drops the time of day. Serial 1.75 (31 December 1899, 18:00) is
            // stored as day 693595; ftTime below keeps the other half, 64800000 milliseconds.
            PutI32(data, platform::rtl::DateTimeToTimeStamp(VarToFloat(value)).Date);
            return true;
        case ftTime:
            PutI32(data, platform::rtl::DateTimeToTimeStamp(VarToFloat(value)).Time);
            return true;
        case ftDateTime:
            PutF64(data, platform::rtl::TimeStampToMSecs(platform::rtl::DateTimeToTimeStamp(VarToFloat(value))));
            return true;
        case ftBCD: {
            platform::rtl::TBcd bcd;
            if (!platform::rtl::TryDoubleToBcd(VarToFloat(value), bcd))
                throw EDatabaseError("'" + VarToStr(value) + "' is not a valid BCD value");
            platform::rtl::BcdToBytes(bcd, data);
            return true;
        }
        case ftBytes:
        case ftVarBytes: {
            const std::string s = VarToStr(value);
            std::memcpy(data, s.data(), std::min<size_t>(s.size(), static_cast<size_t>(size)));
            return true;
        }
        // BLOB kinds end here too: their reference is zeroed and the result is false, the same
        // answer as for null.
        default: return false;
    }
}

// ---------------------------------------------------------------- definitions

int TFieldDefs::IndexOf(std::string_view name) const {
    // The first match wins if a name occurs twice, and -1 means none; Find turns that into an
    // exception.
    for (size_t i = 0; i < items_.size(); ++i)
        if (SameText(items_[i].Name, name)) return static_cast<int>(i);
    return -1;
}

// The reference points into the list's vector, so adding or clearing definitions makes it invalid.
const TFieldDef& TFieldDefs::Find(std::string_view name) const {
    const int i = IndexOf(name);
    if (i < 0) throw EDatabaseError("Field '" + std::string(name) + "' not found");
    return items_[static_cast<size_t>(i)];
}

// Does not set updated_ itself; until that flag is set, each call asks the dataset again.
void TFieldDefs::Update() {
    if (dataSet_ && !updated_) dataSet_->InitFieldDefs();
}

int TIndexDefs::IndexOf(std::string_view name) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (SameText(items_[i].Name, name)) return static_cast<int>(i);
    return -1;
}

void TIndexDefs::Update() {
    if (!dataSet_ || updated_) return;
    // Silences OnChange while the dataset fills the list. The guard restores the earlier flag when
    // the scope ends, also when reading throws.
    TInternalUpdate internal(internalUpdate_);
    dataSet_->UpdateIndexDefs();
}

// Runs two passes so that an exact field list beats a longer one standing earlier in the list.
// With caseInsensitive set, an index must carry ixCaseInsensitive; without it, either sort is
// accepted. The pointer is valid until the list changes.
const TIndexDef* TIndexDefs::GetIndexForFields(std::string_view fields, bool caseInsensitive) const {
    for (const TIndexDef& d : items_)
        if (SameText(d.Fields, fields) && (!caseInsensitive || (d.Options & ixCaseInsensitive))) return &d;
    for (const TIndexDef& d : items_) {
        // The character after the prefix must be a semicolon, so "A;B" finds "A;B;C" but not
        // "A;BC". The size test comes first and keeps that index within the string.
        if (d.Fields.size() > fields.size() && SameText(std::string_view(d.Fields).substr(0, fields.size()), fields) &&
            d.Fields[fields.size()] == ';' && (!caseInsensitive || (d.Options & ixCaseInsensitive)))
            return &d;
    }
    return nullptr;
}

const TIndexDef& TIndexDefs::FindIndexForFields(std::string_view fields) const {
    const TIndexDef* d = GetIndexForFields(fields, false);
    // FC is the u umlaut in CP1252, written as an escape so the message does not depend on the
    // encoding of the source.
    if (!d) throw EDatabaseError("Kein Index f\xFCr die Felder '" + std::string(fields) + "' vorhanden");
    return *d;
}

std::vector<std::string> SplitFieldNames(std::string_view fields) {
    std::vector<std::string> names;
    size_t i = 0;
    // Running up to and including the size is valid for substr and ends the loop after the last
    // name, which has no semicolon behind it. Empty parts are dropped, so "A;; B;" gives A and B.
    while (i <= fields.size()) {
        size_t end = fields.find(';', i);
        if (end == std::string_view::npos) end = fields.size();
        std::string_view name = fields.substr(i, end - i);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        if (!name.empty()) names.emplace_back(name);
        i = end + 1;
    }
    return names;
}

// ---------------------------------------------------------------- TField

TField::TField(TDataSet* dataSet, const TFieldDef& def, int fieldNo) : dataSet_(dataSet), def_(def), fieldNo_(fieldNo) {
    if (def.InternalCalcField) FieldKind = TFieldKind::fkInternalCalc;
}

// The kind comes from the definition again, as in the constructor, so an internally calculated
// field does not turn into a data field on reuse.
void TField::ResetSettings() {
    FieldKind = def_.InternalCalcField ? TFieldKind::fkInternalCalc : TFieldKind::fkData;
    DisplayLabel.clear();
    Origin.clear();
    ReadOnly = false;
    Offset = 0;
    Modified = false;
    LookupDataSet = nullptr;
    KeyFields.clear();
    LookupKeyFields.clear();
    LookupResultField.clear();
    OnValidate = nullptr;
    OnChange = nullptr;
}

TVariant TField::Value() const { return dataSet_->GetFieldValue(*this); }

void TField::SetValue(const TVariant& value) { dataSet_->SetFieldValue(*this, value); }

bool TField::GetData(void* buffer) const { return dataSet_->GetFieldData(*this, buffer); }

void TField::SetData(const void* buffer) { dataSet_->SetFieldData(*this, buffer); }

// There are three outcomes: false sends the caller to Value(), true with a pointer gives the
// bytes, and true with nullptr means null. The bytes may lie in the dataset's own storage, so they
// should be decoded at once and not kept.
bool TField::NativeBytes(uint8_t* scratch, const uint8_t*& bytes) const {
    if (IsCalculated()) return false;
    if (dataSet_->NativeFieldBytes(*this, bytes)) return true;
    if (!dataSet_->NativeFieldData()) return false;
    // GetData answers false for null, which becomes nullptr here while the call itself still
    // succeeds.
    bytes = GetData(scratch) ? scratch : nullptr;
    return true;
}

// The type is tested first because the local buffer holds 8 bytes, enough for the widest type let
// through, ftLargeint. Null reads as 0 and counts as success.
bool TField::NativeInteger(int64_t& value) const {
    using enum TFieldType;
    switch (def_.DataType) {
        case ftSmallint:
        case ftWord:
        case ftInteger:
        case ftAutoInc:
        case ftLargeint: break;
        default: return false;
    }
    uint8_t data[8];
    const uint8_t* p = nullptr;
    if (!NativeBytes(data, p)) return false;
    if (!p) {
        value = 0;
        return true;
    }
    switch (def_.DataType) {
        case ftSmallint: value = int64_t{static_cast<int16_t>(U16(p))}; break;
        case ftWord: value = int64_t{U16(p)}; break;
        case ftLargeint: value = I64(p); break;
        // Leaves ftInteger and ftAutoInc, as the first switch has turned all other types away.
        default: value = int64_t{I32(p)}; break;
    }
    return true;
}

// Whole-number fields are widened through NativeInteger; a Largeint beyond 2^53 may be rounded by
// that. Dates, times and BCD return false and are read as variants.
bool TField::NativeFloat(double& value) const {
    using enum TFieldType;
    if (def_.DataType == ftFloat || def_.DataType == ftCurrency) {
        uint8_t data[8];
        const uint8_t* p = nullptr;
        if (!NativeBytes(data, p)) return false;
        value = p ? F64(p) : 0.0;
        return true;
    }
    int64_t i = 0;
    if (!NativeInteger(i)) return false;
    value = static_cast<double>(i);
    return true;
}

bool TField::NativeText(std::string& value) const {
    if (!IsStringType(def_.DataType)) return false;
    uint8_t data[256];
    const int size = DataSize();
    // The local buffer takes texts up to Size 255 plus the NUL; longer fields go through Value().
    if (size <= 0 || size > static_cast<int>(sizeof data)) return false;
    const uint8_t* p = nullptr;
    if (!NativeBytes(data, p)) return false;
    if (!p) {
        value.clear();
    } else {
        const char* text = reinterpret_cast<const char*>(p);
        value.assign(text, strnlen(text, static_cast<size_t>(def_.Size)));
    }
    return true;
}

// The result is an int, so a Largeint outside 32 bits has to be read through Value().
int TField::AsInteger() const {
    int64_t v = 0;
    if (!NativeInteger(v)) v = VarToInt(Value());
    return static_cast<int>(v);
}

double TField::AsFloat() const {
    double v = 0;
    if (NativeFloat(v)) return v;
    return VarToFloat(Value());
}

// Null gives an empty text, so it looks the same as an empty string; use IsNull to tell them
// apart.
std::string TField::AsString() const {
    if (std::string text; NativeText(text)) return text;
    const TVariant v = Value();
    if (VarIsNull(v)) return {};
    using enum TFieldType;
    switch (def_.DataType) {
        case ftDate: return FormatSerial(VarToFloat(v), true, false);
        case ftTime: return FormatSerial(VarToFloat(v), false, true);
        case ftDateTime: {
            const double d = VarToFloat(v);
            // The time is shown only if the serial has a fraction: 45000.5 gives "15.03.2023
            // 12:00:00", 45000 just "15.03.2023".
            return FormatSerial(d, true, d != std::floor(d));
        }
        default: return VarToStr(v);
    }
}

// For the numeric types an empty text means null and other text is converted here. The remaining
// types, dates included, hand the text on unchanged, and there an empty text stays an empty
// string.
void TField::SetAsString(std::string_view s) {
    using enum TFieldType;
    switch (def_.DataType) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
        case ftLargeint:
            SetValue(s.empty() ? TVariant{} : TVariant(VarToInt(TVariant(std::string(s)))));
            break;
        case ftFloat:
        case ftCurrency:
        case ftBCD:
            SetValue(s.empty() ? TVariant{} : TVariant(VarToFloat(TVariant(std::string(s)))));
            break;
        default: SetValue(TVariant(std::string(s))); break;
    }
}

bool TField::AsBoolean() const {
    const TVariant v = Value();
    if (const auto* s = std::get_if<std::string>(&v)) return SameText(*s, "True") || *s == "1";
    return VarToInt(v) != 0;
}

// The definition's type alone picks the class. BLOB kinds without a class of their own become
// TBlobField, and types unknown here, such as ftCursor, a plain TField.
std::unique_ptr<TField> CreateField(TDataSet* dataSet, const TFieldDef& def, int fieldNo) {
    using enum TFieldType;
    switch (def.DataType) {
        case ftString:
        case ftFixedChar:
        case ftWideString:
        case ftGuid: return std::make_unique<TStringField>(dataSet, def, fieldNo);
        case ftSmallint: return std::make_unique<TSmallintField>(dataSet, def, fieldNo);
        case ftInteger: return std::make_unique<TIntegerField>(dataSet, def, fieldNo);
        case ftWord: return std::make_unique<TWordField>(dataSet, def, fieldNo);
        case ftAutoInc: return std::make_unique<TAutoIncField>(dataSet, def, fieldNo);
        case ftLargeint: return std::make_unique<TLargeintField>(dataSet, def, fieldNo);
        case ftBoolean: return std::make_unique<TBooleanField>(dataSet, def, fieldNo);
        case ftFloat: return std::make_unique<TFloatField>(dataSet, def, fieldNo);
        case ftCurrency: return std::make_unique<TCurrencyField>(dataSet, def, fieldNo);
        case ftBCD: return std::make_unique<TBCDField>(dataSet, def, fieldNo);
        case ftDate: return std::make_unique<TDateField>(dataSet, def, fieldNo);
        case ftTime: return std::make_unique<TTimeField>(dataSet, def, fieldNo);
        case ftDateTime: return std::make_unique<TDateTimeField>(dataSet, def, fieldNo);
        case ftBytes: return std::make_unique<TBytesField>(dataSet, def, fieldNo);
        case ftVarBytes: return std::make_unique<TVarBytesField>(dataSet, def, fieldNo);
        case ftMemo:
        case ftFmtMemo:
        case ftOraClob: return std::make_unique<TMemoField>(dataSet, def, fieldNo);
        case ftGraphic: return std::make_unique<TGraphicField>(dataSet, def, fieldNo);
        default:
            if (IsBlobType(def.DataType)) return std::make_unique<TBlobField>(dataSet, def, fieldNo);
            return std::make_unique<TField>(dataSet, def, fieldNo);
    }
}

}  // namespace platform::db
