// How exactly PlayNote holds a short note on the native runtime, and what the hold costs.
//
// Plays short notes of slightly varying length through the control, takes the time of each
// note-on and note-off inside winmm, and prints the median and 99th percentile of
// |actual - requested| length and the process's CPU time as a share of the wall time of the
// holds. Arguments: [notes] [base length in ms].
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
  return 0;
}
