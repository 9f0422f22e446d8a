// Cutting the child's output into lines and recognising the prompt.
//
// Lines end at CR, LF or CR LF; every other byte, NUL included, belongs to
// its line; empty lines are not delivered unless KeepEmptyLines asks for
// them. Each byte is looked at and
// copied a bounded number of times however the output is cut: the pending
// tail is only appended to, and the prompt test reads its last bytes.
#include <cstring>
#include <exception>

#include "platform/classes/str_utils.hpp"
#include "worker/console_thread.hpp"

namespace Ostrel {

namespace {

// A delivered line's storage above this is given back, not kept for reuse.
constexpr std::size_t KeptLineCapacity = 64 * 1024;

}  // namespace

void TConsoleThread::WriteBuffer(std::int32_t Count) {
    SplitBuffer(Count);
    HandOver();
    FinishDelivery();
}

void TConsoleThread::SplitBuffer(std::int32_t Count) {
    const char* chunk = reinterpret_cast<const char*>(FBuffer.get());
    const std::size_t length = Count > 0 ? static_cast<std::size_t>(Count) : 0;
    FTailPending = true;
    // The old tail holds no line end, so the last one lies in the chunk.
    // LF first: the CR search then only looks past the last LF.
    const std::size_t cut = LastDelimiter("\n\r", chunk, length);
    if (cut == 0) {
        FLineStream->Write(chunk, length);
        return;
    }
    // The tail's line ends in this chunk: it is completed in place and
    // handed on whole, so a long line is not copied again.
    std::size_t from = 0;
    // What came before the chunk: a line's text, or the last line end.
    char before = FLastLineEnd;
    if (FLineStream->GetPosition() > 0) {
        from = FindLineEnd(chunk, 0, cut);
        FLineStream->Write(chunk, from);
        FLineStream->TakeInto(FTailLine);
        FLines->AdoptLine(FTailLine);
        before = 0;
    }
    FLines->AddLines(chunk + from, cut - from, FProperties.KeepEmptyLines, before);
    FLastLineEnd = chunk[cut - 1];
    FLineStream->Write(chunk + cut, length - cut);
}

// The GUI thread delivers one batch while the worker reads and splits the
// next. Until it is done FLine, FPromptFound and the batch are the GUI
// thread's; the worker touches them only after waiting for it.
void TConsoleThread::HandOver() {
    WaitForDelivery();
    if (FLines->Count() == 0) return;
    if (!FEvents.OnLine) {
        // Without a handler nothing is raised or logged; the prompt test of
        // the last line stands.
        const std::size_t last = FLines->Count() - 1;
        FPromptFound = EndsWithPrompt(FLines->Data(last), FLines->Length(last));
        FLines->Clear();
        return;
    }
    std::swap(FLines, FDelivery);
    FLineIndex = 0;
    FDelivering = true;
    BeginSynchronize(FSendLines, FDeliveryCall);
}

bool TConsoleThread::WaitForDelivery() {
    if (!FDelivering) return false;
    FDelivering = false;
    std::exception_ptr error;
    try {
        EndSynchronize(FDeliveryCall);
    } catch (...) {
        error = std::current_exception();
    }
    FDelivery->Clear();
    if (error) std::rethrow_exception(error);
    return true;
}

// After the last chunk's lines, its tail is tested for the prompt: the
// state one chunk at a time would have left.
bool TConsoleThread::FinishDelivery() {
    const bool waited = WaitForDelivery();
    if (!FTailPending) return waited;
    FTailPending = false;
    if (FLine.capacity() > KeptLineCapacity) FLine = std::string();
    FLine.clear();
    FLineIsTail = false;
    const auto tailLength = static_cast<std::size_t>(FLineStream->GetPosition());
    if (tailLength > 0) {
        FLineIsTail = true;
        FPromptFound = EndsWithPrompt(FLineStream->Memory(), tailLength);
    }
    return waited;
}

void TConsoleThread::DeliverTail() {
    FinishDelivery();
    const auto tailLength = static_cast<std::size_t>(FLineStream->GetPosition());
    if (tailLength == 0) return;
    FLineStream->TakeInto(FTailLine);
    FLines->AdoptLine(FTailLine);
    FTailPending = true;
    HandOver();
    FinishDelivery();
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
