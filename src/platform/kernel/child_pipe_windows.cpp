/*
 * Runs the host's side of child pipes with overlapped I/O, so that the host can look, write and
 * wait without being held up by the child. A registry maps each pipe handle to its THostPipeEnd.
 * On a read end, Settle collects finished reads, StartReads refills empty buffers, and Peek, Read
 * and ReadyEvent combine the two. A write end hands over one chunk at a time and reports it once
 * it is through. Close must run before the handle is closed and before the end is destroyed.
 */
#include "platform/kernel/child_pipe_windows.hpp"

#include <algorithm>
#include <cstring>

namespace Ostrel::Kernel::Windows {

namespace {

// The most one write copies and sends.
constexpr DWORD WriteChunk = 64 * 1024;

// Holds the ends by handle in a plain list, under its own lock. Handles are not checked for
// duplicates: the first entry that matches is used.
class THostEndRegistry {
public:
    void Add(HANDLE Pipe, std::shared_ptr<THostPipeEnd> End) {
        std::lock_guard<std::mutex> lock(FMutex);
        FEnds.push_back({Pipe, std::move(End)});
    }

    // Returns a shared pointer, so an end in use on one thread survives its release on another.
    std::shared_ptr<THostPipeEnd> Find(HANDLE Pipe) {
        std::lock_guard<std::mutex> lock(FMutex);
        for (const Entry& entry : FEnds) {
            if (entry.Pipe == Pipe) return entry.End;
        }
        return nullptr;
    }

    // Removes the entry and hands it to the caller, so that closing the end, which may wait,
    // happens outside the registry's lock.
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

// The events are manual-reset: a finished transfer stays signalled until the next one starts,
// however many waits look at it. The read buffers get their full size here and are not resized
// later, as the system writes into them.
THostPipeEnd::THostPipeEnd(HANDLE Pipe, bool Writes, DWORD ReadAhead) : FPipe(Pipe), FWrites(Writes) {
    if (FWrites) {
        FOverlapped.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
        return;
    }
    for (TReadAhead& read : FReads) {
        read.Overlapped.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
        read.Buffer.resize(ReadAhead);
    }
}

// Closes only the events. A transfer still under way would go on using them and the buffers, which
// is why Close comes first.
THostPipeEnd::~THostPipeEnd() {
    if (FOverlapped.hEvent) ::CloseHandle(FOverlapped.hEvent);
    for (TReadAhead& read : FReads) {
        if (read.Overlapped.hEvent) ::CloseHandle(read.Overlapped.hEvent);
    }
}

bool THostPipeEnd::Made() const {
    if (FWrites) return FOverlapped.hEvent != nullptr;
    return FReads[0].Overlapped.hEvent != nullptr && FReads[1].Overlapped.hEvent != nullptr;
}

void THostPipeEnd::Close() {
    std::lock_guard<std::mutex> lock(FMutex);
    DWORD got = 0;
    // Cancelling is only a request, so the wait after it is what makes the buffer free to go.
    if (FPending) {
        ::CancelIoEx(FPipe, &FOverlapped);
        ::GetOverlappedResult(FPipe, &FOverlapped, &got, TRUE);
        FPending = false;
    }
    for (TReadAhead& read : FReads) {
        if (!read.Pending) continue;
        ::CancelIoEx(FPipe, &read.Overlapped);
        ::GetOverlappedResult(FPipe, &read.Overlapped, &got, TRUE);
        read.Pending = false;
    }
}

// Asks after each pending read without waiting. A failed read leaves its buffer empty and its
// error in FError, and the loop at the end then retires it like a read of no bytes.
void THostPipeEnd::Settle() {
    for (TReadAhead& read : FReads) {
        if (!read.Pending) continue;
        DWORD got = 0;
        if (::GetOverlappedResult(FPipe, &read.Overlapped, &got, FALSE)) {
            read.Pending = false;
            read.Filled = got;
            continue;
        }
        const DWORD error = ::GetLastError();
        if (error == ERROR_IO_INCOMPLETE) continue;
        read.Pending = false;
        FError = error;
    }
    // A read that came back empty holds nothing to wait for.
    while (FActive > 0 && !Oldest().Pending && Oldest().Taken == Oldest().Filled) Retire();
}

void THostPipeEnd::Retire() {
    // Both go back to 0 so that Held counts nothing for this buffer and the next read fills it
    // from the start.
    Oldest().Taken = Oldest().Filled = 0;
    FOldest = 1 - FOldest;
    --FActive;
}

void THostPipeEnd::StartReads() {
    while (FError == 0 && FActive < 2) {
        // The slot after those in use: with FOldest 1 and FActive 1 it is slot 0.
        TReadAhead& read = FReads[(FOldest + FActive) % 2];
        if (!::ReadFile(FPipe, read.Buffer.data(), static_cast<DWORD>(read.Buffer.size()), nullptr,
                        &read.Overlapped)) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_IO_PENDING) {
                FError = error;
                return;
            }
        }
        // Done at once or not, it is collected as a read under way.
        read.Pending = true;
        ++FActive;
        // Collects a read that finished at once, so an empty one is retired before the next slot
        // is chosen.
        Settle();
    }
}

bool THostPipeEnd::ReadUnderWay() const { return FReads[0].Pending || FReads[1].Pending; }

DWORD THostPipeEnd::Held() const {
    DWORD held = 0;
    for (const TReadAhead& read : FReads) held += read.Filled - read.Taken;
    return held;
}

BOOL THostPipeEnd::Peek(DWORD* Available) {
    std::lock_guard<std::mutex> lock(FMutex);
    *Available = 0;
    if (FWrites) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    Settle();
    // While a read is under way, what came is in the buffers; without one
    // the pipe may hold more.
    if (!ReadUnderWay()) StartReads();
    DWORD inPipe = 0;
    // With no read under way still, both buffers hold bytes, and the pipe
    // may hold more.
    if (!ReadUnderWay() && FError == 0 && !::PeekNamedPipe(FPipe, nullptr, 0, nullptr, &inPipe, nullptr))
        FError = ::GetLastError();
    // The error waits until the buffers are empty, so the child's last bytes are still seen after
    // it has closed its end.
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
        if (!ReadUnderWay()) StartReads();
        DWORD got = 0;
        // Only waits; the count is dropped here, and Settle collects the same read on the next
        // turn of the loop.
        if (Oldest().Pending) ::GetOverlappedResult(FPipe, &Oldest().Overlapped, &got, TRUE);
    }
    // The buffers in the order they were filled.
    DWORD copied = 0;
    // Stops at a buffer still being filled, which keeps the bytes in order. With 3 and 5 bytes
    // held and room for 6, it takes 3 and 3 and leaves 2 in the second buffer.
    while (copied < Size && FActive > 0 && !Oldest().Pending) {
        TReadAhead& read = Oldest();
        const DWORD part = std::min(Size - copied, read.Filled - read.Taken);
        std::memcpy(Buffer + copied, read.Buffer.data() + read.Taken, part);
        read.Taken += part;
        copied += part;
        if (read.Taken == read.Filled) Retire();
    }
    *Got = copied;
    return TRUE;
}

