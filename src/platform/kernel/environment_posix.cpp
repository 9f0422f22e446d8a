/*
 * Copies the process environment into one heap block, measuring it in a first pass and filling it
 * in a second. The block comes from new[], so FreeEnvironmentStringsA must release it.
 */
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/kernel/handles_posix.hpp"

extern char** environ;

namespace Ostrel::Kernel {

char* GetEnvironmentStringsA() {
    // Starts at 1 for the final NUL that ends the block.
    std::size_t size = 1;
    for (char** entry = environ; *entry != nullptr; ++entry) size += std::strlen(*entry) + 1;
    char* const block = new (std::nothrow) char[size];
    if (block == nullptr) {
        Posix::Fail(ENOMEM);
        return nullptr;
    }
    char* at = block;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::size_t length = std::strlen(*entry) + 1;
        std::memcpy(at, *entry, length);
        at += length;
    }
    *at = '\0';
    return block;
}

BOOL FreeEnvironmentStringsA(char* lpszEnvironmentBlock) {
    delete[] lpszEnvironmentBlock;
    return TRUE;
}

}  // namespace Ostrel::Kernel
