// Construction of the run-time errors.
#include "ground/RuntimeError.h"

#include <utility>

namespace corvanta {

// Every constructor and factory ends in the three-argument constructor, which fills all four
// fields; the two-argument one first derives the HRESULT from the number, so Overflow() carries
// 0x800A0006.
RuntimeError::RuntimeError(Long number, String description)
    : RuntimeError(number, std::move(description), ControlErrorHResult(number)) {}

RuntimeError::RuntimeError(Long number, String description, std::int32_t hresult)
    : number_(number), description_(std::move(description)), hresult_(hresult) {
  // Composed here because what() is noexcept and returns a pointer into this string. It reads
  // description_, since the parameter has already been moved from.
  what_ = std::to_string(number_) + " " + ToUtf8(description_);
}

RuntimeError RuntimeError::InvalidCall() {
  return RuntimeError(5, u"Invalid procedure call or argument");
}

RuntimeError RuntimeError::Overflow() { return RuntimeError(6, u"Overflow"); }

RuntimeError RuntimeError::OutOfMemory() { return RuntimeError(7, u"Out of memory"); }

RuntimeError RuntimeError::FileNotFound(std::u16string_view file) {
  return RuntimeError(53, u"File not found: " + String(file));
}

RuntimeError RuntimeError::EntryPointNotFound(std::u16string_view function,
                                              std::u16string_view dll) {
  return RuntimeError(453,
                      u"Can't find DLL entry point " + String(function) + u" in " + String(dll));
}

}  // namespace corvanta
