// Restructuring a table: every row is kept whichever way the new definition
// is reached (definitions only, indexes rebuilt, a full copy with values
// converted), losses are asked for where values are cut or fields dropped,
// a stop leaves the table as it was, backups are kept or not as asked (and
// never readable for a table that became encrypted), and a move of the new
// files that fails loses nothing.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "engine/cursor/tests/cursorfixture.h"
#include "engine/storage/filelist.h"
#include "engine/storage/workclaims.h"
#include "platform/os/faultpoints.h"

using namespace korund;
using namespace korund::cursortest;

namespace {

// 1 ID auto-increment, 2 CODE string 20 (primary), 3 MENGE integer, 4 PREIS
// float, 5 TEXT string 40, 6 NOTIZ memo; "ByMenge" on MENGE; text index on
// TEXT and NOTIZ.
TTableDefinition Baustoffe() {
    // Field numbers start at 1 while the Fields vector starts at 0, so the tests reach TEXT, field
    // 5, as Fields[4]. The index definitions and the text index name fields by number, not by
    // position in the vector.
    TTableDefinition def;
    def.Fields = {Field("ID", ftInteger, 0, fstAutoInc), Field("CODE", ftString, 20), Field("MENGE", ftInteger),
                  Field("PREIS", ftFloat),   Field("TEXT", ftString, 40),   Field("NOTIZ", ftBlob, 0, fstMemo)};
    def.Primary = Index("", {2}, true);
    def.Secondaries = {Index("ByMenge", {3})};
    def.TextIndex.FieldNumbers[0] = 5;
    def.TextIndex.FieldNumbers[1] = 6;
    return def;
}

// What a test expects of one record. The ID is left out because the maps that hold rows use the
// record id as their key. The defaulted comparison lets whole maps be compared with EXPECT_EQ,
// prices included, without a tolerance.
struct Row {
    std::string Code;
    int32_t Menge = 0;
    double Preis = 0;
    std::string Text;
    std::string Notiz;
    bool operator==(const Row&) const = default;
};

// One word holds a byte outside ASCII, so conversion, memo and text index code sees such a
// character too. The hex escape ends before the s, which is no hex digit; a following letter from
// a to f would be swallowed by it.
const char* const Words[] = {"Kran", "Leiter", "Dach", "Ger\xFCst", "Kante", "Absturz", "Zaun", "Rinne"};

// Fill builds the table and the expected rows, Restructure changes the table and records the
// questions and progress, and Read fetches the rows back for comparison. Each of these takes its
// own cursor from NewCursor and gives it up again, so no open cursor stands in the way of the next
// exclusive access.
class RestructureTest : public TableTest {
protected:
    // 400 rows, every fifth deleted again; values past the limits of the
    // narrower types of the retyping tests in some rows.
    void Fill() {
        Create("BAU", Baustoffe());
        TDataCursor& c = NewCursor("BAU");
        c.Open();
        // The fixed seed gives the same sequence of numbers in every run. Eight words in two
        // places make at most 64 different texts, so 400 rows are certain to hold equal ones,
        // which the tests of unique indexes rely on.
        std::mt19937 rng(7);
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        for (int i = 0; i < 400; ++i) {
            Row r;
            // A long code such as C1007-LANGER-CODE has 17 characters: it fits the 20 of the
            // original field and is cut by a field of 10.
            r.Code = "C" + std::to_string(1000 + i) + (i % 7 == 0 ? "-LANGER-CODE" : "");
            // Multiples of 11 give values from 40000 up, beyond the 32767 of a small integer. The
            // others reach at most 399 * 3 = 1197 and fit.
            r.Menge = i % 11 == 0 ? 40000 + i : i * 3;
            // Multiples of 1.25 are exact in binary and short as decimal text, so a price can go
            // through a string field and still compare equal.
            r.Preis = i * 1.25;
            r.Text = std::string(Words[rng() % 8]) + " " + Words[rng() % 8];
            r.Notiz = i % 3 == 0 ? std::string() : std::string(Words[rng() % 8]) + " am " + Words[rng() % 8];
            c.InitRecord(rec.data());
            c.PutFieldString(2, rec.data(), r.Code);
            c.PutFieldInt(3, rec.data(), r.Menge);
            c.PutField(4, rec.data(), &r.Preis);
            c.PutFieldString(5, rec.data(), r.Text);
            // An empty memo is not written at all; the field stays as InitRecord left it, and Read
            // is expected to return an empty string for it.
            if (!r.Notiz.empty()) PutMemo(c, 6, rec.data(), r.Notiz);
            c.AppendRecord(rec.data());
            // AppendRecord puts the new record id into the buffer, so the id can only be read
            // after the call.
            rows[le::I32(rec.data() + SlotRecordId)] = r;
        }
        c.SetToBegin();
        int i = 0;
        while (c.GetNextRecord(rec.data()) == 0) {
            // The first row walked goes, then the sixth, the eleventh and so on. The counter also
            // runs for deleted rows, and the gaps left behind mean that a copy cannot simply
            // number the records anew without being noticed.
            if (i++ % 5 != 0) continue;
            rows.erase(le::I32(rec.data() + SlotRecordId));
            c.DeleteRecord(rec.data());
        }
        c.Close();
        cursors.clear();
    }
    // The rows by record id, read by field name.
    std::map<int32_t, Row> Read(const std::string& password = {}) {
        // The password is in the session only while this method reads. It is taken out again
        // below, so a later check that the table cannot be opened without it still means
        // something.
        if (!password.empty()) session->AddPassword(password);
        TDataCursor& c = NewCursor("BAU");
        c.Open();
        std::map<int32_t, Row> got;
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        c.SetToBegin();
        // FieldNumber gives 0 for a name the table does not have. Each block below is then skipped
        // and the member of Row keeps its default, so the same method reads tables whose fields
        // were dropped.
        auto field = [&](const char* name) { return c.FieldNumber(name); };
        while (c.GetNextRecord(rec.data()) == 0) {
            Row r;
            if (int f = field("CODE")) r.Code = c.GetFieldString(f, rec.data());
            if (int f = field("MENGE")) {
                // A small integer fills only two bytes, so it is fetched into a 16-bit variable
                // and widened from there, sign included.
                if (c.FieldDescriptor(f).FieldType == ftSmallInt) {
                    int16_t v = 0;
                    c.GetField(f, rec.data(), reinterpret_cast<uint8_t*>(&v));
                    r.Menge = v;
                } else {
                    r.Menge = c.GetFieldInt(f, rec.data());
                }
            }
            if (int f = field("PREIS")) c.GetField(f, rec.data(), reinterpret_cast<uint8_t*>(&r.Preis));
            if (int f = field("TEXT")) r.Text = c.GetFieldString(f, rec.data());
            if (int f = field("NOTIZ")) r.Notiz = GetMemo(c, f, rec.data());
            got[le::I32(rec.data() + SlotRecordId)] = r;
        }
        c.Close();
        // This removes the cursor made above and leaves those a test may still hold. The reference
        // c must not be used after it.
        cursors.pop_back();
        if (!password.empty()) session->RemovePassword(password);
        return got;
    }
    // One question put to the call-back. The context is the name of the field or index concerned,
    // copied into a string because the call-back only receives a view.
    struct Asked {
        TDataLossCause Cause;
        std::string Context;
    };
    // Restructures with a call-back that records the questions and answers
    // with the given flags.
    void Restructure(const TRestructureDefinition& r, bool go = true, bool stopAsking = false) {
        // The cursor is exclusive and stays closed, as RestructureTable demands. Questions and
        // progress are added to what earlier calls left, so a test that counts them over several
        // calls clears the lists itself. If RestructureTable throws, the cursor stays in the list
        // and the caller has to clear it.
        TDataCursor& c = NewCursor("BAU", /*exclusive=*/true);
        c.DataLostCallback = [&, go, stopAsking](TDataCursor&, TDataLossCause cause, std::string_view context,
                                                 bool& goOn, bool& stop) {
            asked.push_back({cause, std::string(context)});
            // With go false the restructuring is given up, but the call returns normally instead
            // of throwing; tests see the stop from the state of the table.
            goOn = go;
            stop = stopAsking;
        };
        c.RestructureProgressCallback = [&](TDataCursor&, uint16_t percent) { progress.push_back(percent); };
        c.RestructureTable(r);
        EXPECT_FALSE(c.IsOpen());
        cursors.pop_back();
    }
    int AskedFor(TDataLossCause cause, const std::string& context) const {
        return static_cast<int>(std::count_if(asked.begin(), asked.end(), [&](const Asked& a) {
            return a.Cause == cause && a.Context == context;
        }));
    }
    // The files of a folder, but for empty journals (one stays beside a
    // table between its commits) and this program's list of its work files.
    std::vector<std::string> FilesIn(const std::string& dir) const {
        // The order of a directory iterator is unspecified, hence the sort: two listings can be
        // compared as vectors. A journal with content does count, so unfinished work left behind
        // shows up as a difference.
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().extension() != WorkClaimExt && (e.path().extension() != ".JNL" || e.file_size() > 0))
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The text index agrees with the records for every word.
    void ExpectTextIndexAgrees() {
        // The texts are read once through the records, and for each word the set found by
        // searching them directly is the reference for the set found through the index. Both sets
        // hold record numbers, not record ids.
        TDataCursor& c = NewCursor("BAU");
        c.Open();
        const int text = c.FieldNumber("TEXT");
        std::map<int32_t, std::string> texts;
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        c.SetToBegin();
        while (c.GetNextRecord(rec.data()) == 0) texts[c.GetRecordNumber()] = c.GetFieldString(text, rec.data());
        for (const char* w : Words) {
            // A stop word is not looked up in the index, so it is left out of the comparison. With
            // the stop words am and Kran set, Kran is skipped here.
            if (c.IsTextIndexStopWord(w)) continue;
            std::set<int32_t> scan;
            for (const auto& [n, t] : texts)
                if (c.TextSearch(static_cast<uint16_t>(text), w, t)) scan.insert(n);
            EXPECT_EQ(ThroughIndex(c, static_cast<uint16_t>(text), w, 0), scan) << w;
        }
        c.Close();
        cursors.pop_back();
    }

