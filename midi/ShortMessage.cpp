// Packing of the short message and the status of a channel message.
#include "midi/ShortMessage.h"

namespace corvanta {

Long PackShortMessage(Long status, Long data1, Long data2) {
  const Long low = LongAdd(LongMul(data1, 256), status);
  const Long high = LongMul(LongMul(data2, 256), 256);
  return LongAdd(low, high);
}

Long ChannelStatus(Integer base, Integer channel) { return ToLong(IntegerAdd(base, channel)); }

}  // namespace corvanta
