// A control object wired to the test doubles, and the checks the control's tests share: the
// run-time error a call raised, the bytes of a short message, readable winmm calls.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "control/CorvantaCtrl.h"
#include "midi/RecordingWinmm.h"
#include "support/TestRuntime.h"

namespace corvanta {

// Failure messages name the winmm function and its arguments.
inline void PrintTo(const RecordingWinmm::Call& call, std::ostream* os) {
  *os << ToString(call.function) << "(" << call.handle << ", 0x" << std::hex << call.message
      << std::dec << ")";
}

inline void PrintTo(const CorvantaCtrl::State& state, std::ostream* os) {
  *os << "{MsgStatus " << state.MsgStatus << ", MsgData1 " << state.MsgData1 << ", MsgData2 "
      << state.MsgData2 << ", MidiOutHandle " << state.MidiOutHandle << "}";
}

inline bool operator==(const CorvantaCtrl::State& a, const CorvantaCtrl::State& b) {
  return a.MsgStatus == b.MsgStatus && a.MsgData1 == b.MsgData1 && a.MsgData2 == b.MsgData2 &&
         a.MidiOutHandle == b.MidiOutHandle;
}

namespace testing {

// The four bytes of a packed short message, lowest first, as midiOutShortMsg reads them.
using Bytes = std::array<int, 4>;

inline Bytes ToBytes(Long message) {
  const auto bits = static_cast<std::uint32_t>(message);
  return {static_cast<int>(bits & 0xFF), static_cast<int>((bits >> 8) & 0xFF),
          static_cast<int>((bits >> 16) & 0xFF), static_cast<int>(bits >> 24)};
}

inline std::vector<Bytes> ToBytes(const std::vector<Long>& messages) {
  std::vector<Bytes> out;
  for (const Long m : messages) out.push_back(ToBytes(m));
  return out;
}

// Counts the references the frame of each public method takes and gives back.
class CountingLifetime final : public ObjectLifetime {
 public:
  void AddRef() override {
    ++addRefs;
    maxHeld = std::max(maxHeld, ++held);
  }
  void Release() override {
    ++releases;
    --held;
  }

  int addRefs = 0;
  int releases = 0;
  int held = 0;
  int maxHeld = 0;
};

// The control with a recording winmm, a driven clock and a counted lifetime. The control is
// declared last, so it is destroyed first and its closing calls are still recorded.
struct ControlHarness {
  explicit ControlHarness(std::unique_ptr<ListControl> list = nullptr)
      : control(runtime, winmm, std::move(list)) {
    control.SetLifetime(&lifetime);
  }

  // Short messages sent from call index `from` on.
  std::vector<Bytes> SentSince(std::size_t from) const {
    std::vector<Bytes> out;
    for (std::size_t i = from; i < winmm.calls.size(); ++i) {
      if (winmm.calls[i].function == RecordingWinmm::Function::ShortMsg) {
        out.push_back(ToBytes(winmm.calls[i].message));
      }
    }
    return out;
  }
  std::vector<Bytes> Sent() const { return SentSince(0); }

  TestRuntime runtime;
  RecordingWinmm winmm;
  CountingLifetime lifetime;
  CorvantaCtrl control;
};

// Success when f raises the run-time error `number`; otherwise says what happened instead.
template <typename F>
::testing::AssertionResult RaisesError(F&& f, Long number) {
  try {
    std::forward<F>(f)();
  } catch (const RuntimeError& e) {
    if (e.Number() == number) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "raised " << e.what() << ", expected error " << number;
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure() << "raised a foreign exception: " << e.what();
  }
  return ::testing::AssertionFailure() << "raised nothing, expected error " << number;
}

// The error a call raised, 0 for none.
template <typename F>
Long ErrorOf(F&& f) {
  try {
    std::forward<F>(f)();
  } catch (const RuntimeError& e) {
    return e.Number();
  }
  return 0;
}

}  // namespace testing
}  // namespace corvanta
