#include "platform/runtime/file_stream.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/kernel/error.hpp"

namespace Ostrel {

namespace {

[[noreturn]] void RaiseCreateError(const std::string& FileName, int Error) {
    throw EFCreateError(Error, CreateFmt, "Cannot create file \"%s\". %s",
                        {FileName, Kernel::SystemMessage(Error)});
}

}  // namespace

TFileStream::TFileStream(const std::string& FileName, std::uint16_t Mode) : FHandle(-1) {
    if (Mode != fmCreate || FileName.find('\0') != std::string::npos) {
        RaiseCreateError(FileName, EINVAL);
    }
    // Non-blocking, so that a FIFO without a reader fails here instead of
    // blocking the caller; a full one makes a short write.
    int fd = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        RaiseCreateError(FileName, errno);
    }
    FHandle = fd;
}

TFileStream::~TFileStream() {
    if (FHandle >= 0) ::close(static_cast<int>(FHandle));
}

std::int64_t TFileStream::Write(const void* Buffer, std::int64_t Count) {
    ssize_t written;
    do {
        written = ::write(static_cast<int>(FHandle), Buffer, static_cast<std::size_t>(Count));
    } while (written < 0 && errno == EINTR);
    return written;
}

}  // namespace Ostrel
