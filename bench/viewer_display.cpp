// How much the rendering-speed command adds to the frames it times.
//
// A scene of about 100,000 triangles is drawn 120 times at 800x600 twice per round: once by a
// plain loop making the command's own calls (turn the camera, draw), once through the plug-in
// command "testRenderPerformance" invoked by the framework runtime. Both run in this process
// on the same session, alternately, so machine load affects them alike. The ratio of the two
// wall-clock times is the command's overhead; the frames per second are the viewer's speed.
//
//   bench_viewer_display [rounds]        (default 5; the medians are printed last)
//
// Exits 0 only when both sides were measured in every round; 1 when something could not be
// measured (the scene, the viewer, the plug-in or the command failed), 2 for a bad argument.

#include "Measuring.h"
#include "KovaCore/Camera.h"
#include "KovaCore/Session.h"
#include "KovaViewer/ViewerSession.h"
#include "ZELCommandsInfra/CommandRuntime.h"
#include "ZELVizCore/Geometry.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrames = 120;
constexpr double kStepDegrees = 15.000000238732417;

// Four UV spheres of 125 slices and 100 stacks side by side: 4 x 24,750 = 99,000 triangles.
std::string WriteSphereScene()
{
    const std::string path =
        (std::filesystem::temp_directory_path() / ("kova_bench_spheres_" + std::to_string(getpid()) + ".obj")).string();
    std::ofstream out(path);
    const int slices = 125, stacks = 100;
    const double pi = 3.14159265358979323846;
    long base = 1;
    for (int sphere = 0; sphere < 4; ++sphere) {
        out << "o sphere" << sphere + 1 << "\n";
        const double cx = 2.5 * sphere;
        out << "v " << cx << " 1 0\n";
        for (int stack = 1; stack < stacks; ++stack)
            for (int slice = 0; slice < slices; ++slice) {
                const double polar = pi * stack / stacks, azimuth = 2 * pi * slice / slices;
                out << "v " << cx + std::sin(polar) * std::cos(azimuth) << " " << std::cos(polar) << " "
                    << -std::sin(polar) * std::sin(azimuth) << "\n";
            }
        out << "v " << cx << " -1 0\n";
        const auto ring = [&](int stack, int slice) { return base + 1 + (stack - 1) * slices + slice % slices; };
        const long south = base + 1 + (stacks - 1) * slices;
        for (int slice = 0; slice < slices; ++slice) {
            out << "f " << base << " " << ring(1, slice) << " " << ring(1, slice + 1) << "\n";
            for (int stack = 1; stack + 1 < stacks; ++stack) {
                // Two triangles per cell, so the count is of triangles whatever the renderer does.
                out << "f " << ring(stack, slice) << " " << ring(stack + 1, slice) << " " << ring(stack + 1, slice + 1)
                    << "\n";
                out << "f " << ring(stack, slice) << " " << ring(stack + 1, slice + 1) << " " << ring(stack, slice + 1)
                    << "\n";
            }
            out << "f " << south << " " << ring(stacks - 1, slice + 1) << " " << ring(stacks - 1, slice) << "\n";
        }
        base = south + 1;
    }
    out.close();
    if (!out)
        throw std::runtime_error("cannot write the benchmark scene " + path);
    return path;
}

// The command's loop without the command: the same calls, settings switched the same way.
double DirectMilliseconds(KovaViewer::ViewerSession& session)
{
    ZELVizCore::IView3D* view = session.GetView();
    auto* objects = dynamic_cast<KovaCore::IViewObjectProvider*>(view)->GetViewObjectSettings();
    KovaCore::Camera* camera = dynamic_cast<KovaCore::ICameraProvider*>(view)->GetCamera();
    const bool savedObjects = objects->IsEnabled();
    const bool savedFlag = camera->GetFlag();
    const bool off = false;
    objects->SetEnabled(off);
    camera->SetFlag(false);
    const Clock::time_point start = Clock::now();
    float position[3], target[3], up[3];
    for (int frame = 0; frame < kFrames; ++frame) {
        camera->GetVectors(position, target, up);
        ZELVizCore::RotatePoint(position, kStepDegrees, target, up, position);
        camera->SetVectors(position, target, up);
        view->Display();
    }
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    camera->SetFlag(savedFlag);
    objects->SetEnabled(savedObjects);
    return elapsed;
}

