#pragma once
// Comparing a rendered image with its baseline the way a person would notice a difference.
//
// Each pixel pair is measured in the YIQ colour space with the weights of Kotsarenko and Ramos
// (2010); a pixel differs when its squared distance divided by the largest possible one (35215)
// exceeds threshold². Semi-transparent pixels are first blended against white. A differing
// pixel that the anti-aliasing detector of Vysniauskas (2009) classes as edge smoothing in either
// image is counted apart and left out of the verdict unless includeAA is set, so that an edge a
// renderer moved by a pixel does not fail a test.
//
//   ImageCompareOptions options;            // threshold 0.1, no allowance
//   options.maxDiffPixels = 20;
//   const ImageComparison result = CompareImages(baseline, rendered, options);
//   if (!result.passed) WritePngFile(diffPath, result.diff);   // drawn only for a failure
//
// The diff image shows differing pixels red, anti-aliasing pixels yellow and everything else the
// expected image in faded grey.

#include "snapshot/Image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Kova::Snapshot {

// A rectangle of pixels left out of the comparison; parts outside the image are ignored.
struct MaskRectangle {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct ImageCompareOptions {
    double threshold = 0.1;
    bool includeAA = false;
    std::uint64_t maxDiffPixels = 0;
    double maxDiffPixelRatio = 0.0;
    std::vector<MaskRectangle> mask;
};

// Throws std::invalid_argument naming the option when a value is out of range: threshold and
// maxDiffPixelRatio outside 0..1 (or not a number), a mask rectangle of negative width or height.
void ValidateImageCompareOptions(const ImageCompareOptions& options);

struct ImageComparison {
    bool sizesMatch = true;
    int expectedWidth = 0;
    int expectedHeight = 0;
    int actualWidth = 0;
    int actualHeight = 0;
    // Pixels over the threshold that count against the verdict.
    std::uint64_t differentPixels = 0;
    // Pixels over the threshold classed as anti-aliasing (not counted unless includeAA).
    std::uint64_t antiAliasedPixels = 0;
    // Pixels of the expected image (the ratio's denominator); 0 when the sizes differ.
    std::uint64_t pixelCount = 0;
    // The larger of maxDiffPixels and maxDiffPixelRatio x pixelCount.
    std::uint64_t allowedPixels = 0;
    bool passed = false;
    // Same size as the images; empty when the sizes differ, and unless asked for always, when
    // the comparison passes.
    Image diff;

    double DifferentRatio() const
    {
        return pixelCount == 0 ? 0.0 : static_cast<double>(differentPixels) / static_cast<double>(pixelCount);
    }
};

enum class DiffImage { WhenFailed, Always };

// Validates the options (see ValidateImageCompareOptions) and compares. Two images of different
// sizes do not match and have no diff image.
ImageComparison CompareImages(const Image& expected, const Image& actual, const ImageCompareOptions& options,
                              DiffImage diffImage = DiffImage::WhenFailed);

// The text a failed check shows: what differs, the limits, and where the three images are.
// For example:
//   "1834 pixels differ (0.38% of 480000; allowed: 0 pixels or 0%; threshold 0.1); expected: A,
//   actual: B, diff: C"
std::string DescribeImageMismatch(const ImageComparison& result, const ImageCompareOptions& options,
                                  const std::string& expectedPath, const std::string& actualPath,
                                  const std::string& diffPath);

} // namespace Kova::Snapshot
