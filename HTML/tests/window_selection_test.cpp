// Selection of whole lines with the mouse: press, drag and release, the
// inverted band, commands 776 and 777, the closing line at the end of the
// text, dragging upwards, and the empty selection within the start line.
#include <cstring>
#include <string_view>

#include "window_fixture.h"

namespace html {
namespace {

using testing::HtmlWindowTest;
namespace win = platform::win;
using platform::gfx::OpKind;

// Shows ten lines of text, drives the selection with mouse messages and checks it in three places:
// the markier_ globals, the text pointers returned by command 777 and the Invert operations
// recorded by the canvas. Line positions are read from markier_tab, so the cases hold only offsets
// within a line, not absolute pixel positions.
class Selection : public HtmlWindowTest {
protected:
    void SetUp() override {
        HtmlWindowTest::SetUp();
        Show(Lines(10));
        ASSERT_GE(markier_tab_z, 11) << "ten lines and the closing line";
    }
    int LineY(int i) const { return markier_tab[static_cast<size_t>(i)].y; }
    const char* LineText(int i) const { return markier_tab[static_cast<size_t>(i)].text; }
    // Both pointers start at the invalid address 1, so a null result shows that the command wrote
    // null itself rather than leaving the record alone.
    t_mark_text Mark() {
        t_mark_text mark;
        mark.anf = mark.ende = reinterpret_cast<const char*>(1);
        Send(kCmdGetMark, reinterpret_cast<LPARAM>(&mark));
        return mark;
    }
    // The x positions play no part in which lines are selected. One move is enough, as the end
    // line is worked out from the latest pointer position alone.
    void Drag(int fromY, int toY) {
        Mouse(win::WM_LBUTTONDOWN, 30, fromY, win::MK_LBUTTON);
        Mouse(win::WM_MOUSEMOVE, 40, toY, win::MK_LBUTTON);
        Mouse(win::WM_LBUTTONUP, 40, toY);
    }
    // Seven characters cover "Zeile " and one digit, which fits the line numbers 0 to 9 used here.
    static std::string_view Start(const char* p) { return std::string_view(p, 7); }
};

TEST_F(Selection, LinesRecordedWithTheirText) {
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Start(LineText(i)), "Zeile " + std::to_string(i)) << i;
        if (i > 0) {
            EXPECT_GT(LineY(i), LineY(i - 1));
        }
    }
    EXPECT_EQ(LineText(10), PageText() + std::strlen(PageText())) << "closing line at the end of the text";
}

TEST_F(Selection, DragDownSelectsFromTheStartLineToThePointerLine) {
    struct Case {
        const char* what;
        int fromLine, fromDy, toLine, toDy;
        int anfLine, endeLine;  // -1: nothing selected
    } cases[] = {
        {"two lines down", 2, 3, 4, 3, 2, 5},
        {"one line", 3, 2, 3, 9, 3, 4},
        {"within the start line above the press point", 3, 9, 3, 1, -1, -1},
        {"upwards above the press point", 5, 4, 2, 3, 3, 5},
        {"below the last line", 1, 2, 10, 20, 1, 10},
    };
    for (const Case& c : cases) {
        canvas.Clear();
        Drag(LineY(c.fromLine) + c.fromDy, LineY(c.toLine) + c.toDy);
        EXPECT_EQ(markier_flag, 0) << c.what;
        const t_mark_text mark = Mark();
        if (c.anfLine < 0) {
            EXPECT_EQ(mark.anf, nullptr) << c.what;
            EXPECT_EQ(markier_alty, -1) << c.what;
            continue;
        }
        EXPECT_EQ(mark.anf, LineText(c.anfLine)) << c.what;
        EXPECT_EQ(mark.ende, LineText(c.endeLine)) << c.what;
        EXPECT_LE(mark.anf, mark.ende) << c.what << ": text order";
        // The band is inverted over the full width.
        const auto inverts = canvas.Ops(OpKind::Invert);
        ASSERT_FALSE(inverts.empty()) << c.what;
        // The last inversion gives the band as it stands when the drag ends.
        const auto& band = inverts.back().rect;
        EXPECT_EQ(band.left, 0) << c.what;
        EXPECT_EQ(band.right, kWidth) << c.what;
        EXPECT_EQ(band.top, std::min(LineY(c.anfLine), LineY(c.endeLine))) << c.what;
        Send(kCmdUnmark);
    }
}

TEST_F(Selection, UnmarkInvertsTheBandBackAndClears) {
    Drag(LineY(1) + 2, LineY(3) + 2);
    ASSERT_GE(markier_alty, 0);
    canvas.Clear();
    EXPECT_EQ(Send(kCmdUnmark), 0);
    EXPECT_EQ(markier_alty, -1);
    // Exactly one inversion: inverting the same rectangle again restores the pixels, so a second
    // one would bring the band back.
    ASSERT_EQ(canvas.Ops(OpKind::Invert).size(), 1u);
    EXPECT_EQ(Mark().anf, nullptr);
    canvas.Clear();
    Send(kCmdUnmark);
    EXPECT_TRUE(canvas.Ops(OpKind::Invert).empty()) << "nothing to remove the second time";
}

TEST_F(Selection, PaintingRedrawsTheBand) {
    Drag(LineY(1) + 2, LineY(3) + 2);
    canvas.Clear();
    win::InvalidateRect(html, nullptr, 1);
    win::UpdateWindow(html);
    const auto ops = canvas.Ops();
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.back().kind, OpKind::Invert) << "the band is inverted after the page";
}

TEST_F(Selection, NewPressAndResizeRemoveTheSelection) {
    Drag(LineY(1) + 2, LineY(3) + 2);
    ASSERT_GE(markier_alty, 0);
    Mouse(win::WM_LBUTTONDOWN, 30, LineY(6) + 2, win::MK_LBUTTON);
    // The press alone clears the selection, before any move or release.
    EXPECT_EQ(markier_alty, -1);
    Mouse(win::WM_LBUTTONUP, 30, LineY(6) + 2);
    Drag(LineY(1) + 2, LineY(3) + 2);
    ASSERT_GE(markier_alty, 0);
    // Only the height changes, so WM_SIZE skips HTML_Init, yet the selection still goes.
    win::MoveWindow(html, kHtmlX, kHtmlY, kWidth, kHeight - 50, 1);
    EXPECT_EQ(markier_alty, -1);
}

TEST_F(Selection, CaptureDuringTheDrag) {
    Mouse(win::WM_LBUTTONDOWN, 30, LineY(2) + 2, win::MK_LBUTTON);
    EXPECT_EQ(win::GetCapture(), html);
    Mouse(win::WM_LBUTTONUP, 30, LineY(2) + 2);
    EXPECT_EQ(win::GetCapture(), nullptr);
}

}  // namespace
}  // namespace html
