/*
 * Sits between the source of a run's events and the next reporter, writing a snapshot check's
 * files as the check is reported and passing everything else on. In Report mode a failed write is
 * held in m_unkept under its script until results come through. TestEnds and ScriptEnds then both
 * apply it to copies of what they pass on, so reporters that use single test ends and those that
 * use the script's whole list see the same outcome.
 */
#include "SnapshotFiles.h"

#include "snapshot/OutputFolder.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>

namespace KovaScript {
namespace {

namespace Snapshot = Kova::Snapshot;

// Whether the outcome keeps a result (expected, actual, diff), not only baselines.
bool KeepsResults(const Snapshot::SnapshotOutcome& outcome)
{
    // A file whose path is not among the updated baselines counts as a result; an outcome without
    // files gives false.
    return std::any_of(outcome.files.begin(), outcome.files.end(), [&](const Snapshot::SnapshotFile& file) {
        return std::find(outcome.updatedBaselines.begin(), outcome.updatedBaselines.end(), file.path) ==
               outcome.updatedBaselines.end();
    });
}

// The attachment with the bytes of its images, taken from the files the check made.
std::optional<Snapshot::Attachment> WithImageBytes(const Snapshot::SnapshotOutcome& outcome)
{
    std::optional<Snapshot::Attachment> attachment = outcome.attachment;
    auto* image = attachment ? std::get_if<Snapshot::ImageAttachment>(&*attachment) : nullptr;
    if (!image)
        return attachment;
    // An empty path, or one for which the check made no file, gives a null pointer rather than an
    // empty vector.
    const auto bytesOf = [&](const std::string& path) -> std::shared_ptr<const std::vector<std::uint8_t>> {
        for (const Snapshot::SnapshotFile& file : outcome.files)
            if (!path.empty() && file.path == path)
                return std::make_shared<const std::vector<std::uint8_t>>(file.bytes);
        return nullptr;
    };
    image->expectedBytes = bytesOf(image->expectedPath);
    image->actualBytes = bytesOf(image->actualPath);
    image->diffBytes = bytesOf(image->diffPath);
    return attachment;
}

} // namespace

void SnapshotFiles::ScriptBegins(int script, const QString& name, int attempt)
{
    // A new attempt starts clean; a write error left from the one before would otherwise fail a
    // test that has since passed.
    m_unkept.erase(script);
    Next().ScriptBegins(script, name, attempt);
}

void SnapshotFiles::Snapshot(int script, const QString& test, const Snapshot::SnapshotOutcome& outcome)
{
    // The next stage hears of the check before anything is written, but of SnapshotKept only once
    // the write has succeeded.
    Next().Snapshot(script, test, outcome);
    try {
        if (KeepsResults(outcome))
            Snapshot::MarkOutputFolder(m_outputFolder);
        Snapshot::WriteSnapshotFiles(outcome);
    } catch (const std::exception& error) {
        // For a failed check named "box" this reads "box: <write error>; <messageIfNotKept>"; for
        // a passed one it stops after the write error.
        const std::string failure = (outcome.check.empty() ? std::string() : outcome.check + ": ") + error.what() +
                                    (outcome.passed ? std::string() : "; " + outcome.messageIfNotKept);
        if (m_onFailure == OnFailure::Throw)
            throw std::runtime_error(failure);
        // A passed check left no failure text in its test's message, so its claimed text stays
        // empty and WithUnkept has nothing to replace.
        m_unkept[script].push_back({test, outcome.passed ? QString() : QString::fromStdString(outcome.message),
                                    QString::fromStdString(failure)});
        m_failed = true;
        return;
    }
    Next().SnapshotKept(script, test, outcome.updatedBaselines, WithImageBytes(outcome));
}

TestResult SnapshotFiles::WithUnkept(int script, TestResult result)
{
    const auto found = m_unkept.find(script);
    if (found == m_unkept.end())
        return result;
    for (Unkept& unkept : found->second) {
        if (unkept.test != result.name)
            continue;
        if (result.skipped)
            continue;
        // A failed message that quotes the check's own failure has that part swapped in place,
        // keeping the text around it. A passed test fails with the write error alone. Any other
        // failed test gets the error as a further line, unless its message holds it already.
        if (!result.passed && !unkept.claimed.isEmpty() && result.message.contains(unkept.claimed)) {
            result.message.replace(unkept.claimed, unkept.failure);
        } else if (result.passed) {
            result.passed = false;
            result.message = unkept.failure;
            // Without this, ReportOf would still count retries for a test that now fails.
            result.earlierFailures.clear();
        } else if (!result.message.contains(unkept.failure)) {
            result.message += '\n' + unkept.failure;
        }
        // An expected failure (test.fail) that failed still passes; files it could not keep
        // fail it all the same.
        if (result.annotation == QLatin1String("fail"))
            result.passed = false;
    }
    return result;
}

void SnapshotFiles::TestEnds(int script, const TestEnd& end)
{
    TestEnd changed = end;
    changed.result = WithUnkept(script, end.result);
    Next().TestEnds(script, changed);
}

void SnapshotFiles::ScriptEnds(int script, const ScriptResult& result, bool counts)
{
    ScriptResult changed = result;
    const auto found = m_unkept.find(script);
    if (found != m_unkept.end()) {
        bool anyTest = false;
        for (const Unkept& unkept : found->second)
            anyTest = anyTest || std::any_of(changed.tests.begin(), changed.tests.end(),
                                             [&](const TestResult& test) { return test.name == unkept.test; });
        for (TestResult& test : changed.tests)
            test = WithUnkept(script, test);
        // A check outside any test, in a script whose tests all passed: the script's own case fails.
        if (!anyTest) {
            QStringList failures;
            for (const Unkept& unkept : found->second)
                failures << unkept.failure;
            // The added case bears the script's name and time, and goes out as a test end before
            // the script's end, so that reporters listening to test ends hear of it too.
            TestEnd own{{result.name, false, failures.join('\n'), result.seconds}, 1, true};
            Next().TestEnds(script, own);
            changed.tests.push_back(own.result);
        }
        m_unkept.erase(found);
    }
    Next().ScriptEnds(script, changed, counts);
}

} // namespace KovaScript
