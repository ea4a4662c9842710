// The dataset components on a remote session served by korund-server (started
// on a free port) beside the same components on a local session over the
// same folder: the same scenario gives the same lines both ways; the login
// goes through the session's handler; the read-ahead count reaches the
// remote cursor (counted by the requests the trace shows).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/components/querycomponent.h"
#include "engine/sql/components/sessioncomponents.h"
#include "engine/sql/components/tablecomponent.h"
#include "engine/sql/components/tests/componentfixture.h"
#include "engine/storage/errors.h"
#include "platform/db/datasource.h"
#include "platform/db/stream.h"
#include "server_process.h"

namespace {

using namespace korund;
using componenttest::DefineCatalogue;
using componenttest::MessageOf;
using korund::servertest::TScratch;
using korund::servertest::TServerProcess;
using platform::db::TBlobStreamMode;
using platform::db::TDataSet;
using platform::db::TSeekOrigin;
using platform::db::TVariant;

// The session, database and dataset components find each other by these names: RemoteSession() and
// RemoteDatabase() set them, and Table() must hand the same ones to a dataset.
constexpr const char* RemoteSessionName = "Fern";
constexpr const char* UserName = "anna";
constexpr const char* UserPassword = "geheim-7";

// Gives search values an explicit TVariant of string type, so the initializer lists passed to
// Locate and Lookup stay short.
TVariant Text(const std::string& s) { return TVariant(s); }

// What the dataset shows of its current record.
std::string Row(TDataSet& t) {
    // A detail range or a filter can leave no record at all; the word "empty" then stands in place
    // of seven field values.
    if (t.IsEmpty()) return "empty";
    return t.FieldByName("ID").AsString() + "|" + t.FieldByName("PID").AsString() + "|" +
           t.FieldByName("OZ").AsString() + "|" + t.FieldByName("TT").AsString() + "|" +
           t.FieldByName("TEXTDAT").AsString() + "|" + std::to_string(t.FieldByName("TEXTMEMO").AsString().size()) +
           "|" + std::to_string(t.RecNo());
}

// Every field of the current record.
std::string AllFields(TDataSet& t) {
    // Takes the columns from the dataset itself, names included, so it fits query results whose
    // columns differ from the catalogue tables. A join row reads like "ID=M0|BID=D0".
    std::string line;
    for (int i = 0; i < t.FieldCount(); ++i) {
        if (i) line += '|';
        line += t.Fields(i).FieldName() + "=" + t.Fields(i).AsString();
    }
    return line;
}

// The text with every '@' replaced by the suffix of the table names.
std::string Named(std::string text, const std::string& suffix) {
    // The search goes on behind the inserted suffix, so inserted text is not scanned again. With
    // the suffix 000005 the text "GK@" becomes "GK000005"; an empty suffix just removes the mark.
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + suffix.size()))
        text.replace(at, 1, suffix);
    return text;
}

// Every record from the first on, then the count.
void WalkInto(TDataSet& t, std::vector<std::string>& seen, const std::string& title,
              std::string (*show)(TDataSet&) = Row) {
    // The title goes in first, so when two runs differ the failing line can be traced to its step.
    // The walk leaves the dataset at its end, and callers that need a certain record must locate
    // it again.
    seen.push_back("-- " + title);
    for (t.First(); !t.Eof(); t.Next()) seen.push_back(show(t));
    seen.push_back("count " + std::to_string(t.RecordCount()));
}

// Letters step by 7 through the alphabet, starting "ahovcjq", and repeat after 26 characters
// because 7 and 26 have no common divisor. A shorter memo is the beginning of a longer one, so
// tests tell memos apart by their size.
std::string Memo(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('a' + (i * 7) % 26);
    return s;
}

