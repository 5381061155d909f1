// The perceptual image comparison. The arithmetic follows the published metric step for step
// (blend with white, YIQ weights, signed brightness deltas for the anti-aliasing test), in double
// precision and in the same order of operations, so that counts agree with other implementations
// of it to the pixel.

#include "snapshot/ImageCompare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace Kova::Snapshot {

namespace {

// The squared YIQ distance between white and black, the largest the metric yields.
constexpr double kMaxSquaredDelta = 35215.0;
// How strongly the expected image shows through in the diff image.
constexpr double kFadedAlpha = 0.1;

std::uint32_t Word(const std::uint8_t* pixel)
{
    std::uint32_t word;
    std::memcpy(&word, pixel, sizeof(word));
    return word;
}

double Blend(double channel, double alpha) { return 255.0 + (channel - 255.0) * alpha; }

double Brightness(double r, double g, double b) { return r * 0.29889531 + g * 0.58662247 + b * 0.11448223; }
double InPhase(double r, double g, double b) { return r * 0.59597799 - g * 0.27417610 - b * 0.32180189; }
double Quadrature(double r, double g, double b) { return r * 0.21147017 - g * 0.52261711 + b * 0.31114694; }

struct Blended {
    double r, g, b;
};

Blended BlendedWithWhite(const std::uint8_t* pixel)
{
    double r = pixel[0], g = pixel[1], b = pixel[2];
    if (pixel[3] < 255) {
        const double alpha = pixel[3] / 255.0;
        r = Blend(r, alpha);
        g = Blend(g, alpha);
        b = Blend(b, alpha);
    }
    return {r, g, b};
}

// Brightness of `first` less that of `second`, after blending both with white.
double BrightnessDelta(const std::uint8_t* first, const std::uint8_t* second)
{
    if (Word(first) == Word(second))
        return 0.0;
    const Blended one = BlendedWithWhite(first);
    const Blended two = BlendedWithWhite(second);
    return Brightness(one.r, one.g, one.b) - Brightness(two.r, two.g, two.b);
}

// The squared perceptual distance of two pixels.
double SquaredDelta(const std::uint8_t* first, const std::uint8_t* second)
{
    const Blended one = BlendedWithWhite(first);
    const Blended two = BlendedWithWhite(second);
    const double y = Brightness(one.r, one.g, one.b) - Brightness(two.r, two.g, two.b);
    const double i = InPhase(one.r, one.g, one.b) - InPhase(two.r, two.g, two.b);
    const double q = Quadrature(one.r, one.g, one.b) - Quadrature(two.r, two.g, two.b);
    return 0.5053 * y * y + 0.299 * i * i + 0.1957 * q * q;
}

struct Neighbourhood {
    int x0, y0, x1, y1;
    // A pixel on the image's border has neighbours outside it, which count as one equal sibling.
    bool onBorder;
};

Neighbourhood Around(const Image& image, int x, int y)
{
    Neighbourhood around;
    around.x0 = std::max(x - 1, 0);
    around.y0 = std::max(y - 1, 0);
    around.x1 = std::min(x + 1, image.width - 1);
    around.y1 = std::min(y + 1, image.height - 1);
    around.onBorder = x == around.x0 || x == around.x1 || y == around.y0 || y == around.y1;
    return around;
}

// True when at least three of the pixel's eight neighbours have exactly its colour: such a pixel
// lies inside a flat area, not on a smoothed edge.
bool HasManySiblings(const Image& image, int x, int y)
{
    const Neighbourhood around = Around(image, x, y);
    int equal = around.onBorder ? 1 : 0;
    const std::uint32_t centre = Word(image.Pixel(x, y));
    for (int ny = around.y0; ny <= around.y1; ++ny) {
        for (int nx = around.x0; nx <= around.x1; ++nx) {
            if ((nx == x && ny == y) || Word(image.Pixel(nx, ny)) != centre)
                continue;
            if (++equal > 2)
                return true;
        }
    }
    return false;
}

// Vysniauskas's test: a pixel is edge smoothing when its neighbourhood has both a darker and a
// brighter pixel, few neighbours of its own brightness, and the darkest or the brightest of them
// lies inside a flat area in both images.
bool IsAntiAliased(const Image& image, int x, int y, const Image& other)
{
    const Neighbourhood around = Around(image, x, y);
    int equal = around.onBorder ? 1 : 0;
    double darkest = 0.0, brightest = 0.0;
    int darkestX = 0, darkestY = 0, brightestX = 0, brightestY = 0;
    const std::uint8_t* centre = image.Pixel(x, y);
    for (int ny = around.y0; ny <= around.y1; ++ny) {
        for (int nx = around.x0; nx <= around.x1; ++nx) {
            if (nx == x && ny == y)
                continue;
            const double delta = BrightnessDelta(centre, image.Pixel(nx, ny));
            if (delta == 0.0) {
                if (++equal > 2)
                    return false;
            } else if (delta < darkest) {
                darkest = delta;
                darkestX = nx;
                darkestY = ny;
            } else if (delta > brightest) {
                brightest = delta;
                brightestX = nx;
                brightestY = ny;
            }
        }
    }
    if (darkest == 0.0 || brightest == 0.0)
        return false;
    return (HasManySiblings(image, darkestX, darkestY) && HasManySiblings(other, darkestX, darkestY)) ||
           (HasManySiblings(image, brightestX, brightestY) && HasManySiblings(other, brightestX, brightestY));
}

void SetPixel(std::uint8_t* pixel, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    pixel[0] = r;
    pixel[1] = g;
    pixel[2] = b;
    pixel[3] = 255;
}

std::uint8_t FadedGrey(const std::uint8_t* pixel)
{
    const double value = Blend(Brightness(pixel[0], pixel[1], pixel[2]), kFadedAlpha * pixel[3] / 255.0);
    return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
}

std::vector<bool> MaskedPixels(const Image& image, const std::vector<MaskRectangle>& mask)
{
    std::vector<bool> masked;
    if (mask.empty())
        return masked;
    masked.assign(image.PixelCount(), false);
    for (const MaskRectangle& rectangle : mask) {
        const long long left = std::max<long long>(rectangle.x, 0);
        const long long top = std::max<long long>(rectangle.y, 0);
        const long long right = std::min<long long>(static_cast<long long>(rectangle.x) + rectangle.width, image.width);
        const long long bottom =
            std::min<long long>(static_cast<long long>(rectangle.y) + rectangle.height, image.height);
        for (long long y = top; y < bottom; ++y)
            for (long long x = left; x < right; ++x)
                masked[static_cast<std::size_t>(y * image.width + x)] = true;
    }
    return masked;
}

std::uint64_t AllowedPixels(const ImageCompareOptions& options, std::uint64_t pixelCount)
{
    // A small margin keeps ratios such as 0.29 x 100 from rounding down to 28.
    const double byRatio = std::floor(options.maxDiffPixelRatio * static_cast<double>(pixelCount) + 1e-7);
    return std::max(options.maxDiffPixels, static_cast<std::uint64_t>(byRatio));
}

std::string FormatNumber(double value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

std::string FormatPercent(double ratio)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.2f%%", ratio * 100.0);
    return text;
}

} // namespace

