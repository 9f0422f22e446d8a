#include "platform/kernel/child_pipe_windows.hpp"

#include <algorithm>
#include <cstring>

namespace Ostrel::Kernel::Windows {

namespace {

// What one read-ahead takes: enough for a line or an answer; a flow of
// output is read straight from the pipe once the read-ahead is taken.
constexpr DWORD kReadAhead = 4096;
// The most one write copies and sends.
constexpr DWORD kWriteChunk = 64 * 1024;

class HostEndRegistry {
public:
    void Add(HANDLE Pipe, std::shared_ptr<HostPipeEnd> End) {
        std::lock_guard<std::mutex> lock(mutex_);
        ends_.push_back({Pipe, std::move(End)});
    }

    std::shared_ptr<HostPipeEnd> Find(HANDLE Pipe) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry& entry : ends_) {
            if (entry.Pipe == Pipe) return entry.End;
        }
        return nullptr;
    }

    std::shared_ptr<HostPipeEnd> Take(HANDLE Pipe) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = ends_.begin(); it != ends_.end(); ++it) {
            if (it->Pipe != Pipe) continue;
            std::shared_ptr<HostPipeEnd> end = std::move(it->End);
            ends_.erase(it);
            return end;
        }
        return nullptr;
    }

private:
    struct Entry {
        HANDLE Pipe;
        std::shared_ptr<HostPipeEnd> End;
    };
    std::mutex mutex_;
    std::vector<Entry> ends_;
};

// Never destroyed: handles may still be closed while the host exits.
HostEndRegistry& Registry() {
    static HostEndRegistry* registry = new HostEndRegistry;
    return *registry;
}

}  // namespace

HostPipeEnd::HostPipeEnd(HANDLE Pipe, bool Writes) : pipe_(Pipe), writes_(Writes) {
    overlapped_.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!writes_) buffer_.resize(kReadAhead);
}

HostPipeEnd::~HostPipeEnd() {
    if (overlapped_.hEvent) ::CloseHandle(overlapped_.hEvent);
}

void HostPipeEnd::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pending_) return;
    ::CancelIoEx(pipe_, &overlapped_);
    DWORD got = 0;
    ::GetOverlappedResult(pipe_, &overlapped_, &got, TRUE);
    pending_ = false;
}

void HostPipeEnd::Settle() {
    if (!pending_) return;
    DWORD got = 0;
    if (::GetOverlappedResult(pipe_, &overlapped_, &got, FALSE)) {
        pending_ = false;
        held_ = 0;
        filled_ = got;
        return;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_IO_INCOMPLETE) return;
    pending_ = false;
    held_ = filled_ = 0;
    error_ = error;
}

void HostPipeEnd::StartReadAhead() {
    held_ = filled_ = 0;
    if (!::ReadFile(pipe_, buffer_.data(), kReadAhead, nullptr, &overlapped_)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_IO_PENDING) {
            error_ = error;
            return;
        }
    }
    // Done at once or not, it is collected as a read under way.
    pending_ = true;
    Settle();
}

bool HostPipeEnd::ReadWaiting(char* Buffer, DWORD Size, DWORD* Got) {
    if (!::ReadFile(pipe_, Buffer, Size, nullptr, &overlapped_) && ::GetLastError() != ERROR_IO_PENDING) {
        error_ = ::GetLastError();
        return false;
    }
    // The bytes are there: the read is done at once.
    if (!::GetOverlappedResult(pipe_, &overlapped_, Got, TRUE)) {
        error_ = ::GetLastError();
        return false;
    }
    return true;
}

BOOL HostPipeEnd::Peek(DWORD* Available) {
    std::lock_guard<std::mutex> lock(mutex_);
    *Available = 0;
    if (writes_) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    Settle();
    DWORD inPipe = 0;
    // While a read is under way the pipe holds nothing it has not got.
    if (!pending_ && error_ == 0 && !::PeekNamedPipe(pipe_, nullptr, 0, nullptr, &inPipe, nullptr))
        error_ = ::GetLastError();
    const DWORD held = filled_ - held_;
    if (held == 0 && error_ != 0) {
        ::SetLastError(error_);
        return FALSE;
    }
    *Available = held + inPipe;
    return TRUE;
}

