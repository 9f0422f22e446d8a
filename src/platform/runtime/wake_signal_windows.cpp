// A manual-reset event: signalled while raised.
#include "platform/runtime/wake_signal.hpp"

#include "ostrel/runtime/exceptions.hpp"
#include "platform/kernel/kernel.hpp"

namespace Ostrel {

TWakeSignal::TWakeSignal() : FEvent(::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    if (!FEvent)
        throw Exception(CreateFmt, "Error Creating Wake Signal Error Code :%0d",
                        {static_cast<std::int64_t>(::GetLastError())});
}

TWakeSignal::~TWakeSignal() { ::CloseHandle(FEvent); }

void TWakeSignal::Raise() { ::SetEvent(FEvent); }

void TWakeSignal::Lower() { ::ResetEvent(FEvent); }

TWakeHandle TWakeSignal::NativeHandle() const { return FEvent; }

}  // namespace Ostrel
