/*
 * Builds the chain that events pass through. With workers it runs from m_outputLimit, through
 * m_front when the live line is shown, to m_asTheyEnd, m_snapshotFiles and m_list, whose last
 * member, m_inOrder, feeds m_ordered. In process it is m_outputLimit, m_snapshotFiles and m_list,
 * which then holds all the reporters. The stages refer to one another by reference, so the object
 * cannot be copied.
 */
#include "Reporters.h"

#include "ChosenReporter.h"
#include "TerminalReporter.h"

#include <algorithm>

namespace KovaScript {

Reporters::Reporters(const Options& options, Source source)
    : m_lastRun(options.outputFolder),
      m_junit(m_record, options.junitPath),
      m_html(m_record, options.htmlFolder),
      m_blob(options.blobPath),
      m_snapshotFiles(m_list, source == Source::Workers ? SnapshotFiles::OnFailure::Report
                                                        : SnapshotFiles::OnFailure::Throw,
                      options.outputFolder.toStdString())
{
    // The list keeps standard output unless a reporter of its own takes it.
    std::vector<ReporterChoice> chosen = options.reporters;
    // With a single reporter writing to a file, the list is put in front of it; with one that has
    // no path, nothing is added.
    if (std::none_of(chosen.begin(), chosen.end(), [](const ReporterChoice& choice) { return choice.path.isEmpty(); }))
        chosen.insert(chosen.begin(), {QStringLiteral("list"), QString()});
    // Scripts run in workers at once: the list shows each script as it ends, every other
    // reporter sees them in the order they were given.
    const bool workers = source == Source::Workers;
    if (workers)
        m_inOrder = std::make_unique<InOrder>(m_ordered);
    // Added before the chosen reporters, which are handed m_totals below: the totals have heard an
    // event by the time those reporters do.
    m_list.Add(m_totals);
    m_list.Add(m_errorLines);
    for (const ReporterChoice& choice : chosen) {
        m_chosen.push_back(MakeReporter(choice, m_totals));
        if (!workers || choice.name == QLatin1String("list"))
            m_list.Add(*m_chosen.back());
        else
            m_ordered.Add(*m_chosen.back());
    }
    if (!options.interactive)
        (workers ? m_ordered : m_list).Add(m_lastRun);
    for (RunReporter* reporter : std::initializer_list<RunReporter*>{&m_record, &m_junit, &m_html, &m_blob})
        (workers ? m_ordered : m_list).Add(*reporter);
    if (workers) {
        // Last in m_list, so the totals, the error lines and the list hear an event before the
        // ordered reporters.
        m_list.Add(*m_inOrder);
        m_asTheyEnd = std::make_unique<AsTheyEnd>(m_snapshotFiles);
        m_front.Add(m_progress);
        m_front.Add(*m_asTheyEnd);
        // The live line only where the list draws on a terminal.
        for (std::size_t index = 0; index < chosen.size(); ++index)
            if (chosen[index].name == QLatin1String("list") && chosen[index].path.isEmpty() && OutputIsTerminal()) {
                // m_chosen got one reporter for each entry of `chosen`, in the same order, so one
                // index serves both. The cast relies on MakeReporter answering a TerminalReporter
                // for "list".
                m_progressShown = true;
                static_cast<TerminalReporter&>(*m_chosen[index]).SetProgressLine(&m_progress);
            }
    }
    // m_asTheyEnd is null for a run in process, which then starts at m_snapshotFiles.
    RunReporter& first = m_progressShown ? static_cast<RunReporter&>(m_front)
                         : m_asTheyEnd   ? static_cast<RunReporter&>(*m_asTheyEnd)
                                         : static_cast<RunReporter&>(m_snapshotFiles);
    m_outputLimit = std::make_unique<OutputLimit>(first);
}

std::vector<std::string> Reporters::EndFailures() const
{
    // In process m_ordered has no reporters, and the failures come from m_list.
    std::vector<std::string> failures = m_list.EndFailures();
    const std::vector<std::string>& ordered = m_ordered.EndFailures();
    failures.insert(failures.end(), ordered.begin(), ordered.end());
    return failures;
}

} // namespace KovaScript
