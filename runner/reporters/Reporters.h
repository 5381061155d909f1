#pragma once
// The reporters a run of kova-script feeds, in the order they hear each event: the totals,
// standard error's lines, the reporters of --reporter (and the list on standard output when none
// of them writes there), the last-run file (not for -i), the record of results, the JUnit file, the HTML report and the results blob, behind the
// stage that writes snapshot files. For scripts run in workers at once, each script's events pass
// on as it ends (AsTheyEnd), so that the list shows every result as soon as there is one; every
// reporter but the list hears them in the order the scripts were given (InOrder).
//
//   Reporters reporters(options, Reporters::Source::Workers);
//   const CoordinatedRun run = RunCoordinated(options, scripts, reporters.Events());

#include "AsTheyEnd.h"
#include "BlobReporter.h"
#include "InOrder.h"
#include "LastRunFile.h"
#include "ProgressLine.h"
#include "Options.h"
#include "OutputLimit.h"
#include "ResultsFiles.h"
#include "SnapshotFiles.h"
#include "StandardErrorLines.h"
#include "Totals.h"

#include <memory>
#include <vector>

namespace KovaScript {

class Reporters {
public:
    // Workers: events arrive as workers report them, the files of a snapshot are written once its
    // attempt counts. InProcess: one script after the other, files written before the check
    // returns.
    enum class Source { Workers, InProcess };

    // Throws Fatal when the file of a --reporter cannot be written, before any script runs.
    Reporters(const Options& options, Source source);
    Reporters(const Reporters&) = delete;
    Reporters& operator=(const Reporters&) = delete;

    RunReporter& Events() { return *m_outputLimit; }
    // Whether a snapshot's files could not be written, which fails the run.
    bool SnapshotFilesFailed() const { return m_snapshotFiles.Failed(); }
    // The results files that could not be written at the end, each as "cannot write ...: cause";
    // the others were written all the same.
    std::vector<std::string> EndFailures() const;
    // Whether no test passed or failed (see Totals::NoneRan).
    bool NoTestsRan() const { return m_totals.NoneRan(); }

private:
    Totals m_totals;
    StandardErrorLines m_errorLines;
    std::vector<std::unique_ptr<RunReporter>> m_chosen;
    LastRunReporter m_lastRun;
    RunRecord m_record;
    JUnitReporter m_junit;
    HtmlReporter m_html;
    BlobReporter m_blob;
    ReporterList m_ordered;                 // behind m_inOrder
    std::unique_ptr<InOrder> m_inOrder;
    ReporterList m_list;
    SnapshotFiles m_snapshotFiles;
    std::unique_ptr<AsTheyEnd> m_asTheyEnd;
    ProgressLine m_progress;
    bool m_progressShown = false;
    ReporterList m_front;                   // the live line, then m_asTheyEnd
    std::unique_ptr<OutputLimit> m_outputLimit; // first of all
};

} // namespace KovaScript
