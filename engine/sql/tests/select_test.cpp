// SELECT results: live (the table's own cursor) or materialised (a result
// table), TOP, DISTINCT, ORDER BY, the maximum row count, calculated and
// BLOB columns, sub-selects, the result table's name, place and fields.
#include <filesystem>

#include "engine/storage/filelist.h"
#include "selectfixture.h"

namespace korund::sqltest {
namespace {

using tabletest::Index;

class SelectRows : public SelectTest {
protected:
    void SetUp() override {
        SelectTest::SetUp();
        // T: a, b, c with an index on b (ascending); U: a, n.
        {
            TDataCursor c(database);
            c.SetTableName("T");
            c.SetExclusive(true);
            TTableDefinition d;
            d.Fields = {Field("a", ftInteger), Field("b", ftString, 10), Field("c", ftInteger)};
            d.Secondaries = {Index("ByB", {2})};
            c.CreateTable(d);
        }
        Fill("T", {{"1", "x", "30"}, {"2", "y", "10"}, {"3", "x", "20"}, {"1", "z", ""}, {"2", "y", "10"}});
        CreateTable(database, "U", {Field("a", ftInteger), Field("n", ftString, 20)});
        Fill("U", {{"1", "one"}, {"3", "three"}, {"5", "five"}});
    }
};

TEST_F(SelectRows, LiveOrMaterialised) {
    struct Case {
        const char* Sql;
        bool Live;
    };
    const Case cases[] = {
        {"select * from T", true},
        {"select * from T where a = 1", true},
        {"select a, b, c from T", true},
        {"select * from T order by b", true},
        {"select * from T order by 2", true},
        {"select * from T order by b desc", false},
        {"select * from T order by c", false},
        {"select * from T order by b nocase", false},
        {"select distinct * from T", false},
        {"select * from T, U", false},
        {"select * from T join U on T.a = U.a", false},
        {"select a, count(*) from T group by a", false},
        {"select count(*) from T", false},
        {"select a, count(a) from T group by a having count(a) > 1", false},
        {"select * from T top 2", false},
        {"select * into R from T", false},
        {"select * from T union all select * from T", false},
        {"select * from T where a in (select a from U)", false},
        {"select a + c from T", false},
        // The cursor shows the table's own fields in their order and under
        // their names, and calculated fields after them.
        {"select b, a from T", false},
        {"select a, b from T", false},
        {"select a, b, c as d from T", false},
        {"select *, a + c as s, b + '!' from T", true},
    };
    for (const Case& c : cases) {
        TSelectResult r = Select(c.Sql, /*live=*/true);
        EXPECT_EQ(r.Error, "") << c.Sql;
        EXPECT_EQ(r.Live, c.Live) << c.Sql;
        EXPECT_EQ(r.IsSource, c.Live) << c.Sql;
        if (c.Live) {
            EXPECT_EQ(r.TableName, "T") << c.Sql;
        }
    }
    // Calculated fields of a live result are computed by the cursor for
    // every record, also with a filter and in index order.
    TSelectResult r = Select("select *, a * 10 + c as s, b + '!' from T where c > 10 order by b", true);
    EXPECT_EQ(r.Error, "");
    EXPECT_TRUE(r.Live);
    EXPECT_EQ(r.Columns, "a,b,c,s,Expression");
    EXPECT_EQ(r.Rows, "1|x|30|40|x! 3|x|20|50|x!");
    // Without the wish every result is a table of its own.
    EXPECT_FALSE(Select("select * from T").Live);
}

TEST_F(SelectRows, LiveAndMaterialisedGiveTheSameRows) {
    const char* queries[] = {
        "select * from T where a = 1",
        "select * from T where not (a = 1 or b = 'y')",
        "select * from T order by b",
        "select * from T where c > 10 order by b",
    };
    for (const char* sql : queries) {
        TSelectResult live = Select(sql, /*live=*/true);
        TSelectResult table = Select(sql, /*live=*/false);
        ASSERT_TRUE(live.Live) << sql;
        ASSERT_FALSE(table.Live) << sql;
        EXPECT_EQ(live.Rows, table.Rows) << sql;
        EXPECT_EQ(live.RowCount, table.RowCount) << sql;
    }
    EXPECT_EQ(Select("select * from T where not (a = 1 or b = 'y')", true).Rows, "3|x|20");
    // The index order: b ascending, then the natural order within equal b.
    EXPECT_EQ(Select("select * from T order by b", true).Rows, "1|x|30 3|x|20 2|y|10 2|y|10 1|z|-");
}

TEST_F(SelectRows, MaterialisedRows) {
    struct Case {
        const char* Sql;
        const char* Rows;
    };
    const Case cases[] = {
        {"select a, c from T", "1|30 2|10 3|20 1|- 2|10"},
        {"select a + c, b from T where c is not null", "31|x 12|y 23|x 12|y"},
        {"select distinct b from T", "x y z"},
        {"select distinct a, b from T order by b desc, a", "1|z 2|y 1|x 3|x"},
        {"select * from T order by c desc", "1|x|30 3|x|20 2|y|10 2|y|10 1|z|-"},
        {"select a from T order by 1 desc", "3 2 2 1 1"},
        {"select * from T top 2", "1|x|30 2|y|10"},
        {"select * from T order by a desc top 2", "3|x|20 2|y|10"},
        {"select distinct b from T top 3", "x y z"}, {"select distinct b from T top 2", "x y"},
        {"select * from T top 0", ""},
        {"select * from T where a = 9", ""},
        {"select T.a, n from T, U where T.a = U.a order by 1, 2", "1|one 1|one 3|three"},
    };
    for (const Case& c : cases) EXPECT_EQ(Rows(c.Sql), c.Rows) << c.Sql;
}

TEST_F(SelectRows, EveryStarTakesTheColumnsOfItsOwnTable) {
    // T and U both have a column a: each star's a is its own table's.
    struct Case {
        const char* Sql;
        const char* Rows;
        const char* Columns;
    };
    const Case cases[] = {
        {"select * from U X, T Y where X.a = Y.a and Y.c = 20", "3|three|3|x|20", "a,n,a_1,b,c"},
        {"select Y.*, X.* from U X, T Y where X.a = Y.a and Y.c = 20", "3|x|20|3|three", "a,b,c,a_1,n"},
        {"select X.n, Y.*, X.a from U X, T Y where X.a = Y.a and Y.c = 20", "three|3|x|20|3", "n,a,b,c,a_1"},
        {"select * from T Y, U X where X.a = Y.a and Y.c = 20", "3|x|20|3|three", "a,b,c,a_1,n"},
        {"select *, a from U where a > 2", "3|three|3 5|five|5", "a,n,a_1"},
        {"select X.n, *, Y.c from U X, T Y where X.a = Y.a and Y.c = 20", "three|3|three|3|x|20|20",
         "n,a,n_1,a_1,b,c,c_1"},
        {"select * from U where a = 5 union all select * from U where a = 1", "5|five 1|one", "a,n"},
    };
    for (const Case& c : cases) {
        const TSelectResult r = Select(c.Sql);
        EXPECT_EQ(r.Error, "") << c.Sql;
        EXPECT_EQ(r.Rows, c.Rows) << c.Sql;
        EXPECT_EQ(r.Columns, c.Columns) << c.Sql;
    }
    // A star of a name not in the list stays an error.
    EXPECT_NE(Select("select Z.* from U X").Error, "");
}

TEST_F(SelectRows, ResultsOfEveryLengthAroundTheBlockSizesKeepTheirRows) {
    // The rows go into the result in blocks of 4, 8, ... up to 64 records.
    CreateTable(database, "W", {Field("k", ftInteger)});
    std::vector<std::vector<std::string>> rows;
    for (int k = 0; k < 140; ++k) rows.push_back({std::to_string(k)});
    Fill("W", rows);
    for (int n : {0, 1, 3, 4, 5, 8, 9, 12, 13, 28, 29, 63, 64, 65, 124, 125, 140}) {
        std::string expected;
        for (int k = 0; k < n; ++k) {
            if (k) expected += ' ';
            expected += std::to_string(2 * k);
        }
        const std::string sql = "select k * 2 from W where k < " + std::to_string(n);
        statement = std::make_unique<TQueryStatement>(database);
        statement->Prepare(sql);
        for (int run = 0; run < 2; ++run) {
            TDataCursor* result = nullptr;
            statement->Execute(result, 0, {}, {}, false);
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(RowsOf(*result), expected) << sql << ", run " << run;
        }
        statement.reset();
    }
}

TEST_F(SelectRows, AColumnOfOnlyNullIsATextHoldingNull) {
    const char* cases[][2] = {
        {"select null from T where a = 3", "-"},
        {"select c + null, a from T where a = 3", "-|3"},
        {"select a, null, b from T where a = 1 order by b", "1|-|x 1|-|z"},
        {"select distinct null from T", "-"},
    };
    for (const auto& c : cases) {
        TSelectResult r = Select(c[0]);
        ASSERT_EQ(r.Error, "") << c[0];
        EXPECT_EQ(r.Rows, c[1]) << c[0];
    }
    TSelectResult r = Select("select null from T");
    ASSERT_EQ(r.Error, "");
    const TFieldDesc& f = statement->MainQuery()->ResultCursor->FieldDescriptor(1);
    EXPECT_EQ(f.FieldType, ftString);
    EXPECT_EQ(f.Size, 1);
}

TEST_F(SelectRows, ComparisonsUnderNotAndOrMayHaveTheColumnOnTheRight) {
    // Each WHERE with the column on the right answers as its mirror does.
    const char* cases[][3] = {
        {"select a from T where null <> c", "select a from T where c <> null", "1 2 3 2"},
        {"select a from T where not null <> c", "select a from T where not c <> null", "1"},
        {"select a from T where a = 1 or null <> c", "select a from T where a = 1 or c <> null", "1 2 3 1 2"},
        {"select a from T where not (20 < c) order by a", "select a from T where not (c > 20) order by a",
         "1 2 2 3"},
        {"select a from T where 3 = a or not (10 <> c) order by a",
         "select a from T where a = 3 or not (c <> 10) order by a", "2 2 3"},
        {"select T.a, n from T, U where T.a = U.a and (3 = T.a or 'one' = n) order by 1",
         "select T.a, n from T, U where T.a = U.a and (T.a = 3 or n = 'one') order by 1", "1|one 1|one 3|three"},
        {"select T.a from T, U where T.a = U.a and not (3 = T.a) order by 1",
         "select T.a from T, U where T.a = U.a and not (T.a = 3) order by 1", "1 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Rows(c[0]), c[2]) << c[0];
        EXPECT_EQ(Rows(c[1]), c[2]) << c[1];
        EXPECT_EQ(Select(c[0], /*live=*/true).Error, "") << c[0];
    }
}

TEST_F(SelectRows, AReplacementLongerThanItsMatchReachesTheNextFunctionWhole) {
    // U.n is a text of 20; its "three" grows past that.
    const char* sql[][2] = {
        {"select upper(replace('e' with 'xxxxx' in n)) from U where a = 3", "THRXXXXXXXXXX"},
        {"select replace('e' with 'xxxxx' in n) + '!' from U where a = 3", "thrxxxxxxxxxx!"},
        {"select upper(replace('h' with 'abcdefghijklmnopqrstuvwxyz' in n)) from U where a = 3",
         "TABCDEFGHIJKLMNOPQRSTUVWXYZREE"},
    };
    for (const auto& c : sql) EXPECT_EQ(Rows(c[0]), c[1]) << c[0];
}

TEST_F(SelectRows, ATextCastToABlobCarriesItsCharactersOnly) {
    TSelectResult r = Select("select cast(n as blob) from U where a = 3");
    ASSERT_EQ(r.Error, "");
    EXPECT_EQ(r.Rows, std::string("three"));
}

TEST_F(SelectRows, TheMaximumRowCountCutsTheFinalRows) {
    struct Case {
        const char* Sql;
        int32_t Max;
        const char* Rows;
    };
    const Case cases[] = {
        {"select * from T", 0, ""},
        {"select * from T", -1, "1|x|30 2|y|10 3|x|20 1|z|- 2|y|10"},
        {"select a from T", 2, "1 2"},
        // The cut comes after DISTINCT and ORDER BY, not before.
        {"select distinct b from T", 2, "x y"},
        {"select a from T order by a desc", 2, "3 2"},
        {"select b from T order by b desc", 1, "z"},
        {"select a from T order by a top 3", 2, "1 1"},
        {"select a from T union all select a from U", 4, "1 2 3 1"},
    };
    for (const Case& c : cases) {
        TSelectResult r = Select(c.Sql, /*live=*/true, c.Max);
        EXPECT_EQ(r.Error, "") << c.Sql;
        if (c.Max >= 0) {
            EXPECT_FALSE(r.Live) << c.Sql << " " << c.Max;
        }
        EXPECT_EQ(r.Rows, c.Rows) << c.Sql << " " << c.Max;
    }
}

TEST_F(SelectRows, WithLocksReadsTheRowsAndGivesTheLocksBack) {
    EXPECT_EQ(Rows("select T.a, n from T, U where T.a = U.a order by 1 with locks"), "1|one 1|one 3|three");
    // After the statement, writers of the tables are not kept out.
    Fill("T", {{"7", "w", "1"}});
    Fill("U", {{"7", "seven"}});
    EXPECT_EQ(Rows("select a from T where a = 7 with locks"), "7");
    // A failing statement gives them back too.
    EXPECT_EQ(Rows("select a + 2147483647 from T with locks").rfind("error", 0), 0u);
    Fill("T", {{"8", "v", "2"}});
    EXPECT_EQ(Rows("select count(*) from T"), "7");
}

TEST_F(SelectRows, OrderByErrorsOfALiveQuery) {
    EXPECT_EQ(Select("select * from T order by 4", true).Error,
              "Invalid column number '4' specified in ORDER BY clause");
    EXPECT_EQ(Select("select * from T order by q", true).Error,
              "Invalid column name 'q' or table correlation name '' specified in ORDER BY clause");
}

TEST_F(SelectRows, SubSelects) {
    struct Case {
        const char* Sql;
        const char* Rows;
    };
    const Case cases[] = {
        {"select a, b from T where a in (select a from U)", "1|x 3|x 1|z"},
        {"select a, b from T where a not in (select a from U)", "2|y 2|y"},
        {"select a from T where a in (select a from U where n = 'three')", "3"},
        {"select n from U where a in (select a from T where b = 'x')", "one three"},
        {"select n from U where a in (select a + 0 from T)", "one three"},
    };
    for (const Case& c : cases) EXPECT_EQ(Rows(c.Sql), c.Rows) << c.Sql;
}

TEST_F(SelectRows, AnAbortByTheProgressCallBackIsAnError) {
    statement = std::make_unique<TQueryStatement>(database);
    int calls = 0;
    statement->SetProgressCallback(&calls, [](void* owner, TQueryStatement&, int, bool& abort) {
        ++*static_cast<int*>(owner);
        abort = true;
    });
    statement->Prepare("select a from T");
    TDataCursor* result = nullptr;
    try {
        statement->Execute(result, 0, {}, {}, true);
        ADD_FAILURE() << "no error";
    } catch (const EKorundEngineError& e) {
        EXPECT_EQ(e.ErrorCode, KORUND_SQLPARSE);
        EXPECT_EQ(e.ErrorExtraText, "Execution of the statement was aborted by the progress call-back");
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result, nullptr);
}

TEST_F(SelectRows, ProgressIsReportedUpTo100) {
    statement = std::make_unique<TQueryStatement>(database);
    std::vector<int> seen;
    statement->SetProgressCallback(&seen, [](void* owner, TQueryStatement&, int percent, bool&) {
        static_cast<std::vector<int>*>(owner)->push_back(percent);
    });
    statement->Prepare("select a from T");
    TDataCursor* result = nullptr;
    statement->Execute(result, 0, {}, {}, true);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 100);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
}

// The result's name is taken in the private directory through this
// process's list of its work files there: no file of its own is made.
TEST_F(SelectRows, TheResultTableLivesInThePrivateDirectoryUnderAReservedName) {
    namespace fs = std::filesystem;
    const fs::path privateDir = fs::path(folder.Path()) / "private";
    fs::create_directory(privateDir);
    session->SetPrivateDir(privateDir.string());
    auto files = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(privateDir)) names.push_back(e.path().filename().string());
        return names;
    };
    statement = std::make_unique<TQueryStatement>(database);
    statement->Prepare("select a, b from T where a = 1");
    TDataCursor* result = nullptr;
    statement->Execute(result, 0, {}, {}, false);
    ASSERT_NE(result, nullptr);
    const std::string name = result->TableName();
    EXPECT_EQ(files(), std::vector<std::string>{name.substr(0, name.rfind('_')) + ".WRK"}) << name;
    EXPECT_EQ(RowsOf(*result), "1|x 1|z");
    // Running again empties and refills the same table.
    statement->Execute(result, 0, {}, {}, false);
    EXPECT_EQ(result->TableName(), name);
    EXPECT_EQ(RowsOf(*result), "1|x 1|z");
    // A second statement's result does not take the name, and the files go
    // when the statement does.
    TQueryStatement other(database);
    other.Prepare("select * from U");
    TDataCursor* second = nullptr;
    other.Execute(second, 0, {}, {}, false);
    EXPECT_NE(second->TableName(), name);
    EXPECT_EQ(RowsOf(*second), "1|one 3|three 5|five");
    statement.reset();
    EXPECT_EQ(GetFileList().FindFile(name + ".DAT", true), nullptr);
    EXPECT_EQ(files().size(), 1u);
}

