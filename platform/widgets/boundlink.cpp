#include "platform/widgets/boundlink.h"

namespace platform::widgets {

using platform::db::TBookmark;
using platform::db::TDataSet;
using platform::db::TField;

void ReadRows(TDataSet& dataSet, const std::vector<std::string>& fieldNames,
              const std::function<void(TBookmark, const std::vector<std::string_view>&)>& row) {
    std::vector<TField*> fields;
    for (const std::string& name : fieldNames) fields.push_back(dataSet.FindField(name));
    dataSet.DisableControls();
    const TBookmark keep = dataSet.GetBookmark();
    auto restore = [&] {
        if (keep) dataSet.GotoBookmark(keep);
        dataSet.EnableControls();
    };
    try {
        std::vector<std::string> converted(fields.size());
        std::vector<std::string_view> values(fields.size());
        for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
            // Texts of a dataset that keeps its rows as values are read in
            // place; other values are converted.
            const platform::db::TRecordBuffer& buffer = dataSet.ActiveBuffer();
            for (size_t i = 0; i < fields.size(); ++i) {
                TField* f = fields[i];
                values[i] = {};
                if (!f) continue;
                const auto at = static_cast<size_t>(f->FieldNo() - 1);
                if (!f->IsCalculated() && at < buffer.size()) {
                    if (const auto* text = std::get_if<std::string>(&buffer[at])) {
                        values[i] = *text;
                        continue;
                    }
                    if (platform::db::VarIsNull(buffer[at])) continue;
                }
                converted[i] = f->AsString();
                values[i] = converted[i];
            }
            row(dataSet.GetBookmark(), values);
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

}  // namespace platform::widgets
