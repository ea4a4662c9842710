/*
 * Holds the engine's error catalogue and the per-thread record of the last error, and raises and
 * classifies engine exceptions. RaiseError captures the system codes, fills the record and throws;
 * the exception's constructor then looks up the code's pattern, fills its placeholders from that
 * record and copies the context into itself. The record must therefore be complete before an
 * exception is built. GetExceptionErrorCode goes the other way, from a caught exception to a code.
 */
#include "engine/storage/errors.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "platform/os/lasterror.h"

namespace korund {

namespace {

// One catalogue line. The item numbers are those GetLastErrorContext takes: 0 to 6 select a text
// of the record, higher ones a stored system code turned into digits.
struct ErrorEntry {
    uint16_t code;
    const char* name;
    const char* pattern;
    // Must match the number of "%s" in the pattern. It is needed because unused slots of items are
    // zero, and zero is itself a valid item, the server name.
    int itemCount;
    std::array<int, 3> items;  // context items filling the "%s" placeholders in order
};

// Must stay in ascending order of code without duplicates, since FindEntry searches it by halving;
// a new line goes in at its sorted place, not at the end. The item order follows the wording of
// the pattern: 9729 names the index before the table, hence {5,3}, while 10051 names the table
// before the extra text, hence {3,6}.
constexpr ErrorEntry ErrorTable[] = {
    {0, "KORUND_NONE", "An unknown error occurred", 0, {}},
    {8705, "KORUND_BOF", "Beginning of table '%s' unexpectedly encountered", 1, {3}},
    {8706, "KORUND_EOF", "End of table '%s' unexpectedly encountered", 1, {3}},
    {8708, "KORUND_KEYORRECDELETED", "Record has been changed or deleted by another user, session, or table cursor in the table '%s'", 1, {3}},
    {8709, "KORUND_NOCURRREC", "No current record in the table '%s'", 1, {3}},
    {8710, "KORUND_RECNOTFOUND", "Record not found in the table '%s'", 1, {3}},
    {8711, "KORUND_ENDOFBLOB", "End of blob data in the table '%s' reached prematurely", 1, {3}},
    {8961, "KORUND_HEADERCORRUPT", "Header information corrupt in the table '%s'", 1, {3}},
    {8962, "KORUND_FILECORRUPT", "Data record buffers corrupt in the table '%s'", 1, {3}},
    {8963, "KORUND_MEMOCORRUPT", "BLOB block buffers corrupt in the table '%s'", 1, {3}},
    {8965, "KORUND_INDEXCORRUPT", "Index page buffers corrupt in the table '%s'", 1, {3}},
    {9217, "KORUND_READERR", "Error reading from the table '%s'", 1, {3}},
    {9218, "KORUND_WRITEERR", "Error writing to the table '%s'", 1, {3}},
    {9220, "KORUND_FILEDELETEFAIL", "Cannot delete the table '%s'", 1, {3}},
    {9221, "KORUND_FILENOACCESS", "Error accessing header information for the table '%s'", 1, {3}},
    {9477, "KORUND_RECTOOBIG", "Maximum record size exceeded in the table '%s'", 1, {3}},
    {9479, "KORUND_TABLEFULL", "The table '%s' is full and cannot contain any more data", 1, {3}},
    {9482, "KORUND_INTERNALLIMIT", "Too many filters defined for the table '%s'", 1, {3}},
    {9487, "KORUND_INDEXLIMIT", "Maximum or minimum limits on number of indexes or fields in an index exceeded in the table '%s'", 1, {3}},
    {9492, "KORUND_FLDLIMIT", "Maximum or minimum limits on number of fields, auto-increment field value, or field size exceeded in the table '%s'", 1, {3}},
    {9494, "KORUND_OPENBLOBLIMIT", "Too many blobs opened in the table '%s'", 1, {3}},
    {9498, "KORUND_BLOBLIMIT", "Too many blob fields or invalid blob block size specified for the table '%s'", 1, {3}},
    {9729, "KORUND_KEYVIOL", "Duplicate key found in the index '%s' of the table '%s'", 2, {5,3}},
    {9730, "KORUND_MINVALERR", "The value for the field '%s' in the table '%s' is below the minimum allowable value", 2, {4,3}},
    {9731, "KORUND_MAXVALERR", "The value for the field '%s' in the table '%s' is above the maximum allowable value", 2, {4,3}},
    {9732, "KORUND_REQDERR", "A value must be provided for the field '%s' in the table '%s'", 2, {4,3}},
    {9985, "KORUND_OUTOFRANGE", "Invalid field number or name '%s' specified for the table '%s'", 2, {4,3}},
    {9993, "KORUND_PRIMARYKEYREDEFINE", "A primary index is already defined for the table '%s' and cannot be added again", 1, {3}},
    {9998, "KORUND_INVALIDBLOBOFFSET", "Invalid blob offset into the table '%s' specified", 1, {3}},
    {10000, "KORUND_INVALIDFLDTYPE", "Invalid field definition specified for the field '%s' in the table '%s'", 2, {4,3}},
    {10006, "KORUND_INVALIDVCHKSTRUCT", "Invalid default, min or max validity check, or expression specified for the field '%s' in the table '%s'", 2, {4,3}},
    {10010, "KORUND_INDEXNAMEREQUIRED", "The secondary index name is missing or not specified for the table '%s'", 1, {3}},
    {10015, "KORUND_INVALIDPASSWORD", "Password provided for the table '%s' is invalid", 1, {3}},
    {10022, "KORUND_INVALIDINDEXNAME", "Invalid secondary index name '%s' specified for the table '%s'", 2, {5,3}},
    {10023, "KORUND_INVALIDIDXDESC", "Invalid field number '%s' specified in the index '%s' for the table '%s'", 3, {4,5,3}},
    {10026, "KORUND_INVALIDKEY", "Invalid key size specified in the index '%s' for the table '%s'", 2, {5,3}},
    {10027, "KORUND_INDEXEXISTS", "The secondary index '%s' already exists for the table '%s'", 2, {5,3}},
    {10029, "KORUND_INVALIDBLOBLEN", "Invalid blob length in the table '%s'", 1, {3}},
    {10030, "KORUND_INVALIDBLOBHANDLE", "Invalid blob handle for the table '%s' specified", 1, {3}},
    {10031, "KORUND_TABLEOPEN", "The table '%s' is already in use", 1, {3}},
    {10038, "KORUND_INVALIDFIELDNAME", "Invalid or duplicate field name '%s' specified for the table '%s'", 2, {4,3}},
    {10050, "KORUND_NOSUCHFILTER", "Invalid filter handle specified for the table '%s'", 1, {3}},
    {10051, "KORUND_INVALIDFILTER", "Filter error for the table '%s' - %s", 2, {3,6}},
    {10055, "KORUND_INVALIDINDEXDELETE", "The primary index cannot be removed from the table '%s'", 1, {3}},
    {10241, "KORUND_LOCKED", "The table '%s' is already locked by another user", 1, {3}},
    {10242, "KORUND_UNLOCKFAILED", "Cannot unlock table or record in the table '%s'", 1, {3}},
    {10249, "KORUND_LOCKTIMEOUT", "General lock failure with the table '%s'", 1, {3}},
    {10253, "KORUND_NEEDEXCLACCESS", "The table '%s' must be opened exclusively", 1, {3}},
    {10258, "KORUND_RECLOCKFAILED", "Record in the table '%s' is in use by another user", 1, {3}},
    {10498, "KORUND_NOTSUFFTABLERIGHTS", "Insufficient rights to the table '%s', a password is required", 1, {3}},
    {10753, "KORUND_NOTABLOB", "Invalid blob field '%s' specified for the table '%s'", 2, {4,3}},
    {10758, "KORUND_NOTINITIALIZED", "The database engine is not initialized", 0, {}},
    {11010, "KORUND_OSENOENT", "Table '%s' does not exist", 1, {3}},
    {11012, "KORUND_OSEMFILE", "Too many operating system files open while attempting to open the table '%s'", 1, {3}},
    {11013, "KORUND_OSEACCES", "Access denied to table '%s'", 1, {3}},
    {11014, "KORUND_OSEBADF", "Invalid operating system file handle for the table '%s'", 1, {3}},
    {11016, "KORUND_OSENOMEM", "There is insufficient operating system memory available for the current operation", 0, {}},
    {11017, "KORUND_OSEINVMEM", "Invalid length for the in-memory table '%s'", 1, {3}},
    {11023, "KORUND_OSENODEV", "Access denied to logical operating system device for the table '%s'", 1, {3}},
    {11025, "KORUND_OSENOTSAM", "The table '%s' has been moved", 1, {3}},
    {11047, "KORUND_OSUNKNOWN", "An unknown operating system error %s occurred with the table '%s'", 2, {7,3}},
    {11276, "KORUND_REMOTECOMMLOST", "The connection to the database server at '%s' has been lost", 1, {0}},
    {11279, "KORUND_REMOTEUNKNOWN", "An unknown error ('%s') occurred with the connection to the database server at '%s', please check the server log", 2, {6,0}},
    {11280, "KORUND_REMOTECONNECT", "A connection to the database server at '%s' cannot be established", 1, {0}},
    {11281, "KORUND_REMOTENOLOGIN", "A connection to the database server at '%s' cannot be established, the server is not accepting new logins", 1, {0}},
    {11282, "KORUND_REMOTEMAXCONNECT", "A connection to the database server at '%s' cannot be established, the maximum number of connections has been reached", 1, {0}},
    {11283, "KORUND_REMOTEADDRESSBLOCK", "A connection to the database server at '%s' cannot be established, the client address is blocked", 1, {0}},
    {11284, "KORUND_REMOTECALLBACK", "An unknown error occurred", 0, {}},
    {11285, "KORUND_REMOTECALLBACKERR", "A server callback error occurred for the database server at '%s'", 1, {0}},
    {11286, "KORUND_REMOTEVERSION", "A call to the database server at '%s' failed, the client engine version does not match the server", 1, {0}},
    {11287, "KORUND_REMOTEINVLOGIN", "A connection to the database server at '%s' cannot be established, the login information provided is invalid", 1, {0}},
    {11288, "KORUND_REMOTENOTAUTH", "The user '%s' is not authorized to perform this operation with the database '%s' on the database server at '%s'", 3, {1,2,0}},
    {11289, "KORUND_REMOTENOTADMIN", "The user '%s' is not authorized to perform administration functions on the database server at '%s'", 2, {1,0}},
    {11290, "KORUND_REMOTEINVUSER", "The user name is either invalid or blank", 0, {}},
    {11291, "KORUND_REMOTENOUSER", "The user '%s' does not exist on the database server at '%s'", 2, {1,0}},
    {11292, "KORUND_REMOTEDUPUSER", "The user '%s' already exists on the database server at '%s'", 2, {1,0}},
    {11293, "KORUND_REMOTEINVDB", "The database name or directory is either invalid or blank", 0, {}},
    {11294, "KORUND_REMOTENODB", "The database '%s' does not exist on the database server at '%s'", 2, {2,0}},
    {11295, "KORUND_REMOTEDUPDB", "The database '%s' already exists on the database server at '%s'", 2, {2,0}},
    {11296, "KORUND_REMOTEINVDBUSER", "The database user name is either invalid or blank", 0, {}},
    {11297, "KORUND_REMOTENODBUSER", "The database user '%s' does not exist for the database '%s' on the database server at '%s'", 3, {1,2,0}},
    {11298, "KORUND_REMOTEDUPDBUSER", "The database user '%s' already exists for the database '%s' on the database server at '%s'", 3, {1,2,0}},
    {11299, "KORUND_REMOTEINVREQUEST", "An invalid or unknown request was made to the database server at '%s'", 1, {0}},
    {11300, "KORUND_IMPORTERROR", "An error occurred during the import into the table '%s' - %s", 2, {3,6}},
    {11301, "KORUND_EXPORTERROR", "An error occurred during the export from the table '%s' - %s", 2, {3,6}},
    {11949, "KORUND_SQLPARSE", "SQL error - %s", 1, {6}},
    {12035, "KORUND_OLDVERSION", "The table '%s' is not the correct version", 1, {3}},
    {12292, "KORUND_SEARCHCOLREQD", "Invalid field '%s' specified for the index '%s' in the table '%s'", 3, {4,5,3}},
    {13060, "KORUND_TABLEEXISTS", "The table '%s' already exists", 1, {3}},
    {15001, "KORUND_COMPRESS", "Error compressing data", 0, {}},
    {15002, "KORUND_UNCOMPRESS", "Error uncompressing data", 0, {}},
    {15878, "KORUND_CANNOTLOADLDDRV", "The language driver for the table '%s' is not available or installed", 1, {3}},};

// Returns a pointer into the static table, which stays valid for the whole run, or null for an
// unlisted code.
const ErrorEntry* FindEntry(uint16_t code) {
    // Finds the first entry whose code is not below the wanted one. For 8707 that is 8708, so the
    // equality test below is what rejects a code missing from the table.
    auto it = std::lower_bound(std::begin(ErrorTable), std::end(ErrorTable), code,
                               [](const ErrorEntry& e, uint16_t c) { return e.code < c; });
    // The end test has to come first: a code above the last entry yields the end position, which
    // must not be read.
    if (it != std::end(ErrorTable) && it->code == code) return it;
    return nullptr;
}

// Context of one error. The defaults describe "no error": code 0, both system codes 0 and empty
// texts, which is what ClearLastErrorInfo restores.
struct ErrorInfo {
    uint16_t code = 0;
    uint32_t osCode = 0;
    uint32_t socketCode = 0;
    // Indexed by context item: server, user, database, table, field, index, extra text.
    // ErrorTable, SetLastErrorInfo and the exception's constructor rely on this order.
    std::array<std::string, 7> texts;
};

// The last-error record is kept per thread: a thread that caught an engine
// error reads its own context, never one another thread raised meanwhile.
thread_local ErrorInfo LastErrorInfo;

// Recursive so that a thread already inside EnterErrorSection can still call RaiseError or
// GetLastErrorCode, which lock it again. A plain mutex would deadlock there.
std::recursive_mutex& ErrorInfoLock() {
    static std::recursive_mutex lock;
    return lock;
}

std::string Cut(std::string_view s, size_t n) { return std::string(s.substr(0, std::min(s.size(), n))); }

}  // namespace

// Code 0 has an entry of its own and so counts as known.
bool IsKnownErrorCode(uint16_t code) { return FindEntry(code) != nullptr; }

std::string GetErrorName(uint16_t code) {
    const ErrorEntry* e = FindEntry(code);
    // An unlisted code gives an empty name, whereas GetErrorMessage gives a general text for it.
    return e ? e->name : "";
}

// Expands the code's pattern with the calling thread's current record, not with context belonging
// to the code. The text is right only while the record still describes that error; after
// ClearLastErrorInfo, code 11010 would read "Table '' does not exist".
std::string GetErrorMessage(uint16_t code) {
    const ErrorEntry* e = FindEntry(code);
    if (!e) return "An unknown error occurred";
    std::string out;
    std::string_view pattern = e->pattern;
    int next = 0;
    // Walks the pattern and appends to a separate string, so inserted texts are not scanned again
    // and a "%s" inside a table name stays as it is. Code 9729 with index "ByName" and table
    // "orders" gives "Duplicate key found in the index 'ByName' of the table 'orders'".
    for (size_t i = 0; i < pattern.size(); ++i) {
        // The length check guards the look at the next character when '%' ends the pattern. Once
        // itemCount placeholders are filled, a further "%s" is copied literally rather than
        // reading past items.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' && next < e->itemCount) {
            out += GetLastErrorContext(e->items[next++]);
            // Steps over the 's'; the loop's own increment steps over the '%'.
            ++i;
        } else {
            out += pattern[i];
        }
    }
    // Applied after expansion, because the inserted texts decide the final length.
    if (out.size() > MaxErrorMessageLength) out.resize(MaxErrorMessageLength);
    return out;
}

