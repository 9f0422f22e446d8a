// The environment a face gives the program it runs, as SetEnvironment
// takes it: NAME=VALUE entries, each ended by a NUL, and a final NUL.
#pragma once

#include <string>
#include <vector>

namespace Ostrel {

// Inherited's entries, each replaced by the entry of Given that has its
// name, and Given's other entries added, in the order of their names. For
// a child on a terminal (OnTerminal), TERM is left out unless Given names
// it, so that the component gives the terminal's own, dumb: the output is
// shown as text. And PAGER, GIT_PAGER and MANPAGER are cat unless Given
// names them: a program that pages its output writes it all and ends,
// instead of waiting at a pager's prompt.
std::string ChildEnvironmentBlock(const std::vector<std::string>& Inherited,
                                  const std::vector<std::string>& Given, bool OnTerminal);

}  // namespace Ostrel