    // The expected content of the table by record id, filled by Fill and treated by the tests as
    // the state before a restructuring.
    std::map<int32_t, Row> rows;
    // The questions in the order they were asked, across all calls of Restructure since the last
    // clear.
    std::vector<Asked> asked;
    // The percentages reported, in order and across calls as well.
    std::vector<uint16_t> progress;
};

}  // namespace

TEST_F(RestructureTest, ANewNameOrDescriptionRewritesOnlyTheDefinitions) {
    Fill();
    TRestructureDefinition r = Same(Baustoffe());
    // The field keeps its number 5, and it is the number that ties it to the old field. That makes
    // this a renaming and not a dropped field plus a new one.
    r.Table.Fields[4].Name = "BESCHREIBUNG";
    r.Table.Fields[4].Description = "Kurztext";
    r.Table.Description = "Baustoffe";
    Restructure(r);
    EXPECT_FALSE(Exists("BAU.DBK"));
    EXPECT_FALSE(Exists("BAU.IBK"));
    // A single report of 100 and no backup files: neither the records nor the indexes were written
    // anew.
    EXPECT_EQ(progress, std::vector<uint16_t>{100});
    TDataCursor& c = NewCursor("BAU");
    c.Open();
    EXPECT_EQ(c.FieldNumber("BESCHREIBUNG"), 5);
    EXPECT_EQ(c.FieldDescriptor(5).Description, "Kurztext");
    EXPECT_EQ(c.Table()->GetDescription(), "Baustoffe");
    c.Close();
    cursors.clear();
    std::map<int32_t, Row> expected = rows;
    std::map<int32_t, Row> got;
    {
        // Read looks for a field called TEXT, which no longer exists under that name, so the texts
        // are fetched by field number here.
        TDataCursor& d = NewCursor("BAU");
        d.Open();
        std::vector<uint8_t> rec = d.NewRecordBuffer();
        d.SetToBegin();
        while (d.GetNextRecord(rec.data()) == 0) got[le::I32(rec.data() + SlotRecordId)].Text = d.GetFieldString(5, rec.data());
    }
    // The sizes are compared first because got[id] below would quietly create an empty entry for a
    // record that did not arrive.
    ASSERT_EQ(got.size(), expected.size());
    for (const auto& [id, row] : expected) EXPECT_EQ(got[id].Text, row.Text);
}