uint16_t GetLastErrorCode() {
    // The record belongs to this thread, so the lock does not protect it from others; its effect
    // is that the call waits while another thread is inside the error section.
    std::lock_guard<std::recursive_mutex> guard(ErrorInfoLock());
    return LastErrorInfo.code;
}

std::string GetLastErrorContext(int item) {
    // The bounds are those of texts. Other items fall through to the two numeric codes, and an
    // unknown item yields an empty string instead of an error.
    if (item >= 0 && item <= 6) return LastErrorInfo.texts[item];
    if (item == ecOSError) return std::to_string(LastErrorInfo.osCode);
    if (item == ecSocketError) return std::to_string(LastErrorInfo.socketCode);
    return "";
}

// Replaces the whole record of the calling thread, texts included; other threads keep theirs.
void ClearLastErrorInfo() { LastErrorInfo = ErrorInfo{}; }

void SetLastErrorInfo(uint16_t code, uint32_t osCode, uint32_t socketCode, std::string_view server,
                      std::string_view user, std::string_view database, std::string_view table,
                      std::string_view field, std::string_view index, std::string_view extra) {
    // Overwrites every member, so nothing from an earlier error remains: a context argument passed
    // empty blanks its text.
    LastErrorInfo.code = code;
    LastErrorInfo.osCode = osCode;
    LastErrorInfo.socketCode = socketCode;
    // The order here fixes the item numbers used in ErrorTable. Swapping two entries would put,
    // say, a field name where messages expect the table.
    const std::string_view texts[7] = {server, user, database, table, field, index, extra};
    // Each text is copied and cut to MaxErrorContextLength, so the caller's strings need not
    // outlive the call.
    for (int i = 0; i < 7; ++i) LastErrorInfo.texts[i] = Cut(texts[i], MaxErrorContextLength);
}

