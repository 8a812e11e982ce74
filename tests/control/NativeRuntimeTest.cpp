// The native runtime layer: its task queue as the event pump, its clock, its case mapping and
// its console message box.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "control/CorvantaCtrl.h"
#include "control/native/NativeRuntime.h"
#include "midi/RecordingWinmm.h"

namespace corvanta {
namespace {

// The tasks waiting run in the order posted, as many as the time left allows: with none left,
// one a run, so that every run moves on.
TEST(NativeRuntimeTest, PostedTasksRunInTheEventPumpInOrder) {
  std::ostringstream boxes;
  NativeRuntime runtime(boxes);
  std::vector<int> ran;
  for (const int task : {1, 2, 3}) runtime.Post([&ran, task] { ran.push_back(task); });
  EXPECT_TRUE(ran.empty()) << "a task ran outside the pump";
  runtime.DoEvents(0);
  EXPECT_EQ(ran, (std::vector<int>{1}));
  runtime.DoEvents(0);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  runtime.Post([&] { ran.push_back(4); });
  runtime.DoEvents(5);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
  runtime.DoEvents(0);
  EXPECT_EQ(ran.size(), 4u) << "a task ran twice";
}

// A task that posts itself again each time it runs is served through the hold, but cannot hold
// the note beyond its end. It stops by itself after a while, so that a pump it traps fails the
// test rather than hanging it.
TEST(NativeRuntimeTest, SelfPostingTaskCannotHoldTheNote) {
  std::ostringstream boxes;
  NativeRuntime runtime(boxes);
  RecordingWinmm winmm;
  CorvantaCtrl control(runtime, winmm);
  control.Initialize();
  const auto stops = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int runs = 0;
  bool stopped = false;
  std::function<void()> storm = [&] {
    ++runs;
    if (std::chrono::steady_clock::now() < stops) {
      runtime.Post(storm);
    } else {
      stopped = true;
    }
  };
  runtime.Post(storm);
  control.PlayNote(0, 60, 0.1, 100);
  EXPECT_FALSE(stopped) << "the note lasted until the task stopped posting";
  EXPECT_GT(runs, 1) << "the task was not served through the hold";
  EXPECT_EQ(winmm.Messages().size(), 2u);
}

TEST(NativeRuntimeTest, DelayedTaskRunsOnceDue) {
  std::ostringstream boxes;
  NativeRuntime runtime(boxes);
  bool late = false, soon = false;
  runtime.PostDelayed(3600, [&] { late = true; });
  runtime.PostDelayed(0.01, [&] { soon = true; });
  runtime.DoEvents(0);
  EXPECT_FALSE(soon);
  // The pump waits until the task comes due within the time left, and the next run runs it.
  runtime.DoEvents(5);
  runtime.DoEvents(0);
  EXPECT_TRUE(soon);
  EXPECT_FALSE(late);
}

TEST(NativeRuntimeTest, PumpReturnsWithNothingToDo) {
  std::ostringstream boxes;
  NativeRuntime runtime(boxes);
  for (const Double left : {-1.0, 0.0, 1e-9, 0.001, 0.02}) runtime.DoEvents(left);
  SUCCEED();
}

// A hold asks the pump to wait for as long as the note has left, which may be far beyond what
// the clock can count (a Length up to the float range). The pump must wait all the same, and
// wake for a task posted from another thread, also one that is due only a little later: the
// run returns after the post, and the next run serves the task. (A pump that never wakes fails
// by the test's time limit.)
TEST(NativeRuntimeTest, LongWaitEndsWhenAnotherThreadPosts) {
  for (const Double delay : {0.0, 0.01}) {
    for (const Double secondsLeft : {30.0, 1e12, 1e30}) {
      SCOPED_TRACE("secondsLeft " + std::to_string(secondsLeft) + ", the task due " +
                   std::to_string(delay) + " s after its post");
      std::ostringstream boxes;
      NativeRuntime runtime(boxes);
      std::atomic<bool> posting = false;
      bool ran = false;
      std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        posting = true;
        runtime.PostDelayed(delay, [&] { ran = true; });
      });
      runtime.DoEvents(secondsLeft);
      const bool returnedAfterThePost = posting;
      poster.join();
      EXPECT_TRUE(returnedAfterThePost) << "the pump returned before anything was posted";
      if (!returnedAfterThePost) continue;
      // It ran already only where it was due before the run first asked the queue.
      runtime.DoEvents(0);
      EXPECT_TRUE(ran) << "the next run did not serve the task that ended the wait";
    }
  }
}

