// kova-child-start: the small static program through which ChildProcess starts every child.
//
//   kova-child-start HOST_PID REPORT_FD KEEP PROGRAM ARGV0 [ARGUMENT...]
//
// It starts PROGRAM ("fd:N" for the executable open at descriptor N) with the arguments and its
// own environment, keeping the descriptors 0, 1, 2 and those listed in KEEP ("3,5"), waits for
// it, and reports on REPORT_FD (a stream socket): its pid once it runs, or why it could not
// start; then its wait status and peak resident size. It exits once the host has closed its end.
//
// Why a process in between: Linux counts the memory a process was started from into the peak
// resident size (ru_maxrss) of a child that replaces it by exec. A child spawned straight from
// a viewer or coordinator holding hundreds of megabytes would report at least that much
// whatever it used itself. This program is a few hundred kilobytes, so the peak it hears of is
// its child's own. It also holds its ended child unreaped until the host has read the report,
// so that the child's pid cannot go to another process while the host may still signal it or
// read its memory.
//
// Written against the system calls alone (no C++ library, no allocation), and linked
// statically, so that it starts in well under a millisecond.

#include "ChildStarterReport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

extern char** environ;

namespace {

bool ParseNumber(const char*& at, long& value)
{
    if (*at < '0' || *at > '9')
        return false;
    value = 0;
    while (*at >= '0' && *at <= '9') {
        value = value * 10 + (*at - '0');
        if (value > INT_MAX)
            return false;
        ++at;
    }
    return true;
}

bool WholeNumber(const char* text, long& value)
{
    return ParseNumber(text, value) && *text == '\0';
}

void Send(int report, const Kova::StarterRecord& record)
{
    const char* bytes = reinterpret_cast<const char*>(&record);
    std::size_t left = sizeof record;
    while (left > 0) {
        const ssize_t sent = ::send(report, bytes, left, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return;
        bytes += sent;
        left -= static_cast<std::size_t>(sent);
    }
}

bool Kept(const char* keep, int descriptor)
{
    const char* at = keep;
    long value = 0;
    while (ParseNumber(at, value)) {
        if (value == descriptor)
            return true;
        if (*at != ',')
            break;
        ++at;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    long host = 0;
    long report = 0;
    if (argc < 6 || !WholeNumber(argv[1], host) || !WholeNumber(argv[2], report) || report < 3)
        return 125;
    // Dies with the host; a host that died before this took effect is checked for by hand.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != static_cast<pid_t>(host))
        return 125;

    const int reportDescriptor = static_cast<int>(report);
    ::fcntl(reportDescriptor, F_SETFD, FD_CLOEXEC);
    // Nothing of the host's beyond what the child is given.
    for (int descriptor = 3; descriptor < reportDescriptor; ++descriptor) {
        if (!Kept(argv[3], descriptor))
            ::close(descriptor);
    }
    ::syscall(SYS_close_range, static_cast<unsigned>(reportDescriptor + 1), ~0u, 0u);

    const char* program = argv[4];
    long executable = -1;
    if (program[0] == 'f' && program[1] == 'd' && program[2] == ':' && !WholeNumber(program + 3, executable))
        return 125;

    // The child tells how its exec failed through a pipe that a successful exec closes.
    int failure[2];
    if (::pipe2(failure, O_CLOEXEC) != 0) {
        Send(reportDescriptor, {Kova::StarterRecord::kFailed, errno, 0});
        return 125;
    }
    const pid_t self = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        Send(reportDescriptor, {Kova::StarterRecord::kFailed, errno, 0});
        return 125;
    }
    if (child == 0) {
        ::close(failure[0]);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != self)
            ::_exit(125);
        if (executable >= 0) {
            ::fcntl(static_cast<int>(executable), F_SETFD, FD_CLOEXEC);
            ::fexecve(static_cast<int>(executable), argv + 5, environ);
        } else {
            ::execve(program, argv + 5, environ);
        }
        const int error = errno;
        while (::write(failure[1], &error, sizeof error) < 0 && errno == EINTR) {
        }
        ::_exit(127);
    }
    ::close(failure[1]);
    int error = 0;
    ssize_t got;
    while ((got = ::read(failure[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(failure[0]);
    // The child's descriptors are the child's alone: a pipe it writes must end when it ends.
    ::syscall(SYS_close_range, 0u, static_cast<unsigned>(reportDescriptor - 1), 0u);
    if (got == static_cast<ssize_t>(sizeof error)) {
        Send(reportDescriptor, {Kova::StarterRecord::kFailed, error, 0});
        int status;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return 125;
    }
    Send(reportDescriptor, {Kova::StarterRecord::kStarted, child, 0});

    // Waited for without reaping (the raw call fills in the resource use), so that the pid
    // stays the child's until this process ends.
    siginfo_t info{};
    rusage usage{};
    while (::syscall(SYS_waitid, P_PID, child, &info, WEXITED | WNOWAIT, &usage) != 0) {
        if (errno != EINTR)
            return 125;
    }
    int status = 0;
    if (info.si_code == CLD_EXITED)
        status = (info.si_status & 0xff) << 8;
    else
        status = (info.si_status & 0x7f) | (info.si_code == CLD_DUMPED ? 0x80 : 0);
    Send(reportDescriptor, {Kova::StarterRecord::kEnded, status, static_cast<long long>(usage.ru_maxrss)});
    // Until the host has read it and let go; the child is reaped here, never left to
    // whichever process would inherit it.
    char byte;
    while (::read(reportDescriptor, &byte, 1) != 0 && errno == EINTR) {
    }
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return 0;
}