TEST_F(RestructureTest, IndexesAddedAndDroppedAreRebuiltFromTheRecords) {
    Fill();
    // One change to the definition and the number of secondary indexes expected after it. All four
    // changes leave the record layout alone, so only the index file has to be replaced.
    struct Case {
        const char* name;
        std::function<void(TRestructureDefinition&)> change;
        int secondaries;
    };
    const Case cases[] = {
        {"added", [](TRestructureDefinition& r) { r.Table.Secondaries.push_back(Index("ByPreis", {4})); }, 2},
        {"dropped", [](TRestructureDefinition& r) { r.Table.Secondaries.clear(); }, 0},
        {"changed", [](TRestructureDefinition& r) { r.Table.Secondaries = {Index("ByMenge", {3, 4}, false, icFull)}; }, 1},
        {"stop words", [](TRestructureDefinition& r) { r.TextIndex.StopWords = std::vector<std::string>{"am", "Kran"}; }, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TRestructureDefinition r = Same(Baustoffe());
        k.change(r);
        progress.clear();
        Restructure(r);
        // The old index file is kept as a backup, while the data file has none because it was not
        // replaced.
        EXPECT_TRUE(Exists("BAU.IBK"));
        EXPECT_FALSE(Exists("BAU.DBK"));
        EXPECT_EQ(Read(), rows);
        EXPECT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 100);
        TDataCursor& c = NewCursor("BAU");
        c.Open();
        // The count covers the secondary indexes only; the primary index is selected as 0. The
        // unchanged definition therefore gives 1.
        EXPECT_EQ(c.GetIndexCount(), k.secondaries);
        // Every index walks every row in its order.
        for (int i = 1; i <= c.GetIndexCount(); ++i) {
            c.SelectIndex(static_cast<uint8_t>(i));
            EXPECT_EQ(c.GetRecordCount(), static_cast<int32_t>(rows.size()));
        }
        c.SelectIndex(0);
        if (k.secondaries == 2) {
            c.SetIndexName("ByPreis");
            std::vector<uint8_t> rec = c.NewRecordBuffer();
            // The lowest price is 0, so -1 lets the first record pass whatever it is. After that
            // the prices must never fall, which shows that the new index sorts by value.
            double last = -1;
            c.SetToBegin();
            while (c.GetNextRecord(rec.data()) == 0) {
                double p = 0;
                c.GetField(4, rec.data(), reinterpret_cast<uint8_t*>(&p));
                EXPECT_GE(p, last);
                last = p;
            }
        }
        c.Close();
        // The cursor has to go before the next restructuring, which needs the table for itself.
        cursors.clear();
        ExpectTextIndexAgrees();
        // Put the table back as it was for the next case.
        Restructure(Same(Baustoffe()));
    }
    // The stop words of the last case came back to the defaults, and the
    // index agrees again.
    ExpectTextIndexAgrees();
}

