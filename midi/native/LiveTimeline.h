// The timeline of live playing, apart from any driver: the frames the device has taken are the
// clock, and each message is applied at the frame it was given. The driver's callback calls
// Render for every block; the control's thread sends messages and waits on the frames.
//
// Messages cross to the callback through a fixed single-producer, single-consumer ring, and the
// synthesizer is handed over through an atomic pointer: Render takes no lock, allocates nothing
// and never waits. The waits of the control's thread run on an injected clock, so that a test
// can drive Render on a schedule of its own (a late start, a stalled stream, a late thread).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "midi/native/SpscRing.h"

namespace corvanta {

// A message on the timeline; status kAllNotesOff ends every note.
struct TimelineEvent {
  std::int64_t frame = 0;
  int status = 0;
  int data1 = 0;
  int data2 = 0;
};

inline constexpr int kAllNotesOff = -1;
// The synthesizer attached last takes over at this event's frame.
inline constexpr int kHandOver = -2;
// The frame of the messages that start a performance: the first the callback renders after
// they are queued.
inline constexpr std::int64_t kAtNextBlock = -1;

// The synthesizer as the callback drives it.
class BlockSynth {
 public:
  virtual ~BlockSynth() = default;
  // A channel message (status with its channel, two data bytes), or kAllNotesOff.
  virtual void Apply(int status, int data1, int data2) = 0;
  // Renders the next frames into the two channels at offset.
  virtual void Render(int frames, float* left, float* right, int offset) = 0;
};

// The time the control's waits run on.
class TimelineClock {
 public:
  virtual ~TimelineClock() = default;
  virtual std::chrono::steady_clock::time_point Now() = 0;
  // Waits a moment (a millisecond or two) for the callback to render more.
  virtual void Pause() = 0;
};

// The steady clock, and a sleep of a millisecond: the callback cannot wake a thread without a
// lock.
class SteadyTimelineClock final : public TimelineClock {
 public:
  std::chrono::steady_clock::time_point Now() override;
  void Pause() override;
};

struct TimelineRules {
  // A stream may take this long to start (an idle sink, a Bluetooth device waking); once it
  // has taken a quarter of a second of audio, a pause of stallSeconds means the server is gone.
  double startSeconds = 3.0;
  double stallSeconds = 1.0;
  // The fade of a signal: long enough not to click, short enough to end the sound at once.
  double fadeSeconds = 0.005;
};

class LiveTimeline {
 public:
  // How a wait ended.
  enum class Wait { Reached, Stopped, Failed };

  LiveTimeline(int rate, TimelineClock& clock, TimelineRules rules = {});

  // The callback's side: the next block of the stream, with every message due in it applied at
  // its frame. Both channels are written.
  void Render(int frames, float* left, float* right);

  // The control's side, from one thread.
  int Rate() const { return rate_; }
  // The synthesizer the callback renders from now on on the timeline; null for silence.
  // Returns once the callback no longer uses the one before.
  void Attach(BlockSynth* synth);
  // Whatever stop returns true for ends every wait at once and fades the sound out.
  void SetStop(std::function<bool()> stop) { stop_ = std::move(stop); }
  // A stream that is not yet running: start opens it at the first wait that needs the
  // callback, once the messages that begin the performance are queued, so that they are in the
  // stream's first block and not behind a device buffer of silence. It returns why the stream
  // could not start (the wait then fails with that fault), empty when it started.
  void StartWith(std::function<std::string()> start) { start_ = std::move(start); }
  // The timeline's frame, the control's clock: where the stream has passed the frame of the
  // last message or wait, the stream's, so a clock read just after a message does not run
  // ahead of the frame that message was given. Only the waits and messages move the timeline.
  std::int64_t Position() const;
  // A channel message at the timeline's frame, which it returns as Position counts it.
  std::int64_t Send(int status, int data1, int data2);
  // Ends every note at the timeline's frame (their release still sounds).
  std::int64_t AllNotesOff() { return Send(kAllNotesOff, 0, 0); }
  // Moves the timeline to frame, waiting until the stream has taken the audio before it, less
  // the lead that lets the messages after it arrive before their frame.
  Wait AdvanceTo(std::int64_t frame);
  // Waits until the audio from the timeline on has stayed below silenceDbfs for
  // silenceSeconds, for maxSeconds at most (then Reached too).
  Wait RingOut(double silenceDbfs, double silenceSeconds, double maxSeconds);
  // Fades the sound out now, and waits (briefly) until the fade has been rendered.
  void Silence();

  // Any thread: the stream failed (a driver's error); every wait ends.
  void Fail(const std::string& why);
  // Why the stream failed; empty while it plays.
  std::string Fault() const;
  std::int64_t Rendered() const { return rendered_.load(std::memory_order_acquire); }

 private:
  std::int64_t Lead() const;
  // The frame at which a message sent now is heard.
  std::int64_t Timeline();
  // Queues the event that hands the callback the synthesizer attached last, and returns once the
  // callback has taken it.
  void HandOver();
  // Begins the opening with the hand-over of the synthesizer attached after silence.
  void Open();
  std::int64_t Push(int status, int data1, int data2);
  // The frame for a message now, the opening placed.
  std::int64_t Next();
  // Queues the opening, and learns the frame the callback gave it.
  Wait Place();
  std::int64_t Block() const;
  Wait WaitFor(const std::function<bool()>& done);

  const int rate_;
  TimelineClock& clock_;
  const TimelineRules rules_;
  std::function<bool()> stop_;
  std::function<std::string()> start_;
  // Whether anything was sent: a stream not yet started is not started to ring out nothing.
  bool sent_ = false;
  std::int64_t timeline_ = 0;
  BlockSynth* attached_ = nullptr;
  bool handOverPending_ = false;
  // After silence the hand-over and the messages sent with it, up to the control's first wait:
  // queued together at kAtNextBlock, so the first note is heard as soon as the device takes a
  // block, not a block later. Until that wait (opened_) the clock reads openingFrom_, and the
  // wait's frame, counted from there, moves with the frame the opening is given.
  std::array<TimelineEvent, 1024> opening_{};
  std::size_t openingCount_ = 0;
  bool opened_ = false;
  std::int64_t openingFrom_ = 0;
  // The frame the callback gave it.
  std::int64_t openingAt_ = 0;

  // Between the two sides.
  SpscRing<TimelineEvent, 4096> events_;
  std::atomic<BlockSynth*> synth_{nullptr};
  std::uint64_t handOversSent_ = 0;
  std::atomic<std::uint64_t> handedOver_{0};
  // The frame of the last hand-over the callback took; read after handedOver_.
  std::atomic<std::int64_t> handedOverAt_{0};
  std::atomic<bool> forced_{false};
  std::atomic<std::uint64_t> entered_{0};
  std::atomic<std::uint64_t> left_{0};
  std::atomic<std::int64_t> rendered_{0};
  std::atomic<int> largestBlock_{0};
  std::atomic<std::int64_t> lastLoud_{-1};
  std::atomic<float> threshold_{0};
  std::atomic<bool> fading_{false};
  std::atomic<bool> faded_{false};
  // The callback's own.
  BlockSynth* current_ = nullptr;
  std::int64_t fadePosition_ = 0;

  mutable std::mutex faultMutex_;
  std::string fault_;
  std::atomic<bool> failed_{false};
};

}  // namespace corvanta
