// The method interface of the control as data: names, member identifiers, parameter names and
// types, results, in interface order, and for each method a thunk that calls it.
//
// The type library writer, the dispatch layer and the native host all read this table; none of
// them lists the methods again.
#pragma once

#include <array>
#include <exception>
#include <span>
#include <string_view>
#include <variant>

#include "control/CorvantaCtrl.h"

namespace corvanta {

// The types of the interface: Integer (short), Long (long), Double, String (BSTR).
enum class ValueType { Integer, Long, Double, String };
// A method's result, delivered as its last [out, retval] parameter; None for no result.
enum class ResultType { None, Integer, String };

struct ParameterInfo {
  std::u16string_view name;
  ValueType type;
};

// An argument as the method reads it: by reference, never written.
using ArgumentRef = std::variant<const Integer*, const Long*, const Double*, const String*>;
using MethodResult = std::variant<std::monostate, Integer, String>;

// Thrown by a call thunk whose arguments do not match the method's parameters: a fault of the
// caller's binding, not a run-time error of the control. (Not a std::logic_error, whose string
// members would bring a second string implementation into the Windows module.)
class ArgumentMismatch : public std::exception {
 public:
  const char* what() const noexcept override { return "arguments do not match the parameters"; }
};

struct MethodInfo {
  std::u16string_view name;
  Long memberId;
  std::span<const ParameterInfo> parameters;
  ResultType result;
  // Calls the method. The arguments match the parameters in count, order and type; a caller
  // that breaks this gets ArgumentMismatch, never a call.
  MethodResult (*call)(CorvantaCtrl& control, std::span<const ArgumentRef> arguments);
};

extern const std::array<MethodInfo, 8> kMethodTable;

// nullptr when no method has that member identifier.
const MethodInfo* FindMethod(Long memberId);
// Names compare without regard to ASCII letter case, as dispatch names do.
const MethodInfo* FindMethod(std::u16string_view name);

std::u16string_view ToString(ValueType type);

}  // namespace corvanta
