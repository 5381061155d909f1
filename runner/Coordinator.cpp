/*
 * Runs scripts in a pool of child processes and turns what they send back into one report in the
 * scripts' own order. A single-threaded loop hands out queued scripts, starts and retires workers,
 * polls their pipes and checks time and memory limits. Messages from a worker pile up as chunks in
 * its script's current attempt; when the attempt ends, by a result or by the worker's death, it is
 * either queued again or kept as the one that counts. Printing follows a head index over the
 * scripts, so a later script that finishes early waits for those before it. Signals reach the loop
 * through a flag and a pipe, both process-wide, so one run at a time can use them.
 */
#include "Coordinator.h"

#include "Output.h"
#include "ProcessWatch.h"
#include "Protocol.h"

#include "snapshot/SnapshotJson.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <chrono>
#include <deque>
#include <map>
#include <memory>

namespace KovaScript {
namespace {

using Clock = std::chrono::steady_clock;

// How often a busy worker's resident memory is sampled.
constexpr int SampleMilliseconds = 10;
// How long a worker whose pipe was closed may take to exit (its leak check included), and how
// long one that closed its end is given before it is taken for hung.
constexpr double RetireSeconds = 120;
constexpr double DyingSeconds = 5;
// Caps the limit worked out from the machine's memory; a positive limit given in the options is
// taken as it stands, even above this.
constexpr long long MaxDefaultMemoryMegabytes = 8192;

// SIGINT and SIGTERM land here and wake the loop through a pipe.
int g_signalPipe[2] = {-1, -1};
// Zero means no signal yet. The type is one that a handler may write while the loop reads it.
volatile sig_atomic_t g_signal = 0;

// Restricted to what is allowed inside a signal handler: setting the flag and calling write.
void OnSignal(int signal)
{
    // The first signal stays, since the closing message and the exit status are both made from it.
    if (g_signal == 0)
        g_signal = signal;
    // The byte's value means nothing; its arrival makes poll return. The pipe does not block, so a
    // full one makes the write fail instead of hanging the handler, and the flag is already set by
    // then.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(g_signalPipe[1], &byte, 1);
}

// Holds the run's signal handling for the length of Run and puts back the handlers that were there
// before.
class SignalGuard {
public:
    SignalGuard()
    {
        // Without a pipe the run still works: poll skips a negative descriptor, and the loop sees
        // the flag after its timeout at the latest. O_CLOEXEC keeps both ends out of the workers
        // once they exec.
        if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            g_signalPipe[0] = g_signalPipe[1] = -1;
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &m_oldInterrupt);
        sigaction(SIGTERM, &action, &m_oldTerminate);
        // With SIGPIPE ignored, writing a script to a worker that has just died returns an error
        // instead of killing the coordinator.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &m_oldPipe);
    }
    ~SignalGuard()
    {
        // The old handlers come back before the pipe is closed, so OnSignal can't write to a
        // descriptor number that has since been reused.
        sigaction(SIGINT, &m_oldInterrupt, nullptr);
        sigaction(SIGTERM, &m_oldTerminate, nullptr);
        sigaction(SIGPIPE, &m_oldPipe, nullptr);
        for (int& end : g_signalPipe) {
            if (end >= 0)
                close(end);
            end = -1;
        }
    }
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

private:
    struct sigaction m_oldInterrupt {};
    struct sigaction m_oldTerminate {};
    struct sigaction m_oldPipe {};
};

// Both points come from the steady clock, so setting the system time can't trigger or delay a
// limit.
double SecondsBetween(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double>(end - start).count();
}

// Scripts are referred to by their index in m_scripts, in the queue and in the workers alike, and
// that vector does not change size after construction. Run is meant to be called once: it uses up
// the queue and leaves its counters as they are.
class Coordinator {
public:
    // The options are kept by reference and must outlive the coordinator; the sources are copied.
    Coordinator(const Options& options, const std::vector<ScriptSource>& sources) : m_options(options)
    {
        for (const ScriptSource& source : sources) {
            m_scripts.emplace_back();
            m_scripts.back().source = source;
            m_pending.push_back({static_cast<int>(m_scripts.size()) - 1, false});
        }
        // Counts the first attempt too: 2 retries make 3 attempts.
        m_maxAttempts = 1 + options.retries;
        // Zero jobs means one per core. There are no more workers than scripts, so 8 jobs with 3
        // scripts give 3 workers.
        const int jobs = options.jobs == 0 ? CoreCount() : options.jobs;
        m_workerCount = std::max(1, std::min<int>(jobs, static_cast<int>(sources.size())));
        // The renderer (Mesa's llvmpipe) starts a drawing thread per core in each process; workers
        // running at once share the cores rather than each claiming all of them.
        if (m_workerCount > 1 && !std::getenv("LP_NUM_THREADS"))
            m_workerEnvironment.push_back("LP_NUM_THREADS=" + std::to_string(std::max(1, CoreCount() / m_workerCount)));
        m_memoryLimitMegabytes = options.memoryLimitMegabytes;
        // With no limit given, half the machine's memory is shared out among the workers: 32768 MB
        // and 4 workers give 32768 / 8 = 4096 MB each. A single worker would get 16384 and is held
        // to the cap of 8192.
        if (m_memoryLimitMegabytes <= 0)
            m_memoryLimitMegabytes =
                std::min(MaxDefaultMemoryMegabytes, std::max(1LL, MachineMemoryMegabytes() / (2LL * m_workerCount)));
    }

