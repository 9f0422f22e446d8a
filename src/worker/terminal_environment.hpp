// The environment of a child on a terminal.
#pragma once

#include <string>

namespace Ostrel {

// The host's environment, or the Given block when it is not empty, with
// TERM=dumb unless the given one names a terminal type: the child's output
// is shown as text, not by a terminal that follows escape sequences.
std::string TerminalEnvironment(const std::string& Given);

}  // namespace Ostrel
