#include "prompt_echo.hpp"

#include <cstdio>

namespace OstrelTool {

namespace {

void Write(const std::string& Text) { std::fwrite(Text.data(), 1, Text.size(), stdout); }

}  // namespace

void TPromptEcho::ShowPrompt(const std::string& Tail) {
    Write(Unshown(Tail));
    // Standard output goes out by lines: a prompt has none.
    std::fflush(stdout);
    FShown = Tail;
    FLineOpen = !Tail.empty();
}

void TPromptEcho::ShowLine(const std::string& Line) {
    const std::string unshown = Unshown(Line);
    // A prompt shown and answered is on a line of its own already.
    if (!unshown.empty() || FLineOpen || FShown.empty()) {
        Write(unshown);
        std::fputc('\n', stdout);
    }
    FShown.clear();
    FLineOpen = false;
}

void TPromptEcho::ShowInput(const std::string& Input, bool Sent) {
    if (!FLineOpen) return;
    if (Sent || !FInputEchoed) {
        Write(Input);
        std::fputc('\n', stdout);
    }
    FLineOpen = false;
}

void TPromptEcho::EndLine() {
    if (FLineOpen) std::fputc('\n', stdout);
    FLineOpen = false;
}

std::string TPromptEcho::Unshown(const std::string& Text) const {
    if (Text.compare(0, FShown.size(), FShown) == 0) return Text.substr(FShown.size());
    return Text;
}

}  // namespace OstrelTool
