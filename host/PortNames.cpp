// The port names --port takes, and the reasons no port is there.
#include "host/PortNames.h"

#include <algorithm>
#include <cctype>

#include "midi/native/JackMidiOutput.h"

namespace corvanta::host {
namespace {

// Resolves the text a user typed to listed ports, and words the answer when there are none.
// PortsNamed tries a whole name first; failing that, the form of the text alone decides whether it
// is read as client and port numbers or as part of a name. Folded lowers only the letters A to Z,
// so other bytes of a name, such as UTF-8 sequences, must match exactly. PortList turns to
// NoPortsReason when the list is empty.
std::string Folded(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Both sides of the first colon must be digits and not empty: 128:0 passes, 128: and 1:2:3 do not.
// Emptiness is checked up front because all_of is true for an empty range.
bool IsClientPort(const std::string& text) {
  const auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  const auto digits = [&](std::size_t from, std::size_t to) {
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                       text.begin() + static_cast<std::ptrdiff_t>(to),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
  };
  return digits(0, colon) && digits(colon + 1, text.size());
}

}  // namespace

std::string Joined(const std::vector<std::string>& names) {
  std::string joined;
  for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return joined;
}

std::vector<std::string> PortsNamed(const std::vector<MidiPort>& ports, const std::string& wanted) {
  for (const auto& port : ports) {
    if (port.name == wanted) return {port.name};
  }
  std::vector<std::string> matches;
  if (IsClientPort(wanted)) {
    // ALSA's names end in their numbers: "Midi Through:Midi Through Port-0 14:0".
    const std::string suffix = " " + wanted;
    for (const auto& port : ports) {
      // The leading space in the suffix keeps 14:0 from matching a port that ends in 114:0.
      if (port.name.size() > suffix.size() && port.name.ends_with(suffix)) {
        matches.push_back(port.name);
      }
    }
  } else if (!wanted.empty()) {
    // An empty text is kept out of this search because find would report it in every name.
    const std::string part = Folded(wanted);
    for (const auto& port : ports) {
      if (Folded(port.name).find(part) != std::string::npos) matches.push_back(port.name);
    }
  }
  return matches;
}

std::string NoPortsReason(const std::vector<std::string>& problems) {
  const bool noAlsa = std::any_of(problems.begin(), problems.end(), [](const std::string& p) {
    return p.rfind("alsa", 0) == 0 || p.rfind("ALSA", 0) == 0;
  });
  std::string reason = noAlsa
                           ? "the ALSA sequencer cannot be opened (is the snd-seq module loaded?)"
                           : "the ALSA sequencer has no port to write to";
  reason += JackServerAnswers() ? ", and the JACK server has no MIDI input"
                                : ", and no JACK server is running";
  return reason;
}

std::string PortList(const std::vector<MidiPort>& ports, const std::vector<std::string>& problems) {
  if (ports.empty()) return "none (" + NoPortsReason(problems) + ")";
  std::vector<std::string> names;
  for (const auto& port : ports) names.push_back(port.name);
  return Joined(names);
}

}  // namespace corvanta::host
