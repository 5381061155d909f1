// A full disk, as a test can make one: a child process under a file size limit, with SIGXFSZ
// ignored so that a write past the limit fails with EFBIG instead of killing the child.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace KovaTest {

// Runs `body` in a child process whose files may grow to at most `bytes`, and answers the
// status it exits with (the body's answer), or -1 when the child could not start or was killed.
inline int ExitStatusUnderFileSizeLimit(rlim_t bytes, const std::function<int()>& body)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(body());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace KovaTest
