// Comparing two report files in lockstep, element by element as they are read.
//
// Each file is read in large blocks by a tokenizer that knows only the narrow shape a view
// writes (StreamingCompare.h) and checks it as it reads; anything else ends the reading with no
// answer. The walk over two restored reports (ReportWalk.h) visits pairs depth first
// and checks a pair's number of children before any of its children. Read in lockstep, the
// counts are known only when both parents end, so a difference found among the children is held
// until then: when some open ancestor's two counts turn out to differ, the outermost such
// ancestor is the answer, as the walk over documents would have found it first. After a
// difference the two files are read on, each on its own, only to count the children of those
// ancestors and to make sure both files are whole and in shape.

#include "report/StreamingCompare.h"

#include "report/QtXmlReport.h"
#include "report/ReportFormat.h"

#include "common/FileDescriptor.h"
#include "common/RegularFile.h"
#include "common/WideText.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Kova::DebugScriptCommands {

namespace {

using ReportFormat::IdText;

bool IsSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

bool IsNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsNameRest(char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The length of the name at `at`: ASCII letters, digits, '_', '-' and '.', not starting with a
// digit, '-' or '.'. The two parsers differ in which other characters they accept in names, and a
// prefixed name means something only to one of them, so neither a colon nor anything beyond
// ASCII is taken.
std::size_t NameLength(const char* at, const char* end)
{
    if (at == end || !IsNameStart(*at))
        return 0;
    const char* const start = at++;
    while (at < end && IsNameRest(*at))
        ++at;
    return static_cast<std::size_t>(at - start);
}

// One character of well-formed UTF-8 beyond ASCII at `at`: its length, or 0 for a malformed,
// overlong or surrogate sequence, and for U+FFFE and U+FFFF, which XML does not allow.
std::size_t Utf8Length(const char* at, const char* end)
{
    const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(at[index]); };
    const auto continuation = [&](std::size_t index) {
        return at + index < end && (byte(index) & 0xC0) == 0x80;
    };
    const unsigned char lead = byte(0);
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2))
            return 0;
        const std::uint32_t code = ((lead & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
        if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF)
            return 0;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3))
            return 0;
        const std::uint32_t code = ((lead & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) |
                                   (byte(3) & 0x3Fu);
        return code >= 0x10000 && code <= 0x10FFFF ? 4 : 0;
    }
    return 0;
}

// The reference at `at` ('&' up to its ';'), appended to `out` as UTF-8 when out is given; its
// length, or 0 when it is not one of the five predefined entities or a character reference to a
// character of the Basic Multilingual Plane that XML allows. The DOM's parser keeps only the low
// 16 bits of a reference beyond U+FFFF, the streaming readers the whole character.
std::size_t ReferenceLength(const char* at, const char* end, std::string* out)
{
    const char* const semicolon =
        static_cast<const char*>(std::memchr(at, ';', static_cast<std::size_t>(std::min<std::ptrdiff_t>(end - at, 16))));
    if (semicolon == nullptr)
        return 0;
    const std::string_view body(at + 1, static_cast<std::size_t>(semicolon - at - 1));
    const std::size_t length = static_cast<std::size_t>(semicolon - at) + 1;
    static constexpr std::pair<std::string_view, char> kPredefined[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
    for (const auto& [name, character] : kPredefined) {
        if (body == name) {
            if (out != nullptr)
                out->push_back(character);
            return length;
        }
    }
    if (body.size() < 2 || body[0] != '#')
        return 0;
    const bool hexadecimal = body[1] == 'x';
    const std::string_view digits = body.substr(hexadecimal ? 2 : 1);
    if (digits.empty())
        return 0;
    std::uint32_t code = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hexadecimal && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hexadecimal && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return 0;
        code = std::min<std::uint32_t>(code * (hexadecimal ? 16 : 10) + static_cast<std::uint32_t>(digit), 0x110000);
    }
    const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                         (code >= 0xE000 && code <= 0xFFFD);
    if (!allowed)
        return 0;
    if (out != nullptr)
        Kova::AppendUtf8(*out, static_cast<char32_t>(code));
    return length;
}

enum class Characters { Text, Value, Comment };

