// The live timeline without a server: the test is the device. Its clock is the timeline's clock,
// and each pause of a wait moves it on and renders the blocks a device would have taken by then,
// on a schedule the case sets (a late start, a stall, blocks of another size, a thread that
// wakes late). A synthesizer stand-in sounds a constant level while a note is on, so every note
// shows in the output exact to the frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "midi/native/LiveTimeline.h"

namespace corvanta {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;
constexpr float kLevel = 0.5f;

// Sounds kLevel while any note is on; after a note-off it decays by `release` a frame.
class StandInSynth final : public BlockSynth {
 public:
  explicit StandInSynth(double release = 0) : release_(release) {}
  void Apply(int status, int /*data1*/, int data2) override {
    if (!framesBeforeFirstMessage_) framesBeforeFirstMessage_ = rendered_;
    const int kind = status & 0xF0;
    if (status == kAllNotesOff || kind == 0x80 || (kind == 0x90 && data2 == 0)) {
      if (notesOn_ > 0) --notesOn_;
      if (status == kAllNotesOff) notesOn_ = 0;
    } else if (kind == 0x90) {
      ++notesOn_;
      level_ = kLevel;
    }
  }
  void Render(int frames, float* left, float* right, int offset) override {
    rendered_ += frames;
    for (int k = offset; k < offset + frames; ++k) {
      if (notesOn_ == 0) level_ = static_cast<float>(level_ * release_);
      left[k] = right[k] = notesOn_ > 0 ? kLevel : level_;
    }
  }
  // How many frames it had rendered when its first message came: its effects' phase then.
  std::optional<std::int64_t> FramesBeforeFirstMessage() const { return framesBeforeFirstMessage_; }

 private:
  std::int64_t rendered_ = 0;
  std::optional<std::int64_t> framesBeforeFirstMessage_;
  double release_;
  int notesOn_ = 0;
  float level_ = 0;
};

// What the device does when.
struct Schedule {
  int block = 256;
  // When the device takes its first block.
  std::chrono::milliseconds startAt{0};
  // From this frame on it takes nothing for stallFor (or for good when stallFor is zero).
  std::optional<std::int64_t> stallAtFrame = std::nullopt;
  std::chrono::milliseconds stallFor{0};
  // Every wakeEvery-th pause of the control's thread lasts lateBy instead of a millisecond.
  int wakeEvery = 0;
  std::chrono::milliseconds lateBy{0};
};

// The clock of the test, and the device that renders on it.
class Device final : public TimelineClock {
 public:
  explicit Device(Schedule schedule) : schedule_(schedule) {}
  void Bind(LiveTimeline& timeline) { timeline_ = &timeline; }
  // A device that takes no block until Start, which the timeline calls (the driver's open).
  void StartWithThePerformance(LiveTimeline& timeline, std::string failure = {}) {
    running_ = false;
    timeline.StartWith([this, failure] {
      ++starts_;
      if (!failure.empty()) return failure;
      running_ = true;
      next_ = now_;
      return std::string();
    });
  }
  int Starts() const { return starts_; }

  Clock::time_point Now() override { return now_; }
  void Pause() override {
    ++pauses_;
    const bool late = schedule_.wakeEvery > 0 && pauses_ % schedule_.wakeEvery == 0;
    now_ += late ? Clock::duration(schedule_.lateBy) : Clock::duration(1ms);
    RenderDue();
  }

  // The output, one sample per frame (the left channel).
  const std::vector<float>& Output() const { return output_; }
  Clock::duration Elapsed() const { return now_ - Clock::time_point(); }
  // When the device last took a block.
  Clock::time_point LastBlock() const { return lastBlock_; }