    // Finds workers here when the run stopped on a start failure or an exception; the other two
    // ways out of Run leave the list empty. WorkerEnded drops a worker from the list in the same
    // call that waits for its exit, so the pids left here still belong to the workers.
    ~Coordinator()
    {
        for (const std::unique_ptr<Worker>& worker : m_workers) {
            kill(worker->process.pid, SIGKILL);
            bool killed = false;
            WaitForExit(worker->process.pid, 0, killed);
            CloseEnds(*worker);
        }
    }

    Coordinator(const Coordinator&) = delete;
    Coordinator& operator=(const Coordinator&) = delete;

    // The order of the steps matters. Dispatch fills idle workers first, so those still idle with
    // an empty queue can be retired, and only then is the number of workers compared with the work
    // left. What WaitAndRead brings in, such as a worker becoming ready, is acted on in the next
    // round.
    CoordinatedRun Run()
    {
        const SignalGuard signalGuard;
        while (g_signal == 0 && m_startFailure.isEmpty()) {
            Dispatch();
            RetireIdleWorkers();
            StartWorkersAsNeeded();
            // Checked again here so that a worker that could not be started ends the run without
            // another wait.
            if (!m_startFailure.isEmpty())
                break;
            // Finished scripts are not enough: retired workers must have exited too, because a bad
            // exit after the last result still changes the exit status.
            if (m_workers.empty() && AllDone())
                break;
            WaitAndRead();
            CheckLimits();
        }
        CoordinatedRun run;
        // A start failure wins over a signal and yields no results, just the reason and status 2.
        if (!m_startFailure.isEmpty()) {
            run.exitStatus = 2;
            run.startFailure = m_startFailure;
            return run;
        }
        if (g_signal != 0)
            return Interrupted(g_signal);
        return Finished();
    }

private:
    // A test that has begun but not ended. They are kept as a stack, so the last one is the
    // innermost test and takes the blame if the worker dies.
    struct OpenTest {
        QString name;
        Clock::time_point start;
    };

    // A piece of a script's output: text for standard output, a line for standard error, or a
    // test's result line (which a retry may rewrite).
    struct Chunk {
        Chunk(std::string bytes, bool isErrorLine = false) : text(std::move(bytes)), errorLine(isErrorLine) {}

        std::string text;
        bool errorLine = false;
        // Set for a test's result line. Render may rewrite such a line, and PrintChunks puts
        // waiting "updated:" lines after it.
        bool testEnd = false;
        QString testName;
        bool passed = false;
        // What a snapshot check of the test testName found: files to write once the attempt
        // counts, baselines to announce after the test's line.
        std::shared_ptr<const Kova::Snapshot::SnapshotOutcome> snapshot;
    };

    // What one attempt has produced so far. It is replaced whole when the script is dispatched or
    // queued again, which throws away its output, test results and unwritten snapshots together.
    struct Attempt {
        std::vector<Chunk> chunks;
        // Index of the first chunk not yet printed, which lets PrintChunks be called after each
        // message and carry on where it stopped.
        std::size_t printed = 0;
        std::vector<OpenTest> open;
        std::vector<TestResult> ended;
        Clock::time_point start;
    };

    // A script with everything that outlives a single attempt, next to the attempt now running.
    struct Script {
        ScriptSource source;
        // Attempts started, not finished: Dispatch counts one as it hands the script out.
        int attempts = 0;
        bool done = false;
        Attempt current;
        // Keyed by test name and gathered over all failed attempts that were retried, so a test
        // passing later can be recognised as flaky.
        std::map<QString, std::vector<EarlierFailure>> earlierFailures;
        ScriptResult result;
        // Of the attempt that counts: baselines written whose "updated:" lines wait for their
        // test's line, and what the HTML report shows for each test.
        std::vector<std::string> pendingUpdates;
        std::vector<TestAttachment> attachments;
    };

