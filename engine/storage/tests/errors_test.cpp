/*
 * Checks how raising an engine error turns a code and its context texts into an exception, a
 * numbered message and a per-thread record of the last error. Most tests go through Catch, which
 * runs the raising call and hands back a copy of the exception, so one raise can be checked both
 * in the exception and in the record it left. A raise replaces that record, so checks that read it
 * must run before the next raise on the same thread. Operating-system and socket codes are set
 * just before a raise, which takes them in, and are put back to 0 afterwards.
 */
#include "engine/storage/errors.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/os/lasterror.h"

using namespace korund;

namespace {

// Returns the error by value, so its fields can still be read after the handler has ended. Only
// engine errors are caught: an exception of another type leaves this function and fails the test
// that called it.
EKorundEngineError Catch(auto&& fn) {
    try {
        fn();
    } catch (const EKorundEngineError& e) {
        return e;
    }
    // ADD_FAILURE marks the test failed without stopping it, so a value is still needed below. The
    // caller goes on with an error of code 0, and its own checks may then report further
    // mismatches that follow from this one.
    ADD_FAILURE() << "no engine error raised";
    return EKorundEngineError(0);
}

// One raise and the text it must give. The fields stand as table, field, index, extra, server,
// user, database, which is not the argument order of RaiseError, so a row must be filled by this
// order and not by that of the call.
struct MessageCase {
    uint16_t code;
    const char* table;
    const char* field;
    const char* index;
    const char* extra;
    const char* server;
    const char* user;
    const char* database;
    // The message alone; the test puts the "Korund Engine Error # <code> " part in front of it.
    const char* expected;
};

}  // namespace

// Uses real-looking texts to show that a pattern takes its items by kind and not by position. Code
// 9729 names the index before the table, giving 'ByName' and then 'CUSTOMER', while 10023 names
// field, index and table in that order.
TEST(EngineErrors, MessagesFillPlaceholdersInTheirOrder) {
    // Besides ordinary patterns the rows hold the edge cases. Code 1 is not a known code and gets
    // the same text as code 0, 8710 with an empty table name keeps its quotes as '', and 11284 and
    // 11290 are given a server that their messages do not show.
    const MessageCase cases[] = {
        {0, "", "", "", "", "", "", "", "An unknown error occurred"},
        {8705, "T", "", "", "", "", "", "", "Beginning of table 'T' unexpectedly encountered"},
        {9729, "CUSTOMER", "", "ByName", "", "", "", "", "Duplicate key found in the index 'ByName' of the table 'CUSTOMER'"},
        {9730, "T", "F", "", "", "", "", "", "The value for the field 'F' in the table 'T' is below the minimum allowable value"},
        {10023, "T", "F", "I", "", "", "", "", "Invalid field number 'F' specified in the index 'I' for the table 'T'"},
        {10051, "T", "", "", "bad token", "", "", "", "Filter error for the table 'T' - bad token"},
        {10758, "T", "", "", "", "", "", "", "The database engine is not initialized"},
        {11010, "CUSTOMER", "", "", "", "", "", "", "Table 'CUSTOMER' does not exist"},
        {11016, "T", "", "", "", "", "", "", "There is insufficient operating system memory available for the current operation"},
        {11279, "", "", "", "boom", "srv", "", "", "An unknown error ('boom') occurred with the connection to the database server at 'srv', please check the server log"},
        {11284, "", "", "", "", "srv", "", "", "An unknown error occurred"},
        {11288, "", "", "", "", "srv", "usr", "db", "The user 'usr' is not authorized to perform this operation with the database 'db' on the database server at 'srv'"},
        {11290, "", "", "", "", "srv", "", "", "The user name is either invalid or blank"},
        {11297, "", "", "", "", "srv", "usr", "db", "The database user 'usr' does not exist for the database 'db' on the database server at 'srv'"},
        {11949, "", "", "", "Expected FROM", "", "", "", "SQL error - Expected FROM"},
        {12292, "T", "F", "I", "", "", "", "", "Invalid field 'F' specified for the index 'I' in the table 'T'"},
        {15001, "", "", "", "", "", "", "", "Error compressing data"},
        {15878, "T", "", "", "", "", "", "", "The language driver for the table 'T' is not available or installed"},
        {1, "T", "", "", "", "", "", "", "An unknown error occurred"},
        {8710, "", "", "", "", "", "", "", "Record not found in the table ''"},
    };
    for (const auto& c : cases) {
        // The arguments are put into RaiseError's order here: server, user and database come
        // first, then table, field, index and extra text. Swapping two of them would still
        // compile, as they are all texts, and would show only in the checks below.
        auto e = Catch([&] { RaiseError(c.code, c.server, c.user, c.database, c.table, c.field, c.index, c.extra); });
        // The code is kept as given even when it is unknown: the row for code 1 must come back as
        // 1 and not as the 0 whose text it borrows.
        EXPECT_EQ(e.ErrorCode, c.code);
        // For code 15001 the whole text is "Korund Engine Error # 15001 Error compressing data":
        // the number is in plain decimal and one space parts it from the message.
        EXPECT_EQ(std::string(e.what()), "Korund Engine Error # " + std::to_string(c.code) + " " + c.expected)
            << "code " << c.code;
        // The context is kept whether or not the message uses it. Code 10758 has no placeholder
        // for a table, yet its error must still carry "T".
        EXPECT_EQ(e.ErrorTableName, c.table);
        EXPECT_EQ(e.ErrorFieldName, c.field);
        EXPECT_EQ(e.ErrorIndexName, c.index);
        EXPECT_EQ(e.ErrorExtraText, c.extra);
        // Reads the thread's record and not the exception, so it must stay in the same round as
        // the raise; the next row overwrites it.
        EXPECT_EQ(GetLastErrorCode(), c.code);
    }
}

