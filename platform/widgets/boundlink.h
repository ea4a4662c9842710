#pragma once
// What the data-bound controls share: the data link that tells a control of
// its dataset's changes, and the style a cell is drawn with.
#include <functional>
#include <string>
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

// Walks the dataset's rows in its current order and hands each row's
// bookmark and the texts of the named fields (empty for a field the dataset
// lacks) to the handler. Bound controls do not hear of the walk; the
// current row is the same afterwards.
void ReadRows(platform::db::TDataSet& dataSet, const std::vector<std::string>& fieldNames,
              const std::function<void(platform::db::TBookmark, std::vector<std::string>&)>& row);

// How a cell is drawn; a draw handler changes what it wants.
struct TCellStyle {
    TColor Color = clNone;      // background
    TColor FontColor = clNone;  // text
    bool Bold = false;
};

}  // namespace platform::widgets
