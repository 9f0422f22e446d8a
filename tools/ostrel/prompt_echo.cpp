#include "prompt_echo.hpp"

#include "output.hpp"

namespace OstrelTool {

void TPromptEcho::ShowPending(const std::string& Tail) {
    WriteOutput(Unshown(Tail));
    // The program waits: what it wrote is shown now.
    FlushOutput();
    FShown = Tail;
    FLineOpen = !Tail.empty();
}

void TPromptEcho::ShowLineAfterPending(const std::string& Line) {
    const std::string unshown = Unshown(Line);
    // A prompt shown and answered is on a line of its own already.
    if (!unshown.empty() || FLineOpen) {
        WriteOutputLine(unshown);
    }
    FShown.clear();
    FLineOpen = false;
}

void TPromptEcho::ShowInput(const std::string& Input, bool Sent) {
    if (!FLineOpen) return;
    if (Sent ? !FSentEchoed : !FTypedEchoed) {
        WriteOutputLine(Input);
    }
    FLineOpen = false;
}

void TPromptEcho::EndLine() {
    if (FLineOpen) WriteOutputLineEnd();
    FLineOpen = false;
}

std::string TPromptEcho::Unshown(const std::string& Text) const {
    if (Text.compare(0, FShown.size(), FShown) == 0) return Text.substr(FShown.size());
    return Text;
}

}  // namespace OstrelTool