    // A child process and its state: starting (not ready), idle (ready, no job), busy (job set) or
    // retiring. WorkerEnded judges an exit by which of these the worker was in.
    struct Worker {
        ChildProcess process;
        MessageReader reader;
        bool checksScene = false;
        bool pluginsLoaded = false;
        bool ready = false;
        bool retiring = false;
        // Counts scripts handed over; zero marks the worker as fresh enough for a retry.
        int scriptsRun = 0;
        // Index into m_scripts, or -1 for none.
        int job = -1;
        // Start of the current phase: launch, dispatch of the script, or retirement. The time
        // limits are measured from here.
        Clock::time_point since;
        Clock::time_point lastSample;
    };

    // A queued attempt. A retry asks for a worker that has not run any script.
    struct Pending {
        int script;
        bool needsFreshWorker;
    };

    bool AllDone() const
    {
        return std::all_of(m_scripts.begin(), m_scripts.end(), [](const Script& script) { return script.done; });
    }

    int RunningJobs() const
    {
        int running = 0;
        for (const std::unique_ptr<Worker>& worker : m_workers)
            running += worker->job >= 0 ? 1 : 0;
        return running;
    }

    QStringList WorkerArguments(bool checksScene) const
    {
        // A worker reads the same options (the scene, the plug-ins, the frame size and whatever
        // else concerns running a script); the scripts themselves come over the pipe.
        QStringList arguments{QStringLiteral("--worker")};
        if (checksScene)
            arguments << QStringLiteral("--worker-checks-scene");
        return arguments + m_options.optionArguments;
    }

    // Tops the pool up to the work there is, counting queued and running scripts: with 4 workers
    // allowed, 1 queued and 2 running call for 3. Retiring workers don't count as live, so a
    // replacement may start while the old one is still exiting.
    void StartWorkersAsNeeded()
    {
        int live = 0;
        for (const std::unique_ptr<Worker>& worker : m_workers)
            live += worker->retiring ? 0 : 1;
        const int needed = std::min<int>(m_workerCount, static_cast<int>(m_pending.size()) + RunningJobs());
        // Until the scene is known to open no worker is replaced: a failure then stops the run.
        if (!m_sceneChecked && m_startedAny && live > 0)
            return;
        while (live < needed) {
            auto worker = std::make_unique<Worker>();
            // Just the first worker of the run checks the scene. Others may start beside it, but
            // Dispatch hands out nothing until that check has passed.
            worker->checksScene = !m_startedAny;
            QString error;
            if (!StartChild(WorkerArguments(worker->checksScene), m_workerEnvironment, WorkerMessageDescriptor,
                            worker->process, error)) {
                m_startFailure = QStringLiteral("cannot start a worker: %1").arg(error);
                return;
            }
            // EndWorker reads without polling first, and a hung worker with an empty pipe would
            // block that read forever.
            fcntl(worker->process.fromChild, F_SETFL, fcntl(worker->process.fromChild, F_GETFL) | O_NONBLOCK);
            // The clock starts at launch, so loading counts against the time limit as well.
            worker->since = worker->lastSample = Clock::now();
            m_startedAny = true;
            m_workers.push_back(std::move(worker));
            ++live;
        }
    }

    // Gives each idle worker the first queued script it may take. A retry that needs a fresh
    // worker is passed over by a used one and keeps its place in the queue.
    void Dispatch()
    {
        if (!m_sceneChecked)
            return;
        for (const std::unique_ptr<Worker>& worker : m_workers) {
            if (!worker->ready || worker->retiring || worker->job >= 0)
                continue;
            const auto next = std::find_if(m_pending.begin(), m_pending.end(), [&worker](const Pending& pending) {
                return !pending.needsFreshWorker || worker->scriptsRun == 0;
            });
            // Goes on to the next worker rather than returning, since that one may be fresh and
            // able to take what this one could not.
            if (next == m_pending.end())
                continue;
            // Copied out before the erase, which invalidates the iterator.
            const int index = next->script;
            m_pending.erase(next);
            Script& script = m_scripts[index];
            ++script.attempts;
            script.current = Attempt{};
            script.current.start = Clock::now();
            worker->job = index;
            worker->since = worker->lastSample = script.current.start;
            ++worker->scriptsRun;
            const Message run{MessageType::Run,
                              {std::to_string(index), script.source.name.toStdString(), script.source.path.toStdString(),
                               script.source.code.toStdString()}};
            // A worker that cannot take it has died; its end charges the script.
            WriteAll(worker->process.toChild, EncodeMessage(run));
        }
    }

    // Workers with nothing left to do are asked to exit; their exit status is still watched.
    void RetireIdleWorkers()
    {
        // While anything is queued an idle worker may still be needed. If a running script fails
        // later and is queued again, StartWorkersAsNeeded starts a new worker for it.
        if (!m_pending.empty())
            return;
        for (const std::unique_ptr<Worker>& worker : m_workers)
            if (worker->ready && worker->job < 0 && !worker->retiring)
                Retire(*worker);
    }

