/*
 * Checks the order and the limits of the application's message loop. A turn handles posted
 * messages, then synchronized calls, then timers, then registered parts; ProcessMessages runs one
 * turn and Run repeats turns until the application is terminated. The tests feed these sources,
 * often with a fake clock so that timers come due on command, and log what runs in Seen or in
 * counters. Since the queue and the application are shared by the whole process, each test has to
 * undo what it registers.
 */
#include "platform/ui/message_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/clock.h"
#include "platform/rtl/synchronize.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/timer.h"
#include "platform/win/message_queue.h"

namespace message_loop_test {

// The application and the queue are the process's: every test starts from
// an empty queue, a ready application and a dispatcher that hands each
// message to OnMessage, and leaves them so.
class MessageLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    SetPostedMessageDispatcher([this](const TPostedMessage& m) {
      if (OnMessage) OnMessage(m);
    });
    Application().ProcessMessages();  // connects the loop's wake-up
    WaitForPostedMessage(0);          // and uses up one left by earlier tests
  }
  void TearDown() override {
    // The dispatcher's lambda holds this fixture's address, so it must be gone before the fixture
    // is destroyed.
    SetPostedMessageDispatcher(nullptr);
    Reset();
  }
  static void Reset() {
    ClearPostedMessages();
    // Initialize also clears a termination left by the test before; without that, ProcessMessages
    // would handle nothing.
    Application().Initialize();
    Application().OnException = nullptr;
    // Tests point MainForm at forms on their own stack, so the pointer must not outlast them.
    Application().MainForm = nullptr;
    Application().ShowMainForm = true;
  }

  // May be empty, in which case the dispatcher drops the message.
  std::function<void(const TPostedMessage&)> OnMessage;
  std::vector<std::string> Seen;
};

TEST_F(MessageLoop, TurnRunsMessagesThenCallsThenTimersThenParts) {
  TFakeClock clock;
  TTimer timer;
  timer.SetInterval(10);
  timer.OnTimer = [&](TTimer&) { Seen.push_back("timer"); };
  // The id is kept to unregister the part, whose lambda writes to this fixture's Seen.
  const TMessageLoopPartId part = AddMessageLoopPart([&] { Seen.push_back("part"); });
  OnMessage = [&](const TPostedMessage& m) {
    Seen.push_back("message " + std::to_string(m.Message - WM_USER));
    // Posted while the turn runs: handled by the next turn.
    if (m.Message == WM_USER + 2) PostMessageW(m.Window, WM_USER + 3, 0, 0);
  };
  // Synchronize blocks the worker until the UI thread runs the call. The join therefore has to
  // come after ProcessMessages; before it, both threads would wait for each other.
  std::thread worker([&] { Synchronize([&] { Seen.push_back("call"); }); });
  ASSERT_TRUE(WaitForPostedMessage(10000));  // the call is queued
  // These messages are posted after the call was queued, yet run before it: a turn goes by kind of
  // work, not by arrival.
  PostMessageW(0x10, WM_USER + 1, 0, 0);
  PostMessageW(0x10, WM_USER + 2, 0, 0);
  clock.Advance(10);
  Application().ProcessMessages();
  EXPECT_EQ(Seen, (std::vector<std::string>{"message 1", "message 2", "call", "timer", "part"}));
  worker.join();

  Seen.clear();
  RemoveMessageLoopPart(part);
  // Only the message posted during the first turn is left: the clock has not moved, so the timer
  // is not due again, and the part is removed.
  Application().ProcessMessages();
  EXPECT_EQ(Seen, (std::vector<std::string>{"message 3"}));
}

TEST_F(MessageLoop, TerminateBeforeRunEndsItAtOnce) {
  TForm form;
  Application().MainForm = &form;
  int handled = 0;
  OnMessage = [&](const TPostedMessage&) { ++handled; };
  PostMessageW(0x10, WM_USER, 0, 0);
  Application().Terminate();
  Application().Run();  // returns without waiting, showing or handling
  EXPECT_FALSE(form.Visible);
  // A terminated application handles nothing here either, and the message stays in the queue.
  Application().ProcessMessages();
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(PostedMessageCount(), 1u);

  // Initialize lifts the termination, so the message that was kept is now handled.
  Application().Initialize();
  Application().ProcessMessages();
  EXPECT_EQ(handled, 1);
}

TEST_F(MessageLoop, TerminateInsideATurnStopsItAfterThatMessage) {
  TFakeClock clock;
  TTimer timer;
  timer.SetInterval(1);
  timer.OnTimer = [&](TTimer&) { Seen.push_back("timer"); };
  // The timer is already due before Run starts, so its absence from Seen comes from the
  // termination and not from the clock.
  clock.Advance(1);
  const TMessageLoopPartId part = AddMessageLoopPart([&] { Seen.push_back("part"); });
  OnMessage = [&](const TPostedMessage& m) {
    Seen.push_back("message " + std::to_string(m.Message - WM_USER));
    if (m.Message == WM_USER + 1) Application().Terminate();
  };
  PostMessageW(0x10, WM_USER + 1, 0, 0);
  PostMessageW(0x10, WM_USER + 2, 0, 0);
  Application().Run();
  EXPECT_EQ(Seen, (std::vector<std::string>{"message 1"}));
  RemoveMessageLoopPart(part);
}

TEST_F(MessageLoop, RunShowsTheMainFormOnlyWhenAsked) {
  for (const bool show : {true, false}) {
    SCOPED_TRACE(show);
    TForm form;
    Application().Initialize();
    Application().MainForm = &form;
    Application().ShowMainForm = show;
    bool visible_in_loop = false;
    OnMessage = [&](const TPostedMessage&) {
      // Visibility is read while the loop runs, then Terminate lets Run return.
      visible_in_loop = form.Visible;
      Application().Terminate();
    };
    PostMessageW(0x10, WM_USER, 0, 0);
    Application().Run();
    EXPECT_EQ(visible_in_loop, show);
    // The form dies at the end of this pass, so the application must let go of it first.
    Application().MainForm = nullptr;
  }
}

