// The image comparison against the reference implementation of the same metric (the pixelmatch
// package, run with node on the same pairs): counts and diff images must agree to the pixel.

#include "ImagePairs.h"

#include "snapshot/ImageCompare.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace KovaSnapshotTest {
namespace {

using Kova::Snapshot::CompareImages;
using Kova::Snapshot::ImageComparison;

// Runs the same comparison in two places, in a node process and through CompareImages, and walks
// both diff images pixel by pixel. The node side takes its input as raw files in a scratch folder,
// prints its count and leaves its diff there as a raw file. A ReferenceResult whose diff has width
// 0 tells the test that this exchange failed. The library's differentPixels is held against the
// red pixels counted outside the mask, and the printed count serves to check that counting where a
// pair has no mask.
struct ReferenceResult {
    std::uint64_t count = 0;
    Image diff;
};

// Records the test failure itself, so the caller need only look for an empty diff. The command
// carries one width and height, those of the expected image, and the diff is read back at that
// size, so both images of a pair are taken to have the same size.
ReferenceResult RunReference(const ImagePair& pair, const ScratchFolder& folder)
{
    const std::string modules = std::string(KOVA_REFERENCE_DIR) + "/node_modules";
    struct stat status {};
    if (::stat((modules + "/pixelmatch").c_str(), &status) != 0) {
        ADD_FAILURE() << "the reference package is not installed in " << modules
                      << "; run tests/reference/install.sh " << KOVA_REFERENCE_DIR;
        return {};
    }
    WriteRaw(folder.Path("expected.raw"), pair.expected);
    WriteRaw(folder.Path("actual.raw"), pair.actual);
    char threshold[32];
    // Seventeen significant digits bring a double back exactly, so both sides compare with the
    // same threshold. std::to_string would keep six decimals.
    std::snprintf(threshold, sizeof(threshold), "%.17g", pair.options.threshold);
    const std::string command = "node " + Quoted(KOVA_REFERENCE_SCRIPT) + " " + Quoted(modules) + " " +
                                std::to_string(pair.expected.width) + " " + std::to_string(pair.expected.height) +
                                " " + Quoted(folder.Path("expected.raw")) + " " + Quoted(folder.Path("actual.raw")) +
                                " " + threshold + " " + (pair.options.includeAA ? "true" : "false") + " " +
                                Quoted(folder.Path("diff.raw"));
    const CommandOutput output = RunCommand(command);
    ReferenceResult result;
    // The output must begin with a digit: "12" gives position 0, while "Error: 3" gives 7. This
    // also keeps stoull from throwing on text that is no number.
    if (output.status != 0 || output.output.find_first_of("0123456789") != 0) {
        ADD_FAILURE() << "the reference did not run: " << command << "\n" << output.output;
        return result;
    }
    result.count = std::stoull(output.output);
    result.diff = ReadRaw(folder.Path("diff.raw"), pair.expected.width, pair.expected.height);
    return result;
}

// The right and bottom edges lie outside: x = 2 with width 3 covers 2, 3 and 4, but not 5.
bool Masked(const ImagePair& pair, int x, int y)
{
    for (const auto& rectangle : pair.options.mask) {
        if (x >= rectangle.x && x < rectangle.x + rectangle.width && y >= rectangle.y &&
            y < rectangle.y + rectangle.height)
            return true;
    }
    return false;
}

TEST(ImageReference, CountsAndDiffImagesAgreeWithTheReference)
{
    for (const ImagePair& pair : ImagePairs()) {
        SCOPED_TRACE(pair.name);
        ScratchFolder folder;
        const ReferenceResult reference = RunReference(pair, folder);
        if (reference.diff.width == 0)
            return;
        const ImageComparison ours =
            CompareImages(pair.expected, pair.actual, pair.options, Kova::Snapshot::DiffImage::Always);
        ASSERT_EQ(ours.diff.width, pair.expected.width);

        // The reference knows no mask: inside it, it still marks what differs, and the comparison
        // draws the faded expected image.
        std::uint64_t referenceCount = 0;
        int disagreeing = 0;
        for (int y = 0; y < pair.expected.height; ++y) {
            for (int x = 0; x < pair.expected.width; ++x) {
                if (Masked(pair, x, y))
                    continue;
                const std::uint8_t* theirs = reference.diff.Pixel(x, y);
                const std::uint8_t* mine = ours.diff.Pixel(x, y);
                // Alpha is not looked at, and a pixel of 255,255,0 is compared below but not
                // counted.
                if (theirs[0] == 255 && theirs[1] == 0 && theirs[2] == 0)
                    ++referenceCount;
                if (!std::equal(theirs, theirs + 4, mine)) {
                    ADD_FAILURE() << "diff pixel " << x << "," << y << " differs";
                    // Five bad pixels are reported and the search goes on; the sixth is reported
                    // too and ends the test.
                    if (++disagreeing > 5)
                        return;
                }
            }
        }
        // The printed count includes differences inside a mask, which the loop skipped, so the two
        // can be held equal only without one.
        if (pair.options.mask.empty()) {
            EXPECT_EQ(referenceCount, reference.count);
        }
        EXPECT_EQ(ours.differentPixels, referenceCount);
    }
}

} // namespace
} // namespace KovaSnapshotTest
