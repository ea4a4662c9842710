// The order form's quantities and link, the encoding of its values, and the
// link of the management-check comparison.
#include <gtest/gtest.h>

#include "BROWSER/bestellung.h"
#include "memoryprofil.h"

namespace browser {
namespace {

TEST(Bestellung, QuantitiesAddUpIntoOneLink) {
    testing::MemoryProfil ini;
    ini.Write("yf_cd.ini", "Formular", "1", "Meier & Sohn");
    ini.Write("yf_cd.ini", "Formular", "2", "a=b#c?d+e%f");
    TBestellung b;
    EXPECT_EQ(b.Formular("5=on&7=3", ini), "bestell\\bestell.htm?Meier%20%26%20Sohn&a%3Db%23c%3Fd%2Be%25f&&&&&&best_anf&5=1&7=3");
    const std::string again = b.Formular("5=2&5=on", ini);
    EXPECT_EQ(again.substr(again.size() - 16), "best_anf&5=2&7=3");
    EXPECT_EQ(b.Menge(5), 2);
    // Numbers outside 0..999 count as 0, which a post never sets.
    b.Formular("1000=4&-3=2&0=9&x=1&999=1", ini);
    EXPECT_EQ(b.Menge(0), 0);
    EXPECT_EQ(b.Menge(999), 1);
    EXPECT_EQ(b.Formular("LOESCHFLAG=1", ini), "");
    EXPECT_EQ(b.Menge(5), 0);
}

TEST(Bestellung, TheWholeQueryIsCarried) {
    testing::MemoryProfil ini;
    TBestellung b;
    std::string posted;
    for (int n = 1; n < 200; ++n) posted += std::to_string(n) + "=" + std::to_string(n) + "&";
    const std::string link = b.Formular(posted, ini);
    EXPECT_GT(link.size(), 1000u);
    EXPECT_EQ(link.substr(link.size() - 8), "&199=199");
}

TEST(Bestellung, UrlEncoding) {
    EXPECT_EQ(url_kodieren("Dr. Meier_Bau"), "Dr%2E%20Meier%5FBau");
    EXPECT_EQ(url_kodieren("%&=#?+"), "%25%26%3D%23%3F%2B");
    EXPECT_EQ(url_kodieren("\xE4\r\n"), "\xE4%0D%0A");
}

TEST(Vergleich, CountsAndHeadFields) {
    const std::string link = VergleichLink({"\"ggr\";\"weg\";\"Bau. GmbH\";\"Halle\";\"2024\";", "\"y\";\"x\";\"A\";\"B\";\"C\";"});
    EXPECT_EQ(link, "vergleich-erg.htm?1_0_2_Bau%2E%20GmbH_Halle_2024&0_1_0_A_B_C");
    // A file without a leading quote starts at its first character.
    EXPECT_EQ(VergleichLink({"xyz;x"}), "vergleich-erg.htm?0_1_0___");
}

}  // namespace
}  // namespace browser
