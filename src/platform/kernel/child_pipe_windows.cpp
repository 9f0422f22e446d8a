#include "platform/kernel/child_pipe_windows.hpp"

#include <algorithm>
#include <cstring>

namespace Ostrel::Kernel::Windows {

namespace {

// The most one write copies and sends.
constexpr DWORD WriteChunk = 64 * 1024;

class THostEndRegistry {
public:
    void Add(HANDLE Pipe, std::shared_ptr<THostPipeEnd> End) {
        std::lock_guard<std::mutex> lock(FMutex);
        FEnds.push_back({Pipe, std::move(End)});
    }

    std::shared_ptr<THostPipeEnd> Find(HANDLE Pipe) {
        std::lock_guard<std::mutex> lock(FMutex);
        for (const Entry& entry : FEnds) {
            if (entry.Pipe == Pipe) return entry.End;
        }
        return nullptr;
    }

    std::shared_ptr<THostPipeEnd> Take(HANDLE Pipe) {
        std::lock_guard<std::mutex> lock(FMutex);
        for (auto it = FEnds.begin(); it != FEnds.end(); ++it) {
            if (it->Pipe != Pipe) continue;
            std::shared_ptr<THostPipeEnd> end = std::move(it->End);
            FEnds.erase(it);
            return end;
        }
        return nullptr;
    }

private:
    struct Entry {
        HANDLE Pipe;
        std::shared_ptr<THostPipeEnd> End;
    };
    std::mutex FMutex;
    std::vector<Entry> FEnds;
};

// Never destroyed: handles may still be closed while the host exits.
THostEndRegistry& Registry() {
    static THostEndRegistry* registry = new THostEndRegistry;
    return *registry;
}

}  // namespace

THostPipeEnd::THostPipeEnd(HANDLE Pipe, bool Writes, DWORD ReadAhead) : FPipe(Pipe), FWrites(Writes) {
    FOverlapped.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!FWrites) FBuffer.resize(ReadAhead);
}

THostPipeEnd::~THostPipeEnd() {
    if (FOverlapped.hEvent) ::CloseHandle(FOverlapped.hEvent);
}

void THostPipeEnd::Close() {
    std::lock_guard<std::mutex> lock(FMutex);
    if (!FPending) return;
    ::CancelIoEx(FPipe, &FOverlapped);
    DWORD got = 0;
    ::GetOverlappedResult(FPipe, &FOverlapped, &got, TRUE);
    FPending = false;
}

void THostPipeEnd::Settle() {
    if (!FPending) return;
    DWORD got = 0;
    if (::GetOverlappedResult(FPipe, &FOverlapped, &got, FALSE)) {
        FPending = false;
        FFilled += got;
        return;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_IO_INCOMPLETE) return;
    FPending = false;
    FError = error;
}

void THostPipeEnd::StartRead() {
    if (FHeld == FFilled) FHeld = FFilled = 0;
    FAsked = static_cast<DWORD>(FBuffer.size()) - FFilled;
    if (FAsked == 0) return;
    if (!::ReadFile(FPipe, FBuffer.data() + FFilled, FAsked, nullptr, &FOverlapped)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_IO_PENDING) {
            FError = error;
            return;
        }
    }
    // Done at once or not, it is collected as a read under way.
    FPending = true;
    Settle();
}

void THostPipeEnd::Refill() {
    Settle();
    // A read done at once took bytes that were there: the next one takes
    // what more there is, or stays under way.
    while (!FPending && FError == 0 && FFilled < FBuffer.size()) StartRead();
}

BOOL THostPipeEnd::Peek(DWORD* Available) {
    std::lock_guard<std::mutex> lock(FMutex);
    *Available = 0;
    if (FWrites) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    Refill();
    DWORD inPipe = 0;
    // Without a read under way the buffer is full, and the pipe may hold
    // more.
    if (!FPending && FError == 0 && !::PeekNamedPipe(FPipe, nullptr, 0, nullptr, &inPipe, nullptr))
        FError = ::GetLastError();
    if (Held() == 0 && FError != 0) {
        ::SetLastError(FError);
        return FALSE;
    }
    *Available = Held() + inPipe;
    return TRUE;
}

BOOL THostPipeEnd::Read(char* Buffer, DWORD Size, DWORD* Got) {
    std::lock_guard<std::mutex> lock(FMutex);
    *Got = 0;
    if (FWrites) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (Size == 0) return TRUE;
    for (;;) {
        Settle();
        if (Held() > 0) break;
        if (FError != 0) {
            ::SetLastError(FError);
            return FALSE;
        }
        // Nothing waits: the read waits for the next bytes, as a read of
        // a pipe in blocking mode does.
        if (!FPending) StartRead();
        DWORD got = 0;
        if (FPending) ::GetOverlappedResult(FPipe, &FOverlapped, &got, TRUE);
    }
    const DWORD got = std::min(Size, Held());
    std::memcpy(Buffer, FBuffer.data() + FHeld, got);
    FHeld += got;
    *Got = got;
    return TRUE;
}

BOOL THostPipeEnd::Write(const char* Data, DWORD Size, DWORD* Written) {
    std::lock_guard<std::mutex> lock(FMutex);
    *Written = 0;
    if (!FWrites) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (FPending) {
        // The write under way took the first bytes of an earlier call,
        // which are the first of this one.
        DWORD sent = 0;
        if (::GetOverlappedResult(FPipe, &FOverlapped, &sent, FALSE)) {
            FPending = false;
            *Written = sent;
            return TRUE;
        }
        if (::GetLastError() == ERROR_IO_INCOMPLETE) return TRUE;
        FPending = false;
        return FALSE;
    }
    if (Size == 0) return TRUE;
    const DWORD chunk = std::min(Size, WriteChunk);
    FBuffer.assign(Data, Data + chunk);
    if (!::WriteFile(FPipe, FBuffer.data(), chunk, nullptr, &FOverlapped) &&
        ::GetLastError() != ERROR_IO_PENDING)
        return FALSE;
    DWORD sent = 0;
    if (::GetOverlappedResult(FPipe, &FOverlapped, &sent, FALSE)) {
        *Written = sent;
        return TRUE;
    }
    if (::GetLastError() != ERROR_IO_INCOMPLETE) return FALSE;
    // It goes on while the child reads.
    FPending = true;
    return TRUE;
}

HANDLE THostPipeEnd::ReadyEvent() {
    std::lock_guard<std::mutex> lock(FMutex);
    if (FWrites) {
        if (!FPending) return nullptr;
        DWORD sent = 0;
        if (::GetOverlappedResult(FPipe, &FOverlapped, &sent, FALSE) ||
            ::GetLastError() != ERROR_IO_INCOMPLETE)
            return nullptr;
        return FOverlapped.hEvent;
    }
    Refill();
    if (Held() > 0 || FError != 0) return nullptr;
    return FPending ? FOverlapped.hEvent : nullptr;
}

void AdoptHostEnd(HANDLE Pipe, std::shared_ptr<THostPipeEnd> End) { Registry().Add(Pipe, std::move(End)); }

std::shared_ptr<THostPipeEnd> FindHostEnd(HANDLE Pipe) { return Registry().Find(Pipe); }

void ReleaseHostEnd(HANDLE Pipe) {
    if (const std::shared_ptr<THostPipeEnd> end = Registry().Take(Pipe)) end->Close();
}

}  // namespace Ostrel::Kernel::Windows
