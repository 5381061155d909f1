// The image comparison: what each part of the metric counts, the verdict rule, options, the diff
// image and the message.

#include "ImagePairs.h"

#include "snapshot/ImageCompare.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <stdexcept>

namespace KovaSnapshotTest {
namespace {

using Kova::Snapshot::CompareImages;
using Kova::Snapshot::DescribeImageMismatch;
using Kova::Snapshot::ImageCompareOptions;
using Kova::Snapshot::ImageComparison;

// Every pair goes through the comparison twice, once with the default diff setting and once with
// the diff forced. The checks common to all pairs come first, then the pair's own row in the
// table.
TEST(ImageCompare, EachPairCountsWhatItsPartOfTheMetricAllows)
{
    struct Expected {
        std::uint64_t different;
        bool someAntiAliased;
    };
    // Keyed by the names in ImagePairs(), so a pair added there needs a row here. The block
    // changes x 3 to 8 and y 2 to 6, 6 x 5 = 30 pixels. The first mask rectangle hides x 3 to 6,
    // 20 of them, and leaves 10; the other two touch no changed pixel.
    const std::map<std::string, Expected> expected = {
        {"identical", {0, false}},
        {"one pixel just under the threshold", {0, false}},
        {"one pixel just over the threshold", {1, false}},
        {"one pixel over a raised threshold", {0, false}},
        {"anti-aliased edge shifted by half a pixel", {0, true}},
        {"anti-aliased edge crossing the border", {1, true}},
        {"block of changed colour", {30, false}},
        {"block of changed colour, partly masked", {10, false}},
        {"alpha", {2, false}},
    };
    // Carried from one pair to a later one: ImagePairs() must list the shifted edge before its
    // includeAA twin, or this is still 0 when it is compared.
    std::uint64_t shiftedEdgeAntiAliased = 0;
    for (const ImagePair& pair : ImagePairs()) {
        SCOPED_TRACE(pair.name);
        const ImageComparison result = CompareImages(pair.expected, pair.actual, pair.options);
        // A diff image only for a failure, unless asked for; the counts are the same either way.
        const ImageComparison withDiff =
            CompareImages(pair.expected, pair.actual, pair.options, Kova::Snapshot::DiffImage::Always);
        EXPECT_EQ(result.diff.width, result.passed ? 0 : pair.expected.width);
        EXPECT_EQ(withDiff.diff.width, pair.expected.width);
        EXPECT_EQ(withDiff.differentPixels, result.differentPixels);
        EXPECT_EQ(withDiff.antiAliasedPixels, result.antiAliasedPixels);
        EXPECT_TRUE(result.sizesMatch);
        EXPECT_EQ(result.pixelCount, pair.expected.PixelCount());
        if (pair.name == "anti-aliased edge shifted by half a pixel")
            shiftedEdgeAntiAliased = result.antiAliasedPixels;
        if (pair.name == "anti-aliased edge shifted, includeAA") {
            // Every pixel the detector set aside now counts, and nothing is set aside.
            EXPECT_EQ(result.antiAliasedPixels, 0u);
            EXPECT_GE(result.differentPixels, shiftedEdgeAntiAliased);
            // Keeps the check above from passing emptily, as it would if both counts were 0.
            EXPECT_GT(result.differentPixels, 0u);
            EXPECT_FALSE(result.passed);
            // This pair has no row in the table, so the lookup below would fail for it.
            continue;
        }
        const auto found = expected.find(pair.name);
        // Has to stop the test: the lines below dereference the iterator.
        ASSERT_NE(found, expected.end());
        EXPECT_EQ(result.differentPixels, found->second.different);
        // Only whether any pixel was set aside is fixed here, not how many.
        EXPECT_EQ(result.antiAliasedPixels > 0, found->second.someAntiAliased) << result.antiAliasedPixels;
        // No pair in the table sets an allowance, so a single differing pixel is enough to fail
        // it.
        EXPECT_EQ(result.passed, found->second.different == 0);
    }
}

TEST(ImageCompare, PassesWithinTheLargerOfTheTwoAllowances)
{
    // 100 pixels, 7 of them changed beyond any threshold.
    Image expected = Filled(10, 10, {0, 0, 0, 255});
    Image actual = expected;
    for (int x = 0; x < 7; ++x)
        Set(actual, x, 5, {255, 255, 255, 255});
    struct Case {
        const char* name;
        std::uint64_t maxDiffPixels;
        double maxDiffPixelRatio;
        std::uint64_t allowed;
        bool passed;
    };
    // The allowance is the larger of maxDiffPixels and the ratio's share of 100 pixels: 8 against
    // 1 gives 8, 1 against 50 gives 50. In doubles 0.29 x 100 is 28.999999999999996, which plain
    // truncation would turn into 28. With 7 differing pixels that row passes either way, so only
    // its allowed count can show the slip.
    const Case cases[] = {
        {"no allowance", 0, 0.0, 0, false},
        {"pixels one short", 6, 0.0, 6, false},
        {"pixels exactly", 7, 0.0, 7, true},
        {"ratio one short", 0, 0.06, 6, false},
        {"ratio exactly", 0, 0.07, 7, true},
        {"ratio that rounds below in binary", 0, 0.29, 29, true},
        {"pixels larger than ratio", 8, 0.01, 8, true},
        {"ratio larger than pixels", 1, 0.5, 50, true},
        {"whole image", 0, 1.0, 100, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ImageCompareOptions options;
        options.maxDiffPixels = row.maxDiffPixels;
        options.maxDiffPixelRatio = row.maxDiffPixelRatio;
        const ImageComparison result = CompareImages(expected, actual, options);
        // The allowances change the verdict, never the count.
        EXPECT_EQ(result.differentPixels, 7u);
        EXPECT_EQ(result.allowedPixels, row.allowed);
        EXPECT_EQ(result.passed, row.passed);
    }
}

TEST(ImageCompare, DifferentSizesNeverMatch)
{
    const Image expected = Filled(16, 16, {9, 9, 9, 255});
    // One row short, one column short, and an image with no pixels at all.
    for (const auto& [width, height] : {std::pair{16, 15}, std::pair{15, 16}, std::pair{0, 0}}) {
        ImageCompareOptions generous;
        // Would let every pixel differ, so only the sizes can fail the comparison.
        generous.maxDiffPixelRatio = 1.0;
        const ImageComparison result = CompareImages(expected, Filled(width, height, {9, 9, 9, 255}), generous);
        EXPECT_FALSE(result.sizesMatch);
        EXPECT_FALSE(result.passed);
        EXPECT_EQ(result.diff.width, 0);
        // A diff path is passed in, but the message must leave it out, as no diff image was made.
        EXPECT_EQ(DescribeImageMismatch(result, generous, "e.png", "a.png", "d.png"),
                  "the sizes differ: expected 16x16, actual " + std::to_string(width) + "x" +
                      std::to_string(height) + "; expected: e.png, actual: a.png");
    }
}

TEST(ImageCompare, RefusesOptionsOutOfRange)
{
    struct Case {
        const char* name;
        ImageCompareOptions options;
        const char* message;
    };
    // Each one breaks a single option and keeps the defaults elsewhere, so the message can only
    // come from that option.
    ImageCompareOptions negativeThreshold, largeThreshold, notANumber, largeRatio, negativeMask;
    negativeThreshold.threshold = -0.1;
    largeThreshold.threshold = 1.5;
    // NaN compares false with both bounds, so a check for "below 0 or above 1" would let it
    // through.
    notANumber.threshold = std::numeric_limits<double>::quiet_NaN();
    largeRatio.maxDiffPixelRatio = 2;
    // The first rectangle is valid and the second is not: the message counts from 0 and calls it
    // rectangle 1.
    negativeMask.mask = {{0, 0, 2, 2}, {1, 1, -3, 2}};
    const Case cases[] = {
        {"negative threshold", negativeThreshold, "threshold must lie between 0 and 1, not -0.1"},
        {"threshold above 1", largeThreshold, "threshold must lie between 0 and 1, not 1.5"},
        {"threshold not a number", notANumber, "threshold must lie between 0 and 1, not nan"},
        {"ratio above 1", largeRatio, "maxDiffPixelRatio must lie between 0 and 1, not 2"},
        {"negative mask width", negativeMask, "mask rectangle 1 has a negative width or height"},
    };
    // Compared with itself, so the pixels give no reason to fail.
    const Image image = Filled(4, 4, {1, 2, 3, 255});
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        try {
            CompareImages(image, image, row.options);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            // Any other exception type escapes this handler, and the test framework reports it as
            // a failure.
            EXPECT_STREQ(error.what(), row.message);
        }
    }
}

TEST(ImageCompare, DiffImageMarksDifferencesAndFadesTheRest)
{
    // By itself this pair has no differing pixels, only ones set aside as anti-aliasing, so the
    // pixel added below is the only one to be marked red.
    ImagePair pair = PairNamed("anti-aliased edge shifted by half a pixel");
    // And a plain difference away from the edge.
    Set(pair.actual, 1, 1, {0, 0, 0, 255});
    const ImageComparison result = CompareImages(pair.expected, pair.actual, pair.options);
    ASSERT_EQ(result.differentPixels, 1u);
    std::uint64_t red = 0, yellow = 0, grey = 0;
    for (int y = 0; y < result.diff.height; ++y) {
        for (int x = 0; x < result.diff.width; ++x) {
            const std::uint8_t* pixel = result.diff.Pixel(x, y);
            EXPECT_EQ(pixel[3], 255);
            // The three colours exclude each other. The darkest grey comes from black at a tenth
            // over white: 255 x 0.9 = 229.5, hence the limit of 229.
            if (pixel[0] == 255 && pixel[1] == 0 && pixel[2] == 0)
                ++red;
            else if (pixel[0] == 255 && pixel[1] == 255 && pixel[2] == 0)
                ++yellow;
            else if (pixel[0] == pixel[1] && pixel[1] == pixel[2] && pixel[0] >= 229)
                ++grey; // a tenth of the expected image's brightness over white
        }
    }
    EXPECT_EQ(red, 1u);
    EXPECT_EQ(yellow, result.antiAliasedPixels);
    // A pixel of any other colour is counted nowhere and leaves the sum short.
    EXPECT_EQ(red + yellow + grey, pair.expected.PixelCount());
    // Green is 0 only in red, being 255 in yellow and at least 229 in grey, so this ties the one
    // red pixel to the place that was changed.
    EXPECT_EQ(result.diff.Pixel(1, 1)[1], 0);
}

TEST(ImageCompare, MessageGivesCountRatioLimitsAndPaths)
{
    ImagePair pair = PairNamed("block of changed colour");
    // Of 120 pixels the ratio allows 2.4, so 4 is the limit that applies, and 30 exceeds it. The
    // message still names both limits.
    pair.options.maxDiffPixels = 4;
    pair.options.maxDiffPixelRatio = 0.02;
    const ImageComparison result = CompareImages(pair.expected, pair.actual, pair.options);
    EXPECT_EQ(DescribeImageMismatch(result, pair.options, "out/v-expected.png", "out/v-actual.png", "out/v-diff.png"),
              "30 pixels differ (25.00% of 120; allowed: 4 pixels or 2.00%; threshold 0.1); "
              "expected: out/v-expected.png, actual: out/v-actual.png, diff: out/v-diff.png");
    ImagePair edge = PairNamed("anti-aliased edge shifted by half a pixel");
    // One differing pixel asks for the singular wording, and 1 of 576 is 0.17%. The shifted edge
    // adds the clause on anti-aliasing, which the message above lacks because its pair has no such
    // pixels.
    Set(edge.actual, 0, 0, {0, 0, 0, 255});
    const ImageComparison one = CompareImages(edge.expected, edge.actual, edge.options);
    const std::string text = DescribeImageMismatch(one, edge.options, "e", "a", "d");
    // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
    // number of anti-aliasing pixels falls between the two checked pieces and is left open.
    EXPECT_EQ(text.rfind("1 pixel differs (0.17% of 576; allowed: 0 pixels or 0.00%; threshold 0.1; ", 0), 0u) << text;
    EXPECT_NE(text.find(" anti-aliasing pixels not counted); expected: e, actual: a, diff: d"), std::string::npos)
        << text;
}

} // namespace
} // namespace KovaSnapshotTest
