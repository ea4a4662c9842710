/*
 * Pins down the binary form of component streams from both sides. The writer appends to a string
 * owned by the caller, so its output is compared with bytes put together by hand or handed to
 * ReadComponentStream, which returns a tree of components, properties and child components. The
 * calls must follow the nesting of the stream: signature, component header, name and value pairs,
 * a list end, the children, another list end. Forms that the writer tests do not produce are built
 * as raw bytes, and damaged input has to end in EReadError.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/rtl/componentstream.h"

using namespace platform::rtl;

namespace {

// Puts the length in one byte before the text, so it fits texts of up to 255 bytes.
// "Dachdeckerarbt" gets the prefix 0E for its 14 letters.
std::string ShortStr(std::string_view s) { return std::string(1, static_cast<char>(s.size())) + std::string(s); }

// Takes the lowest byte first: 300 is 0x12C and becomes 2C 01 00 00. Appending char by char keeps
// the zero bytes, which a C string would cut off.
std::string Le32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// Runs the calls on a fresh writer and returns the bytes. The parameter is a plain function
// pointer, so the lambdas passed here cannot capture anything.
std::string Written(void (*write)(TBinaryObjectWriter&)) {
    std::string out;
    TBinaryObjectWriter w(out);
    write(w);
    return out;
}

}  // namespace

// The content picks the form: plain text of up to 255 bytes gets 06 and a one-byte length, the
// 300-byte text gets 0C and a four-byte length, and text with bytes above 127 gets 14 and is
// stored as UTF-8. That last length counts the encoded bytes, so 13 characters with two umlauts
// give 15, and the single byte 80 becomes the three bytes of the euro sign.
TEST(ComponentStream, TextEntries) {
    struct Case {
        const char* name;
        std::string text;
        // Literals are split after a hex escape where the text goes on with a letter such as A,
        // which the compiler would otherwise take as a further hex digit.
        std::string bytes;
    } cases[] = {
        {"14 ASCII letters", "Dachdeckerarbt", "\x06" + ShortStr("Dachdeckerarbt")},
        {"13 characters, two umlauts", "Absturzh\xF6he \xFC", "\x14" + Le32(15) + "Absturzh\xC3\xB6he \xC3\xBC"},
        {"300 plain characters", std::string(300, 'B'), "\x0C" + Le32(300) + std::string(300, 'B')},
        {"255 plain characters", std::string(255, 'c'), "\x06\xFF" + std::string(255, 'c')},
        {"line breaks stay", "A\r\nB", "\x06\x04" "A\r\nB"},
        {"euro sign", "\x80", "\x14" + Le32(3) + "\xE2\x82\xAC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        TBinaryObjectWriter w(out);
        w.WriteString(c.text);
        EXPECT_EQ(out, c.bytes);
    }
}

// The values sit at the edges of the 1, 2, 4 and 8 byte forms, lowest byte first. -128 still fits
// one byte, while 128 needs two and gives 03 80 00; -32769 is one below the 16-bit range and takes
// four. Expected bytes that contain zeros are built with an explicit length, because a bare
// literal would end at the first zero.
TEST(ComponentStream, IntegersTakeTheSmallestType) {
    struct Case {
        int64_t value;
        std::string bytes;
    } cases[] = {
        {0, std::string("\x02\x00", 2)},
        {-128, "\x02\x80"},
        {128, std::string("\x03\x80\x00", 3)},
        {-32769, "\x04\xFF\x7F\xFF\xFF"},
        {int64_t{1} << 40, std::string("\x13\x00\x00\x00\x00\x00\x01\x00\x00", 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::string out;
        TBinaryObjectWriter w(out);
        w.WriteInteger(c.value);
        EXPECT_EQ(out, c.bytes);
    }
}

TEST(ComponentStream, WrittenStreamsReadBack) {
    const std::string stream = Written([](TBinaryObjectWriter& w) {
        w.WriteSignature();
        w.BeginComponent("TForm1", "Form1");
        w.WritePropName("Caption");
        w.WriteString("Gef\xE4hrdung");
        w.WritePropName("Left");
        w.WriteInteger(-300);
        w.WritePropName("Big");
        w.WriteInteger(int64_t{1} << 40);
        w.WritePropName("Visible");
        w.WriteBoolean(true);
        w.WritePropName("Align");
        w.WriteIdent("alClient");
        w.WritePropName("Data");
        w.WriteBinary(std::string("\0\1\2", 3));
        w.WritePropName("Ratio");
        w.WriteDouble(1.25);
        // Ends the properties of Form1. Components begun from here up to the matching list end are
        // its children.
        w.WriteListEnd();
        w.BeginComponent("TButton", "btnOK");
        w.WritePropName("Long");
        w.WriteString(std::string(1000, 'x'));
        // Three ends in a row close the properties of btnOK, its empty list of children, and the
        // children of Form1. With one fewer the stream would stop inside an open list.
        w.WriteListEnd();
        w.WriteListEnd();
        w.WriteListEnd();
    });
    const TStreamComponent c = ReadComponentStream(stream);
    EXPECT_EQ(c.className, "TForm1");
    EXPECT_EQ(c.name, "Form1");
    ASSERT_EQ(c.properties.size(), 7u);
    // The lookup ignores case. The text comes back in the single-byte form that was written,
    // although the next check shows that it travelled as UTF-8.
    EXPECT_EQ(c.Property("caption")->text, "Gef\xE4hrdung");
    EXPECT_EQ(c.Property("caption")->type, TValueType::vaUTF8String);
    EXPECT_EQ(c.Property("Left")->integer, -300);
    EXPECT_EQ(c.Property("Big")->integer, int64_t{1} << 40);
    EXPECT_EQ(c.Property("Visible")->type, TValueType::vaTrue);
    EXPECT_EQ(c.Property("Align")->text, "alClient");
    EXPECT_EQ(c.Property("Data")->text, std::string("\0\1\2", 3));
    EXPECT_EQ(c.Property("Ratio")->number, 1.25);
    ASSERT_EQ(c.children.size(), 1u);
    EXPECT_EQ(c.children[0].Property("Long")->text, std::string(1000, 'x'));
    // An unknown name gives a null pointer, which sets it apart from a property whose value is
    // empty.
    EXPECT_EQ(c.Property("none"), nullptr);
}

// Sets, lists and collections nest inside a property value, and each must be closed before the
// next property name. In the loop the list end closes one item; the three after it close the
// collection, the properties of Table1 and its empty list of children.
TEST(ComponentStream, WrittenSetsListsAndCollectionsReadBack) {
    const std::string stream = Written([](TBinaryObjectWriter& w) {
        w.WriteSignature();
        w.BeginComponent("TTable", "Table1");
        w.WritePropName("Options");
        w.WriteSet({"ixPrimary", "ixUnique"});
        w.WritePropName("Empty");
        w.WriteSet({});
        w.WritePropName("Strings");
        w.BeginList();
        w.WriteString("select *");
        w.WriteString("from GK");
        w.WriteListEnd();
        w.WritePropName("Defs");
        w.BeginCollection();
        for (const char* name : {"ID", "OZ"}) {
            w.BeginCollectionItem();
            w.WritePropName("Name");
            w.WriteString(name);
            w.WritePropName("Size");
            w.WriteInteger(12);
            w.WriteListEnd();
        }
        w.WriteListEnd();
        w.WriteListEnd();
        w.WriteListEnd();
    });
    const TStreamComponent c = ReadComponentStream(stream);
    const TStreamValue* options = c.Property("Options");
    ASSERT_NE(options, nullptr);
    ASSERT_EQ(options->items.size(), 2u);
    EXPECT_EQ(options->items[1].text, "ixUnique");
    EXPECT_TRUE(c.Property("Empty")->items.empty());
    ASSERT_EQ(c.Property("Strings")->items.size(), 2u);
    EXPECT_EQ(c.Property("Strings")->items[1].text, "from GK");
    const TStreamValue* defs = c.Property("Defs");
    ASSERT_EQ(defs->type, TValueType::vaCollection);
    ASSERT_EQ(defs->items.size(), 2u);
    // The properties of an item stay in the order written, so index 0 is Name and index 1 is Size.
    ASSERT_EQ(defs->items[1].properties.size(), 2u);
    EXPECT_EQ(defs->items[1].properties[0].second.text, "OZ");
    EXPECT_EQ(defs->items[1].properties[1].second.integer, 12);
    std::string out;
    TBinaryObjectWriter w(out);
    // An empty element name has length zero, and a zero byte is what ends a set in the stream, so
    // the writer has to refuse it.
    EXPECT_THROW(w.WriteSet({"ixPrimary", ""}), EWriteError);
}

TEST(ComponentStream, ReaderTakesTheOtherValueTypes) {
    std::string s = "TPF0";
    // The low half of F2 holds the flags, hence the 2 expected below. The position follows as an
    // ordinary integer entry, 02 03, ahead of the class name.
    s += "\xF2\x02\x03" + ShortStr("TPanel") + ShortStr("p");  // flags: child position 3
    // The length counts 16-bit units, so 2 stands for four bytes. Reading turns them into one byte
    // per character, E4 and 80.
    s += ShortStr("W") + "\x12" + Le32(2) + std::string("\xE4\x00\xAC\x20", 4);  // wide "ä€"
    s += ShortStr("S") + "\x0B" + ShortStr("akLeft") + ShortStr("akTop") + '\0';
    // The list holds the integer 5 as 02 05 and the text "x" as 06 01 and the letter; the zero
    // byte closes it.
    s += ShortStr("L") + "\x01\x02\x05\x06\x01x" + '\0';
    // 01 opens an item inside the collection. The first zero byte ends the item's properties, the
    // second ends the collection.
    s += ShortStr("C") + "\x0E\x01" + ShortStr("Caption") + "\x06\x01y" + '\0' + '\0';
    // An 80-bit extended number, lowest byte first: the mantissa C000000000000000 is 1.5 and the
    // exponent 4000 less the bias 3FFF is 1, so 1.5 * 2 = 3.
    s += ShortStr("E") + "\x05" + std::string("\x00\x00\x00\x00\x00\x00\x00\xC0\x00\x40", 10);  // 3.0
    // Currency is a 64-bit count of ten-thousandths: 0x2710 is 10000, which reads as 1.
    s += ShortStr("M") + "\x10" + std::string("\x10\x27\x00\x00\x00\x00\x00\x00", 8);  // 1.0000
    s += ShortStr("N") + "\x0D";
    s += std::string("\0\0", 2);
    const TStreamComponent c = ReadComponentStream(s);
    EXPECT_EQ(c.flags, 2);
    EXPECT_EQ(c.childPosition, 3);
    EXPECT_EQ(c.Property("W")->text, "\xE4\x80");
    ASSERT_EQ(c.Property("S")->items.size(), 2u);
    EXPECT_EQ(c.Property("S")->items[1].text, "akTop");
    ASSERT_EQ(c.Property("L")->items.size(), 2u);
    EXPECT_EQ(c.Property("L")->items[0].integer, 5);
    EXPECT_EQ(c.Property("L")->items[1].text, "x");
    ASSERT_EQ(c.Property("C")->items.size(), 1u);
    EXPECT_EQ(c.Property("C")->items[0].properties[0].second.text, "y");
    EXPECT_DOUBLE_EQ(c.Property("E")->number, 3.0);
    EXPECT_DOUBLE_EQ(c.Property("M")->number, 1.0);
    EXPECT_EQ(c.Property("N")->type, TValueType::vaNil);
}

TEST(ComponentStream, DamagedStreamsRaise) {
    std::string good = "TPF0" + ShortStr("TKV_TeSuExchange") + '\0' + ShortStr("Gewerk") + "\x06\x03" "abc" +
                       ShortStr("Loesung") + "\x14" + Le32(3) + "G\xC3\xA4" + '\0' + '\0';
    ASSERT_NO_THROW(ReadComponentStream(good));
    // Each proper prefix must raise, down to the one that lacks just the last zero byte, so the
    // closing list ends are required too.
    for (size_t n = 0; n < good.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_THROW(ReadComponentStream(good.substr(0, n)), EReadError);
    }
    // Lengths have to be checked against the bytes that remain before they are used: 7FFFFFFF wide
    // units would be 4294967294 bytes, more than a signed 32-bit count holds. The two nesting
    // cases go 100000 levels deep and must raise EReadError instead of using up the call stack.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"signature", "TPF1" + good.substr(4)},
        {"unknown value type", "TPF0" + ShortStr("T") + '\0' + ShortStr("P") + "\x40" + std::string("\0\0", 2)},
        {"length beyond the end", "TPF0" + ShortStr("T") + '\0' + ShortStr("P") + "\x0C\xFF\xFF\xFF\xFF" "ab"},
        {"wide length beyond the end", "TPF0" + ShortStr("T") + '\0' + ShortStr("P") + "\x12\xFF\xFF\xFF\x7F" "ab"},
        {"nested too deeply", "TPF0" + ShortStr("T") + '\0' + ShortStr("P") + std::string(100000, '\x01')},
        {"children nested too deeply", [] {
             std::string s = "TPF0";
             // Each round adds a component with an empty name and an empty property list, so the
             // next one is read as its child.
             for (int i = 0; i < 100000; ++i) s += ShortStr("T") + std::string(1, '\0') + std::string(1, '\0');
             return s;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(ReadComponentStream(c.bytes), EReadError);
    }
    // Random changes never crash the reader.
    std::mt19937 random(5);
    for (int i = 0; i < 3000; ++i) {
        std::string bad = good;
        // The three positions may coincide and a new byte may equal the old one, so a changed
        // stream can still be valid. That is why the loop accepts both a result and EReadError;
        // another exception type would fail the test.
        for (int k = 0; k < 3; ++k) bad[random() % bad.size()] = static_cast<char>(random());
        try {
            ReadComponentStream(bad);
        } catch (const EReadError&) {
        }
    }
}
