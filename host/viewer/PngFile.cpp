#include "PngFile.h"

#include "common/AtomicFile.h"

#include <png.h>

#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace KovaViewer {

namespace {

// libpng's simplified interface keeps its own structures and FILE* behind png_image and frees
// them when a call fails or completes; this guard frees them on any other way out as well.
class ImageGuard {
public:
    ImageGuard()
    {
        std::memset(&m_image, 0, sizeof m_image);
        m_image.version = PNG_IMAGE_VERSION;
    }
    ~ImageGuard() { png_image_free(&m_image); }
    ImageGuard(const ImageGuard&) = delete;
    ImageGuard& operator=(const ImageGuard&) = delete;
    png_image& Get() { return m_image; }

private:
    png_image m_image;
};

} // namespace

void WritePng(const std::string& path, const FrameImage& frame)
{
    ImageGuard guard;
    png_image& image = guard.Get();
    image.width = static_cast<png_uint_32>(frame.width);
    image.height = static_cast<png_uint_32>(frame.height);
    image.format = PNG_FORMAT_RGBA;
    // GL's rows run bottom to top; a negative stride has libpng walk them from the last.
    const png_int_32 stride = -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(image));
    // Encoded in memory first (a call without a buffer measures it), then saved through the atomic
    // writer, so that a failed save leaves an older image as it was.
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, frame.rgba.data(), stride, nullptr))
        throw std::runtime_error("cannot write image '" + path + "': " + image.message);
    std::vector<unsigned char> encoded(size);
    if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, frame.rgba.data(), stride, nullptr))
        throw std::runtime_error("cannot write image '" + path + "': " + image.message);
    std::string error;
    if (!Kova::WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(encoded.data()), size), &error))
        throw std::runtime_error("cannot write image '" + path + "': " + error);
}

} // namespace KovaViewer
