/*
 * Checks the in-memory table against a plain model: a vector of rows in order of arrival, sorted
 * with comparison functions written out by hand. Both sides are reduced to lists of IDs, so one
 * comparison covers which rows are shown and in which order. The fixture tests start from the same
 * 400 rows in table and vector, and the test of random changes applies each change to both. Later
 * tests fill tables of their own to cover loading in steps, notifications, changes in place and
 * indexes built at once. Random data comes from fixed seeds, so a failing run can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "platform/memtable/memtable.h"
#include "platform/rtl/cp1252.h"

using namespace platform::db;
using namespace platform::memtable;

namespace {

struct RefRow {
    int64_t id;
    std::string pid;
    std::string name;
    TVariant num;  // null or an integer
    uint64_t arrival;
};

// Folds in code page 1252, so "\xE4x" and "\xC4X" both become "\xC4X" and count as one key, as
// they must for the case-insensitive indexes.
std::string Upper(const std::string& s) { return platform::rtl::UpperCaseCp1252(s); }

// The order of the fields matters: NUM is field 3, and the load test writes to it by that number.
void Define(TMemTable& t) {
    t.FieldDefs().Add("ID", TFieldType::ftInteger);
    t.FieldDefs().Add("PID", TFieldType::ftString, 12);
    t.FieldDefs().Add("NAME", TFieldType::ftString, 40);
    t.FieldDefs().Add("NUM", TFieldType::ftInteger);
}

// A refused key leaves here as an exception from Post; the caller then has to Cancel the pending
// row before going on.
void AppendRow(TMemTable& t, const RefRow& r) {
    t.Append();
    t.FieldByName("ID").SetAsInteger(r.id);
    t.FieldByName("PID").SetAsString(r.pid);
    t.FieldByName("NAME").SetAsString(r.name);
    t.FieldByName("NUM").SetValue(r.num);
    t.Post();
}

// Walks the view from its first row and leaves the cursor at Eof, so a test that needs a certain
// current row has to move there again afterwards.
std::vector<int64_t> Ids(TMemTable& t) {
    std::vector<int64_t> ids;
    for (t.First(); !t.Eof(); t.Next()) ids.push_back(t.FieldByName("ID").AsInteger());
    return ids;
}

std::vector<int64_t> Ids(const std::vector<RefRow>& rows) {
    std::vector<int64_t> ids;
    for (const RefRow& r : rows) ids.push_back(r.id);
    return ids;
}

// Random rows with many repeated parent keys in mixed case, repeated names and nulls.
std::vector<RefRow> RandomRows(std::mt19937& random, int n) {
    // "A"/"a", "b"/"B" and the two umlaut texts are equal only without regard to case, which
    // separates case-insensitive orders from byte-wise ones.
    static const char* pids[] = {"900001000001", "900001000002", "A", "a", "b", "B", "\xE4x", "\xC4X", ""};
    static const char* names[] = {"Absturz", "absturz", "Leiter", "Gef\xE4hrdung", "GEF\xC4HRDUNG", "z", ""};
    std::vector<RefRow> rows;
    for (int i = 0; i < n; ++i) {
        RefRow r;
        r.id = i + 1;
        // The divisors 9 and 7 are the lengths of the two lists and have to change with them.
        r.pid = pids[random() % 9];
        r.name = names[random() % 7];
        // About one row in five gets null, the others -3 to 3. The cast comes before the
        // subtraction because the generator is unsigned: a 0 must give -3, not wrap round to a
        // huge number.
        r.num = random() % 5 == 0 ? TVariant{} : TVariant(static_cast<int64_t>(random() % 7) - 3);
        r.arrival = static_cast<uint64_t>(i);
        rows.push_back(r);
    }
    return rows;
}

// The reference orders of the table's indexes.
bool PidNameLess(const RefRow& a, const RefRow& b) {
    // With both sides folded, "a" and "A" are the same parent and the name decides. Rows equal in
    // both are less in neither direction, which leaves their order to the stable sort.
    if (Upper(a.pid) != Upper(b.pid)) return Upper(a.pid) < Upper(b.pid);
    return Upper(a.name) < Upper(b.name);
}
// Null becomes -1000, below the test values -3 to 3, so it comes first in an ascending order and
// last in a descending one.
int NumOrder(const TVariant& v) { return VarIsNull(v) ? -1000 : static_cast<int>(std::get<int64_t>(v)); }
// The larger number comes first while equal numbers go by rising ID, matching "NUM:D;ID": NUM 3
// with ID 9, then 3 with ID 12, then -3, then the nulls.
bool NumDescIdLess(const RefRow& a, const RefRow& b) {
    if (NumOrder(a.num) != NumOrder(b.num)) return NumOrder(a.num) > NumOrder(b.num);
    return a.id < b.id;
}
bool NameCaseLess(const RefRow& a, const RefRow& b) { return a.name < b.name; }  // byte-wise

// Holds the same rows twice, in the table and in the vector. The position in the vector is the
// order of arrival, so a test that compares the two after a change has to make that change on both
// sides.
class MemTableModel : public ::testing::Test {
protected:
    void SetUp() override {
        // The indexes are declared before the table opens and the rows come after, so the indexes
        // have to take the rows in one by one.
        Define(table);
        table.AddIndex("ID", "ID", ixPrimary);
        table.AddIndex("PIDNAME", "PID;NAME", ixCaseInsensitive);
        table.AddIndex("NUMID", "NUM:D;ID", 0);
        table.AddIndex("NAME", "NAME", 0);
        table.Open();
        std::mt19937 random(42);
        rows = RandomRows(random, 400);
        for (const RefRow& r : rows) AppendRow(table, r);
    }
    std::vector<RefRow> Sorted(bool (*less)(const RefRow&, const RefRow&)) const {
        std::vector<RefRow> s = rows;
        // The sort must be stable: the repeating indexes promise equal rows in the order they
        // came, and a plain sort could return them in another order.
        std::stable_sort(s.begin(), s.end(), less);
        return s;
    }
    TMemTable table;
    std::vector<RefRow> rows;
};

}  // namespace

TEST_F(MemTableModel, EveryIndexKindOrdersLikeTheReference) {
    EXPECT_EQ(table.RecordCount(), 400);
    EXPECT_EQ(Ids(table), Ids(rows));  // order of arrival
    struct Case {
        const char* index;
        bool (*less)(const RefRow&, const RefRow&);
    } cases[] = {
        {"PIDNAME", PidNameLess}, {"NUMID", NumDescIdLess}, {"NAME", NameCaseLess},
        {"ID", [](const RefRow& a, const RefRow& b) { return a.id < b.id; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        table.SetIndexName(c.index);
        EXPECT_EQ(Ids(table), Ids(Sorted(c.less)));
    }
    // Ordering by a field list without a declared index (without regard to case).
    table.SetIndexFieldNames("PID;NAME");
    // PidNameLess folds case, so this holds only if an order given by a field list ignores case
    // although no option says so.
    EXPECT_EQ(Ids(table), Ids(Sorted(PidNameLess)));
    table.SetIndexFieldNames("");
    EXPECT_EQ(Ids(table), Ids(rows));
}

TEST_F(MemTableModel, ChangesKeepEveryIndexInStep) {
    std::mt19937 random(7);
    for (int step = 0; step < 300; ++step) {
        const int op = static_cast<int>(random() % 3);
        // The active index alternates, so changes are made while either order is in use, and the
        // other indexes have to follow unseen.
        table.SetIndexName(step % 2 ? "PIDNAME" : "NUMID");
        if (op == 0) {  // change a row found by its ID
            // The vector cannot run empty: it starts with 400 rows and 300 steps delete at most
            // 300, so the remainder never divides by zero.
            const int64_t id = rows[random() % rows.size()].id;
            ASSERT_TRUE(table.Locate("ID", {TVariant(id)}));
            table.Edit();
            auto r = std::find_if(rows.begin(), rows.end(), [id](const RefRow& x) { return x.id == id; });
            // The two spellings are equal in PIDNAME but not in NAME. The reference row is changed
            // where it stands, so an edited row that now ties with others must keep its place by
            // arrival and not move behind them.
            r->name = random() % 2 ? "Neu" : "neu";
            r->num = TVariant(static_cast<int64_t>(random() % 7) - 3);
            table.FieldByName("NAME").SetAsString(r->name);
            table.FieldByName("NUM").SetValue(r->num);
            table.Post();
            EXPECT_EQ(table.FieldByName("ID").AsInteger(), id);  // the changed row stays current
        } else if (op == 1) {  // delete one
            const size_t at = random() % rows.size();
            ASSERT_TRUE(table.Locate("ID", {TVariant(rows[at].id)}));
            table.Delete();
            // Erasing shifts the later rows up without reordering them, so the vector still gives
            // the order of arrival.
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(at));
        } else {  // a new one
            RefRow r = RandomRows(random, 1)[0];
            // RandomRows numbers from 1, which the primary index would refuse while row 1 exists.
            // 10000 plus the step is above the first 400 IDs and differs in each step.
            r.id = 10000 + step;
            rows.push_back(r);
            AppendRow(table, r);
        }
    }
    table.SetIndexName("PIDNAME");
    EXPECT_EQ(Ids(table), Ids(Sorted(PidNameLess)));
    table.SetIndexName("NUMID");
    EXPECT_EQ(Ids(table), Ids(Sorted(NumDescIdLess)));
    table.SetIndexName("");
    EXPECT_EQ(Ids(table), Ids(rows));
}

TEST_F(MemTableModel, LocateFindsTheFirstMatchInTheActiveOrder) {
    std::mt19937 random(3);
    struct Search {
        const char* index;
        const char* fields;
        TLocateOptions options;
    } searches[] = {
        {"PIDNAME", "PID", loCaseInsensitive},   // searched in the index
        {"PIDNAME", "PID;NAME", loCaseInsensitive},
        {"PIDNAME", "PID", 0},                   // case-sensitive on a case-insensitive index: scanned
        {"NAME", "NAME", 0},
        {"NAME", "NAME", loPartialKey},
        {"NUMID", "PID", loCaseInsensitive | loPartialKey},
        {"", "NAME", loCaseInsensitive},
    };
    const std::vector<RefRow> sortedPid = Sorted(PidNameLess);
    for (const Search& s : searches) {
        table.SetIndexName(s.index);
        // The IDs are listed once for each index, before the searches move the cursor; the
        // reference search then runs through them in that order.
        const std::vector<int64_t> order = Ids(table);
        for (int k = 0; k < 40; ++k) {
            // Values come from an existing row, so most searches have something to find;
            // upper-casing every third one also produces case-sensitive searches without a match.
            const RefRow& probe = rows[random() % rows.size()];
            std::vector<TVariant> values;
            std::vector<std::string> fields = SplitFieldNames(s.fields);
            for (const std::string& f : fields) {
                std::string v = f == "PID" ? probe.pid : probe.name;
                // An empty text stays empty here and as a prefix matches every row, so the
                // expected hit is then the first row of the order.
                if (s.options & loPartialKey) v = v.substr(0, 2);
                if (k % 3 == 0) v = Upper(v);
                values.push_back(TVariant(v));
            }
            // The reference: the first row of the order that matches.
            int64_t expected = -1;
            // The IDs are positive, so the starting value -1 can stand for "no match".
            for (int64_t id : order) {
                const RefRow& r = *std::find_if(rows.begin(), rows.end(), [id](const RefRow& x) { return x.id == id; });
                bool all = true;
                for (size_t i = 0; i < fields.size(); ++i) {
                    std::string have = fields[i] == "PID" ? r.pid : r.name;
                    std::string want = std::get<std::string>(values[i]);
                    // Cutting the row's text to the length of the search value turns the prefix
                    // test into a plain comparison: "Leiter" against "Le" becomes "Le" against
                    // "Le".
                    if (s.options & loPartialKey) have = have.substr(0, want.size());
                    if (s.options & loCaseInsensitive) {
                        have = Upper(have);
                        want = Upper(want);
                    }
                    all = all && have == want;
                }
                if (all) {
                    expected = id;
                    break;
                }
            }
            SCOPED_TRACE(std::string(s.index) + " " + s.fields + " " + std::get<std::string>(values[0]));
            const bool found = table.Locate(s.fields, values, s.options);
            EXPECT_EQ(found, expected >= 0);
            if (found) {
                EXPECT_EQ(table.FieldByName("ID").AsInteger(), expected);
            }
        }
    }
    // The rows after a match in index order are the further matches.
    table.SetIndexName("PIDNAME");
    ASSERT_TRUE(table.Locate("PID", {TVariant(std::string("A"))}, loCaseInsensitive));
    int n = 0;
    // Equal parents lie next to each other in this index, so the walk can stop at the first other
    // one. The count agrees only if Locate stopped at the first row of the group; a later row
    // would count too few.
    while (!table.Eof() && Upper(table.FieldByName("PID").AsString()) == "A") {
        ++n;
        table.Next();
    }
    EXPECT_EQ(n, std::count_if(rows.begin(), rows.end(), [](const RefRow& r) { return Upper(r.pid) == "A"; }));
    EXPECT_FALSE(table.Locate("PID", {TVariant(std::string("none"))}, loCaseInsensitive));
}

TEST_F(MemTableModel, RangesAndFilters) {
    table.SetIndexName("NUMID");
    // The bounds are given in index order, so the larger number is the start. Rows with 3 lie
    // before it, rows with -1 and the nulls behind the end, and ID is left unbounded.
    table.SetRange({TVariant(int64_t{2})}, {TVariant(int64_t{0})});  // descending: 2 down to 0
    std::vector<RefRow> expected;
    for (const RefRow& r : Sorted(NumDescIdLess))
        if (!VarIsNull(r.num) && std::get<int64_t>(r.num) <= 2 && std::get<int64_t>(r.num) >= 0) expected.push_back(r);
    EXPECT_EQ(Ids(table), Ids(expected));
    EXPECT_EQ(table.RecordCount(), static_cast<int>(expected.size()));

    // A filter on top of the range.
    table.OnFilterRecord = [](TDataSet& d, bool& accept) { accept = d.FieldByName("ID").AsInteger() % 2 == 0; };
    table.SetFiltered(true);
    std::vector<RefRow> even;
    for (const RefRow& r : expected)
        if (r.id % 2 == 0) even.push_back(r);
    EXPECT_EQ(Ids(table), Ids(even));
    // Only the range goes; the filter stays on, so even IDs of every number, nulls included, are
    // expected next.
    table.CancelRange();
    std::vector<RefRow> allEven;
    for (const RefRow& r : Sorted(NumDescIdLess))
        if (r.id % 2 == 0) allEven.push_back(r);
    EXPECT_EQ(Ids(table), Ids(allEven));
    // A row changed so that the filter drops it leaves the view.
    ASSERT_TRUE(table.Locate("ID", {TVariant(int64_t{2})}));
    table.Edit();
    // 100001 is odd, so the filter drops the row, and it is above the IDs in use, so the primary
    // index accepts it.
    table.FieldByName("ID").SetAsInteger(100001);
    table.Post();
    EXPECT_EQ(table.RecordCount(), static_cast<int>(allEven.size()) - 1);
    table.SetFiltered(false);
    // The changed row had left the view but not the table, so without the filter all 400 rows are
    // back.
    EXPECT_EQ(table.RecordCount(), 400);

    // A range on two fields of a case-insensitive index.
    table.SetIndexName("PIDNAME");
    // The bounds differ in case on purpose. Compared byte-wise, "a" lies after "A" and the range
    // would be empty; folded, both ends name the same parent and the name field does the
    // narrowing.
    table.SetRange({TVariant(std::string("a")), TVariant(std::string("absturz"))},
                   {TVariant(std::string("A")), TVariant(std::string("LEITER"))});
    for (table.First(); !table.Eof(); table.Next()) {
        EXPECT_EQ(Upper(table.FieldByName("PID").AsString()), "A");
        const std::string name = Upper(table.FieldByName("NAME").AsString());
        EXPECT_TRUE(name >= "ABSTURZ" && name <= "LEITER") << name;
    }
}

TEST(MemTable, UniqueIndexRefusesRepeatedKeys) {
    TMemTable t;
    Define(t);
    t.AddIndex("ID", "ID", ixPrimary);
    t.AddIndex("PID", "PID", 0);  // accepts repeated values
    t.Open();
    AppendRow(t, {1, "p", "a", TVariant{}, 0});
    AppendRow(t, {2, "p", "b", TVariant{}, 0});
    EXPECT_THROW(AppendRow(t, {1, "q", "c", TVariant{}, 0}), EMemTableDupKey);
    t.Cancel();
    EXPECT_EQ(t.RecordCount(), 2);
    ASSERT_TRUE(t.Locate("ID", {TVariant(int64_t{2})}));
    t.Edit();
    // Moves row 2 onto the key of row 1. Post must refuse it, and Cancel then gives the row its
    // old ID back.
    t.FieldByName("ID").SetAsInteger(1);
    EXPECT_THROW(t.Post(), EMemTableDupKey);
    t.Cancel();
    t.Edit();
    // The row's own key is already in the index. The check has to leave the row itself out, or no
    // row could be edited without changing its key.
    t.FieldByName("NAME").SetAsString("same key, other values");
    EXPECT_NO_THROW(t.Post());
    EXPECT_THROW(t.SetIndexName("none"), EDatabaseError);
    // The name "ID" is taken, so the call is refused although the field list is a different one.
    EXPECT_THROW(t.AddIndex("ID", "NAME", 0), EDatabaseError);
}

TEST(MemTable, CopiesStructureAndRowsFromADataSet) {
    TMemTable source;
    Define(source);
    source.FieldDefs().Add("AID", TFieldType::ftAutoInc);
    source.Open();
    // The IDs fall from 10 to 6, so the order of arrival is the reverse of the ID order and the
    // two cannot be confused after the copy.
    for (int i = 0; i < 5; ++i) AppendRow(source, {10 - i, "p" + std::to_string(i % 2), "n", TVariant{}, 0});
    EXPECT_EQ(source.FieldByName("AID").AsInteger(), 5);  // numbered at the post
    // A position away from both ends: the copy has to read through the source and then bring its
    // cursor back here.
    source.SetRecNo(3);
    TMemTable copy;
    // The index is declared while the table has no fields yet; it can be built only once the load
    // has brought the definitions and the rows.
    copy.AddIndex("ID", "ID", ixPrimary);
    copy.LoadFromDataSet(source, mtcpoStructure | mtcpoData);
    EXPECT_EQ(source.RecNo(), 3);  // the source's position is kept
    EXPECT_EQ(copy.FieldCount(), 5);
    EXPECT_EQ(copy.FieldByName("PID").Size(), 12);
    EXPECT_EQ(copy.RecordCount(), 5);
    copy.SetIndexName("ID");
    EXPECT_EQ(Ids(copy), (std::vector<int64_t>{6, 7, 8, 9, 10}));
    // Text fields are held to their size.
    copy.Append();
    copy.FieldByName("ID").SetAsInteger(1);
    copy.FieldByName("PID").SetAsString(std::string(30, 'x'));
    copy.Post();
    EXPECT_EQ(copy.FieldByName("PID").AsString(), std::string(12, 'x'));
    TMemTable shape;
    shape.CopyStructure(copy);
    shape.Open();
    EXPECT_EQ(shape.FieldCount(), 5);
    EXPECT_TRUE(shape.IsEmpty());
    EXPECT_TRUE(shape.Eof());
    copy.EmptyTable();
    EXPECT_EQ(copy.RecordCount(), 0);
}

// A load in steps from several sources: no rows shown until its end, rows in
// source order, equal keys of a repeating index in their order of arrival, a
// repeated unique key refused with every row still in every order.
TEST(MemTable, LoadsSeveralSourcesInTurnAndSortsOnce) {
    TMemTable first, second;
    for (TMemTable* s : {&first, &second}) {
        Define(*s);
        s->Open();
    }
    for (int i = 0; i < 3; ++i) AppendRow(first, {10 + i, "p", "a", TVariant{}, 0});
    for (int i = 0; i < 2; ++i) AppendRow(second, {5 - i, "p", "b", TVariant{}, 0});
    TMemTable all;
    all.CopyStructure(first);
    all.AddIndex("ID", "ID", ixPrimary);
    all.AddIndex("PID", "PID", 0);
    all.Open();
    // An open table is not enough: rows may be appended only between BeginLoad and EndLoad.
    EXPECT_THROW(all.AppendRows(first), EDatabaseError);  // not loading
    all.BeginLoad();
    // Element 3 of the buffer is NUM, which is null in both sources, so the 7 read further down
    // can only come from the adjust function.
    for (TMemTable* s : {&first, &second})
        all.AppendRows(*s, [](TRecordBuffer& row) { row[3] = TVariant(int64_t{7}); });
    EXPECT_TRUE(all.IsEmpty());
    // The row with ID 10 is already stored, but the view stays empty until EndLoad, so Locate must
    // not find it.
    EXPECT_FALSE(all.Locate("ID", {TVariant(int64_t{10})}));
    all.SortOrders();
    EXPECT_TRUE(all.IsEmpty());
    all.EndLoad();
    EXPECT_FALSE(all.Loading());
    EXPECT_EQ(Ids(all), (std::vector<int64_t>{10, 11, 12, 5, 4}));
    all.SetIndexName("PID");
    // All five rows share the parent "p", so this index shows them purely in order of arrival,
    // across both sources.
    EXPECT_EQ(Ids(all), (std::vector<int64_t>{10, 11, 12, 5, 4}));
    all.SetIndexName("ID");
    EXPECT_EQ(Ids(all), (std::vector<int64_t>{4, 5, 10, 11, 12}));
    EXPECT_EQ(all.FieldByName("NUM").AsInteger(), 7);
    TMemTable again;
    again.CopyStructure(first);
    again.AddIndex("ID", "ID", ixPrimary);
    // This table was never opened; BeginLoad works from the copied structure alone.
    again.BeginLoad();
    again.AppendRows(first);
    // The same source a second time repeats its three IDs, which nothing notices until the orders
    // are sorted.
    again.AppendRows(first);
    EXPECT_THROW(again.EndLoad(), EMemTableDupKey);  // sorted here, as SortOrders did not run
    // The error does not leave the table half loaded: the load is over, all six rows are kept, and
    // an index added afterwards covers them.
    EXPECT_FALSE(again.Loading());
    EXPECT_EQ(again.TotalCount(), 6);
    again.AddIndex("NAME", "NAME", 0);
    again.SetIndexName("NAME");
    EXPECT_EQ(again.RecordCount(), 6);
}

TEST(MemTable, DataSourcesControlsAndLookup) {
    TMemTable t;
    Define(t);
    t.AddIndex("PID", "PID", ixCaseInsensitive);
    TDataSource ds;
    ds.SetDataSet(&t);
    int changes = 0;
    ds.OnDataChange = [&](TDataSource&, TField*) { ++changes; };
    t.Open();
    // Opening may notify more than once, so the later checks count from this value instead of a
    // fixed number.
    const int afterOpen = changes;
    EXPECT_GT(afterOpen, 0);
    t.DisableControls();
    t.DisableControls();
    for (int i = 0; i < 3; ++i) AppendRow(t, {i + 1, "p" + std::to_string(i), "n" + std::to_string(i), TVariant{}, 0});
    // Disabling is counted: after two calls, the first enable still leaves the controls off.
    t.EnableControls();
    EXPECT_EQ(changes, afterOpen);  // still disabled: counted
    EXPECT_TRUE(t.ControlsDisabled());
    t.EnableControls();
    EXPECT_EQ(changes, afterOpen + 1);  // one change for what was missed
    EXPECT_FALSE(t.ControlsDisabled());
    t.EnableControls();  // more enables than disables do nothing
    t.First();
    const int before = changes;
    t.Next();
    EXPECT_EQ(changes, before + 1);

    // Reading a row without moving the bound cursor.
    t.First();
    const int recNo = t.RecNo();
    const int seen = changes;
    // The index on PID ignores case but the lookup does not, so a hit found through the index
    // alone would be wrong here.
    EXPECT_EQ(VarToStr(t.Lookup("PID", {TVariant(std::string("P2"))}, "NAME")), "");  // case-sensitive: none
    EXPECT_EQ(VarToStr(t.Lookup("PID", {TVariant(std::string("p2"))}, "NAME")), "n2");
    // With several result fields the values come back as one text joined by semicolons: row p1 has
    // the name n1 and the ID 2.
    EXPECT_EQ(VarToStr(t.Lookup("PID", {TVariant(std::string("p1"))}, "NAME;ID")), "n1;2");
    EXPECT_EQ(t.RecNo(), recNo);
    EXPECT_EQ(changes, seen);
    // Bookmarks survive a change of order.
    t.Last();
    const TBookmark b = t.GetBookmark();
    t.SetIndexName("PID");
    EXPECT_TRUE(t.GotoBookmark(b));
    EXPECT_EQ(t.FieldByName("ID").AsInteger(), 3);
    // A closed source notifies nobody; a disabled data source hears nothing.
    ds.SetEnabled(false);
    const int quiet = changes;
    t.First();
    EXPECT_EQ(changes, quiet);
    t.Delete();
    EXPECT_EQ(t.RecordCount(), 2);
    t.Close();
    EXPECT_THROW(t.First(), EDatabaseError);
    EXPECT_THROW(t.FieldByName("none"), EDatabaseError);
}

namespace {

TEST(MemTableTransform, ChangesValuesInPlaceAndSortsTheOrdersOverThemAgain) {
    platform::memtable::TMemTable t;
    t.FieldDefs().Add("ID", platform::db::TFieldType::ftString, 4);
    t.FieldDefs().Add("TEXT", platform::db::TFieldType::ftString, 10);
    t.AddIndex("ID", "ID", platform::db::ixPrimary);
    t.AddIndex("TEXT", "TEXT", 0);
    t.Open();
    for (const auto& [id, text] : {std::pair{"1", "c"}, std::pair{"2", "a"}, std::pair{"3", "b"}}) {
        t.Append();
        t.FieldByName("ID").SetAsString(id);
        t.FieldByName("TEXT").SetAsString(text);
        t.Post();
    }
    // Reverse the texts: c->x, a->z, b->y.
    t.TransformValues({1}, [](platform::db::TVariant& v) {
        std::string& s = std::get<std::string>(v);
        // Mirrors the letter in the alphabet: 'c' is 2 after 'a', so it becomes 'z' less 2, which
        // is 'x'. This works for non-empty lower-case texts only.
        s = std::string(1, static_cast<char>('z' - (s[0] - 'a')));
    });
    t.SetIndexName("TEXT");
    std::string order;
    for (t.First(); !t.Eof(); t.Next()) order += t.FieldByName("ID").AsString();
    // The texts are now x, z and y for the IDs 1, 2 and 3, so the order is 1, 3, 2. An index still
    // sorted by the old texts would give "231".
    EXPECT_EQ(order, "132");
    t.SetIndexName("ID");
    t.First();
    EXPECT_EQ(t.FieldByName("TEXT").AsString(), "x");
    EXPECT_THROW(t.TransformValues({5}, [](platform::db::TVariant&) {}), platform::db::EDatabaseError);
}

}  // namespace

// Two ways of building an index must agree in every detail, including the order of equal keys. The
// texts with zero bytes are given with their lengths, because a plain literal would end at the
// first zero.
TEST(MemTableIndexBuild, SortedOnceLikeRowByRow) {
    // The same rows into two tables: one keeps its indexes row by row, the
    // other gets them built at once over every row. Texts with zero bytes,
    // prefixes of each other, empty and NULL; integers around zero, flags;
    // a field of mixed kinds.
    const std::vector<TVariant> texts = {TVariant{}, std::string(), std::string("a"), std::string("A"),
                                         std::string("ab"), std::string("a\0", 2), std::string("a\0b", 3),
                                         std::string("\xE4"), std::string("\xC4" "b"), std::string("B")};
    // The values lie on both sides of zero and at both ends of the 64-bit range. Keys compared as
    // raw bytes would put -5 behind 1 unless the sign is turned round first.
    const std::vector<TVariant> numbers = {TVariant{}, int64_t{-5}, int64_t{0}, int64_t{1}, true, false,
                                           int64_t{INT64_MIN}, int64_t{INT64_MAX}};
    const std::vector<TVariant> mixed = {TVariant{}, std::string("10"), int64_t{9}, 2.5, std::string("x")};
    const auto define = [](TMemTable& t) {
        t.FieldDefs().Add("ID", TFieldType::ftInteger);
        t.FieldDefs().Add("T", TFieldType::ftString, 20);
        t.FieldDefs().Add("N", TFieldType::ftInteger);
        t.FieldDefs().Add("M", TFieldType::ftString, 20);
    };
    // TN puts a field behind the text, so "a" followed by a number must still sort before "ab". TD
    // reverses the text but leaves N ascending within equal texts.
    struct Ix {
        const char* name;
        const char* fields;
        TIndexOptions options;
    } indexes[] = {{"T", "T", 0},        {"TC", "T", ixCaseInsensitive}, {"N", "N", 0},
                   {"TN", "T;N", ixCaseInsensitive}, {"NT", "N;T", 0},   {"M", "M", 0},
                   {"TD", "T:D;N", 0}};
    TMemTable rowByRow, atOnce;
    define(rowByRow);
    define(atOnce);
    for (const Ix& ix : indexes) rowByRow.AddIndex(ix.name, ix.fields, ix.options);
    rowByRow.Open();
    atOnce.Open();
    std::mt19937 random(3);
    for (int i = 0; i < 300; ++i) {
        // The values are drawn once per row, outside the loop over the tables, so both tables get
        // the same row.
        const TVariant t = texts[random() % texts.size()], n = numbers[random() % numbers.size()],
                       m = mixed[random() % mixed.size()];
        for (TMemTable* table : {&rowByRow, &atOnce}) {
            table->Append();
            table->FieldByName("ID").SetAsInteger(i);
            table->FieldByName("T").SetValue(t);
            table->FieldByName("N").SetValue(n);
            table->FieldByName("M").SetValue(m);
            table->Post();
        }
    }
    for (const Ix& ix : indexes) atOnce.AddIndex(ix.name, ix.fields, ix.options);
    for (const Ix& ix : indexes) {
        SCOPED_TRACE(ix.name);
        rowByRow.SetIndexName(ix.name);
        atOnce.SetIndexName(ix.name);
        EXPECT_EQ(Ids(atOnce), Ids(rowByRow));
    }
    // A unique index over repeated keys is refused when built at once too.
    EXPECT_THROW(atOnce.AddIndex("TU", "T", ixUnique | ixCaseInsensitive), EMemTableDupKey);
}

namespace {

// Rows i of a source: an ID, a text that repeats (in mixed case, sometimes
// NULL, of varying length) and a number.
void FillSource(TMemTable& source, int rows, int seed) {
    // Closing and clearing the definitions first lets the same source be filled again with other
    // rows.
    source.Close();
    source.FieldDefs().Clear();
    source.FieldDefs().Add("ID", TFieldType::ftInteger);
    source.FieldDefs().Add("T", TFieldType::ftString, 40);
    source.FieldDefs().Add("N", TFieldType::ftInteger);
    source.Open();
    std::mt19937 random(static_cast<unsigned>(seed));
    for (int i = 0; i < rows; ++i) {
        source.Append();
        source.FieldByName("ID").SetAsInteger(i);
        const unsigned r = random() % 50;
        // One text in fifty is null on average. The others repeat because the length goes by the
        // remainder of 30: 1 and 31 both give "Text x".
        if (r == 0) source.FieldByName("T").Clear();
        else source.FieldByName("T").SetAsString(std::string(r % 3 ? "Text " : "TEXT ") + std::string(r % 30, 'x'));
        source.FieldByName("N").SetAsInteger(static_cast<int64_t>(random() % 100));
        source.Post();
    }
}

// Null is written as a marker, so it cannot pass for an empty text in a comparison.
std::vector<std::string> Column(TMemTable& t, const char* field) {
    std::vector<std::string> values;
    for (t.First(); !t.Eof(); t.Next()) values.push_back(t.FieldByName(field).IsNull() ? "<null>" : t.FieldByName(field).AsString());
    return values;
}

}  // namespace

// A large load sorted on another thread (its indexes on several) gives the
// orders of indexes built one after the other; a reload into the memory of
// the old rows holds the new values only.
TEST(MemTableIndexBuild, ALargeLoadSortedApartAndReloadedLikeOneBuiltInTurn) {
    TMemTable source;
    FillSource(source, 25000, 1);
    struct Ix {
        const char* name;
        const char* fields;
        TIndexOptions options;
    } indexes[] = {{"ID", "ID", ixPrimary}, {"T", "T", ixCaseInsensitive}, {"NT", "N;T", 0}, {"TD", "T:D", 0}};
    TMemTable loaded;
    loaded.CopyStructure(source);
    for (const Ix& ix : indexes) loaded.AddIndex(ix.name, ix.fields, ix.options);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass ? "reload" : "first load");
        if (pass) {
            // Fewer rows than the first 25000: 4000 of the kept rows find no use and must not
            // appear in the count, and a reused row must show no old value.
            FillSource(source, 21000, 2);
            loaded.CloseForReload();
            loaded.CopyStructure(source);
        }
        loaded.BeginLoad();
        loaded.AppendRows(source);
        // Nothing else touches the table until the join, as SortOrders requires. The IDs are
        // unique, so the primary index raises no error here; an exception leaving the thread would
        // end the program.
        std::thread apart([&] { loaded.SortOrders(); });
        apart.join();
        loaded.EndLoad();
        TMemTable inTurn;
        // Loaded without any index; each one is added later in the loop and built alone, as the
        // reference for those sorted together.
        inTurn.LoadFromDataSet(source, mtcpoStructure | mtcpoData);
        ASSERT_EQ(loaded.TotalCount(), inTurn.TotalCount());
        for (const Ix& ix : indexes) {
            SCOPED_TRACE(ix.name);
            inTurn.AddIndex(ix.name, ix.fields, ix.options);
            inTurn.SetIndexName(ix.name);
            loaded.SetIndexName(ix.name);
            EXPECT_EQ(Column(loaded, "ID"), Column(inTurn, "ID"));
            EXPECT_EQ(Column(loaded, "T"), Column(inTurn, "T"));
        }
        loaded.SetIndexName("");
        EXPECT_EQ(Column(loaded, "N"), Column(source, "N"));
    }
    // A unique index over repeated texts: refused, the other orders whole.
    loaded.CloseForReload();
    loaded.AddIndex("TU", "T", ixUnique);
    loaded.BeginLoad();
    loaded.AppendRows(source);
    // The repeated texts are reported by SortOrders itself. EndLoad then ends the load without
    // raising the error again, unlike the earlier load where it had to do the sorting.
    EXPECT_THROW(loaded.SortOrders(), EMemTableDupKey);
    loaded.EndLoad();
    loaded.SetIndexName("NT");
    EXPECT_EQ(loaded.RecordCount(), 21000);
}
