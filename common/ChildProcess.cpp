#include "ChildProcess.h"

#include "ChildStarterReport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

// kova-child-start's bytes (ChildStarterImage.cpp).
extern "C" const unsigned char kova_child_starter_image[];
extern "C" const unsigned char kova_child_starter_image_end[];

namespace Kova {

namespace {

constexpr int kSampleMilliseconds = 5;

std::string SystemText(int code)
{
    return std::strerror(code);
}

// The starter as an executable file in memory, made once per process and sealed.
int StarterImage(std::string& error)
{
    static FileDescriptor image;
    static std::string failure;
    static std::once_flag once;
    std::call_once(once, [] {
        FileDescriptor file(::memfd_create("kova-child-start", MFD_CLOEXEC | MFD_ALLOW_SEALING));
        if (!file.Valid()) {
            failure = "cannot create the child starter: " + SystemText(errno);
            return;
        }
        const unsigned char* bytes = kova_child_starter_image;
        std::size_t left = static_cast<std::size_t>(kova_child_starter_image_end - kova_child_starter_image);
        while (left > 0) {
            const ssize_t written = ::write(file.Get(), bytes, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                failure = "cannot write the child starter: " + SystemText(errno);
                return;
            }
            bytes += written;
            left -= static_cast<std::size_t>(written);
        }
        ::fcntl(file.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
        image = std::move(file);
    });
    if (!image.Valid())
        error = failure;
    return image.Get();
}

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&m_attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&m_attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* Get() { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

// What the starter starts with (a child started directly gets the same by hand): its
// standard input and output, the descriptors moved into place, an empty signal mask and the
// signals set back to their defaults.
void PrepareSpawn(const ChildSetup& setup, const std::vector<std::pair<int, int>>& moves, SpawnActions& actions,
                  SpawnAttributes& attributes);

// A copy of a descriptor at `lowest` or above, close-on-exec: placing copies in the child can
// then never overwrite a descriptor still to be placed.
FileDescriptor CopyAbove(int descriptor, int lowest)
{
    return FileDescriptor(::fcntl(descriptor, F_DUPFD_CLOEXEC, lowest));
}

bool MakePipe(FileDescriptor& readEnd, FileDescriptor& writeEnd)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    readEnd.Reset(ends[0]);
    writeEnd.Reset(ends[1]);
    return true;
}

std::string NameOf(const std::string& entry)
{
    return entry.substr(0, entry.find('='));
}

// Our environment with the entries given over it, an entry of the same name replaced.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& entries)
{
    std::vector<std::string> names;
    for (const std::string& entry : entries)
        names.push_back(NameOf(entry));
    std::vector<std::string> result;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (std::find(names.begin(), names.end(), NameOf(*entry)) == names.end())
            result.emplace_back(*entry);
    }
    result.insert(result.end(), entries.begin(), entries.end());
    return result;
}

std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

std::string SignalName(int signal)
{
    if (signal >= SIGRTMIN && signal <= SIGRTMAX)
        return "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
    const char* abbreviation = ::sigabbrev_np(signal);
    return abbreviation ? std::string("SIG") + abbreviation : std::string("an unknown signal");
}

void DefaultSignals(const ChildSetup& setup, sigset_t& signals)
{
    if (setup.allSignalsDefault) {
        sigfillset(&signals);
        return;
    }
    sigemptyset(&signals);
    for (const int signal : {SIGPIPE, SIGINT, SIGTERM})
        sigaddset(&signals, signal);
}

void PrepareSpawn(const ChildSetup& setup, const std::vector<std::pair<int, int>>& moves, SpawnActions& actions,
                  SpawnAttributes& attributes)
{
    if (setup.input == ChildSetup::Input::Empty)
        posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (setup.outputToErrors)
        posix_spawn_file_actions_adddup2(actions.Get(), STDERR_FILENO, STDOUT_FILENO);
    for (const auto& move : moves)
        posix_spawn_file_actions_adddup2(actions.Get(), move.first, move.second);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(attributes.Get(), &signals);
    DefaultSignals(setup, signals);
    posix_spawnattr_setsigdefault(attributes.Get(), &signals);
    posix_spawnattr_setflags(attributes.Get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

} // namespace

bool ChildEnd::Clean() const
{
    return EndedCleanly(waitStatus);
}

ChildProcess::~ChildProcess()
{
    if (Running()) {
        Kill();
        Reap();
    }
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)),
      m_starter(std::exchange(other.m_starter, -1)),
      m_reaped(std::exchange(other.m_reaped, false)),
      m_endKnown(std::exchange(other.m_endKnown, false)),
      m_end(other.m_end),
      m_toChild(std::move(other.m_toChild)),
      m_fromChild(std::move(other.m_fromChild)),
      m_report(std::move(other.m_report)),
      m_pending(std::move(other.m_pending))
{
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        if (Running()) {
            Kill();
            Reap();
        }
        m_pid = std::exchange(other.m_pid, -1);
        m_starter = std::exchange(other.m_starter, -1);
        m_reaped = std::exchange(other.m_reaped, false);
        m_endKnown = std::exchange(other.m_endKnown, false);
        m_end = other.m_end;
        m_toChild = std::move(other.m_toChild);
        m_fromChild = std::move(other.m_fromChild);
        m_report = std::move(other.m_report);
        m_pending = std::move(other.m_pending);
    }
    return *this;
}

bool ChildProcess::Start(const ChildSetup& setup, std::string& error)
{
    if (m_pid > 0) {
        error = "a child process object can start one child only";
        return false;
    }
    // Without the starter (not wanted, or it cannot be made: a file size limit stops writing it)
    // the child is ours directly, and its peak is unknown.
    std::string starterError;
    const int image = setup.measurePeak ? StarterImage(starterError) : -1;
    const bool direct = image < 0;

    // The child's descriptors: 0, 1, 2, the message pipe and the placed ones; above them the
    // executable (when it is ours) and the starter's report socket.
    int highest = 2;
    for (const ChildSetup::Placement& placement : setup.placed) {
        if (placement.childDescriptor < 3) {
            error = "descriptor " + std::to_string(placement.childDescriptor) + " cannot be placed";
            return false;
        }
        highest = std::max(highest, placement.childDescriptor);
    }
    highest = std::max(highest, setup.messageDescriptor);
    const int executableAt = highest + 1;
    const int reportAt = highest + 2;
    const int above = highest + 3;

    std::vector<FileDescriptor> copies;  // ours, closed once the starter runs
    std::vector<std::pair<int, int>> moves;  // {copy, child's descriptor}
    std::string keep;
    const auto place = [&](int descriptor, int childDescriptor) {
        FileDescriptor copy = CopyAbove(descriptor, above);
        if (!copy.Valid())
            return false;
        moves.emplace_back(copy.Get(), childDescriptor);
        copies.push_back(std::move(copy));
        if (childDescriptor > 2)
            keep += (keep.empty() ? "" : ",") + std::to_string(childDescriptor);
        return true;
    };
    const auto fail = [&](const std::string& what) {
        error = what + ": " + SystemText(errno);
        return false;
    };

    FileDescriptor toChild, stdinEnd, fromChild, messageEnd;
    if (setup.input == ChildSetup::Input::Pipe && (!MakePipe(stdinEnd, toChild) || !place(stdinEnd.Get(), 0)))
        return fail("cannot make the child's input pipe");
    if (setup.messageDescriptor >= 0) {
        if (setup.messageDescriptor < 3) {
            error = "descriptor " + std::to_string(setup.messageDescriptor) + " cannot carry messages";
            return false;
        }
        if (!MakePipe(fromChild, messageEnd) || !place(messageEnd.Get(), setup.messageDescriptor))
            return fail("cannot make the child's message pipe");
    }
    for (const ChildSetup::Placement& placement : setup.placed) {
        if (!place(placement.descriptor, placement.childDescriptor))
            return fail("cannot pass descriptor " + std::to_string(placement.descriptor));
    }
    if (setup.outputDescriptor >= 0 &&
        (!place(setup.outputDescriptor, STDOUT_FILENO) || !place(setup.outputDescriptor, STDERR_FILENO)))
        return fail("cannot pass the child's output file");
    if (direct)
        return StartDirectly(setup, highest, moves, std::move(toChild), std::move(fromChild), error);
    std::string program = setup.program;
    if (program.empty() || program == "/proc/self/exe") {
        // Our own executable, by descriptor: the file we run, even where its path has been
        // replaced since.
        const FileDescriptor self(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
        if (!self.Valid() || !place(self.Get(), executableAt))
            return fail("cannot open this program's executable");
        program = "fd:" + std::to_string(executableAt);
    }
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        return fail("cannot make the child starter's socket");
    FileDescriptor report(sockets[0]);
    const FileDescriptor starterEnd(sockets[1]);
    if (!place(starterEnd.Get(), reportAt))
        return fail("cannot pass the child starter's socket");
    const FileDescriptor starter = CopyAbove(image, above);
    if (!starter.Valid())
        return fail("cannot pass the child starter");

    SpawnActions actions;
    SpawnAttributes attributes;
    PrepareSpawn(setup, moves, actions, attributes);

    std::vector<std::string> texts{"kova-child-start", std::to_string(::getpid()), std::to_string(reportAt),
                                   keep.empty() ? std::string("-") : keep, program,
                                   setup.name.empty() ? (setup.program.empty() ? std::string("/proc/self/exe") : setup.program)
                                                     : setup.name};
    texts.insert(texts.end(), setup.arguments.begin(), setup.arguments.end());
    std::vector<std::string> environment = EnvironmentWith(setup.environment);
    std::vector<char*> argv = Pointers(texts);
    std::vector<char*> envp = Pointers(environment);
    const std::string starterPath = "/proc/self/fd/" + std::to_string(starter.Get());
    pid_t starterPid = -1;
    const int spawned = ::posix_spawn(&starterPid, starterPath.c_str(), actions.Get(), attributes.Get(), argv.data(),
                                      envp.data());
    if (spawned != 0) {
        error = "cannot start the child starter: " + SystemText(spawned);
        return false;
    }
    copies.clear();
    m_starter = starterPid;
    m_report = std::move(report);
    m_pid = -1;

    // The starter's first record: the child runs, or why it does not.
    StarterRecord record{};
    std::size_t got = 0;
    while (got < sizeof record) {
        const ssize_t read = ::recv(m_report.Get(), reinterpret_cast<char*>(&record) + got, sizeof record - got, 0);
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            break;
        got += static_cast<std::size_t>(read);
    }
    if (got == sizeof record && record.kind == StarterRecord::kStarted) {
        m_pid = record.value;
        m_toChild = std::move(toChild);
        m_fromChild = std::move(fromChild);
        return true;
    }
    m_report.Reset();
    int status = 0;
    while (::waitpid(m_starter, &status, 0) < 0 && errno == EINTR) {
    }
    m_starter = -1;
    if (got == sizeof record && record.kind == StarterRecord::kFailed)
        error = SystemText(record.value);
    else
        error = "the child starter ended before the child started (" + DescribeEnd(status, "it") + ")";
    return false;
}

namespace {

// What a child started directly needs once it runs, all of it made before it runs: it shares
// our memory until its exec, so it may neither allocate nor take a lock.
struct DirectStart {
    const char* program;
    char* const* argv;
    char* const* envp;
    pid_t parent;
    bool emptyInput;
    bool outputToErrors;
    const std::pair<int, int>* moves;
    std::size_t moveCount;
    int lowestToClose;
    sigset_t defaults;   // set back to their default; others only when they have a handler
    int failure;         // the errno of a failed start, written by the child
};

int RunDirectStart(void* argument)
{
    DirectStart& start = *static_cast<DirectStart*>(argument);
    // Dies with the thread that started it, even when that went before this took effect.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != start.parent) {
        start.failure = ESRCH;
        ::_exit(127);
    }
    // No handler of ours may run here: a signal let through before the exec would run it in
    // a process that shares our memory.
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0)
            continue;
        const bool handled = (current.sa_flags & SA_SIGINFO) != 0 ||
                             (current.sa_handler != SIG_IGN && current.sa_handler != SIG_DFL);
        if (handled || sigismember(&start.defaults, signal) == 1) {
            struct sigaction fallback {};
            fallback.sa_handler = SIG_DFL;
            ::sigaction(signal, &fallback, nullptr);
        }
    }
    if (start.emptyInput) {
        const int empty = ::open("/dev/null", O_RDONLY);
        if (empty < 0 || ::dup2(empty, STDIN_FILENO) < 0) {
            start.failure = errno;
            ::_exit(127);
        }
        if (empty != STDIN_FILENO)
            ::close(empty);
    }
    if (start.outputToErrors && ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        start.failure = errno;
        ::_exit(127);
    }
    for (std::size_t index = 0; index < start.moveCount; ++index) {
        if (::dup2(start.moves[index].first, start.moves[index].second) < 0) {
            start.failure = errno;
            ::_exit(127);
        }
    }
    ::syscall(SYS_close_range, static_cast<unsigned>(start.lowestToClose), ~0u, 0u);
    sigset_t open;
    sigemptyset(&open);
    ::sigprocmask(SIG_SETMASK, &open, nullptr);
    ::execve(start.program, start.argv, start.envp);
    start.failure = errno;
    ::_exit(127);
}

} // namespace

