// The corvanta command as a user meets it: results on standard output named by their line, the
// control's errors with the script line, the checks made before anything runs, outputs written
// whole or not at all, pipes, signals and the options.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "ground/Text.h"
#include "host/Analysis.h"
#include "host/Command.h"
#include "host/ReadFile.h"
#include "midi/native/LiveAudio.h"
#include "midi/native/SynthLoader.h"

namespace corvanta::host {
namespace {

namespace fs = std::filesystem;

// What one run leaves behind: its exit code and the full text of both streams, kept apart so that
// a test can tell a result from a message.
struct Outcome {
  int exit;
  std::string out;
  std::string err;
};

// How the command finds its surroundings in a run.
struct Surroundings {
  // Stands in for the environment variable that names a SoundFont. Passing it here keeps the test
  // from changing the environment of its own process; nullopt means that it is not set.
  std::optional<std::string> soundFontVariable;
  std::optional<std::string> defaultSoundFont;
  // Makes the command treat its error stream as a terminal, although it is a string here, so that
  // the progress line can be tested.
  bool errIsTerminal = false;
};

// Runs the command inside the test process, with string streams for the two outputs. It is quick
// and can be debugged directly, but signals, closed descriptors and real pipes need a process:
// those tests use Child or bash instead. The default Surroundings name no SoundFont at all.
Outcome Corvanta(std::vector<std::string> arguments, Surroundings around = {}) {
  std::ostringstream out, err;
  Console console{out, err, around.soundFontVariable, around.errIsTerminal,
                  around.defaultSoundFont};
  const int exit = RunCommand(arguments, console);
  return {exit, out.str(), err.str()};
}

// Gives each test a fresh folder named by process and test. GoogleTest builds a new fixture for
// every test, so the initializer below runs while that test is the current one and picks up its
// name.
struct CommandTest : ::testing::Test {
  // Apart per process too: another build's run of the same test may be going on.
  fs::path dir = fs::path(::testing::TempDir()) /
                 ("corvanta-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }

  // Writes text as a script into the test's folder and returns its path, which the command then
  // repeats in its results and errors. An older script of the same name is replaced. Binary mode
  // keeps line ends, NULs and byte order marks just as the test wrote them.
  std::string Script(const std::string& text, const std::string& name = "song.txt") {
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  std::string File(const std::string& name) { return (dir / name).string(); }
  // The names in the folder: a temporary file left behind shows here.
  std::set<std::string> Listing() {
    // A set, because a directory is listed in no fixed order; tests compare it whole, so an
    // unexpected extra file fails them as surely as a missing one.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
};

using testing::ReadBytes;
using testing::ReadText;

// The command as a process of its own, for what only a process shows: signals, pipes and
// standard input. Standard output is a pipe the test reads; standard error goes to a file.
class Child {
 public:
  // ignored: signals the child starts with ignored, as nohup starts a program.
  Child(const std::vector<std::string>& arguments, const std::string& stdinPath,
        const std::string& stderrPath, const std::vector<int>& ignored = {}) {
    // Everything the child needs is ready before the fork: after it, only system calls.
    std::vector<char*> argv{const_cast<char*>(CORVANTA_COMMAND)};
    // The pointers lead into the caller's strings, which live until the constructor returns, long
    // enough for the fork to copy them. execv takes non-const pointers for historical C reasons,
    // hence the casts.
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Index 0 is the end the test reads, index 1 the end the child writes.
    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    // From here to _exit the code runs in the child. It puts the input file, the pipe and the
    // error file in place of the three standard descriptors, then becomes the command.
    if (pid_ == 0) {
      const int in = open(stdinPath.c_str(), O_RDONLY);
      const int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, STDIN_FILENO);
      dup2(pipeFds[1], STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      close(pipeFds[0]);
      // An ignored signal stays ignored across execv, while a handler would be reset, so this is
      // how the command can find SIGHUP already ignored when it starts.
      for (const int signal : ignored) ::signal(signal, SIG_IGN);
      execv(CORVANTA_COMMAND, argv.data());
      // Reached only if execv fails. _exit skips the exit handlers and stream buffers copied from
      // the test process, which would otherwise run or be written twice. 127 is the shell's code
      // for a command that cannot be run.
      _exit(127);
    }
    // The parent must give up its copy of the write end: while it is open, read would not report
    // the end of the stream after the child exits, and ReadAll would wait forever.
    close(pipeFds[1]);
    out_ = pipeFds[0];
  }
  // Cleans up after a test that stopped early at a failed ASSERT: a child not yet waited for is
  // killed and then reaped, so it neither goes on writing into the folder nor stays behind as a
  // zombie.
  ~Child() {
    if (out_ >= 0) close(out_);
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  pid_t Pid() const { return pid_; }
  // Everything the child writes to standard output, up to its end.
  std::vector<std::uint8_t> ReadAll() {
    // Collects until read returns 0, which happens once the child has closed its end, in practice
    // when it exits. Call it before Wait if the child may write more than a pipe holds: otherwise
    // the child blocks on a full pipe and Wait does not return.
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[1 << 16];
    for (;;) {
      const ssize_t n = read(out_, buffer, sizeof buffer);
      // A signal to the test process may interrupt the read before any byte arrives; that is no
      // end of the stream, so the read is tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
  }
  // A reader that goes away after some bytes.
  void CloseOutputAfter(std::size_t bytes) {
    std::uint8_t buffer[1 << 16];
    // Counts whole reads, so up to a buffer more than the asked number may be taken. An end of the
    // stream before that number stops the loop too.
    for (std::size_t total = 0; total < bytes;) {
      const ssize_t n = read(out_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      total += static_cast<std::size_t>(n);
    }
    // Closes the only read end, so the child's next write fails with a broken pipe. The -1 keeps
    // the destructor from closing the same descriptor number again.
    close(out_);
    out_ = -1;
  }
  // The exit code, or 128 + the signal that ended it.
  int Wait() {
    // To be called once: it reaps the child and sets waited_, after which the destructor no longer
    // signals a process id that the system may have given to another process.
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    // The sum follows the shell's convention. A command that catches SIGINT and exits with 130
    // gives the same value as one that the signal kills, so tests that care also look at the
    // message.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool waited_ = false;
};

// One script shows the forms a line can take: comments after ' and REM, leading spaces, a call
// with and without parentheses, with Call and in another case.
TEST_F(CommandTest, ScriptPrintsResultsAndRendersItsNotes) {
  const std::string script = Script(
      "' a tune\n"
      "Initialize\n"
      "  SetInstrument 0, \"Violin\"   ' trailing comment\n"
      "GetNote \"A\", 4   ' the A\n"
      "Call PlayNote(0, 69, 0.5, 100)\n"
      "getnote(\"cis\", 4)\n"
      "GetInstrument 41\n"
      "REM done\n");
  const auto result = Corvanta({"run", script, "--wav", File("a.wav"), "--midi", File("a.mid")});
  EXPECT_EQ(result.exit, 0) << result.err;
  EXPECT_EQ(result.out, script + ":4: GetNote \"A\", 4 = 69\n" + script +
                            ":6: getnote(\"cis\", 4) = 61\n" + script +
                            ":7: GetInstrument 41 = Violin\n");

  const auto midi = testing::ReadMidiFile(ReadBytes(File("a.mid")));
  ASSERT_EQ(midi.error, "");
  // Ticks equal audio frames here, so half a second at 44100 Hz ends at 22050. Violin is number 41
  // in the list that starts at 1 and program 40 on the wire. The note ends as a note-on with
  // velocity 0.
  const std::vector<TimedMessage> expected = {
      {0, {0xC0, 40}}, {0, {0x90, 69, 100}}, {22050, {0x90, 69, 0}}};
  EXPECT_EQ(midi.messages, expected);

  // The WAV holds the half second of the note and its ring-out, as long as the MIDI file.
  const auto wav = testing::ReadWav(ReadBytes(File("a.wav")));
  ASSERT_EQ(wav.error, "");
  EXPECT_FALSE(wav.UnknownLength());
  EXPECT_EQ(wav.channels, 2);
  EXPECT_EQ(wav.rate, 44100);
  // The samples of both channels are interleaved, so half their number is the number of frames,
  // and that must be the tick where the MIDI track ends.
  EXPECT_EQ(static_cast<std::int64_t>(wav.samples.size() / 2), midi.endTick);
  // At least a tenth of a second, 4410 frames, must follow the note's end, so the ring-out is not
  // cut off.
  EXPECT_GT(midi.endTick, 22050 + 4410);
  EXPECT_EQ(Listing(), (std::set<std::string>{"song.txt", "a.wav", "a.mid"}));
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
    // A run that an error ends writes nothing; one that goes on writes what it played.
    const auto stopped = Corvanta({"run", script, "--midi", File("a.mid")});
    EXPECT_EQ(stopped.exit, 1);
    EXPECT_EQ(stopped.out, script + ":2: GetNote \"C\", 4 = 60\n");
    EXPECT_NE(stopped.err.find(script + ":3: " + c.error), std::string::npos) << stopped.err;
    // Neither the MIDI file nor a temporary file may be left by the stopped run.
    EXPECT_EQ(Listing(), (std::set<std::string>{"song.txt"}));

    const auto going = Corvanta({"run", script, "--midi", File("a.mid"), "--keep-going"});
    EXPECT_EQ(going.exit, 1);
    EXPECT_EQ(going.out,
              script + ":2: GetNote \"C\", 4 = 60\n" + script + ":4: GetNote \"A\", 4 = 69\n");
    EXPECT_EQ(testing::ReadMidiFile(ReadBytes(File("a.mid"))).error, "");
    // The next case checks that its stopped run writes no file, so the one written here has to go
    // first.
    fs::remove(File("a.mid"));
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
  EXPECT_NE(result.err.find(script + ":3: syntax error: x is a variable"), std::string::npos)
      << result.err;
}

TEST_F(CommandTest, PlayRendersNotesAndRests) {
  const auto result =
      Corvanta({"play", "--instrument", "Flute", "--pan", "10", "--wav", File("p.wav"), "--midi",
                File("p.mid"), "C4:0.5", "R:0.25", "cis4:0.25"});
  EXPECT_EQ(result.exit, 0) << result.err;
  const auto midi = testing::ReadMidiFile(ReadBytes(File("p.mid")));
  // C4 sounds from 0 to 22050. The rest adds 0.25 s, 11025 ticks, without a message, so cis4
  // starts at 33075 and ends at 44100. The program and the pan come before the first note, both at
  // tick 0. Without --channel and --volume the notes go out on channel 0 with volume 100.
  const std::vector<TimedMessage> expected = {{0, {0xC0, 73}},          {0, {0xB0, 10, 10}},
                                              {0, {0x90, 60, 100}},     {22050, {0x90, 60, 0}},
                                              {33075, {0x90, 61, 100}}, {44100, {0x90, 61, 0}}};
  EXPECT_EQ(midi.messages, expected);
  EXPECT_EQ(testing::ReadWav(ReadBytes(File("p.wav"))).samples.size() / 2,
            static_cast<std::size_t>(midi.endTick));
}

TEST_F(CommandTest, InstrumentsAndNotes) {
  // The SoundFont named does not exist. An exit code of 0 and an empty error stream show that the
  // list comes without loading one.
  const auto list = Corvanta({"instruments"}, {dir.string() + "/missing.sf2", std::nullopt, false});
  EXPECT_EQ(list.exit, 0);
  EXPECT_EQ(list.err, "");
  std::istringstream lines(list.out);
  // The list counts from 1, right-aligned in three places, so row 0 is number 1 and row 40 is
  // number 41.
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
  // A pitch is 12 * (octave + 1) plus the step within the octave: C in octave -1 is 0, and B in
  // octave 9 is 12 * 10 + 11 = 131. The last is beyond MIDI's 127, and note prints it all the
  // same.
  for (const auto& c : notes) {
    SCOPED_TRACE(c.name);
    const auto result = Corvanta({"note", c.name, c.octave});
    EXPECT_EQ(result.exit, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
  }
}

// The exit code tells two kinds of failure apart: 2 for a command line that is refused, 1 for a
// call that was made and raised a run-time error. So an octave of "four" gives 2, while 40000, a
// proper number but too large for an Integer, gives 1.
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
      {"gain beyond FluidSynth's range", {"play", "--gain", "11", "C4"}, 2, "--gain must be"},
      {"sample rate not whole", {"play", "--sample-rate", "44100.5", "C4"}, 2, "--sample-rate"},
      {"sample rate too low", {"play", "--sample-rate", "4000", "C4"}, 2, "from 8000 to 96000"},
      {"quiet and verbose", {"play", "--quiet", "--verbose", "C4"}, 2, "exclude each other"},
      {"an audio driver that plays no callback",
       {"play", "--audio-driver", "sdl2", "C4"},
       2,
       "--audio-driver sdl2 is no live audio driver; there are alsa, jack, oss, pulseaudio"},
      {"a script named as a command is a script", {"run", "ports"}, 2, "ports: cannot be read"},
      {"a note operand named as a command", {"play", "C4", "note"}, 2, "'note' is no note"},
      {"help of a command there is not", {"help", "sing"}, 2, "unknown command 'sing'"},
      {"an option before the command", {"--quiet", "play", "C4"}, 2, "unknown option --quiet"},
      {"an argument that is Latin-1, not UTF-8",
       {"play", "--instrument", "Fl\xFBte", "C4"},
       2,
       "argument 3 (Fl\\xFBte) is not UTF-8 text"},
      {"an overlong slash in a note name", {"note", "\xE0\x80\xAF", "4"}, 2, "is not UTF-8 text"},
      {"an overlong NUL in an output's name",
       {"run", "song.txt", "--midi", "a\xC0\x80.mid"},
       2,
       "argument 4 (a\\xC0\\x80.mid) is not UTF-8 text"},
      {"a lone surrogate", {"note", "\xED\xA0\x80", "4"}, 2, "is not UTF-8 text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = Corvanta(c.arguments);
    EXPECT_EQ(result.exit, c.exit);
    // Only a part of the message is compared. The stream is added to the failure text so that a
    // changed wording can be read at once.
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
  }
}

TEST_F(CommandTest, EveryCommandHasHelp) {
  for (const char* command : {"instruments", "note", "play", "run", "ports", "help"}) {
    SCOPED_TRACE(command);
    // Both spellings, the option after the command and the help command before it, must lead to
    // the same kind of text.
    for (const auto& arguments :
         {std::vector<std::string>{command, "--help"}, std::vector<std::string>{"help", command}}) {
      const auto result = Corvanta(arguments);
      EXPECT_EQ(result.exit, 0);
      // rfind with position 0 can match only at the start, so a result of 0 means that the output
      // begins with this text.
      EXPECT_EQ(result.out.rfind(std::string("Usage: corvanta ") + command, 0), 0u) << result.out;
    }
  }
  const auto help = Corvanta({"--help"}).out;
  EXPECT_EQ(help.rfind("Usage: corvanta COMMAND", 0), 0u);
  const auto version = Corvanta({"--version"});
  EXPECT_EQ(version.exit, 0);
  // The number of the FluidSynth library is left open, since it depends on the machine.
  EXPECT_EQ(version.out.rfind("corvanta 1.0.0 (FluidSynth ", 0), 0u) << version.out;
  // version.out still has its line end, so the general help must hold the version as a complete
  // line, not merely mention it.
  EXPECT_NE(help.find(version.out), std::string::npos) << help;
}

// Live playing is the default when no output file is named. This test covers the machine where
// that cannot work, and the message must point to --wav as the way out.
TEST_F(CommandTest, WithoutAnAudioDeviceLivePlayingSuggestsWav) {
  std::string why;
  if (LiveAudio::CanOpen(&why)) GTEST_SKIP() << "this machine has an audio device";
  // The default driver's device is probed before the run; PulseAudio's stream opens at the
  // performance's first wait, and its failure there is said as the same one line. The server
  // named is one that is not there, whatever this machine runs.
  const char* saved = std::getenv("PULSE_SERVER");
  // A copy is needed: the setenv below may change or release the memory that getenv's pointer
  // leads to.
  const std::string savedServer = saved != nullptr ? saved : "";
  // A socket path inside the test's folder, where nothing listens, makes the connection fail
  // quickly and in the same way everywhere.
  setenv("PULSE_SERVER", ("unix:" + File("no-server")).c_str(), 1);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"play", "C4:0.1"},
        std::vector<std::string>{"play", "C4:0.1", "--audio-driver", "pulseaudio"}}) {
    const std::string name = arguments.size() > 2 ? "PulseAudio's driver" : "the default driver";
    const auto result = Corvanta(arguments);
    EXPECT_EQ(result.exit, 1) << name;
    // One line end means one message: the library's own complaints must not show beside the
    // command's line.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1)
        << name << ": " << result.err;
    EXPECT_NE(result.err.find("no audio device can be opened"), std::string::npos)
        << name << ": " << result.err;
    EXPECT_NE(result.err.find("--wav"), std::string::npos) << name << ": " << result.err;
  }
  // Unset and empty are different states of a variable, so a variable that was not there is
  // removed, not set to an empty text.
  if (saved != nullptr) {
    setenv("PULSE_SERVER", savedServer.c_str(), 1);
  } else {
    unsetenv("PULSE_SERVER");
  }
}

TEST_F(CommandTest, ExamplesRunCleanly) {
  // The examples are found by listing their folder, so a new .txt example is tested without a
  // change here.
  for (const auto& entry : fs::directory_iterator(CORVANTA_EXAMPLES_DIR)) {
    if (entry.path().extension() != ".txt") continue;
    SCOPED_TRACE(entry.path().string());
    const auto result = Corvanta({"run", entry.path().string(), "--midi", File("e.mid")});
    EXPECT_EQ(result.exit, 0) << result.err;
    // The lower limit catches an example that runs without an error but sends hardly anything, for
    // instance because its output was not open.
    EXPECT_GT(testing::ReadMidiFile(ReadBytes(File("e.mid"))).messages.size(), 20u);
  }
}

// A script of minutes, so that a signal finds the render running.
std::string LongTune() {
  // 600 notes of one second make ten minutes of audio, well below the offline limit of 3600
  // seconds, with pitches that go round from 60 to 71. No line returns a value, so the script
  // prints nothing on standard output.
  std::string text = "Initialize\nSetInstrument 0, \"Violin\"\n";
  for (int k = 0; k < 600; ++k) text += "PlayNote 0, " + std::to_string(60 + k % 12) + ", 1, 90\n";
  return text;
}

// What a case expects of a file afterwards: "=text" that exact content, "wav" or "mid" a
// complete file of that kind.
struct FileAfter {
  const char* name;
  const char* content;
};

// One table for runs that need the same setting: a fresh folder with song.txt and an older
// old.wav. Each case says how the run must end and which files may exist afterwards, so a refused
// run is also checked for having touched nothing.
TEST_F(CommandTest, CommandLineCases) {
  const std::string tune = "Initialize\nGetNote \"E\", 4\nPlayNote 0, 64, 0.2, 100\n";
  // The hold of 3,000,000 seconds is far beyond the offline limit, so running this script ends
  // with exit code 1. In the case of the missing folder the code must be 2, which shows that
  // outputs are checked before the first note.
  const std::string tooLong = "Initialize\nPlayNote 0, 60, 3e6, 100\nGetNote \"E\", 4\n";
  const std::string utf16Text = "Initialize\r\nGetNote \"É\", 4\r\nGetInstrument 41\r\n";
  // Both texts start with the byte order mark U+FEFF, stored as FF FE when the low byte comes
  // first and as FE FF when the high byte does.
  std::string utf16le = "\xFF\xFE", utf16be = "\xFE\xFF";
  for (const char16_t c : FromUtf8(utf16Text)) {
    // Each 16-bit unit becomes two bytes: the letter É, 0x00C9, is written C9 00 here and 00 C9 in
    // the other text.
    utf16le += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    utf16be += {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
  }
  const std::string missing = "missing.sf2";
  struct Case {
    const char* name;
    std::string script;                  // written as song.txt
    std::vector<std::string> arguments;  // {dir} is the test's folder
    int exit;
    std::string out;               // a part of standard output
    std::string err;               // a part of standard error; empty: nothing at all
    std::vector<FileAfter> files;  // besides song.txt and old.wav, which keep their contents
    // Left out, it names no SoundFont and no terminal. The paths in it may hold {dir} as well.
    Surroundings around = {};
    bool oldLink = false;  // old.wav also under the name link.wav
  } const cases[] = {
      {"a result names its call and line",
       tune,
       {"run", "{dir}/song.txt", "--wav", "{dir}/a.wav"},
       0,
       "song.txt:2: GetNote \"E\", 4 = 64\n",
       "wrote {dir}/a.wav",
       {{"a.wav", "wav"}}},
      {"an output that is the script",
       tune,
       {"run", "{dir}/song.txt", "--wav", "{dir}/song.txt"},
       2,
       "",
       "{dir}/song.txt: is the script {dir}/song.txt; name another output",
       {}},
      {"an output that is the script by another spelling",
       tune,
       {"run", "{dir}/song.txt", "--midi", "{dir}/./song.txt"},
       2,
       "",
       "is the script",
       {}},
      {"two outputs that are one file through a hard link",
       tune,
       {"run", "{dir}/song.txt", "--wav", "{dir}/old.wav", "--midi", "{dir}/link.wav"},
       2,
       "",
       "{dir}/link.wav: is the same file as {dir}/old.wav",
       {{"link.wav", "=older take"}},
       {},
       true},
      {"two new outputs by two spellings",
       tune,
       {"run", "{dir}/song.txt", "--wav", "{dir}/a.out", "--midi", "{dir}/./a.out"},
       2,
       "",
       "is the same file as",
       {}},
      {"an output in a missing folder, before the render",
       tooLong,
       {"run", "{dir}/song.txt", "--wav", "{dir}/a.wav", "--midi", "{dir}/none/a.mid"},
       2,
       "",
       "{dir}/none/a.mid: cannot be written: the folder {dir}/none does not exist",
       {}},
      {"a device that fills up: the run fails and says why",
       tune,
       {"run", "{dir}/song.txt", "--wav", "/dev/full"},
       1,
       "",
       "cannot write /dev/full: No space left on device",
       {}},
      {"an output that is a folder",
       tune,
       {"run", "{dir}/song.txt", "--wav", "{dir}"},
       2,
       "",
       "{dir}: cannot be written: is a folder",
       {}},
      {"a script that is a folder", "", {"run", "{dir}"}, 2, "", "{dir}: is a folder", {}},
      {"a script that is missing",
       tune,
       {"run", "{dir}/none.txt"},
       2,
       "",
       "{dir}/none.txt: cannot be read: No such file",
       {}},
      {"a script that is no regular file",
       tune,
       {"run", "/dev/null"},
       2,
       "",
       "/dev/null: is not a regular file",
       {}},
      {"standard output for two outputs",
       tune,
       {"run", "{dir}/song.txt", "--wav", "-", "--midi", "-"},
       2,
       "",
       "standard output can take only one",
       {}},
      {"--midi with a rate that is no whole division",
       tune,
       {"run", "{dir}/song.txt", "--midi", "{dir}/a.mid", "--sample-rate", "88200"},
       2,
       "",
       "--midi needs an even --sample-rate of at most 65534",
       {}},
      {"a named SoundFont that cannot be loaded",
       tune,
       {"run", "{dir}/song.txt", "--wav", "{dir}/a.wav", "--soundfont", "{dir}/song.txt"},
       2,
       "",
       "cannot load the SoundFont {dir}/song.txt: not a SoundFont",
       {}},
      {"a $CORVANTA_SOUNDFONT that cannot be loaded",
       tune,
       {"run", "{dir}/song.txt", "--wav", "{dir}/a.wav"},
       2,
       "",
       "cannot load the SoundFont {dir}/missing.sf2: No such file",
       {},
       {"{dir}/missing.sf2", std::nullopt, false}},
      {"a default SoundFont that is missing, with audio asked for: refused, and no file",
       tune,
       {"run", "{dir}/song.txt", "--wav", "{dir}/a.wav"},
       2,
       "",
       "corvanta: cannot load the default SoundFont {dir}/missing.sf2: No such file or "
       "directory; name one with --soundfont FILE or CORVANTA_SOUNDFONT\n",
       {},
       {std::nullopt, "{dir}/missing.sf2", false}},
      {"a default SoundFont that is missing, live: refused before any audio device opens",
       tune,
       {"play", "C4:0.1"},
       2,
       "",
       "corvanta: cannot load the default SoundFont {dir}/missing.sf2: No such file or "
       "directory; name one with --soundfont FILE or CORVANTA_SOUNDFONT\n",
       {},
       {std::nullopt, "{dir}/missing.sf2", false}},
      {"a $CORVANTA_SOUNDFONT that is missing, live: refused, naming where it came from",
       tune,
       {"run", "{dir}/song.txt"},
       2,
       "",
       "cannot load the SoundFont {dir}/missing.sf2: No such file or directory (from "
       "CORVANTA_SOUNDFONT); name another with --soundfont FILE or CORVANTA_SOUNDFONT\n",
       {},
       {"{dir}/missing.sf2", std::nullopt, false}},
      {"a default SoundFont that is missing, for a MIDI file alone: no warning, every message",
       tune,
       {"run", "{dir}/song.txt", "--midi", "{dir}/a.mid", "--quiet"},
       0,
       "song.txt:2: GetNote \"E\", 4 = 64\n",
       "",
       {{"a.mid", "mid"}},
       {std::nullopt, "{dir}/missing.sf2", false}},
      {"a hold beyond the offline limit fails before its note, keeping the older file",
       tooLong,
       {"run", "{dir}/song.txt", "--wav", "{dir}/old.wav"},
       1,
       "",
       "song.txt:2: run-time error 7: Out of memory: the performance would outgrow the offline "
       "limit of 3600 seconds",
       {}},
      {"--keep-going writes what was played",
       tooLong,
       {"run", "{dir}/song.txt", "--wav", "{dir}/old.wav", "--keep-going"},
       1,
       "song.txt:3: GetNote \"E\", 4 = 64\n",
       "run-time error 7",
       {{"old.wav", "wav"}}},
      {"a script in UTF-16, little-endian",
       utf16le,
       {"run", "{dir}/song.txt", "--midi", "{dir}/a.mid"},
       0,
       "song.txt:2: GetNote \"É\", 4 = 60\n{dir}/song.txt:3: GetInstrument 41 = Violin\n",
       "wrote",
       {{"a.mid", "mid"}}},
      {"a script in UTF-16, big-endian",
       utf16be,
       {"run", "{dir}/song.txt", "--midi", "{dir}/a.mid"},
       0,
       "song.txt:3: GetInstrument 41 = Violin\n",
       "wrote",
       {{"a.mid", "mid"}}},
      {"a byte that is no UTF-8 names its line",
       "Initialize\nGetNote \"\xE9\", 4\nGetNote \"A\", 4\n",
       {"run", "{dir}/song.txt", "--midi", "{dir}/a.mid"},
       1,
       "",
       "song.txt:2: syntax error: not UTF-8 text",
       {}},
      {"--quiet: the results and nothing else",
       tune,
       {"run", "{dir}/song.txt", "--wav", "{dir}/a.wav", "--quiet"},
       0,
       "song.txt:2: GetNote \"E\", 4 = 64\n",
       "",
       {{"a.wav", "wav"}}},
      {"--verbose: the settings and the render speed",
       tune,
       {"run", "{dir}/song.txt", "--wav", "{dir}/a.wav", "--verbose", "--gain", "0.5"},
       0,
       "",
       "44100 Hz, gain 0.5",
       {{"a.wav", "wav"}}},
      {"a progress line when stderr is a terminal, cleared at the end",
       tune,
       {"run", "{dir}/song.txt", "--wav", "{dir}/a.wav"},
       0,
       "",
       "\rcorvanta: rendering, 0.0 s of audio in ",
       {{"a.wav", "wav"}},
       {std::nullopt, std::nullopt, true}},
  };
  // Puts the real folder in place of every {dir}. The table is built with the marker so that its
  // rows stay constant; the search starts over after each replacement and ends when no marker is
  // left.
  const auto place = [&](std::string text) {
    for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) {
      text.replace(at, 5, dir.string());
    }
    return text;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder, or the listing below would show files of the case
    // before.
    fs::remove_all(dir);
    fs::create_directories(dir);
    Script(c.script);
    std::ofstream(File("old.wav")) << "older take";
    // Two names for one file on disk: comparing paths cannot reveal that, so the command has to
    // compare the files themselves.
    if (c.oldLink) fs::create_hard_link(File("old.wav"), File("link.wav"));
    std::vector<std::string> arguments;
    for (const auto& a : c.arguments) arguments.push_back(place(a));
    Surroundings around = c.around;
    if (around.soundFontVariable) around.soundFontVariable = place(*around.soundFontVariable);
    if (around.defaultSoundFont) around.defaultSoundFont = place(*around.defaultSoundFont);

    const auto result = Corvanta(arguments, around);
    EXPECT_EQ(result.exit, c.exit) << result.err;
    EXPECT_NE(result.out.find(place(c.out)), std::string::npos) << result.out;
    // An empty text would be found in any output, so an empty err is taken to mean that nothing at
    // all may be written there.
    if (c.err.empty()) {
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_NE(result.err.find(place(c.err)), std::string::npos) << result.err;
    }
    if (c.around.errIsTerminal) {
      // The sequence returns to the line's start and erases it, and is four characters long:
      // return, escape, bracket and K. Its first appearance must stand directly before the closing
      // message, so the progress line is wiped once, at the very end, and the message starts on a
      // clean line.
      EXPECT_EQ(result.err.find("\r\033[K"), result.err.find("corvanta: wrote") - 4) << result.err;
    }

    // The two files made above are expected in each case; a temporary file that was not removed or
    // renamed makes the sets differ.
    std::set<std::string> expected{"song.txt", "old.wav"};
    for (const auto& file : c.files) expected.insert(file.name);
    EXPECT_EQ(Listing(), expected);
    // The script must keep its bytes in every case, above all in those that name it as an output.
    EXPECT_EQ(ReadText(File("song.txt")), c.script);
    bool oldReplaced = false;
    for (const auto& file : c.files) {
      SCOPED_TRACE(file.name);
      const std::string content = file.content;
      // content[0] is safe to read here because each entry in the table is a non-empty text.
      if (content[0] == '=') {
        EXPECT_EQ(ReadText(File(file.name)), content.substr(1));
      } else if (content == "wav") {
        const auto wav = testing::ReadWav(ReadBytes(File(file.name)));
        EXPECT_EQ(wav.error, "");
        EXPECT_GT(wav.samples.size(), 0u);
      } else {
        EXPECT_EQ(testing::ReadMidiFile(ReadBytes(File(file.name))).error, "");
      }
      oldReplaced = oldReplaced || std::string(file.name) == "old.wav";
    }
    // Unless the case lists old.wav as rewritten, the older take has to survive, also when the run
    // failed midway.
    if (!oldReplaced) {
      EXPECT_EQ(ReadText(File("old.wav")), "older take");
    }
  }
}

// Each warning of play agrees with what the control then does: the program it selects and the
// pitch it plays, looked up with the same case mapping (a dotless ı upper-cases to I, a dotted
// İ lower-cases to i).
TEST_F(CommandTest, PlayWarnsOfWhatTheControlWillMakeOfIt) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;  // before --midi FILE
    std::vector<std::string> warnings;   // the lines after "corvanta: warning: ", in order
    int program;                         // of the program change sent; -1 for none
    int pitch;                           // of the first note-on
  } const cases[] = {
      {"nothing to warn of", {"--instrument", "violin", "C4:0.1"}, {}, 40, 60},
      {"a non-ASCII instrument name that lower-cases into the catalogue",
       {"--instrument", "VİOLİN", "C4:0.1"},
       {},
       40,
       60},
      {"the first instrument is in the catalogue too",
       {"--instrument", "ACOUSTIC GRAND PIANO", "C4:0.1"},
       {},
       0,
       60},
      {"an instrument not in the catalogue",
       {"--instrument", "Kazoo", "C4:0.1"},
       {"\"Kazoo\" is not in the catalogue; the control selects program 0"},
       0,
       60},
      {"a non-ASCII note name that upper-cases to one the control knows", {"cıs4:0.1"}, {}, -1, 61},
      {"a note name the control does not know",
       {"H4:0.1"},
       {"H is no note name the control knows; it counts as C"},
       -1,
       60},
      {"a channel beyond 0..15",
       {"--channel", "16", "C4:0.1"},
       {"--channel 16 is outside 0..15; the control wraps it into another message or the "
        "synthesizer drops it"},
       -1,
       -1},
      {"a volume beyond 0..127",
       {"--volume", "200", "C4:0.1"},
       {"--volume 200 is outside 0..127; the control wraps it into another message or the "
        "synthesizer drops it"},
       -1,
       -1},
      {"a pan beyond 0..127",
       {"--pan", "200", "C4:0.1"},
       {"--pan 200 is outside 0..127; the control wraps it into another message or the "
        "synthesizer drops it"},
       -1,
       60},
      {"a pitch beyond 0..127",
       {"C4:0.1", "B9:0.1"},
       {"B9 (pitch 131) is outside 0..127; the control wraps it into another message or the "
        "synthesizer drops it"},
       -1,
       60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // --midi goes last, after the notes, so that no audio device or SoundFont is needed.
    std::vector<std::string> arguments{"play"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    arguments.insert(arguments.end(), {"--midi", File("a.mid")});
    const auto result = Corvanta(arguments);
    EXPECT_EQ(result.exit, 0) << result.err;
    std::vector<std::string> warnings;
    std::istringstream lines(result.err);
    constexpr std::string_view kPrefix = "corvanta: warning: ";
    for (std::string line; std::getline(lines, line);) {
      // Other lines, such as the one that names the file written, are passed over here.
      if (line.rfind(kPrefix, 0) == 0) warnings.push_back(line.substr(kPrefix.size()));
    }
    EXPECT_EQ(warnings, c.warnings) << result.err;
    const auto midi = testing::ReadMidiFile(ReadBytes(File("a.mid")));
    ASSERT_EQ(midi.error, "");
    // -1 stands for a message that was not found. For the program this is compared, so a row with
    // -1 demands that no program change is sent.
    int program = -1, pitch = -1;
    for (const auto& m : midi.messages) {
      if ((m.bytes[0] & 0xF0) == 0xC0) program = m.bytes[1];
      // A note-on with velocity 0 ends a note, so it must not count. The test on pitch keeps the
      // first note, while the program above keeps the last one seen.
      if ((m.bytes[0] & 0xF0) == 0x90 && pitch < 0 && m.bytes.size() == 3 && m.bytes[2] != 0) {
        pitch = m.bytes[1];
      }
    }
    EXPECT_EQ(program, c.program);
    // Here a -1 in the table means that the pitch is left unchecked: with a channel or volume out
    // of range, the message that comes out need not be a note-on.
    if (c.pitch >= 0) {
      EXPECT_EQ(pitch, c.pitch);
    }
  }
}

// What a case expects of a file in the folder afterwards.
struct OutputAfter {
  // Looked up inside the work folder, not in the test's own folder.
  const char* name;
  // "wav": a complete WAV file with the reference render's samples; "stream": the same as a
  // stream of unknown length; "mid": the reference MIDI file; "=text": exactly text; "->name":
  // a symbolic link to name.
  std::string content;
  // The owner, group and permission bits it must have; -1 for any.
  int uid = -1, gid = -1, mode = -1;
};

// The command as a user's shell runs it, for what only the shell shows: standard descriptors
// closed or sent to devices, other files in the way, links. Each command runs in bash, in a
// fresh folder holding song.txt and old.wav ("older take"), with $C the command and $SF the
// system's SoundFont.
TEST_F(CommandTest, ShellCases) {
  const std::string tune = "Initialize\nGetNote \"A\", 4\nPlayNote 0, 69, 0.25, 100\n";
  const std::string result = "song.txt:2: GetNote \"A\", 4 = 69\n";
  // The commands work in a folder of their own. The references, the shell script and the captured
  // streams stay one level above, so they do not appear in the listing.
  const fs::path work = dir / "work";
  fs::create_directories(work);
  std::ofstream(work / "song.txt") << tune;
  // The performance as the command renders it to files, to compare each case's outputs with.
  ASSERT_EQ(Corvanta({"run", (work / "song.txt").string(), "--wav", File("ref.wav")}).exit, 0);
  ASSERT_EQ(Corvanta({"run", (work / "song.txt").string(), "--midi", File("ref.mid")}).exit, 0);
  const auto reference = testing::ReadWav(ReadBytes(File("ref.wav")));
  const auto referenceMidi = ReadBytes(File("ref.mid"));
  ASSERT_EQ(reference.error, "");
  // 246 letters and the four of ".wav" make 250 bytes. File names on Linux are commonly limited to
  // 255, so a temporary name made by adding a longer prefix or suffix to this one would be
  // refused.
  const std::string longName = std::string(246, 'x') + ".wav";
  // Only root may give a file to another user, which one of the cases does with chown.
  const bool root = geteuid() == 0;

  struct Case {
    const char* name;
    std::string command;
    int exit;
    std::string out;                // standard output, exactly
    std::vector<std::string> err;   // parts of standard error in order; none: it is empty
    std::set<std::string> listing;  // besides song.txt
    std::vector<OutputAfter> files;
    bool asRoot = false;  // only where the test runs as root
  } const cases[] = {
      {"WAV to /dev/stdout redirected to a file: the audio alone, with its sizes",
       "\"$C\" run song.txt --wav /dev/stdout > out.wav",
       0,
       "",
       {result, "wrote standard output"},
       {"old.wav", "out.wav"},
       {{"out.wav", "wav"}}},
      {"WAV to /dev/stdout through a pipe: the audio alone, as a stream",
       "set -o pipefail; \"$C\" run song.txt --wav /dev/stdout | cat > out.wav",
       0,
       "",
       {result, "wrote standard output"},
       {"old.wav", "out.wav"},
       {{"out.wav", "stream"}}},
      {"MIDI to /dev/stdout: the file alone",
       "\"$C\" run song.txt --midi /dev/stdout > out.mid",
       0,
       "",
       {result},
       {"old.wav", "out.mid"},
       {{"out.mid", "mid"}}},
      {"WAV to - redirected to a file gets its sizes",
       "\"$C\" run song.txt --wav - > out.wav",
       0,
       "",
       {result},
       {"old.wav", "out.wav"},
       {{"out.wav", "wav"}}},
      {"WAV to standard output where standard error goes too is refused",
       "\"$C\" run song.txt --wav - > out.wav 2>&1",
       2,
       "",
       {},
       {"old.wav", "out.wav"},
       {{"out.wav", "=corvanta: -: is where standard error goes; send the messages elsewhere\n"}}},
      {"WAV to /dev/stderr redirected to a file is refused",
       "\"$C\" run song.txt --wav /dev/stderr 2> out.wav",
       2,
       "",
       {},
       {"old.wav", "out.wav"},
       {{"out.wav",
         "=corvanta: /dev/stderr: is where standard error goes; send the messages "
         "elsewhere\n"}}},
      {"standard output closed: the WAV is clean, the lost result is exit 1",
       "\"$C\" run song.txt --wav a.wav >&-",
       1,
       "",
       {"wrote a.wav", "cannot write standard output: Bad file descriptor"},
       {"old.wav", "a.wav"},
       {{"a.wav", "wav"}}},
      {"standard error closed: the WAV is clean",
       "\"$C\" run song.txt --wav a.wav 2>&-",
       0,
       result,
       {},
       {"old.wav", "a.wav"},
       {{"a.wav", "wav"}}},
      {"both closed: the WAV is clean",
       "\"$C\" run song.txt --wav a.wav >&- 2>&-",
       1,
       "",
       {},
       {"old.wav", "a.wav"},
       {{"a.wav", "wav"}}},
      {"results to a full device are exit 1",
       "\"$C\" run song.txt --midi a.mid > /dev/full",
       1,
       "",
       {"wrote a.mid", "cannot write standard output: No space left on device"},
       {"old.wav", "a.mid"},
       {{"a.mid", "mid"}}},
      {"the WAV over the named SoundFont is refused",
       "printf RIFF > my.sf2; \"$C\" run song.txt --soundfont my.sf2 --wav ./my.sf2",
       2,
       "",
       {"./my.sf2: is the SoundFont my.sf2; name another output"},
       {"old.wav", "my.sf2"},
       {{"my.sf2", "=RIFF"}}},
      {"the MIDI file over $CORVANTA_SOUNDFONT is refused",
       "printf RIFF > my.sf2; CORVANTA_SOUNDFONT=$PWD/my.sf2 \"$C\" run song.txt --midi my.sf2",
       2,
       "",
       {"my.sf2: is the SoundFont "},
       {"old.wav", "my.sf2"},
       {{"my.sf2", "=RIFF"}}},
      {"a folder that appears at the MIDI target: neither output is written",
       "\"$C\" run long.txt --wav old.wav --midi new.mid & pid=$!\n"
       "for i in $(seq 3000); do ls -A | grep -q '^\\.old\\.wav\\.' && break; sleep 0.01; done\n"
       "kill -STOP $pid; mkdir new.mid; kill -CONT $pid; wait $pid",
       1,
       "",
       {"cannot write new.mid: Is a directory; no output written"},
       {"old.wav", "long.txt", "new.mid"},
       {{"old.wav", "=older take"}}},
      {"a dangling symbolic link: its target is made and the link kept",
       "ln -s made.wav link.wav; \"$C\" run song.txt --wav link.wav",
       0,
       result,
       {"wrote link.wav"},
       {"old.wav", "link.wav", "made.wav"},
       {{"link.wav", "->made.wav"}, {"made.wav", "wav"}}},
      {"a file of another user rewritten by root keeps its owner and mode",
       "chown 4242:4343 old.wav; chmod 640 old.wav; \"$C\" run song.txt --wav old.wav",
       0,
       result,
       {"wrote old.wav"},
       {"old.wav"},
       {{"old.wav", "wav", 4242, 4343, 0640}},
       true},
      {"a name of 250 bytes still gets its temporary file",
       "\"$C\" run song.txt --wav " + longName,
       0,
       result,
       {"wrote " + longName},
       {"old.wav", longName},
       {{longName.c_str(), "wav"}}},
      {"a MIDI file needs no SoundFont",
       "CORVANTA_SOUNDFONT=none.sf2 \"$C\" run song.txt --midi a.mid",
       0,
       result,
       {"wrote a.mid (2 messages)"},
       {"old.wav", "a.mid"},
       {{"a.mid", "mid"}}},
      {"a truncated SoundFont: its reason in one line, and no library's",
       "head -c 100000 \"$SF\" > cut.sf2; \"$C\" run song.txt --soundfont cut.sf2 --wav a.wav -q",
       2,
       "",
       {"corvanta: cannot load the SoundFont cut.sf2: SoundFont file size mismatch; name another "
        "with --soundfont FILE or CORVANTA_SOUNDFONT\n"},
       {"old.wav", "cut.sf2"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A case for root is passed over without a message when the test runs as an ordinary user; the
    // test itself still counts as passed.
    if (c.asRoot && !root) continue;
    fs::remove_all(work);
    fs::create_directories(work);
    std::ofstream(work / "song.txt") << tune;
    std::ofstream(work / "old.wav") << "older take";
    // The long script is written only for commands that mention it, and then its name has to be in
    // that case's listing.
    if (c.command.find("long.txt") != std::string::npos) {
      std::ofstream(work / "long.txt") << LongTune();
    }
    // The command goes into a file of its own, so its quotes and dollar signs reach bash untouched
    // by the outer shell.
    std::ofstream(File("case.sh")) << c.command << "\n";
    // The outer shell changes into the work folder and sets C and SF for bash alone. The
    // redirections name full paths outside that folder. The paths stand in single quotes, so they
    // may hold spaces but no single quote.
    const std::string shell = "cd '" + work.string() + "' && C='" + CORVANTA_COMMAND + "' SF='" +
                              kDefaultSoundFont + "' /bin/bash '" + File("case.sh") + "' > '" +
                              File("out.txt") + "' 2> '" + File("err.txt") + "'";
    const int status = std::system(shell.c_str());
    // system returns a wait status, not an exit code. A shell ended by a signal gives -1, which no
    // case expects.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.exit);
    EXPECT_EQ(ReadText(File("out.txt")), c.out);
    const std::string err = ReadText(File("err.txt"));
    if (c.err.empty()) {
      EXPECT_EQ(err, "");
    }
    // Each search starts behind the part found before, so the parts must appear in the table's
    // order. After a miss the position stays, and the remaining parts are still looked for.
    std::size_t at = 0;
    for (const auto& part : c.err) {
      const auto found = err.find(part, at);
      EXPECT_NE(found, std::string::npos) << "'" << part << "' in order in:\n" << err;
      if (found != std::string::npos) at = found + part.size();
    }
    EXPECT_EQ(err.find("CRITICAL"), std::string::npos) << err;

    std::set<std::string> listing;
    for (const auto& entry : fs::directory_iterator(work)) {
      listing.insert(entry.path().filename().string());
    }
    std::set<std::string> expected = c.listing;
    expected.insert("song.txt");
    EXPECT_EQ(listing, expected);
    for (const auto& file : c.files) {
      SCOPED_TRACE(file.name);
      // ReadBytes and stat both follow a symbolic link, so for link.wav the bytes and the mode are
      // those of the file it points to; the link itself is examined below.
      const fs::path path = work / file.name;
      const auto bytes = ReadBytes(path.string());
      if (file.content == "wav" || file.content == "stream") {
        const auto wav = testing::ReadWav(bytes);
        EXPECT_EQ(wav.error, "");
        // A file that can be rewound gets its real sizes, while a pipe cannot be corrected later
        // and keeps the form for an unknown length. The check demands the right one of the two,
        // not just a readable header.
        EXPECT_EQ(wav.UnknownLength(), file.content == "stream");
        EXPECT_EQ(wav.rate, 44100);
        EXPECT_TRUE(wav.samples == reference.samples) << "the samples differ from a plain render";
      } else if (file.content == "mid") {
        // Byte for byte, since a MIDI file of the same performance leaves nothing open.
        EXPECT_EQ(bytes, referenceMidi);
      } else if (file.content.rfind("->", 0) == 0) {
        // symlink_status looks at the link and not at its target; a render that replaced the link
        // with a plain file would fail here.
        ASSERT_TRUE(fs::is_symlink(fs::symlink_status(path)));
        EXPECT_EQ(fs::read_symlink(path).string(), file.content.substr(2));
      } else {
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), file.content.substr(1));
      }
      struct stat info {};
      ASSERT_EQ(stat(path.c_str(), &info), 0);
      if (file.uid >= 0) {
        EXPECT_EQ(static_cast<int>(info.st_uid), file.uid);
      }
      if (file.gid >= 0) {
        EXPECT_EQ(static_cast<int>(info.st_gid), file.gid);
      }
      if (file.mode >= 0) {
        // The mask drops the file type that st_mode also carries and keeps the permission bits
        // with setuid, setgid and sticky. The mode in the table is octal, 0640.
        EXPECT_EQ(static_cast<int>(info.st_mode & 07777), file.mode);
      }
    }
  }
}

// For every signal the run must end with 128 plus the signal's number, SIGINT 2 giving 130 and
// SIGTERM 15 giving 143. It must say why, remove both temporary files and leave the older WAV as
// it was.
TEST_F(CommandTest, SignalDuringARenderWritesNothingAndKeepsTheOlderFile) {
  struct Case {
    const char* name;
    int signal;
    int exit;
    const char* err;
    bool ignoredFromTheStart = false;  // as nohup starts the command
  } const cases[] = {
      {"SIGINT", SIGINT, 130, "stopped by SIGINT; no output written"},
      {"SIGTERM", SIGTERM, 143, "stopped by SIGTERM; no output written"},
      {"SIGHUP, the terminal closed", SIGHUP, 129, "stopped by SIGHUP; no output written"},
      {"SIGQUIT", SIGQUIT, 131, "stopped by SIGQUIT; no output written"},
      {"SIGUSR1", SIGUSR1, 138, "stopped by SIGUSR1; no output written"},
      {"SIGUSR2", SIGUSR2, 140, "stopped by SIGUSR2; no output written"},
      {"SIGALRM", SIGALRM, 142, "stopped by SIGALRM; no output written"},
      // The SIGHUP goes by; the SIGTERM after it stops the render.
      {"SIGHUP under nohup", SIGHUP, 143, "stopped by SIGTERM; no output written", true},
  };
  const std::string script = Script(LongTune());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(File("old.wav")) << "older take";
    // --midi names a file that does not exist yet, so the listing at the end shows whether a
    // stopped run creates it.
    Child child({"run", script, "--wav", File("old.wav"), "--midi", File("new.mid")}, "/dev/null",
                File("err.txt"), c.ignoredFromTheStart ? std::vector{SIGHUP} : std::vector<int>{});
    // Once the temporary file holds a few seconds of audio, the render is under way.
    const auto temporarySize = [&] {
      for (const auto& name : Listing()) {
        // The temporary file lies beside its target and is named after it, with a dot before and
        // after. If there is none yet, the size counts as 0.
        if (name.rfind(".old.wav.", 0) == 0) return fs::file_size(dir / name);
      }
      return std::uintmax_t{0};
    };
    bool rendering = false;
    // Waits at most about a minute, 6000 times 10 ms, and goes on as soon as the size is reached.
    // A fixed pause would be too short on a slow machine and wasted on a fast one.
    for (int tries = 0; tries < 6000 && !rendering; ++tries) {
      // A mebibyte is about six seconds of audio at 176400 bytes a second. The tune lasts ten
      // minutes, so most of the render is still to come when the signal arrives.
      rendering = temporarySize() > (1u << 20);
      if (!rendering) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(rendering) << ReadText(File("err.txt"));
    kill(child.Pid(), c.signal);
    if (c.ignoredFromTheStart) {
      // Still rendering: the file goes on growing.
      const auto before = temporarySize();
      for (int tries = 0; tries < 6000 && temporarySize() <= before; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_GT(temporarySize(), before);
      kill(child.Pid(), SIGTERM);
    }
    // Reading to the end also waits until the child has closed its output, and the script prints
    // nothing, so not one byte is expected.
    EXPECT_EQ(child.ReadAll().size(), 0u);
    EXPECT_EQ(child.Wait(), c.exit);
    EXPECT_NE(ReadText(File("err.txt")).find(c.err), std::string::npos)
        << ReadText(File("err.txt"));
    EXPECT_EQ(ReadText(File("old.wav")), "older take");
    // Neither new.mid nor a temporary file of either output may be there.
    EXPECT_EQ(Listing(), (std::set<std::string>{"song.txt", "old.wav", "err.txt"}));
  }
}

// A FIFO output waits for its reader before anything plays; a signal meanwhile ends the run as
// it would end a render, and the other output's temporary file goes.
TEST_F(CommandTest, SignalWhileAFifoWaitsForItsReader) {
  const std::string script = Script("Initialize\nPlayNote 0, 60, 0.5, 100\n");
  // Nothing opens this FIFO for reading, so the command stays in its wait until the signal comes.
  ASSERT_EQ(mkfifo(File("fifo").c_str(), 0644), 0);
  Child child({"run", script, "--wav", File("a.wav"), "--midi", File("fifo")}, "/dev/null",
              File("err.txt"));
  // The WAV's temporary file comes first, then the wait on the FIFO.
  const auto waiting = [&] {
    // The only outside sign of the wait is the temporary file of a.wav, made just before it, so
    // the test watches for that name.
    for (const auto& name : Listing()) {
      if (name.rfind(".a.wav.", 0) == 0) return true;
    }
    return false;
  };
  for (int tries = 0; tries < 6000 && !waiting(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(waiting()) << ReadText(File("err.txt"));
  kill(child.Pid(), SIGINT);
  EXPECT_EQ(child.Wait(), 130);
  // The whole text is compared: an interrupted wait must not add a second message about the FIFO
  // that could not be opened.
  EXPECT_EQ(ReadText(File("err.txt")), "corvanta: stopped by SIGINT; no output written\n");
  // The temporary file is gone, but the FIFO, which the test made, stays.
  EXPECT_EQ(Listing(), (std::set<std::string>{"song.txt", "fifo", "err.txt"}));
}

TEST_F(CommandTest, PipesCarryTheScriptInAndTheWavOut) {
  const std::string tune = "Initialize\nGetNote \"A\", 4\nPlayNote 0, 69, 0.25, 100\n";
  const std::string script = Script(tune);
  // The same performance to a file, to compare the stream with.
  ASSERT_EQ(Corvanta({"run", script, "--wav", File("file.wav")}).exit, 0);
  const auto file = testing::ReadWav(ReadBytes(File("file.wav")));
  ASSERT_EQ(file.error, "");

  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* stdinPath;
  } const cases[] = {
      {"script from a file, WAV to standard output", {"run", script, "--wav", "-"}, "/dev/null"},
      {"script from standard input too", {"run", "-", "--wav", "-"}, script.c_str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Child child(c.arguments, c.stdinPath, File("err.txt"));
    // The output is read before the wait because the audio is larger than a pipe's buffer: with
    // the two lines exchanged, child and test would wait for each other.
    const auto bytes = child.ReadAll();
    EXPECT_EQ(child.Wait(), 0);
    const auto stream = testing::ReadWav(bytes);
    ASSERT_EQ(stream.error, "");
    EXPECT_TRUE(stream.UnknownLength());
    EXPECT_EQ(stream.rate, 44100);
    // Samples can be compared although the headers differ: the file has its true sizes, the stream
    // the mark for an unknown length.
    EXPECT_EQ(stream.samples, file.samples);
    // The result went to standard error, out of the audio's way.
    const std::string name = std::string(c.stdinPath) == "/dev/null" ? script : "<stdin>";
    EXPECT_NE(ReadText(File("err.txt")).find(name + ":2: GetNote \"A\", 4 = 69\n"),
              std::string::npos)
        << ReadText(File("err.txt"));
  }

  // A reader that goes away ends the render at once, with the reason.
  {
    const std::string longScript = Script(LongTune(), "long.txt");
    Child child({"run", longScript, "--wav", "-"}, "/dev/null", File("err.txt"));
    // After about six seconds of audio out of ten minutes the reader closes, so the command has
    // plenty left to write and must meet the broken pipe.
    child.CloseOutputAfter(1 << 20);
    // An exit code of 1 and not 141, which is 128 plus SIGPIPE: the command has to survive the
    // signal and report the failed write itself.
    EXPECT_EQ(child.Wait(), 1);
    EXPECT_NE(ReadText(File("err.txt")).find("cannot write standard output: Broken pipe"),
              std::string::npos)
        << ReadText(File("err.txt"));
  }

  // sox, where it is installed, reads the stream without a warning.
  if (std::system("command -v sox >/dev/null 2>&1") == 0) {
    // The command's messages are thrown away and sox's report is kept: stat writes it to standard
    // error, where its warnings would appear too.
    const std::string command = std::string(CORVANTA_COMMAND) + " run " + script +
                                " --wav - 2>/dev/null | sox -t wav - -n stat 2>" + File("sox.txt");
    EXPECT_EQ(std::system(command.c_str()), 0);
    const std::string report = ReadText(File("sox.txt"));
    EXPECT_EQ(report.find("WARN"), std::string::npos) << report;
    const auto at = report.find("Samples read:");
    ASSERT_NE(at, std::string::npos) << report;
    std::size_t samples = 0;
    // The number follows the label, which is 13 characters long. The stream skips the spaces
    // between them.
    std::istringstream(report.substr(at + 13)) >> samples;
    // sox counts the samples of both channels together, as the vector does, so neither number is
    // halved.
    EXPECT_EQ(samples, file.samples.size()) << report;
  }
}

TEST_F(CommandTest, GainAndSampleRateReachTheSynthesizer) {
  // Plays the same note with some options added and returns the parsed WAV. Each call overwrites
  // g.wav, so the samples are read before the next one. The options go behind the note, which the
  // command accepts.
  const auto render = [&](std::vector<std::string> options) {
    std::vector<std::string> arguments = {"play", "--wav", File("g.wav"), "A4:0.5"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const auto result = Corvanta(arguments);
    EXPECT_EQ(result.exit, 0) << result.err;
    return testing::ReadWav(ReadBytes(File("g.wav")));
  };
  const auto energy = [](const testing::ParsedWav& wav) {
    // Energy is the sum of squared samples over both channels, which grows with the square of the
    // amplitude.
    const auto [left, right] = testing::ChannelEnergies(wav.samples);
    return left + right;
  };
  const auto normal = render({});
  const auto louder = render({"--gain", "0.4"});
  // Twice the gain is four times the energy (6 dB).
  EXPECT_NEAR(energy(louder) / energy(normal), 4.0, 0.2);

  const auto low = render({"--sample-rate", "22050"});
  EXPECT_EQ(low.rate, 22050);
  const auto midi = Corvanta({"play", "--sample-rate", "22050", "--midi", File("g.mid"), "A4:0.5"});
  const auto file = testing::ReadMidiFile(ReadBytes(File("g.mid")));
  // The division is half the sample rate, so at the default MIDI tempo of two beats a second one
  // tick lasts one frame. Half a second at 22050 Hz is then 11025 ticks.
  EXPECT_EQ(file.division, 11025);
  // Just the note's start and end: without --instrument and --pan nothing is sent before them.
  ASSERT_EQ(file.messages.size(), 2u);
  EXPECT_EQ(file.messages[1].frame, 11025);
}

// A line copied from a VBScript: what is unambiguous is taken as VBScript means it, every
// other form is named with what to write instead; nothing of a script with one runs.
TEST_F(CommandTest, VBScriptFormsAreTakenOrNamed) {
  struct Case {
    const char* name;
    const char* line;  // the script's second line, after Initialize
    const char* out;   // the result printed; empty: a syntax error
    const char* err;   // a part of the error
  } const cases[] = {
      {"an object before the method", "ctrl.GetNote \"A\", 4", "= 69", ""},
      {"objects before the method", "Me.Ctrl1.GetInstrument(41)", "= Violin", ""},
      {"a hexadecimal literal", "GetInstrument &H29", "= Violin", ""},
      {"four hexadecimal digits are an Integer", "GetNote \"C\", &HFFFF", "= 0", ""},
      {"a sign before a hexadecimal literal", "GetNote \"C\", -&HFFFF", "= 24", ""},
      {"a trailing & makes it a Long, too large for an Integer", "GetNote \"C\", &HFFFF&", "",
       "run-time error 6: Overflow"},
      {"a call inside a call", "PlayNote 0, GetNote(\"C\", 4), 0.5, 100", "",
       "syntax error: a call inside a call (GetNote(...)) is not supported"},
      {"a variable", "PlayNote 0, pitch, 0.5, 100", "", "syntax error: pitch is a variable"},
      {"an assignment", "n = GetNote(\"A\", 4)", "", "syntax error: an assignment to n"},
      {"a declaration", "Dim n", "", "syntax error: Dim declares a name"},
      {"making the object", "Set ctrl = CreateObject(\"Corvanta.CorvantaCtrl\")", "",
       "syntax error: Set assigns an object"},
      {"two statements on a line", "GetNote \"A\", 4 : GetNote \"B\", 4", "",
       "syntax error: ':' puts two statements on one line"},
      {"two statements after parentheses", "GetNote(\"A\", 4): GetNote \"B\", 4", "",
       "syntax error: ':' puts two statements on one line"},
      {"an object's member as an argument", "PlayNote 0, ctrl.Pitch, 0.5, 100", "",
       "syntax error: an object's member (ctrl.)"},
      {"no hexadecimal digits", "GetInstrument &HG1", "", "syntax error: not a hexadecimal number"},
      {"nine hexadecimal digits", "GetInstrument &H100000000", "",
       "syntax error: not a hexadecimal number: &H100000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string script = Script(std::string("Initialize\n") + c.line + "\n");
    const auto result = Corvanta({"run", script, "--midi", File("a.mid")});
    // A row has either a result or an error. The result line repeats the call as the script spells
    // it, object name and hexadecimal literal included, so the expected text is put together from
    // the line itself.
    if (*c.out != '\0') {
      EXPECT_EQ(result.exit, 0) << result.err;
      EXPECT_EQ(result.out, script + ":2: " + c.line + " " + c.out + "\n");
    } else {
      EXPECT_EQ(result.exit, 1);
      // Empty output together with the line number 2 shows that the form was named.
      EXPECT_EQ(result.out, "");
      EXPECT_NE(result.err.find(script + ":2: " + c.err), std::string::npos) << result.err;
    }
  }
}

// A file that is no script at all is named for what it is, in one line, and nothing runs.
TEST_F(CommandTest, AFileThatIsNoScriptIsNamed) {
  // A MIDI file the command writes itself, and a WAV.
  const std::string tune = Script("Initialize\nPlayNote 0, 60, 0.1, 100\n");
  // The samples of the two formats come from the command itself, so the test needs no stored
  // files.
  ASSERT_EQ(Corvanta({"run", tune, "--midi", File("tune.mid"), "--wav", File("tune.wav")}).exit, 0);
  // The length is given because the text holds a NUL, at which a plain C string would end: eleven
  // bytes for the first line, then three more. The readable start shows that one NUL further on is
  // enough to call the file binary.
  Script(std::string("Initialize\n\0\x01\x02", 14), "data.bin");
  struct Case {
    const char* file;
    const char* what;
  } const cases[] = {
      {"tune.mid", "is a Standard MIDI File, not a script"},
      {"tune.wav", "is a WAV file, not a script"},
      {"data.bin", "is a binary file, not a script"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto result = Corvanta({"run", File(c.file), "--midi", File("out.mid")});
    EXPECT_EQ(result.exit, 2);
    EXPECT_EQ(result.out, "");
    // The whole error stream is compared, so the file's bytes must not also be reported line by
    // line as syntax errors.
    EXPECT_EQ(result.err, "corvanta: " + File(c.file) + " " + c.what + "\n");
    EXPECT_FALSE(fs::exists(File("out.mid")));
  }
}

// Numbers are read without the locale: under a decimal comma 0.5 is still half a second.
TEST_F(CommandTest, NumbersReadTheSameUnderADecimalComma) {
  const std::string locales = (dir / "locales").string();
  fs::create_directories(locales);
  const std::string make =
      "localedef -c -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8' >/dev/null 2>&1";
  // The locale tools or sources may be missing on a small system. Nothing has been changed yet at
  // this point, so the test can simply be skipped.
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no de_DE locale can be made here";
  const std::optional<std::string> oldPath =
      std::getenv("LOCPATH") ? std::optional<std::string>(std::getenv("LOCPATH")) : std::nullopt;
  // LOCPATH makes the C library look for locales in this folder, so nothing has to be installed on
  // the machine.
  setenv("LOCPATH", locales.c_str(), 1);
  // With a null name setlocale only reports the current locale. The text is copied because a later
  // call may overwrite it.
  const std::string before = setlocale(LC_ALL, nullptr);
  // Both conditions matter: the locale must load, and its decimal sign must really be a comma, or
  // the test would prove nothing.
  const bool comma = setlocale(LC_ALL, "de_DE.UTF-8") != nullptr &&
                     std::string(localeconv()->decimal_point) == ",";
  // The script also uses an exponent and a volume with a fraction, and play gets a length that
  // starts with its decimal point, since each of these could be read by a different route.
  const std::string script =
      Script("Initialize\nPlayNote 0, 60, 0.5, 100\nPlayNote 0, 62, 2.5e-1, 100.4\n");
  const auto run = Corvanta({"run", script, "--midi", File("run.mid")});
  const auto play =
      Corvanta({"play", "--volume", "99.6", "--midi", File("play.mid"), "C4:0.5", "D4:.25"});
  // Done before the skip below and before the first expectation, so every way out of the test
  // leaves the old locale in place.
  setlocale(LC_ALL, before.c_str());
  if (oldPath) {
    setenv("LOCPATH", oldPath->c_str(), 1);
  } else {
    unsetenv("LOCPATH");
  }
  if (!comma) GTEST_SKIP() << "the de_DE locale made here has no decimal comma";
  // Both commands must give this same list. The volumes 100.4 and 99.6 both round to 100. The
  // second note starts where the first ends, at 22050, and lasts 0.25 s or 11025 ticks, up to
  // 33075.
  const std::vector<TimedMessage> expected = {{0, {0x90, 60, 100}},
                                              {22050, {0x90, 60, 0}},
                                              {22050, {0x90, 62, 100}},
                                              {33075, {0x90, 62, 0}}};
  for (const auto& [name, result, file] :
       {std::tuple{"run", run, "run.mid"}, std::tuple{"play", play, "play.mid"}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(result.exit, 0) << result.err;
    EXPECT_EQ(testing::ReadMidiFile(ReadBytes(File(file))).messages, expected);
  }
}

// The warnings of a command's standard error: each line after its prefix, in order.
std::vector<std::string> Warnings(const std::string& err, const std::string& prefix) {
  std::vector<std::string> warnings;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(prefix, 0) == 0) warnings.push_back(line.substr(prefix.size()));
  }
  return warnings;
}

// run warns of what play warns of, from the same look-ups, naming the script's line, before
// the run: a warning of a line after one that ends the run is still given.
TEST_F(CommandTest, RunWarnsAsPlayDoesNamingTheLine) {
  // The % keeps the place of the upper limit, which is 15 for a channel and 127 for the other
  // values.
  const std::string wraps =
      " is outside 0..%; the control wraps it into another message or the synthesizer drops it";
  // Builds the whole expected warning: "Channel 16" with "15" gives "Channel 16 is outside 0..15;"
  // and the rest. Only the first % is replaced, so the description itself must not hold one.
  const auto outside = [&](const std::string& what, const char* high) {
    std::string text = what + wraps;
    text.replace(text.find('%'), 1, high);
    return text;
  };
  struct Case {
    const char* name;
    const char* call;  // line 2, after Initialize
    std::vector<std::string> warnings;
  } const cases[] = {
      {"nothing to warn of", "PlayNote 15, 127, 0.1, 127", {}},
      {"an instrument not in the catalogue",
       "SetInstrument 0, \"Violins\"",
       {"\"Violins\" is not in the catalogue; the control selects program 0"}},
      {"a non-ASCII name that lower-cases into the catalogue", "SetInstrument 0, \"VİOLİN\"", {}},
      {"a note name the control does not know",
       "GetNote \"H\", 4",
       {"H is no note name the control knows; it counts as C"}},
      {"a channel beyond 0..15", "PlayNote 16, 60, 0.1, 100", {outside("Channel 16", "15")}},
      {"a pitch beyond 0..127", "PlayNote 0, 200, 0.1, 100", {outside("Pitch 200", "127")}},
      {"a negative volume", "PlayNote 0, 60, 0.1, -1", {outside("Volume -1", "127")}},
      {"a pan beyond 0..127", "SetPan 0, 200", {outside("Panning 200", "127")}},
      {"a channel and an instrument",
       "SetInstrument 16, \"Kazoo\"",
       {outside("Channel 16", "15"),
        "\"Kazoo\" is not in the catalogue; the control selects "
        "program 0"}},
      {"a hexadecimal channel, by its value", "SetPan &H10, 64", {outside("Channel 16", "15")}},
      {"a value beyond an Integer is the run's error, not a warning",
       "PlayNote 0, 40000, 0.1, 1",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Line 3 ends the run before line 4, whose warnings come all the same.
    const std::string script =
        Script(std::string("Initialize\nGetNote \"A\", 4\nFlourish\n") + c.call + "\n");
    const auto result = Corvanta({"run", script, "--midi", File("a.mid")});
    EXPECT_EQ(result.exit, 1);
    EXPECT_EQ(Warnings(result.err, script + ":4: warning: "), c.warnings) << result.err;
    const auto quiet = Corvanta({"run", script, "--midi", File("a.mid"), "-q"});
    EXPECT_EQ(quiet.err.find("warning"), std::string::npos) << quiet.err;
  }
}

// The control drops the messages of a call while its output is closed; the command says so
// once, at the first such line, before the run.
TEST_F(CommandTest, RunWarnsOfNotesWhileTheOutputIsClosed) {
  struct Case {
    const char* name;
    const char* script;
    std::vector<std::string> warnings;  // after "song.txt:"
    int noteOns;                        // in the MIDI file
  } const cases[] = {
      {"notes before Initialize, warned of once",
       "PlayNote 0, 60, 0.1, 100\nPlayNote 0, 62, 0.1, 100\nInitialize\nPlayNote 0, 64, 0.1, 100\n",
       {"1: warning: PlayNote before Initialize sounds nothing: the MIDI output is not open until "
        "Initialize"},
       1},
      {"a pan after DeActivate",
       "Initialize\nPlayNote 0, 60, 0.1, 100\nDeActivate\nsetpan 0, 64\n",
       {"4: warning: SetPan after DeActivate sounds nothing: the MIDI output is not open until "
        "Initialize"},
       1},
      {"opened again after DeActivate",
       "Initialize\nDeActivate\nInitialize\nPlayNote 0, 60, 0.1, 100\n",
       {},
       1},
      {"a script without Initialize",
       "SetInstrument 0, \"Violin\"\n",
       {"1: warning: SetInstrument before Initialize sounds nothing: the MIDI output is not open "
        "until Initialize"},
       0},
      {"a misspelt Initialize opens nothing",
       "Initialise\nPlayNote 0, 60, 0.1, 100\n",
       {"2: warning: PlayNote before Initialize sounds nothing: the MIDI output is not open until "
        "Initialize"},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string script = Script(c.script);
    // --keep-going is needed for the row with the misspelt method: its error would otherwise end
    // the run before a file is written. The exit code differs between the rows and is therefore
    // not compared.
    const auto result = Corvanta({"run", script, "--midi", File("a.mid"), "--keep-going"});
    std::vector<std::string> warnings;
    for (const auto& w : Warnings(result.err, script + ":")) {
      // The prefix here ends before the line number, so error lines of the script pass it too;
      // they are dropped, and each warning keeps its number for the comparison.
      if (w.find("warning: ") != std::string::npos) warnings.push_back(w);
    }
    EXPECT_EQ(warnings, c.warnings) << result.err;
    const auto midi = testing::ReadMidiFile(ReadBytes(File("a.mid")));
    ASSERT_EQ(midi.error, "");
    const auto noteOns = std::count_if(midi.messages.begin(), midi.messages.end(), [](auto& m) {
      // Counts only notes that start: three bytes, a note-on status on whatever channel, and a
      // velocity other than 0, which would mean an end.
      return m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] != 0;
    });
    EXPECT_EQ(noteOns, c.noteOns);
    const auto quiet = Corvanta({"run", script, "--midi", File("a.mid"), "-q", "--keep-going"});
    EXPECT_EQ(quiet.err.find("warning"), std::string::npos) << quiet.err;
  }
}

// Without an ALSA sequencer and a JACK server, ports and --port say so in the command's words,
// not a library's.
TEST_F(CommandTest, NoMidiSystemIsSaidSo) {
  const auto ports = Corvanta({"ports"});
  // Ports are listed on standard output, so any text there means that this machine has a MIDI
  // system and the message cannot be tested.
  if (!ports.out.empty()) GTEST_SKIP() << "this machine has MIDI ports:\n" << ports.out;
  // Finding no port is a valid answer to the question that ports asks, so it is no failure. Naming
  // a port that does not exist, as play does below, is one and gives 2.
  EXPECT_EQ(ports.exit, 0);
  EXPECT_EQ(ports.err.rfind("corvanta ports: no MIDI port to send to: the ALSA sequencer", 0), 0u)
      << ports.err;
  EXPECT_NE(ports.err.find("JACK server"), std::string::npos) << ports.err;
  // The name belongs to the MIDI library's own messages, which must not come through.
  EXPECT_EQ(ports.err.find("MidiOut"), std::string::npos) << ports.err;
  EXPECT_EQ(std::count(ports.err.begin(), ports.err.end(), '\n'), 1) << ports.err;

  const auto play = Corvanta({"play", "--port", "128:0", "--midi", File("a.mid"), "C4"});
  EXPECT_EQ(play.exit, 2);
  EXPECT_NE(play.err.find("--port 128:0: no MIDI port has that name or number; the MIDI ports "
                          "there are: none (the ALSA sequencer"),
            std::string::npos)
      << play.err;
  EXPECT_EQ(play.err.find("MidiOut"), std::string::npos) << play.err;
  // The port is looked up before any output is written, so the refused run leaves no MIDI file
  // although one was asked for.
  EXPECT_FALSE(fs::exists(File("a.mid")));
}

// $CORVANTA_AUDIO_DRIVER is held to the drivers --audio-driver takes, and the option wins.
TEST_F(CommandTest, TheAudioDriverVariableIsCheckedAsTheOptionIs) {
  struct Case {
    const char* name;
    const char* variable;
    std::vector<std::string> extra;
    int exit;
    const char* err;  // a part of standard error; empty: nothing
  } const cases[] = {
      {"a driver that plays no callback",
       "sdl2",
       {},
       2,
       "corvanta play: CORVANTA_AUDIO_DRIVER sdl2 is no live audio driver of FluidSynth's here; "
       "there are "},
      {"no driver at all", "none", {}, 2, "CORVANTA_AUDIO_DRIVER none is no live audio driver"},
      {"the option in its place", "sdl2", {"--audio-driver", "alsa"}, 0, ""},
      {"empty, as if unset", "", {}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The last line of the loop checks whether this run wrote the file, so one from the case
    // before must not be there.
    fs::remove(File("a.mid"));
    std::ostringstream out, err;
    // The console is built by hand because the helper Corvanta leaves out the last member, the
    // audio driver variable. The SoundFont entries stay empty.
    Console console{out, err, std::nullopt, false, std::nullopt, std::string(c.variable)};
    std::vector<std::string> arguments{"play", "-q", "--midi", File("a.mid"), "C4:0.1"};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(RunCommand(arguments, console), c.exit) << err.str();
    if (*c.err == '\0') {
      EXPECT_EQ(err.str(), "");
    } else {
      EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
    }
    // The file must exist exactly when the run succeeded: a refusal comes before any output is
    // made.
    EXPECT_EQ(fs::exists(File("a.mid")), c.exit == 0);
  }
}

}  // namespace
}  // namespace corvanta::host
