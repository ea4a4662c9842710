#pragma once
// The binary component stream of the window toolkit ("TPF0"): how a
// component and its published properties are written to a stream (the
// clipboard hand-over, form resources) and read back.
//
// Layout: the signature "TPF0"; a component is an optional flags byte
// (0xF0 | flags, with a child position after it when flag 2 is set), the
// class name and the component name as short strings (length byte, bytes),
// its properties (name as short string, a value type byte and the value),
// a 0 byte, its children, a 0 byte. Numbers are little-endian.
//
// Texts are CP1252 here. The writer stores a text with a character outside
// 7-bit ASCII as vaUTF8String (4-byte length, UTF-8 bytes), a shorter one
// below 256 bytes as vaString (1-byte length), a longer one as vaLString
// (4-byte length). The reader takes every value type of the format and
// converts wide and UTF-8 texts to CP1252.
//
// The reader's input is outside input: lengths are checked against what is
// left, nesting is bounded, and every fault raises EReadError.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/streams.h"

namespace platform::rtl {

enum class TValueType : uint8_t {
    vaNull = 0,
    vaList = 1,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaExtended = 5,
    vaString = 6,
    vaIdent = 7,
    vaFalse = 8,
    vaTrue = 9,
    vaBinary = 10,
    vaSet = 11,
    vaLString = 12,
    vaNil = 13,
    vaCollection = 14,
    vaSingle = 15,
    vaCurrency = 16,
    vaDate = 17,
    vaWString = 18,
    vaInt64 = 19,
    vaUTF8String = 20,
    vaDouble = 21,
};

// Writes into a byte string.
class TBinaryObjectWriter {
public:
    explicit TBinaryObjectWriter(std::string& out) : out_(out) {}

    void WriteSignature() { out_ += "TPF0"; }
    // Starts a component: the class name and the component name.
    void BeginComponent(std::string_view className, std::string_view name);
    // Ends a property list or a list of children (a 0 byte).
    void WriteListEnd() { out_ += '\0'; }

    void WritePropName(std::string_view name) { WriteShortString(name); }
    void WriteString(std::string_view text);
    // The smallest of vaInt8, vaInt16, vaInt32, vaInt64 that holds it.
    void WriteInteger(int64_t value);
    void WriteBoolean(bool value) { WriteType(value ? TValueType::vaTrue : TValueType::vaFalse); }
    void WriteIdent(std::string_view ident);
    void WriteBinary(std::string_view data);
    void WriteDouble(double value);
    // A set: its members' names.
    void WriteSet(const std::vector<std::string_view>& members);
    // A list of values, ended by WriteListEnd.
    void BeginList() { WriteType(TValueType::vaList); }
    // A collection: each item BeginCollectionItem, its properties, a
    // WriteListEnd; the collection ends with a WriteListEnd too.
    void BeginCollection() { WriteType(TValueType::vaCollection); }
    void BeginCollectionItem() { WriteType(TValueType::vaList); }

private:
    void WriteType(TValueType t) { out_ += static_cast<char>(t); }
    // Names and class names: at most 255 bytes (longer ones raise EWriteError).
    void WriteShortString(std::string_view s);
    void WriteLength(uint32_t n);

    std::string& out_;
};

// One value as read.
struct TStreamProperty;

struct TStreamValue {
    TValueType type = TValueType::vaNull;
    std::string text;          // strings (CP1252), identifiers, binary data
    int64_t integer = 0;       // integers, booleans (0/1)
    double number = 0;         // vaSingle, vaDouble, vaExtended, vaCurrency (as value), vaDate
    std::vector<TStreamValue> items;  // vaList, vaCollection (each item a vaList of properties), vaSet (idents)
    std::vector<TStreamProperty> properties;  // the properties of a collection item
};

// A property of a collection item: its name and value (declared after the
// value, which holds a list of them).
struct TStreamProperty {
    TStreamProperty() = default;
    TStreamProperty(std::string name, TStreamValue value) : first(std::move(name)), second(std::move(value)) {}
    std::string first;    // the name
    TStreamValue second;  // the value
};

struct TStreamComponent {
    uint8_t flags = 0;
    int64_t childPosition = 0;
    std::string className;
    std::string name;
    std::vector<std::pair<std::string, TStreamValue>> properties;
    std::vector<TStreamComponent> children;

    // The property of that name (compared without regard to case), or null.
    const TStreamValue* Property(std::string_view propName) const;
};

// Reads a whole stream (signature and one component). EReadError "Invalid
// stream format" for a wrong signature, "Stream read error" for a stream
// that ends early, and a message naming the fault for anything else.
TStreamComponent ReadComponentStream(std::string_view bytes);

}  // namespace platform::rtl
