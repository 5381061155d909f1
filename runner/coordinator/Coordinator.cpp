#include "Coordinator.h"

#include "ArgumentText.h"
#include "FailureLimit.h"
#include "InterruptSignals.h"
#include "Protocol.h"
#include "WorkerProcess.h"

#include "snapshot/SnapshotJson.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace KovaScript {
namespace {

using Clock = std::chrono::steady_clock;

// How often a busy worker's resident memory is sampled.
constexpr int SampleMilliseconds = 10;
// How long a worker whose pipe was closed may take to exit (its leak check included), and how
// long one that closed its end is given before it is taken for hung.
constexpr double RetireSeconds = 120;
constexpr double DyingSeconds = 5;
constexpr long long MaxDefaultMemoryMegabytes = 8192;

} // namespace

long long DefaultMemoryLimitMegabytes(long long machineMegabytes, int workers, int frameWidth, int frameHeight)
{
    // A share of the machine for each worker, but never less than one needs to draw its frame:
    // some 100 MB of its own and some 24 bytes a pixel (measured), with room to spare.
    const long long pixels = static_cast<long long>(frameWidth) * frameHeight;
    const long long needed = 128 + (32 * pixels >> 20);
    const long long share = machineMegabytes / (2LL * std::max(1, workers));
    return std::max(needed, std::min(MaxDefaultMemoryMegabytes, share));
}

int RendererThreads(int cores, int workers, int slot, const char* requested)
{
    cores = std::max(1, cores);
    workers = std::max(1, workers);
    const int share = cores / workers + (slot < cores % workers ? 1 : 0);
    if (requested != nullptr) {
        char* end = nullptr;
        errno = 0;
        const long asked = std::strtol(requested, &end, 10);
        if (end != requested && *end == '\0' && errno == 0 && asked >= 0)
            return static_cast<int>(std::min<long>(asked, share));
    }
    return workers == 1 ? cores : 0;
}

namespace {

double SecondsBetween(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double>(end - start).count();
}

class Coordinator {
public:
    Coordinator(const Options& options, const std::vector<ScriptSource>& sources, RunReporter& events)
        : m_options(options), m_events(events), m_failureLimit(options.maxFailures)
    {
        // Each run of a repeated script has a worker of its own.
        for (const ScriptSource& source : sources) {
            m_scripts.emplace_back();
            m_scripts.back().source = source;
            m_scripts.back().kind = std::max(0, source.project);
            m_pending.push_back({static_cast<int>(m_scripts.size()) - 1, source.repeat > 0});
        }
        const int jobs = options.jobs == 0 ? Kova::CoreCount() : options.jobs;
        m_workerCount = std::max(1, std::min<int>(jobs, static_cast<int>(sources.size())));
        if (const char* requested = std::getenv("LP_NUM_THREADS"))
            m_requestedRendererThreads = requested;
        // The workers of a run, or of each of its projects, start alike and keep the same limits.
        if (options.projectRuns.empty())
            m_kinds.push_back(KindOf(WorkerSettingsOf(options)));
        for (const ProjectRun& project : options.projectRuns)
            m_kinds.push_back(KindOf(project));
        for (const Kind& kind : m_kinds)
            m_maxAttempts = std::max(m_maxAttempts, kind.maxAttempts);
    }

    ~Coordinator() { EndAllWorkers(); }

    Coordinator(const Coordinator&) = delete;
    Coordinator& operator=(const Coordinator&) = delete;

    CoordinatedRun Run()
    {
        const InterruptSignals interrupts;
        m_events.RunBegins({static_cast<int>(m_scripts.size()), m_workerCount, m_maxAttempts, m_options.shardIndex,
                            m_options.shardCount});
        while (InterruptSignals::Received() == 0 && m_startFailure.isEmpty()) {
            Dispatch();
            RetireIdleWorkers();
            StartWorkersAsNeeded();
            if (!m_startFailure.isEmpty())
                break;
            if (m_workers.empty() && AllDone())
                break;
            WaitAndRead();
            CheckLimits();
        }
        CoordinatedRun run;
        if (!m_startFailure.isEmpty()) {
            run.exitStatus = 2;
            run.startFailure = m_startFailure;
            return run;
        }
        if (InterruptSignals::Received() != 0)
            return Interrupted(InterruptSignals::Received());
        if (m_stopping)
            ReportNotBegun();
        m_events.RunEnds();
        run.exitStatus = m_failureLimit.Failed() > 0 || m_workerFailed ? 1 : 0;
        return run;
    }

private:
    struct OpenTest {
        QString name;
        Clock::time_point start;
    };

