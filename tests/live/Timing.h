// Timing of a live recording against the offline render of the same performance: each event of
// the performance (from the offline MIDI file) is found in the recording by the shape of the
// sound's envelope around it, so a note's length is measured in recorded frames, whatever the
// machine's clock or load did.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "host/Analysis.h"
#include "midi/native/MidiFile.h"

namespace corvanta::testing {

inline std::vector<double> ToDouble(const std::vector<std::int16_t>& samples) {
  return {samples.begin(), samples.end()};
}

// The mono mix of interleaved stereo.
inline std::vector<double> MonoMix(const std::vector<std::int16_t>& stereo) {
  std::vector<double> mono(stereo.size() / 2);
  for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5 * (stereo[2 * i] + stereo[2 * i + 1]);
  return mono;
}

// Where the server had nothing of the stream to play: runs of exact zeros with sound on both
// sides, as frame ranges. A server on a loaded machine drops out now and then for a millisecond
// or a few (FluidSynth's own player as well); what it then plays is no longer the command's
// timing.
inline std::vector<std::pair<std::size_t, std::size_t>> Dropouts(const std::vector<double>& x) {
  constexpr std::size_t kShortest = 16;
  constexpr double kSound = 200;
  const auto loud = [&](std::size_t from, std::size_t to) {
    double peak = 0;
    for (std::size_t k = from; k < to && k < x.size(); ++k) peak = std::max(peak, std::fabs(x[k]));
    return peak > kSound;
  };
  std::vector<std::pair<std::size_t, std::size_t>> found;
  for (std::size_t i = 0; i < x.size();) {
    std::size_t end = i;
    while (end < x.size() && x[end] == 0) ++end;
    if (end - i >= kShortest && i >= 8 && loud(i - 8, i) && loud(end, end + 8)) {
      found.emplace_back(i, end);
    }
    i = end > i ? end : i + 1;
  }
  return found;
}

// The RMS level over 2 ms, every kHop frames.
inline constexpr int kHop = 12;

inline std::vector<double> Envelope(const std::vector<double>& x, int rate) {
  const auto window = static_cast<std::size_t>(rate / 500);
  std::vector<double> prefix(x.size() + 1, 0);
  for (std::size_t i = 0; i < x.size(); ++i) prefix[i + 1] = prefix[i] + x[i] * x[i];
  std::vector<double> env;
  for (std::size_t i = 0; i + window <= x.size(); i += kHop) {
    env.push_back(std::sqrt((prefix[i + window] - prefix[i]) / static_cast<double>(window)));
  }
  return env;
}

// The first frame at which the envelope reaches a tenth of its largest value.
inline double FirstSound(const std::vector<double>& env) {
  const double top = *std::max_element(env.begin(), env.end());
  for (std::size_t i = 0; i < env.size(); ++i) {
    if (env[i] >= 0.1 * top) return static_cast<double>(i * kHop);
  }
  return -1;
}

// Where the sound around frame `at` of the reference shows in the recording, searched within
// `search` frames of `guess`: the lag of the best normalized correlation of the envelopes over
// 10 ms before to 60 ms after the event.
inline double Locate(const std::vector<double>& refEnv, const std::vector<double>& recEnv,
                     double at, double guess, double search, int rate) {
  // The first event may have no sound before it.
  const auto before = std::min(static_cast<std::ptrdiff_t>(0.010 * rate / kHop),
                               static_cast<std::ptrdiff_t>(at / kHop));
  const auto after = static_cast<std::ptrdiff_t>(0.060 * rate / kHop);
  const auto r0 = static_cast<std::ptrdiff_t>(std::lround(at / kHop)) - before;
  const auto lags = static_cast<std::ptrdiff_t>(search / kHop);
  const auto g0 = static_cast<std::ptrdiff_t>(std::lround(guess / kHop)) - before;
  const std::ptrdiff_t n = before + after;
  double best = -2;
  std::ptrdiff_t bestLag = 0;
  for (std::ptrdiff_t lag = -lags; lag <= lags; ++lag) {
    const std::ptrdiff_t c0 = g0 + lag;
    if (r0 < 0 || c0 < 0 || r0 + n > std::ssize(refEnv) || c0 + n > std::ssize(recEnv)) continue;
    double ma = 0, mb = 0;
    for (std::ptrdiff_t k = 0; k < n; ++k) ma += refEnv[r0 + k], mb += recEnv[c0 + k];
    ma /= static_cast<double>(n), mb /= static_cast<double>(n);
    double ab = 0, aa = 0, bb = 0;
    for (std::ptrdiff_t k = 0; k < n; ++k) {
      const double a = refEnv[r0 + k] - ma, b = recEnv[c0 + k] - mb;
      ab += a * b, aa += a * a, bb += b * b;
    }
    const double r = aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : -1;
    if (r > best) best = r, bestLag = lag;
  }
  return guess + static_cast<double>(bestLag * kHop);
}

// Where the sound around frame `at` of the reference shows in the recording, searched within
// `search` frames of `guess`, to the frame: the lag of the best normalized correlation of the
// waveforms from 3 ms before to 20 ms after the event. For a server that plays every frame it is
// given (JACK), where the recording is the render shifted.
inline double LocateWaveform(const std::vector<double>& ref, const std::vector<double>& rec,
                             std::int64_t at, double guess, std::int64_t search, int rate) {
  const std::int64_t before = std::min<std::int64_t>(3 * rate / 1000, at);
  const std::int64_t n = before + 20 * rate / 1000;
  const std::int64_t r0 = at - before;
  const auto g0 = static_cast<std::int64_t>(std::llround(guess)) - before;
  if (r0 + n > std::ssize(ref)) return guess;
  double aa = 0;
  for (std::int64_t k = 0; k < n; ++k) aa += ref[r0 + k] * ref[r0 + k];
  double best = -2;
  std::int64_t bestLag = 0;
  for (std::int64_t lag = -search; lag <= search; ++lag) {
    const std::int64_t c0 = g0 + lag;
    if (c0 < 0 || c0 + n > std::ssize(rec)) continue;
    double ab = 0, bb = 0;
    for (std::int64_t k = 0; k < n; ++k)
      ab += ref[r0 + k] * rec[c0 + k], bb += rec[c0 + k] * rec[c0 + k];
    const double r = aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : -1;
    if (r > best) best = r, bestLag = lag;
  }
  return guess + static_cast<double>(bestLag);
}

// The fundamental of a mono stretch, searched from low to high Hz.
inline double MonoFundamental(const std::vector<double>& x, std::size_t first, std::size_t count,
                              int rate, double low, double high) {
  std::vector<double> w(count);
  for (std::size_t i = 0; i < count; ++i) {
    w[i] = x[first + i] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) /
                                                static_cast<double>(count - 1)));
  }
  return Fundamental(Sweep(w, rate, low, high, 0.5));
}

