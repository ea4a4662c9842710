/*
 * Copies the texts of chosen fields out of a dataset, row by row, and puts its current row back
 * even when reading throws.
 */
#include "platform/widgets/boundlink.h"

namespace platform::widgets {

using platform::db::TBookmark;
using platform::db::TDataSet;
using platform::db::TField;

void ReadRows(TDataSet& dataSet, const std::vector<std::string>& fieldNames,
              const std::function<void(TBookmark, std::vector<std::string>&)>& row) {
    std::vector<TField*> fields;
    // A missing field stays in the list as null, so each text keeps the position of its name.
    for (const std::string& name : fieldNames) fields.push_back(dataSet.FindField(name));
    dataSet.DisableControls();
    const TBookmark keep = dataSet.GetBookmark();
    auto restore = [&] {
        // Moves back before the controls are enabled, or they would see the jump.
        if (keep) dataSet.GotoBookmark(keep);
        dataSet.EnableControls();
    };
    try {
        std::vector<std::string> values(fields.size());
        for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
            for (size_t i = 0; i < fields.size(); ++i) values[i] = fields[i] ? fields[i]->AsString() : std::string();
            row(dataSet.GetBookmark(), values);
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

}  // namespace platform::widgets