 private:
  void RenderDue() {
    if (!running_) return;
    const auto blockTime = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(schedule_.block) / kRate));
    if (!next_) next_ = Clock::time_point(schedule_.startAt);
    while (*next_ <= now_) {
      const auto frame = static_cast<std::int64_t>(output_.size());
      if (schedule_.stallAtFrame && frame >= *schedule_.stallAtFrame && !stalled_) {
        stalled_ = true;
        if (schedule_.stallFor == 0ms) {
          next_ = Clock::time_point::max();
          return;
        }
        *next_ += schedule_.stallFor;
        continue;
      }
      std::vector<float> left(static_cast<std::size_t>(schedule_.block));
      std::vector<float> right(left.size());
      timeline_->Render(schedule_.block, left.data(), right.data());
      output_.insert(output_.end(), left.begin(), left.end());
      lastBlock_ = *next_;
      *next_ += blockTime;
    }
  }

  Schedule schedule_;
  LiveTimeline* timeline_ = nullptr;
  Clock::time_point now_{};
  std::optional<Clock::time_point> next_;
  Clock::time_point lastBlock_{};
  bool stalled_ = false;
  bool running_ = true;
  int starts_ = 0;
  int pauses_ = 0;
  std::vector<float> output_;
};

struct Played {
  std::int64_t on;
  std::int64_t off;
};

// The control's side as the live runtime drives it: each note on, held for its frames from the
// clock read after it, then off; a rest between notes. Returns each note's frames as sent.
std::vector<Played> PlayNotes(LiveTimeline& timeline, const std::vector<std::int64_t>& lengths,
                              std::int64_t rest) {
  std::vector<Played> played;
  for (const std::int64_t length : lengths) {
    timeline.Send(0x90, 60, 100);
    const std::int64_t on = timeline.Position();
    EXPECT_EQ(timeline.AdvanceTo(on + length), LiveTimeline::Wait::Reached);
    const std::int64_t off = timeline.Send(0x80, 60, 0);
    played.push_back({on, off});
    EXPECT_EQ(timeline.AdvanceTo(off + rest), LiveTimeline::Wait::Reached);
  }
  // Long enough for the device to take every frame sent.
  EXPECT_EQ(timeline.AdvanceTo(timeline.Position() + kRate / 10), LiveTimeline::Wait::Reached);
  return played;
}

// The runs of sound in the output: [first, end) frames.
std::vector<Played> Sounding(const std::vector<float>& output) {
  std::vector<Played> runs;
  for (std::size_t i = 0; i < output.size(); ++i) {
    const bool loud = output[i] != 0.0f;
    const bool wasLoud = i > 0 && output[i - 1] != 0.0f;
    if (loud && !wasLoud) runs.push_back({static_cast<std::int64_t>(i), -1});
    if (!loud && wasLoud) runs.back().off = static_cast<std::int64_t>(i);
  }
  return runs;
}

TEST(LiveTimelineTest, NotesLastTheirFramesExactlyOnEverySchedule) {
  struct Case {
    const char* name;
    Schedule schedule;
  };
  const Case cases[] = {
      {"blocks of 256 from the start", {}},
      {"blocks of 64", {.block = 64}},
      {"blocks of 1024", {.block = 1024}},
      {"a stream that starts 2.5 s late", {.startAt = 2500ms}},
      {"a control thread that wakes 8 ms late every third pause", {.wakeEvery = 3, .lateBy = 8ms}},
      {"a stream that pauses 0.9 s and goes on", {.stallAtFrame = kRate / 2, .stallFor = 900ms}},
  };
  const std::vector<std::int64_t> lengths = {kRate / 4, 4801, 1, kRate / 2, 12345};
  for (const auto& c : cases) {
    Device device(c.schedule);
    LiveTimeline timeline(kRate, device);
    device.Bind(timeline);
    StandInSynth synth;
    timeline.Attach(&synth);
    const auto played = PlayNotes(timeline, lengths, kRate / 10);
    EXPECT_EQ(timeline.Fault(), "") << c.name;
    const auto heard = Sounding(device.Output());
    ASSERT_EQ(heard.size(), lengths.size()) << c.name;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      EXPECT_EQ(heard[i].on, played[i].on) << c.name << ": note " << i << " starts";
      EXPECT_EQ(heard[i].off - heard[i].on, lengths[i]) << c.name << ": note " << i << " lasts";
    }
  }
}

