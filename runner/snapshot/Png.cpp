#include "snapshot/Png.h"

#include "snapshot/FileWriting.h"

#include <png.h>

#include <cstdio>
#include <cstring>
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

// Decoding goes through libpng's full interface, which takes any PNG without the colour
// management of the simplified one (several times slower, and a baseline's pixels are compared
// as they are stored). libpng reports errors by longjmp: the functions that call it keep no
// object with a destructor between setjmp and the end of their work.
struct ReadState {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t offset;
    char message[256];
};

[[noreturn]] void OnError(png_structp png, png_const_charp message)
{
    auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof(state->message), "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnRead(png_structp png, png_bytep out, png_size_t length)
{
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    if (state->size - state->offset < length)
        png_error(png, "the file is cut short");
    std::memcpy(out, state->data + state->offset, length);
    state->offset += length;
}

class PngReader {
public:
    explicit PngReader(ReadState& state)
    {
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
        if (m_png != nullptr)
            m_info = png_create_info_struct(m_png);
        if (m_info != nullptr)
            png_set_read_fn(m_png, &state, OnRead);
    }
    ~PngReader() { png_destroy_read_struct(&m_png, m_info ? &m_info : nullptr, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    bool Valid() const { return m_info != nullptr; }
    png_structp Png() const { return m_png; }
    png_infop Info() const { return m_info; }

private:
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
};

// Reads the header and asks for 8-bit RGBA rows whatever the file holds, but for a palette's:
// those come as one index a byte (indexed set), to be looked up by ExpandPalette.
bool ReadHeader(png_structp png, png_infop info, std::uint32_t& width, std::uint32_t& height, bool& indexed)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_user_limits(png, 1u << 20, 1u << 20);
    png_read_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    const int colourType = png_get_color_type(png, info);
    indexed = colourType == PNG_COLOR_TYPE_PALETTE;
    if (indexed) {
        png_set_packing(png);
    } else {
        png_set_expand(png);
        png_set_scale_16(png);
        if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_gray_to_rgb(png);
        if (!(colourType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
            png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * (indexed ? 1 : 4))
        png_error(png, "unexpected pixel layout");
    return true;
}

bool ReadRows(png_structp png, png_infop info, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

// The colours of a palette image's indices, which sit one a byte at the start of each row of
// the image: an index beyond the palette is a broken file (libpng's own check misses some).
void ExpandPalette(png_structp png, png_infop info, Image& image, const std::string& what)
{
    png_colorp palette = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &palette, &entries) == 0 || entries <= 0)
        throw std::runtime_error(what + ": not a readable PNG file (a palette image without a palette)");
    png_bytep alpha = nullptr;
    int alphas = 0;
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_get_tRNS(png, info, &alpha, &alphas, nullptr);
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* row = image.Pixel(0, y);
        // From the end of the row, so that no index is overwritten before it is read.
        for (int x = image.width - 1; x >= 0; --x) {
            const int index = row[x];
            if (index >= entries)
                throw std::runtime_error(what + ": not a readable PNG file (a palette index beyond the palette: " +
                                         std::to_string(index) + " of " + std::to_string(entries) + " entries)");
            std::uint8_t* pixel = row + 4 * x;
            pixel[3] = index < alphas ? alpha[index] : 0xff;
            pixel[2] = palette[index].blue;
            pixel[1] = palette[index].green;
            pixel[0] = palette[index].red;
        }
    }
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
    // Room for the worst case (incompressible rows) lets one pass do: asking libpng for the size
    // first would compress the image twice.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(*png.get());
    std::vector<std::uint8_t> bytes(size);
    if (!png_image_write_to_memory(png.get(), bytes.data(), &size, 0, image.rgba.data(), 0, nullptr))
        throw std::runtime_error("PNG image: " + png.Message());
    bytes.resize(size);
    bytes.shrink_to_fit();
    return bytes;
}

Image DecodePng(const std::vector<std::uint8_t>& bytes, const std::string& what)
{
    ReadState state{bytes.data(), bytes.size(), 0, {}};
    PngReader reader(state);
    if (!reader.Valid())
        throw std::runtime_error(what + ": not a readable PNG file (out of memory)");
    std::uint32_t width = 0, height = 0;
    bool indexed = false;
    if (!ReadHeader(reader.Png(), reader.Info(), width, height, indexed))
        throw std::runtime_error(what + ": not a readable PNG file (" + state.message + ")");
    CheckSize(width, height, what);
    Image image(static_cast<int>(width), static_cast<int>(height));
    std::vector<png_bytep> rows(height);
    for (std::uint32_t y = 0; y < height; ++y)
        rows[y] = image.Pixel(0, static_cast<int>(y));
    if (!ReadRows(reader.Png(), reader.Info(), rows.data()))
        throw std::runtime_error(what + ": not a readable PNG file (" + state.message + ")");
    if (indexed)
        ExpandPalette(reader.Png(), reader.Info(), image, what);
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
