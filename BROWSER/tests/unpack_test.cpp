// The DATEN container: the decoder against libmspack's decoding of the same
// streams, lookups in folders and lists, the plain-file fallback, and
// damaged containers.
#include <gtest/gtest.h>
#include <mspack.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "BROWSER/folders.h"
#include "BROWSER/seitentext.h"
#include "BROWSER/unpack.h"
#include "demo/datenwriter.h"
#include "scratch.h"

namespace browser {
namespace {

using testing::ScratchFolder;
using testing::UseFolders;

// Reads the whole file byte for byte. A file that cannot be opened gives an empty string.
std::string ReadNative(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// libmspack decodes this stream format when it carries the SZDD header of
// its QBASIC mode: the signature and the unpacked length.
std::string MspackDecode(const ScratchFolder& scratch, const std::vector<uint8_t>& stream, uint32_t length) {
    std::string file("SZ \x88\xF0\x27\x33\xD1", 8);
    // The length is stored low byte first: 5000, which is 0x1388, becomes 88 13 00 00.
    for (int i = 0; i < 4; ++i) file += static_cast<char>((length >> (8 * i)) & 0xFF);
    file.append(stream.begin(), stream.end());
    scratch.Write("in.sz_", file);
    msszdd_decompressor* d = mspack_create_szdd_decompressor(nullptr);
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and so cannot be
    // used in a function that returns a string.
    EXPECT_NE(d, nullptr);
    std::string in = scratch.Sub("in.sz_");
    std::string out = scratch.Sub("out.bin");
    const int err = d->decompress(d, in.data(), out.data());
    mspack_destroy_szdd_decompressor(d);
    EXPECT_EQ(err, MSPACK_ERR_OK);
    return ReadNative(out);
}

// Decodes into a buffer of the full capacity and then shrinks it to the count that LzssDecode
// returned. The capacity must exceed the decoded size where a test wants the whole text.
std::string OurDecode(const std::vector<uint8_t>& stream, size_t capacity = 1 << 20) {
    std::string out(capacity, '\0');
    out.resize(LzssDecode(stream.data(), stream.size(), reinterpret_cast<uint8_t*>(out.data()), capacity));
    return out;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> b) {
    std::vector<uint8_t> v;
    for (int x : b) v.push_back(static_cast<uint8_t>(x));
    return v;
}

// The seed fixes the sequence of words, so a failing case can be repeated. The last word is cut to
// reach exactly n bytes.
std::string SampleText(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    const char* words[] = {"Gefahr ", "Baustelle ", "Sicherheit ", "<p>", "</p>\r\n", "Gerüst ", "ä", "\t", "12345 "};
    std::string s;
    while (s.size() < n) s += words[rng() % 9];
    s.resize(n);
    return s;
}

struct StreamCase {
    const char* what;
    std::vector<uint8_t> stream;
    std::string expected;   // empty: only compared with libmspack
};

TEST(LzssDecode, EqualsLibmspackOnHandMadeAndEncodedStreams) {
    ScratchFolder scratch;
    // A flag byte comes first, its lowest bit for the first item: 1 is a literal, 0 a reference of
    // two bytes. In 0x03 'x' 'y' 0xEE 0xF0 two literals are followed by a reference to position
    // 0xFEE, where the x was stored. Length nibble 0 means 3 bytes, and the copy reads the x it
    // has just written, which gives "xyxyx". 0x00 0x02 points to position 0 with nibble 2: five
    // blanks from a ring nothing was written to.
    std::vector<StreamCase> cases = {
        {"literals only", Bytes({0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}), "abcdefgh"},
        {"length nibble 0 copies 3", Bytes({0x03, 'x', 'y', 0xEE, 0xF0}), "xyxyx"},
        {"length nibble 15 copies 18", Bytes({0x01, 'z', 0xEE, 0xFF}), std::string(19, 'z')},
        {"reference to unwritten ring gives blanks", Bytes({0x00, 0x00, 0x02}), "     "},
        {"unused flag bits end cleanly", Bytes({0x07, 'a', 'b', 'c'}), "abc"},
        {"reference cut after one byte", Bytes({0x01, 'q', 0x10}), "q"},
        {"empty stream", {}, ""},
    };
    // The texts are 12000, 19000 and 26000 bytes long, so each goes round the ring of 4096 bytes
    // more than once.
    for (unsigned seed : {1u, 2u, 3u}) {
        std::string text = SampleText(5000 + seed * 7000, seed);
        cases.push_back({"encoded text", demo::LzssEncode(text), text});
    }
    std::string runs(70000, 'A');
    cases.push_back({"long runs", demo::LzssEncode(runs), runs});
    // Random bytes form a stream that no encoder produced. Its right result is not known
    // beforehand, so it is compared with libmspack alone.
    std::mt19937 rng(99);
    std::vector<uint8_t> noise(3000);
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    cases.push_back({"random bytes as a stream", noise, ""});
    std::string binary(9000, '\0');
    for (auto& c : binary) c = static_cast<char>(rng() % 7);
    cases.push_back({"encoded binary", demo::LzssEncode(binary), binary});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string ours = OurDecode(c.stream);
        // Our own decoded size goes into the header, because the noise stream has no length known
        // beforehand.
        const std::string theirs = MspackDecode(scratch, c.stream, static_cast<uint32_t>(ours.size()));
        EXPECT_EQ(ours, theirs);
        // An empty expected text means there is nothing to compare, except for the empty stream,
        // whose result has to be empty.
        if (!c.expected.empty() || c.stream.empty()) {
            EXPECT_EQ(ours, c.expected);
        }
    }
}

TEST(LzssDecode, OutputStopsAtTheCapacity) {
    const std::string text = SampleText(20000, 5);
    const auto stream = demo::LzssEncode(text);
    // The capacities run from nothing at all to one byte less than the whole text, so decoding is
    // cut short in each round.
    for (size_t cap : {0u, 1u, 17u, 4096u, 19999u}) {
        // The eight bytes behind the capacity hold 0xAB. They have to keep it, which shows that
        // the decoder stopped exactly at the limit, even in the middle of a copy.
        std::vector<uint8_t> out(cap + 8, 0xAB);
        const size_t n = LzssDecode(stream.data(), stream.size(), out.data(), cap);
        ASSERT_EQ(n, cap);
        EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(cap)), text.substr(0, cap));
        for (size_t k = cap; k < out.size(); ++k) ASSERT_EQ(out[k], 0xAB) << "written past the end";
    }
}

