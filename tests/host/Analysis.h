// Listening by numbers: Goertzel magnitudes, a fundamental finder, spectral centroid and channel
// energies over rendered 16-bit stereo audio, and a reader of Standard MIDI Files.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "midi/native/MidiFile.h"

namespace corvanta::testing {

// The mono mix of frames [first, first + count), Hann-windowed.
inline std::vector<double> WindowedMix(const std::vector<std::int16_t>& stereo, std::size_t first,
                                       std::size_t count) {
  std::vector<double> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) /
                                          static_cast<double>(count - 1));
    out[i] = w * (stereo[2 * (first + i)] + stereo[2 * (first + i) + 1]);
  }
  return out;
}

inline double Magnitude(const std::vector<double>& x, double frequency, double rate) {
  const double k = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
  double s1 = 0, s2 = 0;
  for (const double v : x) {
    const double s0 = v + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2));
}

struct Spectrum {
  double low, step;
  std::vector<double> magnitudes;
  double Frequency(std::size_t i) const { return low + step * static_cast<double>(i); }
};

inline Spectrum Sweep(const std::vector<double>& x, double rate, double low, double high,
                      double step) {
  Spectrum s{low, step, {}};
  for (double f = low; f <= high; f += step) s.magnitudes.push_back(Magnitude(x, f, rate));
  return s;
}

// The lowest peak that reaches a quarter of the strongest: the fundamental of a pitched note,
// refined between grid points by a parabola.
inline double Fundamental(const Spectrum& s) {
  double strongest = 0;
  for (const double m : s.magnitudes) strongest = std::max(strongest, m);
  const auto& m = s.magnitudes;
  for (std::size_t i = 1; i + 1 < m.size(); ++i) {
    if (m[i] >= 0.25 * strongest && m[i] >= m[i - 1] && m[i] >= m[i + 1]) {
      const double denominator = m[i - 1] - 2 * m[i] + m[i + 1];
      const double offset = denominator == 0 ? 0 : 0.5 * (m[i - 1] - m[i + 1]) / denominator;
      return s.Frequency(i) + offset * s.step;
    }
  }
  return 0;
}

inline double Centroid(const Spectrum& s) {
  double weighted = 0, total = 0;
  for (std::size_t i = 0; i < s.magnitudes.size(); ++i) {
    weighted += s.Frequency(i) * s.magnitudes[i];
    total += s.magnitudes[i];
  }
  return total == 0 ? 0 : weighted / total;
}

// Sum of squares of the left and the right channel.
inline std::pair<double, double> ChannelEnergies(const std::vector<std::int16_t>& stereo) {
  double left = 0, right = 0;
  for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
    left += double(stereo[i]) * stereo[i];
    right += double(stereo[i + 1]) * stereo[i + 1];
  }
  return {left, right};
}

struct ParsedMidiFile {
  int format = -1, tracks = -1, division = -1;
  long tempo = -1;
  std::vector<TimedMessage> messages;  // frame = absolute tick
  std::int64_t endTick = -1;
  std::string error;
};

