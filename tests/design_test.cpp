// What design tools and stored forms see of TQuaybridge: the published
// property list, access by name, and the stored form's writer and reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ostrel/design/stored_form.hpp"
#include "ostrel/design.hpp"

using namespace Ostrel;

namespace {

// Holds TQuaybridge to a fixed table of properties and a fixed stored form, then changes
// properties by name and passes components through WriteComponentText and ReadComponentText. The
// table drives the property list test, while the form is the base text that other tests extend
// just before its closing "end". Tests of refused input write the component out before and after
// the failed call and compare the two texts, which exposes a half-applied change. Events are bound
// by name through a THandlers object whose callbacks log to a vector, so that object has to
// outlive any event bound from it.
struct TExpectedProperty {
    const char* Name;
    const char* Type;
    TTypeKind Kind;
    const char* Field;
    // The setter's name where assignment runs through one, as for Name and Prompt, or the word
    // "field" for the other rows.
    const char* Writer;
    const char* AfterConstruction;  // as GetPropValue shows it
    // Rows that leave this out get false. The four later Boolean settings give true, and for them
    // the list test expects a default of 0, which is False.
    bool HasDefault = false;        // stored only when it differs from it
};

// TComponent's Name, then the twenty of TQuaybridge in publishing order,
// then those added since.
const TExpectedProperty ExpectedProperties[] = {
    {"Name", "string", tkLString, "FName", "SetName", ""},
    {"Application", "string", tkLString, "FProperties.Application", "field", ""},
    {"AppType", "TAppType", tkEnumeration, "FProperties.AppType", "field", "at32bit"},
    {"Environment", "string", tkLString, "FProperties.Environment", "field", ""},
    {"Command", "string", tkLString, "FProperties.Command", "field", ""},
    {"HomeDirectory", "string", tkLString, "FProperties.HomeDirectory", "field", ""},
    {"LogFile", "string", tkLString, "FProperties.LogFile", "field", ""},
    {"Prompt", "string", tkLString, "FProperties.Prompt", "SetPrompt", ""},
    {"AutoTerminate", "Boolean", tkEnumeration, "FProperties.AutoTerminate", "field", "False"},
    {"PipeSize", "TPipeSize", tkEnumeration, "FProperties.PipeSize", "field", "ps128k"},
    {"BufferSize", "TBufferSize", tkEnumeration, "FProperties.BufferSize", "field", "bs1k"},
    {"TimeOutDelay", "TTimeOutDelay", tkInteger, "FProperties.TimeOutDelay", "field", "50"},
    {"Priority", "TThreadPriority", tkEnumeration, "FProperties.Priority", "field", "tpNormal"},
    {"OnStart", "TStartEvent", tkMethod, "FEvents.OnStart", "field", ""},
    {"OnDone", "TDoneEvent", tkMethod, "FEvents.OnDone", "field", ""},
    {"OnLine", "TSendLine", tkMethod, "FEvents.OnLine", "field", ""},
    {"OnError", "TError", tkMethod, "FEvents.OnError", "field", ""},
    {"OnTimeOut", "TTimeOut", tkMethod, "FEvents.OnTimeOut", "field", ""},
    {"OnStatus", "TStatusEvent", tkMethod, "FEvents.OnStatus", "field", ""},
    {"OnPrompt", "TPromptEvent", tkMethod, "FEvents.OnPrompt", "field", ""},
    {"OnPreTerminate", "TPreTerminateEvent", tkMethod, "FEvents.OnPreTerminate", "field", ""},
    {"Terminal", "Boolean", tkEnumeration, "FProperties.Terminal", "field", "False", true},
    {"KeepEmptyLines", "Boolean", tkEnumeration, "FProperties.KeepEmptyLines", "field", "False", true},
    {"InstantPrompt", "Boolean", tkEnumeration, "FProperties.InstantPrompt", "field", "False", true},
    {"TerminalEcho", "Boolean", tkEnumeration, "FProperties.TerminalEcho", "field", "False", true},
    {"OnInputDrained", "TInputDrainedEvent", tkMethod, "FEvents.OnInputDrained", "field", ""},
    {"OnPending", "TPendingEvent", tkMethod, "FEvents.OnPending", "field", ""},
};

// The twelve settings are written even at their initial values, while unassigned events and the
// four settings with a default are absent. Other tests rely on the last four characters being
// "end" and a line feed: they cut them off or search for them to add lines in the right place.
const char* const NewComponentForm =
    "object Console1: TQuaybridge\n"
    "  Application = ''\n"
    "  AppType = at32bit\n"
    "  Environment = ''\n"
    "  Command = ''\n"
    "  HomeDirectory = ''\n"
    "  LogFile = ''\n"
    "  Prompt = ''\n"
    "  AutoTerminate = False\n"
    "  PipeSize = ps128k\n"
    "  BufferSize = bs1k\n"
    "  TimeOutDelay = 50\n"
    "  Priority = tpNormal\n"
    "end\n";

// Every byte value, starting at First, so each text holds them in another
// order.
std::string AllBytes(int First) {
    std::string text;
    // The remainder wraps the sequence round: with First = 255 the text begins with byte 255, goes
    // on with 0 and 1, and ends with 254.
    for (int i = 0; i < 256; ++i) text += static_cast<char>((First + i) % 256);
    return text;
}

// The callbacks capture this object's address, so a copy's table would still log into the first
// object's Calls. Keep one instance in place for as long as its handlers are bound.
struct THandlers {
    std::vector<std::string> Calls;
    THandlerTable Table;

