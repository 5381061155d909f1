// The image comparison on frames the reference viewer draws: the same scene gives the same PNG
// bytes, and recolouring a body marks that body's area red in the diff image.

#include "SnapshotTestSupport.h"

#include "KovaViewer/ViewerSession.h"
#include "snapshot/FileWriting.h"
#include "snapshot/ImageCompare.h"
#include "snapshot/Png.h"

#include <gtest/gtest.h>

namespace KovaSnapshotTest {
namespace {

using namespace Kova::Snapshot;

Image Frame(KovaViewer::ViewerSession& session, const ScratchFolder& folder, const std::string& name)
{
    session.Display();
    session.SaveImage(folder.Path(name));
    return ReadPngFile(folder.Path(name));
}

TEST(RenderedFrames, SameSceneTwiceGivesTheSameBytes)
{
    ScratchFolder folder;
    std::vector<std::vector<std::uint8_t>> written;
    for (int run = 0; run < 2; ++run) {
        // A fresh session each time, as each run of a script has.
        auto session = KovaViewer::ViewerSession::Create(320, 240);
        const Image frame = Frame(*session, folder, "frame.png");
        const std::string path = folder.Path("snapshot" + std::to_string(run) + ".png");
        WritePngFile(path, frame);
        written.push_back(ReadFileBytes(path, 1 << 24));
    }
    EXPECT_EQ(written[0], written[1]);
    EXPECT_GT(written[0].size(), 100u);
}

TEST(RenderedFrames, RecolouredBodyIsRedInTheDiff)
{
    ScratchFolder folder;
    auto session = KovaViewer::ViewerSession::Create(320, 240);
    session->SetViewObjectsEnabled(false);
    const Image baseline = Frame(*session, folder, "baseline.png");
    EXPECT_EQ(baseline, Frame(*session, folder, "again.png"));

    // The body's area: the pixels that change when it is hidden.
    const std::uint64_t body = session->BodyIds().at(1);
    ASSERT_TRUE(session->SetBodyVisible(body, false));
    const Image without = Frame(*session, folder, "without.png");
    ASSERT_TRUE(session->SetBodyVisible(body, true));
    std::vector<bool> area(baseline.PixelCount());
    std::size_t areaPixels = 0;
    for (std::size_t i = 0; i < area.size(); ++i) {
        area[i] = !std::equal(baseline.rgba.begin() + 4 * i, baseline.rgba.begin() + 4 * i + 4, without.rgba.begin() + 4 * i);
        areaPixels += area[i] ? 1 : 0;
    }
    ASSERT_GT(areaPixels, 1000u);

    ASSERT_TRUE(session->SetBodyColor(body, 1.0f, 0.0f, 1.0f));
    const ImageComparison result = CompareImages(baseline, Frame(*session, folder, "recoloured.png"), {});
    ASSERT_FALSE(result.passed);
    std::size_t redInside = 0, redOutside = 0;
    for (int y = 0; y < result.diff.height; ++y) {
        for (int x = 0; x < result.diff.width; ++x) {
            const std::uint8_t* pixel = result.diff.Pixel(x, y);
            if (pixel[0] == 255 && pixel[1] == 0 && pixel[2] == 0)
                ++(area[static_cast<std::size_t>(y) * result.diff.width + x] ? redInside : redOutside);
        }
    }
    EXPECT_EQ(redOutside, 0u);
    EXPECT_EQ(redInside, result.differentPixels);
    // All of the body but its smoothed outline.
    EXPECT_GT(redInside, areaPixels * 9 / 10) << redInside << " of " << areaPixels;
}

} // namespace
} // namespace KovaSnapshotTest
