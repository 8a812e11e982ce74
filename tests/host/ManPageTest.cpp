// The manual page made at build time: it renders without a warning, has its sections, and holds
// every option that the help of the command and of each command shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "host/Command.h"
#include "host/Help.h"
#include "host/ReadFile.h"

namespace corvanta::host {
namespace {

namespace fs = std::filesystem;

using testing::ReadText;

std::string Help(const std::vector<std::string>& arguments) {
  std::ostringstream out, err;
  Console console{out, err, std::nullopt, false, std::nullopt};
  EXPECT_EQ(RunCommand(arguments, console), kExitOk) << err.str();
  return out.str();
}

struct ManPageTest : ::testing::Test {
  fs::path dir = fs::path(::testing::TempDir()) / ("corvanta-man-" + std::to_string(getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }

  // The command's exit code; its standard output and error in out.txt and err.txt.
  int Shell(const std::string& command) {
    const std::string line =
        command + " > '" + (dir / "out.txt").string() + "' 2> '" + (dir / "err.txt").string() + "'";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(ManPageTest, RendersWithoutAWarningAndHoldsEveryOptionOfTheHelp) {
  const std::string page = CORVANTA_MAN_PAGE;
  ASSERT_TRUE(fs::exists(page)) << page;
  if (Shell("{ command -v groff && command -v man; }") != 0)
    GTEST_SKIP() << "no groff and man here";

  EXPECT_EQ(Shell("groff -ww -man -z '" + page + "'"), 0);
  EXPECT_EQ(ReadText(dir / "err.txt"), "");
  // Wide, so that no line is broken inside what the test looks for; plain ASCII.
  ASSERT_EQ(Shell("LC_ALL=C MANWIDTH=200 man -l '" + page + "'"), 0);
  EXPECT_EQ(ReadText(dir / "err.txt"), "");
  const std::string text = ReadText(dir / "out.txt");

  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "SCRIPTS",
                              "EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO"}) {
    EXPECT_NE(text.find("\n" + std::string(section) + "\n"), std::string::npos) << section;
  }
  for (const char* page : {"fluidsynth(1)", "sox(1)"}) {
    EXPECT_NE(text.find(page), std::string::npos) << page;
  }

  std::vector<std::vector<std::string>> helps = {{"--help"}};
  for (const auto& command : kCommandTexts) helps.push_back({command.name, "--help"});
  const std::regex option(R"((^|[\s(\[/,'])(--[a-z][a-z-]*|-[a-z])(?=[\s,)\]/=]|$))");
  std::set<std::string> seen;
  for (const auto& arguments : helps) {
    const std::string help = Help(arguments);
    for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it) {
      const std::string name = (*it)[2];
      if (!seen.insert(name).second) continue;
      SCOPED_TRACE(arguments.front() + " --help shows " + name);
      EXPECT_TRUE(std::regex_search(text, std::regex("(^|[^a-z-])" + name + "([^a-z-]|$)")));
    }
    EXPECT_NE(text.find(arguments.size() == 1 ? "corvanta --help" : "corvanta " + arguments[0]),
              std::string::npos)
        << arguments[0];
  }
  // What the help shows is more than a handful of options: the test would not pass on nothing.
  for (const char* name : {"--wav", "--sample-rate", "--keep-going", "--instrument", "-q"}) {
    EXPECT_TRUE(seen.count(name)) << name;
  }
}

}  // namespace
}  // namespace corvanta::host
