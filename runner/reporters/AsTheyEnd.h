#pragma once
// Passes on each script's events as soon as its attempt that counts has ended, whole, whatever
// the order the scripts were given: a slow or hanging script holds up no other's results. One
// script streams as it runs: the one that started first among those running, once it is on its
// last attempt (with one worker, every script as it runs). An attempt that may still be retried is
// held until it ends, and dropped when it is retried, so that the reporters after this stage see
// each script once, as its attempt that counts ran.

#include "Forwarding.h"

#include <functional>
#include <vector>

namespace KovaScript {

class AsTheyEnd : public Forwarding {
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
    // What ended was passed on already; what did not is dropped; later events pass straight on.
    void RunInterrupted(int signal) override;

private:
    using Event = std::function<void(RunReporter&)>;

    struct Script {
        std::vector<Event> events;
        std::size_t passed = 0;
        int attempt = 0;
        long long started = -1;  // the order its attempt began in; -1 while not running
    };

    void Hold(int script, Event event);
    void StreamTheLiveOne();
    void PassOn(Script& script);

    std::vector<Script> m_scripts;
    long long m_starts = 0;
    int m_maxAttempts = 1;
    int m_live = -1;
    bool m_straightThrough = false;
};

} // namespace KovaScript
