/*
 * Exercises reading and writing of INI files through real files in a scratch folder. The fixture
 * writes one sample file before each test, and its awkward lines (quotes, blanks, empty and
 * oversized values) are what the reading tests look up by key. The writing tests start from files
 * of their own and compare the raw bytes afterwards, so line ends, blank lines and order count as
 * much as the values. One test redirects the process-wide Windows folder and has to put it back
 * before it ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/os/shellfolders.h"
#include "platform/os/tests/scratchdir.h"
#include "platform/rtl/profile.h"

using namespace platform::rtl;
using testing_support::ScratchDir;

namespace {

// Binary mode leaves CR LF as it stands, which the byte comparisons rely on. A file that cannot be
// opened yields an empty string, so a failed write shows up as a mismatch.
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

class ProfileTest : public ::testing::Test {
protected:
    // Section names, keys and line forms here are shared by several tests: a new line in
    // [Optionen] is harmless to them, but a new section or a second key in [Zweite] changes the
    // exact lists and lengths expected in NameListsAndSections.
    void SetUp() override {
        file = dir / "vexo8.ini";
        WriteRaw(file,
                 "[Optionen]\r\n"
                 "IniName = v8_cd.ini \r\n"
                 "Quoted=\"  with blanks  \"\r\n"
                 "Single='x'\r\n"
                 "Half=\"open\r\n"
                 "Mixed=\"a'\r\n"
                 "Empty=\r\n"
                 "Num= 25 \r\n"
                 "Neg=-3\r\n"
                 "Hex=0x1A\r\n"
                 "Tail=12abc\r\n"
                 "NoDigits=abc\r\n"
                 "Big=4294967297\r\n"
                 "QNum=\"7\"\r\n"
                 "; Comment=1\r\n"
                 "\r\n"
                 "[Zweite]\r\n"
                 "a=1\r\n");
    }
    ScratchDir dir;
    std::string file;
};

}  // namespace

TEST_F(ProfileTest, StringValuesTrimQuotesDefaultsAndCut) {
    // Quotes go only as a matching pair: "Half" and "Mixed" keep theirs. The returned length is
    // that of the text after cutting, without the terminator: size 4 turns "v8_cd.ini" into "v8_"
    // and returns 3, while size 1 leaves room for the terminator alone and returns 0.
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        uint32_t size;
        const char* expected;
    } cases[] = {
        {"OPTIONEN", "ininame", "", 260, "v8_cd.ini"},
        {"Optionen", "Quoted", "", 260, "  with blanks  "},
        {"Optionen", "Single", "", 260, "x"},
        {"Optionen", "Half", "", 260, "\"open"},
        {"Optionen", "Mixed", "", 260, "\"a'"},
        {"Optionen", "Empty", "def", 260, ""},             // present but empty: not the default
        {"Optionen", "Missing", "def  ", 260, "def"},      // trailing blanks of the default dropped
        {"Optionen", "Missing", "  def", 260, "  def"},
        {"Optionen", "Missing", nullptr, 260, ""},
        {"Keine", "IniName", "d", 260, "d"},
        {"Optionen", "Comment", "d", 260, "d"},
        {"Optionen", "IniName", "", 4, "v8_"},              // cut to size - 1
        {"Optionen", "IniName", "", 1, ""},
        {"Optionen", "Missing", "abcdef", 3, "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key + " size " + std::to_string(c.size));
        // Four spare bytes filled with '#' lie behind the size told to the call, so a terminator
        // put one place too far would overwrite buffer[c.size].
        std::vector<char> buffer(c.size + 4, '#');
        const uint32_t n = GetPrivateProfileString(c.section, c.key, c.def, buffer.data(), c.size, file.c_str());
        EXPECT_EQ(std::string(buffer.data()), c.expected);
        EXPECT_EQ(n, std::strlen(c.expected));
        EXPECT_EQ(buffer[c.size], '#');  // nothing written past the buffer
    }
    // With size 0 there is no room even for a terminator, so the byte must stay untouched.
    char none = '#';
    EXPECT_EQ(GetPrivateProfileString("Optionen", "IniName", "", &none, 0, file.c_str()), 0u);
    EXPECT_EQ(none, '#');
    EXPECT_EQ(ReadProfileString("optionen", "quoted", "", file), "  with blanks  ");
}

TEST_F(ProfileTest, Integers) {
    // A value without digits gives 0, but an empty or missing one gives the default. Digits are
    // read up to the first other character (12abc is 12), 0x1A counts as hex 26, and 4294967297
    // wraps modulo 2^32 to 1.
    struct Case {
        const char* key;
        int32_t def;
        int32_t expected;
    } cases[] = {
        {"Num", 9, 25}, {"Neg", 9, -3}, {"Hex", 9, 26}, {"Tail", 9, 12}, {"NoDigits", 9, 0},
        {"Empty", 9, 9}, {"Missing", 9, 9}, {"Big", 9, 1}, {"QNum", 9, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The cast compares as signed 32-bit, so -3 matches even if the call hands back its bits
        // as an unsigned number.
        EXPECT_EQ(static_cast<int32_t>(GetPrivateProfileInt("Optionen", c.key, c.def, file.c_str())), c.expected);
    }
}

TEST_F(ProfileTest, NameListsAndSections) {
    char buffer[256];
    // Without a section the call lists the section names, each ended by a zero, and a further zero
    // closes the list. The count includes the names' own zeros but not the closing one: 8 + 1 + 6
    // + 1 = 16, with buffer[16] the closing zero.
    uint32_t n = GetPrivateProfileString(nullptr, nullptr, nullptr, buffer, sizeof buffer, file.c_str());
    EXPECT_EQ(std::string(buffer, n), std::string("Optionen\0Zweite\0", 16));
    EXPECT_EQ(buffer[n], '\0');
    n = GetPrivateProfileSectionNames(buffer, sizeof buffer, file.c_str());
    EXPECT_EQ(n, 16u);
    // With a section but no key the key names are listed in the same form: "a" and its zero make n
    // = 2, and n + 1 bytes take in the closing zero.
    n = GetPrivateProfileString("zweite", nullptr, nullptr, buffer, sizeof buffer, file.c_str());
    EXPECT_EQ(std::string(buffer, n + 1), std::string("a\0\0", 3));
    // A list that does not fit: the last name cut, two zeros, size - 2.
    char small[12];
    n = GetPrivateProfileString(nullptr, nullptr, nullptr, small, sizeof small, file.c_str());
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(std::string(small, 12), std::string("Optionen\0Z\0\0", 12));
    n = GetPrivateProfileSection("Zweite", buffer, sizeof buffer, file.c_str());
    EXPECT_EQ(std::string(buffer, n + 1), std::string("a=1\0\0", 5));
    // A missing file still leaves a well-formed empty list of two zeros, so a caller walking the
    // names stops at once.
    n = GetPrivateProfileString(nullptr, nullptr, nullptr, buffer, sizeof buffer, (dir / "none.ini").c_str());
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], '\0');
}

TEST_F(ProfileTest, WritesKeepTheRestOfTheFile) {
    const std::string path = dir / "w.ini";
    WriteRaw(path, "; kept\n[A]\nx=1\ny=2\n\n[B]\nz=3\n");
    EXPECT_TRUE(WritePrivateProfileString("a", "X", "10", path.c_str()));
    EXPECT_TRUE(WritePrivateProfileString("A", "new", "n", path.c_str()));
    // A null value removes the key but leaves its section line, hence the bare [B] in the result.
    EXPECT_TRUE(WritePrivateProfileString("B", "z", nullptr, path.c_str()));
    EXPECT_TRUE(WritePrivateProfileString("C", "c", "1", path.c_str()));
    // The LF file comes back with CR LF throughout. "new" goes behind the last key of [A], ahead
    // of the blank line, x keeps its old spelling and place, and the added section is set off by a
    // blank line.
    EXPECT_EQ(ReadRaw(path), "; kept\r\n[A]\r\nx=10\r\ny=2\r\nnew=n\r\n\r\n[B]\r\n\r\n[C]\r\nc=1\r\n");
    EXPECT_TRUE(WritePrivateProfileString("B", nullptr, nullptr, path.c_str()));
    // The literal's own terminator supplies the second zero that ends the list. Blank lines belong
    // to the section above them, so replacing [A] and removing [B] takes theirs along.
    EXPECT_TRUE(WritePrivateProfileSection("A", "p=1\0q=2\0", path.c_str()));
    EXPECT_EQ(ReadRaw(path), "; kept\r\n[A]\r\np=1\r\nq=2\r\n[C]\r\nc=1\r\n");
    EXPECT_FALSE(WritePrivateProfileString(nullptr, "k", "v", path.c_str()));
    EXPECT_FALSE(WritePrivateProfileString("A", "k", "v", (dir / "no/folder/x.ini").c_str()));
    // A new file is created.
    EXPECT_TRUE(WritePrivateProfileString("N", "k", "v", (dir / "new.ini").c_str()));
    EXPECT_EQ(ReadRaw(dir / "new.ini"), "[N]\r\nk=v\r\n");
}

TEST_F(ProfileTest, BareNamesLiveInTheWindowsFolder) {
    // This setting outlives the test. The checks below are EXPECTs, which carry on after a
    // failure, so the reset on the last line is still reached.
    platform::os::SetWindowsDirectoryName(dir.Path());
    EXPECT_TRUE(WritePrivateProfileString("Optionen", "Ort", "x", "V8_CD.INI"));
    EXPECT_EQ(ReadRaw(dir / "V8_CD.INI"), "[Optionen]\r\nOrt=x\r\n");
    // Found again without regard to case.
    EXPECT_EQ(ReadProfileString("optionen", "ort", "", "v8_cd.ini"), "x");
    // Only a bare name is joined to the folder; a name with a drive and path comes back unchanged.
    EXPECT_EQ(ProfileFilePath("a.ini"), dir.Path() + "/a.ini");
    EXPECT_EQ(ProfileFilePath("C:\\x\\a.ini"), "C:\\x\\a.ini");
    platform::os::SetWindowsDirectoryName("");
}

TEST_F(ProfileTest, AFileWithAByteOrderMarkKeepsItsFirstSection) {
    // Taken as text, the three bytes would stand before the "[" and hide the section. After the
    // write they must still be there, once and at the very start.
    const std::string bom = "\xEF\xBB\xBF";
    const std::string path = dir / "bom.ini";
    WriteRaw(path, bom + "[Optionen]\r\nIniName=v8_cd.ini\r\n");
    EXPECT_EQ(ReadProfileString("Optionen", "IniName", "fehlt", path), "v8_cd.ini");
    ASSERT_NE(WritePrivateProfileString("Optionen", "Neu", "1", path.c_str()), 0);
    EXPECT_EQ(ReadRaw(path), bom + "[Optionen]\r\nIniName=v8_cd.ini\r\nNeu=1\r\n");
}
