#pragma once
// Field and index definitions and the fields of a dataset.
//
// A field's native buffer is the stored form the engine keeps in its
// records: texts NUL-ended CP1252 of Size + 1 bytes; Smallint, Word and
// Boolean 16 bits; Integer and AutoInc 32 bits; Date the day number (day 1 =
// 1 January of year 1) and Time the milliseconds of the day, 32 bits each;
// DateTime the milliseconds of the time stamp as a double; Float and
// Currency a double; Largeint 64 bits; BCD the 34-byte BCD record; Bytes and
// VarBytes Size bytes; the BLOB kinds an 8-byte reference that only the
// dataset reads. Integers little-endian.
//
// Values: dates and times are date serials (days since 30 December 1899 with
// the time as fraction) in a double.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/variant.h"

namespace platform::db {

enum class TFieldType {
    ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate, ftTime,
    ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle,
    ftTypedBinary, ftCursor, ftFixedChar, ftWideString, ftLargeint, ftADT, ftArray, ftReference, ftDataSet,
    ftOraBlob, ftOraClob, ftVariant, ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd
};

// The BLOB family (read and written through the dataset's BLOB calls).
bool IsBlobType(TFieldType type);
// Texts (String, FixedChar, WideString, Guid).
bool IsStringType(TFieldType type);
// Bytes of the native buffer of a field of that type and size (0: none).
int NativeDataSize(TFieldType type, int size);
// The value of a native buffer; null for the BLOB kinds and types without
// native form.
TVariant NativeToVariant(TFieldType type, int size, const uint8_t* data);
// The native form of a value (buffer of NativeDataSize bytes, zeroed first);
// a text longer than the size is cut. False for null. EDatabaseError when
// the value does not convert.
bool VariantToNative(TFieldType type, int size, const TVariant& value, uint8_t* data);

// ---------------------------------------------------------------- definitions

class TDataSet;

struct TFieldDef {
    std::string Name;
    TFieldType DataType = TFieldType::ftString;
    int Size = 0;  // characters of a text field, bytes of a byte field, scale of a BCD field
    bool Required = false;
    int Precision = 0;
    int FieldNo = 0;  // the field's number in its table (0: by position)
    bool InternalCalcField = false;
    bool operator==(const TFieldDef&) const = default;
};

class TFieldDefs {
public:
    explicit TFieldDefs(TDataSet* dataSet = nullptr) : dataSet_(dataSet) {}
    void Add(std::string_view name, TFieldType type, int size = 0, bool required = false) {
        TFieldDef def;
        def.Name = std::string(name);
        def.DataType = type;
        def.Size = size;
        def.Required = required;
        Add(def);
    }
    void Add(const TFieldDef& def) {
        items_.push_back(def);
        Changed();
    }
    void Add(TFieldDef&& def) {
        items_.push_back(std::move(def));
        Changed();
    }
    void Reserve(size_t count) { items_.reserve(count); }
    void Clear() {
        items_.clear();
        Changed();
    }
    int Count() const { return static_cast<int>(items_.size()); }
    const TFieldDef& operator[](int i) const { return items_.at(static_cast<size_t>(i)); }
    TFieldDef& operator[](int i) { return items_.at(static_cast<size_t>(i)); }
    int IndexOf(std::string_view name) const;
    // EDatabaseError "Field '<name>' not found".
    const TFieldDef& Find(std::string_view name) const;
    const std::vector<TFieldDef>& Items() const { return items_; }
    // Read from the dataset's table when not marked updated.
    void Update();
    bool Updated() const { return updated_; }
    void SetUpdated(bool value) { updated_ = value; }
    // Told of every change but those of Update (the dataset's DefChanged).
    std::function<void()> OnChange;

private:
    void Changed() {
        if (OnChange && !internalUpdate_) OnChange();
    }
    TDataSet* dataSet_;
    std::vector<TFieldDef> items_;
    bool updated_ = false;
    friend class TDataSet;
    bool internalUpdate_ = false;
};

enum TIndexOption : uint32_t {
    ixPrimary = 1,
    ixUnique = 2,
    ixDescending = 4,
    ixCaseInsensitive = 8,
    ixExpression = 16,
};
using TIndexOptions = uint32_t;

struct TIndexDef {
    std::string Name;
    std::string Fields;       // "A;B"; a field may end in ":D" (descending) or ":C" (without regard to case)
    TIndexOptions Options = 0;
    std::string DescFields;   // fields sorted descending, "A;B"
    std::string CaseInsFields;
};

class TIndexDefs {
public:
    explicit TIndexDefs(TDataSet* dataSet = nullptr) : dataSet_(dataSet) {}
    void Add(std::string_view name, std::string_view fields, TIndexOptions options) {
        Add(TIndexDef{std::string(name), std::string(fields), options, {}, {}});
    }
    void Add(const TIndexDef& def) {
        items_.push_back(def);
        Changed();
    }
    void Clear() {
        items_.clear();
        Changed();
    }
    int Count() const { return static_cast<int>(items_.size()); }
    const TIndexDef& operator[](int i) const { return items_.at(static_cast<size_t>(i)); }
    int IndexOf(std::string_view name) const;
    void Delete(int i) {
        items_.erase(items_.begin() + i);
        Changed();
    }
    const std::vector<TIndexDef>& Items() const { return items_; }
    // The first index whose field list is the given one, or else one that
    // begins with it (ignoring case); null when none.
    const TIndexDef* GetIndexForFields(std::string_view fields, bool caseInsensitive) const;
    // GetIndexForFields without case switch; EDatabaseError "Kein Index für
    // die Felder '<fields>' vorhanden" when none.
    const TIndexDef& FindIndexForFields(std::string_view fields) const;
    void Update();
    bool Updated() const { return updated_; }
    void SetUpdated(bool value) { updated_ = value; }
    // Told of every change but those of Update (the dataset's DefChanged).
    std::function<void()> OnChange;

private:
    void Changed() {
        if (OnChange && !internalUpdate_) OnChange();
    }
    TDataSet* dataSet_;
    std::vector<TIndexDef> items_;
    bool updated_ = false;
    bool internalUpdate_ = false;
};

// Marks the changes of a scope as a definition list's own reading of its
// table (which its OnChange does not hear).
class TInternalUpdate {
public:
    explicit TInternalUpdate(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
    ~TInternalUpdate() { flag_ = before_; }
    TInternalUpdate(const TInternalUpdate&) = delete;
    TInternalUpdate& operator=(const TInternalUpdate&) = delete;

private:
    bool& flag_;
    bool before_;
};

// The names of a field list "A;B; C" without blanks.
std::vector<std::string> SplitFieldNames(std::string_view fields);

// ---------------------------------------------------------------- fields

enum class TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

class TField {
public:
    TField(TDataSet* dataSet, const TFieldDef& def, int fieldNo);
    virtual ~TField() = default;
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    const std::string& FieldName() const { return def_.Name; }
    TFieldType DataType() const { return def_.DataType; }
    int Size() const { return def_.Size; }
    int FieldNo() const { return fieldNo_; }  // 1-based
    TDataSet* DataSet() const { return dataSet_; }
    const TFieldDef& Def() const { return def_; }
    TFieldKind FieldKind = TFieldKind::fkData;
    std::string DisplayLabel;
    std::string Origin;
    bool ReadOnly = false;
    bool Required() const { return def_.Required; }
    // Offset of a calculated field in the dataset's calculated part.
    int Offset = 0;
    // Set when a BLOB of the field was written in the current edit.
    bool Modified = false;
    const std::string& DisplayName() const { return DisplayLabel.empty() ? def_.Name : DisplayLabel; }
    // Calculated and lookup fields have no place in the rows: their values
    // are the calculated part the dataset keeps for its current row.
    bool IsCalculated() const { return FieldKind == TFieldKind::fkCalculated || FieldKind == TFieldKind::fkLookup; }
    // A lookup field's value: LookupResultField of the row of LookupDataSet
    // whose LookupKeyFields hold the values of this dataset's KeyFields
    // ("A;B" lists of the same length).
    TDataSet* LookupDataSet = nullptr;
    std::string KeyFields;
    std::string LookupKeyFields;
    std::string LookupResultField;
    // Bytes of the native buffer.
    int DataSize() const { return NativeDataSize(def_.DataType, def_.Size); }

