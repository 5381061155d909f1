// kova-script: runs test scripts against the reference viewer with the loaded plug-ins'
// commands. See HelpText (Options.cpp) for the command line.

#include "AcceptResults.h"
#include "ArgumentText.h"
#include "BlobReporter.h"
#include "Coordinator.h"
#include "Engine.h"
#include "Fatal.h"
#include "JUnitReport.h"
#include "LastFailed.h"
#include "LastRunFile.h"
#include "MergeReports.h"
#include "Options.h"
#include "Output.h"
#include "ReportStream.h"
#include "Reporters.h"
#include "ScriptRoot.h"
#include "TestListReporter.h"
#include "Versions.h"

#include "ZELCommandsInfra/CommandRuntime.h"

#include "common/RegularFile.h"

#include "snapshot/OutputFolder.h"
#include "snapshot/SnapshotCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <cstring>
#include <csignal>
#include <string>

namespace KovaScript {
namespace {

void ReadScripts(Options& options)
{
    for (ScriptSource& script : options.scripts) {
        if (script.path.isEmpty())
            continue;
        std::string bytes;
        std::string error;
        if (!Kova::ReadRegularFile(ArgumentBytes(script.path).toStdString(), bytes, &error))
            throw Fatal(QStringLiteral("cannot read script '%1': %2")
                            .arg(ShownArgument(script.path), QString::fromLocal8Bit(error.c_str()))
                            .toStdString());
        script.code = QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));
    }
}

