/*
 * Walks a PLY file from its header to the last declared item and throws std::runtime_error when
 * the data falls short of the header or a face names a vertex that is not there. CheckPlyFile
 * turns the header into a list of elements, loads the rest of the file into memory and hands both
 * to the binary or the text walker. The walkers build nothing: they move one position through the
 * data in the order the header declares, so a single misjudged size would shift every later value.
 * Each list count is tested against the bytes left before it is looped on.
 */
#include "PlyCheck.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace KovaViewer {

namespace {

enum class Format { Ascii, BinaryLittleEndian, BinaryBigEndian };

struct ScalarType {
    const char* name;
    // Bytes per value in a binary file; the text walker does not use it.
    std::size_t size;
    bool integral;
    bool isSigned;
};

// No integral type here is wider than 4 bytes, and readInteger depends on that: its sign
// arithmetic would overflow std::int64_t for a signed 8-byte type.
const ScalarType kTypes[] = {
    {"char", 1, true, true},      {"uchar", 1, true, false},    {"int8", 1, true, true},
    {"uint8", 1, true, false},    {"short", 2, true, true},     {"ushort", 2, true, false},
    {"int16", 2, true, true},     {"uint16", 2, true, false},   {"int", 4, true, true},
    {"uint", 4, true, false},     {"int32", 4, true, true},     {"uint32", 4, true, false},
    {"float", 4, false, true},    {"float32", 4, false, true},  {"double", 8, false, true},
    {"float64", 8, false, true},
};

const ScalarType* FindType(const std::string& name)
{
    const auto found = std::find_if(std::begin(kTypes), std::end(kTypes),
                                    [&](const ScalarType& type) { return name == type.name; });
    return found != std::end(kTypes) ? found : nullptr;
}

// Both pointers lead into kTypes, which lives as long as the program, so a Property can be copied
// freely. The property's name is not kept.
struct Property {
    const ScalarType* type;      // the value's type, or a list's item type
    const ScalarType* countType; // a list's count type; null for a scalar
};

struct Element {
    std::string name;
    std::uint64_t count;
    std::vector<Property> properties;
};

struct Header {
    Format format = Format::Ascii;
    std::vector<Element> elements;
};

[[noreturn]] void Refuse(const std::string& reason)
{
    throw std::runtime_error(reason);
}

// Drops the carriage return that std::getline leaves from a CRLF line end. The result is true even
// for an empty line, so that the call can stand in a condition right after the read.
bool StripLine(std::string& line)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

// Reads the header lines after "ply" up to "end_header"; the stream is left at the data.
Header ReadHeader(std::istream& file)
{
    Header header;
    bool formatSeen = false;
    std::string line;
    constexpr int kMaxHeaderLines = 10000;
    // Counting starts at 2 because CheckPlyFile has already read the first line. Running out of
    // lines and reaching the limit both end at the Refuse after the loop.
    for (int number = 2; number <= kMaxHeaderLines && std::getline(file, line) && StripLine(line); ++number) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;)
            fields.push_back(word);
        const auto malformed = [&](const char* why) {
            Refuse("malformed PLY header at line " + std::to_string(number) + ": '" + line + "'" + why);
        };
        if (fields.empty())
            Refuse("malformed PLY header: line " + std::to_string(number) + " is empty");
        const std::string& keyword = fields[0];
        if (keyword == "end_header") {
            if (!formatSeen)
                Refuse("malformed PLY header: no format line");
            return header;
        }
        if (keyword == "comment" || keyword == "obj_info")
            continue;
        if (keyword == "format") {
            if (fields.size() != 3 || fields[2] != "1.0")
                malformed("");
            if (fields[1] == "ascii")
                header.format = Format::Ascii;
            else if (fields[1] == "binary_little_endian")
                header.format = Format::BinaryLittleEndian;
            else if (fields[1] == "binary_big_endian")
                header.format = Format::BinaryBigEndian;
            else
                malformed(" names an unknown format");
            formatSeen = true;
        } else if (keyword == "element") {
            // Eighteen digits at most keep std::stoull from overflowing, and keep every count
            // below the largest signed 64-bit value.
            if (fields.size() != 3 || fields[2].empty() || fields[2].size() > 18 ||
                fields[2].find_first_not_of("0123456789") != std::string::npos)
                malformed("");
            // VertexCount takes the first element of that name, so names have to be unique for its
            // answer to be the only one.
            for (const Element& element : header.elements) {
                if (element.name == fields[1])
                    malformed(" declares an element a second time");
            }
            header.elements.push_back({fields[1], std::stoull(fields[2]), {}});
        } else if (keyword == "property") {
            const bool list = fields.size() == 5 && fields[1] == "list";
            if (!(fields.size() == 3 || list))
                malformed("");
            if (header.elements.empty())
                malformed(" comes before any element");
            // "property list uchar int corners" has five fields: the count type is field 2 and the
            // item type field 3. "property float x" has three, with its type in field 1.
            Property property{FindType(fields[list ? 3 : 1]), list ? FindType(fields[2]) : nullptr};
            if (property.type == nullptr || (list && property.countType == nullptr))
                malformed(" names an unknown type");
            if (list && !property.countType->integral)
                malformed(" counts its list with a type that is not an integer");
            header.elements.back().properties.push_back(property);
        } else {
            malformed("");
        }
    }
    Refuse("malformed PLY header: no end_header line");
}