// Checks the characters between `at` and `end` for what a report never holds as such, and, for
// an attribute value, decodes its references into `decoded` (left empty when there are none,
// the value then being the bytes themselves). False declines the file: a control character (a
// NUL byte among them: UTF-16 or UTF-32 text), malformed UTF-8, a '<', a reference outside the
// ones above, "]]>" in text, and a tab, line feed or carriage return written as such inside an
// attribute value (the DOM's parser keeps them where the streaming readers make them spaces).
bool CheckCharacters(const char* at, const char* end, Characters kind, std::string* decoded)
{
    const char* const start = at;
    const char* copiedUpTo = at;
    while (at < end) {
        const auto c = static_cast<unsigned char>(*at);
        if (c >= 0x80) {
            const std::size_t length = Utf8Length(at, end);
            if (length == 0)
                return false;
            at += length;
            continue;
        }
        if (c < 0x20) {
            if (kind == Characters::Value || (c != '\t' && c != '\n' && c != '\r'))
                return false;
        } else if (kind != Characters::Comment) {
            if (c == '<')
                return false;
            if (c == '>' && kind == Characters::Text && at - start >= 2 && at[-1] == ']' && at[-2] == ']')
                return false;
            if (c == '&') {
                if (decoded != nullptr)
                    decoded->append(copiedUpTo, at);
                const std::size_t length = ReferenceLength(at, end, decoded);
                if (length == 0)
                    return false;
                at += length;
                copiedUpTo = at;
                continue;
            }
        }
        ++at;
    }
    if (decoded != nullptr && !decoded->empty())
        decoded->append(copiedUpTo, end);
    return true;
}

// A report file read in large blocks. The bytes from the start of the unit being read to the end
// of what has been read so far stay together in one buffer, which grows for a unit longer than
// a block.
class BlockedFile {
public:
    // Only a regular file is read (a FIFO would block, a device never end); the path goes to the
    // system as the restore gives it, a lone surrogate kept.
    explicit BlockedFile(const std::wstring& path)
        : m_descriptor(Kova::OpenRegularFile(Kova::WideToUtf8(path)).descriptor)
    {
        if (m_descriptor.Valid())
            m_buffer.resize(kStreamingBlockBytes);
    }

    bool Opened() const { return m_descriptor.Valid(); }
    bool ReadFailed() const { return m_readFailed; }
    bool AtEndOfFile() const { return m_endOfFile; }
    bool AtStartOfFile() const { return m_consumedBefore == 0 && m_start == 0; }

    const char* Begin() const { return m_buffer.data() + m_start; }
    const char* End() const { return m_buffer.data() + m_fill; }
    void Consume(std::size_t count) { m_start += count; }

    // Reads on after End(), keeping the bytes from Begin() on; false at the end of the file and
    // on a read error.
    bool More()
    {
        if (m_endOfFile)
            return false;
        if (m_start > 0) {
            std::memmove(m_buffer.data(), m_buffer.data() + m_start, m_fill - m_start);
            m_fill -= m_start;
            m_consumedBefore += m_start;
            m_start = 0;
        }
        if (m_fill == m_buffer.size())
            m_buffer.resize(m_buffer.size() * 2);
        for (;;) {
            const ssize_t count = read(m_descriptor.Get(), m_buffer.data() + m_fill, m_buffer.size() - m_fill);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                m_readFailed = count < 0;
                m_endOfFile = true;
                return false;
            }
            m_fill += static_cast<std::size_t>(count);
            return true;
        }
    }

private:
    Kova::FileDescriptor m_descriptor;
    std::vector<char> m_buffer;
    std::size_t m_start = 0;
    std::size_t m_fill = 0;
    std::size_t m_consumedBefore = 0;
    bool m_endOfFile = false;
    bool m_readFailed = false;
};

const char* SkipSpaces(const char* at, const char* end)
{
    while (at < end && IsSpace(*at))
        ++at;
    return at;
}