// Run waits idle and wakes for messages posted and calls made by other
// threads; each thread's messages arrive in the order it posted them.
TEST_F(MessageLoop, RunServesMessagesAndCallsFromOtherThreads) {
  constexpr int kThreads = 4;
  constexpr int kMessages = 500;
  std::vector<int> next(kThreads, 0);
  int out_of_order = 0;
  int received = 0;
  std::atomic<int> calls{0};
  OnMessage = [&](const TPostedMessage& m) {
    const auto thread = static_cast<size_t>(m.WParam);
    if (m.LParam != next[thread]) ++out_of_order;
    // Continuing from the number received, not from the one expected, keeps one misplaced message
    // from making all later ones count as wrong.
    next[thread] = static_cast<int>(m.LParam) + 1;
    // No call can still be open at the last message: a poster's final call, at i = 400, returns
    // before it posts message 401.
    if (++received == kThreads * kMessages) Application().Terminate();
  };
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kMessages; ++i) {
        PostMessageW(0x10, WM_USER, static_cast<WPARAM>(t), i);
        // Now and then a call, which the idle loop must wake up for too.
        if (i % 100 == 0) Synchronize([&] { ++calls; });
      }
    });
  }
  Application().Run();
  for (std::thread& poster : posters) poster.join();
  EXPECT_EQ(received, kThreads * kMessages);
  EXPECT_EQ(out_of_order, 0);
  // Each thread calls at 0, 100, 200, 300 and 400, so four threads make 20 calls.
  EXPECT_EQ(calls.load(), kThreads * kMessages / 100);
}

TEST_F(MessageLoop, IdleRunStillFiresTimersOnAFakeClock) {
  TFakeClock clock;
  TTimer timer;
  timer.SetInterval(3000);
  timer.OnTimer = [&](TTimer&) { Application().Terminate(); };
  // The clock moves while the loop waits; nothing wakes it but its own
  // bounded wait.
  std::thread mover([&] {
    // The real pause gives Run time to go idle before the fake clock jumps by the whole interval.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    clock.Advance(3000);
  });
  Application().Run();
  mover.join();
  EXPECT_TRUE(Application().Terminated());
}

TEST_F(MessageLoop, ExceptionsGoToTheHandlerAndTheTurnGoesOn) {
  TFakeClock clock;
  TTimer timer;
  timer.SetInterval(1);
  timer.OnTimer = [](TTimer&) { throw std::runtime_error("timer failed"); };
  clock.Advance(1);
  const TMessageLoopPartId part = AddMessageLoopPart([] { throw std::runtime_error("part failed"); });
  OnMessage = [&](const TPostedMessage& m) {
    Seen.push_back("message " + std::to_string(m.Message - WM_USER));
    if (m.Message == WM_USER + 1) throw std::runtime_error("message failed");
  };
  Application().OnException = [&](TComponent* sender, const std::exception& error) {
    // Only the timer is passed as a sender. Messages and parts report null and get no suffix; "
    // (?)" would reveal an unexpected sender and fail the comparison.
    Seen.push_back(std::string(error.what()) + (sender == &timer ? " (timer)" : sender ? " (?)" : ""));
  };
  PostMessageW(0x10, WM_USER + 1, 0, 0);
  PostMessageW(0x10, WM_USER + 2, 0, 0);
  Application().ProcessMessages();
  RemoveMessageLoopPart(part);
  EXPECT_EQ(Seen, (std::vector<std::string>{"message 1", "message failed", "message 2", "timer failed (timer)",
                                            "part failed"}));
}

TEST_F(MessageLoop, ClosingTheMainFormTerminatesUnlessItsHandlerRefuses) {
  TForm main_form;
  TForm other;
  Application().MainForm = &main_form;
  struct TCase {
    TForm* Form;
    TCloseAction Action;
    bool Terminated;
    bool Visible;
  } cases[] = {
      {&main_form, caHide, true, true},  // the application ends; the form stays as it is
      {&main_form, caNone, false, true},
      {&other, caHide, false, false},
      {&other, caNone, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Form == &main_form ? "main form" : "other form");
    // Clears the termination that the first case causes, which would otherwise spoil the later
    // expectations.
    Application().Initialize();
    c.Form->Show();
    int closes = 0;
    c.Form->OnClose = [&](TForm& sender, TCloseAction& action) {
      EXPECT_EQ(&sender, c.Form);
      // The handler receives caHide as the proposed action and may replace it; caNone keeps the
      // form open.
      EXPECT_EQ(action, caHide);
      action = c.Action;
      ++closes;
    };
    c.Form->Close();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(Application().Terminated(), c.Terminated);
    EXPECT_EQ(c.Form->Visible, c.Visible);
    // The handler refers to closes, a local of this pass, so it must not stay on the form.
    c.Form->OnClose = nullptr;
  }
}

TEST_F(MessageLoop, ATurnOffTheUIThreadRunsNothing) {
  int handled = 0;
  OnMessage = [&](const TPostedMessage&) { ++handled; };
  PostMessageW(0x10, WM_USER, 0, 0);
  // This new thread is not the UI thread, so both calls must return and leave the message queued
  // for the turn below.
  std::thread([] {
    Application().ProcessMessages();
    Application().Run();  // returns instead of spinning
  }).join();
  EXPECT_EQ(handled, 0);
  Application().ProcessMessages();
  EXPECT_EQ(handled, 1);
}

}  // namespace message_loop_test