bool ChildProcess::StartDirectly(const ChildSetup& setup, int highest, const std::vector<std::pair<int, int>>& moves,
                                 FileDescriptor toChild, FileDescriptor fromChild, std::string& error)
{
    const std::string program = setup.program.empty() ? std::string("/proc/self/exe") : setup.program;
    std::vector<std::string> texts{setup.name.empty() ? program : setup.name};
    texts.insert(texts.end(), setup.arguments.begin(), setup.arguments.end());
    std::vector<std::string> environment = EnvironmentWith(setup.environment);
    std::vector<char*> argv = Pointers(texts);
    std::vector<char*> envp = Pointers(environment);

    DirectStart start{};
    start.program = program.c_str();
    start.argv = argv.data();
    start.envp = envp.data();
    start.parent = ::getpid();
    start.emptyInput = setup.input == ChildSetup::Input::Empty;
    start.outputToErrors = setup.outputToErrors;
    start.moves = moves.data();
    start.moveCount = moves.size();
    // Whatever else is open here, the child does not get it.
    start.lowestToClose = highest + 1;
    DefaultSignals(setup, start.defaults);
    start.failure = 0;

    // posix_spawn cannot make the child die with us; this does what it does (a child sharing
    // our memory, on a stack of its own, while this thread waits for its exec) and that too.
    constexpr std::size_t kStackBytes = 256 * 1024;
    void* stack = ::mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        error = "cannot make the child's stack: " + SystemText(errno);
        return false;
    }
    // Every signal held back until the child has its own handlers: none of ours may run in it.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::clone(RunDirectStart, static_cast<char*>(stack) + kStackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD,
                              &start);
    const int cloneError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::munmap(stack, kStackBytes);
    if (pid < 0) {
        error = SystemText(cloneError);
        return false;
    }
    if (start.failure != 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        error = SystemText(start.failure);
        return false;
    }
    m_pid = pid;
    m_starter = -1;
    m_toChild = std::move(toChild);
    m_fromChild = std::move(fromChild);
    return true;
}

