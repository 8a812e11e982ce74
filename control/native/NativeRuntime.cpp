// The native runtime layer.
#include "control/native/NativeRuntime.h"

#include <locale.h>

#include <algorithm>
#include <cwctype>
#include <iostream>

namespace corvanta {
namespace {

// The C library's Unicode tables, independent of the process's own locale; null where the
// C.UTF-8 locale is missing, and then only ASCII letters are mapped.
locale_t Utf8Locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

// Maps each code unit on its own, so the length of the text never changes; surrogate halves
// and mappings outside the 16-bit range are left as they are.
template <typename Map>
String MapCodeUnits(const String& text, Map map) {
  String out(text);
  for (auto& c : out) {
    if (c >= 0xD800 && c < 0xE000) continue;
    const wint_t mapped = map(static_cast<wint_t>(c));
    if (mapped < 0x10000 && !(mapped >= 0xD800 && mapped < 0xE000)) {
      c = static_cast<char16_t>(mapped);
    }
  }
  return out;
}

// Seconds as a duration of the steady clock, held to 0 .. about 31 years: a hold's time left
// can be anything up to the float range, and a cast beyond the clock's 64-bit ticks is undefined
// (on x86 it gives a time in the past, and the pump spins). The caller's own test ends the hold.
std::chrono::steady_clock::duration ClockDuration(Double seconds) {
  constexpr Double kLongest = 1e9;
  if (!(seconds > 0)) return std::chrono::steady_clock::duration::zero();
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<Double>(std::min(seconds, kLongest)));
}

// ASCII is mapped inline: the catalogue look-up lower-cases every name on every call.
wint_t Upper(wint_t c) {
  if (c < 0x80) return (c >= L'a' && c <= L'z') ? c - L'a' + L'A' : c;
  if (const locale_t locale = Utf8Locale()) return towupper_l(c, locale);
  return c;
}

wint_t Lower(wint_t c) {
  if (c < 0x80) return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c;
  if (const locale_t locale = Utf8Locale()) return towlower_l(c, locale);
  return c;
}

}  // namespace

NativeRuntime::NativeRuntime() : NativeRuntime(std::cerr) {}

NativeRuntime::NativeRuntime(std::ostream& messageStream) : messages_(messageStream) {}

void NativeRuntime::MessageBox(const String& text, const String& title, Long /*style*/) {
  // No one can close a box on a console: it is shown and taken as closed at once.
  messages_ << ToUtf8(title) << ": " << ToUtf8(text) << std::endl;
}

Double NativeRuntime::Now() {
  return std::chrono::duration<Double>(Clock::now().time_since_epoch()).count();
}

void NativeRuntime::DoEvents(Double secondsLeft) {
  // One deadline for the whole run: the wait below sleeps until a time, not for a time.
  const auto now = Clock::now();
  const auto deadline = now + ClockDuration(secondsLeft);
  std::unique_lock lock(mutex_);
  const auto due = [&] {
    return std::find_if(tasks_.begin(), tasks_.end(),
                        [&](const Task& t) { return t.due <= Clock::now(); });
  };
  if (due() == tasks_.end()) {
    if (secondsLeft <= kSpinMargin) {
      // The last stretch on the clock alone, without the lock or the queue.
      lock.unlock();
      while (Clock::now() < deadline) {
      }
      return;
    }
    auto wake = deadline - ClockDuration(kSpinMargin);
    for (const auto& task : tasks_) wake = std::min(wake, task.due);
    posted_.wait_until(lock, wake, [&] { return due() != tasks_.end(); });
  }
  // Only the tasks due now run; a task posted by one of them waits for the next pump.
  std::deque<Task> ready;
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (it->due <= Clock::now()) {
      ready.push_back(std::move(*it));
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
  lock.unlock();
  for (auto& task : ready) task.run();
}

String NativeRuntime::UpperCase(const String& text) { return MapCodeUnits(text, Upper); }

String NativeRuntime::LowerCase(const String& text) { return MapCodeUnits(text, Lower); }

void NativeRuntime::Post(std::function<void()> task) { PostDelayed(0, std::move(task)); }

void NativeRuntime::PostDelayed(Double delaySeconds, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back({Clock::now() + ClockDuration(delaySeconds), std::move(task)});
  }
  posted_.notify_one();
}

}  // namespace corvanta