// Runs each test twice, with the parameter true for a LAN session and false for an Internet one.
// The local database component and the server work on the same folder DB1, so a test can run a
// scenario on both sides and compare the lines. Session and remote database are built on demand,
// because some tests must change the session before it connects.
class RemoteComponentsTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // Everything below lies under this folder, so an empty path has to stop the set-up before
        // directories are made at the root.
        ASSERT_FALSE(scratch.Path().empty());
        data = scratch.Path() + "/data";
        std::filesystem::create_directories(data + "/DB1");
        std::filesystem::create_directories(scratch.Path() + "/private");
        // The stream is a temporary and closes at the end of this statement, so the line
        // "user:password" is on disk before the server is started with that file.
        std::ofstream(scratch.Path() + "/users") << UserName << ':' << UserPassword << '\n';
        ASSERT_TRUE(server.Start(data, scratch.Path() + "/users"));
        DefaultSession().SetPrivateDir(scratch.Path() + "/private");
        local = std::make_unique<TKorundDatabase>();
        local->SetDatabaseName("LokalDB");
        // The same directory that the remote side reaches as "/DB1/", which lets one side see the
        // files the other wrote.
        local->SetDirectory(data + "/DB1/");
        local->SetConnected(true);
    }

    // Goes from the users to the used: tables, then the remote database, then its session, all
    // while the server still runs. Only then is the server stopped, and its exit code is part of
    // each test's result.
    void TearDown() override {
        tables.clear();
        remoteDb.reset();
        remote.reset();
        local.reset();
        DefaultSession().SetActive(false);
        EXPECT_EQ(server.Stop(), 0);
    }

    // The remote session component, not yet open; its login through the
    // handler with the user's password.
    TKorundSession& RemoteSession() {
        // Replaces a session made before, so references to the earlier one are dead after a second
        // call. Nothing here connects; the caller can still change the port, the handlers or the
        // user.
        remote = std::make_unique<TKorundSession>();
        remote->SetSessionName(RemoteSessionName);
        remote->SetSessionType(stRemote);
        remote->SetRemoteType(GetParam() ? rtLAN : rtInternet);
        remote->SetRemotePort(server.Port());
        // Replaces no counter of the server: logins counts how often the component asked, which
        // shows both that one login was enough and that a reopened session logs in again.
        remote->OnRemoteLogin = [this](TKorundSession&, std::string& user, std::string& password, bool& go) {
            ++logins;
            user = UserName;
            password = UserPassword;
            go = true;
        };
        return *remote;
    }

    TKorundDatabase& RemoteDatabase() {
        // A test that needs its own handlers or a trace calls RemoteSession() first, and that
        // session is kept; otherwise a plain one is made here.
        if (!remote) RemoteSession();
        remoteDb = std::make_unique<TKorundDatabase>();
        remoteDb->SetSessionName(RemoteSessionName);
        remoteDb->SetDatabaseName("FernDB");
        remoteDb->SetRemoteDatabase("/DB1/");
        // Connecting the database also opens the session it names, and so runs the login handler.
        // Tests rely on this and do not activate the session themselves.
        remoteDb->SetConnected(true);
        return *remoteDb;
    }

    TKorundTable& Table(const std::string& name, bool onRemote) {
        // The vector holds pointers, so the returned reference stays valid while further tables
        // are added. The component lives until TearDown, which means that local objects hooked to
        // it must be taken off before they go out of scope.
        tables.push_back(std::make_unique<TKorundTable>());
        TKorundTable& t = *tables.back();
        // Without a session name the table belongs to the default session, the one the local
        // database uses.
        if (onRemote) t.SetSessionName(RemoteSessionName);
        t.SetDatabaseName(onRemote ? "FernDB" : "LokalDB");
        t.SetTableName(name);
        return t;
    }

    static void Append(TKorundTable& t, const std::string& id, const std::string& pid, const std::string& oz,
                       const std::string& tt, const std::string& text, int memo) {
        // Every value goes in as text through the field objects, the way an application would fill
        // a record. The dataset must be open; Post leaves it on the new record, whose RecNo
        // callers then show.
        t.Append();
        t.FieldByName("ID").SetAsString(id);
        t.FieldByName("PID").SetAsString(pid);
        t.FieldByName("OZ").SetAsString(oz);
        t.FieldByName("TT").SetAsString(tt);
        t.FieldByName("TEXTDAT").SetAsString(text);
        // A memo length of 0 leaves the field unassigned instead of writing an empty text.
        if (memo > 0) t.FieldByName("TEXTMEMO").SetAsString(Memo(memo));
        t.Post();
    }

    // The scenario on tables of the given names: every outcome one line.
    std::vector<std::string> Scenario(const std::string& suffix, bool onRemote) {
        // Steps build on each other: later ones count on the records, the index and the position
        // that earlier ones left. A new step in the middle can therefore change the lines after
        // it, though both sides stay comparable.
        std::vector<std::string> seen;
        TKorundTable& master = Table("GK" + suffix, onRemote);
        DefineCatalogue(master, true);
        master.CreateTable();
        seen.push_back("exists " + std::to_string(master.Exists()));
        master.SetIndexName("ID");
        master.Open();
        // The index definitions as the table reads them (its cursor stays on
        // its index).
        master.IndexDefs().SetUpdated(false);
        master.IndexDefs().Update();
        // Options is a set of bits printed as one number, so the primary index with its unique bit
        // shows as 3.
        for (const platform::db::TIndexDef& d : master.IndexDefs().Items())
            seen.push_back("index '" + d.Name + "' " + d.Fields + " " + std::to_string(d.Options));
        // The twelve IDs M01 to M12 come in mixed order, so the order in the walk must come from
        // the index and not from the order of appending.
        const char* ids[] = {"M07", "M02", "M11", "M05", "M01", "M09", "M04", "M12", "M03", "M10", "M06", "M08"};
        for (int i = 0; i < 12; ++i) {
            // Only one zero is put in front, so lengths differ: i = 0 gives "012", i = 3 gives
            // "09", i = 11 gives "01". As text, "010" to "012" sort between "01" and "02", which
            // the handler filter and the walk by OZ depend on.
            const std::string oz = "0" + std::to_string(12 - i);
            // Four records (i = 0, 3, 6, 9) get PID "0" and eight get "M01"; odd i give TT "E",
            // six records. Memos exist for i = 0, 4 and 8, with 1, 1201 and 2401 characters. The
            // umlaut is a single byte, to test text outside ASCII.
            Append(master, ids[i], i % 3 ? "M01" : "0", oz, i % 2 ? "E" : "G", "Gef\xE4hrdung " + std::to_string(i),
                   i % 4 == 0 ? 300 * i + 1 : 0);
            seen.push_back("appended " + Row(master));
        }
        WalkInto(master, seen, "by ID");

        // Navigation.
        master.Last();
        // From M12 two steps back lead to M10, and moving by -4 from there to M06.
        seen.push_back("last " + Row(master));
        master.Prior();
        master.Prior();
        seen.push_back("prior " + Row(master));
        seen.push_back("moveby " + std::to_string(master.MoveBy(-4)) + " " + Row(master));
        master.SetRecNo(9);
        seen.push_back("recno 9 " + Row(master));
        // The bookmark is taken on M09 and used after First has moved away, so a return to M09
        // proves that the bookmark carries the position.
        const platform::db::TBookmark mark = master.GetBookmark();
        master.First();
        seen.push_back("goto " + std::to_string(master.GotoBookmark(mark)) + " " + Row(master));
        // From M09 only three records follow, so a move by 20 runs into the end; the count really
        // moved and the Eof state both go into the line.
        seen.push_back("moveby " + std::to_string(master.MoveBy(20)) + " eof " + std::to_string(master.Eof()));

        // Searches: the current index, the lookup cursor, a scan, nothing.
        struct TSearch {
            const char* fields;
            std::vector<TVariant> values;
            platform::db::TLocateOptions options;
        };
        // One case for each way to search: a hit and a miss on the current index, a field that is
        // not the current index, a scan with other letter case, a partial key and two fields at
        // once. "Gef\xE4hrdung 1" as a partial key fits records 1, 10 and 11; OZ "08" with TT "G"
        // fits only i = 4, which is M01.
        const TSearch searches[] = {
            {"ID", {Text("M05")}, 0},
            {"ID", {Text("M99")}, 0},
            {"PID", {Text("m01")}, platform::db::loCaseInsensitive},
            {"TEXTDAT", {Text("gef\xE4hrdung 7")}, platform::db::loCaseInsensitive},
            {"TEXTDAT", {Text("Gef\xE4hrdung 1")}, platform::db::loPartialKey},
            {"OZ;TT", {Text("08"), Text("G")}, 0},
        };
        for (const TSearch& s : searches) {
            // The row is shown after a miss too, so the position a failed search leaves behind
            // must also agree on both sides.
            const bool found = master.Locate(s.fields, s.values, s.options);
            seen.push_back(std::string("locate ") + s.fields + " " + std::to_string(found) + " " + Row(master));
        }
        // OZ "03" belongs to i = 9, that is M10. Two result fields are asked for, so the value
        // covers both, turned into one text.
        seen.push_back("lookup " + platform::db::VarToStr(master.Lookup("OZ", {Text("03")}, "ID;TEXTDAT")));

        // Filters: by text (a condition of the cursor) and by the handler.
        master.SetFilter("TT = 'E'");
        master.SetFiltered(true);
        WalkInto(master, seen, "filter text");
        master.SetFiltered(false);
        // The comparison is on text: "01" to "05" pass, and so do "010", "011" and "012", which
        // makes 8 of the 12 records.
        master.OnFilterRecord = [](TDataSet& ds, bool& accept) {
            accept = ds.FieldByName("OZ").AsString() < "06";
        };
        master.SetFiltered(true);
        WalkInto(master, seen, "filter handler");
        master.SetFiltered(false);
        // Taken away only after Filtered is off, so that the later walks show all records again.
        master.OnFilterRecord = nullptr;

        // Changes: edit, delete, a cancelled insert.
        master.Locate("ID", {Text("M04")});
        // M04 was i = 6 with OZ "06"; the new value "99" moves it to the end of the OZ index,
        // which the later walk by OZ shows.
        master.Edit();
        master.FieldByName("TEXTDAT").SetAsString("ge\xE4ndert");
        master.FieldByName("OZ").SetAsString("99");
        master.Post();
        seen.push_back("edited " + Row(master));
        master.Locate("ID", {Text("M09")});
        // One of twelve records goes, and the insert below is cancelled before Post, so the walk
        // after the changes ends with "count 11".
        master.Delete();
        seen.push_back("deleted, now " + Row(master));
        master.Insert();
        master.FieldByName("ID").SetAsString("M00");
        master.Cancel();
        seen.push_back("cancelled, now " + Row(master));
        WalkInto(master, seen, "after changes");

        // A memo through the BLOB stream, written and read back in pieces.
        master.Locate("ID", {Text("M02")});
        master.Edit();
        {
            // The stream has a block of its own so that it is destroyed before Post stores the
            // record.
            auto w = master.CreateBlobStream(master.FieldByName("TEXTMEMO"), TBlobStreamMode::bmWrite);
            const std::string text = Memo(70000);
            seen.push_back("written " + std::to_string(w->Write(text.data(), static_cast<int32_t>(text.size()))));
            // Going back and writing three bytes replaces positions 3 to 5 without cutting the
            // rest: the size stays 70000 and the beginning "ahovcjq" turns into "ahoXYZq".
            w->Seek(3, TSeekOrigin::soBeginning);
            w->Write("XYZ", 3);
        }
        master.Post();
        {
            auto r = master.CreateBlobStream(master.FieldByName("TEXTMEMO"), TBlobStreamMode::bmRead);
            seen.push_back("size " + std::to_string(r->Seek(0, TSeekOrigin::soEnd)));
            // Only 10 bytes are left here while 32 are asked for, so Read has to return the
            // shorter count. The zeroed buffer then ends the text for the line.
            r->Seek(69990, TSeekOrigin::soBeginning);
            char tail[32] = {};
            seen.push_back("tail " + std::to_string(r->Read(tail, sizeof tail)) + " " + tail);
            r->Seek(0, TSeekOrigin::soBeginning);
            char head[8] = {};
            // Seven of the eight bytes are read, and the last one stays zero as the end of the
            // text.
            r->Read(head, 7);
            seen.push_back(std::string("head ") + head);
        }
        master.Locate("ID", {Text("M07")});
        master.Edit();
        // M07 is i = 0 and had a memo of one character, so the size in its row goes from 1 to 0.
        master.FieldByName("TEXTMEMO").Clear();
        master.Post();
        seen.push_back("cleared " + Row(master));

        // Another index, and block reading from the third record on.
        master.SetIndexName("OZ");
        WalkInto(master, seen, "by OZ");
        master.First();
        master.Next();
        master.Next();
        // Block reading starts with the current record, so with eleven records left and two
        // skipped, nine come in blocks of 4, 4 and 1.
        master.SetBlockReadSize(4);
        seen.push_back("block state " + std::to_string(static_cast<int>(master.State())));
        for (; !master.Eof(); master.Next()) seen.push_back("block " + master.FieldByName("ID").AsString());
        // Size 0 ends block reading; the dataset must be back in its normal state before the index
        // changes and the master is searched.
        master.SetBlockReadSize(0);
        master.SetIndexName("ID");

        // Master and detail: the detail's range follows the master.
        TKorundTable& detail = Table("BE" + suffix, onRemote);
        DefineCatalogue(detail, true);
        detail.CreateTable();
        // The detail needs an index on the linked field, since the master's ID is matched against
        // the fields of the current index.
        detail.SetIndexName("PID");
        detail.Open();
        for (auto [id, pid] : {std::pair{"D1", "M01"}, {"D2", "M03"}, {"D3", "M01"}, {"D4", "M05"}, {"D5", "M01"}})
            Append(detail, id, pid, "", "", "", 0);
        detail.Close();
        platform::db::TDataSource source;
        source.SetDataSet(&master);
        // The link is set while the detail is closed; the walks below then see only records whose
        // PID equals the master's ID: three for M01, one for M03, none for M02 and one for M05.
        detail.SetMasterSource(&source);
        detail.SetMasterFields("ID");
        detail.Open();
        for (const char* m : {"M01", "M03", "M02", "M05"}) {
            master.Locate("ID", {Text(m)});
            WalkInto(detail, seen, std::string("details of ") + m);
        }
        // The master still stands on M05, so the new record gets that PID by itself, and after
        // Post the range shows two records, D4 and D6.
        detail.Append();
        seen.push_back("new detail takes " + detail.FieldByName("PID").AsString());
        detail.FieldByName("ID").SetAsString("D6");
        detail.Post();
        WalkInto(detail, seen, "details with the new one");
        master.Close();
        WalkInto(detail, seen, "details without master");
        detail.Close();
        // The data source is a local object while the detail table lives until TearDown, so the
        // link has to be cut here.
        detail.SetMasterSource(nullptr);

        // Transactions of the database.
        TKorundDatabase& db = onRemote ? *remoteDb : *local;
        db.StartTransaction();
        detail.Open();
        Append(detail, "D7", "M02", "", "", "", 0);
        db.Rollback();
        // The record D7 was undone below the open table, so the table reads its state anew; the
        // six records D1 to D6 remain.
        detail.Refresh();
        seen.push_back("after rollback " + std::to_string(detail.RecordCount()));
        db.StartTransaction();
        Append(detail, "D8", "M02", "", "", "", 0);
        // D8 is kept this time, which makes seven records.
        db.Commit(false);
        seen.push_back("after commit " + std::to_string(detail.RecordCount()));
        detail.Close();
        // The table has to be closed before its files can be deleted; Exists then proves that they
        // are gone.
        detail.DeleteTable();
        seen.push_back("detail exists " + std::to_string(detail.Exists()));
        return seen;
    }

    // Statements through the query component on tables of the given suffix.
    std::vector<std::string> QueryScenario(const std::string& suffix, bool onRemote) {
        // Builds two small tables, runs the statements in order and finally shows both tables. The
        // order matters, since the changing statements alter what the later selects and the last
        // walks see.
        std::vector<std::string> seen;
        for (const char* prefix : {"GK", "BE"}) {
            TKorundTable& t = Table(prefix + suffix, onRemote);
            DefineCatalogue(t, true);
            t.CreateTable();
            t.Open();
            for (int i = 0; i < 8; ++i) {
                const std::string id = std::string(prefix == std::string("GK") ? "M" : "D") + std::to_string(i);
                // Masters M3 to M7 point to M0, M1, M2, M0 and M1; the details D0 to D7 point to
                // M0 to M3 twice over. The OZ formula gives each value from 10 to 17 once in mixed
                // order, for instance 10 + 25 % 8 = 11 for i = 5, so sorting by OZ has a clear
                // result.
                Append(t, id, prefix == std::string("GK") ? (i < 3 ? "0" : "M" + std::to_string(i % 3)) : "M" + std::to_string(i % 4),
                       std::to_string(10 + (i * 5) % 8), i % 2 ? "E" : "G", "Text " + std::to_string(i), i == 2 ? 900 : 0);
            }
            t.Close();
        }
        struct TStatement {
            // The statement as separate lines, since the query component takes a list of lines;
            // '@' marks where the table suffix goes.
            std::vector<std::string> sql;
            std::vector<std::pair<const char*, const char*>> params;
            // True for statements with a result set, which are opened and walked; false for those
            // that are only executed.
            bool open;
        };
        // The update hits only M5. The delete picks the details of M1, M3, M5 and M7, which are
        // D1, D3, D5 and D7, and the insert then adds D9, so five details remain for the last
        // select. The last two statements are wrong on purpose, to compare the errors.
        const TStatement statements[] = {
            {{"select ID, OZ, TEXTDAT from \"GK@\"", "where TT = :tt order by OZ, ID"}, {{"tt", "E"}}, true},
            {{"select count(*) as N, max(AID) as M, sum(AID) as S from \"GK@\""}, {}, true},
            {{"select g.ID, b.ID as BID from \"GK@\" g join \"BE@\" b on b.PID = g.ID order by b.ID"}, {}, true},
            {{"select * from \"GK@\" where PID = :pid", "union all", "select * from \"BE@\" where PID = :other"},
             {{"pid", "M1"}, {"other", "M1"}},
             true},
            {{"select TT, count(*) as N from \"GK@\" group by TT having count(*) > 1 order by TT"}, {}, true},
            {{"update \"GK@\" set TEXTDAT = 'neu' where PID = :pid"}, {{"pid", "M2"}}, false},
            {{"delete from \"BE@\" where PID in (select ID from \"GK@\" where OZ like '1%' and TT = 'E')"}, {}, false},
            {{"insert into \"BE@\" (ID, PID, TEXTDAT) values ('D9', :pid, 'neu')"}, {{"pid", "M7"}}, false},
            {{"select * from \"GK@\" where TEXTDAT = 'neu'", "union all", "select * from \"BE@\""}, {}, true},
            {{"select * from \"FEHLT@\""}, {}, true},
            {{"selec * from \"GK@\""}, {}, false},
        };
        for (const TStatement& st : statements) {
            TKorundQuery q;
            if (onRemote) q.SetSessionName(RemoteSessionName);
            q.SetDatabaseName(onRemote ? "FernDB" : "LokalDB");
            std::vector<std::string> lines;
            for (const std::string& line : st.sql) lines.push_back(Named(line, suffix));
            q.SetSQL(lines);
            // The mark is removed rather than replaced, because the two runs use different
            // suffixes and their titles must be equal.
            seen.push_back("-- " + Named(st.sql.front(), ""));
            for (auto [name, value] : st.params) q.ParamByName(name).SetAsString(value);
            // Stays -1 when the handler is not called, and the line then carries no progress part.
            // Both sides must therefore agree on whether progress was reported and on the last
            // percentage.
            int lastPercent = -1;
            q.OnQueryProgress = [&](TKorundQuery&, uint16_t percent, bool&) { lastPercent = percent; };
            // An engine error inside comes back as a number, with 0 for success, so a failing
            // statement adds a line and the loop goes on. Rows collected before an error stay in
            // the list.
            const int code = componenttest::EngineCodeOf([&] {
                if (!st.open) return q.ExecSQL();
                q.Open();
                for (q.First(); !q.Eof(); q.Next()) seen.push_back(AllFields(q));
                seen.push_back("count " + std::to_string(q.RecordCount()));
                q.Last();
                seen.push_back("last " + AllFields(q));
                // Results of count, max or group by have no ID column, and the search is left out
                // for them.
                if (q.FindField("ID")) {
                    seen.push_back("locate " + std::to_string(q.Locate("ID", {Text("M5")})) + " " + AllFields(q));
                }
                q.Close();
            });
            seen.push_back("code " + std::to_string(code) + " rows " + std::to_string(q.RowsAffected()) +
                           (lastPercent >= 0 ? " progress " + std::to_string(lastPercent) : std::string()));
        }
        // Reads the tables through table components, not queries, so the changes made by the
        // statements are checked in what was stored.
        for (const char* prefix : {"GK", "BE"}) {
            TKorundTable& t = Table(prefix + suffix, onRemote);
            t.Open();
            WalkInto(t, seen, prefix);
            t.Close();
        }
        return seen;
    }

    // A query as a dataset: a live result changed through it, parameters
    // from a master, block reading of a result, an abort by the progress
    // handler.
    std::vector<std::string> LiveQueryScenario(const std::string& suffix, bool onRemote) {
        // The four blocks share the table gk, which stays open throughout: it serves to check the
        // edit, then as the master of a query, while the other queries read the same data.
        std::vector<std::string> seen;
        TKorundTable& gk = Table("GK" + suffix, onRemote);
        DefineCatalogue(gk, true);
        gk.CreateTable();
        gk.SetIndexName("ID");
        gk.Open();
        for (int i = 0; i < 9; ++i)
            Append(gk, "M" + std::to_string(i), i < 3 ? "0" : "M" + std::to_string(i % 3), std::to_string(20 - i),
                   i % 2 ? "E" : "G", "Text " + std::to_string(i), 0);
        auto query = [&](const std::string& text) {
            auto q = std::make_unique<TKorundQuery>();
            if (onRemote) q->SetSessionName(RemoteSessionName);
            q->SetDatabaseName(onRemote ? "FernDB" : "LokalDB");
            q->SetSQLText(Named(text, suffix));
            return q;
        };
        {
            auto q = query("select * from \"GK@\" where TT = 'G'");
            // Must be set before Open; it asks for a result whose edits go to the table itself
            // instead of a copy.
            q->RequestLive = true;
            q->Open();
            seen.push_back("live can modify " + std::to_string(q->CanModify()));
            WalkInto(*q, seen, "live");
            // Walks by hand to M4; the Eof test keeps the loop from running on forever if the
            // record is not there.
            for (q->First(); !q->Eof() && q->FieldByName("ID").AsString() != "M4";) q->Next();
            q->Edit();
            q->FieldByName("TEXTDAT").SetAsString("live ge\xE4ndert");
            q->Post();
            seen.push_back("posted " + AllFields(*q));
            // A search on the live result (in the order of its records).
            seen.push_back("locate " + std::to_string(q->Locate("ID", {Text("M6")})) + " " + AllFields(*q));
            q->Close();
            // The edit went through another dataset, so gk reads anew before M4 is looked up and
            // shown.
            gk.Refresh();
            gk.Locate("ID", {Text("M4")});
            seen.push_back("in the table " + Row(gk));
        }
        {
            // The detail query takes :ID from the master's current record.
            platform::db::TDataSource source;
            source.SetDataSet(&gk);
            auto q = query("select ID, PID from \"GK@\" where PID = :ID order by ID");
            q->SetDataSource(&source);
            for (const char* m : {"M0", "M2", "M7"}) {
                gk.Locate("ID", {Text(m)});
                // The parameter is taken from the master when the query opens, so a moved master
                // needs a close and a new open. M0 gives M3 and M6, M2 gives M5 and M8, M7 gives
                // nothing.
                q->Close();
                q->Open();
                WalkInto(*q, seen, std::string("query details of ") + m, AllFields);
            }
            q->Close();
            q->SetDataSource(nullptr);
        }
        {
            auto q = query("select ID, OZ from \"GK@\" order by OZ");
            q->Open();
            q->Next();
            // OZ runs from "12" for M8 up to "20" for M0. Reading starts at the second of nine
            // records, so eight lines come from blocks of 3, 3 and 2, and the last one is M0.
            q->SetBlockReadSize(3);
            for (; !q->Eof(); q->Next()) seen.push_back("block " + AllFields(*q));
            q->SetBlockReadSize(0);
            q->Close();
        }
        {
            // The join of nine records with themselves gives 72 pairs, work during which the
            // progress handler gets its turn.
            auto q = query("select g1.ID, g2.ID as ID2 from \"GK@\" g1, \"GK@\" g2 where g1.ID <> g2.ID");
            int calls = 0;
            q->OnQueryProgress = [&](TKorundQuery&, uint16_t, bool& abort) {
                ++calls;
                abort = true;
            };
            const int code = componenttest::EngineCodeOf([&] { q->Open(); });
            // Only whether the handler was asked goes into the line, not how often, because the
            // number of calls need not be equal on both sides.
            seen.push_back("aborted " + std::to_string(code) + " active " + std::to_string(q->Active()) + " asked " +
                           std::to_string(calls > 0));
        }
        gk.Close();
        return seen;
    }

    // Declared before the server, so it is destroyed after it and the folder outlives the process
    // that works in it.
    TScratch scratch;
    TServerProcess server;
    std::string data;
    std::unique_ptr<TKorundDatabase> local;
    std::unique_ptr<TKorundSession> remote;
    std::unique_ptr<TKorundDatabase> remoteDb;
    // Owns the tables made by Table(); TearDown empties it before the databases go.
    std::vector<std::unique_ptr<TKorundTable>> tables;
    int logins = 0;
    // Filled by the trace handlers of the tests that switch tracing on; it belongs to the fixture,
    // so the handlers may write to it as long as the session lives.
    std::vector<std::string> trace;
};

