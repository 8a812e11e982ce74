// The corvanta command's entry point.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "host/Command.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  corvanta::host::Console console{std::cout, std::cerr, std::nullopt, isatty(STDERR_FILENO) == 1,
                                  std::nullopt};
  if (const char* soundFont = std::getenv("CORVANTA_SOUNDFONT")) {
    console.soundFontVariable = soundFont;
  }
  if (const char* driver = std::getenv("CORVANTA_AUDIO_DRIVER"))
    console.audioDriverVariable = driver;
  return corvanta::host::RunCommand(arguments, console);
}
