// The kernel object that stands for "the GUI thread has calls pending", for
// event loops that wait on kernel objects: on POSIX a descriptor that is
// readable while raised, on Windows a manual-reset event that is signalled
// while raised.
#pragma once

#include "ostrel/runtime/application.hpp"

namespace Ostrel {

class TWakeSignal {
public:
    // Created lowered. LoweredByWait: the one wait that finds it raised
    // also lowers it (Windows: an auto-reset event), for a loop that waits
    // on it alone; a descriptor is lowered by Lower only. Throws Exception
    // when the system has none to give.
    explicit TWakeSignal(bool LoweredByWait = false);
    ~TWakeSignal();
    TWakeSignal(const TWakeSignal&) = delete;
    TWakeSignal& operator=(const TWakeSignal&) = delete;

    // Both may be called any number of times; raising twice needs one
    // lowering.
    void Raise();
    void Lower();

    // What a loop waits on: the descriptor, or the event's handle.
    TWakeHandle NativeHandle() const;

private:
#ifdef _WIN32
    void* FEvent;
#else
    int FReadFd;
    int FWriteFd;
#endif
};

}  // namespace Ostrel
