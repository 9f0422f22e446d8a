#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/kernel/child_pipe_windows.hpp"

namespace Ostrel::Kernel {

namespace {

// A security descriptor whose one entry admits this process's user,
// made once: the user does not change.
class TOwnUserDescriptor {
public:
    TOwnUserDescriptor() {
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
            FError = ::GetLastError();
            return;
        }
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        FUser.resize(size / sizeof(std::uintptr_t) + 1);
        const bool known = ::GetTokenInformation(token, TokenUser, FUser.data(), size, &size) != 0;
        FError = known ? 0 : ::GetLastError();
        ::CloseHandle(token);
        if (!known) return;
        const PSID user = reinterpret_cast<TOKEN_USER*>(FUser.data())->User.Sid;
        const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(user);
        FAcl.resize(aclSize / sizeof(DWORD) + 1);
        auto* acl = reinterpret_cast<ACL*>(FAcl.data());
        if (!::InitializeAcl(acl, aclSize, ACL_REVISION) ||
            !::AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, user) ||
            !::InitializeSecurityDescriptor(&FDescriptor, SECURITY_DESCRIPTOR_REVISION) ||
            !::SetSecurityDescriptorDacl(&FDescriptor, TRUE, acl, FALSE))
            FError = ::GetLastError();
    }

    // 0 when the descriptor is ready, the system's error otherwise.
    DWORD Error() const { return FError; }
    SECURITY_DESCRIPTOR* Descriptor() { return &FDescriptor; }

private:
    std::vector<std::uintptr_t> FUser;
    std::vector<DWORD> FAcl;
    SECURITY_DESCRIPTOR FDescriptor{};
    DWORD FError = 0;
};

// Never destroyed: a worker may make a run's pipes while the host exits.
TOwnUserDescriptor& OwnUser() {
    static auto* descriptor = new TOwnUserDescriptor;
    return *descriptor;
}

// 128 random bits: nobody can take the name before the host does, or
// find it to open the pipe.
std::string UnguessablePipeName() {
    std::random_device random;
    char name[96];
    std::snprintf(name, sizeof name, "\\\\.\\pipe\\ostrel-%lu-%08x%08x%08x%08x",
                  static_cast<unsigned long>(::GetCurrentProcessId()), random(), random(), random(),
                  random());
    return name;
}

// A read end reads ahead as much as the pipe holds, within these: one
// read of the host takes 64 KiB at most.
constexpr DWORD SmallestReadAhead = 4096;
constexpr DWORD LargestReadAhead = 64 * 1024;

BOOL FailWith(DWORD Error) {
    ::SetLastError(Error);
    return FALSE;
}

}  // namespace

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

BOOL CreateChildPipe(HANDLE* hReadPipe, HANDLE* hWritePipe, SECURITY_ATTRIBUTES* lpPipeAttributes,
                     DWORD nSize, BOOL bHostWrites) {
    if (!hReadPipe || !hWritePipe) return FailWith(ERROR_INVALID_PARAMETER);
    // As with CreatePipe, neither end is inheritable.
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof(attributes);
    attributes.bInheritHandle = FALSE;
    if (lpPipeAttributes && lpPipeAttributes->lpSecurityDescriptor) {
        attributes.lpSecurityDescriptor = lpPipeAttributes->lpSecurityDescriptor;
    } else {
        if (OwnUser().Error() != 0) return FailWith(OwnUser().Error());
        attributes.lpSecurityDescriptor = OwnUser().Descriptor();
    }
    const std::string name = UnguessablePipeName();
    const DWORD direction = bHostWrites ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND;
    const HANDLE host =
        ::CreateNamedPipeA(name.c_str(), direction | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                           PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                           nSize, nSize, 0, &attributes);
    if (host == INVALID_HANDLE_VALUE) return FALSE;
    // The child's end, with the rights an anonymous pipe's end has. It is
    // the one client the pipe takes.
    const DWORD access =
        bHostWrites ? GENERIC_READ | FILE_WRITE_ATTRIBUTES : GENERIC_WRITE | FILE_READ_ATTRIBUTES;
    const HANDLE child = ::CreateFileA(name.c_str(), access, 0, &attributes, OPEN_EXISTING, 0, nullptr);
    if (child == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(host);
        return FailWith(error);
    }
    auto end = std::make_shared<Windows::THostPipeEnd>(
        host, bHostWrites != 0, std::clamp(nSize, SmallestReadAhead, LargestReadAhead));
    if (!end->Made()) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(child);
        ::CloseHandle(host);
        return FailWith(error);
    }
    Windows::AdoptHostEnd(host, std::move(end));
    *hReadPipe = bHostWrites ? child : host;
    *hWritePipe = bHostWrites ? host : child;
    return TRUE;
}

BOOL PeekNamedPipe(HANDLE hNamedPipe, void* lpBuffer, DWORD nBufferSize, DWORD* lpBytesRead,
                   DWORD* lpTotalBytesAvail, DWORD* lpBytesLeftThisMessage) {
    const auto end = Windows::FindHostEnd(hNamedPipe);
    if (!end)
        return ::PeekNamedPipe(hNamedPipe, lpBuffer, nBufferSize, lpBytesRead, lpTotalBytesAvail,
                               lpBytesLeftThisMessage);
    // Only the count: the pump needs nothing more, and no buffer is copied.
    if (lpBuffer && nBufferSize > 0) return FailWith(ERROR_INVALID_PARAMETER);
    if (lpBytesRead) *lpBytesRead = 0;
    if (lpBytesLeftThisMessage) *lpBytesLeftThisMessage = 0;
    DWORD available = 0;
    const BOOL result = end->Peek(&available);
    if (lpTotalBytesAvail) *lpTotalBytesAvail = available;
    return result;
}

BOOL ReadFile(HANDLE hFile, void* lpBuffer, DWORD nNumberOfBytesToRead, DWORD* lpNumberOfBytesRead,
              void* lpOverlapped) {
    const auto end = Windows::FindHostEnd(hFile);
    if (!end)
        return ::ReadFile(hFile, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead,
                          static_cast<OVERLAPPED*>(lpOverlapped));
    if (lpOverlapped) return FailWith(ERROR_INVALID_PARAMETER);
    DWORD got = 0;
    const BOOL result = end->Read(static_cast<char*>(lpBuffer), nNumberOfBytesToRead, &got);
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = got;
    return result;
}

BOOL WriteFile(HANDLE hFile, const void* lpBuffer, DWORD nNumberOfBytesToWrite, DWORD* lpNumberOfBytesWritten,
               void* lpOverlapped) {
    const auto end = Windows::FindHostEnd(hFile);
    if (!end)
        return ::WriteFile(hFile, lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten,
                           static_cast<OVERLAPPED*>(lpOverlapped));
    if (lpOverlapped) return FailWith(ERROR_INVALID_PARAMETER);
    DWORD written = 0;
    const BOOL result = end->Write(static_cast<const char*>(lpBuffer), nNumberOfBytesToWrite, &written);
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = written;
    return result;
}

}  // namespace Ostrel::Kernel
