// The dataset component: the type maps in both directions, values of every
// field type through a table and back, the state machine with its events,
// record numbers, bookmarks and block ends, the call-back filter and the
// searches (key, lookup cursor, scan).
#include "componentfixture.h"

#include <cmath>

#include "platform/rtl/dates.h"

namespace componenttest {
namespace {

// Adds nothing to ComponentTest and just gives the tests below a suite name. googletest builds a
// new fixture object for each TEST_F, so a table reference got in one test must not be kept for
// another.
class DataSetTest : public ComponentTest {};

// Needs no table, hence TEST without the fixture. Each row goes from toolkit type to engine type
// and subtype, and that pair is then put into a field descriptor and mapped back.
TEST(TypeMaps, EveryToolkitTypeWithAnEngineTypeComesBackAsItself) {
    using enum TFieldType;
    struct TCase {
        TFieldType type;
        uint8_t engine, subType;
        TFieldType back;  // what the engine's type maps to again
    };
    // The subtype keeps apart toolkit types that share an engine type. ftMemo becomes 3 with
    // subtype 22 and returns as ftMemo, while ftOraBlob becomes 3 with subtype 0 and can only
    // return as ftBlob. A subtype doesn't guarantee the way back: ftWideString carries 32 and
    // still returns as ftString.
    const TCase cases[] = {
        {ftString, 1, 0, ftString},       {ftSmallint, 5, 0, ftSmallint},  {ftInteger, 6, 0, ftInteger},
        {ftWord, 12, 0, ftWord},          {ftBoolean, 4, 0, ftBoolean},    {ftFloat, 7, 0, ftFloat},
        {ftCurrency, 7, 21, ftCurrency},  {ftBCD, 8, 0, ftBCD},            {ftDate, 2, 0, ftDate},
        {ftTime, 10, 0, ftTime},          {ftDateTime, 11, 0, ftDateTime}, {ftBytes, 9, 0, ftBytes},
        {ftVarBytes, 15, 0, ftVarBytes},  {ftAutoInc, 6, 29, ftAutoInc},   {ftBlob, 3, 0, ftBlob},
        {ftMemo, 3, 22, ftMemo},          {ftGraphic, 3, 26, ftGraphic},   {ftFmtMemo, 3, 24, ftFmtMemo},
        {ftParadoxOle, 3, 0, ftBlob},     {ftDBaseOle, 3, 0, ftBlob},      {ftTypedBinary, 3, 28, ftTypedBinary},
        {ftFixedChar, 1, 31, ftFixedChar}, {ftWideString, 1, 32, ftString}, {ftLargeint, 18, 0, ftLargeint},
        {ftADT, 20, 0, ftADT},            {ftArray, 21, 0, ftArray},       {ftReference, 22, 0, ftReference},
        {ftDataSet, 23, 0, ftDataSet},    {ftOraBlob, 3, 0, ftBlob},       {ftOraClob, 3, 0, ftBlob},
        {ftGuid, 1, 0, ftString},         {ftCursor, 17, 0, ftUnknown},    {ftUnknown, 0, 0, ftUnknown},
        {ftVariant, 0, 0, ftUnknown},     {ftTimeStamp, 0, 0, ftUnknown},  {ftFMTBcd, 0, 0, ftUnknown},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        const TEngineFieldType e = EngineTypeOf(c.type);
        EXPECT_EQ(e.Type, c.engine);
        EXPECT_EQ(e.SubType, c.subType);
        TFieldDesc d;
        d.FieldType = e.Type;
        d.SubType = e.SubType;
        d.Size = 10;
        d.Scale = 4;
        TFieldType back = ftUnknown;
        int size = 0, precision = 0;
        // The result tells whether the engine type has a toolkit type at all. ftCursor maps to 17,
        // yet 17 maps to nothing, so that row expects false just like the rows with engine type 0.
        EXPECT_EQ(FieldTypeOf(d, back, size, precision), c.back != ftUnknown);
        if (c.back != ftUnknown) {
            EXPECT_EQ(back, c.back);
        }
        // For BCD the reported size is the number of decimals: it matches the Scale of 4 set
        // above, not the Size of 10.
        if (c.type == ftBCD) {
            EXPECT_EQ(size, 4);
            EXPECT_EQ(precision, 32);
        }
    }
    // Engine types 13 and 19 and unknown codes.
    TFieldDesc d;
    TFieldType t;
    int size, precision;
    // These two codes are read but not produced by the rows above: 13 gives ftInteger, which
    // itself maps to 6, and 19 gives ftLargeint, which maps to 18.
    d.FieldType = 13;
    ASSERT_TRUE(FieldTypeOf(d, t, size, precision));
    EXPECT_EQ(t, ftInteger);
    d.FieldType = 19;
    ASSERT_TRUE(FieldTypeOf(d, t, size, precision));
    EXPECT_EQ(t, ftLargeint);
    // 0 stands for no engine type, 14 and 16 are gaps between the codes in the table above, and 24
    // is one past its highest code, 23. A new engine type with one of these codes has to be taken
    // out of this list.
    for (uint8_t code : {uint8_t{0}, uint8_t{14}, uint8_t{16}, uint8_t{24}}) {
        d.FieldType = code;
        EXPECT_FALSE(FieldTypeOf(d, t, size, precision)) << int(code);
    }
}

// Writes one record with a field per case, reads it back after reopening the table, and compares
// it with the value the field type is able to keep.
TEST_F(DataSetTest, ValuesOfEveryStoredTypeComeBackFromTheTable) {
    using enum TFieldType;
    // A date and time in one double: the whole part counts days and the fraction is the time of
    // day, here 30615 of 86400 seconds, about 0.354.
    const double when = platform::rtl::EncodeDate(2026, 12, 19) + platform::rtl::EncodeTime(8, 30, 15, 0);
    struct TCase {
        const char* name;
        TFieldType type;
        int size;
        TVariant in, out;
    };
    // Where in and out differ, the field type changes the value: a string loses its trailing
    // blanks or is cut to the field size, ftDate drops the fraction of the day and ftTime drops
    // the whole days. 65000 needs the unsigned range of 16 bits, and 1 << 40 needs more than 32
    // bits. The last row checks that a field set to null stays null.
    const TCase cases[] = {
        {"S", ftString, 10, TVariant(std::string("Ger\xFCst  ")), TVariant(std::string("Ger\xFCst"))},
        {"SCUT", ftString, 3, TVariant(std::string("abcdef")), TVariant(std::string("abc"))},
        {"SI", ftSmallint, 0, TVariant(int64_t{-1234}), TVariant(int64_t{-1234})},
        {"I", ftInteger, 0, TVariant(int64_t{-70000}), TVariant(int64_t{-70000})},
        {"W", ftWord, 0, TVariant(int64_t{65000}), TVariant(int64_t{65000})},
        {"B", ftBoolean, 0, TVariant(true), TVariant(true)},
        {"F", ftFloat, 0, TVariant(3.25), TVariant(3.25)},
        {"C", ftCurrency, 0, TVariant(12.5), TVariant(12.5)},
        {"D", ftDate, 0, TVariant(when), TVariant(std::floor(when))},
        {"T", ftTime, 0, TVariant(when), TVariant(when - std::floor(when))},
        {"TS", ftDateTime, 0, TVariant(when), TVariant(when)},
        {"L", ftLargeint, 0, TVariant(int64_t{1} << 40), TVariant(int64_t{1} << 40)},
        {"M", ftMemo, 0, TVariant(std::string(5000, 'm')), TVariant(std::string(5000, 'm'))},
        {"N", ftInteger, 0, TVariant{}, TVariant{}},
    };
    TKorundTable& t = Table("TYPES");
    // The case names double as field names, so they must be unique. The definitions have to be in
    // place before CreateTable, which builds the table from them.
    for (const TCase& c : cases) t.FieldDefs().Add(c.name, c.type, c.size);
    t.CreateTable();
    t.Open();
    t.Append();
    for (const TCase& c : cases) t.FieldByName(c.name).SetValue(c.in);
    t.Post();
    // Closing and reopening makes the values come from the stored table and not from the record
    // buffer that was just filled. The single record is then the current one.
    t.Close();
    t.Open();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TVariant got = t.FieldByName(c.name).Value();
        // Doubles get a tolerance because date and time values may be rounded in storage. 1e-7 of
        // a day is about 9 milliseconds, so a wrong second would still be noticed. The other types
        // must match exactly.
        if (std::holds_alternative<double>(c.out)) {
            ASSERT_TRUE(std::holds_alternative<double>(got));
            EXPECT_NEAR(std::get<double>(got), std::get<double>(c.out), 1e-7);
        } else {
            EXPECT_EQ(got, c.out);
        }
    }
    EXPECT_EQ(t.FieldByName("D").AsString(), "19.12.2026");
    EXPECT_EQ(t.FieldByName("TS").AsString(), "19.12.2026 08:30:15");
    // 40000 lies above 32767, the largest signed 16-bit value, so the assignment throws instead of
    // wrapping round to a negative number.
    EXPECT_EQ(MessageOf([&] {
                  t.Edit();
                  t.FieldByName("SI").SetAsInteger(40000);
              }),
              "40000 is not a valid value");
    // Edit had succeeded before the assignment threw, so the table is still in edit state and has
    // to be brought back to browsing.
    t.Cancel();
}

TEST_F(DataSetTest, TheStateMachineFiresItsEventsInOrder) {
    TKorundTable& t = CreateCatalogue("GK900001");
    std::vector<std::string> log;
    // Builds a handler that appends its own event name. The name pointer is copied into the
    // handler, which is fine for string literals, but the log is held by reference and must
    // outlive any event that may still fire.
    auto note = [&log](const char* what) { return [&log, what](platform::db::TDataSet&) { log.push_back(what); }; };
    t.BeforeOpen = note("BeforeOpen");
    t.AfterOpen = note("AfterOpen");
    t.BeforeInsert = note("BeforeInsert");
    t.OnNewRecord = note("OnNewRecord");
    t.AfterInsert = note("AfterInsert");
    t.BeforePost = note("BeforePost");
    t.AfterPost = note("AfterPost");
    t.BeforeEdit = note("BeforeEdit");
    t.AfterEdit = note("AfterEdit");
    t.BeforeCancel = note("BeforeCancel");
    t.AfterCancel = note("AfterCancel");
    t.BeforeDelete = note("BeforeDelete");
    t.AfterDelete = note("AfterDelete");
    t.BeforeClose = note("BeforeClose");
    t.AfterClose = note("AfterClose");
    t.Open();
    EXPECT_EQ(t.State(), TDataSetState::dsBrowse);
    // With no records the dataset is at both ends at once, so a loop that runs until Eof does not
    // enter its body.
    EXPECT_TRUE(t.Eof() && t.Bof() && t.IsEmpty());
    t.Append();
    EXPECT_EQ(t.State(), TDataSetState::dsInsert);
    // A record being inserted has no place in the table yet, so there is no number to report.
    EXPECT_EQ(t.RecNo(), -1);
    t.FieldByName("ID").SetAsString("A");
    t.Post();
    t.Edit();
    EXPECT_EQ(t.State(), TDataSetState::dsEdit);
    t.FieldByName("TEXTDAT").SetAsString("changed");
    t.Cancel();
    // Cancel throws the buffered change away, and the field reads as it did when the record was
    // posted.
    EXPECT_EQ(t.FieldByName("TEXTDAT").AsString(), "");
    t.Edit();
    t.FieldByName("TEXTDAT").SetAsString("pending");
    t.Close();  // the pending edit is posted before BeforeClose
    t.Open();
    EXPECT_EQ(t.FieldByName("TEXTDAT").AsString(), "pending");
    t.Delete();
    // The first edit ends in the cancel pair. The second has no Post call of its own: its post
    // pair comes from Close and stands in front of BeforeClose. OnNewRecord falls between
    // BeforeInsert and AfterInsert, so defaults set there are in place when AfterInsert runs.
    const std::vector<std::string> expected = {
        "BeforeOpen", "AfterOpen",   "BeforeInsert", "OnNewRecord",  "AfterInsert", "BeforePost",  "AfterPost",
        "BeforeEdit", "AfterEdit",   "BeforeCancel", "AfterCancel",  "BeforeEdit",  "AfterEdit",   "BeforePost",
        "AfterPost",  "BeforeClose", "AfterClose",   "BeforeOpen",   "AfterOpen",   "BeforeDelete", "AfterDelete"};
    EXPECT_EQ(log, expected);
    // After the delete the table is browsing again, and a field refuses a value in that state. The
    // failed assignment comes after the log has been compared.
    EXPECT_EQ(MessageOf([&] { t.FieldByName("ID").SetAsString("x"); }), "Table is not in edit or insert mode.");
    // The log is a local and dies before the fixture does. A table closed during teardown would
    // otherwise call BeforeClose and write into a destroyed vector.
    tables.clear();  // the handlers note into this test's log
}

TEST_F(DataSetTest, MovesEndsRecordNumbersAndBookmarks) {
    TKorundTable& t = CreateCatalogue("GK900002");
    t.SetIndexName("ID");
    t.Open();
    // Entered as C, A, B on purpose: the order seen below comes from the ID index, not from the
    // order of entry.
    for (const char* id : {"C", "A", "B"}) AppendEntry(t, id, "0", "", id);
    t.First();
    EXPECT_TRUE(t.Bof());
    EXPECT_EQ(t.FieldByName("ID").AsString(), "A");
    t.Prior();  // at the first record going back: Bof, no exception
    EXPECT_TRUE(t.Bof());
    EXPECT_EQ(t.FieldByName("ID").AsString(), "A");
    t.Last();
    EXPECT_EQ(t.FieldByName("ID").AsString(), "C");
    // On the last record Next sets Eof but stays on C. That is why the following Prior lands on B
    // and not on C again.
    t.Next();
    EXPECT_TRUE(t.Eof());
    t.Prior();
    EXPECT_EQ(t.FieldByName("ID").AsString(), "B");
    EXPECT_EQ(t.RecNo(), 2);
    const platform::db::TBookmark mark = t.GetBookmark();
    t.SetRecNo(3);
    EXPECT_EQ(t.FieldByName("ID").AsString(), "C");
    // Bookmarks compare by position: B comes before C, which gives -1. The empty bookmark 0 equals
    // itself and sorts behind a real one.
    EXPECT_EQ(t.CompareBookmarks(mark, t.GetBookmark()), -1);
    EXPECT_EQ(t.CompareBookmarks(0, 0), 0);
    EXPECT_EQ(t.CompareBookmarks(mark, 0), -1);
    ASSERT_TRUE(t.GotoBookmark(mark));
    EXPECT_EQ(t.FieldByName("ID").AsString(), "B");
    EXPECT_TRUE(t.BookmarkValid(mark));
    t.Delete();
    // A bookmark dies with its row, so code that keeps one across a delete must ask BookmarkValid
    // before relying on it.
    EXPECT_FALSE(t.BookmarkValid(mark));
    // MoveBy returns the distance really covered. Two records are left and the delete put the
    // cursor on C, so five steps back end after one, on A.
    EXPECT_EQ(t.MoveBy(-5), -1);
    EXPECT_TRUE(t.Bof());
}

// Bookmarks are counted by use: each GetBookmark adds a use to the row's bookmark and each
// FreeBookmark takes one away. The numbers below follow the count of the first row up to its
// release.
TEST_F(DataSetTest, BookmarksGivenBackAreReleased) {
    TKorundTable& t = CreateCatalogue("GK900017");
    t.SetIndexName("ID");
    t.Open();
    for (const char* id : {"C", "A", "B"}) AppendEntry(t, id, "0", "", id);
    t.First();
    // The same row asked for again and again holds one bookmark.
    const platform::db::TBookmark first = t.GetBookmark();
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(t.GetBookmark(), first);
    // The count is of distinct bookmarks, not uses: after 10001 calls for the same row it is still
    // one.
    EXPECT_EQ(t.HeldBookmarkCount(), 1u);
    std::vector<platform::db::TBookmark> marks;
    // The cursor has not moved from the first row, so this walk asks for that row once more and
    // brings it to 10002 uses. The two other rows get one use each.
    for (; !t.Eof(); t.Next()) marks.push_back(t.GetBookmark());
    EXPECT_EQ(t.HeldBookmarkCount(), 3u);
    // Each use is given back once; the last one releases the bookmark.
    ASSERT_EQ(marks[0], first);
    // 10000 uses given back here and one more through marks[0] leave exactly one of the 10002,
    // which keeps the bookmark valid until the next FreeBookmark.
    for (int i = 0; i < 10000; ++i) t.FreeBookmark(first);
    t.FreeBookmark(marks[0]);
    EXPECT_TRUE(t.BookmarkValid(first));
    t.FreeBookmark(first);
    EXPECT_FALSE(t.BookmarkValid(first));
    // Going to a released bookmark reports false instead of throwing, and the bookmarks of the
    // other rows stay usable.
    EXPECT_FALSE(t.GotoBookmark(first));
    ASSERT_TRUE(t.GotoBookmark(marks[2]));
    EXPECT_EQ(t.FieldByName("ID").AsString(), "C");
    // Starts at 1 because the uses of marks[0], which is the same bookmark as first, have all been
    // given back already.
    for (size_t i = 1; i < marks.size(); ++i) t.FreeBookmark(marks[i]);
    EXPECT_EQ(t.HeldBookmarkCount(), 0u);
    t.FreeBookmark(marks[1]);  // once too often: nothing
    t.FreeBookmark(0);
    EXPECT_EQ(t.HeldBookmarkCount(), 0u);
}

TEST_F(DataSetTest, TheCallBackFilterHidesRecordsAndAFailingHandlerPassesNone) {
    TKorundTable& t = CreateCatalogue("GK900003");
    t.SetIndexName("ID");
    t.Open();
    for (const char* id : {"A1", "B1", "A2", "B2"}) AppendEntry(t, id, "0", "", id);
    // The handler is called with the dataset standing on the record under test, so it can read the
    // fields in the usual way.
    t.OnFilterRecord = [](platform::db::TDataSet& ds, bool& accept) {
        accept = ds.FieldByName("ID").AsString()[0] == 'A';
    };
    t.SetFiltered(true);
    std::vector<std::string> seen;
    for (t.First(); !t.Eof(); t.Next()) seen.push_back(t.FieldByName("ID").AsString());
    EXPECT_EQ(seen, (std::vector<std::string>{"A1", "A2"}));
    // The count covers the records that pass the filter, two of the four. Record numbers are not
    // available while the call-back filters, hence the -1.
    EXPECT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(t.RecNo(), -1);
    // B1 is in the table, but a record hidden by the filter cannot be located either.
    EXPECT_FALSE(t.Locate("ID", {TVariant(std::string("B1"))}));
    std::vector<std::string> reported;
    // Exceptions from the filter handler end up here instead of leaving First or Next. The
    // previous handler is kept and put back below, since this one writes into a local vector.
    auto before = platform::db::SetApplicationExceptionHandler(
        [&](const std::exception& e) { reported.push_back(e.what()); });
    // Throws for each record but B2 and never touches accept. B2 still shows up, so accept is true
    // when the handler is entered, and it is the exception that hides the others.
    t.OnFilterRecord = [](platform::db::TDataSet& ds, bool&) {
        if (ds.FieldByName("ID").AsString() != "B2") throw EDatabaseError("Filter kaputt");
    };
    seen.clear();
    for (t.First(); !t.Eof(); t.Next()) seen.push_back(t.FieldByName("ID").AsString());
    EXPECT_EQ(seen, (std::vector<std::string>{"B2"}));
    EXPECT_FALSE(reported.empty());
    EXPECT_EQ(reported.front(), "Filter kaputt");
    platform::db::SetApplicationExceptionHandler(before);
    t.SetFiltered(false);
    EXPECT_EQ(t.RecordCount(), 4);
    // FindNext searches by the handler on an unfiltered dataset.
    t.OnFilterRecord = [](platform::db::TDataSet& ds, bool& accept) {
        accept = ds.FieldByName("ID").AsString()[1] == '2';
    };
    // A2 and B2 have '2' as their second character, so the search finds them in index order and
    // then reports false. The filter stays switched off throughout.
    ASSERT_TRUE(t.FindFirst());
    EXPECT_EQ(t.FieldByName("ID").AsString(), "A2");
    ASSERT_TRUE(t.FindNext());
    EXPECT_EQ(t.FieldByName("ID").AsString(), "B2");
    EXPECT_FALSE(t.FindNext());
    EXPECT_FALSE(t.Filtered());
}

TEST_F(DataSetTest, LocateByKeyByLookupCursorAndByScanAgree) {
    TKorundTable& t = CreateCatalogue("GK900004");
    t.SetIndexName("ID");
    t.Open();
    AppendEntry(t, "900004000001", "0", "01", "Wurzel");
    AppendEntry(t, "900004000002", "900004000001", "0100", "Ger\xFCstbau");
    AppendEntry(t, "900004000003", "900004000001", "0101", "Absturz");
    t.Edit();
    t.FieldByName("OID").Clear();
    t.Post();
    struct TCase {
        const char* fields;
        std::vector<TVariant> values;
        platform::db::TLocateOptions options;
        const char* found;  // ID, or "" for none
    };
    // The first match in ID order wins: two records have the PID searched for, and 900004000002 is
    // the one found. With loPartialKey a trailing star is taken as a wildcard, so "Ab*" finds
    // "Absturz"; without that option it is compared literally and finds nothing. A null value
    // matches a null field, and several fields take their values in the same order as the names.
    const TCase cases[] = {
        {"ID", {TVariant(std::string("900004000002"))}, 0, "900004000002"},  // the current index
        {"PID", {TVariant(std::string("900004000001"))}, 0, "900004000002"},  // a case-sensitive search: scan
        {"PID", {TVariant(std::string("900004000001"))}, platform::db::loCaseInsensitive, "900004000002"},  // lookup
        {"TEXTDAT", {TVariant(std::string("ger"))}, platform::db::loCaseInsensitive | platform::db::loPartialKey,
         "900004000002"},
        {"TEXTDAT", {TVariant(std::string("Ab*"))}, platform::db::loPartialKey, "900004000003"},
        {"TEXTDAT", {TVariant(std::string("Ab*"))}, 0, ""},
        {"OZ", {TVariant(std::string("0101"))}, platform::db::loCaseInsensitive, "900004000003"},
        {"OZ", {TVariant(std::string("01"))}, platform::db::loCaseInsensitive | platform::db::loPartialKey,
         "900004000001"},
        {"OID", {TVariant{}}, 0, "900004000001"},
        {"ID;PID", {TVariant(std::string("900004000003")), TVariant(std::string("900004000001"))}, 0, "900004000003"},
        {"ID", {TVariant(std::string("900004000009"))}, 0, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.fields) + " " + std::to_string(c.options));
        // Puts the cursor on a known record first, so that a failed search can be seen to leave it
        // where it was.
        t.Locate("ID", {TVariant(std::string("900004000001"))});
        const bool found = t.Locate(c.fields, c.values, c.options);
        EXPECT_EQ(found, *c.found != 0);
        EXPECT_EQ(t.FieldByName("ID").AsString(), found ? c.found : "900004000001");
        // The cursor stands on the current record: the next one follows it.
        if (found && std::string(c.found) == "900004000002") {
            t.Next();
            EXPECT_EQ(t.FieldByName("ID").AsString(), "900004000003");
        }
    }
    // Several result fields come back as one string joined by semicolons, in the order asked for.
    // With no match the result is null, not an empty string.
    EXPECT_EQ(platform::db::VarToStr(t.Lookup("OZ", {TVariant(std::string("0100"))}, "TEXTDAT;ID")),
              "Ger\xFCstbau;900004000002");
    EXPECT_TRUE(platform::db::VarIsNull(t.Lookup("OZ", {TVariant(std::string("9"))}, "ID")));
}

