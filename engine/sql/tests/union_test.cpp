// UNION and UNION ALL: the order in which members run and merge, duplicate
// removal per link of the chain, column names and widths of the result.
#include <cstring>
#include <utility>

#include "engine/storage/filelist.h"
#include "selectfixture.h"

namespace korund::sqltest {
namespace {

class UnionRows : public SelectTest {
protected:
    void SetUp() override {
        SelectTest::SetUp();
        CreateTable(database, "A", {Field("k", ftInteger), Field("s", ftString, 3)});
        CreateTable(database, "B", {Field("id", ftInteger), Field("text", ftString, 12)});
        CreateTable(database, "C", {Field("n", ftInteger), Field("t", ftString, 5)});
        Fill("A", {{"1", "a1"}, {"2", "a2"}});
        Fill("B", {{"2", "a2"}, {"3", "b-longer-one"}, {"2", "a2"}});
        Fill("C", {{"4", "c4"}, {"2", "a2"}});
    }
};

TEST_F(UnionRows, ChainsMergeInOrderAndDropDuplicatesPerLink) {
    struct Case {
        const char* Sql;
        const char* Rows;
    };
    const Case cases[] = {
        // ALL keeps every row in member order, without a sort.
        {"select * from A union all select * from B union all select * from C",
         "1|a1 2|a2 2|a2 3|b-longer-one 2|a2 4|c4 2|a2"},
        {"select * from A union select * from B", "1|a1 2|a2 3|b-longer-one"},
        {"select * from A union all select * from B", "1|a1 2|a2 2|a2 3|b-longer-one 2|a2"},
        // Duplicates go only among the rows of B and C.
        {"select * from A union all select * from B union select * from C",
         "1|a1 2|a2 2|a2 3|b-longer-one 4|c4"},
        // The first link without ALL sorts the whole merged chain.
        {"select * from C union select * from A union all select * from B", "1|a1 2|a2 3|b-longer-one 4|c4"},
        {"select k from A union all select id from B order by 1 desc", "3 2 2 2 1"},
        {"select k, s from A union all select id, text from B order by 2, 1", "1|a1 2|a2 2|a2 2|a2 3|b-longer-one"},
        // TOP after the last member limits the united rows; inside a
        // member's parentheses it limits that member.
        {"(select k from A) union all (select n from C) top 3", "1 2 4"},
        {"select k from A union all select id from B top 1", "1"},
        {"select k from A union all select id from B union all select n from C top 4", "1 2 2 3"},
        {"select k from A union all (select id from B top 1)", "1 2 2"},
        {"select k from A where k = 9 union all select n from C", "4 2"},
    };
    for (const Case& c : cases) {
        TSelectResult r = Select(c.Sql, /*live=*/true);
        EXPECT_EQ(r.Error, "") << c.Sql;
        EXPECT_EQ(r.Rows, c.Rows) << c.Sql;
        EXPECT_FALSE(r.Live) << c.Sql;
    }
}

TEST_F(UnionRows, TheFirstQueryNamesTheColumnsAndTheRowCountIsTheMergedOne) {
    TSelectResult r = Select("select * from A union all select * from B union all select * from C", true);
    EXPECT_EQ(r.Columns, "k,s");
    EXPECT_EQ(r.RowCount, 7);
    // In a chain of UNION ALL links every member only hands its own rows
    // to the first query, once: the members want live results and get their
    // tables' own cursors; the first query is a table of its own.
    const auto& queries = statement->Queries();
    ASSERT_EQ(queries.size(), 3u);
    EXPECT_FALSE(queries[0]->ResultLive);
    EXPECT_TRUE(queries[1]->ResultLive);
    EXPECT_TRUE(queries[2]->ResultLive);
    EXPECT_EQ(RowsOf(*queries[1]->ResultCursor), "2|a2 3|b-longer-one 2|a2");
    // With a link without ALL the members merge from the last on: the
    // middle member takes in the last one's rows in a table of its own.
    Select("select * from A union all select * from B union select * from C", true);
    EXPECT_FALSE(statement->Queries()[1]->ResultLive);
    EXPECT_EQ(RowsOf(*statement->Queries()[1]->ResultCursor), "2|a2 3|b-longer-one 4|c4");
}

TEST_F(UnionRows, ALiveResultOfATablesOwnFieldsDescribesThemAsOneWithCalculatedFields) {
    // With a calculated column behind them the table's fields are given as
    // new descriptors; without one they keep theirs and gain their origins:
    // both describe them alike.
    struct TField {
        std::string Name, Origin, OriginDatabase;
        int Type, Size, FieldNo, OriginFieldNo, NullOffset, PhysicalSize, Computed;
        bool operator==(const TField&) const = default;
    };
    auto fieldsOf = [](const TDataCursor& c, int count) {
        std::vector<TField> out;
        for (int n = 1; n <= count; ++n) {
            const TFieldDesc& f = c.FieldDescriptor(n);
            out.push_back({f.Name, f.Origin, f.OriginDatabase, f.FieldType, f.Size, f.FieldNo, f.OriginFieldNo,
                           f.NullOffset, f.PhysicalSize, f.Computed});
        }
        return out;
    };
    TSelectResult r = Select("select *, id + 1 as p from B where id = 2", true);
    ASSERT_TRUE(r.Live);
    EXPECT_EQ(r.Rows, "2|a2|3 2|a2|3");
    const std::vector<TField> calculated = fieldsOf(*statement->MainQuery()->ResultCursor, 2);
    ASSERT_EQ(calculated.size(), 2u);
    EXPECT_EQ(calculated[0].Origin, "B.id");
    EXPECT_EQ(calculated[1].Origin, "B.text");
    EXPECT_EQ(calculated[1].OriginFieldNo, 2);
    EXPECT_EQ(calculated[1].OriginDatabase, database->DirectoryPath());
    for (const char* sql : {"select * from B where id = 2", "select * from B X where X.id = 2",
                            "select * from A union all select * from B where id = 2"}) {
        SCOPED_TRACE(sql);
        r = Select(sql, true);
        EXPECT_EQ(r.Error, "");
        EXPECT_TRUE(r.Rows.ends_with("2|a2 2|a2")) << r.Rows;
        const TDataQuery& q = *statement->Queries().back();
        ASSERT_TRUE(q.ResultLive);
        EXPECT_EQ(q.ResultCursor->FieldCount(), 2);
        EXPECT_EQ(fieldsOf(*q.ResultCursor, 2), calculated);
    }
}

TEST_F(UnionRows, MembersOfOneDatabaseShareItAndReleaseItWithTheStatement) {
    const int16_t references = database->ReferenceCount();
    const size_t databases = session->Databases.size();
    TSelectResult r = Select("select * from A union all select * from B union all select * from C", true);
    EXPECT_EQ(r.RowCount, 7);
    const auto& queries = statement->Queries();
    ASSERT_EQ(queries.size(), 3u);
    for (const auto& q : queries) EXPECT_EQ(q->FromList.front()->Database, database);
    EXPECT_EQ(database->ReferenceCount(), references + 3);
    statement.reset();
    EXPECT_EQ(database->ReferenceCount(), references);
    EXPECT_EQ(session->Databases.size(), databases);
}

TEST_F(UnionRows, LongerStringsOfALaterMemberAreNotCut) {
    TSelectResult r = Select("select s from A union all select text from B");
    EXPECT_EQ(r.Error, "");
    EXPECT_EQ(r.Rows, "a1 a2 a2 b-longer-one a2");
    TDataCursor& result = *statement->MainQuery()->ResultCursor;
    EXPECT_EQ(result.FieldDescriptor(1).Size, 12);
    // Calculated members count with their result size.
    EXPECT_EQ(Rows("select s from A union all select t + '-more-text' from C"),
              "a1 a2 c4-more-text a2-more-text");
}

TEST_F(UnionRows, ValuesArriveAsWritingThemWouldStoreThem) {
    // D holds strings as a writer outside the cursor may leave them:
    // trailing blanks, blanks only. A result takes each value as if it were
    // written anew (cut, trimmed, blank text NULL), whichever way the rows
    // come: the first query's own rows, a live member, a member table.
    CreateTable(database, "D", {Field("k", ftInteger), Field("s", ftString, 5)});
    Fill("D", {{"7", "ab"}, {"", ""}});
    {
        TDataCursor c(database);
        c.SetTableName("D");
        c.Open();
        std::vector<uint8_t> record = c.NewRecordBuffer();
        const TFieldDesc& s = c.FieldDescriptor(2);
        for (const auto& [k, text] : {std::pair{8, "cd   "}, std::pair{9, "     "}}) {
            c.InitRecord(record.data());
            c.PutFieldInt(1, record.data(), k);
            record[s.NullOffset] = 1;
            std::memcpy(record.data() + s.NullOffset + 1, text, 5);
            c.AppendRecord(record.data());
        }
    }
    ASSERT_EQ(Select("select * from D where k > 7", /*live=*/true).Rows, "8|cd    9|     ");
    struct Case {
        const char* Sql;
        const char* Rows;
    };
    const Case cases[] = {
        {"select * from D where k > 7 union all select * from D where k > 7", "8|cd 9|- 8|cd 9|-"},
        {"select * from A union all select * from D union all select k, s from D where k = 8",
         "1|a1 2|a2 7|ab -|- 8|cd 9|- 8|cd"},
        // The member table's own rows and the rows taken in from the last
        // member are alike after the copy: the duplicate goes.
        {"select * from D where k > 7 union all select * from D where k = 8 union select * from D where k >= 8",
         "8|cd 9|- 8|cd 9|-"},
        {"select distinct s from D", "- ab cd"},
    };
    for (const Case& c : cases) EXPECT_EQ(Rows(c.Sql), c.Rows) << c.Sql;
}

TEST_F(UnionRows, AUnionInASubSelect) {
    EXPECT_EQ(Rows("select k from A where k in (select id from B union select n from C)"), "2");
}

// The members of a UNION ALL chain cut to a number of rows run only once
// the rows before them leave room; the rows are those of the whole chain
// cut, by TOP and by the maximum row count, and so on every run of the
// prepared statement. Members read live and into results of their own.
TEST_F(UnionRows, MembersOfAChainCutToARowCountGiveTheRowsTheWholeChainCut) {
    const std::string chain =
        "select k from A union all select id from B where id > 1 union all select n + 0 from C where n in "
        "(select id from B union all select 4 from A)";
    TSelectResult whole = Select(chain);
    ASSERT_EQ(whole.Error, "");
    ASSERT_EQ(whole.Rows, "1 2 2 3 2 4 2");
    auto firstRows = [&](int n) {
        std::string out;
        size_t at = 0;
        for (int i = 0; i < n && at < whole.Rows.size(); ++i) {
            const size_t end = std::min(whole.Rows.find(' ', at), whole.Rows.size());
            if (!out.empty()) out += ' ';
            out.append(whole.Rows, at, end - at);
            at = end + 1;
        }
        return out;
    };
    for (int n = 1; n <= 9; ++n) {
        EXPECT_EQ(Select(chain + " top " + std::to_string(n)).Rows, firstRows(n)) << "top " << n;
        EXPECT_EQ(Select(chain, /*live=*/true, n).Rows, firstRows(n)) << "maximum " << n;
        statement = std::make_unique<TQueryStatement>(database);
        statement->Prepare(chain + " top " + std::to_string(n));
        for (int run = 0; run < 2; ++run) {
            TDataCursor* result = nullptr;
            statement->Execute(result, 0, {}, {}, false);
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(RowsOf(*result), firstRows(n)) << "top " << n << " run " << run;
            EXPECT_EQ(result->GetRecordCount(), std::min(n, 7)) << "top " << n << " run " << run;
        }
    }
}

// A united result stands before its first row once the statement ran,
// whatever the merge did to it last (appends, a sort, rows cut at its end or
// by a copy of its first rows), on every run of the prepared statement.
TEST_F(UnionRows, AUnitedResultIsReadFromItsFirstRowAsExecutionLeavesIt) {
    CreateTable(database, "G", {Field("id", ftInteger), Field("text", ftString, 12)});
    std::vector<std::vector<std::string>> many;
    for (int i = 1; i <= 40; ++i) many.push_back({std::to_string(i), "g"});
    Fill("G", many);
    struct Case {
        const char* Sql;
        int32_t MaxRows;
    };
    const Case cases[] = {
        {"select k from A union all select id from B", -1},
        {"select k from A union all select id from B top 3", -1},
        {"select k from A union all select id from B union all select n from C top 6", -1},
        {"select k from A union all select id from B", 4},
        {"select k from A union select id from B union all select n from C", -1},
        {"select k from A union all select id from B order by 1 desc", -1},
        {"select k from A union all select id from B order by 1 top 2", -1},
        // Cut at the end one row at a time, and by a copy of the first rows.
        {"select id from G union all select k from A order by 1 desc top 38", -1},
        {"select id from G union all select k from A order by 1 top 3", -1},
        {"select id from G union select k from A", 5},
        {"select k from A where k = 9 union all select n from C where n = 9", -1},
    };
    auto rowsFromHere = [](TDataCursor& c) {
        std::string out;
        std::vector<uint8_t> record = c.NewRecordBuffer();
        while (c.GetNextRecord(record.data()) == 0) {
            if (!out.empty()) out += " ";
            out += Cell(c, 1, record.data());
        }
        return out;
    };
    for (const Case& c : cases) {
        statement = std::make_unique<TQueryStatement>(database);
        statement->SetMaxRowCount(c.MaxRows);
        statement->Prepare(c.Sql);
        for (int run = 0; run < 2; ++run) {
            TDataCursor* result = nullptr;
            statement->Execute(result, 0, {}, {}, false);
            ASSERT_NE(result, nullptr) << c.Sql;
            const std::string asLeft = rowsFromHere(*result);
            EXPECT_EQ(asLeft, RowsOf(*result)) << c.Sql << " run " << run;
            EXPECT_EQ(statement->RowsAffected(), result->GetRecordCount()) << c.Sql << " run " << run;
        }
    }
}

// The united rows are cut to the first query's TOP and the maximum row count
// wherever the merge left more (a link without ALL, an ORDER BY), and stay
// whole where they are within it. An aggregates-only first query keeps its
// rows from its TOP; the maximum row count still cuts them.
TEST_F(UnionRows, TheUnitedRowsAreCutToTheirLimitWhereTheMergeLeftMore) {
    CreateTable(database, "G", {Field("id", ftInteger), Field("text", ftString, 12)});
    std::vector<std::vector<std::string>> many;
    for (int i = 1; i <= 40; ++i) many.push_back({std::to_string(i), "g"});
    Fill("G", many);
    std::string all40;
    for (int i = 1; i <= 40; ++i) all40 += (i > 1 ? " " : "") + std::to_string(i);
    std::string top38Down;
    for (int i = 40; i >= 3; --i) top38Down += (i < 40 ? " " : "") + std::to_string(i);
    struct Case {
        const char* Sql;
        int32_t MaxRows;
        std::string Rows;
    };
    const Case cases[] = {
        {"select k from A union select id from B top 2", -1, "1 2"},
        {"select k from A union select id from B", 1, "1"},
        {"select k from A union select id from B top 2", 1, "1"},
        {"select k from A union select id from B top 1", 2, "1"},
        {"select k from A union all select id from B order by 1 desc top 2", -1, "3 2"},
        {"select k from A union all select id from B order by 1 desc", 3, "3 2 2"},
        {"select k from A union all select id from B top 0", -1, ""},
        {"select k from A union select id from B", 0, ""},
        {"select k from A union all select id from B top 5", -1, "1 2 2 3 2"},
        {"select k from A union select id from B top 3", -1, "1 2 3"},
        {"select id from G union select k from A top 45", -1, all40},
        {"select id from G union select k from A order by 1 desc top 38", -1, top38Down},
        {"select count(*) from A union select count(*) from B top 1", -1, "2 3"},
        {"select count(*) from A union select count(*) from B", 1, "2"},
        {"select count(*) from A union all select count(*) from C union select count(*) from B top 1", -1, "2 2 3"},
    };
    for (const Case& c : cases)
        for (int run = 0; run < 2; ++run) {
            if (run == 0) {
                statement = std::make_unique<TQueryStatement>(database);
                statement->SetMaxRowCount(c.MaxRows);
                statement->Prepare(c.Sql);
            }
            TDataCursor* result = nullptr;
            statement->Execute(result, 0, {}, {}, false);
            ASSERT_NE(result, nullptr) << c.Sql;
            EXPECT_EQ(RowsOf(*result), c.Rows) << c.Sql << " maximum " << c.MaxRows << " run " << run;
            EXPECT_EQ(statement->RowsAffected(), result->GetRecordCount()) << c.Sql << " run " << run;
        }
}

// The object of a result held in memory is kept after the result is freed
// and made the next such result: whatever the one before held (more rows,
// other columns, a memo, a sort), the next reads as a new one would, and
// results held at once keep their own names and rows.
TEST_F(UnionRows, ResultsHeldInMemoryFollowingOthersReadAsNewOnes) {
    CreateTable(database, "G", {Field("id", ftInteger), Field("text", ftString, 12)});
    CreateTable(database, "M", {Field("k", ftInteger), Field("m", ftBlob, 0, fstMemo)});
    std::vector<std::vector<std::string>> many;
    std::string manyRows;
    for (int i = 1; i <= 300; ++i) {
        many.push_back({std::to_string(i), "g" + std::to_string(i)});
        manyRows += (manyRows.empty() ? "" : " ") + std::to_string(i) + "|g" + std::to_string(i);
    }
    Fill("G", many);
    const std::string longMemo(3000, 'm');
    Fill("M", {{"1", longMemo}, {"2", "short"}});
    struct Case {
        std::string Sql;
        std::string Rows;
    };
    const std::vector<Case> cases = {
        {"select * from G union all select * from G", manyRows + " " + manyRows},
        {"select k, m from M union all select k, m from M", "1|" + longMemo + " 2|short 1|" + longMemo + " 2|short"},
        {"select count(*), max(id) from G", "300|300"},
        {"select k from A union all select k from A top 3", "1 2 1"},
        {"select s, k from A union all select text, id from G where id < 3 order by 2 desc, 1", "a2|2 g2|2 a1|1 g1|1"},
        {"select k from A where k = 9 union all select n from C where n = 9", ""},
        {"select t from C union all select s from A order by 1", "a1 a2 a2 c4"},
    };
    TDataDirectory* memory = OpenDirectory(*session, MemoryDatabaseName, "");
    // Each statement after each other one, the first two runs of a
    // statement following different ones.
    for (size_t first = 0; first < cases.size(); ++first)
        for (size_t next = 0; next < cases.size(); ++next) {
            for (size_t i : {first, next}) {
                TSelectResult r = Select(cases[i].Sql);
                EXPECT_EQ(r.Error, "") << cases[i].Sql;
                EXPECT_EQ(r.Rows, cases[i].Rows) << cases[i].Sql << " after " << cases[first].Sql;
                EXPECT_EQ(memory->FindTable(r.TableName, true) != nullptr, true) << cases[i].Sql;
            }
            EXPECT_LE(session->SpareTables.size(), TDataDirectory::MaxSpareTables);
        }
    statement.reset();
    EXPECT_GE(session->SpareTables.size(), 1u);
    // Results held at once have names of their own and keep their rows
    // while others come and go.
    std::vector<std::unique_ptr<TQueryStatement>> held;
    std::vector<std::string> names;
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < cases.size(); ++i) {
            auto s = std::make_unique<TQueryStatement>(database);
            s->Prepare(cases[i].Sql);
            TDataCursor* result = nullptr;
            s->Execute(result, 0, {}, {}, false);
            ASSERT_NE(result, nullptr);
            for (const std::string& name : names) EXPECT_NE(result->TableName(), name) << cases[i].Sql;
            names.push_back(result->TableName());
            held.push_back(std::move(s));
        }
        for (size_t i = 0; i < held.size(); ++i) {
            TDataCursor* result = nullptr;
            held[i]->Execute(result, 0, {}, {}, false);
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(RowsOf(*result), cases[i].Rows) << cases[i].Sql << " round " << round;
        }
        held.clear();
        names.clear();
        EXPECT_EQ(session->SpareTables.size(), TDataDirectory::MaxSpareTables);
    }
    CloseDirectory(*session, memory);
}

