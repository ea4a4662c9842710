// The query component: parameter markers, statements run by ExecSQL, an
// Open on a statement without result that fails before it runs, how text
// parameters reach the engine, row counts and limits, the detail link, and a prepared query run again
// (its rows and its fields).
#include "componentfixture.h"

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

#include "engine/sql/components/querycomponent.h"

namespace componenttest {
namespace {

class QueryTest : public ComponentTest {
public:
    TKorundQuery& Query() {
        queries.push_back(std::make_unique<TKorundQuery>());
        queries.back()->SetDatabaseName("TeSuDB");
        return *queries.back();
    }
    void TearDown() override {
        queries.clear();
        ComponentTest::TearDown();
    }
    std::vector<std::unique_ptr<TKorundQuery>> queries;
};

TEST(Params, MarkersOutsideQuotesBecomeParameters) {
    platform::db::TParams params;
    EXPECT_EQ(params.ParseSQL("select * from \"GK:X\" where ID = :ID and T = ':no' and P = :pid::x", true),
              "select * from \"GK:X\" where ID = ? and T = ':no' and P = ?:x");
    ASSERT_EQ(params.Count(), 2);
    EXPECT_EQ(params[0].Name(), "ID");
    EXPECT_EQ(params[1].Name(), "pid");
}

TEST(Params, QuotesColonsAndQuotedNamesAtTheEdgesOfTheText) {
    const struct {
        const char* sql;
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {"where A = 'it''s :x' and B = :b", "where A = 'it''s :x' and B = ?", {"b"}},
        {"select ':open", "select ':open", {}},
        {"where A = :", "where A = :", {}},
        {"where A = :\"Big Name\" + :'x'", "where A = ? + ?", {"Big Name", "x"}},
        {"where A = :\"unclosed", "where A = :\"unclosed", {}},
        {"a:: b", "a: b", {}},
        {"\"q\" :p1:p2", "\"q\" ??", {"p1", "p2"}},
        // Marks inside quoted names and texts, and after them.
        {"x = :\"a:b'c\" and y = ':\"' and z = :c", "x = ? and y = ':\"' and z = ?", {"a:b'c", "c"}},
        {"'a' \"b\" 'c' :d \"e:f\"", "'a' \"b\" 'c' ? \"e:f\"", {"d"}},
        {"", "", {}},
    };
    for (const auto& c : cases) {
        platform::db::TParams params;
        EXPECT_EQ(params.ParseSQL(c.sql, true), c.text) << c.sql;
        std::vector<std::string> names;
        for (int i = 0; i < params.Count(); ++i) names.push_back(params[i].Name());
        EXPECT_EQ(names, c.names) << c.sql;
    }
}

TEST_F(QueryTest, ExecSQLRunsAStatementWithoutResultAndLeavesTheQueryUnprepared) {
    TKorundQuery& q = Query();
    q.SetSQLText("start transaction");
    q.ExecSQL();
    EXPECT_TRUE(db->InTransaction());
    EXPECT_FALSE(q.Active());
    EXPECT_FALSE(q.Prepared());
    q.SetSQL({"commit"});
    q.ExecSQL();
    EXPECT_FALSE(db->InTransaction());
}

TEST_F(QueryTest, OpenOnAStatementWithoutResultFailsBeforeItRuns) {
    TKorundQuery& q = Query();
    q.SetSQLText("start transaction");
    EXPECT_EQ(MessageOf([&] { q.Open(); }), "Error creating table handle.");
    EXPECT_FALSE(db->InTransaction());  // it did not run
    EXPECT_EQ(q.Database(), nullptr);
    q.ClearSQL();
    EXPECT_EQ(MessageOf([&] { q.ExecSQL(); }), "No SQL statement available");
    q.SetSQLText("selec * from nothing");
    EXPECT_EQ(EngineCodeOf([&] { q.ExecSQL(); }), KORUND_SQLPARSE);
    EXPECT_FALSE(q.Prepared());
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(q.Database(), nullptr);  // the database flag is released
}

TEST_F(QueryTest, ExecSQLCreatesATableIfItDoesNotExistAndLeavesAnExistingOne) {
    // The form the data pool sends for a table it expects: one line per column.
    const std::vector<std::string> lines = {"create table if not exists \"GK900100\"", "(",
                                            "ID char(12),", "PID char(12),", "OZ char(15),", "T memo", ")"};
    TKorundQuery& q = Query();
    q.SetSQL(lines);
    q.ExecSQL();
    TKorundTable& gk = Table("GK900100");
    gk.Open();
    ASSERT_EQ(gk.FieldCount(), 4);
    EXPECT_EQ(gk.FieldByName("OZ").Size(), 15);
    gk.Append();
    gk.FieldByName("ID").SetAsString("900100000001");
    gk.Post();
    gk.Close();
    q.ExecSQL();  // the table is there: nothing changes
    gk.Open();
    EXPECT_EQ(gk.RecordCount(), 1);
    gk.Close();
    q.SetSQL({"create table \"GK900100\" (ID char(12))"});
    EXPECT_NE(EngineCodeOf([&] { q.ExecSQL(); }), 0);  // without IF NOT EXISTS it is an error
}

// A table T (ID char(12), S char(250), M memo) with the rows given.
void MakeTextTable(QueryTest& t, const std::string& name, const std::vector<std::string>& ids) {
    TKorundQuery& make = t.Query();
    make.SetSQLText("create table \"" + name + "\" (ID char(12), S char(250), M memo)");
    make.ExecSQL();
    for (const std::string& id : ids) {
        make.SetSQLText("insert into \"" + name + "\" (ID) values ('" + id + "')");
        make.ExecSQL();
    }
}

TEST_F(QueryTest, ATextParameterBeyond250CharactersIsAMemoValueAndABlankOneIsNull) {
    MakeTextTable(*this, "TX900020", {"1", "2"});
    const std::string a250(250, 'a'), a251(251, 'a');
    // Written through parameters: the long text arrives whole in the memo.
    TKorundQuery& u = Query();
    u.SetSQLText("update TX900020 set S = :S, M = :M where ID = '1'");
    u.ParamByName("S").SetAsString(a250);
    u.ParamByName("M").SetAsString(a251);
    u.ExecSQL();
    EXPECT_EQ(u.RowsAffected(), 1);
    auto ids = [this](const std::string& where, const std::string& value) {
        TKorundQuery& q = Query();
        q.SetSQLText("select ID from TX900020 where " + where);
        q.ParamByName("P").SetAsString(value);
        q.Open();
        std::string out;
        for (q.First(); !q.Eof(); q.Next()) out += q.FieldByName("ID").AsString();
        q.Close();
        return out;
    };
    const struct {
        const char* where;
        std::string value;
        const char* ids;
    } cases[] = {
        {"S = :P", a250, "1"},
        // 251 characters are compared whole as a memo value; cut to a string
        // they would have matched the 250 of the field.
        {"S = :P", a251, ""},
        {"M = :P", a251, "1"},
        {"M = :P", a250, ""},
        {"M = :P", std::string(4000, 'c'), ""},
        // Blank texts are NULL, which equals nothing.
        {"S = :P or S is null", "   ", "2"},
        {"S = :P or S is null", "", "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.where) + " with " + std::to_string(c.value.size()) + " characters");
        EXPECT_EQ(ids(c.where, c.value), c.ids);
    }
    // A blank text written through a parameter leaves NULL in the field.
    u.ParamByName("S").SetAsString("    ");
    u.ExecSQL();
    EXPECT_EQ(ids("S is null and ID <> :P", "x"), "12");
}

TEST_F(QueryTest, ExecSQLLeavesADeleteClosedWithItsRowCountAndASelectOpen) {
    MakeTextTable(*this, "TX900021", {"1", "2", "3", "4"});
    TKorundQuery& q = Query();
    q.SetSQLText("delete from TX900021 where ID > :ID");
    q.ParamByName("ID").SetAsString("2");
    q.ExecSQL();
    EXPECT_FALSE(q.Active());
    EXPECT_FALSE(q.Prepared());
    EXPECT_EQ(q.RowsAffected(), 2);
    q.ParamByName("ID").SetAsString("9");
    q.ExecSQL();
    EXPECT_EQ(q.RowsAffected(), 0);
    q.SetSQLText("select * from TX900021 where ID >= :ID");
    EXPECT_EQ(q.ParamByName("ID").AsString(), "9");  // the value survives under its name
    q.ParamByName("ID").SetAsString("1");
    q.ExecSQL();
    EXPECT_TRUE(q.Active());
    EXPECT_EQ(q.RecordCount(), 2);
    // A new text closes the open query; parameters of another name start empty.
    q.SetSQLText("select * from TX900021 where ID = :ID or ID = :OTHER");
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(q.ParamByName("ID").AsString(), "1");
    EXPECT_TRUE(q.ParamByName("OTHER").IsNull());
}

TEST_F(QueryTest, AMaximumRowCountSetWhilePreparedReachesTheStatement) {
    MakeTextTable(*this, "TX900022", {"1", "2", "3", "4", "5"});
    TKorundQuery& q = Query();
    q.SetSQLText("select * from TX900022");
    q.Open();
    EXPECT_EQ(q.RecordCount(), 5);
    q.Close();
    q.Prepare();
    q.SetMaxRowCount(2);
    q.Open();
    EXPECT_TRUE(q.Prepared());
    EXPECT_EQ(q.RecordCount(), 2);
    // Preparing again while open is refused and leaves it prepared.
    EXPECT_EQ(MessageOf([&] { q.Prepare(); }), "Operation bei ge\xF6" "ffneter Datenmenge nicht ausf\xFChrbar");
    q.Close();
    EXPECT_TRUE(q.Prepared());  // a prepared query stays so across Close
    q.SetMaxRowCount(-1);
    q.Open();
    EXPECT_EQ(q.RecordCount(), 5);
    q.Close();
    q.UnPrepare();
    EXPECT_EQ(q.Database(), nullptr);
    // Prepared on a text that does not parse: unprepared, the database released.
    q.SetSQLText("select from");
    EXPECT_EQ(EngineCodeOf([&] { q.Prepare(); }), KORUND_SQLPARSE);
    EXPECT_FALSE(q.Prepared());
    EXPECT_EQ(q.Database(), nullptr);
}

TEST_F(QueryTest, DetailLinkFieldsAreTheParametersNamedLikeMasterFields) {
    MakeTextTable(*this, "TX900023", {"1", "2"});
    TKorundTable& master = CreateCatalogue("GK900023");
    master.Open();
    AppendEntry(master, "1", "0", "01", "eins");
    platform::db::TDataSource source;
    source.SetDataSet(&master);
    TKorundQuery& q = Query();
    q.SetSQLText("select ID, S from TX900023 where ID = :ID or S = :OZ or S = :NONE");
    q.ParamByName("NONE").SetAsString("-");
    q.SetDataSource(&source);
    q.Open();  // ID and OZ come from the master's current record
    EXPECT_EQ(q.RecordCount(), 1);
    std::vector<TField*> m, d;
    q.GetDetailLinkFields(m, d);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0], &master.FieldByName("ID"));
    EXPECT_EQ(m[1], &master.FieldByName("OZ"));
    ASSERT_EQ(d.size(), 1u);  // the query has an ID field but no OZ
    EXPECT_EQ(d[0], &q.FieldByName("ID"));
    q.Close();
    q.SetDataSource(nullptr);
}


// A prepared query opened again and again empties its result each time:
// every run shows exactly its own rows, whether the run before held more
// rows (some of them written out), fewer or none.
TEST_F(QueryTest, APreparedQueryRunAgainShowsExactlyTheRowsOfEachRun) {
    TKorundQuery& make = Query();
    make.SetSQLText("create table TX900030 (ID char(12), S char(250))");
    make.ExecSQL();
    auto id = [](int n) {
        const std::string digits = std::to_string(n);
        std::string out(4 - digits.size(), '0');
        return out.append(digits);
    };
    make.SetSQLText("insert into TX900030 (ID, S) values (:ID, :S)");
    make.Prepare();
    for (int n = 1; n <= 600; ++n) {
        make.ParamByName("ID").SetAsString(id(n));
        make.ParamByName("S").SetAsString("Zeile " + std::to_string(n));
        make.ExecSQL();
    }
    TKorundQuery& q = Query();
    q.SetSQLText("select ID, S from TX900030 where ID >= :LO and ID <= :HI");
    q.Prepare();
    const std::vector<std::pair<int, int>> runs = {{1, 600}, {5, 7}, {9, 9}, {700, 800}, {1, 600}, {100, 400}, {3, 3}};
    for (const auto& [lo, hi] : runs) {
        q.ParamByName("LO").SetAsString(id(lo));
        q.ParamByName("HI").SetAsString(id(hi));
        q.Open();
        std::vector<std::string> got;
        for (q.First(); !q.Eof(); q.Next()) {
            got.push_back(q.FieldByName("ID").AsString());
            EXPECT_EQ(q.FieldByName("S").AsString(), "Zeile " + std::to_string(std::stoi(got.back())));
        }
        std::vector<std::string> want;
        for (int n = lo; n <= std::min(hi, 600); ++n) want.push_back(id(n));
        EXPECT_EQ(got, want) << lo << ".." << hi;
        EXPECT_EQ(q.RecordCount(), static_cast<int>(want.size()));
        q.Close();
    }
}

// A prepared query by key opened again and again while another cursor
// deletes, appends and changes rows between the runs, with the key given as
// an integer and as a whole float: every run shows the rows as they are then.
TEST_F(QueryTest, APreparedQueryByKeyShowsTheRowsAnotherCursorLeftBeforeEachRun) {
    TKorundTable& other = Table("TX900031");
    other.FieldDefs().Add("N", TFieldType::ftInteger);
    other.FieldDefs().Add("S", TFieldType::ftString, 20);
    other.IndexDefs().Add("N", "N", platform::db::ixPrimary);
    other.CreateTable();
    other.Open();
    std::map<int, std::string> rows;
    auto append = [&](int n, const std::string& text) {
        other.Append();
        other.FieldByName("N").SetAsInteger(n);
        other.FieldByName("S").SetAsString(text);
        other.Post();
        rows[n] = text;
    };
    for (int n = 1; n <= 50; ++n) append(n, "Zeile " + std::to_string(n));
    TKorundQuery& byKey = Query();
    byKey.SetSQLText("select N, S from TX900031 where N = :K");
    byKey.Prepare();
    TKorundQuery& from = Query();
    from.SetSQLText("select N, S from TX900031 where N >= :LO");
    from.Prepare();
    auto shown = [](TKorundQuery& q) {
        std::string out;
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            out += q.FieldByName("N").AsString() + "=" + q.FieldByName("S").AsString() + " ";
        q.Close();
        return out;
    };
    auto expected = [&](int lo, int hi) {
        std::string out;
        for (auto it = rows.lower_bound(lo); it != rows.end() && it->first <= hi; ++it)
            out += std::to_string(it->first) + "=" + it->second + " ";
        return out;
    };
    for (int round = 1; round <= 6; ++round) {
        ASSERT_TRUE(other.Locate("N", {TVariant(static_cast<int64_t>(10 + round))}));
        other.Delete();
        rows.erase(10 + round);
        append(100 + round, "neu " + std::to_string(round));
        ASSERT_TRUE(other.Locate("N", {TVariant(int64_t{5})}));
        other.Edit();
        other.FieldByName("S").SetAsString("Runde " + std::to_string(round));
        other.Post();
        rows[5] = "Runde " + std::to_string(round);
        for (int key : {5, 10 + round, 11 + round, 100 + round, 100 + round - 1, 999}) {
            byKey.ParamByName("K").SetAsInteger(key);
            EXPECT_EQ(shown(byKey), expected(key, key)) << round << ": " << key;
        }
        byKey.ParamByName("K").SetAsFloat(5.0);
        EXPECT_EQ(shown(byKey), expected(5, 5)) << round;
        from.ParamByName("LO").SetAsInteger(45 + round * 10);
        EXPECT_EQ(shown(from), expected(45 + round * 10, 1000)) << round;
    }
    EXPECT_EQ(expected(5, 5), "5=Runde 6 ");
    other.Close();
}

// The fields of a prepared query opened again come as new: what the program
// set on them before the close is gone, and a change of the table's
// structure between the runs (prepared again) shows its new fields and sizes.
TEST_F(QueryTest, APreparedQueryOpenedAgainHasFreshFieldsOfTheTableAsItIsNow) {
    TKorundTable& table = Table("TX900032");
    table.FieldDefs().Add("N", TFieldType::ftInteger);
    table.FieldDefs().Add("S", TFieldType::ftString, 20);
    table.IndexDefs().Add("N", "N", platform::db::ixPrimary);
    table.CreateTable();
    table.Open();
    for (int n = 1; n <= 3; ++n) {
        table.Append();
        table.FieldByName("N").SetAsInteger(n);
        table.FieldByName("S").SetAsString("Zeile " + std::to_string(n));
        table.Post();
    }
    table.Close();
    TKorundQuery& byKey = Query();
    byKey.SetSQLText("select N, S from TX900032 where N = :K");
    byKey.Prepare();
    TKorundQuery& all = Query();
    all.SetSQLText("select * from TX900032 where N >= :K");
    all.Prepare();
    auto names = [](TKorundQuery& q) {
        std::string out;
        for (int i = 0; i < q.FieldCount(); ++i)
            out += q.Fields(i).FieldName() + ":" + std::to_string(q.Fields(i).Size()) + " ";
        return out;
    };

    byKey.ParamByName("K").SetAsInteger(2);
    byKey.Open();
    ASSERT_FALSE(byKey.Eof());
    const std::string label = byKey.FieldByName("S").DisplayLabel;
    const std::string origin = byKey.FieldByName("S").Origin;
    int changes = 0;
    for (const char* name : {"N", "S"}) {
        platform::db::TField& f = byKey.FieldByName(name);
        f.DisplayLabel = "Eigene Beschriftung";
        f.Origin = "anderswo";
        f.ReadOnly = true;
        f.OnChange = [&](platform::db::TField&) { ++changes; };
        f.OnValidate = [&](platform::db::TField&, const void*) { ++changes; };
    }
    byKey.Close();
    for (int key : {3, 1}) {
        byKey.ParamByName("K").SetAsInteger(key);
        byKey.Open();
        ASSERT_FALSE(byKey.Eof()) << key;
        EXPECT_EQ(byKey.FieldByName("N").AsInteger(), key);
        EXPECT_EQ(byKey.FieldByName("S").AsString(), "Zeile " + std::to_string(key));
        for (const char* name : {"N", "S"}) {
            const platform::db::TField& f = byKey.FieldByName(name);
            EXPECT_FALSE(f.ReadOnly) << name;
            EXPECT_FALSE(f.OnChange) << name;
            EXPECT_FALSE(f.OnValidate) << name;
            EXPECT_NE(f.DisplayLabel, "Eigene Beschriftung") << name;
            EXPECT_NE(f.Origin, "anderswo") << name;
        }
        EXPECT_EQ(byKey.FieldByName("S").DisplayLabel, label);
        EXPECT_EQ(byKey.FieldByName("S").Origin, origin);
        byKey.Close();
    }
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(byKey.FieldCount(), 0);
    EXPECT_EQ(byKey.FindField("N"), nullptr);

    all.ParamByName("K").SetAsInteger(1);
    all.Open();
    EXPECT_EQ(names(all), "N:0 S:20 ");
    all.Close();
    // The change of structure needs the table to itself: the statements
    // let it go, the query components (and their fields) stay.
    byKey.UnPrepare();
    all.UnPrepare();
    TKorundQuery& alter = Query();
    alter.SetSQLText("alter table TX900032 redefine S S char(30), add T char(8)");
    alter.ExecSQL();
    TKorundQuery& update = Query();
    update.SetSQLText("update TX900032 set S = 'ein laengerer Text von 25', T = 'neu' where N = 2");
    update.ExecSQL();
    byKey.Prepare();
    all.Prepare();
    byKey.ParamByName("K").SetAsInteger(2);
    byKey.Open();
    ASSERT_FALSE(byKey.Eof());
    EXPECT_EQ(names(byKey), "N:0 S:30 ");
    EXPECT_EQ(byKey.FieldByName("S").AsString(), "ein laengerer Text von 25");
    byKey.Close();
    all.ParamByName("K").SetAsInteger(2);
    all.Open();
    EXPECT_EQ(names(all), "N:0 S:30 T:8 ");
    ASSERT_FALSE(all.Eof());
    EXPECT_EQ(all.FieldByName("T").AsString(), "neu");
    all.Close();

    // Two columns of one name are told apart alike on every open; the query
    // given another statement of as many columns shows that one's fields.
    TKorundQuery& twice = Query();
    twice.SetSQLText("select N, S, N from TX900032 where N = :K");
    twice.Prepare();
    for (int key : {1, 3}) {
        twice.ParamByName("K").SetAsInteger(key);
        twice.Open();
        EXPECT_EQ(names(twice), "N:0 S:30 N_1:0 ") << key;
        EXPECT_EQ(twice.Fields(2).AsInteger(), key);
        twice.Close();
    }
    twice.SetSQLText("select S, T, N from TX900032 where N = :K");
    twice.ParamByName("K").SetAsInteger(2);
    twice.Open();
    EXPECT_EQ(names(twice), "S:30 T:8 N:0 ");
    EXPECT_EQ(twice.FieldByName("T").AsString(), "neu");
    twice.Close();
}

// A prepared query whose parameter is set as an integer, then as a float
// (whole, not whole, beyond the integer range), then cleared: each run shows
// the rows of the same value written into the statement, over the primary
// index (N) and without index (M).
TEST_F(QueryTest, APreparedQueryComparesEachParameterValueAsGiven) {
    TKorundTable& t = Table("TX900032");
    t.FieldDefs().Add("N", TFieldType::ftInteger);
    t.FieldDefs().Add("M", TFieldType::ftSmallint);
    t.IndexDefs().Add("N", "N", platform::db::ixPrimary);
    t.CreateTable();
    t.Open();
    for (int n : {6, 7, 8, -30000, 30000}) {
        t.Append();
        t.FieldByName("N").SetAsInteger(n);
        t.FieldByName("M").SetAsInteger(n);
        t.Post();
    }
    t.Append();  // N and M NULL
    t.Post();
    t.Close();
    auto shown = [](TKorundQuery& q) {
        std::vector<std::string> ns;
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) ns.push_back(q.FieldByName("N").IsNull() ? "-" : q.FieldByName("N").AsString());
        q.Close();
        std::sort(ns.begin(), ns.end());
        std::string out;
        for (const std::string& n : ns) out += n + " ";
        return out;
    };
    struct TValue {
        std::function<void(platform::db::TParam&)> Set;
        std::string Literal;
    };
    const std::vector<TValue> values = {
        {[](platform::db::TParam& p) { p.SetAsInteger(7); }, "7"},
        {[](platform::db::TParam& p) { p.SetAsFloat(7.5); }, "7.5"},
        {[](platform::db::TParam& p) { p.SetAsFloat(7.0); }, "7.0"},
        {[](platform::db::TParam& p) { p.SetAsFloat(6.4); }, "6.4"},
        {[](platform::db::TParam& p) { p.SetAsInteger(40000); }, "40000"},
        {[](platform::db::TParam& p) { p.SetAsFloat(-3e9); }, "-3000000000.0"},
        {[](platform::db::TParam& p) { p.SetAsInteger(int64_t{3000000000}); }, "3000000000"},
        {[](platform::db::TParam& p) { p.Clear(); }, "null"},
        {[](platform::db::TParam& p) { p.SetAsInteger(8); }, "8"},
    };
    for (const char* column : {"N", "M"})
        for (const char* op : {"=", "<>", "<", "<=", ">", ">="}) {
            const std::string select = std::string("select N from TX900032 where ") + column + " " + op + " ";
            TKorundQuery& q = Query();
            q.SetSQLText(select + ":K");
            q.Prepare();
            for (const TValue& v : values) {
                v.Set(q.ParamByName("K"));
                TKorundQuery& written = Query();
                written.SetSQLText(select + v.Literal);
                EXPECT_EQ(shown(q), shown(written)) << select << v.Literal;
            }
        }
    TKorundQuery& q = Query();
    q.SetSQLText("select N from TX900032 where N = :K");
    q.ParamByName("K").SetAsInteger(8);
    EXPECT_EQ(shown(q), "8 ");
    q.ParamByName("K").SetAsFloat(7.5);
    EXPECT_EQ(shown(q), "");
    q.SetSQLText("select N from TX900032 where N >= :K");
    EXPECT_EQ(shown(q), "30000 8 ");
    q.ParamByName("K").Clear();
    EXPECT_EQ(shown(q), "");
}