TEST_F(DataSetTest, ADetailTableFollowsItsMaster) {
    TKorundTable& master = CreateCatalogue("GK900005");
    TKorundTable& detail = CreateCatalogue("BE900005");
    master.SetIndexName("ID");
    master.Open();
    AppendEntry(master, "M1", "0", "", "m1");
    AppendEntry(master, "M2", "0", "", "m2");
    // The records are entered while the table is still unlinked, so the PID values are the ones
    // given here: two details for M1 and one for M2.
    detail.Open();
    for (auto [id, pid] : {std::pair{"D1", "M1"}, {"D2", "M2"}, {"D3", "M1"}}) AppendEntry(detail, id, pid, "", id);
    detail.Close();
    platform::db::TDataSource source;
    source.SetDataSet(&master);
    // The link pairs the master fields with the fields of the detail's current index, so ID of the
    // master is matched with PID here. Without this index the details would be looked up by
    // another field.
    detail.SetIndexName("PID");
    detail.SetMasterSource(&source);
    detail.SetMasterFields("ID");
    detail.Open();
    // Moving the master is enough: the detail's range follows without a call on the detail.
    master.Locate("ID", {TVariant(std::string("M1"))});
    EXPECT_EQ(detail.RecordCount(), 2);
    master.Locate("ID", {TVariant(std::string("M2"))});
    EXPECT_EQ(detail.RecordCount(), 1);
    EXPECT_EQ(detail.FieldByName("ID").AsString(), "D2");
    // A new detail record takes the master's key.
    detail.Append();
    EXPECT_EQ(detail.FieldByName("PID").AsString(), "M2");
    detail.Cancel();
    platform::db::TDataSource back;
    back.SetDataSet(&detail);
    // The detail already hangs on the master, so linking the master to the detail would make each
    // wait for the other.
    EXPECT_EQ(MessageOf([&] { master.SetMasterSource(&back); }), "Circular data links are not allowed.");
    // With the master closed there is no key to restrict by, and the detail shows its three
    // records again.
    master.Close();
    EXPECT_EQ(detail.RecordCount(), 3);
}

