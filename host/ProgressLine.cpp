// The progress line of a render.
#include "host/ProgressLine.h"

#include <iomanip>

namespace corvanta::host {

void ProgressLine::Show(double renderedSeconds) {
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  // The first call, or the first after Clear, draws at once; then one 150 ms after the last
  // drawing is dropped, one at 200 ms draws.
  if (visible_ && now - last_ < std::chrono::milliseconds(200)) return;
  last_ = now;
  visible_ = true;
  const double elapsed = std::chrono::duration<double>(now - started_).count();
  // \033[K erases what a longer earlier text left behind.
  err_ << "\rcorvanta: rendering, " << std::fixed << std::setprecision(1) << renderedSeconds
       << " s of audio in " << elapsed << " s\033[K" << std::flush;
}

void ProgressLine::Clear() {
  // With nothing drawn, no escape codes are written, so Clear may be called at any time.
  if (!visible_) return;
  err_ << "\r\033[K" << std::flush;
  visible_ = false;
}

}  // namespace corvanta::host