// A result of several megabytes moves from memory into files without a
// name in the private directory: its rows and their order stay, the folder
// shows no file of it, and nothing is left once the statement goes.
TEST_F(SelectRows, ALargeResultKeepsItsRowsAndLeavesNoNamedFile) {
    namespace fs = std::filesystem;
    const fs::path privateDir = fs::path(folder.Path()) / "private";
    fs::create_directory(privateDir);
    session->SetPrivateDir(privateDir.string());
    CreateTable(database, "W", {Field("k", ftInteger), Field("s", ftString, 250)});
    auto text = [](int k) { return std::string(200, static_cast<char>('a' + k % 26)) + std::to_string(k); };
    std::vector<std::vector<std::string>> rows;
    constexpr int count = 24000;
    for (int k = 0; k < count; ++k) rows.push_back({std::to_string(k), text(k)});
    Fill("W", rows);
    std::string expected;
    for (int k = count - 1; k >= 0; --k) expected += (expected.empty() ? "" : " ") + std::to_string(k) + "|" + text(k);
    auto others = [&](const std::string& keep) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(privateDir)) {
            const std::string n = e.path().filename().string();
            if (e.path().extension() != ".WRK" && n != keep) names.push_back(n);
        }
        return names;
    };
    statement = std::make_unique<TQueryStatement>(database);
    statement->Prepare("select k, s from W where k >= 0 order by k desc");
    for (int run = 0; run < 2; ++run) {
        TDataCursor* result = nullptr;
        statement->Execute(result, 0, {}, {}, false);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(RowsOf(*result), expected) << run;
        ASSERT_NE(result->Table(), nullptr);
        EXPECT_FALSE(result->Table()->DataFile().SharedFile()->HoldsDataInMemory()) << run;
        EXPECT_TRUE(others("").empty()) << run;
    }
    statement.reset();
    EXPECT_TRUE(others("").empty());
}