// Tasks waiting when a note starts, and tasks that come due during it, run inside the hold; the
// note-off follows what they changed.
TEST(NativeRuntimeTest, TasksRunInsideAHold) {
  std::ostringstream boxes;
  NativeRuntime runtime(boxes);
  RecordingWinmm winmm;
  CorvantaCtrl control(runtime, winmm);
  control.Initialize();
  Integer pitch = 60;
  runtime.Post([&] { control.SetPan(1, 64); });
  runtime.PostDelayed(0.01, [&] { pitch = 67; });
  control.PlayNote(0, pitch, 0.25, 100);
  const Long on = 144 + 60 * 256 + 100 * 65536, pan = 177 + 10 * 256 + 64 * 65536,
             off = 144 + 67 * 256;
  EXPECT_EQ(winmm.Messages(), (std::vector<Long>{on, pan, off}));
}

// A task that throws ends the run it ran in, as a failing host event ends the method; the tasks
// behind it stay queued for the next run.
TEST(NativeRuntimeTest, FailingTaskLeavesTheRestQueued) {
  std::ostringstream boxes;
  NativeRuntime runtime(boxes);
  bool after = false;
  runtime.Post([] { throw std::runtime_error("stopped"); });
  runtime.Post([&] { after = true; });
  EXPECT_THROW(runtime.DoEvents(1), std::runtime_error);
  EXPECT_FALSE(after);
  runtime.DoEvents(0);
  EXPECT_TRUE(after) << "the task behind the failing one was lost";
}

TEST(NativeRuntimeTest, ClockGrows) {
  std::ostringstream boxes;
  NativeRuntime runtime(boxes);
  const Double a = runtime.Now();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GT(runtime.Now(), a);
}

TEST(NativeRuntimeTest, CaseMappingKeepsLengthAndSurrogates) {
  std::ostringstream boxes;
  NativeRuntime runtime(boxes);
  struct {
    const char* name;
    String lower;
    String upper;
  } const cases[] = {
      {"Ascii", u"violin #1", u"VIOLIN #1"},
      {"Latin", u"\u00e9t\u00e9 \u00e7a", u"\u00c9T\u00c9 \u00c7A"},
      {"Greek", u"\u03c3\u03bf\u03c6\u03af\u03b1", u"\u03a3\u039f\u03a6\u038a\u0391"},
      {"Cyrillic", u"\u043d\u043e\u0442\u0430", u"\u041d\u041e\u0422\u0410"},
      {"Digits", u"0123 -+", u"0123 -+"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runtime.UpperCase(c.lower), c.upper);
    EXPECT_EQ(runtime.LowerCase(c.upper), c.lower);
  }
  // Mappings that would change the length are not made; surrogate halves stay as they are, also
  // where the character they form has a case (Deseret small long I).
  for (const String& kept :
       {String(u"\u00df"), String(u"\ufb00"), String(u"\U00010428"), String(1, char16_t(0xD801))}) {
    SCOPED_TRACE(ToUtf8(kept));
    EXPECT_EQ(runtime.UpperCase(kept).size(), kept.size());
    EXPECT_EQ(runtime.UpperCase(kept).back(), kept.back());
  }
  EXPECT_EQ(runtime.UpperCase(String(u"a\0b", 3)), String(u"A\0B", 3));
}

TEST(NativeRuntimeTest, MessageBoxWritesTitleAndText) {
  std::ostringstream boxes;
  NativeRuntime runtime(boxes);
  runtime.MessageBox(u"The MIDI Mapper can't be opened.", u"TALMIRE Corvanta - Run-time Error #1",
                     48);
  EXPECT_EQ(boxes.str(),
            "TALMIRE Corvanta - Run-time Error #1: The MIDI Mapper can't be opened.\n");
}

}  // namespace
}  // namespace corvanta
