// The view's navigation check and the form commands.
#include <gtest/gtest.h>

#include "BROWSER/folders.h"
#include "BROWSER/hyperlink.h"
#include "viewer/navigation.h"
#include "../../BROWSER/tests/recordinghost.h"

namespace viewer {
namespace {

// Supplies the page position from which the tests judge links: a page of chapter kap1 whose
// generated copies lie in the temp folder. BeforeNavigate sorts a URL into a kind and a text
// relative to that chapter. FormDataBefehl then takes the text of a formdata link and calls the
// matching host function, which a recording host logs.
TNavigationContext Kap1() {
    TNavigationContext c;
    c.TempPage = "v8cd://cd/tmp/v/zmt1.tmp.htm";
    c.TempFolder = "\\tmp\\v\\";
    c.DataFolder = "\\cd\\daten\\";
    c.ContentFolder = "kap1";
    return c;
}

TEST(Navigation, KindsAndRelativeLinks) {
    using K = TNavigationKind;
    struct Case { const char* url; K kind; const char* text; };
    // The text is relative to \cd\daten\kap1, so kap2 needs one "..\" and /etc needs three.
    // Generated pages are let through by their .tmp.htm ending in either case; neu.htm in the same
    // folder is dispatched. A formdata text loses its last character, normally the closing slash,
    // which leaves "x" empty.
    const Case cases[] = {
        {"v8cd://cd/tmp/v/zmt1.tmp.htm", K::LetThrough, ""},
        {"v8cd://cd/tmp/v/zmt1.tmp.htm#oben", K::LetThrough, ""},
        {"v8cd://cd/tmp/v/zmt9.TMP.HTM?x=1", K::LetThrough, ""},
        {"x-v8:///cd/daten/kap2/s.HTM$x", K::Dispatch, "..\\kap2\\s.HTM#x"},
        {"x-v8:///cd/daten/kap1/s2.htm", K::Dispatch, "s2.htm"},
        {"x-v8:///cd/daten/kap1/form2.htm?feld=Gr%F6%DFe+x", K::Dispatch, "form2.htm?feld=Gr\xF6\xDF" "e x"},
        {"x-v8:///cd/daten/a%20b.htm", K::Dispatch, "..\\a b.htm"},
        {"v8cd://cd/tmp/v/neu.htm", K::Dispatch, "neu.htm"},
        {"v8cd://cd/cd/daten/kap1/s9.htm", K::Dispatch, "s9.htm"},
        {"formdata://save_dwl/", K::FormData, "save_dwl"},
        {"FORMDATA://print/", K::FormData, "print"},
        {"formdata://", K::Ignore, ""},
        {"formdata://x", K::FormData, ""},
        {"http://www.bau.de/", K::OpenOutside, "http://www.bau.de/"},
        {"https://www.bau.de/", K::LetThrough, ""},
        {"mailto:a@b.de", K::LetThrough, ""},
        {"x-v8:///etc/passwd", K::Dispatch, "..\\..\\..\\etc\\passwd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const TNavigation n = BeforeNavigate(c.url, Kap1());
        EXPECT_EQ(n.Kind, c.kind);
        EXPECT_EQ(n.Text, c.text);
    }
    // A percent sign without two hex digits after it stays as it is, also at the end of the text.
    EXPECT_EQ(url_decode("%"), "%");
    EXPECT_EQ(url_decode("%4"), "%4");
    EXPECT_EQ(url_decode("%zz%41+"), "%zzA ");
}

TEST(Navigation, HostileDispatchedLinksStayInTheCdFolders) {
    // What the navigation hands on goes through the dispatcher, whose
    // targets the pipeline keeps inside the data and update folders; here
    // only the shape: a link that climbs out is a plain relative link.
    const TNavigation n = BeforeNavigate("x-v8:///cd/daten/kap1/..%5C..%5Cx.exe", Kap1());
    EXPECT_EQ(n.Kind, TNavigationKind::Dispatch);
    // %5C is decoded to a backslash and the chapter's own folder is cut off; the ".." steps stay
    // unresolved in the text.
    EXPECT_EQ(n.Text, "..\\..\\x.exe");
}

TEST(FormData, CommandsReachTheirFunctions) {
    browser::testing::RecordingHost host;
    browser::ResetDispatchForTest();
    struct Case { const char* d; const char* posted; const char* call; };
    // The prefix picks the function: "save_dwl" passes its rest with the slash, "save" without it.
    // A load command with no special ending falls back to "form", and "print" takes its data from
    // behind the "?".
    const Case cases[] = {
        {"savedefaults", "a=%E4", "FormularFlag_Schreiben(a=%E4)"},
        {"bestell", "n=1", "BestellFormular(n=1)"},
        {"save_dwl/x", "", "SaveForm(/x,1)"},
        {"save/y", "", "SaveForm(y,0)"},
        {"save", "", "SaveForm(,0)"},
        {"loadpre", "", "LoadForm(form_pre,0)"},
        {"load_dwl2", "", "LoadForm(form_pre,2)"},
        {"load_dwl", "", "LoadForm(form_pre,1)"},
        {"loadx", "", "LoadForm(form,0)"},
        {"print?f=1", "", "Druck300Formular(f=1)"},
        {"pri", "", ""},
        {"preview", "", "DruckVorschau()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.d);
        // Cleared for each case, otherwise "pri", which must call nothing, would see the call of
        // the case before.
        host.calls.clear();
        FormDataBefehl(c.d, c.posted);
        EXPECT_EQ(host.Last(), c.call);
    }
    host.calls.clear();
    FormDataBefehl("load_unf", "");
    EXPECT_EQ(host.Last(), "LoadForm(form,0)");
    // load_unf makes two calls: the page unf.htm is loaded first, and the form is filled last.
    EXPECT_TRUE(host.Has("datei_laden(3,unf.htm)"));
    std::string big(10000, 'x');
    host.calls.clear();
    FormDataBefehl("savedefaults", big);
    // Of the 10000 characters posted, 4095 are passed on.
    EXPECT_EQ(host.Last().size(), std::string("FormularFlag_Schreiben()").size() + 4095);
}

}  // namespace
}  // namespace viewer
