// What checking a frame against its baseline adds to drawing and saving it.
//
// The demo scene at 800x600, the same frame each time. Plain: draw the frame and save it as PNG
// (Viewer.Display + Viewer.SaveImage). Snapshot: what snapshot.image does when the frame matches:
// draw it, take its pixels from the session (LastFramePixels), read the baseline PNG and compare.
// A second snapshot variant goes by way of a saved file (save, read back), for comparison.
//
// Then at 1920x1080, the check itself against its floor: CheckImageSnapshot on a matching frame
// (its baseline beside a script in a temporary folder) against drawing the frame, decoding the
// same baseline and comparing, which is all a passing check needs; and, for scale, the floor
// plus encoding the frame as PNG, which a passing check used to do as well.
//
// All run alternately in this process, the side going first changing every round; the medians
// of their per-frame times and the ratios are printed, never judged.
//
//   bench_snapshot_image_display [rounds]        (default 7, 20 frames a round)
//
// Exits non-zero when it cannot measure (the viewer fails, or the frame does not match its
// baseline).

#include "KovaCore/Session.h"
#include "KovaViewer/ViewerSession.h"
#include "snapshot/ImageCompare.h"
#include "snapshot/Png.h"
#include "snapshot/SnapshotCheck.h"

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

// A passing snapshot.image at 1920x1080 against what it cannot do without.
void MeasureFullHdCheck(const std::string& stem, int rounds)
{
    namespace Snapshot = Kova::Snapshot;
    const std::string folder = stem + "-full-hd";
    const Snapshot::SnapshotContext context{folder + "/check.js", folder + "/results", Snapshot::UpdateMode::None};
    std::filesystem::create_directories(Snapshot::BaselineFolder(context.scriptPath));
    const std::string baselinePath = Snapshot::BaselineFolder(context.scriptPath) + "/front.png";

    auto session = KovaViewer::ViewerSession::Create(1920, 1080);
    KovaCore::SessionMgr::Instance().SetCurrentSession(session);
    session->Display();
    Snapshot::WritePngFile(baselinePath, LastFrame(*session));

    std::vector<double> check, floor, withEncoding;
    const auto timeFrames = [&](std::vector<double>& times, const auto& oneFrame) {
        const auto start = Clock::now();
        for (int frame = 0; frame < kFrames; ++frame) {
            session->Display();
            oneFrame(LastFrame(*session));
        }
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kFrames);
    };
    const auto runCheck = [&] {
        timeFrames(check, [&](const Snapshot::Image& frame) {
            const Snapshot::SnapshotOutcome outcome = Snapshot::CheckImageSnapshot(context, "front", frame, {});
            if (!outcome.passed || !outcome.files.empty())
                throw std::runtime_error("the 1920x1080 check did not pass cleanly: " + outcome.message);
        });
    };
    const auto compare = [&](const Snapshot::Image& frame) {
        if (!Snapshot::CompareImages(Snapshot::ReadPngFile(baselinePath), frame, {}).passed)
            throw std::runtime_error("the 1920x1080 frame does not match its baseline");
    };
    const auto runFloor = [&] { timeFrames(floor, compare); };
    const auto runWithEncoding = [&] {
        timeFrames(withEncoding, [&](const Snapshot::Image& frame) {
            if (Snapshot::EncodePng(frame).empty())
                throw std::runtime_error("no PNG encoded");
            compare(frame);
        });
    };
    for (int round = 0; round < rounds; ++round) {
        if (round % 2) {
            runCheck();
            runWithEncoding();
            runFloor();
        } else {
            runFloor();
            runWithEncoding();
            runCheck();
        }
    }
    std::printf("\ndemo scene, 1920x1080, %d rounds of %d frames\n", rounds, kFrames);
    std::printf("Display + CheckImageSnapshot (passing):           median %7.2f ms a frame\n", Median(check));
    std::printf("Display + frame pixels + read baseline + compare: median %7.2f ms a frame\n", Median(floor));
    std::printf("the same + encoding the frame as PNG:             median %7.2f ms a frame\n", Median(withEncoding));
    std::printf("ratio (check / floor): %.2fx (target at most 1.3x); with the encoding: %.2fx\n",
                Median(check) / Median(floor), Median(withEncoding) / Median(floor));
    KovaCore::SessionMgr::Instance().ClearCurrentSession();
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
        session.reset();
        MeasureFullHdCheck(stem, rounds);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_snapshot_image_display: cannot measure: %s\n", error.what());
        status = 1;
    }
    for (const std::string& path : {plainPath, actualPath, baselinePath})
        std::remove(path.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(stem + "-full-hd", ignored);
    return status;
}