// An opened query stands on the first row of its result and reads every row
// after it, whatever made the result: a plain or ordered SELECT, one by key,
// a UNION, a sub-query, DISTINCT, an aggregate, a live result, a filter of
// the dataset, and a SELECT run by ExecSQL.
TEST_F(QueryTest, AnOpenedQueryStandsOnTheFirstRowOfEveryKindOfResult) {
    TKorundQuery& make = Query();
    make.SetSQLText("create table TX900031 (ID integer, G integer, primary key (ID))");
    make.ExecSQL();
    for (int n = 1; n <= 40; ++n) {
        make.SetSQLText("insert into TX900031 (ID, G) values (" + std::to_string(n) + ", " + std::to_string(n % 3) +
                        ")");
        make.ExecSQL();
    }
    const struct {
        const char* sql;
        std::vector<int> ids;  // the first column of every row, in order
        bool live = false;
        const char* filter = nullptr;
        bool execSql = false;
    } cases[] = {
        {"select ID from TX900031 where ID >= 5 and ID <= 8", {5, 6, 7, 8}},
        {"select ID from TX900031 where ID = 17", {17}},
        {"select ID from TX900031 where ID > 36 order by ID desc", {40, 39, 38, 37}},
        {"select ID from TX900031 where ID <= 2 union all select ID from TX900031 where ID = 30", {1, 2, 30}},
        {"select ID from TX900031 where ID in (select ID from TX900031 where ID > 38)", {39, 40}},
        {"select distinct G from TX900031 order by G", {0, 1, 2}},
        {"select count(*) from TX900031 where G = 1", {14}},
        {"select ID from TX900031 where ID >= 10 and ID <= 12", {10, 11, 12}, true},
        {"select ID from TX900031 where ID <= 9", {6, 7, 8, 9}, false, "ID > 5"},
        {"select ID from TX900031 where ID >= 21 and ID <= 23", {21, 22, 23}, false, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        TKorundQuery& q = Query();
        q.SetSQLText(c.sql);
        q.RequestLive = c.live;
        if (c.filter) {
            q.SetFilter(c.filter);
            q.SetFiltered(true);
        }
        if (c.execSql) q.ExecSQL();
        else q.Open();
        ASSERT_TRUE(q.Active());
        ASSERT_FALSE(q.Eof());
        EXPECT_TRUE(q.Bof());
        std::vector<int> got;
        for (; !q.Eof(); q.Next()) got.push_back(static_cast<int>(q.Fields(0).AsInteger()));
        EXPECT_EQ(got, c.ids);
        // And again from the start.
        q.First();
        EXPECT_EQ(q.Fields(0).AsInteger(), c.ids.front());
        q.Close();
    }
}

// A dataset leaves the room of its record buffers to the thread's next
// cursor or dataset: a table opened after a query that held full rows was
// dropped starts its new records empty, and a query made next reads its own
// row only.
TEST_F(QueryTest, ADatasetMadeAfterAnotherWasDroppedStartsWithEmptyRecords) {
    TKorundTable& t = Table("TX900033");
    t.FieldDefs().Add("N", TFieldType::ftInteger);
    t.FieldDefs().Add("T", TFieldType::ftString, 20);
    t.IndexDefs().Add("N", "N", platform::db::ixPrimary);
    t.CreateTable();
    t.Open();
    for (int n : {1, 2}) {
        t.Append();
        t.FieldByName("N").SetAsInteger(n);
        t.FieldByName("T").SetAsString("Wert " + std::to_string(n) + " mit Text");
        t.Post();
    }
    t.Close();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        {
            TKorundQuery q;
            q.SetDatabaseName("TeSuDB");
            q.SetSQLText("select N, T from TX900033 where N = " + std::to_string(round % 2 + 1));
            q.Open();
            ASSERT_FALSE(q.Eof());
            EXPECT_EQ(q.FieldByName("N").AsInteger(), round % 2 + 1);
            EXPECT_EQ(q.FieldByName("T").AsString(), "Wert " + std::to_string(round % 2 + 1) + " mit Text");
        }
        TKorundTable fresh;
        fresh.SetDatabaseName("TeSuDB");
        fresh.SetTableName("TX900033");
        fresh.Open();
        fresh.Append();
        EXPECT_TRUE(fresh.FieldByName("N").IsNull());
        EXPECT_TRUE(fresh.FieldByName("T").IsNull());
        fresh.Cancel();
        fresh.Close();
    }
}

