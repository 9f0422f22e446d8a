// The limits: the same children read by plain blocking system calls in one
// thread, lines cut with memchr.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "measure.hpp"
#include "plain_child.hpp"
#include "scenario.hpp"
#include "silence_sampler.hpp"

namespace OstrelBench {

namespace {

// Reads until Done holds for what the counter has seen.
template <typename TDone>
void ReadUntil(int Fd, TLineCounter& Counter, std::vector<char>& Buffer, const TDone& Done) {
    // Done is tested before the first read, so nothing is read when it already holds, and then
    // once per read, however many lines that read brought. Output that ends first is a failure.
    while (!Done()) {
        const ssize_t got = read(Fd, Buffer.data(), Buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) Fail("read");
        Counter.Feed(Buffer.data(), static_cast<std::size_t>(got));
    }
}

// Reads until the counter has seen one more line.
void ReadLine(int Fd, TLineCounter& Counter, std::vector<char>& Buffer) {
    // One read can bring several lines, so the wait is for a change, not for a count exactly one
    // higher.
    const std::uint64_t before = Counter.Lines;
    ReadUntil(Fd, Counter, Buffer, [&] { return Counter.Lines != before; });
}

TResult Stream(const TWorkload& Work) {
    TResult result;
    TMeter meter;
    TLineCounter counter;
    meter.Begin();
    {
        // Lives in a block of its own so that its destructor, which waits for the process, runs
        // before the meter stops: the span takes in the exit.
        TChild child(Work.Child, Work.Terminal);
        ReadToEnd(child.Output, counter, Work.LimitReadSize);
    }
    meter.End(result);
    result.Lines = counter.Lines;
    result.Bytes = counter.Bytes;
    return result;
}

TResult Idle(const TWorkload& Work) {
    TResult result;
    TMeter meter;
    TLineCounter counter;
    meter.Begin();
    {
        TChild child(Work.Child);
        TSilenceSampler sampler(SilenceWindowStart(Work), SilenceWindowEnd(Work));
        ReadToEnd(child.Output, counter);
        // Ended while the child object still exists, so the destructor's wait for the exit is not
        // counted.
        meter.End(result);
        sampler.Finish(result);
    }
    return result;
}

TResult PingPong(const TWorkload& Work) {
    TResult result;
    TMeter meter;
    TLineCounter counter;
    std::vector<char> buffer(ReadSize);
    meter.Begin();
    {
        TChild child(Work.Child, Work.Terminal);
        // A terminal turns CR into a line end of its own.
        const std::string ping = Work.Terminal ? "ping\n" : "ping\r\n";
        for (int round = 0; round < Work.Rounds; ++round) {
            if (write(child.Input, ping.data(), ping.size()) != static_cast<ssize_t>(ping.size()))
                Fail("write");
            // The next ping waits for this line, so one exchange is under way at a time.
            ReadLine(child.Output, counter, buffer);
        }
        meter.End(result);
    }
    result.Lines = counter.Lines;
    result.Bytes = counter.Bytes;
    return result;
}

// Each question answered as soon as its bytes have come after the last
// line end.
TResult Pending(const TWorkload& Work, std::size_t QuestionSize) {
    TResult result;
    TMeter meter;
    TLineCounter counter;
    std::vector<char> buffer(ReadSize);
    meter.Begin();
    {
        TChild child(Work.Child, Work.Terminal);
        const std::string answer = "y\n";
        for (int round = 0; round < Work.Rounds; ++round) {
            // The question of this round: after the round's earlier ones.
            ReadUntil(child.Output, counter, buffer, [&] {
                // The line count keeps the question just answered from being taken for the next
                // one: after the first answer, Pending still holds that question until its line
                // end comes, but Lines is 0 and round 1 asks for 1.
                return counter.Lines >= static_cast<std::uint64_t>(round) && counter.Pending >= QuestionSize;
            });
            if (round + 1 == Work.Rounds) meter.End(result);
            if (write(child.Input, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size()))
                Fail("write");
        }
        // Takes in the line end of the last question, without which that line would not be
        // counted.
        ReadToEnd(child.Output, counter);
    }
    result.Lines = counter.Lines;
    result.Bytes = counter.Bytes;
    return result;
}

TResult Starts(const TWorkload& Work) {
    TResult result;
    TMeter meter;
    TLineCounter counter;
    std::vector<char> buffer(ReadSize);
    double seconds = 0;
    meter.Begin();
    for (int run = 0; run < Work.Rounds; ++run) {
        // Taken before the child is made, so that spawning it counts; reading the rest and waiting
        // for the exit do not.
        const auto start = std::chrono::steady_clock::now();
        TChild child(Work.Child);
        ReadLine(child.Output, counter, buffer);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ReadToEnd(child.Output, counter);
    }
    meter.End(result);
    result.Seconds = seconds;
    result.Lines = counter.Lines;
    result.Bytes = counter.Bytes;
    return result;
}

// The interpreter driven through its prompts: at each ">>> " the next
// input, read with blocking reads, until the prompt after the last answer.
TResult Prompts(const TWorkload& Work) {
    // As the component's terminal has it.
    if (Work.Terminal) setenv("TERM", "dumb", 1);
    TResult result;
    TMeter meter;
    TLineCounter counter;
    std::vector<char> buffer(ReadSize);
    meter.Begin();
    {
        TChild child(Work.Child, Work.Terminal);
        std::string tail;
        for (int answered = 0;;) {
            const ssize_t got = read(child.Output, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) Fail("read");
            counter.Feed(buffer.data(), static_cast<std::size_t>(got));
            // Only the last four bytes are kept, so a prompt split over two reads is still found:
            // ">>" and then "> " make ">>> ".
            tail = (tail + std::string(buffer.data(), static_cast<std::size_t>(got)));
            if (tail.size() > 4) tail.erase(0, tail.size() - 4);
            // The prompt counts only at the very end of what has come; with more text after it in
            // the same read it is passed over.
            if (tail != ">>> ") continue;
            // Tested at a prompt, so with Rounds at 2 the third prompt ends the loop, after two
            // answers.
            if (answered == Work.Rounds) break;
            const std::string input = PromptAnswerInput(answered++);
            if (write(child.Input, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
                Fail("write");
            tail.clear();
        }
        meter.End(result);
        result.Lines = counter.Lines;
        result.Bytes = counter.Bytes;
        // The input ends: on a terminal by its end-of-file character, as its
        // other side stays open. What the interpreter says then is not
        // counted.
        if (Work.Terminal && write(child.Input, "\x04", 1) != 1) Fail("write");
        close(child.Input);
        // Keeps the destructor from closing this number a second time, when it may belong to
        // another file.
        child.Input = -1;
        TLineCounter after;
        ReadToEnd(child.Output, after);
    }
    return result;
}

// All children served by one thread that blocks in poll().
TResult Many(const TWorkload& Work) {
    TResult result;
    TMeter meter;
    // One counter for each child, as a line may come in pieces with reads from other children
    // between them.
    std::vector<TLineCounter> counters(static_cast<std::size_t>(Work.Rounds));
    std::vector<char> buffer(ReadSize);
    meter.Begin();
    {
        std::vector<std::unique_ptr<TChild>> children;
        std::vector<pollfd> watched;
        for (int i = 0; i < Work.Rounds; ++i) {
            children.push_back(std::make_unique<TChild>(Work.Child));
            watched.push_back(pollfd{children.back()->Output, POLLIN, 0});
        }
        std::size_t open = watched.size();
        while (open > 0) {
            if (poll(watched.data(), watched.size(), -1) < 0) {
                if (errno == EINTR) continue;
                Fail("poll");
            }
            for (std::size_t i = 0; i < watched.size(); ++i) {
                // Any event leads to a read, a hang-up too, since it is the read that tells the
                // end by returning 0.
                if (watched[i].fd < 0 || watched[i].revents == 0) continue;
                const ssize_t got = read(watched[i].fd, buffer.data(), buffer.size());
                if (got > 0) {
                    counters[i].Feed(buffer.data(), static_cast<std::size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    // poll skips a negative descriptor, so the entry stays in place and index i
                    // goes on matching counters[i]. The descriptor itself is closed by its TChild.
                    watched[i].fd = -1;
                    --open;
                }
            }
        }
    }
    // Outside the block, so the span includes the wait for every child to exit.
    meter.End(result);
    for (const TLineCounter& counter : counters) {
        result.Lines += counter.Lines;
        result.Bytes += counter.Bytes;
    }
    return result;
}

}  // namespace

TResult RunLimit(const std::string& Scenario, const TWorkload& Work) {
    if (Scenario == "pingpong") return PingPong(Work);
    if (Scenario == "idle") return Idle(Work);
    if (Scenario == "start") return Starts(Work);
    if (Scenario == "many") return Many(Work);
    // The size of one question is taken as the mean line length: 600 bytes in 100 lines give 6.
    // This needs questions of equal length and ExpectedLines above zero.
    if (Scenario == "pending")
        return Pending(Work, static_cast<std::size_t>(Work.ExpectedBytes / Work.ExpectedLines));
    if (Scenario == "prompt") return Prompts(Work);
    // Every scenario not named above is read as one stream.
    return Stream(Work);
}

}  // namespace OstrelBench
