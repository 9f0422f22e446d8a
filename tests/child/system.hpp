// What the test child needs from the system; everything else is portable.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace TestChild {

// Both false / -1 on an error; ReadSome gives 0 at the end of input.
bool WriteAll(int fd, const char* data, std::size_t size);
long ReadSome(int fd, char* buffer, std::size_t size);

void SleepMs(long milliseconds);
std::vector<std::string> EnvironmentEntries();
std::string CurrentDirectory();
std::vector<int> OpenDescriptors();
long OwnPid();
std::string StartupDetails();
void IgnoreTerminationSignals();
// Catches the interrupt (SIGINT; CTRL_C and CTRL_BREAK on Windows) from
// now on; InterruptsCaught counts those that came.
void CatchInterrupt();
int InterruptsCaught();
void CloseStandardInput();
void CloseStandardOutput();
// Opens the existing file PATH for reading, or for writing, and closes it
// again; returns 0, or the system's error code.
long OpenExisting(const std::string& path, bool write);

// Starts this program again with the script as its arguments, sharing
// the standard handles; returns its pid, or -1.
long StartCopy(const char* argv0, const std::vector<std::string>& script);

}  // namespace TestChild