TEST_P(RemoteComponentsTest, TheSameScenarioGivesTheSameLinesLocallyAndRemotely) {
    // The local run is finished before the remote session exists. The two suffixes keep the tables
    // apart in the shared folder, and the scenario leaves them out of its lines.
    const std::vector<std::string> here = Scenario("000001", false);
    RemoteDatabase();
    EXPECT_EQ(logins, 1);
    const std::vector<std::string> there = Scenario("000002", true);
    EXPECT_EQ(here, there);
    // The scenario itself did what it should.
    auto has = [&](const std::string& line) { return std::find(here.begin(), here.end(), line) != here.end(); };
    // Equal lists alone would also pass if both sides were wrong in the same way, so some lines
    // are checked against known values.
    EXPECT_TRUE(has("index '' ID 3"));  // primary and unique
    EXPECT_TRUE(has("index 'OZ' OZ 8"));
    EXPECT_TRUE(has("count 12"));
    EXPECT_TRUE(has("count 11"));
    EXPECT_TRUE(has("size 70000"));
    EXPECT_TRUE(has("after rollback 6"));
    EXPECT_TRUE(has("after commit 7"));
    EXPECT_TRUE(has("detail exists 0"));
    // Both wrote into the one folder the server serves.
    EXPECT_TRUE(std::filesystem::exists(data + "/DB1/GK000002.DAT") ||
                std::filesystem::exists(data + "/DB1/gk000002.dat"));
}

