// TChildInput: the child's standard input. What Write hands over waits in
// its queue until the parent's end of the child's input (a pipe, or a
// terminal) takes it; the end of input goes the same way. Filled from any thread, sent by the pump and, once
// the pump runs, at once by the writer; one lock keeps the two apart.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

#include "platform/kernel/kernel.hpp"
#include "platform/kernel/terminal.hpp"

namespace Ostrel {

class TChildInput {
public:
    TChildInput() = default;
    ~TChildInput();
    TChildInput(const TChildInput&) = delete;
    TChildInput& operator=(const TChildInput&) = delete;

    // Any thread. Queue and Close return whether the pump is to be woken:
    // bytes wait for it, the input's end is due, or OnInputDrained is.
    bool Queue(const std::string& S);
    // Ends the input once what was queued before has gone out; nothing
    // queued later goes.
    bool Close();
    // The bytes queued and not yet taken.
    std::size_t Pending();
    // The launch: takes over the parent's end of an input pipe (a child
    // pipe's, which never blocks), or writes to the terminal's input, made
    // not to block here, which ends with the terminal's end-of-file
    // character and stays the terminal's: the child may stop reading at
    // any time.
    void AdoptPipe(Kernel::HANDLE Pipe);
    void AdoptTerminal(Kernel::TTerminal& Terminal);

    // The pump. Open: the writers send at once from now on. Send: what
    // the child takes now goes; returns whether OnInputDrained is due.
    // WaitingPipe: the handle while input waits for it, else 0.
    void Open();
    bool Send();
    Kernel::HANDLE WaitingPipe();
    // On a terminal the end of input waits, once all before it has gone,
    // until the child waits for input: the pump looks again now and then.
    bool EndAwaitsChild();

    // The run is over: what still waits is dropped, nothing more is sent.
    void Discard();
    // The closing steps: the parent's end is closed, once.
    void CloseHandle();

private:
    void SendTo(Kernel::HANDLE Pipe);
    std::size_t PieceSpan(std::size_t Length, Kernel::DWORD LineLimit) const;
    void CountLine(Kernel::DWORD Written, Kernel::DWORD LineLimit);
    bool EndPiece();
    // Notes whether the pump has work here; FInputLock is held.
    void NoteDue();
    // Empties the queue, giving back what it held beyond a small reserve.
    void ClearInput();
    bool End();
    bool EndTerminal();
    void Release();

    std::mutex FInputLock;
    // The parent's end of the child's input; FInputPipe is it once the
    // pump runs, for the writers.
    Kernel::HANDLE FStdInWrite = 0;
    Kernel::HANDLE FInputPipe = 0;
    std::string FInput;
    std::size_t FInputSent = 0;
    bool FInputClosed = false;
    // Close was called: the input ends once FInput has gone out.
    bool FInputEnding = false;
    // The last byte sent was not a line end.
    bool FInputLineStarted = false;
    // On a terminal: the bytes sent since the last line end, and whether
    // the piece of a long line ends before the next byte.
    std::size_t FInputLineBytes = 0;
    bool FInputPieceEnds = false;
    // Bytes were left waiting; FInputDrained is set once the queue empties.
    bool FInputWaiting = false;
    // OnInputDrained is due.
    bool FInputDrained = false;
    // The terminal whose input FStdInWrite is, when the child runs on one.
    Kernel::TTerminal* FTerminal = nullptr;
    // Bytes wait, the end is due or OnInputDrained is: the pump's turn
    // takes the lock only then, and leaves it to a writer sending at once.
    std::atomic<bool> FDue{false};
};

}  // namespace Ostrel
