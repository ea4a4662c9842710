#include "platform/widgets/boundlink.h"

namespace platform::widgets {

using platform::db::TBookmark;
using platform::db::TDataSet;
using platform::db::TDataSetState;
using platform::db::TField;

TBoundData::TBoundData(std::function<void()> refresh, std::function<void()> follow)
    : refresh_(std::move(refresh)), follow_(std::move(follow)) {
    link_.OnActiveChanged = [this] {
        if (!binding_) refresh_();
    };
    link_.OnDataSetChanged = [this] { Changed(); };
    link_.OnDataSetScrolled = [this] {
        if (!Building && !Syncing) follow_();
    };
    link_.OnEditingChanged = [this] {
        TDataSet* ds = link_.DataSet();
        if (Pending && ds && ds->State() == TDataSetState::dsBrowse) refresh_();
    };
}

TBoundData::~TBoundData() { Detach(); }

void TBoundData::SetDataSource(platform::db::TDataSource* source) {
    binding_ = true;
    link_.SetDataSource(source);
    binding_ = false;
    refresh_();
}

void TBoundData::Detach() {
    Building = Syncing = true;
    link_.SetDataSource(nullptr);
}

void TBoundData::Changed() {
    if (Building) return;
    TDataSet* ds = link_.DataSet();
    if (ds && ds->State() != TDataSetState::dsBrowse && ds->State() != TDataSetState::dsInactive) {
        Pending = true;
        return;
    }
    refresh_();
}

void TBoundData::AddColumn(std::string_view fieldName, std::string_view caption) {
    Columns.push_back({std::string(fieldName), std::string(caption)});
    refresh_();
}

std::vector<std::string> TBoundData::FieldNames() const {
    std::vector<std::string> names;
    for (const TBoundColumn& c : Columns) names.push_back(c.FieldName);
    return names;
}

int TBoundData::ColumnByField(std::string_view fieldName) const {
    for (size_t i = 0; i < Columns.size(); ++i)
        if (platform::db::SameText(Columns[i].FieldName, fieldName)) return static_cast<int>(i);
    return -1;
}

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
