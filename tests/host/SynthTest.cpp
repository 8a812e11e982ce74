// The native MIDI mapper heard by numbers (pitch, pan, instrument colour), the offline clock's
// note lengths to the sample, the MIDI file of the performance, and what the port refuses.
#include <gtest/gtest.h>

#include <sstream>

#include "control/CorvantaCtrl.h"
#include "control/native/OfflineRuntime.h"
#include "host/Analysis.h"
#include "midi/ShortMessage.h"
#include "midi/native/OfflineSynthWinmm.h"

namespace corvanta {
namespace {

using testing::ChannelEnergies;
using testing::ReadMidiFile;
using testing::Sweep;
using testing::WindowedMix;

constexpr double kRate = 44100;
using Bytes = std::vector<std::uint8_t>;

// The control on the offline synthesizer, rendering into memory.
struct Rendering {
  Rendering() { control.Initialize(); }
  MemoryAudio audio;
  Performance performance;
  OfflineSynthWinmm winmm{SynthOptions{}, nullptr, &audio, &performance};
  std::ostringstream boxes;
  OfflineRuntime runtime{winmm, boxes};
  CorvantaCtrl control{runtime, winmm};

  // Plays one note and returns the frame at which it started.
  std::size_t Play(Integer pitch, Double length, Integer channel = 0, Integer volume = 100) {
    const std::size_t start = audio.Frames();
    control.PlayNote(channel, pitch, length, volume);
    return start;
  }
  void Rest(Double seconds) {
    const Integer channel = 0, pitch = 0, silent = 0;
    control.PlayNote(channel, pitch, seconds, silent);
  }
  // Frames of the note-on and the note-off of pitch, in the performance.
  std::vector<std::int64_t> NoteFrames(int pitch) const {
    std::vector<std::int64_t> frames;
    for (const auto& m : performance.messages) {
      if ((m.bytes[0] & 0xF0) == 0x90 && m.bytes[1] == pitch) frames.push_back(m.frame);
    }
    return frames;
  }
};

struct PitchCase {
  const char* name;
  const char16_t* note;
  Integer octave;
  Integer number;
  double hertz;
};

TEST(SynthTest, PianoNotesSoundAtTheirFundamental) {
  const PitchCase cases[] = {
      {"A4", u"A", 4, 69, 440.0},
      {"C4", u"C", 4, 60, 261.63},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rendering r;
    const Integer pitch = r.control.GetNote(c.note, c.octave);
    ASSERT_EQ(pitch, c.number);
    const std::size_t start = r.Play(pitch, 0.5);
    // 0.37 s from just after the attack: a 2.7 Hz grid is fine enough for 1 %.
    const auto spectrum =
        Sweep(WindowedMix(r.audio.samples, start + 2048, 16384), kRate, 60, 2000, 1);
    EXPECT_NEAR(testing::Fundamental(spectrum), c.hertz, c.hertz * 0.01);
  }
}

TEST(SynthTest, PanPutsTheNoteInOneChannel) {
  struct Case {
    const char* name;
    Long panning;
    bool left;
  } const cases[] = {{"pan 0, left", 0, true}, {"pan 127, right", 127, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rendering r;
    r.control.SetPan(0, c.panning);
    const std::size_t start = r.Play(69, 0.5);
    const std::vector<std::int16_t> note(r.audio.samples.begin() + 2 * std::ptrdiff_t(start),
                                         r.audio.samples.end());
    const auto [left, right] = ChannelEnergies(note);
    ASSERT_GT(left + right, 0) << "silence";
    // Reverb spreads a trace to the other side; the note itself is in one channel.
    if (c.left) {
      EXPECT_GT(left, 50 * right);
    } else {
      EXPECT_GT(right, 50 * left);
    }
  }
}

TEST(SynthTest, InstrumentChangesTheSpectrum) {
  const auto centroid = [](const char16_t* instrument) {
    Rendering r;
    r.control.SetInstrument(0, instrument);
    const std::size_t start = r.Play(69, 0.5);
    return testing::Centroid(
        Sweep(WindowedMix(r.audio.samples, start + 2048, 16384), kRate, 60, 6000, 5));
  };
  const double flute = centroid(u"Flute");
  const double trumpet = centroid(u"Trumpet");
  // A trumpet's upper partials are far stronger than a flute's.
  EXPECT_GT(trumpet, 1.4 * flute) << "flute " << flute << " Hz, trumpet " << trumpet << " Hz";
}

TEST(SynthTest, NoteLengthsAreExactToTheSample) {
  struct Case {
    const char* name;
    Double length;
    std::int64_t frames;
  } const cases[] = {
      {"half a second", 0.5, 22050},
      {"a quarter", 0.25, 11025},
      {"a third (not a binary fraction)", 1.0 / 3, 14700},
      {"one sample", 1 / kRate, 1},
      {"zero", 0, 0},
  };
  Rendering r;
  // Odd start times, so the clock's readings are neither round numbers nor on a sample.
  const Double rests[] = {0.123457, 0.5, 0.7071, 1.0 / 7};
  int pitch = 40;
  for (const auto& c : cases) {
    for (const Double rest : rests) {
      SCOPED_TRACE(::testing::Message() << c.name << " after a rest of " << rest);
      r.Rest(rest);
      const std::size_t start = r.Play(Integer(pitch), c.length);
      EXPECT_EQ(static_cast<std::int64_t>(r.audio.Frames() - start), c.frames);
      const auto frames = r.NoteFrames(pitch);
      ASSERT_EQ(frames.size(), 2u);
      EXPECT_EQ(frames[1] - frames[0], c.frames);
      ++pitch;
    }
  }

  // A length between samples takes the nearer one or the other, so that a run of such notes
  // keeps time with the clock instead of drifting by a rounding per note.
  const Double between = 4410.4 / kRate;
  const std::size_t first = r.audio.Frames();
  for (int k = 0; k < 10; ++k) {
    const std::size_t start = r.Play(Integer(pitch + k), between);
    const auto frames = static_cast<std::int64_t>(r.audio.Frames() - start);
    EXPECT_TRUE(frames == 4410 || frames == 4411) << frames;
  }
  EXPECT_NEAR(static_cast<double>(r.audio.Frames() - first), 44104, 1);

  // The MIDI file's delta times carry the same lengths: one tick is one sample.
  r.control.DeActivate();
  r.performance.endFrame = r.winmm.RenderedFrames();
  const auto file = ReadMidiFile(StandardMidiFile(r.performance, 44100));
  ASSERT_EQ(file.error, "");
  EXPECT_EQ(file.division, 22050);
  EXPECT_EQ(file.tempo, 500000);
  EXPECT_EQ(file.messages, r.performance.messages);
  EXPECT_EQ(file.endTick, r.performance.endFrame);
}

TEST(SynthTest, MidiFileHoldsEveryMessageInOrderWithItsTime) {
  Rendering r;
  r.control.SetInstrument(0, u"Violin");
  r.control.SetInstrument(1, u"Cello");
  r.control.SetPan(1, 20);
  r.Play(69, 0.25);
  r.Play(45, 0.5, 1, 80);
  r.Rest(0.1);
  r.Play(71, 0.125);
  r.control.DeActivate();
  r.performance.endFrame = r.winmm.RenderedFrames();

  // Rests are velocity-0 note-ons of pitch 0: note-offs of a silent key, kept like any other.
  const std::vector<TimedMessage> expected = {
      {0, {0xC0, 40}},          {0, {0xC1, 42}},        {0, {0xB1, 10, 20}},
      {0, {0x90, 69, 100}},     {11025, {0x90, 69, 0}}, {11025, {0x91, 45, 80}},
      {33075, {0x91, 45, 0}},   {33075, {0x90, 0, 0}},  {37485, {0x90, 0, 0}},
      {37485, {0x90, 71, 100}}, {42998, {0x90, 71, 0}},
  };
  EXPECT_EQ(r.performance.messages, expected);
  // The port rang out before it closed.
  EXPECT_GT(r.performance.endFrame, 42998 + 4410);

  const auto file = ReadMidiFile(StandardMidiFile(r.performance, 44100));
  ASSERT_EQ(file.error, "");
  EXPECT_EQ(file.format, 0);
  EXPECT_EQ(file.tracks, 1);
  EXPECT_EQ(file.messages, expected);
  EXPECT_EQ(file.endTick, r.performance.endFrame);
}

TEST(SynthTest, PortRefusesWhatIsNoChannelMessage) {
  Performance performance;
  OfflineSynthWinmm winmm(SynthOptions{}, nullptr, nullptr, &performance);
  Long handle = 0;
  ASSERT_EQ(winmm.MidiOutOpen(&handle, kMidiMapper, 0, 0, kCallbackNull), kMmSysErrNoError);
  struct Case {
    const char* name;
    Long status, data1, data2;
    MmResult result;
  } const cases[] = {
      {"note-on", 0x90, 60, 100, kMmSysErrNoError},
      {"note-off as velocity 0", 0x90, 60, 0, kMmSysErrNoError},
      {"polyphonic pressure (channel 16)", 0xA0, 60, 10, kMmSysErrNoError},
      {"program change ignores the third byte", 0xC5, 10, 200, kMmSysErrNoError},
      {"note-off on channel 15 (channel -1)", 0x8F, 60, 0, kMmSysErrNoError},
      {"no status byte (channel 200)", 0x58, 60, 100, kMmSysErrInvalParam},
      {"system message", 0xF8, 0, 0, kMmSysErrInvalParam},
      {"pitch above 127", 0x90, 200, 100, kMmSysErrInvalParam},
      {"pan above 127", 0xB0, 10, 200, kMmSysErrInvalParam},
      {"negative data borrow", 0x90, 60, -1, kMmSysErrInvalParam},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = performance.messages.size();
    EXPECT_EQ(winmm.MidiOutShortMsg(handle, PackShortMessage(c.status, c.data1, c.data2)),
              c.result);
    EXPECT_EQ(performance.messages.size(), before + (c.result == kMmSysErrNoError ? 1 : 0));
  }
  EXPECT_EQ(winmm.MidiOutShortMsg(handle + 1, 0x643C90), kMmSysErrInvalHandle);
  EXPECT_EQ(winmm.MidiOutClose(handle), kMmSysErrNoError);
  EXPECT_EQ(winmm.MidiOutShortMsg(handle, 0x643C90), kMmSysErrInvalHandle);
  EXPECT_EQ(winmm.MidiOutReset(handle), kMmSysErrInvalHandle);
  EXPECT_EQ(winmm.MidiOutClose(handle), kMmSysErrInvalHandle);
}

TEST(SynthTest, OpenFailuresReturnTheirCodes) {
  std::vector<OpenProblem> problems;
  const auto report = [&](OpenProblem problem, const std::string&) { problems.push_back(problem); };
  Long handle = 0;
  {
    OfflineSynthWinmm winmm(SynthOptions{}, report);
    EXPECT_EQ(winmm.MidiOutOpen(&handle, 3, 0, 0, kCallbackNull), kMmSysErrBadDeviceId);
    EXPECT_EQ(winmm.MidiOutOpen(&handle, kMidiMapper, 0x1234, 0, 0x30000), kMmSysErrInvalFlag);
    ASSERT_EQ(winmm.MidiOutOpen(&handle, kMidiMapper, 0, 0, kCallbackNull), kMmSysErrNoError);
    Long second = 0;
    EXPECT_EQ(winmm.MidiOutOpen(&second, kMidiMapper, 0, 0, kCallbackNull), kMmSysErrAllocated);
    EXPECT_EQ(second, 0);
  }
  for (const char* soundFont : {"/nonexistent/none.sf2", "/etc/hostname"}) {
    SCOPED_TRACE(soundFont);
    SynthOptions options;
    options.soundFont = soundFont;
    OfflineSynthWinmm winmm(options, report);
    Long untouched = 77;
    EXPECT_EQ(winmm.MidiOutOpen(&untouched, kMidiMapper, 0, 0, kCallbackNull), kMmSysErrNoDriver);
    EXPECT_EQ(untouched, 77);
    EXPECT_FALSE(winmm.IsOpen());
  }
  EXPECT_EQ(problems, (std::vector<OpenProblem>{OpenProblem::SoundFont, OpenProblem::SoundFont}));
}

TEST(SynthTest, ResetAndCloseEndEverySoundingNote) {
  Performance performance;
  OfflineSynthWinmm winmm(SynthOptions{}, nullptr, nullptr, &performance);
  Long handle = 0;
  ASSERT_EQ(winmm.MidiOutOpen(&handle, kMidiMapper, 0, 0, kCallbackNull), kMmSysErrNoError);
  winmm.MidiOutShortMsg(handle, PackShortMessage(0x90, 60, 100));
  winmm.MidiOutShortMsg(handle, PackShortMessage(0x93, 64, 100));
  winmm.Render(4410);
  EXPECT_GT(winmm.ActiveVoices(), 0);
  winmm.MidiOutReset(handle);
  const std::vector<TimedMessage> offs = {{4410, {0x80, 60, 0}}, {4410, {0x83, 64, 0}}};
  EXPECT_EQ(std::vector(performance.messages.end() - 2, performance.messages.end()), offs);

  // A close without a reset ends the notes too; with no audio kept, the tail is a fixed second.
  winmm.MidiOutShortMsg(handle, PackShortMessage(0x90, 67, 100));
  winmm.MidiOutClose(handle);
  EXPECT_EQ(performance.messages.back(), (TimedMessage{4410, {0x80, 67, 0}}));
  EXPECT_EQ(winmm.RenderedFrames(), 4410 + 44100);
  EXPECT_EQ(winmm.ActiveVoices(), 0);
}

// A renderer that only counts, for the clock's own rules.
struct CountingRenderer : SampleRenderer {
  void Render(std::int64_t frames) override {
    calls.push_back(frames);
    rendered += frames;
  }
  std::int64_t RenderedFrames() const override { return rendered; }
  int SampleRate() const override { return 44100; }
  std::int64_t rendered = 1000;
  std::vector<std::int64_t> calls;
};

TEST(OfflineClockTest, PumpRendersTheTimeLeftToTheNearestSample) {
  struct Case {
    const char* name;
    Double secondsLeft;
    std::vector<std::int64_t> rendered;
  } const cases[] = {
      {"half a second", 0.5, {22050}},
      {"1.6 samples", 1.6 / kRate, {2}},
      {"0.6 of a sample: at least one", 0.6 / kRate, {1}},
      {"a floating-point rest: none", 1e-15, {}},
      {"more than a second: a second at a time", 2.5, {44100}},
      {"negative: none", -1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CountingRenderer renderer;
    std::ostringstream boxes;
    OfflineRuntime runtime(renderer, boxes);
    const Double before = runtime.Now();
    runtime.DoEvents(c.secondsLeft);
    EXPECT_EQ(renderer.calls, c.rendered);
    // The clock always moves, or a hold could never end.
    EXPECT_GT(runtime.Now(), before);
  }
}

TEST(OfflineClockTest, RenderingBeyondTheLimitIsRunTimeError7) {
  CountingRenderer renderer;
  std::ostringstream boxes;
  OfflineRuntime runtime(renderer, boxes, 2.0);
  runtime.DoEvents(1.0);
  try {
    runtime.DoEvents(1.0);
    FAIL() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.Number(), 7);
  }
  EXPECT_EQ(renderer.rendered, 1000 + 44100);
}

// Rings a note out through a close and measures the rendered samples after the note-off.
struct RingOut {
  std::int64_t noteOff;            // frames from the start
  std::vector<std::int16_t> tail;  // everything after the note-off
};

RingOut RingOutAfter(SynthOptions options, const char16_t* instrument, Double length) {
  MemoryAudio audio;
  OfflineSynthWinmm winmm{options, nullptr, &audio};
  std::ostringstream boxes;
  OfflineRuntime runtime{winmm, boxes};
  CorvantaCtrl control{runtime, winmm};
  control.Initialize();
  control.SetInstrument(0, instrument);
  control.PlayNote(0, 48, length, 127);
  const auto noteOff = static_cast<std::int64_t>(audio.Frames());
  control.DeActivate();
  return {noteOff,
          std::vector<std::int16_t>(audio.samples.begin() + 2 * noteOff, audio.samples.end())};
}

TEST(SynthTest, ReleaseRingsOutUntilSilent) {
  const RingOut musicBox = RingOutAfter(SynthOptions{}, u"Music Box", 0.5);
  const auto frames = static_cast<std::int64_t>(musicBox.tail.size() / 2);
  const std::int64_t lastAudible = testing::LastAudibleFrame(musicBox.tail);
  // The render stops exactly 100 ms after the last sample at or above -90 dBFS.
  EXPECT_EQ(frames - 1 - lastAudible, 4410);
  // A music box's release with the reverb lasts beyond a second, and ends within the cap.
  EXPECT_GT(frames, 44100 + 4410) << "ring-out of " << frames << " frames";
  EXPECT_LT(frames, 10 * 44100);

  // The cap ends a ring-out that is still sounding.
  SynthOptions capped;
  capped.maxRingSeconds = 0.25;
  const RingOut cut = RingOutAfter(capped, u"Acoustic Grand Piano", 0.5);
  EXPECT_EQ(cut.tail.size() / 2, 11025u);
  EXPECT_GT(testing::LastAudibleFrame(cut.tail), 11025 - 4410);
}

TEST(OfflineClockTest, HoldBeyondTheLimitFailsBeforeTheNoteOn) {
  struct Case {
    const char* name;
    Double length;
    bool fails;
  } const cases[] = {
      {"ends on the limit", 1.0, false},
      {"ends a sample beyond", 1.0 + 1 / kRate, true},
      {"three million seconds", 3e6, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Performance performance;
    OfflineSynthWinmm winmm(SynthOptions{}, nullptr, nullptr, &performance);
    std::ostringstream boxes;
    OfflineRuntime runtime(winmm, boxes, 2.0);
    CorvantaCtrl control(runtime, winmm);
    control.Initialize();
    control.PlayNote(0, 60, 1.0, 100);
    try {
      control.PlayNote(0, 62, c.length, 100);
      EXPECT_FALSE(c.fails);
    } catch (const RuntimeError& e) {
      EXPECT_TRUE(c.fails);
      EXPECT_EQ(e.Number(), 7);
      // Neither the note-on nor a frame of it.
      EXPECT_EQ(performance.messages.size(), 2u);
      EXPECT_EQ(winmm.RenderedFrames(), 44100);
    }
  }
}

}  // namespace
}  // namespace corvanta
