// The corvanta command's commands, each given what its command line asked for; each returns the
// exit code.
#pragma once

#include "host/Command.h"
#include "host/CommandLine.h"

namespace corvanta::host {

int Instruments(const Arguments& arguments, Console& console);
int Note(const Arguments& arguments, Console& console);
int Play(const Arguments& arguments, Console& console);
int Ports(const Arguments& arguments, Console& console);
int Run(const Arguments& arguments, Console& console);

}  // namespace corvanta::host