    // Closing the sending end is the request to exit. The receiving end stays open, so the loop
    // still notices the end of the stream and WorkerEnded can look at the exit status.
    void Retire(Worker& worker)
    {
        worker.retiring = true;
        // Without a job, anything the worker still sends about a script is dropped by Handle.
        worker.job = -1;
        worker.since = Clock::now();
        if (worker.process.toChild >= 0)
            close(worker.process.toChild);
        // Marks the end as closed, so CloseEnds won't close the same number a second time.
        worker.process.toChild = -1;
    }

    static void CloseEnds(Worker& worker)
    {
        for (int* end : {&worker.process.toChild, &worker.process.fromChild}) {
            if (*end >= 0)
                close(*end);
            *end = -1;
        }
    }

    // Waits at most one sampling period, which keeps the memory checks going while the workers are
    // silent.
    void WaitAndRead()
    {
        std::vector<pollfd> descriptors;
        // The signal pipe takes slot 0, so worker i sits in slot i + 1. Its byte is not read, as
        // the loop ends once the flag is set.
        descriptors.push_back({g_signalPipe[0], POLLIN, 0});
        for (const std::unique_ptr<Worker>& worker : m_workers)
            descriptors.push_back({worker->process.fromChild, POLLIN, 0});
        const int ready = poll(descriptors.data(), descriptors.size(), SampleMilliseconds);
        // Covers a timeout and also a poll cut short by a signal; Run looks at the flag next.
        if (ready <= 0)
            return;
        // Collected before any reading, because ReadFrom may take its worker out of m_workers and
        // shift the indices. The pointers to the others stay good, as the workers are held by
        // unique_ptr.
        std::vector<Worker*> readable;
        for (std::size_t index = 1; index < descriptors.size(); ++index)
            if (descriptors[index].revents != 0)
                readable.push_back(m_workers[index - 1].get());
        for (Worker* worker : readable)
            ReadFrom(*worker);
    }

    // Reads what has arrived and handles every whole message; answers false at the end of the
    // stream or when nothing more can be read from it.
    bool ReadAvailable(Worker& worker)
    {
        // One read per call, so a worker with a lot to say can't keep the loop from the others.
        // What is left over makes the next poll return at once.
        char buffer[65536];
        const ssize_t count = read(worker.process.fromChild, buffer, sizeof buffer);
        // Nothing to read right now, which is different from the end of the stream.
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            return true;
        if (count <= 0)
            return false;
        worker.reader.Append(buffer, static_cast<std::size_t>(count));
        // A read may end in the middle of a message; the reader keeps that part until the rest
        // arrives. One read may also bring several messages.
        while (std::optional<Message> message = worker.reader.Next())
            Handle(worker, *message);
        return !worker.reader.Broken();
    }

    void ReadFrom(Worker& worker)
    {
        if (ReadAvailable(worker))
            return;
        // A broken stream comes from a process that may still be running, so it must be killed. At
        // a plain end of stream the worker gets a short time to exit and its status supplies the
        // cause.
        if (worker.reader.Broken())
            EndWorker(worker, QStringLiteral("the worker sent a message kova-script cannot read"),
                      QStringLiteral("crash"));
        else
            WorkerEnded(worker, QString(), QString(), DyingSeconds);
    }