TEST_F(DataSetTest, DetailLinkFieldsPairTheMasterFieldsWithTheCurrentIndex) {
    TKorundTable& master = CreateCatalogue("GK900006");
    TKorundTable& detail = CreateCatalogue("BE900006");
    master.Open();
    platform::db::TDataSource source;
    source.SetDataSet(&master);
    detail.SetMasterSource(&source);
    detail.Open();
    auto names = [](const std::vector<TField*>& fields) {
        std::string out;
        for (const TField* f : fields) out += (out.empty() ? "" : ";") + f->FieldName();
        return out;
    };
    const struct {
        const char* masterFields;
        const char* indexName;
        const char* indexFieldNames;
        const char* masterNames;
        const char* detailNames;
    } cases[] = {
        {"ID", "PID", "", "ID", "PID"},
        {"ID", "", "OZ", "ID", "OZ"},
        {"PID", "", "", "PID", "ID"},      // neither: the primary index
        {"", "PID", "", "", ""},           // no master fields: nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.masterFields) + "/" + c.indexName + "/" + c.indexFieldNames);
        detail.SetMasterFields(c.masterFields);
        // The two ways to name an index replace each other. In the third case the empty index name
        // must also clear the "OZ" left from the case before, or the detail field would be OZ and
        // not ID.
        if (*c.indexFieldNames) detail.SetIndexFieldNames(c.indexFieldNames);
        else detail.SetIndexName(c.indexName);
        std::vector<TField*> m, d;
        detail.GetDetailLinkFields(m, d);
        EXPECT_EQ(names(m), c.masterNames);
        EXPECT_EQ(names(d), c.detailNames);
    }
    detail.SetMasterSource(nullptr);
    detail.SetMasterFields("ID");
    // The vectors start with an entry each to show that the call empties them when there is no
    // master source, instead of leaving old contents to the caller.
    std::vector<TField*> m{&master.Fields(0)}, d{&detail.Fields(0)};
    detail.GetDetailLinkFields(m, d);
    EXPECT_TRUE(m.empty() && d.empty());
}

}  // namespace
}  // namespace componenttest

