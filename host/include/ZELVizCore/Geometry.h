#pragma once
// Small numeric helpers of the visualization core.

#include <string>

namespace ZELVizCore {

// Absolute tolerance below which two coordinates count as equal, and the relative tolerance
// (of the larger magnitude) that takes over for large values. Camera values are single
// precision: a float has about seven significant digits, so 1e-4 relative absorbs the rounding
// of a value that went through a few float operations, while 1e-5 absolute keeps small values
// (an up vector's components) honest.
constexpr float kAbsoluteTolerance = 1e-5f;
constexpr float kRelativeTolerance = 1e-4f;

// True when every pair a[i], b[i] (i < count) satisfies
// |a - b| <= max(kAbsoluteTolerance, kRelativeTolerance * max(|a|, |b|)). A value that is not
// finite (NaN, or ±infinity) is close to nothing, not even to itself.
bool AreClose(const float* a, const float* b, int count);

// Turns point by angleDegrees about the axis through axisPoint along axisDirection (right-hand
// rule), writing the result to out, which may be point itself. An axis direction of zero length
// leaves the point where it is.
void RotatePoint(const float point[3], double angleDegrees, const float axisPoint[3],
                 const float axisDirection[3], float out[3]);

namespace Utils {
// The value formatted printf-style with a narrow format holding one floating conversion
// ("%6.3f"), as a wide string. Always in the C locale (a decimal point, whatever locale the
// process has set); the result is never cut.
std::wstring DoubleToWstring(double value, const std::string& format);
} // namespace Utils

} // namespace ZELVizCore
