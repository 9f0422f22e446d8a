// Children started by the Windows kernel layer: each in a job object of
// its own, known by its process id while its own process handle is open.
#pragma once

#include "platform/kernel/kernel.hpp"

namespace Ostrel::Kernel::Windows {

// A job that kills what runs in it once its last handle goes; the host's
// exit closes it, so a host that ends during a run leaves nothing behind.
HANDLE CreateChildJob();

// Takes over the job of a child just started under hProcess.
void AdoptChild(HANDLE hProcess, DWORD ProcessId, HANDLE Job);

// The job of a child started here whose own handle is still open, or 0.
// The caller closes the duplicate it gets.
HANDLE DuplicateJobOf(DWORD ProcessId);

// A new handle with the given access to a child started here whose own
// handle is still open, or 0. It names that child even if the id has
// been given to another process since.
HANDLE OpenChild(DWORD ProcessId, DWORD Access, BOOL Inherit);

// When hProcess is a child's own handle: the job is let go, and what
// still runs in it runs on.
void ReleaseChild(HANDLE hProcess);

}  // namespace Ostrel::Kernel::Windows
