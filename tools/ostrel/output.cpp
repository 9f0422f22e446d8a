#include "output.hpp"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace OstrelTool {

namespace {

// A block as large as a pipe takes at once.
constexpr std::size_t BlockSize = 64 * 1024;

struct TOutput {
    std::string Waiting;
    bool ToTerminal = isatty(STDOUT_FILENO) == 1;
    int Error = 0;  // of the write that failed
};

TOutput Output;

void FlushIfDue() {
    if (Output.Waiting.size() >= BlockSize) FlushOutput();
}

}  // namespace

void WriteOutput(const std::string& Text) {
    Output.Waiting += Text;
    FlushIfDue();
}

void WriteOutputLineEnd() {
    Output.Waiting += '\n';
    if (Output.ToTerminal)
        FlushOutput();
    else
        FlushIfDue();
}

void WriteOutputLine(const std::string& Text) {
    Output.Waiting += Text;
    WriteOutputLineEnd();
}

bool FlushOutput() {
    TOutput& output = Output;
    if (output.Error == 0 && !output.Waiting.empty()) {
        if (std::fwrite(output.Waiting.data(), 1, output.Waiting.size(), stdout) != output.Waiting.size() ||
            std::fflush(stdout) != 0)
            output.Error = errno != 0 ? errno : EIO;
    }
    output.Waiting.clear();
    errno = output.Error;
    return output.Error == 0;
}

}  // namespace OstrelTool
