#pragma once
// The results as TAP version 13, one test point per test in the order the scripts were given, the
// plan last:
//
//   TAP version 13
//   ok 1 - a.js › draws
//   not ok 2 - a.js › counts
//     ---
//     message: "Expected 4 new Bodies, got 3\nExpected 0 new Faces, got 6"
//     type: "failure"
//     ...
//   ok 3 - b.js # SKIP not run: the run was interrupted
//   ok 4 - c.js › flaky
//     ---
//     retries: 1
//     earlierFailures:
//       - message: "no"
//         type: "failure"
//     ...
//   1..4
//
// A failed test's block gives its message and its type (`failure`, or what cut it short: crash,
// timeout, memory, ...); a test that passed on a retry gives its earlier failures. Descriptions are
// one line, `#` and `\` escaped; YAML strings are double-quoted. The scripts' own output is not
// part of it.

#include "ReportStream.h"
#include "RunEvents.h"

namespace KovaScript {

class TapReporter : public RunReporter {
public:
    explicit TapReporter(ReportStream out) : m_out(std::move(out)) {}

    void RunBegins(const RunBegin& begin) override;
    void ScriptEnds(int script, const ScriptResult& result, bool counts) override;
    void RunStopped(const QString& summary) override;
    void RunEnds() override;

private:
    ReportStream m_out;
    int m_tests = 0;
};

// The test points of a script's tests, numbered from `first`.
QString TapTestPoints(const ScriptResult& result, int first);

// A YAML double-quoted scalar of the text.
QString YamlQuoted(const QString& text);

} // namespace KovaScript
