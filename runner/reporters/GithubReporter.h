#pragma once
// The github reporter, for a GitHub Actions job: one annotation per failed test as each script
// ends, one warning per test that passed on a retry, then the list's closing lines:
//
//   ::error file=a.js,title=a.js › counts::Expected 4 new Bodies, got 3%0AExpected 0 new Faces, got 6
//   ::error file=b.js,line=3,title=b.js::ReferenceError: x is not defined (b.js:3)
//   ::warning file=c.js,title=c.js › flaky::passed on retry 1; it failed before: no
//   1 passed, 2 failed
//
// The file is the script's path (none for -e code and standard input); the line is given only
// where it is known: a script's error outside its tests ends with "(SCRIPT:LINE)". The message
// escapes `%`, CR and LF; a property also `,` and `:`. The scripts' own output is not shown.

#include "ReportStream.h"
#include "RunEvents.h"
#include "Totals.h"

namespace KovaScript {

class GithubReporter : public RunReporter {
public:
    GithubReporter(const Totals& totals, ReportStream out) : m_totals(totals), m_out(std::move(out)) {}

    void ScriptEnds(int script, const ScriptResult& result, bool counts) override;
    void RunEnds() override;

private:
    const Totals& m_totals;
    ReportStream m_out;
};

// The annotations of a script's tests, each with its line feed.
QString GithubAnnotations(const ScriptResult& result);

} // namespace KovaScript
