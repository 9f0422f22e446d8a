// Fuzzes the line splitter and its prompt test: arbitrary bytes cut into
// arbitrary chunks, with an arbitrary prompt, empty lines dropped or kept.
// After every chunk the splitter must agree with a small model of the
// rules, and the same bytes handed over in one chunk must give the same.
//
// Input: a byte of options, the prompt (up to 7 bytes), then chunks, each
// a length byte followed by that many bytes (fewer at the end).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "worker/line_splitter.hpp"

namespace {

using namespace Ostrel;

// The rules, written out plainly: lines end at CR, LF or CR LF, every
// other byte (NUL included) belongs to its line, the text after the last
// line end waits as the tail. An empty line, a line end after a line end
// other than the LF of a CR LF, is dropped unless kept; the output starts
// on a line of its own.
struct TModel {
    std::string Prompt;
    bool KeepEmptyLines = false;
    std::string Tail;
    char Before = '\n';
    bool PromptFound = false;
    std::vector<std::string> Lines;

    bool EndsWithPrompt(const std::string& S) const {
        return !Prompt.empty() && S.size() >= Prompt.size() &&
               S.compare(S.size() - Prompt.size(), Prompt.size(), Prompt) == 0;
    }

    void Deliver(const std::string& Line) {
        Lines.push_back(Line);
        PromptFound = EndsWithPrompt(Line);
    }

    void Feed(const std::string& Chunk) {
        for (char c : Chunk) {
            if (c != '\r' && c != '\n') {
                Tail += c;
            } else if (!Tail.empty()) {
                Deliver(Tail);
                Tail.clear();
            } else if (KeepEmptyLines && !(Before == '\r' && c == '\n')) {
                Deliver(std::string());
            }
            Before = c;
        }
        // An empty tail after no line leaves the flag as it was.
        if (!Tail.empty()) PromptFound = EndsWithPrompt(Tail);
    }

    void EndOfOutput() {
        if (Tail.empty()) return;
        Deliver(Tail);
        Tail.clear();
    }
};

void Require(bool Holds) {
    if (!Holds) std::abort();
}

// The splitter, its lines taken after every chunk, the prompt tested after
// each line and then on the tail.
struct TSubject {
    TLineSplitter Splitter;
    bool PromptFound = false;
    std::vector<std::string> Lines;

    TSubject(const std::string& Prompt, bool KeepEmptyLines) : Splitter(Prompt, KeepEmptyLines) {}

    void Feed(const std::string& Chunk) {
        Splitter.WriteBuffer(Chunk.data(), Chunk.size());
        TakeLines();
    }
    void EndOfOutput() {
        Splitter.EndOutput();
        TakeLines();
    }
    void TakeLines() {
        TLineBatch& batch = Splitter.Lines();
        // Before the lines are taken: a taken line may leave the batch.
        const bool lastEndsWithPrompt = Splitter.LastLineEndsWithPrompt();
        bool found = false;
        for (std::size_t i = 0; i < batch.Count(); ++i) {
            std::string line;
            batch.Take(i, line);
            PromptFound = Splitter.EndsWithPrompt(line);
            found = PromptFound;
            Lines.push_back(line);
        }
        Require(found == lastEndsWithPrompt);
        batch.Clear();
        if (Splitter.TailLength() > 0) PromptFound = Splitter.TailEndsWithPrompt();
    }
    std::string Tail() const { return std::string(Splitter.Tail(), Splitter.TailLength()); }
};

void RequireSame(const TSubject& Subject, const TModel& Model) {
    Require(Subject.Lines == Model.Lines);
    Require(Subject.Tail() == Model.Tail);
    Require(Subject.PromptFound == Model.PromptFound);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size == 0) return 0;
    std::size_t at = 0;
    const std::uint8_t options = Data[at++];
    const bool keepEmptyLines = (options & 1) != 0;
    const std::size_t promptLength = std::min<std::size_t>((options >> 4) & 7, Size - at);
    const std::string prompt(reinterpret_cast<const char*>(Data + at), promptLength);
    at += promptLength;

    std::vector<std::string> chunks;
    while (at < Size) {
        const std::size_t wanted = Data[at++];
        const std::size_t length = std::min(wanted, Size - at);
        chunks.emplace_back(reinterpret_cast<const char*>(Data + at), length);
        at += length;
    }

    TModel model;
    model.Prompt = prompt;
    model.KeepEmptyLines = keepEmptyLines;
    TSubject subject(prompt, keepEmptyLines);
    std::string whole;
    for (const std::string& chunk : chunks) {
        subject.Feed(chunk);
        model.Feed(chunk);
        RequireSame(subject, model);
        whole += chunk;
    }

    // However the output was cut, one chunk of it gives the same.
    TSubject once(prompt, keepEmptyLines);
    once.Feed(whole);
    Require(once.Lines == subject.Lines);
    Require(once.Tail() == subject.Tail());
    Require(once.PromptFound == subject.PromptFound);

    subject.EndOfOutput();
    model.EndOfOutput();
    RequireSame(subject, model);
    return 0;
}