TEST_F(SelectRows, AFileInTheWayOfATemporaryNameIsLeftAlone) {
    namespace fs = std::filesystem;
    const fs::path privateDir = fs::path(folder.Path()) / "private";
    fs::create_directory(privateDir);
    session->SetPrivateDir(privateDir.string());
    // Learn the name the next result takes, put a foreign file there, and
    // run again: the file stays as it was.
    std::string name;
    {
        TQueryStatement probe(database);
        probe.Prepare("select * from U");
        TDataCursor* r = nullptr;
        probe.Execute(r, 0, {}, {}, false);
        name = r->TableName();
    }
    const fs::path foreign = privateDir / (name + ".DAT");
    ASSERT_FALSE(fs::exists(foreign));
    {
        std::FILE* f = std::fopen(foreign.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not a table", f);
        std::fclose(f);
    }
    TSelectResult r = Select("select * from U");
    EXPECT_EQ(r.Error, "");
    EXPECT_NE(r.TableName, name);
    EXPECT_EQ(r.Rows, "1|one 3|three 5|five");
    EXPECT_EQ(fs::file_size(foreign), 11u);
}

TEST_F(SelectRows, AResultTableThatCannotBeMadeLeavesNoFileBehind) {
    namespace fs = std::filesystem;
    const fs::path privateDir = fs::path(folder.Path()) / "private";
    fs::create_directory(privateDir);
    session->SetPrivateDir(privateDir.string());
    // The password is longer than a table takes: the reserved name's file
    // goes with the failed creation, and the next result comes about.
    TSelectResult failed = Select("select * from U encrypted with \"far too long a password\"");
    EXPECT_EQ(failed.Error, "code " + std::to_string(KORUND_INVALIDPASSWORD));
    // Nothing is left but this program's list of its work files.
    for (const auto& e : fs::directory_iterator(privateDir)) EXPECT_EQ(e.path().extension(), ".WRK") << e.path();
    TSelectResult r = Select("select * from U where a > 1");
    EXPECT_EQ(r.Error, "");
    EXPECT_EQ(r.Rows, "3|three 5|five");
    for (const auto& e : fs::directory_iterator(privateDir)) EXPECT_EQ(e.path().extension(), ".WRK") << e.path();
}

TEST_F(SelectRows, IntoATableOfTheDatabaseOrMemory) {
    TSelectResult r = Select("select a, b into Kept from T where b = 'x'");
    EXPECT_EQ(r.Error, "");
    EXPECT_EQ(r.TableName, "Kept");
    statement.reset();
    // A named result stays after its statement.
    ASSERT_TRUE(database->TableExists("Kept", false));
    EXPECT_EQ(Rows("select * from Kept"), "1|x 3|x");
    // It is replaced by the next SELECT INTO of that name.
    EXPECT_EQ(Rows("select n into Kept from U"), "one three five");
    EXPECT_EQ(Rows("select * from Kept"), "one three five");
    r = Select("select a into memory M from U");
    EXPECT_EQ(r.Error, "");
    EXPECT_EQ(r.TableName, "M");
    EXPECT_EQ(r.Rows, "1 3 5");
}

TEST_F(SelectRows, AResultFieldsOriginIsCutToItsLength) {
    // "<table>.<field>" is cut to 100 characters, the point included.
    for (const size_t length : {1u, 97u, 98u, 99u, 100u, 101u, 120u}) {
        const std::string name = "L" + std::string(length - 1, 'o');
        SCOPED_TRACE(std::to_string(length));
        CreateTable(database, name, {Field("xy", ftInteger)});
        Fill(name, {{"7"}});
        // A result table's and a live result's (the table's own cursor).
        for (const bool live : {false, true}) {
            statement = std::make_unique<TQueryStatement>(database);
            statement->LiveResultWanted = live;
            statement->Prepare(live ? "select * from " + name : "select xy from " + name + " top 1");
            TDataQuery& q = *statement->MainQuery();
            ASSERT_NE(q.ResultCursor, nullptr);
            EXPECT_EQ(q.ResultIsSource, live);
            EXPECT_EQ(q.ResultCursor->FieldDescriptor(1).Origin, (name + ".xy").substr(0, 100));
            EXPECT_EQ(q.ResultCursor->CalculatedExpression(1), nullptr);
            statement.reset();
        }
    }
}

TEST_F(SelectRows, LiveResultsOfOneTableOpenAtOnceEachShowTheirOwnOrigins) {
    CreateTable(database, "Low", {Field("xy", ftInteger), Field("s", ftString, 4)});
    Fill("Low", {{"7", "p"}});
    // The table as each statement names it; more names than a table keeps
    // lists for, one of them twice.
    const std::vector<std::string> names = {"Low", "low", "LOW", "Low", "lOw", "loW", "LoW"};
    auto check = [&](const std::vector<std::string>& fieldNames) {
        std::vector<std::unique_ptr<TQueryStatement>> open;
        for (const std::string& name : names) {
            open.push_back(std::make_unique<TQueryStatement>(database));
            open.back()->LiveResultWanted = true;
            open.back()->Prepare("select * from " + name);
            ASSERT_TRUE(open.back()->MainQuery()->ResultIsSource) << name;
        }
        // Each result while all are open, and again after the others went.
        for (int round = 0; round < 2; ++round)
            for (size_t i = 0; i < names.size(); ++i) {
                if (!open[i]) continue;
                const TDataCursor& c = *open[i]->MainQuery()->ResultCursor;
                ASSERT_EQ(c.FieldCount(), static_cast<int>(fieldNames.size())) << names[i];
                for (size_t n = 0; n < fieldNames.size(); ++n) {
                    const TFieldDesc& f = c.FieldDescriptor(static_cast<int>(n + 1));
                    EXPECT_EQ(f.Name, fieldNames[n]) << names[i];
                    EXPECT_EQ(f.Origin, names[i] + "." + fieldNames[n]) << names[i];
                    EXPECT_EQ(f.OriginFieldNo, static_cast<int16_t>(n + 1)) << names[i];
                    EXPECT_EQ(f.OriginDatabase, database->DirectoryPath()) << names[i];
                }
                if (round == 1 || i % 2 == 0) continue;
                open[i].reset();
                // The table's own list is as it was.
                TDataCursor plain(database);
                plain.SetTableName("Low");
                plain.Open();
                EXPECT_EQ(plain.FieldDescriptor(1).Origin, "") << names[i];
                plain.Close();
            }
    };
    check({"xy", "s"});
    // The table's fields change: the next results show the new ones.
    EXPECT_EQ(Run("alter table Low add zz integer at 1"), "");
    check({"zz", "xy", "s"});
}

TEST_F(SelectRows, ResultsMadeOneAfterAnotherReadTheirOwnRows) {
    // Each result is made in the object of the one before, whose walk left
    // the room of its block of slots: narrower and wider records, fewer and
    // more rows, twice round.
    struct Case {
        const char* Sql;
        const char* Rows;
    };
    const Case cases[] = {
        {"select * from T top 5", "1|x|30 2|y|10 3|x|20 1|z|- 2|y|10"},
        {"select a from U top 3", "1 3 5"},
        {"select n, a, n from U top 2", "one|1|one three|3|three"},
        {"select c from T top 1", "30"},
        {"select b, a, c, b from T top 4", "x|1|30|x y|2|10|y x|3|20|x z|1|-|z"},
        {"select * from U union all select a, b from T top 6", "1|one 3|three 5|five 1|x 2|y 3|x"},
    };
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) EXPECT_EQ(Rows(c.Sql), c.Rows) << c.Sql << " " << round;
}

