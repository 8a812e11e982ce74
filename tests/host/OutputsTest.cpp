// The outputs of a performance on their own, without a synthesizer: both in place or neither.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "host/Outputs.h"
#include "host/ReadFile.h"

namespace corvanta::host {
namespace {

namespace fs = std::filesystem;

using testing::ReadText;

// Runs the same two writes through an Outputs object for each case, then commits or abandons them
// and compares the folder with what the case expects. Each round sets up the older files, checks
// and opens the outputs, writes both, and lets the case disturb the folder before the outcome is
// decided. The cases share one folder, named after the process id and rebuilt each round.
TEST(OutputsTest, BothInPlaceOrNeither) {
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("corvanta-outputs-" + std::to_string(getpid()));
  struct Case {
    const char* name;
    // Between writing the files and committing them.
    std::function<void()> meanwhile;
    bool commit;  // false: abandoned instead
    // Compared with Commit's result, so it is not read when commit is false.
    bool committed;
    std::string message;
    std::string wav, midi;  // the targets' contents afterwards; "" for none
  } const cases[] = {
      {"both committed over the older files", [] {}, true, true, "", "new audio", "new midi"},
      {"a folder at the MIDI target: the WAV goes back to its older file",
       [&] { fs::create_directory(dir / "b.mid"); }, true, false,
       "cannot write " + (dir / "b.mid").string() + ": Is a directory; no output written",
       "older audio", ""},
      {"abandoned: the older files as they were", [] {}, false, false, "", "older audio",
       "older midi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder case leaves a directory at b.mid, where the next case has to create a plain file.
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "a.wav") << "older audio";
    // The case's name decides this: one containing "folder" starts without b.mid, so that its
    // meanwhile step can create a directory at that path. Renaming a case can change its setup.
    if (std::string(c.name).find("folder") == std::string::npos) {
      std::ofstream(dir / "b.mid") << "older midi";
    }
    Outputs outputs((dir / "a.wav").string(), (dir / "b.mid").string());
    ASSERT_FALSE(outputs.Check(nullptr, "/nonexistent.sf2").has_value());
    ASSERT_FALSE(outputs.Open().has_value());
    std::string error;
    ASSERT_TRUE(outputs.WavFile().Write("new audio", 9, &error)) << error;
    ASSERT_TRUE(outputs.WriteMidi({'n', 'e', 'w', ' ', 'm', 'i', 'd', 'i'}, &error)) << error;
    // Both writes have succeeded by now, so the directory made here is first met by Commit.
    c.meanwhile();
    std::string message;
    if (c.commit) {
      EXPECT_EQ(outputs.Commit(&message), c.committed);
    } else {
      outputs.Abandon();
    }
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(ReadText(dir / "a.wav"), c.wav);
    // In the folder case b.mid is a directory with no text to compare; the listing below still
    // requires its name.
    if (!c.midi.empty()) {
      EXPECT_EQ(ReadText(dir / "b.mid"), c.midi);
    }
    // No temporary file is left behind.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"a.wav", "b.mid"}));
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace corvanta::host
