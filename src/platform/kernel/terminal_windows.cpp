// This layer gives Windows children no terminal: the pseudo console of the
// Wine it is tested on does not carry a child's output.
#include "platform/kernel/terminal.hpp"

namespace Ostrel::Kernel {

namespace {

// Sets the error and returns FALSE in one step, so that a failing call can return its result
// directly.
BOOL NotSupported() {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

}  // namespace

bool SystemHasTerminals() { return false; }

std::unique_ptr<TTerminal> CreateTerminal(WORD, WORD, BOOL) {
    NotSupported();
    return nullptr;
}

BOOL CreateProcessOnTerminal(const TTerminal&, const char*, char*, DWORD, void*, const char*,
                             PROCESS_INFORMATION*) {
    return NotSupported();
}

// The count is zeroed before the call fails, so a caller that looks at it sees no bytes read.
BOOL TTerminal::ReadOutput(void*, DWORD, DWORD* lpNumberOfBytesRead) {
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
    return NotSupported();
}

BOOL TTerminal::Resize(WORD, WORD) { return NotSupported(); }

BOOL TTerminal::WriteEndOfFile(DWORD* lpNumberOfBytesWritten) {
    // The index has no effect here: WriteControlCharacter ignores it, zeroes the count and fails.
    return WriteControlCharacter(0, lpNumberOfBytesWritten);
}

BOOL TTerminal::WriteInterrupt(DWORD* lpNumberOfBytesWritten) {
    return WriteControlCharacter(0, lpNumberOfBytesWritten);
}

BOOL TTerminal::WriteControlCharacter(int, DWORD* lpNumberOfBytesWritten) {
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
    return NotSupported();
}

BOOL TTerminal::ChildWaitsForInput() { return TRUE; }

BOOL TTerminal::ChildSurelyWaitsForInput() { return FALSE; }

// The 0 comes with FALSE here, unlike the 0 with TRUE that stands for a terminal passing bytes on
// as they come.
BOOL TTerminal::LineLimit(DWORD* lpLineLimit) {
    if (lpLineLimit) *lpLineLimit = 0;
    return NotSupported();
}

}  // namespace Ostrel::Kernel
