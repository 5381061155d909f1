// Binary STL: a triangle count that Assimp's 32-bit size arithmetic would wrap onto the file's
// size, so that it takes the file for binary and reads that many triangles.

#include "AssimpText.h"
#include "FormatChecks.h"

#include <cstring>
#include <stdexcept>

namespace KovaViewer {

void CheckStl(const ByteSource& file)
{
    const std::uint64_t size = file.Size();
    if (size < 84 || size > 0xFFFFFFFFu)
        return;
    unsigned char header[84];
    if (file.ReadAt(0, header, sizeof header) != sizeof header)
        return;
    std::uint32_t triangles;
    std::memcpy(&triangles, header + 80, sizeof triangles);
    const std::uint64_t needed = std::uint64_t(triangles) * 50 + 84;
    if (static_cast<std::uint32_t>(needed) == size && needed != size)
        throw std::runtime_error("the binary STL header declares " + AssimpText::Count(triangles) +
                                 " triangles, more than the " + AssimpText::Count(size) +
                                 " bytes of the file can hold");
}

} // namespace KovaViewer
