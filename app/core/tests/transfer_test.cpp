/*
 * Checks the exchange records' binary component streams from three sides: against bytes written
 * out by hand, through the program's own reader, and through a Free Pascal program that turns a
 * stream into text. For the last one, the test compiles the Pascal source, runs it as a child
 * process on a stream saved to a scratch file, and parses the text it prints back into name and
 * value pairs in CP1252. These pairs must equal the fields of the record in content and in order.
 * The Pascal compiler has to be installed, otherwise that test fails and is not skipped.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/core/transfer.h"
#include "platform/os/tests/scratchdir.h"
#include "platform/rtl/componentstream.h"
#include "platform/rtl/cp1252.h"

using namespace app;
using testing_support::ScratchDir;

namespace {

// A string with a one-byte length in front, the form of class and property names in the stream:
// "Gewerk" becomes 06 followed by six letters. It holds up to 255 characters; a longer text would
// get a wrong length byte.
std::string ShortStr(std::string_view s) { return std::string(1, static_cast<char>(s.size())) + std::string(s); }

// Runs a program with its arguments (no shell); standard output goes to a file.
int Run(const std::vector<std::string>& args, const std::string& outFile) {
    // The child redirects its output and becomes the program, while the parent waits and returns
    // the exit code, or -1 when the child did not exit normally.
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        std::vector<char*> argv;
        // The pointers refer to the strings in args, which stay alive until execvp replaces the
        // process image.
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only if execvp failed. _exit ends the child without running the test program's
        // exit handlers or flushing its copied output buffers a second time; 127 is the shell's
        // code for a command not found.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The text form of a stream as an independent reader gives it: a small
// Free Pascal program around the run-time library's ObjectBinaryToText,
// built once by the test.
class PascalReader {
public:
    PascalReader() {
        const std::string source = dir / "b2t.pas";
        // The temporary stream is closed at the end of this statement, so the source is complete
        // on disk before the compiler starts. Halt(2) turns a reading error into an exit code
        // other than 0, which Text reports as a refusal.
        std::ofstream(source) << "program b2t;\n{$mode objfpc}\nuses Classes, SysUtils;\n"
                                 "var input, output: TStream;\nbegin\n"
                                 "  input := TFileStream.Create(ParamStr(1), fmOpenRead);\n"
                                 "  output := THandleStream.Create(StdOutputHandle);\n"
                                 "  try ObjectBinaryToText(input, output);\n"
                                 "  except on E: Exception do Halt(2); end;\nend.\n";
        program = dir / "b2t";
        // A missing compiler ends in exit code 127, so built is false then, just as after a failed
        // compilation.
        built = Run({"fpc", "-O1", "-o" + program, source}, dir / "fpc.log") == 0;
    }
    // The text form, or nothing when the reader refused the stream.
    std::optional<std::string> Text(const std::string& stream) {
        // Both names are reused by every call; the input is rewritten and Run truncates the
        // output, so nothing of an earlier stream remains.
        const std::string in = dir / "in.bin", out = dir / "out.txt";
        std::ofstream(in, std::ios::binary) << stream;
        if (Run({program, in}, out) != 0) return std::nullopt;
        return ReadRaw(out);
    }
    bool built = false;

private:
    ScratchDir dir;
    std::string program;
};

// The static local delays the compilation until a test first asks for the reader, and later calls
// get the same object.
PascalReader& Reader() {
    static PascalReader reader;
    return reader;
}

// Parses "  Name = 'ab'#13#10'c'" lines of the text form into CP1252 values.
std::vector<std::pair<std::string, std::string>> ParseTextForm(const std::string& text, std::string& header) {
    std::vector<std::pair<std::string, std::string>> props;
    std::istringstream in(text);
    std::string line;
    std::getline(in, header);
    while (std::getline(in, line)) {
        if (line == "end") break;
        const auto eq = line.find(" = ");
        if (eq == std::string::npos) continue;
        // Drops the two blanks of indentation. In "  Name = 'ab'" the separator is found at 6, so
        // the name is the four characters from 2, and the value starts at 9.
        std::string name = line.substr(2, eq - 2), value;
        size_t i = eq + 3;
        while (i < line.size()) {
            if (line[i] == '\'') {
                for (++i; i < line.size(); ++i) {
                    if (line[i] == '\'') {
                        // A doubled quote inside a quoted part stands for one quote: 'It''s' gives
                        // It's. A quote not followed by another one ends the part.
                        if (i + 1 < line.size() && line[i + 1] == '\'') {
                            value += '\'';
                            ++i;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    value += line[i];
                }
            } else if (line[i] == '#') {
                size_t j = i + 1;
                unsigned code = 0;
                while (j < line.size() && isdigit(static_cast<unsigned char>(line[j]))) code = code * 10 + (line[j++] - '0');
                // The number is a Unicode code point, not a CP1252 byte: #8364, the euro sign, has
                // to become 80 hex to equal the record's text.
                value += static_cast<char>(platform::rtl::UnicodeToCp1252(code));
                i = j;
            } else {
                ++i;
            }
        }
        props.emplace_back(name, value);
    }
    return props;
}

// Each text brings a case of its own: umlauts, line breaks, quotes of both kinds, the euro sign,
// whose CP1252 byte differs from its code point, and 300 characters, too many for a one-byte
// length.
TKV_TeSuExchange FullTeSu() {
    TKV_TeSuExchange r;
    r.Gewerk = "Dachdeckerarbt";
    // The literal is split because the "c" that follows is a hex digit too and would be read as
    // part of the escape.
    r.Taetig = "Arbeiten auf D\xE4" "chern";
    r.Gefahr = "Absturz";
    r.Loesung = "Absturzh\xF6he \xFC";
    r.Bestimm = "A\r\nB";
    r.RgwOrd = "BGV C22 12\r\nBGR 203 4.1";
    r.LTGewerk = std::string(300, 'L');
    r.LTTaetig = "It's \"quoted\"";
    r.LTGefahr = "\x80 5";
    r.LTLoesung = "Seitenschutz";
    return r;
}

}  // namespace

TEST(Transfer, StreamBytes) {
    // A record whose every property is empty.
    EXPECT_EQ(WriteExchangeStream(TKV_TeSuExchange{}), "TPF0" + ShortStr("TKV_TeSuExchange") + std::string(3, '\0'));
    // The three zero bytes after the class name are the empty component name, the end of the
    // property list and the end of the child list.
    EXPECT_EQ(WriteExchangeStream(TKV_UnterExchange{}), "TPF0" + ShortStr("TKV_UnterExchange") + std::string(3, '\0'));
    TKV_TeSuExchange r;
    r.Gewerk = "Dachdeckerarbt";
    r.Loesung = "Absturzh\xF6he \xFC";
    r.Bestimm = std::string(300, 'B');
    // Three kinds of string value: 06 with a one-byte length (0E, 14 characters) for short ASCII
    // text, 14 hex with a four-byte length for UTF-8, and 0C with a four-byte length for long
    // text. "Absturzhöhe ü" has 13 characters but 15 bytes in UTF-8, hence 0F; 300 is 012C hex,
    // stored low byte first. The explicit length 4 keeps the zero bytes, at which a plain literal
    // would end.
    const std::string expected = "TPF0" + ShortStr("TKV_TeSuExchange") + '\0' + ShortStr("Gewerk") + "\x06\x0E" +
                                 "Dachdeckerarbt" + ShortStr("Loesung") + "\x14" + std::string("\x0F\0\0\0", 4) +
                                 "Absturzh\xC3\xB6he \xC3\xBC" + ShortStr("Bestimm") + "\x0C" +
                                 std::string("\x2C\x01\0\0", 4) + std::string(300, 'B') + std::string(2, '\0');
    EXPECT_EQ(WriteExchangeStream(r), expected);
    // Sent without trade: no Gewerk entry, but the long text of the trade.
    TKV_TeSuExchange without = FullTeSu();
    without.Gewerk.clear();
    const platform::rtl::TStreamComponent c = platform::rtl::ReadComponentStream(WriteExchangeStream(without));
    EXPECT_EQ(c.Property("Gewerk"), nullptr);
    ASSERT_NE(c.Property("LTGewerk"), nullptr);
    EXPECT_EQ(c.properties.front().first, "Taetig");
}

TEST(Transfer, OurReaderGivesBackTheRecords) {
    const TKV_TeSuExchange full = FullTeSu();
    TKV_TeSuExchange back;
    // A value from before the call must be replaced by the one read.
    back.Gewerk = "stale";
    ReadExchangeStream(WriteExchangeStream(full), back);
    EXPECT_EQ(back.Gewerk, full.Gewerk);
    EXPECT_EQ(back.Loesung, full.Loesung);
    EXPECT_EQ(back.LTGewerk, full.LTGewerk);
    EXPECT_EQ(back.LTGefahr, full.LTGefahr);
    TKV_TeSuExchange partial;
    partial.Taetig = "x";
    // Reads into back while it still holds the full record, so a field that was not reset would
    // show its old text.
    ReadExchangeStream(WriteExchangeStream(partial), back);
    EXPECT_EQ(back.Gewerk, "");  // missing properties are empty
    EXPECT_EQ(back.Taetig, "x");
    TKV_UnterExchange u;
    EXPECT_THROW(ReadExchangeStream(WriteExchangeStream(full), u), platform::rtl::EReadError);  // another class
    const std::string stream = WriteExchangeStream(full);
    // Without its last byte the stream lacks the end of the child list, and the reader must report
    // that although all properties are there.
    EXPECT_THROW(ReadExchangeStream(stream.substr(0, stream.size() - 1), back), platform::rtl::EReadError);
}

TEST(Transfer, AnIndependentReaderReadsTheStreams) {
    PascalReader& reader = Reader();
    ASSERT_TRUE(reader.built) << "fpc (package fp-compiler) is needed";
    const TKV_TeSuExchange tesu = FullTeSu();
    TKV_UnterExchange unter;
    unter.Bauteil = "Dach";
    // Split for the same reason as in FullTeSu: "f" is a hex digit.
    unter.Arbeit = "Wartung der L\xFC" "ftung";
    unter.Gefahr = "Absturz";
    unter.Loesung = "Anschlagpunkte";
    unter.LTAnlage = "Anlage ohne Kurztext";
    unter.LTLoesung = "Zeile 1\r\nZeile 2 \xDF";
    struct Case {
        std::string stream;
        std::string className;
        std::vector<std::pair<std::string, std::string>> properties;
    } cases[] = {
        {WriteExchangeStream(tesu), "TKV_TeSuExchange",
         {{"Gewerk", tesu.Gewerk}, {"Taetig", tesu.Taetig}, {"Gefahr", tesu.Gefahr}, {"Loesung", tesu.Loesung},
          {"Bestimm", tesu.Bestimm}, {"RgwOrd", tesu.RgwOrd}, {"LTGewerk", tesu.LTGewerk},
          {"LTTaetig", tesu.LTTaetig}, {"LTGefahr", tesu.LTGefahr}, {"LTLoesung", tesu.LTLoesung}}},
        {WriteExchangeStream(unter), "TKV_UnterExchange",
         {{"Bauteil", unter.Bauteil}, {"Arbeit", unter.Arbeit}, {"Gefahr", unter.Gefahr},
          {"Loesung", unter.Loesung}, {"LTAnlage", unter.LTAnlage}, {"LTLoesung", unter.LTLoesung}}},
        {WriteExchangeStream(TKV_TeSuExchange{}), "TKV_TeSuExchange", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        const auto text = reader.Text(c.stream);
        ASSERT_TRUE(text.has_value());
        std::string header;
        // This call also fills header, so it has to come before the check of the class name.
        EXPECT_EQ(ParseTextForm(*text, header), c.properties);
        EXPECT_EQ(header, "object " + c.className);
        // Texts are quoted, so they are read as strings.
        EXPECT_EQ(text->find(" = '", 0) == std::string::npos, c.properties.empty());
        // A cut stream is refused.
        for (size_t cut : {c.stream.size() - 1, c.stream.size() / 2, size_t{5}}) {
            SCOPED_TRACE(cut);
            // The cuts lose the final byte, the second half, or all but the signature and the
            // length byte of the class name.
            EXPECT_FALSE(reader.Text(c.stream.substr(0, cut)).has_value());
        }
    }
}
