// Script variables, to-do list files and the page-list link.
#include <gtest/gtest.h>

#include "BROWSER/dienste.h"
#include "BROWSER/tests/memoryprofil.h"

namespace browser {
namespace {

TEST(SkriptVariablen, WritesTheRangeRead) {
    testing::MemoryProfil ini;
    ini.Set("v8_cd.ini", "Var", "va11", "42");
    std::vector<int32_t> vars(300, 7);
    TSkriptVariablen v;
    v.Schreiben(ini, "v8_cd.ini", vars.data(), vars.size());
    // Before a Lesen there is no range, so nothing may be written, even though 300 values are
    // passed.
    EXPECT_TRUE(ini.writes.empty());
    // Covers the indexes 10 to 14. Lesen takes a pointer to the first value of the range,
    // Schreiben the start of the whole array. Entries missing in the file become 0, and index 15
    // keeps its 7.
    v.Lesen(ini, "v8_cd.ini", 10, 5, vars.data() + 10);
    EXPECT_EQ(vars[10], 0);
    EXPECT_EQ(vars[11], 42);
    EXPECT_EQ(vars[15], 7);
    vars[14] = -3;
    v.Schreiben(ini, "v8_cd.ini", vars.data(), vars.size());
    EXPECT_EQ(ini.writes, (std::vector<std::string>{"Var|va10=0", "Var|va11=42", "Var|va12=0", "Var|va13=0",
                                                    "Var|va14=-3"}));
}

TEST(ToDo, FilesOfBothSlotWidths) {
    std::vector<std::string> values(1000);
    values[0] = "erste";
    // Longer than either slot: 99 or 999 characters come back, as the last byte of a slot is kept
    // for the terminator.
    values[419] = std::string(2000, 'z');
    values[420] = "nicht dabei";
    for (size_t width : {size_t{100}, size_t{1000}}) {
        const std::string data = ToDoDaten(values, width);
        EXPECT_EQ(data.size(), 420 * width);
        std::vector<std::string> back(1000);
        // Index 420 lies behind the last slot, so reading must not touch it.
        back[420] = "bleibt";
        ASSERT_TRUE(ToDoLesen(data, width, back));
        EXPECT_EQ(back[0], "erste");
        EXPECT_EQ(back[419], std::string(width - 1, 'z'));
        EXPECT_EQ(back[420], "bleibt");
    }
    std::vector<std::string> back;
    // One byte short of 420 slots of 100 bytes, so the whole file is refused.
    EXPECT_FALSE(ToDoLesen(std::string(41999, 'a'), 100, back));
    EXPECT_FALSE(ToDoLesen("", 1000, back));
    // A slot without its terminator is cut at the slot's end.
    ASSERT_TRUE(ToDoLesen(std::string(42000, 'a'), 100, back));
    EXPECT_EQ(back[5], std::string(99, 'a'));
}

TEST(OrdJs, TitleAndLink) {
    // The title ends at " - " or at a comma, whichever comes first here.
    EXPECT_EQ(OrdJsTitel("Teil eins - Teil zwei, drei"), "Teil eins");
    EXPECT_EQ(OrdJsTitel("Teil eins, Teil zwei"), "Teil eins");
    EXPECT_EQ(OrdJsTitel("ohne"), "ohne");
    // The link is the quoted name on the second line. A text of one line gives none, and a missing
    // closing quote is tolerated.
    EXPECT_EQ(OrdJsLink("var ord = new Array(\r\n\"s1.htm\",\r\n\"s2.htm\")\r\n"), "s1.htm");
    EXPECT_EQ(OrdJsLink("eine Zeile"), "");
    EXPECT_EQ(OrdJsLink("a\r\n\"ohne_ende"), "ohne_ende");
}

}  // namespace
}  // namespace browser