bool ChildProcess::ReapDirectly(bool block)
{
    int status = 0;
    pid_t done;
    while ((done = ::waitpid(m_pid, &status, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    if (done == 0)
        return false;
    // A child spawned from this process counts this process's memory into its own peak when it
    // starts its program: that figure says nothing of the child.
    m_end.waitStatus = done == m_pid ? status : 0;
    m_end.peakKilobytes = -1;
    m_endKnown = true;
    m_reaped = true;
    m_toChild.Reset();
    return true;
}

long long ChildProcess::ResidentKilobytes() const
{
    // The pid is the child's until the starter hears that it ended: it holds the child
    // unreaped until we let it go.
    return Running() && !m_endKnown ? Kova::ResidentKilobytes(m_pid) : -1;
}

void ChildProcess::Kill()
{
    if (Running() && !m_endKnown)
        ::kill(m_pid, SIGKILL);
}

bool ChildProcess::ReadReport(bool block)
{
    while (!m_endKnown) {
        char bytes[sizeof(StarterRecord)];
        const ssize_t read = ::recv(m_report.Get(), bytes, sizeof bytes - m_pending.size(), block ? 0 : MSG_DONTWAIT);
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        if (read <= 0)
            return true;  // the starter is gone without a word: its own end stands for the child's
        m_pending.append(bytes, static_cast<std::size_t>(read));
        if (m_pending.size() == sizeof(StarterRecord)) {
            StarterRecord record;
            std::memcpy(&record, m_pending.data(), sizeof record);
            m_pending.clear();
            if (record.kind == StarterRecord::kEnded) {
                m_end.waitStatus = record.value;
                m_end.peakKilobytes = record.peakKilobytes;
                m_endKnown = true;
            }
        }
    }
    return true;
}

void ChildProcess::Finish()
{
    // Closing our end lets the starter go, and with it the child's pid.
    m_report.Reset();
    int status = 0;
    pid_t done;
    while ((done = ::waitpid(m_starter, &status, 0)) < 0 && errno == EINTR) {
    }
    if (!m_endKnown) {
        m_end.waitStatus = done == m_starter ? status : 0;
        m_end.peakKilobytes = -1;
        m_endKnown = true;
    }
    m_reaped = true;
    m_toChild.Reset();
}

bool ChildProcess::TryReap()
{
    if (!Running())
        return m_reaped;
    if (m_starter < 0)
        return ReapDirectly(false);
    if (!ReadReport(false))
        return false;
    Finish();
    return true;
}

void ChildProcess::Reap()
{
    if (!Running())
        return;
    if (m_starter < 0) {
        ReapDirectly(true);
        return;
    }
    ReadReport(true);
    Finish();
}

const ChildEnd& ChildProcess::WaitForExit(double seconds, bool& killed)
{
    killed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // A child of our own (no starter) has no descriptor that wakes us when it ends: it is looked
    // at again after 1 ms, then at doubling intervals up to 100 ms, as most end at once.
    long long pause = m_report.Get() < 0 ? 1 : 100;
    while (Running() && !TryReap()) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            killed = true;
            Kill();
            Reap();
            break;
        }
        pollfd end{m_report.Get(), POLLIN, 0};
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
        ::poll(&end, 1, static_cast<int>(std::clamp<long long>(wait, 1, pause)));
        pause = std::min<long long>(pause * 2, 100);
    }
    return m_end;
}

RunResult RunToEnd(ChildProcess& child, const RunLimits& limits)
{
    RunResult result;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    // A limit beyond any machine's memory is no limit.
    const std::uint64_t limitKilobytes = limits.megabytes > (UINT64_MAX >> 11) ? UINT64_MAX : limits.megabytes * 1024;
    const auto over = [&](long long kilobytes) {
        if (limits.megabytes == 0 || kilobytes < 0)
            return false;
        const std::uint64_t held = limits.alsoHeld ? limits.alsoHeld() / 1024 : 0;
        return std::uint64_t(kilobytes) + held > limitKilobytes;
    };
    const auto stop = [&](RunOutcome outcome) {
        child.Kill();
        child.Reap();
        result.outcome = outcome;
        result.end = child.End();
        return result;
    };
    while (!child.TryReap()) {
        int wait = kSampleMilliseconds;
        if (limits.seconds > 0) {
            const double left = limits.seconds - elapsed();
            if (left <= 0)
                return stop(RunOutcome::TookTooLong);
            wait = std::max(1, std::min(wait, static_cast<int>(left * 1000)));
        }
        if (over(child.ResidentKilobytes()))
            return stop(RunOutcome::UsedTooMuchMemory);
        pollfd end{child.EndDescriptor(), POLLIN, 0};
        ::poll(&end, 1, wait);
    }
    result.end = child.End();
    // The peak, unlike a sample, does not depend on when the child was looked at.
    if (over(result.end.peakKilobytes))
        result.outcome = RunOutcome::UsedTooMuchMemory;
    else if (limits.seconds > 0 && elapsed() > limits.seconds)
        result.outcome = RunOutcome::TookTooLong;
    return result;
}

std::string DescribeEnd(int waitStatus, const std::string& noun)
{
    if (WIFSIGNALED(waitStatus)) {
        const int signal = WTERMSIG(waitStatus);
        return noun + " crashed (signal " + std::to_string(signal) + ", " + SignalName(signal) + ")";
    }
    return noun + " stopped with exit status " + std::to_string(WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1);
}

bool EndedCleanly(int waitStatus)
{
    return WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0;
}

long long ResidentKilobytes(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    const FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC));
    if (!file.Valid())
        return -1;
    char text[4096];
    const ssize_t length = ::read(file.Get(), text, sizeof text - 1);
    if (length <= 0)
        return -1;
    text[length] = '\0';
    const char* field = std::strstr(text, "VmRSS:");
    if (field == nullptr)
        return -1;
    return std::strtoll(field + 6, nullptr, 10);
}

long long MachineMemoryMegabytes()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 8192;
    return static_cast<long long>(pages) * pageSize / (1024 * 1024);
}

int CoreCount()
{
    // The cores this process may run on (taskset, a container's cpuset), else those online.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return CPU_COUNT(&allowed);
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    return cores > 0 ? static_cast<int>(cores) : 1;
}

} // namespace Kova
