// ostrel-design: does with a package what a design environment does: loads
// it, registers its components, lists the palette and the published
// properties, shows its resources, creates a component and writes and
// reads its stored form, then unloads it.
#include <cctype>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <ostrel/runtime/component.hpp>
#include <ostrel/design/package.hpp>
#include <ostrel/design/palette.hpp>
#include <ostrel/design/stored_form.hpp>
#include <ostrel/design/typinfo.hpp>

using namespace Ostrel;

namespace {

// Run prints this as it stands for --help, -h and help, before any package is loaded.
const char* const Usage = R"(usage: ostrel-design COMMAND PACKAGE [ARGS...]

Loads the package (a shared library of components), runs its Register,
does COMMAND, and unloads it again.

commands:
  info PACKAGE                 the package's description, the packages it
                               requires and the units it contains
  palette PACKAGE              the palette pages and their classes
  properties PACKAGE CLASS     the class's published properties: type, field,
                               value after construction, allowed values
  bitmap PACKAGE CLASS FILE    saves the class's palette bitmap as a .bmp file
  form PACKAGE CLASS [OPTIONS] creates a component and writes its stored form
      --name NAME              its name
      --set PROPERTY=TEXT      a property from its text: a text as it is, an
                               enumeration value by name, a number, or for an
                               event the name of its handler
      --value PROPERTY=VALUE   a property written as in a stored form, so
                               that a text can hold any byte: 'a'#0'b'
      -o FILE                  writes the form to FILE instead of standard
                               output
  read PACKAGE FILE            reads a stored form (FILE - for standard input)
                               into a new component and writes it again

Every failure is one message on standard error and exit status 1; a wrong
command line exits with 2.
)";

// A wrong command line. main catches it ahead of std::exception, which is also its base, so that
// it exits with 2 instead of 1.
class TUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// At design time handlers are names only: every name binds to a handler
// of the event's type that does nothing.
class TDesignBinder : public TMethodBinder {
public:
    // The name plays no part in the result; a type without MakePlaceholder gives an empty
    // std::any.
    std::any FindHandler(const TPropInfo& Prop, const std::string&) const override {
        return Prop.PropType->MakePlaceholder ? Prop.PropType->MakePlaceholder() : std::any();
    }
};

// An empty file gives an empty text; only a file that cannot be opened throws.
std::string ReadFile(const std::string& FileName) {
    if (FileName == "-") return std::string(std::istreambuf_iterator<char>(std::cin), {});
    std::ifstream in(FileName, std::ios::binary);
    if (!in) throw Exception("cannot read " + FileName);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& FileName, const std::string& Bytes) {
    std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
    out << Bytes;
    // Closed before the check, since the last buffered bytes may be written only now: a full disk
    // then sets the stream's fail state and is reported instead of lost in the destructor.
    out.close();
    if (!out) throw Exception("cannot write " + FileName);
}

// Turns the null of an unknown name into an exception, so that callers get a reference they need
// not check. Run calls it only after package.Register().
const TComponentClass& FindClass(const std::string& Name) {
    const TComponentClass* found = FindComponentClass(Name);
    if (!found) throw Exception("no class named " + Name + " is on the palette");
    return *found;
}

