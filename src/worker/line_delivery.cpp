// The lines' way from the splitter to the GUI thread, and the prompt
// test of what the splitter leaves pending.
#include <exception>

#include "worker/console_thread.hpp"

namespace Ostrel {

namespace {

// A delivered line's storage above this is given back, not kept for reuse.
constexpr std::size_t KeptLineCapacity = 64 * 1024;

}  // namespace

// The GUI thread delivers one batch while the worker reads and splits the
// next. Until it is done FLine, FPromptFound and the batch are the GUI
// thread's; the worker touches them only after waiting for it.
void TConsoleThread::HandOver() {
    WaitForDelivery();
    TLineBatch& lines = FLineSplitter.Lines();
    if (lines.Count() == 0) return;
    if (!FEvents.OnLine) {
        // Without a handler nothing is raised or logged; the prompt test of
        // the last line stands.
        FPromptFound = FLineSplitter.LastLineEndsWithPrompt();
        lines.Clear();
        return;
    }
    FLineSplitter.ExchangeLines(FDelivery);
    FLineIndex = 0;
    FDelivering = true;
    BeginSynchronize(FSendLines, FDeliveryCall);
}

bool TConsoleThread::WaitForDelivery() {
    if (!FDelivering) return false;
    FDelivering = false;
    std::exception_ptr error;
    try {
        EndSynchronize(FDeliveryCall);
    } catch (...) {
        error = std::current_exception();
    }
    FDelivery->Clear();
    if (error) std::rethrow_exception(error);
    return true;
}

// After the last chunk's lines, its tail is tested for the prompt: the
// state one chunk at a time would have left.
bool TConsoleThread::FinishDelivery() {
    const bool waited = WaitForDelivery();
    if (!FLineSplitter.TailChanged()) return waited;
    FLineSplitter.TailTested();
    if (FLine.capacity() > KeptLineCapacity) FLine = std::string();
    FLine.clear();
    FLineIsTail = false;
    if (FLineSplitter.TailLength() > 0) {
        FLineIsTail = true;
        FPromptFound = FLineSplitter.TailEndsWithPrompt();
    }
    return waited;
}

void TConsoleThread::DeliverTail() {
    FinishDelivery();
    if (!FLineSplitter.EndOutput()) return;
    HandOver();
    FinishDelivery();
}

const std::string& TConsoleThread::CurrentLine() {
    if (FLineIsTail) {
        FLine.assign(FLineSplitter.Tail(), FLineSplitter.TailLength());
        FLineIsTail = false;
    }
    return FLine;
}

}  // namespace Ostrel
