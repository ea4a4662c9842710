// The statement object: scripts run statement by statement, positional
// parameters, call-backs, and the transaction a failing script started.
#include <array>
#include <cstring>

#include "engine/storage/fieldtypes.h"
#include "sqlfixture.h"

namespace korund::sqltest {
namespace {

// The Run here hides the one in SqlTest: it returns the extra text of every engine error, whatever
// its code, and also checks that the script leaves no result cursor.
class StatementTest : public SqlTest {
protected:
    // Runs the whole script; "" or the error text.
    std::string Run(const std::string& sql) {
        statement = std::make_unique<TQueryStatement>(database);
        try {
            statement->Prepare(sql);
            // An address that is never followed. It only has to differ from null, so that the
            // check below proves Execute itself cleared the pointer.
            TDataCursor* result = reinterpret_cast<TDataCursor*>(1);
            statement->Execute(result, 0, {}, {}, false);
            EXPECT_EQ(result, nullptr);
        } catch (const EKorundEngineError& e) {
            return e.ErrorExtraText;
        }
        return {};
    }
};

TEST_F(StatementTest, KindNamesAndOperationCodesComeFromOneTable) {
    EXPECT_EQ(TDataQuery::GetKindName(skSelect), "SELECT");
    EXPECT_EQ(TDataQuery::GetKindName(skCreateIndex), "CREATE INDEX");
    EXPECT_EQ(TDataQuery::GetKindName(skCommit), "COMMIT");
    // Numbers without a kind, such as 0 and 13, get a name too instead of an error.
    EXPECT_EQ(TDataQuery::GetKindName(0), "UNKNOWN");
    EXPECT_EQ(TDataQuery::GetKindName(13), "UNKNOWN");
}

// The marker in the DELETE is not among the parameters and the faulty "foo" raises no error,
// because parsing stops at the first semicolon. The parser then stands on the first word of the
// next statement.
TEST_F(StatementTest, PreparingParsesOnlyTheFirstStatement) {
    statement->ParseText("select a from t; delete from u where x = ?; foo");
    ASSERT_EQ(statement->Queries().size(), 1u);
    EXPECT_EQ(statement->MainQuery()->Kind, skSelect);
    EXPECT_TRUE(statement->Params().empty());
    EXPECT_TRUE(statement->Parser().IsKeyword("delete"));
}

TEST_F(StatementTest, AStatementReadAgainAfterFailingAtItsFirstWordsStartsFromDefaults) {
    // The first reading fails before the statement's kind is known, so the
    // statement keeps its main query for the next reading.
    const char* failing[] = {"(insert into t values (1))", "foo", "create view v", "(("};
    const char* texts[] = {"select a from t", "select * from t union select * from u top 3",
                           "insert into t values (1)"};
    for (const char* bad : failing) {
        for (const char* sql : texts) {
            // ParseDump works on a statement made for this text alone, which gives the dump that
            // the reused statement has to match.
            const std::string fresh = ParseDump(sql);
            TQueryStatement again(database);
            // The failed and the good reading go through the same object; anything left over from
            // the first would show in the dump.
            EXPECT_THROW(again.ParseText(bad), EKorundEngineError) << bad;
            again.ParseText(sql);
            EXPECT_EQ(DumpStatement(again), fresh) << bad << " then " << sql;
        }
    }
}

TEST_F(StatementTest, ScriptRunsEveryStatementInTurn) {
    EXPECT_EQ(Run("start transaction; commit; start transaction; rollback work;"), "");
    // After a script the statement describes the last one it ran, here the ROLLBACK.
    EXPECT_EQ(statement->Kind(), skRollback);
    EXPECT_FALSE(database->InTransaction());
    EXPECT_EQ(statement->RowsAffected(), 0);
    EXPECT_GE(statement->ExecutionTime(), 0.0);
    // Each further statement is parsed only after the one before has run:
    // the transaction error of the third comes before the parse error of the
    // fourth.
    EXPECT_EQ(Run("start transaction; commit; commit; foo"), "Transaction not in progress for database '" +
                                                             database->GetDatabaseName() + "'");
}

TEST_F(StatementTest, TransactionStatementErrors) {
    const std::string name = database->GetDatabaseName();
    EXPECT_EQ(Run("rollback"), "Transaction not in progress for database '" + name + "'");
    EXPECT_EQ(Run("commit flush"), "Transaction not in progress for database '" + name + "'");
    // Unlike the two lines before, this script gets through its first statement, so there is a
    // transaction left to look at below.
    EXPECT_EQ(Run("start transaction; start transaction"), "Transaction already in progress for database '" + name + "'");
    // The transaction the failing script started stays active.
    EXPECT_TRUE(database->InTransaction());
    // Ends the transaction before TearDown closes the database.
    database->Rollback();
}

// Each case fails at another place after a transaction was started: at the empty statement between
// two semicolons, inside a SELECT, and at an unsupported DROP after an earlier transaction was
// already committed.
TEST_F(StatementTest, AFailingScriptLeavesTheTransactionItStartedActive) {
    ASSERT_EQ(Run("create table Z (a integer)"), "");
    struct Case {
        const char* Sql;
        const char* Error;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"start transaction; insert into Z values (1);; commit",
              "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, or DROP keyword expected, instead found ';'"},
             {"start transaction; insert into Z values (1); select from", "FROM keyword expected, instead found ''"},
             {"start transaction; commit; start transaction; insert into Z values (1); drop view v",
              "TABLE or INDEX keyword expected, instead found 'view'"},
         }) {
        EXPECT_EQ(Run(c.Sql), c.Error) << c.Sql;
        // The earlier statements' work waits in the open transaction for
        // the caller's COMMIT.
        EXPECT_TRUE(database->InTransaction()) << c.Sql;
        // Run makes a new statement for this COMMIT, so the open transaction belongs to the
        // database and outlives the statement that started it.
        EXPECT_EQ(Run("commit"), "") << c.Sql;
        EXPECT_FALSE(database->InTransaction()) << c.Sql;
    }
    // The same failure once more, but followed by a rollback: this row must not arrive in the
    // table.
    EXPECT_EQ(Run("start transaction; insert into Z values (2); select from"), "FROM keyword expected, instead found ''");
    EXPECT_EQ(Run("rollback"), "");
    TDataCursor z(database);
    z.SetTableName("Z");
    z.Open();
    // One committed row from each of the three cases; the row with 2 was rolled back.
    EXPECT_EQ(z.GetRecordCount(), 3);
}

