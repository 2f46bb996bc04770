// The arithmetic of the variable operation: the compiled forms wrap around in 32 bits, the
// uncompiled form saturates; both give INT_MIN / -1 = INT_MIN, INT_MIN % -1 = 0 and
// |INT_MIN| = INT_MAX, and an operator that defines no value stores nothing.
#pragma once

#include <cstdint>

std::int32_t ClampToWideRange(std::int64_t value);
std::int32_t ClampToDisplayRange(bool flag, std::int32_t value);
// The saturating assignments 0 to 8 (=, +=, -=, *=, /=, %=, max, min, abs) of cur and e into
// result; false for any other operator.
bool SaturatingAssignment(std::int32_t a, std::int32_t cur, std::int32_t e, std::int32_t& result);

// Angle of (x, y) in tenths of a degree (0 .. 3599); sine and cosine of tenths times 1000.
std::int32_t AngleOf(std::int32_t x, std::int32_t y);
std::int32_t SineOf(double tenths);
std::int32_t CosineOf(double tenths);

// 32-bit wrap-around helpers.
inline std::int32_t WrapAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t WrapSub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline std::int32_t WrapMul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
// Truncating division and remainder that never trap (the divisor is not 0).
inline std::int32_t SafeDiv(std::int32_t a, std::int32_t b) {
  return (b == -1) ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a)) : a / b;
}
inline std::int32_t SafeRem(std::int32_t a, std::int32_t b) { return (b == -1) ? 0 : a % b; }

// The compiled calculation s1 (b) s2; false when b defines no value.
bool CompiledCalculation(std::int32_t b, std::int32_t s1, std::int32_t s2, std::int32_t& f);
// The compiled assignment s0 (a) f (x, y feed the angle); false when nothing is stored.
bool CompiledAssignment(std::int32_t a, std::int32_t& s0, std::int32_t f, std::int32_t x,
                        std::int32_t y);
