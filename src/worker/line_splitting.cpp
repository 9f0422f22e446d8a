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

void TConsoleThread::WriteBuffer(std::int32_t Count) {
    const char* chunk = reinterpret_cast<const char*>(FBuffer.get());
    const std::size_t length = Count > 0 ? static_cast<std::size_t>(Count) : 0;
    // The old tail holds no line end, so the last one lies in the chunk.
    const std::size_t cut = LastDelimiter("\r\n", chunk, length);
    FLine.clear();
    FLineIsTail = false;
    if (cut == 0) {
        FLineStream->Write(chunk, static_cast<std::int64_t>(length));
    } else {
        FLines->Clear();
        std::size_t rest = 0;
        const auto tailLength = static_cast<std::size_t>(FLineStream->GetPosition());
        if (tailLength > 0) {
            // The line that the tail began ends in this chunk.
            rest = FindLineEnd(chunk, 0, cut);
            std::string first;
            first.reserve(tailLength + rest);
            first.append(FLineStream->Memory(), tailLength).append(chunk, rest);
            FLines->Add(std::move(first));
        }
        FLines->AddText(chunk + rest, cut - rest);
        FLineStream->SeekFromBeginning(0);
        FLineStream->Write(chunk + cut, static_cast<std::int64_t>(length - cut));
        DeliverLines();
        FLine.clear();
    }
    const auto tailLength = static_cast<std::size_t>(FLineStream->GetPosition());
    if (tailLength > 0) {
        FLineIsTail = true;
        FPromptFound = EndsWithPrompt(FLineStream->Memory(), tailLength);
    }
}

void TConsoleThread::DeliverLines() {
    FLineIndex = 0;
    if (FEvents.OnLine) {
        Synchronize([this] { SendLines(); });
        return;
    }
    // Without a handler nothing is raised or logged; the prompt test of the
    // last line stands.
    for (int i = FLines->Count() - 1; i >= 0; --i) {
        if (FLines->Get(i).empty()) continue;
        FPromptFound = EndsWithPrompt(FLines->Get(i));
        break;
    }
}

void TConsoleThread::DeliverTail() {
    const auto tailLength = static_cast<std::size_t>(FLineStream->GetPosition());
    if (tailLength == 0) return;
    FLines->Clear();
    FLines->Add(std::string(FLineStream->Memory(), tailLength));
    FLineStream->SeekFromBeginning(0);
    FLineIsTail = false;
    DeliverLines();
    FLine.clear();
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