TEST(LiveTimelineTest, TheFirstNoteSoundsInTheFirstBlockTakenAfterItIsSent) {
  // The stream runs on while a SoundFont loads; then the instrument and the first note are
  // heard from the start of the next block the device takes once the control waits, not a
  // block later, and the note still lasts its frames.
  struct Case {
    const char* name;
    Schedule schedule;
    // Pauses of the device between the note and the control's first wait.
    int busy = 0;
  };
  const Case cases[] = {
      {"blocks of 64", {.block = 64}},
      {"blocks of 256", {}},
      {"blocks of 1024", {.block = 1024}},
      {"a stream that has not started yet", {.block = 1024, .startAt = 300ms}},
      {"a control busy for 30 ms before its first wait", {.block = 1024}, 30},
  };
  for (const auto& c : cases) {
    Device device(c.schedule);
    LiveTimeline timeline(kRate, device);
    device.Bind(timeline);
    for (int i = 0; i < 50; ++i) device.Pause();
    StandInSynth synth;
    timeline.Attach(&synth);
    timeline.Send(0xC0, 16, 0);
    timeline.Send(0x90, 60, 100);
    const std::int64_t on = timeline.Position();
    for (int i = 0; i < c.busy; ++i) device.Pause();
    EXPECT_EQ(timeline.Position(), on) << c.name << ": the clock stays at the note until a wait";
    const auto taken = static_cast<std::int64_t>(device.Output().size());
    ASSERT_EQ(timeline.AdvanceTo(on + 4801), LiveTimeline::Wait::Reached) << c.name;
    timeline.Send(0x80, 60, 0);
    ASSERT_EQ(timeline.AdvanceTo(timeline.Position() + kRate / 10), LiveTimeline::Wait::Reached);
    EXPECT_EQ(synth.FramesBeforeFirstMessage(), 0) << c.name;
    const auto heard = Sounding(device.Output());
    ASSERT_EQ(heard.size(), 1u) << c.name;
    EXPECT_EQ(heard[0].on, taken) << c.name;
    EXPECT_EQ(heard[0].off - heard[0].on, 4801) << c.name;
  }
}

TEST(LiveTimelineTest, AStreamThatStartsWithThePerformanceOpensAtTheFirstWait) {
  // A device with a buffer of its own opens once the first notes are queued: they are in its
  // first block, not behind the silence it would have buffered while a SoundFont loaded.
  for (const int block : {64, 1024}) {
    Device device({.block = block});
    LiveTimeline timeline(kRate, device);
    device.Bind(timeline);
    device.StartWithThePerformance(timeline);
    StandInSynth synth;
    timeline.Attach(&synth);
    for (int i = 0; i < 30; ++i) device.Pause();
    timeline.Send(0xC0, 16, 0);
    const std::int64_t on = timeline.Send(0x90, 60, 100);
    for (int i = 0; i < 30; ++i) device.Pause();
    EXPECT_EQ(device.Starts(), 0) << "blocks of " << block << ": opened before the first wait";
    ASSERT_EQ(timeline.AdvanceTo(on + 4801), LiveTimeline::Wait::Reached);
    timeline.Send(0x80, 60, 0);
    ASSERT_EQ(timeline.RingOut(-90, 0.01, 1), LiveTimeline::Wait::Reached);
    EXPECT_EQ(device.Starts(), 1) << "blocks of " << block;
    const auto heard = Sounding(device.Output());
    ASSERT_EQ(heard.size(), 1u) << "blocks of " << block;
    EXPECT_EQ(heard[0].on, 0) << "blocks of " << block;
    EXPECT_EQ(heard[0].off - heard[0].on, 4801) << "blocks of " << block;
  }
  {
    // A driver that cannot open fails the wait with its reason, and every wait after it.
    Device device({});
    LiveTimeline timeline(kRate, device);
    device.Bind(timeline);
    device.StartWithThePerformance(timeline, "Connection refused");
    StandInSynth synth;
    timeline.Attach(&synth);
    timeline.Send(0x90, 60, 100);
    EXPECT_EQ(timeline.AdvanceTo(kRate), LiveTimeline::Wait::Failed);
    EXPECT_EQ(timeline.Fault(), "Connection refused");
    EXPECT_EQ(timeline.RingOut(-90, 0.1, 10), LiveTimeline::Wait::Failed);
    EXPECT_EQ(device.Starts(), 1);
  }
  {
    // Initialize and DeActivate with nothing played: no stream is opened to ring out nothing.
    Device device({});
    LiveTimeline timeline(kRate, device);
    device.Bind(timeline);
    device.StartWithThePerformance(timeline);
    StandInSynth synth;
    timeline.Attach(&synth);
    EXPECT_EQ(timeline.RingOut(-90, 0.1, 10), LiveTimeline::Wait::Reached);
    timeline.Attach(nullptr);
    timeline.Silence();
    EXPECT_EQ(device.Starts(), 0);
    EXPECT_EQ(device.Elapsed(), Clock::duration::zero()) << "something waited";
  }
}