    THandlers() {
        // The event type wrapped round each lambda counts as much as the name. ShowLine is added
        // as a TSendLine, so binding it to OnDone, which wants a TDoneEvent, is refused although
        // the name is in the table.
        Table.Add("ShowLine",
                  TSendLine([this](TObject*, const std::string& l) { Calls.push_back("line " + l); }));
        Table.Add("RunEnded", TDoneEvent([this](TObject*) { Calls.push_back("done"); }));
        Table.Add("KeepGoing", TTimeOut([this](TObject*, bool& kill) {
                      kill = false;
                      Calls.push_back("timeout");
                  }));
    }
};

}  // namespace

TEST(PropertyList, IsTheComponentsNameThenTheTwentyThenTheLaterOnesInPublishingOrder) {
    TQuaybridge component(nullptr);
    std::vector<const TPropInfo*> list = GetPropList(component.ClassType());
    // This has to stop the test on a mismatch, because the loop takes its length from the list but
    // also indexes the table: a longer list would read past the table's end.
    ASSERT_EQ(list.size(), std::size(ExpectedProperties));
    for (std::size_t i = 0; i < list.size(); ++i) {
        const TExpectedProperty& expected = ExpectedProperties[i];
        const TPropInfo& prop = *list[i];
        SCOPED_TRACE(expected.Name);
        EXPECT_EQ(prop.Name, expected.Name);
        EXPECT_EQ(prop.PropType->Name, expected.Type);
        EXPECT_EQ(prop.PropType->Kind, expected.Kind);
        EXPECT_EQ(prop.Field, expected.Field);
        EXPECT_EQ(prop.Writer, expected.Writer);
        EXPECT_TRUE(prop.Stored);
        EXPECT_EQ(prop.Default.has_value(), expected.HasDefault);
        // Properties without a default pass through the fallback of 0; those with one must really
        // hold 0.
        EXPECT_EQ(prop.Default.value_or(0), 0);
        EXPECT_EQ(GetPropValue(component, prop.Name), expected.AfterConstruction);
        if (prop.PropType->Kind == tkMethod) {
            EXPECT_FALSE(prop.IsAssigned(component));
        }
        // Compares addresses, not contents: lookup by name has to return the same record that the
        // list holds.
        EXPECT_EQ(GetPropInfo(component.ClassType(), expected.Name), &prop);
    }
}

