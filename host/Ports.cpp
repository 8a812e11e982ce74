// corvanta ports: the MIDI ports --port can send to.
#include <ostream>

#include "host/Commands.h"
#include "host/PortNames.h"
#include "midi/native/RtMidiWinmm.h"

namespace corvanta::host {

// Prints one line a port, its api and name; the problems gathered on the way are used only when
// the list is empty.
int Ports(const Arguments& arguments, Console& console) {
  if (!arguments.operands.empty()) return Usage(console, "ports", "takes no operands");
  std::vector<std::string> problems;
  const auto ports = RtMidiWinmm::Ports(&problems);
  for (const auto& port : ports) console.out << port.api << "  " << port.name << "\n";
  // Finding no port is still kExitOk; the reason goes to console.err, so console.out carries port
  // lines only.
  if (ports.empty())
    console.err << "corvanta ports: no MIDI port to send to: " << NoPortsReason(problems) << "\n";
  return kExitOk;
}

}  // namespace corvanta::host