// The requests of one kind the trace showed since the mark.
int RequestsSince(const std::vector<std::string>& trace, size_t mark, const std::string& name) {
    int n = 0;
    // The space at the end keeps a name from matching a longer request name that begins with it,
    // and the match must be at the start of the trace line.
    const std::string head = "Send request - Code: REQUEST_" + name + " ";
    for (size_t i = mark; i < trace.size(); ++i)
        if (trace[i].rfind(head, 0) == 0) ++n;
    return n;
}

TEST_P(RemoteComponentsTest, TheReadAheadCountSetsHowManyRecordsOneRequestBrings) {
    TKorundSession& session = RemoteSession();
    // Switched on before the session opens, so the trace also covers the login, which the password
    // check at the end of the test needs.
    session.SetRemoteTrace(true);
    session.OnRemoteTrace = [&](TKorundSession&, const std::string& line) { trace.push_back(line); };
    RemoteDatabase();
    {
        TKorundTable& t = Table("GK000003", true);
        DefineCatalogue(t, true);
        t.CreateTable();
        t.SetIndexName("ID");
        t.Open();
        // One transaction holds all 60 appends, with the IDs R100 to R159, whose order by ID is
        // the order of appending.
        remoteDb->StartTransaction();
        for (int i = 0; i < 60; ++i) Append(t, "R" + std::to_string(100 + i), "0", "", "", "", 0);
        remoteDb->Commit(false);
        t.Close();
    }
    struct TCase {
        int32_t readAhead;
        int gridRows;  // 0: no control shows the dataset
        int firstFetch;  // requests for next records of First
        int walkFetch;   // of the walk from there to the end
    };
    // 60 records. First asks for a block of the count (of the control's
    // rows when a control shows the dataset); the walk is served from the
    // blocks, one request per block; a block shorter than asked for carries
    // the end, after a full one the end takes one more request.
    const TCase cases[] = {
        {1, 0, 1, 60},    // 59 more records, then the end
        {10, 0, 1, 6},    // blocks from 11, 21, 31, 41, 51, then the end
        {50, 0, 1, 1},    // 51..60, short: the end
        {100, 0, 1, 0},   // all 60 came with First
        {1, 20, 1, 41},   // 20 came with First, then one by one and the end
        {7, 20, 1, 6},    // 20 with First, blocks of 7 from 21 on, the last short
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE("read-ahead " + std::to_string(c.readAhead) + ", rows " + std::to_string(c.gridRows));
        // A new component for each case, so no read-ahead count or fetched records are left over
        // from the case before.
        TKorundTable& t = Table("GK000003", true);
        t.SetIndexName("ID");
        t.ReadAhead = c.readAhead;
        platform::db::TDataSource source;
        platform::db::TDataLink grid;
        if (c.gridRows > 0) {
            source.SetDataSet(&t);
            // A bare data link plays the control: its buffer count is the number of rows a grid
            // would show. It is hooked up before Open so that First already sees it.
            grid.BufferCount = c.gridRows;
            grid.SetDataSource(&source);
        }
        t.Open();
        // Marked after Open, so that requests made by opening do not count towards First; the
        // second mark separates First from the walk in the same way.
        size_t mark = trace.size();
        t.First();
        EXPECT_EQ(RequestsSince(trace, mark, "GETNEXTRECORD"), c.firstFetch);
        EXPECT_EQ(t.FieldByName("ID").AsString(), "R100");
        mark = trace.size();
        std::vector<std::string> seen;
        for (; !t.Eof(); t.Next()) seen.push_back(t.FieldByName("ID").AsString());
        EXPECT_EQ(RequestsSince(trace, mark, "GETNEXTRECORD"), c.walkFetch);
        ASSERT_EQ(seen.size(), 60u);
        EXPECT_EQ(seen.back(), "R159");
        EXPECT_EQ(t.Handle()->ReadAheadCount, c.readAhead);
        t.Close();
        // The link is local to this round while the table lives until TearDown.
        grid.SetDataSource(nullptr);
    }
    // Block reading asks for whole blocks.
    TKorundTable& t = Table("GK000003", true);
    t.SetIndexName("ID");
    t.Open();
    t.First();
    size_t mark = trace.size();
    t.SetBlockReadSize(25);
    int n = 0;
    for (; !t.Eof(); t.Next()) ++n;
    EXPECT_EQ(n, 60);
    // 60 records in blocks of 25 come as 25, 25 and 10; the short third block already tells the
    // end, so no fourth request follows.
    EXPECT_EQ(RequestsSince(trace, mark, "READRECORDBLOCK"), 3);
    EXPECT_EQ(RequestsSince(trace, mark, "GETNEXTRECORD"), 0);
    // The trace switch reaches the active session.
    session.SetRemoteTrace(false);
    // With the trace off, the moves below must add no line, although the session stays open.
    mark = trace.size();
    t.SetBlockReadSize(0);
    t.Last();
    t.First();
    EXPECT_EQ(trace.size(), mark);
    // Nothing secret reaches the trace.
    ASSERT_FALSE(trace.empty());
    for (const std::string& line : trace) EXPECT_EQ(line.find(UserPassword), std::string::npos) << line;
}

