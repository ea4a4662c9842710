// Form pages on the real html library, headless: the fields saved to a
// form-data file and loaded back, cleared, reset by notification 891, and
// the media order page built from the quantity fields.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "BROWSER/folders.h"
#include "HTML/forms.h"
#include "HTML/window.h"
#include "fensterfixture.h"
#include "platform/os/wholefile.h"
#include "platform/win/dialog.h"
#include "platform/win/prompt.h"
#include "ravendo/formdaten.h"
#include "ravendo/hauptfenster.h"
#include "ravendo/seite.h"
#include "ravendo/verteiler.h"
#include "ravendo/zustand.h"

namespace ravendo {
namespace {

namespace fs = std::filesystem;
using testing::Write;

// Fields are addressed by their position in the page, counted from 0, not by their NR: index 0 is
// NR=1, indexes 4 to 6 are NR=5 to 7 and index 7 is NR=100. A field inserted into the page shifts
// the indexes in the tests below.
class Formular : public testing::FensterFixture {
protected:
    void Dateien(const fs::path& d, const fs::path& prog) override {
        Write(d / "FORM" / "f.htm",
              "<HTML><HEAD><TITLE>Formular</TITLE></HEAD><BODY>"
              "<P><INPUT NR=1 SIZE=10></P><P><INPUT NR=2 SIZE=10></P>"
              "<P><INPUT TYPE=checkbox NR=3></P><P><INPUT TYPE=radio NAME=r NR=4></P>"
              "<P><INPUT NR=5 SIZE=10></P><P><INPUT NR=6 SIZE=10></P><P><INPUT NR=7 SIZE=10></P>"
              "<P><INPUT NR=100 SIZE=4></P><P><INPUT NR=101 SIZE=4></P><P><INPUT NR=102 SIZE=4></P>"
              "<P><INPUT TYPE=submit VALUE=\"Bestellen\"></P></BODY></HTML>");
        // The page text works as a printf pattern: "%%" comes out as one percent sign and "%s"
        // takes the office's address. The table stays open here because the article rows and the
        // closing tags are appended to it.
        Write(d / "bestell.htm", "<HTML><BODY><H2>100%% Bestellung</H2>%s<TABLE>");
        // Each line pairs a postal code with an office number. 10115 leads to office 21, which
        // gets the address line below, and 01067 leads to office 20, the highest number without an
        // address.
        Write(prog / "plz.txt", "10115#21\r\n01067#20\r\n");
        Write(prog / "bgaddr.txt", "<P>Bezirksverwaltung Berlin</P>\r\n");
        // The number in front is the NR of the quantity field, so the text typed into NR=100
        // orders "Broschuere".
        Write(prog / "artikel.dat", "100#Broschuere#B-100#\r\n101#Video#V-101#\r\n");
    }
    void SetUp() override {
        FensterFixture::SetUp();
        // The scripted file dialogs must be in place before a link asks for a file name. The
        // previous ones are kept for TearDown, since files_ ends with the fixture.
        dialogsBefore_ = w::SetCommonDialogs(&files_);
        Cmd_Hyperlink("FORM\\f.htm");
        // The command's result is a plain number that carries the address of the html library's
        // own table. The test only reads through it and owns nothing.
        table_ = reinterpret_cast<const std::array<html::s_input, html::kInputEntries>*>(Html(html::kCmdGetInputTable));
        ASSERT_NE(table_, nullptr);
    }
    void TearDown() override {
        w::SetCommonDialogs(dialogsBefore_);
        FensterFixture::TearDown();
    }
    w::HWND Feld(int i) { return (*table_)[static_cast<size_t>(i)].hwnd; }
    void Tippen(int i, const std::string& text) { w::Control::From(Feld(i))->UserType(text); }
    bool An(int i) { return w::SendMessage(Feld(i), w::BM_GETCHECK, 0, 0) == w::BST_CHECKED; }

