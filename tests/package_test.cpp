// Loading packages: what both systems refuse alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "ostrel/design/package.hpp"

using namespace Ostrel;

namespace {

#ifdef _WIN32
// Checks that TPackage's constructor throws EPackageError for a path with no file, for a text file
// that bears a library's suffix, and for a real library without a Register routine.
const std::string LibrarySuffix = ".dll";
const std::string MissingPackage = "Z:\\nonexistent\\ostrelpkg.dll";
#else
const std::string LibrarySuffix = ".so";
const std::string MissingPackage = "/nonexistent/ostrelpkg.so";
#endif

}  // namespace

TEST(Package, RefusesWhatIsNotAPackage) {
    const std::string text = testing::TempDir() + "ostrel-not-a-package" + LibrarySuffix;
    std::ofstream(text) << "not a library\n";
    const struct {
        std::string Path;
        std::string Message;
    } cases[] = {
        {MissingPackage, "no such file: " + MissingPackage},
        {text, "cannot load " + text + ": "},
        {OSTREL_RUNTIME_LIBRARY,
         std::string(OSTREL_RUNTIME_LIBRARY) + " is not a package: it has no Register routine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        try {
            TPackage package(c.Path);
            ADD_FAILURE() << "loaded";
        } catch (const EPackageError& e) {
            // Only as many characters as the case gives are compared, so the second case can stop
            // at ": " and leave the rest of the message open. A shorter message still fails.
            EXPECT_EQ(e.Message().substr(0, c.Message.size()), c.Message);
        }
    }
    std::remove(text.c_str());
}
