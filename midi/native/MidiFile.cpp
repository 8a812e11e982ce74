// The Standard MIDI File writer.
#include "midi/native/MidiFile.h"

#include <stdexcept>

namespace corvanta {
namespace {

void PutBe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Variable-length quantity: seven bits a byte, most significant first, the top bit set on every
// byte but the last. A delta beyond its 28-bit range is split by the caller.
void PutVlq(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::uint8_t groups[4];
  int count = 0;
  do {
    groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (count > 1) out.push_back(static_cast<std::uint8_t>(groups[--count] | 0x80));
  out.push_back(groups[0]);
}

constexpr std::uint32_t kMaxVlq = 0x0FFFFFFF;

// A delta longer than a VLQ holds (about 1.7 hours at 44.1 kHz) is bridged by empty text events.
void PutDelta(std::vector<std::uint8_t>& track, std::int64_t delta) {
  while (delta > kMaxVlq) {
    PutVlq(track, kMaxVlq);
    track.insert(track.end(), {0xFF, 0x01, 0x00});
    delta -= kMaxVlq;
  }
  PutVlq(track, static_cast<std::uint32_t>(delta));
}

}  // namespace

std::uint16_t MidiFileDivision(int sampleRate) {
  if (sampleRate <= 0 || sampleRate % 2 != 0 || sampleRate > 65534) {
    throw std::invalid_argument("sample rate without a whole-sample MIDI division");
  }
  return static_cast<std::uint16_t>(sampleRate / 2);
}

std::vector<std::uint8_t> StandardMidiFile(const Performance& performance, int sampleRate) {
  const std::uint16_t division = MidiFileDivision(sampleRate);

  std::vector<std::uint8_t> track;
  PutVlq(track, 0);
  track.insert(track.end(), {0xFF, 0x51, 0x03});
  PutBe(track, kMidiFileTempo, 3);
  std::int64_t last = 0;
  for (const auto& message : performance.messages) {
    const std::int64_t frame = std::max(message.frame, last);
    PutDelta(track, frame - last);
    track.insert(track.end(), message.bytes.begin(), message.bytes.end());
    last = frame;
  }
  PutDelta(track, std::max(performance.endFrame, last) - last);
  track.insert(track.end(), {0xFF, 0x2F, 0x00});

  std::vector<std::uint8_t> file;
  file.insert(file.end(), {'M', 'T', 'h', 'd'});
  PutBe(file, 6, 4);
  PutBe(file, 0, 2);  // format 0
  PutBe(file, 1, 2);  // one track
  PutBe(file, division, 2);
  file.insert(file.end(), {'M', 'T', 'r', 'k'});
  PutBe(file, static_cast<std::uint32_t>(track.size()), 4);
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

}  // namespace corvanta
