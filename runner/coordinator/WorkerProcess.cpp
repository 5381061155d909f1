/*
 * Runs one worker over its pipes: Start launches it, Send writes encoded messages to it, and
 * ReadAvailable feeds the bytes that arrive to a reader that yields whole messages. Retire closes
 * its input, and Finish collects its wait status.
 */
#include "WorkerProcess.h"

#include "ArgumentText.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace KovaScript {

bool WorkerProcess::Start(const QStringList& arguments, const std::vector<std::string>& environment, QString& error)
{
    Kova::ChildSetup setup;
    setup.name = "kova-script";
    for (const QString& argument : arguments)
        setup.arguments.push_back(ArgumentBytes(argument).toStdString());
    setup.environment = environment;
    setup.input = Kova::ChildSetup::Input::Pipe;
    setup.outputToErrors = true;
    setup.messageDescriptor = WorkerMessageDescriptor;
    // A worker runs many scripts: its limit is held to it while it runs, and it stays the
    // coordinator's own child, as a process tree shows it.
    setup.measurePeak = false;
    setup.allSignalsDefault = false;
    std::string reason;
    if (!m_process.Start(setup, reason)) {
        error = QString::fromStdString(reason);
        return false;
    }
    // Many workers are read from one loop: a read must never wait.
    fcntl(m_process.FromChild(), F_SETFL, fcntl(m_process.FromChild(), F_GETFL) | O_NONBLOCK);
    since = lastSample = Clock::now();
    return true;
}

bool WorkerProcess::ReadAvailable(const std::function<void(const Message&)>& handle)
{
    char buffer[65536];
    const ssize_t count = read(m_process.FromChild(), buffer, sizeof buffer);
    // Nothing to read yet is no failure: the worker still counts as readable.
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (count <= 0)
        return false;
    m_reader.Append(buffer, static_cast<std::size_t>(count));
    // One read may hold several messages or part of one; the reader keeps an unfinished one for
    // the next call.
    while (std::optional<Message> message = m_reader.Next())
        handle(*message);
    return !m_reader.Broken();
}

void WorkerProcess::ReadWhatIsLeft(const std::function<void(const Message&)>& handle)
{
    if (m_reader.Broken() || m_process.FromChild() < 0)
        return;
    // At most 64 reads of 65536 bytes, 4 MB in all, so that a pipe that keeps filling cannot hold
    // the coordinator here.
    for (int reads = 0; reads < 64 && ReadAvailable(handle); ++reads) {
        pollfd ready{m_process.FromChild(), POLLIN, 0};
        // ReadAvailable also answers true on an empty pipe, so this poll with no timeout is what
        // ends the loop then.
        if (poll(&ready, 1, 0) <= 0)
            break;
    }
}

void WorkerProcess::Send(const Message& message)
{
    if (m_process.ToChild() >= 0)
        WriteAll(m_process.ToChild(), EncodeMessage(message));
}

void WorkerProcess::Retire()
{
    retiring = true;
    job = -1;
    // The clock restarts, so that time is now counted from the retirement and no longer from the
    // last script.
    since = Clock::now();
    m_process.CloseToChild();
}

int WorkerProcess::Finish(double graceSeconds)
{
    bool killed = false;
    return m_process.WaitForExit(graceSeconds, killed).waitStatus;
}

QString DescribeWorkerEnd(int waitStatus)
{
    return QString::fromStdString(Kova::DescribeEnd(waitStatus, "the worker"));
}

} // namespace KovaScript
