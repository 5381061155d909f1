#pragma once
// The last-run file, OUTPUT/.last-run.json (OUTPUT: --output): how the run ended and the tests
// that failed in it, for the next run's --last-failed.
//
//   {"status": "failed",
//    "failedTests": [{"script": "checks/a.js", "test": "counts"}, {"script": "b.js", "test": null}]}
//
// status is "passed", "failed" or "interrupted"; a test of null is the script's own test case (an
// error outside its tests, or a script without tests), which --last-failed runs whole. Scripts
// are named as results name them (the path as given); a test of a --repeat-each run is named
// without its repetition, once however many runs it failed in.
//
// The file is written at the end of every run that has a failure to record, and of a passing run
// that replaces an earlier file: with no file, nothing failed. It is written atomically, and the
// clearing of the output folder at the start of a run keeps it, so that the run can read it first.

#include "Options.h"
#include "RunEvents.h"

#include <QByteArray>
#include <QString>

#include <set>
#include <utility>
#include <vector>

namespace KovaScript {

struct FailedTest {
    QString script;
    QString test;           // empty for the script's own test case
    bool ofScript = false;

    bool operator==(const FailedTest& other) const
    {
        return script == other.script && test == other.test && ofScript == other.ofScript;
    }
};

struct LastRun {
    QString status;         // "passed", "failed" or "interrupted"
    std::vector<FailedTest> failedTests;
};

// ".last-run.json", and its path in an output folder.
extern const char* const kLastRunFileName;
QString LastRunPath(const QString& outputFolder);

QByteArray LastRunJson(const LastRun& run);
// Throws std::runtime_error saying what is wrong when the bytes are not a last-run file.
LastRun ParseLastRun(const QByteArray& bytes);
// Reads the file of an output folder; answers false when there is none. Throws Fatal naming the
// file and the cause when it cannot be read or is not a last-run file.
bool ReadLastRun(const QString& outputFolder, LastRun& run);

// What --last-failed runs of a last run: the scripts given that hold a failed test, in the order
// given, or with none given, the scripts the file names that are files, in its order (one named
// "[NAME] PATH" of a project this run runs, `projects`, is PATH in that project); and the titles
// of the tests to run in them ("SCRIPT › TEST", or the script's name alone for one that failed
// outside its tests, which runs whole). No scripts: none of them failed.
struct Rerun {
    std::vector<ScriptSource> scripts;
    std::vector<QString> titles;
    int tests = 0;              // failed tests to run again, a script run whole counting as one
    QStringList withoutFile;    // scripts of the file with no file to run (-e code)
};
Rerun RerunOf(const LastRun& last, const std::vector<ScriptSource>& given, const std::vector<QString>& projects = {});

class LastRunReporter : public RunReporter {
public:
    explicit LastRunReporter(QString outputFolder) : m_outputFolder(std::move(outputFolder)) {}

    void ScriptEnds(int script, const ScriptResult& result, bool counts) override;
    void Problem(const QString& line) override;
    void RunInterrupted(int signal) override;
    // Throws Fatal naming the file and the cause when it cannot be written, as the other
    // results files do.
    void RunEnds() override;

private:
    QString m_outputFolder;
    std::vector<FailedTest> m_failed;
    std::set<std::pair<QString, QString>> m_seen;
    bool m_problem = false;
    bool m_interrupted = false;
};

} // namespace KovaScript