TEST_F(RestructureTest, AUniqueIndexOverEqualValuesDeletesTheLaterRecordOnlyWhenAllowed) {
    Fill();
    TRestructureDefinition r = Same(Baustoffe());
    r.Table.Secondaries.push_back(Index("ByText", {5}, /*unique=*/true));
    // Stopped: the index file comes back, nothing is deleted.
    Restructure(r, /*go=*/false);
    // The answer to the first refused record ends the work, so there is exactly one question
    // although many texts occur more than once.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Cause, TDataLossCause::dlKeyViolation);
    EXPECT_EQ(asked[0].Context, "ByText");
    // A backup here would mean that the old index file had been moved aside and not moved back.
    EXPECT_FALSE(Exists("BAU.IBK"));
    EXPECT_EQ(Read(), rows);
    {
        TDataCursor& c = NewCursor("BAU");
        c.Open();
        EXPECT_EQ(c.GetIndexCount(), 1);
        c.Close();
        cursors.clear();
    }
    // Allowed: of each text only the first record in slot order stays.
    asked.clear();
    r.NoBackup = true;
    Restructure(r, /*go=*/true);
    EXPECT_FALSE(Exists("BAU.IBK"));
    std::map<std::string, int32_t> first;
    // The map is walked by ascending id and emplace ignores a key it already has, so the lowest id
    // of each text is noted. If ids 3 and 9 share a text, 3 is noted and 9 is expected to go.
    for (const auto& [id, row] : rows) first.emplace(row.Text, id);
    std::map<int32_t, Row> kept;
    for (const auto& [text, id] : first) kept[id] = rows[id];
    // Each refused record is asked about once, so the questions must number exactly the records
    // lost.
    EXPECT_EQ(static_cast<size_t>(AskedFor(TDataLossCause::dlKeyViolation, "ByText")), rows.size() - kept.size());
    EXPECT_EQ(Read(), kept);
    ExpectTextIndexAgrees();
    TDataCursor& c = NewCursor("BAU");
    c.Open();
    EXPECT_EQ(c.GetRecordCount(), static_cast<int32_t>(kept.size()));
    // An index that was there before must have lost the deleted records too, or its count would
    // differ from that of the table.
    c.SetIndexName("ByMenge");
    EXPECT_EQ(c.GetRecordCount(), static_cast<int32_t>(kept.size()));
}

// Two new unique indexes at once: a record refused by one of them gives the
// other no key, so a later record with that key stays; in place and through
// a copy into a new table (a field changes its type), where the indexes are
// built after every record is in.
TEST_F(RestructureTest, ARecordRefusedByOneNewUniqueIndexTakesNoKeyOfTheOther) {
    // The table is created afresh in each round, since the first round has already removed records
    // and added indexes.
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "in place");
        asked.clear();
        {
            TDataCursor created(database);
            created.SetTableName("BAU");
            created.SetExclusive(true);
            created.CreateTable(Baustoffe(), /*overwrite=*/true, true, {});
        }
        {
            TDataCursor& c = NewCursor("BAU");
            c.Open();
            std::vector<uint8_t> rec = c.NewRecordBuffer();
            const struct {
                const char* Code;
                int32_t Menge;
                const char* Text;
            } rowsIn[] = {{"C1", 1, "x"}, {"C2", 1, "y"}, {"C3", 2, "y"}, {"C4", 3, "z"}, {"C5", 4, "z"}};
            for (const auto& r : rowsIn) {
                c.InitRecord(rec.data());
                c.PutFieldString(2, rec.data(), r.Code);
                c.PutFieldInt(3, rec.data(), r.Menge);
                c.PutFieldString(5, rec.data(), r.Text);
                c.AppendRecord(rec.data());
            }
            c.Close();
            cursors.clear();
        }
        TRestructureDefinition r = Same(Baustoffe());
        if (copy) {
            // A float that becomes a string changes the record layout, which forces the copy into
            // a new table.
            r.Table.Fields[3].FieldType = ftString;
            r.Table.Fields[3].Size = 20;
        }
        r.Table.Secondaries.push_back(Index("UMenge", {3}, /*unique=*/true));
        r.Table.Secondaries.push_back(Index("UText", {5}, /*unique=*/true));
        r.NoBackup = true;
        Restructure(r, /*go=*/true);
        EXPECT_EQ(AskedFor(TDataLossCause::dlKeyViolation, "UMenge"), 1);
        EXPECT_EQ(AskedFor(TDataLossCause::dlKeyViolation, "UText"), 1);
        TDataCursor& c = NewCursor("BAU");
        c.Open();
        EXPECT_EQ(c.GetRecordCount(), 3);
        // The empty name stands for the index in use after opening, the primary one. Codes,
        // quantities 1, 2, 3 and texts x, y, z all rise together, so the same list is right for
        // every index.
        for (const char* index : {"", "UMenge", "UText"}) {
            if (*index) c.SetIndexName(index);
            std::vector<uint8_t> rec = c.NewRecordBuffer();
            std::vector<std::string> codes;
            c.SetToBegin();
            while (c.GetNextRecord(rec.data()) == 0) codes.push_back(c.GetFieldString(2, rec.data()));
            EXPECT_EQ(codes, (std::vector<std::string>{"C1", "C3", "C4"})) << index;
        }
        c.Close();
        cursors.clear();
    }
}

// The same through a copy into a new table (a field changes its type): the
// records refused by the new index are the only ones that do not arrive.
TEST_F(RestructureTest, ACopyIntoANewUniqueIndexLosesOnlyTheRefusedRecords) {
    Fill();
    TRestructureDefinition r = Same(Baustoffe());
    // The change of type is what makes this a copy; the new index alone would be built in place.
    r.Table.Fields[3].FieldType = ftString;
    r.Table.Fields[3].Size = 20;
    r.Table.Secondaries.push_back(Index("ByText", {5}, /*unique=*/true));
    r.NoBackup = true;
    Restructure(r);
    std::map<std::string, int32_t> first;
    for (const auto& [id, row] : rows) first.emplace(row.Text, id);
    EXPECT_EQ(static_cast<size_t>(AskedFor(TDataLossCause::dlKeyViolation, "ByText")), rows.size() - first.size());
    TDataCursor& c = NewCursor("BAU");
    c.Open();
    EXPECT_EQ(c.GetRecordCount(), static_cast<int32_t>(first.size()));
    c.SetIndexName("ByText");
    EXPECT_EQ(c.GetRecordCount(), static_cast<int32_t>(first.size()));
    std::vector<uint8_t> record = c.NewRecordBuffer();
    std::set<int32_t> ids;
    // Walking in natural order reads the records without relying on the index just built, so the
    // ids found are an independent check of it.
    c.SelectIndex(NaturalOrderIndex);
    c.SetToBegin();
    while (c.GetNextRecord(record.data()) == 0) ids.insert(le::I32(record.data() + SlotRecordId));
    std::set<int32_t> expected;
    for (const auto& [text, id] : first) expected.insert(id);
    EXPECT_EQ(ids, expected);
}

