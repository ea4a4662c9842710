#pragma once
// The table component: one table of a database, ordered by an index (by
// name or by its fields), following a master dataset through a range on the
// current index, with the table's field and index definitions, a lookup
// cursor on a second index for Locate and Lookup, and the maintenance calls
// (create, delete, exists) with the restructure definitions.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/sql/components/datasetcomponent.h"
#include "engine/sql/components/restructuredefs.h"

namespace korund {

class TKorundTable : public TKorundDBDataSet {
public:
    using TSteppedProgressEvent = std::function<void(TKorundTable&, const std::string& step, uint16_t percentDone)>;
    using TLogEvent = std::function<void(TKorundTable&, const std::string& logMessage)>;
    using TTableProgressEvent = std::function<void(TKorundTable&, uint16_t percentDone)>;

    explicit TKorundTable(TComponent* owner = nullptr);
    ~TKorundTable() override;

    std::string EngineVersion() const { return std::string(KorundEngineVersion); }
    void SetEngineVersion(std::string_view) {}
    bool Exclusive() const { return exclusive_; }
    void SetExclusive(bool value);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value);
    const std::string& TableName() const { return tableName_; }
    void SetTableName(std::string_view name);
    // Each reads "" while the other is in use.
    std::string IndexName() const { return byFieldNames_ ? std::string() : indexText_; }
    void SetIndexName(std::string_view name);
    std::string IndexFieldNames() const { return byFieldNames_ ? indexText_ : std::string(); }
    void SetIndexFieldNames(std::string_view names);
    platform::db::TDataSource* MasterSource() const;
    // "Circular data links are not allowed." for a source that leads back.
    void SetMasterSource(platform::db::TDataSource* source);
    const std::string& MasterFields() const { return masterLink_.FieldNames(); }
    void SetMasterFields(std::string_view names);
    bool StoreDefs = false;
    bool InMemory() const { return inMemory_; }

    TTableProgressEvent OnRestructureProgress;
    TSteppedProgressEvent OnVerifyProgress, OnRepairProgress, OnUpgradeProgress;
    TLogEvent OnVerifyLog, OnRepairLog, OnUpgradeLog;
    TTableProgressEvent OnIndexProgress, OnCopyProgress, OnOptimizeProgress;

    // Creates the table from FieldDefs and IndexDefs (the table closed).
    void CreateTable();
    void DeleteTable();
    bool Exists();

    // Rebuilds the closed table's files from the restructure definitions,
    // keeping its rows. A locale of 0xFFFF (-1) keeps the table's.
    using TDataLostEvent = std::function<void(TKorundTable&, TDataLossCause cause, const std::string& contextInfo,
                                              bool& continueRestructure, bool& stopAsking)>;
    TDataLostEvent OnDataLost;
    void RestructureTable(uint16_t localeId, uint16_t sortId, uint16_t userMajorVersion, uint16_t userMinorVersion,
                          bool encrypted, std::string_view password, std::string_view description,
                          uint16_t blobBlockSize, int32_t lastAutoIncValue, std::string_view textIndexFields,
                          const std::vector<std::string>& textIndexStopWords, std::string_view textIndexSpaceChars,
                          std::string_view textIndexIncludeChars, bool noBackup);
    TRestructureFieldDefs& RestructureFieldDefs() { return restructureFields_; }
    TRestructureIndexDefs& RestructureIndexDefs() { return restructureIndexes_; }

    void InternalInitFieldDefs() override;
    void UpdateIndexDefs() override;
    platform::db::TDataSource* GetDataSource() const override { return MasterSource(); }
    // The master's MasterFields and the fields of the current index (by
    // IndexName, else by IndexFieldNames, else the primary index).
    void GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) override;

    // Streaming: the published properties; FieldDefs and IndexDefs only
    // with StoreDefs and when not empty.
    std::string ClassName() const override { return "TKorundTable"; }
    void WriteProperties(platform::rtl::TBinaryObjectWriter& writer) const override;
    bool ReadProperty(std::string_view name, const platform::rtl::TStreamValue& value) override;
    // A streamed MasterSource is found among the owner's components.
    void Loaded() override;
    // A cursor on the table with the table's settings, not opened.
    std::unique_ptr<TDataCursor> NewCursor(bool exclusive) const;

protected:
    std::unique_ptr<TDataCursor> CreateHandle() override;
    void DestroyHandle() override;
    void DestroyLookupCursor() override;
    TDataCursor* GetLookupCursor(std::string_view keyFields, bool caseInsensitive) override;
    void PrepareCursor() override;
    void DatabaseNameChanged() override;
    void DoOnNewRecord() override;
    // The handle's refresh, then the lookup cursor's.
    void NavRefresh() override;

private:
    void SetIndex(std::string_view text, bool byFieldNames);
    // Deletes the table's files (the dataset closed or closing).
    void DropTable();
    std::string ResolveIndex();
    void ApplyMasterRange();
    void MasterChanged();
    void MasterDisabled();

    bool exclusive_ = false;
    bool readOnly_ = false;
    bool inMemory_ = false;
    std::string tableName_;
    std::string indexText_;
    bool byFieldNames_ = false;
    platform::db::TMasterDataLink masterLink_;
    std::unique_ptr<TDataCursor> lookupCursor_;
    std::string lookupFields_;
    bool lookupCaseInsensitive_ = false;
    bool lookupKnown_ = false;
    std::string streamedMasterSource_;
    TRestructureFieldDefs restructureFields_;
    TRestructureIndexDefs restructureIndexes_;
};

}  // namespace korund