void ValidateImageCompareOptions(const ImageCompareOptions& options)
{
    if (!(options.threshold >= 0.0 && options.threshold <= 1.0))
        throw std::invalid_argument("threshold must lie between 0 and 1, not " + FormatNumber(options.threshold));
    if (!(options.maxDiffPixelRatio >= 0.0 && options.maxDiffPixelRatio <= 1.0))
        throw std::invalid_argument("maxDiffPixelRatio must lie between 0 and 1, not " +
                                    FormatNumber(options.maxDiffPixelRatio));
    for (std::size_t i = 0; i < options.mask.size(); ++i) {
        const MaskRectangle& rectangle = options.mask[i];
        if (rectangle.width < 0 || rectangle.height < 0)
            throw std::invalid_argument("mask rectangle " + std::to_string(i) + " has a negative width or height");
    }
}

namespace {

struct Counts {
    std::uint64_t different = 0;
    std::uint64_t antiAliased = 0;
};

// One pass over the pixels; draws the diff image when given one. Without one, it stops as soon
// as more than `stopAfter` pixels differ.
Counts ComparePixels(const Image& expected, const Image& actual, const ImageCompareOptions& options, Image* diff,
                     std::uint64_t stopAfter = UINT64_MAX)
{
    Counts counts;
    const std::vector<bool> masked = MaskedPixels(expected, options.mask);
    const double maxDelta = kMaxSquaredDelta * options.threshold * options.threshold;
    // Rendered frames are mostly flat areas: the grey of the last colour seen is usually the next.
    std::uint32_t lastColour = 0;
    std::uint8_t lastGrey = FadedGrey(reinterpret_cast<const std::uint8_t*>(&lastColour));

    for (int y = 0; y < expected.height; ++y) {
        const std::uint8_t* expectedRow = expected.Pixel(0, y);
        const std::uint8_t* actualRow = actual.Pixel(0, y);
        // Most rows of a frame that matches are the same: nothing to measure, and without a diff
        // image nothing to draw.
        if (diff == nullptr && std::memcmp(expectedRow, actualRow, static_cast<std::size_t>(expected.width) * 4) == 0)
            continue;
        std::uint8_t* diffRow = diff ? diff->Pixel(0, y) : nullptr;
        for (int x = 0; x < expected.width; ++x) {
            const std::uint8_t* expectedPixel = expectedRow + 4 * x;
            const std::uint8_t* actualPixel = actualRow + 4 * x;
            const std::uint32_t colour = Word(expectedPixel);
            const bool compared = masked.empty() || !masked[static_cast<std::size_t>(y) * expected.width + x];
            if (compared && colour != Word(actualPixel) && SquaredDelta(expectedPixel, actualPixel) > maxDelta) {
                const bool antiAliased = !options.includeAA && (IsAntiAliased(expected, x, y, actual) ||
                                                                IsAntiAliased(actual, x, y, expected));
                ++(antiAliased ? counts.antiAliased : counts.different);
                if (diffRow)
                    SetPixel(diffRow + 4 * x, 255, antiAliased ? 255 : 0, 0);
                else if (counts.different > stopAfter)
                    return counts;
                continue;
            }
            if (diffRow == nullptr)
                continue;
            if (colour != lastColour) {
                lastColour = colour;
                lastGrey = FadedGrey(expectedPixel);
            }
            SetPixel(diffRow + 4 * x, lastGrey, lastGrey, lastGrey);
        }
    }
    return counts;
}

} // namespace

