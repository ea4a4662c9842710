#pragma once
// The engine's SQL entry point: one SQL text on one open database, a script
// of one or more statements separated by ";". Preparing parses (and
// prepares) the first statement; executing runs it and then parses and runs
// each further statement of the script in turn, so a statement is parsed
// only after the one before it has run.
//
// The statement owns its expression parser (the SQL tokenizer), the query
// records of the statement being run (the main query first, then every
// query made while parsing: UNION members, INSERT sources, sub-selects) and
// the list of its parameter markers ("?", positional).
//
// Threads: a statement and its queries are used by one thread at a time.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/datacursor.h"
#include "engine/cursor/expparser.h"
#include "engine/sql/dataquery.h"

namespace korund {

class TDataCursor;
class TDataDirectory;
class TDataSession;

// Parameter descriptors are 768-byte field descriptors; these bytes of each
// are read.
inline constexpr size_t ParamDescriptorSize = 768;
inline constexpr size_t ParamTypeOffset = 84;
inline constexpr size_t ParamSubTypeOffset = 85;
inline constexpr size_t ParamSizeOffset = 88;
inline constexpr size_t ParamScaleOffset = 89;
inline constexpr size_t ParamValueOffset = 90;  // 16-bit little-endian
// The value area of a BLOB parameter after its flag byte: a 32-bit length and
// a reference to the bytes (a pointer of this process).
inline constexpr size_t ParamBlobSlotSize = 4 + sizeof(const uint8_t*);

// The value area of parameter index (its flag byte first) as its
// descriptor places it in the value buffer; an SQL error when it lies
// outside.
std::span<const uint8_t> ParamValueArea(size_t index, const uint8_t* descriptor, std::span<const uint8_t> values);

class TQueryStatement {
public:
    // Call-backs, each with the user data (or owner) given with it.
    using TCallback = int (*)(void* userData, TQueryStatement& statement);
    using TProgressCallback = void (*)(void* owner, TQueryStatement& statement, int percentDone, bool& abort);
    using TPreparedCallback = void (*)(void* userData, TQueryStatement& statement, uint8_t kind, bool resultLive,
                                       bool resultIsSource, bool selectStar);
    using TNotifyCallback = void (*)(void* userData, TQueryStatement& statement, int32_t number);

    explicit TQueryStatement(TDataDirectory* database);
    ~TQueryStatement();
    TQueryStatement(const TQueryStatement&) = delete;
    TQueryStatement& operator=(const TQueryStatement&) = delete;

    // Parses and prepares the first statement of the text.
    void Prepare(std::string_view text);
    // Steps of Prepare: parsing the first statement of the text, then the
    // kind, live wish and row limit of the main query, the preparation of
    // every query and the prepared call-back.
    void ParseText(std::string_view text);
    void AfterParse();
    // Binds the parameters, runs the prepared statement and then every
    // further statement of the script. result is the cursor of the last
    // statement when that is a SELECT, else null. descriptors holds count
    // descriptors of ParamDescriptorSize bytes each.
    void Execute(TDataCursor*& result, int parameterCount, std::span<const uint8_t> descriptors,
                 std::span<const uint8_t> values, bool progressWanted);
    void SetParams(int count, std::span<const uint8_t> descriptors, std::span<const uint8_t> values);

    void SetMaxRowCount(int32_t n);
    void SetCallback(void* userData, TCallback function);
    void SetProgressCallback(void* owner, TProgressCallback function);
    void SetPreparedCallback(void* userData, TPreparedCallback function);
    void SetNotifyCallback(void* userData, TNotifyCallback function);

    TDataSession* GetSession() const;
    bool IsRemote() const;
    int GetProgressStep() const;
    bool HasProgressCallback() const { return progress_ != nullptr; }
    // A progress call-back is set and the caller of Execute follows it.
    bool FollowsProgress() const { return progress_ != nullptr && progressWanted_; }
    // The general call-back's answer; 0 without one.
    int DoCallback();
    void DoProgress(int percent, bool& abort);
    bool HasProgressHandler() const { return progress_ != nullptr; }
    void DoPrepared();
    void DoNotify(int32_t number);

    // ---- Queries ----
    // A new query of the statement, appended to the query list.
    TDataQuery* AddQuery();
    // A new query list with one new main query.
    void CreateMainQuery();
    // Frees every query from the last to the first; no main query then.
    void FreeQueries();
    bool HasUnion() const;
    TDataQuery* MainQuery() const { return mainQuery_; }
    const std::vector<std::unique_ptr<TDataQuery>>& Queries() const { return queries_; }
    // The parameter markers of the statement being run, in text order (the
    // tokens belong to the expression trees holding them).
    const std::vector<TExpToken*>& Params() const { return params_; }
    TExpressionParser& Parser() { return parser_; }

