#include "worker/line_splitter.hpp"

#include <cstring>
#include <utility>

#include "platform/runtime/str_utils.hpp"

namespace Ostrel {

TLineSplitter::TLineSplitter(std::string Prompt, bool KeepEmptyLines)
    : FPrompt(std::move(Prompt)), FKeepEmptyLines(KeepEmptyLines), FLines(std::make_unique<TLineBatch>()) {}

void TLineSplitter::Restart() {
    FLineStream.SeekFromBeginning(0);
    FLastLineEnd = '\n';
}

void TLineSplitter::WriteBuffer(const char* Buffer, std::size_t Count) {
    FTailChanged = true;
    // The old tail holds no line end, so the last one lies in the chunk.
    // LF first: the CR search then only looks past the last LF.
    const std::size_t cut = LastDelimiter("\n\r", Buffer, Count);
    if (cut == 0) {
        FLineStream.Write(Buffer, Count);
        return;
    }
    // The tail's line ends in this chunk: it is completed in place and
    // handed on whole, so a long line is not copied again.
    std::size_t from = 0;
    // What came before the chunk: a line's text, or the last line end.
    char before = FLastLineEnd;
    if (FLineStream.GetPosition() > 0) {
        from = FindLineEnd(Buffer, 0, cut);
        FLineStream.Write(Buffer, from);
        FLineStream.TakeInto(FTailLine);
        FLines->AdoptLine(FTailLine);
        before = 0;
    }
    FLines->AddLines(Buffer + from, cut - from, FKeepEmptyLines, before);
    FLastLineEnd = Buffer[cut - 1];
    FLineStream.Write(Buffer + cut, Count - cut);
}

bool TLineSplitter::EndOutput() {
    if (FLineStream.GetPosition() == 0) return false;
    FLineStream.TakeInto(FTailLine);
    FLines->AdoptLine(FTailLine);
    FTailChanged = true;
    return true;
}

bool TLineSplitter::EndsWithPrompt(const char* Text, std::size_t Length) const {
    if (FPrompt.empty() || Length < FPrompt.size()) return false;
    return std::memcmp(Text + Length - FPrompt.size(), FPrompt.data(), FPrompt.size()) == 0;
}

bool TLineSplitter::LastLineEndsWithPrompt() const {
    const std::size_t count = FLines->Count();
    return count > 0 && EndsWithPrompt(FLines->Data(count - 1), FLines->Length(count - 1));
}

}  // namespace Ostrel