namespace componenttest {
namespace {

TEST_F(DataSetTest, ABlobStreamReadsWritesAndSeeksAMemo) {
    using platform::db::TBlobStreamMode;
    using platform::db::TSeekOrigin;
    TKorundTable& t = CreateCatalogue("GK900006");
    t.Open();
    {
        // On an empty dataset a read stream reads nothing.
        auto empty = t.CreateBlobStream(t.FieldByName("TEXTMEMO"), TBlobStreamMode::bmRead);
        char c;
        // Reading zero bytes is the normal answer here, not an exception, so callers can read a
        // memo without testing for an empty dataset first.
        EXPECT_EQ(empty->Read(&c, 1), 0);
    }
    EXPECT_EQ(MessageOf([&] { t.CreateBlobStream(t.FieldByName("ID"), TBlobStreamMode::bmRead); }),
              "Field ID is not a BLOB field");
    AppendEntry(t, "A", "0", "", "a");
    EXPECT_EQ(MessageOf([&] { t.CreateBlobStream(t.FieldByName("TEXTMEMO"), TBlobStreamMode::bmWrite); }),
              "Table is not in edit or insert mode.");
    t.Edit();
    {
        // The inner block ends the stream's life before the record is posted. The text has 23
        // bytes because \xE4 is a single byte.
        auto w = t.CreateBlobStream(t.FieldByName("TEXTMEMO"), TBlobStreamMode::bmWrite);
        EXPECT_EQ(w->Write("Langtext der Gef\xE4hrdung", 23), 23);
        // Writing after a seek overwrites in place and does not cut the rest off: one byte turns
        // "Langtext" into "Kangtext" and the length stays 23.
        w->Seek(0, TSeekOrigin::soBeginning);
        EXPECT_EQ(w->Write("K", 1), 1);
    }
    EXPECT_TRUE(t.FieldByName("TEXTMEMO").Modified);
    t.Post();
    EXPECT_FALSE(t.FieldByName("TEXTMEMO").Modified);
    auto r = t.CreateBlobStream(t.FieldByName("TEXTMEMO"), TBlobStreamMode::bmRead);
    EXPECT_EQ(r->Seek(0, TSeekOrigin::soEnd), 23);
    r->Seek(9, TSeekOrigin::soBeginning);
    char buf[64] = {};
    // From position 9 there are 23 - 9 = 14 bytes left, so the read returns less than the 64 asked
    // for. The buffer was zeroed, which ends the string for the comparison below.
    EXPECT_EQ(r->Read(buf, sizeof buf), 14);
    EXPECT_STREQ(buf, "der Gef\xE4hrdung");
    EXPECT_EQ(t.FieldByName("TEXTMEMO").AsString(), "Kangtext der Gef\xE4hrdung");
}

TEST_F(DataSetTest, ABlobStreamRefusesPositionsOutsideWhatABlobCanHold) {
    using platform::db::TBlobStreamMode;
    using platform::db::TSeekOrigin;
    TKorundTable& t = CreateCatalogue("GK900016");
    t.Open();
    AppendEntry(t, "A", "0", "", "a");
    t.Edit();
    {
        auto w = t.CreateBlobStream(t.FieldByName("TEXTMEMO"), TBlobStreamMode::bmReadWrite);
        EXPECT_EQ(w->Write("Inhalt", 6), 6);
        const char bytes[100] = {};
        // A write whose end lies past the largest BLOB size.
        EXPECT_EQ(w->Seek(2147483637, TSeekOrigin::soBeginning), 2147483637);
        // Seek accepts the position, and the write is where the range is checked: 2147483637 + 100
        // is 2147483737, above 2147483647. The sum no longer fits a signed 32-bit integer, so such
        // a check must not be done in one.
        EXPECT_EQ(EngineCodeOf([&] { w->Write(bytes, 100); }), KORUND_INVALIDBLOBLEN);
        // A position in front of the BLOB reads and writes nothing.
        char buf[64] = {};
        EXPECT_EQ(w->Seek(-64, TSeekOrigin::soBeginning), -64);
        // The 64 bytes would end exactly at 0, so looking at the end position alone would let this
        // through. The start has to be checked as well.
        EXPECT_EQ(EngineCodeOf([&] { w->Read(buf, sizeof buf); }), KORUND_INVALIDBLOBLEN);
        EXPECT_EQ(EngineCodeOf([&] { w->Write(bytes, 10); }), KORUND_INVALIDBLOBLEN);
        // The refused writes have left the BLOB as it was, with the six bytes of "Inhalt".
        EXPECT_EQ(w->Size(), 6);
        // Past the end a read gives nothing, as at the end.
        EXPECT_EQ(w->Seek(100, TSeekOrigin::soBeginning), 100);
        EXPECT_EQ(w->Read(buf, sizeof buf), 0);
    }
    t.Post();
    EXPECT_EQ(t.FieldByName("TEXTMEMO").AsString(), "Inhalt");
}

}  // namespace
}  // namespace componenttest

