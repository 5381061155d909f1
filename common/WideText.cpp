/*
 * Codes UTF-8 by hand so that lone surrogates survive a round trip, which a strict converter would
 * refuse. WideToUtf8 settles each value first (joining pairs, replacing what is out of range) and
 * leaves the bytes to AppendUtf8. Utf8ToWide decodes by itself and moves on by at least one byte
 * each turn, so bad input cannot stall it.
 */
#include "WideText.h"

#include <cstdint>

namespace Kova {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t value) { return value >= 0xD800 && value < 0xDC00; }
bool IsLowSurrogate(char32_t value) { return value >= 0xDC00 && value < 0xE000; }


}  // namespace

void AppendUtf8(std::string& out, char32_t codePoint)
{
    // Each branch puts the length mark and the top bits in the lead byte, then six bits in each
    // following byte: U+20AC gives E2 82 AC.
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

std::string WideToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t value = static_cast<std::uint32_t>(text[i]);
        // The length is checked before text[i + 1] is read, so a high surrogate at the very end
        // stays alone.
        if (IsHighSurrogate(value) && i + 1 < text.size() &&
            IsLowSurrogate(static_cast<std::uint32_t>(text[i + 1]))) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // U+1F600.
            value = 0x10000 + ((value - 0xD800) << 10) + (static_cast<std::uint32_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (value > 0x10FFFF) {
            value = kReplacement;
        }
        AppendUtf8(out, value);
    }
    return out;
}

std::wstring Utf8ToWide(std::string_view bytes)
{
    std::wstring out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        int length = 0;
        char32_t value = 0;
        char32_t smallest = 0;
        if (lead < 0x80) {
            out.push_back(static_cast<wchar_t>(lead));
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            length = 2, value = lead & 0x1F, smallest = 0x80;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3, value = lead & 0x0F, smallest = 0x800;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            length = 4, value = lead & 0x07, smallest = 0x10000;
        }
        // length is still 0 for a byte that cannot lead (80 to C1, F5 and above). A sequence cut
        // off by the end of the input is refused here, before its missing bytes are read.
        bool wellFormed = length > 0 && i + static_cast<std::size_t>(length) <= bytes.size();
        for (int k = 1; wellFormed && k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                wellFormed = false;
            else
                value = (value << 6) | (next & 0x3F);
        }
        // The smallest value refuses overlong forms: E0 80 80 decodes to 0, below 0x800, and
        // becomes three U+FFFD, as only one byte is skipped each time.
        if (!wellFormed || value < smallest || value > 0x10FFFF) {
            out.push_back(static_cast<wchar_t>(kReplacement));
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(value));
        i += static_cast<std::size_t>(length);
    }
    return out;
}

}  // namespace Kova
