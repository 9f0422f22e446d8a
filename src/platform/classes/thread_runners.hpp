// The native threads that run the class library's self-freeing threads.
#pragma once

namespace Ostrel {

class TThread;

// Runs Thread's work on a native thread of its own, which may be one that
// has run another thread's work before and waits for more. Throws what
// making a native thread throws.
void StartOnRunner(TThread& Thread);

// What a runner may do with a TThread.
struct TThreadRunner {
    // Runs the thread's work; returns whether the native thread is left as
    // it came, so that it may run more.
    static bool Run(TThread& Thread);
};

}  // namespace Ostrel
