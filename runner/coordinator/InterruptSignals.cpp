/*
 * Turns termination signals into an event that a poll loop can wait for. The handler keeps the
 * first signal and writes a byte to a pipe whose read end wakes the loop. Both are process
 * globals, so only one instance may live at a time.
 */
#include "InterruptSignals.h"

#include <fcntl.h>
#include <unistd.h>

namespace KovaScript {
namespace {

int g_signalPipe[2] = {-1, -1};
volatile sig_atomic_t g_signal = 0;

void OnSignal(int signal)
{
    if (g_signal == 0)
        g_signal = signal;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(g_signalPipe[1], &byte, 1);
}

} // namespace

InterruptSignals::InterruptSignals()
{
    g_signal = 0;
    // Non-blocking, so that the handler returns even when the pipe is full.
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        g_signalPipe[0] = g_signalPipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &m_oldInterrupt);
    sigaction(SIGTERM, &action, &m_oldTerminate);
    sigaction(SIGHUP, &action, &m_oldHangUp);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &m_oldPipe);
}

InterruptSignals::~InterruptSignals()
{
    // The old handlers return before the pipe closes, so that OnSignal never writes to a reused
    // descriptor.
    sigaction(SIGINT, &m_oldInterrupt, nullptr);
    sigaction(SIGTERM, &m_oldTerminate, nullptr);
    sigaction(SIGHUP, &m_oldHangUp, nullptr);
    sigaction(SIGPIPE, &m_oldPipe, nullptr);
    for (int& end : g_signalPipe) {
        if (end >= 0)
            close(end);
        end = -1;
    }
}

int InterruptSignals::Received()
{
    return g_signal;
}

int InterruptSignals::WakeDescriptor()
{
    return g_signalPipe[0];
}

} // namespace KovaScript