TEST_F(SelectRows, EachResultColumnShowsItsOwnOriginAfterTheResultsBefore) {
    // One after another, each result made in the room of the one before:
    // origins of the same length that differ, none where one was, and one
    // where none was.
    struct Case {
        const char* Sql;
        std::vector<std::string> Origins;
    };
    const Case cases[] = {
        {"select a, b from T top 1", {"T.a", "T.b"}},
        {"select b, a from T top 1", {"T.b", "T.a"}},
        {"select a, 'x' from U top 1", {"U.a", ""}},
        {"select a, n from U top 1", {"U.a", "U.n"}},
        {"select c + 1, a from T top 1", {"", "T.a"}},
        {"select a, c from T top 1", {"T.a", "T.c"}},
        {"select U.a, T.a from U, T top 1", {"U.a", "T.a"}},
        {"select T.a, U.a from U, T top 1", {"T.a", "U.a"}},
        {"select T.a, U.a from U, T top 1", {"T.a", "U.a"}},
    };
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) {
            statement = std::make_unique<TQueryStatement>(database);
            statement->Prepare(c.Sql);
            TDataQuery& q = *statement->MainQuery();
            ASSERT_NE(q.ResultCursor, nullptr) << c.Sql;
            EXPECT_FALSE(q.ResultIsSource) << c.Sql;
            ASSERT_EQ(q.ResultCursor->FieldCount(), static_cast<int>(c.Origins.size())) << c.Sql;
            for (size_t n = 0; n < c.Origins.size(); ++n)
                EXPECT_EQ(q.ResultCursor->FieldDescriptor(static_cast<int>(n + 1)).Origin, c.Origins[n])
                    << c.Sql << " " << n + 1 << " " << round;
            statement.reset();
        }
}