namespace componenttest {
namespace {

TEST_F(DataSetTest, TheFilterTextBecomesACursorFilter) {
    TKorundTable& t = CreateCatalogue("GK900007");
    t.SetIndexName("ID");
    // Filter text and switch are set while the table is closed and take effect when it is opened.
    t.SetFilter("TT = 'E'");
    t.SetFiltered(true);
    t.Open();
    // Records that fail the filter can still be posted: A and D are stored, and the count of 4
    // further down includes them.
    for (auto [id, tt] : {std::pair{"A", "G"}, {"B", "E"}, {"C", "E"}, {"D", "L"}}) {
        t.Append();
        t.FieldByName("ID").SetAsString(id);
        t.FieldByName("TT").SetAsString(tt);
        t.Post();
    }
    t.First();
    std::vector<std::string> seen;
    for (t.First(); !t.Eof(); t.Next()) seen.push_back(t.FieldByName("ID").AsString());
    EXPECT_EQ(seen, (std::vector<std::string>{"B", "C"}));
    // A text the engine refuses leaves the filter there was.
    EXPECT_NE(EngineCodeOf([&] { t.SetFilter("TT = = "); }), 0);
    EXPECT_EQ(t.RecordCount(), 2);
    // Comparison is case-sensitive by default, so 'l' misses the 'L' of record D. Changing the
    // options applies the same text anew, and the count goes from 0 to 1.
    t.SetFilter("TT = 'l'");
    EXPECT_EQ(t.RecordCount(), 0);
    t.SetFilterOptions(platform::db::foCaseInsensitive);
    EXPECT_EQ(t.RecordCount(), 1);
    // FindNext on an unfiltered dataset searches by the text and leaves it
    // unfiltered.
    t.SetFiltered(false);
    t.SetFilter("TT = 'E'");
    t.First();
    // The search starts behind the current record A and stops on B. Since the filter is off, the
    // count of 4 and the Next to C work on the whole table.
    ASSERT_TRUE(t.FindNext());
    EXPECT_EQ(t.FieldByName("ID").AsString(), "B");
    EXPECT_FALSE(t.Filtered());
    EXPECT_EQ(t.RecordCount(), 4);
    t.Next();
    EXPECT_EQ(t.FieldByName("ID").AsString(), "C");
}

}  // namespace
}  // namespace componenttest

