#include "platform/gfx/recorder.h"

#include <gtest/gtest.h>

#include "platform/gfx/fonts.h"

using namespace platform::gfx;

TEST(RecordingCanvas, TextOutRecordsCellOriginFontAndColour) {
    RecordingCanvas c(200, 100);
    c.SelectFont(MakeLogFont(14, FW_BOLD, "Arial"));
    c.SetTextColor(RGB(0x11, 0x22, 0x33));
    c.SetBkMode(TRANSPARENT);
    c.TextOut(10, 5, "Hallo");
    ASSERT_EQ(c.Ops().size(), 1u);
    EXPECT_EQ(c.Ops()[0].ToString(), "TextOut 10,5 \"Hallo\" font=Arial/14/700 color=332211");
}
