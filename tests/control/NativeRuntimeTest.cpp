// The native runtime layer: its task queue as the event pump, its clock, its case mapping and
// its console message box.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "control/CorvantaCtrl.h"
#include "control/native/NativeRuntime.h"
#include "midi/RecordingWinmm.h"

namespace corvanta {
namespace {

TEST(NativeRuntimeTest, PostedTasksRunInTheEventPumpInOrder) {
  std::ostringstream boxes;
  NativeRuntime runtime(boxes);
  std::vector<int> ran;
  runtime.Post([&] { ran.push_back(1); });
  runtime.Post([&] { ran.push_back(2); });
  EXPECT_TRUE(ran.empty()) << "a task ran outside the pump";
  runtime.DoEvents(0);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  runtime.DoEvents(0);
  EXPECT_EQ(ran.size(), 2u) << "a task ran twice";
}

// A task posted by a task waits for the next run of the pump, so one run always ends.
TEST(NativeRuntimeTest, TaskPostedFromATaskWaitsForTheNextRun) {
  std::ostringstream boxes;
  NativeRuntime runtime(boxes);
  int runs = 0;
  std::function<void()> again = [&] {
    ++runs;
    runtime.Post(again);
  };
  runtime.Post(again);
  runtime.DoEvents(0);
  EXPECT_EQ(runs, 1);
  runtime.DoEvents(0);
  EXPECT_EQ(runs, 2);
}

TEST(NativeRuntimeTest, DelayedTaskRunsOnceDue) {
  std::ostringstream boxes;
  NativeRuntime runtime(boxes);
  bool late = false, soon = false;
  runtime.PostDelayed(3600, [&] { late = true; });
  runtime.PostDelayed(0.01, [&] { soon = true; });
  runtime.DoEvents(0);
  EXPECT_FALSE(late);
  // The pump waits for the task that comes due within the time left, then runs it.
  runtime.DoEvents(5);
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
// wake for a task posted from another thread. (A pump that never wakes fails by the test's time
// limit.)
TEST(NativeRuntimeTest, LongWaitEndsWhenAnotherThreadPosts) {
  for (const Double secondsLeft : {30.0, 1e12, 1e30}) {
    SCOPED_TRACE("secondsLeft " + std::to_string(secondsLeft));
    std::ostringstream boxes;
    NativeRuntime runtime(boxes);
    std::atomic<bool> posting = false;
    bool ran = false;
    std::thread poster([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      posting = true;
      runtime.Post([&] { ran = true; });
    });
    runtime.DoEvents(secondsLeft);
    const bool returnedAfterThePost = posting;
    poster.join();
    EXPECT_TRUE(returnedAfterThePost) << "the pump returned before anything was posted";
    EXPECT_TRUE(ran);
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
