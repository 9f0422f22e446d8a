/*
 * Builds the table through which code that knows only TComponent can create a TQuaybridge and read
 * or write its properties and events by name. Small templates turn pairs of getter and setter
 * member pointers into type-neutral accessors: strings for text, 64-bit ordinals for enumerations,
 * Booleans and the delay, and std::any for event handlers. Each accessor casts the component back
 * to TQuaybridge and calls the member. The type records above the table describe the values, and
 * ClassType leads from an instance to the finished record.
 */
#include "component/quaybridge_class.hpp"

#include "ostrel/quaybridge.hpp"

namespace Ostrel {

namespace {

// Wraps a handler that does nothing in a std::any. The generic lambda takes whatever arguments the
// event passes and leaves them alone, so for TTimeOut the Kill flag keeps the value it came with.
template <typename Event>
std::any Placeholder() {
    // The conversion to Event matters: std::any_cast matches the exact stored type, so a bare
    // lambda in the std::any would not be recognised as a handler.
    return Event([](auto&&...) {});
}

// The names stand in ordinal order from the low bound to the high one, so a new enumerator needs
// its name at the same position here.
const TTypeInfo AppTypeInfo{
    tkEnumeration, "TAppType", at16bit, atDontCare, {"at16bit", "at32bit", "atDontCare"}, nullptr};
// Ten names for ordinals 0 to 9: ps96K, with its capital K, is 7, and the constructor's ps128k is
// 8.
const TTypeInfo PipeSizeInfo{
    tkEnumeration,
    "TPipeSize",
    ps1k,
    ps256k,
    {"ps1k", "ps2k", "ps4k", "ps8k", "ps16k", "ps32k", "ps64k", "ps96K", "ps128k", "ps256k"},
    nullptr};
// Ordinals 0 to 5; the constructor's bs1k is 2, which selects 1024 in BufferSizes.
const TTypeInfo BufferSizeInfo{
    tkEnumeration, "TBufferSize", bs256, bs8k, {"bs256", "bs512", "bs1k", "bs2k", "bs4k", "bs8k"}, nullptr};
// The bounds 10 and 10000 are only described here; the accessors built for the property do not
// apply them.
const TTypeInfo TimeOutDelayInfo{tkInteger, "TTimeOutDelay", TimeOutDelayMin, TimeOutDelayMax, {}, nullptr};
// Events have no ordinal range and no value names, hence the zeros and the empty list; what they
// carry instead is the function that makes a placeholder handler.
const TTypeInfo StartEventInfo{tkMethod, "TStartEvent", 0, 0, {}, Placeholder<TStartEvent>};
const TTypeInfo DoneEventInfo{tkMethod, "TDoneEvent", 0, 0, {}, Placeholder<TDoneEvent>};
const TTypeInfo SendLineInfo{tkMethod, "TSendLine", 0, 0, {}, Placeholder<TSendLine>};
const TTypeInfo ErrorInfo{tkMethod, "TError", 0, 0, {}, Placeholder<TError>};
const TTypeInfo TimeOutInfo{tkMethod, "TTimeOut", 0, 0, {}, Placeholder<TTimeOut>};
const TTypeInfo StatusEventInfo{tkMethod, "TStatusEvent", 0, 0, {}, Placeholder<TStatusEvent>};
const TTypeInfo PromptEventInfo{tkMethod, "TPromptEvent", 0, 0, {}, Placeholder<TPromptEvent>};
const TTypeInfo PreTerminateEventInfo{tkMethod, "TPreTerminateEvent",           0, 0,
                                      {},       Placeholder<TPreTerminateEvent>};
const TTypeInfo InputDrainedEventInfo{tkMethod, "TInputDrainedEvent",           0, 0,
                                      {},       Placeholder<TInputDrainedEvent>};
const TTypeInfo PendingEventInfo{tkMethod, "TPendingEvent", 0, 0, {}, Placeholder<TPendingEvent>};

// The cast is unchecked, so an accessor may only be given a component that really is a
// TQuaybridge, which holds when its record was obtained from that component's ClassType.
const TQuaybridge& Self(const TComponent& Component) { return static_cast<const TQuaybridge&>(Component); }
TQuaybridge& Self(TComponent& Component) { return static_cast<TQuaybridge&>(Component); }

// Fills in what the kinds of property share; the callers add the accessors. Type is kept by
// address, so it must be an object that lives as long as the table, never a temporary. Field and
// Writer are descriptive text: values still travel through the accessors, even where Writer says
// "field".
TPropInfo Property(const char* Name, const TTypeInfo& Type, const char* Field, const char* Writer = "field") {
    TPropInfo prop;
    prop.Name = Name;
    prop.PropType = &Type;
    prop.Field = Field;
    prop.Writer = Writer;
    return prop;
}

// Get and Set are template arguments, so the lambdas below need no captures and each property gets
// accessors of its own.
template <auto Get, auto Set>
TPropInfo TextProperty(const char* Name, const char* Field, const char* Writer = "field") {
    TPropInfo prop = Property(Name, StringTypeInfo, Field, Writer);
    prop.GetStr = [](const TComponent& c) { return (Self(c).*Get)(); };
    // Going through the setter keeps dependent state right: SetPrompt also renews PromptLength, so
    // a prompt of "ok>" sets it to 3.
    prop.SetStr = [](TComponent& c, const std::string& v) { (Self(c).*Set)(v); };
    return prop;
}

// Enumerations, Boolean and the subrange: their values travel as ordinals.
template <typename T, auto Get, auto Set>
TPropInfo OrdinalProperty(const char* Name, const TTypeInfo& Type, const char* Field) {
    TPropInfo prop = Property(Name, Type, Field);
    // Widens the value to its ordinal: true becomes 1, tpNormal becomes 3 and a delay of 50 stays
    // 50.
    prop.GetOrd = [](const TComponent& c) { return static_cast<std::int64_t>((Self(c).*Get)()); };
    // The cast back to T tests nothing, so v has to be in range already; as a 16-bit
    // TTimeOutDelay, 65546 would arrive as 10.
    prop.SetOrd = [](TComponent& c, std::int64_t v) { (Self(c).*Set)(static_cast<T>(v)); };
    return prop;
}

// A setting that forms written without it lack: stored only when it
// differs from its value after construction, so those forms read and write
// back unchanged.
template <auto Get, auto Set>
TPropInfo LaterBooleanProperty(const char* Name, const char* Field) {
    TPropInfo prop = OrdinalProperty<bool, Get, Set>(Name, BooleanTypeInfo, Field);
    // Must agree with the value after construction, which is false for these settings:
    // TConsoleProperties initialises them so and the constructor leaves them alone.
    prop.Default = 0;
    return prop;
}

// Event is the std::function type that handlers must have inside the std::any. Aliases with the
// same signature are one type, so a TSendLine handler also passes for TError or TPromptEvent, but
// not for TTimeOut, whose second argument is a bool reference.
template <typename Event, auto Get, auto Set>
TPropInfo EventProperty(const char* Name, const TTypeInfo& Type, const char* Field) {
    TPropInfo prop = Property(Name, Type, Field);
    // An empty std::function converts to false, so a cleared event counts as unassigned.
    prop.IsAssigned = [](const TComponent& c) { return static_cast<bool>((Self(c).*Get)()); };
    // The pointer form of any_cast yields null on a mismatch instead of throwing. An empty
    // std::any is therefore not accepted here, although SetHandler takes one as the request to
    // clear the event.
    prop.AcceptsHandler = [](const std::any& h) { return std::any_cast<Event>(&h) != nullptr; };
    // Without a value, the event gets an empty Event and is cleared. A value of another type makes
    // any_cast throw std::bad_any_cast before the setter is called, so the old handler stays.
    prop.SetHandler = [](TComponent& c, const std::any& h) {
        (Self(c).*Set)(h.has_value() ? std::any_cast<Event>(h) : Event());
    };
    return prop;
}

// The address of a constructor cannot be taken, so the record holds this function instead.
TComponent* CreateQuaybridge(TComponent* AOwner) { return new TQuaybridge(AOwner); }

using Q = TQuaybridge;

}  // namespace

// The extern declaration in the header gives this constant external linkage; without it, a const
// at namespace scope would be private to its source file. The compiler checks the member pointers
// of an entry but not its strings, so renaming a field or a property means changing the text by
// hand.
const TComponentClass QuaybridgeClass{
    "TQuaybridge",
    CreateQuaybridge,
    &ComponentClassInfo,
    {
        TextProperty<&Q::GetApplication, &Q::SetApplication>("Application", "FProperties.Application"),
        OrdinalProperty<TAppType, &Q::GetAppType, &Q::SetAppType>("AppType", AppTypeInfo,
                                                                  "FProperties.AppType"),
        TextProperty<&Q::GetEnvironment, &Q::SetEnvironment>("Environment", "FProperties.Environment"),
        TextProperty<&Q::GetCommand, &Q::SetCommand>("Command", "FProperties.Command"),
        TextProperty<&Q::GetHomeDirectory, &Q::SetHomeDirectory>("HomeDirectory",
                                                                 "FProperties.HomeDirectory"),
        TextProperty<&Q::GetLogFile, &Q::SetLogFile>("LogFile", "FProperties.LogFile"),
        TextProperty<&Q::GetPrompt, &Q::SetPrompt>("Prompt", "FProperties.Prompt", "SetPrompt"),
        OrdinalProperty<bool, &Q::GetAutoTerminate, &Q::SetAutoTerminate>("AutoTerminate", BooleanTypeInfo,
                                                                          "FProperties.AutoTerminate"),
        OrdinalProperty<TPipeSize, &Q::GetPipeSize, &Q::SetPipeSize>("PipeSize", PipeSizeInfo,
                                                                     "FProperties.PipeSize"),
        OrdinalProperty<TBufferSize, &Q::GetBufferSize, &Q::SetBufferSize>("BufferSize", BufferSizeInfo,
                                                                           "FProperties.BufferSize"),
        OrdinalProperty<TTimeOutDelay, &Q::GetTimeOutDelay, &Q::SetTimeOutDelay>(
            "TimeOutDelay", TimeOutDelayInfo, "FProperties.TimeOutDelay"),
        OrdinalProperty<TThreadPriority, &Q::GetPriority, &Q::SetPriority>("Priority", ThreadPriorityTypeInfo,
                                                                           "FProperties.Priority"),
        EventProperty<TStartEvent, &Q::GetOnStart, &Q::SetOnStart>("OnStart", StartEventInfo,
                                                                   "FEvents.OnStart"),
        EventProperty<TDoneEvent, &Q::GetOnDone, &Q::SetOnDone>("OnDone", DoneEventInfo, "FEvents.OnDone"),
        EventProperty<TSendLine, &Q::GetOnLine, &Q::SetOnLine>("OnLine", SendLineInfo, "FEvents.OnLine"),
        EventProperty<TError, &Q::GetOnError, &Q::SetOnError>("OnError", ErrorInfo, "FEvents.OnError"),
        EventProperty<TTimeOut, &Q::GetOnTimeOut, &Q::SetOnTimeOut>("OnTimeOut", TimeOutInfo,
                                                                    "FEvents.OnTimeOut"),
        EventProperty<TStatusEvent, &Q::GetOnStatus, &Q::SetOnStatus>("OnStatus", StatusEventInfo,
                                                                      "FEvents.OnStatus"),
        EventProperty<TPromptEvent, &Q::GetOnPrompt, &Q::SetOnPrompt>("OnPrompt", PromptEventInfo,
                                                                      "FEvents.OnPrompt"),
        EventProperty<TPreTerminateEvent, &Q::GetOnPreTerminate, &Q::SetOnPreTerminate>(
            "OnPreTerminate", PreTerminateEventInfo, "FEvents.OnPreTerminate"),
        LaterBooleanProperty<&Q::GetTerminal, &Q::SetTerminal>("Terminal", "FProperties.Terminal"),
        LaterBooleanProperty<&Q::GetKeepEmptyLines, &Q::SetKeepEmptyLines>("KeepEmptyLines",
                                                                           "FProperties.KeepEmptyLines"),
        LaterBooleanProperty<&Q::GetInstantPrompt, &Q::SetInstantPrompt>("InstantPrompt",
                                                                         "FProperties.InstantPrompt"),
        LaterBooleanProperty<&Q::GetTerminalEcho, &Q::SetTerminalEcho>("TerminalEcho",
                                                                       "FProperties.TerminalEcho"),
        // Events that forms written without them lack; like every event,
        // stored only when assigned, so those forms read back unchanged.
        EventProperty<TInputDrainedEvent, &Q::GetOnInputDrained, &Q::SetOnInputDrained>(
            "OnInputDrained", InputDrainedEventInfo, "FEvents.OnInputDrained"),
        EventProperty<TPendingEvent, &Q::GetOnPending, &Q::SetOnPending>("OnPending", PendingEventInfo,
                                                                         "FEvents.OnPending"),
    }};

// Being virtual, this finds the full property list through a plain TComponent reference; all
// instances share the one record.
const TComponentClass& TQuaybridge::ClassType() const { return QuaybridgeClass; }

}  // namespace Ostrel
