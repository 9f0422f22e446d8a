// Published properties: what a design tool and a stored form see of a
// component class, and access to each property by name as text.
#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/runtime/exceptions.hpp"

namespace Ostrel {

class TComponent;

enum TTypeKind : std::uint8_t {
    tkInteger,      // a whole number within MinValue..MaxValue
    tkEnumeration,  // one of EnumNames, by ordinal; Boolean is False, True
    tkLString,      // text: any bytes
    tkMethod        // an event: a handler, known by its name
};

struct TTypeInfo {
    TTypeKind Kind;
    std::string Name;
    std::int64_t MinValue = 0;
    std::int64_t MaxValue = 0;
    std::vector<std::string> EnumNames;
    // tkMethod: a handler of this type that does nothing, for design hosts,
    // which bind handler names without ever running them.
    std::any (*MakePlaceholder)() = nullptr;
};

// The types the class library itself publishes.
extern const TTypeInfo StringTypeInfo;
extern const TTypeInfo BooleanTypeInfo;
extern const TTypeInfo ThreadPriorityTypeInfo;

// One published property. The accessors of its kind are set, the others
// are null.
struct TPropInfo {
    std::string Name;
    const TTypeInfo* PropType;
    std::string Field;   // the field read and written, e.g. "FProperties.Command"
    std::string Writer;  // the setter's name, or "field" when the field is written directly
    bool Stored = true;
    std::optional<std::int64_t> Default;  // stored only when the value differs; none: always

    // tkInteger, tkEnumeration
    std::int64_t (*GetOrd)(const TComponent&) = nullptr;
    void (*SetOrd)(TComponent&, std::int64_t) = nullptr;
    // tkLString
    std::string (*GetStr)(const TComponent&) = nullptr;
    void (*SetStr)(TComponent&, const std::string&) = nullptr;
    // tkMethod: the handler travels as an std::any holding the event's
    // std::function type; an empty std::any clears the event.
    bool (*IsAssigned)(const TComponent&) = nullptr;
    bool (*AcceptsHandler)(const std::any&) = nullptr;
    void (*SetHandler)(TComponent&, const std::any&) = nullptr;
};

// A class that a design host can list and create: its name, its
// constructor, its base class and the properties it adds to the base's.
struct TComponentClass {
    std::string ClassName;
    TComponent* (*Create)(TComponent* AOwner);
    const TComponentClass* Parent;
    std::vector<TPropInfo> Properties;
};

// TComponent's own class: it publishes Name.
extern const TComponentClass ComponentClassInfo;

class EPropertyError : public Exception {
public:
    using Exception::Exception;
};

// The published properties of the class, its bases' first, in publishing
// order.
std::vector<const TPropInfo*> GetPropList(const TComponentClass& Class);
// The property of that name, or nullptr.
const TPropInfo* GetPropInfo(const TComponentClass& Class, const std::string& Name);

// Finds the handler that a host has for an event: the design environment's
// side of the methods named in stored forms.
class TMethodBinder {
public:
    virtual ~TMethodBinder() = default;
    // The handler called HandlerName for the event Prop, as an std::any
    // holding the event's type; empty when the host has none of that name.
    virtual std::any FindHandler(const TPropInfo& Prop, const std::string& HandlerName) const = 0;
};

// The common binder: a table from handler names to handlers.
class THandlerTable : public TMethodBinder {
public:
    void Add(const std::string& HandlerName, std::any Handler);
    std::any FindHandler(const TPropInfo& Prop, const std::string& HandlerName) const override;

private:
    std::vector<std::pair<std::string, std::any>> FHandlers;
};

// A property's value as text: texts as they are, enumeration values by
// name, numbers in decimal, events by their handler's name (empty when
// unassigned). Unknown names are an EPropertyError.
std::string GetPropValue(const TComponent& Component, const std::string& Name);
// Sets a text, enumeration or integer property from its text form, checked
// against the type: a value that does not fit is an EPropertyError and
// changes nothing.
void SetPropValue(TComponent& Component, const std::string& Name, const std::string& Value);
// Assigns the host's handler called HandlerName to the event, or clears it
// when HandlerName is empty; EPropertyError when the binder has no handler
// of that name and type.
void SetMethodProp(TComponent& Component, const std::string& Name, const std::string& HandlerName,
                   const TMethodBinder& Binder);

// Checked conversions from text, shared by SetPropValue and the form reader;
// each throws EPropertyError with a message that names the property.
std::int64_t OrdinalFromText(const TPropInfo& Prop, const std::string& Text);
std::string OrdinalToText(const TPropInfo& Prop, std::int64_t Value);
// Component names and handler names: a letter or '_', then letters,
// digits and '_'.
bool IsValidIdent(const std::string& Text);

}  // namespace Ostrel
