#pragma once
// Puts the events of scripts run at once back in the order the scripts were given: the earliest
// unfinished script streams, those after it are held until it ends. An attempt that may still be
// retried is held until it ends too, and dropped when it is retried, so that the reporters after
// this stage see each script once, as its attempt that counts ran.

#include "Forwarding.h"

#include <functional>
#include <vector>

namespace KovaScript {

class InOrder : public Forwarding {
public:
    using Forwarding::Forwarding;

    void RunBegins(const RunBegin& begin) override;
    void ScriptBegins(int script, const QString& name, int attempt) override;
    void TestBegins(int script, const QString& test) override;
    void Output(int script, const std::string& text) override;
    void ErrorLine(int script, const std::string& line) override;
    void Snapshot(int script, const QString& test, const Kova::Snapshot::SnapshotOutcome& outcome) override;
    void TestEnds(int script, const TestEnd& end) override;
    void ScriptEnds(int script, const ScriptResult& result, bool counts) override;
    // What finished is passed on; what did not is dropped; later events pass straight through.
    void RunInterrupted(int signal) override;

private:
    using Event = std::function<void(RunReporter&)>;

    struct Script {
        std::vector<Event> events;
        std::size_t passed = 0;
        int attempt = 0;
        bool done = false;
    };

    void Hold(int script, Event event);
    void Advance();
    void PassOn(Script& script);

    std::vector<Script> m_scripts;
    std::size_t m_head = 0;
    int m_maxAttempts = 1;
    bool m_straightThrough = false;
};

} // namespace KovaScript
