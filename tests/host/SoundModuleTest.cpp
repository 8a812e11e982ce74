// The command without its sound module, or with a file in the module's place that is none: the
// commands that make sound end with one line that says so and write nothing, and those that
// make none work as ever.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/ReadFile.h"

namespace {

namespace fs = std::filesystem;

using corvanta::testing::ReadText;

struct ModuleCase {
  const char* name;
  // What lies where the module belongs: nothing, or a file of this text.
  const char* module;
  std::vector<std::string> arguments;
  int exit;
  // Found in standard output; with the module's path after it, in standard error.
  const char* out;
  const char* err;
};

TEST(SoundModuleTest, CommandsWithoutTheModule) {
  const char* missing = nullptr;
  const char* notALibrary = "not a library\n";
  const char* cannotLoad = "corvanta: cannot load the sound module: ";
  const ModuleCase cases[] = {
      {"note", missing, {"note", "A", "4"}, 0, "69\n", nullptr},
      {"instruments", missing, {"instruments"}, 0, "Violin", nullptr},
      {"version", missing, {"--version"}, 0, "corvanta ", nullptr},
      {"help", missing, {"--help"}, 0, "Commands:", nullptr},
      {"play", missing, {"play", "C4", "--wav", "{dir}/a.wav"}, 1, "", cannotLoad},
      {"run", missing, {"run", "{dir}/song.txt", "--wav", "{dir}/a.wav"}, 1, "", cannotLoad},
      {"ports", missing, {"ports"}, 1, "", cannotLoad},
      {"play, a file that is no library",
       notALibrary,
       {"play", "C4", "--wav", "{dir}/a.wav"},
       1,
       "",
       cannotLoad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = fs::path(::testing::TempDir()) /
                         ("corvanta-module-" + std::to_string(getpid()) + "-" + c.name);
    fs::remove_all(dir);
    fs::create_directories(dir / "bin");
    const fs::path command = dir / "bin" / "corvanta";
    fs::copy_file(CORVANTA_COMMAND, command);
    const fs::path module = (dir / "bin" / CORVANTA_SOUND_MODULE).lexically_normal();
    if (c.module != nullptr) {
      fs::create_directories(module.parent_path());
      std::ofstream(module) << c.module;
    }
    std::ofstream(dir / "song.txt") << "Initialize\nPlayNote 0, 60, 0.1, 100\n";

    std::string line = "'" + command.string() + "'";
    for (std::string argument : c.arguments) {
      if (const auto at = argument.find("{dir}"); at != std::string::npos) {
        argument.replace(at, 5, dir.string());
      }
      line += " '" + argument + "'";
    }
    line += " >'" + (dir / "out").string() + "' 2>'" + (dir / "err").string() + "' </dev/null";
    const int status = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << line;
    EXPECT_EQ(WEXITSTATUS(status), c.exit) << line;
    const std::string out = ReadText(dir / "out"), err = ReadText(dir / "err");
    EXPECT_NE(out.find(c.out), std::string::npos) << out;
    if (c.err == nullptr) {
      EXPECT_EQ(err, "");
    } else {
      // One line, naming the module's path.
      EXPECT_EQ(err.rfind(c.err + module.string(), 0), 0u) << err;
      EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    }
    EXPECT_FALSE(fs::exists(dir / "a.wav"));
    fs::remove_all(dir);
  }
}

// What the dynamic loader reports loading (LD_DEBUG=files) while the command runs.
std::string LoadedFiles(const std::string& arguments) {
  const fs::path log =
      fs::path(::testing::TempDir()) / ("corvanta-loaded-" + std::to_string(getpid()));
  const std::string line = "LD_DEBUG=files '" + std::string(CORVANTA_COMMAND) + "' " + arguments +
                           " </dev/null >/dev/null 2>'" + log.string() + "'";
  EXPECT_EQ(std::system(line.c_str()), 0) << line;
  std::string loaded = ReadText(log);
  fs::remove(log);
  return loaded;
}

TEST(SoundModuleTest, OnlyTheCommandsThatMakeSoundLoadTheSynthesizer) {
  const std::string wav =
      (fs::path(::testing::TempDir()) / ("corvanta-loaded-" + std::to_string(getpid()) + ".wav"))
          .string();
  const std::string silent[] = {"note A 4", "instruments", "--version",
                                "--help",   "play --help", "help run"};
  for (const auto& arguments : silent) {
    const std::string loaded = LoadedFiles(arguments);
    for (const char* library : {"libfluidsynth", "librtmidi", "libjack", "corvanta-sound"}) {
      EXPECT_EQ(loaded.find(library), std::string::npos) << arguments << " loads " << library;
    }
  }
  EXPECT_NE(LoadedFiles("play C4:0.1 --wav '" + wav + "'").find("libfluidsynth"),
            std::string::npos);
  fs::remove(wav);
}

}  // namespace
