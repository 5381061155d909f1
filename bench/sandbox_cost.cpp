// What the scene loader's sandbox costs: every file of a corpus loaded through the loader as the
// viewer runs it, against the same loader built without its sandbox (bench/CMakeLists.txt), the
// two alternating and changing which goes first every round. Prints each round, the medians and
// the median of the rounds' ratios (sandboxed / unsandboxed), and every file whose outcome (its
// data, or the reason it failed) differs between the two. Then the same for one OBJ part of a
// million triangles (bench/SceneGenerator.h), whose material lines the sandbox reads first.
//
//   cmake --build build --target bench_sandbox_cost
//   build/bench/bench_sandbox_cost 5 /usr/share/assimp/models

#include "LoaderProcess.h"
#include "Measuring.h"
#include "SceneData.h"
#include "SceneGenerator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using KovaBench::Median;

// A file's outcome, as the viewer loads it (the loader, then its bodies built from the data):
// the data, or "!" and the reason the load failed.
std::string Outcome(const std::string& loader, const std::string& path)
{
    try {
        const KovaViewer::LoaderData data =
            KovaViewer::RunSceneLoaderProgram(loader, path, KovaViewer::LoadLimits{0, 0}, {});
        KovaViewer::BodiesFromSceneData(data.Bytes(), data.Size());
        return std::string(reinterpret_cast<const char*>(data.Bytes()), data.Size());
    } catch (const std::runtime_error& error) {
        return std::string("!") + error.what();
    }
}

double TimeCorpus(const std::string& loader, const std::vector<std::string>& files, std::vector<std::string>& outcomes)
{
    outcomes.clear();
    const auto start = Clock::now();
    for (const std::string& file : files)
        outcomes.push_back(Outcome(loader, file));
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::size_t Loaded(const std::vector<std::string>& outcomes)
{
    return static_cast<std::size_t>(
        std::count_if(outcomes.begin(), outcomes.end(), [](const std::string& outcome) {
            return outcome.empty() || outcome[0] != '!';
        }));
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each round as it ends, also into a file
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string corpus = argc > 2 ? argv[2] : "/usr/share/assimp/models";
    std::error_code error;
    if (!std::filesystem::is_directory(corpus, error)) {
        std::printf("skipped: the corpus %s is missing (install assimp-testmodels, scripts/setup)\n", corpus.c_str());
        return 0;
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (entry.is_regular_file())
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    const std::string sandboxed = KovaViewer::SceneLoaderPath();
    const std::string unsandboxed = KOVA_UNSANDBOXED_LOADER;
    std::printf("corpus %s, %zu files, %d rounds\n", corpus.c_str(), files.size(), rounds);

    std::vector<double> on, off, ratios;
    std::vector<std::string> withSandbox, without;
    for (int round = 0; round < rounds; ++round) {
        double times[2];
        for (int turn = 0; turn < 2; ++turn) {
            const bool sandbox = (round + turn) % 2 == 0;
            times[sandbox ? 0 : 1] = TimeCorpus(sandbox ? sandboxed : unsandboxed, files, sandbox ? withSandbox : without);
        }
        on.push_back(times[0]);
        off.push_back(times[1]);
        ratios.push_back(times[0] / times[1]);
        std::printf("round %d: sandbox %.0f ms (%zu loaded), none %.0f ms (%zu loaded), ratio %.3f\n", round + 1,
                    times[0], Loaded(withSandbox), times[1], Loaded(without), ratios.back());
    }
    std::printf("median: sandbox %.0f ms, none %.0f ms, sandbox / none %.3f\n", Median(on), Median(off),
                Median(ratios));

    std::size_t differing = 0;
    for (std::size_t index = 0; index < files.size(); ++index) {
        if (withSandbox[index] == without[index])
            continue;
        ++differing;
        const auto shown = [](const std::string& outcome) {
            return outcome.empty() || outcome[0] != '!' ? std::to_string(outcome.size()) + " bytes of data"
                                                        : outcome.substr(1);
        };
        std::printf("differs: %s: sandbox %s; none %s\n", files[index].c_str(), shown(withSandbox[index]).c_str(),
                    shown(without[index]).c_str());
    }
    std::printf("%zu of %zu files load differently with the sandbox\n", differing, files.size());

    const std::string part = (std::filesystem::temp_directory_path() / "kova_bench_sandbox_part.obj").string();
    if (!KovaBench::WritePart(part, 1000, 500)) {
        std::printf("cannot write %s\n", part.c_str());
        return 1;
    }
    std::vector<double> partOn, partOff, partRatios;
    std::vector<std::string> outcomes;
    for (int round = 0; round < rounds; ++round) {
        double times[2];
        for (int turn = 0; turn < 2; ++turn) {
            const bool sandbox = (round + turn) % 2 == 0;
            times[sandbox ? 0 : 1] = TimeCorpus(sandbox ? sandboxed : unsandboxed, {part}, outcomes);
        }
        partOn.push_back(times[0]);
        partOff.push_back(times[1]);
        partRatios.push_back(times[0] / times[1]);
    }
    std::filesystem::remove(part);
    std::printf("one OBJ part of 1000000 triangles, median: sandbox %.1f ms, none %.1f ms, sandbox / none %.3f\n",
                Median(partOn), Median(partOff), Median(partRatios));
    return 0;
}
