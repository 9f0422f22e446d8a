// The child's output on standard output as a terminal would show it: a
// prompt where the program waits, once, though the component delivers it
// again with the line it begins; what is sent there after it.
#pragma once

#include <string>

#include "output.hpp"

namespace OstrelTool {

class TPromptEcho {
public:
    // TypedEchoed: what standard input gives is shown by a terminal (the
    // person's, or the child's); SentEchoed: so is what the command sends.
    // What no terminal shows is shown here.
    TPromptEcho(bool TypedEchoed, bool SentEchoed) : FTypedEchoed(TypedEchoed), FSentEchoed(SentEchoed) {}

    // The text the program waits after, as it grows.
    void ShowPending(const std::string& Tail);
    void ShowLine(const std::string& Line) {
        // Most lines: nothing of them is on the screen yet.
        if (FShown.empty()) {
            WriteOutputLine(Line);
            FLineOpen = false;
            return;
        }
        ShowLineAfterPending(Line);
    }
    // Input sent while a prompt shows stands after it; Sent: sent by the
    // command itself, not typed.
    void ShowInput(const std::string& Input, bool Sent);
    // The run is over: a prompt left showing gets its line end.
    void EndLine();

private:
    void ShowLineAfterPending(const std::string& Line);
    std::string Unshown(const std::string& Text) const;

    bool FTypedEchoed;
    bool FSentEchoed;
    std::string FShown;  // of the pending text, what is on the screen
    bool FLineOpen = false;
};

}  // namespace OstrelTool
