/*
 * Prints tests whose results come as skipped, naming each script by the index ScriptBegins stored,
 * so a script has to begin before its tests end.
 */
#include "TestListReporter.h"


namespace KovaScript {

void TestListReporter::ScriptBegins(int script, const QString& name, int)
{
    if (script >= static_cast<int>(m_names.size()))
        m_names.resize(static_cast<std::size_t>(script) + 1);
    m_names[static_cast<std::size_t>(script)] = name;
}

void TestListReporter::TestEnds(int script, const TestEnd& end)
{
    if (Failed(end.result))
        m_failed = true;
    // A script's own result only counts towards AnyFailed.
    if (end.ofScript || !end.result.skipped)
        return;
    const QString& name = m_names.at(static_cast<std::size_t>(script));
    m_out.Write(QStringLiteral("%1:%2 %3 %4\n").arg(name).arg(end.result.line).arg(QChar(0x203A)).arg(end.result.name));
}

} // namespace KovaScript
