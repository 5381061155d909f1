#pragma once
// An 8-bit RGBA image held in memory: rows top to bottom, four bytes per pixel (red, green, blue,
// alpha), no padding between rows. What the renderer draws, what a PNG decodes into, and what
// the comparison reads and writes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Kova::Snapshot {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    Image() = default;
    // An image of the given size, every byte zero (transparent black).
    Image(int imageWidth, int imageHeight);

    std::size_t PixelCount() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
    std::uint8_t* Pixel(int x, int y) { return rgba.data() + Offset(x, y); }
    const std::uint8_t* Pixel(int x, int y) const { return rgba.data() + Offset(x, y); }

    bool operator==(const Image& other) const
    {
        return width == other.width && height == other.height && rgba == other.rgba;
    }
    bool operator!=(const Image& other) const { return !(*this == other); }

private:
    std::size_t Offset(int x, int y) const
    {
        return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    }
};

} // namespace Kova::Snapshot
