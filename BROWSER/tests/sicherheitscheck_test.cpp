// Safety checks: item pages from the ".ez" data and the skeleton, their
// button and value numbers, the print variant, hostile inputs, check files.
#include <gtest/gtest.h>

#include <map>

#include "BROWSER/sicherheitscheck.h"

namespace browser {
namespace {

// Thirteen parts; each shows its arguments so the tests can read them.
const std::string kVorlage =
    "<h1>%s|%s</h1>@<h2>%s</h2>@[opt %d%s %d %s]@[rest %d%s %d %d=%s %d%s %d %d=%s]@[m1 %s]@[m %s]@[nav %s|%s]@[in]@"
    "[line %d=%s %s %d=%s]@[/in]@[refs %s]@[/refs]@[end %s %d %d]";

// Builds a data file with two heading lines and four items, numbered from 0 in the tests. Each
// item has two options, two measures, two inputs and three references. Items 0 and 1 share the
// title "Leitern", which is what makes the second one show up as "Leitern 2".
std::string Ez() {
    std::string s = "Ueberschrift:  Bauhof;x\r\nUnterueberschrift:   Halle 1\r\nxx\r\n";
    auto block = [&](const std::string& title, const std::string& remark) {
        s += "Titel=" + title + "\r\nOptionen:ja;nein;\r\nMassn: Helm;Schuhe\r\nEingaben: Wer;Wann U\r\nVerw:VBG 1;R 2;Sonst\r\n";
        s += remark.empty() ? "----\r\n" : remark + "\r\n----\r\n";
    };
    block("Leitern", "");
    block("Leitern", "Beachte: gut festhalten");
    block("Gerueste", "");
    block("Strom", "");
    return s;
}

// The fixture replaces message box, question and file access by lambdas over its own members, so a
// page runs without disk or window. check_ and store_ live through a whole test: numbers handed
// out by one Page call are still there in the next, and several tests depend on that.
class Sicherheitscheck : public ::testing::Test {
protected:
    // A wrong result code is only recorded as a failure; the page is returned all the same, so the
    // caller's checks still run.
    std::string Page(std::string_view link, std::string_view query, TCheckErgebnis expect = TCheckErgebnis::Seite) {
        std::string page;
        EXPECT_EQ(VorlageVerarbeiten(link, query, check_, store_, env_, page), expect);
        return page;
    }
    // The keys must match the names the code asks for exactly, including the backslashes. Tests
    // edit or erase entries to stage a broken skeleton or a missing file.
    std::map<std::string, std::string> files_ = {{"..\\ga\\vorlage.htm", kVorlage}, {"check.ez", Ez()},
                                                 {"titel.htm", "<p>%d=%s %d=%s %d=%s %d=%s %n %x</p>"}};
    std::vector<std::string> messages_;
    int questions_ = 0;
    // 1 lets a new check begin, 2 cancels it, as the test with the second check shows.
    int answer_ = 1;
    TCheckUmgebung env_{[this](std::string_view t, std::string_view) { messages_.emplace_back(t); },
                        [this] {
                            ++questions_;
                            return answer_;
                        },
                        [this](std::string_view name, size_t max, std::string& text) {
                            auto it = files_.find(std::string(name));
                            if (it == files_.end()) return false;
                            // Honours the caller's size limit as a real reader would, so an
                            // oversized entry arrives cut.
                            text = it->second.substr(0, max);
                            return true;
                        }};
    TSicherheitscheck check_;
    TFormSpeicher store_;
};

TEST_F(Sicherheitscheck, ItemPageFromDataAndSkeleton) {
    store_.SetCheck(1, 1);
    store_.SetWert(1, "Meier <b>");
    const std::string page = Page("check.ez?0", "0");
    // Button 1 was ticked and field 1 filled, so "nein" carries CHECKED and the name appears with
    // its angle brackets escaped. The normal view leaves out the inputs and references. The end
    // part shows field 6, because fields 0 to 5 belong to the two remaining buttons and the two
    // input lines.
    EXPECT_EQ(page,
              "<h1>Bauhof|Halle 1</h1><h2>Leitern (0 von 4)</h2>[opt 0 1 ja][opt 1 CHECKED 2 nein]"
              "[rest 3 3 1=Meier &lt;b&gt; 2 4 0=][m1 Helm][m Schuhe][nav check.ez?1|check.ez?0&n][end  6 6]");
    // One item takes four buttons (two options and the two of the "rest" part) and eight fields.
    EXPECT_EQ(check_.Buttons, 4);
    EXPECT_EQ(check_.Eingaben, 8);
}

TEST_F(Sicherheitscheck, NumbersAreHandedOutInTheOrderItemsAreShown) {
    // Item 3 is shown first and so gets the numbers from 0. Item 1 comes next and starts behind
    // it, at button 4 and field 8.
    Page("check.ez?3", "3");
    EXPECT_EQ(check_.ErsterButton[3], 0);
    EXPECT_EQ(check_.ErstesFeld[3], 0);
    Page("check.ez?1", "1");
    EXPECT_EQ(check_.ErsterButton[1], 4);
    EXPECT_EQ(check_.ErstesFeld[1], 8);
    // Showing an item again must not renumber it, or the stored answers would move to other
    // questions.
    const std::string again = Page("check.ez?3", "3");
    EXPECT_NE(again.find("[opt 0 1 ja]"), std::string::npos);
    EXPECT_EQ(check_.ErsterButton[3], 0);
    // The last item leads to the title page; the second of a section is numbered.
    EXPECT_NE(again.find("[nav titel.htm|check.ez?3&n]"), std::string::npos);
    EXPECT_NE(Page("check.ez?1", "1").find("<h2>Leitern 2 (1 von 4)</h2>"), std::string::npos);
    // Field 14 is item 1's first field 8 plus the offset 6 seen in item 0. The remark comes
    // without its "Beachte:".
    EXPECT_NE(Page("check.ez?1", "1").find("[end      <p> gut festhalten 14 14]"), std::string::npos);
}

TEST_F(Sicherheitscheck, NavigationAndPrintVariantsShowInputsAndReferences) {
    // Field 5 can be set before any page is shown because item 0, shown first, starts at field 0;
    // its second input line then owns fields 4 and 5.
    store_.SetWert(5, "morgen");
    const std::string nav = Page("check.ez?0", "0&n");
    EXPECT_NE(nav.find("zurueck.gif"), std::string::npos);
    // The trailing "U" of "Wann U" is set in bold.
    EXPECT_NE(nav.find("[line 5=morgen Wann <b> U</b> 4=]"), std::string::npos) << nav;
    // The first two references become links, each to a different target; "Sonst" stays plain text.
    EXPECT_NE(nav.find("[refs <a href=\"..\\1\\titel.htm\">VBG 1</a><br><a href=\"..\\z292\\inhalt.htm\">R 2</a><br>Sonst<br>]"),
              std::string::npos)
        << nav;
    const std::string print = Page("check.ez?0", "0&d");
    EXPECT_NE(print.find("[m1 Helm]"), std::string::npos);
    EXPECT_NE(print.find("[line 3= Wer 2=]"), std::string::npos);
    // Print mode 1: an item without answers stays empty.
    check_.Druckmodus = 1;
    // The page is empty but the result is still Seite, so callers can't take an empty text for a
    // failure.
    EXPECT_EQ(Page("check.ez?2", "2&d"), "");
    // The number is read only now, since item 2 gets its buttons when it is first requested.
    store_.SetCheck(check_.ErsterButton[2], 1);
    EXPECT_NE(Page("check.ez?2", "2&d"), "");
}

TEST_F(Sicherheitscheck, HostileInputsGiveEmptyPagesOrMessages) {
    EXPECT_EQ(Page("check.ez?150", "150", TCheckErgebnis::Leer), "");
    EXPECT_EQ(Page("check.ez", "-1", TCheckErgebnis::Leer), "");
    EXPECT_EQ(Page("check.ez?99", "99", TCheckErgebnis::Leer), "");   // past the last item
    // "%n" and other conversions of the content are copied, never run.
    files_["..\\ga\\vorlage.htm"] = "%n%n%s%p@@@@@@@@@@@@%n";
    // The twelve separators give the required thirteen parts, so the skeleton is accepted. Only
    // "%s" is replaced: four characters of "%n%n", six of "Bauhof" and two of "%p" make the twelve
    // compared.
    const std::string page = Page("check.ez?0", "0");
    EXPECT_EQ(page.substr(0, 12), "%n%nBauhof%p");
    EXPECT_EQ(page.substr(page.size() - 2), "%n");
    // Three separators give only four parts, too few for a skeleton.
    files_["..\\ga\\vorlage.htm"] = "@@@";
    Page("check.ez?0", "0", TCheckErgebnis::Leer);
    EXPECT_EQ(messages_.back(), "Fehler in Vorlage.htm");
    // The data is read again for each page, so erasing it fails even after pages were shown. The
    // good skeleton is put back first, so that the message can only come from the data.
    files_.erase("check.ez");
    files_["..\\ga\\vorlage.htm"] = kVorlage;
    Page("check.ez?0", "0", TCheckErgebnis::Leer);
    EXPECT_EQ(messages_.back(), "Datei nicht geoeffnet: Source");
}

TEST_F(Sicherheitscheck, TitlePageAndAnotherCheck) {
    store_.SetWert(1, "Bau GmbH");
    const std::string title = Page("check.ez?titel", "");
    // The title page takes fields 0 to 3; "%n" and "%x" pass through untouched.
    EXPECT_EQ(title, "<p>0= 1=Bau GmbH 2= 3= %n %x</p>");
    // The value tries to close its attribute and text area; quotes and angle brackets must come
    // out escaped.
    store_.SetWert(2, "\"></textarea><script>");
    EXPECT_EQ(Page("check.ez?titel", ""), "<p>0= 1=Bau GmbH 2=&quot;&gt;&lt;/textarea&gt;&lt;script&gt; 3= %n %x</p>");
    EXPECT_EQ(check_.Eingaben, 4);
    // Two title pages of the same check ask just once.
    EXPECT_EQ(questions_, 1);   // the first check starts a new one
    files_["other.ez"] = Ez();
    answer_ = 2;
    // After the refusal the old check must stay loaded.
    Page("other.ez?0", "0", TCheckErgebnis::Abgebrochen);
    EXPECT_EQ(check_.EzName, "check.ez");
    answer_ = 1;
    Page("other.ez?0", "0");
    EXPECT_EQ(check_.EzName, "other.ez");
    // The new check numbers its items from 0 again.
    EXPECT_EQ(check_.ErsterButton[0], 0);
}

TEST_F(Sicherheitscheck, CheckFileRoundTrip) {
    // Item 2 gets buttons 0 to 3 and item 0 buttons 4 to 7, so the saved tables are not in item
    // order.
    Page("check.ez?2", "2");
    Page("check.ez?0", "0");
    store_.SetCheck(4, 1);
    // 499 and 899 lie far beyond the 8 buttons and 16 fields handed out, which shows that the file
    // holds the stores beyond the used part. The 7 shows that a button's value survives, not just
    // its being set.
    store_.SetCheck(499, 7);
    store_.SetWert(899, "letzter");
    store_.SetWert(3, "x");
    const std::string text = SceSchreiben(check_, store_);
    EXPECT_EQ(text.substr(0, 6), "V1.0\r\n");
    // Buttons are written ten to a row, so button 4 is the fifth digit.
    EXPECT_NE(text.find("\r\ncheck.ez\r\n[Buttons]\r\n0=0000100000\r\n"), std::string::npos);
    TSicherheitscheck back;
    TFormSpeicher backStore;
    ASSERT_TRUE(SceLesen(text, back, backStore));
    EXPECT_EQ(back.EzName, "check.ez");
    EXPECT_EQ(back.Buttons, check_.Buttons);
    EXPECT_EQ(back.Eingaben, check_.Eingaben);
    EXPECT_EQ(back.ErsterButton, check_.ErsterButton);
    EXPECT_EQ(back.ErstesFeld, check_.ErstesFeld);
    EXPECT_TRUE(backStore.Check(4));
    EXPECT_EQ(backStore.CheckWert(499), 7);
    EXPECT_EQ(backStore.Wert(899), "letzter");
    EXPECT_EQ(backStore.Wert(3), "x");
    // Writing the loaded state again must give the identical text, which also covers what the
    // single checks above don't name.
    EXPECT_EQ(SceSchreiben(back, backStore), text);
    // A name without its extension gets one; numbers outside the tables are refused.
    std::string noExt = text;
    noExt.replace(noExt.find("check.ez\r\n"), 10, "check\r\n");
    ASSERT_TRUE(SceLesen(noExt, back, backStore));
    EXPECT_EQ(back.EzName, "check.ez");
    // A marker value: a refused file must leave the target as it was, so 42 has to survive all
    // three attempts.
    back.Buttons = 42;
    for (const std::string& bad : {std::string("V1.0\r\n5000\r\n0\r\n"), std::string("V1.0\r\n0\r\n0\r\n150\r\n")})
        EXPECT_FALSE(SceLesen(bad, back, backStore));
    std::string badPair = text;
    // The six characters replaced are one whole "-1" line with both line ends, so the line count
    // stays the same and only the value is bad.
    badPair.replace(badPair.find("\r\n-1\r\n"), 6, "\r\n99999\r\n");
    EXPECT_FALSE(SceLesen(badPair, back, backStore));
    EXPECT_EQ(back.Buttons, 42);
}

}  // namespace
}  // namespace browser