// "-?[0-9]+" within the range of an int; anything else (spaces, a plus sign, an overflow) is
// left to the restoring path, which reads ids as the DOM's text.
std::optional<std::int32_t> ParseId(std::string_view text)
{
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        text.remove_prefix(1);
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// One report file read element by element, refusing anything outside the shape.
class ShapedReader {
public:
    enum class Event { Start, End, Finished, OutOfShape };

    explicit ShapedReader(const std::wstring& path) : m_file(path)
    {
        m_failed = !m_file.Opened();
        m_lastChildIds.push_back(kNoChildYet);
    }

    // The next start or end tag, or the end of the document. After Start, the element's name,
    // id and attributes stay readable until the next call.
    Event Next()
    {
        if (m_failed)
            return Event::OutOfShape;
        if (m_pendingEnd) {
            m_pendingEnd = false;
            return CloseElement();
        }
        for (;;) {
            const char* const begin = m_file.Begin();
            const char* const end = m_file.End();
            if (begin == end) {
                if (m_file.More())
                    continue;
                if (m_file.ReadFailed() || !m_rootClosed)
                    return Fail();
                return Event::Finished;
            }
            if (*begin != '<') {
                const auto* textEnd = static_cast<const char*>(std::memchr(begin, '<', static_cast<std::size_t>(end - begin)));
                if (textEnd == nullptr && !m_file.AtEndOfFile()) {
                    if (!m_file.More() && m_file.ReadFailed())
                        return Fail();
                    continue;
                }
                const char* const stop = textEnd != nullptr ? textEnd : end;
                if (!ReadText(begin, stop))
                    return Fail();
                m_file.Consume(static_cast<std::size_t>(stop - begin));
                continue;
            }
            const Markup markup = FindMarkup(begin, end);
            if (markup.kind == Markup::Kind::Incomplete) {
                if (!m_file.More())
                    return Fail();
                continue;
            }
            std::optional<Event> event;
            switch (markup.kind) {
            case Markup::Kind::Comment:
                if (!CheckCharacters(begin + 4, markup.end - 3, Characters::Comment, nullptr))
                    return Fail();
                break;
            case Markup::Kind::Declaration:
                if (!ReadDeclaration(begin, markup.end))
                    return Fail();
                break;
            case Markup::Kind::Instruction:
                if (!m_file.AtStartOfFile() || !ReadXmlDeclaration(begin, markup.end))
                    return Fail();
                break;
            case Markup::Kind::EndTag:
                if (!ReadEndTag(begin, markup.end))
                    return Fail();
                event = CloseElement();
                break;
            case Markup::Kind::StartTag:
                if (!ReadStartTag(begin, markup.end))
                    return Fail();
                event = Event::Start;
                break;
            case Markup::Kind::Refused:
            case Markup::Kind::Incomplete:
                return Fail();
            }
            m_file.Consume(static_cast<std::size_t>(markup.end - begin));
            if (event)
                return *event;
        }
    }

    // Reads on to the end of the element just started.
    bool SkipElement()
    {
        const std::size_t outside = Depth() - 1;
        while (Depth() > outside) {
            const Event event = Next();
            if (event == Event::OutOfShape || event == Event::Finished)
                return false;
        }
        return true;
    }

    // Open elements, the one just started included.
    std::size_t Depth() const { return m_lastChildIds.size() - 1; }

    std::int32_t Id() const { return m_id; }
    std::string_view Name() const { return m_name; }
    const std::optional<std::string_view>& NameAttribute() const { return m_nameAttribute; }
    const std::optional<std::string_view>& Type() const { return m_type; }
    const std::optional<std::string_view>& Color() const { return m_color; }

private:
    static constexpr std::int64_t kNoChildYet = std::numeric_limits<std::int64_t>::min();

    struct Markup {
        enum class Kind { Incomplete, Refused, Comment, Declaration, Instruction, EndTag, StartTag };
        Kind kind = Kind::Incomplete;
        const char* end = nullptr; // one past its closing '>'
    };

    // Where the markup at `begin` ends, if it ends within the bytes read so far.
    static Markup FindMarkup(const char* begin, const char* end)
    {
        using Kind = Markup::Kind;
        const auto length = static_cast<std::size_t>(end - begin);
        if (length < 2)
            return {};
        if (begin[1] == '!') {
            if (length < 4)
                return {};
            if (begin[2] == '-' && begin[3] == '-') {
                // A comment ends at its first "--", which must be followed by '>'.
                for (const char* at = begin + 4; at < end;) {
                    const auto* dash = static_cast<const char*>(std::memchr(at, '-', static_cast<std::size_t>(end - at)));
                    if (dash == nullptr || end - dash < 3)
                        return {};
                    if (dash[1] == '-')
                        return dash[2] == '>' ? Markup{Kind::Comment, dash + 3} : Markup{Kind::Refused, nullptr};
                    at = dash + 1;
                }
                return {};
            }
            // A document type without quotes or brackets, the only one taken, ends at its first '>'.
            const auto* close = static_cast<const char*>(std::memchr(begin, '>', length));
            return close != nullptr ? Markup{Kind::Declaration, close + 1} : Markup{};
        }
        if (begin[1] == '?') {
            for (const char* at = begin + 2; at + 1 < end; ++at) {
                if (at[0] == '?' && at[1] == '>')
                    return {Kind::Instruction, at + 2};
            }
            return {};
        }
        // A tag ends at the first '>' outside quotes.
        for (const char* at = begin + 1; at < end; ++at) {
            if (*at == '"' || *at == '\'') {
                const auto* quote = static_cast<const char*>(std::memchr(at + 1, *at, static_cast<std::size_t>(end - at - 1)));
                if (quote == nullptr)
                    return {};
                at = quote;
            } else if (*at == '>') {
                return {begin[1] == '/' ? Kind::EndTag : Kind::StartTag, at + 1};
            }
        }
        return {};
    }

    Event Fail()
    {
        m_failed = true;
        return Event::OutOfShape;
    }

    // Text in an element is not compared, only checked; outside the root only white space.
    bool ReadText(const char* begin, const char* end) const
    {
        if (Depth() == 0)
            return SkipSpaces(begin, end) == end;
        return CheckCharacters(begin, end, Characters::Text, nullptr);
    }

    // "<!DOCTYPE name>", before the root and only once.
    bool ReadDeclaration(const char* begin, const char* end)
    {
        static constexpr std::string_view kDoctype = "<!DOCTYPE";
        if (m_seenDoctype || m_seenRoot || static_cast<std::size_t>(end - begin) < kDoctype.size() ||
            std::string_view(begin, kDoctype.size()) != kDoctype)
            return false;
        const char* at = begin + kDoctype.size();
        const char* const afterKeyword = at;
        at = SkipSpaces(at, end);
        if (at == afterKeyword)
            return false;
        const std::size_t name = NameLength(at, end);
        if (name == 0)
            return false;
        at = SkipSpaces(at + name, end);
        m_seenDoctype = true;
        return at == end - 1;
    }

    // The pseudo-attribute at `at`, as name="value" or name='value' with optional spaces around
    // '=' and before it; the position after it, or null.
    static const char* PseudoAttribute(const char* at, const char* end, std::string_view name, std::string_view& value)
    {
        const char* const before = at;
        at = SkipSpaces(at, end);
        if (at == before || static_cast<std::size_t>(end - at) < name.size() || std::string_view(at, name.size()) != name)
            return nullptr;
        at = SkipSpaces(at + name.size(), end);
        if (at == end || *at != '=')
            return nullptr;
        at = SkipSpaces(at + 1, end);
        if (at == end || (*at != '"' && *at != '\''))
            return nullptr;
        const auto* close = static_cast<const char*>(std::memchr(at + 1, *at, static_cast<std::size_t>(end - at - 1)));
        if (close == nullptr)
            return nullptr;
        value = std::string_view(at + 1, static_cast<std::size_t>(close - at - 1));
        return close + 1;
    }

    // An XML declaration at the very start of the file, of version 1.0, naming UTF-8 or no
    // encoding at all.
    static bool ReadXmlDeclaration(const char* begin, const char* end)
    {
        static constexpr std::string_view kOpen = "<?xml";
        if (static_cast<std::size_t>(end - begin) < kOpen.size() + 2 || std::string_view(begin, kOpen.size()) != kOpen)
            return false;
        const char* const last = end - 2; // the "?>"
        std::string_view value;
        const char* at = PseudoAttribute(begin + kOpen.size(), last, "version", value);
        if (at == nullptr || value != "1.0")
            return false;
        if (const char* encoding = PseudoAttribute(at, last, "encoding", value)) {
            static constexpr std::string_view kUtf8 = "utf-8";
            if (value.size() != kUtf8.size())
                return false;
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (std::tolower(static_cast<unsigned char>(value[i])) != kUtf8[i])
                    return false;
            }
            at = encoding;
        }
        return SkipSpaces(at, last) == last;
    }

    bool ReadEndTag(const char* begin, const char* end) const
    {
        if (Depth() == 0)
            return false;
        const char* const nameStart = begin + 2;
        const std::size_t name = NameLength(nameStart, end);
        return name != 0 && std::string_view(nameStart, name) == m_openNames[Depth() - 1] &&
               SkipSpaces(nameStart + name, end) == end - 1;
    }

    bool ReadStartTag(const char* begin, const char* end)
    {
        if (m_rootClosed || Depth() >= static_cast<std::size_t>(kMaxReportDepth))
            return false;
        const char* at = begin + 1;
        const std::size_t nameLength = NameLength(at, end);
        if (nameLength == 0)
            return false;
        m_name = std::string_view(at, nameLength);
        at += nameLength;

        std::optional<std::string_view> id;
        m_nameAttribute.reset();
        m_type.reset();
        m_color.reset();
        m_attributeNames.clear();
        bool selfClosing = false;
        for (;;) {
            const char* const beforeSpace = at;
            at = SkipSpaces(at, end);
            if (*at == '>')
                break;
            if (*at == '/') {
                if (at + 2 != end || at[1] != '>')
                    return false;
                selfClosing = true;
                break;
            }
            if (at == beforeSpace)
                return false;
            const std::size_t length = NameLength(at, end);
            if (length == 0)
                return false;
            const std::string_view name(at, length);
            for (const std::string_view seen : m_attributeNames) {
                if (seen == name)
                    return false;
            }
            m_attributeNames.push_back(name);
            at = SkipSpaces(at + length, end);
            if (*at != '=')
                return false;
            at = SkipSpaces(at + 1, end);
            if (*at != '"' && *at != '\'')
                return false;
            const auto* close = static_cast<const char*>(std::memchr(at + 1, *at, static_cast<std::size_t>(end - at - 1)));
            if (close == nullptr)
                return false;
            std::string* decoded = nullptr;
            std::optional<std::string_view>* target = nullptr;
            if (name == "ElementID") {
                decoded = &m_decoded[0];
                target = &id;
            } else if (name == "Name") {
                decoded = &m_decoded[1];
                target = &m_nameAttribute;
            } else if (name == "Type") {
                decoded = &m_decoded[2];
                target = &m_type;
            } else if (name == "Color") {
                decoded = &m_decoded[3];
                target = &m_color;
            } else {
                decoded = &m_decoded[4];
            }
            decoded->clear();
            if (!CheckCharacters(at + 1, close, Characters::Value, decoded))
                return false;
            if (target != nullptr)
                *target = decoded->empty() ? std::string_view(at + 1, static_cast<std::size_t>(close - at - 1))
                                           : std::string_view(*decoded);
            at = close + 1;
        }
        if (!id)
            return false;
        const std::optional<std::int32_t> number = ParseId(*id);
        if (!number || *number <= m_lastChildIds.back())
            return false;
        m_id = *number;
        m_lastChildIds.back() = m_id;
        m_lastChildIds.push_back(kNoChildYet);
        if (m_openNames.size() < Depth())
            m_openNames.resize(Depth());
        m_openNames[Depth() - 1].assign(m_name);
        m_seenRoot = true;
        m_pendingEnd = selfClosing;
        return true;
    }

    Event CloseElement()
    {
        m_lastChildIds.pop_back();
        if (Depth() == 0)
            m_rootClosed = true;
        return Event::End;
    }

    BlockedFile m_file;
    bool m_failed = false;
    bool m_pendingEnd = false;
    bool m_seenDoctype = false;
    bool m_seenRoot = false;
    bool m_rootClosed = false;
    // For each open element, and the document below them all, the id of its last child so far.
    std::vector<std::int64_t> m_lastChildIds;
    // The names of the open elements, outermost first; the strings keep their room.
    std::vector<std::string> m_openNames;

    std::vector<std::string_view> m_attributeNames;
    std::string m_decoded[5];
    std::int32_t m_id = 0;
    std::string_view m_name;
    std::optional<std::string_view> m_nameAttribute;
    std::optional<std::string_view> m_type;
    std::optional<std::string_view> m_color;
};

