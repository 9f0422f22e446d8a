// Pseudo-terminals: a child whose standard handles are a terminal instead
// of pipes, as programs that check for one expect. Not Win32 calls; the
// system's pseudo console is their counterpart there.
#pragma once

#include "platform/kernel/kernel.hpp"

namespace Ostrel::Kernel {

// Whether children can be given terminals here: the calls below fail
// where not.
bool SystemHasTerminals();

// Makes a terminal of wColumns x wRows characters. hOutputRead reads what
// the child writes to it and hInputWrite writes what the child reads, as
// the two pipes' ends do; hChildEnd is the child's side, to be given as
// all three of its standard handles. CreateProcessA makes it the child's
// controlling terminal, in a session of its own, and TerminateProcess then
// ends that whole session. The terminal does not echo input and does not
// turn LF into CR LF on output; it edits input by lines and turns the
// interrupt characters into signals, as a terminal does for a person.
BOOL CreateTerminal(HANDLE* hOutputRead, HANDLE* hInputWrite, HANDLE* hChildEnd, WORD wColumns, WORD wRows);

// Sets the size; the child's foreground is told (SIGWINCH).
BOOL ResizeTerminal(HANDLE hTerminal, WORD wColumns, WORD wRows);

// Writes the terminal's end-of-file character for the child to read, as
// WriteFile writes one byte: on a PIPE_NOWAIT handle none is written while
// the terminal is full. A terminal that edits lines ends the input with it
// only at a line's start; within a line it ends that line.
BOOL WriteTerminalEndOfFile(HANDLE hInputWrite, DWORD* lpNumberOfBytesWritten);

}  // namespace Ostrel::Kernel
