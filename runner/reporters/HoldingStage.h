#pragma once
// What the two stages that hold scripts' events back share (InOrder, AsTheyEnd): each script's
// events of its current attempt kept as they came, passed on in order when the stage's rule
// allows, and after an interrupt every event passed straight on. A stage says when a script's
// events may go (Advance) and what the end of an attempt and an interrupt do.

#include "Forwarding.h"

#include <functional>
#include <vector>

namespace KovaScript {

class HoldingStage : public Forwarding {
public:
    using Forwarding::Forwarding;

    void RunBegins(const RunBegin& begin) override;
    void ScriptBegins(int script, const QString& name, int attempt) override;
    void TestBegins(int script, const QString& test) override;
    void Output(int script, const std::string& text) override;
    void ErrorLine(int script, const std::string& line) override;
    void Snapshot(int script, const QString& test, const Kova::Snapshot::SnapshotOutcome& outcome) override;
    void TestEnds(int script, const TestEnd& end) override;

protected:
    using Event = std::function<void(RunReporter&)>;

    struct Script {
        std::vector<Event> events;
        std::size_t passed = 0;
        int attempt = 0;
        long long started = -1;  // the order its attempt began in; -1 while not running
        bool done = false;
    };

    // Passes on what the stage's rule lets go now.
    virtual void Advance() = 0;

    void Hold(int script, Event event);
    // Drops what a script's attempt held: it will be run again.
    void Drop(Script& script);
    void PassOn(Script& script);
    Script& At(int script) { return m_scripts.at(static_cast<std::size_t>(script)); }

    std::vector<Script> m_scripts;
    int m_maxAttempts = 1;
    bool m_straightThrough = false;

private:
    long long m_starts = 0;
};

} // namespace KovaScript
