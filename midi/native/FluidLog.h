// FluidSynth's log, taken over: nothing of it reaches standard error directly. Its first error is
// kept for the host to say what went wrong in one line of its own, and a listener (the live
// audio output) hears every message while it is set.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace corvanta {

// FluidSynth's levels: 0 panic, 1 error, 2 warning, 3 information, 4 debug.
enum class FluidLevel { Panic = 0, Error = 1, Warning = 2, Information = 3, Debug = 4 };

using FluidListener = std::function<void(FluidLevel, const std::string&)>;

// Routes FluidSynth's log here; once per process, before the first FluidSynth call.
void InstallFluidLog();

// The first error or panic logged since the last call, and forgets it.
std::string TakeFluidError();

// Every message from now on also goes to listener, from whichever thread logs it; an empty one
// ends that. One listener at a time.
void SetFluidListener(FluidListener listener);

// For its life, what FluidSynth logs on the thread that made it is kept here rather than in the
// log above (its first error, the listener), so that a driver can open on a thread of its own
// while the SoundFont loads, each with its own errors.
class FluidCapture {
 public:
  FluidCapture();
  ~FluidCapture();
  FluidCapture(const FluidCapture&) = delete;
  FluidCapture& operator=(const FluidCapture&) = delete;

  // The first error or panic logged, and the warnings in order.
  const std::string& Error() const { return error_; }
  const std::vector<std::string>& Warnings() const { return warnings_; }

 private:
  friend struct FluidCaptureAccess;
  FluidCapture* outer_;
  std::string error_;
  std::vector<std::string> warnings_;
};

// The sound libraries under FluidSynth's drivers (ALSA above all) print their own complaints on
// standard error while a device is tried; they are silenced for the life of this object.
class QuietStderr {
 public:
  QuietStderr();
  ~QuietStderr();
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace corvanta
