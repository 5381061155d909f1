// OFF: the vertex and face counts of the header against the bytes after it. The header is read
// from the file's first 64 KB; one that runs beyond them is left to the loader's limits.

#include "AssimpText.h"
#include "FormatChecks.h"

#include <stdexcept>
#include <string>

namespace KovaViewer {

namespace {

using namespace AssimpText;

constexpr std::size_t kHeaderBytes = 64 * 1024;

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

} // namespace

void CheckOff(const ByteSource& file)
{
    const std::uint64_t size = file.Size();
    // Assimp reads the file into a buffer ending in a NUL.
    std::string buffer = HeadOf(file, kHeaderBytes);
    const bool whole = buffer.size() == size;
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
        throw std::runtime_error("the OFF header declares " + Count(vertices) + " vertices and " + Count(faces) +
                                 " faces, more than the " + Count(left) + " bytes after it can hold");
}

} // namespace KovaViewer
