/*
 * Keeps components in an ownership tree: an owner deletes the components on its list when it is
 * destroyed, and one destroyed earlier takes itself off that list.
 */
#include "ostrel/runtime/component.hpp"

#include <algorithm>

#include "ostrel/design/typinfo.hpp"

namespace Ostrel {

TComponent::TComponent(TComponent* AOwner) : FOwner(nullptr) {
    if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    // The last one created goes first, as each detaches itself on the way.
    while (!FComponents.empty()) delete FComponents.back();
    if (FOwner) FOwner->RemoveComponent(this);
}

// Component must not have another owner: that owner's list is left as it is, and both would delete
// it.
void TComponent::InsertComponent(TComponent* Component) {
    FComponents.push_back(Component);
    Component->FOwner = this;
}

void TComponent::RemoveComponent(TComponent* Component) {
    FComponents.erase(std::remove(FComponents.begin(), FComponents.end(), Component), FComponents.end());
    Component->FOwner = nullptr;
}

const TComponentClass& TComponent::ClassType() const { return ComponentClassInfo; }

const std::string& TComponent::HandlerName(const std::string& Event) const {
    // Static, so that the reference returned for an unknown event stays valid.
    static const std::string none;
    auto found = FHandlerNames.find(Event);
    return found == FHandlerNames.end() ? none : found->second;
}

void TComponent::SetHandlerName(const std::string& Event, const std::string& Handler) {
    // HandlerName reads an erased event as an empty name.
    if (Handler.empty())
        FHandlerNames.erase(Event);
    else
        FHandlerNames[Event] = Handler;
}

}  // namespace Ostrel