// The count comes from the header, not from data already walked, so faces may stand before the
// vertices. Without a vertex element it is 0, and any index a face holds is out of range.
std::uint64_t VertexCount(const Header& header)
{
    for (const Element& element : header.elements) {
        if (element.name == "vertex")
            return element.count;
    }
    return 0;
}

// A face's list of corners: each must name a vertex of the file, or Assimp sizes its arrays by
// whatever number stands there.
bool IndexesVertices(const Element& element, const Property& property)
{
    // Every integral list of a face is taken for corners, whatever the property is called.
    return element.name == "face" && property.countType != nullptr && property.type->integral;
}

[[noreturn]] void VertexOutOfRange(long long index, std::uint64_t vertices)
{
    Refuse("a PLY face names vertex " + std::to_string(index) + " of " + std::to_string(vertices));
}

[[noreturn]] void DataEndsEarly(const Element& element)
{
    Refuse("the PLY data ends before the items of element '" + element.name + "' that its header declares");
}

// The data of a binary file: fixed-size values, lists led by their count.
void WalkBinary(const Header& header, const std::vector<char>& data)
{
    std::size_t at = 0;
    // An integral value; negative ones come back as such.
    const auto readInteger = [&](const ScalarType& type, const Element& element) -> std::int64_t {
        // The position never passes the end of the data, so this unsigned subtraction cannot wrap.
        if (data.size() - at < type.size)
            DataEndsEarly(element);
        unsigned char bytes[8] = {};
        std::memcpy(bytes, data.data() + at, type.size);
        at += type.size;
        // Big-endian bytes are turned round so that the loop below can build the value from the
        // last byte down, whatever the machine's own order: 00 00 01 02 becomes 02 01 00 00 and
        // gives 258.
        if (header.format == Format::BinaryBigEndian)
            std::reverse(bytes, bytes + type.size);
        std::uint64_t value = 0;
        for (std::size_t i = type.size; i-- > 0;)
            value = (value << 8) | bytes[i];
        // With the top bit set, 2 to the power of the type's bits is taken off: an int8 byte 0xFF
        // is 255 - 128 * 2 = -1.
        if (type.isSigned && (bytes[type.size - 1] & 0x80) != 0)
            return static_cast<std::int64_t>(value) - (std::int64_t(1) << (8 * type.size - 1)) * 2;
        return static_cast<std::int64_t>(value);
    };
    const std::uint64_t vertices = VertexCount(header);
    for (const Element& element : header.elements) {
        for (std::uint64_t item = 0; item < element.count; ++item) {
            for (const Property& property : element.properties) {
                if (property.countType == nullptr) {
                    if (data.size() - at < property.type->size)
                        DataEndsEarly(element);
                    at += property.type->size;
                    continue;
                }
                const std::int64_t count = readInteger(*property.countType, element);
                if (count < 0)
                    Refuse("a PLY list of element '" + element.name + "' has a negative count");
                const std::uint64_t values = static_cast<std::uint64_t>(count);
                // Dividing the bytes left avoids a product that could overflow: with 10 bytes left
                // and 4-byte items, 10 / 4 is 2, so a count of 3 is refused. Past this test the
                // multiplication below stays within the data's size.
                if (values > (data.size() - at) / property.type->size)
                    DataEndsEarly(element);
                if (!IndexesVertices(element, property)) {
                    at += static_cast<std::size_t>(values * property.type->size);
                    continue;
                }
                for (std::uint64_t value = 0; value < values; ++value) {
                    const std::int64_t index = readInteger(*property.type, element);
                    // The sign is tested before the cast, which would turn -1 into a huge unsigned
                    // number and spoil the comparison.
                    if (index < 0 || static_cast<std::uint64_t>(index) >= vertices)
                        VertexOutOfRange(index, vertices);
                }
            }
        }
    }
}