using KovaBench::Median;

int Measure(int rounds)
{
    const std::string scenePath = WriteSphereScene();
    auto session = KovaViewer::ViewerSession::Create(800, 600);
    try {
        session->LoadScene(scenePath);
    } catch (...) {
        std::remove(scenePath.c_str());
        throw;
    }
    std::remove(scenePath.c_str());
    KovaCore::SessionMgr::Instance().SetCurrentSession(session);
    // The first frame uploads the meshes; neither side should pay for it.
    session->Display();

    CommandRuntime runtime;
    std::string commandError;
    try {
        runtime.LoadModule(KOVA_PLUGIN_PATH);
    } catch (const std::exception& error) {
        commandError = error.what();
    }

    std::printf("scene: %zu bodies, 99000 triangles, %dx%d, %d frames per run\n", session->BodyCount(),
                session->GetFrameWidth(), session->GetFrameHeight(), kFrames);
    std::vector<double> direct, command, ratios;
    for (int round = 1; round <= rounds && commandError.empty(); ++round) {
        // Which side goes first alternates, so neither always meets a warmer or busier machine.
        double directMs = 0;
        const auto runDirect = [&] {
            directMs = DirectMilliseconds(*session);
            direct.push_back(directMs);
            std::printf("round %d: direct  %8.1f ms  %6.2f FPS\n", round, directMs, kFrames * 1000.0 / directMs);
        };
        double commandMs = 0;
        const auto runCommand = [&] {
            if (!commandError.empty())
                return;
            try {
                const Clock::time_point start = Clock::now();
                const auto fps = runtime.Invoke("Debug", "testRenderPerformance", {});
                commandMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                command.push_back(commandMs);
                std::printf("round %d: command %8.1f ms  %6.2f FPS (the command reports %.2f)\n", round, commandMs,
                            kFrames * 1000.0 / commandMs, fps->AsNumber());
            } catch (const std::exception& error) {
                commandError = error.what();
            }
        };
        if (round % 2) {
            runDirect();
            runCommand();
        } else {
            runCommand();
            runDirect();
        }
        if (commandError.empty() && directMs > 0 && commandMs > 0) {
            ratios.push_back(commandMs / directMs);
            std::printf("round %d: ratio command/direct %.4f\n", round, commandMs / directMs);
        }
    }
    KovaCore::SessionMgr::Instance().ClearCurrentSession();

    if (!commandError.empty()) {
        std::fprintf(stderr, "bench_viewer_display: the command was not measured: %s\n", commandError.c_str());
        return 1;
    }
    if (ratios.size() != static_cast<std::size_t>(rounds)) {
        std::fprintf(stderr, "bench_viewer_display: a round took no measurable time; nothing to compare\n");
        return 1;
    }
    std::printf("median direct: %.1f ms, %.2f FPS\n", Median(direct), kFrames * 1000.0 / Median(direct));
    std::printf("median command: %.1f ms, %.2f FPS\n", Median(command), kFrames * 1000.0 / Median(command));
    std::printf("median ratio command/direct: %.4f (overhead %+.2f%%)\n", Median(ratios), (Median(ratios) - 1) * 100);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    if (argc > 2 || (argc == 2 && (std::sscanf(argv[1], "%d", &rounds) != 1 || rounds < 1 ||
                                   std::to_string(rounds) != argv[1]))) {
        std::fprintf(stderr, "usage: bench_viewer_display [rounds]  (rounds: a whole number from 1)\n");
        return 2;
    }
    try {
        return Measure(rounds);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_viewer_display: nothing measured: %s\n", error.what());
        return 1;
    }
}
