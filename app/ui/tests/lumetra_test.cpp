// The hand-over to Lumetra3 from the main window on the demo data, against
// a published window in this process that stands for Lumetra3 (and, where a
// program has to die, the stand-in program): the record's exact bytes on
// the clipboard, 1324/1325, the contact check, the questions with their
// answers and their bounds, the warnings, and a partner that is not there
// or dies while it handles an answer.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "app/core/globlib.h"
#include "app/ui/lumetra.h"
#include "hauptfixture.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/registry.h"
#include "platform/win/clipboard.h"
#include "platform/win/publishedwindow.h"

extern char** environ;

using namespace app;
using hauptest::MainWindowTest;
namespace win = platform::win;

namespace {

// One message as the fake Lumetra3 window saw it, with the clipboard content at that moment.
struct TGot {
    win::UINT msg;
    std::string clipboard;  // after 1324 / 1325
};
// Global because the window procedure is a plain function with no fixture to reach. SetUp empties
// it, and tests that count per round clear it themselves.
std::vector<TGot> got;

win::LRESULT FakeLumetraProc(win::HWND hwnd, win::UINT msg, win::WPARAM wp, win::LPARAM lp) {
    // Window creation and other system messages pass through unrecorded, so an empty got really
    // means that no Lumetra message came.
    if (msg < WM_LMT_TESU || msg > WM_LMT_PROFILE) return win::DefWindowProc(hwnd, msg, wp, lp);
    TGot g{msg, {}};
    if (msg == WM_LMT_TESU || msg == WM_LMT_UNTER) {
        const auto data = win::GetClipboardData(
            win::RegisterClipboardFormat(msg == WM_LMT_TESU ? TeSuClipboardFormat : UnterClipboardFormat));
        // The clipboard is read while the message is handled, before a later hand-over can replace
        // the record. The marker tells a format that is absent from a record that is present but
        // empty.
        g.clipboard = data ? *data : "<missing>";
    }
    got.push_back(g);
    return win::DefWindowProc(hwnd, msg, wp, lp);
}

// The component stream as the planning program expects it, built here by
// hand from UTF-8 texts.
std::string ExpectedStream(std::string_view className, const std::vector<std::pair<std::string, std::string>>& props) {
    // Lowest byte first: a length of 59 is written as 3b 00 00 00.
    auto put32 = [](std::string& s, size_t n) {
        for (int i = 0; i < 4; ++i) s += static_cast<char>((n >> (8 * i)) & 0xFF);
    };
    std::string s = "TPF0";
    s += static_cast<char>(className.size());
    s += className;
    s += '\0';
    for (const auto& [name, value] : props) {
        // An empty value leaves out the whole entry, name included. The round without the trade
        // relies on this.
        if (value.empty()) continue;
        s += static_cast<char>(name.size());
        s += name;
        bool wide = false;
        for (unsigned char c : value) wide = wide || c >= 0x80;
        // The form depends on the text. Any byte from hex 80 up means tag 14 with a four-byte
        // length, counted in bytes and not in characters. Plain ASCII gets tag 06 with a one-byte
        // length below 256 bytes, and tag 0c with a four-byte length from 256 on.
        // Baustelleneinrichtung, 21 ASCII bytes, becomes 06 15 and the text.
        if (wide) {
            s += '\x14';
            put32(s, value.size());
        } else if (value.size() < 256) {
            s += '\x06';
            s += static_cast<char>(value.size());
        } else {
            s += '\x0c';
            put32(s, value.size());
        }
        s += value;
    }
    // Two zero bytes end the stream: one closes the list of entries, the other the list of child
    // components, which is empty.
    s += std::string(2, '\0');
    return s;
}

std::string Utf8(std::string_view cp1252) { return platform::rtl::Cp1252ToUtf8(cp1252); }

// Puts the main window and a fake Lumetra3 window into one process, joined through the registry
// handles, the clipboard and the remote messages. Both are served by the same thread, so nothing
// arrives unless a test runs ServeUntil or a call that serves while it waits.
class LumetraTest : public MainWindowTest {
public:
    void SetUp() override {
        MainWindowTest::SetUp();
        ::setenv("VENDARO_USER_REGISTRY", (sys.Path() + "/HKCU.reg").c_str(), 1);
        platform::rtl::SetRegistryFile(platform::rtl::TRootKey::HKEY_CURRENT_USER, "");
        // These globals survive a test: an "Alle Ja" answer or a partner found earlier would
        // otherwise change the next one.
        AskForPos = true;
        LumetraHandle = 0;
        got.clear();
    }
    void TearDown() override {
        // Withdrawn before it is destroyed, so that no published handle points to a dead window.
        // fake is null in tests that never call StartLumetra.
        if (fake) win::UnpublishWindow(fake);
        if (fake) win::DestroyWindow(fake);
        MainWindowTest::TearDown();
        ::unsetenv("VENDARO_USER_REGISTRY");
        AskForPos = true;
    }
    // The main window on the demo data, published, on the catalogue's first measure.
    void StartPublished() {
        Start();
        window->PublishHandle();
        // Read back from the registry, the way a partner program finds the window; 0 means that
        // nothing was published.
        own = static_cast<win::TRemoteHandle>(
            platform::rtl::TRegistryIniFile(MakerKey).ReadInteger(ProgramSection, "Handle", 0));
        // An ASSERT in a helper leaves only the helper; the test that called it goes on.
        ASSERT_NE(own, 0u);
    }
    void StartLumetra() {
        if (!win::IsClassRegistered("TfrmLumetraFake")) {
            win::WNDCLASS wc;
            wc.lpfnWndProc = &FakeLumetraProc;
            wc.lpszClassName = "TfrmLumetraFake";
            wc.hasBackground = false;
            win::RegisterClass(wc);
        }
        fake = win::CreateWindowEx(0, "TfrmLumetraFake", "Lumetra3", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        lumetra = win::PublishWindow(fake);
        ASSERT_NE(lumetra, 0u);
        // The main window looks for its partner under this entry. The entry outlives
        // UnpublishWindow, which is how tests get a handle whose program has gone.
        platform::rtl::TRegistryIniFile(MakerKey).WriteInteger(LumetraSection, "Handle", static_cast<int>(lumetra));
    }
    // Serves both windows until the condition holds (at most ms).
    static bool ServeUntil(const std::function<bool()>& done, int ms = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // The condition is tested before any serving, so one that already holds returns at once;
        // the time limit is checked only between rounds. With a condition that never holds, the
        // call is simply a period of serving.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            win::ServeRemoteMessages(10);
            win::PumpMessages();
            QApplication::processEvents();
        }
        return true;
    }
    static int Count(win::UINT msg) {
        int n = 0;
        for (const TGot& g : got) n += g.msg == msg;
        return n;
    }
    void FocusMeasure() {
        window->dxPage->SetActivePageIndex(pgTeSu);
        window->dxDBTeSuGK->FullExpand();
        ASSERT_NE(Focus(*window->dxDBTeSuGK, "900001000005"), nullptr);
    }
    // A question from "Lumetra3" to the main window; the answer comes back meanwhile.
    void Ask(const std::string& block) {
        bool ok = false;
        // The send returns after the main window has handled the question, and the answer to the
        // fake window is served within that time. The 50 ms afterwards catch anything that comes
        // late.
        win::SendRemoteCopyData(own, lumetra, 0, block.data(), static_cast<uint32_t>(block.size()), &ok, 10000);
        EXPECT_TRUE(ok);
        ServeUntil([] { return false; }, 50);
    }
    // Runs the stand-in program with the commands while this window serves,
    // until the condition holds (at most 20 s); returns its log.
    std::string RunStandIn(const std::string& commandText, const std::function<bool()>& done, int* status = nullptr) {
        const std::string commands = sys.Path() + "/commands.txt";
        const std::string log = sys.Path() + "/standin.log";
        // The temporary stream is closed at the end of the statement, so the commands are written
        // out before the program starts.
        std::ofstream(commands) << commandText;
        std::ofstream(log, std::ios::trunc).close();
        pid_t pid = 0;
        const char* argv[] = {LUMETRA3_STANDIN, log.c_str(), commands.c_str(), nullptr};
        if (::posix_spawn(&pid, LUMETRA3_STANDIN, nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            return "not started";
        const bool ended = ServeUntil(done, 20000);
        ServeUntil([] { return false; }, 100);
        int s = 0;
        if (::waitpid(pid, &s, WNOHANG) == 0) {
            // Quit, or killed when it hangs.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (::waitpid(pid, &s, WNOHANG) == 0 && std::chrono::steady_clock::now() < end)
                ServeUntil([] { return false; }, 50);
            // If the loop has already collected the process, this call finds no child and returns
            // -1, so nothing is killed and s keeps the exit status. Only a 0, still running after
            // five seconds, leads to the kill.
            if (::waitpid(pid, &s, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &s, 0);
            }
        }
        if (status) *status = s;
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        return ended ? text : "timed out\n" + text;
    }
    win::HWND fake = nullptr;
    win::TRemoteHandle lumetra = 0, own = 0;
};

}  // namespace

TEST_F(LumetraTest, AMeasureGoesToTheClipboardAsItsExactRecordAndLumetraHears1324) {
    StartPublished();
    StartLumetra();
    FocusMeasure();
    // Two selected regulations in this order, and one rule set.
    platform::widgets::TDBGrid& be = *window->dxDBTeSuBE;
    platform::widgets::TDBGrid& rg = *window->dxDBTeSuRG;
    ASSERT_GE(be.RowCount(), 2);
    ASSERT_GE(rg.RowCount(), 1);
    be.ClearSelection();
    // Selected against the order of the rows: row 1 first, then row 0. The expected text joins
    // them in the order of selection, so a hand-over sorted by row would fail here.
    be.SelectRow(be.RowBookmark(1));
    be.SelectRow(be.RowBookmark(0));
    rg.ClearSelection();
    rg.SelectRow(rg.RowBookmark(0));
    const std::string bes = Utf8(be.Text(1, be.ColumnByField("BES"))) + "\r\n" + Utf8(be.Text(0, be.ColumnByField("BES")));
    const std::string rgword = Utf8(rg.Text(0, rg.ColumnByField("RGW"))) + " " + Utf8(rg.Text(0, rg.ColumnByField("ORD")));
    // The data is CP1252 while the record carries UTF-8, so each memo is converted before the
    // comparison.
    auto memo = [&](const char* id) {
        return Utf8(platform::db::VarToStr(dm->kbmGK.Lookup("ID", {std::string(id)}, "TEXTMEMO")));
    };
    ASSERT_EQ(memo("900001000005").rfind("Der Bauzaun wird l\xC3\xBC" "ckenlos", 0), 0u);

    for (const bool withTop : {true, false}) {
        got.clear();
        window->SendToLumetra(withTop);
        ASSERT_TRUE(ServeUntil([] { return Count(WM_LMT_TESU) == 1; })) << withTop;
        // The four LT memos come from the nodes on the path down to the focused measure,
        // 900001000002 to 900001000005. LTGewerk is expected in both rounds, even where Gewerk
        // itself is left out.
        EXPECT_EQ(got[0].clipboard,
                  ExpectedStream("TKV_TeSuExchange",
                                 {{"Gewerk", withTop ? "Baustelleneinrichtung" : ""},
                                  {"Taetig", "Baustelle absperren, Zufahrten und Verkehrswege anlegen"},
                                  {"Gefahr", "Gef\xC3\xA4hrdung Dritter durch unbefugtes Betreten der Baustelle"},
                                  {"Loesung", "Baustelle mit standfestem, mindestens 2 m hohem Bauzaun abgrenzen"},
                                  {"Bestimm", bes},
                                  {"RgwOrd", rgword},
                                  {"LTGewerk", memo("900001000002")},
                                  {"LTTaetig", memo("900001000003")},
                                  {"LTGefahr", memo("900001000004")},
                                  {"LTLoesung", memo("900001000005")}}))
            << withTop;
        EXPECT_TRUE(prompt.texts.empty());
    }
    // Without selected rows Bestimm and RgwOrd are left out.
    be.ClearSelection();
    rg.ClearSelection();
    got.clear();
    window->Action("acSendToLMT")->Execute();
    ASSERT_TRUE(ServeUntil([] { return Count(WM_LMT_TESU) == 1; }));
    EXPECT_EQ(got[0].clipboard.find("Bestimm"), std::string::npos);
    EXPECT_EQ(got[0].clipboard.find("RgwOrd"), std::string::npos);
    // Name length 06, Gewerk, tag 06, then hex 15 for 21 bytes: the action sends the trade, as
    // SendToLumetra(true) does.
    EXPECT_NE(got[0].clipboard.find("\x06Gewerk\x06\x15" "Baustelleneinrichtung"), std::string::npos);
}

TEST_F(LumetraTest, ADocumentMeasureGoesUnderItsOwnFormatWith1325) {
    StartPublished();
    StartLumetra();
    window->dxPage->SetActivePageIndex(pgUnter);
    QApplication::processEvents();
    {
        platform::widgets::TDBTreeList& un = *window->dxDBUnterUN;
        un.FullExpand();
        platform::widgets::TTreeListNode* measure = nullptr;
        for (platform::widgets::TTreeListNode* n : un.AllNodes())
            if (!measure && n->Level() == 5) measure = n;
        ASSERT_NE(measure, nullptr);
        Focus(un, std::string(measure->Key()));
        window->acSendToLMT2Execute();
        ASSERT_TRUE(ServeUntil([] { return Count(WM_LMT_UNTER) == 1; }));
        // A reference into got: serving again or clearing got would make it invalid.
        const std::string& bytes = got[0].clipboard;
        const std::string head = std::string("TPF0\x11TKV_UnterExchange", 22) + '\0';
        EXPECT_EQ(bytes.substr(0, head.size()), head);
        // Without the facility, with its long text; the measure last.
        EXPECT_EQ(bytes.find("\x06" "Anlage"), std::string::npos);
        // The length byte in front keeps the two names apart: Anlage inside LTAnlage follows a T,
        // not 06, so the check above does not match it.
        EXPECT_NE(bytes.find("\x08LTAnlage"), std::string::npos);
        EXPECT_NE(bytes.find("\x07" "Loesung"), std::string::npos);
        EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string(2, '\0'));
        EXPECT_EQ(Count(WM_LMT_TESU), 0);
    }
}

TEST_F(LumetraTest, OtherLevelsAndPagesSendNothingAndSayNothing) {
    StartPublished();
    StartLumetra();
    window->dxDBTeSuGK->FullExpand();
    // These nodes lie above the measure 900001000005; none of them is a measure, so none can be
    // handed over.
    for (const char* id : {"900001000001", "900001000002", "900001000003", "900001000004"}) {
        Focus(*window->dxDBTeSuGK, id);
        window->SendToLumetra(true);
    }
    window->dxPage->SetActivePageIndex(pgAdress);
    window->SendToLumetra(true);
    // There is no event to wait for, so 200 ms of serving give a wrongly sent message time to
    // arrive.
    ServeUntil([] { return false; }, 200);
    EXPECT_TRUE(got.empty());
    EXPECT_TRUE(prompt.texts.empty());
}

TEST_F(LumetraTest, WithoutLumetraTheRecordStaysOnTheClipboardAndTheUserIsTold) {
    StartPublished();
    FocusMeasure();
    // None published, then a handle whose program has gone.
    for (int round = 0; round < 2; ++round) {
        prompt.texts.clear();
        if (round == 1) {
            StartLumetra();
            // The registry entry stays while its handle no longer answers, which makes the second
            // case.
            win::UnpublishWindow(fake);
        }
        window->SendToLumetra(true);
        ASSERT_EQ(prompt.texts.size(), 1u) << round;
        EXPECT_EQ(prompt.texts[0], "Sie k\xF6nnen die ausgew\xE4hlten Daten nur an Lumetra3\r\n\xFC"
                                   "bergeben, wenn Lumetra3 auch gestartet ist!");
        const auto data = win::GetClipboardData(win::RegisterClipboardFormat("TKV_TeSu"));
        ASSERT_TRUE(data);
        EXPECT_EQ(data->substr(0, 21), std::string("TPF0\x10TKV_TeSuExchange"));
        EXPECT_EQ(LumetraHandle, 0);
    }
}

TEST_F(LumetraTest, ABusyClipboardIsReportedAndLumetraIsStillNotified) {
    StartPublished();
    StartLumetra();
    FocusMeasure();
    ASSERT_TRUE(win::OpenClipboard(fake));  // another window holds it
    window->SendToLumetra(true);
    // Released before any serving, because the fake window reads the clipboard when 1324 arrives.
    win::CloseClipboard();
    ASSERT_TRUE(ServeUntil([] { return Count(WM_LMT_TESU) == 1; }));
    ASSERT_EQ(prompt.texts.size(), 1u);
    EXPECT_EQ(prompt.texts[0], "Die Daten konnten nicht \xFC""ber die Zwischenablage \xFC""bergeben werdenda ein Problem "
                               "beim \xD6""ffnen der Zwischenablage aufgetreten ist!");
}

TEST_F(LumetraTest, ThePingIsAnsweredWith1326AndTheWarningsAreShown) {
    StartPublished();
    StartLumetra();
    ASSERT_TRUE(win::PostRemoteMessage(own, WM_LMT_PING, 0, 0));
    EXPECT_TRUE(ServeUntil([] { return Count(WM_LMT_PING) == 1; }));
    // On the ping the main window looks up and keeps the partner's handle, which its reply needs.
    EXPECT_EQ(LumetraHandle, static_cast<int32_t>(lumetra));
    const std::pair<win::UINT, const char*> warnings[] = {
        {1330, "\xDC""bergabe ohne Gewerk nicht m\xF6glich, da kein \xFC""bergeordnetes Gewerk existiert!"},
        {1331, "\xDC""bergabe ohne Anlage nicht m\xF6glich, da keine \xFC""bergeordnete Anlage existiert!"},
        {1332, "\xDC""bergabe nicht m\xF6glich, da die Daten nicht zum akt. Profil in Lumetra passen!"}};
    win::TScriptedPrompt scripted;
    // Takes the place of the fixture's prompt for the rest of the test. Declared after scripted,
    // it ends first, so no destroyed prompt stays installed.
    win::TPromptScope scope(scripted);
    for (const auto& [msg, text] : warnings) {
        scripted.Clear();
        ASSERT_TRUE(win::PostRemoteMessage(own, msg, 0, 0));
        ASSERT_TRUE(ServeUntil([&] { return !scripted.Requests().empty(); })) << msg;
        EXPECT_EQ(scripted.Last().text, text);
        EXPECT_EQ(scripted.Last().icon, win::TPromptIcon::Warning);
        EXPECT_EQ(scripted.Last().caption, "Warnung");
    }
    // The single entry is the reply to the ping from the start of the test.
    EXPECT_TRUE(got.size() == 1);  // nothing goes back on a warning
}

TEST_F(LumetraTest, EachButtonSendsItsAnswerAndWaits) {
    StartPublished();
    StartLumetra();
    win::TScriptedPrompt scripted;
    win::TPromptScope scope(scripted);
    // The last case presses no button: a closed box counts as Abbrechen and gives 1329 too.
    const struct {
        const char* press;
        int result;
        win::UINT reply;
    } cases[] = {{"OK", 0, 1327}, {"&Nein", 0, 1328}, {"Abbrechen", 0, 1329}, {nullptr, win::IDCANCEL, 1329}};
    for (const auto& c : cases) {
        got.clear();
        scripted.Clear();
        if (c.press) scripted.Press(c.press);
        else scripted.Answer(c.result);  // the box closed
        Ask(std::string("Soll die Auswahl in Zeile 3 gespeichert werden?") + '\0');
        ASSERT_EQ(scripted.Requests().size(), 1u);
        const win::TPromptRequest& r = scripted.Last();
        EXPECT_EQ(r.text, QuestionMessage("Soll die Auswahl in Zeile 3 gespeichert werden?"));
        EXPECT_EQ(r.icon, win::TPromptIcon::Information);
        std::vector<std::string> buttons;
        for (const auto& b : r.buttons) buttons.push_back(b.caption);
        EXPECT_EQ(buttons, (std::vector<std::string>{"&Nein", "OK", "Abbrechen", "&Alle Nein", "A&lle Ja"}));
        // The answer was handled before the question's send returned.
        ASSERT_EQ(got.size(), 1u) << c.reply;
        EXPECT_EQ(got[0].msg, c.reply);
        EXPECT_TRUE(AskForPos);
    }
    const std::string message = QuestionMessage("F");
    EXPECT_EQ(message.substr(0, 5), "F\r\n\r\n");
    EXPECT_EQ(message.substr(message.size() - 22), "akt. Zeile gespeichert");
}

TEST_F(LumetraTest, AlleJaAndAlleNeinAnswerEveryFollowingQuestionUntilTheStatusItemIsClicked) {
    StartPublished();
    StartLumetra();
    win::TScriptedPrompt scripted;
    win::TPromptScope scope(scripted);
    const std::pair<const char*, win::UINT> cases[] = {{"A&lle Ja", 1327}, {"&Alle Nein", 1328}};
    for (const auto& [press, reply] : cases) {
        got.clear();
        scripted.Clear();
        // One press for three questions: the second and third have to be answered without the
        // prompt.
        scripted.Press(press);
        Ask(std::string("Frage 1") + '\0');
        EXPECT_FALSE(AskForPos);
        EXPECT_EQ(platform::widgets::FromQ(window->bsLMT3AskForPos->text()), "ohne R\xFC""ckfrage");
        Ask(std::string("Frage 2") + '\0');
        Ask(std::string("Frage 3") + '\0');
        EXPECT_EQ(scripted.Requests().size(), 1u) << press;  // no box for the following ones
        ASSERT_EQ(got.size(), 3u);
        for (const TGot& g : got) EXPECT_EQ(g.msg, reply);
        // "ohne Rückfrage" clicked: the next question shows the box again.
        window->bsLMT3AskForPosClick();
        EXPECT_TRUE(AskForPos);
        EXPECT_TRUE(window->bsLMT3AskForPos->text().isEmpty());
        EXPECT_EQ(window->ReplyCode, 0);
        scripted.Press("OK");
        Ask(std::string("Frage 4") + '\0');
        EXPECT_EQ(scripted.Requests().size(), 2u);
        // OK gives 1327 in the round of "&Alle Nein" too, so the standing answer 1328 is really
        // gone after the click.
        EXPECT_EQ(got.back().msg, 1327u);
    }
}

TEST_F(LumetraTest, TheQuestionIsBoundedByItsZeroItsBlockAnd255Characters) {
    const std::string ten(10, 'q');
    std::string with300(300, 'x');
    with300 += '\0';
    const std::string mega(1 << 20, 'm');
    const char memory[] = "kurzDAHINTER";
    // The text ends at the first zero, at cbData or after 255 characters, whichever comes first.
    // The block "kurz" has size 4 while the memory goes on with DAHINTER, so reading past cbData
    // would show in the result. In the case of 300 the zero lies at index 300, beyond the limit.
    const struct {
        const char* name;
        const void* data;
        uint32_t size;
        std::string expected;
    } cases[] = {
        {"empty block", "", 0, ""},
        {"no data", nullptr, 12, ""},
        {"zero inside", "ab\0cd", 5, "ab"},
        {"ten without zero", ten.data(), 10, ten},
        {"block ends before the zero", memory, 4, "kurz"},
        {"300 with zero", with300.data(), 301, std::string(255, 'x')},
        {"1 MB without zero", mega.data(), static_cast<uint32_t>(mega.size()), std::string(255, 'm')},
    };
    for (const auto& c : cases) {
        win::COPYDATASTRUCT block;
        block.cbData = c.size;
        block.lpData = const_cast<void*>(c.data);
        EXPECT_EQ(QuestionText(&block), c.expected) << c.name;
    }
    EXPECT_EQ(QuestionText(nullptr), "");
}

TEST_F(LumetraTest, HostileBlocksFromTheStandInAreCutAndAnswered) {
    StartPublished();
    win::TScriptedPrompt scripted;
    win::TPromptScope scope(scripted);
    for (int i = 0; i < 3; ++i) scripted.Press("OK");
    // 0 bytes, 1 MB without a zero, 300 bytes with a zero after them.
    const std::string log = RunStandIn("ask-raw 0\nask-raw 1048576\nask-raw 300 zero\nquit\n",
                                       [&] { return scripted.Requests().size() >= 3; });
    ASSERT_EQ(scripted.Requests().size(), 3u) << log;
    std::string digits;
    for (int i = 0; i < 255; ++i) digits += static_cast<char>('0' + i % 10);
    EXPECT_EQ(scripted.Requests()[0].text, QuestionMessage(""));
    EXPECT_EQ(scripted.Requests()[1].text, QuestionMessage(digits));
    EXPECT_EQ(scripted.Requests()[2].text, QuestionMessage(digits));
    size_t answers = 0;
    for (size_t at = log.find("got 1327"); at != std::string::npos; at = log.find("got 1327", at + 1)) ++answers;
    EXPECT_EQ(answers, 3u) << log;
    EXPECT_EQ(log.find("ok=0"), std::string::npos) << log;
}

TEST_F(LumetraTest, AnAnswerForNobodyIsNotSentAndDoesNotWait) {
    StartPublished();
    win::TScriptedPrompt scripted;
    win::TPromptScope scope(scripted);
    // No handle, then a handle whose program has gone.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            StartLumetra();
            win::UnpublishWindow(fake);
        }
        scripted.Clear();
        scripted.Press("OK");
        const auto start = std::chrono::steady_clock::now();
        win::COPYDATASTRUCT block;
        block.cbData = 6;
        block.lpData = const_cast<char*>("Frage");
        window->WMCopyData(&block);
        // An answer that cannot be delivered has to return at once instead of sitting out a
        // timeout.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(scripted.Requests().size(), 1u);  // the question, no further box
        // The reply code follows the button even though nothing could be sent.
        EXPECT_EQ(window->ReplyCode, 1327);
        EXPECT_EQ(LumetraHandle, 0);
    }
    EXPECT_TRUE(got.empty());
}

TEST_F(LumetraTest, AStandInThatDiesWhileItHandlesTheAnswerEndsTheWaitWithAMessage) {
    StartPublished();
    win::TScriptedPrompt scripted;
    win::TPromptScope scope(scripted);
    scripted.Press("OK");
    int status = 0;
    const std::string log = RunStandIn("reply-die\nask Soll gespeichert werden?\nsleep 20000\n",
                                       [&] { return scripted.Requests().size() >= 2; }, &status);
    ASSERT_EQ(scripted.Requests().size(), 2u) << log;
    EXPECT_EQ(scripted.Requests()[0].text, QuestionMessage("Soll gespeichert werden?"));
    EXPECT_EQ(scripted.Requests()[1].text,
              "Ihre Antwort konnte nicht an Lumetra3 \xFC""bergeben werden, da Lumetra3 nicht mehr antwortet!");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
    EXPECT_NE(log.find("got 1327"), std::string::npos) << log;
}
