#include "platform/runtime/thread_runners.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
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

// The calling thread's nice value. On Linux each thread has its own, which
// a thread it makes and a process it starts take; a thread that is not
// privileged cannot lower it again.
int OwnNiceValue() {
    const int saved = errno;
    const int nice = getpriority(PRIO_PROCESS, 0);
    errno = saved;
    return nice;
}

struct TRunner {
    std::atomic<TThread*> Next{nullptr};
    std::condition_variable Woken;
    // Its nice value, that of the thread that made it: a runner that runs
    // more works leaves it as it came.
    const int Nice = OwnNiceValue();
};

// The runner this thread is, if it is one.
thread_local TRunner* CurrentRunner = nullptr;

class TRunnerPool {
public:
    // Hands Thread to a runner of that nice value on its way back, which is
    // awake and takes it up at once, else to a waiting one; false when there
    // is none. The work runs as on a thread made by the caller, and a child
    // it starts at the caller's priority.
    bool Hand(TThread& Thread, int Nice) {
        std::lock_guard<std::mutex> lock(FMutex);
        if (FClosed) return false;
        if (TRunner* runner = Take(FReturning, Nice)) {
            runner->Next.store(&Thread, std::memory_order_release);
            return true;
        }
        TRunner* runner = Take(FWaiting, Nice);
        if (!runner) return false;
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
    // The last of Runners with that nice value, taken out; FMutex is held.
    static TRunner* Take(std::vector<TRunner*>& Runners, int Nice) {
        const auto found = std::find_if(Runners.rbegin(), Runners.rend(),
                                        [Nice](const TRunner* R) { return R->Nice == Nice; });
        if (found == Runners.rend()) return nullptr;
        TRunner* runner = *found;
        Runners.erase(std::next(found).base());
        return runner;
    }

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
    if (Runners().Hand(Thread, OwnNiceValue())) return;
    std::thread([&Thread] { Runners().Serve(Thread); }).detach();
}

}  // namespace Ostrel