    // The native form of the value in the dataset's active buffer; false
    // for null. Buffer of DataSize bytes.
    bool GetData(void* buffer) const;
    // Null for nullptr.
    void SetData(const void* buffer);

    TVariant Value() const;
    // Only in the edit, insert and key states (EDatabaseError "Dataset not
    // in edit or insert mode" otherwise). Texts longer than Size are cut.
    void SetValue(const TVariant& value);
    bool IsNull() const { return VarIsNull(Value()); }
    void Clear() { SetValue(TVariant{}); }

    virtual std::string AsString() const;
    void SetAsString(std::string_view s);
    int AsInteger() const;
    void SetAsInteger(int64_t v) { SetValue(TVariant(v)); }
    bool AsBoolean() const;
    void SetAsBoolean(bool v) { SetValue(TVariant(v)); }
    double AsFloat() const;
    void SetAsFloat(double v) { SetValue(TVariant(v)); }
    double AsDateTime() const { return VarToFloat(Value()); }
    void SetAsDateTime(double serial) { SetValue(TVariant(serial)); }

    // Called with the new native value (null: nullptr) before it is written.
    std::function<void(TField&, const void* buffer)> OnValidate;
    std::function<void(TField&)> OnChange;

    // Every setting above back to what the constructor gave (a dataset
    // that takes its fields back at a new open); a new setting goes here too.
    void ResetSettings();

private:
    // The value read from the native form when the dataset keeps it so;
    // false when the value must come as a variant.
    bool NativeInteger(int64_t& value) const;
    bool NativeFloat(double& value) const;
    bool NativeText(std::string& value) const;
    // The native form of the value (bytes nullptr: null), where the dataset
    // keeps it or copied into scratch (DataSize() bytes); false when the
    // dataset gives no native form (or the field is calculated).
    bool NativeBytes(uint8_t* scratch, const uint8_t*& bytes) const;

