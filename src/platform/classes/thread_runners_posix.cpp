#include "platform/classes/thread_runners.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace Ostrel {

namespace {

using Clock = std::chrono::steady_clock;

// A runner that has run a thread's work looks for the next one this long
// before it sleeps: runs that follow each other then need neither a new
// native thread nor a wake-up.
constexpr auto NextRunSpin = std::chrono::microseconds(200);
// How long a runner waits for more work before it ends.
constexpr auto RunnerLifetime = std::chrono::seconds(2);
// The most runners that wait at once.
constexpr std::size_t MostWaiting = 4;
// How long unloading the library waits for the runners between two works
// to leave its code.
constexpr auto LeaveLimit = std::chrono::milliseconds(500);

struct TRunner {
    std::atomic<TThread*> Next{nullptr};
    std::condition_variable Woken;
};

// The runner this thread is, if it is one.
thread_local TRunner* CurrentRunner = nullptr;

class TRunnerPool {
public:
    // Hands Thread to a runner on its way back, which is awake and takes it
    // up at once, else to a waiting one; false when there is none.
    bool Hand(TThread& Thread) {
        std::lock_guard<std::mutex> lock(FMutex);
        if (FClosed) return false;
        if (!FReturning.empty()) {
            FReturning.back()->Next.store(&Thread, std::memory_order_release);
            FReturning.pop_back();
            return true;
        }
        if (FWaiting.empty()) return false;
        TRunner* runner = FWaiting.back();
        FWaiting.pop_back();
        runner->Next.store(&Thread, std::memory_order_release);
        runner->Woken.notify_one();
        return true;
    }

    // The runner's work is over but for its freeing; it is back within
    // moments and may be handed its next work meanwhile.
    void Returning(TRunner& Runner) {
        std::lock_guard<std::mutex> lock(FMutex);
        if (!FClosed) FReturning.push_back(&Runner);
    }

    // A runner's life: the work it was made for, then what it is handed.
    void Serve(TThread& First) {
        TRunner runner;
        CurrentRunner = &runner;
        for (TThread* thread = &First;;) {
            const bool reusable = TThreadRunner::Run(*thread);
            std::unique_lock<std::mutex> lock(FMutex);
            FReturning.erase(std::remove(FReturning.begin(), FReturning.end(), &runner), FReturning.end());
            // Handed on its way back (only while it was still reusable).
            if (TThread* next = runner.Next.exchange(nullptr)) {
                thread = next;
                continue;
            }
            ++FBetweenWorks;
            thread = reusable ? AwaitNext(runner, lock) : nullptr;
            if (!thread) {
                // Notified under the lock: unloading goes on only once this
                // runner is done with the pool.
                if (--FBetweenWorks == 0) FLeft.notify_all();
                return;
            }
            --FBetweenWorks;
        }
    }

    // The library is unloaded: waiting runners end, and the runners that
    // are between two works leave its code first.
    void Close() {
        std::unique_lock<std::mutex> lock(FMutex);
        FClosed = true;
        for (TRunner* runner : FWaiting) runner->Woken.notify_one();
        FLeft.wait_for(lock, LeaveLimit, [this] { return FBetweenWorks == 0; });
    }

private:
    // FMutex is held, also on return.
    TThread* AwaitNext(TRunner& Runner, std::unique_lock<std::mutex>& Lock) {
        if (FClosed || FWaiting.size() >= MostWaiting) return nullptr;
        FWaiting.push_back(&Runner);
        Lock.unlock();
        const auto spinEnd = Clock::now() + NextRunSpin;
        while (!Runner.Next.load(std::memory_order_acquire) && Clock::now() < spinEnd) {
        }
        Lock.lock();
        Runner.Woken.wait_for(Lock, RunnerLifetime, [&] { return Runner.Next.load() || FClosed; });
        TThread* next = Runner.Next.exchange(nullptr);
        if (!next) FWaiting.erase(std::remove(FWaiting.begin(), FWaiting.end(), &Runner), FWaiting.end());
        return next;
    }

    std::mutex FMutex;
    std::vector<TRunner*> FWaiting;
    std::vector<TRunner*> FReturning;
    int FBetweenWorks = 0;
    std::condition_variable FLeft;
    bool FClosed = false;
};

// Never freed: a runner that ends as the process exits may still use it.
TRunnerPool& Runners() {
    static TRunnerPool* const pool = new TRunnerPool;
    return *pool;
}

struct TRunnersFinalisation {
    ~TRunnersFinalisation() { Runners().Close(); }
};

const TRunnersFinalisation Finalisation;

}  // namespace

void RunnerReturning(bool Reusable) {
    if (CurrentRunner && Reusable) Runners().Returning(*CurrentRunner);
}

void StartOnRunner(TThread& Thread) {
    if (Runners().Hand(Thread)) return;
    std::thread([&Thread] { Runners().Serve(Thread); }).detach();
}

}  // namespace Ostrel