// Every code with its name and its message when each context item holds a
// text of its own (server S, user U, database D, table T, field F, index I,
// extra X, operating-system error 87): the placeholders show which items fill
// a pattern and in which order.
TEST(EngineErrors, EveryCodeHasItsNameAndMessage) {
    // A row needs no context of its own, since every code is raised with the same one-letter
    // texts.
    struct Entry {
        uint16_t code;
        const char* name;
        const char* message;
    };
    const Entry entries[] = {
        {0, "KORUND_NONE", "An unknown error occurred"},
        {8705, "KORUND_BOF", "Beginning of table 'T' unexpectedly encountered"},
        {8706, "KORUND_EOF", "End of table 'T' unexpectedly encountered"},
        {8708, "KORUND_KEYORRECDELETED", "Record has been changed or deleted by another user, session, or table cursor in the table 'T'"},
        {8709, "KORUND_NOCURRREC", "No current record in the table 'T'"},
        {8710, "KORUND_RECNOTFOUND", "Record not found in the table 'T'"},
        {8711, "KORUND_ENDOFBLOB", "End of blob data in the table 'T' reached prematurely"},
        {8961, "KORUND_HEADERCORRUPT", "Header information corrupt in the table 'T'"},
        {8962, "KORUND_FILECORRUPT", "Data record buffers corrupt in the table 'T'"},
        {8963, "KORUND_MEMOCORRUPT", "BLOB block buffers corrupt in the table 'T'"},
        {8965, "KORUND_INDEXCORRUPT", "Index page buffers corrupt in the table 'T'"},
        {9217, "KORUND_READERR", "Error reading from the table 'T'"},
        {9218, "KORUND_WRITEERR", "Error writing to the table 'T'"},
        {9220, "KORUND_FILEDELETEFAIL", "Cannot delete the table 'T'"},
        {9221, "KORUND_FILENOACCESS", "Error accessing header information for the table 'T'"},
        {9477, "KORUND_RECTOOBIG", "Maximum record size exceeded in the table 'T'"},
        {9479, "KORUND_TABLEFULL", "The table 'T' is full and cannot contain any more data"},
        {9482, "KORUND_INTERNALLIMIT", "Too many filters defined for the table 'T'"},
        {9487, "KORUND_INDEXLIMIT", "Maximum or minimum limits on number of indexes or fields in an index exceeded in the table 'T'"},
        {9492, "KORUND_FLDLIMIT", "Maximum or minimum limits on number of fields, auto-increment field value, or field size exceeded in the table 'T'"},
        {9494, "KORUND_OPENBLOBLIMIT", "Too many blobs opened in the table 'T'"},
        {9498, "KORUND_BLOBLIMIT", "Too many blob fields or invalid blob block size specified for the table 'T'"},
        {9729, "KORUND_KEYVIOL", "Duplicate key found in the index 'I' of the table 'T'"},
        {9730, "KORUND_MINVALERR", "The value for the field 'F' in the table 'T' is below the minimum allowable value"},
        {9731, "KORUND_MAXVALERR", "The value for the field 'F' in the table 'T' is above the maximum allowable value"},
        {9732, "KORUND_REQDERR", "A value must be provided for the field 'F' in the table 'T'"},
        {9985, "KORUND_OUTOFRANGE", "Invalid field number or name 'F' specified for the table 'T'"},
        {9993, "KORUND_PRIMARYKEYREDEFINE", "A primary index is already defined for the table 'T' and cannot be added again"},
        {9998, "KORUND_INVALIDBLOBOFFSET", "Invalid blob offset into the table 'T' specified"},
        {10000, "KORUND_INVALIDFLDTYPE", "Invalid field definition specified for the field 'F' in the table 'T'"},
        {10006, "KORUND_INVALIDVCHKSTRUCT", "Invalid default, min or max validity check, or expression specified for the field 'F' in the table 'T'"},
        {10010, "KORUND_INDEXNAMEREQUIRED", "The secondary index name is missing or not specified for the table 'T'"},
        {10015, "KORUND_INVALIDPASSWORD", "Password provided for the table 'T' is invalid"},
        {10022, "KORUND_INVALIDINDEXNAME", "Invalid secondary index name 'I' specified for the table 'T'"},
        {10023, "KORUND_INVALIDIDXDESC", "Invalid field number 'F' specified in the index 'I' for the table 'T'"},
        {10026, "KORUND_INVALIDKEY", "Invalid key size specified in the index 'I' for the table 'T'"},
        {10027, "KORUND_INDEXEXISTS", "The secondary index 'I' already exists for the table 'T'"},
        {10029, "KORUND_INVALIDBLOBLEN", "Invalid blob length in the table 'T'"},
        {10030, "KORUND_INVALIDBLOBHANDLE", "Invalid blob handle for the table 'T' specified"},
        {10031, "KORUND_TABLEOPEN", "The table 'T' is already in use"},
        {10038, "KORUND_INVALIDFIELDNAME", "Invalid or duplicate field name 'F' specified for the table 'T'"},
        {10050, "KORUND_NOSUCHFILTER", "Invalid filter handle specified for the table 'T'"},
        {10051, "KORUND_INVALIDFILTER", "Filter error for the table 'T' - X"},
        {10055, "KORUND_INVALIDINDEXDELETE", "The primary index cannot be removed from the table 'T'"},
        {10241, "KORUND_LOCKED", "The table 'T' is already locked by another user"},
        {10242, "KORUND_UNLOCKFAILED", "Cannot unlock table or record in the table 'T'"},
        {10249, "KORUND_LOCKTIMEOUT", "General lock failure with the table 'T'"},
        {10253, "KORUND_NEEDEXCLACCESS", "The table 'T' must be opened exclusively"},
        {10258, "KORUND_RECLOCKFAILED", "Record in the table 'T' is in use by another user"},
        {10498, "KORUND_NOTSUFFTABLERIGHTS", "Insufficient rights to the table 'T', a password is required"},
        {10753, "KORUND_NOTABLOB", "Invalid blob field 'F' specified for the table 'T'"},
        {10758, "KORUND_NOTINITIALIZED", "The database engine is not initialized"},
        {11010, "KORUND_OSENOENT", "Table 'T' does not exist"},
        {11012, "KORUND_OSEMFILE", "Too many operating system files open while attempting to open the table 'T'"},
        {11013, "KORUND_OSEACCES", "Access denied to table 'T'"},
        {11014, "KORUND_OSEBADF", "Invalid operating system file handle for the table 'T'"},
        {11016, "KORUND_OSENOMEM", "There is insufficient operating system memory available for the current operation"},
        {11017, "KORUND_OSEINVMEM", "Invalid length for the in-memory table 'T'"},
        {11023, "KORUND_OSENODEV", "Access denied to logical operating system device for the table 'T'"},
        {11025, "KORUND_OSENOTSAM", "The table 'T' has been moved"},
        {11047, "KORUND_OSUNKNOWN", "An unknown operating system error 87 occurred with the table 'T'"},
        {11276, "KORUND_REMOTECOMMLOST", "The connection to the database server at 'S' has been lost"},
        {11279, "KORUND_REMOTEUNKNOWN", "An unknown error ('X') occurred with the connection to the database server at 'S', please check the server log"},
        {11280, "KORUND_REMOTECONNECT", "A connection to the database server at 'S' cannot be established"},
        {11281, "KORUND_REMOTENOLOGIN", "A connection to the database server at 'S' cannot be established, the server is not accepting new logins"},
        {11282, "KORUND_REMOTEMAXCONNECT", "A connection to the database server at 'S' cannot be established, the maximum number of connections has been reached"},
        {11283, "KORUND_REMOTEADDRESSBLOCK", "A connection to the database server at 'S' cannot be established, the client address is blocked"},
        {11284, "KORUND_REMOTECALLBACK", "An unknown error occurred"},
        {11285, "KORUND_REMOTECALLBACKERR", "A server callback error occurred for the database server at 'S'"},
        {11286, "KORUND_REMOTEVERSION", "A call to the database server at 'S' failed, the client engine version does not match the server"},
        {11287, "KORUND_REMOTEINVLOGIN", "A connection to the database server at 'S' cannot be established, the login information provided is invalid"},
        {11288, "KORUND_REMOTENOTAUTH", "The user 'U' is not authorized to perform this operation with the database 'D' on the database server at 'S'"},
        {11289, "KORUND_REMOTENOTADMIN", "The user 'U' is not authorized to perform administration functions on the database server at 'S'"},
        {11290, "KORUND_REMOTEINVUSER", "The user name is either invalid or blank"},
        {11291, "KORUND_REMOTENOUSER", "The user 'U' does not exist on the database server at 'S'"},
        {11292, "KORUND_REMOTEDUPUSER", "The user 'U' already exists on the database server at 'S'"},
        {11293, "KORUND_REMOTEINVDB", "The database name or directory is either invalid or blank"},
        {11294, "KORUND_REMOTENODB", "The database 'D' does not exist on the database server at 'S'"},
        {11295, "KORUND_REMOTEDUPDB", "The database 'D' already exists on the database server at 'S'"},
        {11296, "KORUND_REMOTEINVDBUSER", "The database user name is either invalid or blank"},
        {11297, "KORUND_REMOTENODBUSER", "The database user 'U' does not exist for the database 'D' on the database server at 'S'"},
        {11298, "KORUND_REMOTEDUPDBUSER", "The database user 'U' already exists for the database 'D' on the database server at 'S'"},
        {11299, "KORUND_REMOTEINVREQUEST", "An invalid or unknown request was made to the database server at 'S'"},
        {11300, "KORUND_IMPORTERROR", "An error occurred during the import into the table 'T' - X"},
        {11301, "KORUND_EXPORTERROR", "An error occurred during the export from the table 'T' - X"},
        {11949, "KORUND_SQLPARSE", "SQL error - X"},
        {12035, "KORUND_OLDVERSION", "The table 'T' is not the correct version"},
        {12292, "KORUND_SEARCHCOLREQD", "Invalid field 'F' specified for the index 'I' in the table 'T'"},
        {13060, "KORUND_TABLEEXISTS", "The table 'T' already exists"},
        {15001, "KORUND_COMPRESS", "Error compressing data"},
        {15002, "KORUND_UNCOMPRESS", "Error uncompressing data"},
        {15878, "KORUND_CANNOTLOADLDDRV", "The language driver for the table 'T' is not available or installed"},
    };
    // Pins the number of rows, so one dropped or doubled by an edit is noticed. A row added on
    // purpose needs this number raised with it.
    EXPECT_EQ(std::size(entries), 92u);
    for (const Entry& c : entries) {
        EXPECT_TRUE(IsKnownErrorCode(c.code)) << c.code;
        EXPECT_EQ(GetErrorName(c.code), c.name) << c.code;
        // Both system codes must be in place before the raise. Among these rows only 11047 prints
        // the 87 in its text, but every error must carry both values in its fields.
        platform::os::SetLastError(87);
        platform::os::SetLastSocketError(10054);
        // Each letter stands for one context item, so a pattern filled from the wrong one shows at
        // once: 11288 must read 'U', 'D', 'S', although the server is passed first.
        auto e = Catch([&] { RaiseError(c.code, "S", "U", "D", "T", "F", "I", "X"); });
        // The live codes are cleared before the checks. The 87 and 10054 expected below can then
        // come only from what the raise stored, and later tests on this thread do not start with
        // them.
        platform::os::SetLastError(0);
        platform::os::SetLastSocketError(0);
        EXPECT_EQ(std::string(e.what()), "Korund Engine Error # " + std::to_string(c.code) + " " + c.message);
        // GetErrorMessage is given only a code and fills the pattern from the context last
        // recorded on this thread, so it gives this text only directly after the raise of the same
        // row. For 11047 it must still say 87, though the live code is already 0.
        EXPECT_EQ(GetErrorMessage(c.code), c.message);
        EXPECT_EQ(e.OSErrorCode, 87u) << c.code;
        EXPECT_EQ(e.SocketErrorCode, 10054u) << c.code;
        EXPECT_EQ(e.ErrorServerName, "S");
        EXPECT_EQ(e.ErrorUserName, "U");
        EXPECT_EQ(e.ErrorDatabaseName, "D");
    }
    // An unknown code has an empty name and is reported as unknown, yet it can still be raised, as
    // the row for code 1 in the test before shows. Code 0, in contrast, counts as known and has a
    // name.
    EXPECT_EQ(GetErrorName(1), "");
    EXPECT_FALSE(IsKnownErrorCode(1));
}

