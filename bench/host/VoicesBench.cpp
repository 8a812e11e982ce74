// Real-time factor of the offline synthesizer with 1, 16 and 64 voices sounding at once: seconds
// of audio rendered per second of the machine's time. Prints figures; asserts nothing.
#include <chrono>
#include <cstdio>

#include "midi/ShortMessage.h"
#include "midi/native/OfflineSynthWinmm.h"

namespace {

// Rendered audio is dropped: the synthesizer's work is what is timed.
struct DiscardedAudio final : corvanta::AudioSink {
  void Write(std::span<const std::int16_t>) override {}
};

}  // namespace

int main(int argc, char** argv) {
  using namespace corvanta;
  SynthOptions options;
  if (argc > 1) options.soundFont = argv[1];
  constexpr double kSeconds = 20;
  std::printf("%-7s %-6s %-14s %-10s %-10s %s\n", "voices", "notes", "voices at end", "audio (s)",
              "wall (s)", "real-time factor");
  for (const int wanted : {1, 16, 64}) {
    DiscardedAudio audio;
    OfflineSynthWinmm winmm(options, nullptr, &audio);
    Long handle = 0;
    if (winmm.MidiOutOpen(&handle, kMidiMapper, 0, 0, kCallbackNull) != kMmSysErrNoError) {
      std::fprintf(stderr, "cannot open the synthesizer with %s\n", options.soundFont.c_str());
      return 1;
    }
    // A sustaining sound of one voice a note (the flute) on all 16 channels.
    for (Long channel = 0; channel < 16; ++channel) {
      winmm.MidiOutShortMsg(handle, PackShortMessage(0xC0 + channel, 73, 0));
    }
    // Notes are added until the voices they start (one or more each) reach the number wanted.
    int notes = 0;
    while (winmm.ActiveVoices() < wanted && notes < 128) {
      const Long channel = notes % 16;
      const Long key = 36 + (notes * 7) % 60;
      winmm.MidiOutShortMsg(handle, PackShortMessage(0x90 + channel, key, 90));
      winmm.Render(64);
      ++notes;
    }
    const int voices = winmm.ActiveVoices();
    const auto start = std::chrono::steady_clock::now();
    winmm.Render(static_cast<std::int64_t>(kSeconds * options.sampleRate));
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-7d %-6d %-14d %-10.1f %-10.3f %.1f\n", voices, notes, winmm.ActiveVoices(),
                kSeconds, wall, kSeconds / wall);
    winmm.MidiOutReset(handle);
    winmm.MidiOutClose(handle);
  }
  return 0;
}
