// The performance as the synthesizer took it (every MIDI message with the sample at which it
// arrived) and its Standard MIDI File: format 0, one track, one tick per sample.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvanta {

struct TimedMessage {
  std::int64_t frame;
  // Status and data bytes: 2 or 3 for a channel message.
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const TimedMessage&, const TimedMessage&) = default;
};

struct Performance {
  std::vector<TimedMessage> messages;
  // The frame at which the performance ends (the end of the rendered tail).
  std::int64_t endFrame = 0;
};

// 500000 microseconds per quarter note and half the sample rate as the division, so a tick is
// exactly one sample. The rate must be even and at most 65534.
inline constexpr std::uint32_t kMidiFileTempo = 500000;
std::uint16_t MidiFileDivision(int sampleRate);

// The file's bytes: the tempo, the messages with their delta times, the end of the track.
std::vector<std::uint8_t> StandardMidiFile(const Performance& performance, int sampleRate);

}  // namespace corvanta