// A folder the run will write into, checked before any script runs: it must be a folder this
// process can write, or one it can make.
void CheckFolder(const QString& folder, const QString& what)
{
    QFileInfo info(folder);
    QString cause;
    if (info.exists() && !info.isDir()) {
        cause = QStringLiteral("it is not a folder");
    } else if (info.exists()) {
        if (access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
            cause = QString::fromLocal8Bit(std::strerror(errno));
    } else {
        // The nearest folder that exists is where it would be made.
        QString parent = folder;
        do {
            parent = QFileInfo(parent).path();
        } while (!QFileInfo::exists(parent) && parent != QLatin1String(".") && parent != QLatin1String("/"));
        const QFileInfo parentInfo(parent);
        if (!parentInfo.isDir())
            cause = QStringLiteral("'%1' is not a folder").arg(parent);
        else if (access(QFile::encodeName(parent).constData(), W_OK | X_OK) != 0)
            cause = QStringLiteral("cannot make it in '%1': %2").arg(parent, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (!cause.isEmpty())
        throw Fatal(QStringLiteral("cannot write %1 in '%2': %3").arg(what, folder, cause).toStdString());
}

// Whether `path` is the folder or lies below it, by their absolute paths.
bool IsWithin(const QString& path, const QString& folder)
{
    const QString absolutePath = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString absoluteFolder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    return absolutePath == absoluteFolder || absolutePath.startsWith(absoluteFolder + QLatin1Char('/'));
}

// The output folder holds this run's results only: what earlier runs wrote there goes before
// the first script runs. A script there would go with it (and its baselines beside it), so
// that is refused first.
void ClearEarlierResults(const Options& options)
{
    for (const ScriptSource& script : options.scripts) {
        if (!script.path.isEmpty() && IsWithin(script.path, options.outputFolder))
            throw Fatal(QStringLiteral("script '%1' is inside the output folder '%2', which is cleared at the start "
                                       "of each run: choose another with --output")
                            .arg(script.path, options.outputFolder)
                            .toStdString());
    }
    std::vector<std::string> own;
    // The files this run writes at its end may be kept inside the output folder too (a CI job's
    // one artifact folder): they are results as well. The folder is marked now, so that the next
    // run clears them, and the folders they go in are made again after the clearing.
    QStringList files;
    if (!options.junitPath.isEmpty())
        files << options.junitPath;
    if (!options.blobPath.isEmpty())
        files << options.blobPath;
    for (const ReporterChoice& reporter : options.reporters)
        if (!reporter.path.isEmpty())
            files << reporter.path;
    QStringList folders;
    // The last run's file is read before the run (--last-failed) and replaced at its end.
    own.push_back(kLastRunFileName);
    if (!options.htmlFolder.isEmpty())
        folders << options.htmlFolder;
    for (const QString& file : files)
        folders << QFileInfo(file).absolutePath();
    bool within = false;
    for (const QString& folder : folders)
        within = within || IsWithin(folder, options.outputFolder);
    const QDir output(QFileInfo(options.outputFolder).absoluteFilePath());
    for (const QString& path : files + (options.htmlFolder.isEmpty() ? QStringList() : QStringList{options.htmlFolder}))
        if (IsWithin(path, options.outputFolder))
            own.push_back(QFile::encodeName(QDir::cleanPath(output.relativeFilePath(QFileInfo(path).absoluteFilePath())))
                              .toStdString());
    if (options.keepOtherResults) {
        // Only the results folders of this run's scripts, relative to the output folder.
        std::vector<std::string> scriptFolders;
        for (const ScriptSource& script : options.scripts)
            if (!script.path.isEmpty())
                // "./tests/part.js" without its "./"; a project's in its own folder.
                scriptFolders.push_back(
                    (script.project < 0 ? std::string()
                                        : QFile::encodeName(options.projectRuns[script.project].name).toStdString() + "/") +
                    Kova::Snapshot::ResultsFolder(".", QFile::encodeName(script.path).toStdString(),
                                                  QFile::encodeName(options.root).toStdString())
                        .substr(2));
        Kova::Snapshot::ClearScriptResults(options.outputFolder.toStdString(), scriptFolders);
    } else {
        Kova::Snapshot::ClearOutputFolder(options.outputFolder.toStdString(), own);
    }
    if (!within)
        return;
    Kova::Snapshot::MarkOutputFolder(options.outputFolder.toStdString());
    for (const QString& folder : folders)
        if (IsWithin(folder, options.outputFolder) && !QDir().mkpath(folder))
            throw Fatal(QStringLiteral("cannot make the folder '%1'").arg(folder).toStdString());
}

// Listens to a listing for a test.only.
class OnlyTestsFinder : public RunReporter {
public:
    void TestEnds(int, const TestEnd& end) override
    {
        m_found = m_found || end.result.annotation == QLatin1String("only");
    }
    bool Found() const { return m_found; }

private:
    bool m_found = false;
};

// --list-tests: each script's top level runs, none of its tests; nothing is written but the list.
int ListTests(const Options& options, const std::vector<ScriptSource>& scripts)
{
    StandardErrorLines errorLines;
    TestListReporter list;
    ReporterList reporters;
    reporters.Add(errorLines);
    reporters.Add(list);
    int status = ExitPassed;
    if (options.inProcess) {
        status = ScriptEngine().runInProcess(options, scripts, reporters);
    } else {
        InOrder inOrder(reporters);
        const CoordinatedRun run = RunCoordinated(options, scripts, inOrder);
        if (!run.startFailure.isEmpty())
            throw Fatal(run.startFailure.toStdString());
        status = run.exitStatus;
    }
    return status == ExitPassed && list.AnyFailed() ? ExitFailed : status;
}

// Whether any test of the scripts is a test.only: only the scripts whose text names test.only
// are listed (quietly) to find out, so that a run without one costs nothing more.
bool AnyOnlyTests(const Options& options, const std::vector<ScriptSource>& scripts)
{
    static const QRegularExpression named(QStringLiteral("\\btest\\s*(\\.\\s*only\\b|\\[\\s*([\"'`])only\\2\\s*\\])"));
    std::vector<ScriptSource> candidates;
    for (const ScriptSource& script : scripts)
        if (named.match(script.code).hasMatch())
            candidates.push_back(script);
    if (candidates.empty())
        return false;
    Options listing = options;
    listing.listTests = true;
    listing.optionArguments << QStringLiteral("--list-tests");
    OnlyTestsFinder finder;
    if (options.inProcess) {
        ScriptEngine().runInProcess(listing, candidates, finder);
    } else {
        InOrder inOrder(finder);
        const CoordinatedRun run = RunCoordinated(listing, candidates, inOrder);
        if (!run.startFailure.isEmpty())
            throw Fatal(run.startFailure.toStdString());
    }
    return finder.Found();
}

int RunScripts(Options& options)
{
    // Read before the clearing of the output folder, which keeps the file until the run's end.
    if (options.lastFailed && !options.interactive && !SelectLastFailed(options))
        return ExitPassed;
    options.root = ResolveRoot(options.root, options.scripts, QDir::currentPath());
    ReadScripts(options);
    if (options.listTests)
        return ListTests(options, ShardOf(options));
    try {
        ClearEarlierResults(options);
    } catch (const std::runtime_error& error) {
        throw Fatal(error.what());
    }
    const std::vector<ScriptSource> scripts = Repeated(ShardOf(options), options.repeatEach);
    // The whole suite's, so that every shard of it runs the same tests.
    if (!options.forbidOnly && !options.interactive && AnyOnlyTests(options, options.scripts)) {
        options.onlyTests = true;
        options.optionArguments << QStringLiteral("--only-tests");
    }
    // A run that ran no test passes only when asked to; one whose results file could not be
    // written fails, with the other files written all the same.
    const auto unlessNoneRan = [&options](int status, const Reporters& reporters) {
        const std::vector<std::string> unwritten = reporters.EndFailures();
        for (const std::string& failure : unwritten)
            WriteErrorLine(QStringLiteral("kova-script: ") + QString::fromStdString(failure));
        if (status == ExitPassed && !unwritten.empty())
            return ExitFailed;
        return status == ExitPassed && reporters.NoTestsRan() && !options.passWithNoTests ? ExitFailed : status;
    };
    if (options.interactive || options.inProcess) {
        Reporters reporters(options, Reporters::Source::InProcess);
        return unlessNoneRan(ScriptEngine().runInProcess(options, scripts, reporters.Events()), reporters);
    }
    Reporters reporters(options, Reporters::Source::Workers);
    const CoordinatedRun run = RunCoordinated(options, scripts, reporters.Events());
    if (!run.startFailure.isEmpty())
        throw Fatal(run.startFailure.toStdString());
    if (run.exitStatus == ExitPassed && reporters.SnapshotFilesFailed())
        return ExitFailed;
    return unlessNoneRan(run.exitStatus, reporters);
}

int Run(Options& options)
{
    if (options.help) {
        WriteOut(HelpText());
        return ExitPassed;
    }
    if (options.version) {
        // Without a renderer kova-script cannot run a script: that is not a passing answer.
        const VersionText versions = DescribeVersions();
        WriteOut(versions.text);
        return versions.ok ? ExitPassed : ExitUsage;
    }
    if (options.worker)
        return ScriptEngine().runWorker(options);
    if (options.mergeReports)
        return MergeReports(options.blobs, options.junitPath, options.htmlFolder);
    if (options.accept)
        return AcceptResults(options.acceptFolder, options.acceptFilter);

    // Commands print through the same stream as print(), so their lines keep their order.
    SetMessageSink([](const std::wstring& text) { WriteOut(QString::fromStdWString(text)); });

    if (options.list) {
        const int status = ScriptEngine().listCommands(options);
        SetMessageSink({});
        return status;
    }
    if (!options.junitPath.isEmpty()) {
        // Found out before the scripts run, not after; the file itself is written only at the end.
        QString error;
        if (!CanWriteJUnitReport(options.junitPath, error))
            throw Fatal(QStringLiteral("cannot write JUnit file '%1': %2").arg(options.junitPath, error).toStdString());
    }
    int status = ExitUsage;
    try {
        // Every other output, before the first script.
        if (!options.blobPath.isEmpty())
            CheckReportFile(options.blobPath, QStringLiteral("results blob"));
        if (!options.htmlFolder.isEmpty())
            CheckFolder(options.htmlFolder, QStringLiteral("the HTML report"));
        // One that is there is refused or cleared before the first script (ClearEarlierResults).
        // The default is made only when a mismatch keeps a result: a run that keeps none (every
        // check passes, or -u) needs no folder there.
        if (options.outputFolderGiven && !QFileInfo::exists(options.outputFolder))
            CheckFolder(options.outputFolder, QStringLiteral("the results of mismatches (--output)"));
        // The run's output leaves from a thread of its own, so that a stalled reader of it never
        // stops the run's time limits; -i keeps its prompt and answers in step with its input.
        std::unique_ptr<BackgroundOutput> background;
        if (!options.interactive)
            background = std::make_unique<BackgroundOutput>();
        status = RunScripts(options);
    } catch (const std::exception& error) {
        // Whatever stopped the run, the JUnit file says so.
        const ScriptResult failure = StartFailureResult(OneLine(QString::fromUtf8(error.what())));
        QString ignored;
        if (!options.junitPath.isEmpty())
            WriteJUnitReport(options.junitPath, {failure}, ignored);
        // So does the blob, so that merging a suite's shards shows the one that could not run.
        if (!options.blobPath.isEmpty()) {
            BlobReporter blob(options.blobPath);
            try {
                blob.RunBegins({1, 1, 1, options.shardIndex, options.shardCount});
                blob.ScriptBegins(0, failure.name, 1);
                blob.ScriptEnds(0, failure, true);
                blob.RunEnds();
            } catch (const std::exception&) {
                // The run's own failure is what the user is told.
            }
        }
        throw;
    }
    SetMessageSink({});
    return status;
}

} // namespace
} // namespace KovaScript

int main(int argc, char** argv)
{
    using namespace KovaScript;
    // Qt's XML documents keep attributes in hash order; a fixed seed makes a scene-graph report
    // saved twice from one scene the same bytes, so that a recorded baseline diffs cleanly.
    qSetGlobalQHashSeed(0);
    // A file-size limit makes a write fail with EFBIG, which names the file, instead of ending
    // kova-script before it writes its results.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication application(argc, argv);
    // The arguments as they were given: a path need not be UTF-8 (see ArgumentText).
    QStringList arguments;
    for (int index = 1; index < argc; ++index)
        arguments << ArgumentText(QByteArray(argv[index]));
    try {
        Options options = ParseOptions(arguments, qEnvironmentVariable(kOptionsVariable), QDir::currentPath());
        return Run(options);
    } catch (const UsageError& error) {
        const QString text = QString::fromUtf8(error.what());
        WriteErrorLine(QStringLiteral("kova-script: %1 (see kova-script --help)").arg(text));
        const QString junit = JUnitPathGiven(arguments);
        QString ignored;
        if (!junit.isEmpty() && CanWriteJUnitReport(junit, ignored))
            WriteJUnitReport(junit, {StartFailureResult(QStringLiteral("usage error: ") + text)}, ignored);
    } catch (const Fatal& error) {
        WriteErrorLine(QStringLiteral("kova-script: ") + QString::fromUtf8(error.what()));
    } catch (const std::exception& error) {
        WriteErrorLine(QStringLiteral("kova-script: internal error: ") + QString::fromUtf8(error.what()));
    }
    SetMessageSink({});
    return ExitUsage;
}
