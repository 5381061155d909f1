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

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct Contender {
    std::string label;
    std::vector<std::string> command;
    std::vector<double> milliseconds;
};

// One run's wall time from spawn to exit, output discarded; negative when it did not run or
// did not exit with status 0.
double RunMilliseconds(const std::vector<std::string>& command)
{
    std::vector<char*> arguments;
    for (const std::string& argument : command)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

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
