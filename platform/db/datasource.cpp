/*
 * Passes dataset events on to whatever is bound to the dataset. A data source hands each event
 * first to its links and then to its own handlers, and a link turns it into one of its virtual
 * calls. Each link caches whether its source is enabled with an open dataset, and that flag gates
 * all events except state changes. Sources and links hold plain pointers to each other, so both
 * destructors unhook themselves.
 */
#include "platform/db/datasource.h"

#include <algorithm>

#include "platform/db/dataset.h"

namespace platform::db {

// ---------------------------------------------------------------- TDataLink

TDataLink::~TDataLink() {
    // RemoveLink only drops the pointers; it makes no virtual call, which from here could no
    // longer reach a derived class.
    if (source_) source_->RemoveLink(this);
}

void TDataLink::SetDataSource(TDataSource* source) {
    if (source == source_) return;
    if (source_) source_->RemoveLink(this);
    if (source) source->AddLink(this);
    UpdateActive();
}

TDataSet* TDataLink::DataSet() const { return source_ ? source_->DataSet() : nullptr; }

void TDataLink::UpdateActive() {
    const bool active = source_ && source_->Enabled() && source_->DataSet() && source_->DataSet()->Active();
    if (active == active_) return;
    // Set before the call, so ActiveChanged sees the new value and a nested UpdateActive returns
    // at once.
    active_ = active;
    ActiveChanged();
}

void TDataLink::Notify(TDataEvent event, TField* field) {
    // Handled ahead of the active test, as this event is how an inactive link learns of an
    // opening. Going from dsInactive to dsBrowse calls ActiveChanged; from dsBrowse to dsEdit the
    // flag stays true and EditingChanged is called instead.
    if (event == TDataEvent::deUpdateState) {
        const bool wasActive = active_;
        UpdateActive();
        if (wasActive == active_) EditingChanged();
        return;
    }
    if (!active_) return;
    switch (event) {
        case TDataEvent::deFieldChange:
        case TDataEvent::deRecordChange: RecordChanged(field); break;
        case TDataEvent::deDataSetChange: DataSetChanged(); break;
        case TDataEvent::deDataSetScroll: DataSetScrolled(); break;
        case TDataEvent::deLayoutChange: LayoutChanged(); break;
        case TDataEvent::deCheckBrowseMode: CheckBrowseMode(); break;
        default: break;
    }
}

// ---------------------------------------------------------------- TMasterDataLink

void TMasterDataLink::SetFieldNames(const std::string& names) {
    if (names == fieldNames_) return;
    fieldNames_ = names;
    TakeFields();
    if (Active()) {
        if (!fields_.empty() && OnMasterChange) OnMasterChange();
        else if (fields_.empty() && OnMasterDisable) OnMasterDisable();
    }
}

void TMasterDataLink::TakeFields() {
    fields_.clear();
    if (Active() && DataSet()) fields_ = DataSet()->GetFieldList(fieldNames_);
}

void TMasterDataLink::ActiveChanged() {
    // Runs even when the detail is closed, so that no field pointers of a closed master are kept.
    TakeFields();
    if (!detail_ || !detail_->Active()) return;
    if (Active() && !fields_.empty()) {
        if (OnMasterChange) OnMasterChange();
    } else if (OnMasterDisable) {
        OnMasterDisable();
    }
}

void TMasterDataLink::LayoutChanged() { ActiveChanged(); }

void TMasterDataLink::RecordChanged(TField* field) {
    if (!detail_ || !detail_->Active() || fields_.empty()) return;
    // A null field stands for the whole row and passes. With the names "A;B", a change of field C
    // ends here.
    if (field && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
    if (OnMasterChange) OnMasterChange();
}

void TMasterDataLink::CheckBrowseMode() {
    if (detail_ && detail_->Active()) detail_->CheckBrowseMode();
}

// ---------------------------------------------------------------- TDataSource

TDataSource::~TDataSource() {
    SetDataSet(nullptr);
    while (!links_.empty()) {
        // Taken off the list and cut loose before UpdateActive, which then finds no source.
        TDataLink* link = links_.back();
        links_.pop_back();
        link->source_ = nullptr;
        link->UpdateActive();
    }
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_) return;
    if (dataSet_) dataSet_->RemoveDataSource(this);
    dataSet_ = dataSet;
    if (dataSet_) dataSet_->AddDataSource(this);
    UpdateLinks();
}

// Unlike SetDataSet(nullptr), leaves the dataset's own list of sources to the caller.
void TDataSource::Detach() {
    dataSet_ = nullptr;
    UpdateLinks();
}

void TDataSource::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    UpdateLinks();
}

TDataSetState TDataSource::State() const { return dataSet_ ? dataSet_->State() : TDataSetState::dsInactive; }

bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const {
    const TDataSource* source = this;
    // Climbs from detail to master; the limit of 64 steps ends a circular chain with false.
    for (int guard = 0; source && guard < 64; ++guard) {
        if (!source->dataSet_) return false;
        if (source->dataSet_ == dataSet) return true;
        source = source->dataSet_->GetDataSource();
    }
    return false;
}

void TDataSource::AddLink(TDataLink* link) {
    if (std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
    link->source_ = this;
}

void TDataSource::RemoveLink(TDataLink* link) {
    std::erase(links_, link);
    // A link that already points to another source keeps it.
    if (link->source_ == this) link->source_ = nullptr;
}

void TDataSource::UpdateLinks() {
    // Walks a copy because a link's reaction may add or remove links; the search in links_ skips
    // those removed meanwhile, which may no longer exist.
    const std::vector<TDataLink*> links = links_;
    for (TDataLink* l : links)
        if (std::find(links_.begin(), links_.end(), l) != links_.end()) l->UpdateActive();
}

void TDataSource::Notify(TDataEvent event, TField* field) {
    // State events are dropped too: SetEnabled has already made the links inactive, and enabling
    // works out their flag afresh.
    if (!enabled_) return;
    const std::vector<TDataLink*> links = links_;
    for (TDataLink* l : links)
        if (std::find(links_.begin(), links_.end(), l) != links_.end()) l->Notify(event, field);
    switch (event) {
        case TDataEvent::deUpdateState:
            if (OnStateChange) OnStateChange(*this);
            break;
        case TDataEvent::deFieldChange:
            if (OnDataChange) OnDataChange(*this, field);
            break;
        case TDataEvent::deDataSetChange:
        case TDataEvent::deDataSetScroll:
        case TDataEvent::deRecordChange:
        case TDataEvent::deLayoutChange:
            if (OnDataChange) OnDataChange(*this, nullptr);
            break;
        default: break;
    }
}

}  // namespace platform::db
