// Restructure definitions and the table's restructure: the size rules of a
// field definition, names refused twice, a primary index moved first, and
// the data pool's reorganisation (every field kept, ID primary, OZ
// case-insensitive, encrypted with the session password).
#include "componentfixture.h"

namespace componenttest {
namespace {

// Adds nothing to ComponentTest. It only gives the table tests a suite name of their own, while
// the size test is a plain TEST because its definitions are made without a table.
class RestructureTest : public ComponentTest {};

TEST(RestructureDefs, TheSizeMustSuitTheType) {
    using enum TFieldType;
    struct TCase {
        TFieldType type;
        int size;
        bool fits;
    };
    // Strings pass from 1 to 250 and ftBCD passes at 32 but not at 33. ftInteger takes no size at
    // all, so 4 is refused and only 0 fits.
    const TCase cases[] = {
        {ftString, 0, false}, {ftString, 1, true},   {ftString, 250, true}, {ftString, 251, false},
        {ftBytes, 10, true},  {ftFixedChar, 251, false}, {ftBCD, 32, true}, {ftBCD, 33, false},
        {ftInteger, 0, true}, {ftInteger, 4, false}, {ftMemo, 0, true},     {ftVarBytes, 0, false},
    };
    TRestructureFieldDefs defs(nullptr);
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.type)) + "/" + std::to_string(c.size));
        // One list serves all cases, and Add takes the name F again at size 250 after size 1, so a
        // repeated field name is no reason for a refusal here.
        const std::string message = MessageOf([&] { defs.Add("F", c.type, c.size, false, 1); });
        // The literal is split before the last letter because a hex escape swallows every hex
        // digit after it: \xDFe would be read as one character that is too large.
        EXPECT_EQ(message, c.fits ? "" : "Ung\xFCltige Feldgr\xF6\xDF" "e");
    }
    EXPECT_EQ(MessageOf([&] { defs.Find("NICHTDA"); }), "Das Feld 'NICHTDA' wurde nicht gefunden");
}

TEST_F(RestructureTest, TheReorganisationKeepsEveryRowAndAddsTheIndexes) {
    {
        TKorundTable& t = CreateCatalogue("GK900001", /*indexes=*/false);
        t.Open();
        // The rows go in with falling IDs, 900001000005 down to 900001000001, so the first row by
        // ID is not the first one inserted.
        for (int i = 5; i >= 1; --i)
            AppendEntry(t, "90000100000" + std::to_string(i), "0", "0" + std::to_string(i), "Eintrag " + std::to_string(i));
        t.Close();
    }
    TKorundTable& t = Table("GK900001");
    t.SetExclusive(true);
    // The definitions start from the table's present fields, so the restructure carries all of
    // them over. The indexes are stated anew after the Clear.
    t.RestructureFieldDefs().Update();
    t.RestructureIndexDefs().Clear();
    t.RestructureIndexDefs().Add("OZ", "OZ", platform::db::ixCaseInsensitive, 1);
    t.RestructureIndexDefs().Add("ID", "ID", platform::db::ixPrimary, 1);  // added last, passed first
    // Starts at -1 so that a handler that is never called cannot pass for a progress value.
    int progress = -1;
    t.OnRestructureProgress = [&](TKorundTable&, uint16_t percent) { progress = percent; };
    DefaultSession().AddPassword("zwoelf-zeichen");
    t.RestructureTable(0, 0, 0, 0, /*encrypted=*/true, "zwoelf-zeichen", "", 512, -1, "", {}, "", "",
                       /*noBackup=*/true);
    EXPECT_EQ(progress, 100);
    t.SetExclusive(false);
    t.SetIndexName("ID");
    t.Open();
    EXPECT_EQ(t.RecordCount(), 5);
    EXPECT_EQ(t.FieldByName("ID").AsString(), "900001000001");
    t.SetIndexName("OZ");
    t.Last();
    EXPECT_EQ(t.FieldByName("TEXTDAT").AsString(), "Eintrag 5");
    // Clearing the updated mark makes Update read the indexes from the restructured table instead
    // of keeping an older list.
    t.IndexDefs().SetUpdated(false);
    t.IndexDefs().Update();
    ASSERT_EQ(t.IndexDefs().Count(), 2);
    // ID was added second but stands at position 0, because the primary index goes ahead of the
    // others.
    EXPECT_TRUE(t.IndexDefs()[0].Options & platform::db::ixPrimary);
    EXPECT_EQ(t.IndexDefs()[1].Name, "OZ");
    t.Close();
    // Without the password the encrypted table does not open.
    DefaultSession().RemoveAllPasswords();
    EXPECT_EQ(EngineCodeOf([&] { t.Open(); }), KORUND_NOTSUFFTABLERIGHTS);
    // Index names are compared without regard to case. The OZ added before the restructure is
    // still in the list, so oz collides with it.
    EXPECT_EQ(MessageOf([&] {
                  t.RestructureIndexDefs().Add("oz", "OZ", 0, 1);
              }),
              "Doppelter Indexname 'oz'");
}

TEST_F(RestructureTest, UpdateReadsOnceUntilThePropertiesChange) {
    CreateCatalogue("GK900002");
    CreateCatalogue("RG900002", false);
    TKorundTable& t = Table("GK900002");
    t.RestructureFieldDefs().Update();
    // The description serves as a marker: a second reading of the table would wipe it, so its
    // survival shows that Update kept the list.
    t.RestructureFieldDefs().Items(0).Description = "kept";
    t.RestructureFieldDefs().Update();
    EXPECT_EQ(t.RestructureFieldDefs().Items(0).Description, "kept");
    t.SetTableName("RG900002");
    t.RestructureFieldDefs().Update();
    // The new table name made the list stale, so Update read the fields again and the marker is
    // gone.
    EXPECT_EQ(t.RestructureFieldDefs().Items(0).Description, "");
    // Without index definitions the table keeps the default primary index.
    t.SetExclusive(true);
    t.RestructureIndexDefs().Clear();
    t.RestructureTable(0, 0, 0, 0, false, "", "", 512, -1, "", {}, "", "", true);
    t.SetExclusive(false);
    t.IndexDefs().SetUpdated(false);
    t.IndexDefs().Update();
    // The default primary index is not listed among the index definitions, hence 0 and not 1.
    EXPECT_EQ(t.IndexDefs().Count(), 0);
}

}  // namespace
}  // namespace componenttest
