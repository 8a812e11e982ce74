// Overflow-checked Integer/Long arithmetic and the float conversions of the control.
#include "ground/Arithmetic.h"

#include <cmath>

#include "ground/RuntimeError.h"

namespace corvanta {
Integer IntegerAdd(Integer a, Integer b) {
  Integer r;
  if (__builtin_add_overflow(a, b, &r)) throw RuntimeError::Overflow();
  return r;
}

Integer IntegerSub(Integer a, Integer b) {
  Integer r;
  if (__builtin_sub_overflow(a, b, &r)) throw RuntimeError::Overflow();
  return r;
}

Integer IntegerMul(Integer a, Integer b) {
  Integer r;
  if (__builtin_mul_overflow(a, b, &r)) throw RuntimeError::Overflow();
  return r;
}

Long LongAdd(Long a, Long b) {
  Long r;
  if (__builtin_add_overflow(a, b, &r)) throw RuntimeError::Overflow();
  return r;
}

Long LongMul(Long a, Long b) {
  Long r;
  if (__builtin_mul_overflow(a, b, &r)) throw RuntimeError::Overflow();
  return r;
}

Integer ToInteger(Long value) {
  Integer r;
  if (__builtin_add_overflow(value, 0, &r)) throw RuntimeError::Overflow();
  return r;
}

Single ToSingle(Double value) {
  if (std::isnan(value)) throw RuntimeError::InvalidCall();
  // The smallest magnitude that rounds to infinity in single precision (FLT_MAX plus half an
  // ulp); checking before the cast keeps the conversion defined.
  constexpr Double kRoundsToInfinity = 0x1.ffffffp+127;
  if (std::fabs(value) >= kRoundsToInfinity) throw RuntimeError::Overflow();
  return static_cast<Single>(value);
}

Double DoubleAdd(Double a, Double b) {
  if (std::isnan(a) || std::isnan(b)) throw RuntimeError::InvalidCall();
  const Double sum = a + b;
  // Opposite infinities give NaN: an invalid operation, not a result.
  if (std::isnan(sum)) throw RuntimeError::InvalidCall();
  if (std::isinf(sum)) throw RuntimeError::Overflow();
  return sum;
}

}  // namespace corvanta
