// What the plain hosts share: a child started with posix_spawn on pipes or
// on a terminal, and a line counter that cuts with memchr.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace OstrelBench {

[[noreturn]] void Fail(const char* What);

// A child with its standard input and output (with error) on pipes, or
// all three on a terminal that neither echoes nor turns LF into CR LF, as
// the component's.
struct TChild {
    pid_t Pid = -1;
    int Input = -1;
    int Output = -1;

    explicit TChild(const std::vector<std::string>& Argv, bool Terminal = false);
    ~TChild();
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;
};

// Cuts what arrives into lines and counts them.
struct TLineCounter {
    std::uint64_t Lines = 0;
    std::uint64_t Bytes = 0;
    std::uint64_t Pending = 0;

    void Feed(const char* Data, std::size_t Size);
};

constexpr std::size_t ReadSize = 64 * 1024;

// Reads Fd to its end (a terminal's: EIO once its child side is closed).
void ReadToEnd(int Fd, TLineCounter& Counter, std::size_t Size = ReadSize);

}  // namespace OstrelBench
