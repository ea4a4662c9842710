#pragma once
// Components: objects with an owner that frees them, a name, free
// notification (a component tells those that asked when it goes) and a
// loading state (set while a component is read from a form stream; Loaded
// ends it).
//
// Threads: a component and those it owns belong to one thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::rtl {
class TBinaryObjectWriter;
struct TStreamValue;
}  // namespace platform::rtl

namespace platform::db {

enum class TOperation { opInsert, opRemove };

enum TComponentStateFlag : uint32_t {
    csLoading = 1,
    csReading = 2,
    csDestroying = 4,
    csDesigning = 8,
};
using TComponentState = uint32_t;

class TComponent {
public:
    explicit TComponent(TComponent* owner = nullptr);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const std::string& Name() const { return name_; }
    virtual void SetName(std::string_view name) { name_ = std::string(name); }
    intptr_t Tag() const { return tag_; }
    void SetTag(intptr_t tag) { tag_ = tag; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int index) const { return components_.at(static_cast<size_t>(index)); }
    // The owned component of that name (without regard to case), or null.
    TComponent* FindComponent(std::string_view name) const;

    TComponentState ComponentState() const { return state_; }
    bool Loading() const { return state_ & csLoading; }
    bool Destroying() const { return state_ & csDestroying; }
    bool Designing() const { return state_ & csDesigning; }
    // What a form designer sets on the components it edits.
    void SetDesigning(bool value) {
        if (value) state_ |= csDesigning;
        else state_ &= ~static_cast<uint32_t>(csDesigning);
    }
    // What a form reader does before it sets the streamed properties; Loaded
    // afterwards applies what only makes sense once every property is there.
    void BeginLoading() { state_ |= csLoading | csReading; }
    virtual void Loaded() { EndLoading(); }
    // Ends the loading state without what Loaded applies (a read that failed).
    void EndLoading() { state_ &= ~static_cast<uint32_t>(csLoading | csReading); }

    // Streaming (componentfiler.h): the class name the stream carries, the
    // properties whose values differ from their streaming defaults, and a
    // streamed property set by name (false: the class has none of that name).
    virtual std::string ClassName() const { return "TComponent"; }
    virtual void WriteProperties(platform::rtl::TBinaryObjectWriter& writer) const;
    virtual bool ReadProperty(std::string_view name, const platform::rtl::TStreamValue& value);

    // The other component hears Notification(this, opRemove) when this one
    // is freed (and this one when the other goes).
    void FreeNotification(TComponent* other);
    void RemoveFreeNotification(TComponent* other);

protected:
    // A component was inserted into or removed from the owner of this one
    // (the owner hears it and passes it on to what it owns), or a component
    // this one asked to be told about is being freed. While a component is
    // freed only its TComponent part is left: compare the pointer, nothing
    // more.
    virtual void Notification(TComponent* component, TOperation operation);

private:
    void NotifyOwned(TComponent* component, TOperation operation);

    TComponent* owner_;
    std::string name_;
    intptr_t tag_ = 0;
    TComponentState state_ = 0;
    std::vector<TComponent*> components_;  // owned, freed with the owner
    std::vector<TComponent*> freeNotifies_;
};

}  // namespace platform::db