BOOL HostPipeEnd::Read(char* Buffer, DWORD Size, DWORD* Got) {
    std::lock_guard<std::mutex> lock(mutex_);
    *Got = 0;
    if (writes_) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (Size == 0) return TRUE;
    for (;;) {
        Settle();
        if (filled_ > held_) break;
        if (error_ != 0) {
            ::SetLastError(error_);
            return FALSE;
        }
        // Nothing waits: the read waits for the next bytes, as a read of
        // a pipe in blocking mode does.
        if (!pending_) StartReadAhead();
        DWORD got = 0;
        if (pending_) ::GetOverlappedResult(pipe_, &overlapped_, &got, TRUE);
    }
    DWORD got = std::min(Size, filled_ - held_);
    std::memcpy(Buffer, buffer_.data() + held_, got);
    held_ += got;
    // What the pipe holds besides comes in the same read.
    DWORD inPipe = 0;
    DWORD more = 0;
    if (got < Size && error_ == 0 && ::PeekNamedPipe(pipe_, nullptr, 0, nullptr, &inPipe, nullptr) &&
        inPipe > 0 && ReadWaiting(Buffer + got, std::min(Size - got, inPipe), &more))
        got += more;
    *Got = got;
    return TRUE;
}

BOOL HostPipeEnd::Write(const char* Data, DWORD Size, DWORD* Written) {
    std::lock_guard<std::mutex> lock(mutex_);
    *Written = 0;
    if (!writes_) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (pending_) {
        // The write under way took the first bytes of an earlier call,
        // which are the first of this one.
        DWORD sent = 0;
        if (::GetOverlappedResult(pipe_, &overlapped_, &sent, FALSE)) {
            pending_ = false;
            *Written = sent;
            return TRUE;
        }
        if (::GetLastError() == ERROR_IO_INCOMPLETE) return TRUE;
        pending_ = false;
        return FALSE;
    }
    if (Size == 0) return TRUE;
    const DWORD chunk = std::min(Size, kWriteChunk);
    buffer_.assign(Data, Data + chunk);
    if (!::WriteFile(pipe_, buffer_.data(), chunk, nullptr, &overlapped_) &&
        ::GetLastError() != ERROR_IO_PENDING)
        return FALSE;
    DWORD sent = 0;
    if (::GetOverlappedResult(pipe_, &overlapped_, &sent, FALSE)) {
        *Written = sent;
        return TRUE;
    }
    if (::GetLastError() != ERROR_IO_INCOMPLETE) return FALSE;
    // It goes on while the child reads.
    pending_ = true;
    return TRUE;
}

HANDLE HostPipeEnd::ReadyEvent() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (writes_) {
        if (!pending_) return nullptr;
        DWORD sent = 0;
        if (::GetOverlappedResult(pipe_, &overlapped_, &sent, FALSE) ||
            ::GetLastError() != ERROR_IO_INCOMPLETE)
            return nullptr;
        return overlapped_.hEvent;
    }
    Settle();
    if (filled_ > held_ || error_ != 0) return nullptr;
    if (!pending_) StartReadAhead();
    return pending_ ? overlapped_.hEvent : nullptr;
}

void AdoptHostEnd(HANDLE Pipe, std::shared_ptr<HostPipeEnd> End) { Registry().Add(Pipe, std::move(End)); }

std::shared_ptr<HostPipeEnd> FindHostEnd(HANDLE Pipe) { return Registry().Find(Pipe); }

void ReleaseHostEnd(HANDLE Pipe) {
    if (const std::shared_ptr<HostPipeEnd> end = Registry().Take(Pipe)) end->Close();
}

}  // namespace Ostrel::Kernel::Windows