// Here the caller owns the transaction. The refused START TRANSACTION must neither end it nor roll
// it back.
TEST_F(StatementTest, ATransactionStartedBeforeTheScriptStaysOpen) {
    database->StartTransaction();
    EXPECT_EQ(Run("start transaction"), "Transaction already in progress for database '" +
                                            database->GetDatabaseName() + "'");
    EXPECT_TRUE(database->InTransaction());
    database->Rollback();
}

// Parameters are numbered by their place in the text, not by query. The marker in the sub-select
// is the fourth and the outer x.f = ? the fifth, though the outer WHERE began earlier.
TEST_F(StatementTest, ParametersStandInTextOrder) {
    statement->ParseText(
        "update t x set a = ?, b = ? + 1 from t x join u on x.k = u.k and u.z = ? where x.c in (select d from v where "
        "e = ?) and x.f = ?");
    const auto& params = statement->Params();
    ASSERT_EQ(params.size(), 5u);
    // Every marker is a parameter constant of the trees, in the order of the text.
    for (const TExpToken* p : params) EXPECT_TRUE(p->IsParameter);
    const TDataQuery& q = *statement->MainQuery();
    EXPECT_EQ(params[0], q.Values[0]->Expression.get());
    // The value is the sum ? + 1, so the marker is its first operand.
    EXPECT_EQ(params[1], q.Values[1]->Expression->FirstOperand.get());
    // The condition is an AND: its second operand is the comparison u.z = ?, whose second operand
    // is the marker.
    EXPECT_EQ(params[2], q.JoinList[0]->Condition->SecondOperand->SecondOperand.get());
    EXPECT_EQ(params[4], q.Where->SecondOperand->SecondOperand.get());
    // The sub-select is a query of its own, listed after the main one.
    const TDataQuery& sub = *statement->Queries()[1];
    EXPECT_EQ(params[3], sub.Where->SecondOperand.get());
}

// A descriptor of 768 bytes with type, subtype, size, scale and value offset.
std::array<uint8_t, ParamDescriptorSize> Descriptor(uint8_t type, uint8_t subType, uint8_t size, uint8_t scale,
                                                    uint16_t offset) {
    // Bytes that are not set below stay zero.
    std::array<uint8_t, ParamDescriptorSize> d{};
    d[ParamTypeOffset] = type;
    d[ParamSubTypeOffset] = subType;
    d[ParamSizeOffset] = size;
    d[ParamScaleOffset] = scale;
    // The offset is stored low byte first: 258 becomes 2 and 1.
    d[ParamValueOffset] = static_cast<uint8_t>(offset & 0xff);
    d[ParamValueOffset + 1] = static_cast<uint8_t>(offset >> 8);
    return d;
}

