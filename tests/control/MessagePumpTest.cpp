// The hold's event pump over models of a Windows thread: how late the note-off comes with each
// kind of wait the platform may have, which wait is taken, that a raised timer resolution is
// always given back, and what the pump does with a message storm and a quit.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "control/CorvantaCtrl.h"
#include "midi/RecordingWinmm.h"
#include "support/ControlHarness.h"
#include "support/HoldModel.h"

namespace corvanta {
namespace {

using testing::HoldModel;
using testing::HoldModelRuntime;

const HoldModel::Waits kTickOnly{"15.625 ms tick, no timer, no timeBeginPeriod", false, 0, false};
const HoldModel::Waits kRaised{"no timer, timeBeginPeriod(1) honoured", false, 0, true};
const HoldModel::Waits kPreciseLate{"high-resolution timer 0.5 ms late", true, 0.0005, true};
const HoldModel::Waits kPreciseOnTime{"high-resolution timer on time", true, 0, true};
const HoldModel::Waits kAllModels[] = {kTickOnly, kRaised, kPreciseLate, kPreciseOnTime};

// The control on a model thread; the time of every winmm call, in the model's clock.
struct ModelledControl {
  explicit ModelledControl(HoldModel::Waits waits, Double start = 1000.0)
      : model(waits, start), runtime(model), control(runtime, winmm) {
    control.Initialize();
    winmm.calls.clear();
    winmm.beforeCall = [this](RecordingWinmm::Function) { callTimes.push_back(model.now); };
  }
  // How long the note sounded: from the note-on to the note-off of the last PlayNote.
  Double Sounded() const {
    return callTimes.at(callTimes.size() - 1) - callTimes.at(callTimes.size() - 2);
  }

