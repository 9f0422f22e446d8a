// This layer gives Windows children no terminal: the pseudo console of the
// Wine it is tested on does not carry a child's output.
#include <initializer_list>

#include "platform/kernel/terminal.hpp"

namespace Ostrel::Kernel {

bool SystemHasTerminals() { return false; }

BOOL CreateTerminal(HANDLE* hOutputRead, HANDLE* hInputWrite, HANDLE* hChildEnd, WORD, WORD) {
    for (HANDLE* handle : {hOutputRead, hInputWrite, hChildEnd}) {
        if (handle) *handle = 0;
    }
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

BOOL ResizeTerminal(HANDLE, WORD, WORD) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

BOOL WriteTerminalEndOfFile(HANDLE, DWORD* lpNumberOfBytesWritten) {
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

}  // namespace Ostrel::Kernel
