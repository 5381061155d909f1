#pragma once
// The command line of kova-script.

#include "snapshot/SnapshotCheck.h"

#include <QString>
#include <QStringList>

#include <stdexcept>
#include <string>
#include <vector>

namespace KovaScript {

// A usage error: the text is one line for standard error, without the program name.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ScriptSource {
    QString name;          // how results and errors name it: the path as given, or "-e"
    QString path;          // empty for -e code
    QString code;          // the code of -e; read from path otherwise
    int repeat = 0;        // which run of the script this is under --repeat-each (from 1); 0: the only one
    int project = -1;      // the run of a config file's project it belongs to (Options::projectRuns); -1: none
};

// One project of the config file in a run of its projects: its scripts' workers start with its
// options, and are held to its limits.
struct ProjectRun {
    QString name;
    QStringList optionArguments;           // a worker's options: its results go to OUTPUT/NAME
    QString scene;
    int frameWidth = 800;
    int frameHeight = 600;
    int timeoutSeconds = 600;
    long long memoryLimitMegabytes = 0;
    int retries = 0;
};

// A --reporter: which one, and the file it writes (empty: standard output).
struct ReporterChoice {
    QString name;          // list, dot, tap, github or json
    QString path;
};

struct Options {
    QString scene;                         // empty: the built-in demo scene
    std::vector<QString> plugins;          // empty: the Debug plug-in beside kova-script
    int frameWidth = 800;
    int frameHeight = 600;
    int loadTimeoutSeconds = 60;           // 0: no limit on a scene load's time
    int loadMemoryLimitMb = 4096;          // 0: no limit on a scene load's resident memory
    QString junitPath;
    QString blobPath;                      // --blob: the results as one file, for merge-reports
    // `kova-script merge-reports [--junit FILE] [--html DIR] BLOB...`: no script runs; the blobs
    // are joined into junitPath and htmlFolder.
    bool mergeReports = false;
    std::vector<QString> blobs;
    // `kova-script accept RESULTS_DIR [-g REGEX]`: no script runs; the actuals of the results
    // folder (those whose baseline path matches the filter) replace their baselines.
    bool accept = false;
    QString acceptFolder;
    QString acceptFilter;
    std::vector<ReporterChoice> reporters; // empty: list on standard output
    bool list = false;
    bool interactive = false;
    bool help = false;
    bool version = false;
    std::vector<ScriptSource> scripts;     // files and -e codes, in command-line order

    // Snapshots: whether checks that do not match record the actual as the baseline, where the
    // results of a mismatch go, and where the HTML report goes (empty: none).
    Kova::Snapshot::UpdateMode updateSnapshots = Kova::Snapshot::UpdateMode::None;
    QString outputFolder = QStringLiteral("kova-results");
    bool outputFolderGiven = false;        // --output was given (not the default)
    QString htmlFolder;
    // The run clears only its own scripts' results from outputFolder (runs that share it).
    bool keepOtherResults = false;
    // --root: results go under OUTPUT/ and a script's path relative to it; empty when not given
    // until the run resolves it (ResolveRoot) to an absolute path, which workers are given.
    QString root;
    // Where baselines live (--snapshot-path-template; empty: beside the script) and the options
    // snapshot.image compares with where a script gives none (--image-*).
    QString snapshotPathTemplate;
    Kova::Snapshot::ImageCompareOptions imageDefaults;
    // The maxSlowdown of snapshot.performance where a script gives none (--performance-max-slowdown).
    double performanceMaxSlowdown = Kova::Snapshot::kDefaultMaxSlowdown;
    // The config file read before the options (--config, or kova.config.json found from the
    // current folder up), and the projects of it chosen with --project (none: all of them);
    // neither goes to workers, which get the file's settings as option arguments. A worker is
    // given its project's name alone, for {project} in the snapshot path template.
    QString configPath;
    std::vector<QString> projects;
    // The projects this run runs, in the file's order, each script once for each (ScriptSource::
    // project); empty when the file has none or the run takes none (-i, --list, a worker).
    std::vector<ProjectRun> projectRuns;

    // Workers and their limits (see HelpText).
    int jobs = 1;                          // 0: one per core
    int timeoutSeconds = 600;              // 0: no limit
    long long memoryLimitMegabytes = 0;    // 0: the default, from the machine's memory
    int retries = 0;
    int maxFailures = 0;                   // -x, --max-failures: no script starts once this many
                                           // tests failed; 0: no limit
    int repeatEach = 1;                    // --repeat-each: runs of each script
    bool lastFailed = false;               // --last-failed: only what failed in the last run
    int shardIndex = 1;                    // run the shardIndex-th of shardCount parts
    int shardCount = 1;

    // Which tests run (see TestSelection in the worker): titles "SCRIPT › TEST" matching any
    // --grep (all when none) and no --grep-invert, ECMAScript regular expressions; with
    // selectTitles, only those exact titles (a script's name alone: all of its tests).
    std::vector<QString> grep;
    std::vector<QString> grepInvert;
    std::vector<QString> selectTitles;
    bool forbidOnly = false;               // a test.only fails instead of narrowing the run
    bool listTests = false;                // --list-tests: list every test, run no test body
    bool passWithNoTests = false;          // a run in which no test ran passes
    // Internal: some script of the run has test.only tests, so only those run.
    bool onlyTests = false;
    // The options as given (every argument but the scripts and -e codes), which a worker gets too.
    QStringList optionArguments;
    QString limitGiven;                    // the first of the workers' limits given, as typed
    // Internal: the process is a worker of a coordinator (checksScene: the first one, which
    // opens the scene before any script runs, its failure the run's; opensScene: one started
    // with it, which opens the scene too and leaves a failure to its first script), or runs
    // every script in this one process.
    bool worker = false;
    bool workerChecksScene = false;
    bool workerOpensScene = false;
    bool inProcess = false;
};

// What the workers of a run of these options start with and are held to, as a project without a
// name.
ProjectRun WorkerSettingsOf(const Options& options);

// Where the results of a config file's project go in the run's results folder: OUTPUT/NAME.
QString ProjectOutputFolder(const QString& outputFolder, const QString& project);

// The environment variable whose words (split as a POSIX shell splits them, SplitShellWords) are
// options read before the command line's own, so that the command line wins for an option that
// takes one value: KOVA_SCRIPT_OPTIONS=-u ctest records the baselines of a suite.
extern const char* const kOptionsVariable;

// Parses the arguments after the program name, after the options in `environmentOptions` (the
// text of KOVA_SCRIPT_OPTIONS), which come after the settings of the config file (--config, or
// kova.config.json in `configSearchFolder` or above it; none looked for when it is empty): each
// later one wins. A worker ("--worker" first) and merge-reports read neither the variable nor
// the file. Throws UsageError; one about the variable's text names the variable, one about the
// file names the file and its key.
Options ParseOptions(const QStringList& arguments, const QString& environmentOptions = QString(),
                     const QString& configSearchFolder = QString());

// The JUnit file the arguments name (the last --junit), read without parsing the rest: a run
// refused for its arguments still replaces it, so that the file never describes an earlier run.
// Empty when there is none.
QString JUnitPathGiven(const QStringList& arguments);

QString HelpText();

} // namespace KovaScript
