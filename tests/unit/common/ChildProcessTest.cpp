// The child-process host: what a child starts with, how its end is told, and the limits of a run
// to its end. The children are this test executable again, playing the part that
// KOVA_CHILD_TEST names before any test runs.

#include "common/ChildProcess.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

void WriteAll(int descriptor, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(descriptor, text.data() + done, text.size() - done);
        if (written <= 0)
            return;
        done += static_cast<std::size_t>(written);
    }
}

std::string ReadAll(int descriptor)
{
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(descriptor, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

// Touches every page, so that the memory is resident.
void Allocate(long megabytes)
{
    const std::size_t size = static_cast<std::size_t>(megabytes) << 20;
    auto* bytes = static_cast<volatile char*>(std::malloc(size));
    for (std::size_t at = 0; bytes != nullptr && at < size; at += 4096)
        bytes[at] = 1;
}

// What the child tells of itself on descriptor 3, a line each.
void Report()
{
    std::string text;
    std::string arguments;
    {
        std::ifstream commandLine("/proc/self/cmdline", std::ios::binary);
        arguments.assign(std::istreambuf_iterator<char>(commandLine), std::istreambuf_iterator<char>());
    }
    text += "argv0=" + std::string(arguments.c_str()) + "\n";
    text += "args=" + arguments.substr(std::strlen(arguments.c_str()) + 1) + "\n";
    const char* value = std::getenv("KOVA_CHILD_VALUE");
    text += std::string("value=") + (value ? value : "<none>") + "\n";
    std::string descriptors;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        std::vector<int> numbers;
        while (const dirent* entry = ::readdir(folder)) {
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != ::dirfd(folder))
                numbers.push_back(std::atoi(entry->d_name));
        }
        ::closedir(folder);
        std::sort(numbers.begin(), numbers.end());
        for (int number : numbers)
            descriptors += (descriptors.empty() ? "" : ",") + std::to_string(number);
    }
    text += "fds=" + descriptors + "\n";
    struct sigaction pipe {};
    ::sigaction(SIGPIPE, nullptr, &pipe);
    sigset_t mask;
    ::sigprocmask(SIG_BLOCK, nullptr, &mask);
    text += std::string("sigpipe=") + (pipe.sa_handler == SIG_DFL ? "default" : "changed") + "\n";
    struct sigaction hangUp {};
    ::sigaction(SIGHUP, nullptr, &hangUp);
    text += std::string("sighup=") + (hangUp.sa_handler == SIG_IGN ? "ignored" : "default") + "\n";
    text += "parent=" + std::to_string(::getppid()) + "\n";
    text += std::string("usr1=") + (sigismember(&mask, SIGUSR1) ? "blocked" : "open") + "\n";
    struct stat output {}, errors {};
    ::fstat(1, &output);
    ::fstat(2, &errors);
    text += std::string("stdout=") +
            (output.st_dev == errors.st_dev && output.st_ino == errors.st_ino ? "stderr" : "other") + "\n";
    text += "stdin=" + ReadAll(0) + "\n";
    WriteAll(3, text);
}

// The part this executable plays when started as a child.
int PlayChild(const std::string& mode)
{
    const std::size_t colon = mode.find(':');
    const std::string verb = mode.substr(0, colon);
    const long number = colon == std::string::npos ? 0 : std::atol(mode.c_str() + colon + 1);
    if (verb == "exit")
        return static_cast<int>(number);
    if (verb == "crash") {
        ::signal(SIGSEGV, SIG_DFL);
        ::raise(SIGSEGV);
        return 99;
    }
    if (verb == "allocate") {
        Allocate(number);
        return 0;
    }
    if (verb == "hold") {  // allocates and keeps it for a while
        Allocate(number);
        std::this_thread::sleep_for(std::chrono::seconds(30));
        return 0;
    }
    if (verb == "sleep") {
        std::this_thread::sleep_for(std::chrono::milliseconds(number));
        return 0;
    }
    if (verb == "report") {
        Report();
        return 0;
    }
    return 98;
}

[[maybe_unused]] const bool g_isChild = [] {
    if (const char* mode = std::getenv("KOVA_CHILD_TEST"))
        std::_Exit(PlayChild(mode));
    return false;
}();