TEST(LiveTimelineTest, ASynthesizerAttachedRendersFromTheTimelinesFrame) {
  // As offline, where a port opened renders from the frame at which it opened: its first message
  // meets it as many frames in, with its chorus at the same phase.
  for (const int block : {64, 256, 1024}) {
    Device device({.block = block});
    LiveTimeline timeline(kRate, device);
    device.Bind(timeline);
    StandInSynth first;
    timeline.Attach(&first);
    ASSERT_EQ(timeline.AdvanceTo(kRate / 2 + 77), LiveTimeline::Wait::Reached);
    StandInSynth second;
    const std::int64_t opened = timeline.Position();
    timeline.Attach(&second);
    ASSERT_EQ(timeline.AdvanceTo(opened + 1000), LiveTimeline::Wait::Reached);
    const std::int64_t message = timeline.Send(0xC0, 16, 0);
    ASSERT_EQ(timeline.AdvanceTo(message + kRate / 10), LiveTimeline::Wait::Reached);
    EXPECT_EQ(second.FramesBeforeFirstMessage(), message - opened) << "blocks of " << block;
    // After silence, the next one takes over with its first message, however long the stream
    // ran on meanwhile (the control's thread busy loading a SoundFont).
    timeline.Attach(nullptr);
    for (int i = 0; i < 30; ++i) device.Pause();
    StandInSynth third;
    timeline.Attach(&third);
    for (int i = 0; i < 30; ++i) device.Pause();
    timeline.Send(0xC0, 16, 0);
    ASSERT_EQ(timeline.AdvanceTo(timeline.Position() + kRate / 10), LiveTimeline::Wait::Reached);
    EXPECT_EQ(third.FramesBeforeFirstMessage(), 0) << "blocks of " << block;
  }
}

TEST(LiveTimelineTest, AStreamThatStallsOrNeverStartsFailsByItsRule) {
  struct Case {
    const char* name;
    Schedule schedule;
    const char* fault;
    // How long after its last block (or the start) the device has stayed silent when the wait
    // fails: the rule's limit, and at most a pause more.
    std::chrono::milliseconds limit;
  };
  const Case cases[] = {
      {"a stream that stops after half a second",
       {.stallAtFrame = kRate / 2},
       "the sound server stopped taking audio",
       1000ms},
      {"a stream that never starts",
       {.startAt = std::chrono::hours(1)},
       "the sound server did not start the stream",
       3000ms},
      {"a stream that stops before it has played a quarter of a second",
       {.stallAtFrame = kRate / 8},
       "the sound server did not start the stream",
       3000ms},
  };
  for (const auto& c : cases) {
    Device device(c.schedule);
    LiveTimeline timeline(kRate, device);
    device.Bind(timeline);
    StandInSynth synth;
    timeline.Attach(&synth);
    timeline.Send(0x90, 60, 100);
    EXPECT_EQ(timeline.AdvanceTo(10 * kRate), LiveTimeline::Wait::Failed) << c.name;
    EXPECT_EQ(timeline.Fault(), c.fault) << c.name;
    const auto silent =
        device.Now() - (device.Output().empty() ? Clock::time_point() : device.LastBlock());
    EXPECT_GT(silent, c.limit) << c.name;
    EXPECT_LE(silent, c.limit + 2ms) << c.name;
    // Every wait after a fault ends at once.
    EXPECT_EQ(timeline.RingOut(-90, 0.1, 10), LiveTimeline::Wait::Failed) << c.name;
  }
}