// Drives the handler with a list of answers per case and counts the calls. A refused password
// leads to another call; only go = false or a login that is taken ends the asking.
TEST_P(RemoteComponentsTest, TheLoginHandlerIsAskedUntilTheServerTakesTheLoginOrItDeclines) {
    struct TCase {
        std::vector<std::string> passwords;  // one per call; after the last the handler declines
        bool opens;
        int calls;
    };
    const TCase cases[] = {
        {{UserPassword}, true, 1},
        {{"falsch", UserPassword}, true, 2},
        {{}, false, 1},
        {{"falsch"}, false, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.calls);
        TKorundSession& session = RemoteSession();
        int calls = 0;
        std::vector<std::string> users;
        session.OnRemoteLogin = [&](TKorundSession& sender, std::string& user, std::string& password, bool& go) {
            EXPECT_EQ(&sender, &session);
            EXPECT_TRUE(go);  // starts True
            users.push_back(user);
            // With {"falsch"} the first call gives the wrong password and the second finds the
            // list used up and declines, which makes two calls and a session that stays closed.
            if (calls < static_cast<int>(c.passwords.size())) {
                user = UserName;
                password = c.passwords[static_cast<size_t>(calls)];
            } else {
                go = false;
            }
            ++calls;
        };
        if (c.opens) {
            session.SetActive(true);
        } else {
            // Declining is reported by an exception; the session does not just stay closed without
            // a word.
            EXPECT_ANY_THROW(session.SetActive(true));
        }
        EXPECT_EQ(session.Active(), c.opens);
        EXPECT_EQ(calls, c.calls);
        // A refused login does not give the user name back for the next try.
        if (calls > 1) {
            EXPECT_EQ(users[1], "");
        }
        if (c.opens) {
            // Connection settings can be changed only while the session is closed.
            EXPECT_EQ(MessageOf([&] { session.SetRemotePort(1); }),
                      "Cannot perform this operation on an active session.");
        }
        // Closes the session of this case, so the next one starts with a new component and its own
        // login.
        remote.reset();
    }
    // A user and password set beforehand need no handler.
    TKorundSession& session = RemoteSession();
    // RemoteSession() has set a handler; it is removed so that only the stored user and password
    // can make the login work.
    session.OnRemoteLogin = nullptr;
    session.SetRemoteUser(UserName);
    session.SetRemotePassword(UserPassword);
    session.SetActive(true);
    EXPECT_TRUE(session.Active());
}

