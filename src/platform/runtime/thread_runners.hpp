// The native threads that run the class library's self-freeing threads.
#pragma once

namespace Ostrel {

class TThread;

// Runs Thread's work on a native thread of its own, which may be one that
// has run another thread's work before and waits for more. Throws what
// making a native thread throws.
void StartOnRunner(TThread& Thread);

// Called by a self-freeing thread's work once its termination callback has
// returned and only its freeing is left: the runner it runs on, if the
// native thread is left as it came, may be handed its next work now, which
// it takes up as soon as it is back. A thread that is not on a runner, or
// a system without runners, does nothing.
void RunnerReturning(bool Reusable);

// What a runner may do with a TThread.
struct TThreadRunner {
    // Runs the thread's work; returns whether the native thread is left as
    // it came, so that it may run more.
    static bool Run(TThread& Thread);
};

}  // namespace Ostrel
