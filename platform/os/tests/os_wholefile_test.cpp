/*
 * Checks reading a whole file before a change and replacing one atomically, on real files in a
 * scratch folder. The reading cases run from a table, where success with empty content stands for
 * a missing file and failure for one that exists but can't be taken in.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "platform/os/tests/scratchdir.h"
#include "platform/os/wholefile.h"

using namespace platform::os;
using testing_support::ScratchDir;

TEST(WholeFile, ReadForAChangeTellsMissingFromUnreadable) {
    ScratchDir dir;
    std::ofstream(dir / "a.ini") << "0123456789";
    mkdir((dir / "folder").c_str(), 0755);
    struct Case {
        std::string path;
        size_t limit;
        bool ok;
        std::string content;
    } cases[] = {
        {dir / "a.ini", 100, true, "0123456789"},
        {dir / "A.INI", 100, true, "0123456789"},     // found without regard to case
        {dir / "missing.ini", 100, true, ""},         // missing: an empty file to start from
        {dir / "no/such/x.ini", 100, true, ""},
        {dir / "a.ini", 5, false, ""},                // too long to hold: must not be replaced
        {dir / "folder", 100, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The old text must go in every case, also when the read fails.
        std::string content = "stale";
        EXPECT_EQ(ReadWholeFileIfPresent(c.path, content, c.limit), c.ok);
        EXPECT_EQ(content, c.content);
    }
}

TEST(WholeFile, AtomicReplaceKeepsTheModeAndRefusesReadOnlyFiles) {
    ScratchDir dir;
    const std::string path = dir / "f.txt";
    ASSERT_TRUE(WriteFileAtomically(path, "one", /*private_=*/true));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // 0640 differs from the 0600 of a private file, so the check below tells a kept mode from one
    // set afresh.
    chmod(path.c_str(), 0640);
    ASSERT_TRUE(WriteFileAtomically(path, "two"));
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(*ReadWholeFile(path), "two");
    chmod(path.c_str(), 0444);
    EXPECT_FALSE(WriteFileAtomically(path, "three"));
    EXPECT_EQ(*ReadWholeFile(path), "two");
    // Missing parent folders make the write fail.
    EXPECT_FALSE(WriteFileAtomically(dir / "no/folder/x", "x"));
}