    // Takes messages in two groups: those about starting up count for a worker without a job,
    // while the rest belong to the script the worker is running and go into its current attempt.
    void Handle(Worker& worker, const Message& message)
    {
        switch (message.type) {
        case MessageType::PluginsLoaded:
            worker.pluginsLoaded = true;
            return;
        case MessageType::Ready:
            // A start quicker than one sampling period is still held to the memory limit before
            // the worker takes a script: over it, the worker stays not ready and the next check
            // ends it as a failed start.
            if (ResidentKilobytes(worker.process.pid) > m_memoryLimitMegabytes * 1024) {
                // Sets the last sample back to the clock's epoch, so CheckLimits measures the
                // worker without waiting out another period.
                worker.lastSample = Clock::time_point{};
                return;
            }
            worker.ready = true;
            if (worker.checksScene)
                m_sceneChecked = true;
            return;
        case MessageType::StartFailed:
            // The first reason reported is the one shown.
            if (m_startFailure.isEmpty())
                m_startFailure = message.Text(0);
            return;
        default:
            break;
        }
        // Also drops what a worker sends after its script was settled and it was told to retire.
        if (worker.job < 0)
            return;
        Script& script = m_scripts[worker.job];
        Attempt& attempt = script.current;
        switch (message.type) {
        case MessageType::Output:
            attempt.chunks.push_back({message.fields.empty() ? std::string() : message.fields[0]});
            break;
        case MessageType::ErrorLine:
            attempt.chunks.push_back({message.fields.empty() ? std::string() : message.fields[0], true});
            break;
        case MessageType::TestBegin:
            attempt.open.push_back({message.Utf16Text(0), Clock::now()});
            break;
        case MessageType::TestEnd: {
            std::size_t index = 0;
            const TestResult test = TestAt(message, index);
            if (!attempt.open.empty())
                attempt.open.pop_back();
            attempt.ended.push_back(test);
            // The field after the test's own ones holds the line to print for it; without that
            // field the line is empty.
            Chunk chunk{index < message.fields.size() ? message.fields[index] : std::string()};
            chunk.testEnd = true;
            chunk.testName = test.name;
            chunk.passed = test.passed;
            attempt.chunks.push_back(chunk);
            break;
        }
        case MessageType::Snapshot: {
            Chunk chunk{std::string()};
            // Outside any test the snapshot is booked under the script's name, the same rule
            // LoseScript uses for a failure.
            chunk.testName = attempt.open.empty() ? script.source.name : attempt.open.back().name;
            try {
                const QJsonDocument document = QJsonDocument::fromJson(
                    message.fields.empty() ? QByteArray() : QByteArray::fromStdString(message.fields[0]));
                if (!document.isObject())
                    throw std::runtime_error("not a JSON object");
                chunk.snapshot = std::make_shared<const Kova::Snapshot::SnapshotOutcome>(
                    Kova::Snapshot::OutcomeFromJson(document.object()));
            } catch (const std::exception& error) {
                WriteErrorLine(QStringLiteral("kova-script: a worker sent a snapshot outcome that cannot be read: %1")
                                   .arg(QString::fromUtf8(error.what())));
                // The script carries on and may pass, but the run as a whole will exit with status
                // 1.
                m_workerFailed = true;
                break;
            }
            attempt.chunks.push_back(std::move(chunk));
            break;
        }
        case MessageType::Result: {
            // Taken before AttemptEnded, which clears the worker's job.
            const int index = worker.job;
            ScriptResult result = ResultOf(message);
            AttemptEnded(index, std::move(result.tests), result.seconds, &worker);
            break;
        }
        default:
            break;
        }
        // Runs after each script message, so the script at the head shows its output as it
        // arrives.
        PrintReady();
    }

    // Ends a worker that is still running (time or memory limit, a broken pipe).
    void EndWorker(Worker& worker, const QString& cause, const QString& type)
    {
        // What the worker wrote before it was stopped is still its script's output; and a
        // result (or readiness) that came in meanwhile stands.
        const int job = worker.job;
        const bool wasReady = worker.ready;
        const bool wasRetiring = worker.retiring;
        // Bounded, so a worker that never stops writing can't hold up its own end: 64 reads of 64
        // KiB are at most 4 MiB.
        if (!worker.reader.Broken())
            for (int reads = 0; reads < 64 && ReadAvailable(worker); ++reads) {
                pollfd ready{worker.process.fromChild, POLLIN, 0};
                if (poll(&ready, 1, 0) <= 0)
                    break;
            }
        kill(worker.process.pid, SIGKILL);
        // True if the script was settled or the worker became ready during the draining. The limit
        // it ran into then no longer matters. A worker that was already retiring gets no such
        // excuse.
        const bool finishedMeanwhile =
            !wasRetiring && ((job >= 0 && worker.job != job) || (job < 0 && !wasReady && worker.ready));
        // Sends WorkerEnded down its retiring branch, where the expected flag keeps the kill from
        // being reported as a failure.
        if (finishedMeanwhile)
            worker.retiring = true;
        WorkerEnded(worker, finishedMeanwhile ? QString() : cause, type, DyingSeconds, finishedMeanwhile);
    }

