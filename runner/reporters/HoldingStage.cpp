/*
 * Stores each incoming event as a closure in its script's list and replays it on the next reporter
 * when the derived stage calls PassOn. Hold stores the event and then asks Advance what may go.
 * Once m_straightThrough is set, events skip the lists.
 */
#include "HoldingStage.h"

namespace KovaScript {

void HoldingStage::RunBegins(const RunBegin& begin)
{
    // Sizes the list for the whole run. At() is bounds-checked, so an event before this one, or
    // with an index outside it, throws.
    m_scripts.assign(static_cast<std::size_t>(begin.scripts), Script{});
    m_maxAttempts = begin.maxAttempts;
    Next().RunBegins(begin);
}

void HoldingStage::ScriptBegins(int script, const QString& name, int attempt)
{
    if (m_straightThrough) {
        Next().ScriptBegins(script, name, attempt);
        return;
    }
    Script& held = At(script);
    Drop(held);
    held.attempt = attempt;
    held.started = m_starts++;
    // The closure copies its arguments, as the caller's references may be gone by the time it is
    // replayed.
    Hold(script, [=](RunReporter& next) { next.ScriptBegins(script, name, attempt); });
}

void HoldingStage::TestBegins(int script, const QString& test)
{
    Hold(script, [=](RunReporter& next) { next.TestBegins(script, test); });
}

void HoldingStage::Output(int script, const std::string& text)
{
    Hold(script, [=](RunReporter& next) { next.Output(script, text); });
}

void HoldingStage::ErrorLine(int script, const std::string& line)
{
    Hold(script, [=](RunReporter& next) { next.ErrorLine(script, line); });
}

void HoldingStage::Snapshot(int script, const QString& test, const Kova::Snapshot::SnapshotOutcome& outcome)
{
    Hold(script, [=](RunReporter& next) { next.Snapshot(script, test, outcome); });
}

void HoldingStage::TestEnds(int script, const TestEnd& end)
{
    Hold(script, [=](RunReporter& next) { next.TestEnds(script, end); });
}

void HoldingStage::Hold(int script, Event event)
{
    if (m_straightThrough) {
        event(Next());
        return;
    }
    At(script).events.push_back(std::move(event));
    Advance();
}

void HoldingStage::Drop(Script& script)
{
    script.events.clear();
    script.passed = 0;
}

void HoldingStage::PassOn(Script& script)
{
    // An event may lead back here (a reporter that throws aside), so the position moves first.
    while (script.passed < script.events.size()) {
        const Event& event = script.events[script.passed++];
        event(Next());
    }
}

} // namespace KovaScript
