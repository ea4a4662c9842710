// Posted form data and the form-data files.
#include <gtest/gtest.h>

#include "BROWSER/formular.h"
#include "BROWSER/tests/memoryprofil.h"

namespace browser {
namespace {

TEST(FormDaten, PostedPairs) {
    // Hex digits count in either case and "+" becomes a blank. "%zz" and the cut-off "%4" are no
    // valid escapes and stay as written.
    EXPECT_EQ(url_decode("a%2Bb+c%2bd%zz%4"), "a+b c+d%zz%4");
    EXPECT_EQ(ist_ziffer('f'), 15);
    EXPECT_EQ(ist_ziffer('G'), -1);
    // "rest" has no "=" and is dropped, while cb_2 is kept with an empty value.
    const auto pairs = form_wert("name=Meier&cb_1=1&cb_2=&rest");
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[0].Name, "name");
    EXPECT_EQ(pairs[0].Value, "Meier");
    EXPECT_EQ(pairs[2].Value, "");
    EXPECT_TRUE(form_wert("").empty());
    EXPECT_TRUE(form_wert("ohne_gleich").empty());
    std::string many;
    // 600 pairs are posted and the first 500 kept, so the last one is f499.
    for (int i = 0; i < 600; ++i) many += "f" + std::to_string(i) + "=" + std::to_string(i) + "&";
    const auto kept = form_wert(many);
    ASSERT_EQ(kept.size(), 500u);
    EXPECT_EQ(kept.back().Value, "499");
}

TEST(FormDaten, FileTextAndBack) {
    std::string text;
    ASSERT_TRUE(FormDatenText(form_wert("name=Meier&cb_a=1&cb_b=&cb_c=11"), text));
    // Only the values are written, in posted order. Fields named cb_ become a bare 1 or 0, and
    // only exactly "1" counts as set: "11" gives 0.
    EXPECT_EQ(text, "\"Meier\";1;0;0;");
    ASSERT_TRUE(FormDatenText(form_wert("a=sagt+%22ja%22&b=x%3By"), text));
    // Quotes delimit a field, so those inside a value become apostrophes and do not come back as
    // quotes. A semicolon within the quotes does not split the field.
    EXPECT_EQ(text, "\"sagt 'ja'\";\"x;y\";");
    EXPECT_EQ(FormDatenLesen(text), (std::vector<std::string>{"sagt 'ja'", "x;y"}));
    // A quote also ends an unquoted field, so b"c" gives two.
    EXPECT_EQ(FormDatenLesen("1;0;\"a\";b\"c\";"), (std::vector<std::string>{"1", "0", "a", "b", "c"}));

    // Damaged files: a missing closing quote, no separators, empty fields.
    EXPECT_EQ(FormDatenLesen("\"offen;1;2"), (std::vector<std::string>{"offen;1;2"}));
    EXPECT_EQ(FormDatenLesen(";;"), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(FormDatenLesen("\""), (std::vector<std::string>{""}));
    EXPECT_TRUE(FormDatenLesen("").empty());
    // Only 64,000 bytes are looked at.
    const std::string huge = "\"" + std::string(100000, 'x') + "\";1;";
    const auto fields = FormDatenLesen(huge);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].size(), kMaxFormDaten - 1);

    // A text that does not fit is refused, not cut.
    std::vector<TFormPaar> big(2, TFormPaar{"t", std::string(40000, 'y')});
    EXPECT_FALSE(FormDatenText(big, text));
    EXPECT_TRUE(text.empty());
}

TEST(FormDaten, ErrorsDefaultsAndNames) {
    EXPECT_EQ(GetFileErr(5), "Zugriff verweigert");
    EXPECT_EQ(GetFileErr(39), "Zuwenig Platz auf Zieldatentr\xE4ger");
    EXPECT_EQ(GetFileErr(12345), "unbekannter Fehler");
    EXPECT_EQ(DwlVorschlag(5, 3, 2004), "dwl_check_5-3-2004");
    testing::MemoryProfil ini;
    // The keys are the positions counted from 1; the posted names are not used, and the values are
    // stored decoded.
    FormularFlag_Schreiben(ini, "a=Meier&b=Hauptstr.+1");
    EXPECT_EQ(ini.Get("yf_cd.ini", "Formular", "1"), "Meier");
    EXPECT_EQ(ini.Get("yf_cd.ini", "Formular", "2"), "Hauptstr. 1");
}

}  // namespace
}  // namespace browser
