#include "Reporters.h"

#include "ChosenReporter.h"

#include <algorithm>

namespace KovaScript {

Reporters::Reporters(const Options& options, Source source)
    : m_junit(m_record, options.junitPath),
      m_html(m_record, options.htmlFolder),
      m_snapshotFiles(m_list, source == Source::Workers ? SnapshotFiles::OnFailure::Report
                                                        : SnapshotFiles::OnFailure::Throw,
                      options.outputFolder.toStdString())
{
    // The list keeps standard output unless a reporter of its own takes it.
    std::vector<ReporterChoice> chosen = options.reporters;
    if (std::none_of(chosen.begin(), chosen.end(), [](const ReporterChoice& choice) { return choice.path.isEmpty(); }))
        chosen.insert(chosen.begin(), {QStringLiteral("list"), QString()});
    for (const ReporterChoice& choice : chosen)
        m_chosen.push_back(MakeReporter(choice, m_totals));
    m_list.Add(m_totals);
    m_list.Add(m_errorLines);
    for (const std::unique_ptr<RunReporter>& reporter : m_chosen)
        m_list.Add(*reporter);
    for (RunReporter* reporter : std::initializer_list<RunReporter*>{&m_record, &m_junit, &m_html})
        m_list.Add(*reporter);
    if (source == Source::Workers)
        m_inOrder = std::make_unique<InOrder>(m_snapshotFiles);
}

} // namespace KovaScript
