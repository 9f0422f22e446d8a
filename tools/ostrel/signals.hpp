// The signals that ask a console program to end, as the system delivers
// them: Ctrl-C, and a hang-up, quit or terminate request (Ctrl-Break and
// the console window's close on Windows).
#pragma once

#include <functional>

namespace OstrelTool {

enum class TSignalKind { Interrupt, End };

// Holds these signals back from now on, for OnSignals; first thing, while
// the program has one thread.
void HoldSignals();

// From now on each such signal calls Handler, on a thread of its own,
// instead of ending the program: Kind says which it is, Number is its
// number (128 + Number is the exit status of a program that it ends).
void OnSignals(std::function<void(TSignalKind Kind, int Number)> Handler);

// Writes to a pipe without a reader fail (EPIPE) instead of ending the
// program.
void IgnoreBrokenPipes();
// The exit status of a program that such a write ends, as shells report it.
int BrokenPipeExitStatus();

}  // namespace OstrelTool
