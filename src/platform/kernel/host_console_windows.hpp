// The console a control event goes through. A host with a console of its
// own shares it with its children; a host without one (a GUI program) has
// each console child in a hidden console of its own, which it borrows for
// the moment of the call.
#pragma once

#include <shared_mutex>

#include "platform/kernel/kernel.hpp"

namespace Ostrel::Kernel::Windows {

// Held shared while a child is created, so that no child inherits a
// console the host has borrowed; held alone while one is borrowed.
std::shared_mutex& HostConsoleLock();

// CTRL_BREAK to the process group that ProcessId leads, through the
// host's console or, where the host has none, through the child's.
BOOL SendBreak(DWORD ProcessId);

}  // namespace Ostrel::Kernel::Windows