TEST(PropertyList, EnumerationValuesAndTheSubrangeBounds) {
    // The component is a temporary that is gone after this statement. The test therefore needs
    // ClassType to refer to a description that outlives the instance.
    const TComponentClass& type = TQuaybridge(nullptr).ClassType();
    // The lambda dereferences the lookup result unchecked, so pass it published names only.
    // GetPropInfo returns null for others, as the PromptLength check at the end of this test
    // shows.
    auto names = [&](const char* prop) { return GetPropInfo(type, prop)->PropType->EnumNames; };
    using Names = std::vector<std::string>;
    EXPECT_EQ(names("AppType"), (Names{"at16bit", "at32bit", "atDontCare"}));
    // The spelling matters down to the capital K in ps96K: the refusal test below expects "ps96k"
    // to be turned down.
    EXPECT_EQ(names("PipeSize"), (Names{"ps1k", "ps2k", "ps4k", "ps8k", "ps16k", "ps32k", "ps64k", "ps96K",
                                        "ps128k", "ps256k"}));
    EXPECT_EQ(names("BufferSize"), (Names{"bs256", "bs512", "bs1k", "bs2k", "bs4k", "bs8k"}));
    EXPECT_EQ(names("AutoTerminate"), (Names{"False", "True"}));
    EXPECT_EQ(names("Priority"), (Names{"tpIdle", "tpLowest", "tpLower", "tpNormal", "tpHigher", "tpHighest",
                                        "tpTimeCritical"}));
    const TTypeInfo& delay = *GetPropInfo(type, "TimeOutDelay")->PropType;
    EXPECT_EQ(delay.MinValue, 10);
    EXPECT_EQ(delay.MaxValue, 10000);
    EXPECT_EQ(GetPropInfo(type, "PromptLength"), nullptr);  // not published
}

TEST(PropertyAccess, SetsAndGetsByNameAsText) {
    TQuaybridge c(nullptr);
    SetPropValue(c, "Prompt", ">>> ");
    EXPECT_EQ(c.GetPrompt(), ">>> ");
    EXPECT_EQ(c.GetPromptLength(), 4);  // through SetPrompt
    SetPropValue(c, "PipeSize", "ps96K");
    EXPECT_EQ(c.GetPipeSize(), ps96K);
    // Both ends of the range are legal. The neighbours 9 and 10001 are among the refused values in
    // the next test.
    SetPropValue(c, "TimeOutDelay", "10");
    SetPropValue(c, "TimeOutDelay", "10000");
    EXPECT_EQ(c.GetTimeOutDelay(), 10000);
    SetPropValue(c, "AutoTerminate", "True");
    EXPECT_TRUE(c.GetAutoTerminate());
    SetPropValue(c, "Name", "Console1");
    EXPECT_EQ(GetPropValue(c, "Name"), "Console1");
}