// A table without BLOBs and text index is copied as slot images: every
// record keeps its id, the next append gets the id after the highest, and
// an integer field that becomes the auto-increment field gives the ids
// (a value twice is refused as a key violation of the internal index).
TEST_F(RestructureTest, ACopyWithoutBlobsKeepsTheRecordIdsOrTakesThemFromTheNewAutoIncrementField) {
    TTableDefinition def;
    def.Fields = {Field("ID", ftInteger, 0, fstAutoInc), Field("CODE", ftString, 12), Field("N", ftInteger)};
    def.Primary = Index("", {2}, true);
    Create("LAGER", def);
    std::map<int32_t, std::pair<std::string, int32_t>> before;
    {
        TDataCursor& c = NewCursor("LAGER", true);
        c.Open();
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        for (int i = 0; i < 500; ++i) {
            c.InitRecord(rec.data());
            // The numbers in the codes fall while the ids rise, so the order of the primary index
            // differs from the order of the slots. A copy that numbered records in index order
            // would change their ids.
            c.PutFieldString(2, rec.data(), "K" + std::to_string(100000 - i * 7));
            // Record 77 gets 5076, the value record 76 already has. This is the one duplicate that
            // shows when N later supplies the record ids.
            c.PutFieldInt(3, rec.data(), i == 77 ? 5000 + 76 : 5000 + i);
            c.AppendRecord(rec.data(), false);
        }
        DeleteEvery(c, 9);
        c.SelectIndex(NaturalOrderIndex);
        c.SetToBegin();
        while (c.GetNextRecord(rec.data()) == 0)
            before[c.GetFieldInt(1, rec.data())] = {c.GetFieldString(2, rec.data()), c.GetFieldInt(3, rec.data())};
        c.Close();
        cursors.clear();
    }
    // Takes the field numbers as arguments because they move between the steps. It also checks for
    // each record that the auto-increment field and the record id agree. A field number of 0 for N
    // stores 0 in its place.
    auto read = [&](int idField, int codeField, int nField) {
        std::map<int32_t, std::pair<std::string, int32_t>> got;
        TDataCursor& c = NewCursor("LAGER");
        c.Open();
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        c.SetToBegin();
        while (c.GetNextRecord(rec.data()) == 0) {
            EXPECT_EQ(c.GetFieldInt(idField, rec.data()), le::I32(rec.data() + SlotRecordId));
            got[c.GetFieldInt(idField, rec.data())] = {c.GetFieldString(codeField, rec.data()),
                                                       nField ? c.GetFieldInt(nField, rec.data()) : 0};
        }
        c.Close();
        cursors.pop_back();
        return got;
    };
    TRestructureDefinition r = Same(def);
    // Widening the code from 12 to 14 characters forces a copy but cuts nothing, so no call-back
    // is needed.
    r.Table.Fields[1].Size = 14;
    r.NoBackup = true;
    {
        TDataCursor& c = NewCursor("LAGER", true);
        c.RestructureTable(r);
        cursors.clear();
    }
    EXPECT_EQ(read(1, 2, 3), before);
    {
        TDataCursor& c = NewCursor("LAGER", true);
        c.Open();
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        c.InitRecord(rec.data());
        c.PutFieldString(2, rec.data(), "NEU");
        c.AppendRecord(rec.data());
        EXPECT_EQ(le::I32(rec.data() + SlotRecordId), before.rbegin()->first + 1);
        // The record is removed again so that the next restructuring starts from exactly the rows
        // in before.
        c.DeleteRecord(rec.data());
        c.Close();
        cursors.clear();
    }
    // N becomes the auto-increment field; ID is dropped.
    TRestructureDefinition n;
    n.Table.Fields = {Field("CODE", ftString, 14), Field("N", ftInteger, 0, fstAutoInc)};
    // The definition is built from nothing, so the numbers that tie its fields to the old ones are
    // set by hand. The primary index names 2, the number of CODE given here, although CODE is now
    // the first field.
    n.Table.Fields[0].FieldNo = 2;
    n.Table.Fields[1].FieldNo = 3;
    n.Table.Primary = Index("", {2}, true);
    n.NoBackup = true;
    {
        TDataCursor& c = NewCursor("LAGER", true);
        c.DataLostCallback = [&](TDataCursor&, TDataLossCause cause, std::string_view context, bool& go, bool&) {
            asked.push_back({cause, std::string(context)});
            go = true;
        };
        c.RestructureTable(n);
        cursors.clear();
    }
    // The duplicate value of N is refused by the internal index on the record ids, and the
    // question carries that index's name.
    EXPECT_EQ(AskedFor(TDataLossCause::dlKeyViolation, std::string(SysDeletedIndexName)), 1);
    std::map<int32_t, std::pair<std::string, int32_t>> byN;
    // The rows come by ascending old id, so for the value 5076 the earlier record is kept, as the
    // copy is expected to do.
    for (const auto& [id, row] : before) byN.emplace(row.second, std::pair<std::string, int32_t>{row.first, 0});
    EXPECT_EQ(read(2, 1, 0), byN);
}

