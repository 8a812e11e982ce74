// The control object seen as a host sees it: what each method sends to winmm, what it leaves in
// the pending message, what it raises, and how it behaves when host code runs inside a hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "control/CorvantaCtrl.h"
#include "midi/RecordingWinmm.h"
#include "support/ControlHarness.h"
#include "support/TestRuntime.h"

namespace corvanta {
namespace {

using testing::Bytes;
using testing::ControlHarness;
using testing::ErrorOf;
using testing::RaisesError;
using Function = RecordingWinmm::Function;
using Call = RecordingWinmm::Call;

// The open as the port must make it: MIDI_MAPPER (all bits set), no callback, flags 0.
const RecordingWinmm::Call kOpenMapper{RecordingWinmm::Function::Open, -1, 0};
// The handles that the recording winmm gives to the first and second successful open. Telling them
// apart shows whether a message went to the old port or to the reopened one.
constexpr Long kFirstHandle = 0x1000;
constexpr Long kSecondHandle = 0x1001;

// The pending short message: MsgStatus, MsgData1, MsgData2.
using Pending = std::array<Long, 3>;
// Copies the three fields in sending order, so that one comparison covers the whole pending
// message.
Pending PendingOf(const CorvantaCtrl& control) {
  const auto f = control.Fields();
  return {f.MsgStatus, f.MsgData1, f.MsgData2};
}

struct ControlTest : ::testing::Test, ControlHarness {};

// ---------------------------------------------------------------------------------------------
// The channel messages, through the public methods. Every case starts from an open port and the
// pending message of an earlier note (146, 61, 0), so that a field a failing call must not touch
// is told apart from one it stored.

struct ChannelCase {
  const char* name;
  // Runs against a control whose port is already open.
  std::function<void(CorvantaCtrl&)> call;
  // One entry for each short message, in sending order, with its four bytes from lowest to
  // highest.
  std::vector<Bytes> sent;
  Long error;  // 0: none
  // The fields expected after the call, also when it raises, since some failures come after part
  // of the message has been stored.
  Pending pending;
};

// gtest finds this by overload when it prints a parameter; without it a failure would show the
// struct as raw bytes.
void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.name; }

class ChannelMessageTest : public ::testing::TestWithParam<ChannelCase>, public ControlHarness {};

TEST_P(ChannelMessageTest, SendsStoresOrRaises) {
  const ChannelCase& c = GetParam();
  control.Initialize();
  // Status 144 + 2 is 146, and the note-off that ends the zero-length note leaves volume 0 behind,
  // which gives 146, 61, 0.
  control.PlayNote(2, 61, 0.0, 99);
  ASSERT_EQ(PendingOf(control), (Pending{146, 61, 0}));
  const std::size_t before = winmm.calls.size();

  // ErrorOf gives 0 when nothing was raised, so the same line checks both the succeeding and the
  // failing cases.
  EXPECT_EQ(ErrorOf([&] { c.call(control); }), c.error);
  EXPECT_EQ(SentSince(before), c.sent);
  // Shows the order of the stores. With a status overflow SetPan and SetInstrument leave 146, 10,
  // 0 and 146, 73, 0, because they store data1 before they work out the status; PlayNote works out
  // the status first and so leaves 146, 61, 0 untouched.
  EXPECT_EQ(PendingOf(control), c.pending);
}

// The message is status + data1 * 256 + data2 * 65536 as a signed 32-bit value. Volume -1 gives
// 144 + 15360 - 65536 = -50032, or 0xFFFF3C90, hence the bytes 144, 60, 255, 255. 255, 255, 32767
// gives exactly 2147483647, the largest that fits, while 144, 256, 32767 is 145 too much. The
// status has to fit 16 bits: 144 + 32624, 176 + 32592 and 192 + 32576 each give 32768, one too
// many.
INSTANTIATE_TEST_SUITE_P(
    Table, ChannelMessageTest,
    ::testing::Values(
        ChannelCase{"NoteOnThenOffChannel0",
                    [](auto& c) { c.PlayNote(0, 60, 0.0, 100); },
                    {{144, 60, 100, 0}, {144, 60, 0, 0}},
                    0,
                    {144, 60, 0}},
        ChannelCase{"Channel16IsKeyPressure",
                    [](auto& c) { c.PlayNote(16, 60, 0.0, 100); },
                    {{160, 60, 100, 0}, {160, 60, 0, 0}},
                    0,
                    {160, 60, 0}},
        ChannelCase{"ChannelMinus1IsNoteOff15",
                    [](auto& c) { c.PlayNote(-1, 60, 0.0, 100); },
                    {{143, 60, 100, 0}, {143, 60, 0, 0}},
                    0,
                    {143, 60, 0}},
        ChannelCase{"NegativeVolumeBorrows",
                    [](auto& c) { c.PlayNote(0, 60, 0.0, -1); },
                    {{144, 60, 255, 255}, {144, 60, 0, 0}},
                    0,
                    {144, 60, 0}},
        ChannelCase{"LargestMessage",
                    [](auto& c) { c.PlayNote(111, 255, 0.0, 32767); },
                    {{255, 255, 255, 127}, {255, 255, 0, 0}},
                    0,
                    {255, 255, 0}},
        ChannelCase{"NoteOnStatusOverflowTouchesNothing",
                    [](auto& c) { c.PlayNote(32624, 60, 0.0, 100); },
                    {},
                    6,
                    {146, 61, 0}},
        ChannelCase{"NoteOnPackingOverflowKeepsStoredFields",
                    [](auto& c) { c.PlayNote(0, 256, 0.0, 32767); },
                    {},
                    6,
                    {144, 256, 32767}},
        ChannelCase{"PanChannel1Centre",
                    [](auto& c) { c.SetPan(1, 64); },
                    {{177, 10, 64, 0}},
                    0,
                    {177, 10, 64}},
        ChannelCase{"Pan200InSecondDataByte",
                    [](auto& c) { c.SetPan(0, 200); },
                    {{176, 10, 200, 0}},
                    0,
                    {176, 10, 200}},
        ChannelCase{"PanMinus1Borrows",
                    [](auto& c) { c.SetPan(0, -1); },
                    {{176, 10, 255, 255}},
                    0,
                    {176, 10, -1}},
        ChannelCase{"Pan32767",
                    [](auto& c) { c.SetPan(0, 32767); },
                    {{176, 10, 255, 127}},
                    0,
                    {176, 10, 32767}},
        ChannelCase{
            "Pan32768Overflows", [](auto& c) { c.SetPan(0, 32768); }, {}, 6, {176, 10, 32768}},
        ChannelCase{"PanMinus32769Overflows",
                    [](auto& c) { c.SetPan(0, -32769); },
                    {},
                    6,
                    {176, 10, -32769}},
        ChannelCase{"PanLongMaxOverflows",
                    [](auto& c) { c.SetPan(0, INT_MAX); },
                    {},
                    6,
                    {176, 10, INT_MAX}},
        ChannelCase{"PanStatusOverflowAfterData1",
                    [](auto& c) { c.SetPan(32592, 64); },
                    {},
                    6,
                    {146, 10, 0}},
        ChannelCase{"ProgramChangeChannel9",
                    [](auto& c) { c.SetInstrument(9, u"Acoustic Guitar (steel)"); },
                    {{201, 25, 0, 0}},
                    0,
                    {201, 25, 0}},
        ChannelCase{"ProgramChangeChannel15Gunshot",
                    [](auto& c) { c.SetInstrument(15, u"Gunshot"); },
                    {{207, 127, 0, 0}},
                    0,
                    {207, 127, 0}},
        ChannelCase{"ProgramChangeChannel16Flute",
                    [](auto& c) { c.SetInstrument(16, u"Flute"); },
                    {{208, 73, 0, 0}},
                    0,
                    {208, 73, 0}},
        ChannelCase{"ProgramChangeStatusOverflowAfterData1",
                    [](auto& c) { c.SetInstrument(32576, u"Flute"); },
                    {},
                    6,
                    {146, 73, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The hold of PlayNote on the driven clock.

struct HoldTest : ControlTest {
  // The record is cleared and the hook set only after Initialize, so that neither calls nor
  // callTimes contain the open.
  HoldTest() {
    control.Initialize();
    winmm.calls.clear();
    winmm.beforeCall = [this](Function) { callTimes.push_back(runtime.now); };
  }
  // The harness and its control are destroyed after callTimes, and the control then closes its
  // port. The hook has to go first, or those last winmm calls would write to a vector that no
  // longer exists.
  ~HoldTest() override { winmm.beforeCall = nullptr; }
  std::vector<Double> callTimes;  // the clock at each winmm call, in call order
};

TEST_F(HoldTest, NoteOffOnlyOnceTheLengthHasPassed) {
  const Double start = runtime.now;
  const Double end = start + 0.5;
  // Unequal steps that add up to 0.45 after three runs and 0.55 after four, so the pump has to run
  // exactly four times for a length of 0.5.
  const Double steps[] = {0.2, 0.05, 0.2, 0.1};
  std::vector<Double> lefts, pumpTimes;
  runtime.onEvents = [&](Double secondsLeft) {
    lefts.push_back(secondsLeft);
    pumpTimes.push_back(runtime.now);
    // The clock moves only here. Past the last entry the last step is used again, so a hold that
    // pumps too often still ends and fails on the count instead of looping forever.
    runtime.now += steps[std::min<std::size_t>(lefts.size() - 1, std::size(steps) - 1)];
  };

  control.PlayNote(0, 60, 0.5, 100);

  EXPECT_EQ(Sent(), (std::vector<Bytes>{{144, 60, 100, 0}, {144, 60, 0, 0}}));
  ASSERT_EQ(callTimes.size(), 2u);
  EXPECT_EQ(callTimes[0], start);
  // The clock stands at start + 0.55 by then, so the test asks for no earlier than the end, not
  // for the exact moment.
  EXPECT_GE(callTimes[1], end) << "the note-off came before the note's length had passed";
  ASSERT_EQ(pumpTimes.size(), 4u);
  // The last run of the pump must still begin before the end: it starts at 0.45, with 0.05 to go.
  EXPECT_LT(pumpTimes.back(), end);
  for (std::size_t i = 0; i < lefts.size(); ++i) {
    SCOPED_TRACE("pump run " + std::to_string(i));
    // The 1e-9 allows for rounding when the time left is worked out from clock values.
    EXPECT_LE(lefts[i], end - pumpTimes[i] + 1e-9) << "asked to wait past the end of the note";
    EXPECT_GT(lefts[i], 0);
    if (i > 0) {
      // The time left is worked out anew for each run; passing the full length each time would
      // fail here.
      EXPECT_LT(lefts[i], lefts[i - 1]);
    }
  }
}

TEST_F(HoldTest, ZeroOrNegativeLengthEndsTheNoteAtOnce) {
  for (const Double length : {0.0, -0.0, -0.5, -1e30}) {
    SCOPED_TRACE("Length " + std::to_string(length));
    winmm.calls.clear();
    // The count adds up over the fixture's life, so each length starts it again from 0.
    runtime.pumpRuns = 0;
    control.PlayNote(0, 60, length, 100);
    // Both messages are still sent, so a length of zero or less shortens the note but does not
    // suppress it.
    EXPECT_EQ(Sent(), (std::vector<Bytes>{{144, 60, 100, 0}, {144, 60, 0, 0}}));
    EXPECT_EQ(runtime.pumpRuns, 0);
  }
}

TEST_F(HoldTest, VolumeZeroStillHoldsTheFullLength) {
  // Four steps of 0.125 make 0.5 without rounding, which allows an exact count of pump runs.
  runtime.step = 0.125;
  control.PlayNote(0, 60, 0.5, 0);
  // With volume 0 the note-on and note-off are the same message, so only the time between the two
  // calls shows that the note was held.
  EXPECT_EQ(Sent(), (std::vector<Bytes>{{144, 60, 0, 0}, {144, 60, 0, 0}}));
  EXPECT_EQ(runtime.pumpRuns, 4);
  ASSERT_EQ(callTimes.size(), 2u);
  EXPECT_GE(callTimes[1] - callTimes[0], 0.5);
}

// A length that gives no end time fails before the note-on, so no note is left sounding. The
// note-on's fields are stored and packed first: a packing overflow wins over a bad length.
TEST_F(HoldTest, LengthWithoutAnEndTimeRaisesBeforeTheNoteOn) {
  // NaN raises 5. An infinite length, or one beyond the range of a 32-bit float (about 3.4e38),
  // raises 6, on the negative side too: -1e300 is an error, although -1e30 in the test above
  // simply ends the note at once. Pitch 256 with volume 32767 overflows the packing first, so it
  // gives 6 even with NaN.
  const Double nan = std::numeric_limits<Double>::quiet_NaN();
  const Double inf = std::numeric_limits<Double>::infinity();
  struct {
    const char* name;
    Integer pitch;
    Double length;
    Integer volume;
    Long error;
  } const cases[] = {
      {"NaN", 60, nan, 100, 5},
      {"PlusInfinity", 60, inf, 100, 6},
      {"MinusInfinity", 60, -inf, 100, 6},
      {"1e300", 60, 1e300, 100, 6},
      {"Minus1e300", 60, -1e300, 100, 6},
      {"JustBeyondFloat", 60, 3.5e38, 100, 6},
      {"DoubleMax", 60, std::numeric_limits<Double>::max(), 100, 6},
      {"PackingOverflowBeforeNaN", 256, nan, 32767, 6},
      {"PackingOverflowBeforeInfinity", 256, inf, 32767, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts 177, 10, 64 in the pending message, so that each round must store its own fields to
    // pass the last check.
    control.SetPan(1, 64);
    winmm.calls.clear();
    EXPECT_TRUE(RaisesError([&] { control.PlayNote(0, c.pitch, c.length, c.volume); }, c.error));
    EXPECT_TRUE(winmm.calls.empty());
    EXPECT_EQ(runtime.pumpRuns, 0);
    // MsgData2 still holds the volume and not 0: the call ended before the note-off was stored.
    EXPECT_EQ(PendingOf(control), (Pending{144, c.pitch, c.volume}));
  }
}

// ---------------------------------------------------------------------------------------------
// Host code run by the event pump inside a hold.

TEST_F(HoldTest, NoteOffFollowsVariablesChangedDuringTheHold) {
  // These are variables and not literals because PlayNote reads its arguments again after the
  // hold, so the host code below can change what it sees.
  Integer channel = 0, pitch = 60;
  runtime.onEvents = [&](Double) {
    channel = 3;
    pitch = 64;
    runtime.now += 0.25;
  };
  control.PlayNote(channel, pitch, 0.5, 100);
  // The second message is built from the new values: 144 + 3 gives 147, with pitch 64.
  EXPECT_EQ(Sent(), (std::vector<Bytes>{{144, 60, 100, 0}, {147, 64, 0, 0}}));
}

// When the note-off cannot be sent, the note that sounds is still ended before the error goes
// to the host: no failure may leave a note hanging.
TEST_F(HoldTest, FailedNoteOffStillEndsTheSoundingNote) {
  Integer channel = 0, pitch = 60;
  runtime.onEvents = [&](Double) {
    // 144 + 32767 does not fit 16 bits, so building the note-off from the changed variables raises
    // 6.
    channel = 32767;
    pitch = 70;
    runtime.now += 1;
  };
  EXPECT_TRUE(RaisesError([&] { control.PlayNote(channel, pitch, 0.5, 100); }, 6));
  // The second message carries the channel and pitch of the note-on, 0 and 60, not the changed
  // pitch 70.
  EXPECT_EQ(Sent(), (std::vector<Bytes>{{144, 60, 100, 0}, {144, 60, 0, 0}}));
  // The reference taken for the call is given back although the call raised.
  EXPECT_EQ(lifetime.held, 0);
}

TEST_F(HoldTest, FailingEventPumpStillEndsTheSoundingNote) {
  // Thrown on the first run of the pump, while the note sounds. The exception must come out with
  // its own type, but only after the note-off has been sent.
  runtime.onEvents = [](Double) { throw std::runtime_error("host event failed"); };
  EXPECT_THROW(control.PlayNote(0, 60, 0.5, 100), std::runtime_error);
  EXPECT_EQ(Sent(), (std::vector<Bytes>{{144, 60, 100, 0}, {144, 60, 0, 0}}));
  EXPECT_EQ(lifetime.held, 0);
}

struct NestedCase {
  const char* name;
  std::function<void(CorvantaCtrl&)> nested;  // run once, at the first run of the pump
  std::vector<Call> calls;                    // every winmm call of the outer PlayNote
};

// Gives gtest the case name to print, as for ChannelCase.
void PrintTo(const NestedCase& c, std::ostream* os) { *os << c.name; }

class NestedCallTest : public ::testing::TestWithParam<NestedCase>, public ControlHarness {};

TEST_P(NestedCallTest, OuterNoteOffIsStoredAfresh) {
  control.Initialize();
  winmm.calls.clear();
  bool ran = false;
  runtime.onEvents = [&](Double) {
    if (!ran) {
      // Set before the nested call, not after it: a nested PlayNote runs this same pump handler,
      // which would otherwise start another nested call without end.
      ran = true;
      GetParam().nested(control);
    }
    // Runs on each pass, the nested ones included, so an inner hold also reaches its end on the
    // shared clock.
    runtime.now += 0.125;
  };
  control.PlayNote(0, 60, 0.25, 100);
  EXPECT_EQ(winmm.calls, GetParam().calls);
  // The outer call and the one nested in it each hold a reference, so the peak is 2.
  EXPECT_EQ(lifetime.maxHeld, 2);
  EXPECT_EQ(lifetime.held, 0);
}

// Packs the fields as the control does, for example Msg(144, 60, 100) = 144 + 15360 + 6553600 =
// 6569104.
constexpr Long Msg(Long status, Long data1, Long data2) {
  return status + data1 * 256 + data2 * 65536;
}

// Each nested call overwrites the pending message or the port in the middle of the hold. The outer
// note-off must nevertheless be 144, 60, 0, so PlayNote has to store its fields again after the
// hold. The handle too is looked up at the moment of sending.
INSTANTIATE_TEST_SUITE_P(
    Reentry, NestedCallTest,
    ::testing::Values(
        NestedCase{"SetPan",
                   [](auto& c) { c.SetPan(1, 64); },
                   {{Function::ShortMsg, kFirstHandle, Msg(144, 60, 100)},
                    {Function::ShortMsg, kFirstHandle, Msg(177, 10, 64)},
                    {Function::ShortMsg, kFirstHandle, Msg(144, 60, 0)}}},
        NestedCase{"SetInstrument",
                   [](auto& c) { c.SetInstrument(2, u"violin"); },
                   {{Function::ShortMsg, kFirstHandle, Msg(144, 60, 100)},
                    {Function::ShortMsg, kFirstHandle, Msg(194, 40, 0)},
                    {Function::ShortMsg, kFirstHandle, Msg(144, 60, 0)}}},
        // The outer note ends no earlier than the nested one, however short its own length.
        NestedCase{"LongerPlayNote",
                   [](auto& c) { c.PlayNote(1, 64, 1.0, 90); },
                   {{Function::ShortMsg, kFirstHandle, Msg(144, 60, 100)},
                    {Function::ShortMsg, kFirstHandle, Msg(145, 64, 90)},
                    {Function::ShortMsg, kFirstHandle, Msg(145, 64, 0)},
                    {Function::ShortMsg, kFirstHandle, Msg(144, 60, 0)}}},
        // Closing resets the port, which ends the held note; the note-off has no port to go to.
        NestedCase{"DeActivate",
                   [](auto& c) { c.DeActivate(); },
                   {{Function::ShortMsg, kFirstHandle, Msg(144, 60, 100)},
                    {Function::Reset, kFirstHandle, 0},
                    {Function::Close, kFirstHandle, 0}}},
        NestedCase{"DeActivateThenInitialize",
                   [](auto& c) {
                     c.DeActivate();
                     // Opens a second port during the hold, so the outer note-off goes to
                     // kSecondHandle and not to the handle that took the note-on.
                     c.Initialize();
                   },
                   {{Function::ShortMsg, kFirstHandle, Msg(144, 60, 100)},
                    {Function::Reset, kFirstHandle, 0},
                    {Function::Close, kFirstHandle, 0},
                    kOpenMapper,
                    {Function::ShortMsg, kSecondHandle, Msg(144, 60, 0)}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The frame: every public method holds a reference from entry to return, also when it fails.

TEST_F(ControlTest, EveryMethodHoldsAReferenceUntilItReturns) {
  // The order matters: Initialize comes first so that the later calls find an open port and reach
  // winmm, and DeActivate comes last.
  struct {
    const char* name;
    std::function<void(CorvantaCtrl&)> call;
    Long error;
  } const cases[] = {
      {"Initialize", [](auto& c) { c.Initialize(); }, 0},
      {"GetInstrument", [](auto& c) { c.GetInstrument(1); }, 0},
      {"GetInstrumentFailing", [](auto& c) { c.GetInstrument(-32768); }, 6},
      {"GetInstrumentCount", [](auto& c) { c.GetInstrumentCount(); }, 0},
      {"PlayNote", [](auto& c) { c.PlayNote(0, 60, 0.05, 100); }, 0},
      {"PlayNoteFailing", [](auto& c) { c.PlayNote(0, 60, NAN, 100); }, 5},
      {"SetInstrument", [](auto& c) { c.SetInstrument(0, u"Flute"); }, 0},
      {"SetInstrumentFailing", [](auto& c) { c.SetInstrument(32767, u"Flute"); }, 6},
      {"SetPan", [](auto& c) { c.SetPan(0, 64); }, 0},
      {"SetPanFailing", [](auto& c) { c.SetPan(0, 1 << 20); }, 6},
      {"GetNote", [](auto& c) { c.GetNote(u"C", 4); }, 0},
      {"GetNoteFailing", [](auto& c) { c.GetNote(u"C", 32767); }, 6},
      {"UserControl_Resize", [](auto& c) { c.UserControl_Resize(); }, 0},
      {"DeActivate", [](auto& c) { c.DeActivate(); }, 0},
  };
  // Seen from inside: the reference is held while the method talks to winmm or runs the pump.
  std::vector<int> heldInside;
  // Failures inside the hook would be hard to place, so it only collects the counts, which are
  // compared after the loop.
  winmm.beforeCall = [&](Function) { heldInside.push_back(lifetime.held); };
  runtime.onEvents = [&](Double) {
    heldInside.push_back(lifetime.held);
    // Five or so runs cover the 0.05 that PlayNote holds.
    runtime.now += 0.01;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each method is counted from zero; otherwise the totals would add up from case to case.
    lifetime = {};
    EXPECT_EQ(ErrorOf([&] { c.call(control); }), c.error);
    EXPECT_EQ(lifetime.addRefs, 1);
    // Compared also for the failing cases, where the reference has to be released while the error
    // passes through.
    EXPECT_EQ(lifetime.releases, 1);
  }
  // The hook refers to a local vector, while the fixture's control lives on after this function
  // returns.
  winmm.beforeCall = nullptr;
  // Without this the loop below would pass on an empty list and prove nothing.
  ASSERT_FALSE(heldInside.empty());
  for (const int held : heldInside) EXPECT_EQ(held, 1);
}

// ---------------------------------------------------------------------------------------------
// The MIDI output port.

TEST_F(ControlTest, OpensTheMapperWithoutCallback) {
  control.Initialize();
  ASSERT_FALSE(winmm.calls.empty());
  EXPECT_EQ(winmm.calls[0], kOpenMapper);
  EXPECT_FALSE(winmm.sawCallback);
  // The first handle that the recording winmm gives out, kept as the port's handle.
  EXPECT_EQ(control.Fields().MidiOutHandle, kFirstHandle);
  EXPECT_TRUE(runtime.boxes.empty());
}

TEST_F(ControlTest, SecondInitializeClosesThePortBeforeReopening) {
  control.Initialize();
  control.Initialize();
  // The old port must be reset and closed before the second open, since a control holds one port
  // at a time.
  EXPECT_EQ(winmm.calls, (std::vector<Call>{kOpenMapper,
                                            {Function::Reset, kFirstHandle, 0},
                                            {Function::Close, kFirstHandle, 0},
                                            kOpenMapper}));
  EXPECT_EQ(winmm.openHandles, (std::vector<Long>{kSecondHandle}));
  // The new handle replaces the old one, so later messages go to the second port.
  EXPECT_EQ(control.Fields().MidiOutHandle, kSecondHandle);
  EXPECT_EQ(control.GetInstrumentCount(), 128);
}

TEST_F(ControlTest, DeActivateClosesOnceAndOnlyAnOpenPort) {
  control.DeActivate();
  EXPECT_TRUE(winmm.calls.empty()) << "closed a port before Initialize";

  control.Initialize();
  control.DeActivate();
  EXPECT_EQ(winmm.calls, (std::vector<Call>{kOpenMapper,
                                            {Function::Reset, kFirstHandle, 0},
                                            {Function::Close, kFirstHandle, 0}}));
  // A handle of 0 marks the port as closed, and later sends and closes go by it.
  EXPECT_EQ(control.Fields().MidiOutHandle, 0);

  control.DeActivate();
  control.SetPan(1, 64);
  control.PlayNote(0, 60, 0.0, 100);
  // Still the open, reset and close from above: the second DeActivate, the pan and the note have
  // added nothing.
  EXPECT_EQ(winmm.calls.size(), 3u) << "used a closed port";
  // The fields are stored even with no port to send to, down to the volume 0 of the note-off.
  EXPECT_EQ(PendingOf(control), (Pending{144, 60, 0}));
  EXPECT_TRUE(runtime.boxes.empty());
}

TEST_F(ControlTest, SendsBeforeInitializePackButPassNothing) {
  // The overflow is raised although no port is open, so the message is packed before the port is
  // looked at.
  EXPECT_TRUE(RaisesError([&] { control.SetPan(0, 32768); }, 6));
  control.SetPan(1, 64);
  EXPECT_EQ(PendingOf(control), (Pending{177, 10, 64}));
  EXPECT_TRUE(winmm.calls.empty());
}

TEST_F(ControlTest, FailedOpenWarnsOnceAndInitializeSucceeds) {
  // A result is read as a signed 32-bit value before it is narrowed: 0xFFFF8000 is -32768.
  for (const MmResult code : {2u, 69u, 0xFFFF8000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE("midiOutOpen result " + std::to_string(code));
    ControlHarness h;
    // Set before Initialize, so that the very first open returns the failing result.
    h.winmm.openResult = code;

    h.control.Initialize();

    ASSERT_EQ(h.runtime.boxes.size(), 1u);
    EXPECT_EQ(h.runtime.boxes[0].text,
              u"The MIDI Mapper can't be opened, please make sure it's installed correctly and "
              u"not currently in use.");
    EXPECT_EQ(h.runtime.boxes[0].title, u"TALMIRE Corvanta - Run-time Error #1");
    EXPECT_EQ(h.runtime.boxes[0].style, 48);
    // The catalogue is filled before the port is opened, so a failed open still leaves all the
    // names.
    EXPECT_EQ(h.control.GetInstrumentCount(), 128);
    EXPECT_EQ(h.control.Fields().MidiOutHandle, 0);

    // From here on no call may reach winmm or show a second box; a note on a closed port still
    // runs its hold.
    h.control.PlayNote(0, 60, 0.1, 100);
    h.control.SetPan(0, 64);
    h.control.SetInstrument(0, u"Flute");
    h.control.DeActivate();
    // Only the failed open is recorded. DeActivate passes no close either, since there is no
    // handle to close.
    EXPECT_EQ(h.winmm.calls, (std::vector<Call>{kOpenMapper}))
        << "passed something to winmm without an open port";
    EXPECT_EQ(h.runtime.boxes.size(), 1u);
  }
}

// A result outside -32768..32767 as a signed 32-bit value does not fit the 16-bit step.
TEST_F(ControlTest, OpenResultBeyondTheIntegerRangeIsAnOverflow) {
  // 0x8000 is 32768 and 0xFFFF7FFF is -32769, the first values beyond each end of the range; the
  // other two are the extremes of a signed 32-bit value.
  for (const MmResult code : {0x8000u, 0x7FFFFFFFu, 0xFFFF7FFFu, 0x80000000u}) {
    SCOPED_TRACE("midiOutOpen result " + std::to_string(code));
    ControlHarness h;
    h.winmm.openResult = code;
    EXPECT_TRUE(RaisesError([&] { h.control.Initialize(); }, 6));
    // The overflow comes before the warning, so the user sees no box and the host gets the error.
    EXPECT_TRUE(h.runtime.boxes.empty());
  }
}

TEST(ControlLifetimeTest, DestroyingTheControlClosesAnOpenPort) {
  testing::TestRuntime runtime;
  RecordingWinmm winmm;
  {
    // The control lives in an inner block so that its destructor runs before the checks; runtime
    // and winmm, which it uses by reference, outlive it.
    CorvantaCtrl control(runtime, winmm);
    control.Initialize();
  }
  EXPECT_EQ(winmm.calls, (std::vector<Call>{kOpenMapper,
                                            {Function::Reset, kFirstHandle, 0},
                                            {Function::Close, kFirstHandle, 0}}));
  EXPECT_TRUE(winmm.openHandles.empty());

  winmm.calls.clear();
  {
    CorvantaCtrl control(runtime, winmm);
    control.Initialize();
    control.DeActivate();
  }
  // Open, reset and close make three; a destructor that closed again after DeActivate would add to
  // them.
  EXPECT_EQ(winmm.calls.size(), 3u) << "closed a port twice";
}

TEST(ControlLifetimeTest, TwoControlsShareNothing) {
  testing::TestRuntime runtime;
  RecordingWinmm winmm;
  // Both controls use the same winmm, so only their own state keeps their ports and catalogues
  // apart.
  CorvantaCtrl a(runtime, winmm), b(runtime, winmm);
  a.Initialize();
  // Filling the catalogue of a leaves that of b empty.
  EXPECT_EQ(b.GetInstrumentCount(), 0);
  b.Initialize();
  b.DeActivate();
  // Sent after b has closed its port: the message must still go out on the first handle, which
  // belongs to a.
  a.SetPan(0, 64);
  EXPECT_EQ(a.Fields().MidiOutHandle, kFirstHandle);
  EXPECT_EQ(winmm.calls.back(), (Call{Function::ShortMsg, kFirstHandle, Msg(176, 10, 64)}));
  // The pan sent through a has not touched the pending message of b.
  EXPECT_EQ(b.Fields().MsgStatus, 0);
}

// ---------------------------------------------------------------------------------------------
// A winmm function that cannot be bound ends the method that first needs it; the control stays
// usable.

struct UnboundCase {
  const char* name;
  // The function whose binding fails; the others go on working.
  Function missing;
  // Thrown as it is from the hook, and its Number() is what the host must get.
  RuntimeError error;
  std::function<void(CorvantaCtrl&)> call;  // runs after a successful Initialize
};

TEST(UnboundWinmmTest, EndsTheCallingMethodAndTheControlStaysUsable) {
  const UnboundCase cases[] = {
      {"OpenEntryPoint", Function::Open,
       RuntimeError::EntryPointNotFound(u"midiOutOpen", u"winmm.dll"),
       [](auto& c) { c.Initialize(); }},
      {"NoWinmmDll", Function::Open, RuntimeError::FileNotFound(u"winmm.dll"),
       [](auto& c) { c.Initialize(); }},
      {"ShortMsgEntryPoint", Function::ShortMsg,
       RuntimeError::EntryPointNotFound(u"midiOutShortMsg", u"winmm.dll"),
       [](auto& c) { c.SetPan(0, 64); }},
      {"CloseEntryPoint", Function::Close,
       RuntimeError::EntryPointNotFound(u"midiOutClose", u"winmm.dll"),
       [](auto& c) { c.DeActivate(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControlHarness h;
    // Runs before the hook is set, so the port is open and the catalogue full when the function
    // goes missing.
    h.control.Initialize();
    h.winmm.beforeCall = [&](Function f) {
      // Only the missing function throws. In the two Open cases the second Initialize therefore
      // still gets through its reset and close before it fails.
      if (f == c.missing) throw c.error;
    };
    EXPECT_TRUE(RaisesError([&] { c.call(h.control); }, c.error.Number()));
    EXPECT_TRUE(h.runtime.boxes.empty());
    EXPECT_EQ(h.lifetime.held, 0);
    // The names survive the failure; where Initialize is the failing call, they were filled in
    // again before the open.
    EXPECT_EQ(h.control.GetInstrumentCount(), 128);

    // Once the function can be bound, every method works again.
    h.winmm.beforeCall = nullptr;
    h.control.Initialize();
    h.control.SetPan(0, 64);
    EXPECT_EQ(h.winmm.calls.back().function, Function::ShortMsg);
    EXPECT_EQ(h.winmm.calls.back().handle, h.control.Fields().MidiOutHandle);
    EXPECT_NE(h.control.Fields().MidiOutHandle, 0);
    // Read before DeActivate, which sets the field to 0 and would leave nothing to look for.
    const Long handle = h.control.Fields().MidiOutHandle;
    h.control.DeActivate();
    EXPECT_EQ(std::count(h.winmm.openHandles.begin(), h.winmm.openHandles.end(), handle), 0)
        << "the port was left open";
  }
}

// The reset before a close only ends sounding notes; a winmm without it still closes.
TEST_F(ControlTest, PortClosesWhenTheResetCannotBeBound) {
  control.Initialize();
  winmm.beforeCall = [](Function f) {
    // Close stays available, so the failure is limited to the reset.
    if (f == Function::Reset) throw RuntimeError::EntryPointNotFound(u"midiOutReset", u"winmm.dll");
  };
  // Must not raise: the error from the reset is swallowed and the close still follows.
  control.DeActivate();
  EXPECT_TRUE(winmm.openHandles.empty());
  EXPECT_EQ(control.Fields().MidiOutHandle, 0);

  control.Initialize();
  // The reset still cannot be bound here, yet opening a port works, as it does not depend on it.
  EXPECT_EQ(winmm.openHandles, (std::vector<Long>{kSecondHandle}));
}

TEST(UnboundWinmmTest, DestroyingTheControlDoesNotThrow) {
  testing::TestRuntime runtime;
  RecordingWinmm winmm;
  {
    CorvantaCtrl control(runtime, winmm);
    control.Initialize();
    // Set after Initialize, so that the destructor is the first to meet it. An exception leaving a
    // destructor would end the whole program.
    winmm.beforeCall = [](Function) { throw RuntimeError::FileNotFound(u"winmm.dll"); };
  }
  {
    // Built while the hook from the block above still throws, so constructing a control must not
    // depend on winmm.
    CorvantaCtrl control(runtime, winmm);
    winmm.beforeCall = nullptr;
    control.Initialize();
    // An exception other than RuntimeError, which the destructor has to hold back just the same.
    winmm.beforeCall = [](Function) { throw std::runtime_error("device gone"); };
  }
  // Getting here is the whole check, since an escaping exception would have ended the run.
  SUCCEED();
}

// ---------------------------------------------------------------------------------------------
// The resize handler pins the panel to its design size, width first.

TEST_F(ControlTest, ResizeSetsWidthThenHeight) {
  control.UserControl_Resize();
  // The pairs are in call order, so the same two values set height first would fail.
  EXPECT_EQ(runtime.extents,
            (std::vector<std::pair<char, Single>>{{'W', 4065.0f}, {'H', 1965.0f}}));
}

TEST_F(ControlTest, RefusedExtentEndsTheResize) {
  runtime.refuseWidth = true;
  // The refused width raises 380 and ends the handler before the height is tried.
  EXPECT_TRUE(RaisesError([&] { control.UserControl_Resize(); }, 380));
  EXPECT_TRUE(runtime.extents.empty()) << "the height was set after a refused width";

  runtime.refuseWidth = false;
  runtime.refuseHeight = true;
  EXPECT_TRUE(RaisesError([&] { control.UserControl_Resize(); }, 380));
  // The width set before the refused height stays; it is not taken back.
  EXPECT_EQ(runtime.extents, (std::vector<std::pair<char, Single>>{{'W', 4065.0f}}));
}

}  // namespace
}  // namespace corvanta
