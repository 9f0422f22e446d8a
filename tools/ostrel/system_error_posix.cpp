/*
 * Gives the text of an errno value and tells whether it is ENOENT.
 */
#include <cerrno>
#include <cstring>

#include "failure.hpp"

namespace OstrelTool {

std::string SystemErrorText(int Code) { return std::strerror(Code); }

bool IsNotFound(int Code) { return Code == ENOENT; }

}  // namespace OstrelTool
