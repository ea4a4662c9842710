// The data header through a cursor: the same values closed and open, the
// header of another format version, and the password an encrypted table's
// header asks for before the table may be deleted, renamed or backed up.
#include <array>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/tests/cursorfixture.h"
#include "engine/storage/blobfile.h"
#include "engine/storage/datafile.h"

using namespace korund;
using namespace korund::cursortest;

namespace {

// 1 ID auto-increment, 2 NAME string 20, 3 NOTIZ memo.
TTableDefinition Geraete() {
    // Field numbers start at 1, so the 2 that Append writes is NAME. ID is left to the
    // auto-increment, which is what moves LastAutoInc.
    TTableDefinition def;
    def.Fields = {Field("ID", ftInteger, 0, fstAutoInc), Field("NAME", ftString, 20),
                  Field("NOTIZ", ftBlob, 0, fstMemo)};
    def.Primary = Index("", {1}, true);
    return def;
}

// Results are widened to int64_t so that getters of different integer types fill one vector and
// compare at once.
struct THeaderValue {
    const char* Name;
    std::function<int64_t(TDataCursor&)> Get;
};

// The order is a contract: expected lists in the tests are matched by position, so {5, 512, 494,
// 0, 0, 0, 0} means LastAutoInc 5, block size 512, data size 494 and so on. Adding or moving an
// entry means changing each of those lists.
const std::vector<THeaderValue>& HeaderValues() {
    static const std::vector<THeaderValue> values = {
        {"LastAutoInc", [](TDataCursor& c) { return c.GetLastAutoInc(); }},
        {"BlobBlockSize", [](TDataCursor& c) { return c.GetBlobBlockSize(); }},
        {"BlobBlockDataSize", [](TDataCursor& c) { return c.GetBlobBlockDataSize(); }},
        {"LocaleLanguage", [](TDataCursor& c) { return c.GetLocaleLanguage(); }},
        {"LocaleSubLanguage", [](TDataCursor& c) { return c.GetLocaleSubLanguage(); }},
        {"UserMajorVersion", [](TDataCursor& c) { return c.GetUserMajorVersion(); }},
        {"UserMinorVersion", [](TDataCursor& c) { return c.GetUserMinorVersion(); }},
    };
    return values;
}

// Takes a closed cursor as well as an open one, and the tests compare the two.
std::vector<int64_t> ValuesOf(TDataCursor& c) {
    std::vector<int64_t> got;
    for (const THeaderValue& v : HeaderValues()) got.push_back(v.Get(c));
    return got;
}

class CursorHeaderTest : public TableTest {
protected:
    // Works through a cursor of its own, gone on return, so the cursor under test stays closed. An
    // encrypted table needs its password in the session beforehand, as no call-back is set here.
    void Append(const std::string& table, int n) {
        TDataCursor c(database);
        c.SetTableName(table);
        c.Open();
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        for (int i = 0; i < n; ++i) {
            c.InitRecord(rec.data());
            c.PutFieldString(2, rec.data(), "Kran " + std::to_string(i));
            c.AppendRecord(rec.data());
        }
    }
    // Reads the raw bytes past the engine. The array starts zeroed, so a missing or short file
    // gives zeros, not random bytes.
    std::array<uint8_t, DataHeaderSize> FileHeader(const std::string& table) const {
        std::array<uint8_t, DataHeaderSize> bytes{};
        std::ifstream in(path + "/" + table + ".DAT", std::ios::binary);
        in.read(reinterpret_cast<char*>(bytes.data()), DataHeaderSize);
        return bytes;
    }
    // Opening for both reading and writing keeps the file's content; writing alone would empty it.
    // The byte is flushed when the stream goes out of scope, before the next reader opens the
    // file.
    void SetFileByte(const std::string& table, std::streamoff offset, uint8_t value) const {
        std::fstream io(path + "/" + table + ".DAT", std::ios::binary | std::ios::in | std::ios::out);
        io.seekp(offset);
        io.put(static_cast<char>(value));
    }
};

TEST_F(CursorHeaderTest, HeaderValuesAreTheSameClosedAndOpen) {
    struct TCase {
        const char* Name;
        std::function<void(TTableDefinition&)> Shape;
        std::vector<int64_t> Expected;  // closed, after 5 appends
    };
    // The data size is the block size less the block header: 2048 - BlockHeaderSize in the second
    // case, and 18 bytes less in the defaults, 512 to 494.
    const std::vector<TCase> cases = {
        {"defaults", [](TTableDefinition&) {}, {5, 512, 494, 0, 0, 0, 0}},
        {"locale, block size and versions",
         [](TTableDefinition& d) {
             d.LanguageId = LANG_GERMAN;
             d.SortId = SORT_GERMAN_PHONE_BOOK;
             d.BlobBlockSize = 2048;
             d.UserMajorVersion = 3;
             d.UserMinorVersion = 17;
         },
         {5, 2048, 2048 - BlockHeaderSize, LANG_GERMAN, SORT_GERMAN_PHONE_BOOK, 3, 17}},
        {"encrypted, password in the session",
         [](TTableDefinition& d) {
             d.Encrypted = true;
             d.Password = "baustelle";
             // The largest unsigned 16-bit value; read as signed it would come back as -1.
             d.UserMajorVersion = 65535;
         },
         {5, 512, 494, 0, 0, 65535, 0}},
    };
    // Needed by the encrypted case for the appends and the closed reads alike; it must precede the
    // loop.
    session->AddPassword("baustelle");
    for (const TCase& tc : cases) {
        SCOPED_TRACE(tc.Name);
        TTableDefinition def = Geraete();
        tc.Shape(def);
        Create("GERAET", def);
        Append("GERAET", 5);
        // The fixture holds cursors by pointer until TearDown, so this reference survives later
        // cases adding more.
        TDataCursor& c = NewCursor("GERAET");
        const std::vector<int64_t> closed = ValuesOf(c);
        EXPECT_EQ(closed, tc.Expected);
        c.Open();
        EXPECT_EQ(ValuesOf(c), closed);
        // The open cursor's header is the table's; the closed one the file's.
        const TDataHeader open = c.GetTableHeader();
        c.Close();
        // With the cursor closed the header comes from disk, so it can be compared with the file
        // byte for byte.
        const TDataHeader stored = c.GetTableHeader();
        EXPECT_EQ(stored.Bytes, FileHeader("GERAET"));
        // Only the byte at each offset is compared, so a value of several bytes is checked by its
        // first one.
        for (size_t offset : {dho::BlobBlockSize, dho::LastAutoInc, dho::RecordSize, dho::FieldCount,
                              dho::Encrypted, dho::Password, dho::LanguageId, dho::SortId, dho::UserMajor,
                              dho::UserMinor})
            EXPECT_EQ(open.Bytes[offset], stored.Bytes[offset]) << "offset " << offset;
        EXPECT_EQ(stored.Password(), def.Encrypted ? def.Password : "");
        // The closed values follow the table's changes.
        Append("GERAET", 2);
        // The same cursor already gave 5 while closed; a value kept from that read would fail
        // here, where 5 + 2 = 7 is due.
        EXPECT_EQ(c.GetLastAutoInc(), tc.Expected[0] + 2);
        // Create does not overwrite, so the next case can use the name only after these files are
        // gone.
        c.DeleteTable();
        EXPECT_FALSE(Exists("GERAET.DAT"));
    }
}

TEST_F(CursorHeaderTest, AHeaderOfAnotherVersionIsZerosWithItsVersionByte) {
    TTableDefinition def = Geraete();
    def.Encrypted = true;
    def.Password = "baustelle";
    def.UserMajorVersion = 9;
    def.BlobBlockSize = 1024;
    Create("GERAET", def);
    // Only the version byte changes. The encryption flag, major version 9 and block size 1024 are
    // still in the file, so zeros below show that they were not taken over.
    SetFileByte("GERAET", dho::Version, 4);
    TDataCursor& c = NewCursor("GERAET");
    int calls = 0;
    c.PasswordCallback = [&](TDataCursor&) { return ++calls < 3; };
    const TDataHeader h = c.GetTableHeader();
    for (size_t i = 0; i < h.Bytes.size(); ++i) EXPECT_EQ(h.Bytes[i], i == dho::Version ? 4 : 0) << "byte " << i;
    // Nothing encrypted is left to ask a password for.
    EXPECT_EQ(calls, 0);
    // The block sizes fall back to 512 and 494 instead of the zeros in the header or the 1024 in
    // the file.
    EXPECT_EQ(ValuesOf(c), (std::vector<int64_t>{0, 512, 494, 0, 0, 0, 0}));
    // Reading such a header succeeds, but opening the table is refused.
    EXPECT_EQ(ErrorCodeOf([&] { c.Open(); }), KORUND_OLDVERSION);
}

TEST_F(CursorHeaderTest, AMissingTableHasNoHeader) {
    TDataCursor& c = NewCursor("FEHLT");
    EXPECT_EQ(ErrorCodeOf([&] { c.GetTableHeader(); }), KORUND_OSENOENT);
    EXPECT_EQ(ErrorCodeOf([&] { c.GetUserMajorVersion(); }), KORUND_OSENOENT);
}

TEST_F(CursorHeaderTest, AnEncryptedTableGoesOnlyWithItsPassword) {
    struct TCase {
        const char* Name;
        // Runs four times on one cursor: three refusals, which must change nothing, then the
        // success.
        std::function<void(TDataCursor&)> Run;
        std::vector<std::string> Gone, Made;
    };
    const std::vector<TCase> cases = {
        {"header", [](TDataCursor& c) { c.GetTableHeader(); }, {}, {}},
        {"header value", [](TDataCursor& c) { c.GetLastAutoInc(); }, {}, {}},
        {"delete", [](TDataCursor& c) { c.DeleteTable(); }, {"GERAET.DAT", "GERAET.IDX", "GERAET.BLB"}, {}},
        {"rename", [](TDataCursor& c) { c.RenameTable("MASCHINE"); }, {"GERAET.DAT", "GERAET.IDX", "GERAET.BLB"},
         {"MASCHINE.DAT", "MASCHINE.IDX", "MASCHINE.BLB"}},
        {"backup", [](TDataCursor& c) { c.BackupTable("GERAET"); }, {"GERAET.DAT", "GERAET.IDX", "GERAET.BLB"},
         {"GERAET.DBK", "GERAET.IBK", "GERAET.BBK"}},
    };
    for (const TCase& tc : cases) {
        SCOPED_TRACE(tc.Name);
        // The case before left the password in the session, where it would let the first call
        // through.
        session->RemovePassword("baustelle");
        TTableDefinition def = Geraete();
        def.Encrypted = true;
        def.Password = "baustelle";
        Create("GERAET", def);
        const std::vector<std::string> files = {"GERAET.DAT", "GERAET.IDX", "GERAET.BLB"};
        TDataCursor& c = NewCursor("GERAET");
        // No call-back: refused at once.
        EXPECT_EQ(ErrorCodeOf([&] { tc.Run(c); }), KORUND_NOTSUFFTABLERIGHTS);
        // A call-back that keeps saying "try again" without the password.
        int calls = 0;
        // Would ask forever if the engine did not stop after PasswordAttempts calls.
        c.PasswordCallback = [&](TDataCursor&) {
            ++calls;
            return true;
        };
        EXPECT_EQ(ErrorCodeOf([&] { tc.Run(c); }), KORUND_NOTSUFFTABLERIGHTS);
        EXPECT_EQ(calls, TDataCursor::PasswordAttempts);
        // A wrong password does not do either.
        c.PasswordCallback = [&](TDataCursor&) {
            // Differs from the right one only in its capital, so case counts. It stays in the
            // session and must not hinder the right password later.
            session->AddPassword("Baustelle");
            return false;
        };
        EXPECT_EQ(ErrorCodeOf([&] { tc.Run(c); }), KORUND_NOTSUFFTABLERIGHTS);
        // The refusals must come before any file is touched.
        for (const std::string& f : files) EXPECT_TRUE(Exists(f)) << f;
        // The call-back gives the password on its second call.
        calls = 0;
        // The first call adds nothing and asks for another try; the second adds the password, and
        // the check after it passes, hence exactly 2 calls.
        c.PasswordCallback = [&](TDataCursor&) {
            if (++calls == 2) session->AddPassword("baustelle");
            return true;
        };
        tc.Run(c);
        EXPECT_EQ(calls, 2);
        for (const std::string& f : tc.Gone) EXPECT_FALSE(Exists(f)) << f;
        for (const std::string& f : tc.Made) EXPECT_TRUE(Exists(f)) << f;
        // Cases leave different names behind, so all nine are removed; a name that does not exist
        // is no error for remove.
        for (const char* f : {"GERAET.DAT", "GERAET.IDX", "GERAET.BLB", "MASCHINE.DAT", "MASCHINE.IDX",
                              "MASCHINE.BLB", "GERAET.DBK", "GERAET.IBK", "GERAET.BBK"})
            std::filesystem::remove(path + "/" + f);
    }
}

TEST_F(CursorHeaderTest, APlainTableNeedsNoPasswordToGo) {
    Create("GERAET", Geraete());
    TDataCursor& c = NewCursor("GERAET");
    int calls = 0;
    c.PasswordCallback = [&](TDataCursor&) { return ++calls > 0; };
    c.RenameTable("MASCHINE");
    // The cursor is given the new name so that DeleteTable goes to the renamed files.
    c.SetTableName("MASCHINE");
    c.DeleteTable();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(Exists("MASCHINE.DAT"));
    EXPECT_FALSE(Exists("GERAET.DAT"));
}

}  // namespace