// Each slot in the value buffer starts with a flag byte, 1 for a value and 0 for NULL, followed by
// the value. The integer takes bytes 0 to 4 and the string 5 to 11, so the BLOB starts at 12 with
// its flag, a 4-byte length and the address of the text.
TEST_F(StatementTest, ParameterValuesBindPositionally) {
    statement->ParseText("insert into t values (?, ?, ?, ?)");
    ASSERT_EQ(statement->Params().size(), 4u);
    const std::string memo = "long memo text";
    const uint8_t* memoBytes = reinterpret_cast<const uint8_t*>(memo.data());
    std::vector<uint8_t> descriptors;
    std::vector<uint8_t> values;
    auto add = [&](const std::array<uint8_t, ParamDescriptorSize>& d) { descriptors.insert(descriptors.end(), d.begin(), d.end()); };
    // 1: integer 42; 2: NULL string; 3: memo BLOB; 4: never bound (count 3).
    add(Descriptor(ftInteger, 0, 4, 0, 0));
    values.push_back(1);
    int32_t v = 42;
    values.insert(values.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
    // The descriptor is added before its slot, while the size of the buffer is still the offset
    // where the slot will begin.
    add(Descriptor(ftString, 0, 6, 0, static_cast<uint16_t>(values.size())));
    values.push_back(0);
    // These characters must be ignored, since the flag before them says NULL.
    values.insert(values.end(), {'a', 'b', 'c', 0, 0, 0});
    add(Descriptor(ftBlob, fstMemo, 8, 0, static_cast<uint16_t>(values.size())));
    values.push_back(1);
    const uint32_t length = static_cast<uint32_t>(memo.size());
    values.insert(values.end(), reinterpret_cast<const uint8_t*>(&length), reinterpret_cast<const uint8_t*>(&length) + 4);
    // The buffer holds the address of the memo text, not the text itself, so the string has to
    // stay alive while the parameters are bound.
    values.insert(values.end(), reinterpret_cast<const uint8_t*>(&memoBytes),
                  reinterpret_cast<const uint8_t*>(&memoBytes) + sizeof(memoBytes));
    statement->SetParams(3, descriptors, values);
    const auto& p = statement->Params();
    EXPECT_EQ(p[0]->DataType, ftInteger);
    EXPECT_FALSE(p[0]->IsNull);
    EXPECT_EQ(p[0]->Get<int32_t>(), 42);
    EXPECT_EQ(p[1]->DataType, ftString);
    EXPECT_TRUE(p[1]->IsNull);
    // A NULL still takes its size from the descriptor.
    EXPECT_EQ(p[1]->DataSize, 6);
    EXPECT_EQ(p[2]->DataType, ftBlob);
    EXPECT_EQ(p[2]->SubType, fstMemo);
    // The text has 14 characters and the size is 15, one more than the length passed in.
    EXPECT_EQ(p[2]->DataSize, static_cast<int32_t>(memo.size() + 1));
    EXPECT_EQ(p[2]->AsString(), memo);
    // Only three parameters were passed, so the fourth marker keeps no type.
    EXPECT_EQ(p[3]->DataType, ftNone);
}

// A slot must fit into the buffer whole, flag and value together. Counts that are too large are no
// error, as the second half shows.
TEST_F(StatementTest, ParameterSlotsOutsideTheValueBufferAreRefused) {
    statement->ParseText("insert into t values (?)");
    // From offset 3 the flag and four bytes reach up to byte 7, but the buffer below has only five
    // bytes.
    const auto d = Descriptor(ftInteger, 0, 4, 0, 3);
    std::vector<uint8_t> values(5, 0);
    try {
        statement->SetParams(1, d, values);
        FAIL() << "no error";
    } catch (const EKorundEngineError& e) {
        EXPECT_EQ(e.ErrorExtraText, "Parameter 1 lies outside the parameter value buffer");
    }
    // Descriptors beyond the markers, and a count beyond the descriptors, are ignored.
    std::vector<uint8_t> two(2 * ParamDescriptorSize, 0);
    std::memcpy(two.data(), Descriptor(ftInteger, 0, 4, 0, 0).data(), ParamDescriptorSize);
    // Flag 1, then the integer 7 with its low byte first.
    values = {1, 7, 0, 0, 0};
    // Five are announced, two descriptors given and one marker exists, so just the first
    // descriptor is used.
    statement->SetParams(5, two, values);
    EXPECT_EQ(statement->Params()[0]->Get<int32_t>(), 7);
}

// Each call-back gets back the pointer it was registered with, and all of them write into the same
// Seen. The initial values differ from those expected later, so a call that never happens is
// noticed.
TEST_F(StatementTest, CallbacksReachTheirUserData) {
    struct Seen {
        int prepared = 0;
        uint8_t kind = 0;
        int progress = -1;
        int32_t notified = 0;
    } seen;
    statement->SetPreparedCallback(&seen, [](void* data, TQueryStatement&, uint8_t kind, bool, bool, bool) {
        static_cast<Seen*>(data)->prepared++;
        static_cast<Seen*>(data)->kind = kind;
    });
    statement->SetProgressCallback(&seen, [](void* owner, TQueryStatement&, int percent, bool& abort) {
        static_cast<Seen*>(owner)->progress = percent;
        abort = true;
    });
    statement->SetNotifyCallback(&seen, [](void* data, TQueryStatement&, int32_t n) {
        static_cast<Seen*>(data)->notified = n;
    });
    // Without a call-back the result is 0; once one is set, its own result comes through.
    EXPECT_EQ(statement->DoCallback(), 0);
    statement->SetCallback(&seen, [](void*, TQueryStatement&) { return 7; });
    EXPECT_EQ(statement->DoCallback(), 7);
    // Prepare alone triggers this call-back; the statement is never executed.
    statement->Prepare("start transaction");
    EXPECT_EQ(seen.prepared, 1);
    EXPECT_EQ(seen.kind, skStartTransaction);
    // Starts as false, so that the true below can only come from the call-back through the
    // reference.
    bool abort = false;
    statement->DoProgress(30, abort);
    EXPECT_EQ(seen.progress, 30);
    EXPECT_TRUE(abort);
    statement->DoNotify(5);
    EXPECT_EQ(seen.notified, 5);
}

// The path in front of the name becomes the database, with "/" turned into "\", and the ending
// ".dat" is dropped. Without a correlation name the table's own name serves as one. The word
// memory before a name selects the Memory database, so m is the table here and not a correlation
// name.
TEST_F(StatementTest, FromTableNames) {
    statement->ParseText("select * from \"dir/sub/t.dat\" join memory m on 1 = 1");
    const auto& from = statement->MainQuery()->FromList;
    ASSERT_EQ(from.size(), 2u);
    EXPECT_EQ(from[0]->TableName, "t");
    EXPECT_EQ(from[0]->DatabaseName, "dir\\sub");
    EXPECT_EQ(from[0]->CorrelationName, "t");
    EXPECT_EQ(from[1]->TableName, "m");
    EXPECT_EQ(from[1]->DatabaseName, "Memory");
    // A name without a path belongs to the directory of the statement.
    statement->ParseText("select * from u");
    EXPECT_EQ(statement->MainQuery()->FromList[0]->DatabaseName, database->DirectoryPath());
}

// A FROM or JOIN table written plainly, quoted, bracketed, with "/" or "\\"
// in its path, or as two names around a "\\".
TEST_F(StatementTest, FromTableNamesAsWritten) {
    struct Case {
        const char* Written;
        const char* Table;
        const char* Database;  // nullptr: the statement's own directory
    };
    // Only the ending .dat is dropped, in either case; "u.txt" keeps its ending as part of the
    // name.
    for (const Case& c : std::initializer_list<Case>{
             {"u", "u", nullptr},
             {"\"u.dat\"", "u", nullptr},
             {"\"u.DAT\"", "u", nullptr},
             {"\"u.txt\"", "u.txt", nullptr},
             {"[a b]", "a b", nullptr},
             {"\"dir/sub/t.dat\"", "t", "dir\\sub"},
             {"\"dir\\sub/t\"", "t", "dir\\sub"},
             {"dir\\t", "t", "dir"},
             {"\"dir/sub\"\\t", "t", "dir\\sub"},
             {"[d e]\\t", "t", "d e"},
             {"dir\\\"t.dat\"", "t", "dir"},
         }) {
        // The table is read once after FROM and once after JOIN. It is the last in the list both
        // times, which is why back() finds it.
        for (const char* form : {"select * from %s x", "select * from u y join %s x on 1 = 1"}) {
            std::string sql(form);
            sql.replace(sql.find("%s"), 2, c.Written);
            statement->ParseText(sql);
            const auto& from = statement->MainQuery()->FromList;
            ASSERT_FALSE(from.empty()) << sql;
            const TSourceTable& t = *from.back();
            EXPECT_EQ(t.TableName, c.Table) << sql;
            EXPECT_EQ(t.DatabaseName, c.Database ? std::string(c.Database) : database->DirectoryPath()) << sql;
            EXPECT_EQ(t.CorrelationName, "x") << sql;
        }
    }
}

// Statements on databases whose paths differ in length, made, dropped and
// made again in turns, some alive at once: each table names its statement's
// own directory (cut to 255 characters).
TEST_F(StatementTest, EveryTableNamesItsOwnStatementsDatabase) {
    const std::string base = folder.Path();
    // The third path has over 320 characters below the base folder, so its name is cut; the others
    // give names of clearly different lengths.
    const std::string paths[] = {base + "/a", base + "/" + std::string(120, 'b'),
                                 base + "/" + std::string(200, 'c') + "/" + std::string(120, 'd'), base + "/e"};
    std::vector<TDataDirectory*> databases;
    for (const std::string& path : paths) {
        std::filesystem::create_directories(path);
        databases.push_back(OpenDirectory(*session, "P" + std::to_string(databases.size()), path));
    }
    // Positions in databases. The repeats and returns make statements on the same and on other
    // databases follow each other directly.
    const int orders[][6] = {{0, 1, 2, 3, 2, 0}, {2, 2, 0, 1, 3, 1}, {3, 0, 0, 2, 1, 2}};
    for (const auto& order : orders) {
        // With 1 alive, the old statement is gone before the next is made; with 3, the oldest goes
        // from the fourth on; with 6, none is dropped within a round.
        for (size_t alive : {size_t{1}, size_t{3}, size_t{6}}) {
            std::vector<std::unique_ptr<TQueryStatement>> statements;
            for (const int d : order) {
                if (statements.size() == alive) statements.erase(statements.begin());
                statements.push_back(std::make_unique<TQueryStatement>(databases[static_cast<size_t>(d)]));
                statements.back()->ParseText("select * from u, v where u.a = v.a union select * from w");
                const std::string expected = databases[static_cast<size_t>(d)]->DirectoryPath().substr(0, 255);
                // Walks all queries of the statement, so that tables on both sides of the UNION
                // are checked.
                for (const auto& query : statements.back()->Queries())
                    for (const auto& table : query->FromList) EXPECT_EQ(table->DatabaseName, expected) << d;
            }
        }
    }
    // The statements ended with the loops above, so none is left when their databases are closed.
    for (TDataDirectory* d : databases) CloseDirectory(*session, d);
}

// Inside quotes a doubled quote stands for one, so "a ""b""" is read as a "b". Doubled single
// quotes are halved inside brackets as well: [g''h] gives g'h.
TEST_F(StatementTest, CorrelationNamesAsWritten) {
    struct Case {
        const char* Sql;
        const char* Correlation;  // of the first FROM or target table
    };
    for (const Case& c : std::initializer_list<Case>{
             {"select * from t x", "x"},
             {"select * from t as Xy_1", "Xy_1"},
             {"select * from t \"a \"\"b\"\"\"", "a \"b\""},
             {"select * from t as 'c''d'", "c'd"},
             {"select * from t [e f]", "e f"},
             {"update t \"u v\" set a = 1", "u v"},
             {"update t as w set a = 1", "w"},
             {"insert into t [g''h] values (1)", "g'h"},
             {"insert into t 'i''j' values (1)", "i'j"},
             {"delete from t k", "k"},
         }) {
        statement->ParseText(c.Sql);
        // UPDATE, INSERT and DELETE put their target table first in the same list, so one check
        // serves every kind of statement.
        const auto& from = statement->MainQuery()->FromList;
        ASSERT_FALSE(from.empty()) << c.Sql;
        EXPECT_EQ(from.front()->CorrelationName, c.Correlation) << c.Sql;
    }
    // A longer name is cut to 255 characters.
    const std::string name(300, 'n');
    statement->ParseText("select * from t " + name);
    EXPECT_EQ(statement->MainQuery()->FromList.front()->CorrelationName, name.substr(0, 255));
}

}  // namespace
}  // namespace korund::sqltest
