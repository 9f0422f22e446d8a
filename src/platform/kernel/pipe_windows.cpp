#include "platform/kernel/kernel.hpp"

namespace Ostrel::Kernel {

BOOL CreatePipe(HANDLE* hReadPipe, HANDLE* hWritePipe, SECURITY_ATTRIBUTES* lpPipeAttributes, DWORD nSize) {
    // The caller's security descriptor stands; inheritance does not, so no
    // process started meanwhile, here or by other code of the host, can
    // take an end that the parent keeps.
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof(attributes);
    if (lpPipeAttributes) attributes.lpSecurityDescriptor = lpPipeAttributes->lpSecurityDescriptor;
    attributes.bInheritHandle = FALSE;
    return ::CreatePipe(hReadPipe, hWritePipe, &attributes, nSize);
}

}  // namespace Ostrel::Kernel

namespace Ostrel::Kernel {

namespace {

bool IsNowaitPipe(HANDLE hFile) {
    DWORD state = 0;
    return ::GetNamedPipeHandleState(hFile, &state, nullptr, nullptr, nullptr, nullptr, 0) &&
           (state & PIPE_NOWAIT) != 0;
}

}  // namespace

BOOL WriteFile(HANDLE hFile, const void* lpBuffer, DWORD nNumberOfBytesToWrite, DWORD* lpNumberOfBytesWritten,
               void* lpOverlapped) {
    DWORD written = 0;
    if (!::WriteFile(hFile, lpBuffer, nNumberOfBytesToWrite, &written,
                     static_cast<OVERLAPPED*>(lpOverlapped)))
        return FALSE;
    // Some systems take nothing of a write to a PIPE_NOWAIT pipe that
    // does not fit whole; smaller pieces then take what fits.
    for (DWORD piece = nNumberOfBytesToWrite / 2;
         written == 0 && piece > 0 && !lpOverlapped && IsNowaitPipe(hFile); piece /= 2) {
        if (!::WriteFile(hFile, lpBuffer, piece, &written, nullptr)) return FALSE;
    }
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = written;
    return TRUE;
}

}  // namespace Ostrel::Kernel
