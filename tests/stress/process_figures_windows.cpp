#include "stress/process_figures.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdint>

namespace OstrelTest {

namespace {

PROCESS_MEMORY_COUNTERS MemoryCounters() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
    return counters;
}

// The open handles, found one by one: Wine does not count them for
// GetProcessHandleCount. Handle values are multiples of 4, the lowest free
// one given first, so the table is dense: the search ends after a long
// gap. (Each look is a call to Wine's one server: a full sweep would
// slow every other Wine process down.)
long CountHandles() {
    constexpr std::uintptr_t Gap = 4 * 1024;
    long open = 0;
    std::uintptr_t last = 0;
    for (std::uintptr_t value = 4; value - last <= Gap; value += 4) {
        DWORD flags = 0;
        if (!::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) continue;
        ++open;
        last = value;
    }
    return open;
}

}  // namespace

TProcessFigures MeasureProcess() {
    TProcessFigures f;
    f.Handles = CountHandles();
    const DWORD self = ::GetCurrentProcessId();
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS | TH32CS_SNAPTHREAD, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
        PROCESSENTRY32 process{};
        process.dwSize = sizeof process;
        for (BOOL more = ::Process32First(snapshot, &process); more;
             more = ::Process32Next(snapshot, &process)) {
            if (process.th32ProcessID == self) f.Threads = static_cast<long>(process.cntThreads);
            if (process.th32ParentProcessID == self) ++f.Children;
        }
        ::CloseHandle(snapshot);
    }
    f.ResidentKiB = static_cast<long>(MemoryCounters().WorkingSetSize / 1024);
    return f;
}

long PeakResidentKiB() { return static_cast<long>(MemoryCounters().PeakWorkingSetSize / 1024); }

}  // namespace OstrelTest
