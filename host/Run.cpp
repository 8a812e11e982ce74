// corvanta run SCRIPT: a script of method calls, one a line, read whole before anything runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>

#include "host/Commands.h"
#include "host/Options.h"
#include "host/Script.h"
#include "host/Session.h"
#include "host/Warnings.h"

namespace corvanta::host {
namespace {

// Reads the script named on the command line, or standard input for "-"; the exit code when
// it is no readable regular file.
std::optional<int> ReadScript(Console& console, const std::string& path, ScriptSource& script) {
  const auto problem = [&](const std::string& what) {
    console.err << "corvanta: " << path << ": " << what << "\n";
    return kExitUsage;
  };
  int fd = STDIN_FILENO;
  script.name = path == "-" ? "<stdin>" : path;
  if (path != "-") {
    // Not blocking, so a FIFO named as the script is refused instead of waited on.
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return problem(std::string("cannot be read: ") + std::strerror(errno));
  }
  struct stat info {};
  const bool known = fstat(fd, &info) == 0;
  if (path != "-") {
    if (!known || !S_ISREG(info.st_mode)) {
      close(fd);
      return problem(known && S_ISDIR(info.st_mode) ? "is a folder, not a script"
                                                    : "is not a regular file");
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  if (known && S_ISREG(info.st_mode)) script.identity = FileIdentity{info.st_dev, info.st_ino, {}};
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      if (path != "-") close(fd);
      return problem(std::string("cannot be read: ") + std::strerror(error));
    }
    if (n == 0) break;
    script.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  if (path != "-") close(fd);
  return std::nullopt;
}

// Nothing runs from a script that cannot be read as a whole, as a script host does. A file that
// is no script at all would fill the screen: the first few errors say so.
void ReportSyntaxErrors(Console& console, const ScriptSource& source, const Script& script) {
  constexpr std::size_t kShown = 10;
  for (std::size_t k = 0; k < std::min(script.errors.size(), kShown); ++k) {
    const auto& e = script.errors[k];
    console.err << source.name << ":" << e.line << ": syntax error: " << e.message << "\n";
  }
  if (script.errors.size() > kShown) {
    console.err << source.name << ": " << script.errors.size() - kShown << " more syntax errors\n";
  }
}

}  // namespace

int Run(const Arguments& arguments, Console& console) {
  if (arguments.operands.size() != 1) return Usage(console, "run", "needs one SCRIPT");
  OutputOptions outputs;
  if (const auto usage = ReadOutputOptions(arguments.outputs, console, "run", outputs)) {
    return *usage;
  }
  const bool keepGoing = arguments.keepGoing;
  ScriptSource source;
  if (const auto stop = ReadScript(console, arguments.operands[0], source)) return *stop;
  // A file that is no script would be a screenful of syntax errors: one line says what it is.
  if (const auto kind = NotAScript(source.bytes)) {
    console.err << "corvanta: " << source.name << " is " << *kind << ", not a script\n";
    return kExitUsage;
  }
  const Script script = ParseScript(source.bytes);
  if (!script.errors.empty()) {
    ReportSyntaxErrors(console, source, script);
    return kExitRunTimeError;
  }

  const bool quiet = outputs.quiet;
  // Warned of before the run where the script shows it; an output that did not open at the
  // first call that would have used it.
  bool closedOutputWarned = quiet;
  if (!quiet) {
    CallWarnings warnings(console.err);
    const auto closed = FirstCallWithOutputClosed(script);
    for (const auto& statement : script.statements) {
      const std::string where = source.name + ":" + std::to_string(statement.line);
      for (const auto& warning : warnings.Of(statement)) {
        console.err << where << ": warning: " << warning << "\n";
      }
      if (closed && closed->line == statement.line) {
        console.err << where << ": warning: " << closed->warning << "\n";
        closedOutputWarned = true;
      }
    }
  }

  Session session(console, std::move(outputs));
  if (const auto stop = session.Begin(&source)) return *stop;
  bool failed = false;
  const int code = session.Perform([&] {
    for (const auto& statement : script.statements) {
      const std::string where = source.name + ":" + std::to_string(statement.line);
      if (!closedOutputWarned && SendsMessages(FromUtf8(statement.name)) &&
          session.Control().Fields().MidiOutHandle == 0) {
        session.ClearProgress();
        console.err << where
                    << ": warning: " << ClosedOutputWarning(statement.name, ClosedBy::FailedOpen)
                    << "\n";
        closedOutputWarned = true;
      }
      try {
        const MethodResult result = Call(session.Control(), statement);
        if (!std::holds_alternative<std::monostate>(result)) {
          session.ClearProgress();
          session.Out() << where << ": " << statement.text << " = " << FormatResult(result)
                        << std::endl;
        }
        continue;
      } catch (const RuntimeError& e) {
        session.ClearProgress();
        ReportRunTimeError(console, where, e);
      } catch (const std::bad_alloc&) {
        session.ClearProgress();
        ReportRunTimeError(console, where, RuntimeError::OutOfMemory());
      }
      failed = true;
      if (!keepGoing) return false;
    }
    return true;
  });
  return code == kExitOk && failed ? kExitRunTimeError : code;
}

}  // namespace corvanta::host