    TDataDirectory* Database() const { return database_; }
    uint8_t Kind() const { return kind_; }
    double ExecutionTime() const { return executionTime_; }
    int32_t RowsAffected() const { return rowsAffected_; }
    bool LiveResultWanted = false;
    // The caller sets the result to its beginning itself once Execute is
    // over (a query component opening its dataset does): a SELECT's result
    // is then left where filling it ended rather than set to its beginning
    // twice.
    bool CallerPositionsResult = false;
    int32_t MaxRowCount() const { return maxRowCount_; }
    bool ResultLive() const { return resultLive_; }
    bool ResultIsSource() const { return resultIsSource_; }
    bool SelectStar() const { return selectStar_; }

    // ---- Remote sessions (querystatementremote.cpp) ----
    // The statement lives on the server: every operation is a request.
    int32_t RemoteHandle() const { return remoteHandle_; }
    // The result of a remote SELECT: the database it was opened on (the
    // result database's name for a live result, else "Remote_Query") and
    // its cursor, owned by the statement.
    const std::string& RemoteResultDatabaseName() const { return remoteResultName_; }
    TDataCursor* RemoteResult() const { return remoteResult_.get(); }
    // The session's request channel.
    void CheckConnected();
    void SetRequestCode(uint16_t code);
    void BeginRequest();
    void WriteRequestData(const void* data, size_t n);
    void FinishRequest();
    void TransmitRequest();
    int32_t ReadReplyData(void* target, size_t capacity);
    uint16_t GetReplyCode() const;
    void CheckReplyError();
    // Transmits and receives; a lost connection reconnects the session and
    // sends the request once more, a second failure passes on.
    void SendRequest();
    // Reads replies, serving the server's call-backs, until one that is no
    // call-back; its code.
    uint16_t ReceiveReply();
    // The remote result from the current reply, and its release.
    void OpenRemoteResult();
    void CloseRemoteResult();
    // The parameter block: count, descriptors, each value area and a BLOB's
    // bytes.
    void WriteParams(int count, std::span<const uint8_t> descriptors, std::span<const uint8_t> values);
    // Below server 3.09 the parameters travel in a request of their own.
    void SetRemoteParams(int count, std::span<const uint8_t> descriptors, std::span<const uint8_t> values);

private:
    // querystatementremote.cpp
    void EnsureServerStatement();
    void FreeServerStatement();
    void RemotePrepare(std::string_view text);
    void RemoteExecute(TDataCursor*& result, int parameterCount, std::span<const uint8_t> descriptors,
                       std::span<const uint8_t> values, bool progressWanted);
    // The kind and result bytes of a prepared statement from the reply;
    // a SELECT reopens the remote result (from server 3.09).
    void ReadPreparedReply(bool duringRequest);
    // The remote result's database name and cursor from the reply, and the
    // result opened from them.
    void ReadRemoteResultInfo();
    void OpenPendingResult();
    // The local database mirrors a transaction statement the server ran.
    void MirrorTransaction(uint8_t kind);

    // Runs the statement the queries hold now.
    void ExecuteQueries(TDataCursor*& result);
    void BindParameter(TExpToken& marker, const uint8_t* descriptor, std::span<const uint8_t> values);

    TDataDirectory* database_;
    TExpressionParser parser_;
    TDataQuery* mainQuery_ = nullptr;
    std::vector<std::unique_ptr<TDataQuery>> queries_;
    std::vector<TExpToken*> params_;
    void* callbackData_ = nullptr;
    TCallback callback_ = nullptr;
    void* progressOwner_ = nullptr;
    TProgressCallback progress_ = nullptr;
    void* preparedData_ = nullptr;
    TPreparedCallback prepared_ = nullptr;
    void* notifyData_ = nullptr;
    TNotifyCallback notify_ = nullptr;
    uint8_t kind_ = skNone;
    double executionTime_ = 0;
    int32_t maxRowCount_ = -1;
    bool resultLive_ = false;
    bool resultIsSource_ = false;
    bool selectStar_ = false;
    int32_t rowsAffected_ = 0;
    bool progressWanted_ = false;
    // Remote sessions.
    int32_t remoteHandle_ = 0;
    bool hasServerStatement_ = false;
    std::string remoteResultName_;
    TDataDirectory* remoteResultDatabase_ = nullptr;
    std::unique_ptr<TDataCursor> remoteResult_;
    struct TPendingResult {
        std::string Name;
        TDataCursor::TServerCursorInfo Info;
    };
    std::optional<TPendingResult> pendingResult_;
};

}  // namespace korund
