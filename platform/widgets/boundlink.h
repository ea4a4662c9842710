#pragma once
// What the data-bound controls share: the data link that tells a control of
// its dataset's changes, and the style a cell is drawn with.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/dataset.h"
#include "platform/widgets/qtext.h"

namespace platform::widgets {

// A data link whose notifications go to handlers.
class TBoundLink : public platform::db::TDataLink {
public:
    std::function<void()> OnActiveChanged, OnDataSetChanged, OnDataSetScrolled, OnEditingChanged;

protected:
    void ActiveChanged() override { Call(OnActiveChanged); }
    void DataSetChanged() override { Call(OnDataSetChanged); }
    void DataSetScrolled() override { Call(OnDataSetScrolled); }
    void EditingChanged() override { Call(OnEditingChanged); }
    void RecordChanged(platform::db::TField* field) override {
        // A whole record changed (not one field being edited).
        if (!field) Call(OnDataSetChanged);
    }
    void LayoutChanged() override { Call(OnDataSetChanged); }

private:
    static void Call(const std::function<void()>& handler) {
        if (handler) handler();
    }
};

// A column of a bound control: the field it shows, its caption (the field
// name when empty) and the background of its cells.
struct TBoundColumn {
    std::string FieldName;
    std::string Caption;
    TColor Color = clNone;
    const std::string& Title() const { return Caption.empty() ? FieldName : Caption; }
};

// What a bound control keeps of its binding: the data link, the columns,
// and when to build again. The control builds its rows in Refresh and moves
// its focus to the dataset's current row in Follow. A change of the
// dataset's rows builds again at once, or, while a row is edited or
// inserted, when the dataset is back in browsing; nothing is heeded while
// the control itself builds (Building) or moves the dataset (Syncing).
class TBoundData {
public:
    TBoundData(std::function<void()> refresh, std::function<void()> follow);
    ~TBoundData();
    TBoundData(const TBoundData&) = delete;
    TBoundData& operator=(const TBoundData&) = delete;

    // Binds and builds once.
    void SetDataSource(platform::db::TDataSource* source);
    platform::db::TDataSource* DataSource() const { return link_.DataSource(); }
    // The dataset while it is bound and open, else null.
    platform::db::TDataSet* DataSet() const { return link_.Active() ? link_.DataSet() : nullptr; }
    // Lets go of the data source without building (for the control's end).
    void Detach();

    std::vector<TBoundColumn> Columns;
    void AddColumn(std::string_view fieldName, std::string_view caption);
    std::vector<std::string> FieldNames() const;
    int ColumnByField(std::string_view fieldName) const;  // -1: none

    bool Building = false;
    bool Syncing = false;
    bool Pending = false;  // rows changed while a row was edited

private:
    void Changed();
    TBoundLink link_;
    std::function<void()> refresh_, follow_;
    bool binding_ = false;
};

// Walks the dataset's rows in its current order and hands each row's
// bookmark and the texts of the named fields (empty for a field the dataset
// lacks) to the handler; the texts are valid during the call. Bound
// controls do not hear of the walk; the current row is the same afterwards.
void ReadRows(platform::db::TDataSet& dataSet, const std::vector<std::string>& fieldNames,
              const std::function<void(platform::db::TBookmark, const std::vector<std::string_view>&)>& row);

// How a cell is drawn; a draw handler changes what it wants.
struct TCellStyle {
    TColor Color = clNone;      // background
    TColor FontColor = clNone;  // text
    bool Bold = false;
};

}  // namespace platform::widgets
