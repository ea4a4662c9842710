#pragma once
// Data sources and data links: a data source connects a dataset with the
// controls and detail datasets bound to it; each of those holds a data link
// that hears of the dataset's changes.
#include <functional>
#include <string>
#include <vector>

#include "platform/db/component.h"

namespace platform::db {

class TDataSet;
class TDataSource;
class TField;
enum class TDataEvent;
enum class TDataSetState;

class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return source_; }
    void SetDataSource(TDataSource* source);
    TDataSet* DataSet() const;
    // The dataset is there and open.
    bool Active() const { return active_; }
    // How many rows the control shows (a grid more than one).
    int BufferCount = 1;

    // Called by the data source.
    void Notify(TDataEvent event, TField* field);
    void UpdateActive();

protected:
    virtual void ActiveChanged() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled() { DataSetChanged(); }
    virtual void RecordChanged(TField*) {}
    virtual void EditingChanged() {}
    virtual void CheckBrowseMode() {}
    virtual void LayoutChanged() { DataSetChanged(); }

private:
    friend class TDataSource;
    TDataSource* source_ = nullptr;
    bool active_ = false;
};

// The link of a detail dataset to its master: the master fields by name;
// a change of the master's row or of one of those fields calls
// OnMasterChange, the master closing OnMasterDisable.
class TMasterDataLink : public TDataLink {
public:
    explicit TMasterDataLink(TDataSet* detail) : detail_(detail) {}
    TDataSet* Detail() const { return detail_; }
    const std::string& FieldNames() const { return fieldNames_; }
    void SetFieldNames(const std::string& names);
    const std::vector<TField*>& Fields() const { return fields_; }
    std::function<void()> OnMasterChange, OnMasterDisable;

protected:
    void ActiveChanged() override;
    void RecordChanged(TField* field) override;
    void CheckBrowseMode() override;
    void LayoutChanged() override;

private:
    void TakeFields();
    TDataSet* detail_;
    std::string fieldNames_;
    std::vector<TField*> fields_;
};

class TDataSource : public TComponent {
public:
    using TDataChangeEvent = std::function<void(TDataSource&, TField* field)>;
    using TNotifyEvent = std::function<void(TDataSource&)>;

    explicit TDataSource(TComponent* owner = nullptr) : TComponent(owner) {}
    ~TDataSource() override;

    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* dataSet);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    TDataSetState State() const;
    // Whether the data source leads to the dataset through masters.
    bool IsLinkedTo(const TDataSet* dataSet) const;

    // Row changed, moved, or the dataset changed (field null), or one field
    // changed (field set).
    TDataChangeEvent OnDataChange;
    TNotifyEvent OnStateChange;

    // Called by the dataset.
    void Notify(TDataEvent event, TField* field);
    void Detach();
    void AddLink(TDataLink* link);
    void RemoveLink(TDataLink* link);
    int LinkCount() const { return static_cast<int>(links_.size()); }
    TDataLink* Links(int i) const { return links_.at(static_cast<size_t>(i)); }

private:
    void UpdateLinks();
    TDataSet* dataSet_ = nullptr;
    bool enabled_ = true;
    std::vector<TDataLink*> links_;
};

}  // namespace platform::db
