/*
 * Turns Windows error codes into trimmed text and recognises the two not-found codes.
 */
#include "platform/kernel/error.hpp"
#include "platform/kernel/kernel.hpp"

namespace Ostrel::Kernel {

std::string SystemMessage(std::int32_t Code) {
    char text[512] = {};
    // No arguments are passed, so placeholders in the system's text must be left alone.
    const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                          static_cast<DWORD>(Code), 0, text, sizeof(text), nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    // Reached also when the lookup fails with length 0; unsigned, so -1 prints as 4294967295.
    if (message.empty()) message = "Error " + std::to_string(static_cast<DWORD>(Code));
    return message;
}

bool IsNotFound(std::int32_t Code) { return Code == ERROR_FILE_NOT_FOUND || Code == ERROR_PATH_NOT_FOUND; }

}  // namespace Ostrel::Kernel
