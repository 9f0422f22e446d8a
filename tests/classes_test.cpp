// The class library: the GUI thread's synchronised calls, ownership,
// formats, streams.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/ostrel.hpp"
#include "platform/runtime/memory_stream.hpp"
#include "platform/runtime/string_list.hpp"
#include "platform/runtime/thread.hpp"
#include "support/run_helpers.hpp"

using namespace Ostrel;
using namespace OstrelTest;

namespace {

// A thread that runs a given body.
class TBodyThread : public TThread {
public:
    // The body is handed the thread itself, so a test can call Synchronize on it from inside the
    // thread it runs on.
    explicit TBodyThread(std::function<void(TBodyThread&)> Body) : FBody(std::move(Body)) {}

protected:
    void Execute() override { FBody(*this); }

private:
    std::function<void(TBodyThread&)> FBody;
};

}  // namespace

TEST(Synchronize, RunsInTheGuiThreadWhileTheCallerWaits) {
    std::atomic<bool> finished{false};
    std::thread::id ranIn;
    bool callerWaited = false;
    // The locals captured by reference are declared before the thread, so they are destroyed after
    // it.
    TBodyThread thread([&](TBodyThread& self) {
        self.Synchronize([&] {
            ranIn = std::this_thread::get_id();
            // finished is set only once Synchronize has returned, so finding it false here shows
            // that the caller is still held inside the call.
            callerWaited = !finished;
        });
        finished = true;
    });
    thread.Resume();
    // Pumping is what serves the call. Blocking this thread in a join instead would leave both
    // threads waiting for each other.
    ASSERT_TRUE(PumpUntil([&] { return finished.load(); }));
    EXPECT_EQ(ranIn, std::this_thread::get_id());
    EXPECT_TRUE(callerWaited);
}

