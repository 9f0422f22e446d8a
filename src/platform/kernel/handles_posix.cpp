#include "platform/kernel/handles_posix.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace Ostrel::Kernel {

namespace Posix {
namespace {

thread_local int lastError = 0;

// Handles are never reused, so a stale handle fails instead of reaching
// a newer object.
class HandleTable {
public:
    HANDLE Add(KernelObject object) {
        std::lock_guard<std::mutex> lock(FMutex);
        const HANDLE handle = FNextHandle++;
        FObjects.emplace(handle, std::move(object));
        return handle;
    }

    std::optional<KernelObject> Find(HANDLE handle) {
        std::lock_guard<std::mutex> lock(FMutex);
        const auto found = FObjects.find(handle);
        if (found == FObjects.end()) return std::nullopt;
        return found->second;
    }

    std::optional<KernelObject> Remove(HANDLE handle) {
        std::lock_guard<std::mutex> lock(FMutex);
        const auto found = FObjects.find(handle);
        if (found == FObjects.end()) return std::nullopt;
        KernelObject object = std::move(found->second);
        FObjects.erase(found);
        return object;
    }

private:
    std::mutex FMutex;
    std::unordered_map<HANDLE, KernelObject> FObjects;
    HANDLE FNextHandle = 1;
};

// Never destroyed: handles may still be closed while the host exits.
HandleTable& Table() {
    static HandleTable* table = new HandleTable;
    return *table;
}

template <typename T>
std::shared_ptr<T> FindOfKind(HANDLE handle) {
    std::optional<KernelObject> object = Table().Find(handle);
    if (object) {
        if (auto* found = std::get_if<std::shared_ptr<T>>(&*object)) return *found;
    }
    Fail(EBADF);
    return nullptr;
}

}  // namespace

BOOL Fail(int error) {
    lastError = error;
    return FALSE;
}

Descriptor::Descriptor(int fd) : FFd(fd) {}

Descriptor::~Descriptor() { close(FFd); }

Event::Event(int readFd, int writeFd) : FReadFd(readFd), FWriteFd(writeFd) {}

Event::~Event() {
    close(FReadFd);
    if (FWriteFd != FReadFd) close(FWriteFd);
}

HANDLE AddHandle(KernelObject object) { return Table().Add(std::move(object)); }

std::optional<KernelObject> FindObject(HANDLE handle) {
    std::optional<KernelObject> object = Table().Find(handle);
    if (!object) Fail(EBADF);
    return object;
}

std::shared_ptr<Descriptor> FindDescriptor(HANDLE handle) { return FindOfKind<Descriptor>(handle); }

std::shared_ptr<Event> FindEvent(HANDLE handle) { return FindOfKind<Event>(handle); }

std::shared_ptr<ChildProcess> FindProcess(HANDLE handle) { return FindOfKind<ChildProcess>(handle); }

}  // namespace Posix

using Posix::Fail;

DWORD GetLastError() { return static_cast<DWORD>(Posix::lastError); }

HANDLE GetCurrentProcess() { return Posix::CurrentProcess; }

BOOL CloseHandle(HANDLE hObject) {
    if (hObject == Posix::CurrentProcess) return TRUE;  // closing the pseudo handle has no effect
    // The object is released here, outside the table's lock: a child's
    // record reaps the child when its last holder lets go.
    if (!Posix::Table().Remove(hObject)) return Fail(EBADF);
    return TRUE;
}

BOOL DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                     HANDLE* lpTargetHandle, DWORD /*dwDesiredAccess*/, BOOL /*bInheritHandle*/,
                     DWORD dwOptions) {
    // Inheritance is not a property of a handle here: a child gets only
    // the standard handles CreateProcessA is given.
    if (hSourceProcessHandle != Posix::CurrentProcess || hTargetProcessHandle != Posix::CurrentProcess ||
        lpTargetHandle == nullptr)
        return Fail(EINVAL);
    std::optional<Posix::KernelObject> source = Posix::FindObject(hSourceHandle);
    if (!source) return FALSE;

    Posix::KernelObject copy = *source;
    if (auto* descriptor = std::get_if<std::shared_ptr<Posix::Descriptor>>(&*source)) {
        const int fd = fcntl((*descriptor)->Fd(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return Fail(errno);
        copy = std::make_shared<Posix::Descriptor>(fd);
    }
    // Events and children are shared: the new handle names the same one.
    *lpTargetHandle = Posix::AddHandle(std::move(copy));
    if (dwOptions & DUPLICATE_CLOSE_SOURCE) Posix::Table().Remove(hSourceHandle);
    return TRUE;
}

}  // namespace Ostrel::Kernel
