// The options play and run share, which choose the outputs and the synthesizer, checked and
// with the SoundFont picked; and the number operands of all commands.
#pragma once

#include <optional>
#include <string>

#include "host/Command.h"
#include "host/CommandLine.h"
#include "host/Script.h"
#include "midi/native/SynthLoader.h"

namespace corvanta::host {

// A number operand: one that is no number is a usage error (nullopt, after saying so, its exit
// code in *exit); one out of range is the control's overflow, later.
std::optional<Literal> NumberOperand(Console& console, const std::string& command,
                                     const std::string& what, const std::string& text, int* exit);

// Where the output goes and what plays it.
struct OutputOptions {
  std::optional<std::string> wav;
  std::optional<std::string> midi;
  std::string soundFont;
  // Where the SoundFont was named, for the message when it cannot be loaded.
  enum class From { Option, Variable, Default } soundFontFrom = From::Default;
  SynthOptions synth;
  // FluidSynth's audio driver for live playing; empty: its default.
  std::string audioDriver;
  // The MIDI port the control's messages go to, instead of the synthesizer's audio device.
  std::optional<std::string> port;
  bool quiet = false;
  bool verbose = false;
};

// Picks the SoundFont and the audio driver (one of $CORVANTA_AUDIO_DRIVER is checked as the
// option's is, and either must be one this machine's FluidSynth has); the exit code of a usage
// error.
std::optional<int> ReadOutputOptions(const OutputArguments& arguments, Console& console,
                                     const std::string& command, OutputOptions& options);

}  // namespace corvanta::host
