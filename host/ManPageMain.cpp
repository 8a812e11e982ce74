// Writes corvanta(1) at build time from the command line's declarations and the help's texts:
//   corvanta-manpage VERSION DATE > corvanta.1
#include <iostream>
#include <string>

#include "host/CommandLine.h"
#include "host/Help.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: corvanta-manpage VERSION DATE\n";
    return 2;
  }
  const corvanta::host::CommandLine line;
  corvanta::host::WriteManPage(line, argv[1], argv[2], std::cout);
  std::cout.flush();
  return std::cout ? 0 : 1;
}