// A query component made anew for each statement makes its field
// definitions from nothing on its first open: each column once, a name given
// again told apart by a number, the field numbers and types of the result.
TEST_F(QueryTest, AQueryMadeAnewDefinesEachColumnOfItsFirstResultOnce) {
    TKorundTable& t = Table("TX900034");
    t.FieldDefs().Add("N", TFieldType::ftInteger);
    t.FieldDefs().Add("S", TFieldType::ftString, 12);
    t.IndexDefs().Add("N", "N", platform::db::ixPrimary);
    t.CreateTable();
    t.Open();
    t.Append();
    t.FieldByName("N").SetAsInteger(7);
    t.FieldByName("S").SetAsString("sieben");
    t.Post();
    t.Close();
    const struct {
        const char* sql;
        const char* defs;
    } cases[] = {
        {"select N from TX900034 where N = 7", "N#1:0 "},
        {"select S, N from TX900034 where N = 7", "S#1:12 N#2:0 "},
        {"select N, N, S, N from TX900034 where N = 7", "N#1:0 N_1#2:0 S#3:12 N_2#4:0 "},
        {"select * from TX900034 where N = 7", "N#1:0 S#2:12 "},
    };
    for (const auto& c : cases) {
        for (int round = 0; round < 2; ++round) {
            TKorundQuery q;
            q.SetDatabaseName("TeSuDB");
            q.SetSQLText(c.sql);
            q.Open();
            std::string defs;
            for (const platform::db::TFieldDef& d : q.FieldDefs().Items())
                defs += d.Name + "#" + std::to_string(d.FieldNo) + ":" + std::to_string(d.Size) + " ";
            EXPECT_EQ(defs, c.defs) << c.sql;
            ASSERT_EQ(q.FieldCount(), q.FieldDefs().Count()) << c.sql;
            ASSERT_FALSE(q.Eof()) << c.sql;
            EXPECT_EQ(q.Fields(0).FieldName(), q.FieldDefs()[0].Name) << c.sql;
            q.Close();
        }
    }
}

}  // namespace
}  // namespace componenttest
