#include "platform/runtime/file_stream.hpp"

#include <algorithm>

#include "platform/kernel/error.hpp"
#include "platform/kernel/kernel.hpp"

namespace Ostrel {

namespace {

[[noreturn]] void RaiseCreateError(const std::string& FileName, DWORD Error) {
    throw EFCreateError(static_cast<std::int32_t>(Error), CreateFmt, "Cannot create file \"%s\". %s",
                        {FileName, Kernel::SystemMessage(static_cast<std::int32_t>(Error))});
}

}  // namespace

TFileStream::TFileStream(const std::string& FileName, std::uint16_t Mode) : FHandle(-1) {
    if (Mode != fmCreate || FileName.find('\0') != std::string::npos)
        RaiseCreateError(FileName, ERROR_INVALID_PARAMETER);
    // Not inheritable: no child of the host holds the log open.
    const HANDLE file = ::CreateFileA(FileName.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) RaiseCreateError(FileName, ::GetLastError());
    FHandle = reinterpret_cast<std::intptr_t>(file);
}

TFileStream::~TFileStream() {
    if (FHandle != -1) ::CloseHandle(reinterpret_cast<HANDLE>(FHandle));
}

std::int64_t TFileStream::Write(const void* Buffer, std::int64_t Count) {
    // One call takes at most what a DWORD counts; the rest is a short write.
    const DWORD size = static_cast<DWORD>(std::min<std::int64_t>(Count, 0x7FFFFFFF));
    DWORD written = 0;
    if (!::WriteFile(reinterpret_cast<HANDLE>(FHandle), Buffer, size, &written, nullptr)) return -1;
    return written;
}

}  // namespace Ostrel
