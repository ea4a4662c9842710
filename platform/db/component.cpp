/*
 * Maintains a tree of components in which an owner notifies and frees what it owns. Insertions and
 * removals enter at the owner's Notification, whose base version hands them down to the owned
 * components. Beside the tree, free notification links two components in both directions, so
 * whichever goes first can tell the other and leave its list.
 */
#include "platform/db/component.h"

#include <algorithm>

#include "platform/rtl/cp1252.h"

namespace platform::db {

namespace {
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && platform::rtl::UpperCaseCp1252(a) == platform::rtl::UpperCaseCp1252(b);
}
}  // namespace

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (!owner_) return;
    owner_->components_.push_back(this);
    owner_->Notification(this, TOperation::opInsert);
}

TComponent::~TComponent() {
    state_ |= csDestroying;
    // Those that asked hear of the end first; each forgets this one.
    while (!freeNotifies_.empty()) {
        // The link is cut on both sides before the call, and the loop looks at the list afresh
        // each round, so a handler may add or remove links.
        TComponent* other = freeNotifies_.back();
        freeNotifies_.pop_back();
        std::erase(other->freeNotifies_, this);
        other->Notification(this, TOperation::opRemove);
    }
    // Owned components go next, the last created first.
    while (!components_.empty()) {
        TComponent* c = components_.back();
        components_.pop_back();
        // Without an owner, the destructor of c skips its owner branch: c is already off the list,
        // and no opRemove is sent through this half-destroyed component.
        c->owner_ = nullptr;
        delete c;
    }
    if (owner_) {
        std::erase(owner_->components_, this);
        owner_->Notification(this, TOperation::opRemove);
    }
}

TComponent* TComponent::FindComponent(std::string_view name) const {
    if (name.empty()) return nullptr;
    for (TComponent* c : components_)
        if (SameName(c->Name(), name)) return c;
    return nullptr;
}

void TComponent::FreeNotification(TComponent* other) {
    if (!other || other == this) return;
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), other) == freeNotifies_.end())
        freeNotifies_.push_back(other);
    if (std::find(other->freeNotifies_.begin(), other->freeNotifies_.end(), this) == other->freeNotifies_.end())
        other->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* other) {
    if (!other) return;
    std::erase(freeNotifies_, other);
    std::erase(other->freeNotifies_, this);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
    NotifyOwned(component, operation);
}

void TComponent::NotifyOwned(TComponent* component, TOperation operation) {
    // A handler may free or create components: go over a copy and skip those
    // that left.
    const std::vector<TComponent*> owned = components_;
    for (TComponent* c : owned)
        if (c != component && std::find(components_.begin(), components_.end(), c) != components_.end())
            c->Notification(component, operation);
}

}  // namespace platform::db
