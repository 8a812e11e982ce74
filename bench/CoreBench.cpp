// The cost of the control's own work per call: packing and sending a message, the catalogue's
// linear look-up, the note-name conversion. winmm does nothing here; the case mapping is the
// native runtime's.
#include <benchmark/benchmark.h>

#include <sstream>

#include "bench/CountingWinmm.h"
#include "control/CorvantaCtrl.h"
#include "control/native/NativeRuntime.h"

namespace corvanta::bench {
namespace {

struct Bench {
  Bench() { control.Initialize(); }
  std::ostringstream boxes;
  NativeRuntime runtime{boxes};
  CountingWinmm winmm;
  CorvantaCtrl control{runtime, winmm};
};

void SetPanSends(benchmark::State& state) {
  Bench b;
  Integer channel = 1;
  Long panning = 64;
  for (auto _ : state) {
    b.control.SetPan(channel, panning);
    panning = (panning + 1) & 127;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(b.winmm.messages));
}
BENCHMARK(SetPanSends);

void SetInstrumentLooksUp(benchmark::State& state, const char16_t* name) {
  Bench b;
  const Integer channel = 0;
  const String instrument = name;
  for (auto _ : state) b.control.SetInstrument(channel, instrument);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(SetInstrumentLooksUp, FirstName, u"Acoustic Grand Piano");
BENCHMARK_CAPTURE(SetInstrumentLooksUp, LastName, u"Gunshot");
BENCHMARK_CAPTURE(SetInstrumentLooksUp, NoMatch, u"Theremin");

void GetNoteConverts(benchmark::State& state, const char16_t* name) {
  Bench b;
  const String note = name;
  const Integer octave = 4;
  for (auto _ : state) benchmark::DoNotOptimize(b.control.GetNote(note, octave));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(GetNoteConverts, FirstName, u"C");
BENCHMARK_CAPTURE(GetNoteConverts, LastName, u"ces");
BENCHMARK_CAPTURE(GetNoteConverts, NoMatch, u"H");

}  // namespace
}  // namespace corvanta::bench

BENCHMARK_MAIN();