TEST_F(SelectRows, AResultColumnTakesItsSourcesLabelAndDefaultAndNoneLeftFromAnEarlierResult) {
    // D: s and t with a label and a default each.
    std::vector<TFieldDesc> fields = {Field("s", ftString, 8), Field("t", ftInteger)};
    fields[0].Description = "the label of s, longer than a short text";
    fields[0].DefaultValue = "zz";
    fields[1].Description = "t";
    fields[1].DefaultValue = "4";
    CreateTable(database, "D", fields);
    Fill("D", {{"p", "4"}});
    struct Column {
        const char* Description;
        const char* Default;
    };
    struct Case {
        const char* Sql;
        std::vector<Column> Columns;
    };
    const Column s{"the label of s, longer than a short text", "zz"};
    const Column t{"t", "4"};
    const Column none{"", ""};
    // One after another: each result table is made in the room of the one
    // before it.
    const Case cases[] = {
        {"select s, t from D top 1", {s, t}},
        {"select a, b from T top 1", {none, none}},
        {"select t, s, s as u from D top 1", {t, s, s}},
        {"select b, s, a from T, D top 1", {none, s, none}},
        {"select t, a from D, T top 1", {t, none}},
        // An aggregate of another type than its source's keeps the source's
        // default only where it is a value of its own type.
        {"select s + 'x', count(*) from D group by 1", {none, {s.Description, ""}}},
        {"select count(*) from D", {{s.Description, ""}}},
        {"select count(t), sum(t) from D", {t, t}},
    };
    for (const Case& c : cases) {
        statement = std::make_unique<TQueryStatement>(database);
        statement->Prepare(c.Sql);
        TDataQuery& q = *statement->MainQuery();
        ASSERT_NE(q.ResultCursor, nullptr) << c.Sql;
        EXPECT_FALSE(q.ResultIsSource) << c.Sql;
        ASSERT_EQ(q.ResultCursor->FieldCount(), static_cast<int>(c.Columns.size())) << c.Sql;
        for (size_t n = 0; n < c.Columns.size(); ++n) {
            const TFieldDesc& f = q.ResultCursor->FieldDescriptor(static_cast<int>(n + 1));
            EXPECT_EQ(f.Description, c.Columns[n].Description) << c.Sql << " " << n + 1;
            EXPECT_EQ(f.DefaultValue, c.Columns[n].Default) << c.Sql << " " << n + 1;
        }
        statement.reset();
    }
}

