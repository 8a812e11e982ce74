// The byte format the core fuzzer reads, shared by the fuzzer and the seed writer.
//
// An input is a header (which winmm functions are missing, the clock, the list's error number)
// and then a sequence of operations: calls of the eight methods through the method table, and
// changes to the fixture (the open's result, the list's failure, a call with wrong argument
// types, a new control). Every time the control runs the event pump, the pump reads one more
// byte: how far the clock moves and what host code runs inside the hold. A reader past the end
// yields zeros, so every prefix of an input is an input, and a pump past the end ends the hold.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "ground/Arithmetic.h"

namespace corvanta::fuzz {

// Header byte 0: missing winmm functions.
inline constexpr std::uint8_t kMissingOpen = 0x01;
inline constexpr std::uint8_t kMissingShortMsg = 0x02;
inline constexpr std::uint8_t kMissingReset = 0x04;
inline constexpr std::uint8_t kMissingClose = 0x08;
// Every function is missing and the error is the library's own (file not found).
inline constexpr std::uint8_t kMissingLibrary = 0x10;

// Operation bytes below kFixtureOps call the method kMethodTable[byte % 8]; its arguments
// follow, one value per parameter.
inline constexpr std::uint8_t kFixtureOps = 0xC0;
inline constexpr std::uint8_t kOpSetOpenResult = 0xC0;  // then a 32-bit result code
inline constexpr std::uint8_t kOpFailListAt = 0xC1;     // then a 16-bit operation number
inline constexpr std::uint8_t kOpWrongTypes = 0xC2;     // then method, count, a type per slot
inline constexpr std::uint8_t kOpNewControl = 0xC3;
inline constexpr std::uint8_t kFixtureOpCount = 4;

// Pump byte: bits 0-1 move the clock, bits 2-4 choose the host code, bit 5 says another event
// byte follows (bits 2-5 of it count). The warning box reads the same bytes but has no clock
// and no hold whose variables could move.
enum class Clock : std::uint8_t { ToEnd = 0, Step = 1, Half = 2, Stay = 3 };
enum class PumpAction : std::uint8_t {
  None = 0,
  Call = 1,         // then a method operation byte and its arguments; its error is handled
  CallRaise = 2,    // the same, and the host lets its error go on through the pump
  MoveChannel = 3,  // then an Integer: the enclosing PlayNote's Channel variable changes
  MovePitch = 4,    // then an Integer: its Pitch variable changes
  Fixture = 5,      // then a fixture operation byte and its operand (not kOpNewControl)
};
inline constexpr std::uint8_t kMoreEvents = 0x20;
constexpr std::uint8_t PumpByte(Clock clock, PumpAction action, bool more = false) {
  return static_cast<std::uint8_t>(static_cast<unsigned>(clock) |
                                   (static_cast<unsigned>(action) << 2) | (more ? kMoreEvents : 0));
}

// Wrong-types slot bytes: 0-3 a value of ValueType 0-3, 4 a null reference.
inline constexpr std::uint8_t kSlotNull = 4;

// Values: a selector byte below 0x80 picks a table entry, at or above it the raw bits follow.
inline constexpr std::uint8_t kRaw = 0x80;

inline constexpr std::array<Integer, 26> kIntegers = {
    0,     1,    -1,    2,     15,    16,    60,    127,   128,   255,   256,    2730,   -2731,
    -2732, 2731, 32575, 32576, 32591, 32592, 32623, 32624, 32766, 32767, -32767, -32768, 9};
inline constexpr std::array<Long, 18> kLongs = {0,
                                                1,
                                                -1,
                                                64,
                                                127,
                                                128,
                                                255,
                                                256,
                                                32767,
                                                32768,
                                                -32768,
                                                -32769,
                                                65535,
                                                65536,
                                                8388607,
                                                -8388608,
                                                std::numeric_limits<Long>::max(),
                                                std::numeric_limits<Long>::min()};
inline constexpr std::array<Double, 20> kDoubles = {
    0.0,
    -0.0,
    0.5,
    1.0,
    -1.0,
    1e-300,
    std::numeric_limits<Double>::denorm_min(),
    std::numeric_limits<Double>::quiet_NaN(),
    std::numeric_limits<Double>::signaling_NaN(),
    std::numeric_limits<Double>::infinity(),
    -std::numeric_limits<Double>::infinity(),
    std::numeric_limits<Double>::max(),
    -std::numeric_limits<Double>::max(),
    3.4028234663852886e38,  // the largest float
    3.4028235677973366e38,  // the smallest value that rounds to the float infinity
    -3.4028234663852886e38,
    86400.0,
    1e9,
    1e15,
    0.001};

// Dictionary words for String arguments: the note names with a few near misses, and the
// catalogue's names come from the catalogue itself.
inline constexpr std::array<std::u16string_view, 32> kNoteWords = {
    u"C",  u"C#",  u"CIS", u"DES", u"D",  u"D#",  u"DIS",   u"ES",  u"E",  u"FES", u"F",
    u"F#", u"FIS", u"GES", u"G",   u"G#", u"GIS", u"AS",    u"A",   u"A#", u"AIS", u"BES",
    u"B",  u"CES", u"H",   u"HIS", u"Db", u"E#",  u"CISIS", u"C##", u" C", u"C "};

// String selector: bits 6-7 the kind, bits 0-5 a length for raw text.
enum class Text : std::uint8_t { Raw = 0, NoteWord = 1, Instrument = 2, Affixed = 3 };

// The clock's start and step, chosen by header bytes 1 and 2.
inline constexpr std::array<Double, 6> kClockStarts = {1000.0, 0.0, 86399.75, 4e6, 1e9, 1e12};
inline constexpr std::array<Double, 4> kClockSteps = {0.01, 0.25, 1e-6, 3.0};

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return pos_ >= size_; }
  std::uint8_t Byte() { return Empty() ? 0 : data_[pos_++]; }
  std::uint16_t U16() {
    const unsigned lo = Byte();
    return static_cast<std::uint16_t>(lo | (unsigned{Byte()} << 8));
  }
  std::uint32_t U32() {
    const std::uint32_t lo = U16();
    return lo | (std::uint32_t{U16()} << 16);
  }
  std::uint64_t U64() {
    const std::uint64_t lo = U32();
    return lo | (std::uint64_t{U32()} << 32);
  }

  Integer ReadInteger() {
    const auto s = Byte();
    return s < kRaw ? kIntegers[s % kIntegers.size()] : static_cast<Integer>(U16());
  }
  Long ReadLong() {
    const auto s = Byte();
    return s < kRaw ? kLongs[s % kLongs.size()] : static_cast<Long>(U32());
  }
  Double ReadDouble() {
    const auto s = Byte();
    return s < kRaw ? kDoubles[s % kDoubles.size()] : std::bit_cast<Double>(U64());
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Writes inputs in the same format, for the seeds.
class Writer {
 public:
  Writer& Byte(std::uint8_t b) {
    bytes.push_back(b);
    return *this;
  }
  Writer& U16(std::uint16_t v) { return Byte(static_cast<std::uint8_t>(v)).Byte(v >> 8); }
  Writer& U32(std::uint32_t v) {
    return U16(static_cast<std::uint16_t>(v)).U16(static_cast<std::uint16_t>(v >> 16));
  }
  Writer& U64(std::uint64_t v) {
    return U32(static_cast<std::uint32_t>(v)).U32(static_cast<std::uint32_t>(v >> 32));
  }
  Writer& Header(std::uint8_t missing = 0, std::uint8_t clock = 0, std::uint8_t step = 0,
                 Integer listError = 7) {
    return Byte(missing).Byte(clock).Byte(step).U16(static_cast<std::uint16_t>(listError));
  }
  Writer& Int(Integer v) { return Byte(kRaw).U16(static_cast<std::uint16_t>(v)); }
  Writer& Lng(Long v) { return Byte(kRaw).U32(static_cast<std::uint32_t>(v)); }
  Writer& Dbl(Double v) { return Byte(kRaw).U64(std::bit_cast<std::uint64_t>(v)); }
  Writer& Str(std::u16string_view text) {
    Byte(static_cast<std::uint8_t>(text.size() & 63));
    for (std::size_t i = 0; i < (text.size() & 63); ++i) U16(text[i]);
    return *this;
  }
  Writer& Instrument(std::uint8_t program, std::uint8_t caseMask = 0) {
    return Byte(static_cast<std::uint8_t>(static_cast<unsigned>(Text::Instrument) << 6))
        .Byte(program)
        .Byte(caseMask);
  }
  Writer& Pump(Clock clock, PumpAction action = PumpAction::None, bool more = false) {
    return Byte(PumpByte(clock, action, more));
  }
  // A further host event of the same pump or box.
  Writer& Event(PumpAction action, bool more = false) {
    return Byte(PumpByte(Clock::ToEnd, action, more));
  }

  std::vector<std::uint8_t> bytes;
};

}  // namespace corvanta::fuzz
