#include "typed_keys.hpp"

#include <termios.h>
#include <unistd.h>

namespace OstrelTool {

struct TTypedKeys::TSaved {
    termios Mode;
};

TTypedKeys::TTypedKeys() {
    termios mode{};
    // A command in the background leaves the terminal to the foreground
    // (changing it would stop the command) and reads it as lines.
    if (isatty(STDIN_FILENO) != 1 || tcgetpgrp(STDIN_FILENO) != getpgrp() ||
        tcgetattr(STDIN_FILENO, &mode) != 0)
        return;
    FSaved = std::make_unique<TSaved>(TSaved{mode});
    // Keys as they come, unechoed and unedited; Ctrl-C and its kind as
    // bytes, for the child's terminal to act on. The output keeps its
    // line ends as they were.
    mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    mode.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR));
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    FActive = tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0;
}

TTypedKeys::~TTypedKeys() {
    if (FActive) tcsetattr(STDIN_FILENO, TCSANOW, &FSaved->Mode);
}

}  // namespace OstrelTool
