// How fast the image comparison is against the reference implementation of the same metric.
//
// Two 1920x1080 frames, a shaded background with smoothed discs, differ in one recoloured disc
// covering about 1% of the pixels. The comparison (threshold 0.1, anti-aliasing detection on,
// diff image written) is timed here, the comparison call alone; the pixelmatch package is timed
// under node on the same two frames, its call alone (node's start-up and file reading outside).
// Both take the median of the runs after one warm-up, and both must count the same pixels.
//
//   bench_snapshot_image_compare [runs]        (default 15)
//
// Exits non-zero when it cannot measure: node or the reference package missing, a run failing,
// or the counts disagreeing.

#include "snapshot/ImageCompare.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Kova::Snapshot::Image;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Disc {
    double x, y, radius;
    std::array<double, 3> colour;
};

// Background shading and discs with their edges smoothed by 4x4 coverage, as a renderer with
// multisampling draws them.
Image Frame(const std::vector<Disc>& discs)
{
    Image image(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            std::array<double, 3> colour = {200.0 - y * 0.05, 205.0 - y * 0.05, 215.0 - y * 0.04};
            for (const Disc& disc : discs) {
                const double dx = x + 0.5 - disc.x, dy = y + 0.5 - disc.y;
                if (std::abs(dx) > disc.radius + 1 || std::abs(dy) > disc.radius + 1)
                    continue;
                int inside = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx) {
                        const double px = dx + (sx - 1.5) / 4, py = dy + (sy - 1.5) / 4;
                        inside += px * px + py * py <= disc.radius * disc.radius ? 1 : 0;
                    }
                const double coverage = inside / 16.0;
                for (int c = 0; c < 3; ++c)
                    colour[c] += (disc.colour[c] - colour[c]) * coverage;
            }
            std::uint8_t* pixel = image.Pixel(x, y);
            for (int c = 0; c < 3; ++c)
                pixel[c] = static_cast<std::uint8_t>(colour[c] + 0.5);
            pixel[3] = 255;
        }
    }
    return image;
}

bool WriteRaw(const std::string& path, const Image& image)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(image.rgba.data()), static_cast<std::streamsize>(image.rgba.size()));
    return file.good();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int Fail(const std::string& why)
{
    std::fprintf(stderr, "bench_snapshot_image_compare: cannot measure: %s\n", why.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
    if (runs < 1)
        return Fail("the number of runs must be at least 1");

    std::vector<Disc> discs = {
        {420, 300, 160, {40, 60, 120}}, {1000, 560, 240, {150, 60, 50}}, {1550, 300, 120, {60, 120, 60}},
        {1500, 820, 81, {90, 90, 100}}, {300, 820, 140, {200, 170, 60}},
    };
    const Image expected = Frame(discs);
    discs[3].colour = {170, 40, 40}; // the recoloured body: about 1% of the frame
    const Image actual = Frame(discs);

    const Kova::Snapshot::ImageCompareOptions options;
    Kova::Snapshot::ImageComparison result = Kova::Snapshot::CompareImages(expected, actual, options); // warm-up
    std::vector<double> ours;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        result = Kova::Snapshot::CompareImages(expected, actual, options);
        ours.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }

    const std::string folder =
        (std::filesystem::temp_directory_path() / ("kova_bench_compare_" + std::to_string(getpid()))).string();
    const std::string expectedPath = folder + "-expected.raw", actualPath = folder + "-actual.raw";
    // The frames are removed on every way out of main.
    const struct RemovedFrames {
        const std::string& expected;
        const std::string& actual;
        ~RemovedFrames()
        {
            std::remove(expected.c_str());
            std::remove(actual.c_str());
        }
    } removedFrames{expectedPath, actualPath};
    if (!WriteRaw(expectedPath, expected) || !WriteRaw(actualPath, actual))
        return Fail("cannot write the frames to " + expectedPath);
    const std::string install = std::string(KOVA_SOURCE_DIR) + "/tests/reference/install.sh " KOVA_REFERENCE_DIR
                                " >&2";
    if (std::system(install.c_str()) != 0)
        return Fail("cannot install the reference package (tests/reference/install.sh)");
    const std::string command = "node " KOVA_SOURCE_DIR "/bench/pixelmatch_timing.js " KOVA_REFERENCE_DIR
                                "/node_modules " + std::to_string(kWidth) + " " + std::to_string(kHeight) + " " +
                                expectedPath + " " + actualPath + " " + std::to_string(runs);
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return Fail("cannot run node");
    unsigned long long referenceCount = 0;
    double referenceMs = 0;
    const int read = std::fscanf(pipe, "count %llu median_ms %lf", &referenceCount, &referenceMs);
    const int status = ::pclose(pipe);
    if (status != 0 || read != 2)
        return Fail("node with pixelmatch did not report a timing");
    if (referenceCount != result.differentPixels)
        return Fail("the counts disagree: " + std::to_string(result.differentPixels) + " here, " +
                    std::to_string(referenceCount) + " by the reference");

    const double oursMs = Median(ours);
    std::printf("frames: %dx%d, %llu differing pixels (%.2f%%), %llu anti-aliasing pixels; %d runs each\n", kWidth,
                kHeight, static_cast<unsigned long long>(result.differentPixels), result.DifferentRatio() * 100.0,
                static_cast<unsigned long long>(result.antiAliasedPixels), runs);
    std::printf("CompareImages:         median %8.2f ms\n", oursMs);
    std::printf("pixelmatch under node: median %8.2f ms\n", referenceMs);
    std::printf("ratio (ours / reference): %.2fx (target at most 0.5x)\n", oursMs / referenceMs);
    return 0;
}
