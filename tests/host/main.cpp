// A host for the tests of a host that exits during runs. It starts COUNT
// components that run COMMAND, whose child prints its pid first, prints
// the pids once all are known, then leaves the way MODE says:
//   return          return from main, the components never destroyed
//   return-scoped   return from main, the components destroyed on the way
//   destroy-return  stop and destroy the components (which then waits for
//                   nothing), return at once: their workers still wind
//                   down while the statics go
//   exit            exit() from main
//   exit-in-handler exit() from inside an OnLine handler
//   exit-flooding   as exit, named for a COMMAND whose child floods output
//   exit-at-start   exit() right after the Start calls, before any child
//                   may exist
//   host MODE COUNT COMMAND
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <ostrel/ostrel.hpp>

using namespace Ostrel;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: host MODE COUNT COMMAND\n");
        return 2;
    }
    const std::string mode = argv[1];
    const int count = std::atoi(argv[2]);
    const std::string command = argv[3];

    std::vector<std::unique_ptr<TQuaybridge>> scoped;
    std::vector<TQuaybridge*> made;
    std::vector<long> pids;
    bool exitInHandler = mode == "exit-in-handler";
    for (int i = 0; i < count; ++i) {
        auto* c = new TQuaybridge(nullptr);
        if (mode == "return-scoped") scoped.emplace_back(c);
        made.push_back(c);
        c->SetCommand(command);
        c->SetOnLine([&pids, count, exitInHandler](TObject*, const std::string& L) {
            if (L.find_first_not_of("0123456789") != std::string::npos) return;
            pids.push_back(std::stol(L));
            if (static_cast<int>(pids.size()) < count) return;
            for (long pid : pids) std::printf("%ld\n", pid);
            std::fflush(stdout);
            if (exitInHandler) std::exit(3);
        });
        c->Start();
    }
    if (mode == "exit-at-start") std::exit(3);
    while (static_cast<int>(pids.size()) < count) Application->HandleMessage();
    // Let the runs go on a little.
    for (int i = 0; i < 100; ++i) Application->ProcessMessages();
    if (mode == "exit" || mode == "exit-flooding") std::exit(3);
    if (mode == "destroy-return")
        for (TQuaybridge* c : made) {
            c->Stop();
            delete c;
        }
    return 3;
}
