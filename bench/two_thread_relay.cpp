// A plain relay of two threads for the command scenario, between the
// child and a pipe as `ostrel run` is: a reader thread cuts the child's
// output into lines and hands each read's lines over in one batch; the
// main thread, as a GUI thread, waits for batches, takes each line into a
// string and calls a handler with it, which copies the line into a block
// that is written when full. What a host that hands each line to another
// thread as an event costs when written plainly.
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plain_child.hpp"
#include "scenario.hpp"

namespace OstrelBench {

namespace {

// The lines of one read, side by side, and where each lies.
struct TBatch {
    std::vector<char> Text;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Lines;
    std::size_t LineStart = 0;

    void Append(const char* Data, std::size_t Size) { Text.insert(Text.end(), Data, Data + Size); }
    void EndLine() {
        Lines.emplace_back(static_cast<std::uint32_t>(LineStart),
                           static_cast<std::uint32_t>(Text.size() - LineStart));
        LineStart = Text.size();
    }
    void Clear() {
        Text.clear();
        Lines.clear();
        LineStart = 0;
    }
};

// Batches from the reader to the host's thread, and back empty.
class TBatchQueue {
public:
    std::unique_ptr<TBatch> Spare() {
        std::lock_guard<std::mutex> hold(FLock);
        if (FSpare.empty()) return std::make_unique<TBatch>();
        std::unique_ptr<TBatch> batch = std::move(FSpare.back());
        FSpare.pop_back();
        return batch;
    }
    void Hand(std::unique_ptr<TBatch> Batch) {
        {
            std::lock_guard<std::mutex> hold(FLock);
            FFilled.push_back(std::move(Batch));
        }
        FArrived.notify_one();
    }
    void End() {
        {
            std::lock_guard<std::mutex> hold(FLock);
            FEnded = true;
        }
        FArrived.notify_one();
    }
    // The next filled batch; null once the output has ended and every
    // batch was taken.
    std::unique_ptr<TBatch> Next() {
        std::unique_lock<std::mutex> hold(FLock);
        FArrived.wait(hold, [&] { return !FFilled.empty() || FEnded; });
        if (FFilled.empty()) return nullptr;
        std::unique_ptr<TBatch> batch = std::move(FFilled.front());
        FFilled.pop_front();
        return batch;
    }
    void GiveBack(std::unique_ptr<TBatch> Batch) {
        Batch->Clear();
        std::lock_guard<std::mutex> hold(FLock);
        FSpare.push_back(std::move(Batch));
    }

private:
    std::mutex FLock;
    std::condition_variable FArrived;
    std::deque<std::unique_ptr<TBatch>> FFilled;
    std::vector<std::unique_ptr<TBatch>> FSpare;
    bool FEnded = false;
};

void Read(int Output, TBatchQueue& Queue) {
    std::vector<char> buffer(ReadSize);
    // A line's start that came without its end.
    std::string tail;
    for (;;) {
        const ssize_t got = read(Output, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        std::unique_ptr<TBatch> batch = Queue.Spare();
        const char* at = buffer.data();
        const char* const end = at + got;
        while (const auto* lineEnd = static_cast<const char*>(std::memchr(at, '\n', end - at))) {
            batch->Append(tail.data(), tail.size());
            tail.clear();
            batch->Append(at, static_cast<std::size_t>(lineEnd - at));
            batch->EndLine();
            at = lineEnd + 1;
        }
        tail.append(at, end);
        Queue.Hand(std::move(batch));
    }
    if (!tail.empty()) {
        std::unique_ptr<TBatch> batch = Queue.Spare();
        batch->Append(tail.data(), tail.size());
        batch->EndLine();
        Queue.Hand(std::move(batch));
    }
    Queue.End();
}

void WriteAll(const char* Data, std::size_t Size) {
    while (Size > 0) {
        const ssize_t wrote = write(STDOUT_FILENO, Data, Size);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) Fail("write");
        Data += wrote;
        Size -= static_cast<std::size_t>(wrote);
    }
}

}  // namespace

int RunTwoThreadRelay(const std::vector<std::string>& Child) {
    TChild child(Child);
    close(child.Input);
    child.Input = -1;
    TBatchQueue queue;
    std::thread reader([&] { Read(child.Output, queue); });

    std::vector<char> block(ReadSize);
    std::size_t used = 0;
    const std::function<void(const std::string&)> onLine = [&](const std::string& Line) {
        if (used + Line.size() + 1 > block.size()) {
            WriteAll(block.data(), used);
            used = 0;
        }
        if (Line.size() + 1 > block.size()) {
            WriteAll(Line.data(), Line.size());
            WriteAll("\n", 1);
            return;
        }
        std::memcpy(block.data() + used, Line.data(), Line.size());
        used += Line.size();
        block[used++] = '\n';
    };
    std::string line;
    while (std::unique_ptr<TBatch> batch = queue.Next()) {
        for (const auto& [start, length] : batch->Lines) {
            line.assign(batch->Text.data() + start, length);
            onLine(line);
        }
        queue.GiveBack(std::move(batch));
    }
    WriteAll(block.data(), used);
    reader.join();
    return 0;
}

}  // namespace OstrelBench
