// The control object seen as a host sees it: what each method sends, stores and raises.
#include "control/CorvantaCtrl.h"

#include <gtest/gtest.h>

#include "midi/RecordingWinmm.h"
#include "support/TestRuntime.h"

namespace corvanta {
namespace {

using testing::TestRuntime;

struct ControlFixture : ::testing::Test {
  TestRuntime runtime;
  RecordingWinmm winmm;
  CorvantaCtrl control{runtime, winmm};
};

TEST_F(ControlFixture, PlayNoteSendsNoteOnHoldsThenNoteOff) {
  control.Initialize();
  const Integer channel = 0, pitch = 60, volume = 100;
  const Double length = 0.5;
  control.PlayNote(channel, pitch, length, volume);
  EXPECT_EQ(winmm.Messages(), (std::vector<Long>{0x643C90, 0x003C90}));
  EXPECT_GE(runtime.pumpRuns, 49);
  EXPECT_EQ(control.GetInstrumentCount(), 128);
}

}  // namespace
}  // namespace corvanta
