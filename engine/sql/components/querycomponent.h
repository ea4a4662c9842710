#pragma once
// The query component: SQL run through the engine's statement object on the
// database named by DatabaseName. A statement that yields rows opens the
// dataset on its result cursor (which the statement owns); any other only
// runs. ":name" markers of the text (not inside quotes) are the Params; a
// data source feeds unbound parameters from a master dataset's fields of
// the same name.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/components/datasetcomponent.h"
#include "engine/sql/querystatement.h"
#include "platform/db/params.h"

namespace korund {

class TKorundQuery : public TKorundDBDataSet {
public:
    using TQueryProgressEvent = std::function<void(TKorundQuery&, uint16_t percentDone, bool& abortQuery)>;

    explicit TKorundQuery(TComponent* owner = nullptr);
    ~TKorundQuery() override;

    std::string EngineVersion() const { return std::string(KorundEngineVersion); }
    void SetEngineVersion(std::string_view) {}
    // The statement text, line by line. A new text closes and unprepares the
    // query; values of parameters that keep their name stay.
    const std::vector<std::string>& SQL() const { return sql_; }
    void SetSQL(const std::vector<std::string>& lines);
    void SetSQL(std::vector<std::string>&& lines);
    void SetSQLText(std::string_view text);
    void AddSQL(std::string_view line);
    void ClearSQL() { SetSQL({}); }
    platform::db::TParams& Params() { return params_; }
    platform::db::TParam& ParamByName(std::string_view name) { return params_.ParamByName(name); }
    bool ParamCheck = true;
    bool RequestLive = false;
    int32_t MaxRowCount() const { return maxRowCount_; }
    void SetMaxRowCount(int32_t n);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value);
    platform::db::TDataSource* DataSource() const { return dataLink_.DataSource(); }
    // "Circular data links are not allowed." for a source that leads back.
    void SetDataSource(platform::db::TDataSource* source);
    TQueryProgressEvent OnQueryProgress;

    // Runs the text once; a SELECT leaves the query open on its result.
    void ExecSQL();
    // Binds the database and prepares the statement; a prepared query keeps
    // its statement (and MaxRowCount reaches it at once) until UnPrepare or
    // a new text.
    void Prepare();
    void UnPrepare();
    bool Prepared() const { return statement_ != nullptr; }
    int32_t RowsAffected() const { return rowsAffected_; }
    double ExecutionTime() const { return executionTime_; }
    const std::string& ProcessedText() const { return text_; }

    void Disconnect() override;
    void SetDBFlag(int flag, bool value) override;
    platform::db::TDataSource* GetDataSource() const override { return DataSource(); }
    // For each parameter named like a field of the master: that field, and
    // the query's field of the name when there is one.
    void GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) override;

    // Streaming: the published properties, the binary "Data" (while a
    // buffer read from a stream is kept; a new SQL text drops it) and the
    // parameters as "ParamData" (when there are any).
    std::string ClassName() const override { return "TKorundQuery"; }
    void WriteProperties(platform::rtl::TBinaryObjectWriter& writer) const override;
    bool ReadProperty(std::string_view name, const platform::rtl::TStreamValue& value) override;
    // A streamed DataSource is found among the owner's components.
    void Loaded() override;

protected:
    std::unique_ptr<TDataCursor> CreateHandle() override;
    bool GetCanModify() const override { return TKorundDBDataSet::GetCanModify() && !readOnly_; }
    void InternalOpen() override;

private:
    class TParamLink : public platform::db::TDataLink {
    public:
        explicit TParamLink(TKorundQuery& query) : query_(query) {}

    protected:
        void ActiveChanged() override { query_.RefreshParams(); }
        void RecordChanged(TField* field) override {
            if (!field) query_.RefreshParams();
        }
        void CheckBrowseMode() override {
            if (query_.Active()) query_.CheckBrowseMode();
        }

    private:
        TKorundQuery& query_;
    };

    // The text after a change (the query already closed and unprepared).
    void SqlChanged();
    // The statement made and prepared on the bound database (when not yet).
    void PrepareStatement();
    // Parameters from the master's fields, the descriptors and value buffer
    // built, the statement run; the result cursor or null.
    TDataCursor* Execute();
    void RefreshParams();
    static void Progress(void* owner, TQueryStatement& statement, int percentDone, bool& abort);

    // Where a parameter's value lies in the value buffer, and as what.
    struct TParamSlot {
        uint8_t Type = 0, SubType = 0;
        size_t Size = 0, Offset = 0;
        bool Blob = false;
        bool operator==(const TParamSlot&) const = default;
    };
    std::vector<std::string> sql_;
    // The parameter descriptors of the last run, for the slots and names
    // they were made of: a run with the same ones sends them again.
    std::vector<TParamSlot> paramSlots_;
    std::vector<std::string> paramNames_;
    std::vector<uint8_t> paramDescriptors_;
    // Room for one run's parameter texts, slots and values, kept for the
    // next run.
    std::vector<std::string> runTexts_;
    std::vector<TParamSlot> runSlots_;
    std::vector<uint8_t> runValues_;
    std::optional<std::string> data_;
    std::string streamedDataSource_;
    platform::db::TParams params_;
    std::string text_;
    std::unique_ptr<TQueryStatement> statement_;
    TDataCursor* result_ = nullptr;
    TParamLink dataLink_;
    int32_t maxRowCount_ = -1;
    bool readOnly_ = false;
    bool executing_ = false;
    int32_t rowsAffected_ = 0;
    double executionTime_ = 0;
};

}  // namespace korund
