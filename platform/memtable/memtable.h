#pragma once
// The in-memory table: rows held in memory with any number of indexes over
// them, on the data-access model of platform/db.
//
// Indexes: "A;B" field lists, each field ascending unless listed in the
// descending fields (or written "A:D"), compared without regard to case when
// the index is case-insensitive or the field is listed there (or written
// "A:C"). Unique and primary indexes refuse a second row with the same key
// (EMemTableDupKey "Key violation"); the others accept repeated values and
// keep equal rows in the order they came. The current order is the active
// index (IndexName), a field list without a declared index (IndexFieldNames),
// or the order of arrival when neither is set.
//
// The view of the table is the current order narrowed by the range (on the
// fields of the active index) and the filter; navigation, Locate and
// RecordCount see the view.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/dataset.h"

namespace platform::memtable {

using platform::db::TBookmark;
using platform::db::TDataSet;
using platform::db::TFieldDefs;
using platform::db::TIndexDef;
using platform::db::TIndexDefs;
using platform::db::TIndexOptions;
using platform::db::TRecordBuffer;
using platform::db::TVariant;

class EMemTableDupKey : public platform::db::EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

enum TMemTableCopyOption : uint32_t { mtcpoStructure = 1, mtcpoData = 2 };

class TMemTable : public TDataSet {
public:
    explicit TMemTable(platform::db::TComponent* owner = nullptr);
    ~TMemTable() override;

    TIndexDefs& IndexDefs() { return indexDefs_; }
    // Adds an index (the table may be open; it is built at once).
    void AddIndex(std::string_view name, std::string_view fields, TIndexOptions options,
                  std::string_view descFields = {}, std::string_view caseInsFields = {});
    void DeleteIndex(std::string_view name);
    // Index definitions are taken as they are when the table opens.
    bool HasIndex(std::string_view name) const;

    const std::string& IndexName() const { return indexName_; }
    // Empty: order of arrival. EDatabaseError "Index '<name>' not found".
    void SetIndexName(std::string_view name);
    const std::string& IndexFieldNames() const { return indexFieldNames_; }
    void SetIndexFieldNames(std::string_view fields);

    // Range over the fields of the current order: rows whose leading key
    // fields lie between the two value lists (both ends included; a shorter
    // list bounds only its fields).
    void SetRange(const std::vector<TVariant>& start, const std::vector<TVariant>& end);
    void CancelRange();
    bool RangeActive() const { return rangeActive_; }

    // Copies the structure (field definitions) and/or the rows of another
    // dataset, in its current order; the table is opened. Indexes of this
    // table are kept and built again. Each copied row goes through adjust
    // (when given) before it is stored, the indexes are built after it.
    void LoadFromDataSet(TDataSet& source, uint32_t options,
                         const std::function<void(TRecordBuffer&)>& adjust = {});
    // A load in steps, for rows that are worked on before they are sorted:
    // BeginLoad, AppendRows for each source (fields matched by name, rows
    // through adjust), SortOrders, EndLoad. Until EndLoad the table shows no
    // rows; SortOrders touches only the table's rows and orders and may run
    // on another thread while nothing else uses the table. EndLoad shows the
    // rows (sorting them first when SortOrders did not).
    void BeginLoad();
    // Closes the table and keeps the memory of its rows for the rows of the
    // next load (what that load does not take goes at its end, or at the
    // next Close).
    void CloseForReload();
    void AppendRows(TDataSet& source, const std::function<void(TRecordBuffer&)>& adjust = {});
    void SortOrders();
    void EndLoad();
    bool Loading() const { return loading_; }
    // The structure of another dataset (its field definitions), no rows.
    void CopyStructure(const TDataSet& source);
    // Changes the values of some fields in every row in place (the function
    // gets each value to change); the indexes are built again afterwards.
    void TransformValues(const std::vector<int>& fieldIndexes, const std::function<void(TVariant&)>& change);
    // Calls the function with every row in the order of arrival, regardless
    // of the view.
    void VisitRows(const std::function<void(const TRecordBuffer&)>& visit) const;
    // Removes every row (the table stays open).
    void EmptyTable();

    // Rows of the table regardless of the view.
    int TotalCount() const { return static_cast<int>(rows_.size()); }

protected:
    void InternalOpen() override;
    void InternalClose() override;
    int InternalCount() const override;
    const TRecordBuffer& InternalRow(int pos) const override;
    int InternalPost(const TRecordBuffer& values, bool inserting, int pos) override;
    void InternalDelete(int pos) override;
    TBookmark InternalBookmark(int pos) const override;
    int InternalBookmarkPos(TBookmark bookmark) const override;
    void InternalRefreshView() override;
    int InternalLocate(const std::vector<int>& fieldIndexes, const std::vector<TVariant>& values,
                       platform::db::TLocateOptions options) const override;

private:
    struct Row;
    struct Index;

    Index* FindIndex(std::string_view name) const;
    std::unique_ptr<Index> MakeIndex(const TIndexDef& def) const;
    void BuildIndex(Index& index) const;
    bool EncodeKeys(const Index& index, std::vector<char>& arena, std::vector<uint32_t>& ends) const;
    // The order in use: the active index, the field-list index, or null.
    Index* Order() const;
    void CheckUnique(const Row* row, const TRecordBuffer& values) const;
    // The rows of a dataset appended (the indexes are not touched).
    void AppendRowsOf(TDataSet& source, const std::function<void(TRecordBuffer&)>& adjust);
    // Every order sorted again after rows came in.
    void RebuildOrders();
    // The orders sorted over the rows (a large table's on several threads);
    // the error of the first order that fails is thrown.
    void BuildOrders(const std::vector<Index*>& orders) const;
    void InvalidateView();
    void EnsureView() const;
    bool InRange(const Row* row) const;

    TIndexDefs indexDefs_;
    std::vector<std::unique_ptr<Row>> rows_;  // order of arrival
    std::vector<std::unique_ptr<Index>> indexes_;
    std::unique_ptr<Index> fieldOrder_;  // the IndexFieldNames order
    std::string indexName_;
    std::string indexFieldNames_;
    uint64_t nextSerial_ = 1;
    bool rangeActive_ = false;
    std::vector<TVariant> rangeStart_, rangeEnd_;
    // The view when a range or a filter narrows the order.
    mutable std::vector<Row*> view_;
    mutable bool viewValid_ = false;
    bool loading_ = false;   // between BeginLoad and EndLoad
    bool sorted_ = false;    // SortOrders ran in this load
    bool keepRows_ = false;  // the close in CloseForReload
    std::vector<std::unique_ptr<Row>> spare_;  // rows kept by CloseForReload
};

}  // namespace platform::memtable
