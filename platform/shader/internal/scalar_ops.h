// The scalar definitions of the IR's operations, shared by the reference
// interpreter (and so constant folding) and the batch executor, so that every
// way of running a program gives the same bits. Integer operations wrap and
// never trap; conversions of NaN and out-of-range floats are defined.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace platform::shader::internal {

inline std::int32_t wrapInt(std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

// NaN converts to zero and out-of-range values to the nearest end, so the
// conversion is defined for every float.
inline std::int32_t floatToInt(float f) {
    if (std::isnan(f)) return 0;
    if (f >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (f <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(f);
}

// min/max return the other operand when one is NaN (as fmin/fmax do), and the
// second operand when the two compare equal, so signed zeros have one answer
// and the comparison-and-blend form vectorises.
inline float minFloat(float a, float b) { return (a < b || b != b) ? a : b; }
inline float maxFloat(float a, float b) { return (a > b || b != b) ? a : b; }

// NaN saturates to zero, as the platform's hardware does.
inline float saturateFloat(float a) { return a != a ? 0.0f : (a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a)); }

inline float fracFloat(float a) { return a - std::floor(a); }
// Halves go to the even neighbour; the program never changes the rounding mode.
inline float roundFloat(float a) { return std::nearbyint(a); }
inline float tanFloat(float a) { return std::tan(a); }
inline float asinFloat(float a) { return std::asin(a); }
inline float acosFloat(float a) { return std::acos(a); }
inline float atanFloat(float a) { return std::atan(a); }
inline float atan2Float(float y, float x) { return std::atan2(y, x); }
inline float sinhFloat(float a) { return std::sinh(a); }
inline float coshFloat(float a) { return std::cosh(a); }
inline float tanhFloat(float a) { return std::tanh(a); }
inline float rsqrtFloat(float a) { return 1.0f / std::sqrt(a); }

inline std::int32_t addInt(std::int32_t a, std::int32_t b) { return wrapInt(std::int64_t{a} + b); }
inline std::int32_t subInt(std::int32_t a, std::int32_t b) { return wrapInt(std::int64_t{a} - b); }
inline std::int32_t mulInt(std::int32_t a, std::int32_t b) { return wrapInt(std::int64_t{a} * b); }
// Division by zero gives zero; the most negative value over -1 wraps.
inline std::int32_t divInt(std::int32_t a, std::int32_t b) { return b == 0 ? 0 : wrapInt(std::int64_t{a} / b); }
inline std::int32_t modInt(std::int32_t a, std::int32_t b) { return b == 0 ? 0 : wrapInt(std::int64_t{a} % b); }
inline std::int32_t minInt(std::int32_t a, std::int32_t b) { return a < b ? a : b; }
inline std::int32_t maxInt(std::int32_t a, std::int32_t b) { return a > b ? a : b; }
inline std::int32_t negInt(std::int32_t a) { return wrapInt(-std::int64_t{a}); }
inline std::int32_t absInt(std::int32_t a) { return wrapInt(a < 0 ? -std::int64_t{a} : a); }

}  // namespace platform::shader::internal