// The data of a text file: one token per value, lists led by their count.
void WalkAscii(const Header& header, const std::vector<char>& data)
{
    std::size_t at = 0;
    const std::uint64_t vertices = VertexCount(header);
    const auto nextToken = [&](const Element& element) -> std::string {
        // Line breaks are white space like any other, so items need not stand one to a line. The
        // cast matters because std::isspace is undefined for negative char values.
        while (at < data.size() && std::isspace(static_cast<unsigned char>(data[at])))
            ++at;
        if (at == data.size())
            DataEndsEarly(element);
        const std::size_t start = at;
        while (at < data.size() && !std::isspace(static_cast<unsigned char>(data[at])))
            ++at;
        return std::string(data.data() + start, at - start);
    };
    for (const Element& element : header.elements) {
        for (std::uint64_t item = 0; item < element.count; ++item) {
            for (const Property& property : element.properties) {
                // A scalar is walked as a run of one value, so the length test below covers it
                // too: with nothing left, (0 + 1) / 2 is 0 and one value is already too many.
                std::uint64_t values = 1;
                if (property.countType != nullptr) {
                    const std::string count = nextToken(element);
                    if (count.empty() || count.size() > 18 || count.find_first_not_of("0123456789") != std::string::npos)
                        Refuse("a PLY list of element '" + element.name + "' has the count '" + count +
                               "', not a whole number");
                    values = std::stoull(count);
                }
                // Each value takes at least one character and a separator: a count beyond that
                // cannot be met, and walking it would only take long.
                if (values > (data.size() - at + 1) / 2)
                    DataEndsEarly(element);
                const bool indexes = IndexesVertices(element, property);
                for (std::uint64_t value = 0; value < values; ++value) {
                    const std::string token = nextToken(element);
                    if (!indexes)
                        continue;
                    char* end = nullptr;
                    // The whole token has to be a number, so "3.0" is refused at its point. A
                    // number too large for long long comes back as the largest one, which is above
                    // any 18-digit vertex count and so fails the range test.
                    const long long index = std::strtoll(token.c_str(), &end, 10);
                    if (end == token.c_str() || *end != '\0' || index < 0 ||
                        static_cast<std::uint64_t>(index) >= vertices)
                        VertexOutOfRange(index, vertices);
                }
            }
        }
    }
}

} // namespace

// A file that cannot be opened, or whose first line is not "ply", is passed over without an error;
// anything thrown concerns a file that claims to be PLY.
void CheckPlyFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::string line;
    if (!file || !std::getline(file, line) || !StripLine(line) || line != "ply")
        return;
    const Header header = ReadHeader(file);
    // An item without properties takes up no data, so a large count of them would keep a walker
    // looping without ever meeting the end of the data.
    for (const Element& element : header.elements) {
        if (element.count > 0 && element.properties.empty())
            Refuse("malformed PLY header: element '" + element.name + "' has no properties");
    }
    // The stream stands just past the end_header line. Stream buffer iterators copy each byte as
    // it is, where formatted reading would skip those that look like white space.
    const std::vector<char> data{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (header.format == Format::Ascii)
        WalkAscii(header, data);
    else
        WalkBinary(header, data);
}

} // namespace KovaViewer
