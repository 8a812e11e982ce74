// The command's side of the sound module: play, run, ports and the list of audio drivers,
// forwarded to the module (host/SoundModuleEntry.cpp), which is loaded the first time one is
// called. Its path is fixed at build time relative to the command's own file (the same layout
// in the build tree and where it is installed), so no search path or working folder can put
// another module in its place. It stays loaded until the process ends: FluidSynth's and JACK's
// threads may outlive a performance.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>

#include "host/Commands.h"
#include "host/SoundCommands.h"

namespace corvanta::host {
namespace {

// FluidSynth loads a SoundFont's samples with OpenMP, whose runtime would start a thread per
// core and keep them spinning after the load, for a load that a few threads do as quickly.
// The runtime reads its settings once, when it is loaded (with the module): set them before,
// unless the user has set them.
constexpr unsigned kMaxLoadThreads = 4;

void LimitLoadThreads() {
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxLoadThreads);
  setenv("OMP_NUM_THREADS", std::to_string(threads).c_str(), 0);
  setenv("OMP_WAIT_POLICY", "PASSIVE", 0);
}

struct Module {
  const SoundCommands* commands = nullptr;
  std::string error;
};

Module Open() {
  Module module;
  std::string self(PATH_MAX, '\0');
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= self.size()) {
    module.error = "the command cannot find its own file (/proc/self/exe)";
    return module;
  }
  self.resize(static_cast<std::size_t>(length));
  const std::string path =
      (std::filesystem::path(self).parent_path() / CORVANTA_SOUND_MODULE).lexically_normal();
  LimitLoadThreads();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    module.error = dlerror();
    return module;
  }
  using Entry = const SoundCommands* (*)(const char* version);
  const auto entry = reinterpret_cast<Entry>(dlsym(handle, kSoundCommandsEntry));
  if (entry == nullptr) {
    module.error = path + " is no sound module of corvanta's";
    return module;
  }
  module.commands = entry(CORVANTA_VERSION);
  if (module.commands == nullptr) module.error = path + " is of another version of corvanta";
  return module;
}

const Module& Loaded() {
  static const Module module = Open();
  return module;
}

template <typename Call>
int WithModule(Console& console, Call call) {
  const Module& module = Loaded();
  if (module.commands == nullptr) {
    console.err << "corvanta: cannot load the sound module: " << module.error << "\n";
    return kExitRunTimeError;
  }
  return call(*module.commands);
}

}  // namespace

int Play(const Arguments& arguments, Console& console) {
  return WithModule(console, [&](const SoundCommands& c) { return c.Play(arguments, console); });
}

int Run(const Arguments& arguments, Console& console) {
  return WithModule(console, [&](const SoundCommands& c) { return c.Run(arguments, console); });
}

int Ports(const Arguments& arguments, Console& console) {
  return WithModule(console, [&](const SoundCommands& c) { return c.Ports(arguments, console); });
}

std::vector<std::string> AudioDrivers() {
  const Module& module = Loaded();
  return module.commands != nullptr ? module.commands->AudioDrivers() : std::vector<std::string>{};
}

}  // namespace corvanta::host