ImageComparison CompareImages(const Image& expected, const Image& actual, const ImageCompareOptions& options,
                              DiffImage diffImage)
{
    ValidateImageCompareOptions(options);
    ImageComparison result;
    result.expectedWidth = expected.width;
    result.expectedHeight = expected.height;
    result.actualWidth = actual.width;
    result.actualHeight = actual.height;
    if (expected.width != actual.width || expected.height != actual.height) {
        result.sizesMatch = false;
        result.passed = false;
        return result;
    }
    result.pixelCount = expected.PixelCount();
    result.allowedPixels = AllowedPixels(options, result.pixelCount);

    Counts counts;
    if (diffImage == DiffImage::Always) {
        result.diff = Image(expected.width, expected.height);
        counts = ComparePixels(expected, actual, options, &result.diff);
    } else {
        // A check that passes needs no diff image. One that fails is known to as soon as one pixel
        // too many differs; a second pass then counts everything and draws the diff image.
        counts = ComparePixels(expected, actual, options, nullptr, result.allowedPixels);
        if (counts.different > result.allowedPixels) {
            result.diff = Image(expected.width, expected.height);
            counts = ComparePixels(expected, actual, options, &result.diff);
        }
    }
    result.differentPixels = counts.different;
    result.antiAliasedPixels = counts.antiAliased;
    result.passed = result.differentPixels <= result.allowedPixels;
    return result;
}

std::string DescribeImageMismatch(const ImageComparison& result, const ImageCompareOptions& options,
                                  const std::string& expectedPath, const std::string& actualPath,
                                  const std::string& diffPath)
{
    if (!result.sizesMatch)
        return "the sizes differ: expected " + std::to_string(result.expectedWidth) + "x" +
               std::to_string(result.expectedHeight) + ", actual " + std::to_string(result.actualWidth) + "x" +
               std::to_string(result.actualHeight) + "; expected: " + expectedPath + ", actual: " + actualPath;
    std::string text = std::to_string(result.differentPixels) + " pixel" +
                       (result.differentPixels == 1 ? " differs (" : "s differ (") + FormatPercent(result.DifferentRatio()) +
                       " of " + std::to_string(result.pixelCount) +
                       "; allowed: " + std::to_string(options.maxDiffPixels) + " pixels or " +
                       FormatPercent(options.maxDiffPixelRatio) + "; threshold " + FormatNumber(options.threshold);
    if (!options.includeAA && result.antiAliasedPixels > 0)
        text += "; " + std::to_string(result.antiAliasedPixels) + " anti-aliasing pixels not counted";
    text += "); expected: " + expectedPath + ", actual: " + actualPath + ", diff: " + diffPath;
    return text;
}

} // namespace Kova::Snapshot
