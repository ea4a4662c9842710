/*
 * Checks the crash reporter from outside: its texts, the choice of the report folder, the dialog,
 * the mail and the reports that a dying process leaves behind. The fixture puts a scratch home,
 * registry and mail program in place of the user's, and records prompts and shell calls. Real
 * crashes happen in forked children, whose reports the parent finds through the shared scratch
 * home. SetupCrashReporter has to run after the fixture has set HOME, because the report folder is
 * derived from it.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/core/crashreport.h"
#include "app/core/globlib.h"
#include "platform/os/tests/scratchdir.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/registry.h"
#include "platform/win/prompt.h"
#include "platform/win/shell.h"

using namespace app;
using platform::rtl::TRegistryIniFile;
using testing_support::ScratchDir;

// Only the slots of the crash reporter's table are known to it.
class EdxEditInvalidInput : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace {

// Not on the ignore list, so it takes the way through the crash dialog. It sits in the unnamed
// namespace while the tests expect the bare class name, so reports must give names without their
// namespace.
class EBaustellenFehler : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Qt allows one application object per process, so all tests share this one. It keeps referring to
// argc and argv, which therefore are static too.
TCrashGuardApplication& App() {
    static int argc = 1;
    static char name[] = "vendaro2-test";
    static char* argv[] = {name, nullptr};
    static TCrashGuardApplication app(argc, argv);
    return app;
}

// The expected texts are CP1252 bytes, such as \xFC for a small u umlaut, so Qt's text is
// converted before a comparison.
std::string Utf8(const QString& s) { return platform::rtl::Utf8ToCp1252(s.toUtf8().toStdString()); }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A missing file gives 0, so a comparison with 0700 or 0600 fails for it as well.
mode_t Mode(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Keeps the tests away from the user's own files and desktop. The reporter's settings and hooks
// outlive a single test, so what SetUp puts in place is taken back in TearDown.
class CrashReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        home = dir / "home";
        std::filesystem::create_directory(home);
        savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
        setenv("HOME", home.c_str(), 1);
        // Without this variable the default report folder lies below HOME, as DefaultFolder spells
        // it out.
        unsetenv("XDG_STATE_HOME");
        setenv("VENDARO_USER_REGISTRY", (dir / "HKCU.reg").c_str(), 1);
        platform::win::SetApplicationTitle("Vendaro2");
        mailer = dir / "xdg-email";
        // The mail program has to be an executable file that can be found; with a name that cannot
        // be found the reporter shows a message and sends nothing, as the last test checks.
        std::ofstream(mailer) << "#!/bin/sh\nexit 0\n";
        chmod(mailer.c_str(), 0755);
        CrashReporterSettings().mailProgram = mailer;
        // Answers the question for the last steps without a window. The counter lets a test prove
        // whether the question was asked at all.
        SetStepsAsker([this](std::string& s) {
            ++askedSteps;
            s = steps;
            return true;
        });
        // A dialog that nobody answers would wait for ever.
        SetCrashDialogRunner([](QDialog&) { return TCrashChoice::Continue; });
    }
    // Hooks go back to empty functions first, because the steps asker refers to this fixture
    // object, which is about to end.
    void TearDown() override {
        SetStepsAsker({});
        SetCrashDialogRunner({});
        CrashReporterSettings().mailProgram = "xdg-email";
        CrashReporterSettings().reportFolder.clear();
        setenv("HOME", savedHome.c_str(), 1);
        unsetenv("VENDARO_USER_REGISTRY");
    }

    std::string DefaultFolder() const { return home + "/.local/state/vendaro/crash"; }

    ScratchDir dir;
    std::string home;
    std::string savedHome;
    std::string mailer;
    std::string steps = "Gef\xE4hrdung gespeichert";
    int askedSteps = 0;
    // Each scope is declared after the object it refers to. Members end in reverse order, so a
    // scope is gone before its prompt or shell.
    platform::win::TScriptedPrompt prompt;
    platform::win::TPromptScope promptScope{prompt};
    platform::win::TRecordingShell shell;
    platform::win::TShellScope shellScope{shell};
};

// Slots 12, 13 and 50 must give an empty text and no failure. A literal is split after a hex
// escape when the next letter is itself a hex digit: in "R\xFC" "ckfrage" the c would otherwise be
// read as part of the escape.
TEST_F(CrashReportTest, TextTableAndSettings) {
    const struct {
        int slot;
        std::string text;
    } cases[] = {
        {0, "Information!"},
        {1, "Frage?"},
        {2, "Es ist ein Problem aufgetreten"},
        {3, "Bitte senden Sie uns die folgenden Detailinformationen per E-Mail zu.\r\nSie brauchen nur auf [ OK ] zu "
            "klicken, den Rest erledigen wir f\xFCr Sie :-)"},
        {6, "Call Stack"},
        {11, "CPU Information"},
        {12, ""},
        {13, ""},
        {14, "&Ok"},
        {15, "&Schliessen"},
        {16, "&Neustart"},
        {17, "&Details"},
        {18, "Fehler als E-Mail senden"},
        {19, "Screenshot &anh\xE4ngen"},
        {20, "In Zwischenablage &kopieren"},
        {21, "https://www.tamberon.example.org/"},
        {81, "R\xFC" "ckfrage"},
        {82, "Bitte beschreiben Sie die letzten Schritte:"},
        {83, "&Ok"},
        {50, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CrashText(c.slot), c.text) << c.slot;
    // Slot 21 follows the settings and is no fixed text. The old address is put back by hand,
    // since TearDown does not restore it.
    CrashReporterSettings().webAddress = "https://hilfe.example.org/";
    EXPECT_EQ(CrashText(21), "https://hilfe.example.org/");
    CrashReporterSettings().webAddress = "https://www.tamberon.example.org/";

    SetupCrashReporter();
    const TCrashReporterSettings& s = CrashReporterSettings();
    EXPECT_EQ(s.mailSubject, "Support Information Vendaro2");
    EXPECT_EQ(s.mailHead, "Wichtige Support-Informationen f\xFCr Tamberon gmbh");
    EXPECT_EQ(s.supportMail, "support@tamberon.example.org");
    ASSERT_EQ(s.ignoredClasses.size(), 1u);
    EXPECT_EQ(s.ignoredClasses[0], "EdxEditInvalidInput");
    // The reporter stores the resolved path, so the expectation is resolved too; otherwise a
    // scratch folder reached through a symbolic link would not match.
    EXPECT_EQ(s.reportFolder, std::filesystem::canonical(home).string() + "/.local/state/vendaro/crash");
    EXPECT_EQ(Mode(s.reportFolder), 0700u);
}

// An accepted folder is created when missing, with access for its owner only. Home itself,
// relative paths, and paths that leave home through ".." or a link are refused.
TEST_F(CrashReportTest, TheOutputLocationMustBeAPrivateFolderInsideHome) {
    std::filesystem::create_directory(dir / "outside");
    // By its text the link lies inside home, but it leads outside, so a check of the text alone
    // would let it through.
    std::filesystem::create_directory_symlink(dir / "outside", home + "/link");
    std::filesystem::create_directory(home + "/open");
    // An existing folder that others can read is refused, not tightened to 0700. chmod sets the
    // mode outright, whatever the umask did at creation.
    chmod((home + "/open").c_str(), 0755);
    const std::string realHome = std::filesystem::canonical(home).string();
    const struct {
        std::string setting;
        std::string accepted;  // empty: refused
    } cases[] = {
        {home + "/berichte/neu", realHome + "/berichte/neu"},
        {home + "\\andere\\", realHome + "/andere"},
        {dir / "outside", ""},
        {home + "/../outside", ""},
        {home + "/link/sub", ""},
        {home, ""},
        {"relative/path", ""},
        {"/", ""},
        {home + "/open", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AcceptedReportFolder(c.setting), c.accepted) << c.setting;
        if (!c.accepted.empty()) {
            EXPECT_EQ(Mode(c.accepted), 0700u);
        }
    }
    // The refusal has to come before anything is created, or the folder "sub" would now exist
    // behind the link.
    EXPECT_FALSE(std::filesystem::exists(dir / "outside/sub"));

    // From the registry: taken when accepted, else the default folder.
    TRegistryIniFile reg(MakerKey);
    // This setting lies in section "Vendaro2", not in "Vendaro 2.0", which holds the program's
    // handle.
    reg.WriteString("Vendaro2", "hzm$pb", home + "/crashes");
    SetupCrashReporter();
    EXPECT_EQ(CrashReporterSettings().reportFolder, realHome + "/crashes");
    reg.WriteString("Vendaro2", "hzm$pb", dir / "outside");
    SetupCrashReporter();
    // A refused setting leads to the default folder, not back to "/crashes", which the call before
    // had accepted.
    EXPECT_EQ(CrashReporterSettings().reportFolder, realHome + "/.local/state/vendaro/crash");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "outside"));
}

TEST_F(CrashReportTest, SetupClearsAStaleProgramHandle) {
    TRegistryIniFile reg(MakerKey);
    reg.WriteString("Vendaro 2.0", "EXEPath", "/opt/vendaro/");
    // The test needs a number behind which no window is published, so that the post to it fails
    // and the handle counts as stale.
    reg.WriteInteger("Vendaro 2.0", "Handle", 987656);
    SetupCrashReporter();
    // The default of -1 tells a written 0 from a missing value.
    EXPECT_EQ(reg.ReadInteger("Vendaro 2.0", "Handle", -1), 0);
    EXPECT_EQ(reg.ReadString("Vendaro 2.0", "EXEPath", ""), "/opt/vendaro/");
}

TEST_F(CrashReportTest, TheDialogShowsTheTextsAndTheDetails) {
    SetupCrashReporter();
    TCrashInfo info = CrashInfoOf(std::make_exception_ptr(EBaustellenFehler("Tabelle GK900001 fehlt")));
    EXPECT_EQ(info.exceptionClass, "EBaustellenFehler");
    EXPECT_EQ(info.message, "Tabelle GK900001 fehlt");
    EXPECT_FALSE(info.callStack.empty());
    std::unique_ptr<QDialog> d = CreateCrashDialog(info);
    // The hint's "\r\n" from the text table appears in the label as a plain "\n".
    const struct {
        const char* name;
        std::string text;
    } labels[] = {
        {"lblProblem", "Es ist ein Problem aufgetreten"},
        {"lblHint", "Bitte senden Sie uns die folgenden Detailinformationen per E-Mail zu.\nSie brauchen nur auf [ OK ] "
                    "zu klicken, den Rest erledigen wir f\xFCr Sie :-)"},
        {"lblWeb", "https://www.tamberon.example.org/"},
    };
    for (const auto& l : labels) {
        auto* label = d->findChild<QLabel*>(l.name);
        ASSERT_TRUE(label) << l.name;
        EXPECT_EQ(Utf8(label->text()), l.text) << l.name;
    }
    const struct {
        const char* name;
        const char* text;
    } buttons[] = {{"btnOk", "&Ok"},           {"btnClose", "&Schliessen"},
                   {"btnRestart", "&Neustart"}, {"btnDetails", "&Details"},
                   {"btnCopy", "In Zwischenablage &kopieren"}};
    for (const auto& b : buttons) {
        auto* button = d->findChild<QPushButton*>(b.name);
        ASSERT_TRUE(button) << b.name;
        EXPECT_EQ(Utf8(button->text()), b.text) << b.name;
    }
    auto* mail = d->findChild<QCheckBox*>("chkSendMail");
    ASSERT_TRUE(mail);
    EXPECT_EQ(Utf8(mail->text()), "Fehler als E-Mail senden");
    EXPECT_TRUE(mail->isChecked());
    auto* screenshot = d->findChild<QCheckBox*>("chkScreenshot");
    ASSERT_TRUE(screenshot);
    EXPECT_EQ(Utf8(screenshot->text()), "Screenshot &anh\xE4ngen");
    EXPECT_FALSE(screenshot->isChecked());
    // A screenshot can only travel with the mail, so its box must be disabled while the mail box
    // is off.
    mail->setChecked(false);
    EXPECT_FALSE(screenshot->isEnabled());
    mail->setChecked(true);
    EXPECT_EQ(Utf8(d->windowTitle()), "Information!");

    auto* tabs = d->findChild<QTabWidget*>("tabDetails");
    ASSERT_TRUE(tabs);
    ASSERT_EQ(tabs->count(), 4);
    const char* captions[] = {"Generell", "Call Stack", "Module", "CPU"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Utf8(tabs->tabText(i)), captions[i]);
    // The dialog has to be shown first: children of a hidden window count as invisible, and the
    // next check would pass for the wrong reason.
    d->show();
    EXPECT_FALSE(tabs->isVisible());
    d->findChild<QPushButton*>("btnDetails")->click();
    EXPECT_TRUE(tabs->isVisible());
    const std::string general = Utf8(d->findChild<QPlainTextEdit*>("tabGeneralText")->toPlainText());
    EXPECT_NE(general.find("Ausnahme: EBaustellenFehler"), std::string::npos) << general;
    EXPECT_NE(general.find("Meldung: Tabelle GK900001 fehlt"), std::string::npos);
    // The module list comes from the running process, so this holds only where Qt is loaded as a
    // shared library.
    EXPECT_NE(Utf8(d->findChild<QPlainTextEdit*>("tabModulesText")->toPlainText()).find("libQt6Widgets"),
              std::string::npos);
}

TEST_F(CrashReportTest, AnExceptionFromAnEventHandlerShowsTheDialogAndMailsTheReport) {
    SetupCrashReporter();
    std::string problem;
    // Stands in for the modal run of the dialog. The click stores the user's choice in the
    // dialog's property "crashChoice", which is read back here.
    SetCrashDialogRunner([&](QDialog& d) {
        problem = Utf8(d.findChild<QLabel*>("lblProblem")->text());
        d.findChild<QPushButton*>("btnOk")->click();
        return static_cast<TCrashChoice>(d.property("crashChoice").toInt());
    });
    bool after = false;
    QTimer::singleShot(0, [] { throw EBaustellenFehler("Ma\xDF" "nahme ohne Gef\xE4hrdung"); });
    // The second timer fires after the throw. It proves that the event loop survived the
    // exception, and it ends the loop with 0.
    QTimer::singleShot(20, [&] {
        after = true;
        QCoreApplication::exit(0);
    });
    EXPECT_EQ(App().exec(), 0);
    EXPECT_TRUE(after);  // the program went on after "&Ok"
    EXPECT_EQ(problem, "Es ist ein Problem aufgetreten");

    // The report was written and mailed with the description of the steps.
    EXPECT_EQ(askedSteps, 1);
    ASSERT_EQ(shell.Calls().size(), 1u);
    const auto& call = shell.Calls()[0];
    EXPECT_EQ(call.target, mailer);
    // Seven arguments have fixed places, from "--utf8" at 0 to the report's path at 6, and the
    // recipient comes last, which makes at least eight.
    ASSERT_GE(call.args.size(), 8u);
    EXPECT_EQ(call.args[0], "--utf8");
    EXPECT_EQ(call.args[1], "--subject");
    EXPECT_EQ(call.args[2], "Support Information Vendaro2");
    EXPECT_EQ(call.args[3], "--body");
    EXPECT_EQ(call.args[4], "Wichtige Support-Informationen f\xFCr Tamberon gmbh\r\n\r\n"
                            "Bitte beschreiben Sie die letzten Schritte:\r\n" + steps);
    EXPECT_EQ(call.args[5], "--attach");
    EXPECT_EQ(call.args.back(), "support@tamberon.example.org");
    const std::string report = ReadFile(call.args[6]);
    EXPECT_NE(report.find("Meldung: Ma\xDF" "nahme ohne Gef\xE4hrdung"), std::string::npos) << report;
    EXPECT_EQ(Mode(call.args[6]), 0600u);
    // Offered in this run: not offered again at the next start.
    EXPECT_TRUE(PendingCrashReports().empty());
    EXPECT_TRUE(prompt.Requests().empty());
}

TEST_F(CrashReportTest, TheScreenshotOfTheProgramGoesWithTheMail) {
    SetupCrashReporter();
    // Gives the screenshot something to show; the size is compared with the picture at the end.
    QWidget mainWindow;
    mainWindow.setObjectName("frmHaupt");
    mainWindow.resize(320, 200);
    mainWindow.show();
    SetCrashDialogRunner([&](QDialog& d) {
        d.findChild<QCheckBox*>("chkScreenshot")->setChecked(true);
        d.findChild<QPushButton*>("btnOk")->click();
        return TCrashChoice::Continue;
    });
    EXPECT_EQ(ReportException(std::make_exception_ptr(std::runtime_error("x"))), TCrashChoice::Continue);
    ASSERT_EQ(shell.Calls().size(), 1u);
    const auto& args = shell.Calls()[0].args;
    std::vector<std::string> attached;
    // Stops one short of the end, so that the value after "--attach" is in range.
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--attach") attached.push_back(args[i + 1]);
    ASSERT_EQ(attached.size(), 2u);
    EXPECT_EQ(attached[0].substr(attached[0].size() - 4), ".txt");
    // Report and picture share their name up to the ending, which shows that they belong together.
    EXPECT_EQ(attached[1], attached[0].substr(0, attached[0].size() - 4) + ".png");
    EXPECT_EQ(Mode(attached[1]), 0600u);
    const QImage picture(QString::fromStdString(attached[1]));
    EXPECT_EQ(picture.size(), QSize(320, 200));
}

TEST_F(CrashReportTest, CloseAndRestartEndTheEventLoop) {
    SetupCrashReporter();
    for (const char* button : {"btnClose", "btnRestart"}) {
        // The recorder lives through both rounds, so calls of the first must not count in the
        // second.
        shell.Clear();
        SetCrashDialogRunner([&](QDialog& d) {
            // Without a mail, the only shell call left to expect is the one that starts the
            // program again.
            d.findChild<QCheckBox*>("chkSendMail")->setChecked(false);
            d.findChild<QPushButton*>(button)->click();
            return static_cast<TCrashChoice>(d.property("crashChoice").toInt());
        });
        QTimer::singleShot(0, [] { throw std::runtime_error("kaputt"); });
        // A safety net: if the choice did not end the loop, this timer would end it with 0, and
        // the check for 1 would fail instead of the test hanging.
        QTimer::singleShot(2000, [] { QCoreApplication::exit(0); });
        EXPECT_EQ(App().exec(), 1) << button;
        if (std::string(button) == "btnRestart") {
            ASSERT_EQ(shell.Calls().size(), 1u);
            EXPECT_EQ(shell.Calls()[0].target, QCoreApplication::applicationFilePath().toStdString());
        } else {
            EXPECT_TRUE(shell.Calls().empty());
        }
    }
    // The last steps are asked for only when a mail goes out.
    EXPECT_EQ(askedSteps, 0);
}

TEST_F(CrashReportTest, AnIgnoredClassGetsTheOrdinaryErrorBox) {
    SetupCrashReporter();
    bool dialog = false;
    SetCrashDialogRunner([&](QDialog&) {
        dialog = true;
        return TCrashChoice::Continue;
    });
    // The class is matched by its name, so this type has to be called exactly as the entry in the
    // ignore list. Its message goes to an ordinary box, and no report is written.
    EXPECT_EQ(ReportException(std::make_exception_ptr(EdxEditInvalidInput("Ung\xFCltige Eingabe"))),
              TCrashChoice::Continue);
    EXPECT_FALSE(dialog);
    ASSERT_EQ(prompt.Requests().size(), 1u);
    EXPECT_EQ(prompt.Last().text, "Ung\xFCltige Eingabe");
    EXPECT_TRUE(PendingCrashReports().empty());
}

// Runs the body in a child process and returns its wait status.
int InChild(const std::function<void()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        // Leaves without running static destructors or flushing buffers copied from the parent,
        // which would otherwise do the test program's closing work twice.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST_F(CrashReportTest, AFatalSignalLeavesAReportThatTheNextStartOffers) {
    const int status = InChild([] {
        SetupCrashReporter();
        // A page that may not be touched: a real fault.
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
    });
    // The child must still die from the original signal after the report is written; a handler
    // that ended it with a normal exit would fail here.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    // The next start.
    SetupCrashReporter();
    const std::vector<std::string> reports = PendingCrashReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(Mode(DefaultFolder()), 0700u);
    EXPECT_EQ(Mode(reports[0]), 0600u);
    const std::string text = ReadFile(reports[0]);
    EXPECT_NE(text.find("Signal: 11 (SIGSEGV)"), std::string::npos) << text;
    EXPECT_NE(text.find("Fehlerbericht: Vendaro2"), std::string::npos) << text;
    EXPECT_NE(text.find("Call Stack:"), std::string::npos) << text;

    // The answer has to be ready before the offer, which asks at once.
    prompt.Answer(platform::win::IDYES);
    // The return value counts the reports offered, not those mailed: the next test declines two
    // and still gets 2.
    EXPECT_EQ(OfferPendingCrashReports(), 1);
    ASSERT_EQ(prompt.Requests().size(), 1u);
    // Finding the text at position 0 makes this a test of how the message begins.
    EXPECT_EQ(prompt.Last().text.rfind("Beim letzten Programmlauf ist ein Problem aufgetreten.", 0), 0u);
    ASSERT_EQ(shell.Calls().size(), 1u);
    const auto& args = shell.Calls()[0].args;
    ASSERT_GE(args.size(), 3u);
    // The closing arguments are "--attach", the file and the recipient, so the file is second from
    // the end.
    EXPECT_EQ(args[args.size() - 3], "--attach");
    EXPECT_EQ(args[args.size() - 2], reports[0]);
    EXPECT_TRUE(std::filesystem::exists(reports[0]));  // the mail program still reads it
    // Offered once only.
    EXPECT_TRUE(PendingCrashReports().empty());
    EXPECT_EQ(OfferPendingCrashReports(), 0);
    // The second call must not even show a box.
    EXPECT_EQ(prompt.Requests().size(), 1u);
}

TEST_F(CrashReportTest, DeclinedReportsAreNotOfferedAgain) {
    // Two crashes in quick succession must leave two separate files, and they bring out the plural
    // wording of the question.
    for (int i = 0; i < 2; ++i) {
        const int status = InChild([] {
            SetupCrashReporter();
            raise(SIGFPE);
        });
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGFPE);
    }
    SetupCrashReporter();
    ASSERT_EQ(PendingCrashReports().size(), 2u);
    prompt.Answer(platform::win::IDNO);
    EXPECT_EQ(OfferPendingCrashReports(), 2);
    EXPECT_EQ(prompt.Last().text.rfind("Bei fr\xFC" "heren Programml\xE4ufen sind 2 Probleme aufgetreten.", 0), 0u);
    EXPECT_TRUE(shell.Calls().empty());
    EXPECT_TRUE(PendingCrashReports().empty());
}

TEST_F(CrashReportTest, AnUncaughtExceptionWritesOneReportAndAborts) {
    const int status = InChild([] {
        SetupCrashReporter();
        // Out of a thread's function: std::terminate at once.
        std::thread([] { throw EBaustellenFehler("nicht gefangen"); }).join();
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    // An exception that leaves a thread's function cannot be caught by the caller of join; it ends
    // in std::terminate, and so in SIGABRT.
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    SetupCrashReporter();
    const std::vector<std::string> reports = PendingCrashReports();
    ASSERT_EQ(reports.size(), 1u);  // the abort that follows writes none
    const std::string text = ReadFile(reports[0]);
    EXPECT_NE(text.find("Ausnahme: EBaustellenFehler"), std::string::npos) << text;
    EXPECT_NE(text.find("Meldung: nicht gefangen"), std::string::npos);
}

TEST_F(CrashReportTest, WithoutAMailProgramTheReportStaysAndTheUserIsTold) {
    SetupCrashReporter();
    CrashReporterSettings().mailProgram = "no-such-mailer";
    TCrashInfo info = CrashInfoOf(std::make_exception_ptr(std::runtime_error("x")));
    // The report is written directly, without the dialog, so that only the sending is tested.
    const std::string file = WriteCrashReport(info);
    ASSERT_FALSE(file.empty());
    // Sending must report the failure and name the file in the box, because the user then has to
    // find and pass on the report alone.
    EXPECT_FALSE(SendCrashReportMail({file}, ""));
    ASSERT_EQ(prompt.Requests().size(), 1u);
    EXPECT_EQ(prompt.Last().text, "Das E-Mail-Programm \"no-such-mailer\" wurde nicht gefunden.\r\n"
                                  "Der Fehlerbericht liegt in " + file + ".");
    EXPECT_TRUE(shell.Calls().empty());
}

}  // namespace
