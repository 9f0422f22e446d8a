// The host of two threads on a terminal: a reader thread blocks in read()
// on the terminal and hands what each read brought to the host's thread,
// which waits for it as a GUI thread waits for its calls, cuts the lines
// and writes the answer. The least any design with a worker thread costs,
// beside the one-thread loop of the limits.
#include <semaphore.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "measure.hpp"
#include "plain_child.hpp"
#include "scenario.hpp"

namespace OstrelBench {

namespace {

class THandOver {
public:
    explicit THandOver(int Output) : FOutput(Output) {
        sem_init(&FArrived, 0, 0);
        FReader = std::thread([this] { Read(); });
    }

    ~THandOver() {
        if (FReader.joinable()) FReader.join();
        sem_destroy(&FArrived);
    }

    THandOver(const THandOver&) = delete;
    THandOver& operator=(const THandOver&) = delete;

    // Waits for what the reader took since the last call; false once the
    // output has ended and all of it was taken.
    bool Take(std::string& Text) {
        Text.clear();
        while (Text.empty()) {
            while (sem_wait(&FArrived) < 0 && errno == EINTR) {
            }
            std::lock_guard<std::mutex> hold(FLock);
            Text.swap(FText);
            if (Text.empty() && FEnded) return false;
        }
        return true;
    }

    // Waits for the reader's end, the output's.
    void Join() { FReader.join(); }

private:
    void Read() {
        std::vector<char> buffer(ReadSize);
        for (;;) {
            const ssize_t got = read(FOutput, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            std::lock_guard<std::mutex> hold(FLock);
            if (got <= 0) {
                FEnded = true;
                sem_post(&FArrived);
                return;
            }
            FText.append(buffer.data(), static_cast<std::size_t>(got));
            sem_post(&FArrived);
        }
    }

    const int FOutput;
    std::mutex FLock;
    sem_t FArrived;
    std::string FText;
    bool FEnded = false;
    std::thread FReader;
};

void WriteAll(int Fd, const std::string& Text) {
    if (write(Fd, Text.data(), Text.size()) != static_cast<ssize_t>(Text.size())) Fail("write");
}

// The input ends by the terminal's end-of-file character, as its other
// side stays open; what the child says then is not counted.
void EndInput(TChild& Child, THandOver& Reader) {
    WriteAll(Child.Input, "\x04");
    std::string text;
    while (Reader.Take(text)) {
    }
    Reader.Join();
}

// The child on a terminal, read by the reader thread; Talk drives it from
// the host's thread, with the child's input and a call that waits for the
// next read and counts its lines, until the measured span ends.
template <typename TTalk>
TResult Converse(const TWorkload& Work, const TTalk& Talk) {
    TResult result;
    TMeter meter;
    TLineCounter counter;
    meter.Begin();
    {
        TChild child(Work.Child, true);
        THandOver reader(child.Output);
        std::string text;
        const auto next = [&]() -> const std::string& {
            if (!reader.Take(text)) Fail("output ended");
            counter.Feed(text.data(), text.size());
            return text;
        };
        Talk(child.Input, counter, next);
        meter.End(result);
        result.Lines = counter.Lines;
        result.Bytes = counter.Bytes;
        EndInput(child, reader);
    }
    return result;
}

TResult PingPong(const TWorkload& Work) {
    return Converse(Work, [&](int Input, const TLineCounter& Counter, const auto& Next) {
        for (int round = 0; round < Work.Rounds; ++round) {
            WriteAll(Input, "ping\n");
            for (const std::uint64_t before = Counter.Lines; Counter.Lines == before;) Next();
        }
    });
}

TResult Prompts(const TWorkload& Work) {
    // As the component's terminal has it.
    setenv("TERM", "dumb", 1);
    return Converse(Work, [&](int Input, const TLineCounter&, const auto& Next) {
        std::string tail;
        for (int answered = 0;;) {
            tail += Next();
            if (tail.size() > 4) tail.erase(0, tail.size() - 4);
            if (tail != ">>> ") continue;
            if (answered == Work.Rounds) return;
            WriteAll(Input, PromptAnswerInput(answered++));
            tail.clear();
        }
    });
}

}  // namespace

TResult RunTwoThreads(const std::string& Scenario, const TWorkload& Work) {
    if (Scenario == "pingpong") return PingPong(Work);
    if (Scenario == "prompt") return Prompts(Work);
    throw std::runtime_error("the host of two threads runs pingpong and prompt only");
}

}  // namespace OstrelBench