  HoldModel model;
  HoldModelRuntime runtime;
  RecordingWinmm winmm;
  std::vector<Double> callTimes;
  // Last: destroyed first, while what its closing calls reach still lives.
  CorvantaCtrl control;
};

TEST(MessagePumpTest, NoteOffAtMostOneMillisecondLateWithEveryKindOfWait) {
  // Short notes, notes of a few ticks and notes just off a tick, each started at several
  // phases of the tick.
  const Double lengths[] = {0.0005, 0.001, 0.0137, 0.015625, 0.02, 0.0213, 0.05, 0.25};
  const Double phases[] = {0.0, 0.0031, 0.0078125, 0.0149};
  for (const auto& waits : kAllModels) {
    for (const Double length : lengths) {
      for (const Double phase : phases) {
        SCOPED_TRACE(std::string(waits.name) + ", length " + std::to_string(length) + ", started " +
                     std::to_string(phase) + " s after a tick");
        ModelledControl m(waits, 1000.0 + phase);
        m.control.PlayNote(0, 60, length, 100);
        ASSERT_EQ(m.callTimes.size(), 2u);
        EXPECT_GE(m.Sounded(), length) << "the note ended early";
        EXPECT_LE(m.Sounded(), length + 0.001) << "the note-off came more than 1 ms late";
        EXPECT_EQ(m.model.raised, 0) << "the timer resolution was not given back";
      }
    }
  }
}

TEST(MessagePumpTest, PreciseTimerWhereThereIsOneOtherwiseTheRaisedTick) {
  struct {
    HoldModel::Waits waits;
    bool precise;  // waits on the timer, never on the tick
    bool raises;   // asks for a raised resolution, once per hold
  } const cases[] = {
      {kPreciseLate, true, false},
      {kRaised, false, true},
      {kTickOnly, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.waits.name);
    ModelledControl m(c.waits);
    m.control.PlayNote(0, 60, 0.1, 100);
    m.control.PlayNote(0, 60, 0.1, 100);
    EXPECT_EQ(m.model.preciseWaits > 0, c.precise);
    EXPECT_EQ(m.model.tickWaits > 0, !c.precise);
    EXPECT_EQ(m.model.raiseCalls, c.raises ? 2 : 0);
    EXPECT_EQ(m.model.raised, 0);
    // A wait ends a little before the note does and the rest is spun: a few waits per note,
    // not one per millisecond.
    EXPECT_LE(m.model.preciseWaits + m.model.tickWaits, 2 * 3);
  }
}

// The wait before the end of a quiet hold ends inside the last stretch, and from there the hold
// spins on the clock: asking the queue once more (under Wine a round trip to its server) would
// cost the precision the stretch is there for.
TEST(MessagePumpTest, LastStretchIsSpunWithoutAskingTheQueue) {
  const Double lengths[] = {0.02, 0.0213, 0.05, 0.25};
  const Double phases[] = {0.0, 0.0031, 0.0149};
  for (const auto& waits : kAllModels) {
    for (const Double length : lengths) {
      for (const Double phase : phases) {
        SCOPED_TRACE(std::string(waits.name) + ", length " + std::to_string(length) + ", started " +
                     std::to_string(phase) + " s after a tick");
        ModelledControl m(waits, 1000.0 + phase);
        m.control.PlayNote(0, 60, length, 100);
        ASSERT_GT(m.model.preciseWaits + m.model.tickWaits, 0);
        EXPECT_EQ(m.model.asksSinceWait, 0) << "the queue was asked after the last wait";
        EXPECT_LE(m.Sounded(), length + 0.001);
      }
    }
  }
}

TEST(MessagePumpTest, RaisedResolutionIsGivenBackHoweverTheHoldEnds) {
  struct {
    const char* name;
    // Run by a message 10 ms into the hold; may change the Channel the host passed.
    std::function<void(ModelledControl&, Integer& channel)> during;
    bool throws;
  } const cases[] = {
      {"a handler fails",
       [](ModelledControl&, Integer&) { throw std::runtime_error("handler failed"); }, true},
      {"the host moves Channel beyond the status range",
       [](ModelledControl&, Integer& channel) { channel = 32767; }, true},
      {"a nested note", [](ModelledControl& m, Integer&) { m.control.PlayNote(1, 64, 0.05, 90); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelledControl m(kRaised);
    Integer channel = 0;
    m.model.Post(m.model.now + 0.01, [&] { c.during(m, channel); });
    bool threw = false;
    try {
      m.control.PlayNote(channel, 60, 0.1, 100);
    } catch (const std::exception&) {
      threw = true;
    }
    EXPECT_EQ(threw, c.throws);
    EXPECT_GE(m.model.raiseCalls, 1);
    EXPECT_EQ(m.model.raised, 0) << "the timer resolution was not given back";
  }
}

// A handler that posts its next message each time it runs: the note still ends on time, and the
// handler keeps running through the hold.
TEST(MessagePumpTest, SelfPostingHandlerCannotHoldTheNote) {
  for (const auto& waits : kAllModels) {
    SCOPED_TRACE(waits.name);
    ModelledControl m(waits);
    int runs = 0;
    // It stops by itself after a second, so that a pump it traps fails the test, not hangs it.
    const Double stops = m.model.now + 1.0;
    std::function<void()> storm = [&] {
      ++runs;
      m.model.now += 0.0001;  // each run takes a tenth of a millisecond
      if (m.model.now < stops) m.model.Post(m.model.now, storm);
    };
    m.model.Post(m.model.now, storm);
    m.control.PlayNote(0, 60, 0.05, 100);
    EXPECT_LE(m.Sounded(), 0.05 + 0.001);
    EXPECT_GE(runs, 400) << "the handler was starved";
  }
}

// A quit met during the hold is kept for the host's own loop, with its exit code, and put back
// once, when PlayNote returns; meanwhile later messages are served when they arrive, and the
// hold does not spin on the quit.
TEST(MessagePumpTest, QuitIsKeptForTheHostAndTheHoldGoesOnServing) {
  for (const auto& waits : kAllModels) {
    SCOPED_TRACE(waits.name);
    ModelledControl m(waits);
    const Double start = m.model.now;
    m.model.PostQuitAt(start + 0.05, 7);
    std::vector<Double> served;  // how long after its arrival each message ran
    std::vector<std::size_t> repostedWhenServed;
    for (const Double at : {0.1, 0.15, 0.2}) {
      m.model.Post(start + at, [&, at] {
        served.push_back(m.model.now - (start + at));
        repostedWhenServed.push_back(m.model.reposted.size());
      });
    }
    m.control.PlayNote(0, 60, 0.3, 100);

    EXPECT_EQ(m.model.reposted, std::vector<Long>{7});
    ASSERT_EQ(served.size(), 3u);
    for (std::size_t i = 0; i < served.size(); ++i) {
      SCOPED_TRACE("message " + std::to_string(i));
      EXPECT_LE(served[i], 0.001) << "a message waited after the quit";
      EXPECT_EQ(repostedWhenServed[i], 0u) << "the quit was put back during the hold";
    }
    EXPECT_LE(m.Sounded(), 0.3 + 0.001);
    EXPECT_LE(m.model.dispatchCalls, 40) << "the hold spun on the queue";
  }
}

TEST(MessagePumpTest, QuitMetOutsideAHoldIsPutBackAtOnce) {
  HoldModel model(kPreciseLate);
  MessagePump hold(model);
  model.PostQuitAt(model.now, 3);
  hold.RunOnce(0.01);
  EXPECT_EQ(model.reposted, std::vector<Long>{3});
}

}  // namespace
}  // namespace corvanta
