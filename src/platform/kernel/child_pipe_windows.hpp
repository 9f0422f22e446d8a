// The host's end of a child pipe: a named pipe opened for overlapped I/O,
// behind the layer's PeekNamedPipe, ReadFile, WriteFile and the pump's
// wait, which find it by its handle.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/kernel/kernel.hpp"

namespace Ostrel::Kernel::Windows {

// A read end keeps reads under way into two read-ahead buffers, one
// behind the other (the system fills them in the order they were started),
// so that a wait has an event to wait on and a look at the pipe costs no
// call of the system: what comes goes into a read under way, and what the
// buffers hold is all there is. When the first read comes back the second
// is under way still, so the first is started again only when the host
// waits, or when a look finds no read under way: the bytes that came are
// the host's before that call. A write end has one write under way at a
// time: it copies the bytes of a write that does not go at once, and the
// write goes on while the host does other things.
class THostPipeEnd {
public:
    // ReadAhead: the size of each of a read end's buffers.
    THostPipeEnd(HANDLE Pipe, bool Writes, DWORD ReadAhead);
    ~THostPipeEnd();
    THostPipeEnd(const THostPipeEnd&) = delete;
    THostPipeEnd& operator=(const THostPipeEnd&) = delete;

    // The events could be made.
    bool Made() const;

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
    // One read-ahead buffer, of which [Taken, Filled) is unread; a read
    // under way fills it from the start.
    struct TReadAhead {
        OVERLAPPED Overlapped{};
        std::vector<char> Buffer;
        DWORD Taken = 0;
        DWORD Filled = 0;
        bool Pending = false;
    };

    // The lock is held for all of these. Settle collects the reads that
    // are done; StartReads starts a read into each buffer that is empty
    // and not under way, in turn.
    void Settle();
    void StartReads();
    bool ReadUnderWay() const;
    DWORD Held() const;
    TReadAhead& Oldest() { return FReads[FOldest]; }
    // The oldest buffer is read out: the next one holds what came after.
    void Retire();

    std::mutex FMutex;
    const HANDLE FPipe;
    const bool FWrites;
    // A write end's write under way and its bytes.
    OVERLAPPED FOverlapped{};
    bool FPending = false;
    std::vector<char> FBuffer;
    // A read end's buffers: FActive of them, from FOldest on, hold bytes
    // or have a read under way.
    TReadAhead FReads[2];
    int FOldest = 0;
    int FActive = 0;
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
