// Reads the stand-in winmm's call log (its raw lines) as a MIDI device would and keeps account
// of the notes sounding on each port: a note-on (0x90-0x9F, velocity above 0) sounds until a
// note-on of the same status and key with velocity 0, a note-off of that key, or a reset of its
// port. Closing a port with notes still sounding, and a log that ends with any, are faults.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace corvanta::testing {

// A name for the stand-in's log of this process, removed from the temporary folder when the
// process ends: the programs run side by side, and other build trees share the Wine prefix.
inline std::wstring ProcessLogName(const wchar_t* stem) {
  static std::wstring path;
  const std::wstring name = stem + std::to_wstring(GetCurrentProcessId()) + L".log";
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  path = folder + name;
  std::atexit([] { DeleteFileW(path.c_str()); });
  return name;
}

class NoteLedger {
 public:
  // Feeds the lines in the order they were logged.
  void Feed(const std::vector<std::string>& lines) {
    for (const auto& line : lines) Feed(line);
  }

  void Feed(const std::string& line) {
    ++lines_;
    std::istringstream words(line);
    std::string function;
    words >> function;
    const unsigned long long handle = Field(line, "handle=0x", 16);
    if (function == "midiOutShortMsg") {
      ++messages_;
      const unsigned long long message = Field(line, "message=0x", 16);
      const unsigned status = message & 0xFF;
      const unsigned key = (message >> 8) & 0xFF;
      const unsigned velocity = (message >> 16) & 0xFF;
      auto& sounding = ports_[handle];
      if (status >= 0x90 && status <= 0x9F && velocity > 0) {
        sounding.insert({status, key});
        ++noteOns_;
      } else if (status >= 0x90 && status <= 0x9F) {
        Erase(sounding, status, key);
      } else if (status >= 0x80 && status <= 0x8F) {
        Erase(sounding, status + 0x10, key);
      }
    } else if (function == "midiOutReset") {
      ports_[handle].clear();
    } else if (function == "midiOutClose") {
      auto& sounding = ports_[handle];
      if (!sounding.empty()) {
        faults_.push_back("line " + std::to_string(lines_) + ": port " + Hex(handle) +
                          " closed without a reset while " + Describe(sounding) + " sounded");
      }
      ports_.erase(handle);
    } else if (function == "midiOutOpen") {
      ++opens_;
    }
  }

  // Every fault, including the notes still sounding at the end of the log.
  std::vector<std::string> Faults() const {
    std::vector<std::string> faults = faults_;
    for (const auto& [handle, sounding] : ports_) {
      if (!sounding.empty()) {
        faults.push_back("at the end, port " + Hex(handle) + " still sounds " + Describe(sounding));
      }
    }
    return faults;
  }

  long NoteOns() const { return noteOns_; }
  long Messages() const { return messages_; }
  long Opens() const { return opens_; }

 private:
  using Sounding = std::multiset<std::pair<unsigned, unsigned>>;

  static void Erase(Sounding& sounding, unsigned status, unsigned key) {
    const auto found = sounding.find({status, key});
    if (found != sounding.end()) sounding.erase(found);
  }

  static unsigned long long Field(const std::string& line, const char* prefix, int base) {
    const std::size_t at = line.find(prefix);
    if (at == std::string::npos) return 0;
    return std::strtoull(line.c_str() + at + std::char_traits<char>::length(prefix), nullptr, base);
  }

  static std::string Hex(unsigned long long value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", value);
    return text;
  }

  static std::string Describe(const Sounding& sounding) {
    std::string out;
    for (const auto& [status, key] : sounding) {
      if (!out.empty()) out += ", ";
      out += "status " + Hex(status) + " key " + std::to_string(key);
    }
    return out;
  }

  std::map<unsigned long long, Sounding> ports_;
  std::vector<std::string> faults_;
  long lines_ = 0;
  long messages_ = 0;
  long noteOns_ = 0;
  long opens_ = 0;
};

}  // namespace corvanta::testing
