// PLY: the header read the way Assimp reads it (any first line starting "ply" in any case, lone
// CR line ends, unknown header lines skipped), each element's items against the bytes of data,
// each list's count against the rest of its line (text) or of the data (binary), and a header
// without "end_header", on whose last line Assimp would go round for ever.
//
// The header is read from the file's first megabyte; the data after it is walked through a
// small buffer, never held whole.

#include "AssimpText.h"
#include "FormatChecks.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace KovaViewer {

namespace {

using namespace AssimpText;

constexpr std::size_t kHeaderBytes = 1024 * 1024;
// Of a text data line, the bytes its leading list count is read from.
constexpr std::size_t kLinePrefixBytes = 4096;

[[noreturn]] void Refuse(const std::string& reason)
{
    throw std::runtime_error(reason);
}

// The lines of the header as Assimp's stream buffer hands them out: a line runs to the first
// line end; the one character after it is passed over, and a line that would start at a line
// end starts after the next LF instead. Each line is handed out with an LF and a NUL after it.
// When the text is only the file's head, a line that reaches its end is cut, not handed out.
class PlyLines {
public:
    PlyLines(const std::string& text, bool wholeFile) : m_text(text), m_wholeFile(wholeFile) {}

    bool Next(std::string& line)
    {
        const std::size_t size = m_text.size();
        if (m_at >= size) {
            m_cut = !m_wholeFile;
            return false;
        }
        if (IsLineEnd(m_text[m_at])) {
            while (m_at < size && m_text[m_at] != '\n')
                ++m_at;
            m_noLineFeed = m_at >= size;
            if (++m_at >= size) {
                m_cut = !m_wholeFile;
                return false;
            }
        }
        const std::size_t start = m_at;
        while (m_at < size && !IsLineEnd(m_text[m_at]))
            ++m_at;
        if (m_at >= size && !m_wholeFile) {
            m_cut = true;
            return false;
        }
        line.assign(m_text, start, m_at - start);
        line += '\n';
        ++m_at;
        return true;
    }

    // Where the next line would start: the data begins here after "end_header".
    std::size_t Offset() const { return std::min(m_at, m_text.size()); }
    // Whether the head ended inside a line.
    bool Cut() const { return m_cut; }
    // Whether the last line looked for began at a line end with no LF after it: Assimp's
    // stream buffer looks for that LF beyond its buffer's end.
    bool NoLineFeed() const { return m_noLineFeed; }

private:
    const std::string& m_text;
    bool m_wholeFile;
    std::size_t m_at = 0;
    bool m_cut = false;
    bool m_noLineFeed = false;
};

// The data lines of a text PLY file, the same way, read on from where the header ended: of each
// line its first bytes and its length.
class PlyDataLines {
public:
    PlyDataLines(const ByteSource& file, std::uint64_t offset) : m_reader(file, offset) {}

