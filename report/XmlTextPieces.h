#pragma once
// The pieces of a report's text that both of its writers share: which characters Qt's DOM writer
// replaces by references, and how names and values are handed to a sink (runs of UTF-16 units,
// any surrogate in them one of a pair, and ASCII pieces). Keeping them in one place is what keeps
// the document writer (DocumentText.cpp) and the writer that streams a report to its file
// (StreamingXmlReport.cpp) byte for byte the same.

#include <cstddef>
#include <cstring>
#include <string>

namespace Kova::DebugScriptCommands::XmlText {

inline bool IsSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit < 0xE000;
}

// Whether a high surrogate at `at` is followed by a low one. A character beyond the Basic
// Multilingual Plane is taken only as such a pair inside one name or value: a lone surrogate
// comes out differently in Qt's wide and UTF-8 texts, and joins a neighbour across nodes.
inline bool IsPairAt(const char16_t* units, std::size_t count, std::size_t at)
{
    return units[at] < 0xDC00 && at + 1 < count && units[at + 1] >= 0xDC00 && units[at + 1] < 0xE000;
}

inline char32_t JoinPair(char16_t high, char16_t low)
{
    return 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
}

// Where a value stands decides which characters Qt's writer replaces by references.
enum class Place { Text, Attribute };

// The replacement Qt's writer makes for the character at `at`, or null for one it keeps.
inline const char* Replacement(const char16_t* units, std::size_t at, Place place)
{
    switch (units[at]) {
    case u'<':
        return "&lt;";
    case u'&':
        return "&amp;";
    case u'>':
        // Only where it would close a CDATA section: after "]]".
        return at >= 2 && units[at - 1] == u']' && units[at - 2] == u']' ? "&gt;" : nullptr;
    case u'"':
        return place == Place::Attribute ? "&quot;" : nullptr;
    case u'\r':
        return "&#xd;";
    case u'\n':
        return place == Place::Attribute ? "&#xa;" : nullptr;
    case u'\t':
        return place == Place::Attribute ? "&#x9;" : nullptr;
    default:
        return nullptr;
    }
}

// A name or comment, written as it stands. Declines (false, nothing written) a lone surrogate.
template <typename Sink>
bool WriteRaw(Sink& sink, const char16_t* units, std::size_t count)
{
    for (std::size_t at = 0; at < count; ++at) {
        if (IsSurrogate(units[at]) && !IsPairAt(units, count, at++))
            return false;
    }
    sink.Units(units, count);
    return true;
}

// A value with Qt's replacements. Declines a lone surrogate, having written part of the value.
template <typename Sink>
bool WriteEscaped(Sink& sink, const char16_t* units, std::size_t count, Place place)
{
    std::size_t run = 0;
    for (std::size_t at = 0; at < count; ++at) {
        const char16_t unit = units[at];
        // Nearly every character of a report: nothing above '>' and below the surrogates is
        // replaced.
        if (unit > u'>' && unit < 0xD800)
            continue;
        if (IsSurrogate(unit)) {
            if (!IsPairAt(units, count, at++))
                return false;
            continue;
        }
        if (const char* replacement = Replacement(units, at, place)) {
            sink.Units(units + run, at - run);
            sink.Ascii(replacement, std::strlen(replacement));
            run = at + 1;
        }
    }
    sink.Units(units + run, count - run);
    return true;
}

// Appends UTF-16 units, any surrogate one of a pair, as UTF-8, to a std::string or what has its
// push_back and append(bytes, count).
template <typename Out>
void AppendUtf8(Out& out, const char16_t* units, std::size_t count)
{
    for (std::size_t at = 0; at < count; ++at) {
        const char16_t unit = units[at];
        if (unit < 0x80) {
            out.push_back(static_cast<char>(unit));
        } else if (unit < 0x800) {
            const char bytes[2] = {static_cast<char>(0xC0 | (unit >> 6)), static_cast<char>(0x80 | (unit & 0x3F))};
            out.append(bytes, 2);
        } else if (IsSurrogate(unit) && at + 1 < count) {
            const char32_t character = JoinPair(unit, units[++at]);
            const char bytes[4] = {static_cast<char>(0xF0 | (character >> 18)),
                                   static_cast<char>(0x80 | ((character >> 12) & 0x3F)),
                                   static_cast<char>(0x80 | ((character >> 6) & 0x3F)),
                                   static_cast<char>(0x80 | (character & 0x3F))};
            out.append(bytes, 4);
        } else {
            const char bytes[3] = {static_cast<char>(0xE0 | (unit >> 12)), static_cast<char>(0x80 | ((unit >> 6) & 0x3F)),
                                   static_cast<char>(0x80 | (unit & 0x3F))};
            out.append(bytes, 3);
        }
    }
}

} // namespace Kova::DebugScriptCommands::XmlText
