// The hold loop the control and the native host share: how long it pumps, what the pump is told,
// and that its bracket closes however the hold ends.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "control/Hold.h"
#include "support/TestRuntime.h"

namespace corvanta {
namespace {

// Records the bracket as events among the pump's runs: 'B', 'E', and 'P' per run.
struct BracketRuntime : testing::TestRuntime {
  void BeginHold() override { events += 'B'; }
  void EndHold() noexcept override { events += 'E'; }
  std::string events;
  std::vector<Double> leftSeen;
};

TEST(HoldForTest, PumpsUntilTheTimeHasPassedInsideOneBracket) {
  struct Case {
    const char* name;
    Double seconds;
    std::string events;
    std::vector<Double> left;
  };
  const Case cases[] = {
      {"three steps", 0.03, "BPPPE", {0.03, 0.02, 0.01}},
      {"part of a step still pumps once", 0.005, "BPE", {0.005}},
      {"zero: bracket, no pump", 0, "BE", {}},
      {"negative: bracket, no pump", -1, "BE", {}},
      {"NaN: bracket, no pump", std::numeric_limits<Double>::quiet_NaN(), "BE", {}},
  };
  for (const auto& c : cases) {
    BracketRuntime runtime;
    runtime.now = 0;
    runtime.onEvents = [&](Double left) {
      runtime.events += 'P';
      runtime.leftSeen.push_back(left);
      runtime.now += 0.01;
    };
    HoldFor(runtime, c.seconds);
    EXPECT_EQ(runtime.events, c.events) << c.name;
    ASSERT_EQ(runtime.leftSeen.size(), c.left.size()) << c.name;
    for (std::size_t i = 0; i < c.left.size(); ++i) {
      EXPECT_NEAR(runtime.leftSeen[i], c.left[i], 1e-9) << c.name << ", run " << i;
    }
  }
}

TEST(HoldForTest, AFailingPumpEndsTheHoldAndClosesTheBracket) {
  BracketRuntime runtime;
  runtime.onEvents = [&](Double) {
    runtime.events += 'P';
    throw RuntimeError::InvalidCall();
  };
  EXPECT_THROW(HoldFor(runtime, 1.0), RuntimeError);
  EXPECT_EQ(runtime.events, "BPE");
}

}  // namespace
}  // namespace corvanta
