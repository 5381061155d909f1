// kova-script's start-up: `kova-script -e ''` against `node -e 0`, run alternately in the same
// loop so that machine load affects both alike; the medians and their ratio are printed, with
// the target of at most 0.4x.
//
// Rows that show where kova-script's time goes are measured in the same loop:
//   /bin/true                    starting any process
//   kova-script --help           starting kova-script itself: linking its libraries, Qt Core
//   kova-script --list           also loading the plug-ins, in one process
//   kova-script -e ''            also starting a worker (script engine, plug-ins) and the script
//   kova-script -e 'Viewer.Display()'   also loading the renderer and drawing one demo frame
//
// Exits non-zero when any run fails or node cannot be started, so that a figure is never printed
// for something that did not run.
//
//   bench_startup [rounds] [kova-script]     (default 31 rounds, the one built with this tree)

#include "Measuring.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using KovaBench::Median;
using KovaBench::RunMilliseconds;

struct Contender {
    std::string label;
    std::vector<std::string> command;
    std::vector<double> milliseconds;
};

std::string Joined(const std::vector<std::string>& command)
{
    std::string text;
    for (const std::string& part : command)
        text += (text.empty() ? "" : " ") + (part.empty() || part.find(' ') != std::string::npos ? "'" + part + "'" : part);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 31;
    const std::string kova = argc > 2 ? argv[2] : KOVA_SCRIPT_EXECUTABLE;
    if (rounds < 1) {
        std::fprintf(stderr, "usage: bench_startup [rounds] [kova-script]\n");
        return 2;
    }
    std::vector<Contender> contenders = {
        {"kova-script -e ''", {kova, "-e", ""}, {}},
        {"node -e 0", {"node", "-e", "0"}, {}},
        {"/bin/true", {"/bin/true"}, {}},
        {"kova-script --help", {kova, "--help"}, {}},
        {"kova-script --list", {kova, "--list"}, {}},
        {"kova-script -e 'Viewer.Display()'", {kova, "-e", "Viewer.Display()"}, {}},
    };
    // One warm-up run each: the first run of a binary pays for reading it from disk.
    for (Contender& contender : contenders) {
        if (RunMilliseconds(contender.command) < 0) {
            std::fprintf(stderr, "bench_startup: '%s' did not run or failed\n", Joined(contender.command).c_str());
            return 1;
        }
    }
    for (int round = 0; round < rounds; ++round) {
        // Alternate the order, so that neither side always runs right after the other.
        const bool forward = round % 2 == 0;
        for (std::size_t i = 0; i < contenders.size(); ++i) {
            Contender& contender = contenders[forward ? i : contenders.size() - 1 - i];
            const double milliseconds = RunMilliseconds(contender.command);
            if (milliseconds < 0) {
                std::fprintf(stderr, "bench_startup: '%s' failed in round %d\n", Joined(contender.command).c_str(),
                             round + 1);
                return 1;
            }
            contender.milliseconds.push_back(milliseconds);
        }
    }
    std::printf("start-up, medians of %d alternating rounds, %u cores\n", rounds, std::thread::hardware_concurrency());
    for (const Contender& contender : contenders)
        std::printf("  %-36s %8.1f ms\n", contender.label.c_str(), Median(contender.milliseconds));
    const double ratio = Median(contenders[0].milliseconds) / Median(contenders[1].milliseconds);
    std::printf("kova-script -e '' / node -e 0: %.2fx (target at most 0.40x: %s)\n", ratio,
                ratio <= 0.4 ? "met" : "missed");
    return 0;
}
