// The person's terminal that the command reads, while the child runs on a
// terminal of its own that echoes: each key goes to the child's terminal
// as it is typed, which echoes it and edits the line as a terminal does,
// so that what is typed shows once, and a password read with echo off
// never shows.
#pragma once

#include <memory>

namespace OstrelTool {

class TTypedKeys {
public:
    // Takes standard input's terminal out of its line mode and echo, when
    // standard input is a terminal; otherwise changes nothing.
    TTypedKeys();
    // The terminal as it was.
    ~TTypedKeys();
    TTypedKeys(const TTypedKeys&) = delete;
    TTypedKeys& operator=(const TTypedKeys&) = delete;

    // Whether keys are passed on as they are typed.
    bool Active() const { return FActive; }

private:
    bool FActive = false;
    struct TSaved;
    std::unique_ptr<TSaved> FSaved;
};

// The key that Ctrl-C types.
constexpr char InterruptKey = '\x03';

}  // namespace OstrelTool
