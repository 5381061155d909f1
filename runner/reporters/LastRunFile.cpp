/*
 * Remembers which tests failed in a run and works out from that what to run again. LastRunReporter
 * collects the failures as scripts end and writes them as JSON when the run ends. In a later run
 * ReadLastRun loads that file through ParseLastRun, and RerunOf turns its entries into scripts and
 * test titles. LastRunJson and ParseLastRun have to agree on the format: a null test stands for
 * the script itself.
 */
#include "LastRunFile.h"

#include "Fatal.h"

#include "common/AtomicFile.h"
#include "common/RegularFile.h"

#include "snapshot/OutputFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <stdexcept>

namespace KovaScript {

const char* const kLastRunFileName = ".last-run.json";

QString LastRunPath(const QString& outputFolder)
{
    return outputFolder + QLatin1Char('/') + QString::fromLatin1(kLastRunFileName);
}

QByteArray LastRunJson(const LastRun& run)
{
    QJsonArray failed;
    // Null rather than an empty string marks a failure of the script itself, so a test whose name
    // is empty remains distinct.
    for (const FailedTest& test : run.failedTests)
        failed.append(QJsonObject{{"script", test.script}, {"test", test.ofScript ? QJsonValue() : QJsonValue(test.test)}});
    return QJsonDocument(QJsonObject{{"status", run.status}, {"failedTests", failed}}).toJson(QJsonDocument::Indented);
}

// Checks the shape of each entry it reads and throws runtime_error naming the first that does not
// fit, such as failedTests[2]. ReadLastRun adds the file's path to that.
LastRun ParseLastRun(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error(QStringLiteral("not JSON: %1 at byte %2")
                                     .arg(error.errorString())
                                     .arg(error.offset)
                                     .toStdString());
    if (!document.isObject())
        throw std::runtime_error("not a JSON object");
    const QJsonObject object = document.object();
    LastRun run;
    const QJsonValue status = object.value(QStringLiteral("status"));
    // A missing status, or one that is not a string, becomes an empty string here and is refused
    // by the check below.
    run.status = status.toString();
    if (run.status != QLatin1String("passed") && run.status != QLatin1String("failed") &&
        run.status != QLatin1String("interrupted"))
        throw std::runtime_error("\"status\" is not \"passed\", \"failed\" or \"interrupted\"");
    const QJsonValue failed = object.value(QStringLiteral("failedTests"));
    if (!failed.isArray())
        throw std::runtime_error("\"failedTests\" is not an array");
    const QJsonArray tests = failed.toArray();
    for (int index = 0; index < tests.size(); ++index) {
        const QString where = QStringLiteral("failedTests[%1]").arg(index);
        if (!tests[index].isObject())
            throw std::runtime_error((where + " is not an object").toStdString());
        const QJsonObject entry = tests[index].toObject();
        const QJsonValue script = entry.value(QStringLiteral("script"));
        const QJsonValue test = entry.value(QStringLiteral("test"));
        if (!script.isString() || script.toString().isEmpty())
            throw std::runtime_error((where + ".script is not a script's name").toStdString());
        // A missing key is undefined, not null, so an entry without a test is refused rather than
        // taken for a whole script.
        if (!test.isString() && !test.isNull())
            throw std::runtime_error((where + ".test is neither a test's name nor null").toStdString());
        // The entry {"script": "a.js", "test": null} becomes a.js with an empty test name and
        // ofScript set.
        run.failedTests.push_back({script.toString(), test.toString(), test.isNull()});
    }
    return run;
}

bool ReadLastRun(const QString& outputFolder, LastRun& run)
{
    const QString path = LastRunPath(outputFolder);
    // A link to nowhere does not count as existing, so it is asked for separately. It then goes on
    // to the read below instead of passing for a first run without a file.
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
        return false;
    std::string bytes;
    std::string error;
    if (!Kova::ReadRegularFile(QFile::encodeName(path).toStdString(), bytes, &error))
        throw Fatal(QStringLiteral("cannot read the last-run file '%1': %2")
                        .arg(path, QString::fromLocal8Bit(error.c_str()))
                        .toStdString());
    try {
        run = ParseLastRun(QByteArray::fromStdString(bytes));
    } catch (const std::runtime_error& cause) {
        throw Fatal(QStringLiteral("the last-run file '%1' is not valid: %2 (remove it, or run without --last-failed)")
                        .arg(path, QString::fromUtf8(cause.what()))
                        .toStdString());
    }
    return true;
}

// Scripts given by the caller are narrowed down to those with failures; with none given, the list
// is made from the failures themselves. The titles then say which tests of those scripts to run.
Rerun RerunOf(const LastRun& last, const std::vector<ScriptSource>& given, const std::vector<QString>& projects)
{
    Rerun rerun;
    std::vector<ScriptSource> candidates = given;
    if (given.empty()) {
        for (const FailedTest& test : last.failedTests) {
            // A script with several failed tests is taken up once, whether it became a candidate
            // or is already noted as having no file.
            const bool listed = std::any_of(candidates.begin(), candidates.end(),
                                            [&test](const ScriptSource& script) { return script.name == test.script; });
            if (listed || rerun.withoutFile.contains(test.script))
                continue;
            ScriptSource script{test.script, test.script, QString()};
            for (std::size_t project = 0; project < projects.size(); ++project) {
                // With a project named web, "[web] a.js" gives the path a.js and the index of web.
                // The script's name keeps its prefix, as the failures are matched by it below.
                const QString prefix = QStringLiteral("[%1] ").arg(projects[project]);
                if (test.script.startsWith(prefix)) {
                    script.path = test.script.mid(prefix.size());
                    script.project = static_cast<int>(project);
                }
            }
            // A script of a project this run does not run is not run again.
            if (!projects.empty() && script.project < 0)
                continue;
            // Code that came from no file cannot be found again by its name, so it is reported to
            // the caller instead of being run.
            if (NamesAFile(script.path))
                candidates.push_back(script);
            else
                rerun.withoutFile << test.script;
        }
    }
    for (const ScriptSource& script : candidates) {
        std::vector<QString> titles;
        bool whole = false;
        for (const FailedTest& test : last.failedTests) {
            if (test.script != script.name)
                continue;
            // One failure of the script itself is enough to run all of it, and the single titles
            // are then not used.
            whole = whole || test.ofScript;
            if (!test.ofScript)
                titles.push_back(script.name + QStringLiteral(" ") + QChar(0x203A) + QStringLiteral(" ") + test.test);
        }
        // A given script without a recorded failure is left out.
        if (!whole && titles.empty())
            continue;
        rerun.scripts.push_back(script);
        // A whole script is named by its bare name and counts as one test, as the number in it is
        // not recorded. Otherwise two failed tests in a.js add two titles and 2 to the count.
        if (whole) {
            rerun.titles.push_back(script.name);
            ++rerun.tests;
        } else {
            rerun.titles.insert(rerun.titles.end(), titles.begin(), titles.end());
            rerun.tests += static_cast<int>(titles.size());
        }
    }
    return rerun;
}

void LastRunReporter::ScriptEnds(int, const ScriptResult& result, bool counts)
{
    if (!counts)
        return;
    for (const TestResult& test : result.tests) {
        // A test that passed on a retry has passed set, so it is not recorded as failed.
        if (test.passed || test.skipped)
            continue;
        const bool ofScript = IsScriptsOwnTest(result.name, test.name);
        // Repeats of a test share one name after this, and the set below keeps them to a single
        // entry.
        const QString name = ofScript ? QString() : WithoutRepeat(test.name);
        // The script's own failure has an empty name, so it enters the set under a line feed,
        // apart from a test whose name is empty.
        if (m_seen.insert({result.name, ofScript ? QStringLiteral("\n") : name}).second)
            m_failed.push_back({result.name, name, ofScript});
    }
}

void LastRunReporter::Problem(const QString&)
{
    m_problem = true;
}

void LastRunReporter::RunInterrupted(int)
{
    m_interrupted = true;
}

void LastRunReporter::RunEnds()
{
    LastRun run;
    // An interrupt outweighs failures, though those found before it are still listed. A problem
    // alone makes the run failed, with an empty list.
    run.status = m_interrupted                         ? QStringLiteral("interrupted")
                 : !m_failed.empty() || m_problem ? QStringLiteral("failed")
                                                       : QStringLiteral("passed");
    run.failedTests = m_failed;
    const QString path = LastRunPath(m_outputFolder);
    // A passing run leaves no results folder behind where there was none: no file says as much.
    if (run.status == QLatin1String("passed") && !QFileInfo(path).exists())
        return;
    QString cause;
    try {
        // The folder is marked before the file is written into it. This call reports by exception
        // and the write by its return value, and both end up in cause.
        Kova::Snapshot::MarkOutputFolder(QFile::encodeName(m_outputFolder).toStdString());
        std::string error;
        if (!Kova::WriteFileAtomically(QFile::encodeName(path).toStdString(), LastRunJson(run).toStdString(), &error))
            cause = QString::fromLocal8Bit(error.c_str());
    } catch (const std::runtime_error& error) {
        cause = QString::fromUtf8(error.what());
    }
    // Thrown outside the try block, so that either kind of failure gives the same message with the
    // path.
    if (!cause.isEmpty())
        throw Fatal(QStringLiteral("cannot write the last-run file '%1': %2").arg(path, cause).toStdString());
}

} // namespace KovaScript
