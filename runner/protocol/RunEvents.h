#pragma once
// One stream of results events, from whichever process ran the scripts to the reporters that show
// and keep them (terminal output, JUnit, the HTML report, the snapshot files).
//
// The coordinator emits each event as it learns of it from a worker; the in-process path emits the
// same events as its scripts run. Scripts are named by their index in the run. A script may be
// run more than once (retries): each attempt begins with ScriptBegins, and ends with ScriptEnds,
// whose `counts` is false for an attempt that will be run again, so that what it showed can be
// dropped.
//
//   class Dots : public RunReporter {
//       void TestEnds(int, const TestEnd& end) override { WriteOut(end.result.passed ? "." : "F"); }
//   };

#include "TestResults.h"

#include "snapshot/RunResults.h"
#include "snapshot/SnapshotCheck.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace KovaScript {

// What a snapshot check of a test left for the HTML report.
struct TestAttachment {
    QString test;
    Kova::Snapshot::Attachment attachment;
};

struct RunBegin {
    int scripts = 0;
    int workers = 1;         // 1 for the in-process path
    int maxAttempts = 1;     // 1 + --retries
    int shardIndex = 1;      // the run is the shardIndex-th of shardCount parts of the suite
    int shardCount = 1;
};

struct TestEnd {
    TestResult result;       // a passed test's earlierFailures are those of the attempts before
    int attempt = 1;
    // The script's own test case (a script without test() calls, or an error outside any test):
    // shown only when it failed.
    bool ofScript = false;
};

class RunReporter {
public:
    virtual ~RunReporter() = default;

    virtual void RunBegins(const RunBegin&) {}
    virtual void ScriptBegins(int /*script*/, const QString& /*name*/, int /*attempt*/) {}
    virtual void TestBegins(int /*script*/, const QString& /*test*/) {}
    // What the script printed: text for standard output, and lines for standard error.
    virtual void Output(int /*script*/, const std::string& /*text*/) {}
    virtual void ErrorLine(int /*script*/, const std::string& /*line*/) {}
    // What a snapshot check found; its files are not written yet.
    virtual void Snapshot(int /*script*/, const QString& /*test*/, const Kova::Snapshot::SnapshotOutcome&) {}
    // A snapshot's files were written: the baselines it updated and what the report shows of it.
    virtual void SnapshotKept(int /*script*/, const QString& /*test*/, const std::vector<std::string>& /*updated*/,
                              const std::optional<Kova::Snapshot::Attachment>& /*attachment*/)
    {
    }
    virtual void TestEnds(int /*script*/, const TestEnd&) {}
    virtual void ScriptEnds(int /*script*/, const ScriptResult& /*result*/, bool /*counts*/) {}
    // A line about the run itself rather than a script (a worker that failed between scripts, a
    // file that could not be written), for standard error.
    virtual void Problem(const QString& /*line*/) {}
    virtual void RunInterrupted(int /*signal*/) {}
    // The run started no further script once -x or --max-failures was reached: the closing line
    // that says so ("stopped after 1 failure (--max-failures 1): 2 scripts not run"). Comes after
    // the last ScriptEnds, before RunEnds.
    virtual void RunStopped(const QString& /*summary*/) {}
    // After the last script; the results files are written here.
    virtual void RunEnds() {}
};

// Hands every event to each reporter in turn, in the order they were added.
class ReporterList : public RunReporter {
public:
    void Add(RunReporter& reporter) { m_reporters.push_back(&reporter); }

    void RunBegins(const RunBegin& begin) override { Each(&RunReporter::RunBegins, begin); }
    void ScriptBegins(int script, const QString& name, int attempt) override
    {
        Each(&RunReporter::ScriptBegins, script, name, attempt);
    }
    void TestBegins(int script, const QString& test) override { Each(&RunReporter::TestBegins, script, test); }
    void Output(int script, const std::string& text) override { Each(&RunReporter::Output, script, text); }
    void ErrorLine(int script, const std::string& line) override { Each(&RunReporter::ErrorLine, script, line); }
    void Snapshot(int script, const QString& test, const Kova::Snapshot::SnapshotOutcome& outcome) override
    {
        Each(&RunReporter::Snapshot, script, test, outcome);
    }
    void SnapshotKept(int script, const QString& test, const std::vector<std::string>& updated,
                      const std::optional<Kova::Snapshot::Attachment>& attachment) override
    {
        Each(&RunReporter::SnapshotKept, script, test, updated, attachment);
    }
    void TestEnds(int script, const TestEnd& end) override { Each(&RunReporter::TestEnds, script, end); }
    void ScriptEnds(int script, const ScriptResult& result, bool counts) override
    {
        Each(&RunReporter::ScriptEnds, script, result, counts);
    }
    void Problem(const QString& line) override { Each(&RunReporter::Problem, line); }
    void RunInterrupted(int signal) override { Each(&RunReporter::RunInterrupted, signal); }
    void RunStopped(const QString& summary) override { Each(&RunReporter::RunStopped, summary); }
    // Every reporter ends, also after one that failed to write its file: what each could not
    // write is kept, in order, for EndFailures.
    void RunEnds() override
    {
        for (RunReporter* reporter : m_reporters) {
            try {
                reporter->RunEnds();
            } catch (const std::exception& error) {
                m_endFailures.push_back(error.what());
            }
        }
    }
    const std::vector<std::string>& EndFailures() const { return m_endFailures; }

private:
    template <typename Event, typename... Arguments>
    void Each(Event event, const Arguments&... arguments)
    {
        for (RunReporter* reporter : m_reporters)
            (reporter->*event)(arguments...);
    }

    std::vector<RunReporter*> m_reporters;
    std::vector<std::string> m_endFailures;
};

} // namespace KovaScript
