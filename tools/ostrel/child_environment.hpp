// The environment the command gives its child.
#pragma once

#include <string>

#include "options.hpp"

namespace OstrelTool {

// The environment block (NUL-ended entries and a final NUL), or an empty
// text for the command's own environment as it is. Each --env entry
// replaces the inherited variable of its name. On a terminal, TERM is
// dumb and the pagers (PAGER, GIT_PAGER, MANPAGER) are cat, unless --env
// names them: the output is shown as text, and a program that pages its
// output writes it all and ends instead of waiting at a pager's prompt.
std::string ChildEnvironment(const TRunOptions& Options);

}  // namespace OstrelTool