using Event = ShapedReader::Event;

// A report's UTF-8 text (checked as it was read) as a comparison's message holds it: one wide
// character per code point.
std::wstring Wide(std::string_view text)
{
    std::wstring wide;
    wide.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
        for (std::size_t i = 1; i < length; ++i)
            code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3Fu);
        wide.push_back(static_cast<wchar_t>(code));
        at += length;
    }
    return wide;
}

// A pair of elements whose children are being paired, and how many each file has shown so far.
struct OpenPair {
    std::int32_t id2;
    std::int32_t id1;
    std::int64_t children2 = 0;
    std::int64_t children1 = 0;
};

enum class Visit { Descend, Skip, Differ };

// The checks of one pair, in the order and with the texts of the walk over documents.
Visit VisitPair(const ShapedReader& element2, const ShapedReader& element1, std::wstring& message,
                std::string& ids)
{
    bool same = true;
    ids = IdText(element2.Id(), element1.Id());
    if (element2.Id() != element1.Id()) {
        message = L"Nodes have different element id";
        same = false;
    }
    if (element2.Name() != element1.Name()) {
        message = L"Nodes are of different types. Report 1 node is of type " + Wide(element1.Name()) +
                  L". Report 2 node is of type " + Wide(element2.Name());
        same = false;
    }
    if (element2.NameAttribute() && ReportFormat::IsSkippedSubtree(*element2.NameAttribute()) && element1.NameAttribute())
        return same ? Visit::Skip : Visit::Differ;
    if (element2.Type() && element1.Type() && *element2.Type() != *element1.Type()) {
        message = L"Nodes have different values for Type Attribute. Report 1 node has Type: " +
                  Wide(*element1.Type()) + L". Report 2 node has Type: " + Wide(*element2.Type());
        same = false;
    }
    if (element2.Color() && element1.Color() && *element2.Color() != *element1.Color()) {
        message = L"Nodes have different Color. Report 1 node has Color: " + Wide(*element1.Color()) +
                  L". Report 2 node has Color: " + Wide(*element2.Color());
        same = false;
    }
    return same ? Visit::Descend : Visit::Differ;
}

