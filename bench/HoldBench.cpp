// How exactly PlayNote holds a short note on the native runtime, and what the hold costs.
//
// Plays short notes of slightly varying length through the control, takes the time of each
// note-on and note-off inside winmm, and prints the median and 99th percentile of
// |actual - requested| length and the process's CPU time as a share of the wall time of the
// holds; then the same notes through the Windows pump's logic over models of real Windows'
// waits. Arguments: [notes] [base length in ms].
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "bench/CountingWinmm.h"
#include "control/CorvantaCtrl.h"
#include "control/native/NativeRuntime.h"
#include "tests/support/HoldModel.h"

namespace {

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Times the process was taken off its core against its will: the late notes that a spin margin
// cannot prevent.
long InvoluntarySwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nivcsw;
}

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(rank, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvanta;
  const int notes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const double baseMs = argc > 2 ? std::atof(argv[2]) : 20.0;

  std::ostringstream boxes;
  NativeRuntime runtime(boxes);
  bench::CountingWinmm winmm(2 * static_cast<std::size_t>(notes));
  CorvantaCtrl control(runtime, winmm);
  control.Initialize();

  std::vector<double> requested;
  const long switchesStart = InvoluntarySwitches();
  const double cpuStart = ProcessCpuSeconds();
  const auto wallStart = std::chrono::steady_clock::now();
  for (int i = 0; i < notes; ++i) {
    const Integer channel = 0;
    const auto pitch = static_cast<Integer>(60 + i % 12);
    const Integer volume = 100;
    // 20 ms and a little more, never the same twice in a row.
    const Double length = (baseMs + 0.37 * (i % 11)) / 1000.0;
    requested.push_back(length);
    control.PlayNote(channel, pitch, length, volume);
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  const double cpu = ProcessCpuSeconds() - cpuStart;
  const long switches = InvoluntarySwitches() - switchesStart;

  std::vector<double> errorsMs;
  double heldWall = 0;
  for (int i = 0; i < notes; ++i) {
    const auto& on = winmm.timed[2 * static_cast<std::size_t>(i)];
    const auto& off = winmm.timed[2 * static_cast<std::size_t>(i) + 1];
    const double actual = std::chrono::duration<double>(off.at - on.at).count();
    heldWall += actual;
    errorsMs.push_back(std::abs(actual - requested[static_cast<std::size_t>(i)]) * 1000.0);
  }

  std::printf("notes %d, lengths %.2f..%.2f ms, spin margin %.3f ms\n", notes, baseMs,
              baseMs + 0.37 * 10, NativeRuntime::kSpinMargin * 1000.0);
  std::printf("|actual - requested| length: p50 %.4f ms, p99 %.4f ms, max %.4f ms\n",
              Percentile(errorsMs, 0.50), Percentile(errorsMs, 0.99),
              *std::max_element(errorsMs.begin(), errorsMs.end()));
  std::printf("process CPU %.1f ms over %.1f ms of holds (%.1f ms wall in all): %.2f %%\n",
              cpu * 1000.0, heldWall * 1000.0, wall * 1000.0, 100.0 * cpu / heldWall);
  std::printf("involuntary context switches during the holds: %ld\n", switches);

  // The same notes through the Windows pump's logic over models of real Windows' waits, started
  // at phases spread over the 15.625 ms tick: how late the note-off comes, and how much of the
  // hold is spun rather than waited.
  using testing::HoldModel;
  const HoldModel::Waits models[] = {
      {"15.625 ms tick, no timer, no timeBeginPeriod", false, 0, false},
      {"no timer, timeBeginPeriod(1)", false, 0, true},
      {"high-resolution timer 0.5 ms late", true, 0.0005, true},
  };
  for (const auto& waits : models) {
    std::vector<double> lateMs;
    double spun = 0, held = 0;
    for (int i = 0; i < notes; ++i) {
      HoldModel model(waits, 1000.0 + 0.0137 * i);
      testing::HoldModelRuntime modelRuntime(model);
      bench::CountingWinmm modelWinmm(2);
      CorvantaCtrl modelControl(modelRuntime, modelWinmm);
      modelControl.Initialize();
      const Double length = (baseMs + 0.37 * (i % 11)) / 1000.0;
      modelWinmm.timed.clear();
      const Double on = model.now;
      modelControl.PlayNote(0, 60, length, 100);
      const Double sounded = model.now - on;
      lateMs.push_back((sounded - length) * 1000.0);
      held += sounded;
      spun += sounded - model.waited;
    }
    std::printf("model, %s: late p50 %.3f ms, p99 %.3f ms, max %.3f ms; %.1f %% of the hold spun\n",
                waits.name, Percentile(lateMs, 0.50), Percentile(lateMs, 0.99),
                *std::max_element(lateMs.begin(), lateMs.end()), 100.0 * spun / held);
  }
  return 0;
}
