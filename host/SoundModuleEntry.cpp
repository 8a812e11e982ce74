// The sound module's export: the commands that make sound, as the command's forwarders call
// them (host/SoundModule.cpp).
#include <string_view>

#include "host/Commands.h"
#include "host/SoundCommands.h"

namespace corvanta::host {
namespace {

class ModuleCommands final : public SoundCommands {
 public:
  int Play(const Arguments& arguments, Console& console) const override {
    return host::Play(arguments, console);
  }
  int Run(const Arguments& arguments, Console& console) const override {
    return host::Run(arguments, console);
  }
  int Ports(const Arguments& arguments, Console& console) const override {
    return host::Ports(arguments, console);
  }
  std::vector<std::string> AudioDrivers() const override { return host::AudioDrivers(); }
};

const ModuleCommands kCommands{};

}  // namespace
}  // namespace corvanta::host

// Null for a command of another version, whose idea of the interface may differ.
extern "C" __attribute__((visibility("default"))) const corvanta::host::SoundCommands*
corvanta_sound_commands(const char* version) {
  return std::string_view(version) == CORVANTA_VERSION ? &corvanta::host::kCommands : nullptr;
}