    // The one way out of the pool during the loop: waits for the process, removes the worker and
    // decides by its state who bears the loss. A busy worker costs its script the attempt, one
    // still starting stops the run, and an idle or retiring one fails the run without touching a
    // test.
    void WorkerEnded(Worker& ended, const QString& givenCause, const QString& givenType, double graceSeconds,
                     bool expected = false)
    {
        bool killed = false;
        const int status = WaitForExit(ended.process.pid, graceSeconds, killed);
        CloseEnds(ended);
        // A given cause comes first, because the status of a worker killed for a limit would tell
        // of nothing but the kill.
        const QString cause = !givenCause.isEmpty() ? givenCause : DescribeEnd(status);
        const QString type = !givenType.isEmpty() ? givenType : (WIFSIGNALED(status) ? QStringLiteral("crash")
                                                                                       : QStringLiteral("exit"));
        // Taken out of the list first: what follows may start a replacement.
        std::unique_ptr<Worker> worker;
        for (auto it = m_workers.begin(); it != m_workers.end(); ++it) {
            if (it->get() == &ended) {
                // Moved rather than destroyed, so the worker stays valid until this function
                // returns.
                worker = std::move(*it);
                m_workers.erase(it);
                break;
            }
        }
        // A Ctrl-C reaches the whole process group; a worker it ended is part of the interrupt.
        if (!worker || g_signal != 0)
            return;
        if (worker->retiring) {
            if (!expected && (!givenCause.isEmpty() || !EndedCleanly(status))) {
                WriteErrorLine(QStringLiteral("kova-script: a worker failed after its last result: %1").arg(cause));
                m_workerFailed = true;
            }
        } else if (worker->job >= 0) {
            LoseScript(worker->job, cause, type);
        } else if (!worker->ready) {
            // A reason the worker sent itself before dying says more than its exit status.
            if (!m_startFailure.isEmpty())
                return;
            // The messages received before the death show how far the start had come, and so which
            // step to name.
            if (!worker->pluginsLoaded)
                m_startFailure = QStringLiteral("cannot load the plug-ins: %1").arg(cause);
            else if (worker->checksScene)
                m_startFailure = m_options.scene.isEmpty()
                                     ? QStringLiteral("cannot load the built-in demo scene: %1").arg(cause)
                                     : QStringLiteral("cannot load scene '%1': %2").arg(m_options.scene, cause);
            else
                m_startFailure = QStringLiteral("a worker failed to start: %1").arg(cause);
        } else {
            WriteErrorLine(QStringLiteral("kova-script: a worker failed between scripts: %1").arg(cause));
            m_workerFailed = true;
        }
    }

    // The worker running the script is gone: the test it was in (or the script, outside any
    // test) fails with the cause, and the script's later tests never run.
    void LoseScript(int index, const QString& cause, const QString& type)
    {
        Script& script = m_scripts[index];
        Attempt& attempt = script.current;
        const Clock::time_point now = Clock::now();
        TestResult lost;
        lost.name = attempt.open.empty() ? script.source.name : attempt.open.back().name;
        lost.passed = false;
        lost.message = cause;
        lost.seconds = SecondsBetween(attempt.open.empty() ? attempt.start : attempt.open.back().start, now);
        lost.errorType = type;
        // Tests that ended before the loss keep their results; the lost one is added after them.
        std::vector<TestResult> tests = attempt.ended;
        tests.push_back(lost);
        attempt.chunks.push_back({("not ok - " + lost.name + ": " + cause + "\n").toStdString()});
        // No worker is passed, as it has already left the pool and can't be retired or made idle.
        AttemptEnded(index, std::move(tests), SecondsBetween(attempt.start, now), nullptr);
        PrintReady();
    }

    // Settles an attempt, whether it ended by a result or by a lost worker. With 3 attempts
    // allowed, a failure in the first or second queues the script again, and the third counts
    // whatever its outcome.
    void AttemptEnded(int index, std::vector<TestResult> tests, double seconds, Worker* worker)
    {
        Script& script = m_scripts[index];
        const bool failed = std::any_of(tests.begin(), tests.end(), [](const TestResult& test) { return !test.passed; });
        if (failed && script.attempts < m_maxAttempts) {
            for (const TestResult& test : tests)
                if (!test.passed)
                    script.earlierFailures[test.name].push_back(
                        {test.message, test.errorType.isEmpty() ? QStringLiteral("failure") : test.errorType});
            // Nothing of this attempt has been printed or written to files yet, since PrintReady
            // holds back an attempt that may still be retried.
            script.current = Attempt{};
            // Goes to the front, because the output of all later scripts may be waiting for this
            // one.
            m_pending.push_front({index, true});
            // The retry starts from a clean process, and so does the next script of this one.
            if (worker)
                Retire(*worker);
            return;
        }
        if (script.attempts > 1) {
            for (TestResult& test : tests) {
                const auto earlier = script.earlierFailures.find(test.name);
                // Flaky tests are counted one by one, not by script. A test that failed before and
                // fails again just stays failed.
                if (test.passed && earlier != script.earlierFailures.end()) {
                    test.earlierFailures = earlier->second;
                    ++m_flaky;
                }
            }
        }
        script.result = {script.source.name, std::move(tests), seconds};
        script.done = true;
        if (worker)
            worker->job = -1;
    }

    std::string Render(const Script& script, const Chunk& chunk) const
    {
        // Only a test that failed in an earlier attempt gets the note: passing in attempt 3 prints
        // "passed on retry 2". Other tests of the same script keep their line as the worker sent
        // it.
        if (chunk.testEnd && chunk.passed && script.attempts > 1 && script.earlierFailures.count(chunk.testName))
            return ("ok - " + chunk.testName + QStringLiteral(" (passed on retry %1)\n").arg(script.attempts - 1))
                .toStdString();
        return chunk.text;
    }

