// The control's numeric types and their overflow-checked arithmetic.
//
// Integer and Long are the 16-bit and 32-bit signed types of the method interface. Every step
// that the control defines in those widths goes through these helpers, so an overflow always
// ends the running method with the overflow run-time error instead of wrapping silently.
#pragma once

#include <cstdint>

namespace corvanta {

using Integer = std::int16_t;
using Long = std::int32_t;
using Single = float;
using Double = double;

// 16-bit signed steps.
Integer IntegerAdd(Integer a, Integer b);
Integer IntegerSub(Integer a, Integer b);
Integer IntegerMul(Integer a, Integer b);

// 32-bit signed steps.
Long LongAdd(Long a, Long b);
Long LongMul(Long a, Long b);

// Widening keeps the sign; narrowing raises overflow when the value does not fit.
constexpr Long ToLong(Integer value) { return value; }
Integer ToInteger(Long value);

// Rounds to nearest; NaN raises the invalid-operand error, a value beyond the float range
// (infinities included) raises overflow.
Single ToSingle(Double value);

// Floating-point addition with the platform's fault checks: a NaN operand is invalid, an
// infinite or overflowing result is an overflow.
Double DoubleAdd(Double a, Double b);

}  // namespace corvanta
