#pragma once
// SIGINT, SIGTERM and SIGHUP (a closed terminal), while a coordinated run lasts: they are noted and wake the coordinator's
// poll through a pipe, rather than ending kova-script before its results are written. SIGPIPE is
// ignored, so that a worker that died is noticed by a failed write.

#include <csignal>

namespace KovaScript {

class InterruptSignals {
public:
    InterruptSignals();
    ~InterruptSignals();
    InterruptSignals(const InterruptSignals&) = delete;
    InterruptSignals& operator=(const InterruptSignals&) = delete;

    // The signal that came first, or 0.
    static int Received();
    // Readable once a signal came.
    static int WakeDescriptor();

private:
    struct sigaction m_oldInterrupt {};
    struct sigaction m_oldTerminate {};
    struct sigaction m_oldHangUp {};
    struct sigaction m_oldPipe {};
};

} // namespace KovaScript