TEST_F(RestructureTest, AFullCopyConvertsValuesAndAsksWhereTheyAreCut) {
    Fill();
    // MENGE becomes a small integer (values above 32767 do not fit), CODE
    // gets 10 characters (the long codes are cut), PREIS becomes text, TEXT
    // is dropped, a new field with a default comes last.
    TRestructureDefinition r = Same(Baustoffe());
    r.Table.Fields[1].Size = 10;
    r.Table.Fields[2].FieldType = ftSmallInt;
    r.Table.Fields[3].FieldType = ftString;
    r.Table.Fields[3].Size = 20;
    TFieldDesc added = Field("EINHEIT", ftString, 5);
    added.DefaultValue = "Stk";
    // No field of the old table has the number 99, so the field counts as new and is filled from
    // its default.
    added.FieldNo = 99;
    // This comes after the changes above, which go by position: erasing moves the later fields
    // down by one.
    r.Table.Fields.erase(r.Table.Fields.begin() + 4);
    r.Table.Fields.push_back(added);
    r.Table.Primary = Index("", {1}, true);
    r.Table.Secondaries = {Index("ByMenge", {3}), Index("ByEinheit", {99})};
    r.Table.TextIndex = {};
    // The text index still names NOTIZ by its old number 6, though with TEXT gone it becomes field
    // 5 of the new table.
    r.Table.TextIndex.FieldNumbers[0] = 6;
    Restructure(r);
    int cutCodes = 0, bigMengen = 0;
    for (const auto& [id, row] : rows) {
        cutCodes += row.Code.size() > 10;
        bigMengen += row.Menge > 32767;
    }
    ASSERT_GT(cutCodes, 0);
    ASSERT_GT(bigMengen, 0);
    EXPECT_EQ(AskedFor(TDataLossCause::dlFieldDropped, "TEXT"), static_cast<int>(rows.size()));
    EXPECT_EQ(AskedFor(TDataLossCause::dlConversion, "CODE"), cutCodes);
    EXPECT_EQ(AskedFor(TDataLossCause::dlConversion, "MENGE"), bigMengen);
    EXPECT_EQ(AskedFor(TDataLossCause::dlConversion, "PREIS"), 0);
    // Losses are asked for by field and record, and there are no others. A record with both a long
    // code and a large quantity, as made for i = 77, gives three questions.
    EXPECT_EQ(asked.size(), rows.size() + cutCodes + bigMengen);
    // The old files stay as backups.
    EXPECT_TRUE(Exists("BAU.DBK"));
    EXPECT_TRUE(Exists("BAU.IBK"));
    EXPECT_TRUE(Exists("BAU.BBK"));
    EXPECT_TRUE(FilesIn(privateDir).empty());
    // Every row, by its record id, with its values converted.
    TDataCursor& c = NewCursor("BAU");
    c.Open();
    ASSERT_EQ(c.FieldCount(), 6);
    EXPECT_EQ(c.FieldNumber("EINHEIT"), 6);
    EXPECT_EQ(c.FieldNumber("TEXT"), 0);
    std::vector<uint8_t> rec = c.NewRecordBuffer();
    c.SetToBegin();
    size_t seen = 0;
    while (c.GetNextRecord(rec.data()) == 0) {
        const int32_t id = le::I32(rec.data() + SlotRecordId);
        // The check has to come first, since rows[id] below would insert an empty row for an
        // unknown id.
        ASSERT_TRUE(rows.count(id)) << id;
        const Row& row = rows[id];
        ++seen;
        EXPECT_EQ(c.GetFieldInt(1, rec.data()), id);
        EXPECT_EQ(c.GetFieldString(2, rec.data()), row.Code.substr(0, 10));
        int16_t menge = 0;
        c.GetField(3, rec.data(), reinterpret_cast<uint8_t*>(&menge));
        // A value that does not fit keeps its low 16 bits: 40011 arrives as 40011 - 65536 =
        // -25525.
        EXPECT_EQ(menge, static_cast<int16_t>(row.Menge));
        EXPECT_EQ(std::stod(c.GetFieldString(4, rec.data())), row.Preis);
        EXPECT_EQ(GetMemo(c, 5, rec.data()), row.Notiz);
        EXPECT_EQ(c.GetFieldString(6, rec.data()), "Stk");
    }
    EXPECT_EQ(seen, rows.size());
    c.SetIndexName("ByEinheit");
    EXPECT_EQ(c.GetRecordCount(), static_cast<int32_t>(rows.size()));
    // New records go on after the old record ids.
    c.InitRecord(rec.data());
    c.PutFieldString(2, rec.data(), "NEU");
    c.AppendRecord(rec.data());
    EXPECT_GT(le::I32(rec.data() + SlotRecordId), rows.rbegin()->first);
}

TEST_F(RestructureTest, StopAskingAcceptsEveryLaterLossAndAStopLeavesTheTable) {
    Fill();
    TRestructureDefinition r = Same(Baustoffe());
    r.Table.Fields.erase(r.Table.Fields.begin() + 4);
    // The text index named field 5, which has just been removed, so it is set up again with the
    // memo alone.
    r.Table.TextIndex = {};
    r.Table.TextIndex.FieldNumbers[0] = 6;
    // Stopped at the first question: the table and its files as they were.
    const std::vector<std::string> before = FilesIn(path);
    Restructure(r, /*go=*/false);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(FilesIn(path), before);
    EXPECT_TRUE(FilesIn(privateDir).empty());
    EXPECT_EQ(Read(), rows);
    // Asked once, then never again.
    asked.clear();
    r.NoBackup = true;
    Restructure(r, /*go=*/true, /*stopAsking=*/true);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_FALSE(Exists("BAU.DBK"));
    EXPECT_FALSE(Exists("BAU.IBK"));
    std::map<int32_t, Row> expected = rows;
    // Read finds no field TEXT and leaves the member empty, so the expected rows are emptied to
    // match.
    for (auto& [id, row] : expected) row.Text.clear();
    EXPECT_EQ(Read(), expected);
}

