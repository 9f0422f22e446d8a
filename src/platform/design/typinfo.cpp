/*
 * Describes types, classes and properties at run time and uses the descriptions to read and set
 * properties by name. A lookup goes from a component to its class, through the parents'
 * properties, to a TPropInfo whose accessors do the work. Text is converted to ordinals and back
 * here, for the form reader and writer as well as for GetPropValue and SetPropValue. Events go
 * their own way through SetMethodProp, which needs a binder to turn a name into a handler.
 */
#include "ostrel/design/typinfo.hpp"

#include <algorithm>
#include <charconv>

#include "ostrel/runtime/component.hpp"

namespace Ostrel {

const TTypeInfo StringTypeInfo{tkLString, "string", 0, 0, {}, nullptr};
const TTypeInfo BooleanTypeInfo{tkEnumeration, "Boolean", 0, 1, {"False", "True"}, nullptr};
// The position of a name is its ordinal, so the order matters: tpNormal is 3, and the seven names
// fill 0..6.
const TTypeInfo ThreadPriorityTypeInfo{
    tkEnumeration,
    "TThreadPriority",
    0,
    6,
    {"tpIdle", "tpLowest", "tpLower", "tpNormal", "tpHigher", "tpHighest", "tpTimeCritical"},
    nullptr};

namespace {

TComponent* CreateComponent(TComponent* AOwner) { return new TComponent(AOwner); }

std::string GetName(const TComponent& Component) { return Component.GetName(); }

// An empty name is allowed and leaves the component unnamed; any other must be an identifier, or
// the form writer would refuse it.
void SetName(TComponent& Component, const std::string& Value) {
    if (!Value.empty() && !IsValidIdent(Value))
        throw EPropertyError("'" + Value + "' is not a valid component name");
    Component.SetName(Value);
}

TPropInfo NameProperty() {
    TPropInfo name;
    name.Name = "Name";
    name.PropType = &StringTypeInfo;
    name.Field = "FName";
    name.Writer = "SetName";
    name.GetStr = GetName;
    name.SetStr = SetName;
    return name;
}

// For callers that need the property to exist: an unknown name throws instead of giving nullptr.
const TPropInfo& FindProp(const TComponent& Component, const std::string& Name) {
    const TPropInfo* prop = GetPropInfo(Component.ClassType(), Name);
    if (!prop)
        throw EPropertyError("'" + Name + "' is not a published property of " +
                             Component.ClassType().ClassName);
    return *prop;
}

}  // namespace

const TComponentClass ComponentClassInfo{"TComponent", CreateComponent, nullptr, {NameProperty()}};

// Parents' properties come first, then the class's own, in order of declaration. The pointers lead
// into the class descriptions and outlast the returned list.
std::vector<const TPropInfo*> GetPropList(const TComponentClass& Class) {
    std::vector<const TPropInfo*> list;
    if (Class.Parent) list = GetPropList(*Class.Parent);
    for (const TPropInfo& prop : Class.Properties) list.push_back(&prop);
    return list;
}

// Names are compared with case. The first match wins, so an inherited property is found before one
// of the same name in a descendant.
const TPropInfo* GetPropInfo(const TComponentClass& Class, const std::string& Name) {
    for (const TPropInfo* prop : GetPropList(Class))
        if (prop->Name == Name) return prop;
    return nullptr;
}

// One name may be added several times with handlers of different types; FindHandler picks the
// first that suits the property.
void THandlerTable::Add(const std::string& HandlerName, std::any Handler) {
    FHandlers.emplace_back(HandlerName, std::move(Handler));
}

std::any THandlerTable::FindHandler(const TPropInfo& Prop, const std::string& HandlerName) const {
    for (const auto& [name, handler] : FHandlers)
        if (name == HandlerName && Prop.AcceptsHandler(handler)) return handler;
    // An empty any means not found; callers test has_value.
    return {};
}

bool IsValidIdent(const std::string& Text) {
    // Plain ASCII ranges, so the result does not depend on the locale.
    auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (Text.empty() || !isLetter(Text[0])) return false;
    return std::all_of(Text.begin(), Text.end(), [&](char c) { return isLetter(c) || isDigit(c); });
}

// An enumeration takes only its names, matched with case, and lists them in the error. A number
// must be decimal and fill the whole text: "12x" and " 12" are both refused.
std::int64_t OrdinalFromText(const TPropInfo& Prop, const std::string& Text) {
    const TTypeInfo& type = *Prop.PropType;
    if (type.Kind == tkEnumeration) {
        auto found = std::find(type.EnumNames.begin(), type.EnumNames.end(), Text);
        if (found != type.EnumNames.end()) return found - type.EnumNames.begin();
        std::string names;
        for (const std::string& name : type.EnumNames) names += (names.empty() ? "" : ", ") + name;
        throw EPropertyError(Prop.Name + ": '" + Text + "' is not a value of " + type.Name + " (" + names +
                             ")");
    }
    std::int64_t value = 0;
    const char* end = Text.data() + Text.size();
    auto [last, error] = std::from_chars(Text.data(), end, value);
    if (Text.empty() || error == std::errc::invalid_argument || last != end)
        throw EPropertyError(Prop.Name + ": '" + Text + "' is not a whole number");
    // On overflow from_chars leaves value at 0, which might lie within the range, so the error
    // code has to be tested as well as the limits.
    if (error == std::errc::result_out_of_range || value < type.MinValue || value > type.MaxValue)
        throw EPropertyError(Prop.Name + ": " + Text + " is out of the range of " + type.Name + ", " +
                             std::to_string(type.MinValue) + ".." + std::to_string(type.MaxValue));
    return value;
}

std::string OrdinalToText(const TPropInfo& Prop, std::int64_t Value) {
    const TTypeInfo& type = *Prop.PropType;
    // A value outside the enumeration, set in code, shows as its number.
    if (type.Kind == tkEnumeration && Value >= 0 && Value < static_cast<std::int64_t>(type.EnumNames.size()))
        return type.EnumNames[static_cast<std::size_t>(Value)];
    return std::to_string(Value);
}

// Texts come back as they are, without the quotes a form uses, and an event gives its handler's
// name.
std::string GetPropValue(const TComponent& Component, const std::string& Name) {
    const TPropInfo& prop = FindProp(Component, Name);
    switch (prop.PropType->Kind) {
        case tkInteger:
        case tkEnumeration:
            return OrdinalToText(prop, prop.GetOrd(Component));
        case tkLString:
            return prop.GetStr(Component);
        case tkMethod:
            return Component.HandlerName(prop.Name);
    }
    return {};
}

// The counterpart of GetPropValue: a text is taken literally, so quotes in it become part of the
// value.
void SetPropValue(TComponent& Component, const std::string& Name, const std::string& Value) {
    const TPropInfo& prop = FindProp(Component, Name);
    switch (prop.PropType->Kind) {
        case tkInteger:
        case tkEnumeration:
            prop.SetOrd(Component, OrdinalFromText(prop, Value));
            return;
        case tkLString:
            prop.SetStr(Component, Value);
            return;
        case tkMethod:
            throw EPropertyError(prop.Name + " is an event: it takes a handler, not a value");
    }
}

// Everything is checked before the first setter runs, so a refused name leaves the old handler in
// place.
void SetMethodProp(TComponent& Component, const std::string& Name, const std::string& HandlerName,
                   const TMethodBinder& Binder) {
    const TPropInfo& prop = FindProp(Component, Name);
    if (prop.PropType->Kind != tkMethod) throw EPropertyError(prop.Name + " is not an event");
    // An empty name detaches the event. Handler and name are cleared together, as
    // WriteComponentText refuses a handler without a name.
    if (HandlerName.empty()) {
        prop.SetHandler(Component, {});
        Component.SetHandlerName(prop.Name, "");
        return;
    }
    if (!IsValidIdent(HandlerName))
        throw EPropertyError(prop.Name + ": '" + HandlerName + "' is not a valid handler name");
    std::any handler = Binder.FindHandler(prop, HandlerName);
    if (!handler.has_value() || !prop.AcceptsHandler(handler))
        throw EPropertyError(prop.Name + ": no handler '" + HandlerName + "' of type " + prop.PropType->Name);
    prop.SetHandler(Component, handler);
    Component.SetHandlerName(prop.Name, HandlerName);
}

}  // namespace Ostrel