// Each test starts with a container of two folders in the "cd" folder below a scratch folder.
// container_ holds the bytes last written, so a test can copy it, damage the copy and hand it to
// Write.
class Container : public ::testing::Test {
protected:
    void SetUp() override {
        UseFolders(scratch_, "cd");
        folders_ = {
            {"kap1", {{"s1.htm", "<html>Seite eins</html>"}, {"Bilder\\b.gif", "GIF89a..."}, {"s2.htm", SampleText(12000, 8)}}},
            {"KAP2", {{"x.htm", "zwei"}}},
        };
        Write(demo::BuildContainer(folders_));
    }
    // The unpack state is reset after the files are written, so the next unpack_fopen works from
    // the new container and not from one read before. A failed ASSERT_TRUE leaves Write but not
    // the calling test.
    void Write(const demo::TContainer& c) {
        ASSERT_TRUE(demo::WriteContainer(c, scratch_.Sub("cd")));
        container_ = c;
        ResetUnpackState();
    }
    std::string Read(std::string_view path, size_t max = 1 << 20) {
        TUnpackFile f = unpack_fopen(path);
        if (!f) return "<none>";
        return unpack_read_all(f, max);
    }

    ScratchFolder scratch_;
    std::vector<demo::TContainerFolder> folders_;
    demo::TContainer container_;
};

TEST_F(Container, FindsEntriesByFolderAndNameWithoutRegardToCase) {
    struct Case { const char* path; std::string expected; };
    const Case cases[] = {
        {"kap1\\s1.htm", "<html>Seite eins</html>"},
        {"KAP1\\S1.HTM", "<html>Seite eins</html>"},
        {"kap1\\bilder\\B.GIF", "GIF89a..."},
        {"kap2\\x.htm", "zwei"},
        {"kap1\\s2.htm", folders_[0].files[2].content},   // last of its folder: end from the "#" line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TUnpackFile f = unpack_fopen(c.path);
        ASSERT_TRUE(f);
        // The packed flag shows that the text came from the container and not from a plain file.
        EXPECT_TRUE(f.packed);
        EXPECT_EQ(unpack_read_all(f, 1 << 20), c.expected);
    }
}

TEST_F(Container, BareNameUsesTheCurrentContentFolder) {
    // No plain x.htm lies in the cd folder either, so nothing opens.
    EXPECT_EQ(Read("x.htm"), "<none>");   // no content folder: plain file
    Folders().ContentFolder = "kap2";
    EXPECT_EQ(Read("x.htm"), "zwei");
}

// The entry has 23 bytes. Asking for six must return six and leave the rest of the buffer alone.
TEST_F(Container, EntryIsCutAtTheCallersCount) {
    TUnpackFile f = unpack_fopen("kap1\\s1.htm");
    char buf[8] = {};
    EXPECT_EQ(unpack_fread(buf, 1, 6, f), 6u);
    EXPECT_EQ(std::string(buf, 6), "<html>");
}

