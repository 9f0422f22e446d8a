// Fuzzes the worker's line splitting and prompt test: arbitrary bytes cut
// into arbitrary chunks, with an arbitrary prompt, with or without an
// OnLine handler, with or without a handler that stops the run. After
// every chunk the worker must agree with a small model of the rules, and
// the same bytes handed over in one chunk must give the same lines.
//
// Input: a byte of options, the prompt (up to 7 bytes), then chunks, each
// a length byte followed by that many bytes (fewer at the end).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ostrel/quaybridge.hpp"
#include "support/console_thread_probe.hpp"

namespace {

using namespace Ostrel;

// The rules, written out plainly: lines end at CR, LF or CR LF, every
// other byte (NUL included) belongs to its line, empty lines are dropped,
// the text after the last line end waits as the tail.
struct TModel {
    std::string Prompt;
    std::string Tail;
    bool PromptFound = false;
    bool Stopped = false;
    int StopAfter = 0;  // lines delivered before the handler stops; 0: never
    std::vector<std::string> Lines;

    bool EndsWithPrompt(const std::string& S) const {
        return !Prompt.empty() && S.size() >= Prompt.size() &&
               S.compare(S.size() - Prompt.size(), Prompt.size(), Prompt) == 0;
    }

    void Deliver(const std::string& Line) {
        if (Stopped || Line.empty()) return;
        Lines.push_back(Line);
        if (StopAfter > 0 && static_cast<int>(Lines.size()) == StopAfter) Stopped = true;
        PromptFound = EndsWithPrompt(Line);
    }

    void Feed(const std::string& Chunk) {
        const std::string text = Tail + Chunk;
        const std::size_t cut = text.find_last_of("\r\n");
        if (cut == std::string::npos) {
            Tail = text;
        } else {
            std::string line;
            for (std::size_t i = 0; i <= cut; ++i) {
                if (text[i] == '\r' || text[i] == '\n') {
                    Deliver(line);
                    line.clear();
                } else {
                    line += text[i];
                }
            }
            Tail = text.substr(cut + 1);
        }
        // An empty tail after no delivered line leaves the flag as it was.
        if (!Tail.empty()) PromptFound = EndsWithPrompt(Tail);
    }

    void EndOfOutput() {
        const std::string last = Tail;
        Tail.clear();
        Deliver(last);
    }
};

struct TSubject {
    TQuaybridge Owner{nullptr};
    std::vector<std::string> Lines;
    std::unique_ptr<TConsoleThreadProbe> Probe;

    TSubject(const std::string& Prompt, bool WithHandler, int StopAfter) {
        Owner.SetPrompt(Prompt);
        if (WithHandler) {
            Owner.SetOnLine([this, StopAfter](TObject*, const std::string& Line) {
                Lines.push_back(Line);
                if (StopAfter > 0 && static_cast<int>(Lines.size()) == StopAfter) Probe->Terminate();
            });
        }
        Probe = std::make_unique<TConsoleThreadProbe>(Owner);
    }
};

void Require(bool Holds) {
    if (!Holds) std::abort();
}

void RequireSame(TSubject& Subject, const TModel& Model, bool WithHandler) {
    if (WithHandler) Require(Subject.Lines == Model.Lines);
    Require(Subject.Probe->Tail() == Model.Tail);
    Require(Subject.Probe->PromptFound() == Model.PromptFound);
    // Between chunks the line the prompt event would carry is the tail.
    Require(Subject.Probe->Line() == Model.Tail);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size == 0 || Size > TConsoleThreadProbe::BufferSize) return 0;
    std::size_t at = 0;
    const std::uint8_t options = Data[at++];
    const bool withHandler = (options & 1) == 0;
    const int stopAfter = withHandler ? (options >> 1) & 7 : 0;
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
    model.StopAfter = stopAfter;
    TSubject subject(prompt, withHandler, stopAfter);
    std::string whole;
    for (const std::string& chunk : chunks) {
        subject.Probe->Feed(chunk);
        model.Feed(chunk);
        RequireSame(subject, model, withHandler);
        whole += chunk;
    }

    // However the output was cut, one chunk of it gives the same.
    if (stopAfter == 0) {
        TSubject once(prompt, withHandler, 0);
        once.Probe->Feed(whole);
        if (withHandler) Require(once.Lines == subject.Lines);
        Require(once.Probe->Tail() == subject.Probe->Tail());
        Require(once.Probe->PromptFound() == subject.Probe->PromptFound());
    }

    subject.Probe->EndOfOutput();
    model.EndOfOutput();
    RequireSame(subject, model, withHandler);
    return 0;
}
