// A component: a named object that may own other components and destroys
// them with itself.
#pragma once

#include <string>
#include <vector>

#include "ostrel/classes/object.hpp"

namespace Ostrel {

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    TComponent* GetOwner() const { return FOwner; }
    const std::string& GetName() const { return FName; }
    void SetName(const std::string& Value) { FName = Value; }

    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* GetComponent(int Index) const { return FComponents.at(Index); }

private:
    void InsertComponent(TComponent* Component);
    void RemoveComponent(TComponent* Component);

    TComponent* FOwner;
    std::string FName;
    std::vector<TComponent*> FComponents;
};

}  // namespace Ostrel