// Must be matched by LeaveErrorSection on the same thread, once per entry: the mutex counts nested
// locks and is released to others when the last one is undone.
void EnterErrorSection() { ErrorInfoLock().lock(); }
void LeaveErrorSection() { ErrorInfoLock().unlock(); }

// Formats the message from the thread's record, then copies the record's codes and texts into the
// exception. These copies let a handler read the context after the record has been cleared or
// overwritten. An error without placeholders reads, for example, "Korund Engine Error # 10758 The
// database engine is not initialized".
EKorundEngineError::EKorundEngineError(uint16_t code)
    : platform::db::EDatabaseError("Korund Engine Error # " + std::to_string(code) + " " + GetErrorMessage(code)),
      ErrorCode(code),
      OSErrorCode(LastErrorInfo.osCode),
      SocketErrorCode(LastErrorInfo.socketCode),
      ErrorServerName(LastErrorInfo.texts[0]),
      ErrorUserName(LastErrorInfo.texts[1]),
      ErrorDatabaseName(LastErrorInfo.texts[2]),
      ErrorTableName(LastErrorInfo.texts[3]),
      ErrorFieldName(LastErrorInfo.texts[4]),
      ErrorIndexName(LastErrorInfo.texts[5]),
      ErrorExtraText(LastErrorInfo.texts[6]) {}