// Reads format, division, tempo, channel messages with absolute ticks and the end of track.
inline ParsedMidiFile ReadMidiFile(const std::vector<std::uint8_t>& b) {
  ParsedMidiFile f;
  std::size_t i = 0;
  const auto be = [&](int n) {
    long v = 0;
    for (int k = 0; k < n; ++k) v = v * 256 + b.at(i++);
    return v;
  };
  const auto vlq = [&] {
    long v = 0;
    for (;;) {
      const auto c = b.at(i++);
      v = v * 128 + (c & 0x7F);
      if (!(c & 0x80)) return v;
    }
  };
  try {
    if (std::string(b.begin(), b.begin() + 4) != "MThd") return f.error = "no MThd", f;
    i = 4;
    if (be(4) != 6) return f.error = "header length", f;
    f.format = int(be(2));
    f.tracks = int(be(2));
    f.division = int(be(2));
    if (std::string(b.begin() + 14, b.begin() + 18) != "MTrk") return f.error = "no MTrk", f;
    i = 18;
    const auto length = std::size_t(be(4));
    const std::size_t end = i + length;
    if (end != b.size()) return f.error = "track length", f;
    std::int64_t tick = 0;
    while (i < end) {
      tick += vlq();
      const int status = b.at(i++);
      if (status == 0xFF) {
        const int type = b.at(i++);
        const long length = vlq();
        if (type == 0x51)
          f.tempo = be(3);
        else if (type == 0x2F)
          f.endTick = tick, i += std::size_t(length);
        else
          i += std::size_t(length);
      } else if (status >= 0x80 && status < 0xF0) {
        const bool two = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0;
        TimedMessage m{tick, {std::uint8_t(status), b.at(i++)}};
        if (!two) m.bytes.push_back(b.at(i++));
        f.messages.push_back(m);
      } else {
        return f.error = "unexpected status " + std::to_string(status), f;
      }
    }
  } catch (const std::out_of_range&) {
    f.error = "truncated";
  }
  return f;
}

struct ParsedWav {
  int channels = -1, rate = -1, bits = -1;
  std::uint32_t riffBytes = 0, dataBytes = 0;
  // The samples that follow the header, as many as there are.
  std::vector<std::int16_t> samples;
  std::string error;
  // The sizes of a stream of unknown length, as sox writes them on a pipe.
  bool UnknownLength() const { return dataBytes == 0x7FFFF000 && riffBytes == dataBytes + 36; }
};

// Reads the canonical 44-byte PCM header and the samples after it. A complete file's sizes
// must match what follows; a stream's are the unknown-length form.
inline ParsedWav ReadWav(const std::vector<std::uint8_t>& b) {
  ParsedWav w;
  const auto le = [&](std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int k = n - 1; k >= 0; --k) v = v * 256 + b[at + std::size_t(k)];
    return v;
  };
  if (b.size() < 44) return w.error = "shorter than a header", w;
  if (std::string(b.begin(), b.begin() + 4) != "RIFF" ||
      std::string(b.begin() + 8, b.begin() + 16) != "WAVEfmt " ||
      std::string(b.begin() + 36, b.begin() + 40) != "data") {
    return w.error = "not a canonical WAV header", w;
  }
  if (le(16, 4) != 16 || le(20, 2) != 1) return w.error = "not PCM", w;
  w.channels = int(le(22, 2));
  w.rate = int(le(24, 4));
  w.bits = int(le(34, 2));
  if (le(28, 4) != std::uint32_t(w.rate * w.channels * w.bits / 8) ||
      le(32, 2) != std::uint32_t(w.channels * w.bits / 8)) {
    return w.error = "byte rate or block size", w;
  }
  w.riffBytes = le(4, 4);
  w.dataBytes = le(40, 4);
  const std::size_t data = b.size() - 44;
  if (!w.UnknownLength() && (w.dataBytes != data || w.riffBytes != 36 + data)) {
    return w.error = "sizes " + std::to_string(w.dataBytes) + " and " +
                     std::to_string(w.riffBytes) + " for " + std::to_string(data) +
                     " bytes of data",
           w;
  }
  for (std::size_t i = 44; i + 1 < b.size(); i += 2) {
    w.samples.push_back(std::int16_t(b[i] | (b[i + 1] << 8)));
  }
  return w;
}

// The last frame with a sample at or above -90 dBFS (beyond the dither's -1, 0 and 1), or -1.
inline std::ptrdiff_t LastAudibleFrame(const std::vector<std::int16_t>& stereo) {
  for (std::size_t i = stereo.size(); i-- > 0;) {
    if (std::abs(int(stereo[i])) > 1) return std::ptrdiff_t(i / 2);
  }
  return -1;
}

}  // namespace corvanta::testing