    w::TScriptedCommonDialogs files_;
    w::ICommonDialogs* dialogsBefore_ = nullptr;
    const std::array<html::s_input, html::kInputEntries>* table_ = nullptr;
};

TEST_F(Formular, SavedFieldsComeBackAndQuotesBecomeApostrophes) {
    ASSERT_NE(Feld(0), nullptr);
    Tippen(0, "Meier \"jun.\"");
    Tippen(1, "Bau");
    // Index 3 is the radio button; it gives the 1 in the saved text, while the untouched checkbox
    // before it gives the 0.
    w::Control::From(Feld(3))->UserClick();
    const std::string file = (root_ / "daten.txt").string();
    // The answer has to be set before the link, because "#save" asks for the file name while it
    // runs.
    files_.AnswerFile(file);
    Cmd_Hyperlink("#save");
    const std::string text = platform::os::ReadWholeFile(file).value_or("");
    // The 33 characters cover the first seven fields. Texts stand in quotes, so a typed quote
    // would end its value early; check states are bare digits.
    EXPECT_EQ(text.substr(0, 33), "\"Meier 'jun.'\";\"Bau\";0;1;\"\";\"\";\"\"");
    EXPECT_EQ(text.back(), ';');   // no line end
    // Cleared, then loaded again; a value "x" counts as unchecked.
    Tippen(0, "");
    // Four values for ten fields: two texts, the checkbox as "x" and the radio button as 1.
    Write(root_ / "x.txt", "\"Schulz\";\"Hoch\";x;1;");
    files_.AnswerFile((root_ / "x.txt").string());
    Cmd_Hyperlink("#load");
    EXPECT_EQ(w::GetWindowText(Feld(0)), "Schulz");
    EXPECT_EQ(w::GetWindowText(Feld(1)), "Hoch");
    EXPECT_FALSE(An(2));
    EXPECT_TRUE(An(3));
    EXPECT_EQ(w::GetWindowText(Feld(4)), "");   // fewer values than fields: the rest empty
    // An unreadable file.
    files_.AnswerFile((root_ / "fehlt.txt").string());
    Cmd_Hyperlink("#load");
    EXPECT_EQ(answers_.Last().text, "Die Datei konnte nicht gelesen werden");
    EXPECT_EQ(answers_.Last().caption, "Fehler");
}

TEST_F(Formular, DelformKeepsEntriesFourToSix) {
    // The kept entries are filled like the others, so the test can tell kept from never set.
    for (int i : {0, 1, 4, 5, 6}) Tippen(i, "v" + std::to_string(i));
    w::Control::From(Feld(2))->UserClick();
    Cmd_Hyperlink("!delform");
    EXPECT_EQ(w::GetWindowText(Feld(0)), "");
    EXPECT_EQ(w::GetWindowText(Feld(1)), "");
    EXPECT_FALSE(An(2));
    EXPECT_EQ(w::GetWindowText(Feld(4)), "v4");
    EXPECT_EQ(w::GetWindowText(Feld(5)), "v5");
    EXPECT_EQ(w::GetWindowText(Feld(6)), "v6");
}

TEST_F(Formular, TheOrderPageHoldsTheOfficeAndTheOrderedArticles) {
    Tippen(7, "3");
    Tippen(8, "zwei");
    // One code for each of the first three submits. The fourth finds the list used up, and the
    // callback returns false, which stands for Cancel.
    std::vector<std::string> plz = {"1011", "10115", "01067"};
    size_t asked = 0;
    Dialoge().Plz = [&](std::string& p) {
        if (asked >= plz.size()) return false;
        p = plz[asked++];
        return true;
    };
    // The html library's notifications arrive as WM_USER with the kind in wParam, so sending one
    // stands in for a click on the submit button.
    w::SendMessage(main_, w::WM_USER, html::kNotifySubmit, 0);   // four digits: refused
    EXPECT_EQ(answers_.Last().text, "Ung\xFCltige Postleitzahl!");
    EXPECT_EQ(R().bestell_plz, "1011");   // kept for the next try
    w::SendMessage(main_, w::WM_USER, html::kNotifySubmit, 0);
    EXPECT_EQ(Seite().filename, "$.htm");
    EXPECT_NE(R().seite.find("<H2>100% Bestellung</H2><P>Bezirksverwaltung Berlin</P><TABLE>"), std::string::npos);
    EXPECT_NE(R().seite.find("<TD WIDTH=72>3</TD><TD WIDTH=318>Broschuere</TD><TD WIDTH=103>B-100</TD>"),
              std::string::npos);
    // The quantity is taken over as text; "zwei" is neither converted nor refused.
    EXPECT_NE(R().seite.find("<TD WIDTH=72>zwei</TD><TD WIDTH=318>Video</TD>"), std::string::npos);
    EXPECT_NE(R().seite.find("</TABLE><P><BR></BODY></HTML>"), std::string::npos);
    // An office of 20 or less: no address, not the one of the order before.
    browser::DataFolderCurrent();
    Cmd_Hyperlink("FORM\\f.htm");
    // The order page had replaced the form, so the fields must exist again before typing into
    // them.
    ASSERT_NE(Feld(7), nullptr);
    Tippen(7, "1");
    w::SendMessage(main_, w::WM_USER, html::kNotifySubmit, 0);
    // 01067 gives office 20, so "%s" is replaced by nothing and the heading is followed directly
    // by the table.
    EXPECT_EQ(R().seite.find("Berlin"), std::string::npos);
    EXPECT_NE(R().seite.find("<H2>100% Bestellung</H2><TABLE>"), std::string::npos);
    // Cancel changes nothing.
    const std::string before = R().seite;
    w::SendMessage(main_, w::WM_USER, html::kNotifySubmit, 0);
    EXPECT_EQ(R().seite, before);
}

TEST_F(Formular, ResetNotificationEmptiesTheTextFields) {
    Tippen(0, "weg");
    Tippen(7, "5");
    w::SendMessage(main_, w::WM_USER, html::kNotifyReset, 0);
    // The table's address is asked for again, so the checks do not rely on it surviving the reset.
    table_ = reinterpret_cast<const std::array<html::s_input, html::kInputEntries>*>(Html(html::kCmdGetInputTable));
    EXPECT_EQ(w::GetWindowText(Feld(0)), "");
    EXPECT_EQ(w::GetWindowText(Feld(7)), "");
    EXPECT_EQ(Seite().filename, "f.htm");
}

}  // namespace
}  // namespace ravendo