// Reads one file to its end after a difference, counting the children of the pairs that were
// open then. The first `stillOpen` of them are still open in this file.
bool CountToEnd(ShapedReader& reader, std::vector<OpenPair>& open, std::size_t stillOpen,
                std::int64_t OpenPair::*children)
{
    for (;;) {
        switch (reader.Next()) {
        case Event::Start: {
            // The pair at index i is an element at depth i + 1; its children lie at depth i + 2.
            const std::size_t depth = reader.Depth();
            if (depth >= 2 && depth - 2 < stillOpen)
                ++(open[depth - 2].*children);
            break;
        }
        case Event::End:
            stillOpen = std::min(stillOpen, reader.Depth());
            break;
        case Event::Finished:
            return true;
        case Event::OutOfShape:
            return false;
        }
    }
}

} // namespace

std::optional<bool> CompareReportFiles(const std::wstring& report1Path, const std::wstring& report2Path,
                                       std::wstring& message, std::string& ids)
{
    ShapedReader report2(report2Path);
    ShapedReader report1(report1Path);
    std::wstring newMessage = message;
    std::string newIds = ids;
    std::vector<OpenPair> open;

    if (report2.Next() != Event::Start || report1.Next() != Event::Start)
        return std::nullopt;
    // Whether the last pair visited differs in itself, and how many of the open pairs each file
    // still has open when the lockstep ends.
    bool differs = false;
    std::size_t stillOpen2 = 0;
    std::size_t stillOpen1 = 0;
    for (bool visit = true;;) {
        if (visit) {
            switch (VisitPair(report2, report1, newMessage, newIds)) {
            case Visit::Descend:
                open.push_back(OpenPair{report2.Id(), report1.Id()});
                break;
            case Visit::Skip:
                if (!report2.SkipElement() || !report1.SkipElement())
                    return std::nullopt;
                break;
            case Visit::Differ:
                differs = true;
                break;
            }
            if (differs) {
                stillOpen2 = stillOpen1 = open.size();
                break;
            }
        }
        if (open.empty())
            break;
        const Event event2 = report2.Next();
        const Event event1 = report1.Next();
        if (event2 == Event::OutOfShape || event1 == Event::OutOfShape)
            return std::nullopt;
        visit = event2 == Event::Start && event1 == Event::Start;
        if (event2 == Event::Start)
            ++open.back().children2;
        if (event1 == Event::Start)
            ++open.back().children1;
        if (event2 == Event::End && event1 == Event::End) {
            open.pop_back();
        } else if (!visit) {
            // One parent ended before the other: its number of children differs.
            differs = true;
            stillOpen2 = event2 == Event::End ? open.size() - 1 : open.size();
            stillOpen1 = event1 == Event::End ? open.size() - 1 : open.size();
            break;
        }
    }

    if (!CountToEnd(report2, open, stillOpen2, &OpenPair::children2) ||
        !CountToEnd(report1, open, stillOpen1, &OpenPair::children1))
        return std::nullopt;
    if (differs) {
        for (const OpenPair& pair : open) {
            if (pair.children2 != pair.children1) {
                newMessage = L"Nodes have different number of children";
                newIds = IdText(pair.id2, pair.id1);
                break;
            }
        }
    }
    message = std::move(newMessage);
    ids = std::move(newIds);
    return !differs;
}

} // namespace Kova::DebugScriptCommands
