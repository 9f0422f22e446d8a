// The two package builds, loaded as a design host loads them: registration,
// resources, components of their class, unloading and loading again, and
// the ostrel-design command.
#include <cxxabi.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/runtime/application.hpp"
#include "ostrel/design/package.hpp"
#include "ostrel/design/palette.hpp"
#include "ostrel/design/stored_form.hpp"
#include "ostrel/types.hpp"

using namespace Ostrel;

namespace {

// One build of the package and what the tests expect of it. The instances in Builds are the test
// parameters, so another build needs one more entry there, not another set of tests.
struct TBuild {
    // Becomes the suffix of the test's name, so it has to be unique and made of letters, digits
    // and underscores, as googletest demands.
    const char* Name;
    const char* Path;
    // Compared as a whole vector with what the package reports, so order and letter case count, as
    // they do for Contains.
    std::vector<std::string> Requires;
    std::vector<std::string> Contains;
    // Chooses the expected answer of BaseOf for the three exception classes: a base class's name
    // when true, an empty string when false.
    bool DeclaresExtraExceptions;
};

const TBuild Builds[] = {
    {"vcl30", OSTREL_PACKAGE_VCL30, {"vcl30"}, {"ostrelpkg", "Ostrel", "SysInit", "SyncObjs"}, false},
    {"vcl35", OSTREL_PACKAGE_VCL35, {"VCL35", "INET35"}, {"ostrelpkg", "Ostrel", "SysInit"}, true},
};

// googletest finds this by argument-dependent lookup, so it has to stay in TBuild's namespace;
// without it a failure would show the parameter as raw bytes.
void PrintTo(const TBuild& Build, std::ostream* Out) { *Out << Build.Name; }

// Binary mode keeps the bytes exact for comparison. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadFile(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads Size bytes at Offset as a little-endian number. The bytes 36 01 give 1 first, then 1 * 256
// + 0x36 = 310. Size may be at most 4, or the high bytes are shifted out; reading past the end
// throws from at().
std::uint32_t LE(const std::string& Bytes, std::size_t Offset, int Size) {
    std::uint32_t value = 0;
    // Starts at the most significant byte, which is the last. The cast to unsigned char below
    // keeps a byte of 0x80 or more from being sign-extended over the bits already gathered.
    for (int i = Size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(Bytes.at(Offset + static_cast<std::size_t>(i)));
    return value;
}

// RTLD_NOLOAD yields a handle just when the library is already in the process, so asking does not
// load it. A handle found this way counts as one more reference and has to be closed, or the
// package would stay loaded after its TPackage is gone.
bool IsLoaded(const char* Path) {
    void* handle = dlopen(Path, RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// The name of the base class of a class with one base, from its type
// information in the package; empty when the package has no such class.
std::string BaseOf(const TBuild& Build, const char* TypeInfoSymbol) {
    // This handle is for the lookup alone. The caller has to keep its TPackage alive through the
    // call, because the type information is read after the handle is closed.
    void* handle = dlopen(Build.Path, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return "not loaded";
    // The cast holds for a class with a single, public, non-virtual base, whose type information
    // has this layout in the Itanium C++ ABI. For another kind of class __base_type would read
    // something else.
    auto* type = static_cast<const abi::__si_class_type_info*>(dlsym(handle, TypeInfoSymbol));
    dlclose(handle);
    if (!type) return "";
    // The demangler allocates its result with malloc, hence std::free as the deleter. On failure
    // it returns null, so the status is tested before a string is made of the name.
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type->__base_type->name(), nullptr, nullptr, &status), std::free);
    return status == 0 ? name.get() : "";
}

class PackagePosixTest : public testing::TestWithParam<TBuild> {};

}  // namespace

// Follows one package from load to unload. The inner block matters: its end destroys the TPackage,
// and the checks after it look at what is left behind.
TEST_P(PackagePosixTest, LoadsRegistersDescribesItselfAndUnloads) {
    const TBuild& build = GetParam();
    {
        TPackage package(build.Path);
        EXPECT_TRUE(IsLoaded(build.Path));
        // Loading by itself puts nothing on the palette; the page appears with Register.
        EXPECT_TRUE(PalettePages().empty());
        package.Register();
        ASSERT_EQ(PalettePages().size(), 1u);
        EXPECT_EQ(PalettePages()[0].Name, "Harvik");
        ASSERT_EQ(PalettePages()[0].Classes.size(), 1u);
        const TComponentClass* type = FindComponentClass("TQuaybridge");
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(package.Classes(), std::vector<const TComponentClass*>{type});
        // Name, the first twenty and the six added since.
        EXPECT_EQ(GetPropList(*type).size(), 27u);

        // The text as 16-bit little-endian characters: 13 characters make 26 bytes, and the last
        // written zero with the literal's own terminator makes the closing 16-bit zero, 28 bytes
        // in all. That is why sizeof is used below and not a string length.
        const char description[] = "H\0a\0r\0v\0i\0k\0 \0O\0s\0t\0r\0e\0l\0\0";
        EXPECT_EQ(package.FindResource(TResourceType::RCData, "DESCRIPTION"),
                  std::string(description, sizeof description));
        EXPECT_EQ(package.Description(), "Harvik Ostrel");
        TPackageInfo info = package.Info();
        EXPECT_EQ(info.Requires, build.Requires);
        EXPECT_EQ(info.Contains, build.Contains);
        // The class's picture is not among the raw data resources; it is reached through
        // BitmapFile, which has to give the same bytes as the bitmap file on disk.
        EXPECT_EQ(package.FindResource(TResourceType::RCData, "TQUAYBRIDGE"), std::nullopt);
        EXPECT_EQ(package.BitmapFile("TQUAYBRIDGE"), ReadFile(OSTREL_PALETTE_BITMAP));

        // A component of the package's class, made and stored as a design
        // host does it.
        std::unique_ptr<TComponent> component(type->Create(nullptr));
        SetPropValue(*component, "Name", "Console1");
        SetPropValue(*component, "TimeOutDelay", "250");
        std::string form = WriteComponentText(*component);
        // The leading spaces and the line end pin the whole line, so a value such as 2500 would
        // not match.
        EXPECT_NE(form.find("  TimeOutDelay = 250\n"), std::string::npos);
        std::unique_ptr<TComponent> copy = CreateComponentFromText(form, THandlerTable());
        // Comparing the text of the copy with the text it was made from checks writing and reading
        // together.
        EXPECT_EQ(WriteComponentText(*copy), form);
    }
    // The component and its copy were declared after the package, so they were destroyed before
    // it, while the code of their destructors was still loaded. The type pointer taken above is of
    // no use from here on.
    EXPECT_TRUE(PalettePages().empty());
    EXPECT_FALSE(IsLoaded(build.Path));
}

TEST_P(PackagePosixTest, TheBitmapIsA24By24SixteenColourWindowsBitmap) {
    TPackage package(GetParam().Path);
    const std::string bmp = package.BitmapFile("TQUAYBRIDGE");
    // 54 is the 14-byte file header and the 40-byte information header. Stopping here on a shorter
    // file keeps the reads below from throwing.
    ASSERT_GE(bmp.size(), 54u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(LE(bmp, 2, 4), bmp.size());  // file size
    EXPECT_EQ(LE(bmp, 14, 4), 40u);        // BITMAPINFOHEADER
    EXPECT_EQ(LE(bmp, 18, 4), 24u);        // width
    EXPECT_EQ(LE(bmp, 22, 4), 24u);        // height, bottom row first
    EXPECT_EQ(LE(bmp, 26, 2), 1u);         // planes
    EXPECT_EQ(LE(bmp, 28, 2), 4u);         // bits a pixel
    EXPECT_EQ(LE(bmp, 30, 4), 0u);         // uncompressed
    EXPECT_EQ(LE(bmp, 46, 4), 16u);        // colours
    const std::uint32_t bits = LE(bmp, 10, 4);
    // The pixels follow the headers and a table of 16 colours of 4 bytes each: 14 + 40 + 64 = 118.
    // With 288 bytes of pixels the file is 406 bytes long.
    EXPECT_EQ(bits, 14u + 40u + 16u * 4u);
    // Rows of 24 pixels at 4 bits are 12 bytes, already a multiple of 4.
    ASSERT_EQ(bmp.size(), bits + 24u * 12u);
    // A picture, not a blank: it uses several colours.
    std::vector<bool> used(16);
    // Each byte holds two pixels, the left one in the high four bits: 0x3F marks colours 3 and 15.
    for (std::size_t i = bits; i < bmp.size(); ++i) {
        used[static_cast<unsigned char>(bmp[i]) >> 4] = true;
        used[static_cast<unsigned char>(bmp[i]) & 15] = true;
    }
    EXPECT_GE(std::count(used.begin(), used.end(), true), 6);
}

// Each pass ends by destroying its component and then its package, so the next pass loads afresh
// and has to find the lock made again.
TEST_P(PackagePosixTest, LoadingUnloadingAndLoadingAgainCreatesTheLockOncePerLoad) {
    const TBuild& build = GetParam();
    for (int load = 0; load < 3; ++load) {
        SCOPED_TRACE(load);
        TPackage package(build.Path);
        void* handle = dlopen(build.Path, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        // dlsym gives the address of the variable, not its value, hence the pointer to a pointer:
        // lock says that the symbol exists, *lock that the lock has been made.
        auto* lock = static_cast<void**>(dlsym(handle, "_ZN6Ostrel11ConsoleLockE"));
        dlclose(handle);
        ASSERT_NE(lock, nullptr);
        EXPECT_NE(*lock, nullptr);  // made by the unit's initialisation
        package.Register();
        std::unique_ptr<TComponent> component(FindComponentClass("TQuaybridge")->Create(nullptr));
        // A component fresh from each load has to show its default, so the class works again after
        // an unload.
        EXPECT_EQ(GetPropValue(*component, "PipeSize"), "ps128k");
    }
    EXPECT_FALSE(IsLoaded(build.Path));
}

TEST_P(PackagePosixTest, UnloadingWaitsForAWorkerThatOutlivedItsComponent) {
    const TBuild& build = GetParam();
    {
        TPackage package(build.Path);
        package.Register();
        // A host that links the package calls these directly; here they are
        // found by name. TQuaybridge starts with its TComponent, so the
        // component's address is the object's.
        void* handle = dlopen(build.Path, RTLD_NOW | RTLD_NOLOAD);
        // A member function is called here as a plain function whose first argument is the object,
        // which matches how this ABI passes it. The names are mangled, so a change of namespace,
        // class or parameters makes the lookup give null.
        auto start =
            reinterpret_cast<void (*)(TComponent*)>(dlsym(handle, "_ZN6Ostrel11TQuaybridge5StartEv"));
        auto stop = reinterpret_cast<void (*)(TComponent*)>(dlsym(handle, "_ZN6Ostrel11TQuaybridge4StopEv"));
        dlclose(handle);
        ASSERT_TRUE(start && stop);
        TComponent* component = FindComponentClass("TQuaybridge")->Create(nullptr);
        SetPropValue(*component, "Command", "/bin/sleep 30");
        start(component);
        // At least 100 * 2 ms = 200 ms of handling messages, so that the run can get under way
        // before it is stopped.
        for (int i = 0; i < 100; ++i) {
            Application->ProcessMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Stopped, then destroyed at once: the worker is still winding down
        // in the package's code when the package goes.
        stop(component);
        // A plain pointer, so that the deletion comes right after the stop and before the
        // package's end at the brace. If unloading did not wait, the worker would return into code
        // that is no longer mapped.
        delete component;
    }
    EXPECT_FALSE(IsLoaded(build.Path));
}

TEST_P(PackagePosixTest, AProcessThatExitsFromAnEventHandlerEndsAtOnce) {
    // The threadsafe style runs the test program anew for the child process instead of going on in
    // a forked copy, which matters where threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TBuild& build = GetParam();
    // std::exit does not unwind the stack, so the TPackage destructor does not run and the
    // finalisation comes from the exit itself. The message loop has no other way out: if the exit
    // waited for the worker, which waits for the handler, the test would hang.
    EXPECT_EXIT(
        {
            TPackage package(build.Path);
            package.Register();
            void* handle = dlopen(build.Path, RTLD_NOW | RTLD_NOLOAD);
            auto start =
                reinterpret_cast<void (*)(TComponent*)>(dlsym(handle, "_ZN6Ostrel11TQuaybridge5StartEv"));
            TComponent* component = FindComponentClass("TQuaybridge")->Create(nullptr);
            SetPropValue(*component, "Command", "/bin/sleep 30");
            THandlerTable handlers;
            handlers.Add("Quit", TStartEvent([](TObject*, const std::string&) { std::exit(3); }));
            SetMethodProp(*component, "OnStart", "Quit", handlers);
            start(component);
            // The package's finalisation runs inside the handler's call,
            // while the worker waits for that call.
            for (;;) Application->HandleMessage();
        },
        testing::ExitedWithCode(3), "");
}

TEST_P(PackagePosixTest, OnlyTheVcl35BuildDeclaresTheThreeExtraExceptions) {
    const TBuild& build = GetParam();
    TPackage package(build.Path);
    // What BaseOf returns for a class the package lacks. A package that is not loaded gives "not
    // loaded" instead, so it cannot pass for a missing class.
    const std::string none;
    EXPECT_EQ(BaseOf(build, "_ZTIN6Ostrel15EProcessRunningE"),
              build.DeclaresExtraExceptions ? "Ostrel::EOstrelError" : none);
    EXPECT_EQ(BaseOf(build, "_ZTIN6Ostrel12EEndOfStreamE"),
              build.DeclaresExtraExceptions ? "Ostrel::EAbort" : none);
    EXPECT_EQ(BaseOf(build, "_ZTIN6Ostrel10ETerminateE"),
              build.DeclaresExtraExceptions ? "Ostrel::EAbort" : none);
}

// The generator names the runs after the build, as in Builds/PackagePosixTest.<test>/vcl30, where
// googletest would otherwise number them.
INSTANTIATE_TEST_SUITE_P(Builds, PackagePosixTest, testing::ValuesIn(Builds),
                         [](const testing::TestParamInfo<TBuild>& build) { return build.param.Name; });

// Both libraries may be loaded together; the clash comes at registration. The refused package has
// to leave the registry as the first one made it and to list no classes of its own.
TEST(PackagePosix, TwoPackagesOfTheSameClassCannotBothRegister) {
    TPackage first(OSTREL_PACKAGE_VCL30);
    TPackage second(OSTREL_PACKAGE_VCL35);
    first.Register();
    EXPECT_THROW(second.Register(), EPropertyError);
    EXPECT_EQ(RegisteredClasses(), first.Classes());
    EXPECT_TRUE(second.Classes().empty());
}

#ifdef OSTREL_DESIGN_HOST

namespace {

struct TRun {
    // The exit status, or -1 when the command could not be started or did not exit normally, as
    // when a signal ended it.
    int Status;
    std::string Output;  // standard output and standard error
};

// Args goes to the shell as it stands, so callers quote their own spaces and special characters.
TRun RunDesignHost(const std::string& Args) {
    std::string command = std::string(OSTREL_DESIGN_HOST) + " " + Args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    TRun run{-1, ""};
    if (!pipe) return run;
    char buffer[4096];
    // Reads to the end of the output before closing the pipe, so that the command can finish
    // writing and its own status is the one reported.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.Output.append(buffer, n);
    int status = pclose(pipe);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

TEST(DesignHostPosix, ShowsThePackageAndWritesAndReadsForms) {
    const std::string package = OSTREL_PACKAGE_VCL35;
    TRun info = RunDesignHost("info " + package);
    EXPECT_EQ(info.Status, 0);
    EXPECT_EQ(info.Output, "package:     " + package +
                               "\ndescription: Harvik Ostrel\nrequires:    VCL35, INET35\n"
                               "contains:    ostrelpkg, Ostrel, SysInit\n");
    EXPECT_EQ(RunDesignHost("palette " + package).Output, "Harvik\n  TQuaybridge\n");
    TRun properties = RunDesignHost("properties " + package + " TQuaybridge");
    EXPECT_NE(properties.Output.find("TimeOutDelay    TTimeOutDelay       FProperties.TimeOutDelay   50"),
              std::string::npos)
        << properties.Output;
    EXPECT_NE(properties.Output.find(
                  "  InstantPrompt   Boolean             FProperties.InstantPrompt  False        "
                  "False, True\n"),
              std::string::npos)
        << properties.Output;
    EXPECT_NE(
        properties.Output.find("\nEvery property is stored, but these only when they differ from their "
                               "default: Terminal (False), KeepEmptyLines (False), InstantPrompt (False), "
                               "TerminalEcho (False).\n"),
        std::string::npos)
        << properties.Output;
    EXPECT_NE(properties.Output.find(
                  "OnInputDrained  TInputDrainedEvent  FEvents.OnInputDrained     (unassigned) \n"
                  "  OnPending       TPendingEvent       FEvents.OnPending          (unassigned)"),
              std::string::npos)
        << properties.Output;

    const std::string form = testing::TempDir() + "ostrel-design-form.txt";
    // The shell takes off the outer quotes: single ones keep the dollar sign and the space after
    // it in Prompt, double ones let the inner quotes of 'A=1'#0#0 through. That value is already
    // in the form's notation and appears there unchanged.
    TRun made = RunDesignHost("form " + package +
                              " TQuaybridge --name Shell --set 'Prompt=$ ' --value \"Environment='A=1'#0#0\""
                              " --set OnLine=ShowLine -o " +
                              form);
    EXPECT_EQ(made.Status, 0) << made.Output;
    TRun read = RunDesignHost("read " + package + " " + form);
    EXPECT_EQ(read.Status, 0);
    EXPECT_EQ(read.Output, ReadFile(form));
    // Two neighbouring lines in one search pin the order of the properties as well as their
    // values.
    EXPECT_NE(read.Output.find("  Environment = 'A=1'#0#0\n  Command = ''\n"), std::string::npos);
    EXPECT_NE(read.Output.find("  OnLine = ShowLine\n"), std::string::npos);

    const std::string bitmap = testing::TempDir() + "ostrel-design.bmp";
    EXPECT_EQ(RunDesignHost("bitmap " + package + " TQuaybridge " + bitmap).Status, 0);
    EXPECT_EQ(ReadFile(bitmap), ReadFile(OSTREL_PALETTE_BITMAP));
    std::remove(form.c_str());
    std::remove(bitmap.c_str());
}

// Status 1 is for a known command that fails, 2 for a command that does not exist. The whole
// output is compared, so an extra line would fail the test as well.
TEST(DesignHostPosix, EachFailureIsOneMessageAndANonZeroExit) {
    const std::string package = OSTREL_PACKAGE_VCL30;
    const std::string damaged = testing::TempDir() + "ostrel-design-damaged.txt";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // command reads it. The bad value stands on the second line, which the message has to name.
    std::ofstream(damaged) << "object C: TQuaybridge\n  PipeSize = ps3k\nend\n";
    const struct {
        std::string Args;
        int Status;
        std::string Output;
    } cases[] = {
        {"info /nonexistent.so", 1, "ostrel-design: no such file: /nonexistent.so\n"},
        {"info " + std::string(OSTREL_RUNTIME_LIBRARY), 1,
         "ostrel-design: " + std::string(OSTREL_RUNTIME_LIBRARY) +
             " is not a package: it has no Register routine\n"},
        {"read " + package + " " + damaged, 1,
         "ostrel-design: " + damaged +
             ", line 2: PipeSize: 'ps3k' is not a value of TPipeSize (ps1k, ps2k, ps4k, ps8k, "
             "ps16k, ps32k, ps64k, ps96K, ps128k, ps256k)\n"},
        {"form " + package + " TQuaybridge --set TimeOutDelay=5", 1,
         "ostrel-design: TimeOutDelay: 5 is out of the range of TTimeOutDelay, 10..10000\n"},
        {"properties " + package + " TButton", 1,
         "ostrel-design: no class named TButton is on the palette\n"},
        {"frobnicate " + package, 2,
         "ostrel-design: unknown command: frobnicate\n(ostrel-design --help lists the commands)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args);
        TRun run = RunDesignHost(c.Args);
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_EQ(run.Output, c.Output);
    }
    EXPECT_EQ(RunDesignHost("--help").Status, 0);
    std::remove(damaged.c_str());
}

#endif  // OSTREL_DESIGN_HOST
