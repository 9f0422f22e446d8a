// Cutting the child's output into lines and recognising the prompt.
//
// Lines end at CR, LF or CR LF; every other byte, NUL included, belongs to
// its line; empty lines are not delivered. Each byte is looked at and
// copied a bounded number of times however the output is cut: the pending
// tail is only appended to, and the prompt test reads its last bytes.
#include <cstring>

#include "platform/classes/str_utils.hpp"
#include "worker/console_thread.hpp"

namespace Ostrel {

namespace {

// A delivered line's storage above this is given back, not kept for reuse.
constexpr std::size_t KeptLineCapacity = 64 * 1024;

}  // namespace

void TConsoleThread::WriteBuffer(std::int32_t Count) {
    SplitBuffer(Count);
    DeliverLines();
}

void TConsoleThread::SplitBuffer(std::int32_t Count) {
    const char* chunk = reinterpret_cast<const char*>(FBuffer.get());
    const std::size_t length = Count > 0 ? static_cast<std::size_t>(Count) : 0;
    // The old tail holds no line end, so the last one lies in the chunk.
    const std::size_t cut = LastDelimiter("\r\n", chunk, length);
    if (cut == 0) {
        FLineStream->Write(chunk, static_cast<std::int64_t>(length));
        return;
    }
    FLines->AddLines(FLineStream->Memory(), static_cast<std::size_t>(FLineStream->GetPosition()), chunk, cut);
    FLineStream->SeekFromBeginning(0);
    FLineStream->Write(chunk + cut, static_cast<std::int64_t>(length - cut));
}

void TConsoleThread::DeliverLines() {
    FLine.clear();
    FLineIsTail = false;
    if (FLines->Count() > 0) {
        FLineIndex = 0;
        if (FEvents.OnLine) {
            Synchronize([this] { SendLines(); });
        } else {
            // Without a handler nothing is raised or logged; the prompt
            // test of the last line stands.
            const std::size_t last = FLines->Count() - 1;
            FPromptFound = EndsWithPrompt(FLines->Data(last), FLines->Length(last));
        }
        FLines->Clear();
        if (FLine.capacity() > KeptLineCapacity) FLine = std::string();
        FLine.clear();
    }
    const auto tailLength = static_cast<std::size_t>(FLineStream->GetPosition());
    if (tailLength > 0) {
        FLineIsTail = true;
        FPromptFound = EndsWithPrompt(FLineStream->Memory(), tailLength);
    }
}

void TConsoleThread::DeliverTail() {
    const auto tailLength = static_cast<std::size_t>(FLineStream->GetPosition());
    if (tailLength == 0) return;
    FLines->Clear();
    FLines->AddLine(FLineStream->Memory(), tailLength);
    FLineStream->SeekFromBeginning(0);
    DeliverLines();
}

bool TConsoleThread::EndsWithPrompt(const char* Text, std::size_t Length) const {
    const std::int32_t promptLength = FProperties.PromptLength;
    if (promptLength <= 0 || static_cast<std::size_t>(promptLength) > FProperties.Prompt.size()) return false;
    if (Length < static_cast<std::size_t>(promptLength)) return false;
    return std::memcmp(Text + Length - promptLength, FProperties.Prompt.data(),
                       static_cast<std::size_t>(promptLength)) == 0;
}

const std::string& TConsoleThread::CurrentLine() {
    if (FLineIsTail) {
        FLine.assign(FLineStream->Memory(), static_cast<std::size_t>(FLineStream->GetPosition()));
        FLineIsTail = false;
    }
    return FLine;
}

}  // namespace Ostrel
