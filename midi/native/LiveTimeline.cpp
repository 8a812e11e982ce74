// The timeline of live playing.
#include "midi/native/LiveTimeline.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

namespace corvanta {
namespace {

// The smallest block the lead counts on before the device has shown its own.
constexpr int kMinBlock = 256;

}  // namespace

std::chrono::steady_clock::time_point SteadyTimelineClock::Now() {
  return std::chrono::steady_clock::now();
}

void SteadyTimelineClock::Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

LiveTimeline::LiveTimeline(int rate, TimelineClock& clock, TimelineRules rules)
    : rate_(rate), clock_(clock), rules_(rules) {}

void LiveTimeline::Render(int frames, float* left, float* right) {
  entered_.fetch_add(1, std::memory_order_seq_cst);
  std::fill(left, left + frames, 0.0f);
  std::fill(right, right + frames, 0.0f);
  // A hand-over that could not wait for its frame (the stream had stalled) takes effect now.
  if (forced_.load(std::memory_order_seq_cst)) current_ = synth_.load(std::memory_order_seq_cst);
  const std::int64_t first = rendered_.load(std::memory_order_relaxed);
  const bool faded = faded_.load(std::memory_order_acquire);
  int done = 0;
  while (done < frames) {
    const TimelineEvent* e = events_.Peek();
    while (e != nullptr && e->frame <= first + done) {
      if (e->status == kHandOver) {
        current_ = synth_.load(std::memory_order_seq_cst);
        handedOverAt_.store(first + done, std::memory_order_relaxed);
        handedOver_.fetch_add(1, std::memory_order_release);
      } else if (current_ != nullptr) {
        current_->Apply(e->status, e->data1, e->data2);
      }
      events_.Pop();
      e = events_.Peek();
    }
    int chunk = frames - done;
    if (e != nullptr)
      chunk = static_cast<int>(std::min<std::int64_t>(chunk, e->frame - first - done));
    if (current_ != nullptr && !faded) current_->Render(chunk, left, right, done);
    done += chunk;
  }
  if (fading_.load(std::memory_order_acquire)) {
    const double fadeFrames = std::max(1.0, rules_.fadeSeconds * rate_);
    for (int k = 0; k < frames; ++k) {
      const double gain = std::max(0.0, 1.0 - static_cast<double>(fadePosition_++) / fadeFrames);
      left[k] = static_cast<float>(left[k] * gain);
      right[k] = static_cast<float>(right[k] * gain);
    }
    if (static_cast<double>(fadePosition_) >= fadeFrames) {
      faded_.store(true, std::memory_order_release);
    }
  }
  const float threshold = threshold_.load(std::memory_order_acquire);
  if (threshold > 0) {
    for (int k = frames - 1; k >= 0; --k) {
      if (std::fabs(left[k]) >= threshold || std::fabs(right[k]) >= threshold) {
        lastLoud_.store(first + k, std::memory_order_release);
        break;
      }
    }
  }
  if (frames > largestBlock_.load(std::memory_order_relaxed)) {
    largestBlock_.store(frames, std::memory_order_release);
  }
  rendered_.store(first + frames, std::memory_order_release);
  left_.fetch_add(1, std::memory_order_seq_cst);
}

void LiveTimeline::Attach(BlockSynth* synth) {
  synth_.store(synth, std::memory_order_seq_cst);
  // After silence the new synthesizer takes over where the control next moves the timeline (its
  // first message, or the start of a hold), as offline it renders from the frame at which the
  // port opened: its first message then meets it as many frames into its own, with its chorus
  // at the same phase, so that the recording is the render sample for sample. Live the stream
  // runs on meanwhile (a SoundFont loads); offline no frame passes.
  const bool replacing = attached_ != nullptr;
  attached_ = synth;
  if (!replacing) {
    handOverPending_ = true;
    return;
  }
  // One that never took over (nothing was sent to it) is not in the callback's hands: the next
  // takes its place without a wait, and a stream not yet started stays so.
  if (handOverPending_ && !forced_.load(std::memory_order_seq_cst)) {
    handOverPending_ = synth != nullptr;
    return;
  }
  HandOver();
}

void LiveTimeline::Open() {
  openingFrom_ = Position();
  opened_ = true;
  handOverPending_ = false;
  ++handOversSent_;
  opening_[0] = TimelineEvent{kAtNextBlock, kHandOver, 0, 0};
  openingCount_ = 1;
}

LiveTimeline::Wait LiveTimeline::Place() {
  if (openingCount_ == 0) return Wait::Reached;
  Wait wait = WaitFor([&] { return events_.PushAll(opening_.data(), openingCount_); });
  openingCount_ = 0;
  if (wait != Wait::Reached) return wait;
  const std::uint64_t handOvers = handOversSent_;
  wait = WaitFor([&] { return handedOver_.load(std::memory_order_acquire) >= handOvers; });
  if (wait == Wait::Reached) {
    timeline_ = std::max(timeline_, handedOverAt_.load(std::memory_order_relaxed));
    openingAt_ = timeline_;
  }
  return wait;
}

void LiveTimeline::HandOver() {
  Place();
  opened_ = false;
  handOverPending_ = false;
  const std::uint64_t handOvers = ++handOversSent_;
  Push(kHandOver, 0, 0);
  if (WaitFor([&] { return handedOver_.load(std::memory_order_acquire) >= handOvers; }) ==
      Wait::Reached) {
    return;
  }
  // A stream that has stalled or been stopped: the callback takes the new one at its next
  // block, and every block begun before has ended once as many have left as had entered (the
  // callback runs one block at a time). One that never runs again is no wait.
  forced_.store(true, std::memory_order_seq_cst);
  const std::uint64_t entered = entered_.load(std::memory_order_seq_cst);
  const auto until = clock_.Now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(rules_.stallSeconds));
  while (left_.load(std::memory_order_seq_cst) < entered && clock_.Now() < until) clock_.Pause();
}

