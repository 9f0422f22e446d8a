// The child's output on standard output as a terminal would show it: a
// prompt where the program waits, once, though the component delivers it
// again with the line it begins; what is sent there after it.
#pragma once

#include <string>

namespace OstrelTool {

class TPromptEcho {
public:
    // InputEchoed: standard input is a person's terminal, which shows what
    // they type; other input is shown here.
    explicit TPromptEcho(bool InputEchoed) : FInputEchoed(InputEchoed) {}

    void ShowPrompt(const std::string& Tail);
    void ShowLine(const std::string& Line);
    // Input sent while a prompt shows stands after it; Sent: sent by the
    // command itself, which no terminal echoed.
    void ShowInput(const std::string& Input, bool Sent);
    // The run is over: a prompt left showing gets its line end.
    void EndLine();

private:
    std::string Unshown(const std::string& Text) const;

    bool FInputEchoed;
    std::string FShown;  // of the pending text, what is on the screen
    bool FLineOpen = false;
};

}  // namespace OstrelTool
