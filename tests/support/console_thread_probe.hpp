// Drives a worker's line splitting directly, in the test's (GUI) thread,
// without a child or a pump.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "worker/console_thread.hpp"

namespace Ostrel {

class TConsoleThreadProbe {
public:
    static constexpr std::size_t BufferSize = 1 << 16;

    explicit TConsoleThreadProbe(TQuaybridge& Owner) : FWorker(new TConsoleThread(&Owner)) {
        FWorker->FBuffer = std::make_unique<TBuffer[]>(BufferSize);
        FWorker->FLineStream->SeekFromBeginning(0);
    }
    ~TConsoleThreadProbe() { delete FWorker; }
    TConsoleThreadProbe(const TConsoleThreadProbe&) = delete;
    TConsoleThreadProbe& operator=(const TConsoleThreadProbe&) = delete;

    // One read of the pump: Chunk must fit the buffer.
    void Feed(const std::string& Chunk) { Feed(Chunk.data(), Chunk.size()); }
    void Feed(const char* Chunk, std::size_t Size) {
        std::memcpy(FWorker->FBuffer.get(), Chunk, Size);
        FWorker->WriteBuffer(static_cast<std::int32_t>(Size));
    }
    // Large output, cut into reads of at most Piece bytes.
    void FeedInPieces(const std::string& Output, std::size_t Piece) {
        for (std::size_t at = 0; at < Output.size(); at += Piece)
            Feed(Output.substr(at, std::min(Piece, Output.size() - at)));
    }

    // The child has ended by itself: the tail is a last line.
    void EndOfOutput() { FWorker->DeliverTail(); }

    std::string Tail() const {
        return std::string(FWorker->FLineStream->Memory(),
                           static_cast<std::size_t>(FWorker->FLineStream->GetPosition()));
    }
    bool PromptFound() const { return FWorker->FPromptFound; }
    std::string Line() { return FWorker->CurrentLine(); }
    void Terminate() { FWorker->Terminate(); }

private:
    TConsoleThread* FWorker;
};

}  // namespace Ostrel