TEST(LiveTimelineTest, ASignalUnderANoteFadesItOutAndEndsTheWait) {
  Device device({});
  LiveTimeline timeline(kRate, device);
  device.Bind(timeline);
  bool signalled = false;
  timeline.SetStop([&] {
    // The signal comes half a second into the performance.
    if (device.Elapsed() >= 500ms) signalled = true;
    return signalled;
  });
  StandInSynth synth;
  timeline.Attach(&synth);
  timeline.Send(0x90, 60, 100);
  EXPECT_EQ(timeline.AdvanceTo(3 * kRate), LiveTimeline::Wait::Stopped);
  timeline.Silence();
  const auto& out = device.Output();
  // The fade: from the first frame below the note's level, 5 ms falling straight to silence,
  // and silence after.
  std::size_t start = 0;
  while (start < out.size() && (out[start] == 0.0f || out[start] == kLevel)) ++start;
  ASSERT_LT(start, out.size()) << "no fade";
  const double fadeFrames = 0.005 * kRate;
  ASSERT_GE(out.size(), start + static_cast<std::size_t>(fadeFrames) + 1) << "the fade not taken";
  for (std::size_t k = start - 1; k < start + static_cast<std::size_t>(fadeFrames); ++k) {
    const double gain = 1.0 - static_cast<double>(k - (start - 1)) / fadeFrames;
    EXPECT_NEAR(out[k], kLevel * gain, 1e-6) << "fade frame " << k - start + 1;
  }
  for (std::size_t k = start + static_cast<std::size_t>(fadeFrames); k < out.size(); ++k) {
    ASSERT_EQ(out[k], 0.0f) << "sound after the fade at frame " << k;
  }
}

TEST(LiveTimelineTest, RingOutWaitsForSilenceOrItsLimit) {
  struct Case {
    const char* name;
    double release;  // the stand-in's decay a frame after the note-off; 1 never decays
    double maxSeconds;
  };
  const Case cases[] = {
      {"a release that falls silent", 0.999, 10},
      {"no release at all", 0, 10},
      {"a sound that never falls silent, held to the limit", 1.0, 0.5},
  };
  const double silenceDbfs = -90, silenceSeconds = 0.1;
  const double threshold = std::pow(10.0, silenceDbfs / 20);
  for (const auto& c : cases) {
    Device device({});
    LiveTimeline timeline(kRate, device);
    device.Bind(timeline);
    StandInSynth synth(c.release);
    timeline.Attach(&synth);
    timeline.Send(0x90, 60, 100);
    ASSERT_EQ(timeline.AdvanceTo(kRate / 4), LiveTimeline::Wait::Reached);
    const std::int64_t off = timeline.AllNotesOff();
    ASSERT_EQ(timeline.RingOut(silenceDbfs, silenceSeconds, c.maxSeconds),
              LiveTimeline::Wait::Reached)
        << c.name;
    const auto& out = device.Output();
    const std::int64_t end = timeline.Rendered();
    ASSERT_LE(end, static_cast<std::int64_t>(out.size())) << c.name;
    std::int64_t lastLoud = off - 1;
    for (std::int64_t k = off; k < end; ++k) {
      if (std::fabs(out[static_cast<std::size_t>(k)]) >= threshold) lastLoud = k;
    }
    const auto quiet = static_cast<std::int64_t>(silenceSeconds * kRate);
    const auto cap = static_cast<std::int64_t>(c.maxSeconds * kRate);
    if (c.release < 1.0) {
      // Quiet for the whole stretch, and not a block longer than it takes to see that.
      EXPECT_GE(end - (lastLoud + 1), quiet) << c.name;
      EXPECT_LT(end - (lastLoud + 1), quiet + 256) << c.name;
    } else {
      EXPECT_GE(end - off, cap) << c.name;
      EXPECT_LT(end - off, cap + 256) << c.name;
    }
  }
}

}  // namespace
}  // namespace corvanta
