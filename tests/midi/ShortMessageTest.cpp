// Packing of the pending short message and the status sum of the channel messages, swept over
// the byte boundaries and the ends of the 16- and 32-bit ranges.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "midi/ShortMessage.h"
#include "support/ControlHarness.h"

namespace corvanta {
namespace {

using testing::Bytes;
using testing::RaisesError;
using testing::ToBytes;

// One row of the packing table. The inputs are Long, wider than the bytes they stand for, so a row
// can hold negative values and values that carry into the next byte.
struct PackCase {
  // Also becomes the suffix of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  Long status;
  Long data1;
  Long data2;
  std::optional<Bytes> bytes;  // none: the packing overflows
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PackCase; without it a failure would dump the struct's raw bytes.
void PrintTo(const PackCase& c, std::ostream* os) { *os << c.name; }

class PackShortMessageTest : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackShortMessageTest, LaysOutBytesOrOverflows) {
  const PackCase& c = GetParam();
  // An engaged optional means a result is expected, even when all four bytes are zero as in
  // AllZero.
  if (c.bytes) {
    EXPECT_EQ(ToBytes(PackShortMessage(c.status, c.data1, c.data2)), *c.bytes);
  } else {
    // The error number has to match too: another error, a foreign exception or a normal return
    // fails the row.
    EXPECT_TRUE(RaisesError([&] { PackShortMessage(c.status, c.data1, c.data2); }, 6));
  }
}

// The message is status + 256 * data1 + 65536 * data2, with no part masked to a byte. NoteOn gives
// 144 + 15360 + 6553600 = 6569104, bytes 144, 60, 100, 0. With data2 at -1 the sum is 15504 -
// 65536 = -50032, whose two upper bytes are 255. LargestPositive lands exactly on 2147483647, and
// FinalSumAboveLargest is one more.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PackShortMessageTest,
    ::testing::Values(PackCase{"NoteOn", 144, 60, 100, Bytes{144, 60, 100, 0}},
                      PackCase{"NoteOffIsVelocityZero", 144, 60, 0, Bytes{144, 60, 0, 0}},
                      PackCase{"Pan", 176, 10, 64, Bytes{176, 10, 64, 0}},
                      PackCase{"AllZero", 0, 0, 0, Bytes{0, 0, 0, 0}},
                      PackCase{"ByteMaxima", 255, 255, 255, Bytes{255, 255, 255, 0}},
                      PackCase{"StatusCarriesIntoData1", 256, 0, 0, Bytes{0, 1, 0, 0}},
                      PackCase{"Data1CarriesIntoData2", 144, 256, 0, Bytes{144, 0, 1, 0}},
                      PackCase{"Data2CarriesIntoTopByte", 144, 60, 256, Bytes{144, 60, 0, 1}},
                      PackCase{"Data2MinusOneBorrowsBothUpperBytes", 144, 60, -1,
                               Bytes{144, 60, 255, 255}},
                      PackCase{"StatusMinusOneBorrowsAll", -1, 0, 0, Bytes{255, 255, 255, 255}},
                      PackCase{"Data1MinusOneBorrows", 144, -1, 0, Bytes{144, 255, 255, 255}},
                      PackCase{"LargestPositive", 255, 255, 32767, Bytes{255, 255, 255, 127}},
                      PackCase{"SmallestNegative", 0, 0, -32768, Bytes{0, 0, 0, 128}},
                      PackCase{"Data1At16BitEnds", 32767, 32767, 0, Bytes{255, 126, 128, 0}},
                      // Overflows: the final sum, each product, and a data2 beyond 16 bits.
                      PackCase{"FinalSumAboveLargest", 256, 255, 32767, std::nullopt},
                      PackCase{"FinalSumNoteOnVolume32767Pitch256", 144, 256, 32767, std::nullopt},
                      PackCase{"FinalSumBelowSmallest", 0, -1, -32768, std::nullopt},
                      PackCase{"Data2Is32768", 0, 0, 32768, std::nullopt},
                      PackCase{"Data2IsMinus32769", 0, 0, -32769, std::nullopt},
                      PackCase{"Data2TimesFirst256", 0, 0, 8388608, std::nullopt},
                      PackCase{"Data2LongMax", 0, 0, INT_MAX, std::nullopt},
                      PackCase{"Data2LongMin", 0, 0, INT_MIN, std::nullopt},
                      PackCase{"Data1Times256", 0, 8388608, 0, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The only limit is the 16-bit range of the sum: channel 16 gives 144 + 16 = 160, the status of
// another message, and 144 + 32623 = 32767 still fits.
TEST(ChannelStatusTest, AddsTheChannelUncheckedAgainstMidiRange) {
  struct {
    const char* name;
    Integer base;
    Integer channel;
    Long status;
  } const cases[] = {
      {"NoteOnChannel0", kNoteOnBase, 0, 144},
      {"NoteOnChannel15", kNoteOnBase, 15, 159},
      {"NoteOnChannel16IsKeyPressure", kNoteOnBase, 16, 160},
      {"NoteOnChannelMinus1IsNoteOff15", kNoteOnBase, -1, 143},
      {"NoteOnAtInteger", kNoteOnBase, 32623, 32767},
      {"ProgramChangeAtInteger", kProgramChangeBase, 32575, 32767},
      {"ControlChangeLowest", kControlChangeBase, -32768, -32592},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChannelStatus(c.base, c.channel), c.status);
  }
}

// The first two sums miss the range by one, 144 + 32624 = 176 + 32592 = 32768; the third is 192 +
// 32767 = 32959.
TEST(ChannelStatusTest, SumBeyondIntegerOverflows) {
  EXPECT_TRUE(RaisesError([] { ChannelStatus(kNoteOnBase, 32624); }, 6));
  EXPECT_TRUE(RaisesError([] { ChannelStatus(kControlChangeBase, 32592); }, 6));
  EXPECT_TRUE(RaisesError([] { ChannelStatus(kProgramChangeBase, 32767); }, 6));
}

}  // namespace
}  // namespace corvanta
