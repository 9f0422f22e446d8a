/*
 * Turns a component into form text and back: an object line, one "Property = value" line for each
 * stored property, and "end". Reading runs in two phases. ParseForm checks the whole text and
 * converts each value into a TParsedForm without touching a component, and ApplyForm then sets the
 * values. Errors found on the way carry the number of the line at fault. QuoteText and
 * TextFromValue are the two halves of the text notation and must be changed together.
 */
#include "ostrel/design/stored_form.hpp"

#include <algorithm>
#include <any>
#include <vector>

#include "ostrel/design/palette.hpp"

namespace Ostrel {

namespace {

// Limited to ASCII, so the bytes of UTF-8 letters are written as codes and the form text itself
// stays plain ASCII.
bool IsPrintable(unsigned char c) { return c >= 0x20 && c <= 0x7e; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Text of blanks alone gives an empty string, as first then meets last.
std::string Trim(const std::string& Text) {
    std::size_t first = 0;
    std::size_t last = Text.size();
    while (first < last && IsBlank(Text[first])) ++first;
    while (last > first && IsBlank(Text[last - 1])) --last;
    return Text.substr(first, last - first);
}

struct TFormLine {
    int Number;
    std::string Text;  // without its line end and surrounding blanks
};

std::vector<TFormLine> SplitLines(const std::string& Text) {
    std::vector<TFormLine> lines;
    std::size_t start = 0;
    int number = 1;
    while (start < Text.size()) {
        std::size_t end = Text.find('\n', start);
        if (end == std::string::npos) end = Text.size();
        std::string line = Text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back({number++, Trim(line)});
        start = end + 1;
    }
    return lines;
}

[[noreturn]] void Fail(int Line, const std::string& Message) {
    throw EReadError("line " + std::to_string(Line) + ": " + Message);
}

// One property line, checked and converted, waiting to be applied.
struct TAssignment {
    const TPropInfo* Prop = nullptr;
    int Line = 0;
    std::int64_t Ordinal = 0;
    std::string Text;  // tkLString: the text; tkMethod: the handler's name
    std::any Handler;
};

// The whole form, checked: applying it can no longer fail.
struct TParsedForm {
    std::string ClassName;
    std::string Name;
    int HeaderLine = 0;
    std::vector<TAssignment> Assignments;
};

// Accepts "object Name: Class" and "object Class". In the second form the name stays empty, while
// a colon with nothing before it is refused.
void ParseHeader(const TFormLine& Line, TParsedForm& Form) {
    const std::string keyword = "object";
    const std::string& text = Line.Text;
    // A blank must follow the keyword, so "objects" is not taken for it.
    if (text.compare(0, keyword.size(), keyword) != 0 || text.size() == keyword.size() ||
        !IsBlank(text[keyword.size()]))
        Fail(Line.Number, "expected 'object Name: Class'");
    std::string rest = Trim(text.substr(keyword.size()));
    std::size_t colon = rest.find(':');
    if (colon == std::string::npos) {
        Form.ClassName = rest;
    } else {
        Form.Name = Trim(rest.substr(0, colon));
        Form.ClassName = Trim(rest.substr(colon + 1));
        if (!IsValidIdent(Form.Name)) Fail(Line.Number, "'" + Form.Name + "' is not a valid component name");
    }
    if (!IsValidIdent(Form.ClassName)) Fail(Line.Number, "expected 'object Name: Class'");
    Form.HeaderLine = Line.Number;
}

// Checks one line against the class and converts its value according to the property's kind. The
// handler is looked up here as well, so that an unknown one is reported before the component
// changes.
TAssignment ParseAssignment(const TFormLine& Line, const TComponentClass& Class,
                            const TMethodBinder& Binder) {
    // The first equals sign splits the line, so a value such as 'a=b' keeps its own.
    std::size_t equals = Line.Text.find('=');
    if (equals == std::string::npos) Fail(Line.Number, "expected 'Property = value'");
    std::string name = Trim(Line.Text.substr(0, equals));
    std::string value = Trim(Line.Text.substr(equals + 1));
    const TPropInfo* prop = GetPropInfo(Class, name);
    if (!prop) Fail(Line.Number, "'" + name + "' is not a published property of " + Class.ClassName);
    if (!prop->Stored) Fail(Line.Number, prop->Name + " is not stored");
    TAssignment assignment;
    assignment.Prop = prop;
    assignment.Line = Line.Number;
    try {
        switch (prop->PropType->Kind) {
            case tkInteger:
            case tkEnumeration:
                assignment.Ordinal = OrdinalFromText(*prop, value);
                break;
            case tkLString:
                assignment.Text = TextFromValue(value);
                break;
            case tkMethod:
                if (!IsValidIdent(value))
                    throw EPropertyError(prop->Name + ": '" + value + "' is not a valid handler name");
                assignment.Text = value;
                assignment.Handler = Binder.FindHandler(*prop, value);
                // The binder's answer is checked again, because a binder other than THandlerTable
                // may return a handler of another type.
                if (!assignment.Handler.has_value() || !prop->AcceptsHandler(assignment.Handler))
                    throw EPropertyError(prop->Name + ": no handler '" + value + "' of type " +
                                         prop->PropType->Name);
                break;
        }
    } catch (const EPropertyError& e) {
        // The converters know nothing of lines, so their errors are rethrown here with the number
        // in front.
        Fail(Line.Number, e.Message());
    }
    return assignment;
}

// With a Class, the text must name exactly that class; a descendant is refused too. With nullptr,
// the class is looked up on the palette by the name in the object line.
TParsedForm ParseForm(const std::string& Text, const TComponentClass* Class, const TMethodBinder& Binder) {
    std::vector<TFormLine> lines = SplitLines(Text);
    auto line = std::find_if(lines.begin(), lines.end(), [](const TFormLine& l) { return !l.Text.empty(); });
    if (line == lines.end()) throw EReadError("line 1: the form is empty");
    TParsedForm form;
    ParseHeader(*line, form);
    if (!Class) Class = FindComponentClass(form.ClassName);
    if (!Class) Fail(line->Number, "no class named " + form.ClassName + " is registered");
    if (form.ClassName != Class->ClassName)
        Fail(line->Number, "the form holds a " + form.ClassName + ", not a " + Class->ClassName);

    bool ended = false;
    // The loop leaves with line still on "end", which the check for trailing text below relies on.
    for (++line; line != lines.end() && !ended; ++line) {
        if (line->Text.empty()) continue;
        if (line->Text == "end") {
            ended = true;
            break;
        }
        // Tested before ParseAssignment, which would complain only of a missing equals sign.
        if (line->Text.compare(0, 7, "object ") == 0)
            Fail(line->Number, "a form holds one component; nested objects are not supported");
        TAssignment assignment = ParseAssignment(*line, *Class, Binder);
        if (assignment.Prop->Name == "Name") Fail(line->Number, "the name is given in the object line");
        // Comparing pointers is enough: GetPropInfo returns the address of the property inside its
        // class description, the same one for each lookup of a name.
        for (const TAssignment& earlier : form.Assignments)
            if (earlier.Prop == assignment.Prop)
                Fail(line->Number, assignment.Prop->Name + " is given twice (first on line " +
                                       std::to_string(earlier.Line) + ")");
        form.Assignments.push_back(std::move(assignment));
    }
    if (!ended) Fail(lines.empty() ? 1 : lines.back().Number, "the form ends without 'end'");
    for (++line; line != lines.end(); ++line)
        if (!line->Text.empty()) Fail(line->Number, "text after the form's 'end'");
    return form;
}

// Sets the name, then the properties in the order of the text. An object line without a name
// clears the component's name, while properties the text leaves out keep the values they had.
void ApplyForm(const TParsedForm& Form, TComponent& Component) {
    Component.SetName(Form.Name);
    for (const TAssignment& assignment : Form.Assignments) {
        const TPropInfo& prop = *assignment.Prop;
        switch (prop.PropType->Kind) {
            case tkInteger:
            case tkEnumeration:
                prop.SetOrd(Component, assignment.Ordinal);
                break;
            case tkLString:
                prop.SetStr(Component, assignment.Text);
                break;
            case tkMethod:
                prop.SetHandler(Component, assignment.Handler);
                // The name is kept beside the handler because WriteComponentText can write only
                // the name.
                Component.SetHandlerName(prop.Name, assignment.Text);
                break;
        }
    }
}

}  // namespace

// Printable runs go in quotes with inner quotes doubled, and other bytes as # and their decimal
// code. The text it's followed by a line feed becomes 'it''s'#10. No line end reaches the output,
// which keeps each property on one line.
std::string QuoteText(const std::string& Text) {
    if (Text.empty()) return "''";
    std::string out;
    bool quoted = false;
    for (char c : Text) {
        // Without the cast, bytes above 127 could come out as negative codes where char is signed.
        auto byte = static_cast<unsigned char>(c);
        if (IsPrintable(byte)) {
            if (!quoted) out += '\'';
            quoted = true;
            out += c;
            if (c == '\'') out += '\'';
        } else {
            if (quoted) out += '\'';
            quoted = false;
            out += '#' + std::to_string(byte);
        }
    }
    if (quoted) out += '\'';
    return out;
}

// Reads quoted runs and character codes in any sequence and joins them: 'a'#10'b' gives three
// characters. An empty value is an error, since an empty text is written as ''.
std::string TextFromValue(const std::string& Value) {
    if (Value.empty()) throw EPropertyError("expected a text in quotes");
    std::string text;
    std::size_t i = 0;
    while (i < Value.size()) {
        if (Value[i] == '\'') {
            ++i;
            for (;;) {
                if (i >= Value.size()) throw EPropertyError("unterminated text");
                if (Value[i] == '\'') {
                    // Two quotes in a row stand for one inside the text; a single one ends the
                    // run.
                    if (i + 1 < Value.size() && Value[i + 1] == '\'') {
                        text += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += Value[i++];
            }
        } else if (Value[i] == '#') {
            ++i;
            std::size_t digits = i;
            int code = 0;
            // Stops at the first code above 255, so a long row of digits can't overflow the int:
            // #99999 is given up at 999.
            while (i < Value.size() && Value[i] >= '0' && Value[i] <= '9' && code <= 255)
                code = code * 10 + (Value[i++] - '0');
            if (i == digits) throw EPropertyError("expected a character code after #");
            if (code > 255)
                throw EPropertyError("character code #" + Value.substr(digits, i - digits) +
                                     "... is out of range 0..255");
            text += static_cast<char>(code);
        } else {
            throw EPropertyError("expected a text in quotes, found '" + Value.substr(i) + "'");
        }
    }
    return text;
}

// Produces text that leaves out the name property, properties not stored and ordinals equal to
// their default. Texts are written even when empty. A failure throws before any text is returned.
std::string WriteComponentText(const TComponent& Component) {
    const TComponentClass& type = Component.ClassType();
    const std::string& name = Component.GetName();
    if (!name.empty() && !IsValidIdent(name))
        throw EWriteError("'" + name + "' is not a valid component name");
    std::string out = "object " + (name.empty() ? "" : name + ": ") + type.ClassName + "\n";
    for (const TPropInfo* prop : GetPropList(type)) {
        if (prop->Name == "Name" || !prop->Stored) continue;
        std::string value;
        switch (prop->PropType->Kind) {
            case tkInteger:
            case tkEnumeration: {
                const std::int64_t ordinal = prop->GetOrd(Component);
                // This continue goes on with the next property, not just out of the switch, so no
                // line is written for a default.
                if (prop->Default && ordinal == *prop->Default) continue;
                value = OrdinalToText(*prop, ordinal);
                break;
            }
            case tkLString:
                value = QuoteText(prop->GetStr(Component));
                break;
            case tkMethod:
                if (!prop->IsAssigned(Component)) continue;
                value = Component.HandlerName(prop->Name);
                if (value.empty())
                    throw EWriteError(prop->Name + " has a handler without a name, which a form cannot hold");
                break;
        }
        out += "  " + prop->Name + " = " + value + "\n";
    }
    return out + "end\n";
}

// ParseForm returns before ApplyForm starts, so a text with errors leaves the component unchanged.
void ReadComponentText(const std::string& Text, TComponent& Component, const TMethodBinder& Binder) {
    ApplyForm(ParseForm(Text, &Component.ClassType(), Binder), Component);
}

std::unique_ptr<TComponent> CreateComponentFromText(const std::string& Text, const TMethodBinder& Binder,
                                                    TComponent* Owner) {
    TParsedForm form = ParseForm(Text, nullptr, Binder);
    // Not null here: ParseForm has already failed if the name isn't registered.
    const TComponentClass* type = FindComponentClass(form.ClassName);
    // Held by the unique_ptr before the form is applied, so an exception on the way destroys the
    // component.
    std::unique_ptr<TComponent> component(type->Create(Owner));
    ApplyForm(form, *component);
    return component;
}

}  // namespace Ostrel
