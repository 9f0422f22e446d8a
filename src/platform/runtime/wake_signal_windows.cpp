// A manual-reset event, signalled while raised; or an auto-reset one, which
// the wait it ends lowers.
#include "platform/runtime/wake_signal.hpp"

#include "ostrel/runtime/exceptions.hpp"
#include "platform/kernel/kernel.hpp"

namespace Ostrel {

TWakeSignal::TWakeSignal(bool LoweredByWait)
    : FEvent(::CreateEventA(nullptr, LoweredByWait ? FALSE : TRUE, FALSE, nullptr)) {
    if (!FEvent)
        throw Exception(CreateFmt, "Error Creating Wake Signal Error Code :%0d",
                        {static_cast<std::int64_t>(::GetLastError())});
}

TWakeSignal::~TWakeSignal() { ::CloseHandle(FEvent); }

void TWakeSignal::Raise() { ::SetEvent(FEvent); }

void TWakeSignal::Lower() { ::ResetEvent(FEvent); }

TWakeHandle TWakeSignal::NativeHandle() const { return FEvent; }

}  // namespace Ostrel
