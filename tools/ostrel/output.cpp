#include "output.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace OstrelTool {

namespace {

// A block as large as a pipe takes at once.
constexpr std::size_t BlockSize = 64 * 1024;

struct TOutput {
    // What waits, Length bytes of Block: a line is a copy into it, with no
    // allocation or string call of its own.
    char Block[BlockSize];
    std::size_t Length = 0;
    bool ToTerminal = isatty(STDOUT_FILENO) == 1;
    int Error = 0;  // of the write that failed
};

TOutput Output;

void WriteOut(const char* Text, std::size_t Length) {
    if (Output.Error != 0 || Length == 0) return;
    if (std::fwrite(Text, 1, Length, stdout) != Length || std::fflush(stdout) != 0)
        Output.Error = errno != 0 ? errno : EIO;
}

void Append(const char* Text, std::size_t Length) {
    if (Output.Length + Length > BlockSize) {
        FlushOutput();
        // A text larger than a block goes out as it is.
        if (Length >= BlockSize) {
            WriteOut(Text, Length);
            return;
        }
    }
    std::memcpy(Output.Block + Output.Length, Text, Length);
    Output.Length += Length;
}

void LineEnded() {
    if (Output.ToTerminal || Output.Length == BlockSize) FlushOutput();
}

}  // namespace

void WriteOutput(const std::string& Text) {
    Append(Text.data(), Text.size());
    if (Output.Length == BlockSize) FlushOutput();
}

void WriteOutputLineEnd() {
    Append("\n", 1);
    LineEnded();
}

void WriteOutputLine(const std::string& Text) {
    const std::size_t length = Text.size();
    if (Output.Length + length < BlockSize) {
        // Most lines: one copy, and the line end after it.
        std::memcpy(Output.Block + Output.Length, Text.data(), length);
        Output.Length += length;
        Output.Block[Output.Length++] = '\n';
        LineEnded();
        return;
    }
    Append(Text.data(), length);
    WriteOutputLineEnd();
}

bool FlushOutput() {
    WriteOut(Output.Block, Output.Length);
    Output.Length = 0;
    errno = Output.Error;
    return Output.Error == 0;
}

}  // namespace OstrelTool
