// The texts of the corvanta command, and its help and man page made from them and from the
// declarations of the command line: one source for the reference, with the code's own limits.
//
// A text is lines: consecutive lines that do not start with two spaces are a paragraph, which the
// help wraps and the man page fills; a line that starts with two spaces is shown as it stands;
// an empty line ends a paragraph.
#pragma once

#include <array>
#include <iosfwd>
#include <string>

namespace CLI {
class App;
}

namespace corvanta::host {

class CommandLine;

// What the declarations of a command do not hold: its operands, its text and an example.
struct CommandText {
  const char* name;
  // After "[OPTIONS]" in the usage line.
  const char* operands;
  // One line, in the list of commands.
  const char* summary;
  std::string (*details)();
  const char* example;
  // Takes the options that choose the outputs and the synthesizer.
  bool outputs;
};

extern const std::array<CommandText, 6> kCommandTexts;
const CommandText* FindCommandText(const std::string& name);

// The texts shared by the help and the man page.
std::string CommandDescription();
std::string SoundFontText();
std::string ExitStatusText();
std::string OutputRulesText();
std::string LimitsText();
std::string ScriptText();
std::string EnvironmentText();

// The help of the command as a whole (with the outputs' rules and the version for --help).
std::string MainHelp(bool full, const std::string& versionLine);
// The help of one command.
std::string CommandHelp(const CommandLine& line, const std::string& command);

// The manual page corvanta(1), in the man macros.
void WriteManPage(const CommandLine& line, const std::string& version, const std::string& date,
                  std::ostream& out);

}  // namespace corvanta::host
