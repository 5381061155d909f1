// What checking a frame against its baseline adds to drawing and saving it.
//
// The demo scene at 800x600, the same frame each time. Plain: draw the frame and save it as PNG
// (Viewer.Display + Viewer.SaveImage). Snapshot: what snapshot.image does when the frame matches:
// draw it, take its pixels from the session (LastFramePixels), read the baseline PNG and compare.
// A second snapshot variant goes by way of a saved file (save, read back), for comparison. All
// run alternately in this process; the medians of their per-frame times and the ratios are printed.
//
//   bench_snapshot_image_display [rounds]        (default 7, 20 frames a round)
//
// Exits non-zero when it cannot measure (the viewer fails, or the frame does not match its
// baseline).

#include "KovaCore/Session.h"
#include "KovaViewer/ViewerSession.h"
#include "snapshot/ImageCompare.h"
#include "snapshot/Png.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrames = 20;

// The last frame drawn, as snapshot.image takes it.
Kova::Snapshot::Image LastFrame(KovaViewer::ViewerSession& session)
{
    KovaViewer::ViewerSession::FramePixels pixels = session.LastFramePixels();
    if (pixels.rgba.empty())
        throw std::runtime_error("no frame drawn");
    Kova::Snapshot::Image image;
    image.width = pixels.width;
    image.height = pixels.height;
    image.rgba = std::move(pixels.rgba);
    return image;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::string stem =
        (std::filesystem::temp_directory_path() / ("kova_bench_snapshot_" + std::to_string(getpid()))).string();
    const std::string plainPath = stem + "-plain.png", actualPath = stem + "-actual.png",
                      baselinePath = stem + "-baseline.png";
    int status = 0;
    try {
        auto session = KovaViewer::ViewerSession::Create(800, 600);
        KovaCore::SessionMgr::Instance().SetCurrentSession(session);
        session->Display(); // uploads the meshes
        session->SaveImage(baselinePath);

        std::vector<double> plain, snapshot, byFile;
        const auto runPlain = [&] {
            const auto start = Clock::now();
            for (int frame = 0; frame < kFrames; ++frame) {
                session->Display();
                session->SaveImage(plainPath);
            }
            plain.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kFrames);
        };
        const auto check = [](const Kova::Snapshot::Image& baseline, const Kova::Snapshot::Image& frame) {
            if (!Kova::Snapshot::CompareImages(baseline, frame, {}).passed)
                throw std::runtime_error("the frame does not match its baseline");
        };
        const auto runSnapshot = [&] {
            const auto start = Clock::now();
            for (int frame = 0; frame < kFrames; ++frame) {
                session->Display();
                check(Kova::Snapshot::ReadPngFile(baselinePath), LastFrame(*session));
            }
            snapshot.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kFrames);
        };
        const auto runByFile = [&] {
            const auto start = Clock::now();
            for (int frame = 0; frame < kFrames; ++frame) {
                session->Display();
                session->SaveImage(actualPath);
                check(Kova::Snapshot::ReadPngFile(baselinePath), Kova::Snapshot::ReadPngFile(actualPath));
            }
            byFile.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kFrames);
        };
        for (int round = 0; round < rounds; ++round) {
            // Alternating which goes first, so neither always meets a warmer or busier machine.
            if (round % 2) {
                runSnapshot();
                runByFile();
                runPlain();
            } else {
                runPlain();
                runByFile();
                runSnapshot();
            }
        }
        std::printf("demo scene, 800x600, %d rounds of %d frames\n", rounds, kFrames);
        std::printf("Display + SaveImage:                              median %7.2f ms a frame\n", Median(plain));
        std::printf("Display + frame pixels + read baseline + compare: median %7.2f ms a frame\n",
                    Median(snapshot));
        std::printf("Display + SaveImage + read both + compare:        median %7.2f ms a frame\n", Median(byFile));
        std::printf("ratio (snapshot / plain): %.2fx (target at most 1.3x); by way of the file: %.2fx\n",
                    Median(snapshot) / Median(plain), Median(byFile) / Median(plain));
        KovaCore::SessionMgr::Instance().ClearCurrentSession();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_snapshot_image_display: cannot measure: %s\n", error.what());
        status = 1;
    }
    for (const std::string& path : {plainPath, actualPath, baselinePath})
        std::remove(path.c_str());
    return status;
}
