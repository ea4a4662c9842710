#include "engine/storage/errors.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/os/lasterror.h"

using namespace korund;

namespace {

EKorundEngineError Catch(auto&& fn) {
    try {
        fn();
    } catch (const EKorundEngineError& e) {
        return e;
    }
    ADD_FAILURE() << "no engine error raised";
    return EKorundEngineError(0);
}

struct MessageCase {
    uint16_t code;
    const char* table;
    const char* field;
    const char* index;
    const char* extra;
    const char* server;
    const char* user;
    const char* database;
    const char* expected;
};

}  // namespace

TEST(EngineErrors, MessagesFillPlaceholdersInTheirOrder) {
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
        auto e = Catch([&] { RaiseError(c.code, c.server, c.user, c.database, c.table, c.field, c.index, c.extra); });
        EXPECT_EQ(e.ErrorCode, c.code);
        EXPECT_EQ(std::string(e.what()), "Korund Engine Error # " + std::to_string(c.code) + " " + c.expected)
            << "code " << c.code;
        EXPECT_EQ(e.ErrorTableName, c.table);
        EXPECT_EQ(e.ErrorFieldName, c.field);
        EXPECT_EQ(e.ErrorIndexName, c.index);
        EXPECT_EQ(e.ErrorExtraText, c.extra);
        EXPECT_EQ(GetLastErrorCode(), c.code);
    }
}

TEST(EngineErrors, EveryListedCodeHasANameAndAMessage) {
    const uint16_t codes[] = {0, 8705, 8706, 8708, 8709, 8710, 8711, 8961, 8962, 8963, 8965, 9217, 9218, 9220,
                              9221, 9477, 9479, 9482, 9487, 9492, 9494, 9498, 9729, 9730, 9731, 9732, 9985,
                              9993, 9998, 10000, 10006, 10010, 10015, 10022, 10023, 10026, 10027, 10029, 10030,
                              10031, 10038, 10050, 10051, 10055, 10241, 10242, 10249, 10253, 10258, 10498, 10753,
                              10758, 11010, 11012, 11013, 11014, 11016, 11017, 11023, 11025, 11047, 11276, 11279,
                              11280, 11281, 11282, 11283, 11284, 11285, 11286, 11287, 11288, 11289, 11290, 11291,
                              11292, 11293, 11294, 11295, 11296, 11297, 11298, 11299, 11300, 11301, 11949, 12035,
                              12292, 13060, 15001, 15002, 15878};
    EXPECT_EQ(std::size(codes), 92u);
    for (uint16_t code : codes) {
        EXPECT_TRUE(IsKnownErrorCode(code)) << code;
        EXPECT_EQ(GetErrorName(code).rfind("KORUND_", 0), 0u) << code;
        ClearLastErrorInfo();
        EXPECT_EQ(GetErrorMessage(code).find("%s"), std::string::npos) << code;
    }
    EXPECT_EQ(GetErrorName(9729), "KORUND_KEYVIOL");
    EXPECT_EQ(GetErrorName(1), "");
    EXPECT_EQ(GetErrorName(11284), "KORUND_REMOTECALLBACK");
}

TEST(EngineErrors, UnknownOsErrorShowsTheSystemCode) {
    platform::os::SetLastError(87);
    auto e = Catch([] { RaiseTableError(KORUND_OSUNKNOWN, "ORDERS"); });
    platform::os::SetLastError(0);
    EXPECT_EQ(std::string(e.what()), "Korund Engine Error # 11047 An unknown operating system error 87 occurred with the table 'ORDERS'");
    EXPECT_EQ(e.OSErrorCode, 87u);
    EXPECT_EQ(GetLastErrorContext(ecOSError), "87");
    EXPECT_EQ(GetLastErrorContext(ecSocketError), "0");
    EXPECT_EQ(GetLastErrorContext(9), "");
    EXPECT_EQ(GetLastErrorContext(-1), "");
}

TEST(EngineErrors, LongMessagesAreCutAt254Characters) {
    std::string extra(400, 'x');
    auto e = Catch([&] { RaiseError(KORUND_SQLPARSE, {}, {}, {}, {}, {}, {}, extra); });
    std::string msg = e.what();
    std::string prefix = "Korund Engine Error # 11949 ";
    ASSERT_EQ(msg.rfind(prefix, 0), 0u);
    EXPECT_EQ(msg.size() - prefix.size(), 254u);
    EXPECT_EQ(e.ErrorExtraText.size(), 255u);  // context texts keep up to 255 characters
}

TEST(EngineErrors, RaiseEngineErrorReusesTheRecordedContext) {
    try {
        RaiseIndexError(KORUND_KEYVIOL, "CUSTOMER", "ByName");
    } catch (const EKorundEngineError&) {
    }
    auto e = Catch([] { RaiseEngineError(KORUND_KEYVIOL); });
    EXPECT_EQ(e.ErrorIndexName, "ByName");
    EXPECT_EQ(e.ErrorTableName, "CUSTOMER");
}

TEST(EngineErrors, ExceptionCodeOfOtherExceptionsIs11047) {
    EXPECT_EQ(GetExceptionErrorCode(platform::rtl::EConvertError("'x' is not a valid integer value")), 11047);
    EXPECT_EQ(GetExceptionErrorCode(Catch([] { RaiseTableError(KORUND_LOCKED, "T"); })), 10241);
    EXPECT_EQ(GetExceptionErrorCode(std::make_exception_ptr(std::runtime_error("x"))), 11047);
}

TEST(EngineErrors, EachThreadReadsItsOwnLastError) {
    try {
        RaiseTableError(KORUND_LOCKED, "MINE");
    } catch (const EKorundEngineError&) {
    }
    std::thread other([] {
        for (int i = 0; i < 1000; ++i) {
            try {
                RaiseTableError(KORUND_TABLEOPEN, "THEIRS");
            } catch (const EKorundEngineError&) {
            }
        }
    });
    other.join();
    EXPECT_EQ(GetLastErrorContext(ecTable), "MINE");
    EXPECT_EQ(GetErrorMessage(KORUND_LOCKED), "The table 'MINE' is already locked by another user");
}
