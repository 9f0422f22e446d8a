// TChildInput: the child's standard input. What Write hands over waits in
// its queue until the parent's end of the child's input (a pipe, or a
// terminal) takes it; the end of input and the terminal's size go the
// same way. Filled from any thread, sent by the pump and, once the pump
// runs, at once by the writer; one lock keeps the two apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/kernel/kernel.hpp"

namespace Ostrel {

class TChildInput {
public:
    // Terminal: the input ends with the terminal's end-of-file character,
    // not by closing the handle. Columns x Rows: the terminal's size.
    TChildInput(bool Terminal, std::uint16_t Columns, std::uint16_t Rows);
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
    // Applies to a terminal still to be made, and to the one the child
    // runs on; a child that has gone is told nothing.
    void SetTerminalSize(std::uint16_t Columns, std::uint16_t Rows);

    // The launch: takes over the parent's end of an input pipe (a child
    // pipe's, which never blocks), or makes the terminal (its output end
    // in Output, the child's side in ChildEnd), made not to block here:
    // the child may stop reading at any time.
    void AdoptPipe(Kernel::HANDLE Pipe);
    Kernel::BOOL OpenTerminal(Kernel::HANDLE* Output, Kernel::HANDLE* ChildEnd);

    // The pump. Open: the writers send at once from now on. Send: what
    // the child takes now goes; returns whether OnInputDrained is due.
    // WaitingPipe: the handle while input waits for it, else 0.
    void Open();
    bool Send();
    Kernel::HANDLE WaitingPipe();

    // The run is over: what still waits is dropped, nothing more is sent.
    void Discard();
    // The closing steps: the parent's end is closed, once.
    void CloseHandle();

private:
    void SendTo(Kernel::HANDLE Pipe);
    bool End();
    bool EndTerminal();

    const bool FTerminalMode;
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
    // Bytes were left waiting; FInputDrained is set once the queue empties.
    bool FInputWaiting = false;
    // OnInputDrained is due.
    bool FInputDrained = false;
    // The terminal's size, and the terminal while the child runs on one.
    std::uint16_t FTerminalColumns;
    std::uint16_t FTerminalRows;
    Kernel::HANDLE FTerminal = 0;
};

}  // namespace Ostrel
