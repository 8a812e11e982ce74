// Writes the core fuzzer's seed inputs into a directory: one short session per behaviour the
// fuzzer should start from (a plain session, nested calls in a hold, changed variables, failing
// open, host code in the warning box, failing list, missing winmm functions, wrong argument
// types, edge values).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/FuzzInput.h"

namespace corvanta::fuzz {
namespace {

// Operation bytes of the methods, by their place in the method table.
constexpr std::uint8_t kDeActivate = 0, kGetInstrument = 1, kGetInstrumentCount = 2,
                       kInitialize = 3, kPlayNote = 4, kSetInstrument = 5, kSetPan = 6,
                       kGetNote = 7;

Writer& PlayNote(Writer& w, Integer channel, Integer pitch, Double length, Integer volume) {
  return w.Byte(kPlayNote).Int(channel).Int(pitch).Dbl(length).Int(volume);
}

std::vector<std::pair<std::string, Writer>> Seeds() {
  std::vector<std::pair<std::string, Writer>> seeds;
  const auto add = [&](const char* name) -> Writer& {
    seeds.emplace_back(name, Writer());
    return seeds.back().second;
  };

  {
    Writer& w = add("session");
    w.Header().Byte(kInitialize);
    PlayNote(w, 0, 60, 0.5, 100).Pump(Clock::Step).Pump(Clock::Half).Pump(Clock::ToEnd);
    w.Byte(kGetInstrumentCount).Byte(kGetInstrument).Int(41);
    w.Byte(kSetInstrument).Int(0).Instrument(40, 0x5A);
    w.Byte(kSetPan).Int(1).Lng(64);
    w.Byte(kGetNote).Str(u"cis").Int(4);
    w.Byte(kDeActivate);
  }
  {
    // Host code inside the hold: a nested note, then the port closed and opened again.
    Writer& w = add("nested");
    w.Header().Byte(kInitialize);
    PlayNote(w, 0, 60, 1.0, 100).Pump(Clock::Step, PumpAction::Call);
    PlayNote(w, 1, 64, 0.25, 90).Pump(Clock::ToEnd);
    w.Pump(Clock::Step, PumpAction::Call).Byte(kDeActivate);
    w.Pump(Clock::Step, PumpAction::Call).Byte(kInitialize);
    w.Pump(Clock::ToEnd);
    w.Byte(kDeActivate);
  }
  {
    // The host moves Pitch, Channel beyond the status range, or both, during the hold.
    Writer& w = add("moved-variables");
    w.Header().Byte(kInitialize);
    PlayNote(w, 0, 60, 1.0, 100).Pump(Clock::Step, PumpAction::MovePitch).Int(72);
    w.Pump(Clock::ToEnd);
    PlayNote(w, 0, 60, 1.0, 100).Pump(Clock::Step, PumpAction::MoveChannel).Int(32767);
    w.Pump(Clock::ToEnd);
    // Both moved, the channel beyond the status range: the note that sounds must still end.
    PlayNote(w, 0, 60, 1.0, 100).Pump(Clock::Step, PumpAction::MovePitch).Int(72);
    w.Pump(Clock::Step, PumpAction::MoveChannel).Int(32767).Pump(Clock::ToEnd);
  }
  {
    // Host code whose error goes on through the pump ends the hold.
    Writer& w = add("raise-through-pump");
    w.Header().Byte(kInitialize);
    PlayNote(w, 2, 62, 2.0, 80).Pump(Clock::Stay, PumpAction::CallRaise);
    w.Byte(kGetInstrument).Int(-32768);
    w.Byte(kSetPan).Int(0).Lng(32768);
  }
  {
    Writer& w = add("failing-open");
    w.Header().Byte(kOpSetOpenResult).U32(4).Byte(kInitialize);
    PlayNote(w, 0, 60, 0.1, 100).Pump(Clock::ToEnd);
    w.Byte(kOpSetOpenResult).U32(0x10000).Byte(kInitialize);
    w.Byte(kOpSetOpenResult).U32(0).Byte(kInitialize).Byte(kInitialize).Byte(kDeActivate);
  }
  {
    // Host code inside the modal warning box: a nested Initialize whose own box lets the next
    // open succeed; later a failing open inside a hold, whose box raises an error.
    Writer& w = add("warning-box");
    w.Header().Byte(kOpSetOpenResult).U32(4).Byte(kInitialize);
    w.Pump(Clock::ToEnd, PumpAction::Call).Byte(kInitialize);
    w.Pump(Clock::ToEnd, PumpAction::Fixture).Byte(0).U32(0);
    w.Byte(kInitialize);
    PlayNote(w, 0, 60, 0.5, 100).Pump(Clock::Step, PumpAction::Fixture).Byte(0).U32(5);
    w.Pump(Clock::Step, PumpAction::Call).Byte(kInitialize);
    w.Pump(Clock::ToEnd, PumpAction::CallRaise).Byte(kGetInstrument).Int(-32768);
    w.Pump(Clock::ToEnd).Byte(kDeActivate);
    // Two events in one box: the next open will succeed, and a nested Initialize opens the
    // port while the outer one still shows its box.
    w.Byte(kOpSetOpenResult).U32(4).Byte(kInitialize);
    w.Event(PumpAction::Fixture, true).Byte(0).U32(0).Event(PumpAction::Call).Byte(kInitialize);
    w.Byte(kDeActivate);
  }
  {
    Writer& w = add("failing-list");
    w.Header(0, 0, 0, 380).Byte(kOpFailListAt).U16(50).Byte(kInitialize);
    w.Byte(kOpFailListAt).U16(3).Byte(kSetInstrument).Int(0).Instrument(127);
    w.Byte(kOpFailListAt).U16(1).Byte(kGetInstrument).Int(1);
    w.Byte(kOpFailListAt).U16(0).Byte(kInitialize).Byte(kSetInstrument).Int(15).Instrument(127);
  }
  {
    // midiOutReset and midiOutClose cannot be bound; a note is held while the port closes.
    Writer& w = add("missing-functions");
    w.Header(kMissingReset | kMissingClose).Byte(kInitialize);
    PlayNote(w, 0, 60, 0.5, 100).Pump(Clock::Step, PumpAction::Call).Byte(kDeActivate);
    w.Pump(Clock::ToEnd).Byte(kOpNewControl);
  }
  {
    Writer& w = add("missing-library");
    w.Header(kMissingLibrary).Byte(kInitialize).Byte(kSetPan).Int(0).Lng(64).Byte(kDeActivate);
  }
  {
    Writer& w = add("wrong-types");
    w.Header().Byte(kOpWrongTypes).Byte(kPlayNote).Byte(4).Byte(0).Byte(0).Byte(0).Byte(0);
    w.Byte(kOpWrongTypes).Byte(kSetPan).Byte(2).Byte(0).Byte(3);
    w.Byte(kOpWrongTypes).Byte(kGetNote).Byte(2).Byte(kSlotNull).Byte(0);
    w.Byte(kOpWrongTypes).Byte(kDeActivate).Byte(1).Byte(0);
  }
  {
    Writer& w = add("edge-values");
    w.Header(0, 2, 1).Byte(kInitialize);
    PlayNote(w, 0, 60, std::numeric_limits<Double>::quiet_NaN(), 100);
    PlayNote(w, 0, 60, std::numeric_limits<Double>::infinity(), 100);
    PlayNote(w, 0, 60, 3.5e38, 100);
    PlayNote(w, 0, 256, 0.5, 32767).Pump(Clock::ToEnd);
    PlayNote(w, 32624, 60, 0.5, 100);
    PlayNote(w, -1, -1, -1.0, -1);
    w.Byte(kGetNote).Str(u"b").Int(2730).Byte(kGetNote).Str(u"CES").Int(-2732);
    w.Byte(kGetNote).Str(std::u16string(u"C\0", 2)).Int(4);
    w.Byte(kGetNote).Str(u"\xD800").Int(-32768);
    w.Byte(kSetPan).Int(32591).Lng(0).Byte(kSetPan).Int(255).Lng(32767);
    w.Byte(kSetInstrument).Int(32576).Str(u"VIOLIN");
  }
  return seeds;
}

}  // namespace
}  // namespace corvanta::fuzz

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir(argv[1]);
  std::filesystem::create_directories(dir);
  for (const auto& [name, writer] : corvanta::fuzz::Seeds()) {
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(writer.bytes.data()),
              static_cast<std::streamsize>(writer.bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", (dir / name).c_str());
      return 1;
    }
  }
  return 0;
}
