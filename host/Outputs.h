// The output files of a performance, the WAV file and the Standard MIDI File: checked against
// each other, the script and the SoundFont before anything is made, each written whole or not at
// all, and both in place or neither. Needs no synthesizer: the bytes come from whoever renders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/OutputFile.h"

namespace corvanta::host {

// The script's bytes and what it is, read before anything runs.
struct ScriptSource {
  std::string name;
  std::string bytes;
  std::optional<FileIdentity> identity;
};

// What is wrong with an output, for the message "corvanta: PATH: TEXT".
struct OutputProblem {
  std::string path;
  std::string text;
};

class Outputs {
 public:
  // Either may be absent. The file standard output writes to, under any name (/dev/stdout, the
  // file it is redirected to), counts as "-".
  Outputs(std::optional<std::string> wav, std::optional<std::string> midi);

  const std::optional<std::string>& Wav() const { return wav_; }
  const std::optional<std::string>& Midi() const { return midi_; }
  bool Any() const { return wav_ || midi_; }
  // Whether one of them is standard output, so that everything else goes to standard error.
  bool OnStandardOutput() const { return wav_ == "-" || midi_ == "-"; }

  // The first problem of the paths, before anything is made: standard output for both, a
  // missing folder, a folder, where standard error goes, the script, the SoundFont, or both
  // outputs one file.
  std::optional<OutputProblem> Check(const ScriptSource* script,
                                     const std::string& soundFont) const;

  // Makes the temporary files (opens a device or waits for a FIFO's reader); the problem
  // otherwise, with Interrupted() true when a signal ended a wait.
  std::optional<OutputProblem> Open();
  bool Interrupted() const { return interrupted_; }

  OutputFile& WavFile() { return wavFile_; }
  // The MIDI file's bytes, whole; false with the reason.
  bool WriteMidi(const std::vector<std::uint8_t>& bytes, std::string* error);

  // Puts every output in place, or none: one that fails puts back those before it where that
  // can be done. False with the message (which outputs were written, if any).
  bool Commit(std::string* message);
  // The temporary files go; older files stay as they were.
  void Abandon();

  // "standard output" for "-".
  static std::string Shown(const std::string& path);

 private:
  std::optional<std::string> wav_;
  std::optional<std::string> midi_;
  OutputFile wavFile_;
  OutputFile midiFile_;
  bool interrupted_ = false;
};

}  // namespace corvanta::host
