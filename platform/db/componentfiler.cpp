/*
 * Turns a component, with its field, index and parameter collections, into a binary object stream
 * and back. Writing runs through the component's WriteProperties, with helpers that can leave out
 * empty or default values. Reading first parses the bytes into a tree of typed values, then offers
 * each property to ReadProperty; the functions ending in Of check a value's type and take out its
 * content. Wrong types and unknown properties raise EReadError. Each collection is read into a
 * temporary before it replaces the target.
 */
#include "platform/db/componentfiler.h"

#include <array>

#include "platform/db/variant.h"
#include "platform/rtl/streams.h"

namespace platform::db {

using platform::rtl::EReadError;
using platform::rtl::TValueType;

namespace {

// Marked noreturn so that functions can end in a call to it, as the switch defaults below do,
// without returning a value.
[[noreturn]] void InvalidValue() { RaiseInvalidPropertyValue(); }
[[noreturn]] void UnknownProperty(const std::string& name) { throw EReadError("Property " + name + " does not exist"); }

// Every field type by name, in the order of TFieldType.
constexpr std::array<std::string_view, 38> FieldTypeNames = {
    "ftUnknown",  "ftString",   "ftSmallint",    "ftInteger",     "ftWord",       "ftBoolean",  "ftFloat",
    "ftCurrency", "ftBCD",      "ftDate",        "ftTime",        "ftDateTime",   "ftBytes",    "ftVarBytes",
    "ftAutoInc",  "ftBlob",     "ftMemo",        "ftGraphic",     "ftFmtMemo",    "ftParadoxOle", "ftDBaseOle",
    "ftTypedBinary", "ftCursor", "ftFixedChar",  "ftWideString",  "ftLargeint",   "ftADT",      "ftArray",
    "ftReference", "ftDataSet", "ftOraBlob",     "ftOraClob",     "ftVariant",    "ftInterface", "ftIDispatch",
    "ftGuid",     "ftTimeStamp", "ftFMTBcd"};
// The position in the table is the enum value: "ftInteger" at 3 is written for 3 and read back as
// 3. The assertion checks the count, 37 + 1 for the last type, but not the order, which has to be
// kept by hand.
static_assert(FieldTypeNames.size() == static_cast<size_t>(TFieldType::ftFMTBcd) + 1);

// The index options by set member name.
struct TIndexOptionName {
    TIndexOption option;
    std::string_view name;
};
// Each option is a bit of its own in Options. The order here is the order in which a written set
// lists its members.
constexpr std::array<TIndexOptionName, 5> IndexOptionNames = {{{ixPrimary, "ixPrimary"},
                                                               {ixUnique, "ixUnique"},
                                                               {ixDescending, "ixDescending"},
                                                               {ixCaseInsensitive, "ixCaseInsensitive"},
                                                               {ixExpression, "ixExpression"}}};

// Indexed by the value of TParamType and searched to get it back, so the order must follow that
// enum.
constexpr std::array<std::string_view, 5> ParamTypeNames = {"ptUnknown", "ptInput", "ptOutput", "ptInputOutput",
                                                            "ptResult"};

// Returns a reference into the value, so the result is good only as long as the value lives.
const std::vector<TStreamValue>& ItemsOf(const TStreamValue& value, TValueType type) {
    if (value.type != type) InvalidValue();
    return value.items;
}

// The last line takes for granted that a string is all that remains. A further alternative in
// TVariant needs its own branch here, or std::get throws std::bad_variant_access.
void WriteValue(TBinaryObjectWriter& writer, const TVariant& value) {
    if (VarIsNull(value)) return writer.WriteIdent("Null");
    if (const bool* b = std::get_if<bool>(&value)) return writer.WriteBoolean(*b);
    if (const int64_t* i = std::get_if<int64_t>(&value)) return writer.WriteInteger(*i);
    if (const double* d = std::get_if<double>(&value)) return writer.WriteDouble(*d);
    writer.WriteString(std::get<std::string>(value));
}

// Several stream types fall together: each integer width gives a 64-bit integer, and single,
// extended, currency and date values all give a plain double. Lists, sets, collections and
// identifiers are refused.
TVariant ValueOf(const TStreamValue& value) {
    switch (value.type) {
        case TValueType::vaNull:
        case TValueType::vaNil: return {};
        case TValueType::vaFalse:
        case TValueType::vaTrue: return value.integer != 0;
        case TValueType::vaInt8:
        case TValueType::vaInt16:
        case TValueType::vaInt32:
        case TValueType::vaInt64: return value.integer;
        case TValueType::vaSingle:
        case TValueType::vaDouble:
        case TValueType::vaExtended:
        case TValueType::vaCurrency:
        case TValueType::vaDate: return value.number;
        case TValueType::vaString:
        case TValueType::vaLString:
        case TValueType::vaWString:
        case TValueType::vaUTF8String: return value.text;
        default: InvalidValue();
    }
}

// Calls item(properties) for each item of a collection.
template <typename Item>
void ForEachItem(const TStreamValue& value, Item&& item) {
    for (const TStreamValue& entry : ItemsOf(value, TValueType::vaCollection)) item(entry.properties);
}

}  // namespace

// ---------------------------------------------------------------- components

void RaiseInvalidPropertyValue() { throw EReadError("Invalid property value"); }

void TComponent::WriteProperties(TBinaryObjectWriter&) const {}

// False makes ReadComponentStream raise "does not exist", so a class without properties of its own
// accepts a stream with just a class and a name.
bool TComponent::ReadProperty(std::string_view, const TStreamValue&) { return false; }

std::string WriteComponentStream(const TComponent& component) {
    std::string out;
    TBinaryObjectWriter writer(out);
    writer.WriteSignature();
    writer.BeginComponent(component.ClassName(), component.Name());
    component.WriteProperties(writer);
    writer.WriteListEnd();
    // The first end mark closes the properties, this one the list of child components. That list
    // stays empty: components owned by this one are not written.
    writer.WriteListEnd();
    return out;
}

void ReadComponentStream(std::string_view bytes, TComponent& component) {
    // The whole stream is parsed and its class compared before the component is touched, so
    // malformed bytes or a wrong class leave it as it was.
    const platform::rtl::TStreamComponent read = platform::rtl::ReadComponentStream(bytes);
    if (!SameText(read.className, component.ClassName()))
        throw EReadError("Invalid class " + read.className + " in the component stream");
    component.BeginLoading();
    try {
        component.SetName(read.name);
        for (const auto& [name, value] : read.properties)
            if (!component.ReadProperty(name, value)) UnknownProperty(name);
    } catch (...) {
        // Properties set before the failure keep their new values. EndLoading takes the component
        // out of the loading state without running Loaded, which counts on a complete set of
        // properties.
        component.EndLoading();
        throw;
    }
    component.Loaded();
}

// ---------------------------------------------------------------- properties

void WriteTextProperty(TBinaryObjectWriter& writer, std::string_view name, std::string_view value) {
    // An empty text leaves no trace in the stream, so on reading the property keeps the value it
    // already has.
    if (value.empty()) return;
    writer.WritePropName(name);
    writer.WriteString(value);
}

// The default must be the value the component has before reading. With a default of true, true is
// left out and false is written.
void WriteBooleanProperty(TBinaryObjectWriter& writer, std::string_view name, bool value, bool defaultValue) {
    if (value == defaultValue) return;
    writer.WritePropName(name);
    writer.WriteBoolean(value);
}

// Has no default to compare with and writes zero too; a caller that wants a value left out tests
// it first, as WriteFieldDefs does with Size.
void WriteIntegerProperty(TBinaryObjectWriter& writer, std::string_view name, int64_t value) {
    writer.WritePropName(name);
    writer.WriteInteger(value);
}

// No lines still give a property with an empty list, so reading can replace lines the component
// already has; LinesOf returns an empty vector for it.
void WriteLinesProperty(TBinaryObjectWriter& writer, std::string_view name, const std::vector<std::string>& lines) {
    writer.WritePropName(name);
    writer.BeginList();
    for (const std::string& line : lines) writer.WriteString(line);
    writer.WriteListEnd();
}

void WriteReferenceProperty(TBinaryObjectWriter& writer, std::string_view name, const TComponent* component) {
    // A reference is stored as the other component's name, so one without a name cannot be
    // expressed and is left out like null.
    if (!component || component->Name().empty()) return;
    writer.WritePropName(name);
    writer.WriteIdent(component->Name());
}

// Returns the name alone, empty for nil; finding the component of that name is up to the caller.
std::string ReferenceOf(const TStreamValue& value) {
    if (value.type == TValueType::vaNil) return {};
    if (value.type != TValueType::vaIdent) InvalidValue();
    return value.text;
}

std::string TextOf(const TStreamValue& value) {
    switch (value.type) {
        case TValueType::vaString:
        case TValueType::vaLString:
        case TValueType::vaWString:
        case TValueType::vaUTF8String:
        // Identifiers count as text because enumeration values are written that way: "ftString" or
        // "ptInput" arrive here as vaIdent.
        case TValueType::vaIdent: return value.text;
        default: InvalidValue();
    }
}

bool BooleanOf(const TStreamValue& value) {
    if (value.type != TValueType::vaFalse && value.type != TValueType::vaTrue) InvalidValue();
    return value.integer != 0;
}

// The width a number was stored in does not matter, but a floating-point value is refused even
// when it is whole.
int64_t IntegerOf(const TStreamValue& value) {
    switch (value.type) {
        case TValueType::vaInt8:
        case TValueType::vaInt16:
        case TValueType::vaInt32:
        case TValueType::vaInt64: return value.integer;
        default: InvalidValue();
    }
}

std::vector<std::string> LinesOf(const TStreamValue& value) {
    std::vector<std::string> lines;
    for (const TStreamValue& line : ItemsOf(value, TValueType::vaList)) lines.push_back(TextOf(line));
    return lines;
}

// A value outside the table makes at() throw std::out_of_range instead of reading past the end.
std::string_view FieldTypeName(TFieldType type) { return FieldTypeNames.at(static_cast<size_t>(type)); }

TFieldType FieldTypeByName(std::string_view name) {
    for (size_t i = 0; i < FieldTypeNames.size(); ++i)
        if (SameText(FieldTypeNames[i], name)) return static_cast<TFieldType>(i);
    InvalidValue();
}

// ---------------------------------------------------------------- collections

void WriteFieldDefs(TBinaryObjectWriter& writer, const TFieldDefs& defs) {
    // End marks nest: one closes each item's properties and a last one closes the collection. A
    // missing mark would make the reader take what follows as part of the item.
    writer.BeginCollection();
    for (const TFieldDef& d : defs.Items()) {
        writer.BeginCollectionItem();
        WriteTextProperty(writer, "Name", d.Name);
        writer.WritePropName("DataType");
        writer.WriteIdent(FieldTypeName(d.DataType));
        // Zero is left out here and for Precision. A string field CODE of size 12 gives Name,
        // DataType and Size; an integer field of size 0 gives Name and DataType.
        if (d.Size) WriteIntegerProperty(writer, "Size", d.Size);
        if (d.Precision) WriteIntegerProperty(writer, "Precision", d.Precision);
        if (d.Required) {
            writer.WritePropName("Attributes");
            writer.WriteSet({"faRequired"});
        }
        writer.WriteListEnd();
    }
    writer.WriteListEnd();
}

void ReadFieldDefs(const TStreamValue& value, TFieldDefs& defs) {
    // Items gather here, and defs is cleared only after the last one has been read. An error in
    // any item therefore leaves the old definitions in place.
    std::vector<TFieldDef> read;
    ForEachItem(value, [&](const std::vector<platform::rtl::TStreamProperty>& properties) {
        TFieldDef d;
        for (const auto& p : properties) {
            if (SameText(p.first, "Name")) d.Name = TextOf(p.second);
            else if (SameText(p.first, "DataType")) d.DataType = FieldTypeByName(TextOf(p.second));
            else if (SameText(p.first, "Size")) d.Size = static_cast<int>(IntegerOf(p.second));
            else if (SameText(p.first, "Precision")) d.Precision = static_cast<int>(IntegerOf(p.second));
            else if (SameText(p.first, "Attributes")) {
                // Attributes other than faRequired are passed over without an error, whereas an
                // unknown index option is refused.
                for (const TStreamValue& m : ItemsOf(p.second, TValueType::vaSet))
                    if (SameText(m.text, "faRequired")) d.Required = true;
            } else {
                UnknownProperty(p.first);
            }
        }
        read.push_back(std::move(d));
    });
    defs.Clear();
    for (const TFieldDef& d : read) defs.Add(d);
}

void WriteIndexDefs(TBinaryObjectWriter& writer, const TIndexDefs& defs) {
    writer.BeginCollection();
    for (const TIndexDef& d : defs.Items()) {
        writer.BeginCollectionItem();
        WriteTextProperty(writer, "Name", d.Name);
        WriteTextProperty(writer, "Fields", d.Fields);
        if (d.Options) {
            // Breaks the bits up into names: ixUnique with ixDescending gives those two members,
            // in table order. Without any option the property is not written at all.
            std::vector<std::string_view> members;
            for (const TIndexOptionName& o : IndexOptionNames)
                if (d.Options & o.option) members.push_back(o.name);
            writer.WritePropName("Options");
            writer.WriteSet(members);
        }
        WriteTextProperty(writer, "DescFields", d.DescFields);
        WriteTextProperty(writer, "CaseInsFields", d.CaseInsFields);
        writer.WriteListEnd();
    }
    writer.WriteListEnd();
}

void ReadIndexDefs(const TStreamValue& value, TIndexDefs& defs) {
    std::vector<TIndexDef> read;
    ForEachItem(value, [&](const std::vector<platform::rtl::TStreamProperty>& properties) {
        TIndexDef d;
        for (const auto& p : properties) {
            if (SameText(p.first, "Name")) d.Name = TextOf(p.second);
            else if (SameText(p.first, "Fields")) d.Fields = TextOf(p.second);
            else if (SameText(p.first, "DescFields")) d.DescFields = TextOf(p.second);
            else if (SameText(p.first, "CaseInsFields")) d.CaseInsFields = TextOf(p.second);
            else if (SameText(p.first, "Options")) {
                for (const TStreamValue& m : ItemsOf(p.second, TValueType::vaSet)) {
                    bool known = false;
                    for (const TIndexOptionName& o : IndexOptionNames)
                        if (SameText(m.text, o.name)) {
                            // Members are combined with or, so neither their order nor a repeated
                            // one changes the result.
                            d.Options |= o.option;
                            known = true;
                        }
                    if (!known) InvalidValue();
                }
            } else {
                UnknownProperty(p.first);
            }
        }
        read.push_back(std::move(d));
    });
    defs.Clear();
    for (const TIndexDef& d : read) defs.Add(d);
}

void WriteParams(TBinaryObjectWriter& writer, const TParams& params) {
    writer.BeginCollection();
    for (int i = 0; i < params.Count(); ++i) {
        const TParam& p = params[i];
        writer.BeginCollectionItem();
        writer.WritePropName("DataType");
        writer.WriteIdent(FieldTypeName(p.DataType));
        WriteTextProperty(writer, "Name", p.Name());
        writer.WritePropName("ParamType");
        writer.WriteIdent(ParamTypeNames.at(static_cast<size_t>(p.ParamType)));
        // A bound parameter is written even when it is null. Without the Bound test it would look
        // in the stream like one that never got a value.
        if (p.Bound || !p.IsNull()) {
            writer.WritePropName("Value");
            WriteValue(writer, p.Value());
        }
        writer.WriteListEnd();
    }
    writer.WriteListEnd();
}

void ReadParams(const TStreamValue& value, TParams& params) {
    TParams read;
    ForEachItem(value, [&](const std::vector<platform::rtl::TStreamProperty>& properties) {
        std::string name;
        TFieldType type = TFieldType::ftUnknown;
        TParamType paramType = TParamType::ptUnknown;
        // Points into the parsed tree, which outlives this call. It stays null when the item has
        // no Value, and then SetValue is not called.
        const TStreamValue* streamed = nullptr;
        for (const auto& p : properties) {
            if (SameText(p.first, "Name")) name = TextOf(p.second);
            else if (SameText(p.first, "DataType")) type = FieldTypeByName(TextOf(p.second));
            else if (SameText(p.first, "Value")) streamed = &p.second;
            else if (SameText(p.first, "ParamType")) {
                const std::string text = TextOf(p.second);
                size_t i = 0;
                while (i < ParamTypeNames.size() && !SameText(ParamTypeNames[i], text)) ++i;
                // Reaching the size means no name matched. "ptOutput" stops the search at 2, which
                // becomes the parameter type.
                if (i == ParamTypeNames.size()) InvalidValue();
                paramType = static_cast<TParamType>(i);
            } else {
                UnknownProperty(p.first);
            }
        }
        TParam& param = read.CreateParam(name);
        param.DataType = type;
        param.ParamType = paramType;
        // Set after the type, in whatever order the stream holds the properties, so the value
        // always meets a parameter whose type is known.
        if (streamed) param.SetValue(ValueOf(*streamed));
    });
    // Replaces the whole list at once; an exception above leaves params unchanged.
    params = read;
}

}  // namespace platform::db