namespace componenttest {
namespace {

TEST_F(DataSetTest, BlockReadingWalksEveryRecordFromTheCurrentOne) {
    TKorundTable& t = CreateCatalogue("GK900008");
    t.SetIndexName("ID");
    t.Open();
    for (int i = 0; i < 10; ++i) AppendEntry(t, "R" + std::to_string(i), "0", "", "t");
    t.First();
    t.Next();  // from the second record on
    // The nine records from R1 on make three blocks of 3. The walk has to cross the block borders
    // without losing or repeating a record, and must not start over at R0.
    t.SetBlockReadSize(3);
    EXPECT_EQ(t.State(), TDataSetState::dsBlockRead);
    std::vector<std::string> seen;
    for (; !t.Eof(); t.Next()) seen.push_back(t.FieldByName("ID").AsString());
    ASSERT_EQ(seen.size(), 9u);
    EXPECT_EQ(seen.front(), "R1");
    EXPECT_EQ(seen.back(), "R9");
    // A size of 0 ends block reading and returns the dataset to browsing.
    t.SetBlockReadSize(0);
    EXPECT_EQ(t.State(), TDataSetState::dsBrowse);
    // A control that shows several rows keeps the dataset out of block mode.
    platform::db::TDataSource source;
    source.SetDataSet(&t);
    platform::db::TDataLink grid;
    grid.BufferCount = 10;
    grid.SetDataSource(&source);
    t.First();
    // The request is dropped without an exception, because the link wants 10 rows buffered.
    // Callers that need block mode have to look at State afterwards.
    t.SetBlockReadSize(5);
    EXPECT_EQ(t.State(), TDataSetState::dsBrowse);
    grid.SetDataSource(nullptr);
}

}  // namespace
}  // namespace componenttest
