// A host for the tests of a host that exits during runs with the package
// loaded or unloaded. It loads a package, makes COUNT components of its
// class that run COMMAND, whose child prints its pid first and lives on,
// prints the pids once all are known, then leaves the way MODE says:
//   return          return from main, package loaded, components alive
//   exit            exit() from main, package loaded, components alive
//   exit-in-handler exit() from inside an OnLine handler
//   unload          destroy the components, unload the package, return
//   package-host MODE COUNT COMMAND PACKAGE
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <ostrel/runtime/application.hpp>
#include <ostrel/design/package.hpp>
#include <ostrel/design/palette.hpp>
#include <ostrel/design/typinfo.hpp>
#include <ostrel/types.hpp>

#include "platform/design/module.hpp"

using namespace Ostrel;

// TQuaybridge::Start as found by name; a member function, which 32-bit
// Windows calls with its object in a register. GCC applies the attribute
// to a plain function's type too, but warns of it where pedantic.
#if defined(_WIN32) && defined(__i386__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
using TStartRoutine = void(__attribute__((thiscall)) *)(TComponent*);
#pragma GCC diagnostic pop
#else
using TStartRoutine = void (*)(TComponent*);
#endif

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: package-host MODE COUNT COMMAND PACKAGE\n");
        return 2;
    }
    const std::string mode = argv[1];
    const int count = std::atoi(argv[2]);
    const std::string command = argv[3];
    auto* package = new TPackage(argv[4]);
    package->Register();
    // A host that links the package calls Start directly; this one finds
    // it by name.
    void* module = LoadModule(argv[4]);
    auto start =
        reinterpret_cast<TStartRoutine>(FindModuleRoutine(module, "_ZN6Ostrel11TQuaybridge5StartEv"));
    UnloadModule(module);
    if (!start) return 2;

    std::vector<long> pids;
    const bool exitInHandler = mode == "exit-in-handler";
    THandlerTable handlers;
    handlers.Add("Line", TSendLine([&pids, count, exitInHandler](TObject*, const std::string& L) {
                     pids.push_back(std::stol(L));
                     if (static_cast<int>(pids.size()) < count) return;
                     for (long pid : pids) std::printf("%ld\n", pid);
                     std::fflush(stdout);
                     if (exitInHandler) std::exit(3);
                 }));
    std::vector<TComponent*> components;
    for (int i = 0; i < count; ++i) {
        TComponent* c = FindComponentClass("TQuaybridge")->Create(nullptr);
        SetPropValue(*c, "Command", command);
        SetMethodProp(*c, "OnLine", "Line", handlers);
        start(c);
        components.push_back(c);
    }
    while (static_cast<int>(pids.size()) < count) Application->HandleMessage();
    for (int i = 0; i < 100; ++i) Application->ProcessMessages();
    if (mode == "exit") std::exit(3);
    if (mode == "unload") {
        for (TComponent* c : components) delete c;
        delete package;
    }
    return 3;
}