// Follows one system code through its three ways out: the message, the exception's field and the
// recorded context.
TEST(EngineErrors, UnknownOsErrorShowsTheSystemCode) {
    platform::os::SetLastError(87);
    auto e = Catch([] { RaiseTableError(KORUND_OSUNKNOWN, "ORDERS"); });
    platform::os::SetLastError(0);
    EXPECT_EQ(std::string(e.what()), "Korund Engine Error # 11047 An unknown operating system error 87 occurred with the table 'ORDERS'");
    EXPECT_EQ(e.OSErrorCode, 87u);
    // Numeric context items come back as decimal text, so the number 87 is read as "87". The value
    // is the recorded one, as the live code was reset above.
    EXPECT_EQ(GetLastErrorContext(ecOSError), "87");
    // This test does not set a socket code itself. It relies on that code being 0 on entry, which
    // is why the test that sets 10054 puts it back.
    EXPECT_EQ(GetLastErrorContext(ecSocketError), "0");
    // A selector of 9 or -1 gives an empty text and raises nothing, so a caller can tell it from a
    // numeric item that is merely 0.
    EXPECT_EQ(GetLastErrorContext(9), "");
    EXPECT_EQ(GetLastErrorContext(-1), "");
}

TEST(EngineErrors, LongMessagesAreCutAt254Characters) {
    // Longer than both limits checked below, so the message and the stored extra text are each
    // cut.
    std::string extra(400, 'x');
    // Only the extra text is filled. "SQL error - " takes 12 characters, so 242 of the x's fit
    // into a message of 254, while the stored extra text keeps 255 of them.
    auto e = Catch([&] { RaiseError(KORUND_SQLPARSE, {}, {}, {}, {}, {}, {}, extra); });
    std::string msg = e.what();
    std::string prefix = "Korund Engine Error # 11949 ";
    // rfind from position 0 tests that the text begins with the prefix. It is an ASSERT because
    // the sizes subtracted below are unsigned: a message shorter than the prefix would wrap round
    // to a huge number.
    ASSERT_EQ(msg.rfind(prefix, 0), 0u);
    // The limit holds for the message without its prefix; the whole text is longer by the prefix's
    // 28 characters.
    EXPECT_EQ(msg.size() - prefix.size(), 254u);
    EXPECT_EQ(e.ErrorExtraText.size(), 255u);  // context texts keep up to 255 characters
}

