#include "TextEncoding.h"

#include "common/WideText.h"

#include <cstddef>
#include <type_traits>

namespace ZELCommandsInfraDetail {

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Only scalar values: anything else becomes U+FFFD.
void AppendScalarUtf8(std::string& out, char32_t codePoint)
{
    if (codePoint > 0x10FFFF || IsHighSurrogate(codePoint) || IsLowSurrogate(codePoint))
        codePoint = kReplacementCharacter;
    Kova::AppendUtf8(out, codePoint);
}

} // namespace

std::string ToUtf8(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // wchar_t may be signed: go through its unsigned twin so that a negative unit becomes a
        // large (invalid) code point rather than a small valid one.
        char32_t unit = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i]));
        if constexpr (sizeof(wchar_t) == 2) {
            if (IsHighSurrogate(unit) && i + 1 < text.size()) {
                const char32_t next = static_cast<char16_t>(text[i + 1]);
                if (IsLowSurrogate(next)) {
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
                    ++i;
                }
            }
        }
        AppendScalarUtf8(out, unit);
    }
    return out;
}

} // namespace ZELCommandsInfraDetail