TEST(PropertyAccess, RefusesValuesThatDoNotFitAndChangesNothing) {
    // The numbers probe the conversion as well as the range. 65546 is 65536 + 10, so cut to 16
    // bits it would pass as a legal 10, and the value of twenty nines does not fit in 64 bits.
    // Names of enumeration values are matched with their case, and an event cannot be set here at
    // all: it needs SetMethodProp and a handler table.
    const struct {
        const char* Property;
        const char* Value;
        // Only a part of the expected message, since the check below uses find. A case can leave
        // out the property name or the end of a long list of values.
        const char* Message;
    } cases[] = {
        {"TimeOutDelay", "9", "TimeOutDelay: 9 is out of the range of TTimeOutDelay, 10..10000"},
        {"TimeOutDelay", "10001", "TimeOutDelay: 10001 is out of the range"},
        {"TimeOutDelay", "65546", "out of the range"},
        {"TimeOutDelay", "99999999999999999999", "out of the range"},
        {"TimeOutDelay", "5x", "TimeOutDelay: '5x' is not a whole number"},
        {"TimeOutDelay", "", "is not a whole number"},
        {"PipeSize", "ps96k", "PipeSize: 'ps96k' is not a value of TPipeSize (ps1k, ps2k"},
        {"AutoTerminate", "true", "'true' is not a value of Boolean (False, True)"},
        {"Nothing", "1", "'Nothing' is not a published property of TQuaybridge"},
        {"PromptLength", "3", "'PromptLength' is not a published property"},
        {"OnLine", "ShowLine", "OnLine is an event"},
        {"Name", "two words", "'two words' is not a valid component name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Property) + " = " + c.Value);
        TQuaybridge component(nullptr);
        // The written form acts as a snapshot, so one string comparison covers all the settings it
        // carries.
        std::string before = WriteComponentText(component);
        try {
            SetPropValue(component, c.Property, c.Value);
            // Reached only when the value was accepted. ADD_FAILURE does not leave the test, so
            // the comparison after the catch still runs and shows what changed.
            ADD_FAILURE() << "accepted";
        } catch (const EPropertyError& e) {
            EXPECT_NE(e.Message().find(c.Message), std::string::npos) << e.Message();
        }
        EXPECT_EQ(WriteComponentText(component), before);
    }
}

TEST(PropertyAccess, EventsBindByHandlerNameThroughTheHostsTable) {
    THandlers handlers;
    TQuaybridge c(nullptr);
    SetMethodProp(c, "OnLine", "ShowLine", handlers.Table);
    EXPECT_EQ(GetPropValue(c, "OnLine"), "ShowLine");
    // Calls the event directly: the name alone would not prove that the handler from the table is
    // behind it.
    c.GetOnLine()(&c, "hello");
    EXPECT_EQ(handlers.Calls, std::vector<std::string>{"line hello"});
    // A handler of another type, or none of that name, is refused.
    EXPECT_THROW(SetMethodProp(c, "OnDone", "ShowLine", handlers.Table), EPropertyError);
    // Both refused bindings must leave the earlier one in place, which the next check confirms by
    // its name.
    EXPECT_THROW(SetMethodProp(c, "OnLine", "Missing", handlers.Table), EPropertyError);
    EXPECT_EQ(GetPropValue(c, "OnLine"), "ShowLine");
    // Assigning in code drops the name with the old handler; an empty name
    // clears the event.
    c.SetOnLine([](TObject*, const std::string&) {});
    // An empty result does not mean the event is unassigned. Here a handler is set but has no
    // name, which is why the clearing check below tests the handler itself.
    EXPECT_EQ(GetPropValue(c, "OnLine"), "");
    // Binds again first, so that the empty name has both a handler and a name to clear.
    SetMethodProp(c, "OnLine", "ShowLine", handlers.Table);
    SetMethodProp(c, "OnLine", "", handlers.Table);
    EXPECT_FALSE(c.GetOnLine());
}

TEST(StoredForm, ANewComponentCarriesEveryOrdinalSetting) {
    TQuaybridge c(nullptr);
    c.SetName("Console1");
    EXPECT_EQ(WriteComponentText(c), NewComponentForm);
}

// Forms written before the later settings read and write back unchanged
// (the form above); the later ones are written only when True, after the
// others, and read back.
TEST(StoredForm, LaterSettingsAreWrittenOnlyWhenTrue) {
    for (const char* name : {"Terminal", "KeepEmptyLines", "InstantPrompt", "TerminalEcho"}) {
        SCOPED_TRACE(name);
        TQuaybridge c(nullptr);
        c.SetName("Console1");
        SetPropValue(c, name, "True");
        const std::string form = WriteComponentText(c);
        std::string expected = NewComponentForm;
        // Searching from the back finds the closing line even if the same characters occur
        // earlier. Inserting there puts the new line after Priority, the last of the base
        // settings.
        expected.insert(expected.rfind("end\n"), std::string("  ") + name + " = True\n");
        EXPECT_EQ(form, expected);
        TQuaybridge copy(nullptr);
        ReadComponentText(form, copy, THandlerTable());
        EXPECT_EQ(GetPropValue(copy, name), "True");
        // Back at its default the setting must vanish from the text, not appear as "= False", or
        // forms without it would no longer match.
        SetPropValue(copy, name, "False");
        EXPECT_EQ(WriteComponentText(copy), NewComponentForm);
    }
    TQuaybridge both(nullptr);
    both.SetTerminal(true);
    both.SetKeepEmptyLines(true);
    both.SetInstantPrompt(true);
    both.SetTerminalEcho(true);
    const std::string form = WriteComponentText(both);
    // This component has no name, so its object line differs from the base form. Only the tail is
    // compared: the four lines must follow one another in publishing order directly before "end".
    EXPECT_NE(form.find("  Terminal = True\n  KeepEmptyLines = True\n  InstantPrompt = True\n"
                        "  TerminalEcho = True\nend\n"),
              std::string::npos);
}

TEST(StoredForm, WriteReadWriteGivesTheSameTextForEveryByteValue) {
    THandlers handlers;
    TQuaybridge source(nullptr);
    source.SetName("Console_2");
    source.SetApplication(AllBytes(0));
    // The length is given because the text contains zero bytes; built from the bare literal it
    // would stop after "A=1". Counted out: 3 characters, a zero, the 5 of B='2', and two zeros
    // make 11.
    source.SetEnvironment(std::string("A=1\0B='2'\0\0", 11));
    source.SetCommand(AllBytes(39));  // starts with a quote
    source.SetHomeDirectory(AllBytes(13));
    source.SetLogFile(AllBytes(255));
    // Starts with a line feed and ends with two quotes, which the stored form has to double. The
    // length is 256 + 2 = 258, checked on the copy below.
    source.SetPrompt(AllBytes(10) + "''");
    source.SetAppType(atDontCare);
    source.SetAutoTerminate(true);
    source.SetPipeSize(ps256k);
    source.SetBufferSize(bs8k);
    source.SetTimeOutDelay(10000);
    source.SetPriority(tpTimeCritical);
    source.SetInstantPrompt(true);
    SetMethodProp(source, "OnLine", "ShowLine", handlers.Table);
    SetMethodProp(source, "OnDone", "RunEnded", handlers.Table);
    SetMethodProp(source, "OnTimeOut", "KeepGoing", handlers.Table);

    // The line count expected next is the object line, the twelve settings, InstantPrompt because
    // it is True, the three bound events and "end": 18 in all.
    const std::string form = WriteComponentText(source);
    // One line per property: no byte of a text breaks a line.
    EXPECT_EQ(std::count(form.begin(), form.end(), '\n'), 1 + 12 + 1 + 3 + 1);
    TQuaybridge copy(nullptr);
    ReadComponentText(form, copy, handlers.Table);
    EXPECT_EQ(WriteComponentText(copy), form);
    // Equal texts would not reveal a value that the writer drops both times, so the values are
    // also compared one by one, with the property's name in the failure message.
    for (const TPropInfo* prop : GetPropList(copy.ClassType()))
        EXPECT_EQ(GetPropValue(copy, prop->Name), GetPropValue(source, prop->Name)) << prop->Name;
    EXPECT_EQ(copy.GetPromptLength(), 258);

    // The events of the copy must be callable, not merely named. Source and copy are bound from
    // the same table, so these calls log to the one vector in handlers.
    bool kill = true;
    copy.GetOnTimeOut()(&copy, kill);
    copy.GetOnLine()(&copy, "x");
    copy.GetOnDone()(&copy);
    EXPECT_EQ(handlers.Calls, (std::vector<std::string>{"timeout", "line x", "done"}));
}

TEST(StoredForm, LaterEventsAreWrittenOnlyWhenAssigned) {
    // Forms written before the events existed read and write back
    // unchanged; one whose handlers are assigned carries them, after the
    // others.
    THandlers handlers;
    handlers.Table.Add("WriteMore",
                       TInputDrainedEvent([&handlers](TObject*) { handlers.Calls.push_back("drained"); }));
    handlers.Table.Add("ShowPending", TPendingEvent([&handlers](TObject*, const std::string& T) {
                           handlers.Calls.push_back("pending " + T);
                       }));
    // Cuts the four characters of the closing line, adds two events and closes the form again.
    // OnDone comes before OnLine because that is their publishing order.
    const std::string before = std::string(NewComponentForm, std::strlen(NewComponentForm) - 4) +
                               "  OnDone = RunEnded\n  OnLine = ShowLine\nend\n";
    TQuaybridge old(nullptr);
    ReadComponentText(before, old, handlers.Table);
    EXPECT_EQ(WriteComponentText(old), before);
    EXPECT_FALSE(old.GetOnInputDrained());

    EXPECT_FALSE(old.GetOnPending());

    // Bound in the reverse of publishing order on purpose of the check below: OnInputDrained must
    // still be written first, so the order of binding has no influence on the text.
    SetMethodProp(old, "OnPending", "ShowPending", handlers.Table);
    SetMethodProp(old, "OnInputDrained", "WriteMore", handlers.Table);
    const std::string after = WriteComponentText(old);
    EXPECT_EQ(after, std::string(before, 0, before.size() - 4) +
                         "  OnInputDrained = WriteMore\n  OnPending = ShowPending\nend\n");
    TQuaybridge copy(nullptr);
    ReadComponentText(after, copy, handlers.Table);
    EXPECT_EQ(WriteComponentText(copy), after);
    copy.GetOnInputDrained()(&copy);
    copy.GetOnPending()(&copy, "? ");
    EXPECT_EQ(handlers.Calls, (std::vector<std::string>{"drained", "pending ? "}));
}

TEST(StoredForm, TextsAreQuotedReadably) {
    EXPECT_EQ(QuoteText(""), "''");
    EXPECT_EQ(QuoteText("it's"), "'it''s'");
    // Zero bytes stand outside the quotes as #0, and quoted and coded pieces join without a
    // separator. The explicit length of 9 keeps the two zeros at the end.
    EXPECT_EQ(QuoteText(std::string("A=1\0B=2\0\0", 9)), "'A=1'#0'B=2'#0#0");
    // The last byte must come out as 255. Where char is signed it holds -1, so it has to be read
    // as unsigned before it is printed.
    EXPECT_EQ(QuoteText("\r\nx\xff"), "#13#10'x'#255");
    EXPECT_EQ(TextFromValue("#13#10'x'#255"), "\r\nx\xff");
}

TEST(StoredForm, ReadsHandEditedForms) {
    TQuaybridge c(nullptr);
    // Accepts CR LF line ends, blank lines, tabs and free spacing around the colon and the equals
    // sign. "0010" is read as decimal 10; taken as octal it would be 8 and fall below the lower
    // bound of 10.
    ReadComponentText(
        "\r\n  object   Shell :TQuaybridge\r\n\r\n\tCommand='sh -i'  \r\n"
        "TimeOutDelay = 0010\r\n  Prompt = '$ '\r\nend\r\n\r\n",
        c, THandlerTable());
    EXPECT_EQ(c.GetName(), "Shell");
    EXPECT_EQ(c.GetCommand(), "sh -i");
    EXPECT_EQ(c.GetTimeOutDelay(), 10);
    EXPECT_EQ(c.GetPromptLength(), 2);
    // What the form leaves out keeps its value.
    EXPECT_EQ(c.GetPipeSize(), ps128k);
    // An object line with a class but no name is legal and clears the name, unlike a property left
    // out, which keeps its value. The closing "end" also needs no line break after it.
    ReadComponentText("object TQuaybridge\nend", c, THandlerTable());
    EXPECT_EQ(c.GetName(), "");
    EXPECT_EQ(c.GetCommand(), "sh -i");
}

TEST(StoredForm, RefusesDamagedFormsAndLeavesTheComponentAsItWas) {
    const struct {
        const char* Body;  // the lines between the object line and "end"
        const char* Message;
    } cases[] = {
        {"  Colour = clRed\n", "line 3: 'Colour' is not a published property of TQuaybridge"},
        {"  PipeSize = ps3k\n", "line 3: PipeSize: 'ps3k' is not a value of TPipeSize"},
        {"  AppType = 1\n", "line 3: AppType: '1' is not a value of TAppType"},
        {"  AutoTerminate = Yes\n", "line 3: AutoTerminate: 'Yes' is not a value of Boolean"},
        {"  TimeOutDelay = 9\n", "line 3: TimeOutDelay: 9 is out of the range of TTimeOutDelay, 10..10000"},
        {"  TimeOutDelay = 10001\n", "line 3: TimeOutDelay: 10001 is out of the range"},
        {"  TimeOutDelay = -50\n", "line 3: TimeOutDelay: -50 is out of the range"},
        {"  TimeOutDelay = 'fifty'\n", "line 3: TimeOutDelay: ''fifty'' is not a whole number"},
        {"  Prompt = '>>> \n", "line 3: unterminated text"},
        {"  Prompt = 'a'#\n", "line 3: expected a character code after #"},
        {"  Prompt = #256\n", "line 3: character code #256... is out of range 0..255"},
        {"  Prompt = >>>\n", "line 3: expected a text in quotes"},
        {"  Prompt = 'a' 'b'\n", "line 3: expected a text in quotes, found ' 'b''"},
        {"  Prompt\n", "line 3: expected 'Property = value'"},
        {"  Prompt = 'a'\n  Prompt = 'b'\n", "line 4: Prompt is given twice (first on line 3)"},
        {"  Name = 'Other'\n", "line 3: the name is given in the object line"},
        {"  OnLine = Missing\n", "line 3: OnLine: no handler 'Missing' of type TSendLine"},
        {"  OnDone = ShowLine\n", "line 3: OnDone: no handler 'ShowLine' of type TDoneEvent"},
        {"  OnLine = 'ShowLine'\n", "line 3: OnLine: ''ShowLine'' is not a valid handler name"},
        {"  object Inner: TQuaybridge\n  end\n", "line 3: a form holds one component"},
    };
    THandlers handlers;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Body);
        TQuaybridge component(nullptr);
        component.SetName("Before");
        component.SetCommand("kept");
        component.SetPipeSize(ps1k);
        // The bound event belongs to the state at stake: a failed read that cleared or replaced it
        // would change the text compared at the end.
        SetMethodProp(component, "OnLine", "ShowLine", handlers.Table);
        const std::string before = WriteComponentText(component);
        // A good line comes first: nothing of it may stay behind either.
        std::string form =
            std::string("object Console1: TQuaybridge\n  Command = 'changed'\n") + c.Body + "end\n";
        try {
            ReadComponentText(form, component, handlers.Table);
            ADD_FAILURE() << "accepted";
        } catch (const EReadError& e) {
            // The message starts with the line number, followed for a bad value by the property
            // and the same wording that SetPropValue uses.
            EXPECT_NE(e.Message().find(c.Message), std::string::npos) << e.Message();
        }
        EXPECT_EQ(WriteComponentText(component), before);
    }
}

