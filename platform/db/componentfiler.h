#pragma once
// Component streaming over the binary component stream of platform/rtl: a
// component is written with its published properties (each left out while
// it holds its streaming default) and the extra properties it defines, and
// read back property by property while it is loading; Loaded then applies
// what needs every property.
//
// The reader's input is outside input: a value of the wrong kind, an
// unknown property, an unknown type name or another class raise EReadError.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/component.h"
#include "platform/db/fields.h"
#include "platform/db/params.h"
#include "platform/rtl/componentstream.h"

namespace platform::db {

using platform::rtl::TBinaryObjectWriter;
using platform::rtl::TStreamValue;

// The stream of one component: signature, class name, name, properties and
// an empty list of children.
std::string WriteComponentStream(const TComponent& component);
// Reads a stream of the component's class into it: the name, then every
// property through ReadProperty between BeginLoading and Loaded. EReadError
// "Invalid class <name> in the component stream" for another class,
// "Property <name> does not exist" for a property the class does not read.
void ReadComponentStream(std::string_view bytes, TComponent& component);

// Property writers that leave out the streaming default.
void WriteTextProperty(TBinaryObjectWriter& writer, std::string_view name, std::string_view value);
void WriteBooleanProperty(TBinaryObjectWriter& writer, std::string_view name, bool value, bool defaultValue);
void WriteIntegerProperty(TBinaryObjectWriter& writer, std::string_view name, int64_t value);
// Lines as a list of texts (written also when empty).
void WriteLinesProperty(TBinaryObjectWriter& writer, std::string_view name, const std::vector<std::string>& lines);

// A reference to another component by its name (left out when none or
// unnamed); read back as the name ("" for nil), which Loaded resolves among
// the components of the owner.
void WriteReferenceProperty(TBinaryObjectWriter& writer, std::string_view name, const TComponent* component);
std::string ReferenceOf(const TStreamValue& value);
// The component of a streamed name (which is cleared) that the component's
// owner holds; null for no name, EReadError "Invalid property value" when
// the owner has none of that name and class.
template <typename T>
T* ResolveReference(const TComponent& component, std::string& streamedName);

// Values as read; EReadError "Invalid property value" for another kind.
std::string TextOf(const TStreamValue& value);
bool BooleanOf(const TStreamValue& value);
int64_t IntegerOf(const TStreamValue& value);
std::vector<std::string> LinesOf(const TStreamValue& value);

// The names of the field types ("ftString", ...); EReadError "Invalid
// property value" for a name that is none.
std::string_view FieldTypeName(TFieldType type);
TFieldType FieldTypeByName(std::string_view name);

// The definition lists and parameters as collection values: a field
// definition with its Name, DataType, Size, Precision and Attributes
// ([faRequired]); an index definition with its Name, Fields, Options
// ([ixPrimary, ...]), DescFields and CaseInsFields; a parameter with its
// Name, DataType, ParamType and Value. Reading replaces the list.
void WriteFieldDefs(TBinaryObjectWriter& writer, const TFieldDefs& defs);
void ReadFieldDefs(const TStreamValue& value, TFieldDefs& defs);
void WriteIndexDefs(TBinaryObjectWriter& writer, const TIndexDefs& defs);
void ReadIndexDefs(const TStreamValue& value, TIndexDefs& defs);
void WriteParams(TBinaryObjectWriter& writer, const TParams& params);
void ReadParams(const TStreamValue& value, TParams& params);

// EReadError "Invalid property value".
[[noreturn]] void RaiseInvalidPropertyValue();

// ---------------------------------------------------------------- inline

template <typename T>
T* ResolveReference(const TComponent& component, std::string& streamedName) {
    if (streamedName.empty()) return nullptr;
    const std::string name = std::move(streamedName);
    streamedName.clear();
    TComponent* found = component.Owner() ? component.Owner()->FindComponent(name) : nullptr;
    T* typed = dynamic_cast<T*>(found);
    if (!typed) RaiseInvalidPropertyValue();
    return typed;
}

}  // namespace platform::db
