#include "SceneFileChecks.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace KovaViewer {

namespace {

[[noreturn]] void Refuse(const std::string& reason)
{
    throw std::runtime_error(reason);
}

std::string Lowercase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string ExtensionOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    return Lowercase(path.substr(dot + 1));
}

const char* KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    return "of an unknown kind";
}

// Assimp's text helpers, as its readers use them: a line ends at CR, LF, NUL or FF; spaces are
// blanks and tabs; a number is read digit by digit into 32 bits, wrapping.
bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n' || c == '\0' || c == '\f';
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t';
}

bool IsSpaceOrLineEnd(char c)
{
    return IsSpace(c) || IsLineEnd(c);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::uint32_t Unsigned32(const char*& at)
{
    std::uint32_t value = 0;
    while (IsDigit(*at)) {
        value = value * 10 + static_cast<std::uint32_t>(*at - '0');
        ++at;
    }
    return value;
}

std::int32_t Signed32(const char*& at)
{
    const bool negative = *at == '-';
    if (*at == '-' || *at == '+')
        ++at;
    const std::uint32_t magnitude = Unsigned32(at);
    return static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
}

// Skips blanks; false when the line ends there.
bool SkipSpaces(const char*& at)
{
    while (IsSpace(*at))
        ++at;
    return !IsLineEnd(*at);
}

// The token at the cursor, followed by a blank or a line end; the cursor then moves past it
// and the one character after it.
bool TokenMatch(const char*& at, const char* token)
{
    const std::size_t length = std::strlen(token);
    if (std::strncmp(at, token, length) != 0 || !IsSpaceOrLineEnd(at[length]))
        return false;
    at += at[length] == '\0' ? length : length + 1;
    return true;
}

std::string Count(std::uint64_t value)
{
    return std::to_string(value);
}

// ---- PLY ---------------------------------------------------------------------------------

// The lines of a PLY file as Assimp's stream buffer hands them out: a line runs to the first
// line end; the one character after it is passed over, and a line that would start at a line
// end starts after the next LF instead. Each line is handed out with an LF and a NUL after it.
class PlyLines {
public:
    PlyLines(const char* data, std::size_t size) : m_data(data), m_size(size) {}

    bool Next(std::string& line)
    {
        if (m_at >= m_size)
            return false;
        if (IsLineEnd(m_data[m_at])) {
            while (m_at < m_size && m_data[m_at] != '\n')
                ++m_at;
            if (++m_at >= m_size)
                return false;
        }
        const std::size_t start = m_at;
        while (m_at < m_size && !IsLineEnd(m_data[m_at]))
            ++m_at;
        line.assign(m_data + start, m_at - start);
        line += '\n';
        ++m_at;
        return true;
    }

    // Where the next line would start: the binary data begins here after "end_header".
    std::size_t Offset() const { return std::min(m_at, m_size); }

private:
    const char* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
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

// Reads the header the way Assimp does. Answers false where Assimp would not read the file as
// PLY at all (it then refuses it itself).
bool ReadPlyHeader(PlyLines& lines, PlyHeader& header)
{
    std::string line;
    if (!lines.Next(line) || line.size() < 3 || std::tolower(static_cast<unsigned char>(line[0])) != 'p' ||
        std::tolower(static_cast<unsigned char>(line[1])) != 'l' || std::tolower(static_cast<unsigned char>(line[2])) != 'y')
        return false;
    if (!lines.Next(line))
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

    // Assimp keeps reading its last line when the file ends before "end_header", for ever.
    if (!lines.Next(line))
        Refuse("the PLY header has no end_header line");
    for (;;) {
        PlyElement element;
        bool textureFile = false;
        if (ParsePlyElement(line, element, textureFile)) {
            if (textureFile) {
                header.elements.push_back(std::move(element));
                if (!lines.Next(line))
                    Refuse("the PLY header has no end_header line");
                continue;
            }
            for (;;) {
                if (!lines.Next(line))
                    Refuse("the PLY header has no end_header line");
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
        if (!lines.Next(line))
            Refuse("the PLY header has no end_header line");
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

// Assimp reads a list's count and sizes its list by it before it reads a single item.
void WalkPlyBinary(const PlyHeader& header, const unsigned char* data, std::size_t size)
{
    std::size_t at = 0;
    const auto value = [&](const PlyType& type) -> std::uint64_t {
        unsigned char bytes[8] = {};
        std::memcpy(bytes, data + at, static_cast<std::size_t>(type.size));
        at += static_cast<std::size_t>(type.size);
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
            if (bytes > size - at)
                Refuse("the PLY data ends before the " + Count(element.count) + " items of element '" +
                       element.name + "' that its header declares");
            at += static_cast<std::size_t>(bytes);
            continue;
        }
        for (std::uint32_t item = 0; item < element.count; ++item) {
            for (const PlyProperty& property : element.properties) {
                // Assimp reads binary data exactly so and gives up where it runs out.
                const PlyType& first = property.countType ? *property.countType : *property.type;
                if (size - at < static_cast<std::size_t>(first.size))
                    Refuse("the PLY data ends before the " + Count(element.count) + " items of element '" +
                           element.name + "' that its header declares");
                if (property.countType == nullptr) {
                    at += static_cast<std::size_t>(property.type->size);
                    continue;
                }
                if (!property.countType->integral)
                    return;
                const std::uint64_t count = value(*property.countType);
                const std::uint64_t bytes = count * static_cast<std::uint64_t>(property.type->size);
                if (bytes > size - at)
                    ListTooLong(element, count, size - at);
                at += static_cast<std::size_t>(bytes);
            }
        }
    }
}

// In text each item is one line. Only a list that leads its element's line is checked: where
// the values before it end depends on how Assimp reads numbers, which is not mirrored here.
void WalkPlyAscii(const PlyHeader& header, PlyLines& lines)
{
    std::string line;
    bool have = lines.Next(line);
    for (const PlyElement& element : header.elements) {
        const bool leadingList = !element.properties.empty() && element.properties.front().countType != nullptr &&
                                 element.properties.front().countType->integral;
        for (std::uint32_t item = 0; item < element.count; ++item) {
            if (!have)
                return;
            if (leadingList) {
                const char* at = line.c_str();
                if (SkipSpaces(at)) {
                    const std::uint64_t count = element.properties.front().countType->isSigned
                                                    ? static_cast<std::uint32_t>(Signed32(at))
                                                    : Unsigned32(at);
                    // What is left of the line, its line end included, holds at most one value
                    // per two characters.
                    const std::uint64_t left = line.size() - static_cast<std::size_t>(at - line.c_str());
                    if (count > left / 2)
                        ListTooLong(element, count, left);
                }
            }
            have = lines.Next(line);
        }
    }
}

void CheckPly(const unsigned char* data, std::size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    PlyLines lines(text, size);
    PlyHeader header;
    if (!ReadPlyHeader(lines, header))
        return;
    const std::size_t dataStart = lines.Offset();
    CheckPlyCounts(header, size - dataStart);
    if (header.format == PlyFormat::Ascii)
        WalkPlyAscii(header, lines);
    else
        WalkPlyBinary(header, data + dataStart, size - dataStart);
}

// ---- OFF ---------------------------------------------------------------------------------

// Blanks, line ends and "#" comment lines, as Assimp's OFF reader passes over them.
void NextOffToken(const char*& at, const char* end)
{
    const auto skipBlank = [&] {
        while (at < end && (*at == ' ' || *at == '\t' || *at == '\r' || *at == '\n'))
            ++at;
    };
    skipBlank();
    while (at < end && (*at == '#' || *at == '\n' || *at == '\r')) {
        while (at < end && *at != '\r' && *at != '\n' && *at != '\0')
            ++at;
        while (at < end && (*at == '\r' || *at == '\n'))
            ++at;
        skipBlank();
    }
}

void CheckOff(const unsigned char* data, std::size_t size)
{
    // Assimp reads the file into a buffer ending in a NUL. The header is read from the first
    // 64 KB; a header that runs beyond them is left to the loader.
    constexpr std::size_t kHeaderBytes = 64 * 1024;
    const bool whole = size <= kHeaderBytes;
    std::vector<char> buffer(data, data + (whole ? size : kHeaderBytes));
    buffer.push_back('\0');
    const char* at = buffer.data();
    const char* end = buffer.data() + buffer.size();
    NextOffToken(at, end);
    bool homogeneous = false;
    bool dimensionGiven = false;
    if (at < end - 2 && at[0] == 'S' && at[1] == 'T')
        at += 2;
    if (at < end - 1 && at[0] == 'C')
        ++at;
    if (at < end - 1 && at[0] == 'N')
        ++at;
    if (at < end - 1 && at[0] == '4') {
        homogeneous = true;
        ++at;
    }
    if (at < end - 1 && at[0] == 'n') {
        dimensionGiven = true;
        ++at;
    }
    std::uint64_t dimensions = 3;
    if (at < end - 3 && at[0] == 'O' && at[1] == 'F' && at[2] == 'F') {
        at += 3;
        NextOffToken(at, end);
    } else {
        homogeneous = false;
        NextOffToken(at, end);
        if (at >= end - 1 || !IsDigit(*at))
            return;  // Assimp refuses the header itself
    }
    if (dimensionGiven) {
        dimensions = Unsigned32(at);
        NextOffToken(at, end);
    }
    if (dimensions > 3)
        return;
    NextOffToken(at, end);
    const std::uint32_t vertices = Unsigned32(at);
    NextOffToken(at, end);
    const std::uint32_t faces = Unsigned32(at);
    NextOffToken(at, end);
    Unsigned32(at);
    NextOffToken(at, end);
    if (vertices == 0 || faces == 0)
        return;  // Assimp refuses these itself
    if (!whole && at >= end - 1)
        return;

    // A vertex line holds its coordinates (and a homogeneous one), a face line at least its
    // corner count; each value one character and a separator, the last line end optional.
    const std::uint64_t left = size - static_cast<std::uint64_t>(at - buffer.data());
    const std::uint64_t vertexBytes = 2 * (dimensions + (homogeneous ? 1 : 0));
    const std::uint64_t needed = vertices * vertexBytes + std::uint64_t(faces) * 2;
    if (needed > left + 1)
        Refuse("the OFF header declares " + Count(vertices) + " vertices and " + Count(faces) +
               " faces, more than the " + Count(left) + " bytes after it can hold");
}

// ---- STL ---------------------------------------------------------------------------------

void CheckStl(const unsigned char* data, std::size_t size)
{
    if (size < 84 || size > 0xFFFFFFFFu)
        return;
    std::uint32_t triangles;
    std::memcpy(&triangles, data + 80, sizeof triangles);
    // Assimp takes the file for binary when the count's size, computed in 32 bits, matches the
    // file's, and then reads that many triangles.
    const std::uint64_t needed = std::uint64_t(triangles) * 50 + 84;
    if (static_cast<std::uint32_t>(needed) == size && needed != size)
        Refuse("the binary STL header declares " + Count(triangles) + " triangles, more than the " + Count(size) +
               " bytes of the file can hold");
}

class FileMapping {
public:
    FileMapping(int descriptor, std::size_t size) : m_size(size)
    {
        if (size > 0) {
            void* bytes = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
            if (bytes != MAP_FAILED)
                m_bytes = static_cast<const unsigned char*>(bytes);
        }
    }
    ~FileMapping()
    {
        if (m_bytes != nullptr)
            ::munmap(const_cast<unsigned char*>(m_bytes), m_size);
    }
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    const unsigned char* Bytes() const { return m_bytes; }

private:
    const unsigned char* m_bytes = nullptr;
    std::size_t m_size;
};

class OpenFile {
public:
    explicit OpenFile(int descriptor) : m_descriptor(descriptor) {}
    ~OpenFile()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int Get() const { return m_descriptor; }

private:
    int m_descriptor;
};

} // namespace

void CheckSceneBytes(const std::string& path, const unsigned char* data, std::size_t size)
{
    const std::string extension = ExtensionOf(path);
    if (extension == "ply")
        CheckPly(data, size);
    else if (extension == "off")
        CheckOff(data, size);
    else if (extension == "stl")
        CheckStl(data, size);
}

void CheckSceneFile(const std::string& path)
{
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
        Refuse(std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        Refuse(std::string("not a regular file (") + KindOf(status.st_mode) + ")");
    // Non-blocking, so that a file swapped for a FIFO since cannot hold the viewer up.
    const OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.Get() < 0)
        Refuse(std::strerror(errno));
    if (::fstat(file.Get(), &status) != 0)
        Refuse(std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        Refuse(std::string("not a regular file (") + KindOf(status.st_mode) + ")");
    const auto size = static_cast<std::size_t>(status.st_size);
    if (size == 0)
        return;
    const FileMapping mapping(file.Get(), size);
    if (mapping.Bytes() == nullptr)
        Refuse(std::strerror(errno));
    CheckSceneBytes(path, mapping.Bytes(), size);
}

} // namespace KovaViewer
