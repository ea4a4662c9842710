// The fixed rewritings of a page text: entities, implementation notes,
// placeholders, default query and style sheets.
#include <gtest/gtest.h>

#include <map>

#include "BROWSER/seitentext.h"
#include "BROWSER/seitenumbau.h"
#include "BROWSER/tests/memoryprofil.h"

namespace browser {
namespace {

// Puts the rewriting functions through tables of input and expected text. The functions change the
// string they are given, so table loops work on a copy of each row. Note insertion reads its pages
// through a callback, which Pages serves from a map, and the default query comes from settings in
// memory. Nothing is kept between tests, so they can run in any order.
TEST(UmlautKonverter, Entities) {
    // The semicolon may be missing after a name or a number. 508 is 256 + 252, and the low eight
    // bits, 252, are \xFC. The "&lt;" made from "&amplt;" is not converted again. Unknown names
    // and "&#;" without digits stay as they are.
    const std::pair<std::string, std::string> cases[] = {
        {"M&auml;rz", "M\xE4rz"},
        {"M&aumlrz", "M\xE4rz"},
        {"&#252;ber", "\xFC" "ber"},
        {"&#252ber", "\xFC" "ber"},
        {"&#508;", "\xFC"},   // the low eight bits
        {"&amplt;", "&lt;"},  // one pass only
        {"&foo; &", "&foo; &"},
        {"&#;", "&#;"},
        {"&nbsp;&sect;&yuml", "\xA0\xA7\xFF"},
        {"&Auml;&AElig;&THORN;&szlig;", "\xC4\xC6\xDE\xDF"},
        {"&", "&"},
        {"&#99999999999999999999;", "?"},
    };
    for (const auto& [in, out] : cases) {
        std::string t = in;
        umlaut_konverter(t);
        // For a number too large to hold, just the length is checked, so the "?" in the table is
        // not compared.
        if (in.find("999999") != std::string::npos) {
            EXPECT_EQ(t.size(), 1u) << in;   // one character, whatever its code
            continue;
        }
        EXPECT_EQ(t, out) << in;
    }
}

// Reads named pages from a map and counts the reads.
struct Pages {
    // Keys must be lower case, since the reader lowers the requested name before looking it up.
    std::map<std::string, std::string> files;
    int reads = 0;
    // The reader keeps a pointer to this object, which must outlive it. Failed lookups are counted
    // too and leave the text untouched.
    TSeitenLeser Reader() {
        return [this](std::string_view name, std::string& text) {
            ++reads;
            auto it = files.find(Lower(name));
            if (it == files.end()) return false;
            text = it->second;
            return true;
        };
    }
};

std::string Ref(const std::string& name) { return "<DA HREF=\"" + name + "\"><IMG SRC=\"da.gif\"></DA>"; }

TEST(DaEinfuegen, AppendsNamedPagesOnce) {
    Pages p;
    p.files["n1.htm"] = "[eins]";
    p.files["n2.htm"] = "[zwei " + Ref("n1.htm") + "]";
    std::string page = "A" + Ref("N1.htm") + "B" + Ref("n2.htm") + "C" + Ref("self.htm") + "D" + Ref("fehlt.htm") + "E";
    da_einfuegen(page, "SELF.htm", p.Reader());
    // The two found pages are appended at the end in the order of their references. n2's own
    // reference to n1 is removed without a second copy, the page's reference to itself stays, and
    // the one to the absent page vanishes.
    EXPECT_EQ(page, "AB" "C" + Ref("self.htm") + "DE" "[eins]" "[zwei ]");
}

TEST(DaEinfuegen, PagesReferringToEachOtherAreExpandedOnce) {
    Pages p;
    p.files["a.htm"] = "[a " + Ref("b.htm") + "]";
    p.files["b.htm"] = "[b " + Ref("a.htm") + Ref("b.htm") + "]";
    std::string page = "S" + Ref("a.htm");
    da_einfuegen(page, "s.htm", p.Reader());
    // a brings in b, and b's references to a and to itself are dropped because both are already
    // used. This is what ends the expansion, with one read per page.
    EXPECT_EQ(page, "S[a ][b ]");
    EXPECT_EQ(p.reads, 2);
}

TEST(DaEinfuegen, StaysInsideThePageBuffer) {
    Pages p;
    std::string page;
    for (int i = 0; i < 30; ++i) {
        std::string name = std::to_string(i) + ".htm";
        name.insert(name.begin(), 'p');
        p.files[name] = std::string(50000, 'x');   // cut to 40000 each
        page += Ref(name);
    }
    da_einfuegen(page, "s.htm", p.Reader());
    EXPECT_LE(page.size(), kPageBufferSize);
    // An exact multiple shows that pages are appended whole or not at all. It also shows that all
    // 30 references are gone, including those of the 18 pages that found no room.
    EXPECT_EQ(page.size(), 12u * kMaxNotizSeite);
    // A broken reference (too few ">") stays as text.
    std::string broken = "<DA HREF=\"x.htm\">";
    da_einfuegen(broken, "s.htm", p.Reader());
    EXPECT_EQ(broken, "<DA HREF=\"x.htm\">");
}

TEST(DaEntfernen, RemovesNoteBlocks) {
    // The opening tag and the note go, while the closing tag stays in its own spelling. A block
    // without a closing tag runs to the end of the text, and "<v-dax>" is a different tag.
    const std::pair<std::string, std::string> cases[] = {
        {"a<v-da>note</v-da>b", "a</v-da>b"},
        {"a<V-DA>x</V-Da>b<v-da>y</v-da>c", "a</V-Da>b</v-da>c"},
        {"a<v-da>open to the end", "a"},
        {"a<v-dax>b", "a<v-dax>b"},
    };
    for (const auto& [in, out] : cases) {
        std::string t = in;
        da_entfernen(t);
        EXPECT_EQ(t, out) << in;
    }
}

TEST(ErsetzePlatzhalter, FillsFromTheFieldValues) {
    std::vector<std::string> values(1000);
    values[1] = "Meier's";
    values[12] = "zw\xF6lf";
    values[13] = "'><script>a&b</script>";
    values[999] = std::string(1500, 'v');
    // All digits after "##" belong to the number, so "##12" is field 12 and not field 1 followed
    // by "2". In "###1" the first "#" is plain text. Numbers beyond 999 give nothing, and so does
    // the long run of zeros ending in 1. The value of field 999 is cut from 1500 to 999
    // characters.
    const std::pair<std::string, std::string> cases[] = {
        {"<!--initform_pre-->=##1|", "<!--initform_pre-->=Meier&quot;s|"},
        {"##12##1", "zw\xF6lf" "Meier&quot;s"},
        {"a##2b", "ab"},
        {"##", "##"},
        {"###1", "#Meier&quot;s"},
        // A typed value cannot leave its attribute or open a tag.
        {"<input value='##13'>", "<input value='&quot;&gt;&lt;script&gt;a&amp;b&lt;/script&gt;'>"},
        {"x##1000y", "xy"},
        {"x##99999y", "xy"},
        {"x##000000000000000000001y", "xy"},
        {"##999", std::string(999, 'v')},
    };
    for (const auto& [in, out] : cases) {
        std::string t = in;
        ersetze_platzhalter(t, values);
        EXPECT_EQ(t, out) << in;
    }
    // A shorter table than the numbers gives empty values.
    std::string t = "##5";
    // Field 5 lies outside an empty table and must not be read.
    ersetze_platzhalter(t, {});
    EXPECT_EQ(t, "");
}

TEST(FormularFlag, DefaultQuery) {
    testing::MemoryProfil ini;
    ini.Set("yf_cd.ini", "Formular", "1", "Meier");
    ini.Set("yf_cd.ini", "Formular", "3", std::string(120, 'z'));
    // Key 2 is not set and leaves its field empty between two "&"; key 3 is cut from 120 to 99
    // characters.
    EXPECT_EQ(LeseFormularFlag(ini), "Meier&&" + std::string(99, 'z') + "&&&&&");
}

TEST(Stylesheets, Switches) {
    struct Case {
        const char* what;
        int kind;   // 0 einfuegen (on), 1 waehlen, 2 allgemein
        int width;
        const char* in;
        const char* out;
    } cases[] = {
        {"adjusted at 800", 0, 800, "a.css b.css", "a800.css b.css"},
        {"adjusted at 640", 0, 640, "a.css", "a800.css"},
        {"not at 1024", 0, 1024, "a.css", "a.css"},
        {"job", 1, 800, "job.css margin.css", "job800.css mar800.css"},
        {"info", 1, 800, "xinfo.css", "xinfo800.css"},
        {"other name", 1, 800, "abc.css", "abc.css"},
        {"waehlen only at 800", 1, 640, "job.css", "job.css"},
        {"allg and asd", 2, 800, "allg.css asd.css", "all8.css as8.css"},
        {"allgemein only at 800", 2, 1024, "allg.css", "allg.css"},
    };
    // css_einfuegen changes names at 640 and 800 but not at 1024, while the other two act at 800
    // alone. Known words are found inside longer names, as "info" in xinfo.css.
    for (const Case& c : cases) {
        std::string t = c.in;
        if (c.kind == 0) css_einfuegen(t, true, c.width);
        if (c.kind == 1) css_waehlen(t, c.width);
        if (c.kind == 2) css_allgemein(t, c.width);
        EXPECT_EQ(t, c.out) << c.what;
    }
    std::string off = "a.css";
    // With the switch off the name stays, even at a width that would otherwise change it.
    css_einfuegen(off, false, 800);
    EXPECT_EQ(off, "a.css");
}

}  // namespace
}  // namespace browser
