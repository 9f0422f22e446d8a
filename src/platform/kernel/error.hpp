// The system's error codes, as GetLastError reports them (errno values on
// POSIX): their text, and what they say.
#pragma once

#include <cstdint>
#include <string>

namespace Ostrel::Kernel {

// The system's text for Code, without a line end.
std::string SystemMessage(std::int32_t Code);

// Code says that a file or a folder on its path does not exist.
bool IsNotFound(std::int32_t Code);

}  // namespace Ostrel::Kernel
