// The host's end of a child pipe: a named pipe opened for overlapped I/O,
// behind the layer's PeekNamedPipe, ReadFile, WriteFile and the pump's
// wait, which find it by its handle.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/kernel/kernel.hpp"

namespace Ostrel::Kernel::Windows {

// One transfer is under way at a time. A read end keeps a read under way
// into its read-ahead buffer whenever the buffer has room, so that a wait
// has an event to wait on and a look at the pipe costs no call of the
// system: what comes goes into that read, and what the buffer holds is
// all there is. A write end copies the bytes of a write that does not go
// at once, and the write goes on while the host does other things.
class THostPipeEnd {
public:
    // ReadAhead: a read end's buffer, which one read of the host takes at
    // most.
    THostPipeEnd(HANDLE Pipe, bool Writes, DWORD ReadAhead);
    ~THostPipeEnd();
    THostPipeEnd(const THostPipeEnd&) = delete;
    THostPipeEnd& operator=(const THostPipeEnd&) = delete;

    // The event could be made.
    bool Made() const { return FOverlapped.hEvent != nullptr; }

    BOOL Peek(DWORD* Available);
    // Returns what waits, up to Size; blocks only while nothing does.
    BOOL Read(char* Buffer, DWORD Size, DWORD* Got);
    BOOL Write(const char* Data, DWORD Size, DWORD* Written);

    // The event a wait for this end waits on, or nullptr when the end is
    // ready now: bytes or the pipe's end are there, a write is done.
    HANDLE ReadyEvent();

    // The handle is about to be closed: the transfer under way is
    // cancelled and waited for, as the system writes into its buffer.
    void Close();

private:
    // Collects the transfer under way once it is done. The lock is held.
    void Settle();
    // Starts a read into the read-ahead buffer's room; the lock is held.
    void StartRead();
    // Reads what the pipe holds now and leaves a read under way, while the
    // buffer has room. The lock is held.
    void Refill();
    DWORD Held() const { return FFilled - FHeld; }

    std::mutex FMutex;
    const HANDLE FPipe;
    const bool FWrites;
    OVERLAPPED FOverlapped{};
    bool FPending = false;
    // A read end's read-ahead, of which [FHeld, FFilled) is unread and a
    // read under way fills from FFilled on, FAsked bytes at most; a write
    // end's bytes under way.
    std::vector<char> FBuffer;
    DWORD FHeld = 0;
    DWORD FFilled = 0;
    DWORD FAsked = 0;
    // A read end's failure (the pipe's end), reported once what was read
    // ahead has been taken.
    DWORD FError = 0;
};

// Takes over the end; the registry closes it with its handle.
void AdoptHostEnd(HANDLE Pipe, std::shared_ptr<THostPipeEnd> End);
// The host end of a child pipe with this handle, or nullptr.
std::shared_ptr<THostPipeEnd> FindHostEnd(HANDLE Pipe);
// The handle is being closed: its end, if any, is closed and let go.
void ReleaseHostEnd(HANDLE Pipe);

}  // namespace Ostrel::Kernel::Windows