TEST(StoredForm, RefusesFormsThatDoNotFitTheComponent) {
    const struct {
        const char* Form;
        const char* Message;
    } cases[] = {
        {"", "line 1: the form is empty"},
        {"\n\n", "line 1: the form is empty"},
        {"object Console1: TButton\nend\n", "line 1: the form holds a TButton, not a TQuaybridge"},
        {"obj Console1: TQuaybridge\nend\n", "line 1: expected 'object Name: Class'"},
        {"object Console 1: TQuaybridge\nend\n", "line 1: 'Console 1' is not a valid component name"},
        {"object Console1: TQuaybridge\n  Command = 'x'\n", "line 2: the form ends without 'end'"},
        {"object Console1: TQuaybridge\nend\nend\n", "line 3: text after the form's 'end'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Form);
        TQuaybridge component(nullptr);
        const std::string before = WriteComponentText(component);
        try {
            ReadComponentText(c.Form, component, THandlerTable());
            ADD_FAILURE() << "accepted";
        } catch (const EReadError& e) {
            EXPECT_NE(e.Message().find(c.Message), std::string::npos) << e.Message();
        }
        // Matters above all for the form without "end": its Command line is valid, but the fault
        // appears only after it, so the value must not have reached the component.
        EXPECT_EQ(WriteComponentText(component), before);
    }
}

TEST(StoredForm, AHandlerWithoutANameCannotBeStored) {
    TQuaybridge c(nullptr);
    c.SetOnError([](TObject*, const std::string&) {});
    try {
        // The writer must throw here instead of leaving the event out, since a form without it
        // would silently lose the handler.
        WriteComponentText(c);
        ADD_FAILURE() << "written";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message(), "OnError has a handler without a name, which a form cannot hold");
    }
    // Clears the event, so the invalid name set next is the only thing left for the writer to
    // refuse.
    c.SetOnError(nullptr);
    c.SetName("not valid");
    EXPECT_THROW(WriteComponentText(c), EWriteError);
}

TEST(StoredForm, CreatesAComponentOfTheRegisteredClassTheFormNames) {
    // Creation looks the class up by the name in the form, so the class has to be registered
    // before the first call.
    Register();
    std::unique_ptr<TComponent> made = CreateComponentFromText(NewComponentForm, THandlerTable());
    // Fails for a null result as well as for a wrong class, and stops the test before made is
    // dereferenced.
    ASSERT_NE(dynamic_cast<TQuaybridge*>(made.get()), nullptr);
    EXPECT_EQ(made->GetName(), "Console1");
    EXPECT_EQ(WriteComponentText(*made), NewComponentForm);
    try {
        CreateComponentFromText("object X: TUnknown\nend\n", THandlerTable());
        ADD_FAILURE() << "created";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "line 1: no class named TUnknown is registered");
    }
}
