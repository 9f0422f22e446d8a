/*
 * Reads standard input on a detached thread and passes each piece to the GUI thread through
 * Application->Synchronize, as lines or as raw bytes. When reading ends, the child's input is
 * closed the same way. Console is held by reference, so it must still exist whenever such a call
 * runs.
 */
#include "input_feed.hpp"

#include <unistd.h>

#include <iostream>
#include <thread>
#include <utility>

#include "typed_keys.hpp"

using namespace Ostrel;

namespace OstrelTool {

void FeedLines(TQuaybridge& Console, std::function<void(const std::string&)> Show) {
    std::thread([&Console, Show = std::move(Show)] {
        std::string line;
        while (std::getline(std::cin, line)) {
            // Input with CR LF line ends would otherwise pass the CR on as part of the line.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            Application->Synchronize([&] {
                Show(line);
                Console.WriteLN(line);
            });
        }
        Application->Synchronize([&] { Console.CloseInput(); });
    }).detach();
}

void FeedKeys(TQuaybridge& Console, std::function<void()> OnInterruptKey) {
    std::thread([&Console, OnInterruptKey = std::move(OnInterruptKey)] {
        char buffer[4096];
        for (ssize_t got; (got = read(STDIN_FILENO, buffer, sizeof buffer)) > 0;) {
            std::string keys(buffer, static_cast<std::size_t>(got));
            // In the GUI thread, as the lines go: once the run is over,
            // nothing serves the call, and the component is left alone.
            Application->Synchronize([&] {
                // One read may hold several interrupt keys. For ab, the key, then cd: ab is
                // written, OnInterruptKey runs, both are erased, and cd is written after the loop.
                for (std::size_t at; (at = keys.find(InterruptKey)) != std::string::npos;
                     keys.erase(0, at + 1)) {
                    Console.Write(keys.substr(0, at));
                    OnInterruptKey();
                }
                Console.Write(keys);
            });
        }
        Application->Synchronize([&] { Console.CloseInput(); });
    }).detach();
}

}  // namespace OstrelTool
