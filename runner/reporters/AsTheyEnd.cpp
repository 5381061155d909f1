#include "AsTheyEnd.h"

namespace KovaScript {

void AsTheyEnd::RunBegins(const RunBegin& begin)
{
    m_scripts.assign(static_cast<std::size_t>(begin.scripts), Script{});
    m_maxAttempts = begin.maxAttempts;
    Next().RunBegins(begin);
}

void AsTheyEnd::ScriptBegins(int script, const QString& name, int attempt)
{
    if (m_straightThrough) {
        Next().ScriptBegins(script, name, attempt);
        return;
    }
    Script& held = m_scripts.at(static_cast<std::size_t>(script));
    held.events.clear();
    held.passed = 0;
    held.attempt = attempt;
    held.started = m_starts++;
    Hold(script, [=](RunReporter& next) { next.ScriptBegins(script, name, attempt); });
}

void AsTheyEnd::TestBegins(int script, const QString& test)
{
    Hold(script, [=](RunReporter& next) { next.TestBegins(script, test); });
}

void AsTheyEnd::Output(int script, const std::string& text)
{
    Hold(script, [=](RunReporter& next) { next.Output(script, text); });
}

void AsTheyEnd::ErrorLine(int script, const std::string& line)
{
    Hold(script, [=](RunReporter& next) { next.ErrorLine(script, line); });
}

void AsTheyEnd::Snapshot(int script, const QString& test, const Kova::Snapshot::SnapshotOutcome& outcome)
{
    Hold(script, [=](RunReporter& next) { next.Snapshot(script, test, outcome); });
}

void AsTheyEnd::TestEnds(int script, const TestEnd& end)
{
    Hold(script, [=](RunReporter& next) { next.TestEnds(script, end); });
}

void AsTheyEnd::ScriptEnds(int script, const ScriptResult& result, bool counts)
{
    if (m_straightThrough) {
        Next().ScriptEnds(script, result, counts);
        return;
    }
    Script& held = m_scripts.at(static_cast<std::size_t>(script));
    held.started = -1;
    if (!counts) {
        held.events.clear();
        held.passed = 0;
        if (m_live == script)
            m_live = -1;
        StreamTheLiveOne();
        return;
    }
    held.events.push_back([=](RunReporter& next) { next.ScriptEnds(script, result, counts); });
    PassOn(held);
    held.events.clear();
    held.passed = 0;
    if (m_live == script)
        m_live = -1;
    StreamTheLiveOne();
}

void AsTheyEnd::RunInterrupted(int signal)
{
    Next().RunInterrupted(signal);
    m_straightThrough = true;
}

void AsTheyEnd::Hold(int script, Event event)
{
    if (m_straightThrough) {
        event(Next());
        return;
    }
    m_scripts.at(static_cast<std::size_t>(script)).events.push_back(std::move(event));
    StreamTheLiveOne();
}

void AsTheyEnd::StreamTheLiveOne()
{
    if (m_live < 0) {
        for (std::size_t index = 0; index < m_scripts.size(); ++index) {
            const Script& script = m_scripts[index];
            if (script.started >= 0 && (m_live < 0 || script.started < m_scripts[m_live].started))
                m_live = static_cast<int>(index);
        }
    }
    if (m_live >= 0 && m_scripts[m_live].attempt == m_maxAttempts)
        PassOn(m_scripts[m_live]);
}

void AsTheyEnd::PassOn(Script& script)
{
    while (script.passed < script.events.size()) {
        const Event& event = script.events[script.passed++];
        event(Next());
    }
}

} // namespace KovaScript
