// A component: a named object that may own other components and destroys
// them with itself.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ostrel/runtime/object.hpp"

namespace Ostrel {

struct TComponentClass;

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    TComponent* GetOwner() const { return FOwner; }
    const std::string& GetName() const { return FName; }
    void SetName(const std::string& Value) { FName = Value; }

    // The class whose published properties design tools and stored forms
    // see; each class with properties of its own overrides this.
    virtual const TComponentClass& ClassType() const;

    // The names of the handlers assigned to events through the published
    // properties, by event; empty when an event's handler has no name (it
    // was assigned in code, or the event is clear).
    const std::string& HandlerName(const std::string& Event) const;
    void SetHandlerName(const std::string& Event, const std::string& Handler);

    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* GetComponent(int Index) const { return FComponents.at(Index); }

private:
    void InsertComponent(TComponent* Component);
    void RemoveComponent(TComponent* Component);

    TComponent* FOwner;
    std::string FName;
    std::vector<TComponent*> FComponents;
    std::map<std::string, std::string> FHandlerNames;
};

}  // namespace Ostrel