TEST(EngineErrors, RaiseEngineErrorReusesTheRecordedContext) {
    // This raise is made only for the context it leaves behind, so its exception is dropped.
    try {
        RaiseIndexError(KORUND_KEYVIOL, "CUSTOMER", "ByName");
    } catch (const EKorundEngineError&) {
    }
    // Only a code is passed, so both names must come from the record of the raise above. A raise
    // of another table in between would change what is reported here.
    auto e = Catch([] { RaiseEngineError(KORUND_KEYVIOL); });
    EXPECT_EQ(e.ErrorIndexName, "ByName");
    EXPECT_EQ(e.ErrorTableName, "CUSTOMER");
}

TEST(EngineErrors, ExceptionCodeOfOtherExceptionsIs11047) {
    // An exception that is not an engine error has no code of its own and is reported as 11047,
    // the value of KORUND_OSUNKNOWN.
    EXPECT_EQ(GetExceptionErrorCode(platform::rtl::EConvertError("'x' is not a valid integer value")), 11047);
    // An engine error keeps its own code, here 10241 for KORUND_LOCKED, instead of the general
    // one.
    EXPECT_EQ(GetExceptionErrorCode(Catch([] { RaiseTableError(KORUND_LOCKED, "T"); })), 10241);
    // An exception held in an exception_ptr is accepted too, and the same fallback applies to what
    // it holds.
    EXPECT_EQ(GetExceptionErrorCode(std::make_exception_ptr(std::runtime_error("x"))), 11047);
}

TEST(EngineErrors, EachThreadReadsItsOwnLastError) {
    // Fills this thread's record first, so the other thread has something to overwrite if the two
    // were shared.
    try {
        RaiseTableError(KORUND_LOCKED, "MINE");
    } catch (const EKorundEngineError&) {
    }
    std::thread other([] {
        for (int i = 0; i < 1000; ++i) {
            // Each error has to be caught inside the thread: an exception leaving a thread's
            // function ends the whole program.
            try {
                RaiseTableError(KORUND_TABLEOPEN, "THEIRS");
            } catch (const EKorundEngineError&) {
            }
        }
    });
    // Waits until all 1000 raises are done, so the checks run after the last chance of
    // interference. The join is also needed because destroying a thread that is still joinable
    // ends the program.
    other.join();
    EXPECT_EQ(GetLastErrorContext(ecTable), "MINE");
    // The message is built from the same record, so a record shared between threads would put
    // 'THEIRS' in it.
    EXPECT_EQ(GetErrorMessage(KORUND_LOCKED), "The table 'MINE' is already locked by another user");
}