namespace {

TEST_F(CursorHeaderTest, TablePropertiesAndIndexDefinitionsGoThroughTheTable) {
    TTableDefinition def = Geraete();
    def.Secondaries = {Index("ByName", {2})};
    Create("GERAET", def);
    Append("GERAET", 3);
    TDataCursor& c = NewCursor("GERAET", /*exclusive=*/true);
    c.Open();
    // The 40 replaces the 3 that the appends left as last auto-increment value; 4 and 2 are the
    // user versions.
    c.SetTableProperties("", "Maschinen der Baustelle", 40, 4, 2);
    EXPECT_EQ((std::vector<int64_t>{c.GetLastAutoInc(), c.GetUserMajorVersion(), c.GetUserMinorVersion()}),
              (std::vector<int64_t>{40, 4, 2}));
    // The current index's definition is the cursor's at once; another
    // index's is not taken over.
    c.SetIndexName("ByName");
    TIndexDesc renamed = c.IndexDefinition();
    renamed.Name = "ByTitle";
    c.SetIndexNameAndFields(1, renamed);
    EXPECT_EQ(c.IndexDefinition().Name, "ByTitle");
    c.SetIndexName("");
    TIndexDesc other = renamed;
    other.Name = "ByLabel";
    // Index 1 is changed while the primary key is current: the cursor keeps its nameless
    // definition, but the table no longer knows ByTitle.
    c.SetIndexNameAndFields(1, other);
    EXPECT_EQ(c.IndexDefinition().Name, "");
    EXPECT_FALSE(c.IndexExists("ByTitle"));
    // A whole definition (as a restructure sets a new index's, before its
    // keys are built).
    c.SetIndexName("ByLabel");
    other.Name = "ByTitle";
    other.Descending = 1;
    // RootPage is not set here, though other began as a copy of the filled index's definition; the
    // 0 expected below stands for an index without keys yet.
    c.SetIndexDefinition(1, other);
    EXPECT_EQ(c.IndexDefinition().Name, "ByTitle");
    EXPECT_EQ(c.IndexDefinition().Descending, 1);
    EXPECT_EQ(c.IndexDefinition().RootPage, 0);
    c.Close();
    // Read from the file after the close, so the properties were stored and not just held by the
    // open table.
    EXPECT_EQ(ValuesOf(c), (std::vector<int64_t>{40, 512, 494, 0, 0, 4, 2}));
    c.Open();
    EXPECT_TRUE(c.IndexExists("ByTitle"));
    EXPECT_EQ(c.GetLastAutoInc(), 40);
}

}  // namespace
