// Command 778 through the html window: the selected lines or the whole page
// on the clipboard as text and as RTF; under an X server a second process
// (xclip) reads both back.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QStringList>
#include <cstdlib>
#include <string>

#include "HTML/copy.h"
#include "platform/rtl/cp1252.h"
#include "platform/win/clipboard.h"
#include "picture_tools.h"
#include "window_fixture.h"

namespace html::testing {
namespace {

constexpr const char* kChildVariable = "HTML_COPY_UNDER_X";

const std::string kPage =
    "<title>Seite</title><h1>Titel</h1>Erste Zeile mit \xE4\xF6\xFC<br>\n"
    "<b>fett {Klammer}</b> und \\ Backslash<p>\n"
    "<pre>\x84 DOS \x94\n\xDA\xC4\xBF\n</pre>\n"
    "<table><tr><td width=50%>links</td><td width=100>rechts</td></tr></table>\n"
    "Ende der Seite<br>\n";

std::string Rtf(UINT format) { return platform::win::GetClipboardData(format).value_or("<none>"); }

class CopyCommand : public HtmlWindowTest {
protected:
    UINT rtfFormat() const { return platform::win::RegisterClipboardFormat(kRtfFormatName); }
    std::string PlainOf(std::string_view source, bool pre = false) {
        std::string out;
        html_tags_raus(out, source, pre);
        return out;
    }
};

TEST_F(CopyCommand, WithoutASelectionTheWholePage) {
    Show(kPage);
    Send(kCmdCopy);
    EXPECT_EQ(platform::win::GetClipboardData(platform::win::CF_TEXT), PlainOf(kPage));
    EXPECT_EQ(platform::win::GetClipboardData(rtfFormat()), html2rtf(kPage, false));
}

TEST_F(CopyCommand, TheSelectedLinesInTextOrder) {
    Show(kPage);
    const std::string page = PageText();
    const size_t a = page.find("<b>");
    const size_t e = page.find("<table>");
    markier_alty = 10;
    // Dragged upwards: the end lies before the start.
    mark_text_anf = PageText() + e;
    mark_text_ende = PageText() + a;
    Send(kCmdCopy);
    const std::string selected = page.substr(a, e - a);
    EXPECT_EQ(platform::win::GetClipboardData(platform::win::CF_TEXT), PlainOf(selected));
    EXPECT_EQ(platform::win::GetClipboardData(rtfFormat()), html2rtf(selected, false));
    // The page text is left as it was.
    EXPECT_EQ(std::string(PageText()), page);
}

TEST_F(CopyCommand, ASelectionStartingInsidePreStartsInCourier) {
    Show(kPage);
    const std::string page = PageText();
    const size_t a = page.find(" DOS");
    markier_alty = 10;
    mark_text_anf = PageText() + a;
    mark_text_ende = nullptr;  // a missing end is the text end
    Send(kCmdCopy);
    const std::string rtf = Rtf(rtfFormat());
    const std::string head = "Courier New;}}\n\\f55\\fs20  DOS \\'f6\\line\n";
    EXPECT_NE(rtf.find(head), std::string::npos) << rtf;
    const std::string text = platform::win::GetClipboardData(platform::win::CF_TEXT).value_or("");
    EXPECT_EQ(text.substr(0, 7), " DOS \xF6\n");
}

TEST_F(CopyCommand, ACopyReplacesTheFormatsOnTheClipboard) {
    const UINT other = platform::win::RegisterClipboardFormat("Anderes Format");
    ASSERT_TRUE(platform::win::OpenClipboard(nullptr));
    platform::win::EmptyClipboard();
    platform::win::SetClipboardData(other, "alt");
    platform::win::CloseClipboard();
    Show("neu");
    Send(kCmdCopy);
    EXPECT_FALSE(platform::win::GetClipboardData(other).has_value());
    EXPECT_EQ(platform::win::GetClipboardData(platform::win::CF_TEXT), "neu");
}

// ---------------------------------------------------------------- across processes, under X

// Reads one type of the clipboard with xclip while this process serves it.
std::string ReadWithXclip(const char* type) {
    QProcess xclip;
    xclip.start("xclip", QStringList{"-o", "-selection", "clipboard", "-t", type});
    if (!xclip.waitForStarted(5000)) return "<not started>";
    for (int i = 0; i < 1000 && xclip.state() != QProcess::NotRunning; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        xclip.waitForFinished(10);
    }
    if (xclip.state() != QProcess::NotRunning) {
        xclip.kill();
        xclip.waitForFinished();
        return "<timed out>";
    }
    const QByteArray out = xclip.readAllStandardOutput();
    return std::string(out.constData(), static_cast<size_t>(out.size()));
}

TEST(CopyUnderX, ASecondProcessReadsTextAndRtfBack) {
    if (std::getenv(kChildVariable) != nullptr) GTEST_SKIP() << "the run under X itself";
    if (!ToolAvailable("xvfb-run") || !ToolAvailable("xclip")) GTEST_SKIP() << "xvfb-run or xclip is not installed";
    const std::string cmd = std::string("xvfb-run -a env QT_QPA_PLATFORM=xcb ") + kChildVariable +
                            "=1 /proc/" + std::to_string(::getpid()) +
                            "/exe --gtest_filter='CopyUnderXServer.*' < /dev/null";
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << cmd;
}

class CopyUnderXServer : public HtmlWindowTest {
protected:
    void SetUp() override {
        if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "runs only under X (started by CopyUnderX)";
        static int argc = 1;
        static char name[] = "copy_under_x";
        static char* argv[] = {name, nullptr};
        static QGuiApplication* app = new QGuiApplication(argc, argv);
        (void)app;
        HtmlWindowTest::SetUp();
    }
};

TEST_F(CopyUnderXServer, TextAndRtfReadBackUnchanged) {
    Show(kPage);
    Send(kCmdCopy);
    std::string plain;
    html_tags_raus(plain, kPage);
    const std::string rtf = html2rtf(kPage, false).value();
    EXPECT_EQ(ReadWithXclip("text/plain"), platform::rtl::Cp1252ToUtf8(plain));
    EXPECT_EQ(ReadWithXclip("text/rtf"), rtf);
    EXPECT_EQ(ReadWithXclip("application/x-qt-windows-mime;value=\"Rich Text Format\""), rtf);
    // And this process reads its own copy back through the system clipboard.
    EXPECT_EQ(platform::win::GetClipboardData(platform::win::CF_TEXT), plain);
    EXPECT_EQ(platform::win::GetClipboardData(platform::win::RegisterClipboardFormat("rich text format")), rtf);
}

}  // namespace
}  // namespace html::testing
