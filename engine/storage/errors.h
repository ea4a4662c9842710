/*
 * Carries a failure from the place it is noticed to the handler that catches it. A caller passes a
 * numeric code and whatever names it knows to RaiseError or one of its shorthands, and the failure
 * arrives as an EKorundEngineError holding the code, the system and socket error numbers and the
 * names as separate strings. The same details can be read without an exception through
 * GetLastErrorCode and GetLastErrorContext, which work on a record belonging to the calling
 * thread. That record has to be filled before the exception is built, since the constructor is
 * given nothing but the code.
 */
#pragma once
// The engine's one way of reporting failures: numbered error codes with
// message patterns, a last-error record and the exception EKorundEngineError.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "platform/db/dberror.h"

namespace korund {

// Zero has to stay free for "no error". The file list hands failures back as negated codes and
// TFileHandler tests for result < 0, so a failure numbered 0 would pass as success. For example,
// -11010 comes back, is negated and cast to uint16_t, and is raised as 11010, KORUND_OSENOENT.
inline constexpr uint16_t KORUND_NONE = 0;
inline constexpr uint16_t KORUND_BOF = 8705;
inline constexpr uint16_t KORUND_EOF = 8706;
inline constexpr uint16_t KORUND_KEYORRECDELETED = 8708;
inline constexpr uint16_t KORUND_NOCURRREC = 8709;
inline constexpr uint16_t KORUND_RECNOTFOUND = 8710;
inline constexpr uint16_t KORUND_ENDOFBLOB = 8711;
inline constexpr uint16_t KORUND_HEADERCORRUPT = 8961;
inline constexpr uint16_t KORUND_FILECORRUPT = 8962;
inline constexpr uint16_t KORUND_MEMOCORRUPT = 8963;
inline constexpr uint16_t KORUND_INDEXCORRUPT = 8965;
// TFileHandler raises this for a negative count, and for a short one unless the caller allowed
// partial reads: 100 bytes of 512 is an error by default. It also stands for a read with no file
// object behind the handler.
inline constexpr uint16_t KORUND_READERR = 9217;
inline constexpr uint16_t KORUND_WRITEERR = 9218;
inline constexpr uint16_t KORUND_FILEDELETEFAIL = 9220;
inline constexpr uint16_t KORUND_FILENOACCESS = 9221;
inline constexpr uint16_t KORUND_RECTOOBIG = 9477;
inline constexpr uint16_t KORUND_TABLEFULL = 9479;
inline constexpr uint16_t KORUND_INTERNALLIMIT = 9482;
inline constexpr uint16_t KORUND_INDEXLIMIT = 9487;
inline constexpr uint16_t KORUND_FLDLIMIT = 9492;
inline constexpr uint16_t KORUND_OPENBLOBLIMIT = 9494;
inline constexpr uint16_t KORUND_BLOBLIMIT = 9498;
inline constexpr uint16_t KORUND_KEYVIOL = 9729;
inline constexpr uint16_t KORUND_MINVALERR = 9730;
inline constexpr uint16_t KORUND_MAXVALERR = 9731;
inline constexpr uint16_t KORUND_REQDERR = 9732;
inline constexpr uint16_t KORUND_OUTOFRANGE = 9985;
inline constexpr uint16_t KORUND_PRIMARYKEYREDEFINE = 9993;
inline constexpr uint16_t KORUND_INVALIDBLOBOFFSET = 9998;
inline constexpr uint16_t KORUND_INVALIDFLDTYPE = 10000;
inline constexpr uint16_t KORUND_INVALIDVCHKSTRUCT = 10006;
inline constexpr uint16_t KORUND_INDEXNAMEREQUIRED = 10010;
inline constexpr uint16_t KORUND_INVALIDPASSWORD = 10015;
inline constexpr uint16_t KORUND_INVALIDINDEXNAME = 10022;
inline constexpr uint16_t KORUND_INVALIDIDXDESC = 10023;
inline constexpr uint16_t KORUND_INVALIDKEY = 10026;
inline constexpr uint16_t KORUND_INDEXEXISTS = 10027;
inline constexpr uint16_t KORUND_INVALIDBLOBLEN = 10029;
inline constexpr uint16_t KORUND_INVALIDBLOBHANDLE = 10030;
inline constexpr uint16_t KORUND_TABLEOPEN = 10031;
inline constexpr uint16_t KORUND_INVALIDFIELDNAME = 10038;
inline constexpr uint16_t KORUND_NOSUCHFILTER = 10050;
inline constexpr uint16_t KORUND_INVALIDFILTER = 10051;
inline constexpr uint16_t KORUND_INVALIDINDEXDELETE = 10055;
inline constexpr uint16_t KORUND_LOCKED = 10241;
inline constexpr uint16_t KORUND_UNLOCKFAILED = 10242;
inline constexpr uint16_t KORUND_LOCKTIMEOUT = 10249;
inline constexpr uint16_t KORUND_NEEDEXCLACCESS = 10253;
inline constexpr uint16_t KORUND_RECLOCKFAILED = 10258;
inline constexpr uint16_t KORUND_NOTSUFFTABLERIGHTS = 10498;
inline constexpr uint16_t KORUND_NOTABLOB = 10753;
inline constexpr uint16_t KORUND_NOTINITIALIZED = 10758;
// TFileHandler::Open raises this whenever the file turns out not to exist, even if the failed open
// gave another code, so callers can test for a missing file by this one value.
inline constexpr uint16_t KORUND_OSENOENT = 11010;
inline constexpr uint16_t KORUND_OSEMFILE = 11012;
inline constexpr uint16_t KORUND_OSEACCES = 11013;
inline constexpr uint16_t KORUND_OSEBADF = 11014;
inline constexpr uint16_t KORUND_OSENOMEM = 11016;
inline constexpr uint16_t KORUND_OSEINVMEM = 11017;
inline constexpr uint16_t KORUND_OSENODEV = 11023;
inline constexpr uint16_t KORUND_OSENOTSAM = 11025;
inline constexpr uint16_t KORUND_OSUNKNOWN = 11047;
inline constexpr uint16_t KORUND_REMOTECOMMLOST = 11276;
inline constexpr uint16_t KORUND_REMOTEUNKNOWN = 11279;
inline constexpr uint16_t KORUND_REMOTECONNECT = 11280;
inline constexpr uint16_t KORUND_REMOTENOLOGIN = 11281;
inline constexpr uint16_t KORUND_REMOTEMAXCONNECT = 11282;
inline constexpr uint16_t KORUND_REMOTEADDRESSBLOCK = 11283;
inline constexpr uint16_t KORUND_REMOTECALLBACK = 11284;
inline constexpr uint16_t KORUND_REMOTECALLBACKERR = 11285;
inline constexpr uint16_t KORUND_REMOTEVERSION = 11286;
inline constexpr uint16_t KORUND_REMOTEINVLOGIN = 11287;
inline constexpr uint16_t KORUND_REMOTENOTAUTH = 11288;
inline constexpr uint16_t KORUND_REMOTENOTADMIN = 11289;
inline constexpr uint16_t KORUND_REMOTEINVUSER = 11290;
inline constexpr uint16_t KORUND_REMOTENOUSER = 11291;
inline constexpr uint16_t KORUND_REMOTEDUPUSER = 11292;
inline constexpr uint16_t KORUND_REMOTEINVDB = 11293;
inline constexpr uint16_t KORUND_REMOTENODB = 11294;
inline constexpr uint16_t KORUND_REMOTEDUPDB = 11295;
inline constexpr uint16_t KORUND_REMOTEINVDBUSER = 11296;
inline constexpr uint16_t KORUND_REMOTENODBUSER = 11297;
inline constexpr uint16_t KORUND_REMOTEDUPDBUSER = 11298;
inline constexpr uint16_t KORUND_REMOTEINVREQUEST = 11299;
inline constexpr uint16_t KORUND_IMPORTERROR = 11300;
inline constexpr uint16_t KORUND_EXPORTERROR = 11301;
inline constexpr uint16_t KORUND_SQLPARSE = 11949;
inline constexpr uint16_t KORUND_OLDVERSION = 12035;
inline constexpr uint16_t KORUND_SEARCHCOLREQD = 12292;
inline constexpr uint16_t KORUND_TABLEEXISTS = 13060;
inline constexpr uint16_t KORUND_COMPRESS = 15001;
inline constexpr uint16_t KORUND_UNCOMPRESS = 15002;
inline constexpr uint16_t KORUND_CANNOTLOADLDDRV = 15878;
// Item numbers of GetLastErrorContext.
enum ErrorContextItem : int {
    // Items 0 to 6 follow the order of the text parameters of RaiseError and SetLastErrorInfo;
    // keep them in step when adding one.
    ecServer = 0,
    ecUser = 1,
    ecDatabase = 2,
    ecTable = 3,
    ecField = 4,
    ecIndex = 5,
    ecExtra = 6,
    // This item and the next are numbers in the record, yet GetLastErrorContext returns them as
    // text like the others.
    ecOSError = 7,
    ecSocketError = 8,
};

// Longest context text kept, longest message text.
inline constexpr size_t MaxErrorContextLength = 255;
// Shorter than a single context text may be: a name of 255 characters cannot fit whole in a
// message, so take names from the context, not from the message.
inline constexpr size_t MaxErrorMessageLength = 254;

// Handlers for EDatabaseError catch this too. The texts are the exception's own strings, so they
// outlive the names passed in by the code that raised it.
class EKorundEngineError : public platform::db::EDatabaseError {
public:
    // Built from the calling thread's last-error record for the code.
    explicit EKorundEngineError(uint16_t code);

