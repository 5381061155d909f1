// Assimp's text helpers, as its readers use them, for the format checks that read text: a line
// ends at CR, LF, NUL or FF; spaces are blanks and tabs; a number is read digit by digit into
// 32 bits, wrapping. The texts are NUL-terminated.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace KovaViewer {
namespace AssimpText {

inline bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n' || c == '\0' || c == '\f';
}

inline bool IsSpace(char c)
{
    return c == ' ' || c == '\t';
}

inline bool IsSpaceOrLineEnd(char c)
{
    return IsSpace(c) || IsLineEnd(c);
}

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline std::uint32_t Unsigned32(const char*& at)
{
    std::uint32_t value = 0;
    while (IsDigit(*at)) {
        value = value * 10 + static_cast<std::uint32_t>(*at - '0');
        ++at;
    }
    return value;
}

inline std::int32_t Signed32(const char*& at)
{
    const bool negative = *at == '-';
    if (*at == '-' || *at == '+')
        ++at;
    const std::uint32_t magnitude = Unsigned32(at);
    return static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
}

// Skips blanks; false when the line ends there.
inline bool SkipSpaces(const char*& at)
{
    while (IsSpace(*at))
        ++at;
    return !IsLineEnd(*at);
}

// The token at the cursor, followed by a blank or a line end; the cursor then moves past it
// and the one character after it.
inline bool TokenMatch(const char*& at, const char* token)
{
    const std::size_t length = std::strlen(token);
    if (std::strncmp(at, token, length) != 0 || !IsSpaceOrLineEnd(at[length]))
        return false;
    at += at[length] == '\0' ? length : length + 1;
    return true;
}

inline std::string Count(std::uint64_t value)
{
    return std::to_string(value);
}

} // namespace AssimpText
} // namespace KovaViewer
