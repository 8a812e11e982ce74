// The corvanta command: the control driven from a Linux console, with FluidSynth as the MIDI
// mapper, playing live or rendering to WAV and Standard MIDI files.
#pragma once

#include <iosfwd>
#include <optional>
#include <span>
#include <string>

namespace corvanta {
class RuntimeError;
}

namespace corvanta::host {

inline constexpr int kExitOk = 0;
inline constexpr int kExitRunTimeError = 1;
inline constexpr int kExitUsage = 2;
// Stopped by a signal: 128 + its number, 130 for SIGINT and 143 for SIGTERM.

struct Console {
  std::ostream& out;
  std::ostream& err;
  // The value of CORVANTA_SOUNDFONT, when set.
  std::optional<std::string> soundFontVariable;
  // Whether standard error is a terminal, where a render shows its progress.
  bool errIsTerminal = false;
  // The SoundFont used when none is named, in place of the system's (for tests).
  std::optional<std::string> defaultSoundFont;
  // The value of CORVANTA_AUDIO_DRIVER, when set.
  std::optional<std::string> audioDriverVariable = std::nullopt;
};

// A run-time error of the control, after where it happened ("song.txt:3").
void ReportRunTimeError(Console& console, const std::string& where, const RuntimeError& error);

// Runs the command line without the program's name; returns the exit code.
int RunCommand(std::span<const std::string> arguments, Console& console);

}  // namespace corvanta::host
