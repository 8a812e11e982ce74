// The corvanta command's entry point.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "host/Command.h"
#include "host/DescriptorStream.h"

namespace {

// A standard descriptor that came closed is opened on /dev/null, so that no output file can
// take its number and receive the results or the errors. It is opened for the other direction:
// a write to a closed standard output still fails, as it would have.
void OccupyClosedStandardDescriptors() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  OccupyClosedStandardDescriptors();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  corvanta::host::DescriptorBuffer outBuffer(STDOUT_FILENO);
  std::ostream out(&outBuffer);
  corvanta::host::Console console{out, std::cerr, std::nullopt, isatty(STDERR_FILENO) == 1,
                                  std::nullopt};
  if (const char* soundFont = std::getenv("CORVANTA_SOUNDFONT")) {
    console.soundFontVariable = soundFont;
  }
  if (const char* driver = std::getenv("CORVANTA_AUDIO_DRIVER"))
    console.audioDriverVariable = driver;
  int exit = corvanta::host::RunCommand(arguments, console);
  // Results that did not reach standard output are a failure like any other output's.
  out.flush();
  if (const int error = outBuffer.Error()) {
    std::cerr << "corvanta: cannot write standard output: " << std::strerror(error) << "\n";
    if (exit == corvanta::host::kExitOk) exit = corvanta::host::kExitRunTimeError;
  }
  return exit;
}