TEST_F(SelectRows, ResultFieldsAndNames) {
    statement = std::make_unique<TQueryStatement>(database);
    statement->Prepare("select T.a, b as Name, c + 1, count(*) as k, avg(c) from T group by 1, 2, 3");
    // The columns are described before any row is read.
    TDataQuery& q = *statement->MainQuery();
    ASSERT_NE(q.ResultCursor, nullptr);
    TDataCursor& c = *q.ResultCursor;
    ASSERT_EQ(c.FieldCount(), 6);
    struct Expect {
        const char* Name;
        uint8_t Type;
        const char* Origin;
        bool Internal;
    };
    const Expect expect[] = {
        {"a", ftInteger, "T.a", false},
        {"Name", ftString, "T.b", false},
        {"Expression", ftInteger, "", false},
        {"k", ftInteger, "T.a", false},
        {"Average Of c", ftFloat, "T.c", false},
        {"Sys__Avg__Count6", ftInteger, "", true},
    };
    for (int n = 1; n <= 6; ++n) {
        const TFieldDesc& f = c.FieldDescriptor(n);
        const Expect& e = expect[n - 1];
        EXPECT_EQ(f.Name, e.Name) << n;
        EXPECT_EQ(f.FieldType, e.Type) << n;
        EXPECT_EQ(f.Origin, e.Origin) << n;
        EXPECT_EQ(f.Internal != 0, e.Internal) << n;
        if (*e.Origin) {
            EXPECT_EQ(f.OriginDatabase, database->DirectoryPath()) << n;
        }
    }
    EXPECT_EQ(c.FieldDescriptor(2).Size, 10);
    EXPECT_EQ(q.AvgCounterCount, 1);
}