    // prefix: the line's first kLinePrefixBytes, with an LF after them when that is the whole
    // line; length: the whole line's, its LF counted.
    bool Next(std::string& prefix, std::uint64_t& length)
    {
        int c = m_reader.Peek();
        if (c < 0)
            return false;
        if (IsLineEnd(static_cast<char>(c))) {
            while ((c = m_reader.Get()) >= 0 && c != '\n') {
            }
            if (m_reader.Peek() < 0)
                return false;
        }
        prefix.clear();
        length = 0;
        while ((c = m_reader.Peek()) >= 0 && !IsLineEnd(static_cast<char>(c))) {
            if (prefix.size() < kLinePrefixBytes)
                prefix += static_cast<char>(c);
            m_reader.Get();
            ++length;
        }
        if (length <= kLinePrefixBytes)
            prefix += '\n';
        ++length;
        m_reader.Get();
        return true;
    }

private:
    SequentialReader m_reader;
};

struct PlyType {
    const char* name;
    int size;
    bool isSigned;
    bool integral;
};

// In the order Assimp tries them: "int32" before "int", and so on.
const PlyType kPlyTypes[] = {
    {"char", 1, true, true},      {"int8", 1, true, true},      {"uchar", 1, false, true},
    {"uint8", 1, false, true},    {"short", 2, true, true},     {"int16", 2, true, true},
    {"ushort", 2, false, true},   {"uint16", 2, false, true},   {"int32", 4, true, true},
    {"int", 4, true, true},       {"uint32", 4, false, true},   {"uint", 4, false, true},
    {"float", 4, true, false},    {"float32", 4, true, false},  {"double64", 8, true, false},
    {"double", 8, true, false},   {"float64", 8, true, false},
};

const PlyType* ParsePlyType(const char*& at)
{
    for (const PlyType& type : kPlyTypes) {
        if (TokenMatch(at, type.name))
            return &type;
    }
    return nullptr;
}

struct PlyProperty {
    const PlyType* type;
    const PlyType* countType;  // a list's; null for a single value
};

struct PlyElement {
    std::string name;
    std::uint32_t count = 0;
    std::vector<PlyProperty> properties;
};

bool IsPlyComment(const std::string& line)
{
    const char* at = line.c_str();
    SkipSpaces(at);
    return TokenMatch(at, "comment");
}

// A property line as Assimp takes it; false for a line it does not take as one.
bool ParsePlyProperty(const std::string& line, PlyProperty& property)
{
    const char* at = line.c_str();
    if (!SkipSpaces(at) || !TokenMatch(at, "property") || !SkipSpaces(at))
        return false;
    property.countType = nullptr;
    if (TokenMatch(at, "list")) {
        property.countType = ParsePlyType(at);
        if (property.countType == nullptr || !SkipSpaces(at))
            return false;
    }
    property.type = ParsePlyType(at);
    // A property without a name after its type is not one.
    return property.type != nullptr && SkipSpaces(at);
}

// An element line as Assimp takes it: only the kinds it knows get their count (it reads an
// unknown kind's count from the start of its name); "comment" lines pass for elements too.
// A "TextureFile" element has neither a count nor properties; Assimp goes on at the next line.
bool ParsePlyElement(const std::string& line, PlyElement& element, bool& textureFile)
{
    const char* at = line.c_str();
    textureFile = false;
    if (!SkipSpaces(at) || !(TokenMatch(at, "element") || TokenMatch(at, "comment")) || !SkipSpaces(at))
        return false;
    static const char* const kKnown[] = {"vertex", "face", "tristrips", "edge", "material"};
    for (const char* known : kKnown) {
        if (TokenMatch(at, known)) {
            element.name = known;
            if (!SkipSpaces(at))
                return false;
            element.count = Unsigned32(at);
            return true;
        }
    }
    if (TokenMatch(at, "TextureFile")) {
        element.name = "TextureFile";
        textureFile = SkipSpaces(at);
        return textureFile;
    }
    const char* name = at;
    while (!IsLineEnd(*at))
        ++at;
    element.name.assign(name, at);
    element.count = Unsigned32(name);
    return true;
}

enum class PlyFormat { Ascii, LittleEndian, BigEndian };

struct PlyHeader {
    PlyFormat format;
    std::vector<PlyElement> elements;
};

// The next header line; at the end of the header's text a refusal: Assimp keeps reading its
// last line when the file ends before "end_header", for ever.
void NextHeaderLine(PlyLines& lines, std::string& line)
{
    if (lines.Next(line))
        return;
    if (lines.Cut())
        Refuse("the PLY header does not end within the first " + Count(kHeaderBytes) + " bytes of the file");
    Refuse("the PLY header has no end_header line");
}

// Reads the header the way Assimp does. Answers false where Assimp would not read the file as
// PLY at all (it then refuses it itself).
bool ReadPlyHeader(PlyLines& lines, PlyHeader& header)
{
    std::string line;
    const auto firstLines = [&] {
        if (lines.Next(line))
            return true;
        if (lines.NoLineFeed())
            Refuse("not a PLY file: it does not start with a line reading 'ply'");
        return false;
    };
    if (!firstLines() || line.size() < 3 || std::tolower(static_cast<unsigned char>(line[0])) != 'p' ||
        std::tolower(static_cast<unsigned char>(line[1])) != 'l' || std::tolower(static_cast<unsigned char>(line[2])) != 'y')
        return false;
    if (!firstLines())
        return false;
    const char* at = line.c_str();
    while (IsSpaceOrLineEnd(*at) && *at != '\0')
        ++at;
    if (!TokenMatch(at, "format"))
        return false;
    if (TokenMatch(at, "ascii"))
        header.format = PlyFormat::Ascii;
    else if (std::strncmp(at, "binary_", 7) == 0)
        header.format = at[7] == 'b' || at[7] == 'B' ? PlyFormat::BigEndian : PlyFormat::LittleEndian;
    else
        return false;

    NextHeaderLine(lines, line);
    for (;;) {
        PlyElement element;
        bool textureFile = false;
        if (ParsePlyElement(line, element, textureFile)) {
            if (textureFile) {
                header.elements.push_back(std::move(element));
                NextHeaderLine(lines, line);
                continue;
            }
            for (;;) {
                NextHeaderLine(lines, line);
                if (IsPlyComment(line))
                    continue;
                PlyProperty property;
                if (!ParsePlyProperty(line, property))
                    break;
                element.properties.push_back(property);
            }
            header.elements.push_back(std::move(element));
            continue;
        }
        const char* start = line.c_str();
        SkipSpaces(start);
        if (TokenMatch(start, "end_header"))
            return true;
        NextHeaderLine(lines, line);
    }
}

// The fewest bytes one item of the element takes: in binary each value's size (a list's count
// alone), in text one character and a separator per value.
std::uint64_t SmallestItem(const PlyElement& element, PlyFormat format)
{
    std::uint64_t bytes = 0;
    for (const PlyProperty& property : element.properties)
        bytes += format == PlyFormat::Ascii ? 2 : (property.countType ? property.countType : property.type)->size;
    return bytes;
}

void CheckPlyCounts(const PlyHeader& header, std::uint64_t dataBytes)
{
    // Text may end without a last separator.
    const std::uint64_t available = header.format == PlyFormat::Ascii ? dataBytes + 1 : dataBytes;
    std::uint64_t needed = 0;
    for (const PlyElement& element : header.elements) {
        // At most 2^32 items of at most 17 * 8 bytes each per element: no overflow in 64 bits.
        needed += std::uint64_t(element.count) * SmallestItem(element, header.format);
        if (needed > available)
            Refuse("the PLY header declares " + Count(element.count) + " items of element '" + element.name +
                   "', more than the " + Count(dataBytes) + " bytes of data can hold");
    }
}

[[noreturn]] void ListTooLong(const PlyElement& element, std::uint64_t count, std::uint64_t left)
{
    Refuse("a PLY list of element '" + element.name + "' declares " + Count(count) + " items, more than the " +
           Count(left) + " bytes left can hold");
}

[[noreturn]] void DataEndsEarly(const PlyElement& element)
{
    Refuse("the PLY data ends before the " + Count(element.count) + " items of element '" + element.name +
           "' that its header declares");
}

// Assimp reads a list's count and sizes its list by it before it reads a single item.
void WalkPlyBinary(const PlyHeader& header, SequentialReader& data)
{
    const auto value = [&](const PlyType& type) -> std::uint64_t {
        unsigned char bytes[8] = {};
        data.Read(bytes, static_cast<std::size_t>(type.size));
        if (header.format == PlyFormat::BigEndian)
            std::reverse(bytes, bytes + type.size);
        std::uint64_t raw = 0;
        for (int i = type.size; i-- > 0;)
            raw = (raw << 8) | bytes[i];
        // Assimp turns the count into 32 bits unsigned; a negative one wraps.
        if (type.isSigned && (bytes[type.size - 1] & 0x80) != 0)
            raw |= ~std::uint64_t(0) << (8 * type.size);
        return raw & 0xFFFFFFFFu;
    };
    for (const PlyElement& element : header.elements) {
        // Items without lists all have one size: passed over at once (an element without
        // properties takes no bytes however many items it declares).
        const bool fixedSize = std::none_of(element.properties.begin(), element.properties.end(),
                                            [](const PlyProperty& property) { return property.countType != nullptr; });
        if (fixedSize) {
            const std::uint64_t bytes = std::uint64_t(element.count) * SmallestItem(element, header.format);
            if (bytes > data.Left())
                DataEndsEarly(element);
            data.Skip(bytes);
            continue;
        }
        for (std::uint32_t item = 0; item < element.count; ++item) {
            for (const PlyProperty& property : element.properties) {
                // Assimp reads binary data exactly so and gives up where it runs out.
                const PlyType& first = property.countType ? *property.countType : *property.type;
                if (data.Left() < static_cast<std::uint64_t>(first.size))
                    DataEndsEarly(element);
                if (property.countType == nullptr) {
                    data.Skip(static_cast<std::uint64_t>(property.type->size));
                    continue;
                }
                if (!property.countType->integral)
                    return;
                const std::uint64_t count = value(*property.countType);
                const std::uint64_t bytes = count * static_cast<std::uint64_t>(property.type->size);
                if (bytes > data.Left())
                    ListTooLong(element, count, data.Left());
                data.Skip(bytes);
            }
        }
    }
}

// In text each item is one line. Only a list that leads its element's line is checked: where
// the values before it end depends on how Assimp reads numbers, which is not mirrored here.
void WalkPlyAscii(const PlyHeader& header, PlyDataLines& lines)
{
    std::string prefix;
    std::uint64_t length = 0;
    bool have = lines.Next(prefix, length);
    for (const PlyElement& element : header.elements) {
        const bool leadingList = !element.properties.empty() && element.properties.front().countType != nullptr &&
                                 element.properties.front().countType->integral;
        for (std::uint32_t item = 0; item < element.count; ++item) {
            if (!have)
                return;
            if (leadingList) {
                const char* at = prefix.c_str();
                if (SkipSpaces(at)) {
                    const std::uint64_t count = element.properties.front().countType->isSigned
                                                    ? static_cast<std::uint32_t>(Signed32(at))
                                                    : Unsigned32(at);
                    // A count that runs to the end of the prefix is not known whole.
                    const std::size_t read = static_cast<std::size_t>(at - prefix.c_str());
                    if (read < prefix.size()) {
                        // What is left of the line, its line end included, holds at most one
                        // value per two characters.
                        const std::uint64_t left = length - read;
                        if (count > left / 2)
                            ListTooLong(element, count, left);
                    }
                }
            }
            have = lines.Next(prefix, length);
        }
    }
}

} // namespace

void CheckPly(const ByteSource& file)
{
    const std::string head = HeadOf(file, kHeaderBytes);
    PlyLines lines(head, head.size() == file.Size());
    PlyHeader header;
    if (!ReadPlyHeader(lines, header))
        return;
    const std::uint64_t dataStart = lines.Offset();
    CheckPlyCounts(header, file.Size() - dataStart);
    if (header.format == PlyFormat::Ascii) {
        PlyDataLines dataLines(file, dataStart);
        WalkPlyAscii(header, dataLines);
    } else {
        SequentialReader data(file, dataStart);
        WalkPlyBinary(header, data);
    }
}

} // namespace KovaViewer
