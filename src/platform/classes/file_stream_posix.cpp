#include "platform/classes/file_stream.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Ostrel {

TFileStream::TFileStream(const std::string& FileName, std::uint16_t Mode) : FHandle(-1) {
    if (Mode != fmCreate || FileName.find('\0') != std::string::npos) {
        throw EFCreateError(CreateFmt, "Cannot create file \"%s\". %s", {FileName, std::strerror(EINVAL)});
    }
    // Non-blocking, so that a FIFO without a reader fails here instead of
    // blocking the caller; a full one makes a short write.
    int fd = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        throw EFCreateError(CreateFmt, "Cannot create file \"%s\". %s", {FileName, std::strerror(errno)});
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
