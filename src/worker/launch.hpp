// TLaunch: the child's start. It makes the two pipes, or the terminal, that
// the child runs on, starts the child with its window hidden, and holds
// the parent's ends and the child's handles until the run closes them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "ostrel/types.hpp"
#include "platform/kernel/kernel.hpp"
#include "platform/kernel/terminal.hpp"
#include "worker/child_input.hpp"

namespace Ostrel {

// Throws the failure of a process start, with the system's error code.
[[noreturn]] void RaiseProcessCreateError(std::int32_t Code);

class TLaunch {
public:
    // Properties outlive the launch.
    explicit TLaunch(const TConsoleProperties& Properties);
    ~TLaunch();
    TLaunch(const TLaunch&) = delete;
    TLaunch& operator=(const TLaunch&) = delete;

    // The command line the child is started with.
    std::string CommandLine() const;

    // Starts the child; the parent's end of its input goes to Input.
    // Throws what the start failed with.
    void Start(TChildInput& Input);

    // The exit code of a child that was killed, or stopped before it was
    // started.
    static constexpr std::int32_t KilledExitCode = -9;

    // The parent's end of the child's output, the child's process and the
    // terminal it runs on (nullptr on pipes), once started.
    Kernel::HANDLE Output() const { return FTerminal ? FTerminal->Output() : FOutput; }
    Kernel::HANDLE Process() const { return FProcessInfo.hProcess; }
    Kernel::TTerminal* Terminal() const { return FTerminal.get(); }

    // The terminal's size for this run: applies to a terminal still to be
    // made, and to the one the child runs on until the run ends. Any
    // thread.
    void SetTerminalSize(std::uint16_t Columns, std::uint16_t Rows);
    // What Ctrl+C does: on a terminal its interrupt character, ahead of
    // the input still queued; on pipes an interrupt to the child's process
    // group, when it has one of its own. Nothing before the child is
    // started or once the run is over. Any thread.
    void Interrupt();
    // The run is over: the child is told no more sizes and gets no
    // interrupt.
    void EndChildCalls();

    // Ends the child (its process group, its job, its session) if it still
    // runs. Through the handle the launch holds: nothing is allocated, so a
    // run that ran out of memory still ends its child.
    void Kill();
    // The child's exit code, once it has ended; a child just killed is
    // waited for a while first. False before any child was started.
    bool ExitCode(std::int32_t& Code);
    // Closes what the launch holds, once.
    void Close();

private:
    void CreatePipes(Kernel::HANDLE& ChildOutput, Kernel::HANDLE& ChildInput, TChildInput& Input);
    void StartOnPipes(TChildInput& Input, char* Application, char* CommandLine, Kernel::DWORD CreationFlags,
                      char* Environment, char* Directory);
    void StartOnTerminal(TChildInput& Input, char* Application, char* CommandLine,
                         Kernel::DWORD CreationFlags, char* Environment, char* Directory);

    const TConsoleProperties& FProperties;
    // The parent's end of the output pipe.
    Kernel::HANDLE FOutput = 0;
    Kernel::PROCESS_INFORMATION FProcessInfo{};
    bool FChildTerminated = false;

    // The terminal and its size, and whether the child can be reached,
    // shared with the threads that resize or interrupt it.
    std::mutex FTerminalLock;
    std::unique_ptr<Kernel::TTerminal> FTerminal;
    std::uint16_t FTerminalColumns;
    std::uint16_t FTerminalRows;
    bool FTerminalSized = true;
    // Started in a process group (or on a terminal) of its own, and the
    // run not over.
    bool FInterruptible = false;
};

}  // namespace Ostrel
