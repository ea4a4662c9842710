// What the mask engine reaches in vexo8: HISTORY only edits the page
// history, script errors are error boxes.
#include <gtest/gtest.h>

#include "../../../BROWSER/tests/recordinghost.h"
#include "BROWSER/hyperlink.h"
#include "platform/win/prompt.h"
#include "viewer/enginehost.h"

namespace viewer {
namespace {

namespace w = platform::win;

// The history is a ring of 40 entries with a current index and a count. A step back lowers both,
// and going back stays possible while more than one entry remains.
TEST(EngineHostHistory, WithoutATextOnlyTheHistoryStepsBackAndNothingIsShown) {
    browser::testing::RecordingHost host;
    browser::ResetDispatchForTest();
    browser::TDispatchState& d = browser::Dispatch();
    struct Case {
        const char* name;
        int index, count;
        int wantIndex, wantCount;
        bool wantBack;
    };
    const Case cases[] = {
        {"three places", 2, 3, 1, 2, true},
        {"two places: back is no longer possible", 5, 2, 4, 1, false},
        {"wraps from 0 to 39", 0, 5, 39, 4, true},
        {"an empty history stays empty", 0, 0, 39, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d.Index = c.index;
        d.Count = c.count;
        // Brings the flag in line with the count of this case, since the previous case left its
        // own value behind.
        d.BackPossible = c.count > 1;
        host.calls.clear();
        EngineHost().HistoryBack();
        EXPECT_EQ(d.Index, c.wantIndex);
        EXPECT_EQ(d.Count, c.wantCount);
        EXPECT_EQ(d.BackPossible, c.wantBack);
        EXPECT_TRUE(host.calls.empty()) << "no page, no mask: " << host.Last();
    }
}

TEST(EngineHostHistory, WithATextTheCurrentEntryIsReplacedAndBounded) {
    browser::testing::RecordingHost host;
    browser::ResetDispatchForTest();
    browser::TDispatchState& d = browser::Dispatch();
    d.Index = 7;
    EngineHost().HistorySetText("kap1\\s3.htm");
    EXPECT_EQ(d.History[7].Name, "kap1\\s3.htm");
    // The second text lands in entry 7 again, which shows that setting a text replaces the entry
    // and does not advance the index. The 1000 characters are cut to kMaxHistoryName.
    EngineHost().HistorySetText(std::string(1000, 'x'));
    EXPECT_EQ(d.History[7].Name.size(), browser::kMaxHistoryName);
    EXPECT_TRUE(host.calls.empty());
}

TEST(EngineHostMessages, ScriptErrorsAreErrorBoxesInFront) {
    w::TScriptedPrompt prompt;
    w::IPrompt* before = w::SetPrompt(&prompt);
    prompt.Answer(w::IDOK);
    // The message comes first and the caption second; the checks below would notice a swap.
    EngineHost().MessageBox("Zahl erwartet [Zeile: 3]", "Fehler");
    ASSERT_EQ(prompt.Requests().size(), 1u);
    EXPECT_EQ(prompt.Last().caption, "Fehler");
    EXPECT_EQ(prompt.Last().text, "Zahl erwartet [Zeile: 3]");
    EXPECT_EQ(prompt.Last().icon, w::TPromptIcon::Error);
    w::SetPrompt(before);
}

}  // namespace
}  // namespace viewer
