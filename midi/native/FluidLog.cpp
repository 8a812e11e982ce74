// FluidSynth's log, taken over.
#include "midi/native/FluidLog.h"

#include <fcntl.h>
#include <fluidsynth.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace corvanta {
namespace {

// FluidSynth's messages arrive in Log on whichever thread produced them. A capture on that thread
// takes them without locking; otherwise the first error and the listener share logMutex.
// QuietStderr works apart from this, on the process's standard error descriptor.
std::mutex logMutex;
std::string lastError;
FluidListener listener;
thread_local FluidCapture* capture = nullptr;

}  // namespace

struct FluidCaptureAccess {
  static void Keep(FluidCapture& into, int level, const char* message) {
    // Lower levels are graver: 0 and 1 compete for the error, 2 joins the warnings, 3 and 4 are
    // dropped.
    if (level <= FLUID_ERR && into.error_.empty()) into.error_ = message;
    if (level == FLUID_WARN) into.warnings_.emplace_back(message);
  }
};

namespace {

void Log(int level, const char* message, void* /*data*/) {
  if (message == nullptr) return;
  if (capture != nullptr) {
    FluidCaptureAccess::Keep(*capture, level, message);
    return;
  }
  std::lock_guard lock(logMutex);
  // The first error since the last one taken is the cause ("SoundFont file size mismatch");
  // those after it only say that the load failed.
  if (level <= FLUID_ERR && lastError.empty()) lastError = message;
  // The listener runs with logMutex held, so it must not call TakeFluidError or SetFluidListener.
  if (listener) listener(static_cast<FluidLevel>(level), message);
}

}  // namespace

void InstallFluidLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) {
      fluid_set_log_function(level, Log, nullptr);
    }
  });
}

std::string TakeFluidError() {
  std::lock_guard lock(logMutex);
  std::string error = std::move(lastError);
  // A moved-from string has unspecified contents, and Log relies on empty.
  lastError.clear();
  return error;
}

void SetFluidListener(FluidListener newListener) {
  std::lock_guard lock(logMutex);
  listener = std::move(newListener);
}

// Captures nest, so they must end in reverse order on their own thread.
FluidCapture::FluidCapture() : outer_(capture) { capture = this; }

FluidCapture::~FluidCapture() { capture = outer_; }

QuietStderr::QuietStderr() {
  std::fflush(stderr);
  saved_ = dup(STDERR_FILENO);
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // Without a saved copy standard error could not be restored, so it is left alone.
  if (saved_ >= 0 && devNull >= 0) dup2(devNull, STDERR_FILENO);
  if (devNull >= 0) close(devNull);
}

QuietStderr::~QuietStderr() {
  std::fflush(stderr);
  if (saved_ >= 0) {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
}

}  // namespace corvanta
