// Command 778 through the html window: the selected lines or the whole page
// on the clipboard as text and as RTF; under an X server of the test's own
// a second process (xclip) reads both back.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QStringList>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "HTML/copy.h"
#include "platform/rtl/cp1252.h"
#include "platform/win/clipboard.h"
#include "picture_tools.h"
#include "window_fixture.h"

namespace html::testing {
namespace {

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

// An X server of the test's own: Xvfb on a display number it picks itself
// (it writes the number to a pipe once it takes clients), so the test runs
// the same with or without a display and beside other X servers.
class OwnXServer {
public:
    // Starts the server; an empty result when it runs, else why not.
    std::string Start() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return "no pipe";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            ::close(fds[0]);
            pid_ = -1;
            return "Xvfb could not be started";
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0) {
            char buf[16];
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, static_cast<size_t>(n));
        }
        ::close(fds[0]);
        if (number.empty() || number.find('\n') == std::string::npos) {
            Stop();
            return "Xvfb gave no display number";
        }
        display_ = ":" + number.substr(0, number.find('\n'));
        return {};
    }
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Sets an environment variable for the lifetime of the suite and puts the
// old value back.
class EnvironmentValue {
public:
    void Set(const char* name, const std::string& value) {
        name_ = name;
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    void Restore() {
        if (name_ == nullptr) return;
        if (had_) ::setenv(name_, old_.c_str(), 1);
        else ::unsetenv(name_);
        name_ = nullptr;
    }

private:
    const char* name_ = nullptr;
    bool had_ = false;
    std::string old_;
};

// The html window in a Qt application on the test's own X server: the
// clipboard is then the X server's, and xclip reads it from outside.
class CopyUnderXServer : public HtmlWindowTest {
protected:
    static void SetUpTestSuite() {
        if (!ToolAvailable("Xvfb") || !ToolAvailable("xclip")) {
            missing = "Xvfb or xclip is not installed";
            return;
        }
        failure = server.Start();
        if (!failure.empty()) return;
        display.Set("DISPLAY", server.Display());
        qpa.Set("QT_QPA_PLATFORM", "xcb");
        static int argc = 1;
        static char name[] = "copy_under_x";
        static char* argv[] = {name, nullptr};
        app = new QGuiApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app;
        app = nullptr;
        qpa.Restore();
        display.Restore();
        server.Stop();
    }
    void SetUp() override {
        if (!missing.empty()) GTEST_SKIP() << missing;
        ASSERT_TRUE(failure.empty()) << failure;
        HtmlWindowTest::SetUp();
    }

    static inline OwnXServer server;
    static inline EnvironmentValue display;
    static inline EnvironmentValue qpa;
    static inline QGuiApplication* app = nullptr;
    static inline std::string missing;
    static inline std::string failure;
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
