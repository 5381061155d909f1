#pragma once
// One worker as the coordinator sees it: kova-script started again with --worker, its pipes
// (scripts go to its standard input, its messages come from its descriptor 3; its standard
// output goes to standard error, since only the coordinator writes standard output), the
// messages read so far, and where it stands.

#include "Protocol.h"

#include "common/ChildProcess.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace KovaScript {

class WorkerProcess {
public:
    using Clock = std::chrono::steady_clock;

    // Answers false with the system's reason when it cannot be started.
    bool Start(const QStringList& arguments, const std::vector<std::string>& environment, QString& error);

    // Reads what has arrived and hands each whole message over; answers false at the end of the
    // stream or when nothing more can be read from it (Broken() tells which).
    bool ReadAvailable(const std::function<void(const Message&)>& handle);
    // Reads what is still in the pipe, up to a bound, without waiting.
    void ReadWhatIsLeft(const std::function<void(const Message&)>& handle);
    bool Broken() const { return m_reader.Broken(); }
    int MessageDescriptor() const { return m_process.FromChild(); }

    // A worker that cannot take it has died; its end charges the script.
    void Send(const Message& message);
    // Closing its standard input asks it to exit once it is idle.
    void Retire();
    void Kill() { m_process.Kill(); }
    long long ResidentKilobytes() const { return m_process.ResidentKilobytes(); }
    // Waits up to graceSeconds for it to end (then kills it); answers its wait status.
    int Finish(double graceSeconds);

    bool checksScene = false;      // the first worker: its start opens the scene, or fails
    bool opensScene = false;       // started with the first: opens it too, for its first script
    bool pluginsLoaded = false;
    bool ready = false;
    bool retiring = false;
    int scriptsRun = 0;
    int job = -1;                  // the script it runs, or -1
    int kind = 0;                  // which of the run's kinds of worker it is (a project's, or the run's)
    int slot = 0;                  // its share of the cores for the renderer (RendererThreads)
    Clock::time_point since;       // of its start, its script or its retirement
    Clock::time_point lastSample;

private:
    Kova::ChildProcess m_process;
    MessageReader m_reader;
};

// "the worker crashed (signal 11, SIGSEGV)", "the worker stopped with exit status 3".
QString DescribeWorkerEnd(int waitStatus);

} // namespace KovaScript
