#include "platform/kernel/kernel.hpp"

namespace Ostrel::Kernel {

BOOL CreatePipe(HANDLE* hReadPipe, HANDLE* hWritePipe, SECURITY_ATTRIBUTES* lpPipeAttributes,
                DWORD nSize) {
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
