// TLineDelivery: what is in flight to the GUI thread. The worker hands it
// the lines the splitter made; the GUI thread delivers them (logged, then
// raised as OnLine) while the worker reads and splits the next, and the
// worker takes the result back, the prompt test of the last line, once it
// has waited for the GUI thread to be done. Until then the batch, the line
// being delivered, the prompt result and the log file are the GUI
// thread's; the worker touches them only after waiting.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "ostrel/types.hpp"
#include "platform/runtime/thread.hpp"
#include "worker/line_batch.hpp"
#include "worker/line_splitter.hpp"
#include "worker/log_file.hpp"

namespace Ostrel {

// Keeps to cache lines of its own: the GUI thread writes the line being
// delivered while the worker works on.
class alignas(64) TLineDelivery {
public:
    // Worker: the thread whose synchronised calls deliver, and whose stop
    // request ends a delivery. OnLine is raised with Sender, unless
    // Silenced is set, and only while it is assigned.
    TLineDelivery(TThread& Worker, TLineSplitter& Splitter, TObject* Sender, const TSendLine& OnLine,
                  const bool& Silenced);

    // Called in the GUI thread when a delivery ends with its handler's
    // exception, before the worker's wait for it gives the exception back.
    void OnFailure(std::function<void()> Callback) { FOnFailure = std::move(Callback); }

    // Every delivered line is logged, before its handler runs.
    void LogTo(std::unique_ptr<TLogFile> LogFile) { FLogFile = std::move(LogFile); }

    // The worker's side. HandOver: hands the splitter's lines to the GUI
    // thread, once the delivery before is done; with no lines it waits only
    // for a delivery that failed. Wait: waits for the delivery under way;
    // returns whether there was one, throws what its handler threw.
    // Finish: waits, then tests the pending tail for the prompt if it
    // changed. DeliverTail: the output has ended, a tail that waits is
    // delivered as its last line.
    void HandOver();
    bool Wait();
    // Waits, and keeps the storage of one batch only, for up to Limit
    // bytes of output.
    void Release(std::size_t Limit);
    bool Finish();
    void DeliverTail();

    // The prompt result, the worker's between deliveries: the last text
    // split ended with the prompt. Reported clears it: later output has
    // to find it again.
    bool PromptFound() const { return FPromptFound; }
    // The worker's: a delivery is under way, and not waited for yet.
    bool Delivering() const { return FDelivering; }
    void PromptReported() { FPromptFound = false; }

    // In the GUI thread, behind the delivery while the worker waits for
    // both: every line of it was delivered (none was held back by a stop
    // or by the silenced flag, and no handler threw). TestTail: Finish's
    // test of the pending tail, made there.
    bool DeliveredWhole() const;
    void TestTail();

    // In the GUI thread, for OnPrompt: the last line delivered, or the
    // pending tail when the prompt test was made on it.
    const std::string& CurrentLine();

private:
    void SendLines();

    TThread& FWorker;
    TLineSplitter& FSplitter;
    TObject* const FSender;
    const TSendLine& FOnLine;
    const bool& FSilenced;
    // The lines the GUI thread is delivering, while the splitter fills the
    // next batch.
    std::unique_ptr<TLineBatch> FBatch;
    std::unique_ptr<TLogFile> FLogFile;
    const std::function<void()> FSendLines;
    std::function<void()> FOnFailure;
    TSynchronizeQueue::TCall FCall;
    bool FDelivering = false;
    // Set in the GUI thread when a handler of the delivery threw.
    std::atomic<bool> FFailed{false};

    // The GUI thread writes these line after line while the worker reads
    // on: they get a cache line of their own.
    alignas(64) std::string FLine;
    bool FPromptFound = false;
    // The next line of FBatch that SendLines delivers.
    std::size_t FLineIndex = 0;
    // FLine stands for the pending tail, built from it only when read, so
    // that a long unterminated line is not copied per chunk.
    bool FLineIsTail = false;
};

}  // namespace Ostrel
