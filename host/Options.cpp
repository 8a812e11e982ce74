// The checks of the shared options that need more than their declarations.
#include "host/Options.h"

#include <algorithm>
#include <ostream>

#include "host/SoundCommands.h"

namespace corvanta::host {

// Checks number operands and fills the output options, with an option taking precedence over its
// environment variable and that over the default. Bad values are reported through Usage, but
// nullopt means opposite things: failure from the operand check, whose exit code goes through a
// pointer, and success from the options. A number stays text, so its range is judged at
// conversion.
std::optional<Literal> NumberOperand(Console& console, const std::string& command,
                                     const std::string& what, const std::string& text, int* exit) {
  if (!ParseNumber(text)) {
    *exit = Usage(console, command, what + " must be a number, not '" + text + "'");
    return std::nullopt;
  }
  return Literal{false, text};
}

std::optional<int> ReadOutputOptions(const OutputArguments& arguments, Console& console,
                                     const std::string& command, OutputOptions& options) {
  options.wav = arguments.wav;
  options.midi = arguments.midi;
  options.port = arguments.port;
  if (arguments.soundFont) {
    options.soundFont = *arguments.soundFont;
    options.soundFontFrom = OutputOptions::From::Option;
  } else if (console.soundFontVariable && !console.soundFontVariable->empty()) {
    options.soundFont = *console.soundFontVariable;
    options.soundFontFrom = OutputOptions::From::Variable;
  } else {
    // soundFontFrom is not written here: it reads Default because the caller passes a fresh
    // OutputOptions.
    options.soundFont = console.defaultSoundFont.value_or(kDefaultSoundFont);
  }
  options.quiet = arguments.quiet;
  options.verbose = arguments.verbose;
  if (arguments.gain) options.synth.gain = *arguments.gain;
  if (arguments.sampleRate) options.synth.sampleRate = *arguments.sampleRate;
  options.synth.soundFont = options.soundFont;
  const std::optional<std::string> driver =
      arguments.audioDriver ? arguments.audioDriver : console.audioDriverVariable;
  // An empty --audio-driver still hides the variable; the check is then skipped and audioDriver
  // keeps its value, empty in a fresh struct.
  if (driver && !driver->empty()) {
    const std::string what = arguments.audioDriver ? "--audio-driver " : "CORVANTA_AUDIO_DRIVER ";
    const auto drivers = AudioDrivers();
    if (std::find(drivers.begin(), drivers.end(), *driver) == drivers.end()) {
      std::string names;
      for (const auto& name : drivers) names += (names.empty() ? "" : ", ") + name;
      return Usage(console, command,
                   what + *driver + " is no live audio driver of FluidSynth's here; there are " +
                       (names.empty() ? "none" : names));
    }
    options.audioDriver = *driver;
  }
  return std::nullopt;
}

}  // namespace corvanta::host
