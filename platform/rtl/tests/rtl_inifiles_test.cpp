/*
 * Checks INI handling at two levels. The document class works on text in memory: it finds values
 * without regard to case and changes single lines while the other lines keep their content and
 * order. The file class loads such a document from a path, adds typed reads with defaults, and
 * writes the text back in UpdateFile. Whole texts are compared, so a lost comment, a moved key or
 * a wrong line end shows up.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/os/tests/scratchdir.h"
#include "platform/rtl/inifiles.h"

using namespace platform::rtl;
using testing_support::ScratchDir;

namespace {

// Binary mode keeps CR and LF as they are in the file, which the comparison of line ends depends
// on.
std::string ReadRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteRaw(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

}  // namespace

// Names are trimmed, but FindValue returns the value with its blanks. The text mixes CR LF, LF and
// lone CR, and each of them ends a line.
TEST(IniDocument, LookupIgnoresCaseAndBlanks) {
    const TIniDocument doc(
        "; head comment\r\n"
        "[System]\r\n"
        "  DbDataPath =  %APPL%\\DATA\\  \r\n"
        "empty=\r\n"
        ";hidden=1\r\n"
        "[ OPTIONEN ]\n"
        "UpdateCheck=3\n"
        "[system]\r"
        "DBDATAPATH=second\r");
    struct Case {
        const char* section;
        const char* key;
        const char* value;  // null: missing
    } cases[] = {
        {"SYSTEM", "DBDATAPATH", "  %APPL%\\DATA\\  "},
        {"system", "dbdatapath", "  %APPL%\\DATA\\  "},  // first of two equal sections
        {" System ", " DbDataPath ", "  %APPL%\\DATA\\  "},
        {"SYSTEM", "EMPTY", ""},
        {"SYSTEM", ";hidden", nullptr},                 // comment
        {"optionen", "UPDATECHECK", "3"},                // LF line ends, blanks in the header
        {"SYSTEM", "UPDATECHECK", nullptr},
        {"MISSING", "X", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        const auto v = doc.FindValue(c.section, c.key);
        // A key with nothing after the equals sign exists and has an empty value; a missing key
        // gives no value at all.
        if (!c.value) {
            EXPECT_FALSE(v.has_value());
        } else {
            ASSERT_TRUE(v.has_value());
            EXPECT_EQ(*v, c.value);
        }
    }
    // A repeated section is still listed under its own spelling, though lookups and KeyNames stop
    // at the first one.
    EXPECT_EQ(doc.SectionNames(), (std::vector<std::string>{"System", "OPTIONEN", "system"}));
    EXPECT_EQ(doc.KeyNames("SYSTEM"), (std::vector<std::string>{"DbDataPath", "empty"}));
}

// Setting an existing key replaces just its value, so One stays One even when asked for as ONE. A
// new key goes before the blank lines that end its section, which keeps the gap to the next
// header, and a new section gets a blank line in front unless the text is empty. Writing gives
// each line a CR LF, even a last line that had no line end.
TEST(IniDocument, ChangesKeepOrderCommentsAndOtherKeys) {
    struct Case {
        const char* name;
        std::string before;
        void (*change)(TIniDocument&);
        // Texts with a zero byte are built with an explicit length, 12 bytes before and 18 after.
        // The added line k2=\xDF with its CR LF makes up the 6 bytes between them. In the same
        // case E4 finds the header C4, so ignoring case covers umlauts as well.
        std::string after;
    } cases[] = {
        {"changed key keeps place and spelling", "[A]\r\nOne=1\r\nTwo=2\r\n",
         [](TIniDocument& d) { d.SetValue("a", "ONE", "x"); }, "[A]\r\nOne=x\r\nTwo=2\r\n"},
        {"new key after the last line that is not blank", "[A]\r\nOne=1\r\n; note\r\n\r\n[B]\r\nb=1\r\n",
         [](TIniDocument& d) { d.SetValue("A", "New", "n"); },
         "[A]\r\nOne=1\r\n; note\r\nNew=n\r\n\r\n[B]\r\nb=1\r\n"},
        {"new section at the end after a blank line", "[A]\r\nOne=1\r\n",
         [](TIniDocument& d) { d.SetValue("OPTIONEN", "UPDATECHECK", "5"); },
         "[A]\r\nOne=1\r\n\r\n[OPTIONEN]\r\nUPDATECHECK=5\r\n"},
        {"new section in an empty file", "", [](TIniDocument& d) { d.SetValue("S", "K", "V"); },
         "[S]\r\nK=V\r\n"},
        {"LF and CR lines are written with CR LF", "[A]\nx=1\ry=2",
         [](TIniDocument& d) { d.SetValue("A", "y", "3"); }, "[A]\r\nx=1\r\ny=3\r\n"},
        {"delete key", "[A]\r\nx=1\r\ny=2\r\n", [](TIniDocument& d) { EXPECT_TRUE(d.DeleteKey("A", "X")); },
         "[A]\r\ny=2\r\n"},
        {"erase section", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n",
         [](TIniDocument& d) { EXPECT_TRUE(d.EraseSection("a")); }, "[B]\r\ny=2\r\n"},
        {"lines before the first section stay", ";c\r\n[A]\r\n",
         [](TIniDocument& d) { d.SetValue("A", "k", "v"); }, ";c\r\n[A]\r\nk=v\r\n"},
        {"bytes above 127 and zeros are kept", std::string("[\xC4]\r\nk=\xFC\0z\r\n", 12),
         [](TIniDocument& d) { d.SetValue("\xE4", "k2", "\xDF"); },
         std::string("[\xC4]\r\nk=\xFC\0z\r\nk2=\xDF\r\n", 18)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIniDocument doc(c.before);
        c.change(doc);
        EXPECT_EQ(doc.Text(), c.after);
    }
}

TEST(IniDocument, DamagedTextDoesNotBreakReading) {
    std::string binary;
    // The factor is odd, so each run of 256 steps yields all byte values once, among them zero,
    // line ends, brackets and equals signs.
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) & 0xFF);
    std::string longLine = "[SYSTEM]\r\nTOP=" + std::string(1 << 20, '9') + "\r\nLEFT=5\r\n";
    for (const std::string& text : {binary, longLine, std::string("[[[]]]=\r\n=\r\n[\r\n]\r\n")}) {
        TIniDocument doc(text);
        doc.SetValue("SYSTEM", "LEFT", "6");
        // The output is parsed again, so the value must survive both writing and reading, whether
        // the section was there or had to be added.
        TIniDocument again(doc.Text());
        ASSERT_TRUE(again.FindValue("SYSTEM", "LEFT").has_value());
        EXPECT_EQ(*again.FindValue("SYSTEM", "LEFT"), "6");
    }
}

// A file that begins with the UTF-8 byte-order mark keeps its first
// section; a change writes the mark back in front.
TEST(IniDocument, ByteOrderMarkIsSkipped) {
    const std::string bom = "\xEF\xBB\xBF";
    TIniDocument doc(bom + "[Optionen]\r\nIniName=v8_cd.ini\r\n[Zweite]\r\na=1\r\n");
    EXPECT_EQ(doc.SectionNames(), (std::vector<std::string>{"Optionen", "Zweite"}));
    ASSERT_TRUE(doc.FindValue("Optionen", "IniName").has_value());
    EXPECT_EQ(*doc.FindValue("Optionen", "IniName"), "v8_cd.ini");
    doc.SetValue("Optionen", "Neu", "1");
    EXPECT_EQ(doc.Text(), bom + "[Optionen]\r\nIniName=v8_cd.ini\r\nNeu=1\r\n[Zweite]\r\na=1\r\n");
    // A mark before keys outside any section, and a text that is only the mark.
    TIniDocument lead(bom + "x=1\r\n[S]\r\ny=2\r\n");
    // Without a change the text comes back byte for byte, the mark included.
    EXPECT_EQ(lead.Text(), bom + "x=1\r\n[S]\r\ny=2\r\n");
    EXPECT_EQ(*lead.FindValue("S", "y"), "2");
    TIniDocument only(bom);
    EXPECT_TRUE(only.SectionNames().empty());
    // A text that holds just the mark counts as empty, so the new section follows it without a
    // blank line.
    only.SetValue("S", "k", "v");
    EXPECT_EQ(only.Text(), bom + "[S]\r\nk=v\r\n");
    // Parsing another text or clearing forgets the mark.
    doc.Parse("[A]\r\n");
    EXPECT_EQ(doc.Text(), "[A]\r\n");
}

// ReadInteger takes decimal numbers and hex with $ or 0x, so $1F gives 31 and 0x10 gives 16. Text
// that is not wholly a number, such as 12a, and numbers beyond 32 bits give the default:
// 2147483647 is still read, 2147483648 is not.
TEST(MemIniFile, TypedValues) {
    ScratchDir dir;
    const std::string path = dir / "t.ini";
    WriteRaw(path,
             "[S]\r\nnum= 42 \r\nneg=-7\r\nhex=$1F\r\nhex2=0x10\r\nbad=12a\r\nhuge=1099511627776\r\n"
             "max=2147483647\r\nover=2147483648\r\nb1=1\r\nb0=0\r\nbt=true\r\nffff=$FFFFFFFF\r\n");
    TMemIniFile ini(path);
    struct Case {
        const char* key;
        int value;
    } ints[] = {{"num", 42},   {"neg", -7},     {"hex", 31},  {"hex2", 16},
                {"bad", -1},   {"huge", -1},    {"max", 2147483647},
                {"over", -1},  {"missing", -1}, {"ffff", -1}, {"b1", 1}};
    for (const Case& c : ints) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ini.ReadInteger("s", c.key, -1), c.value);
    }
    // ReadString drops the blanks around the value, unlike FindValue on the document.
    EXPECT_EQ(ini.ReadString("S", "num", "d"), "42");
    EXPECT_EQ(ini.ReadString("S", "none", "d"), "d");
    EXPECT_TRUE(ini.ReadBool("S", "b1", false));
    EXPECT_FALSE(ini.ReadBool("S", "b0", true));
    EXPECT_TRUE(ini.ReadBool("S", "bt", true));    // no number: the default
    EXPECT_FALSE(ini.ReadBool("S", "bt", false));
    EXPECT_TRUE(ini.ValueExists("s", "NUM"));
    EXPECT_FALSE(ini.ValueExists("s", "none"));
    TStringList keys;
    ini.ReadSection("S", keys);
    EXPECT_EQ(keys.Count(), 12);
    TStringList values;
    ini.ReadSectionValues("S", values);
    // The entries are name=value lines, and here too the value comes without its blanks.
    EXPECT_EQ(values[0], "num=42");
}

TEST(MemIniFile, UpdateFileKeepsOtherKeysAndWritesCrLf) {
    ScratchDir dir;
    const std::string path = dir / "VENDARO2.INI";
    WriteRaw(path, "[SYSTEM]\nOther=keep\nTOP=1\n\n[Mine]\nx=y\n");
    {
        // The backslash is taken as a folder separator and the name leads to the existing
        // VENDARO2.INI, so the changes go into that file and not into a second one.
        TMemIniFile ini(dir.Path() + "\\vendaro2.ini");  // found without regard to case
        ini.WriteInteger("system", "top", 99);
        ini.WriteBool("SYSTEM", "BESTCHECK", false);
        ini.WriteString("OPTIONEN", "UPDATECHECK", "40000");
        ini.UpdateFile();
    }
    // The whole file changes to CR LF, including lines that were not touched. BESTCHECK goes in
    // before the blank line, TOP keeps its place and spelling, and false is stored as 0.
    EXPECT_EQ(ReadRaw(path),
              "[SYSTEM]\r\nOther=keep\r\nTOP=99\r\nBESTCHECK=0\r\n\r\n[Mine]\r\nx=y\r\n\r\n[OPTIONEN]\r\nUPDATECHECK=40000\r\n");
}

TEST(MemIniFile, MissingFileIsEmptyAndUnwritableFileRaises) {
    ScratchDir dir;
    TMemIniFile missing(dir / "none.ini");
    EXPECT_EQ(missing.ReadInteger("A", "B", 5), 5);
    EXPECT_EQ(missing.Text(), "");

    // A path in a folder that does not exist raises nothing at construction or while values are
    // set; the error comes when UpdateFile tries to write.
    TMemIniFile inMissingFolder(dir / "no/such/folder/x.ini");
    inMissingFolder.WriteString("A", "B", "C");
    EXPECT_THROW(inMissingFolder.UpdateFile(), EFCreateError);

    const std::string path = dir / "ro.ini";
    WriteRaw(path, "[A]\r\nB=1\r\n");
    // Taking away write permission must make the update fail. Replacing the file by a rename would
    // get past this, since a rename needs rights on the folder, not on the file.
    chmod(path.c_str(), 0444);
    TMemIniFile readOnly(path);
    readOnly.WriteString("A", "B", "2");
    try {
        readOnly.UpdateFile();
        FAIL() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file \"" + path + "\"");
    }
    // A failed update must leave the old content in place, neither emptied nor half written.
    EXPECT_EQ(ReadRaw(path), "[A]\r\nB=1\r\n");
}