    struct Attempt {
        std::vector<OpenTest> open;
        std::vector<TestResult> ended;
        Clock::time_point start;
    };

    // What the workers of one project (or of a run without projects) start with and are held to.
    struct Kind {
        ProjectRun settings;
        int maxAttempts = 1;
        long long memoryLimitMegabytes = 0;
        QString memoryLimitSource;         // where the limit came from, for its message
        bool startedAny = false;
        bool sceneChecked = false;
    };

    Kind KindOf(const ProjectRun& settings) const
    {
        Kind kind;
        kind.settings = settings;
        kind.maxAttempts = 1 + settings.retries;
        kind.memoryLimitMegabytes = settings.memoryLimitMegabytes;
        kind.memoryLimitSource = QStringLiteral("--memory-limit %1").arg(kind.memoryLimitMegabytes);
        if (kind.memoryLimitMegabytes <= 0) {
            kind.memoryLimitMegabytes = DefaultMemoryLimitMegabytes(Kova::MachineMemoryMegabytes(), m_workerCount,
                                                                    settings.frameWidth, settings.frameHeight);
            kind.memoryLimitSource = QStringLiteral("the default limit for %1 worker%2; see --memory-limit")
                                         .arg(m_workerCount)
                                         .arg(m_workerCount == 1 ? "" : "s");
        }
        return kind;
    }

    struct Script {
        ScriptSource source;
        int kind = 0;
        int attempts = 0;
        bool done = false;
        Attempt current;
        std::map<QString, std::vector<EarlierFailure>> earlierFailures;
        ScriptResult lastAttempt;  // of a script waiting for its retry
    };

    using Worker = WorkerProcess;

    struct Pending {
        int script;
        bool needsFreshWorker;
    };

    // Done, or never to begin: the failure limit was reached before it did.
    bool AllDone() const
    {
        return std::all_of(m_scripts.begin(), m_scripts.end(), [this](const Script& script) {
            return script.done || (m_stopping && script.attempts == 0);
        });
    }