std::string Join(const std::vector<std::string>& Items) {
    std::string out;
    for (const std::string& item : Items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

// Always ends in one space more than the padding, so that columns never touch: "abc" at width 5
// becomes three letters and three spaces. A longer text is kept whole and pushes the rest of its
// row to the right.
std::string Pad(std::string Text, std::size_t Width) {
    if (Text.size() < Width) Text.resize(Width, ' ');
    return Text + " ";
}

void ShowInfo(const TPackage& Package) {
    TPackageInfo info = Package.Info();
    std::cout << "package:     " << Package.FileName() << "\n"
              << "description: " << Package.Description() << "\n"
              << "requires:    " << Join(info.Requires) << "\n"
              << "contains:    " << Join(info.Contains) << "\n";
}

void ShowPalette() {
    for (const TPalettePage& page : PalettePages()) {
        std::cout << page.Name << "\n";
        for (const TComponentClass* type : page.Classes) std::cout << "  " << type->ClassName << "\n";
    }
}

// Enumerations give their names, integers a range such as 0..10, and other kinds an empty text,
// which leaves the last column blank.
std::string AllowedValues(const TTypeInfo& Type) {
    if (Type.Kind == tkEnumeration) return Join(Type.EnumNames);
    if (Type.Kind == tkInteger) return std::to_string(Type.MinValue) + ".." + std::to_string(Type.MaxValue);
    return "";
}

void ShowProperties(const TComponentClass& Type) {
    // Nothing is set on this component, so the values listed are those its construction left; the
    // unique_ptr frees it at the end, also when a getter throws.
    std::unique_ptr<TComponent> component(Type.Create(nullptr));
    std::cout << Type.ClassName << "\n  " << Pad("Property", 15) << Pad("Type", 19) << Pad("Field", 26)
              << Pad("Value", 12) << "Values\n";
    for (const TPropInfo* prop : GetPropList(Type)) {
        std::string value;
        // An event is asked whether it is assigned before its value is read. A text is read raw
        // and quoted, so that an empty one still shows in the table.
        if (prop->PropType->Kind == tkMethod)
            value = prop->IsAssigned(*component) ? GetPropValue(*component, prop->Name) : "(unassigned)";
        else if (prop->PropType->Kind == tkLString)
            value = QuoteText(prop->GetStr(*component));
        else
            value = GetPropValue(*component, prop->Name);
        std::cout << "  " << Pad(prop->Name, 15) << Pad(prop->PropType->Name, 19) << Pad(prop->Field, 26)
                  << Pad(value, 12) << AllowedValues(*prop->PropType) << "\n";
    }
    std::string defaults;
    for (const TPropInfo* prop : GetPropList(Type)) {
        // Tests whether there is a default, not its value: a default of 0 is listed too.
        if (prop->Default)
            defaults += (defaults.empty() ? "" : ", ") + prop->Name + " (" +
                        OrdinalToText(*prop, *prop->Default) + ")";
    }
    if (defaults.empty())
        std::cout << "Every property is stored; none has a default.\n";
    else
        std::cout << "Every property is stored, but these only when they differ from their "
                     "default: "
                  << defaults << ".\n";
}

void SaveBitmap(const TPackage& Package, const TComponentClass& Type, const std::string& FileName) {
    std::string resource;
    // The bitmap is asked for under the class name in capitals, so TButton becomes TBUTTON. The
    // cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char c : Type.ClassName) resource += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    WriteFile(FileName, Package.BitmapFile(resource));
}

// Splits PROPERTY=VALUE.
std::pair<std::string, std::string> Setting(const std::string& Option, const std::string& Arg) {
    // Only the first equals sign splits, so the value may hold more of them: Caption=a=b gives
    // Caption and a=b. An empty value is accepted, an empty name is not.
    std::size_t equals = Arg.find('=');
    if (equals == std::string::npos || equals == 0)
        throw TUsageError(Option + " takes PROPERTY=VALUE, not '" + Arg + "'");
    return {Arg.substr(0, equals), Arg.substr(equals + 1)};
}

// Events need a binder to turn the handler's name into a handler, so they take their own path. An
// unknown name leaves prop null and goes to SetPropValue with the rest.
void SetProperty(TComponent& Component, const std::string& Name, const std::string& Text) {
    const TPropInfo* prop = GetPropInfo(Component.ClassType(), Name);
    if (prop && prop->PropType->Kind == tkMethod)
        SetMethodProp(Component, Name, Text, TDesignBinder());
    else
        SetPropValue(Component, Name, Text);
}

// Options come in pairs and are applied in the order given, so a later setting of a property acts
// on what an earlier one left. -o only notes the file name.
void MakeForm(const TComponentClass& Type, const std::vector<std::string>& Args) {
    std::unique_ptr<TComponent> component(Type.Create(nullptr));
    std::string output;
    for (std::size_t i = 0; i < Args.size(); ++i) {
        const std::string& option = Args[i];
        // Each option takes a value, so one that comes last is refused before its name is looked
        // at; the message therefore covers both an unknown option and a missing value.
        if (i + 1 >= Args.size()) throw TUsageError("unknown option or missing value: " + option);
        const std::string& arg = Args[++i];
        if (option == "--name") {
            SetPropValue(*component, "Name", arg);
        } else if (option == "--set") {
            auto [name, text] = Setting(option, arg);
            SetProperty(*component, name, text);
        } else if (option == "--value") {
            auto [name, value] = Setting(option, arg);
            const TPropInfo* prop = GetPropInfo(Type, name);
            // Only a text property is decoded from its stored form, where 'a'#0'b' stands for
            // three bytes. Values of other kinds go to SetProperty unchanged, just as with --set.
            bool isText = prop && prop->PropType->Kind == tkLString;
            try {
                SetProperty(*component, name, isText ? TextFromValue(value) : value);
            } catch (const EPropertyError& e) {
                // TextFromValue is not given the property's name, so for a text the name is put in
                // front of the message here.
                throw EPropertyError(isText ? name + ": " + e.Message() : e.Message());
            }
        } else if (option == "-o") {
            output = arg;
        } else {
            throw TUsageError("unknown option: " + option);
        }
    }
    // Written only after the whole command line has been applied: a bad option throws before an
    // existing output file is truncated.
    std::string form = WriteComponentText(*component);
    if (output.empty())
        std::cout << form;
    else
        WriteFile(output, form);
}

// ReadFile stays outside the try block, as its own message already names the file.
void ReadForm(const std::string& FileName) {
    std::string text = ReadFile(FileName);
    try {
        std::unique_ptr<TComponent> component = CreateComponentFromText(text, TDesignBinder());
        std::cout << WriteComponentText(*component);
    } catch (const EReadError& e) {
        // The reader was given only the text, so the name of its source is added here, and the
        // exception keeps its type.
        throw EReadError((FileName == "-" ? "standard input" : FileName) + ", " + e.Message());
    }
}

// Args includes the command itself, so a Count of 3 means the command and two arguments. Args must
// not be empty, as the message reads Args[0]; Run checks that first.
void Need(const std::vector<std::string>& Args, std::size_t Count, bool MoreAllowed = false) {
    if (Args.size() < Count || (!MoreAllowed && Args.size() > Count))
        throw TUsageError("wrong number of arguments for " + Args[0]);
}

int Run(const std::vector<std::string>& Args) {
    if (Args.empty()) throw TUsageError("no command given");
    const std::string& command = Args[0];
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << Usage;
        return 0;
    }
    // Checked before the package is loaded, so that a mistyped command runs none of the package's
    // code.
    if (command != "info" && command != "palette" && command != "properties" && command != "bitmap" &&
        command != "form" && command != "read")
        throw TUsageError("unknown command: " + command);
    // Makes Args[1] valid for the load below; the exact count for each command is checked in its
    // own branch.
    Need(Args, 2, true);
    // Declared ahead of the branches so that it outlives the components they create and the class
    // references they use, which depend on the loaded library.
    TPackage package(Args[1]);
    package.Register();
    if (command == "info") {
        Need(Args, 2);
        ShowInfo(package);
    } else if (command == "palette") {
        Need(Args, 2);
        ShowPalette();
    } else if (command == "properties") {
        Need(Args, 3);
        ShowProperties(FindClass(Args[2]));
    } else if (command == "bitmap") {
        Need(Args, 4);
        SaveBitmap(package, FindClass(Args[2]), Args[3]);
    } else if (command == "form") {
        Need(Args, 3, true);
        // The command, the package and the class take the first three places; the check above
        // guarantees them, so begin() + 3 is at most end().
        MakeForm(FindClass(Args[2]), std::vector<std::string>(Args.begin() + 3, Args.end()));
    } else {
        // Only read gets here, as other names were refused before the load.
        Need(Args, 3);
        ReadForm(Args[2]);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // argv[0], the program's name, is left out, so that Args[0] is the command.
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const TUsageError& e) {
        std::cerr << "ostrel-design: " << e.what() << "\n(ostrel-design --help lists the commands)\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "ostrel-design: " << e.what() << "\n";
        return 1;
    }
}
