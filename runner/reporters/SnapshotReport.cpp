/*
 * Builds the HTML report's model by copying each script and its tests in order, then hanging each
 * attachment on a test of the same name. Text becomes UTF-8 and seconds become whole milliseconds
 * on the way. The results and attachments are matched by position alone, so both lists must follow
 * the same order of scripts.
 */
#include "SnapshotReport.h"

#include "Output.h"

#include <cmath>

namespace KovaScript {
namespace {

namespace Snapshot = Kova::Snapshot;

std::int64_t Milliseconds(double seconds)
{
    // Rounds to the nearest, so 0.0016 s gives 2 and not 1.
    return static_cast<std::int64_t>(std::llround(seconds * 1000.0));
}

} // namespace

Snapshot::RunResults ReportOf(const std::vector<ScriptResult>& results,
                              const std::vector<std::vector<TestAttachment>>& attachments, double seconds)
{
    Snapshot::RunResults run;
    run.durationMs = Milliseconds(seconds);
    for (std::size_t index = 0; index < results.size(); ++index) {
        const ScriptResult& result = results[index];
        Snapshot::ScriptResults& script = run.scripts.emplace_back();
        script.path = Utf8Of(result.name);
        script.durationMs = Milliseconds(result.seconds);
        for (const TestResult& test : result.tests) {
            Snapshot::TestResult& shown = script.tests.emplace_back();
            shown.name = Utf8Of(test.name);
            // Skipped is tested first, so it wins whatever the passed flag says.
            shown.status = test.skipped  ? Snapshot::TestStatus::Skipped
                           : test.passed ? Snapshot::TestStatus::Passed
                                         : Snapshot::TestStatus::Failed;
            shown.durationMs = Milliseconds(test.seconds);
            shown.failureMessage = Utf8Of(test.message);
            shown.retries = static_cast<int>(test.earlierFailures.size());
            shown.line = test.line;
            shown.codeFrame = Utf8Of(test.codeFrame);
        }
        if (index >= attachments.size())
            continue;
        // A test's attachments go to its result; two tests of one name share them, in order.
        for (const TestAttachment& attachment : attachments[index]) {
            const std::string name = Utf8Of(attachment.test);
            // Among tests of one name, the first whose status is not Passed becomes the owner, or
            // the last one if all passed: Passed, Failed, Passed picks the second.
            Snapshot::TestResult* owner = nullptr;
            for (Snapshot::TestResult& test : script.tests)
                if (test.name == name && (!owner || owner->status == Snapshot::TestStatus::Passed))
                    owner = &test;
            // A name without a test gets an entry of its own, which later attachments of that name
            // find again.
            if (!owner) {
                owner = &script.tests.emplace_back();
                owner->name = name;
            }
            owner->attachments.push_back(attachment.attachment);
        }
    }
    return run;
}

} // namespace KovaScript