TEST_P(RemoteComponentsTest, DatasetsOfARemoteSessionFindTheirDatabaseByNameAndCountTheirUse) {
    RemoteDatabase();
    {
        TKorundTable& t = Table("GK000004", true);
        DefineCatalogue(t, true);
        t.CreateTable();
    }
    // A database name no component has: a temporary database of the session
    // on the server's database of that name.
    TKorundTable& a = Table("GK000004", true);
    // Overrides the component name set by Table() with the name of a database on the server.
    a.SetDatabaseName("DB1");
    TKorundTable& b = Table("GK000004", true);
    b.SetDatabaseName("DB1");
    a.Open();
    b.Open();
    TKorundDatabase* temporary = a.Database();
    ASSERT_NE(temporary, nullptr);
    EXPECT_TRUE(temporary->Temporary());
    EXPECT_EQ(temporary, b.Database());
    EXPECT_EQ(temporary->RemoteDatabase(), "DB1");
    EXPECT_EQ(temporary->Session(), remote.get());
    // Counts the open datasets, not the components that exist: two are open here, and closing b
    // and then a brings it to 1 and 0.
    EXPECT_EQ(temporary->RefCount(), 2);
    Append(a, "X1", "0", "", "", "", 0);
    // The record came in through the other table component, so b has to read anew before it counts
    // it.
    b.Refresh();
    EXPECT_EQ(b.RecordCount(), 1);
    b.Close();
    EXPECT_EQ(temporary->RefCount(), 1);
    a.Close();
    // KeepConnections: the temporary database stays open.
    EXPECT_TRUE(temporary->Connected());
    EXPECT_EQ(temporary->RefCount(), 0);
    // A name the server has no database for: the open fails and leaves no
    // temporary database behind.
    const int before = remote->DatabaseCount();
    TKorundTable& missing = Table("GK000004", true);
    missing.SetDatabaseName("KEINE");
    const int code = componenttest::EngineCodeOf([&] { missing.Open(); });
    EXPECT_GT(code, 0);
    EXPECT_FALSE(missing.Active());
    EXPECT_EQ(remote->DatabaseCount(), before);
    // The named database component of the same session.
    TKorundTable& c = Table("GK000004", true);
    c.Open();
    EXPECT_EQ(c.Database(), remoteDb.get());
    EXPECT_EQ(remoteDb->RefCount(), 1);
    // Closing the session closes its databases and their datasets.
    remote->SetActive(false);
    EXPECT_FALSE(c.Active());
    EXPECT_FALSE(remoteDb->Connected());
    // and a dataset opens it again, with a new login.
    c.Open();
    EXPECT_TRUE(remote->Active());
    // The first login came from RemoteDatabase(), the second from the dataset that opened the
    // closed session again.
    EXPECT_EQ(logins, 2);
    EXPECT_EQ(c.RecordCount(), 1);
}

