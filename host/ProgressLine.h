// The progress line of a render, on standard error while that is a terminal: the seconds of
// audio rendered and the time taken, at most five times a second, cleared before anything else
// is printed.
#pragma once

#include <chrono>
#include <ostream>

namespace corvanta::host {

class ProgressLine {
 public:
  // Shows nothing unless shown (standard error a terminal, and not --quiet).
  ProgressLine(std::ostream& err, bool shown) : err_(err), shown_(shown) {}

  // The render starts now.
  void Start() { started_ = std::chrono::steady_clock::now(); }
  // Seconds since Start.
  double Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  }

  void Show(double renderedSeconds);
  void Clear();

 private:
  std::ostream& err_;
  bool shown_;
  bool visible_ = false;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace corvanta::host
