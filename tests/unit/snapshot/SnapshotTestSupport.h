/*
 * Draws small images, moves their raw pixel bytes to and from files, and runs shell commands with
 * their output caught. Filled, Set and SmoothDisc write four bytes a pixel through Image::Pixel.
 * WriteRaw and ReadRaw use no header, so whoever reads a file has to know its width and height
 * already. Text that goes into a command line for RunCommand is passed through Quoted first if the
 * shell must take it as one word.
 */
#pragma once
// Helpers shared by the snapshot tests: small images drawn in code, scratch folders, and running
// an outside program (node, chromium) with its output captured.

#include "snapshot/Image.h"
#include "tests/support/ScratchFolder.h"

#include <QDir>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace KovaSnapshotTest {

using Kova::Snapshot::Image;

inline Image Filled(int width, int height, std::array<std::uint8_t, 4> colour)
{
    Image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::copy(colour.begin(), colour.end(), image.Pixel(x, y));
    return image;
}

// x and y have to lie inside the image.
inline void Set(Image& image, int x, int y, std::array<std::uint8_t, 4> colour)
{
    std::copy(colour.begin(), colour.end(), image.Pixel(x, y));
}

// A dark disc on a light ground with its edge smoothed by coverage, as a renderer with
// multisampling draws it; centre in pixels.
inline Image SmoothDisc(int width, int height, double centreX, double centreY, double radius)
{
    Image image(width, height);
    constexpr int kSamples = 4;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int inside = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    // Samples sit at the middle of a 4 by 4 grid of cells, at 0.125, 0.375, 0.625
                    // and 0.875 of the pixel, so coverage moves in steps of 1/16.
                    const double px = x + (sx + 0.5) / kSamples - centreX;
                    const double py = y + (sy + 0.5) / kSamples - centreY;
                    inside += px * px + py * py <= radius * radius ? 1 : 0;
                }
            }
            const double coverage = static_cast<double>(inside) / (kSamples * kSamples);
            const auto channel = [&](double ground, double disc) {
                // Adding 0.5 makes the cast round to nearest: at half coverage channel(230, 60) is
                // 145.5, cut to 145.
                return static_cast<std::uint8_t>(ground + (disc - ground) * coverage + 0.5);
            };
            Set(image, x, y, {channel(230, 30), channel(230, 60), channel(230, 120), 255});
        }
    }
    return image;
}

using KovaTest::ScratchFolder;

inline void WriteRaw(const std::string& path, const Image& image)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(image.rgba.data()), static_cast<std::streamsize>(image.rgba.size()));
    ASSERT_TRUE(file.good()) << path;
}

inline Image ReadRaw(const std::string& path, int width, int height)
{
    Image image(width, height);
    std::ifstream file(path, std::ios::binary);
    file.read(reinterpret_cast<char*>(image.rgba.data()), static_cast<std::streamsize>(image.rgba.size()));
    // EXPECT and not ASSERT, since gtest's ASSERT needs a function that returns void.
    EXPECT_EQ(file.gcount(), static_cast<std::streamsize>(image.rgba.size())) << path;
    return image;
}

struct CommandOutput {
    // Stays -1 if the pipe cannot be opened. Otherwise it is what pclose returns, a wait status
    // and not the bare exit code: on Linux, exit code 1 arrives as 256.
    int status = -1;
    std::string output;
};

// Runs a shell command line; standard error goes to the test's own.
inline CommandOutput RunCommand(const std::string& command)
{
    CommandOutput result;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    std::array<char, 4096> buffer{};
    std::size_t read = 0;
    while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), read);
    result.status = ::pclose(pipe);
    return result;
}

// A single quote cannot stand inside single quotes, so each one closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
inline std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

} // namespace KovaSnapshotTest