    // Once the limit is reached no script begins; those begun go on to their end, retries
    // included, since only their last attempt says whether their tests failed.
    void StopBeginning()
    {
        m_stopping = true;
        m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                       [this](const Pending& pending) { return m_scripts[pending.script].attempts == 0; }),
                        m_pending.end());
    }

    void ReportNotBegun()
    {
        const QString reason = m_stopReason.isEmpty() ? m_failureLimit.Reason() : m_stopReason;
        int notBegun = 0;
        for (std::size_t index = 0; index < m_scripts.size(); ++index) {
            const Script& script = m_scripts[index];
            if (script.done)
                continue;
            ++notBegun;
            m_events.ScriptEnds(static_cast<int>(index), NotRun(script.source, "not run: " + reason), true);
        }
        if (notBegun > 0)
            m_events.RunStopped(NotRunSummary(reason, notBegun));
    }

    // A worker that cannot start while its kind's scene is not yet known to open, or before any
    // script has begun, stops the run (the run's start failure). A later one, started in place
    // of a worker that ended, leaves the run what it has: the scripts running go on to their end
    // without retries, a script waiting for its retry ends with its last attempt, no other
    // script begins, and the run fails naming the cause.
    void WorkerCannotStart(int kind, const QString& failure)
    {
        if (!m_begunAny || !m_kinds[kind].sceneChecked) {
            if (m_startFailure.isEmpty())
                m_startFailure = failure;
            return;
        }
        if (m_startsFailed)
            return;
        m_startsFailed = true;
        m_workerFailed = true;
        if (!m_stopping)
            m_stopReason = QStringLiteral("a worker could not start (%1)").arg(failure);
        m_events.Problem(QStringLiteral("kova-script: ") + failure);
        for (const Pending& pending : m_pending) {
            Script& script = m_scripts[pending.script];
            if (script.attempts == 0)
                continue;
            // The attempt that counts, told again: the reporters dropped it when it was to be
            // retried.
            m_events.ScriptBegins(pending.script, script.source.name, script.attempts);
            for (const TestResult& test : script.lastAttempt.tests)
                m_events.TestEnds(pending.script,
                                  {test, script.attempts, IsScriptsOwnTest(script.source.name, test.name)});
            m_failureLimit.Count(script.lastAttempt.tests);
            script.done = true;
            m_events.ScriptEnds(pending.script, script.lastAttempt, true);
        }
        m_pending.clear();
        m_stopping = true;
    }

    QStringList WorkerArguments(const Worker& worker) const
    {
        // A worker reads the same options (the scene, the plug-ins, the frame size and whatever
        // else concerns running a script); the scripts themselves come over the pipe. The root
        // comes last, resolved, as no worker sees all the scripts it was resolved from.
        QStringList arguments{QStringLiteral("--worker")};
        if (worker.checksScene)
            arguments << QStringLiteral("--worker-checks-scene");
        else if (worker.opensScene)
            arguments << QStringLiteral("--worker-opens-scene");
        return arguments + m_kinds[worker.kind].settings.optionArguments +
               QStringList{QStringLiteral("--root=") + m_options.root};
    }

    // The kind of worker to start next: that of the first script waiting whose kind has fewer
    // workers free for it (starting, or ready and idle) than scripts waiting; -1 when none.
    int KindToStart() const
    {
        std::vector<int> waiting(m_kinds.size(), 0);
        for (const Pending& pending : m_pending)
            ++waiting[m_scripts[pending.script].kind];
        std::vector<int> free(m_kinds.size(), 0);
        for (const std::unique_ptr<Worker>& worker : m_workers)
            free[worker->kind] += !worker->retiring && worker->job < 0 ? 1 : 0;
        // The workers of a kind start together, each opening the scene for its first script;
        // none takes a script before the first has opened it (Dispatch), so that a scene that
        // does not open stops the run before any script ran.
        for (const Pending& pending : m_pending) {
            const int kind = m_scripts[pending.script].kind;
            if (free[kind] < waiting[kind])
                return kind;
        }
        return -1;
    }

    void StartWorkersAsNeeded()
    {
        if (m_startsFailed)
            return;
        int live = 0;
        for (const std::unique_ptr<Worker>& worker : m_workers)
            live += worker->retiring ? 0 : 1;
        while (live < m_workerCount) {
            const int kind = KindToStart();
            if (kind < 0)
                return;
            auto worker = std::make_unique<Worker>();
            worker->kind = kind;
            worker->checksScene = !m_kinds[kind].startedAny;
            worker->opensScene = !m_kinds[kind].sceneChecked;
            worker->slot = FreeSlot();
            // The renderer (Mesa's llvmpipe) would start a drawing thread per core in each
            // process, however many workers share the cores.
            const std::vector<std::string> environment{
                "LP_NUM_THREADS=" +
                std::to_string(RendererThreads(Kova::CoreCount(), m_workerCount, worker->slot,
                                               m_requestedRendererThreads ? m_requestedRendererThreads->c_str()
                                                                          : nullptr))};
            QString error;
            if (!worker->Start(WorkerArguments(*worker), environment, error)) {
                WorkerCannotStart(kind, QStringLiteral("cannot start a worker: %1").arg(error));
                return;
            }
            m_kinds[kind].startedAny = true;
            m_workers.push_back(std::move(worker));
            ++live;
        }
    }

    // The lowest share of the cores that no live worker holds (a retiring one is idle).
    int FreeSlot() const
    {
        for (int slot = 0;; ++slot) {
            const bool taken = std::any_of(m_workers.begin(), m_workers.end(), [slot](const std::unique_ptr<Worker>& worker) {
                return !worker->retiring && worker->slot == slot;
            });
            if (!taken)
                return slot;
        }
    }

    // A failure of the worker's start, naming its project when the run has projects.
    QString OfItsProject(const Worker& worker, const QString& failure) const
    {
        const QString& project = m_kinds[worker.kind].settings.name;
        return project.isEmpty() ? failure : QStringLiteral("project '%1': %2").arg(project, failure);
    }

    // Whether the worker may run the script waiting: one of its kind, and a retry or a repeated
    // run only as its first.
    bool Takes(const Worker& worker, const Pending& pending) const
    {
        return m_scripts[pending.script].kind == worker.kind && (!pending.needsFreshWorker || worker.scriptsRun == 0);
    }

    void Dispatch()
    {
        for (const std::unique_ptr<Worker>& worker : m_workers) {
            if (!worker->ready || worker->retiring || worker->job >= 0 || !m_kinds[worker->kind].sceneChecked)
                continue;
            const auto next = std::find_if(m_pending.begin(), m_pending.end(),
                                           [this, &worker](const Pending& pending) { return Takes(*worker, pending); });
            if (next == m_pending.end())
                continue;
            const int index = next->script;
            m_pending.erase(next);
            Script& script = m_scripts[index];
            ++script.attempts;
            script.current = Attempt{};
            script.current.start = Clock::now();
            worker->job = index;
            worker->since = worker->lastSample = script.current.start;
            ++worker->scriptsRun;
            m_begunAny = true;
            m_events.ScriptBegins(index, script.source.name, script.attempts);
            const Message run{MessageType::Run,
                              {std::to_string(index), ArgumentBytes(script.source.name).toStdString(),
                               ArgumentBytes(script.source.path).toStdString(),
                               script.source.code.toStdString()}};
            worker->Send(run);
        }
    }

    // Workers with nothing left to do (no script waits that they could take) are asked to exit,
    // making room for fresh ones or those of another kind; their exit status is still watched.
    void RetireIdleWorkers()
    {
        for (const std::unique_ptr<Worker>& worker : m_workers) {
            if (!worker->ready || worker->job >= 0 || worker->retiring)
                continue;
            const bool waiting = std::any_of(m_pending.begin(), m_pending.end(),
                                             [this, &worker](const Pending& pending) { return Takes(*worker, pending); });
            if (!waiting)
                worker->Retire();
        }
    }

    void EndAllWorkers()
    {
        for (const std::unique_ptr<Worker>& worker : m_workers) {
            worker->Kill();
            worker->Finish(0);
        }
        m_workers.clear();
    }

    void WaitAndRead()
    {
        std::vector<pollfd> descriptors;
        descriptors.push_back({InterruptSignals::WakeDescriptor(), POLLIN, 0});
        for (const std::unique_ptr<Worker>& worker : m_workers)
            descriptors.push_back({worker->MessageDescriptor(), POLLIN, 0});
        const int ready = poll(descriptors.data(), descriptors.size(), SampleMilliseconds);
        if (ready <= 0)
            return;
        std::vector<Worker*> readable;
        for (std::size_t index = 1; index < descriptors.size(); ++index)
            if (descriptors[index].revents != 0)
                readable.push_back(m_workers[index - 1].get());
        for (Worker* worker : readable)
            ReadFrom(*worker);
    }

    bool ReadAvailable(Worker& worker)
    {
        return worker.ReadAvailable([this, &worker](const Message& message) { Handle(worker, message); });
    }

    void ReadFrom(Worker& worker)
    {
        if (ReadAvailable(worker))
            return;
        if (worker.Broken())
            EndWorker(worker, QStringLiteral("the worker sent a message kova-script cannot read"),
                      QStringLiteral("crash"));
        else
            WorkerEnded(worker, QString(), QString(), DyingSeconds);
    }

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
            if (worker.ResidentKilobytes() > m_kinds[worker.kind].memoryLimitMegabytes * 1024) {
                worker.lastSample = Clock::time_point{};
                return;
            }
            worker.ready = true;
            if (worker.checksScene)
                m_kinds[worker.kind].sceneChecked = true;
            return;
        case MessageType::StartFailed:
            WorkerCannotStart(worker.kind, OfItsProject(worker, message.Text(0)));
            return;
        default:
            break;
        }
        if (worker.job < 0)
            return;
        const int index = worker.job;
        Script& script = m_scripts[index];
        Attempt& attempt = script.current;
        switch (message.type) {
        case MessageType::Output:
            m_events.Output(index, message.fields.empty() ? std::string() : message.fields[0]);
            break;
        case MessageType::ErrorLine:
            m_events.ErrorLine(index, message.fields.empty() ? std::string() : message.fields[0]);
            break;
        case MessageType::TestBegin:
            attempt.open.push_back({RepeatedName(message.Utf16Text(0), script.source.repeat), Clock::now()});
            m_events.TestBegins(index, attempt.open.back().name);
            break;
        case MessageType::TestEnd: {
            std::size_t field = 0;
            TestEnd end;
            end.result = TestAt(message, field);
            end.result.name = RepeatedName(end.result.name, script.source.repeat);
            end.ofScript = field < message.fields.size() && message.fields[field] == "1";
            end.attempt = script.attempts;
            if (!end.ofScript) {
                if (!attempt.open.empty())
                    attempt.open.pop_back();
                attempt.ended.push_back(end.result);
            }
            const auto earlier = script.earlierFailures.find(end.result.name);
            if (end.result.passed && earlier != script.earlierFailures.end())
                end.result.earlierFailures = earlier->second;
            m_events.TestEnds(index, end);
            break;
        }
        case MessageType::Snapshot: {
            const QString test = attempt.open.empty() ? RepeatedName(script.source.name, script.source.repeat)
                                                      : attempt.open.back().name;
            Kova::Snapshot::SnapshotOutcome outcome;
            try {
                const QJsonDocument document = QJsonDocument::fromJson(
                    message.fields.empty() ? QByteArray() : QByteArray::fromStdString(message.fields[0]));
                if (!document.isObject())
                    throw std::runtime_error("not a JSON object");
                outcome = Kova::Snapshot::OutcomeFromJson(document.object());
            } catch (const std::exception& error) {
                m_events.Problem(QStringLiteral("kova-script: a worker sent a snapshot outcome that cannot be read: %1")
                                     .arg(QString::fromUtf8(error.what())));
                m_workerFailed = true;
                break;
            }
            m_events.Snapshot(index, test, outcome);
            break;
        }
        case MessageType::Result: {
            ScriptResult result = ResultOf(message);
            for (TestResult& test : result.tests)
                test.name = RepeatedName(test.name, script.source.repeat);
            AttemptEnded(index, std::move(result.tests), result.seconds, &worker);
            break;
        }
        default:
            break;
        }
    }

    // Ends a worker that is still running (time or memory limit, a broken pipe).
    void EndWorker(Worker& worker, const QString& cause, const QString& type)
    {
        // What the worker wrote before it was stopped is still its script's output; and a
        // result (or readiness) that came in meanwhile stands.
        const int job = worker.job;
        const bool wasReady = worker.ready;
        const bool wasRetiring = worker.retiring;
        worker.ReadWhatIsLeft([this, &worker](const Message& message) { Handle(worker, message); });
        worker.Kill();
        const bool finishedMeanwhile =
            !wasRetiring && ((job >= 0 && worker.job != job) || (job < 0 && !wasReady && worker.ready));
        if (finishedMeanwhile)
            worker.retiring = true;
        WorkerEnded(worker, finishedMeanwhile ? QString() : cause, type, DyingSeconds, finishedMeanwhile);
    }

    void WorkerEnded(Worker& ended, const QString& givenCause, const QString& givenType, double graceSeconds,
                     bool expected = false)
    {
        const int status = ended.Finish(graceSeconds);
        const QString cause = !givenCause.isEmpty() ? givenCause : DescribeWorkerEnd(status);
        const QString type = !givenType.isEmpty() ? givenType : (WIFSIGNALED(status) ? QStringLiteral("crash")
                                                                                       : QStringLiteral("exit"));
        // Taken out of the list first: what follows may start a replacement.
        std::unique_ptr<Worker> worker;
        for (auto it = m_workers.begin(); it != m_workers.end(); ++it) {
            if (it->get() == &ended) {
                worker = std::move(*it);
                m_workers.erase(it);
                break;
            }
        }
        // A Ctrl-C reaches the whole process group; a worker it ended is part of the interrupt.
        if (!worker || InterruptSignals::Received() != 0)
            return;
        if (worker->retiring) {
            if (!expected && (!givenCause.isEmpty() || !Kova::EndedCleanly(status))) {
                m_events.Problem(QStringLiteral("kova-script: a worker failed after its last result: %1").arg(cause));
                m_workerFailed = true;
            }
        } else if (worker->job >= 0) {
            LoseScript(worker->job, cause, type);
        } else if (!worker->ready) {
            if (!m_startFailure.isEmpty())
                return;
            const ProjectRun& settings = m_kinds[worker->kind].settings;
            QString failure;
            if (type == QLatin1String("memory"))
                failure = QStringLiteral("a worker %1 before it ran any script").arg(cause);
            else if (!worker->pluginsLoaded)
                failure = QStringLiteral("cannot load the plug-ins: %1").arg(cause);
            else if (worker->checksScene)
                failure = settings.scene.isEmpty()
                              ? QStringLiteral("cannot load the built-in demo scene: %1").arg(cause)
                              : QStringLiteral("cannot load scene '%1': %2").arg(settings.scene, cause);
            else
                failure = QStringLiteral("a worker failed to start: %1").arg(cause);
            WorkerCannotStart(worker->kind, OfItsProject(*worker, failure));
        } else {
            m_events.Problem(QStringLiteral("kova-script: a worker failed between scripts: %1").arg(cause));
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
        TestEnd lost;
        lost.attempt = script.attempts;
        lost.result.name =
            attempt.open.empty() ? RepeatedName(script.source.name, script.source.repeat) : attempt.open.back().name;
        lost.result.passed = false;
        lost.result.message = cause;
        lost.result.seconds = SecondsBetween(attempt.open.empty() ? attempt.start : attempt.open.back().start, now);
        lost.result.errorType = type;
        std::vector<TestResult> tests = attempt.ended;
        tests.push_back(lost.result);
        m_events.TestEnds(index, lost);
        AttemptEnded(index, std::move(tests), SecondsBetween(attempt.start, now), nullptr);
    }

    void AttemptEnded(int index, std::vector<TestResult> tests, double seconds, Worker* worker)
    {
        Script& script = m_scripts[index];
        const bool failed = std::any_of(tests.begin(), tests.end(), [](const TestResult& test) { return Failed(test); });
        // A retry needs a fresh worker, which cannot be had once one could not start.
        const bool again = failed && script.attempts < m_kinds[script.kind].maxAttempts && !m_startsFailed;
        if (again) {
            script.lastAttempt = ScriptResult{script.source.name, tests, seconds};
            for (const TestResult& test : tests)
                if (Failed(test))
                    script.earlierFailures[test.name].push_back(
                        {test.message, test.errorType.isEmpty() ? QStringLiteral("failure") : test.errorType});
            script.current = Attempt{};
            m_pending.push_front({index, true});
            // The retry starts from a clean process, and so does the next script of this one.
            if (worker)
                worker->Retire();
        } else {
            for (TestResult& test : tests) {
                const auto earlier = script.earlierFailures.find(test.name);
                if (test.passed && earlier != script.earlierFailures.end())
                    test.earlierFailures = earlier->second;
            }
            // An earlier attempt that failed outside any test (a crash before the first one) and
            // a last one that passed: the script's own case is flaky, not forgotten.
            for (const auto& [name, failures] : script.earlierFailures) {
                const bool found = std::any_of(tests.begin(), tests.end(),
                                               [&name = name](const TestResult& test) { return test.name == name; });
                if (found || !IsScriptsOwnTest(script.source.name, name) || failed)
                    continue;
                TestResult own(name, true, QString(), 0);
                own.earlierFailures = failures;
                tests.push_back(own);
                m_events.TestEnds(index, {own, script.attempts, true});
            }
            m_failureLimit.Count(tests);
            script.done = true;
            if (worker) {
                worker->job = -1;
                if (script.source.repeat > 0)
                    worker->Retire();
            }
        }
        m_events.ScriptEnds(index, {script.source.name, std::move(tests), seconds}, !again);
        if (!again && !m_stopping && m_failureLimit.Reached())
            StopBeginning();
    }

    void CheckLimits()
    {
        const Clock::time_point now = Clock::now();
        std::vector<std::pair<Worker*, QString>> overdue;
        std::vector<std::pair<Worker*, QString>> oversized;
        for (const std::unique_ptr<Worker>& worker : m_workers) {
            const double seconds = SecondsBetween(worker->since, now);
            if (worker->retiring) {
                if (seconds > RetireSeconds)
                    overdue.push_back({worker.get(), QStringLiteral("it did not exit within %1 s").arg(RetireSeconds)});
                continue;
            }
            if (worker->ready && worker->job < 0)
                continue;
            const Kind& kind = m_kinds[worker->kind];
            if (kind.settings.timeoutSeconds > 0 && seconds > kind.settings.timeoutSeconds) {
                overdue.push_back(
                    {worker.get(), QStringLiteral("timed out after %1 s").arg(kind.settings.timeoutSeconds)});
                continue;
            }
            if (now - worker->lastSample < std::chrono::milliseconds(SampleMilliseconds))
                continue;
            worker->lastSample = now;
            const long long kilobytes = worker->ResidentKilobytes();
            if (kilobytes > kind.memoryLimitMegabytes * 1024)
                oversized.push_back(
                    {worker.get(), QStringLiteral("used more than %1 MB of memory (%2)")
                                       .arg(kind.memoryLimitMegabytes)
                                       .arg(kind.memoryLimitSource)});
        }
        for (const auto& [worker, cause] : overdue)
            EndWorker(*worker, cause, QStringLiteral("timeout"));
        for (const auto& [worker, cause] : oversized)
            EndWorker(*worker, cause, QStringLiteral("memory"));
    }

    // What finished stands; the scripts that did not finish are reported as skipped.
    CoordinatedRun Interrupted(int signal)
    {
        EndAllWorkers();
        m_events.RunInterrupted(signal);
        for (std::size_t index = 0; index < m_scripts.size(); ++index) {
            const Script& script = m_scripts[index];
            if (script.done)
                continue;
            m_events.ScriptEnds(static_cast<int>(index),
                                NotRun(script.source, script.attempts > 0
                                                          ? QStringLiteral("interrupted while it ran")
                                                          : QStringLiteral("not run: the run was interrupted")),
                                true);
        }
        m_events.RunEnds();
        return {128 + signal, QString()};
    }

    const Options& m_options;
    RunReporter& m_events;
    std::vector<Script> m_scripts;
    std::deque<Pending> m_pending;
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::vector<Kind> m_kinds;
    int m_maxAttempts = 1;                  // the most any script has
    int m_workerCount = 1;
    std::optional<std::string> m_requestedRendererThreads;
    bool m_workerFailed = false;
    FailureLimit m_failureLimit;
    bool m_stopping = false;
    QString m_startFailure;
    bool m_begunAny = false;     // a script was given to a worker
    bool m_startsFailed = false;  // a worker could not start after that
    QString m_stopReason;         // why the scripts left are not run, when it is not the limit
};

} // namespace

