#include "snapshot/Png.h"

#include "snapshot/FileWriting.h"

#include <png.h>

#include <memory>
#include <stdexcept>

namespace Kova::Snapshot {

namespace {

// Frees what libpng allocated for the image on every way out.
class PngImage {
public:
    PngImage()
    {
        m_image.version = PNG_IMAGE_VERSION;
    }
    ~PngImage() { png_image_free(&m_image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;

    png_image* operator->() { return &m_image; }
    png_image* get() { return &m_image; }
    std::string Message() const { return m_image.message; }

private:
    png_image m_image{};
};

void CheckSize(std::uint64_t width, std::uint64_t height, const std::string& what)
{
    if (width == 0 || height == 0 || width * height > kMaxImagePixels)
        throw std::runtime_error(what + ": an image of " + std::to_string(width) + "x" + std::to_string(height) +
                                 " pixels is not supported (at most " + std::to_string(kMaxImagePixels) +
                                 " pixels)");
}

} // namespace

std::vector<std::uint8_t> EncodePng(const Image& image)
{
    CheckSize(static_cast<std::uint64_t>(image.width), static_cast<std::uint64_t>(image.height), "PNG image");
    if (image.rgba.size() != image.PixelCount() * 4)
        throw std::runtime_error("PNG image: the pixel data does not match its size");
    PngImage png;
    png->width = static_cast<png_uint_32>(image.width);
    png->height = static_cast<png_uint_32>(image.height);
    png->format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(png.get(), nullptr, &size, 0, image.rgba.data(), 0, nullptr))
        throw std::runtime_error("PNG image: " + png.Message());
    std::vector<std::uint8_t> bytes(size);
    if (!png_image_write_to_memory(png.get(), bytes.data(), &size, 0, image.rgba.data(), 0, nullptr))
        throw std::runtime_error("PNG image: " + png.Message());
    bytes.resize(size);
    return bytes;
}

Image DecodePng(const std::vector<std::uint8_t>& bytes, const std::string& what)
{
    PngImage png;
    if (!png_image_begin_read_from_memory(png.get(), bytes.data(), bytes.size()))
        throw std::runtime_error(what + ": not a readable PNG file (" + png.Message() + ")");
    CheckSize(png->width, png->height, what);
    png->format = PNG_FORMAT_RGBA;
    Image image(static_cast<int>(png->width), static_cast<int>(png->height));
    if (!png_image_finish_read(png.get(), nullptr, image.rgba.data(), 0, nullptr))
        throw std::runtime_error(what + ": not a readable PNG file (" + png.Message() + ")");
    return image;
}

Image ReadPngFile(const std::string& path)
{
    // A PNG of the largest size, uncompressed, with room for its chunks.
    constexpr std::uint64_t kMaxFileBytes = kMaxImagePixels * 4 + (1u << 20);
    return DecodePng(ReadFileBytes(path, kMaxFileBytes), path);
}

void WritePngFile(const std::string& path, const Image& image)
{
    WriteFileReplacing(path, EncodePng(image));
}

} // namespace Kova::Snapshot
