#include "engine/sql/querystatement.h"

#include <cstring>

#include "engine/cursor/datacursor.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/errors.h"
#include "engine/storage/fieldtypes.h"
#include "platform/os/paths.h"

namespace korund {

namespace {
// The thread keeps the room of the query lists of a few statements for the
// next ones (at most 4 lists with 4 KB of room in all).
struct TQueryListRoom;
using TQueryListShelf = TVectorShelf<std::unique_ptr<TDataQuery>, TQueryListRoom, 4, 4096>;
}  // namespace

TQueryStatement::TQueryStatement(TDataDirectory* database) : database_(database), parser_(this) {
    // The hooks go in once per process; later statements pass by a flag.
    static const bool hooksInstalled = [] {
        InstallSqlCheckHooks();
        InstallSqlEvalHooks();
        return true;
    }();
    (void)hooksInstalled;
    if (database_) database_->AddStatement(this);
    CreateMainQuery();
    parser_.OnSubSelect = [this](TExpressionParser&) {
        TDataQuery* sub = AddQuery();
        sub->Parse(/*subSelect=*/true, /*unionMember=*/false, /*previous=*/nullptr);
        return sub;
    };
    parser_.OnParameter = [this](TExpressionParser&, TExpToken& parameter) { params_.push_back(&parameter); };
}

TQueryStatement::~TQueryStatement() {
    if (IsRemote()) FreeServerStatement();
    FreeQueries();
    TQueryListShelf::Give(queries_);
    params_.clear();
    if (database_) database_->RemoveStatement(this);
}

TDataSession* TQueryStatement::GetSession() const { return database_ ? database_->Session() : nullptr; }

bool TQueryStatement::IsRemote() const { return database_ && database_->IsRemote(); }

int TQueryStatement::GetProgressStep() const {
    const TDataSession* session = GetSession();
    return session ? session->GetProgressPercentStep() : 100;
}

void TQueryStatement::SetMaxRowCount(int32_t n) {
    if (n == maxRowCount_) return;
    maxRowCount_ = n;
    if (mainQuery_) mainQuery_->MaxRowCount = n;
}

void TQueryStatement::SetCallback(void* userData, TCallback function) {
    callbackData_ = userData;
    callback_ = function;
}

void TQueryStatement::SetProgressCallback(void* owner, TProgressCallback function) {
    progressOwner_ = owner;
    progress_ = function;
}

void TQueryStatement::SetPreparedCallback(void* userData, TPreparedCallback function) {
    preparedData_ = userData;
    prepared_ = function;
}

void TQueryStatement::SetNotifyCallback(void* userData, TNotifyCallback function) {
    notifyData_ = userData;
    notify_ = function;
}

int TQueryStatement::DoCallback() { return callback_ ? callback_(callbackData_, *this) : 0; }

void TQueryStatement::DoProgress(int percent, bool& abort) {
    if (progress_) progress_(progressOwner_, *this, percent, abort);
}

void TQueryStatement::DoPrepared() {
    if (prepared_) prepared_(preparedData_, *this, kind_, resultLive_, resultIsSource_, selectStar_);
}

void TQueryStatement::DoNotify(int32_t number) {
    if (notify_) notify_(notifyData_, *this, number);
}

// ---- Queries ----

TDataQuery* TQueryStatement::AddQuery() {
    // Room for a few queries at once (a UNION of two, a sub-select), not a
    // growth step for the second one.
    constexpr size_t FirstQueries = 4;
    if (queries_.capacity() == 0) queries_ = TQueryListShelf::Take(FirstQueries);
    if (queries_.capacity() == 0) queries_.reserve(FirstQueries);
    queries_.push_back(std::make_unique<TDataQuery>(this));
    return queries_.back().get();
}

void TQueryStatement::CreateMainQuery() {
    FreeQueries();
    mainQuery_ = AddQuery();
    mainQuery_->MaxRowCount = maxRowCount_;
}

void TQueryStatement::FreeQueries() {
    // The parameter markers belong to the queries' trees.
    params_.clear();
    while (!queries_.empty()) queries_.pop_back();
    mainQuery_ = nullptr;
}

bool TQueryStatement::HasUnion() const {
    for (const auto& q : queries_)
        if (q->UnionMember || q->UnionFollows) return true;
    return false;
}

// ---- Prepare ----

namespace {

// The parser reads a NUL byte as the end of the text: a statement cut there
// would run without the rest (a DELETE without its WHERE).
void RefuseNulInText(std::string_view text) {
    if (text.find('\0') != std::string_view::npos)
        RaiseError(KORUND_SQLPARSE, {}, {}, {}, {}, {}, {}, "Invalid character #0 found in SQL statement");
}

}  // namespace

void TQueryStatement::Prepare(std::string_view text) {
    RefuseNulInText(text);
    if (IsRemote()) return RemotePrepare(text);
    ParseText(text);
    AfterParse();
}

void TQueryStatement::ParseText(std::string_view text) {
    RefuseNulInText(text);
    parser_.ErrorCode = KORUND_SQLPARSE;
    parser_.TableName.clear();
    parser_.Location = "SQL statement";
    // A statement object that is prepared again starts from fresh records.
    if (mainQuery_ == nullptr || mainQuery_->Kind != skNone || queries_.size() > 1) CreateMainQuery();
    parser_.SetText(text);
    parser_.NextToken();
    params_.clear();
    try {
        mainQuery_->Parse(/*subSelect=*/false, /*unionMember=*/false, /*previous=*/nullptr);
    } catch (...) {
        // Markers of trees released while unwinding must not stay listed.
        params_.clear();
        throw;
    }
}

void TQueryStatement::AfterParse() {
    kind_ = mainQuery_->Kind;
    if (kind_ == skSelect) {
        mainQuery_->LiveResultWanted = LiveResultWanted;
        mainQuery_->MaxRowCount = maxRowCount_;
    } else {
        mainQuery_->LiveResultWanted = true;
        mainQuery_->MaxRowCount = -1;
    }
    {
        // The queries' tables mostly lie in one folder: one look at it
        // serves their checks for a restructure left unfinished.
        platform::os::FolderLookScope folderLook;
        for (size_t i = queries_.size(); i-- > 0;) queries_[i]->Prepare();
    }
    resultLive_ = mainQuery_->ResultLive;
    resultIsSource_ = mainQuery_->ResultIsSource;
    selectStar_ = mainQuery_->SelectStar;
    DoPrepared();
}

// ---- Execute ----

void TQueryStatement::Execute(TDataCursor*& result, int parameterCount, std::span<const uint8_t> descriptors,
                              std::span<const uint8_t> values, bool progressWanted) {
    result = nullptr;
    if (IsRemote()) return RemoteExecute(result, parameterCount, descriptors, values, progressWanted);
    progressWanted_ = progressWanted;
    if (parameterCount != 0) SetParams(parameterCount, descriptors, values);
    // A failing statement ends the script; what the statements before it did
    // stays, a transaction they started included (the caller commits or
    // rolls it back).
    try {
        ExecuteQueries(result);
        int32_t rowsTotal = rowsAffected_;
        double timeTotal = executionTime_;
        int32_t transactionMark = rowsAffected_;
        while (!parser_.IsToken(tkEnd)) {
            // The cursor of an earlier SELECT goes with its queries.
            result = nullptr;
            CreateMainQuery();
            parser_.Location = "SQL statement";
            mainQuery_->Parse(/*subSelect=*/false, /*unionMember=*/false, /*previous=*/nullptr);
            AfterParse();
            ExecuteQueries(result);
            if (kind_ == skStartTransaction)
                transactionMark = rowsTotal;
            else if (kind_ == skRollback)
                rowsTotal = transactionMark;
            else
                rowsTotal += rowsAffected_;
            timeTotal += executionTime_;
        }
        rowsAffected_ = rowsTotal;
        executionTime_ = timeTotal;
    } catch (...) {
        result = nullptr;
        params_.clear();
        throw;
    }
}

void TQueryStatement::ExecuteQueries(TDataCursor*& result) {
    double timeTotal = 0;
    int32_t rowsTotal = 0;
    TDataCursor* scratch = nullptr;
    // UNION members run before the query they follow; the first query of
    // each chain then takes in their rows.
    for (size_t i = queries_.size(); i-- > 1;) {
        TDataQuery& query = *queries_[i];
        if (query.RunsInUnionMerge()) continue;
        query.Execute(scratch);
        if (query.HeadsUnion()) {
            query.FinishUnion();
            rowsTotal += query.RowCount;
        }
        timeTotal += query.ElapsedTime;
    }
    mainQuery_->Execute(result);
    if (mainQuery_->HeadsUnion()) {
        mainQuery_->FinishUnion();
        rowsTotal += mainQuery_->RowCount;
    } else {
        rowsTotal = mainQuery_->RowCount;
    }
    timeTotal += mainQuery_->ElapsedTime;
    executionTime_ = timeTotal;
    rowsAffected_ = rowsTotal;
}

// ---- Parameters ----

namespace {
uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
[[noreturn]] void RaiseParameterOutside(size_t index) {
    RaiseError(KORUND_SQLPARSE, {}, {}, {}, {}, {}, {},
               "Parameter " + std::to_string(index + 1) + " lies outside the parameter value buffer");
}
}  // namespace

std::span<const uint8_t> ParamValueArea(size_t index, const uint8_t* descriptor, std::span<const uint8_t> values) {
    const size_t offset = ReadLe16(descriptor + ParamValueOffset);
    const uint8_t type = descriptor[ParamTypeOffset];
    const size_t slot = type == ftBlob ? ParamBlobSlotSize : descriptor[ParamSizeOffset];
    if (offset + 1 + slot > values.size()) RaiseParameterOutside(index);
    return values.subspan(offset, 1 + slot);
}

void TQueryStatement::SetParams(int count, std::span<const uint8_t> descriptors, std::span<const uint8_t> values) {
    for (size_t i = 0; count > 0 && i < static_cast<size_t>(count) && i < params_.size(); ++i) {
        if ((i + 1) * ParamDescriptorSize > descriptors.size()) break;
        const uint8_t* descriptor = descriptors.data() + i * ParamDescriptorSize;
        BindParameter(*params_[i], descriptor, ParamValueArea(i, descriptor, values));
    }
}

void TQueryStatement::BindParameter(TExpToken& marker, const uint8_t* descriptor, std::span<const uint8_t> slot) {
    const uint8_t type = descriptor[ParamTypeOffset];
    const uint8_t subType = descriptor[ParamSubTypeOffset];
    const bool isNull = slot[0] == 0;
    if (type != ftBlob) {
        const int32_t size = descriptor[ParamSizeOffset];
        marker.DataType = type;
        marker.SubType = subType;
        marker.SetDataSize(size);
        marker.Scale = descriptor[ParamScaleOffset];
        marker.IsNull = isNull;
        if (size > 0) std::memcpy(marker.ValueData(), slot.data() + 1, static_cast<size_t>(size));
        return;
    }
    const uint32_t length = ReadLe32(slot.data() + 1);
    const uint8_t* bytes = nullptr;
    std::memcpy(&bytes, slot.data() + 5, sizeof(bytes));
    if (length > 0 && bytes == nullptr) RaiseError(KORUND_INVALIDBLOBLEN);
    if (length > static_cast<uint32_t>(INT32_MAX - 1)) RaiseError(KORUND_INVALIDBLOBLEN);
    const bool memo = subType == fstMemo;
    marker.DataType = type;
    marker.SubType = subType;
    marker.SetDataSize(static_cast<int32_t>(length) + (memo ? 1 : 0));
    marker.Scale = 0;
    marker.IsNull = isNull;
    if (length > 0) std::memcpy(marker.ValueData(), bytes, length);
    if (memo) marker.ValueData()[length] = 0;
}

}  // namespace korund
