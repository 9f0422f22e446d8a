// The smallest host: runs a command and prints its events.
#include <cstdio>

#include <ostrel/ostrel.hpp>

using namespace Ostrel;

int main(int argc, char** argv) {
    // Takes one argument only, so a command with spaces must reach the program quoted as a single
    // word.
    const std::string command = argc > 1 ? argv[1] : "echo hello from a child";
    TQuaybridge console(nullptr);
    console.SetCommand(command);
    bool done = false;
    console.SetOnStart([](TObject*, const std::string& C) { std::printf("start: %s\n", C.c_str()); });
    console.SetOnLine([](TObject*, const std::string& L) { std::printf("line: %s\n", L.c_str()); });
    console.SetOnError([](TObject*, const std::string& E) { std::printf("error: %s\n", E.c_str()); });
    console.SetOnStatus([](TObject*, const std::string& S) { std::printf("status: %s\n", S.c_str()); });
    // Captures console and done by reference: both live in main, which stays in the loop below
    // until this handler sets done.
    console.SetOnDone([&](TObject*) {
        std::printf("done: exit code %d\n", console.GetExitCode());
        done = true;
    });
    // Started last, with each handler already in place.
    console.Start();
    while (!done) Application->HandleMessage();
    return 0;
}
