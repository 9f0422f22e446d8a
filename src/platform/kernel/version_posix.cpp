#include <sys/utsname.h>

#include <cerrno>
#include <cstdlib>

#include "platform/kernel/handles_posix.hpp"

namespace Ostrel::Kernel {

namespace {

// The next number of a release text like "6.1.0-13-amd64", 0 if none.
DWORD NextNumber(const char*& text) {
    char* end = nullptr;
    const unsigned long number = std::strtoul(text, &end, 10);
    text = *end == '.' ? end + 1 : end;
    return static_cast<DWORD>(number);
}

}  // namespace

// Reports the kernel's release as the version.
BOOL GetVersionExA(OSVERSIONINFOA* lpVersionInformation) {
    if (lpVersionInformation == nullptr ||
        lpVersionInformation->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA))
        return Posix::Fail(EINVAL);
    utsname system{};
    if (uname(&system) < 0) return Posix::Fail(errno);
    const char* release = system.release;
    lpVersionInformation->dwMajorVersion = NextNumber(release);
    lpVersionInformation->dwMinorVersion = NextNumber(release);
    lpVersionInformation->dwBuildNumber = NextNumber(release);
    lpVersionInformation->dwPlatformId = VER_PLATFORM_WIN32_NT;
    lpVersionInformation->szCSDVersion[0] = '\0';
    return TRUE;
}

}  // namespace Ostrel::Kernel