Kova::ChildSetup Playing(const std::string& mode)
{
    Kova::ChildSetup setup;
    setup.environment = {"KOVA_CHILD_TEST=" + mode};
    return setup;
}

Kova::ChildProcess Started(const Kova::ChildSetup& setup)
{
    Kova::ChildProcess child;
    std::string error;
    EXPECT_TRUE(child.Start(setup, error)) << error;
    return child;
}

// Gone, or ended and waiting for whoever inherited it to reap it.
bool ProcessEnded(pid_t pid)
{
    // Read without a stream: a process that ends while it is read makes the read fail (ESRCH),
    // which a stream throws for.
    std::string text;
    const int descriptor = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor >= 0) {
        char buffer[1024];
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count > 0)
            text.assign(buffer, static_cast<std::size_t>(count));
        ::close(descriptor);
    }
    const std::size_t close = text.rfind(')');
    return text.empty() || (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z');
}

TEST(ChildProcess, EveryEndIsToldInOneWording)
{
    const struct {
        const char* mode;
        const char* noun;
        const char* text;
        bool clean;
    } rows[] = {
        {"crash", "the worker", "the worker crashed (signal 11, SIGSEGV)", false},
        {"crash", "the loader", "the loader crashed (signal 11, SIGSEGV)", false},
        {"exit:3", "the worker", "the worker stopped with exit status 3", false},
        {"exit:0", "the loader", "the loader stopped with exit status 0", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        Kova::ChildProcess child = Started(Playing(row.mode));
        child.Reap();
        EXPECT_TRUE(child.Reaped());
        EXPECT_FALSE(child.Running());
        EXPECT_EQ(Kova::DescribeEnd(child.End().waitStatus, row.noun), row.text);
        EXPECT_EQ(child.End().Clean(), row.clean);
    }
    EXPECT_EQ(Kova::DescribeEnd(SIGKILL, "the worker"), "the worker crashed (signal 9, SIGKILL)");
    EXPECT_EQ(Kova::DescribeEnd(SIGRTMIN + 2, "the worker"), "the worker crashed (signal " +
                                                                  std::to_string(SIGRTMIN + 2) + ", SIGRTMIN+2)");
}

// Started through the starter, which reports the peak, or directly as our own child (a worker);
// every signal at its default (the loader), or only those this program changes, so that one the
// user ignores (nohup's SIGHUP) stays ignored.
TEST(ChildProcess, TheChildHasWhatItIsGivenAndNothingElse)
{
    const struct {
        const char* name;
        bool measurePeak;
        bool allSignalsDefault;
        const char* hangUp;
        bool ours;
    } ways[] = {
        {"through the starter", true, true, "default", false},
        {"directly, the user's ignored signals kept", false, false, "ignored", true},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // Ours and not marked close-on-exec: the child must not have it all the same.
        const int stray = ::open("/proc/self/status", O_RDONLY);
        ASSERT_GE(stray, 0);
        // What the child must not take over from us.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction previous {}, previousHangUp {};
        ::sigaction(SIGPIPE, &ignore, &previous);
        ::sigaction(SIGHUP, &ignore, &previousHangUp);
        sigset_t usr1, previousMask;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        ::sigprocmask(SIG_BLOCK, &usr1, &previousMask);

        Kova::ChildSetup setup = Playing("report");
        setup.name = "kova-script";
        setup.arguments = {"--worker", "two words"};
        setup.environment.push_back("KOVA_CHILD_VALUE=given");
        setup.input = Kova::ChildSetup::Input::Pipe;
        setup.outputToErrors = true;
        setup.messageDescriptor = 3;
        setup.measurePeak = way.measurePeak;
        setup.allSignalsDefault = way.allSignalsDefault;
        ::setenv("KOVA_CHILD_VALUE", "ours", 1);
        Kova::ChildProcess child = Started(setup);
        ::unsetenv("KOVA_CHILD_VALUE");
        ::sigprocmask(SIG_SETMASK, &previousMask, nullptr);
        ::sigaction(SIGPIPE, &previous, nullptr);
        ::sigaction(SIGHUP, &previousHangUp, nullptr);
        ::close(stray);

        WriteAll(child.ToChild(), "from the parent");
        child.CloseToChild();
        const std::string report = ReadAll(child.FromChild());
        child.Reap();
        EXPECT_TRUE(child.End().Clean());
        const std::size_t parentAt = report.find("parent=");
        ASSERT_NE(parentAt, std::string::npos) << report;
        const bool ours = std::atol(report.c_str() + parentAt + 7) == ::getpid();
        EXPECT_EQ(ours, way.ours);
        EXPECT_EQ(report.substr(0, parentAt) + report.substr(report.find('\n', parentAt) + 1),
                  std::string("argv0=kova-script\n"
                              "args=--worker") + '\0' + "two words" + '\0' + "\n"
                      "value=given\n"
                      "fds=0,1,2,3\n"
                      "sigpipe=default\n"
                      "sighup=" + way.hangUp + "\n"
                      "usr1=open\n"
                      "stdout=stderr\n"
                      "stdin=from the parent\n");
        // The starter knows the child's own peak; a direct child's is not known.
        EXPECT_EQ(child.End().peakKilobytes > 0, way.measurePeak);
    }
}

TEST(ChildProcess, DescriptorsArePlacedWhereTheChildWantsThem)
{
    // Ours at 3 would be overwritten by placing another there first: placing never collides.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    Kova::ChildSetup setup = Playing("report");
    setup.program = "/proc/self/exe";
    setup.placed = {{3, ends[1]}};
    Kova::ChildProcess child = Started(setup);
    ::close(ends[1]);
    const std::string report = ReadAll(ends[0]);
    ::close(ends[0]);
    child.Reap();
    EXPECT_NE(report.find("\nfds=0,1,2,3\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\nstdin=\n"), std::string::npos) << report;  // /dev/null
}

TEST(ChildProcess, AProgramThatCannotStartIsRefusedWithTheReason)
{
    const struct {
        const char* program;
        const char* error;
    } rows[] = {
        {"/nonexistent/kova-child", "No such file or directory"},
        {"/proc/self/status", "Permission denied"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.program);
        Kova::ChildSetup setup;
        setup.program = row.program;
        Kova::ChildProcess child;
        std::string error;
        EXPECT_FALSE(child.Start(setup, error));
        EXPECT_EQ(error, row.error);
        EXPECT_FALSE(child.Running());
    }
}

TEST(ChildProcess, WatchingWithoutBlocking)
{
    Kova::ChildProcess child = Started(Playing("hold:8"));
    EXPECT_GT(child.Pid(), 0);
    EXPECT_FALSE(child.TryReap());
    EXPECT_TRUE(child.Running());
    // Its memory shows once it has allocated.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (child.ResidentKilobytes() < 8 * 1024 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(child.ResidentKilobytes(), 8 * 1024);
    EXPECT_GE(Kova::ResidentKilobytes(child.Pid()), 8 * 1024);
    child.Kill();
    while (!child.TryReap() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(child.Reaped());
    EXPECT_EQ(Kova::DescribeEnd(child.End().waitStatus, "the worker"), "the worker crashed (signal 9, SIGKILL)");
    EXPECT_EQ(child.ResidentKilobytes(), -1);
    EXPECT_GE(child.End().peakKilobytes, 8 * 1024);
}

TEST(ChildProcess, WaitForExitEndsAChildThatOutstaysTheGrace)
{
    bool killed = true;
    Kova::ChildProcess quick = Started(Playing("exit:4"));
    EXPECT_EQ(Kova::DescribeEnd(quick.WaitForExit(30, killed).waitStatus, "the worker"),
              "the worker stopped with exit status 4");
    EXPECT_FALSE(killed);

    Kova::ChildProcess slow = Started(Playing("sleep:60000"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(slow.WaitForExit(0.2, killed).waitStatus, SIGKILL);
    EXPECT_TRUE(killed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(ChildProcess, ARunningChildEndsWithItsOwner)
{
    pid_t pid = -1;
    {
        Kova::ChildProcess child = Started(Playing("sleep:60000"));
        pid = child.Pid();
        Kova::ChildProcess moved = std::move(child);
        EXPECT_FALSE(child.Running());
        EXPECT_TRUE(moved.Running());
    }
    EXPECT_TRUE(ProcessEnded(pid));
}

// Through the starter or started directly (a worker), a child goes with the process that
// started it, however that ends.
TEST(ChildProcess, AChildDiesWithTheProcessThatStartedIt)
{
    for (const bool measurePeak : {true, false}) {
        SCOPED_TRACE(measurePeak ? "through the starter" : "directly");
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        const pid_t parent = ::fork();
        ASSERT_GE(parent, 0);
        if (parent == 0) {
            ::close(ends[0]);
            Kova::ChildSetup setup = Playing("sleep:60000");
            setup.measurePeak = measurePeak;
            Kova::ChildProcess child;
            std::string error;
            pid_t pid = child.Start(setup, error) ? child.Pid() : -1;
            WriteAll(ends[1], std::string(reinterpret_cast<const char*>(&pid), sizeof pid));
            std::_Exit(0);  // no destructor: the child must go all the same
        }
        ::close(ends[1]);
        pid_t pid = -1;
        ASSERT_EQ(::read(ends[0], &pid, sizeof pid), static_cast<ssize_t>(sizeof pid));
        ::close(ends[0]);
        int status;
        ASSERT_EQ(::waitpid(parent, &status, 0), parent);
        ASSERT_GT(pid, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!ProcessEnded(pid) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(ProcessEnded(pid));
        if (!ProcessEnded(pid))
            ::kill(pid, SIGKILL);
    }
}

TEST(ChildProcess, RunToEndHoldsTheChildToItsLimits)
{
    const struct {
        const char* name;
        const char* mode;
        Kova::RunLimits limits;
        Kova::RunOutcome outcome;
    } rows[] = {
        {"within", "allocate:8", {60, 512, {}}, Kova::RunOutcome::Ended},
        {"held too much", "hold:256", {60, 64, {}}, Kova::RunOutcome::UsedTooMuchMemory},
        {"took too long", "sleep:60000", {0.3, 0, {}}, Kova::RunOutcome::TookTooLong},
        {"no limits", "exit:0", {0, 0, {}}, Kova::RunOutcome::Ended},
        // What it holds beyond its resident memory counts too.
        {"held outside", "sleep:5000", {60, 64, [] { return std::uint64_t(100) << 20; }},
         Kova::RunOutcome::UsedTooMuchMemory},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Kova::ChildProcess child = Started(Playing(row.mode));
        const auto start = std::chrono::steady_clock::now();
        const Kova::RunResult result = Kova::RunToEnd(child, row.limits);
        EXPECT_EQ(static_cast<int>(result.outcome), static_cast<int>(row.outcome));
        EXPECT_TRUE(child.Reaped());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
}

// A child that allocates and is gone before any sample is still over the limit by its peak,
// every time; and a parent holding far more than the limit does not count for its child.
TEST(ChildProcess, ThePeakDecidesTheMemoryVerdict)
{
    std::vector<char> ours(std::size_t(300) << 20, 1);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        Kova::ChildProcess quick = Started(Playing("allocate:128"));
        const Kova::RunResult over = Kova::RunToEnd(quick, {60, 64, {}});
        EXPECT_EQ(static_cast<int>(over.outcome), static_cast<int>(Kova::RunOutcome::UsedTooMuchMemory));
        // Ended at a sample or judged by its peak: either way its own peak, not ours (300 MB).
        // A sample may see a little more than the peak accounts, so the bound is loose.
        EXPECT_GT(over.end.peakKilobytes, 48 * 1024);
        EXPECT_LT(over.end.peakKilobytes, 200 * 1024);
        // Never sampled at all, its peak is known all the same.
        Kova::ChildProcess unwatched = Started(Playing("allocate:128"));
        unwatched.Reap();
        EXPECT_GE(unwatched.End().peakKilobytes, 128 * 1024);

        Kova::ChildProcess small = Started(Playing("exit:0"));
        const Kova::RunResult within = Kova::RunToEnd(small, {60, 64, {}});
        EXPECT_EQ(static_cast<int>(within.outcome), static_cast<int>(Kova::RunOutcome::Ended));
        EXPECT_GT(within.end.peakKilobytes, 0);
        EXPECT_LT(within.end.peakKilobytes, 64 * 1024);
    }
    EXPECT_EQ(ours[12345], 1);
}

} // namespace
