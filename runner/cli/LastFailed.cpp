/*
 * Narrows the options to the tests that failed in the last run. The recorded run is matched
 * against the given scripts and projects, and the outcome either replaces the script list and adds
 * test titles, or leaves the options as they are. It has to run before the scripts are read, since
 * it may replace them.
 */
#include "LastFailed.h"

#include "LastRunFile.h"
#include "Output.h"

namespace KovaScript {

bool SelectLastFailed(Options& options)
{
    LastRun last;
    const QString file = LastRunPath(options.outputFolder);
    const bool found = ReadLastRun(options.outputFolder, last);
    std::vector<QString> projects;
    for (const ProjectRun& project : options.projectRuns)
        projects.push_back(project.name);
    // A missing record gives an empty Rerun, which takes the same path below as a run without
    // failures.
    const Rerun rerun = found ? RerunOf(last, options.scripts, projects) : Rerun{};
    for (const QString& script : rerun.withoutFile)
        WriteErrorLine(QStringLiteral("kova-script: --last-failed: '%1' failed in the last run, but it has no file to "
                                      "run again; give it once more")
                           .arg(script));
    if (rerun.scripts.empty()) {
        const QString why = !found ? QStringLiteral("no last run recorded in '%1'").arg(file)
                            : options.scripts.empty() || last.failedTests.empty()
                                ? QStringLiteral("no failed tests in the last run")
                                : QStringLiteral("none of the scripts given failed in the last run");
        // With scripts given, the options stay untouched and no title is selected, so all their
        // tests run.
        if (options.scripts.empty()) {
            WriteErrorLine(QStringLiteral("kova-script: --last-failed: %1; nothing to run").arg(why));
            return false;
        }
        WriteErrorLine(QStringLiteral("kova-script: --last-failed: %1; running every script given").arg(why));
        return true;
    }
    WriteErrorLine(QStringLiteral("kova-script: --last-failed: running %1 %2 that failed in the last run, in %3 %4")
                       .arg(rerun.tests)
                       .arg(rerun.tests == 1 ? QStringLiteral("test") : QStringLiteral("tests"))
                       .arg(rerun.scripts.size())
                       .arg(rerun.scripts.size() == 1 ? QStringLiteral("script") : QStringLiteral("scripts")));
    options.scripts = rerun.scripts;
    // The workers choose the tests by the same option.
    for (const QString& title : rerun.titles) {
        // The list serves this process and the arguments go to the workers, so both must grow
        // together; two titles add four arguments.
        options.selectTitles.push_back(title);
        options.optionArguments << QStringLiteral("--select-title") << title;
    }
    return true;
}

} // namespace KovaScript
