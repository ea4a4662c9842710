#pragma once
// Parameters of a statement: named values with a field type, found in a
// statement text as a colon followed by a name.
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/fields.h"
#include "platform/db/variant.h"

namespace platform::db {

enum class TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParam {
public:
    explicit TParam(std::string_view name = {}) : name_(name) {}
    const std::string& Name() const { return name_; }
    TFieldType DataType = TFieldType::ftUnknown;
    TParamType ParamType = TParamType::ptInput;
    // Set when a value was given by the program (not taken from a master).
    bool Bound = false;
    const TVariant& Value() const { return value_; }
    // A value of a parameter without type gives it the type of the value.
    void SetValue(const TVariant& value);
    bool IsNull() const { return VarIsNull(value_); }
    void Clear() { value_ = TVariant{}; }
    std::string AsString() const { return VarToStr(value_); }
    // A text keeps the type the parameter has (a date, say, is given as its
    // text); a number or a boolean gives the parameter its own type, so that
    // 7.5 set on a parameter that held 7 arrives as 7.5 (a float on a
    // currency parameter keeps that type).
    void SetAsString(std::string_view s);
    void SetAsInteger(int64_t v);
    void SetAsFloat(double v);
    void SetAsBoolean(bool v);
    // The value and type of a field; the parameter stays unbound.
    void AssignField(const TField& field);
    // Bytes of the native value (texts: their length + 1).
    int GetDataSize() const;

private:
    std::string name_;
    TVariant value_;
};

class TParams {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    TParam& operator[](int i) { return items_.at(static_cast<size_t>(i)); }
    const TParam& operator[](int i) const { return items_.at(static_cast<size_t>(i)); }
    TParam& CreateParam(std::string_view name);
    TParam* FindParam(std::string_view name);
    // EDatabaseError "Parameter '<name>' not found".
    TParam& ParamByName(std::string_view name);
    void Clear() { items_.clear(); }
    // The values of the other list's parameters of the same name.
    void AssignValues(const TParams& other);
    // The text with each ":name" marker replaced by "?" (not inside quoted
    // texts or names, and "::" stays one colon); with create the names
    // become the parameters, in text order.
    std::string ParseSQL(std::string_view sql, bool create);

private:
    std::vector<TParam> items_;
};

}  // namespace platform::db
