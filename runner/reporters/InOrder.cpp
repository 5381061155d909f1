#include "InOrder.h"

namespace KovaScript {

void InOrder::RunBegins(const RunBegin& begin)
{
    m_scripts.assign(static_cast<std::size_t>(begin.scripts), Script{});
    m_maxAttempts = begin.maxAttempts;
    Next().RunBegins(begin);
}

void InOrder::ScriptBegins(int script, const QString& name, int attempt)
{
    if (m_straightThrough) {
        Next().ScriptBegins(script, name, attempt);
        return;
    }
    Script& held = m_scripts.at(static_cast<std::size_t>(script));
    held.events.clear();
    held.passed = 0;
    held.attempt = attempt;
    Hold(script, [=](RunReporter& next) { next.ScriptBegins(script, name, attempt); });
}

void InOrder::TestBegins(int script, const QString& test)
{
    Hold(script, [=](RunReporter& next) { next.TestBegins(script, test); });
}

void InOrder::Output(int script, const std::string& text)
{
    Hold(script, [=](RunReporter& next) { next.Output(script, text); });
}

void InOrder::ErrorLine(int script, const std::string& line)
{
    Hold(script, [=](RunReporter& next) { next.ErrorLine(script, line); });
}

void InOrder::Snapshot(int script, const QString& test, const Kova::Snapshot::SnapshotOutcome& outcome)
{
    Hold(script, [=](RunReporter& next) { next.Snapshot(script, test, outcome); });
}

void InOrder::TestEnds(int script, const TestEnd& end)
{
    Hold(script, [=](RunReporter& next) { next.TestEnds(script, end); });
}

void InOrder::ScriptEnds(int script, const ScriptResult& result, bool counts)
{
    if (m_straightThrough) {
        Next().ScriptEnds(script, result, counts);
        return;
    }
    Script& held = m_scripts.at(static_cast<std::size_t>(script));
    if (!counts) {
        held.events.clear();
        held.passed = 0;
        return;
    }
    Hold(script, [=](RunReporter& next) { next.ScriptEnds(script, result, counts); });
    held.done = true;
    Advance();
}

void InOrder::RunInterrupted(int signal)
{
    Next().RunInterrupted(signal);
    for (std::size_t index = m_head; index < m_scripts.size(); ++index)
        if (m_scripts[index].done)
            PassOn(m_scripts[index]);
    m_straightThrough = true;
}

void InOrder::Hold(int script, Event event)
{
    if (m_straightThrough) {
        event(Next());
        return;
    }
    m_scripts.at(static_cast<std::size_t>(script)).events.push_back(std::move(event));
    Advance();
}

void InOrder::Advance()
{
    while (m_head < m_scripts.size()) {
        Script& script = m_scripts[m_head];
        if (script.done || script.attempt == m_maxAttempts)
            PassOn(script);
        if (!script.done)
            return;
        script.events.clear();
        ++m_head;
    }
}

void InOrder::PassOn(Script& script)
{
    // An event may lead back here (a reporter that throws aside), so the position moves first.
    while (script.passed < script.events.size()) {
        const Event& event = script.events[script.passed++];
        event(Next());
    }
}

} // namespace KovaScript
