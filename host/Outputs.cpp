// The outputs' checks, their temporary files, and committing them together.
#include "host/Outputs.h"

#include <utility>

#include "host/Interrupt.h"

namespace corvanta::host {

Outputs::Outputs(std::optional<std::string> wav, std::optional<std::string> midi)
    : wav_(std::move(wav)), midi_(std::move(midi)) {
  for (auto* output : {&wav_, &midi_}) {
    if (*output && OutputFile::IsStandardOutput(**output)) *output = "-";
  }
}

std::optional<OutputProblem> Outputs::Check(const ScriptSource* script,
                                            const std::string& soundFont) const {
  if (wav_ == "-" && midi_ == "-") {
    return OutputProblem{"-", "standard output can take only one of --wav and --midi"};
  }
  // Whichever SoundFont plays, named or the default, is not overwritten by an output.
  std::optional<FileIdentity> soundFontIdentity;
  {
    FileIdentity identity;
    std::string ignored;
    if (OutputFile::Identify(soundFont, &identity, &ignored) && identity.name.empty()) {
      soundFontIdentity = identity;
    }
  }
  std::vector<std::pair<std::string, FileIdentity>> seen;
  for (const auto* output : {&wav_, &midi_}) {
    if (!*output) continue;
    const std::string& path = **output;
    FileIdentity identity;
    std::string error;
    if (!OutputFile::Identify(path, &identity, &error)) {
      return OutputProblem{path, "cannot be written: " + error};
    }
    // The messages would land in the audio.
    if (OutputFile::IsStandardError(path)) {
      return OutputProblem{path, "is where standard error goes; send the messages elsewhere"};
    }
    if (script && script->identity == identity) {
      return OutputProblem{path, "is the script " + script->name + "; name another output"};
    }
    if (soundFontIdentity == identity && path != "-") {
      return OutputProblem{path, "is the SoundFont " + soundFont + "; name another output"};
    }
    for (const auto& [other, otherIdentity] : seen) {
      if (otherIdentity == identity) {
        return OutputProblem{path, "is the same file as " + other + "; name two files"};
      }
    }
    seen.emplace_back(path, identity);
  }
  return std::nullopt;
}

std::optional<OutputProblem> Outputs::Open() {
  std::string error;
  for (auto [output, file] : {std::pair{&wav_, &wavFile_}, {&midi_, &midiFile_}}) {
    if (!*output || file->Open(**output, &error)) continue;
    interrupted_ = file->Interrupted();
    return OutputProblem{**output, "cannot be written: " + error};
  }
  return std::nullopt;
}

bool Outputs::WriteMidi(const std::vector<std::uint8_t>& bytes, std::string* error) {
  return midiFile_.Write(bytes.data(), bytes.size(), error);
}

bool Outputs::Commit(std::string* message) {
  // No signal cuts the renames in two; one that comes meanwhile is taken afterwards.
  SignalsHeld held;
  std::vector<std::pair<OutputFile*, std::string>> outputs;
  if (wav_) outputs.emplace_back(&wavFile_, *wav_);
  if (midi_) outputs.emplace_back(&midiFile_, *midi_);
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    std::string error;
    if (outputs[i].first->Commit(&error)) continue;
    // The outputs already in place go back to what they were, where that can be done (not a
    // stream's bytes, nor a file that had no second name to be kept under).
    std::string written;
    for (std::size_t j = 0; j < i; ++j) {
      if (!outputs[j].first->Undo()) {
        written += (written.empty() ? "" : ", ") + Shown(outputs[j].second);
      }
    }
    for (std::size_t j = i + 1; j < outputs.size(); ++j) outputs[j].first->Abandon();
    *message = "cannot write " + Shown(outputs[i].second) + ": " + error + "; " +
               (written.empty() ? "no output written" : "only " + written + " written");
    return false;
  }
  for (auto& output : outputs) output.first->Settle();
  return true;
}

void Outputs::Abandon() {
  wavFile_.Abandon();
  midiFile_.Abandon();
}

std::string Outputs::Shown(const std::string& path) {
  return path == "-" ? "standard output" : path;
}

}  // namespace corvanta::host
