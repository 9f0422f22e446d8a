#include "worker/child_input.hpp"

#include <algorithm>

namespace Ostrel {

namespace {

using namespace Kernel;

// Large writes are cut so that the input lock is never held for long.
constexpr std::size_t InputSlice = 1 << 20;
// A drained queue keeps its storage up to this, for the next writes, and
// gives back what it held beyond.
constexpr std::size_t KeptInputCapacity = 64 * 1024;

void MakeNonBlocking(HANDLE Handle) {
    DWORD mode = PIPE_NOWAIT;
    SetNamedPipeHandleState(Handle, &mode, nullptr, nullptr);
}

}  // namespace

TChildInput::~TChildInput() { CloseHandle(); }

bool TChildInput::Queue(const std::string& S) {
    if (S.empty()) return false;
    std::lock_guard<std::mutex> lock(FInputLock);
    if (FInputClosed) return false;
    FInput += S;
    // Once the pump runs, what the child takes goes at once, without a
    // round through the pump; the pump sends the rest as the child reads.
    if (FInputPipe) SendTo(FInputPipe);
    if (FInputSent < FInput.size()) FInputWaiting = true;
    NoteDue();
    return FInputWaiting || FInputDrained;
}

bool TChildInput::Close() {
    std::lock_guard<std::mutex> lock(FInputLock);
    if (FInputClosed) return false;
    FInputClosed = true;
    FInputEnding = true;
    if (FInputPipe) SendTo(FInputPipe);
    NoteDue();
    // Otherwise the pump ends the input once the child has taken what waits.
    return FInputEnding;
}

std::size_t TChildInput::Pending() {
    std::lock_guard<std::mutex> lock(FInputLock);
    return FInput.size() - FInputSent;
}

void TChildInput::AdoptPipe(HANDLE Pipe) {
    std::lock_guard<std::mutex> lock(FInputLock);
    FStdInWrite = Pipe;
}

void TChildInput::AdoptTerminal(TTerminal& Terminal) {
    std::lock_guard<std::mutex> lock(FInputLock);
    FTerminal = &Terminal;
    FStdInWrite = Terminal.Input();
    MakeNonBlocking(FStdInWrite);
}

void TChildInput::Open() {
    std::lock_guard<std::mutex> lock(FInputLock);
    FInputPipe = FStdInWrite;
}

bool TChildInput::Send() {
    // A writer that left work for the pump wakes it after noting it.
    if (!FDue.load()) return false;
    std::lock_guard<std::mutex> lock(FInputLock);
    if (FStdInWrite) SendTo(FStdInWrite);
    bool drained = false;
    std::swap(drained, FInputDrained);
    NoteDue();
    return drained;
}

HANDLE TChildInput::WaitingPipe() {
    if (!FDue.load()) return 0;
    std::lock_guard<std::mutex> lock(FInputLock);
    if (FInputSent < FInput.size()) return FStdInWrite;
    return FInputEnding && !FTerminal ? FStdInWrite : 0;
}

bool TChildInput::EndAwaitsChild() {
    if (!FDue.load()) return false;
    std::lock_guard<std::mutex> lock(FInputLock);
    return FInputEnding && FTerminal && FInputSent == FInput.size();
}

void TChildInput::Discard() {
    std::lock_guard<std::mutex> lock(FInputLock);
    FInputPipe = 0;
    FInputClosed = true;
    FInputEnding = false;
    ClearInput();
    FInputWaiting = false;
    FInputDrained = false;
    NoteDue();
}

void TChildInput::CloseHandle() {
    std::lock_guard<std::mutex> lock(FInputLock);
    Release();
}

// Sends what the pipe takes now; the rest waits for the child to read.
// On a terminal that edits lines, a line longer than it takes goes in
// pieces, each handed to the reader by the end-of-file character, which
// within a line ends only the piece: the reader gets the line whole, in
// several reads. FInputLock is held.
void TChildInput::SendTo(HANDLE Pipe) {
    DWORD lineLimit = 0;
    if (FTerminal) FTerminal->LineLimit(&lineLimit);
    while (FInputSent < FInput.size()) {
        if (FInputPieceEnds && lineLimit > 0 && !EndPiece()) break;
        FInputPieceEnds = false;
        std::size_t slice = std::min(FInput.size() - FInputSent, InputSlice);
        if (lineLimit > 0) slice = PieceSpan(slice, lineLimit);
        DWORD written = 0;
        if (!WriteFile(Pipe, FInput.data() + FInputSent, static_cast<DWORD>(slice), &written, nullptr)) {
            // The child has gone or closed its input: what waits is dropped.
            FInputSent = FInput.size();
            break;
        }
        if (written == 0) break;
        CountLine(written, lineLimit);
        FInputSent += written;
        FInputLineStarted = FInput[FInputSent - 1] != '\n';
    }
    if (FInputSent == FInput.size()) {
        ClearInput();
        // Bytes had waited: the pump raises OnInputDrained.
        if (FInputWaiting) FInputDrained = true;
        FInputWaiting = false;
        if (FInputEnding) FInputEnding = !End();
    } else if (FInputSent > FInput.size() / 2) {
        // Dropping what went out only once it is most of the text keeps
        // the cost linear in the bytes written.
        FInput.erase(0, FInputSent);
        FInputSent = 0;
    }
}

namespace {

// The end-of-file character terminals start with (Ctrl-D).
constexpr char EndOfFileCharacter = '\x04';

// Ends a line for a terminal that edits lines (CR as it turns into LF, the
// end-of-file character as it ends a piece).
bool EndsLine(char C) { return C == '\n' || C == '\r' || C == EndOfFileCharacter; }

// A byte that the line editor adds to the line (not one of its control
// characters, which may erase what the line holds): the end-of-file
// character right after it ends a piece, never the input.
bool AddsToLine(char C) {
    const auto byte = static_cast<unsigned char>(C);
    return (byte >= 0x20 && byte != 0x7f) || C == '\t';
}

}  // namespace

// The bytes of the next Length that go before a piece's end is due.
std::size_t TChildInput::PieceSpan(std::size_t Length, DWORD LineLimit) const {
    std::size_t line = FInputLineBytes;
    for (std::size_t i = 0; i < Length; ++i) {
        const char c = FInput[FInputSent + i];
        line = EndsLine(c) ? 0 : line + 1;
        if (line + 1 >= LineLimit && AddsToLine(c)) return i + 1;
    }
    return Length;
}

// Counts the line of the Written bytes going out now; a piece's end is due
// once it is as long as the terminal takes.
void TChildInput::CountLine(DWORD Written, DWORD LineLimit) {
    for (DWORD i = 0; i < Written; ++i)
        FInputLineBytes = EndsLine(FInput[FInputSent + i]) ? 0 : FInputLineBytes + 1;
    FInputPieceEnds =
        LineLimit > 0 && FInputLineBytes + 1 >= LineLimit && AddsToLine(FInput[FInputSent + Written - 1]);
}

// Returns whether the piece's end went out; false while the terminal is
// full. A child that has gone reads nothing more: that counts as gone.
bool TChildInput::EndPiece() {
    DWORD written = 0;
    if (FTerminal->WriteEndOfFile(&written) && written == 0) return false;
    FInputLineBytes = 0;
    FInputLineStarted = false;
    return true;
}

// FInputLock is held.
void TChildInput::NoteDue() { FDue = FInputSent < FInput.size() || FInputEnding || FInputDrained; }

// FInputLock is held.
void TChildInput::ClearInput() {
    FInput.clear();
    if (FInput.capacity() > KeptInputCapacity) {
        // An assignment would keep the storage; a swap gives it back.
        std::string kept;
        kept.reserve(KeptInputCapacity);
        FInput.swap(kept);
    }
    FInputSent = 0;
}

// Everything queued has gone out: the input ends. Returns whether it has;
// FInputLock is held.
bool TChildInput::End() {
    if (FTerminal && !EndTerminal()) return false;
    Release();
    return true;
}

// The parent's end is let go: a pipe's is closed, a terminal's stays the
// terminal's. FInputLock is held.
void TChildInput::Release() {
    if (!FTerminal) Kernel::CloseHandle(FStdInWrite);
    FStdInWrite = 0;
    FInputPipe = 0;
}

// The end-of-file character ends the input only at a line's start: after
// a line begun, a first one ends that line. Returns whether the input has
// ended; false while the terminal is full. FInputLock is held.
bool TChildInput::EndTerminal() {
    // Written while the child waits for input, the character is read in the
    // mode the child set for that read; written earlier, a change of mode
    // would turn it into a stray NUL (a line mode keeps it as a mark that
    // leaving the mode drops).
    if (!FTerminal->ChildWaitsForInput()) return false;
    for (;;) {
        DWORD written = 0;
        // A child that has gone reads nothing more.
        if (!FTerminal->WriteEndOfFile(&written)) return true;
        if (written == 0) return false;
        if (!FInputLineStarted) return true;
        FInputLineStarted = false;
    }
}

}  // namespace Ostrel