TEST_P(RemoteComponentsTest, QueriesGiveTheSameRowsLocallyAndRemotely) {
    const std::vector<std::string> here = QueryScenario("000005", false);
    RemoteDatabase();
    const std::vector<std::string> there = QueryScenario("000006", true);
    EXPECT_EQ(here, there);
    // The statements themselves did what they should.
    auto has = [&](const std::string& line) { return std::find(here.begin(), here.end(), line) != here.end(); };
    // M5 has the smallest OZ among the records with TT "E", and AID numbers the eight records from
    // 1 to 8, so the sum is 36.
    EXPECT_TRUE(has("ID=M5|OZ=11|TEXTDAT=Text 5"));
    EXPECT_TRUE(has("N=8|M=8|S=36"));
    EXPECT_TRUE(has("TT=E|N=4"));
    EXPECT_TRUE(has("code 11010 rows 0"));
    // After the delete D0, D2, D4 and D6 remain, and D9 comes as record 5. Its OZ and TT were not
    // given in the insert and read as empty.
    EXPECT_TRUE(has("D9|M7|||neu|0|5"));
}

TEST_P(RemoteComponentsTest, AnEncryptedTableAsksTheRemoteSessionsPasswordHandlerThroughTheServer) {
    constexpr const char* TablePassword = "tesu-kennwort";
    {
        // The table is made locally, below the server, so the remote session has not yet seen its
        // password. The block ends the exclusive use before the server opens the table.
        TDataCursor cursor(local->Handle());
        cursor.SetTableName("GKSECRET");
        cursor.SetExclusive(true);
        TTableDefinition def;
        TFieldDesc f;
        f.Name = "ID";
        f.FieldType = ftString;
        f.Size = 12;
        def.Fields.push_back(f);
        def.Encrypted = true;
        def.Password = TablePassword;
        cursor.CreateTable(def);
    }
    TKorundSession& session = RemoteSession();
    session.SetRemoteTrace(true);
    session.OnRemoteTrace = [&](TKorundSession&, const std::string& line) { trace.push_back(line); };
    RemoteDatabase();
    enum TAnswer { aDecline, aRetryWithout, aAddPassword };
    struct TCase {
        TAnswer answer;
        int code;  // of the open
    };
    // The order matters: once a case has added the password, the session keeps it and the handler
    // would no longer be asked, so that case comes last.
    const TCase cases[] = {
        {aDecline, KORUND_NOTSUFFTABLERIGHTS},
        {aRetryWithout, KORUND_NOTSUFFTABLERIGHTS},  // "try again" without a new password ends too
        {aAddPassword, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        int asked = 0;
        session.OnPassword = [&](TKorundSession& sender, bool& go) {
            ++asked;
            if (c.answer == aAddPassword) sender.AddPassword(TablePassword);
            go = c.answer != aDecline;
        };
        TKorundTable& t = Table("GKSECRET", true);
        EXPECT_EQ(componenttest::EngineCodeOf([&] { t.Open(); }), c.code);
        // One question per open, even when the handler answers "go on" without having added a
        // password; otherwise such a handler would keep the open going round.
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(t.Active(), c.code == 0);
    }
    // The server keeps the password for the session: no more asking.
    int asked = 0;
    // This handler only counts and adds nothing. It also replaces the one that refers to the
    // counter of a finished loop round.
    session.OnPassword = [&](TKorundSession&, bool&) { ++asked; };
    TKorundTable& again = Table("GKSECRET", true);
    again.Open();
    EXPECT_EQ(asked, 0);
    again.Close();
    // Clears the passwords on the server's side too: the next open asks again and, without an
    // answer that helps, fails.
    session.RemoveAllPasswords();
    EXPECT_EQ(componenttest::EngineCodeOf([&] { again.Open(); }), KORUND_NOTSUFFTABLERIGHTS);
    EXPECT_EQ(asked, 1);
    for (const std::string& line : trace) EXPECT_EQ(line.find(TablePassword), std::string::npos) << line;
}

TEST_P(RemoteComponentsTest, LiveResultsDetailQueriesAndBlockReadingOfAResultAgreeBothWays) {
    const std::vector<std::string> here = LiveQueryScenario("000007", false);
    RemoteDatabase();
    const std::vector<std::string> there = LiveQueryScenario("000008", true);
    EXPECT_EQ(here, there);
    auto has = [&](const std::string& line) { return std::find(here.begin(), here.end(), line) != here.end(); };
    EXPECT_TRUE(has("live can modify 1"));
    // M4 was appended with i = 4, so its OZ is 20 - 4 = 16 and its record number 5; only the text
    // was changed by the live query.
    EXPECT_TRUE(has("in the table M4|M1|16|G|live ge\xE4ndert|0|5"));
    EXPECT_TRUE(has("ID=M6|PID=M0"));
    EXPECT_TRUE(has("block ID=M0|OZ=20"));
    EXPECT_TRUE(has("aborted 11949 active 0 asked 1"));
}

TEST_P(RemoteComponentsTest, ASessionThatCannotConnectStaysClosedAndTheLocalOneWorksOn) {
    TKorundSession& session = RemoteSession();
    // Kept before the server stops, so that the session then tries a port where nothing listens
    // any more.
    const int port = server.Port();
    EXPECT_EQ(server.Stop(), 0);
    session.SetRemotePort(port);
    EXPECT_EQ(componenttest::EngineCodeOf([&] { session.SetActive(true); }), KORUND_REMOTECONNECT);
    EXPECT_FALSE(session.Active());
    // Without a connection the login handler is not reached, so the user is not asked for a
    // password in vain.
    EXPECT_EQ(logins, 0);
    TKorundTable& t = Table("GK000009", false);
    DefineCatalogue(t, false);
    t.CreateTable();
    t.Open();
    Append(t, "A", "0", "", "", "", 0);
    EXPECT_EQ(t.RecordCount(), 1);
    // TearDown stops the server and expects exit code 0, so one has to be running again when the
    // test ends.
    ASSERT_TRUE(server.Start(data, scratch.Path() + "/users"));
}

INSTANTIATE_TEST_SUITE_P(Connections, RemoteComponentsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "LAN" : "Internet"; });

}  // namespace
