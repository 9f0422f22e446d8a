// Loading and unloading the library: the lock that every component
// shares.
#include "component/console_lock.hpp"

namespace Ostrel {

TCriticalSection* ConsoleLock = nullptr;

namespace {

// Initialisation and finalisation run once each, however often they are
// reached.
struct TUnit {
    TUnit() {
        if (!ConsoleLock) ConsoleLock = new TCriticalSection();
    }
    ~TUnit() {
        delete ConsoleLock;
        ConsoleLock = nullptr;
    }
};

const TUnit Unit;

}  // namespace

}  // namespace Ostrel
