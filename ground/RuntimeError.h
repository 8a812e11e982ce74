// The run-time error: the one error kind through which every method of the control fails.
//
// It carries the error number and text that a host shows (for instance 6 "Overflow"), and the
// HRESULT that a COM caller receives for it.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "ground/Arithmetic.h"
#include "ground/Text.h"

namespace corvanta {

class RuntimeError : public std::exception {
 public:
  // An error of the control's own numbering; its HRESULT is 0x800A0000 + number.
  RuntimeError(Long number, String description);
  // An error that carries another component's failure code as its HRESULT.
  RuntimeError(Long number, String description, std::int32_t hresult);

  static RuntimeError InvalidCall();  // 5 "Invalid procedure call or argument"
  static RuntimeError Overflow();     // 6 "Overflow"
  static RuntimeError OutOfMemory();  // 7 "Out of memory"
  static RuntimeError FileNotFound(std::u16string_view file);  // 53
  static RuntimeError EntryPointNotFound(std::u16string_view function,
                                         std::u16string_view dll);  // 453

  Long Number() const noexcept { return number_; }
  const String& Description() const noexcept { return description_; }
  std::int32_t HResult() const noexcept { return hresult_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  Long number_;
  String description_;
  std::int32_t hresult_;
  std::string what_;
};

// 0x800A0000 + number: the FACILITY_CONTROL failure code of a run-time error number.
constexpr std::int32_t ControlErrorHResult(Long number) {
  return static_cast<std::int32_t>(0x800A0000u | (static_cast<std::uint32_t>(number) & 0xFFFFu));
}

}  // namespace corvanta
