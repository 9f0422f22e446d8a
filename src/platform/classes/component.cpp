#include "ostrel/classes/component.hpp"

#include <algorithm>

namespace Ostrel {

TComponent::TComponent(TComponent* AOwner) : FOwner(nullptr) {
    if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    // The last one created goes first, as each detaches itself on the way.
    while (!FComponents.empty()) delete FComponents.back();
    if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::InsertComponent(TComponent* Component) {
    FComponents.push_back(Component);
    Component->FOwner = this;
}

void TComponent::RemoveComponent(TComponent* Component) {
    FComponents.erase(std::remove(FComponents.begin(), FComponents.end(), Component),
                      FComponents.end());
    Component->FOwner = nullptr;
}

}  // namespace Ostrel