    uint16_t ErrorCode = 0;
    uint32_t OSErrorCode = 0;
    uint32_t SocketErrorCode = 0;
    std::string ErrorServerName;
    std::string ErrorUserName;
    std::string ErrorDatabaseName;
    // TFileHandler passes its file name as the table, so for file failures expect a name with its
    // extension here.
    std::string ErrorTableName;
    std::string ErrorFieldName;
    std::string ErrorIndexName;
    std::string ErrorExtraText;
};

// Must never return: TFileHandler::Read, for one, uses file_ straight after the null check that
// raises. All the names have the same type, so swapped arguments compile unnoticed.
[[noreturn]] void RaiseError(uint16_t code, std::string_view server = {}, std::string_view user = {},
                             std::string_view database = {}, std::string_view table = {},
                             std::string_view field = {}, std::string_view index = {},
                             std::string_view extra = {});

// Shorthands for the common context shapes.
[[noreturn]] inline void RaiseTableError(uint16_t code, std::string_view table) {
    RaiseError(code, {}, {}, {}, table);
}
[[noreturn]] inline void RaiseFieldError(uint16_t code, std::string_view table, std::string_view field) {
    RaiseError(code, {}, {}, {}, table, field);
}
[[noreturn]] inline void RaiseIndexError(uint16_t code, std::string_view table, std::string_view index) {
    // The empty argument before the index holds the field's place; without it the index name would
    // be reported as a field.
    RaiseError(code, {}, {}, {}, table, {}, index);
}

// Raises again for the code from what the last-error record holds now.
[[noreturn]] void RaiseEngineError(uint16_t code);

std::string GetErrorMessage(uint16_t code);
std::string GetErrorName(uint16_t code);
uint16_t GetLastErrorCode();
std::string GetLastErrorContext(int item);
void ClearLastErrorInfo();
// Unlike RaiseError it returns to the caller and has no default arguments, and the two numeric
// codes come before the names.
void SetLastErrorInfo(uint16_t code, uint32_t osCode, uint32_t socketCode, std::string_view server,
                      std::string_view user, std::string_view database, std::string_view table,
                      std::string_view field, std::string_view index, std::string_view extra);
// No guard object is declared here to pair the two calls, so code that may throw in between has to
// see to it that LeaveErrorSection still runs.
void EnterErrorSection();
void LeaveErrorSection();
uint16_t GetExceptionErrorCode(const std::exception& e);
// Serves code that holds a captured exception, which need not derive from std::exception.
uint16_t GetExceptionErrorCode(std::exception_ptr e);

// Whether the code has an entry in the message table.
bool IsKnownErrorCode(uint16_t code);

}  // namespace korund
