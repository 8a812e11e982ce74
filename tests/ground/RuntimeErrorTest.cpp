// The run-time errors a host sees, and the checked arithmetic that raises most of them.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "ground/Arithmetic.h"
#include "ground/RuntimeError.h"
#include "midi/Winmm.h"
#include "support/ControlHarness.h"

namespace corvanta {
namespace {

using testing::ErrorOf;

// Each row pairs one way of building an error with its number, its text and its failure code. The
// default code is 0x800A0000 plus the number: 53 is 0x35, so FileNotFound gives 0x800A0035, and
// 453 is 0x1C5, so EntryPointNotFound gives 0x800A01C5. The last row passes a code of its own,
// which must come back unchanged instead of the derived 0x800A0007.
TEST(RuntimeErrorTest, NumbersTextsAndFailureCodes) {
  struct {
    const char* name;
    RuntimeError error;
    Long number;
    const char16_t* text;
    std::uint32_t hresult;
  } const cases[] = {
      {"InvalidCall", RuntimeError::InvalidCall(), 5, u"Invalid procedure call or argument",
       0x800A0005},
      {"Overflow", RuntimeError::Overflow(), 6, u"Overflow", 0x800A0006},
      {"OutOfMemory", RuntimeError::OutOfMemory(), 7, u"Out of memory", 0x800A0007},
      {"FileNotFound", RuntimeError::FileNotFound(u"winmm.dll"), 53, u"File not found: winmm.dll",
       0x800A0035},
      {"EntryPointNotFound", RuntimeError::EntryPointNotFound(u"midiOutOpen", u"winmm.dll"), 453,
       u"Can't find DLL entry point midiOutOpen in winmm.dll", 0x800A01C5},
      {"OwnNumber", RuntimeError(380, u"Invalid property value"), 380, u"Invalid property value",
       0x800A017C},
      {"ForeignFailureCode",
       RuntimeError(7, u"Out of memory", static_cast<std::int32_t>(0x8007000E)), 7,
       u"Out of memory", 0x8007000E},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.Number(), c.number);
    EXPECT_EQ(c.error.Description(), c.text);
    // The code is signed in the class, and these values have the top bit set, so it is cast to
    // unsigned before it is compared with the hexadecimal literals.
    EXPECT_EQ(static_cast<std::uint32_t>(c.error.HResult()), c.hresult);
    // what() joins the number, one space and the description in UTF-8, so the second row reads "6
    // Overflow".
    EXPECT_EQ(std::string(c.error.what()), std::to_string(c.number) + " " + ToUtf8(c.text));
  }
}

TEST(RuntimeErrorTest, TextConversionsKeepEveryCharacter) {
  // The characters cover two, three and four UTF-8 bytes. The last lies beyond U+FFFF, so it is a
  // surrogate pair in the String and must become one four-byte sequence, not two of three bytes.
  const String text = u"Caf\u00e9 \u266a \U0001D11E";
  EXPECT_EQ(ToUtf8(text), "Caf\xc3\xa9 \xe2\x99\xaa \xf0\x9d\x84\x9e");
  EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
  // What has no form on the other side becomes the replacement character, never a crash.
  EXPECT_EQ(ToUtf8(String(1, char16_t(0xD800))), "\xef\xbf\xbd");
  // The literal is split because a hexadecimal escape takes every hex digit after it: written in
  // one piece, the b would join \xff.
  EXPECT_EQ(FromUtf8("a\xff"
                     "b"),
            u"a\ufffdb");
  // Two bytes of a three-byte sequence at the end of the text give one replacement character, not
  // one for each byte.
  EXPECT_EQ(FromUtf8("\xe2\x99"), u"\ufffd");
}

// Each row: the operation, its operands, and its value or the error it raises.
struct ArithmeticCase {
  const char* name;
  // Results of the different numeric types share one column because a double holds each 32-bit
  // integer and each float exactly.
  std::function<double()> run;
  double value;
  Long error;  // 0: none
};

// Most rows come in pairs on both sides of a limit: 12 * 2730 = 32760 fits an Integer, while 12 *
// 2731 = 32772 raises 6. A result that is not a number raises 5, an infinite one 6. For ToSingle
// the limit is the midpoint between FLT_MAX and 2^128: the double just below it rounds down to
// FLT_MAX, the midpoint itself rounds to infinity and so overflows.
TEST(ArithmeticTest, CheckedStepsAtTheEndsOfTheirRanges) {
  const float kFloatMax = FLT_MAX;
  const ArithmeticCase cases[] = {
      {"IntegerAddLargest", [] { return IntegerAdd(32766, 1); }, 32767, 0},
      {"IntegerAddAbove", [] { return IntegerAdd(32767, 1); }, 0, 6},
      {"IntegerAddBelow", [] { return IntegerAdd(-32768, -1); }, 0, 6},
      {"IntegerSubSmallest", [] { return IntegerSub(-32767, 1); }, -32768, 0},
      {"IntegerSubBelow", [] { return IntegerSub(-32768, 1); }, 0, 6},
      {"IntegerSubAbove", [] { return IntegerSub(0, -32768); }, 0, 6},
      {"IntegerMulLargest", [] { return IntegerMul(12, 2730); }, 32760, 0},
      {"IntegerMulAbove", [] { return IntegerMul(12, 2731); }, 0, 6},
      {"IntegerMulNegated", [] { return IntegerMul(-1, -32768); }, 0, 6},
      {"LongAddLargest", [] { return LongAdd(INT_MAX - 1, 1); }, INT_MAX, 0},
      {"LongAddAbove", [] { return LongAdd(INT_MAX, 1); }, 0, 6},
      {"LongAddBelow", [] { return LongAdd(INT_MIN, -1); }, 0, 6},
      {"LongMulLargest", [] { return LongMul(32767, 65536); }, 2147418112, 0},
      {"LongMulAbove", [] { return LongMul(32768, 65536); }, 0, 6},
      {"LongMulSmallest", [] { return LongMul(-32768, 65536); }, INT_MIN, 0},
      {"ToIntegerLargest", [] { return ToInteger(Long{32767}); }, 32767, 0},
      {"ToIntegerAbove", [] { return ToInteger(Long{32768}); }, 0, 6},
      {"ToIntegerBelow", [] { return ToInteger(Long{-32769}); }, 0, 6},
      // A winmm result is read as signed 32-bit before it is narrowed.
      {"ResultCodeSmall", [] { return ToInteger(ResultCode(MmResult{69})); }, 69, 0},
      {"ResultCodeAbove", [] { return ToInteger(ResultCode(MmResult{32768})); }, 0, 6},
      {"ResultCodeSmallestNegative", [] { return ToInteger(ResultCode(MmResult{0xFFFF8000})); },
       -32768, 0},
      {"ResultCodeAllBits", [] { return ToInteger(ResultCode(MmResult{0xFFFFFFFF})); }, -1, 0},
      {"ToSingleRoundsToNearest", [] { return ToSingle(16777217.0); }, 16777216.0, 0},
      {"ToSingleFloatMax", [] { return ToSingle(FLT_MAX); }, FLT_MAX, 0},
      {"ToSingleJustBelowHalfway", [] { return ToSingle(0x1.fffffefffffffp+127); }, kFloatMax, 0},
      {"ToSingleHalfwayRoundsToInfinity", [] { return ToSingle(0x1.ffffffp+127); }, 0, 6},
      {"ToSingleNegativeBeyond", [] { return ToSingle(-1e39); }, 0, 6},
      {"ToSingleInfinity", [] { return ToSingle(INFINITY); }, 0, 6},
      {"ToSingleNaN", [] { return ToSingle(NAN); }, 0, 5},
      {"DoubleAddPlain", [] { return DoubleAdd(1000.0, 0.5); }, 1000.5, 0},
      {"DoubleAddNaN", [] { return DoubleAdd(1.0, NAN); }, 0, 5},
      {"DoubleAddOverflows", [] { return DoubleAdd(DBL_MAX, DBL_MAX); }, 0, 6},
      {"DoubleAddInfinity", [] { return DoubleAdd(1.0, -INFINITY); }, 0, 6},
      {"DoubleAddOppositeInfinities", [] { return DoubleAdd(INFINITY, -INFINITY); }, 0, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    double value = 0;
    // The result leaves the lambda through value, since ErrorOf gives back the error number, which
    // the rows expect to be 0 when nothing is raised.
    EXPECT_EQ(ErrorOf([&] { value = c.run(); }), c.error);
    if (c.error == 0) {
      // The value column of a row that raises is only a filler 0, so it is compared just for rows
      // without an error.
      EXPECT_EQ(value, c.value);
    }
  }
}

}  // namespace
}  // namespace corvanta