std::vector<ScriptSource> ShardOf(const Options& options)
{
    std::vector<ScriptSource> shard;
    for (std::size_t index = 0; index < options.scripts.size(); ++index)
        if (static_cast<int>(index % options.shardCount) == options.shardIndex - 1)
            shard.push_back(options.scripts[index]);
    return shard;
}

std::vector<ScriptSource> Repeated(const std::vector<ScriptSource>& scripts, int repeatEach)
{
    if (repeatEach <= 1)
        return scripts;
    std::vector<ScriptSource> runs;
    for (const ScriptSource& script : scripts)
        for (int repeat = 1; repeat <= repeatEach; ++repeat) {
            runs.push_back(script);
            runs.back().repeat = repeat;
        }
    return runs;
}

CoordinatedRun RunCoordinated(const Options& options, const std::vector<ScriptSource>& scripts, RunReporter& events)
{
    if (scripts.empty()) {
        int attempts = 1 + options.retries;
        for (const ProjectRun& project : options.projectRuns)
            attempts = std::max(attempts, 1 + project.retries);
        events.RunBegins({0, 0, attempts, options.shardIndex, options.shardCount});
        events.RunEnds();
        return {};
    }
    Coordinator coordinator(options, scripts, events);
    return coordinator.Run();
}

} // namespace KovaScript