    // Only the coordinator writes files: a snapshot's files are written once its attempt is the
    // one that counts, which is when its chunks are printed.
    void KeepSnapshot(Script& script, const Chunk& chunk)
    {
        const Kova::Snapshot::SnapshotOutcome& outcome = *chunk.snapshot;
        // If writing fails, the baselines are not announced and the attachment is not kept, and
        // the run exits with status 1 even if all tests passed.
        try {
            Kova::Snapshot::WriteSnapshotFiles(outcome);
        } catch (const std::exception& error) {
            WriteErrorLine(QStringLiteral("kova-script: %1").arg(QString::fromUtf8(error.what())));
            m_writeFailed = true;
            return;
        }
        for (const std::string& path : outcome.updatedBaselines)
            script.pendingUpdates.push_back(path);
        m_updated += static_cast<int>(outcome.updatedBaselines.size());
        if (outcome.attachment)
            script.attachments.push_back({chunk.testName, *outcome.attachment});
    }

    // Clears the list after printing, so each path is announced once.
    static void PrintUpdates(Script& script)
    {
        for (const std::string& path : script.pendingUpdates)
            WriteOut("updated: " + path + "\n");
        script.pendingUpdates.clear();
    }

    // Prints the chunks added since the last call. Snapshot chunks print nothing themselves: they
    // write their files and leave their "updated:" lines to wait for the test's line.
    void PrintChunks(Script& script)
    {
        Attempt& attempt = script.current;
        for (; attempt.printed < attempt.chunks.size(); ++attempt.printed) {
            const Chunk& chunk = attempt.chunks[attempt.printed];
            if (chunk.snapshot) {
                KeepSnapshot(script, chunk);
            } else if (chunk.errorLine) {
                WriteErrorLine(QString::fromStdString(chunk.text));
            } else {
                WriteOut(Render(script, chunk));
                if (chunk.testEnd)
                    PrintUpdates(script);
            }
        }
        // Catches updates with no test line after them, such as a snapshot taken outside any test.
        if (script.done)
            PrintUpdates(script);
    }

    // The earliest unfinished script streams; those after it wait their turn. An attempt that
    // may yet be retried is shown only once it passed.
    void PrintReady()
    {
        // Moves the head past finished scripts, so one call may release several that were waiting
        // behind a slow one.
        while (m_head < m_scripts.size()) {
            Script& script = m_scripts[m_head];
            // The last allowed attempt can't be taken back, so it streams while it runs. Without
            // retries that is already the first attempt.
            if (script.done || script.attempts == m_maxAttempts)
                PrintChunks(script);
            if (!script.done)
                return;
            ++m_head;
        }
    }

    void CheckLimits()
    {
        const Clock::time_point now = Clock::now();
        // Gathered first and ended after the loop, because EndWorker removes workers from the list
        // being walked. A worker lands in at most one of the two lists, so no pointer is used
        // after its worker is gone.
        std::vector<std::pair<Worker*, QString>> overdue;
        std::vector<std::pair<Worker*, QString>> oversized;
        for (const std::unique_ptr<Worker>& worker : m_workers) {
            const double seconds = SecondsBetween(worker->since, now);
            if (worker->retiring) {
                if (seconds > RetireSeconds)
                    overdue.push_back({worker.get(), QStringLiteral("it did not exit within %1 s").arg(RetireSeconds)});
                continue;
            }
            // An idle worker has no limit to meet until it gets a script.
            if (worker->ready && worker->job < 0)
                continue;
            // Covers a worker that is still starting as well as a running script; a limit of 0
            // turns the check off.
            if (m_options.timeoutSeconds > 0 && seconds > m_options.timeoutSeconds) {
                overdue.push_back({worker.get(), QStringLiteral("timed out after %1 s").arg(m_options.timeoutSeconds)});
                continue;
            }
            if (now - worker->lastSample < std::chrono::milliseconds(SampleMilliseconds))
                continue;
            worker->lastSample = now;
            const long long kilobytes = ResidentKilobytes(worker->process.pid);
            // The limit is in megabytes and the sample in kilobytes: 4096 MB compares as 4194304.
            if (kilobytes > m_memoryLimitMegabytes * 1024)
                oversized.push_back(
                    {worker.get(), QStringLiteral("used more than %1 MB of memory").arg(m_memoryLimitMegabytes)});
        }
        for (const auto& [worker, cause] : overdue)
            EndWorker(*worker, cause, QStringLiteral("timeout"));
        for (const auto& [worker, cause] : oversized)
            EndWorker(*worker, cause, QStringLiteral("memory"));
    }

