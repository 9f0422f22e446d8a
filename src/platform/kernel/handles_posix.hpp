// The handle table of the POSIX kernel layer and the objects it names.
#pragma once

#include <memory>
#include <optional>
#include <variant>

#include "platform/kernel/kernel.hpp"

namespace Ostrel::Kernel::Posix {

// GetCurrentProcess(): never a table entry (entries count up from 1).
constexpr HANDLE CurrentProcess = -1;

// Sets GetLastError() of the calling thread; returns FALSE for brevity.
BOOL Fail(int error);

class Descriptor {
public:
    explicit Descriptor(int fd);
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Fd() const { return FFd; }

private:
    int FFd;
};

// A manual-reset event: set while its read side is readable.
class Event {
public:
    Event(int readFd, int writeFd);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    int ReadFd() const { return FReadFd; }
    int WriteFd() const { return FWriteFd; }

private:
    int FReadFd;
    int FWriteFd;
};

class ChildProcess;

using KernelObject =
    std::variant<std::shared_ptr<Descriptor>, std::shared_ptr<Event>, std::shared_ptr<ChildProcess>>;

// Enters the object and returns its new handle.
HANDLE AddHandle(KernelObject object);

// The object a handle names, or nothing with EBADF when it names none.
// The object stays alive while the caller holds it, even if the handle
// is closed meanwhile.
std::optional<KernelObject> FindObject(HANDLE handle);

// The same for one kind: nullptr with EBADF also for another kind.
std::shared_ptr<Descriptor> FindDescriptor(HANDLE handle);
std::shared_ptr<Event> FindEvent(HANDLE handle);
std::shared_ptr<ChildProcess> FindProcess(HANDLE handle);

}  // namespace Ostrel::Kernel::Posix
