// Saving the shown page as text and the link of a file chosen to open.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../../BROWSER/tests/scratch.h"
#include "viewer/rahmenbefehle.h"

namespace viewer {
namespace {

// Reads a file back as raw bytes; binary mode keeps \r\n intact, so the tests can compare exactly
// what TextSpeichern wrote. The other test covers OeffnenLink, which turns a chosen path into a
// link.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(TextSpeichern, WritesTheTextBetweenTheTagsAsItIs) {
    browser::testing::ScratchFolder scratch;
    const std::string path = scratch.Sub("seite.txt");
    // Tags vanish without a replacement: <br> leaves "Gerüst" and "bau" joined, and the title text
    // stays in the output.
    const std::string page = "<html><title>T</title><body><p>Ger\xFCst<br>bau</p>\r\n<a href=\"x.htm\">weiter</a></body>";
    ASSERT_EQ(TextSpeichern(path, page), 0);
    EXPECT_EQ(ReadFile(path), "TGer\xFCstbau\r\nweiter") << "CP1252 bytes and line ends unchanged";
    // An existing file is replaced.
    ASSERT_EQ(TextSpeichern(path, "<b>kurz</b>"), 0);
    EXPECT_EQ(ReadFile(path), "kurz");
    EXPECT_EQ(TextSpeichern(scratch.Sub("fehlt/seite.txt"), page), -1) << "folder missing";
}

TEST(OeffnenLink, MasksGoByTheirBareNameOtherFilesWithTheirPath) {
    struct Case {
        const char* chosen;
        const char* link;
    };
    // A name without an extension counts as a mask and gets .qd6. The dot in "da.ten" belongs to
    // the folder, so "liesmich" is still a mask, whereas bild.gif keeps its full path.
    const Case cases[] = {
        {"/cd/daten/kap1/s1.htm", "/cd/daten/kap1/s1.htm"},
        {"/cd/daten/mask/kap.qd6", "\\kap.qd6"},
        {"/cd/daten/mask/KAP.QD6", "\\KAP.QD6"},
        {"/cd/daten/mask/m1", "\\m1.qd6"},
        {"C:\\cd\\daten\\mask\\m1", "\\m1.qd6"},
        {"/cd/da.ten/liesmich", "\\liesmich.qd6"},
        {"/cd/daten/bild.gif", "/cd/daten/bild.gif"},
    };
    for (const Case& c : cases) EXPECT_EQ(OeffnenLink(c.chosen), c.link) << c.chosen;
}

}  // namespace
}  // namespace viewer
