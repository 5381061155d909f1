#pragma once
// What --list-tests prints: each test a script declares, "SCRIPT:LINE › TEST", in the order the
// scripts were given and the tests declared; a script that fails before its end is one more line
// on standard error, and fails the listing.
//
//   a.js:3 › loads the part
//   a.js:9 › counts the bodies

#include "ReportStream.h"
#include "RunEvents.h"

namespace KovaScript {

class TestListReporter : public RunReporter {
public:
    void TestEnds(int script, const TestEnd& end) override;
    void ScriptBegins(int script, const QString& name, int attempt) override;
    void RunEnds() override { m_out.Finish(); }

    bool AnyFailed() const { return m_failed; }

private:
    ReportStream m_out;
    std::vector<QString> m_names;
    bool m_failed = false;
};

} // namespace KovaScript
