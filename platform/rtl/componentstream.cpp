/*
 * Turns components and their property values into the bytes of the stream and back. The writer
 * appends to the caller's string and does not track open lists, so its calls must come in stream
 * order: signature, the component's names, each property name followed by its value, a list end,
 * the children, another list end. The reader descends recursively over one view with one position,
 * ReadComponent and ReadValue calling themselves for nested parts. Its faults are exceptions, so a
 * caller gets a complete tree or none.
 */
#include "platform/rtl/componentstream.h"

#include <cstring>

#include "platform/rtl/cp1252.h"

namespace platform::rtl {

// ---------------------------------------------------------------- writer

void TBinaryObjectWriter::WriteShortString(std::string_view s) {
    // The length is stored in a single byte. The message quotes at most the first 32 bytes of the
    // name.
    if (s.size() > 255) throw EWriteError("Name too long for the component stream: " + std::string(s.substr(0, 32)));
    out_ += static_cast<char>(s.size());
    out_.append(s);
}

// Lowest byte first: 300 is written as 2C 01 00 00.
void TBinaryObjectWriter::WriteLength(uint32_t n) {
    for (int i = 0; i < 4; ++i) out_ += static_cast<char>((n >> (8 * i)) & 0xFF);
}

// Leaves the property list open. That list and the list of children after it each need a
// WriteListEnd even when empty, or the reader takes the bytes that follow for more properties or
// children.
void TBinaryObjectWriter::BeginComponent(std::string_view className, std::string_view name) {
    WriteShortString(className);
    WriteShortString(name);
}

void TBinaryObjectWriter::WriteString(std::string_view text) {
    bool wide = false;
    for (unsigned char c : text) wide = wide || c >= 0x80;
    if (text.size() > 0xFFFFFFFFu) throw EWriteError("Text too long for the component stream");
    // 7-bit text has the same bytes in CP1252 and UTF-8, so it is stored unconverted. Otherwise
    // the length must count the converted bytes: the single byte E9 goes out as type 20, length 2
    // and the bytes C3 A9.
    if (wide) {
        const std::string utf8 = Cp1252ToUtf8(text);
        WriteType(TValueType::vaUTF8String);
        WriteLength(static_cast<uint32_t>(utf8.size()));
        out_ += utf8;
    } else if (text.size() < 256) {
        WriteType(TValueType::vaString);
        out_ += static_cast<char>(text.size());
        out_.append(text);
    } else {
        WriteType(TValueType::vaLString);
        WriteLength(static_cast<uint32_t>(text.size()));
        out_.append(text);
    }
}

void TBinaryObjectWriter::WriteInteger(int64_t value) {
    const auto put = [this](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out_ += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // The casts to unsigned keep the two's complement pattern, of which put writes the low bytes;
    // the reader restores the sign from the width. 200 does not fit vaInt8 and becomes vaInt16
    // with C8 00, while -2 becomes vaInt8 with FE.
    if (value >= INT8_MIN && value <= INT8_MAX) {
        WriteType(TValueType::vaInt8);
        put(static_cast<uint64_t>(value), 1);
    } else if (value >= INT16_MIN && value <= INT16_MAX) {
        WriteType(TValueType::vaInt16);
        put(static_cast<uint64_t>(value), 2);
    } else if (value >= INT32_MIN && value <= INT32_MAX) {
        WriteType(TValueType::vaInt32);
        put(static_cast<uint64_t>(value), 4);
    } else {
        WriteType(TValueType::vaInt64);
        put(static_cast<uint64_t>(value), 8);
    }
}

void TBinaryObjectWriter::WriteIdent(std::string_view ident) {
    // These four names have value types of their own and are stored without text. The match is
    // exact, so "false" is written as an ordinary identifier.
    if (ident == "False") return WriteBoolean(false);
    if (ident == "True") return WriteBoolean(true);
    if (ident == "nil") return WriteType(TValueType::vaNil);
    if (ident == "Null") return WriteType(TValueType::vaNull);
    WriteType(TValueType::vaIdent);
    WriteShortString(ident);
}

void TBinaryObjectWriter::WriteBinary(std::string_view data) {
    WriteType(TValueType::vaBinary);
    WriteLength(static_cast<uint32_t>(data.size()));
    out_.append(data);
}

void TBinaryObjectWriter::WriteDouble(double value) {
    WriteType(TValueType::vaDouble);
    uint64_t bits;
    // Shifting the copied bits, rather than appending the memory of the double, gives the same
    // byte order on every host.
    std::memcpy(&bits, &value, 8);
    for (int i = 0; i < 8; ++i) out_ += static_cast<char>((bits >> (8 * i)) & 0xFF);
}

void TBinaryObjectWriter::WriteSet(const std::vector<std::string_view>& members) {
    WriteType(TValueType::vaSet);
    for (std::string_view m : members) {
        // An empty name is what ends a set, so an empty member would cut it short and the
        // remaining names would be read as something else.
        if (m.empty()) throw EWriteError("Empty set member in the component stream");
        WriteShortString(m);
    }
    WriteShortString({});
}

// ---------------------------------------------------------------- reader

namespace {

// Components and values count against the same limit, with the root at depth 0, so this bounds the
// recursion as a whole. Depth 64 is still accepted.
constexpr int MaxDepth = 64;

// Walks a view of the caller's bytes without copying them. What it returns is held in strings of
// its own, so the tree may outlive the input.
class TReader {
public:
    explicit TReader(std::string_view bytes) : s_(bytes) {}

    TStreamComponent ReadRoot() {
        if (s_.size() < 4 || s_.substr(0, 4) != "TPF0") throw EReadError("Invalid stream format");
        pos_ = 4;
        return ReadComponent(0);
    }

private:
    [[noreturn]] static void Short() { throw EReadError("Stream read error"); }

    uint8_t Byte() {
        if (pos_ >= s_.size()) Short();
        return static_cast<uint8_t>(s_[pos_++]);
    }
    std::string_view Bytes(uint64_t n) {
        // Compared with what is left instead of adding n to pos_, so a huge length cannot wrap
        // around. pos_ never passes the end, which keeps the subtraction from going below zero.
        if (n > s_.size() - pos_) Short();
        const std::string_view r = s_.substr(pos_, static_cast<size_t>(n));
        pos_ += static_cast<size_t>(n);
        return r;
    }
    uint64_t Unsigned(int bytes) {
        uint64_t v = 0;
        // Byte i lands at bit 8 * i, so C8 00 gives 200. Signed callers narrow the result
        // themselves.
        for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(Byte()) << (8 * i);
        return v;
    }
    std::string ShortString() { return std::string(Bytes(Byte())); }
    // Consumes the byte only when it is 0. Any other value is the start of the next entry, such as
    // a name's length or a value's type, and must stay for the code that reads it. A property with
    // an empty name therefore cannot be told from the end of the list.
    bool AtListEnd() {
        if (pos_ >= s_.size()) Short();
        if (s_[pos_] == '\0') {
            ++pos_;
            return true;
        }
        return false;
    }

    TStreamComponent ReadComponent(int depth) {
        if (depth > MaxDepth) throw EReadError("Component stream nested too deeply");
        TStreamComponent c;
        // A high nibble of F marks a flags byte; otherwise the byte is the length of the class
        // name and stays unread. F2 gives flags 2, and the child position then follows as an
        // ordinary value with its own type byte.
        if (pos_ < s_.size() && (static_cast<uint8_t>(s_[pos_]) & 0xF0) == 0xF0) {
            c.flags = Byte() & 0x0F;
            if (c.flags & 2) {
                const TStreamValue v = ReadValue(depth + 1);
                if (v.type != TValueType::vaInt8 && v.type != TValueType::vaInt16 && v.type != TValueType::vaInt32)
                    throw EReadError("Invalid child position in the component stream");
                c.childPosition = v.integer;
            }
        }
        c.className = ShortString();
        c.name = ShortString();
        while (!AtListEnd()) {
            // Read in a statement of its own, because the name must be consumed before the value
            // and the order in which call arguments are evaluated is not fixed.
            std::string name = ShortString();
            c.properties.emplace_back(std::move(name), ReadValue(depth + 1));
        }
        while (!AtListEnd()) c.children.push_back(ReadComponent(depth + 1));
        return c;
    }

    TStreamValue ReadValue(int depth) {
        if (depth > MaxDepth) throw EReadError("Component stream nested too deeply");
        TStreamValue v;
        const uint8_t t = Byte();
        // The types run from 0 to 21 without a gap, so after this check the cast yields a named
        // type and the switch has a case for it.
        if (t > static_cast<uint8_t>(TValueType::vaDouble))
            throw EReadError("Invalid property value type " + std::to_string(t) + " in the component stream");
        v.type = static_cast<TValueType>(t);
        switch (v.type) {
            case TValueType::vaNull:
            case TValueType::vaNil: break;
            case TValueType::vaFalse: v.integer = 0; break;
            case TValueType::vaTrue: v.integer = 1; break;
            // Narrowing to the signed type of the stored width brings the sign back: FE is read as
            // 254 and becomes -2.
            case TValueType::vaInt8: v.integer = static_cast<int8_t>(Unsigned(1)); break;
            case TValueType::vaInt16: v.integer = static_cast<int16_t>(Unsigned(2)); break;
            case TValueType::vaInt32: v.integer = static_cast<int32_t>(Unsigned(4)); break;
            case TValueType::vaInt64: v.integer = static_cast<int64_t>(Unsigned(8)); break;
            case TValueType::vaString: v.text = std::string(Bytes(Byte())); break;
            case TValueType::vaIdent: v.text = ShortString(); break;
            case TValueType::vaLString: v.text = std::string(Bytes(Unsigned(4))); break;
            case TValueType::vaUTF8String: v.text = Utf8ToCp1252(Bytes(Unsigned(4))); break;
            case TValueType::vaWString: {
                const uint64_t n = Unsigned(4);
                // n counts units of two bytes, hence the half. A count that cannot fit is refused
                // before the loop starts.
                if (n > (s_.size() - pos_) / 2) Short();
                for (uint64_t i = 0; i < n; ++i) {
                    const char32_t u = static_cast<char32_t>(Unsigned(2));
                    // Surrogates and other code points outside the code page become '?'.
                    v.text += static_cast<char>(UnicodeToCp1252(u));
                }
                break;
            }
            case TValueType::vaBinary: v.text = std::string(Bytes(Unsigned(4))); break;
            case TValueType::vaSingle: {
                const uint32_t bits = static_cast<uint32_t>(Unsigned(4));
                float f;
                std::memcpy(&f, &bits, 4);
                v.number = f;
                break;
            }
            case TValueType::vaDouble:
            case TValueType::vaDate: {
                const uint64_t bits = Unsigned(8);
                std::memcpy(&v.number, &bits, 8);
                break;
            }
            case TValueType::vaCurrency:
                // integer keeps the exact amount in ten-thousandths, and number is the converted
                // value: 12345 gives 1.2345.
                v.integer = static_cast<int64_t>(Unsigned(8));
                v.number = static_cast<double>(v.integer) / 10000.0;
                break;
            case TValueType::vaExtended: v.number = Extended(Bytes(10)); break;
            case TValueType::vaSet:
                // The empty name that ends the set is consumed by ShortString itself, so no
                // AtListEnd follows.
                for (std::string name = ShortString(); !name.empty(); name = ShortString()) {
                    TStreamValue item;
                    item.type = TValueType::vaIdent;
                    item.text = std::move(name);
                    v.items.push_back(std::move(item));
                }
                break;
            // A 0 byte in an item's place ends the list. vaNull is 0 as well, so it cannot appear
            // as an item.
            case TValueType::vaList:
                while (!AtListEnd()) v.items.push_back(ReadValue(depth + 1));
                break;
            case TValueType::vaCollection:
                while (!AtListEnd()) {
                    // A collection item is reported as a vaList, but its content goes into
                    // properties and its items stay empty.
                    TStreamValue item;
                    item.type = TValueType::vaList;
                    const uint8_t kind = Byte();
                    if (kind == static_cast<uint8_t>(TValueType::vaInt8) ||
                        kind == static_cast<uint8_t>(TValueType::vaInt16) ||
                        kind == static_cast<uint8_t>(TValueType::vaInt32)) {
                        // Gives the type byte back, so that ReadValue sees the index as a complete
                        // value. The list marker must come right after it.
                        --pos_;
                        item.integer = ReadValue(depth + 1).integer;  // the item's index
                        if (Byte() != static_cast<uint8_t>(TValueType::vaList))
                            throw EReadError("Invalid collection item in the component stream");
                    } else if (kind != static_cast<uint8_t>(TValueType::vaList)) {
                        throw EReadError("Invalid collection item in the component stream");
                    }
                    while (!AtListEnd()) {
                        std::string name = ShortString();
                        item.properties.emplace_back(std::move(name), ReadValue(depth + 1));
                    }
                    v.items.push_back(std::move(item));
                }
                break;
        }
        return v;
    }

    // An 80-bit extended number.
    static double Extended(std::string_view b) {
        uint64_t mantissa = 0;
        for (int i = 0; i < 8; ++i) mantissa |= static_cast<uint64_t>(static_cast<uint8_t>(b[i])) << (8 * i);
        // Bytes 8 and 9 hold a 15-bit exponent with the sign in the top bit; the mask keeps the
        // sign out of the exponent.
        const int exponent = (static_cast<uint8_t>(b[8]) | (static_cast<uint8_t>(b[9]) & 0x7F) << 8);
        const bool negative = static_cast<uint8_t>(b[9]) & 0x80;
        if (exponent == 0 && mantissa == 0) return negative ? -0.0 : 0.0;
        // The mantissa stores its leading 1 explicitly, so dividing by 2^63 brings a normalized
        // one between 1 and 2. C000000000000000 gives 1.5, and an exponent field of 16383 means a
        // power of 0 and leaves it at 1.5.
        double v = static_cast<double>(mantissa) / 9223372036854775808.0;  // 2^63
        int e = exponent - 16383;
        // A double reaches from about 2^-1074 to 2^1024, so a power cut to 1100 either way still
        // ends in infinity or zero, while the loops below stay short.
        if (e > 1100) e = 1100;
        if (e < -1100) e = -1100;
        for (; e > 0; --e) v *= 2;
        for (; e < 0; ++e) v /= 2;
        return negative ? -v : v;
    }

    std::string_view s_;
    size_t pos_ = 0;
};

bool SameName(std::string_view a, std::string_view b) {
    // Comparing the lengths first spares the case conversion for most names that differ.
    return a.size() == b.size() && UpperCaseCp1252(a) == UpperCaseCp1252(b);
}

}  // namespace

const TStreamValue* TStreamComponent::Property(std::string_view propName) const {
    // With duplicate names the first one wins. The pointer leads into this component's own vector,
    // so it holds only until properties is changed or the component is moved from or destroyed.
    for (const auto& [n, v] : properties)
        if (SameName(n, propName)) return &v;
    return nullptr;
}

// Reading stops at the list end that closes the root's children; bytes after it are not looked at.
TStreamComponent ReadComponentStream(std::string_view bytes) { return TReader(bytes).ReadRoot(); }

}  // namespace platform::rtl
