/*
 * Starts a copy of the running executable with two pipes attached, one feeding its standard input
 * and one bringing its messages back, then samples its memory and waits for its end. StartChild
 * fills a ChildProcess whose pid and descriptors the caller must release. WaitForExit reaps the
 * process and gives the wait status that DescribeEnd and EndedCleanly decode; the pid must not be
 * used after that, since the system may give it to another process.
 */
#include "ProcessWatch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace KovaScript {
namespace {

// A pipe whose ends sit above the standard descriptors and the worker's descriptor 3, so that
// placing them in the child never overwrites one still to be placed.
bool HighPipe(int ends[2])
{
    int raw[2];
    if (pipe2(raw, O_CLOEXEC) != 0)
        return false;
    for (int index = 0; index < 2; ++index) {
        // F_DUPFD_CLOEXEC takes the lowest free descriptor from 10 up, so the message descriptor
        // asked of StartChild must stay below 10.
        ends[index] = fcntl(raw[index], F_DUPFD_CLOEXEC, 10);
        close(raw[index]);
    }
    if (ends[0] < 0 || ends[1] < 0) {
        for (int index = 0; index < 2; ++index)
            if (ends[index] >= 0)
                close(ends[index]);
        return false;
    }
    return true;
}

QString SystemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

bool StartChild(const QStringList& arguments, const std::vector<std::string>& environment, int messageDescriptor,
                ChildProcess& child, QString& error)
{
    int commands[2];
    int messages[2];
    if (!HighPipe(commands)) {
        error = SystemError(errno);
        return false;
    }
    if (!HighPipe(messages)) {
        error = SystemError(errno);
        close(commands[0]);
        close(commands[1]);
        return false;
    }
    std::vector<std::string> texts{"kova-script"};
    for (const QString& argument : arguments)
        texts.push_back(argument.toStdString());
    std::vector<char*> argv;
    // Pointers are taken only once texts is full: a growing vector moves its strings, and short
    // ones keep their characters inside the object.
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> added = environment;
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry)
        envp.push_back(*entry);
    for (std::string& entry : added)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies dup2 makes lose close-on-exec, so the child keeps just these three; the pipes'
    // original ends close when it executes.
    posix_spawn_file_actions_adddup2(&actions, commands[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, messages[1], messageDescriptor);
    // The coordinator ignores SIGPIPE (a dead worker's pipe is an ordinary event for it); the
    // worker starts with the default.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    // An empty mask, since a child would otherwise inherit the signals blocked in the calling
    // thread.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const int result = posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends must be closed here: while this process held messages[1], reading fromChild
    // would never reach the end of the stream after the child died.
    close(commands[0]);
    close(messages[1]);
    if (result != 0) {
        close(commands[1]);
        close(messages[0]);
        // posix_spawn returns its error code instead of setting errno.
        error = SystemError(result);
        return false;
    }
    child.pid = pid;
    child.toChild = commands[1];
    child.fromChild = messages[0];
    return true;
}

long long ResidentKilobytes(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    std::ifstream status(path);
    std::string line;
    while (std::getline(status, line)) {
        // The line reads like "VmRSS:   20480 kB"; strtoll skips the blanks after the six
        // characters of the label and stops at the unit, giving 20480.
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::strtoll(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// Polls every 2 ms, because waitpid has no timeout of its own. The status is asked for before the
// deadline is checked, so even with zero seconds a process that has already ended is reaped
// without being killed.
int WaitForExit(pid_t pid, double seconds, bool& killed)
{
    killed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (true) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return status;
        if (done < 0 && errno != EINTR)
            return 0;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    killed = true;
    kill(pid, SIGKILL);
    // SIGKILL cannot be caught or ignored, so this wait has no limit; it is repeated only when a
    // signal interrupts it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

QString DescribeEnd(int waitStatus)
{
    if (WIFSIGNALED(waitStatus)) {
        const int signal = WTERMSIG(waitStatus);
        // Gives the name without its prefix, "SEGV" for signal 11, or null for a number it does
        // not know.
        const char* name = sigabbrev_np(signal);
        return QStringLiteral("the worker crashed (signal %1, %2)")
            .arg(signal)
            .arg(name ? QStringLiteral("SIG") + QString::fromLatin1(name) : QStringLiteral("unknown"));
    }
    return QStringLiteral("the worker stopped with exit status %1").arg(WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1);
}

bool EndedCleanly(int waitStatus)
{
    return WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0;
}

long long MachineMemoryMegabytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 8192;
    // Widened before multiplying, so that the byte count does not overflow where long has 32 bits:
    // 4194304 pages of 4096 bytes give 16384 MB.
    return static_cast<long long>(pages) * pageSize / (1024 * 1024);
}

int CoreCount()
{
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    return cores > 0 ? static_cast<int>(cores) : 1;
}

} // namespace KovaScript