std::int64_t LiveTimeline::Block() const {
  return std::max(largestBlock_.load(std::memory_order_acquire), kMinBlock);
}

std::int64_t LiveTimeline::Lead() const {
  // A wait ends 10 ms and two blocks before its frame, so that the messages that follow it are
  // queued before their frame is rendered even when this thread wakes late.
  return rate_ / 100 + 2 * Block();
}

std::int64_t LiveTimeline::Timeline() {
  opened_ = false;
  return Next();
}

std::int64_t LiveTimeline::Next() {
  Place();
  // Never behind the block being rendered: a message is applied at its own frame or, when this
  // thread was held up for longer than the lead, as soon as it can be.
  timeline_ = std::max(timeline_, Rendered() + Block());
  return timeline_;
}

std::int64_t LiveTimeline::Position() const {
  if (opened_) return openingFrom_;
  return std::max(timeline_, Rendered());
}

std::int64_t LiveTimeline::Send(int status, int data1, int data2) {
  sent_ = true;
  if (handOverPending_) Open();
  if (openingCount_ == opening_.size()) Place();
  if (openingCount_ > 0) {
    opening_[openingCount_++] = TimelineEvent{kAtNextBlock, status, data1, data2};
    return openingFrom_;
  }
  const std::int64_t frame = Push(status, data1, data2);
  // Until the control's first wait its clock counts from where the opening began.
  return opened_ ? frame - (openingAt_ - openingFrom_) : frame;
}

std::int64_t LiveTimeline::Push(int status, int data1, int data2) {
  const TimelineEvent event{Next(), status, data1, data2};
  // The ring holds seconds of messages: one that stays full belongs to a stream that has
  // stalled, and the wait ends with the fault.
  WaitFor([&] { return events_.Push(event); });
  return event.frame;
}

LiveTimeline::Wait LiveTimeline::WaitFor(const std::function<bool()>& done) {
  if (done()) return Wait::Reached;
  if (start_) {
    const std::string why = std::exchange(start_, nullptr)();
    if (!why.empty()) {
      Fail(why);
      return Wait::Failed;
    }
  }
  std::int64_t seen = Rendered();
  auto changed = clock_.Now();
  for (;;) {
    if (done()) return Wait::Reached;
    if (stop_ && stop_()) {
      fading_.store(true, std::memory_order_release);
      return Wait::Stopped;
    }
    if (failed_.load(std::memory_order_acquire)) return Wait::Failed;
    const std::int64_t now = Rendered();
    const auto clock = clock_.Now();
    if (now != seen) {
      seen = now;
      changed = clock;
    } else {
      // A stream that has not yet played a quarter of a second may still be starting.
      const bool started = now >= rate_ / 4;
      const double limit = started ? rules_.stallSeconds : rules_.startSeconds;
      if (std::chrono::duration<double>(clock - changed).count() > limit) {
        Fail(started ? "the sound server stopped taking audio"
                     : "the sound server did not start the stream");
        return Wait::Failed;
      }
    }
    clock_.Pause();
  }
}

LiveTimeline::Wait LiveTimeline::AdvanceTo(std::int64_t frame) {
  if (handOverPending_) Open();
  if (opened_) {
    opened_ = false;
    if (const Wait placed = Place(); placed != Wait::Reached) return placed;
    frame += openingAt_ - openingFrom_;
  }
  const Wait wait = WaitFor([&] { return Rendered() + Lead() >= frame; });
  if (wait == Wait::Reached) timeline_ = std::max(timeline_, frame);
  return wait;
}

LiveTimeline::Wait LiveTimeline::RingOut(double silenceDbfs, double silenceSeconds,
                                         double maxSeconds) {
  // Nothing ever sent to a stream not yet started has nothing to ring out.
  if (start_ && !sent_) return Wait::Reached;
  const std::int64_t from = Timeline();
  const auto quiet = static_cast<std::int64_t>(std::llround(silenceSeconds * rate_));
  const auto cap = static_cast<std::int64_t>(std::llround(maxSeconds * rate_));
  lastLoud_.store(-1, std::memory_order_release);
  threshold_.store(static_cast<float>(std::pow(10.0, silenceDbfs / 20)), std::memory_order_release);
  const Wait wait = WaitFor([&] {
    const std::int64_t rendered = Rendered();
    const std::int64_t quietFrom = std::max(lastLoud_.load(std::memory_order_acquire) + 1, from);
    return rendered - quietFrom >= quiet || rendered - from >= cap;
  });
  threshold_.store(0, std::memory_order_release);
  if (wait == Wait::Reached) timeline_ = std::max(timeline_, Rendered());
  return wait;
}

void LiveTimeline::Silence() {
  fading_.store(true, std::memory_order_release);
  if (start_) return;
  const auto until = clock_.Now() + std::chrono::milliseconds(30);
  while (!faded_.load(std::memory_order_acquire) && !failed_.load(std::memory_order_acquire) &&
         clock_.Now() < until) {
    clock_.Pause();
  }
}

void LiveTimeline::Fail(const std::string& why) {
  {
    std::lock_guard lock(faultMutex_);
    if (fault_.empty()) fault_ = why;
  }
  failed_.store(true, std::memory_order_release);
}

std::string LiveTimeline::Fault() const {
  std::lock_guard lock(faultMutex_);
  return fault_;
}

}  // namespace corvanta