// Three ways past the list: a name missing from a listed folder, a folder missing from the index,
// and a name that exists nowhere.
TEST_F(Container, UnlistedNamesAndFoldersOpenThePlainFile) {
    scratch_.Write("cd/kap1/lose.htm", "lose Datei");
    scratch_.Write("cd/kap3/y.htm", "kap3");
    EXPECT_EQ(Read("kap1\\lose.htm"), "lose Datei");
    EXPECT_EQ(Read("kap3\\y.htm"), "kap3");
    EXPECT_EQ(Read("kap1\\fehlt.htm"), "<none>");
}

TEST_F(Container, WithoutIndexEveryFileIsPlain) {
    std::filesystem::remove(scratch_.Sub("cd/DATEN.IDX"));
    ResetUnpackState();
    // The plain file has another content than the packed entry of the same name, so the text read
    // tells which one was opened.
    scratch_.Write("cd/kap1/s1.htm", "plain");
    EXPECT_EQ(Read("kap1\\s1.htm"), "plain");
}

// The index still lists kap1, but its data file is gone. The plain file at the same path must not
// stand in for the entry.
TEST_F(Container, ListedFolderWithoutDataFileOpensNothing) {
    std::filesystem::remove(scratch_.Sub("cd/DATEN.dat"));
    scratch_.Write("cd/kap1/s1.htm", "plain");
    EXPECT_EQ(Read("kap1\\s1.htm"), "<none>");
}

TEST_F(Container, RefusesLongPathsAndPlainFilesOutsideTheCdFolders) {
    // This file lies beside the cd folder. It must not be reached by "..", by a detour through
    // kap1 or by its full path.
    scratch_.Write("geheim.txt", "secret");
    scratch_.Write("cd/kap1/ok.htm", "ok");
    EXPECT_EQ(Read(std::string(80, 'a')), "<none>");
    EXPECT_EQ(Read("..\\geheim.txt"), "<none>");
    EXPECT_EQ(Read("kap1\\..\\..\\geheim.txt"), "<none>");
    EXPECT_EQ(Read(scratch_.Sub("geheim.txt")), "<none>");
    // A ".." is allowed as long as the path ends up inside the cd folder.
    EXPECT_EQ(Read("kap1\\..\\kap1\\ok.htm"), "ok");
    EXPECT_EQ(Read("kap1\\ok.htm"), "ok");
    // The same file was just opened for reading, so it is the write mode that leaves w empty.
    TUnpackFile w = unpack_fopen("kap1\\ok.htm", "wb");
    EXPECT_FALSE(w);
}

// A list line of kap1 replaced in the data file (same length keeps the
// offsets of the rest).
std::string ReplaceLine(std::string data, const std::string& from, const std::string& to) {
    // Changes the first place that matches. When nothing matches, the check fails and replace then
    // throws std::out_of_range, so the test ends there.
    const size_t at = data.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    data.replace(at, from.size(), to);
    return data;
}