// The largest sample in the last `frames` of the recording.
inline double TailPeak(const std::vector<double>& x, std::size_t frames) {
  double peak = 0;
  for (std::size_t i = x.size() > frames ? x.size() - frames : 0; i < x.size(); ++i) {
    peak = std::max(peak, std::fabs(x[i]));
  }
  return peak;
}

// A note of the performance: where it starts and ends in the offline render, and its pitch.
struct Note {
  std::int64_t on, off;
  int pitch;
};

// The notes of an offline MIDI file (a note-off is a note-on with velocity 0).
inline std::vector<Note> NotesOf(const ParsedMidiFile& midi) {
  std::vector<Note> notes;
  std::vector<std::int64_t> sounding(128, -1);
  for (const auto& m : midi.messages) {
    if ((m.bytes[0] & 0xF0) != 0x90 || m.bytes[1] > 127) continue;
    if (m.bytes[2] != 0) {
      sounding[m.bytes[1]] = m.frame;
    } else if (sounding[m.bytes[1]] >= 0) {
      notes.push_back({sounding[m.bytes[1]], m.frame, m.bytes[1]});
      sounding[m.bytes[1]] = -1;
    }
  }
  return notes;
}

// Each note as the recording has it: its start and end in recorded frames, how much longer it
// is than offline, and whether the server dropped out in it (then its length is the server's,
// and spoiledBy says what the server did where it is known).
struct HeardNote {
  double on, off;
  double errorMs;
  bool clean;
  std::string spoiledBy;
};

