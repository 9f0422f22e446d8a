// TConsoleOwner: all that a worker knows of the component that starts it.
// The worker copies the settings and handlers when it is built and raises
// every event with Sender; what it gives back is the run's exit code,
// handed to RunDone in the GUI thread as OnDone is delivered, before
// OnDone's handler runs, and what a failure was, handed to RunFailed
// before OnError's handler runs (neither once the worker is silenced).
#pragma once

#include <cstdint>
#include <functional>

#include "ostrel/runtime/object.hpp"
#include "ostrel/types.hpp"

namespace Ostrel {

struct TConsoleOwner {
    TObject* Sender;
    const TConsoleProperties& Properties;
    const TConsoleEvents& Events;
    std::function<void(std::int32_t ExitCode)> RunDone;
    std::function<void(const TConsoleError& Error)> RunFailed;
};

}  // namespace Ostrel