// An entry has no length of its own: it runs from the number in its line to the number in the next
// line, or in the "#=" line for the last entry. The cases spoil either end of such a range.
TEST_F(Container, DamagedEntriesCountAsNotFound) {
    const std::string s1 = "s1.htm=";
    const size_t at = container_.data.find(s1);
    ASSERT_NE(at, std::string::npos);
    const std::string line = container_.data.substr(at, container_.data.find('\n', at) - at);
    const std::string bigNumber = s1 + "999999999999";
    // The next line's number (the end of s1.htm) plus 5 as s1.htm's start.
    const size_t next = container_.data.find("Bilder\\b.gif=") + 13;
    const std::string afterEnd = std::to_string(std::stoll(container_.data.substr(next, 12)) + 5);
    // stoll drops the leading zeros, and the number is filled up again to twelve digits.
    const std::string endBeforeStart = s1 + std::string(12 - afterEnd.size(), '0') + afterEnd;
    struct Case { const char* what; std::string data; const char* path; };
    std::string last = container_.data;
    const size_t hash = last.find("#=");
    const Case cases[] = {
        {"start beyond the file", ReplaceLine(container_.data, line, bigNumber), "kap1\\s1.htm"},
        {"end before start", ReplaceLine(container_.data, line, endBeforeStart), "kap1\\s1.htm"},
        {"end line without number", ReplaceLine(container_.data, "Bilder\\b.gif=", "Bilder\\b.gif#"), "kap1\\s1.htm"},
        {"end past the file", ReplaceLine(container_.data, last.substr(hash, 14), "#=999999999999"), "kap1\\s2.htm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        demo::TContainer damaged = container_;
        damaged.data = c.data;
        // Write makes the damaged copy the new container_. The cases were all built from the
        // undamaged data before the loop, so the damage of one does not carry over into the next.
        Write(damaged);
        EXPECT_EQ(Read(c.path), "<none>");
    }
}

TEST_F(Container, CutAndMutatedContainersNeverReadOutside) {
    // A copy of its own, because each Write below replaces container_ with the cut data.
    const std::string whole = container_.data;
    std::mt19937 rng(7);
    // The step gives at most 97 cuts spread over the file, beginning with an empty one.
    for (size_t cut = 0; cut < whole.size(); cut += 1 + whole.size() / 97) {
        demo::TContainer c = container_;
        c.data = whole.substr(0, cut);
        Write(c);
        for (const char* path : {"kap1\\s1.htm", "kap1\\s2.htm", "kap2\\x.htm", "kap1\\bilder\\b.gif"}) {
            const std::string got = Read(path);
            // A cut file holds at most a prefix of the entry's data.
            if (got != "<none>") {
                // 12000 bytes is the size of s2.htm, the largest entry of the container.
                EXPECT_LE(got.size(), 12000u);
            }
        }
    }
    for (int round = 0; round < 200; ++round) {
        // container_ is what the last Write left, so the changes add up from round to round.
        demo::TContainer c = container_;
        const size_t listEnd = c.data.find("#=");
        // Three bytes change in the stretch up to 40 bytes behind the first "#=", which is where
        // names and offsets stand, and two more in the index. The results are thrown away: the
        // test asks that every read returns, whatever the lists claim.
        for (int k = 0; k < 3; ++k) c.data[rng() % (listEnd + 40)] = static_cast<char>(rng());
        for (int k = 0; k < 2; ++k) c.index[rng() % c.index.size()] = static_cast<char>(rng());
        Write(c);
        for (const char* path : {"kap1\\s1.htm", "kap1\\s2.htm", "kap2\\x.htm"}) (void)Read(path, 20000);
    }
}

long PeakResidentKb() {
    // On Linux ru_maxrss is the peak in kilobytes. A peak does not fall again, so the difference
    // of two calls shows how far the work between them raised it.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// An entry whose end line claims a gigabyte (the data file holds it, as a
// sparse file) is decoded from the file in blocks: reading a page stops at
// the page limit and the program never holds the claimed size.
TEST_F(Container, AnEntryClaimingAGigabyteStopsAtThePageLimit) {
    const std::string page(140, 'p');
    demo::TContainer c = demo::BuildContainer({{"kap1", {{"s.htm", page}}}});
    const size_t hash = c.data.find("#=");
    ASSERT_NE(hash, std::string::npos);
    const size_t lineEnd = c.data.find('\n', hash);
    const int64_t claimed = int64_t(1) << 30;
    const std::string number = std::to_string(claimed);
    const size_t digits = lineEnd - hash - 2;
    ASSERT_GE(digits, number.size());
    // The ten digits of 1073741824 are filled up with zeros to the width of the old number, so the
    // data behind the list stays where it was.
    c.data.replace(hash + 2, digits, std::string(digits - number.size(), '0') + number);
    Write(c);
    // The file grows after Write, which would otherwise write it anew at its small size. The added
    // part reads as zeros and takes up hardly any disk space.
    std::filesystem::resize_file(scratch_.Sub("cd/DATEN.dat"), static_cast<uintmax_t>(claimed));
    const long before = PeakResidentKb();
    TUnpackFile f = unpack_fopen("kap1\\s.htm");
    ASSERT_TRUE(f);
    // The packed size is the claimed end less the start of the entry, which lies within the first
    // 4096 bytes.
    EXPECT_GT(f.packedSize, claimed - 4096);
    const std::string got = unpack_read_all(f, kMaxPageRead);
    // behind the page the zero bytes of the file decode as copies from the ring
    EXPECT_EQ(got.size(), kMaxPageRead);
    EXPECT_EQ(got.substr(0, page.size()), page);
    EXPECT_LT(PeakResidentKb() - before, 100 * 1024) << "kilobytes more at the peak";
}

TEST_F(Container, OnlyTheFirst15000IndexBytesCount) {
    demo::TContainer c = container_;
    // The 14990 line ends leave ten bytes of the old index inside the limit of 15000.
    c.index = std::string(14990, '\n') + c.index;   // kap1 now begins inside the limit, KAP2 behind it
    Write(c);
    EXPECT_NE(Read("kap1\\s1.htm"), "<none>");
    // KAP2 is no longer listed, so the plain file is opened instead, found although the request is
    // written in small letters.
    scratch_.Write("cd/KAP2/x.htm", "plain zwei");
    EXPECT_EQ(Read("kap2\\x.htm"), "plain zwei");
}

}  // namespace
}  // namespace browser
