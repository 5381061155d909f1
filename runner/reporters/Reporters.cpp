#include "Reporters.h"

namespace KovaScript {

Reporters::Reporters(const Options& options, Source source)
    : m_junit(m_record, options.junitPath),
      m_html(m_record, options.htmlFolder),
      m_snapshotFiles(m_list, source == Source::Workers ? SnapshotFiles::OnFailure::Report
                                                        : SnapshotFiles::OnFailure::Throw,
                      options.outputFolder.toStdString())
{
    for (RunReporter* reporter : std::initializer_list<RunReporter*>{&m_totals, &m_terminal, &m_record, &m_junit, &m_html})
        m_list.Add(*reporter);
    if (source == Source::Workers)
        m_inOrder = std::make_unique<InOrder>(m_snapshotFiles);
}

} // namespace KovaScript
