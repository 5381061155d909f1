// What parsing scene files in the loader process costs, against the same code run in-process:
//
//   one body of a million triangles (a binary STL grid), loaded ROUNDS times each way, the two
//   alternating and changing which goes first every round; medians and the median of the
//   per-round ratios (loader / in-process) are printed last;
//   the same body opened by a viewer session against Assimp's own ReadFile of it;
//   and, when a folder is given, every file under it loaded once each way (whole-corpus time).
//
//   cmake --build build --target bench_scene_load
//   build/bench/bench_scene_load 9 /usr/share/assimp/models

#include "LoaderProcess.h"
#include "Measuring.h"
#include "SceneData.h"
#include "SceneExport.h"

#include "KovaViewer/ViewerSession.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

using KovaBench::Median;

// A square grid of side x side quads, two triangles each, as binary STL.
void WriteGrid(const std::string& path, int side)
{
    std::ofstream file(path, std::ios::binary);
    const std::string header(80, ' ');
    file.write(header.data(), header.size());
    const std::uint32_t triangles = static_cast<std::uint32_t>(side) * side * 2;
    file.write(reinterpret_cast<const char*>(&triangles), sizeof triangles);
    const char attribute[2] = {0, 0};
    for (int row = 0; row < side; ++row) {
        for (int column = 0; column < side; ++column) {
            // A height per grid point, so that neighbouring quads share their corners.
            const auto height = [](int r, int c) { return 0.01f * static_cast<float>((r * 7 + c * 13) % 17); };
            const float x = static_cast<float>(column), y = static_cast<float>(row);
            const float z00 = height(row, column), z01 = height(row, column + 1);
            const float z11 = height(row + 1, column + 1), z10 = height(row + 1, column);
            const float facets[2][12] = {{0, 0, 1, x, y, z00, x + 1, y, z01, x + 1, y + 1, z11},
                                         {0, 0, 1, x, y, z00, x + 1, y + 1, z11, x, y + 1, z10}};
            for (const auto& facet : facets) {
                file.write(reinterpret_cast<const char*>(facet), sizeof facet);
                file.write(attribute, sizeof attribute);
            }
        }
    }
}

// Where the loads through the loader process spent their time: the loader process (its checks
// and Assimp) up to its data mapped, then the body building.
std::vector<double> g_loaderPhase, g_bodiesPhase;

// The viewer's load, through the loader process.
std::size_t LoadThroughLoader(const std::string& path)
{
    const auto start = Clock::now();
    const KovaViewer::LoaderData data = KovaViewer::RunSceneLoader(path, KovaViewer::LoadLimits{0, 0});
    const auto loaded = Clock::now();
    const std::size_t bodies = KovaViewer::BodiesFromSceneData(data.Bytes(), data.Size()).size();
    g_loaderPhase.push_back(std::chrono::duration<double, std::milli>(loaded - start).count());
    g_bodiesPhase.push_back(Milliseconds(loaded));
    return bodies;
}

// The same steps with the loader's code (its checks included) run in this process, its data kept
// in memory.
std::size_t LoadInProcess(const std::string& path)
{
    KovaViewer::MemorySink sink;
    KovaViewer::ExportSceneFile(path, sink);
    return KovaViewer::BodiesFromSceneData(sink.Bytes().data(), sink.Bytes().size()).size();
}

double TimeCorpus(const std::vector<std::string>& files, std::size_t (*load)(const std::string&), int& loaded)
{
    loaded = 0;
    const auto start = Clock::now();
    for (const std::string& file : files) {
        try {
            load(file);
            ++loaded;
        } catch (const std::runtime_error&) {
        }
    }
    return Milliseconds(start);
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::string grid = (std::filesystem::temp_directory_path() / "kova_bench_grid.stl").string();
    WriteGrid(grid, 708);  // 1,002,528 triangles
    std::printf("one body of 1002528 triangles (%s), %d rounds\n", grid.c_str(), rounds);

    std::vector<double> loader, inProcess, ratios;
    for (int round = 0; round < rounds; ++round) {
        double times[2];
        for (int turn = 0; turn < 2; ++turn) {
            const bool throughLoader = (round + turn) % 2 == 0;
            const auto start = Clock::now();
            throughLoader ? LoadThroughLoader(grid) : LoadInProcess(grid);
            times[throughLoader ? 0 : 1] = Milliseconds(start);
        }
        loader.push_back(times[0]);
        inProcess.push_back(times[1]);
        ratios.push_back(times[0] / times[1]);
        std::printf("round %d: loader %.1f ms, in-process %.1f ms, ratio %.3f\n", round + 1, times[0], times[1],
                    ratios.back());
    }
    std::printf("median: loader %.1f ms, in-process %.1f ms, loader / in-process %.3f\n", Median(loader),
                Median(inProcess), Median(ratios));
    std::printf("median of the loads through the loader: loader process %.1f ms, body building %.1f ms\n",
                Median(g_loaderPhase), Median(g_bodiesPhase));

    // The whole open of a session against Assimp's own read of the file, alternating the same way.
    auto session = KovaViewer::ViewerSession::Create(64, 48);
    std::vector<double> opens, reads, openRatios;
    for (int round = 0; round < rounds; ++round) {
        double times[2];
        for (int turn = 0; turn < 2; ++turn) {
            const bool open = (round + turn) % 2 == 0;
            const auto start = Clock::now();
            if (open) {
                session->LoadScene(grid);
            } else {
                Assimp::Importer importer;
                if (importer.ReadFile(grid, 0) == nullptr)
                    throw std::runtime_error(importer.GetErrorString());
            }
            times[open ? 0 : 1] = Milliseconds(start);
        }
        opens.push_back(times[0]);
        reads.push_back(times[1]);
        openRatios.push_back(times[0] / times[1]);
        session->LoadDemoScene();
    }
    std::printf("median: ViewerSession::LoadScene %.1f ms, Assimp ReadFile %.1f ms, open / read %.3f\n",
                Median(opens), Median(reads), Median(openRatios));
    std::filesystem::remove(grid);

    if (argc > 2) {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[2])) {
            if (entry.is_regular_file())
                files.push_back(entry.path().string());
        }
        std::sort(files.begin(), files.end());
        int loadedIn = 0, loadedThrough = 0;
        // In-process first: a file that brings the parser down ends the run before the figures.
        const double inProcessTime = TimeCorpus(files, LoadInProcess, loadedIn);
        const double loaderTime = TimeCorpus(files, LoadThroughLoader, loadedThrough);
        std::printf("corpus of %zu files: in-process %.0f ms (%d loaded), loader %.0f ms (%d loaded), ratio %.3f\n",
                    files.size(), inProcessTime, loadedIn, loaderTime, loadedThrough, loaderTime / inProcessTime);
    }
    return 0;
}