TEST_F(SelectRows, AnAutoIncrementColumnBecomesAPlainInteger) {
    CreateTable(database, "A", {Field("id", ftInteger, 0, fstAutoInc), Field("s", ftString, 5)});
    Fill("A", {{"", "p"}, {"", "q"}});
    statement = std::make_unique<TQueryStatement>(database);
    statement->Prepare("select * from A");
    TDataCursor* result = nullptr;
    statement->Execute(result, 0, {}, {}, false);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->FieldDescriptor(1).FieldType, ftInteger);
    EXPECT_EQ(result->FieldDescriptor(1).SubType, 0);
    EXPECT_EQ(RowsOf(*result), "1|p 2|q");
}

TEST_F(SelectRows, BlobColumnsAreCopiedWhole) {
    CreateTable(database, "M", {Field("k", ftInteger), Field("m", ftBlob, 0, fstMemo)});
    const std::string big(70000, 'w');
    Fill("M", {{"1", "short"}, {"2", ""}, {"3", big}});
    EXPECT_EQ(Rows("select k, m from M where k < 3"), "1|short 2|-");
    TSelectResult r = Select("select m from M where k = 3");
    EXPECT_EQ(r.Error, "");
    EXPECT_TRUE(r.Rows == big) << r.Rows.size();
}

}  // namespace
}  // namespace korund::sqltest