    TDataSet* dataSet_;
    TFieldDef def_;
    int fieldNo_;
};

// The field classes by type; they keep the base's behaviour by type.
class TStringField : public TField { using TField::TField; };
class TSmallintField : public TField { using TField::TField; };
class TIntegerField : public TField { using TField::TField; };
class TWordField : public TField { using TField::TField; };
class TAutoIncField : public TIntegerField { using TIntegerField::TIntegerField; };
class TLargeintField : public TField { using TField::TField; };
class TBooleanField : public TField { using TField::TField; };
class TFloatField : public TField { using TField::TField; };
class TCurrencyField : public TFloatField { using TFloatField::TFloatField; };
class TBCDField : public TField { using TField::TField; };
class TDateTimeField : public TField { using TField::TField; };
class TDateField : public TDateTimeField { using TDateTimeField::TDateTimeField; };
class TTimeField : public TDateTimeField { using TDateTimeField::TDateTimeField; };
class TBytesField : public TField { using TField::TField; };
class TVarBytesField : public TBytesField { using TBytesField::TBytesField; };
class TBlobField : public TField { using TField::TField; };
class TMemoField : public TBlobField { using TBlobField::TBlobField; };
class TGraphicField : public TBlobField { using TBlobField::TBlobField; };

// A field of the class that belongs to the definition's type.
std::unique_ptr<TField> CreateField(TDataSet* dataSet, const TFieldDef& def, int fieldNo);

}  // namespace platform::db