// TRUE with 0 written means the chunk is still on its way, and the caller must offer the same
// bytes again. Of 100000 bytes the first 65536 go out; once they are through, a later call reports
// 65536 without sending anything, and the caller goes on with the remaining 34464.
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
    // Copied because the system reads the bytes until the write is done, long after the caller's
    // buffer may be gone.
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
        // A finished or failed write counts as ready. FPending stays set, so the next Write
        // collects the result.
        if (::GetOverlappedResult(FPipe, &FOverlapped, &sent, FALSE) ||
            ::GetLastError() != ERROR_IO_INCOMPLETE)
            return nullptr;
        return FOverlapped.hEvent;
    }
    // The host waits: the buffers read out since are started again now.
    Settle();
    StartReads();
    // Held bytes or an error make the end ready at once, even with a read still under way.
    if (Held() > 0 || FError != 0 || FActive == 0) return nullptr;
    return Oldest().Overlapped.hEvent;
}

void AdoptHostEnd(HANDLE Pipe, std::shared_ptr<THostPipeEnd> End) { Registry().Add(Pipe, std::move(End)); }

std::shared_ptr<THostPipeEnd> FindHostEnd(HANDLE Pipe) { return Registry().Find(Pipe); }

// Call it while the handle is still open, since Close cancels transfers on it. A handle that was
// not adopted is ignored.
void ReleaseHostEnd(HANDLE Pipe) {
    if (const std::shared_ptr<THostPipeEnd> end = Registry().Take(Pipe)) end->Close();
}

}  // namespace Ostrel::Kernel::Windows
