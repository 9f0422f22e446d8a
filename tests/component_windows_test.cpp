// The component on Windows: what only it shows.
#include <gtest/gtest.h>

#include "support/windows.hpp"
#include <tlhelp32.h>

#include <algorithm>
#include <vector>

#include "ostrel/ostrel.hpp"
#include "support/run_helpers.hpp"

using namespace Ostrel;
using namespace OstrelTest;

namespace {

// The priority of every thread of this process.
std::vector<int> ThreadPriorities() {
    std::vector<int> priorities;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    // The empty list makes the caller's search fail, so a failed snapshot does not pass unnoticed.
    if (snapshot == INVALID_HANDLE_VALUE) return priorities;
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is filled in beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        // A thread snapshot covers the whole system whatever process id is passed, so other
        // processes are sorted out here.
        if (entry.th32OwnerProcessID != GetCurrentProcessId()) continue;
        // A thread may have ended since the snapshot was taken; it then cannot be opened and is
        // skipped.
        if (const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID)) {
            priorities.push_back(GetThreadPriority(thread));
            CloseHandle(thread);
        }
    }
    CloseHandle(snapshot);
    return priorities;
}

}  // namespace

// The worker runs at the Priority setting, not lowered by Start.
TEST(Run, WorkerRunsAtThePrioritySettingWindows) {
    TQuaybridge c(nullptr);
    TEventLog log;
    log.Attach(c);
    c.SetPriority(tpIdle);
    c.SetCommand(ChildCommand({"print", "ready\\n", "sleep", "60000"}));
    std::vector<int> duringRun;
    c.SetOnLine([&](TObject*, const std::string&) {
        // Taken inside the handler, while the sleeping child keeps the run and its worker alive.
        duringRun = ThreadPriorities();
        c.Stop();
    });
    c.Start();
    ASSERT_TRUE(log.WaitDone());
    EXPECT_NE(std::find(duringRun.begin(), duringRun.end(), THREAD_PRIORITY_IDLE), duringRun.end())
        << testing::PrintToString(duringRun);
}