// Each note found by its waveform (LocateWaveform), for a recording that is the render shifted;
// spoiled(from, to) says what the server did to that stretch of the recording (empty: nothing).
// After a spoiled note the recording may have slipped against the render (a cycle the command
// missed), so the next note is looked for as widely as the first.
template <typename Spoiled>
std::vector<HeardNote> HearNotesExactly(const std::vector<double>& offline,
                                        const std::vector<Note>& notes,
                                        const std::vector<double>& live, int rate,
                                        Spoiled spoiled) {
  std::vector<HeardNote> heard;
  const double refStart = FirstSound(Envelope(offline, rate));
  const double recStart = FirstSound(Envelope(live, rate));
  if (refStart < 0 || recStart < 0 || notes.empty()) return heard;
  // The first sound places the performance within the envelope's hop; each event is then looked
  // for near where the one before it was found, so that no error adds up into the next.
  double last = LocateWaveform(offline, live, notes.front().on,
                               recStart + (static_cast<double>(notes.front().on) - refStart),
                               rate / 50, rate);
  std::int64_t lastAt = notes.front().on;
  bool slipped = false;
  // A note after digital silence (after a ring-out, a port opened again) starts at its first
  // sample that is not zero, in the render and in the recording alike: that places it however
  // long the silence lasted live, and the waveform then only has to settle the frame. (A
  // synthesizer made anew sounds its chorus from another phase than offline, so its waveform
  // alone may match a period away.)
  const auto afterSilence = [&](std::int64_t at, double guess) -> std::optional<double> {
    const std::int64_t quiet = rate / 20;
    if (at < quiet || at >= std::ssize(offline)) return std::nullopt;
    for (std::int64_t k = at - quiet; k < at; ++k) {
      if (offline[k] != 0) return std::nullopt;
    }
    std::int64_t refFirst = at;
    while (refFirst < std::ssize(offline) && offline[refFirst] == 0) ++refFirst;
    // The first sound after a stretch of zeros, from well before the guess.
    std::int64_t zeros = 0;
    for (auto k = std::max<std::int64_t>(0, std::llround(guess) - rate / 2); k < std::ssize(live);
         ++k) {
      if (live[k] == 0) {
        ++zeros;
      } else if (zeros >= quiet) {
        return static_cast<double>(k - (refFirst - at));
      } else {
        zeros = 0;
      }
    }
    return std::nullopt;
  };
  const auto find = [&](std::int64_t at) {
    const double guess = last + static_cast<double>(at - lastAt);
    if (const auto onset = afterSilence(at, guess)) {
      last = LocateWaveform(offline, live, at, *onset, rate / 750, rate);
    } else if (slipped) {
      last = LocateWaveform(offline, live, at, guess, rate / 50, rate);
    } else {
      // Live, the frames between events are those offline: a search of 5 ms shows an error
      // beyond it at its edge, where a wider one could take a period of a sound whose effects
      // run at another phase than offline (a burst of messages split by a block live).
      last = LocateWaveform(offline, live, at, guess, rate / 200, rate);
    }
    slipped = false;
    lastAt = at;
    return last;
  };
  for (const Note& n : notes) {
    const double on = find(n.on);
    const double off = find(n.off);
    const double errorMs = ((off - on) - static_cast<double>(n.off - n.on)) * 1000.0 / rate;
    std::string why = spoiled(on - 0.005 * rate, off + 0.02 * rate);
    slipped = !why.empty();
    heard.push_back({on, off, errorMs, why.empty(), std::move(why)});
  }
  return heard;
}

inline std::vector<HeardNote> HearNotes(const std::vector<double>& offline,
                                        const std::vector<Note>& notes,
                                        const std::vector<double>& live, int rate) {
  std::vector<HeardNote> heard;
  const auto refEnv = Envelope(offline, rate);
  const auto recEnv = Envelope(live, rate);
  const double refStart = FirstSound(refEnv);
  const double recStart = FirstSound(recEnv);
  if (refStart < 0 || recStart < 0) return heard;
  const auto dropouts = Dropouts(live);
  const auto clean = [&](double from, double to) {
    return std::none_of(dropouts.begin(), dropouts.end(), [&](const auto& d) {
      return static_cast<double>(d.second) > from && static_cast<double>(d.first) < to;
    });
  };
  // The first sound places the performance; each event is then looked for near where the one
  // before it was found, so that no error adds up into the next.
  double last = Locate(refEnv, recEnv, refStart, recStart, 0.02 * rate, rate);
  double lastAt = refStart;
  const auto find = [&](std::int64_t at) {
    const auto frame = static_cast<double>(at);
    last = Locate(refEnv, recEnv, frame, last + (frame - lastAt), 0.03 * rate, rate);
    lastAt = frame;
    return last;
  };
  for (const Note& n : notes) {
    const double on = find(n.on);
    const double off = find(n.off);
    const double errorMs = ((off - on) - static_cast<double>(n.off - n.on)) * 1000.0 / rate;
    heard.push_back({on, off, errorMs, clean(on - 0.005 * rate, off + 0.005 * rate), {}});
  }
  return heard;
}

}  // namespace corvanta::testing
