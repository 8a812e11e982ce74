// Packing of the pending short message and the channel-message table.
#pragma once

#include "ground/Arithmetic.h"

namespace corvanta {

// Status bases of the channel messages the control sends; the channel is added to them.
inline constexpr Integer kNoteOnBase = 144;         // 0x90; a note-off is a note-on, velocity 0
inline constexpr Integer kControlChangeBase = 176;  // 0xB0
inline constexpr Integer kProgramChangeBase = 192;  // 0xC0
inline constexpr Long kPanController = 10;

// status + data1 * 256 + data2 * 65536 in checked 32-bit arithmetic, in the order the port
// defines: data1 * 256, plus status, data2 * 256 * 256, then the final sum. No field is masked:
// values beyond a byte carry into the byte above, negative ones borrow from it.
Long PackShortMessage(Long status, Long data1, Long data2);

// The status of a channel message: base + channel as a checked 16-bit sum, widened with its
// sign. The channel is not limited to 0..15.
Long ChannelStatus(Integer base, Integer channel);

}  // namespace corvanta
