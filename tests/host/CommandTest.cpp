// The corvanta command as a user meets it: results on standard output, the control's errors
// with the script line, the warning of a missing SoundFont, the files, and usage errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/Analysis.h"
#include "host/Command.h"
#include "midi/native/FluidSynthWinmm.h"

namespace corvanta::host {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exit;
  std::string out;
  std::string err;
};

Outcome Corvanta(std::vector<std::string> arguments,
                 std::optional<std::string> soundFontVariable = std::nullopt) {
  std::ostringstream out, err;
  Console console{out, err, std::move(soundFontVariable)};
  const int exit = RunCommand(arguments, console);
  return {exit, out.str(), err.str()};
}

struct CommandTest : ::testing::Test {
  // Apart per process too: another build's run of the same test may be going on.
  fs::path dir = fs::path(::testing::TempDir()) /
                 ("corvanta-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }

  std::string Script(const std::string& text, const std::string& name = "song.txt") {
    const fs::path path = dir / name;
    std::ofstream(path) << text;
    return path.string();
  }
  std::string File(const std::string& name) { return (dir / name).string(); }
};

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr char kBoxTitle[] = "TALMIRE Corvanta - Run-time Error #1";
constexpr char kBoxText[] = "The MIDI Mapper can't be opened";

TEST_F(CommandTest, ScriptPrintsResultsAndRendersItsNotes) {
  const std::string script = Script(
      "' a tune\n"
      "Initialize\n"
      "  SetInstrument 0, \"Violin\"   ' trailing comment\n"
      "GetNote \"A\", 4\n"
      "Call PlayNote(0, 69, 0.5, 100)\n"
      "getnote(\"cis\", 4)\n"
      "GetInstrument 41\n"
      "REM done\n");
  const auto result = Corvanta({"run", script, "--wav", File("a.wav"), "--midi", File("a.mid")});
  EXPECT_EQ(result.exit, 0) << result.err;
  EXPECT_EQ(result.out, "69\n61\nViolin\n");

  // Half a second of note and the second of tail, 16-bit stereo after a 44-byte header.
  const auto wav = ReadBytes(File("a.wav"));
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(wav.size(), 44u + 4u * (22050 + 44100));

  const auto midi = testing::ReadMidiFile(ReadBytes(File("a.mid")));
  ASSERT_EQ(midi.error, "");
  const std::vector<TimedMessage> expected = {
      {0, {0xC0, 40}}, {0, {0x90, 69, 100}}, {22050, {0x90, 69, 0}}};
  EXPECT_EQ(midi.messages, expected);
  EXPECT_EQ(midi.endTick, 22050 + 44100);
}

TEST_F(CommandTest, MissingSoundFontShowsTheWarningAndTheScriptGoesOn) {
  const std::string script = Script("Initialize\nGetNote \"A\", 4\nPlayNote 0, 69, 0.1, 100\n");
  const auto result =
      Corvanta({"run", script, "--midi", File("a.mid")}, dir.string() + "/missing.sf2");
  EXPECT_EQ(result.exit, 0) << result.err;
  EXPECT_EQ(result.out, "69\n");
  EXPECT_NE(result.err.find(kBoxTitle), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(kBoxText), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("missing.sf2"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("CORVANTA_SOUNDFONT"), std::string::npos) << result.err;
  // No port, so nothing reached the performance.
  EXPECT_EQ(testing::ReadMidiFile(ReadBytes(File("a.mid"))).messages.size(), 0u);

  // --soundfont names one that works, whatever the variable says.
  const auto named =
      Corvanta({"run", script, "--midi", File("b.mid"), "--soundfont", kDefaultSoundFont},
               dir.string() + "/missing.sf2");
  EXPECT_EQ(named.exit, 0);
  EXPECT_EQ(named.err.find(kBoxTitle), std::string::npos) << named.err;
}

TEST_F(CommandTest, RunTimeErrorsNameTheLineAndStopTheRun) {
  struct Case {
    const char* name;
    const char* call;
    const char* error;
  } const cases[] = {
      {"Integer literal out of range", "PlayNote 0, 40000, 0.5, 100", "run-time error 6: Overflow"},
      {"packing overflow", "SetPan 0, 40000", "run-time error 6: Overflow"},
      {"GetNote overflow", "GetNote \"A\", 3000", "run-time error 6: Overflow"},
      {"Double literal beyond range", "PlayNote 0, 60, 1e400, 100", "run-time error 6: Overflow"},
      {"length beyond the float range", "PlayNote 0, 60, 1e39, 100", "run-time error 6: Overflow"},
      {"hold beyond the offline limit", "PlayNote 0, 60, 4000, 100",
       "run-time error 7: Out of memory: the performance would outgrow"},
      {"unknown method", "Flourish 1", "run-time error 438: Object doesn't support"},
      {"wrong argument count", "PlayNote 0, 60", "run-time error 450: Wrong number of arguments"},
      {"string for a number", "GetNote \"A\", \"four\"", "run-time error 13: Type mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string script =
        Script(std::string("Initialize\nGetNote \"C\", 4\n") + c.call + "\nGetNote \"A\", 4\n");
    const auto stopped = Corvanta({"run", script, "--midi", File("a.mid")});
    EXPECT_EQ(stopped.exit, 1);
    EXPECT_EQ(stopped.out, "60\n");
    EXPECT_NE(stopped.err.find(script + ":3: " + c.error), std::string::npos) << stopped.err;

    const auto going = Corvanta({"run", script, "--midi", File("a.mid"), "--keep-going"});
    EXPECT_EQ(going.exit, 1);
    EXPECT_EQ(going.out, "60\n69\n");
  }
}

TEST_F(CommandTest, ScriptThatCannotBeReadRunsNothing) {
  const std::string script =
      Script("GetNote \"A\", 4\nSetInstrument 0, \"Violin\nPlayNote 0, x, 1, 1\n");
  const auto result = Corvanta({"run", script, "--midi", File("a.mid")});
  EXPECT_EQ(result.exit, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find(script + ":2: syntax error: unterminated string"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find(script + ":3: syntax error: not a number: x"), std::string::npos)
      << result.err;
}

TEST_F(CommandTest, PlayRendersNotesAndRests) {
  const auto result =
      Corvanta({"play", "--instrument", "Flute", "--pan", "10", "--wav", File("p.wav"), "--midi",
                File("p.mid"), "C4:0.5", "R:0.25", "cis4:0.25"});
  EXPECT_EQ(result.exit, 0) << result.err;
  const auto midi = testing::ReadMidiFile(ReadBytes(File("p.mid")));
  const std::vector<TimedMessage> expected = {{0, {0xC0, 73}},          {0, {0xB0, 10, 10}},
                                              {0, {0x90, 60, 100}},     {22050, {0x90, 60, 0}},
                                              {33075, {0x90, 61, 100}}, {44100, {0x90, 61, 0}}};
  EXPECT_EQ(midi.messages, expected);
  EXPECT_EQ(ReadBytes(File("p.wav")).size(), 44u + 4u * (44100 + 44100));
}

TEST_F(CommandTest, InstrumentsAndNotes) {
  const auto list = Corvanta({"instruments"}, dir.string() + "/missing.sf2");
  EXPECT_EQ(list.exit, 0);
  EXPECT_EQ(list.err, "");
  std::istringstream lines(list.out);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 128u);
  EXPECT_EQ(rows[0], "  1  Acoustic Grand Piano");
  EXPECT_EQ(rows[40], " 41  Violin");
  EXPECT_EQ(rows[127], "128  Gunshot");

  struct Case {
    const char* name;
    const char* octave;
    const char* out;
  } const notes[] = {
      {"A", "4", "69\n"}, {"cis", "4", "61\n"}, {"C", "-1", "0\n"}, {"B", "9", "131\n"}};
  for (const auto& c : notes) {
    SCOPED_TRACE(c.name);
    const auto result = Corvanta({"note", c.name, c.octave});
    EXPECT_EQ(result.exit, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
  }
}

TEST_F(CommandTest, CommandLineErrors) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int exit;
    const char* err;
  } const cases[] = {
      {"no command", {}, 2, "needs a COMMAND"},
      {"unknown command", {"sing"}, 2, "unknown command 'sing'"},
      {"unknown option", {"play", "--loud", "C4"}, 2, "unknown option --loud"},
      {"option without its value", {"play", "C4", "--wav"}, 2, "--wav needs a value"},
      {"instruments takes no operands", {"instruments", "all"}, 2, "takes no operands"},
      {"note without octave", {"note", "C"}, 2, "needs NAME and OCTAVE"},
      {"octave not a number", {"note", "C", "four"}, 2, "OCTAVE must be a number"},
      {"octave out of range", {"note", "C", "40000"}, 1, "run-time error 6: Overflow"},
      {"octave overflowing GetNote", {"note", "C", "3000"}, 1, "run-time error 6: Overflow"},
      {"play without notes", {"play"}, 2, "needs at least one NOTE"},
      {"note without octave in play", {"play", "C:0.5"}, 2, "'C:0.5' is no note"},
      {"length not a number", {"play", "C4:long"}, 2, "must be a number of seconds"},
      {"channel not a number", {"play", "--channel", "one", "C4"}, 2, "--channel must be a number"},
      {"channel out of range",
       {"play", "--channel", "40000", "--midi", "/dev/null", "C4"},
       1,
       "run-time error 6: Overflow"},
      {"run without a script", {"run"}, 2, "needs one SCRIPT"},
      {"script missing", {"run", "/nonexistent/song.txt"}, 1, "cannot read /nonexistent/song.txt"},
      {"WAV not writable",
       {"play", "--wav", "/nonexistent/a.wav", "C4"},
       1,
       "cannot write /nonexistent/a.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = Corvanta(c.arguments);
    EXPECT_EQ(result.exit, c.exit);
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
  }
}

TEST_F(CommandTest, EveryCommandHasHelp) {
  for (const char* command : {"instruments", "note", "play", "run"}) {
    SCOPED_TRACE(command);
    for (const auto& arguments :
         {std::vector<std::string>{command, "--help"}, std::vector<std::string>{"help", command}}) {
      const auto result = Corvanta(arguments);
      EXPECT_EQ(result.exit, 0);
      EXPECT_EQ(result.out.rfind(std::string("Usage: corvanta ") + command, 0), 0u) << result.out;
    }
  }
  EXPECT_EQ(Corvanta({"--help"}).out.rfind("Usage: corvanta COMMAND", 0), 0u);
}

TEST_F(CommandTest, WithoutAnAudioDeviceLivePlayingSuggestsWav) {
  std::string why;
  if (FluidSynthWinmm::ProbeAudioDevice(&why)) GTEST_SKIP() << "this machine has an audio device";
  const auto result = Corvanta({"play", "C4:0.1"});
  EXPECT_EQ(result.exit, 1);
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_NE(result.err.find("no audio device"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("--wav"), std::string::npos) << result.err;
}

TEST_F(CommandTest, ExamplesRunCleanly) {
  for (const auto& entry : fs::directory_iterator(CORVANTA_EXAMPLES_DIR)) {
    if (entry.path().extension() != ".txt") continue;
    SCOPED_TRACE(entry.path().string());
    const auto result = Corvanta({"run", entry.path().string(), "--midi", File("e.mid")});
    EXPECT_EQ(result.exit, 0) << result.err;
    EXPECT_GT(testing::ReadMidiFile(ReadBytes(File("e.mid"))).messages.size(), 20u);
  }
}

}  // namespace
}  // namespace corvanta::host
