// Helpers for tests that drive a component through real runs.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <ostrel/ostrel.hpp>

namespace OstrelTest {

using namespace std::chrono_literals;

// Serves the GUI thread until Done holds or Limit has passed; returns Done.
inline bool PumpUntil(const std::function<bool()>& Done, std::chrono::milliseconds Limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + Limit;
    while (!Done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Ostrel::Application->ProcessMessages();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Serves the GUI thread for a while, whatever happens.
inline void PumpFor(std::chrono::milliseconds Span) {
    PumpUntil([] { return false; }, Span);
}

// Starts a new run once the previous one is fully gone.
inline bool StartWhenIdle(Ostrel::TQuaybridge& C) {
    if (!PumpUntil([&] { return !C.IsRunning(); })) return false;
    C.Start();
    return true;
}

// One word of a command line, quoted as the system's process start
// splits the line again: a POSIX shell's words here, the C runtime's
// arguments on Windows.
inline std::string QuoteWord(const std::string& Word) { return Ostrel::QuoteArgument(Word); }

// A command line that runs the test child with the given script.
inline std::string ChildCommand(const std::vector<std::string>& Script) {
    std::string line = QuoteWord(OSTREL_TEST_CHILD);
    for (const std::string& word : Script) line += " " + QuoteWord(word);
    return line;
}

// A value chosen per system: what the systems say differently, and the
// sizes of load tests, smaller for the Windows build, whose tests run
// under Wine, which carries all pipe traffic through its one server.
template <typename T>
constexpr T PerSystem([[maybe_unused]] T Posix, [[maybe_unused]] T Windows) {
#ifdef _WIN32
    return Windows;
#else
    return Posix;
#endif
}

// Sets a variable of the host's environment, which children inherit.
void SetHostVariable(const std::string& Name, const std::string& Value);

// Whether an entry of a child's environment was put there by the system
// rather than by the environment block it was given (Wine adds its own).
bool AddedBySystem(const std::string& Entry);

// The system's reason for failing to create a file in a missing folder.
std::string MissingFolderReason();

// Records every event of a component as text, in order.
struct TEventLog {
    std::vector<std::string> Events;
    std::vector<std::string> Lines;
    bool Done = false;

    void Attach(Ostrel::TQuaybridge& C) {
        C.SetOnStart([this](Ostrel::TObject*, const std::string& S) { Events.push_back("start:" + S); });
        C.SetOnLine([this](Ostrel::TObject*, const std::string& S) {
            Events.push_back("line:" + S);
            Lines.push_back(S);
        });
        C.SetOnError([this](Ostrel::TObject*, const std::string& S) { Events.push_back("error:" + S); });
        C.SetOnStatus([this](Ostrel::TObject*, const std::string& S) { Events.push_back("status:" + S); });
        C.SetOnPrompt([this](Ostrel::TObject*, const std::string& S) { Events.push_back("prompt:" + S); });
        C.SetOnTimeOut([this](Ostrel::TObject*, bool&) { Events.push_back("timeout"); });
        C.SetOnPreTerminate([this](Ostrel::TObject*) { Events.push_back("preterminate"); });
        C.SetOnDone([this](Ostrel::TObject*) {
            Events.push_back("done");
            Done = true;
        });
    }

    bool WaitDone(std::chrono::milliseconds Limit = 30s) {
        return PumpUntil([this] { return Done; }, Limit);
    }
};

// Waits up to Limit for the wake handle to be ready (readable; signalled).
bool WaitWakeHandle(Ostrel::TWakeHandle Handle, std::chrono::milliseconds Limit);
// Whether a child process could inherit it; an invalid handle counts too.
bool Inheritable(Ostrel::TWakeHandle Handle);

long OwnProcessId();
// Whether an interrupt can reach this process's children: on Windows only
// through a console they share with it (Wine gives a host run from a
// script none, and none can be made).
bool ChildrenCanBeInterrupted();
// Ends the process at once, if it still exists.
void KillProcess(long Pid);

// Whether a process of that id still exists (a zombie counts as gone).
bool ProcessAlive(long Pid);

// A process that is not the test's own child, held from the moment its id
// is known and while it surely runs: the id cannot come to name another
// process meanwhile, so ending it ends no other. (Windows and Wine hand an
// id out again once nothing holds its process; Wine after a few hundred
// other processes and threads.)
class THeldProcess {
public:
    explicit THeldProcess(long Pid);
    ~THeldProcess();
    THeldProcess(const THeldProcess&) = delete;
    THeldProcess& operator=(const THeldProcess&) = delete;

    // Ends it at once, if it still runs.
    void Kill();
    // Waits until it is gone; returns whether it is.
    bool WaitGone(std::chrono::milliseconds Limit = 10s);

private:
    long FPid;
    void* FHandle = nullptr;
};

// Waits until the process is gone; returns whether it is.
inline bool WaitProcessGone(long Pid, std::chrono::milliseconds Limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + Limit;
    while (ProcessAlive(Pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

}  // namespace OstrelTest

namespace OstrelTest {

// POSIX: children of this process that have ended and not been reaped.
int CountZombieChildren();

}  // namespace OstrelTest
