// Check-table mode (command 788): check boxes keep their states in the
// check table instead of the text values. The mode stays on for the rest of
// the process, so these cases run in a program of their own.
#include <cstring>

#include "window_fixture.h"

namespace html {
namespace {

using testing::HtmlWindowTest;
namespace win = platform::win;

class CheckTable : public HtmlWindowTest {
protected:
    win::Control* Field(int i) { return win::Control::From(input[static_cast<size_t>(i)].hwnd); }
};

TEST_F(CheckTable, SwitchedOnForGoodWithAStableAddress) {
    const LRESULT first = Send(kCmdCheckTable);
    EXPECT_EQ(first, reinterpret_cast<LRESULT>(buttons.data()));
    EXPECT_EQ(ga_flag, 1);
    Send(kCmdFontSize, 1);
    Show("egal");
    EXPECT_EQ(ga_flag, 1) << "nothing switches it off";
    EXPECT_EQ(Send(kCmdCheckTable), first);
}

TEST_F(CheckTable, BoxesTakeAndToggleTheirEntries) {
    Send(kCmdCheckTable);
    buttons[5] = 1;
    std::strcpy(input_merk[6].data(), "x");
    Show("<input type=checkbox nr=3000><input type=checkbox nr=5><input type=checkbox>"
         "<input type=checkbox nr=6><input type=radio name=r nr=6>");
    ASSERT_EQ(anz_input, 5);
    EXPECT_FALSE(Field(0)->Checked());
    EXPECT_TRUE(Field(1)->Checked());
    EXPECT_FALSE(Field(3)->Checked()) << "text values do not count in this mode";
    EXPECT_FALSE(Field(4)->Checked()) << "radio buttons are not restored in this mode";
    EXPECT_STREQ(input[0].name.data(), "0") << "a number outside the table counts as 0";
    EXPECT_STREQ(input[2].name.data(), "") << "a box without nr has no name";

    Field(0)->UserClick();
    EXPECT_EQ(buttons[0], 1) << "nr 3000 toggles entry 0";
    EXPECT_TRUE(Field(0)->Checked());
    Field(1)->UserClick();
    EXPECT_EQ(buttons[5], 0);
    EXPECT_EQ(Send(kCmdChanges, 1), 1);

    // Leaving the page keeps the check table and writes no text values.
    std::strcpy(input_merk[5].data(), "unberuehrt");
    Show("leer");
    EXPECT_EQ(buttons[0], 1);
    EXPECT_STREQ(input_merk[5].data(), "unberuehrt");
}

}  // namespace
}  // namespace html
