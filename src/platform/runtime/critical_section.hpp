// A lock that the thread holding it may enter again.
#pragma once

#include <mutex>

#include "ostrel/runtime/object.hpp"

namespace Ostrel {

class TCriticalSection : public TObject {
public:
    void Enter() { FMutex.lock(); }
    void Leave() { FMutex.unlock(); }

    // For std::lock_guard.
    void lock() { Enter(); }
    void unlock() { Leave(); }

private:
    std::recursive_mutex FMutex;
};

}  // namespace Ostrel
