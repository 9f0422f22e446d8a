// The packages as Windows DLLs, loaded as a design host loads them; their
// resources are the system's own.
#include <gtest/gtest.h>

#include "support/windows.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ostrel/design/package.hpp"
#include "ostrel/design/palette.hpp"
#include "ostrel/types.hpp"

using namespace Ostrel;

namespace {

// Loads each built package DLL through TPackage and checks what it registers, what it says of
// itself and that it leaves the process again. A TBuild holds a DLL's path and the values expected
// from it, and both parameterized tests run once for each entry of Builds. SystemResource is a
// second route to the same DLL: it reads the raw resources with the system's calls, so their bytes
// are checked without TPackage. Where a design host is configured, its info command must print the
// same facts.
struct TBuild {
    const char* Name;
    const char* Path;
    std::vector<std::string> Requires;
    std::vector<std::string> Contains;
    const char* PackageInfoFile;
};

const TBuild Builds[] = {
    {"vcl30",
     OSTREL_PACKAGE_VCL30,
     {"vcl30"},
     {"ostrelpkg", "Ostrel", "SysInit", "SyncObjs"},
     OSTREL_PACKAGE_INFO_VCL30},
    {"vcl35",
     OSTREL_PACKAGE_VCL35,
     {"VCL35", "INET35"},
     {"ostrelpkg", "Ostrel", "SysInit"},
     OSTREL_PACKAGE_INFO_VCL35},
};

void PrintTo(const TBuild& Build, std::ostream* Out) { *Out << Build.Name; }

std::string ReadFile(const std::string& Path) {
    // Binary mode keeps CR LF pairs as they are; text mode would change the bytes that are
    // compared with the resources.
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string WindowsPath(std::string Path) {
    for (char& c : Path)
        if (c == '/') c = '\\';
    return Path;
}

bool IsLoaded(const char* Path) {
    HMODULE module = nullptr;
    // The flag leaves the reference count alone. Otherwise the check made while the package is
    // loaded would add a reference and keep the DLL in the process past the package's end.
    return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, WindowsPath(Path).c_str(),
                              &module) &&
           module != nullptr;
}

// A resource as the system's resource calls give it, from the DLL loaded
// as data only.
std::string SystemResource(const char* Path, const char* Type, const char* Name) {
    const HMODULE module = LoadLibraryExA(WindowsPath(Path).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return "not loaded";
    std::string bytes = "no resource";
    if (const HRSRC found = FindResourceA(module, Name, Type)) {
        const HGLOBAL loaded = LoadResource(module, found);
        // The locked pointer lies in the mapped module, so the bytes are copied before FreeLibrary
        // is called.
        if (const void* data = loaded ? LockResource(loaded) : nullptr)
            bytes.assign(static_cast<const char*>(data), SizeofResource(module, found));
    }
    FreeLibrary(module);
    return bytes;
}

class PackageWindowsTest : public testing::TestWithParam<TBuild> {};

}  // namespace

TEST_P(PackageWindowsTest, LoadsRegistersDescribesItselfAndUnloads) {
    const TBuild& build = GetParam();
    {
        TPackage package(build.Path);
        EXPECT_TRUE(IsLoaded(build.Path));
        package.Register();
        ASSERT_EQ(PalettePages().size(), 1u);
        EXPECT_EQ(PalettePages()[0].Name, "Harvik");
        const TComponentClass* type = FindComponentClass("TQuaybridge");
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(package.Classes(), std::vector<const TComponentClass*>{type});
        EXPECT_EQ(package.Description(), "Harvik Ostrel");
        const TPackageInfo info = package.Info();
        EXPECT_EQ(info.Requires, build.Requires);
        EXPECT_EQ(info.Contains, build.Contains);
        EXPECT_EQ(package.BitmapFile("TQUAYBRIDGE"), ReadFile(OSTREL_PALETTE_BITMAP));
        // Declared after the package and so destroyed before it, while the DLL that registered the
        // class is still loaded.
        std::unique_ptr<TComponent> component(type->Create(nullptr));
        EXPECT_NE(component, nullptr);
    }
    EXPECT_TRUE(PalettePages().empty());
    EXPECT_FALSE(IsLoaded(build.Path));
}

TEST_P(PackageWindowsTest, ResourcesAreTheSystemsOwn) {
    const TBuild& build = GetParam();
    // The text as UTF-16LE with its terminator: 13 characters give 26 bytes, and the last written
    // zero with the literal's own makes 28. The size is passed along because a string built from
    // the pointer alone would stop after "H".
    const char description[] = "H\0a\0r\0v\0i\0k\0 \0O\0s\0t\0r\0e\0l\0\0";
    EXPECT_EQ(SystemResource(build.Path, MAKEINTRESOURCEA(10), "DESCRIPTION"),
              std::string(description, sizeof description));
    EXPECT_EQ(SystemResource(build.Path, MAKEINTRESOURCEA(10), "PACKAGEINFO"),
              ReadFile(build.PackageInfoFile));
    // A bitmap resource is the .bmp file without its 14-byte file header.
    EXPECT_EQ(SystemResource(build.Path, MAKEINTRESOURCEA(2), "TQUAYBRIDGE"),
              ReadFile(OSTREL_PALETTE_BITMAP).substr(14));
}

INSTANTIATE_TEST_SUITE_P(Builds, PackageWindowsTest, testing::ValuesIn(Builds),
                         [](const testing::TestParamInfo<TBuild>& Info) {
                             return std::string(Info.param.Name);
                         });

#ifdef OSTREL_DESIGN_HOST

TEST(DesignHostWindows, ShowsThePackage) {
    const std::string package = WindowsPath(OSTREL_PACKAGE_VCL35);
    // Error output joins the compared text, so a stray message fails the test even when the exit
    // code is 0.
    const std::string command = WindowsPath(OSTREL_DESIGN_HOST) + " info " + package + " 2>&1";
    FILE* pipe = _popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    EXPECT_EQ(_pclose(pipe), 0);
    EXPECT_EQ(output, "package:     " + package +
                          "\ndescription: Harvik Ostrel\nrequires:    VCL35, INET35\n"
                          "contains:    ostrelpkg, Ostrel, SysInit\n");
}

#endif
