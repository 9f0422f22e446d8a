// The one lock that every component's Start and Write share.
#pragma once

#include "platform/runtime/critical_section.hpp"

namespace Ostrel {

// Created when the library is loaded, freed when it is unloaded.
extern TCriticalSection* ConsoleLock;

}  // namespace Ostrel
