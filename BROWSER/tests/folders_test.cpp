// The file openers of the browser core with folder and file names holding
// umlauts: the folders come from the system in native form (UTF-8), the
// content names in the system's CP1252; each is converted once.
#include <gtest/gtest.h>

#include "BROWSER/folders.h"
#include "BROWSER/hyperlink.h"
#include "platform/os/file.h"
#include "scratch.h"

namespace browser {
namespace {

using platform::os::AsNativePath;
using testing::ScratchFolder;

// Reads at most 64 bytes, more than the files written here hold. A file that did not open gives an
// empty string, so the failure shows up as a mismatch with the expected text.
std::string ReadAll(platform::os::File f) {
    std::string s(64, '\0');
    const int64_t n = f ? f.Read(s.data(), s.size()) : -1;
    s.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return s;
}

class FoldersWithUmlauts : public ::testing::Test {
protected:
    void SetUp() override {
        ResetFoldersForTest();
        // The literal has to be split before "fung": f is a hex digit and would otherwise be taken
        // into the escape \xBC.
        scratch_.Write("Ger\xC3\xBC" "stbau/cd/Pr\xC3\xBC" "fung.htm", "seite");   // UTF-8 on disk
        scratch_.Write("Ger\xC3\xBC" "stbau/cd/kap1/Gr\xC3\xBC" "n.gif", "bild");
        scratch_.Write("Ger\xC3\xBC" "stbau/update/neu.htm", "neu");
        scratch_.Write("Ger\xC3\xBC" "stbau/programm/men\xC3\xBC.txt", "menu");
        scratch_.Write("Ger\xC3\xBC" "stbau/programm/hilfe.exe", "x");
        Folders().DataFolder = CanonicalFolder(AsNativePath(scratch_.Sub("Ger\xC3\xBC" "stbau/cd")));
        Folders().UpdateFolder = CanonicalFolder(AsNativePath(scratch_.Sub("Ger\xC3\xBC" "stbau/update")));
        Folders().ProgramFolder = CanonicalFolder(AsNativePath(scratch_.Sub("Ger\xC3\xBC" "stbau/programm")));
        // Has to follow the assignments above, since it makes the data folder set there the
        // current one.
        DataFolderCurrent();
    }
    // The folders are global and would still point into this test's scratch folder.
    void TearDown() override { ResetFoldersForTest(); }
    ScratchFolder scratch_;
};

TEST_F(FoldersWithUmlauts, FoldersAreKeptInTheSystemsForm) {
    // One byte FC here stands for the two bytes C3 BC on disk, which shows that the name was
    // converted exactly once.
    EXPECT_NE(Folders().DataFolder.find("\\Ger\xFC" "stbau\\cd\\"), std::string::npos) << Folders().DataFolder;
    EXPECT_EQ(Folders().CurrentDir, Folders().DataFolder);
    EXPECT_TRUE(SetCurrentDir("KAP1"));
    EXPECT_TRUE(LiesIn(Folders().CurrentDir, Folders().DataFolder));
}

TEST_F(FoldersWithUmlauts, EveryOpenerFindsItsFile) {
    EXPECT_EQ(ReadAll(cd_fopen("pr\xFC" "fung.htm")), "seite");
    EXPECT_EQ(ReadAll(cd_fopen("neu.htm")), "neu") << "from the update folder";
    // \xDC is the capital of \xFC, so ignoring case has to cover the umlauts of CP1252 and not
    // just ASCII letters.
    EXPECT_EQ(ReadAll(cd_fopen("kap1\\GR\xDCN.GIF")), "bild");
    EXPECT_EQ(ReadAll(mfopen("Men\xFC.txt")), "menu");
    EXPECT_EQ(ReadAll(OpenContentFile("Pr\xFC" "fung.htm")), "seite");
    // The way back: the result is in UTF-8 again and can be compared with the path on disk.
    EXPECT_EQ(ContentFilePath("kap1\\Gr\xFCn.gif").Bytes(), scratch_.Sub("Ger\xC3\xBC" "stbau/cd/kap1/Gr\xC3\xBC" "n.gif"));
    EXPECT_EQ(ErlaubtesProgramm(Folders().ProgramFolder + "hilfe.exe").Bytes(),
              scratch_.Sub("Ger\xC3\xBC" "stbau/programm/hilfe.exe"));
    // Names that leave the folders still open nothing.
    EXPECT_FALSE(cd_fopen("..\\programm\\hilfe.exe"));
    EXPECT_TRUE(ContentFilePath("..\\programm\\men\xFC.txt").Empty());
}

}  // namespace
}  // namespace browser
