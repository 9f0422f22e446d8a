/*
 * Brings calls to the GUI thread through one queue: Synchronize and Post hand them over, and
 * ProcessMessages runs those pending. Synchronize skips the queue when already on that thread.
 */
#include "ostrel/runtime/application.hpp"

#include "platform/runtime/synchronize_queue.hpp"

namespace Ostrel {

TApplication::TApplication()
    : FGuiThread(std::this_thread::get_id()), FQueue(std::make_unique<TSynchronizeQueue>()) {}

TApplication::~TApplication() = default;

void TApplication::ProcessMessages() { FQueue->RunPending(); }

void TApplication::Synchronize(const std::function<void()>& Method) {
    if (InGuiThread()) {
        Method();
        return;
    }
    FQueue->Call(nullptr, Method);
}

void TApplication::Post(std::function<void()> Method) { FQueue->Post(std::move(Method)); }

bool TApplication::InGuiThread() const { return std::this_thread::get_id() == FGuiThread.load(); }

void TApplication::SetWakeCallback(TWakeCallback Callback) { FQueue->SetWakeCallback(std::move(Callback)); }

TWakeHandle TApplication::WakeHandle() { return FQueue->WakeHandle(); }

// Built during static initialization, so the thread that does this is the first recorded as the
// GUI thread.
TApplication* Application = new TApplication();

}  // namespace Ostrel
