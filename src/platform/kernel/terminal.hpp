// Pseudo-terminals: a child whose standard handles are a terminal instead
// of pipes, as programs that check for one expect. Not Win32 calls; the
// system's pseudo console is their counterpart there.
#pragma once

#include <memory>
#include <string>

#include "platform/kernel/kernel.hpp"

namespace Ostrel::Kernel {

// One terminal, made for one child. Its host side has two handles, closed
// one by one like a pipe's two ends: Output reads what the child writes,
// Input writes what the child reads. The child's side is started on by
// CreateProcessOnTerminal, which makes it the child's controlling
// terminal in a session of its own; TerminateProcess then ends that whole
// session. The terminal does not turn LF into CR LF on output; it edits
// input by lines and turns the interrupt characters into signals, as a
// terminal does for a person, and echoes input only when made to. Closes
// what it still holds when it goes.
class TTerminal {
public:
    TTerminal(HANDLE Output, HANDLE Input, HANDLE ChildSide, std::string ChildPath);
    ~TTerminal();
    TTerminal(const TTerminal&) = delete;
    TTerminal& operator=(const TTerminal&) = delete;

    HANDLE Output() const { return FOutput; }
    HANDLE Input() const { return FInput; }
    // The name the child opens its side by.
    const std::string& ChildPath() const { return FChildPath; }
    // Once the child runs on it, the host no longer holds the child's
    // side: the output ends when the child and what it started close it.
    void ReleaseChildSide();

    // ReadFile on Output; once the child's side is closed everywhere the
    // read fails as a broken pipe's does, whatever the system says.
    BOOL ReadOutput(void* lpBuffer, DWORD nNumberOfBytesToRead, DWORD* lpNumberOfBytesRead);

    // Sets the size; the child's foreground is told (SIGWINCH).
    BOOL Resize(WORD wColumns, WORD wRows);

    // Writes the end-of-file character to Input, as WriteFile writes one
    // byte: on a PIPE_NOWAIT handle none is written while the terminal is
    // full. The terminal ends the input with it only at a line's start;
    // within a line it ends that line.
    BOOL WriteEndOfFile(DWORD* lpNumberOfBytesWritten);
    // Writes the interrupt character the same way: where the terminal
    // turns it into a signal (its normal mode), the foreground process
    // group gets SIGINT at once, and input not yet read is dropped.
    BOOL WriteInterrupt(DWORD* lpNumberOfBytesWritten);

    // The longest line the terminal surely takes before its line end while
    // it edits lines (canonical mode, as its child has it now): the
    // system's MAX_CANON. A terminal drops what a line has beyond its
    // room. 0 while it passes bytes on as they come.
    BOOL LineLimit(DWORD* lpLineLimit);

    // Whether the child waits for input now, all input written before
    // taken in: the leader of the terminal's foreground process group
    // sleeps in a call that waits for it (read, select, poll and their
    // kin), so a character written now is read in the mode it set for that
    // read. TRUE where the system does not say.
    BOOL ChildWaitsForInput();
    // The same, but TRUE only where the system says so: then what the
    // child wrote before it began to wait is on its way to Output, and a
    // peek of Output counts it.
    BOOL ChildSurelyWaitsForInput();

private:
    BOOL WriteControlCharacter(int Index, DWORD* lpNumberOfBytesWritten);

    HANDLE FOutput;
    HANDLE FInput;
    HANDLE FChildSide;
    const std::string FChildPath;
};

// Whether children can be given terminals here: the calls below fail
// where not.
bool SystemHasTerminals();

// A terminal of wColumns x wRows characters that echoes input when bEcho
// says so, or nullptr with the error in GetLastError.
std::unique_ptr<TTerminal> CreateTerminal(WORD wColumns, WORD wRows, BOOL bEcho);

// CreateProcessA with the terminal's child side as all three standard
// handles.
BOOL CreateProcessOnTerminal(const TTerminal& Terminal, const char* lpApplicationName, char* lpCommandLine,
                             DWORD dwCreationFlags, void* lpEnvironment, const char* lpCurrentDirectory,
                             PROCESS_INFORMATION* lpProcessInformation);

}  // namespace Ostrel::Kernel
