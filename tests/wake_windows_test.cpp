// The GUI thread in a Windows message loop: HandleMessage serves window
// messages, and a host's own loop waits on the wake event.
#include <gtest/gtest.h>

#include "support/windows.hpp"

#include <atomic>
#include <thread>

#include "ostrel/ostrel.hpp"
#include "support/run_helpers.hpp"

using namespace Ostrel;
using namespace OstrelTest;

namespace {

constexpr UINT kCount = WM_APP + 1;

// A message-only window that counts the messages it receives.
class TCountingWindow {
public:
    TCountingWindow() {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = Procedure;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "OstrelTestCountingWindow";
        RegisterClassA(&windowClass);
        // Under load, Wine without a display now and then refuses a
        // message-only window with error 0: its display-less driver refuses
        // without a code any window it does not see as message-only, as
        // while the prefix's desktop is still being set up. The window is
        // what the tests need, not what they test: it is asked for again.
        for (int attempt = 0; attempt < 10 && !FWindow; ++attempt) {
            if (attempt > 0) Sleep(100);
            FWindow = CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      windowClass.hInstance, nullptr);
            if (!FWindow) FError = GetLastError();
        }
        SetWindowLongPtrA(FWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~TCountingWindow() { DestroyWindow(FWindow); }
    TCountingWindow(const TCountingWindow&) = delete;
    TCountingWindow& operator=(const TCountingWindow&) = delete;

    HWND Handle() const { return FWindow; }
    // Why there is no window, as the system said.
    DWORD Error() const { return FError; }
    int Received = 0;

private:
    static LRESULT CALLBACK Procedure(HWND Window, UINT Message, WPARAM W, LPARAM L) {
        if (Message == kCount) {
            ++reinterpret_cast<TCountingWindow*>(GetWindowLongPtrA(Window, GWLP_USERDATA))->Received;
            return 0;
        }
        return DefWindowProcA(Window, Message, W, L);
    }

    HWND FWindow = nullptr;
    DWORD FError = 0;
};

}  // namespace

TEST(WindowsMessageLoop, HandleMessageDispatchesAPostedMessageAndReturns) {
    TCountingWindow window;
    ASSERT_NE(window.Handle(), nullptr) << "CreateWindowEx failed, error " << window.Error();
    std::thread poster([&] {
        std::this_thread::sleep_for(50ms);
        PostMessageA(window.Handle(), kCount, 0, 0);
    });
    Application->HandleMessage();
    poster.join();
    EXPECT_EQ(window.Received, 1);
}

TEST(WindowsMessageLoop, HandleMessageServesMessagesAndCallsTogether) {
    TCountingWindow window;
    ASSERT_NE(window.Handle(), nullptr) << "CreateWindowEx failed, error " << window.Error();
    constexpr int kEach = 500;
    int callsRun = 0;
    std::thread other([&] {
        for (int i = 0; i < kEach; ++i) {
            PostMessageA(window.Handle(), kCount, 0, 0);
            Application->Synchronize([&] { ++callsRun; });
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while ((window.Received < kEach || callsRun < kEach) && std::chrono::steady_clock::now() < deadline)
        Application->HandleMessage();
    other.join();
    EXPECT_EQ(window.Received, kEach);
    EXPECT_EQ(callsRun, kEach);
}

TEST(WindowsMessageLoop, WmQuitIsLeftForTheHostsLoop) {
    PostQuitMessage(7);
    Application->HandleMessage();
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.wParam, 7u);
}

// A host's own loop: its messages and the wake event in one wait.
TEST(WindowsMessageLoop, HostLoopWaitingOnTheWakeEventServesARun) {
    TCountingWindow window;
    ASSERT_NE(window.Handle(), nullptr) << "CreateWindowEx failed, error " << window.Error();
    TQuaybridge q(nullptr);
    TEventLog log;
    log.Attach(q);
    q.SetCommand(ChildCommand({"print", "one\\ntwo\\n"}));
    q.SetOnLine([&](TObject*, const std::string& L) {
        log.Lines.push_back(L);
        PostMessageA(window.Handle(), kCount, 0, 0);
    });
    q.Start();
    const HANDLE wake = Application->WakeHandle();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!log.Done && std::chrono::steady_clock::now() < deadline) {
        const DWORD woken = MsgWaitForMultipleObjects(1, &wake, FALSE, 1000, QS_ALLINPUT);
        ASSERT_NE(woken, static_cast<DWORD>(WAIT_FAILED));
        if (woken == WAIT_OBJECT_0) Application->ProcessMessages();
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    }
    EXPECT_TRUE(log.Done);
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(window.Received, 2);
}
