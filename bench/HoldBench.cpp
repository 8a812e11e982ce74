// How exactly PlayNote holds a short note on the native runtime, and what the hold costs.
//
// Plays short notes of slightly varying length three ways, one after the other for each note so
// that all three see the same machine: through the control (the time of the note-on and
// note-off inside winmm), through the hold alone (HoldFor on the runtime), and the same
// sleep-and-spin strategy written directly (clock_nanosleep to a margin before the end, then a
// spin). Prints for each the percentiles and a distribution of |actual - requested| length and
// the process's CPU time as a share of the wall time of the holds; then the same notes through
// the Windows pump's logic over models of real Windows' waits.
// Arguments: [notes] [base length in ms].
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench/CountingWinmm.h"
#include "control/CorvantaCtrl.h"
#include "control/Hold.h"
#include "control/native/NativeRuntime.h"
#include "tests/support/HoldModel.h"

namespace {

using Clock = std::chrono::steady_clock;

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

// The anchor: sleep on the clock the runtime uses until the margin before the end, then spin.
void BareHold(double seconds) {
  const Clock::time_point end =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                         seconds - corvanta::NativeRuntime::kSpinMargin));
  const auto since = end.time_since_epoch();
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(since);
  timespec wake{};
  wake.tv_sec = static_cast<time_t>(whole.count());
  wake.tv_nsec = static_cast<long>(std::chrono::nanoseconds(since - whole).count());
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr);
  const Clock::time_point last =
      end + std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(corvanta::NativeRuntime::kSpinMargin));
  while (Clock::now() < last) {
  }
}

struct Way {
  explicit Way(const char* wayName) : name(wayName) {}
  const char* name;
  std::vector<double> errorsMs;
  double held = 0;
  double cpu = 0;
};

void Report(const Way& way) {
  std::printf("%s: p50 %.4f ms, p90 %.4f ms, p99 %.4f ms, max %.4f ms; CPU %.2f %% of %.1f ms\n",
              way.name, Percentile(way.errorsMs, 0.50), Percentile(way.errorsMs, 0.90),
              Percentile(way.errorsMs, 0.99),
              *std::max_element(way.errorsMs.begin(), way.errorsMs.end()),
              100.0 * way.cpu / way.held, way.held * 1000.0);
  // How many notes were off by less than each bound, the last column the rest.
  const double boundsMs[] = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1.0};
  std::string line = "  distribution:";
  std::size_t counted = 0;
  for (const double bound : boundsMs) {
    const auto below = static_cast<std::size_t>(std::count_if(
        way.errorsMs.begin(), way.errorsMs.end(), [&](double e) { return e < bound; }));
    line += " <" + std::to_string(bound).substr(0, 5) + " " + std::to_string(below - counted);
    counted = below;
  }
  line += ", more " + std::to_string(way.errorsMs.size() - counted);
  std::printf("%s\n", line.c_str());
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

  Way played("PlayNote"), held("HoldFor on the runtime"), bare("sleep and spin, written directly");
  long switches = 0;
  const auto wallStart = Clock::now();
  for (int i = 0; i < notes; ++i) {
    // 20 ms and a little more, never the same twice in a row.
    const Double length = (baseMs + 0.37 * (i % 11)) / 1000.0;

    const long switchesBefore = InvoluntarySwitches();
    double cpu = ProcessCpuSeconds();
    control.PlayNote(0, static_cast<Integer>(60 + i % 12), length, 100);
    played.cpu += ProcessCpuSeconds() - cpu;
    switches += InvoluntarySwitches() - switchesBefore;
    const auto& on = winmm.timed[2 * static_cast<std::size_t>(i)];
    const auto& off = winmm.timed[2 * static_cast<std::size_t>(i) + 1];
    const double sounded = std::chrono::duration<double>(off.at - on.at).count();
    played.held += sounded;
    played.errorsMs.push_back(std::abs(sounded - length) * 1000.0);

    const auto measure = [&](Way& way, auto&& hold) {
      const double cpuBefore = ProcessCpuSeconds();
      const auto before = Clock::now();
      hold();
      const double actual = std::chrono::duration<double>(Clock::now() - before).count();
      way.cpu += ProcessCpuSeconds() - cpuBefore;
      way.held += actual;
      way.errorsMs.push_back(std::abs(actual - length) * 1000.0);
    };
    measure(held, [&] { HoldFor(runtime, length); });
    measure(bare, [&] { BareHold(length); });
  }
  const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();

  std::printf("notes %d, lengths %.2f..%.2f ms, spin margin %.3f ms, %.1f s in all\n", notes,
              baseMs, baseMs + 0.37 * 10, NativeRuntime::kSpinMargin * 1000.0, wall);
  std::printf("|actual - requested| length, each way in turn for every note:\n");
  for (const Way* way : {&played, &held, &bare}) Report(*way);
  std::printf("involuntary context switches during PlayNote: %ld\n", switches);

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