TEST(Synchronize, FromTheGuiThreadRunsAtOnce) {
    // The thread is never resumed: Synchronize is called on it from the test's own thread, and ran
    // is checked with no pumping in between, so the call cannot have been queued.
    TBodyThread thread([](TBodyThread&) {});
    bool ran = false;
    thread.Synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(Synchronize, ThrowsAgainWhatTheMethodThrewWhateverItsType) {
    // TCustom has no base class, so it reaches its catch clause only if the exception is carried
    // over with its own type, not turned into an Exception or a std::exception.
    struct TCustom {
        int Value;
    };
    std::atomic<int> caught{0};
    TBodyThread thread([&](TBodyThread& self) {
        try {
            self.Synchronize([] { throw Exception("boom"); });
        } catch (const Exception& e) {
            if (e.Message() == "boom") ++caught;
        }
        try {
            self.Synchronize([] { throw std::runtime_error("std"); });
        } catch (const std::runtime_error& e) {
            if (std::string(e.what()) == "std") ++caught;
        }
        try {
            self.Synchronize([] { throw TCustom{42}; });
        } catch (const TCustom& e) {
            if (e.Value == 42) ++caught;
        }
    });
    thread.Resume();
    // Each clause counts only when both type and content match, so 3 needs all three exceptions to
    // have come through unchanged.
    ASSERT_TRUE(PumpUntil([&] { return caught.load() == 3; }));
}

TEST(Synchronize, InTwoStepsTheCallerGoesOnUntilItWaits) {
    std::atomic<bool> wentOn{false};
    std::atomic<bool> done{false};
    std::atomic<bool> caught{false};
    std::thread::id ranIn;
    TBodyThread thread([&](TBodyThread& self) {
        TSynchronizeQueue::TCall call;
        // The method runs between the two steps, after BeginSynchronize has returned, so it and
        // call are named locals of the body that live until EndSynchronize is over.
        const std::function<void()> method = [&] {
            ranIn = std::this_thread::get_id();
            throw Exception("late");
        };
        self.BeginSynchronize(method, call);
        wentOn = true;
        try {
            self.EndSynchronize(call);
        } catch (const Exception& e) {
            // Stored before done is set, so whoever sees done also sees the final value of caught.
            caught = e.Message() == "late";
        }
        done = true;
    });
    thread.Resume();
    // Nothing serves the GUI thread's calls yet: the caller went on all the same.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!wentOn && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(wentOn);
    // EndSynchronize cannot have returned yet, since this thread has only slept and not pumped.
    EXPECT_FALSE(done);
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    EXPECT_EQ(ranIn, std::this_thread::get_id());
    EXPECT_TRUE(caught);
}

TEST(Synchronize, InTwoStepsFromTheGuiThreadRunsAtOnceAndThrowsAtTheEnd) {
    TBodyThread thread([](TBodyThread&) {});
    TSynchronizeQueue::TCall call;
    bool ran = false;
    const std::function<void()> method = [&] {
        ran = true;
        throw std::runtime_error("now");
    };
    // The method throws inside this call, yet the exception is kept in call and leaves only from
    // EndSynchronize. Reaching the next line already shows that nothing was thrown here.
    thread.BeginSynchronize(method, call);
    EXPECT_TRUE(ran);
    EXPECT_THROW(thread.EndSynchronize(call), std::runtime_error);
}

TEST(Application, HandleMessageBlocksUntilACallIsPending) {
    std::atomic<bool> ran{false};
    TBodyThread thread([&](TBodyThread& self) {
        // The delay lets the GUI thread enter HandleMessage with nothing pending, so that it
        // really has to block.
        std::this_thread::sleep_for(50ms);
        self.Synchronize([&] { ran = true; });
    });
    thread.Resume();
    Application->HandleMessage();
    EXPECT_TRUE(ran);
}

TEST(Application, ProcessMessagesReturnsAtOnceWhenNothingIsPending) {
    Application->ProcessMessages();
    SUCCEED();
}

TEST(Application, PostReturnsAtOnceAndRunsInTheGuiThreadAtItsNextTurn) {
    std::vector<std::string> ran;
    std::atomic<bool> posted{false};
    std::thread other([&] {
        // ran needs no lock: only posted calls add to it, and they run in the GUI thread, which
        // also does the checking.
        Application->Post([&] {
            ran.push_back("other");
            EXPECT_TRUE(Application->InGuiThread());
            // From the GUI thread itself: the next turn, not this one.
            Application->Post([&] { ran.push_back("next turn"); });
        });
        posted = true;
    });
    // The join succeeds without any pumping, which shows that Post does not wait for its call to
    // run.
    other.join();
    EXPECT_TRUE(posted);
    EXPECT_TRUE(ran.empty());
    // This turn runs the first call, which posts another. That one stays queued until the second
    // ProcessMessages.
    Application->ProcessMessages();
    EXPECT_EQ(ran, std::vector<std::string>{"other"});
    Application->ProcessMessages();
    EXPECT_EQ(ran, (std::vector<std::string>{"other", "next turn"}));
}

TEST(Application, PostedCallThatThrowsLeavesProcessMessagesAfterTheTurnsOtherCalls) {
    bool after = false;
    Application->Post([] { throw std::runtime_error("posted"); });
    Application->Post([&] { after = true; });
    EXPECT_THROW(Application->ProcessMessages(), std::runtime_error);
    EXPECT_TRUE(after);
    // The exception was reported once and is not kept: the next turn finds nothing left to run or
    // to throw.
    EXPECT_NO_THROW(Application->ProcessMessages());
}

TEST(Synchronize, CancelledCallsReturnWithoutRunning) {
    std::atomic<bool> returned{false};
    bool ran = false;
    TBodyThread thread([&](TBodyThread& self) {
        self.Synchronize([&] { ran = true; });
        returned = true;
    });
    thread.Resume();
    // Gives the thread time to block in Synchronize, so that the cancel meets a waiting call.
    // Nothing is pumped before the cancel, or the call would run.
    std::this_thread::sleep_for(50ms);
    thread.CancelSynchronize();
    ASSERT_TRUE(PumpUntil([&] { return returned.load(); }));
    EXPECT_FALSE(ran);
}

TEST(Component, OwnerDestroysWhatItOwns) {
    int destroyed = 0;
    struct TCounted : TComponent {
        TCounted(TComponent* Owner, int& Counter) : TComponent(Owner), FCounter(Counter) {}
        ~TCounted() override { ++FCounter; }
        int& FCounter;
    };
    auto* owner = new TComponent(nullptr);
    auto* child = new TCounted(owner, destroyed);
    // This one belongs to child, not to owner, so owner counts 2 components and not 3.
    new TCounted(child, destroyed);
    new TCounted(owner, destroyed);
    EXPECT_EQ(owner->ComponentCount(), 2);
    delete child;
    // Deleting child takes its own component along, which makes 2, and removes child from owner's
    // list. Without that removal, deleting owner would destroy child a second time.
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(owner->ComponentCount(), 1);
    delete owner;
    EXPECT_EQ(destroyed, 3);
}

TEST(Format, FormatsNumbersAndTexts) {
    EXPECT_EQ(Format("Error Opening Pipe Error Code :%0d", {5}), "Error Opening Pipe Error Code :5");
    EXPECT_EQ(Format("%0s  Error Code :%0d", {"Error Creating Process", -2}),
              "Error Creating Process  Error Code :-2");
    // A width of 4 pads 7 with three spaces on the left, and %% gives a single percent sign.
    EXPECT_EQ(Format("[%4d] 100%%", {7}), "[   7] 100%");
    EXPECT_THROW(Format("%d", {"text"}), EConvertError);
    EXPECT_THROW(Format("%d %d", {1}), EConvertError);
    EXPECT_EQ(Exception(CreateFmt, "a%sb", {"-"}).Message(), "a-b");
}

TEST(StringList, CutsLinesAtCrLfAndCrLfKeepingNul) {
    TStringList list;
    // The length is given because the text holds a NUL, at which a plain C string would end.
    const std::string text("a\rb\nc\r\n\r\nd\0e\r", 13);
    list.AddText(text.data(), text.size());
    // CR, LF and CR LF each end one line, so the second CR LF in a row gives the empty line. The
    // CR at the very end does not open a sixth.
    ASSERT_EQ(list.Count(), 5);
    EXPECT_EQ(list.Get(0), "a");
    EXPECT_EQ(list.Get(1), "b");
    EXPECT_EQ(list.Get(2), "c");
    EXPECT_EQ(list.Get(3), "");
    EXPECT_EQ(list.Get(4), std::string("d\0e", 3));
}

TEST(MemoryStream, SeekKeepsContentAndSize) {
    TMemoryStream stream;
    stream.Write("abcdef", 6);
    stream.SeekFromBeginning(0);
    stream.Write("xy", 2);
    EXPECT_EQ(stream.GetPosition(), 2);
    EXPECT_EQ(stream.GetSize(), 6);
    EXPECT_EQ(std::string(stream.Memory(), 6), "xycdef");
}

// The environment a face gives its child: Given over Inherited, in the
// order of the names; on a terminal TERM left to the component and the
// pagers cat, unless Given names them. Names that begin with '=' stay
// apart.
TEST(ChildEnvironment, GivenOverInheritedWithTheTerminalsRules) {
    const std::vector<std::string> inherited = {"TERM=xterm", "PAGER=less", "=C:=C:\\work", "=D:=D:\\",
                                                "HOME=/h"};
    // The third case drops the inherited TERM and replaces PAGER=less with cat. In the fourth, the
    // given TERM and PAGER win, while the other two pagers still become cat. NEW=a=b shows that a
    // name ends at the first '=', the rest being its value.
    const struct {
        std::vector<std::string> Given;
        bool OnTerminal;
        std::vector<std::string> Entries;
    } cases[] = {
        {{}, false, {"=C:=C:\\work", "=D:=D:\\", "HOME=/h", "PAGER=less", "TERM=xterm"}},
        {{"HOME=/x", "NEW=a=b"},
         false,
         {"=C:=C:\\work", "=D:=D:\\", "HOME=/x", "NEW=a=b", "PAGER=less", "TERM=xterm"}},
        {{}, true, {"=C:=C:\\work", "=D:=D:\\", "GIT_PAGER=cat", "HOME=/h", "MANPAGER=cat", "PAGER=cat"}},
        {{"TERM=vt100", "PAGER=more"},
         true,
         {"=C:=C:\\work", "=D:=D:\\", "GIT_PAGER=cat", "HOME=/h", "MANPAGER=cat", "PAGER=more",
          "TERM=vt100"}},
    };
    for (const auto& c : cases) {
        // The expected block is each entry followed by a NUL, with one more NUL to close the list.
        std::string block;
        for (const std::string& entry : c.Entries) block += entry + '\0';
        block += '\0';
        EXPECT_EQ(Ostrel::ChildEnvironmentBlock(inherited, c.Given, c.OnTerminal), block);
    }
}
