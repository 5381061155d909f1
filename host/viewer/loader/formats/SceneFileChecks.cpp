/*
 * Chooses a header check by the path's extension and runs it on the file's bytes. A path to open,
 * an open descriptor and a memory buffer all end in CheckSource as a ByteSource, so one check per
 * format serves all three. A check refuses by throwing; a plain return means no objection.
 */
#include "SceneFileChecks.h"

#include "ByteSource.h"
#include "FormatChecks.h"

#include <cctype>
#include <stdexcept>

namespace KovaViewer {

namespace {

struct FormatCheck {
    const char* extension;  // lower case
    void (*check)(const ByteSource& file);
};

const FormatCheck kFormatChecks[] = {
    {"ply", CheckPly},
    {"off", CheckOff},
    {"stl", CheckStl},
};

std::string ExtensionOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a directory: "v1.2/part" has no extension, rather
    // than "2/part".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    std::string extension = path.substr(dot + 1);
    // tolower is undefined for negative values, which a plain char above 0x7F can be, hence the
    // unsigned char.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

void CheckSource(const std::string& path, const ByteSource& source)
{
    const std::string extension = ExtensionOf(path);
    // An extension without a row, the empty one included, passes unchecked.
    for (const FormatCheck& format : kFormatChecks) {
        if (extension == format.extension) {
            format.check(source);
            return;
        }
    }
}

} // namespace

Kova::OpenedFile CheckSceneFile(const std::string& path)
{
    std::string error;
    Kova::OpenedFile file = Kova::OpenRegularFile(path, &error);
    if (!file.descriptor.Valid())
        throw std::runtime_error(error);
    CheckSceneFile(path, file);
    return file;
}

void CheckSceneFile(const std::string& path, const Kova::OpenedFile& file)
{
    CheckSource(path, DescriptorBytes(file.descriptor.Get(), file.size));
}

void CheckSceneBytes(const std::string& path, const unsigned char* data, std::size_t size)
{
    CheckSource(path, MemoryBytes(data, size));
}

} // namespace KovaViewer