    void WriteClosingLines(int passed, int failed) const
    {
        if (m_flaky > 0)
            WriteOut(QStringLiteral("flaky: %1\n").arg(m_flaky));
        if (m_updated > 0)
            WriteOut(QStringLiteral("updated %1 snapshots\n").arg(m_updated));
        WriteOut(QStringLiteral("%1 passed, %2 failed\n").arg(passed).arg(failed));
    }

    // Reached once all scripts are done and no worker is left. Results and attachments are added
    // in step, so the same index means the same script in both.
    CoordinatedRun Finished()
    {
        CoordinatedRun run;
        int passed = 0;
        int failed = 0;
        for (const Script& script : m_scripts) {
            run.results.push_back(script.result);
            run.attachments.push_back(script.attachments);
            for (const TestResult& test : script.result.tests)
                (test.passed ? passed : failed) += 1;
        }
        WriteClosingLines(passed, failed);
        // A failed worker or an unwritten file gives status 1 even when no test failed.
        run.exitStatus = failed > 0 || m_workerFailed || m_writeFailed ? 1 : 0;
        return run;
    }

    // Stops the workers and reports what is there: finished scripts with their results, the others
    // as skipped, which count as neither passed nor failed.
    CoordinatedRun Interrupted(int signal)
    {
        for (const std::unique_ptr<Worker>& worker : m_workers) {
            kill(worker->process.pid, SIGKILL);
            bool killed = false;
            WaitForExit(worker->process.pid, 0, killed);
            CloseEnds(*worker);
        }
        // Keeps the destructor from killing and waiting for the same pids again.
        m_workers.clear();
        const char* name = sigabbrev_np(signal);
        WriteErrorLine(QStringLiteral("kova-script: interrupted by SIG%1").arg(QString::fromLatin1(name ? name : "?")));
        CoordinatedRun run;
        int passed = 0;
        int failed = 0;
        for (std::size_t index = 0; index < m_scripts.size(); ++index) {
            Script& script = m_scripts[index];
            if (script.done) {
                // Scripts before the head were printed during the run; these had finished but were
                // still waiting their turn.
                if (index >= m_head)
                    PrintChunks(script);
                run.results.push_back(script.result);
                run.attachments.push_back(script.attachments);
                for (const TestResult& test : script.result.tests)
                    (test.passed ? passed : failed) += 1;
                continue;
            }
            TestResult skipped;
            skipped.name = script.source.name;
            skipped.skipped = true;
            skipped.message = script.attempts > 0 ? QStringLiteral("interrupted while it ran")
                                                  : QStringLiteral("not run: the run was interrupted");
            run.results.push_back({script.source.name, {skipped}, 0});
            // An empty entry keeps the attachments lined up with the results.
            run.attachments.emplace_back();
        }
        WriteClosingLines(passed, failed);
        // The shell's convention for death by signal: SIGINT (2) gives 130, SIGTERM (15) gives
        // 143.
        run.exitStatus = 128 + signal;
        return run;
    }

    const Options& m_options;
    std::vector<Script> m_scripts;
    std::deque<Pending> m_pending;
    // Held by pointer so a worker keeps its address while others are added or removed.
    std::vector<std::unique_ptr<Worker>> m_workers;
    // Index of the earliest script not finished and printed; everything before it is done.
    std::size_t m_head = 0;
    int m_maxAttempts = 1;
    int m_workerCount = 1;
    long long m_memoryLimitMegabytes = 0;
    std::vector<std::string> m_workerEnvironment;
    bool m_startedAny = false;
    // Set when the scene-checking worker reports ready. Until then no script is dispatched.
    bool m_sceneChecked = false;
    bool m_workerFailed = false;
    bool m_writeFailed = false;
    int m_flaky = 0;
    int m_updated = 0;
    QString m_startFailure;
};

} // namespace

// Deals the scripts out in turn, with shards numbered from 1: of 5 scripts in 2 shards, the first
// takes indices 0, 2 and 4 and the second 1 and 3. The shard count must not be zero.
std::vector<ScriptSource> ShardOf(const Options& options)
{
    std::vector<ScriptSource> shard;
    for (std::size_t index = 0; index < options.scripts.size(); ++index)
        if (static_cast<int>(index % options.shardCount) == options.shardIndex - 1)
            shard.push_back(options.scripts[index]);
    return shard;
}

// With no scripts it prints the closing line and returns without starting a worker, so the scene
// is not checked either.
CoordinatedRun RunCoordinated(const Options& options, const std::vector<ScriptSource>& scripts)
{
    if (scripts.empty()) {
        WriteOut(std::string("0 passed, 0 failed\n"));
        return {};
    }
    // The flag is process-wide and would still hold the signal of an earlier interrupted run,
    // which would end this one before it began.
    g_signal = 0;
    Coordinator coordinator(options, scripts);
    return coordinator.Run();
}

} // namespace KovaScript
