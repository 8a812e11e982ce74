// The corvanta command's commands, each given its arguments after the command's name; each
// returns the exit code.
#pragma once

#include <span>
#include <string>

#include "host/Command.h"

namespace corvanta::host {

int Instruments(std::span<const std::string> tokens, Console& console);
int Note(std::span<const std::string> tokens, Console& console);
int Play(std::span<const std::string> tokens, Console& console);
int Ports(std::span<const std::string> tokens, Console& console);
int Run(std::span<const std::string> tokens, Console& console);

}  // namespace corvanta::host
