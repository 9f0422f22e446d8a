/*
 * Describes errno values through strerror and recognises ENOENT as not found.
 */
#include <cerrno>
#include <cstring>

#include "platform/kernel/error.hpp"

namespace Ostrel::Kernel {

std::string SystemMessage(std::int32_t Code) { return std::strerror(Code); }

bool IsNotFound(std::int32_t Code) { return Code == ENOENT; }

}  // namespace Ostrel::Kernel
