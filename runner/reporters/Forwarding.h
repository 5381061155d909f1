/*
 * Hands each event of a run, unchanged and at once, to one further reporter, so that stages can be
 * chained in front of the one that writes. A derived stage overrides the events it alters, holds
 * or drops, and reaches the reporter after it through Next(). Events it leaves alone still arrive
 * there by themselves.
 */
#pragma once
// A stage of the results stream that passes every event on to the reporters after it; a stage
// overrides what it changes (SnapshotFiles, InOrder).

#include "RunEvents.h"

namespace KovaScript {

class Forwarding : public RunReporter {
public:
    explicit Forwarding(RunReporter& next) : m_next(next) {}

    void RunBegins(const RunBegin& begin) override { m_next.RunBegins(begin); }
    void ScriptBegins(int script, const QString& name, int attempt) override { m_next.ScriptBegins(script, name, attempt); }
    void TestBegins(int script, const QString& test) override { m_next.TestBegins(script, test); }
    void Output(int script, const std::string& text) override { m_next.Output(script, text); }
    void ErrorLine(int script, const std::string& line) override { m_next.ErrorLine(script, line); }
    void Snapshot(int script, const QString& test, const Kova::Snapshot::SnapshotOutcome& outcome) override
    {
        m_next.Snapshot(script, test, outcome);
    }
    void SnapshotKept(int script, const QString& test, const std::vector<std::string>& updated,
                      const std::optional<Kova::Snapshot::Attachment>& attachment) override
    {
        m_next.SnapshotKept(script, test, updated, attachment);
    }
    void TestEnds(int script, const TestEnd& end) override { m_next.TestEnds(script, end); }
    void ScriptEnds(int script, const ScriptResult& result, bool counts) override
    {
        m_next.ScriptEnds(script, result, counts);
    }
    void Problem(const QString& line) override { m_next.Problem(line); }
    void RunInterrupted(int signal) override { m_next.RunInterrupted(signal); }
    void RunStopped(const QString& summary) override { m_next.RunStopped(summary); }
    void RunEnds() override { m_next.RunEnds(); }

protected:
    // For overrides: an event goes further only if the override calls this, at once or later.
    RunReporter& Next() { return m_next; }

private:
    // Held by reference and not owned, so the next reporter must outlive this stage.
    RunReporter& m_next;
};

} // namespace KovaScript
