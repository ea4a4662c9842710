// The address lists of the address edition between its settings file and
// the form store.
#include <gtest/gtest.h>

#include "memorysettings.h"
#include "viewer/adressen.h"
#include "viewer/druckdaten.h"

namespace viewer {
namespace {

// Section AddrN fills five slots from 150 + 5 * N: the mark first, then z1 to z4. So z2 of Addr2
// lands in 150 + 10 + 2 = 162.
TEST(Adressen, ReadIntoTheFormStoreAndWrittenBack) {
    testing::MemorySettings files;
    files.Set("rk35_cd.ini", "Addr0", "z1", "Berufsgenossenschaft Bau");
    files.Set("rk35_cd.ini", "Addr0", "z4", "10115 Berlin");
    files.Set("rk35_cd.ini", "Addr0", "flag", "1");
    files.Set("rk35_cd.ini", "Addr2", "z2", std::string(150, 'a'));
    files.Set("rk35_cd.ini", "Addr2", "flag", " 7");
    files.Set("rk35_cd.ini", "Addr3", "flag", "0");
    files.Set("rk35_cd.ini", "Addr3", "z1", "nicht gew\xE4hlt");
    files.Set("rk35_cd.ini", "Addr4", "zweifach", "1");
    std::vector<std::string> store(1000, "alt");
    Adressen_Lesen(files, store, 100);
    EXPECT_EQ(store[150], "x");
    EXPECT_EQ(store[151], "Berufsgenossenschaft Bau");
    EXPECT_EQ(store[152], "") << "missing lines become empty";
    EXPECT_EQ(store[154], "10115 Berlin");
    EXPECT_EQ(store[155], "") << "no flag: not chosen";
    EXPECT_EQ(store[160], "x") << "any number but 0 chooses";
    EXPECT_EQ(store[162], std::string(99, 'a')) << "cut to the slot width - 1";
    EXPECT_EQ(store[165], "");
    EXPECT_EQ(store[166], "nicht gew\xE4hlt");
    EXPECT_EQ(store[149], "x") << "the extra copy of the last section";
    // Slots 148 and 175 lie just outside the range 149 to 174 and must keep their old text.
    EXPECT_EQ(store[148], "alt");
    EXPECT_EQ(store[175], "alt");
    // What printing makes of it: recipient 0 twice, recipient 2.
    EXPECT_EQ(Druck300Seiten(true, store), (std::vector<int>{0, 0, 2}));

    // Recipient 0 is unmarked, recipient 4 (slot 150 + 20) is marked and named, and the extra copy
    // is dropped.
    store[150] = "";
    store[170] = "x";
    store[171] = "Neu";
    store[149] = "";
    testing::MemorySettings out;
    Adressen_Schreiben(out, store);
    // An unmarked recipient is written as "0" and keeps its address lines.
    EXPECT_EQ(out.Read("rk35_cd.ini", "Addr0", "flag", "?", 10), "0");
    EXPECT_EQ(out.Read("rk35_cd.ini", "Addr0", "z1", "?", 99), "Berufsgenossenschaft Bau");
    // The store keeps only "x", so the " 7" read earlier comes back as "1".
    EXPECT_EQ(out.Read("rk35_cd.ini", "Addr2", "flag", "?", 10), "1");
    EXPECT_EQ(out.Read("rk35_cd.ini", "Addr4", "flag", "?", 10), "1");
    EXPECT_EQ(out.Read("rk35_cd.ini", "Addr4", "z1", "?", 99), "Neu");
    EXPECT_EQ(out.Read("rk35_cd.ini", "Addr4", "zweifach", "?", 10), "0");
    // Five sections with a flag and four lines each, plus one "zweifach", make 26 writes.
    EXPECT_EQ(out.writes.size(), 5u * 5u + 1u);
    std::vector<std::string> again(1000);
    // The width of 1000 cuts nothing, so the round trip must give back each slot unchanged.
    Adressen_Lesen(out, again, 1000);
    for (size_t i = 149; i < 175; ++i) EXPECT_EQ(again[i], store[i]) << i;

    std::vector<std::string> small(10);
    Adressen_Lesen(files, small, 100);   // a store without the entries is left alone
    EXPECT_EQ(small, std::vector<std::string>(10));
}

}  // namespace
}  // namespace viewer
