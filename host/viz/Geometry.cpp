#include "ZELVizCore/Geometry.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <locale.h>
#include <vector>

namespace ZELVizCore {

bool AreClose(const float* a, const float* b, int count)
{
    for (int i = 0; i < count; ++i) {
        // Past float range both sides of the test below are infinite and would compare true:
        // no finite camera agrees with infinity, and infinity agrees with nothing.
        if (!std::isfinite(a[i]) || !std::isfinite(b[i]))
            return false;
        const float difference = std::fabs(a[i] - b[i]);
        const float scale = std::max(std::fabs(a[i]), std::fabs(b[i]));
        if (!(difference <= std::max(kAbsoluteTolerance, kRelativeTolerance * scale)))
            return false;
    }
    return true;
}

void RotatePoint(const float point[3], double angleDegrees, const float axisPoint[3], const float axisDirection[3],
                 float out[3])
{
    const double axis[3] = {axisDirection[0], axisDirection[1], axisDirection[2]};
    const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    const double p[3] = {point[0] - double(axisPoint[0]), point[1] - double(axisPoint[1]),
                         point[2] - double(axisPoint[2])};
    if (length == 0.0) {
        std::copy(point, point + 3, out);
        return;
    }
    const double k[3] = {axis[0] / length, axis[1] / length, axis[2] / length};
    const double angle = angleDegrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double dot = k[0] * p[0] + k[1] * p[1] + k[2] * p[2];
    const double cross[3] = {k[1] * p[2] - k[2] * p[1], k[2] * p[0] - k[0] * p[2], k[0] * p[1] - k[1] * p[0]};
    // Rodrigues' rotation formula; the result is computed fully before out is written, since out
    // may be the point itself.
    double rotated[3];
    for (int i = 0; i < 3; ++i)
        rotated[i] = p[i] * c + cross[i] * s + k[i] * dot * (1.0 - c) + axisPoint[i];
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<float>(rotated[i]);
}

namespace Utils {

namespace {

// Makes this thread format numbers in the C locale while it lives. A host may have set the
// process locale to the user's (a toolkit does so on start), and a decimal comma would change
// texts that scripts compare and reports that are saved.
class CNumericLocaleScope {
public:
    CNumericLocaleScope() : m_previous(uselocale(CLocale())) {}
    ~CNumericLocaleScope() { uselocale(m_previous); }
    CNumericLocaleScope(const CNumericLocaleScope&) = delete;
    CNumericLocaleScope& operator=(const CNumericLocaleScope&) = delete;

private:
    static locale_t CLocale()
    {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        return c;
    }

    locale_t m_previous;
};

} // namespace

std::wstring DoubleToWstring(double value, const std::string& format)
{
    const CNumericLocaleScope cLocale;
    char small[64];
    int length = std::snprintf(small, sizeof small, format.c_str(), value);
    if (length < 0)
        return std::wstring();
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    if (static_cast<std::size_t>(length) < sizeof small)
        std::copy(small, small + length + 1, text.begin());
    else
        std::snprintf(text.data(), text.size(), format.c_str(), value);
    // The formatted number is ASCII; each byte becomes one wide character.
    return std::wstring(text.begin(), text.begin() + length);
}

} // namespace Utils

} // namespace ZELVizCore
