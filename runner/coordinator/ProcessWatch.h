#pragma once
// The system side of watching workers: starting one, sampling its resident memory, and saying
// how it ended.

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <string>
#include <vector>

namespace KovaScript {

struct ChildProcess {
    pid_t pid = -1;
    int toChild = -1;      // the child's standard input
    int fromChild = -1;    // what the child writes to its descriptor 3
};

// Starts this executable again (/proc/self/exe) with the arguments, in this process's
// environment plus the NAME=VALUE entries given. The child's standard output goes to standard
// error: only the coordinator writes to standard output. Answers false with the system's reason.
bool StartChild(const QStringList& arguments, const std::vector<std::string>& environment, int messageDescriptor,
                ChildProcess& child, QString& error);

// The process's resident memory from /proc/PID/status (VmRSS), in kilobytes; -1 when unknown.
long long ResidentKilobytes(pid_t pid);

// Waits up to the given time for the process to end, then kills it (SIGKILL) and waits on.
// Answers the wait status; killed is set when it had to be killed.
int WaitForExit(pid_t pid, double seconds, bool& killed);

// "the worker crashed (signal 11, SIGSEGV)" or "the worker stopped with exit status N".
QString DescribeEnd(int waitStatus);
bool EndedCleanly(int waitStatus);

long long MachineMemoryMegabytes();
int CoreCount();

} // namespace KovaScript
