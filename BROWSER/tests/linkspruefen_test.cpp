// Links to folders the container does not hold.
#include <gtest/gtest.h>

#include <set>

#include "BROWSER/linkspruefen.h"
#include "BROWSER/text.h"
#include "BROWSER/unpack.h"
#include "BROWSER/tests/scratch.h"

namespace browser {
namespace {

TEST(LinksPruefen, DisablesLinksToMissingFolders) {
    // The lookup lowers the folder it is asked for, so the names here must be in lower case.
    const std::set<std::string> listed = {"uvv\\kap9", "uvv\\kap1", "bilder"};
    const auto isListed = [&](std::string_view f) { return listed.count(Lower(f)) > 0; };
    struct Case {
        const char* what;
        const char* in;
        const char* out;
    } cases[] = {
        {"up into a listed folder", "<a href=\"../kap9/s.htm\">x</a>", "<a href=\"../kap9/s.htm\">x</a>"},
        {"up into a missing folder", "<a href=\"../kap8/s.htm\">x</a>", "<x href=\"../kap8/s.htm\">x</a>"},
        {"backslashes and case", "<A HREF='..\\KAP9\\s.htm'>", "<A HREF='..\\KAP9\\s.htm'>"},
        {"root path", "<a href=\"/bilder/b.htm\">", "<a href=\"/bilder/b.htm\">"},
        {"root path missing", "<a href=\"\\fehlt\\b.htm\">", "<x href=\"\\fehlt\\b.htm\">"},
        {"internet address", "<a href=\"http://x.de/a/b.htm\">", "<a href=\"http://x.de/a/b.htm\">"},
        {"plain relative name", "<a href=\"kap2/s.htm\">", "<a href=\"kap2/s.htm\">"},
        {"dot into own folder", "<a href=\"./s.htm\">", "<a href=\"./s.htm\">"},
        {"no href", "<a name=\"x\">", "<a name=\"x\">"},
        {"href after the tag", "<a name=x> href=\"../zz/s.htm\"", "<a name=x> href=\"../zz/s.htm\""},
        {"up above the root into nothing", "<a href=\"../../s.htm\">", "<a href=\"../../s.htm\">"},
        {"other tag", "<abbr href=\"../kap8/s.htm\">", "<xbbr href=\"../kap8/s.htm\">"},
        {"unterminated", "<a href=\"../kap8/s.htm", "<x href=\"../kap8/s.htm"},
    };
    // The page lies in uvv\kap1, so ../kap8 means uvv\kap8, which is not listed. The first letter
    // of the tag name is then overwritten with x, which keeps the page length; <abbr therefore
    // turns into <xbbr. Plain relative names, internet addresses and paths that climb past the
    // root are left as they are.
    for (const Case& c : cases) {
        std::string page = c.in;
        LinksPruefen(page, "uvv\\kap1", isListed);
        EXPECT_EQ(page, c.out) << c.what;
    }
    std::string longTarget = "<a href=\"../" + std::string(300, 'z') + "/s.htm\">";
    const std::string before = longTarget;
    LinksPruefen(longTarget, "uvv\\kap1", isListed);
    // This folder is not listed either, but a target this long is left untouched.
    EXPECT_EQ(longTarget, before);
}

TEST(LinksPruefen, FolderOfTheContainerIndex) {
    testing::ScratchFolder scratch;
    testing::UseFolders(scratch, "daten");
    EXPECT_FALSE(ContainerGeladen());
    EXPECT_FALSE(OrdnerImIndex("uvv"));
    // Drops what the lookups without a file left behind, so the index written next is read.
    ResetUnpackState();
    // The 29 is the exact length of the text and has to change with it.
    scratch.Write("daten/DATEN.IDX", std::string("uvv=0\r\nUVV\\KAP9=120\r\nkaputt\r\n", 29));
    EXPECT_TRUE(ContainerGeladen());
    EXPECT_TRUE(OrdnerImIndex("uvv\\kap9"));
    EXPECT_TRUE(OrdnerImIndex("UVV"));
    // A line without an equals sign is no entry.
    EXPECT_FALSE(OrdnerImIndex("kaputt"));
    // The whole name must match; being the start of uvv\kap9 is not enough.
    EXPECT_FALSE(OrdnerImIndex("uvv\\kap"));
    // The index state outlives the test and would otherwise reach the next one.
    ResetUnpackState();
}

}  // namespace
}  // namespace browser
