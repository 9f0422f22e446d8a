/*
 * Turns a stored system error code into text or a not-found test, with 0 meaning no code.
 */
#include "ostrel/types.hpp"
#include "platform/kernel/error.hpp"

namespace Ostrel {

std::string TConsoleError::SystemMessage() const {
    return SystemCode == 0 ? std::string() : Kernel::SystemMessage(SystemCode);
}

bool TConsoleError::NotFound() const { return SystemCode != 0 && Kernel::IsNotFound(SystemCode); }

}  // namespace Ostrel