// A result held in memory that cannot be made (its record is too wide)
// leaves neither a table nor a file of the name it reserved, whichever way
// its name was taken, and the results after it come about as before.
TEST_F(UnionRows, AResultHeldInMemoryThatCannotBeMadeLeavesNoNameBehind) {
    CreateTable(database, "W", {Field("k", ftInteger), Field("s", ftString, MaxStringFieldSize)});
    Fill("W", {{"1", "w"}});
    // 300 columns of the longest string each: past the largest record.
    std::string wide;
    for (int i = 1; i <= 300; ++i) {
        if (i > 1) wide.append(", ");
        wide.append("s c").append(std::to_string(i));
    }
    const struct {
        const char* what;
        std::string sql;
    } failing[] = {
        {"a chain of UNION ALL links", "select " + wide + " from W union all select " + wide + " from W"},
        {"a result under a private name", "select " + wide + " from W where k > 0"},
        {"a result ordered by a column", "select " + wide + " from W order by c2"},
    };
    const std::string good = "select k, s from W union all select k, s from A";
    TDataDirectory* memory = OpenDirectory(*session, MemoryDatabaseName, "");
    EXPECT_EQ(Rows(good), "1|w 1|a1 2|a2");
    statement.reset();
    const int files = GetFileList().Count();
    for (int round = 0; round < 2; ++round)
        for (const auto& c : failing) {
            SCOPED_TRACE(c.what);
            TSelectResult r = Select(c.sql);
            EXPECT_EQ(r.Error, "code " + std::to_string(KORUND_RECTOOBIG));
            statement.reset();
            EXPECT_EQ(GetFileList().Count(), files);
            EXPECT_TRUE(memory->Tables().empty());
            EXPECT_EQ(Rows(good), "1|w 1|a1 2|a2");
            statement.reset();
            EXPECT_EQ(GetFileList().Count(), files);
        }
    CloseDirectory(*session, memory);
}

}  // namespace
}  // namespace korund::sqltest
