// Child processes: starting one, watching its memory, ending it, and saying how it ended. The
// one host of the runner's workers and the viewer's scene loader.
//
// A child starts with the default signal dispositions and an empty signal mask, holds only the
// descriptors it is given (0, 1 and 2, and those placed for it), and is killed when the thread
// that started it ends (start children from a thread that outlives them). Its resident memory
// can be sampled while it runs; once it has ended, its peak resident size is known as well, so
// that a child too quick for any sample is still held to a memory limit.
//
//     Kova::ChildSetup setup;
//     setup.program = loaderPath;
//     setup.arguments = {file};
//     setup.placed = {{3, data.Get()}};          // our descriptor `data` as the child's 3
//     setup.outputToErrors = true;
//     Kova::ChildProcess child;
//     std::string error;
//     if (!child.Start(setup, error))
//         throw std::runtime_error("cannot start the loader: " + error);
//     const Kova::RunResult result = Kova::RunToEnd(child, {60, 4096});
//     if (result.outcome == Kova::RunOutcome::Ended && !result.end.Clean())
//         throw std::runtime_error(Kova::DescribeEnd(result.end.waitStatus, "the loader"));
//
// A caller that watches several children at once polls FromChild() and EndDescriptor() of each
// and calls TryReap() when the latter is readable.
#pragma once

#include "FileDescriptor.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Kova {

struct ChildSetup {
    enum class Input {
        Inherited,  // our standard input
        Empty,      // /dev/null
        Pipe,       // a pipe: ChildProcess::ToChild() writes to it
    };
    struct Placement {
        int childDescriptor;  // 3 or above
        int descriptor;       // ours; it stays ours
    };

    std::string program;                   // the executable; empty or "/proc/self/exe" for ours
    std::string name;                      // its argv[0]; the program's path when empty
    std::vector<std::string> arguments;    // after argv[0]
    std::vector<std::string> environment;  // NAME=VALUE entries over our environment
    Input input = Input::Empty;
    bool outputToErrors = false;     // its standard output goes to our standard error
    // Ours, 3 or above: its standard output and error both go to it instead (a file, which
    // nobody needs to read while the child runs).
    int outputDescriptor = -1;
    int messageDescriptor = -1;      // 3 or above: a pipe from this descriptor (FromChild())
    std::vector<Placement> placed;
    // Whether its peak resident size is to be known at its end: the child is then started
    // through a small starter process of its own, which reports it. Without it (or when the
    // starter cannot be made) the child is a child of this process and its peak is unknown.
    bool measurePeak = true;
    // Every signal starts at its default (the loader); or only those this program itself
    // handles or ignores (SIGPIPE, SIGINT, SIGTERM), so that what the user set up stands (a
    // worker under nohup keeps ignoring SIGHUP).
    bool allSignalsDefault = true;
};

struct ChildEnd {
    int waitStatus = 0;
    long long peakKilobytes = -1;  // its peak resident size; -1 when unknown

    bool Clean() const;  // exited with status 0
};

class ChildProcess {
public:
    ChildProcess() = default;
    // Kills and reaps a child that has not been reaped.
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the child (this object must hold none). Answers false with the system's reason
    // ("No such file or directory") when it cannot be started.
    bool Start(const ChildSetup& setup, std::string& error);

    bool Running() const { return m_pid > 0 && !m_reaped; }  // started, not yet reaped
    bool Reaped() const { return m_reaped; }
    pid_t Pid() const { return m_pid; }
    int ToChild() const { return m_toChild.Get(); }      // -1 without Input::Pipe
    int FromChild() const { return m_fromChild.Get(); }  // -1 without a message descriptor
    void CloseToChild() { m_toChild.Reset(); }
    // Readable once the child has ended (and until it is reaped); -1 when not running.
    int EndDescriptor() const { return m_report.Get(); }

    // Its resident memory now (VmRSS), in kilobytes; -1 when unknown or not running.
    long long ResidentKilobytes() const;
    // SIGKILL, when it is running; TryReap or Reap then learns its end.
    void Kill();
    // Whether it has ended; it is then reaped and End() holds how. Never blocks.
    bool TryReap();
    // Waits for it to end, then reaps it.
    void Reap();
    // Waits up to the given time for it to end, then kills it and waits on. killed is set when
    // it had to be killed.
    const ChildEnd& WaitForExit(double seconds, bool& killed);
    // How it ended, once reaped.
    const ChildEnd& End() const { return m_end; }

private:
    bool StartDirectly(const ChildSetup& setup, int highest, const std::vector<std::pair<int, int>>& moves,
                       FileDescriptor toChild, FileDescriptor fromChild, std::string& error);
    bool ReapDirectly(bool block);
    bool ReadReport(bool block);
    void Finish();

    pid_t m_pid = -1;          // the child
    pid_t m_starter = -1;      // the small process between us and the child
    bool m_reaped = false;
    bool m_endKnown = false;
    ChildEnd m_end;
    FileDescriptor m_toChild;
    FileDescriptor m_fromChild;
    FileDescriptor m_report;
    std::string m_pending;     // part of a report record
};

struct RunLimits {
    double seconds = 0;           // wall-clock time; 0 for no limit
    std::uint64_t megabytes = 0;  // resident memory in MB (2^20 bytes); 0 for no limit
    // Bytes the child holds outside its resident memory (a shared memory file it fills), held
    // against the memory limit with it.
    std::function<std::uint64_t()> alsoHeld;
};

enum class RunOutcome { Ended, TookTooLong, UsedTooMuchMemory };

struct RunResult {
    RunOutcome outcome = RunOutcome::Ended;
    ChildEnd end;
};

// Waits for the child to end, killing it at a limit. Memory counts the samples taken while it
// runs and, at its end, its peak resident size: a child over the limit is judged so however
// fast it is. A child that ends after the time limit took too long too.
RunResult RunToEnd(ChildProcess& child, const RunLimits& limits);

// "the worker crashed (signal 11, SIGSEGV)" or "the worker stopped with exit status 3", for
// the noun given ("the worker", "the loader").
std::string DescribeEnd(int waitStatus, const std::string& noun);
bool EndedCleanly(int waitStatus);

// A process's resident memory from /proc/PID/status (VmRSS), in kilobytes; -1 when unknown.
long long ResidentKilobytes(pid_t pid);

long long MachineMemoryMegabytes();
// The cores this process may run on (its affinity: taskset, a cpuset), else those online.
int CoreCount();

} // namespace Kova