void RaiseError(uint16_t code, std::string_view server, std::string_view user, std::string_view database,
                std::string_view table, std::string_view field, std::string_view index,
                std::string_view extra) {
    // Both system codes are read before anything else, since locking or allocating memory may make
    // system calls that change them.
    const uint32_t socketCode = platform::os::GetLastSocketError();
    const uint32_t osCode = platform::os::GetLastError();
    std::lock_guard<std::recursive_mutex> guard(ErrorInfoLock());
    ClearLastErrorInfo();
    // Has to precede the throw, because the exception's constructor takes its message and context
    // from the record.
    SetLastErrorInfo(code, osCode, socketCode, server, user, database, table, field, index, extra);
    // The exception is built while the lock is held; unwinding then destroys the guard and
    // releases it.
    throw EKorundEngineError(code);
}

// Throws with whatever context the thread's record holds and leaves the record alone. A caller
// wanting names in the message calls SetLastErrorInfo first; otherwise those of the previous error
// appear. GetLastErrorCode likewise keeps returning the recorded code, not this one.
void RaiseEngineError(uint16_t code) { throw EKorundEngineError(code); }

uint16_t GetExceptionErrorCode(const std::exception& e) {
    // The pointer form of dynamic_cast gives null for a foreign exception instead of throwing, and
    // such an exception is then reported as KORUND_OSUNKNOWN.
    if (auto* k = dynamic_cast<const EKorundEngineError*>(&e)) return k->ErrorCode;
    return KORUND_OSUNKNOWN;
}

uint16_t GetExceptionErrorCode(std::exception_ptr e) {
    // An exception_ptr does not reveal its type, so the exception is rethrown and caught again
    // here to inspect it.
    try {
        // Rethrowing a null pointer is not allowed; a null one skips this and ends at
        // KORUND_OSUNKNOWN below.
        if (e) std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        // Picks the overload above, as ex is a std::exception reference. Exceptions not derived
        // from it end in the empty handler and share the general code.
        return GetExceptionErrorCode(ex);
    } catch (...) {
    }
    return KORUND_OSUNKNOWN;
}

}  // namespace korund
