/*
 * Checks how help requests reach a viewer: which topic is tried first, what follows a miss, and
 * what the user is told when no viewer can be bound. Some tests bind a recording viewer through
 * SetHelpViewerFactory and compare the calls it received; the later ones use the real viewer over
 * the built collection. Factory, help file and prompt are shared by the whole process, so the
 * fixture resets them after each test. Factory and file have to be set before InitHelp, which
 * binds the viewer.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>

#include "app/ui/htmlhelp.h"
#include "platform/gfx/tests/qt_app.h"
#include "platform/widgets/hints.h"
#include "platform/win/prompt.h"

using namespace app;

namespace {

// Knows the topics it is given and records what was asked.
class TRecordingViewer : public IHelpViewer {
public:
    explicit TRecordingViewer(std::vector<int> known) : known_(std::move(known)) {}
    // Zero means that the topic is not known, and that result is what sends ShowHelp on to its
    // next choice. Commands other than a context request succeed with 1 and ignore the list.
    intptr_t Display(THelpCommand command, int context) override {
        calls.push_back({command, context});
        if (command != THelpCommand::HH_HELP_CONTEXT) return 1;
        return std::find(known_.begin(), known_.end(), context) != known_.end() ? 1 : 0;
    }
    std::vector<std::pair<THelpCommand, int>> calls;

private:
    std::vector<int> known_;
};

class Help : public ::testing::Test {
protected:
    void SetUp() override {
        platform::testing::EnsureQtApp<QApplication>();
        previousPrompt = platform::win::SetPrompt(&prompt);
    }
    void TearDown() override {
        // Four calls cover every InitHelp of a test, two at the most here, so surplus calls have
        // to be harmless. A binding left over would carry into the next test.
        for (int i = 0; i < 4; ++i) FinalizeHelp();
        SetApplicationHelpFile("");
        SetHelpViewerFactory(nullptr);
        platform::win::SetPrompt(previousPrompt);
    }
    // Binds a recording viewer that knows these topics.
    TRecordingViewer* Bind(std::vector<int> known) {
        TRecordingViewer* made = nullptr;
        // The lambda refers to the locals known and made, so it may run only during the InitHelp
        // below, not after Bind has returned.
        SetHelpViewerFactory([&](const std::string&) {
            auto v = std::make_unique<TRecordingViewer>(known);
            // Ownership leaves with the unique_ptr; made only borrows the viewer and is valid as
            // long as the help code keeps it bound.
            made = v.get();
            return v;
        });
        InitHelp();
        return made;
    }

    platform::win::TScriptedPrompt prompt;
    platform::win::IPrompt* previousPrompt = nullptr;
};

using Calls = std::vector<std::pair<THelpCommand, int>>;
constexpr auto Ctx = THelpCommand::HH_HELP_CONTEXT;
constexpr auto Topic = THelpCommand::HH_DISPLAY_TOPIC;

TEST_F(Help, ContextHelpFallsBackFromControlToWindowToContents) {
    TRecordingViewer* viewer = Bind({16000, 16100});
    QWidget window;
    platform::widgets::SetHelpContext(&window, 16000);
    auto* withNumber = new QLineEdit(&window);
    platform::widgets::SetHelpContext(withNumber, 16100);
    auto* without = new QLineEdit(&window);
    auto* unknown = new QLineEdit(&window);
    platform::widgets::SetHelpContext(unknown, 16999);
    window.show();
    // A widget receives the keyboard focus only in the active window; without this line the loop
    // below would skip the test.
    QApplication::setActiveWindow(&window);

    // focus supplies the control's number, helpWindow the fallback number, and number, when not
    // zero, takes the place of the control's. So 1010 with a focused control of 16100 asks for
    // 1010, gets 0 and goes on to the window's 16000; 16100 is never asked. With neither a control
    // number nor a window, the contents topic opens.
    struct Case {
        QWidget* focus;
        QWidget* helpWindow;
        int number;
        Calls expected;
    } cases[] = {
        {withNumber, &window, 0, {{Ctx, 16100}}},
        {without, &window, 0, {{Ctx, 16000}}},
        {unknown, &window, 0, {{Ctx, 16999}, {Ctx, 16000}}},
        {without, nullptr, 0, {{Topic, 0}}},
        {withNumber, &window, 1010, {{Ctx, 1010}, {Ctx, 16000}}},
    };
    for (const Case& c : cases) {
        c.focus->setFocus();
        QApplication::processEvents();
        if (QApplication::focusWidget() != c.focus) GTEST_SKIP() << "no keyboard focus on this platform";
        viewer->calls.clear();
        ShowHelp(c.helpWindow, c.number);
        EXPECT_EQ(viewer->calls, c.expected);
    }
}

TEST_F(Help, NeitherControlNorWindowNumberOpensTheContents) {
    TRecordingViewer* viewer = Bind({});
    QWidget window;
    ShowHelp(&window, 0);
    EXPECT_EQ(viewer->calls, (Calls{{Topic, 0}}));
    EXPECT_NE(HelpIndex(), 0);
    EXPECT_NE(HelpSearch(), 0);
    EXPECT_EQ(viewer->calls.back().first, THelpCommand::HH_DISPLAY_SEARCH);
}

TEST_F(Help, MissingViewerWarnsOnceAndThenStaysSilent) {
    SetHelpViewerFactory([](const std::string&) { return std::unique_ptr<IHelpViewer>(); });
    InitHelp();
    ASSERT_EQ(prompt.Requests().size(), 1u);
    EXPECT_EQ(prompt.Last().text.substr(0, 55), "Das Windows HTML-Hilfesystem ist auf Ihrem PC nicht ins");
    EXPECT_EQ(prompt.Last().icon, platform::win::TPromptIcon::Warning);
    InitHelp();  // a second use binds nothing again
    EXPECT_EQ(prompt.Requests().size(), 1u);
    EXPECT_EQ(HelpContents(), 0);
    EXPECT_EQ(HelpContext(16000), 0);
    QWidget window;
    ShowHelp(&window, 16000);
    EXPECT_EQ(prompt.Requests().size(), 1u);
    FinalizeHelp();
}

TEST_F(Help, CollectionFileThatIsNotThereCountsAsMissing) {
    SetApplicationHelpFile("/gibt/es/nicht/vendaro2.qhc");
    InitHelp();
    EXPECT_FALSE(HelpAvailable());
    EXPECT_EQ(prompt.Requests().size(), 1u);
}

TEST_F(Help, TheBuiltCollectionFindsTopicsByContextNumber) {
    // Built directly, without InitHelp, so the factory and the program's help file play no part.
    TQtHelpViewer viewer(SUITE_HELP_COLLECTION);
    ASSERT_TRUE(viewer.Valid());
    EXPECT_NE(viewer.TopicUrl("16000").find("einstellungen.html"), std::string::npos);
    EXPECT_NE(viewer.TopicUrl("16500").find("einstellungen.html#refresh"), std::string::npos);
    EXPECT_NE(viewer.TopicUrl("10000").find("hauptfenster.html"), std::string::npos);
    EXPECT_NE(viewer.TopicUrl("contents").find("inhalt.html"), std::string::npos);
    EXPECT_EQ(viewer.TopicUrl("99999"), "");
    // Every window and control number the program uses has a topic.
    for (int n : {10000, 10100, 10200, 10300, 10400, 10500, 10600, 10700, 11000, 12000, 13000, 14000, 15000, 15500,
                  16000, 16100, 16200, 16300, 16400, 16500, 16600, 16700, 17000, 1000, 1010, 1020, 1030, 1040, 3000,
                  4000})
        EXPECT_NE(viewer.TopicUrl(std::to_string(n)), "") << n;

    EXPECT_NE(viewer.Display(THelpCommand::HH_HELP_CONTEXT, 16000), 0);
    ASSERT_NE(viewer.Window(), nullptr);
    EXPECT_EQ(viewer.ShownTitle(), "Einstellungen");
    EXPECT_EQ(viewer.Display(THelpCommand::HH_HELP_CONTEXT, 99999), 0);
    // The miss above leaves the page shown before in place.
    EXPECT_EQ(viewer.ShownTitle(), "Einstellungen");
    EXPECT_NE(viewer.Display(THelpCommand::HH_DISPLAY_INDEX, 0), 0);
    EXPECT_EQ(viewer.ShownTitle(), "Stichwortverzeichnis");
}

TEST_F(Help, ProgramViewerOverTheBuiltCollection) {
    SetApplicationHelpFile(SUITE_HELP_COLLECTION);
    InitHelp();
    ASSERT_TRUE(HelpAvailable());
    EXPECT_TRUE(prompt.Requests().empty());
    EXPECT_NE(HelpContext(12000), 0);
    EXPECT_EQ(HelpContext(4711), 0);
    EXPECT_NE(HelpContents(), 0);
}

}  // namespace
