// Sessions and databases: the default session, session and database name
// rules, automatic session names, settings reaching the engine session,
// reference counts of databases that datasets open, transactions, and the
// bounded password request.
#include "componentfixture.h"

#include "engine/storage/datadirectory.h"

namespace componenttest {
namespace {

// Adds nothing of its own. The tests use the fixture's directory and its database db, which is
// already connected under the name TeSuDB when a test begins.
class SessionTest : public ComponentTest {};

TEST_F(SessionTest, TheDefaultSessionExistsFromTheStartAndIsFoundByAnEmptyName) {
    TKorundSession& s = DefaultSession();
    EXPECT_EQ(s.SessionName(), "Default");
    EXPECT_TRUE(s.IsDefault());
    // An empty name stands for the default session, and other names are matched without regard to
    // case.
    EXPECT_EQ(Sessions().FindSession(""), &s);
    EXPECT_EQ(Sessions().FindSession("dEFAULT"), &s);
    EXPECT_EQ(MessageOf([] { Sessions().GetSession("Nobody"); }), "Session name Nobody is not valid.");
    // The setter takes a value but does not store it, so the version stays the one the engine
    // reports.
    s.SetEngineVersion("9.99");
    EXPECT_EQ(s.EngineVersion(), "3.27");
}

TEST_F(SessionTest, SessionNamesAndSettings) {
    TKorundSession other;
    EXPECT_EQ(MessageOf([&] { other.Open(); }), "Session name is missing.");
    EXPECT_EQ(MessageOf([&] { other.SetSessionName("default"); }), "Session name default already exists.");
    other.SetSessionName("Zweite");
    // 100 is the highest number of steps accepted. 101 is not taken, and the property still reads
    // 20.
    other.SetProgressSteps(101);
    EXPECT_EQ(other.ProgressSteps(), 20);
    other.SetProgressSteps(100);
    EXPECT_EQ(other.ProgressSteps(), 100);
    // Set while the session is closed, the value waits in the component and reaches the engine
    // session on Open. The lock wait time below is set while it is active and goes straight
    // through.
    other.SetLockRetryCount(3);
    other.Open();
    ASSERT_TRUE(other.Active());
    EXPECT_NE(other.Handle(), DefaultSession().Handle());
    EXPECT_EQ(other.Handle()->ProgressSteps(), 100);
    EXPECT_EQ(other.Handle()->LockRetryCount(), 3);
    other.SetLockWaitTime(250);
    EXPECT_EQ(other.Handle()->LockWaitTime(), 250);
    // The remote host and the session name are fixed while the session is active; both setters
    // raise this same message.
    const char* active = "Cannot perform this operation on an active session.";
    EXPECT_EQ(MessageOf([&] { other.SetRemoteHost("server"); }), active);
    EXPECT_EQ(MessageOf([&] { other.SetSessionName("Dritte"); }), active);
    other.Close();
    // Close gives up this session's engine handle only; the default session stays active.
    EXPECT_EQ(other.Handle(), nullptr);
    EXPECT_TRUE(DefaultSession().Active());
}

TEST_F(SessionTest, AddPasswordOpensAnInactiveSession) {
    TKorundSession other;
    other.SetSessionName("Passwords");
    // Passwords are held by the engine session, which exists only while the component is active.
    // Adding one therefore has to open the session first.
    other.AddPassword("geheim");
    ASSERT_TRUE(other.Active());
    EXPECT_TRUE(other.Handle()->PasswordExists("geheim"));
    other.RemoveAllPasswords();
    EXPECT_EQ(other.Handle()->PasswordCount(), 0);
}

TEST_F(SessionTest, AutomaticSessionNamesTakeTheFirstFreeNumber) {
    // Each automatic session needs an owner of its own, because one owner can hold only one of
    // them.
    TComponent form1, form2, form3;
    auto* a = new TKorundSession(&form1);
    // The component name comes first, because the automatic name is built from it: Sitzung, an
    // underscore and the first free number. On form2 the same component name gives Sitzung_2, as
    // Sitzung_1 is taken.
    a->SetName("Sitzung");
    a->SetAutoSessionName(true);
    EXPECT_EQ(a->SessionName(), "Sitzung_1");
    // While the automatic name is on, it cannot be replaced by hand.
    EXPECT_EQ(MessageOf([&] { a->SetSessionName("X"); }), "Cannot perform this operation on the active auto-session.");
    auto* b = new TKorundSession(&form2);
    b->SetName("Sitzung");
    b->SetAutoSessionName(true);
    EXPECT_EQ(b->SessionName(), "Sitzung_2");
    a->SetAutoSessionName(false);
    auto* c = new TKorundSession(&form3);
    c->SetName("Neu");
    c->SetAutoSessionName(true);
    // Numbers are counted for each component name separately, so Neu begins at 1 although
    // Sitzung_2 is in use.
    EXPECT_EQ(c->SessionName(), "Neu_1");
    // A second session on the owner of an automatic one is refused.
    EXPECT_EQ(MessageOf([&] { new TKorundSession(&form3); }), "This auto-session already exists.");
    // Renaming renews the automatic name; a database on the owner joins it.
    c->SetName("Umbenannt");
    EXPECT_EQ(c->SessionName(), "Umbenannt_1");
    auto* joined = new TKorundDatabase(&form3);
    EXPECT_EQ(joined->Session(), c);
}

TEST_F(SessionTest, DatabaseNamesAreCheckedAgainstTheSession) {
    struct TCase {
        const char* name;
        const char* message;
    };
    // A backslash makes a name invalid, with or without a drive. The name tesudb collides with the
    // fixture's TeSuDB because case is ignored, and an empty message means that the name is
    // accepted.
    const TCase cases[] = {
        {"C:\\DATEN", "Database name C:\\DATEN is not valid."},
        {"A\\B", "Database name A\\B is not valid."},
        {"tesudb", "Database name tesudb already exists."},
        {"Eigene", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TKorundDatabase other;
        EXPECT_EQ(MessageOf([&] { other.SetDatabaseName(c.name); }), c.message);
    }
    TKorundDatabase unnamed;
    EXPECT_EQ(MessageOf([&] { unnamed.Open(); }), "Database name is missing.");
}

TEST_F(SessionTest, SharedHandlesAreBorrowedAndStayWithTheirOwner) {
    // The database is closed first so that HandleShared is already set when the handle is opened
    // again.
    db->SetConnected(false);
    db->HandleShared = true;
    db->SetConnected(true);
    TKorundDatabase borrower;
    // HandleShared is set before the name. With sharing on at both databases, the borrower may
    // take the name TeSuDB, which is refused to a second database without it.
    borrower.HandleShared = true;
    borrower.SetDatabaseName("TeSuDB");
    borrower.SetDirectory(dir.Path());
    borrower.Open();
    EXPECT_EQ(borrower.Handle(), db->Handle());
    // Closing the borrower gives back only its own use of the handle. The owner stays connected
    // and the engine database keeps a reference count above zero.
    borrower.Close();
    EXPECT_TRUE(db->Connected());
    EXPECT_NE(db->Handle()->ReferenceCount(), 0);
}

TEST_F(SessionTest, TransactionsNeedAnOpenDatabaseAndNestNot) {
    EXPECT_EQ(MessageOf([&] { db->Commit(false); }), "Database TeSuDB has no active transaction.");
    EXPECT_EQ(MessageOf([&] { db->Rollback(); }), "Database TeSuDB has no active transaction.");
    db->StartTransaction();
    EXPECT_EQ(MessageOf([&] { db->StartTransaction(); }), "Database TeSuDB already has an active transaction.");
    // The refused second start leaves the first transaction running, so this commit still finds
    // one to end.
    db->Commit(false);
    EXPECT_FALSE(db->InTransaction());
    db->SetConnected(false);
    EXPECT_EQ(MessageOf([&] { db->StartTransaction(); }), "Cannot perform this operation on a closed database.");
}

TEST_F(SessionTest, RolledBackRecordsAreGoneCommittedOnesStay) {
    TKorundTable& t = CreateCatalogue("GK900001");
    t.Open();
    db->StartTransaction();
    AppendEntry(t, "A", "0", "", "kept");
    db->Commit(false);
    db->StartTransaction();
    AppendEntry(t, "B", "0", "", "dropped");
    db->Rollback();
    // Closing and opening again makes the count come from the stored table and not from what the
    // open cursor still holds.
    t.Close();
    t.Open();
    EXPECT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(t.FieldByName("ID").AsString(), "A");
}

TEST_F(SessionTest, ADatasetWithoutDatabaseComponentGetsATemporaryOneThatCountsItsUsers) {
    CreateCatalogue("GK900002");
    TKorundSession& s = DefaultSession();
    // With this on, a temporary database outlives its last user, which the checks after both
    // tables have closed depend on.
    s.SetKeepConnections(true);
    {
        TKorundTable byPath;
        byPath.SetDatabaseName(dir.Path());  // a path: a temporary database with that directory
        byPath.SetTableName("GK900002");
        byPath.Open();
        TKorundDatabase* temp = byPath.Database();
        ASSERT_NE(temp, nullptr);
        EXPECT_TRUE(temp->Temporary());
        EXPECT_EQ(temp->Directory(), byPath.DatabaseName());
        EXPECT_EQ(temp->RefCount(), 1);
        TKorundTable second;
        second.SetDatabaseName(dir.Path());
        second.SetTableName("GK900002");
        second.Open();
        // The same path leads to the temporary database already made, not to a second one. Its
        // count goes from 1 to 2 with this open and back to 1 when second closes.
        EXPECT_EQ(second.Database(), temp);
        EXPECT_EQ(temp->RefCount(), 2);
        second.Close();
        EXPECT_EQ(temp->RefCount(), 1);
        byPath.Close();
        // KeepConnections: the temporary database stays open.
        EXPECT_TRUE(temp->Connected());
        EXPECT_EQ(s.FindDatabase(byPath.DatabaseName()), temp);
    }
    s.SetKeepConnections(false);
    TKorundTable mem;
    mem.SetDatabaseName("Memory");
    mem.SetTableName("NOTTHERE");
    // Any engine error will do here; what matters is that the open fails after the temporary
    // database has been made.
    EXPECT_GT(EngineCodeOf([&] { mem.Open(); }), 0);
    // The failed open freed the temporary database it made.
    EXPECT_EQ(s.FindDatabase("Memory"), nullptr);
    s.SetKeepConnections(true);
}

TEST_F(SessionTest, FreeingASessionMovesItsDatabasesToTheDefaultSession) {
    // Created with new so that the session can be deleted in the middle of the test, while the
    // database on the stack lives on.
    auto* other = new TKorundSession();
    other->SetSessionName("Weg");
    TKorundDatabase moved;
    moved.SetSessionName("Weg");
    moved.SetDatabaseName("Wandert");
    moved.SetDirectory(dir.Path());
    moved.Open();
    EXPECT_EQ(moved.Session(), other);
    // Deleting the session closes its database and empties the database's session name. An empty
    // name resolves to the default session, so the database is usable again without further steps.
    delete other;
    EXPECT_FALSE(moved.Connected());
    EXPECT_EQ(moved.SessionName(), "");
    EXPECT_EQ(moved.Session(), &DefaultSession());
}

TEST_F(SessionTest, APasswordRequestEndsWhenTheHandlerAddsNothing) {
    TKorundSession& s = DefaultSession();
    int calls = 0;
    s.OnPassword = [&](TKorundSession&, bool& go) {
        ++calls;
        go = true;  // "try again", but no new password
    };
    // The request goes by whether a password was added and not by the handler's answer alone.
    // Otherwise a handler that always says go would keep it asking forever.
    EXPECT_FALSE(s.RequestPassword());
    s.OnPassword = [&](TKorundSession& sender, bool& go) {
        // The counter goes into the text so that each call adds a password the session does not
        // hold yet.
        sender.AddPassword("neu" + std::to_string(++calls));
        go = true;
    };
    EXPECT_TRUE(s.RequestPassword());
    // Without handler and without a dialog the request fails closed.
    s.OnPassword = nullptr;
    // The check below needs this: with a dialog installed, the request would have another source
    // to ask.
    ASSERT_EQ(PasswordPrompt(), nullptr);
    EXPECT_FALSE(s.RequestPassword());
}

TEST_F(SessionTest, AnEncryptedTableOpensWithTheSessionPasswordAndFailsClosedWithout) {
    {
        TKorundTable& t = CreateCatalogue("GK900003");
        t.Open();
        AppendEntry(t, "A", "0", "", "geheim");
        t.Close();
    }
    // Encrypt through the engine: the table created anew with a password.
    TDataCursor cursor(db->Handle());
    cursor.SetTableName("GKSECRET");
    cursor.SetExclusive(true);
    TTableDefinition def;
    TFieldDesc f;
    f.Name = "ID";
    f.FieldType = ftString;
    f.Size = 12;
    def.Fields.push_back(f);
    def.Encrypted = true;
    // The password goes only into the table definition. The session does not know it yet, so the
    // first open below is refused.
    def.Password = "tesu-kennwort";
    cursor.CreateTable(def);
    TKorundTable& secret = Table("GKSECRET");
    int asked = 0;
    DefaultSession().OnPassword = [&](TKorundSession&, bool& go) {
        ++asked;
        go = true;
    };
    EXPECT_EQ(EngineCodeOf([&] { secret.Open(); }), KORUND_NOTSUFFTABLERIGHTS);
    // The handler said go but added no password, so it is asked once and the open then ends with
    // the engine's rights error.
    EXPECT_EQ(asked, 1);
    // The handler holds a reference to the local counter, so it has to be removed before the test
    // returns. It also leaves the added password as the only way in.
    DefaultSession().OnPassword = nullptr;
    DefaultSession().AddPassword("tesu-kennwort");
    secret.Open();
    EXPECT_TRUE(secret.Active());
    DefaultSession().RemoveAllPasswords();
}

}  // namespace
}  // namespace componenttest
