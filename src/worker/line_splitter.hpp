// TLineSplitter: cuts the child's output into lines and tests them for the
// prompt. No thread and no child: bytes go in as the reads brought them;
// the lines they complete, the pending tail and the prompt test come out.
//
// Lines end at CR, LF or CR LF, a CR LF split across two reads included;
// every other byte, NUL included, belongs to its line; empty lines are
// left out unless KeepEmptyLines asks for them. Each byte is looked at and
// copied a bounded number of times however the output is cut: the pending
// tail is only appended to, and the prompt test reads its last bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "worker/line_batch.hpp"
#include "worker/line_stream.hpp"

namespace Ostrel {

class TLineSplitter {
public:
    // Prompt: the text a prompt ends with; empty, none is ever found.
    TLineSplitter(std::string Prompt, bool KeepEmptyLines);

    // A new output: no tail, and it starts on a line of its own.
    void Restart();
    // Splits the next Count bytes of the output: the lines they complete
    // join Lines(), the bytes after the last line end wait as the tail.
    void WriteBuffer(const char* Buffer, std::size_t Count);
    // The output has ended: a tail that waits becomes its last line.
    // Returns whether there was one.
    bool EndOutput();

    // The lines split since they were last taken, in order.
    TLineBatch& Lines() { return *FLines; }
    // Hands the lines over in Batch, and goes on with the one Batch held,
    // which must be empty.
    void ExchangeLines(std::unique_ptr<TLineBatch>& Batch) { FLines.swap(Batch); }

    // The pending tail: the bytes after the last line end.
    const char* Tail() const { return FLineStream.Memory(); }
    std::size_t TailLength() const { return static_cast<std::size_t>(FLineStream.GetPosition()); }
    // Output was split, or the tail ended, since TailTested: the tail the
    // prompt test saw last may be gone.
    bool TailChanged() const { return FTailChanged; }
    void TailTested() { FTailChanged = false; }

    // The prompt test. These three read the prompt alone, which never
    // changes: any thread may call them while the splitter works on.
    bool EndsWithPrompt(const char* Text, std::size_t Length) const;
    bool EndsWithPrompt(const std::string& S) const { return EndsWithPrompt(S.data(), S.size()); }
    bool TestsPrompt() const { return !FPrompt.empty(); }
    // The tail, and the last line of Lines(); false when there is none.
    bool TailEndsWithPrompt() const { return EndsWithPrompt(Tail(), TailLength()); }
    bool LastLineEndsWithPrompt() const;

private:
    // Read by the thread that delivers the lines, as it tests them.
    const std::string FPrompt;
    const bool FKeepEmptyLines;
    // The splitting thread's alone: a cache line apart from the above.
    alignas(64) TLineStream FLineStream;
    std::unique_ptr<TLineBatch> FLines;
    // Passes a finished tail on to the batch; holds the storage the batch
    // gives back, which the stream takes next.
    std::string FTailLine;
    // The last line end split, CR or LF; LF before any, as output starts
    // on a line of its own.
    char FLastLineEnd = '\n';
    bool FTailChanged = false;
};

}  // namespace Ostrel
