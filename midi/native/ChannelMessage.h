// A packed short message read back as a channel message, the one kind a MIDI output takes from
// the control: status with its channel and the data bytes. Shared by the native outputs, so
// each refuses the same messages.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "ground/Arithmetic.h"

namespace corvanta {

struct ChannelMessage {
  int status;
  int data1;
  int data2;
  // Program change and channel pressure carry one data byte.
  bool TwoBytes() const { return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0; }
  std::vector<std::uint8_t> Bytes() const {
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(status),
                                    static_cast<std::uint8_t>(data1)};
    if (!TwoBytes()) bytes.push_back(static_cast<std::uint8_t>(data2));
    return bytes;
  }
};

// The packed layout: status in the lowest byte, the data bytes above it; the top byte is not part
// of a short message. Running status (no status byte), system messages and data bytes above 127
// are no channel message: nullopt.
inline std::optional<ChannelMessage> UnpackChannelMessage(Long message) {
  const auto bits = static_cast<std::uint32_t>(message);
  const ChannelMessage m{static_cast<int>(bits & 0xFF), static_cast<int>((bits >> 8) & 0xFF),
                         static_cast<int>((bits >> 16) & 0xFF)};
  if (m.status < 0x80 || m.status >= 0xF0) return std::nullopt;
  if (m.data1 > 127 || (!m.TwoBytes() && m.data2 > 127)) return std::nullopt;
  return m;
}

// The notes an output has started and not yet ended (channel and key), so that its reset and its
// close can end them.
class SoundingNotes {
 public:
  void Track(const ChannelMessage& m) {
    const int kind = m.status & 0xF0;
    const int channel = m.status & 0x0F;
    if (kind == 0x90 && m.data2 != 0) {
      notes_.insert({channel, m.data1});
    } else if (kind == 0x80 || kind == 0x90) {
      notes_.erase({channel, m.data1});
    }
  }
  // The notes still sounding, which then count as ended.
  std::set<std::pair<int, int>> TakeAll() { return std::exchange(notes_, {}); }

 private:
  std::set<std::pair<int, int>> notes_;
};

}  // namespace corvanta
