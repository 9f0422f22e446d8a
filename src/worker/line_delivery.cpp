#include "worker/line_delivery.hpp"

#include <exception>

namespace Ostrel {

namespace {

// A delivered line's storage above this is given back, not kept for reuse.
constexpr std::size_t KeptLineCapacity = 64 * 1024;

}  // namespace

TLineDelivery::TLineDelivery(TThread& Worker, TLineSplitter& Splitter, TObject* Sender,
                             const TSendLine& OnLine, const bool& Silenced)
    : FWorker(Worker),
      FSplitter(Splitter),
      FSender(Sender),
      FOnLine(OnLine),
      FSilenced(Silenced),
      FBatch(std::make_unique<TLineBatch>()),
      FSendLines([this] { SendLines(); }) {}

void TLineDelivery::HandOver() {
    TLineBatch& lines = FSplitter.Lines();
    // The tail goes on growing while the GUI thread delivers: only new
    // lines, or a failure to be given back, need the delivery done.
    if (lines.Count() == 0) {
        if (FFailed.load(std::memory_order_relaxed)) Wait();
        return;
    }
    Wait();
    if (!FOnLine) {
        // Without a handler nothing is raised or logged; the prompt test of
        // the last line stands.
        FPromptFound = FSplitter.LastLineEndsWithPrompt();
        lines.Clear();
        return;
    }
    FSplitter.ExchangeLines(FBatch);
    FLineIndex = 0;
    FFailed = false;
    FDelivering = true;
    FWorker.BeginSynchronize(FSendLines, FCall);
}

bool TLineDelivery::Wait() {
    if (!FDelivering) return false;
    FDelivering = false;
    std::exception_ptr error;
    try {
        FWorker.EndSynchronize(FCall);
    } catch (...) {
        error = std::current_exception();
    }
    FBatch->Clear();
    if (error) std::rethrow_exception(error);
    return true;
}

void TLineDelivery::Release(std::size_t Limit) {
    Wait();
    // The splitter fills the delivered batch's storage again, and the one
    // it held (given back the last time) stays empty: the run holds one
    // batch's storage, and none is made and freed anew for every batch.
    // Storage grown while the run had a larger share goes.
    if (FSplitter.Lines().Count() == 0 && FBatch->TextCapacity() <= 2 * Limit) {
        FSplitter.ExchangeLines(FBatch);
    }
    FBatch->Release();
}

// After the last chunk's lines, its tail is tested for the prompt: the
// state one chunk at a time would have left.
bool TLineDelivery::Finish() {
    const bool waited = Wait();
    TestTail();
    return waited;
}

bool TLineDelivery::DeliveredWhole() const { return !FFailed && FLineIndex == FBatch->Count(); }

void TLineDelivery::TestTail() {
    if (!FSplitter.TailChanged()) return;
    FSplitter.TailTested();
    // An assignment would keep the storage; a swap gives it back.
    if (FLine.capacity() > KeptLineCapacity) std::string().swap(FLine);
    FLine.clear();
    FLineIsTail = false;
    if (FSplitter.TailLength() > 0) {
        FLineIsTail = true;
        FPromptFound = FSplitter.TailEndsWithPrompt();
    }
}

void TLineDelivery::DeliverTail() {
    Finish();
    if (!FSplitter.EndOutput()) return;
    HandOver();
    Finish();
}

const std::string& TLineDelivery::CurrentLine() {
    if (FLineIsTail) {
        FLine.assign(FSplitter.Tail(), FSplitter.TailLength());
        FLineIsTail = false;
    }
    return FLine;
}

// The dispatcher of OnLine, in the GUI thread: one hand-over for the lines
// of one or more reads, each kept to the rules of a single one: the stop
// flag and the component's destruction tested before it, the prompt
// tested after it, a handler's exception ending the delivery there. The
// hand-over is made only when there is a handler.
void TLineDelivery::SendLines() {
    const bool testsPrompt = FSplitter.TestsPrompt();
    // Neither the batch nor the log changes while it is delivered; the
    // handler and the flags may.
    TLineBatch& batch = *FBatch;
    const std::size_t count = batch.Count();
    TLogFile* const log = FLogFile.get();
    try {
        while (!FWorker.Terminated() && !FSilenced && FLineIndex < count) {
            batch.Take(FLineIndex++, FLine);
            // The log comes first, so that a line is logged even if its handler fails.
            if (log) log->WriteString(FLine + "\r\n");
            FOnLine(FSender, FLine);
            FPromptFound = testsPrompt && FSplitter.EndsWithPrompt(FLine);
        }
    } catch (...) {
        FFailed = true;
        if (FOnFailure) FOnFailure();
        throw;
    }
}

}  // namespace Ostrel