TEST_F(RestructureTest, ProgressIsReportedOncePerStep) {
    Fill();
    // Twenty steps over 100 percent make 5 percent each, the least distance required below. At
    // least 15 reports leave room for steps that are passed over in one go.
    session->SetProgressSteps(20);
    TRestructureDefinition r = Same(Baustoffe());
    r.Table.BlobBlockSize = 1024;  // a full copy
    Restructure(r);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i], progress[i - 1] + 5);
    EXPECT_GE(progress.size(), 15u);
    EXPECT_EQ(Read(), rows);
}

TEST_F(RestructureTest, EncryptingKeepsNoReadableBackupAndDecryptingBringsTheTableBack) {
    Fill();
    // Looks for the text as raw bytes in the whole file. A file that cannot be opened reads as
    // empty and gives false, so a negative answer only tells something about a file known to
    // exist.
    auto plainInFile = [&](const std::string& file, const std::string& text) {
        std::ifstream in(path + "/" + file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return bytes.find(text) != std::string::npos;
    };
    const std::string code = rows.begin()->second.Code;
    // Shows that the search does find the code in a plain table; without it the negative checks
    // further down would prove nothing.
    ASSERT_TRUE(plainInFile("BAU.DAT", code));
    TRestructureDefinition r = Same(Baustoffe());
    r.Table.Encrypted = true;
    r.Table.Password = "geheim";
    Restructure(r);
    EXPECT_FALSE(plainInFile("BAU.DAT", code));
    // The plaintext backups went with the encryption.
    EXPECT_FALSE(Exists("BAU.DBK"));
    EXPECT_FALSE(Exists("BAU.IBK"));
    EXPECT_FALSE(Exists("BAU.BBK"));
    // The password given in the definition is not left in the session, so the failure to open just
    // below is a real one.
    EXPECT_FALSE(session->PasswordExists("geheim"));
    {
        TDataCursor& c = NewCursor("BAU");
        EXPECT_EQ(ErrorCodeOf([&] { c.Open(); }), KORUND_NOTSUFFTABLERIGHTS);
        cursors.clear();
    }
    EXPECT_EQ(Read("geheim"), rows);
    // Back to plain text, keeping the (encrypted) backups.
    session->AddPassword("geheim");
    // The definition asks for no encryption, so the table is decrypted. The session needs the
    // password for this, because the encrypted records have to be read.
    Restructure(Same(Baustoffe()));
    session->RemovePassword("geheim");
    EXPECT_TRUE(plainInFile("BAU.DAT", code));
    EXPECT_TRUE(Exists("BAU.DBK"));
    EXPECT_FALSE(plainInFile("BAU.DBK", code));
    EXPECT_EQ(Read(), rows);
    ExpectTextIndexAgrees();
    // Asked for, the plaintext backups stay.
    r.KeepPlaintextBackups = true;
    Restructure(r);
    EXPECT_TRUE(plainInFile("BAU.DBK", code));
    EXPECT_EQ(Read("geheim"), rows);
}

TEST_F(RestructureTest, AFailedMoveOfTheNewFilesLosesNothing) {
    Fill();
    TRestructureDefinition r = Same(Baustoffe());
    r.Table.Fields.push_back(Field("NEU", ftInteger));
    // The old fields have the numbers 1 to 6, so 7 marks this one as new. The added field makes a
    // full copy necessary, with new data, index and BLOB files to move.
    r.Table.Fields.back().FieldNo = 7;
    const std::vector<std::string> before = FilesIn(path);
    // Failing on each of the three files in turn covers a break at different points of the move,
    // with other files already in place or still to come.
    for (const char* failing : {".DAT", ".IDX", ".BLB"}) {
        SCOPED_TRACE(failing);
        // The new file's move into the table's folder fails.
        platform::os::SetFaultHook([&](platform::os::FaultPoint point, std::string_view from) {
            // Returning false makes the operation fail. Only moves out of the private folder are
            // hit, so the renaming of old files to backups, and back again, still works. The
            // length is tested first because the subtraction would wrap around for a shorter name.
            return !(point == platform::os::FaultPoint::Rename && from.size() >= 4 &&
                     from.substr(from.size() - 4) == failing && from.find(privateDir) != std::string_view::npos);
        });
        EXPECT_NE(ErrorCodeOf([&] { Restructure(r); }), 0);
        // Restructure was left by an exception and could not remove its cursor, which would still
        // hold the table exclusively.
        cursors.clear();
        // The hook refers to variables of this loop and must be gone before they are; the checks
        // below also need file access without faults.
        platform::os::SetFaultHook(nullptr);
        EXPECT_EQ(FilesIn(path), before);
        EXPECT_TRUE(FilesIn(privateDir).empty());
        EXPECT_EQ(Read(), rows);
        TDataCursor& c = NewCursor("BAU");
        c.Open();
        EXPECT_EQ(c.FieldCount(), 6);
        c.Close();
        cursors.clear();
    }
    // With no fault the same definition goes through, so the failed attempts left nothing that
    // blocks a later one.
    Restructure(r);
    TDataCursor& c = NewCursor("BAU");
    c.Open();
    EXPECT_EQ(c.FieldCount(), 7);
}

TEST_F(RestructureTest, AnInMemoryTableIsRestructuredWithoutBackups) {
    // One cursor serves the whole test in place of the helper, whose cursor would not be set to
    // in-memory. It is closed before RestructureTable, which refuses an open table.
    TDataCursor& c = NewCursor("MEM", /*exclusive=*/true);
    c.SetInMemory(true);
    c.CreateTable(Baustoffe());
    c.Open();
    std::vector<uint8_t> rec = c.NewRecordBuffer();
    for (int i = 0; i < 50; ++i) {
        c.InitRecord(rec.data());
        c.PutFieldString(2, rec.data(), "M" + std::to_string(i));
        c.PutFieldInt(3, rec.data(), i);
        c.AppendRecord(rec.data());
    }
    c.Close();
    TRestructureDefinition r = Same(Baustoffe());
    r.Table.Fields[2].FieldType = ftLargeInt;
    c.RestructureTable(r);
    EXPECT_FALSE(GetFileList().FileExists("MEM.DBK", true));
    EXPECT_FALSE(GetFileList().FileExists("MEM.IBK", true));
    c.SetExclusive(false);
    c.Open();
    EXPECT_EQ(c.GetRecordCount(), 50);
    EXPECT_EQ(c.FieldDescriptor(3).FieldType, ftLargeInt);
    // The quantity has grown to eight bytes, so the buffer made for the old record layout no
    // longer fits.
    rec = c.NewRecordBuffer();
    c.SetToBegin();
    int64_t sum = 0;
    while (c.GetNextRecord(rec.data()) == 0) {
        int64_t v = 0;
        c.GetField(3, rec.data(), reinterpret_cast<uint8_t*>(&v));
        sum += v;
    }
    // The quantities 0 to 49 add up to 1225, so a value lost or damaged on the way to the wider
    // type would show in the sum.
    EXPECT_EQ(sum, 49 * 50 / 2);
}

TEST_F(RestructureTest, TheDefinitionIsCheckedFirst) {
    Fill();
    // One faulty change to a valid definition and the error code it must give.
    struct Case {
        const char* name;
        std::function<void(TRestructureDefinition&)> change;
        uint16_t code;
    };
    const Case cases[] = {
        {"blank password", [](TRestructureDefinition& r) { r.Table.Encrypted = true; }, KORUND_INVALIDPASSWORD},
        {"auto-increment below -1", [](TRestructureDefinition& r) { r.LastAutoIncValue = -2; }, KORUND_FLDLIMIT},
        {"small blocks", [](TRestructureDefinition& r) { r.Table.BlobBlockSize = 32; }, KORUND_BLOBLIMIT},
        {"unknown locale", [](TRestructureDefinition& r) { r.Table.LanguageId = 0x7FFF; }, KORUND_CANNOTLOADLDDRV},
        {"two fields of one number", [](TRestructureDefinition& r) { r.Table.Fields[1].FieldNo = 1; }, KORUND_INVALIDFLDTYPE},
        {"index of no field", [](TRestructureDefinition& r) { r.Table.Secondaries[0].FieldNumbers[0] = 42; }, KORUND_OUTOFRANGE},
        // The format options: a primary index without fields where one is
        // required, more fields or secondary indexes than their slots.
        {"primary index required",
         [](TRestructureDefinition& r) {
             r.Table.Primary.FieldNumbers = {};
             r.Format.PrimaryOptional = false;
         },
         KORUND_INVALIDKEY},
        {"six fields in five slots", [](TRestructureDefinition& r) { r.Format.HighestFieldSlot = 4; }, KORUND_FLDLIMIT},
        {"an index without a slot", [](TRestructureDefinition& r) { r.Format.HighestIndexSlot = 1; }, KORUND_INDEXLIMIT},
    };
    for (const Case& k : cases) {
        // Each case starts from a fresh valid definition, so only its own change can be the cause
        // of the error.
        TRestructureDefinition r = Same(Baustoffe());
        k.change(r);
        EXPECT_EQ(ErrorCodeOf([&] { Restructure(r); }), k.code) << k.name;
        cursors.clear();
    }
    // Slots that just fit, and a primary index required where there is one.
    TRestructureDefinition fits = Same(Baustoffe());
    // Six fields take the slots 0 to 5, so 5 is the lowest highest slot that holds them. For the
    // indexes 1 was refused above, and 2 is enough for the single secondary index.
    fits.Format = {false, 2, 5};
    Restructure(fits);
    cursors.clear();
    EXPECT_EQ(Read(), rows);
    // This cursor is exclusive, so the open table is the only thing left to object to. The shared
    // cursor below is closed, which leaves the lack of exclusive access as its only fault.
    TDataCursor& open = NewCursor("BAU", /*exclusive=*/true);
    open.Open();
    EXPECT_EQ(ErrorCodeOf([&] { open.RestructureTable(Same(Baustoffe())); }), KORUND_TABLEOPEN);
    open.Close();
    TDataCursor& shared = NewCursor("BAU");
    EXPECT_EQ(ErrorCodeOf([&] { shared.RestructureTable(Same(Baustoffe())); }), KORUND_NEEDEXCLACCESS);
    cursors.clear();
    // The refused calls must not have touched the table.
    EXPECT_EQ(Read(), rows);
}
